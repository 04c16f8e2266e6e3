// Kept pictures of the instruments' static layers (bevels, haloed captions):
// each is painted once into a pixmap and only drawn again while its drawn
// properties, size and place within the pixel grid stay the same. A change
// of any of them makes another key, so a stale layer is never drawn.
#pragma once
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

class QImage;
class QPainter;
class QPixmap;
class QPoint;
class QRect;

// Whether a kept picture drawn with the painter looks as painted in place:
// the kept layers are on, and it paints pixels at the device's own ratio,
// translated by whole pixels at most, composing over. A printer or a
// recorded picture gets the shapes themselves.
bool KeepsLayers(const QPainter& p);

// Paints draw(painter) — the layer in the painter's own coordinates, lying
// within bounds — through the kept picture of key. False (and nothing
// painted) where the painter scales, rotates, composes other than over, or
// paints at another pixel ratio: the caller then paints directly.
bool PaintCachedLayer(QPainter& p, const QRectF& bounds, const QString& key,
                      const std::function<void(QPainter&)>& draw);

// The rows of a band. Qt hands a blend of 96 spans or more to its pool; a
// band's rows give at most a few spans each under a clip of several
// rectangles.
inline constexpr int kBandRows = 24;

// Draws the part of the picture at the point (a translation at most)
// in bands of a few rows: Qt's raster engine hands every blend of more spans
// to its thread pool and waits for it, which costs more than the blend.
void DrawInBands(QPainter& p, const QPoint& at, const QImage& picture, const QRect& part);
void DrawInBands(QPainter& p, const QPoint& at, const QPixmap& picture, const QRect& part);

// The parts of a kept picture not wholly transparent, within the bands
// DrawInBands draws it in: composed over, its transparent pixels leave every
// pixel as it was, so drawing the parts alone (DrawParts) gives the same.
std::vector<QRect> ShownParts(const QImage& picture);
void DrawParts(QPainter& p, const QPoint& at, const QImage& picture, const std::vector<QRect>& parts);

// Paints draw(painter) once for each band of a few rows across the area
// (in the painter's coordinates), clipped to that band: a fill that is not
// kept is then blended inline too. Directly on a printer or a recorded
// picture, or where the painter scales or rotates.
void PaintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& draw);

// The same, draw also given the band it paints (in the painter's
// coordinates; the whole area when painted directly): a shape clipped away
// still costs its whole outline, so a draw leaves out the shapes that do not
// reach into the band (BandMeets).
void PaintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&, const QRectF&)>& draw);

// The part of the area from the first of its bands that reaches below y
// on, in the same bands as the whole area: where nothing above y paints,
// painting that part in bands looks as painting the whole area, and the
// bands left out cost no clip.
QRectF BandsFrom(const QRectF& area, double y);

// Whether a shape within bounds can paint a pixel of the band's rows: its
// antialiased edge reaches at most into the pixel its bounds end in.
bool BandMeets(const QRectF& band, const QRectF& bounds);

// Tests compare with the layers painted directly; on by default.
void SetLayerCacheEnabled(bool on);
