/*
 * Paints static pictures once into pixmaps held by the application-wide QPixmapCache and redraws
 * them, or fresh drawing, in strips of kBandRows rows. PaintCachedLayer looks a layer up by key,
 * on a miss fills it through PaintInBands, and copies it to the device with DrawInBands.
 * ShownParts and DrawParts do the same job for a QImage the caller keeps, skipping transparent
 * areas. One global switch and the painter's state decide between the kept and the direct way.
 */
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

// When off, KeepsLayers and PaintCachedLayer return false and PaintInBands calls draw once;
// DrawInBands and DrawParts do not look at it.
bool g_enabled = true;
// A larger layer is refused by PaintCachedLayer; 1024 x 1024 pixels just fits.
constexpr int kMaxLayerPixels = 1 << 20;
constexpr int kCacheKb = 48 * 1024;  // a page of 50 instruments with a few layers each, several times over

}  // namespace

void SetLayerCacheEnabled(bool on) { g_enabled = on; }

namespace {

void Blit(QPainter& p, const QPoint& at, const QImage& picture, const QRect& part) { p.drawImage(at, picture, part); }
void Blit(QPainter& p, const QPoint& at, const QPixmap& picture, const QRect& part) { p.drawPixmap(at, picture, part); }

template <class Picture>
void Bands(QPainter& p, const QPoint& at, const Picture& picture, const QRect& part) {
  const QRect r = part & picture.rect();
  for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
    // QRect::bottom() is the last row itself, hence the + 1: 50 rows from 0 give bands of 24, 24
    // and 2.
    const QRect band(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y));
    // Measured from the unclipped part, so a part reaching outside the picture still lands in its
    // place.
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

std::vector<QRect> ShownParts(const QImage& picture) {
  // Runs closer than this are drawn as one: a draw costs more than a few
  // transparent pixels.
  constexpr int kGap = 12;
  std::vector<QRect> parts;
  // Only this format is scanned, since there a wholly transparent pixel is the value 0; another
  // format counts as shown throughout.
  if (picture.format() != QImage::Format_ARGB32_Premultiplied) {
    if (!picture.isNull()) parts.push_back(picture.rect());
    return parts;
  }
  const int w = picture.width(), h = picture.height();
  // One flag per column, set when any row of the current band has a visible pixel there.
  std::vector<char> used(size_t(std::max(0, w)));
  for (int y = 0; y < h; y += kBandRows) {
    const int rows = std::min(kBandRows, h - y);
    std::fill(used.begin(), used.end(), 0);
    for (int row = y; row < y + rows; ++row) {
      const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
      for (int x = 0; x < w; ++x)
        if (line[x] != 0) used[size_t(x)] = 1;
    }
    for (int x = 0; x < w;) {
      if (!used[size_t(x)]) {
        ++x;
        continue;
      }
      int end = x + 1;
      // The gap is counted from the last used column: with columns 0 to 3 used, end is 4, so a run
      // starting at 16 is joined and one starting at 17 begins a new part.
      for (int next = end; next < w && next - end <= kGap; ++next)
        if (used[size_t(next)]) end = next + 1;
      parts.emplace_back(x, y, end - x, rows);
      x = end;
    }
  }
  return parts;
}

void DrawParts(QPainter& p, const QPoint& at, const QImage& picture, const std::vector<QRect>& parts) {
  for (const QRect& part : parts) Blit(p, at + part.topLeft(), picture, part);
}

namespace {
// A fractional translation still passes here; KeepsLayers rules it out, while PaintCachedLayer
// puts the fraction into its key.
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
  PaintInBands(p, area, [&](QPainter& q, const QRectF&) { draw(q); });
}

void PaintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&, const QRectF&)>& draw) {
  if (!g_enabled || !PixelDevice(p)) {
    draw(p, area);
    return;
  }
  const QTransform t = p.worldTransform();
  const QRect r = t.mapRect(area).toAlignedRect();
  for (int y = r.top(); y <= r.bottom(); y += kBandRows) {
    p.save();
    // The band in device pixels, whatever the translation.
    const QRect band(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y));
    // The clip is set without a transform because the band is in device pixels; the translation
    // must be back before draw runs. Intersecting keeps the caller's own clip in force.
    p.setWorldTransform(QTransform());
    p.setClipRect(band, Qt::IntersectClip);
    p.setWorldTransform(t);
    draw(p, QRectF(band).translated(-t.dx(), -t.dy()));
    p.restore();
  }
}

// With an area from 0 to 100 and y = 50, k is 2 and the result runs from 48 to 100. A y above the
// area gives the whole area, one below it the last band.
QRectF BandsFrom(const QRectF& area, double y) {
  // A band starts at most a pixel above its place in the area (the device
  // rows are aligned), so band k ends above area.top() + (k + 1) rows.
  int k = std::max(0, int(std::floor((y - area.top()) / kBandRows)));
  while (k > 0 && area.top() + k * kBandRows >= area.bottom()) --k;
  return QRectF(area.left(), area.top() + k * kBandRows, area.width(), area.height() - k * kBandRows);
}

bool BandMeets(const QRectF& band, const QRectF& bounds) {
  const QRectF b = bounds.normalized();
  return b.bottom() + 1 > band.top() && b.top() - 1 < band.bottom() && b.right() + 1 > band.left() &&
         b.left() - 1 < band.right();
}

bool PaintCachedLayer(QPainter& p, const QRectF& bounds, const QString& key,
                      const std::function<void(QPainter&)>& draw) {
  if (!g_enabled || bounds.isEmpty() || !PixelDevice(p)) return false;
  const QTransform t = p.worldTransform();
  // The layer keeps its place within the pixel grid, so that it looks as
  // painted in place.
  const QRectF at = bounds.translated(t.dx(), t.dy());
  const QPointF origin(std::floor(at.left()), std::floor(at.top()));
  // For a left edge at 10.25 and a width of 20, origin is 10, the fraction 0.25 and w = 21 + 1 =
  // 22, the spare pixel leaving room for antialiased edges.
  const QPointF frac = at.topLeft() - origin;
  const int w = int(std::ceil(frac.x() + at.width())) + 1, h = int(std::ceil(frac.y() + at.height())) + 1;
  if (w <= 0 || h <= 0 || w * h > kMaxLayerPixels) return false;
  static bool sized = false;
  if (!sized) {
    // Raises the shared cache's limit once and never lowers a larger one.
    QPixmapCache::setCacheLimit(std::max(QPixmapCache::cacheLimit(), kCacheKb));
    sized = true;
  }
  // The caller's key need not cover position, size or render hints; the fraction is told apart in
  // steps of 1/64 pixel.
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
    // Moves the top left of bounds to the fraction within the layer's first pixel.
    q.translate(frac - bounds.topLeft());
    PaintInBands(q, bounds, draw);
    q.end();
    // The local pixmap is drawn below whether or not the cache keeps it.
    QPixmapCache::insert(full, layer);
  }
  p.save();
  // origin already includes the painter's translation, which would otherwise be applied twice.
  p.setWorldTransform(QTransform());
  DrawInBands(p, origin.toPoint(), layer, layer.rect());
  p.restore();
  return true;
}
