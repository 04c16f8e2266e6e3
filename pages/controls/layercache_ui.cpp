#include "pages/controls/layercache_ui.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QPixmapCache>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

bool g_enabled = true;
constexpr int kMaxLayerPixels = 1 << 20;
constexpr int kCacheKb = 48 * 1024;  // a page of 50 instruments with a few layers each, several times over

}  // namespace

void SetLayerCacheEnabled(bool on) { g_enabled = on; }

namespace {

// Qt hands a blend of 96 spans or more to its pool; a band's rows give at
// most a few spans each under a clip of several rectangles.
constexpr int kBandRows = 24;

void Blit(QPainter& p, const QPoint& at, const QImage& picture, const QRect& part) { p.drawImage(at, picture, part); }
void Blit(QPainter& p, const QPoint& at, const QPixmap& picture, const QRect& part) { p.drawPixmap(at, picture, part); }

template <class Picture>
void Bands(QPainter& p, const QPoint& at, const Picture& picture, const QRect& part) {
  const QRect r = part & picture.rect();
  for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
    const QRect band(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y));
    Blit(p, at + band.topLeft() - part.topLeft(), picture, band);
  }
}

}  // namespace

void DrawInBands(QPainter& p, const QPoint& at, const QImage& picture, const QRect& part) {
  Bands(p, at, picture, part);
}

void DrawInBands(QPainter& p, const QPoint& at, const QPixmap& picture, const QRect& part) {
  Bands(p, at, picture, part);
}

namespace {
bool PixelDevice(const QPainter& p) {
  if (!p.isActive() || !p.device()) return false;
  const int device = p.device()->devType();
  if (device != QInternal::Widget && device != QInternal::Pixmap && device != QInternal::Image) return false;
  return p.worldTransform().type() <= QTransform::TxTranslate &&
         p.compositionMode() == QPainter::CompositionMode_SourceOver && p.device()->devicePixelRatioF() == 1.0;
}
}  // namespace

bool KeepsLayers(const QPainter& p) {
  if (!g_enabled || !PixelDevice(p)) return false;
  const QTransform t = p.worldTransform();
  return t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

void PaintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& draw) {
  if (!g_enabled || !PixelDevice(p)) {
    draw(p);
    return;
  }
  const QTransform t = p.worldTransform();
  const QRect r = t.mapRect(area).toAlignedRect();
  for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
    p.save();
    // The band in device pixels, whatever the translation.
    p.setWorldTransform(QTransform());
    p.setClipRect(QRect(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y)), Qt::IntersectClip);
    p.setWorldTransform(t);
    draw(p);
    p.restore();
  }
}

bool PaintCachedLayer(QPainter& p, const QRectF& bounds, const QString& key,
                      const std::function<void(QPainter&)>& draw) {
  if (!g_enabled || bounds.isEmpty() || !PixelDevice(p)) return false;
  const QTransform t = p.worldTransform();
  // The layer keeps its place within the pixel grid, so that it looks as
  // painted in place.
  const QRectF at = bounds.translated(t.dx(), t.dy());
  const QPointF origin(std::floor(at.left()), std::floor(at.top()));
  const QPointF frac = at.topLeft() - origin;
  const int w = int(std::ceil(frac.x() + at.width())) + 1, h = int(std::ceil(frac.y() + at.height())) + 1;
  if (w <= 0 || h <= 0 || w * h > kMaxLayerPixels) return false;
  static bool sized = false;
  if (!sized) {
    QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), kCacheKb));
    sized = true;
  }
  const QString full = key + QStringLiteral("|%1,%2|%3x%4|%5")
                                 .arg(qRound(frac.x() * 64))
                                 .arg(qRound(frac.y() * 64))
                                 .arg(w)
                                 .arg(h)
                                 .arg(int(p.renderHints()));
  QPixmap layer;
  if (!QPixmapCache::find(full, &layer)) {
    layer = QPixmap(w, h);
    layer.fill(Qt::transparent);
    QPainter q(&layer);
    q.setRenderHints(p.renderHints());
    q.translate(frac - bounds.topLeft());
    PaintInBands(q, bounds, draw);
    q.end();
    QPixmapCache::insert(full, layer);
  }
  p.save();
  p.setWorldTransform(QTransform());
  DrawInBands(p, origin.toPoint(), layer, layer.rect());
  p.restore();
  return true;
}
