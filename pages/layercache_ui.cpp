/*
 * Paints a layer into a pixmap on first use, keeps it in Qt's program-wide pixmap cache and copies
 * it to the painter on later calls. The cache may drop a picture at any time; it is then painted
 * again. The caller's key must name whatever changes the drawing, apart from the size, pixel
 * fraction and render hints added here.
 */
#include "pages/layercache_ui.h"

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

bool PaintCachedLayer(QPainter& p, const QRectF& bounds, const QString& key,
                      const std::function<void(QPainter&)>& draw) {
  if (!g_enabled || !p.isActive() || !p.device() || bounds.isEmpty()) return false;
  // Pixels only: a printer or a recorded picture gets the shapes themselves.
  const int device = p.device()->devType();
  if (device != QInternal::Widget && device != QInternal::Pixmap && device != QInternal::Image) return false;
  const QTransform t = p.worldTransform();
  if (t.type() > QTransform::TxTranslate || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
      p.device()->devicePixelRatioF() != 1.0)
    return false;
  // The layer keeps its place within the pixel grid, so that it looks as
  // painted in place.
  const QRectF at = bounds.translated(t.dx(), t.dy());
  const QPointF origin(std::floor(at.left()), std::floor(at.top()));
  const QPointF frac = at.topLeft() - origin;
  // A width of 20 starting at fraction 0.25 gives ceil(20.25) + 1 = 22 columns, which leaves a
  // spare one at the far edge.
  const int w = int(std::ceil(frac.x() + at.width())) + 1, h = int(std::ceil(frac.y() + at.height())) + 1;
  if (w <= 0 || h <= 0 || w * h > kMaxLayerPixels) return false;
  static bool sized = false;
  if (!sized) {
    // The limit is in kilobytes and shared with other users of the cache, so it is only ever
    // raised.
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
    // The corner of bounds lands on the pixel fraction, while draw keeps using the painter's own
    // coordinates.
    q.translate(frac - bounds.topLeft());
    draw(q);
    q.end();
    QPixmapCache::insert(full, layer);
  }
  p.save();
  // origin already includes the painter's translation, which would otherwise be added twice.
  p.setWorldTransform(QTransform());
  p.drawPixmap(origin, layer);
  p.restore();
  return true;
}
