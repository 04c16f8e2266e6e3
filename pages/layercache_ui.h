// Kept pictures of the instruments' static layers (bevels, haloed captions):
// each is painted once into a pixmap and only drawn again while its drawn
// properties, size and place within the pixel grid stay the same. A change
// of any of them makes another key, so a stale layer is never drawn.
#pragma once
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

// Paints draw(painter) — the layer in the painter's own coordinates, lying
// within bounds — through the kept picture of key. False (and nothing
// painted) where the painter scales, rotates, composes other than over, or
// paints at another pixel ratio: the caller then paints directly.
bool PaintCachedLayer(QPainter& p, const QRectF& bounds, const QString& key,
                      const std::function<void(QPainter&)>& draw);

// Tests compare with the layers painted directly; on by default.
void SetLayerCacheEnabled(bool on);
