// The instruments' static layers drawn from kept pictures look as painted
// in place, and a changed property never shows the old layer.
#include "pages/controls/layercache_ui.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "pages/controls/instrument_ui.h"

namespace {

// Runs the callback on a fresh 90 by 70 image, with the kept pictures on or off, and hands back
// the result. The cache is always on again at return, so a caller that wants it off has to ask on
// each call.
QImage Paint(const std::function<void(QPainter&)>& draw, bool cached, QTransform t = QTransform()) {
  SetLayerCacheEnabled(cached);
  QImage img(90, 70, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(250, 250, 240));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setWorldTransform(t);
  draw(p);
  // The painter has to let go of the image before it is returned, as a QImage should not be handed
  // on while being painted.
  p.end();
  SetLayerCacheEnabled(true);
  return img;
}

// The largest gap in red, green or blue at a single pixel: (250, 250, 240) against (247, 250, 241)
// gives 3, and 0 means equal colours. Alpha is not compared. The loops run over the size of a, so
// b must be at least as large.
int MaxDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// The colour is a parameter so that a test can paint the same shape in the same place with just
// one property changed.
struct Layer {
  const char* name;
  std::function<void(QPainter&, QColor)> draw;
};

const Layer kLayers[] = {
    {"bevel", [](QPainter& p, QColor c) { PaintBevel(p, QRectF(5, 4, 70, 50), c, 4, true, 3); }},
    {"lowered bevel", [](QPainter& p, QColor c) { PaintBevel(p, QRectF(5.5, 4.25, 61, 40), c, 2.5, false); }},
    {"halo text",
     [](QPainter& p, QColor c) {
       QFont f(QStringLiteral("DejaVu Sans"));
       f.setPixelSize(18);
       PaintHaloText(p, QRectF(4, 10, 80, 30), Qt::AlignCenter, QStringLiteral("123.4"), f, c);
     }},
};

}  // namespace

TEST(LayerCache, LooksAsPaintedInPlaceAtAnyOffsetAndScale) {
  // No shift, a part of a pixel, whole pixels and an enlargement. At 1.5 the first bevel's right
  // edge lands at 75 * 1.5 = 112.5, beyond the 90 pixel image, so a layer cut off by the edge is
  // compared too.
  const QTransform offsets[] = {QTransform(), QTransform::fromTranslate(0.25, 0.5), QTransform::fromTranslate(3, -2),
                                QTransform::fromScale(1.5, 1.5)};
  for (const Layer& l : kLayers)
    for (const QTransform& t : offsets) {
      auto draw = [&](QPainter& p) { l.draw(p, QColor(40, 120, 200)); };
      const QImage direct = Paint(draw, false, t);
      // This result is dropped: the first painting may still have to make the picture, while the
      // second can draw from the kept one.
      Paint(draw, true, t);  // kept
      const QImage kept = Paint(draw, true, t);
      // Composing a soft-edged picture rounds differently from painting in place, hence the room
      // for 3 levels out of 255.
      EXPECT_LE(MaxDifference(direct, kept), 3) << l.name << " at " << t.dx() << "," << t.dy() << " x" << t.m11();
    }
}

TEST(LayerCache, AChangedPropertyIsPaintedAfresh) {
  for (const Layer& l : kLayers) {
    const QImage blue = Paint([&](QPainter& p) { l.draw(p, QColor(40, 120, 200)); }, true);
    // Only the colour differs from the blue painting just done. If the colour did not count in
    // finding a kept picture, the blue one would come back here and both checks below would fail.
    const QImage red = Paint([&](QPainter& p) { l.draw(p, QColor(200, 40, 30)); }, true);
    const QImage redDirect = Paint([&](QPainter& p) { l.draw(p, QColor(200, 40, 30)); }, false);
    EXPECT_GT(MaxDifference(blue, red), 60) << l.name;
    EXPECT_LE(MaxDifference(red, redDirect), 3) << l.name;
  }
  // The text itself is a drawn property.
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(18);
  auto text = [&](const char* t) {
    // The returned lambda outlives this call, so t is captured by value; f belongs to the test
    // body and can stay a reference.
    return [&, t](QPainter& p) {
      PaintHaloText(p, QRectF(4, 10, 80, 30), Qt::AlignCenter, QString::fromLatin1(t), f, Qt::black);
    };
  };
  // Leaves a picture of the same box, font and colour to be mistaken for the next text.
  Paint(text("12"), true);
  EXPECT_LE(MaxDifference(Paint(text("13"), true), Paint(text("13"), false)), 3);
  // Shows that a wrong digit moves some pixel by more than 60, so the limit of 3 above would catch
  // it.
  EXPECT_GT(MaxDifference(Paint(text("13"), true), Paint(text("12"), false)), 60);
}

// Painting band by band leaves what one painting of the whole leaves: fills
// with soft edges, gradients, strokes and clips across the bands' edges, at
// whole and fractional offsets.
TEST(LayerCache, PaintingInBandsLooksAsPaintingWhole) {
  const auto shapes = [](QPainter& p) {
    QPainterPath needle;
    needle.moveTo(8.3, 61.7);
    needle.lineTo(81.2, 5.4);
    needle.lineTo(13.9, 66.1);
    needle.closeSubpath();
    p.setPen(QPen(QColor(20, 20, 20), 1.3));
    p.setBrush(QColor(200, 30, 30, 220));
    p.drawPath(needle);
    QLinearGradient g(QPointF(10, 0), QPointF(40, 0));
    g.setColorAt(0, QColor(0, 90, 0));
    g.setColorAt(1, QColor(120, 255, 120));
    p.fillRect(QRectF(10.4, 20.6, 30.3, 44.7), g);
    QPainterPath vessel;
    vessel.addRoundedRect(QRectF(50.5, 12.25, 30, 50), 15, 8);
    // IntersectClip narrows a clip already on the painter. Replacing it would let the fill below
    // spill over a limit set by the caller.
    p.setClipPath(vessel, Qt::IntersectClip);
    p.fillRect(QRectF(40, 30.4, 50, 40), QColor(30, 60, 220, 180));
  };
  for (const QTransform& t : {QTransform(), QTransform::fromTranslate(3, -2), QTransform::fromTranslate(0.25, 0.5)}) {
    const QImage whole = Paint(shapes, false, t);
    // The area has to hold what the shapes paint: the lowest point is the needle's corner at 66.1
    // plus its stroke, within 70.
    const QImage banded = Paint([&](QPainter& p) { PaintInBands(p, QRectF(0, 0, 90, 70), shapes); }, true, t);
    EXPECT_EQ(MaxDifference(whole, banded), 0) << "at " << t.dx() << "," << t.dy();
  }
}

// Only the parts of a kept picture that are not transparent, drawn over any
// back, leave what the whole picture drawn in bands leaves.
TEST(LayerCache, ItsShownPartsComposeAsTheWholePicture) {
  // The engine gives the same numbers for the same seed, so the seed and case in a failure message
  // lead back to the picture. Adding or removing a random() call changes the draws that follow it.
  const unsigned kSeed = 20261217;
  const int kCases = 60;
  std::mt19937 random(kSeed);
  for (int n = 0; n < kCases; ++n) {
    const int w = 20 + int(random() % 160), h = 10 + int(random() % 120);
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
      // The painter lives in its own block so that it has finished before the layer is read.
      QPainter q(&layer);
      q.setRenderHint(QPainter::Antialiasing);
      // From 0 to 5 shapes; with 0 the layer stays wholly transparent. The pen runs from 0.9 wide
      // at k = 1 to 2.5 at k = 5.
      for (int k = int(random() % 6); k > 0; --k) {
        const QRectF r(random() % w, random() % h, 1 + random() % 30, 1 + random() % 40);
        q.setPen(QPen(QColor(random() % 256, random() % 256, random() % 256, 40 + random() % 216), 0.5 + k * 0.4));
        // An empty brush leaves just the outline, which gives pictures with transparent holes.
        q.setBrush(random() % 2 ? QBrush(QColor(random() % 256, 0, random() % 256, random() % 256)) : QBrush());
        if (random() % 2) q.drawEllipse(r);
        else q.drawRoundedRect(r.translated(0.3, 0.6), 3, 3);
      }
    }
    // Ten pixels larger than the layer, which is placed 0 to 9 pixels in, so it always fits. The
    // back is opaque and changes from pixel to pixel, so a part drawn out of place or blended
    // twice can show. qRgb keeps the low 8 bits: x = 60 gives 300, stored as 44.
    QImage back(w + 10, h + 10, QImage::Format_RGB32);
    for (int y = 0; y < back.height(); ++y)
      for (int x = 0; x < back.width(); ++x) back.setPixel(x, y, qRgb(x * 5, y * 3, (x * y) & 255));
    QImage whole = back, parts = back;
    const QPoint at(int(random() % 10), int(random() % 10));
    {
      QPainter p(&whole);
      DrawInBands(p, at, layer, layer.rect());
    }
    const std::vector<QRect> shown = ShownParts(layer);
    {
      QPainter p(&parts);
      DrawParts(p, at, layer, shown);
    }
    ASSERT_EQ(whole, parts) << "seed " << kSeed << ", case " << n;
    // Adds up the areas, counting any overlap twice; a 100 by 50 picture allows at most 5000.
    int covered = 0;
    for (const QRect& r : shown) covered += r.width() * r.height();
    EXPECT_LE(covered, w * h) << "seed " << kSeed << ", case " << n;
  }
  // A picture with nothing drawn has nothing to draw.
  QImage empty(40, 30, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  EXPECT_TRUE(ShownParts(empty).empty());
}

// A shape left out of the bands it does not reach paints the pixels that
// painting it in every band paints: at whole and fractional places, with
// soft edges and strokes.
TEST(LayerCache, ShapesLeftOutOfBandsTheyMissLookTheSame) {
  const unsigned kSeed = 7151;
  const int kCases = 80;
  std::mt19937 random(kSeed);
  for (int n = 0; n < kCases; ++n) {
    struct Shape {
      QRectF r;
      QColor c;
      double pen;
      bool round;
    };
    std::vector<Shape> shapes;
    for (int k = 1 + int(random() % 4); k > 0; --k)
      shapes.push_back({QRectF((random() % 700) / 10.0, (random() % 600) / 10.0, 0.5 + (random() % 300) / 10.0,
                               0.5 + (random() % 500) / 10.0),
                        QColor(random() % 256, random() % 256, random() % 256, 60 + random() % 196),
                        random() % 3 ? 0.0 : 0.5 + (random() % 20) / 10.0, random() % 2 == 0});
    // A null band means paint regardless, which gives the reference image; otherwise shapes that
    // miss the band are skipped.
    const auto draw = [&](QPainter& q, const QRectF* band) {
      for (const Shape& s : shapes) {
        // A stroke is centred on its outline, so half the pen lies outside: with a pen of 2.4 a
        // shape ending at row 20 paints down to 21.2. Without this margin a band holding only the
        // stroke's edge would be skipped.
        const QRectF bounds = s.r.adjusted(-s.pen / 2, -s.pen / 2, s.pen / 2, s.pen / 2);
        if (band && !BandMeets(*band, bounds)) continue;
        q.setPen(s.pen > 0 ? QPen(Qt::black, s.pen) : QPen(Qt::NoPen));
        q.setBrush(s.c);
        if (s.round) q.drawEllipse(s.r);
        else q.drawRoundedRect(s.r, 4, 3);
      }
    };
    const QTransform t = QTransform::fromTranslate(int(random() % 5) - 2, (random() % 2) ? 0.5 : 0);
    const QImage every = Paint(
        [&](QPainter& p) { PaintInBands(p, QRectF(0, 0, 90, 70), [&](QPainter& q) { draw(q, nullptr); }); }, true, t);
    const QImage some = Paint(
        [&](QPainter& p) {
          // The callback may also take the band, which is what lets it choose its shapes.
          PaintInBands(p, QRectF(0, 0, 90, 70), [&](QPainter& q, const QRectF& band) { draw(q, &band); });
        },
        true, t);
    ASSERT_EQ(MaxDifference(every, some), 0) << "seed " << kSeed << ", case " << n;
  }
}

// A level's liquid as a Tank paints it (a gradient under two antialiased
// clip paths, its surface line a pixel above it), painted in the bands from
// the liquid down: the same as in every band of the vessel.
TEST(LayerCache, BandsLeftOutAboveWhatPaintsLookTheSame) {
  const unsigned kSeed = 90517;
  const int kCases = 300;
  std::mt19937 random(kSeed);
  for (int n = 0; n < kCases; ++n) {
    const double w = 6 + random() % 84, h = 6 + random() % 200;
    const QRectF r(2, 2, w - 4, h - 4);
    QPainterPath vessel;
    switch (random() % 3) {
      case 0: vessel.addEllipse(r); break;
      // The corner height is capped by the width: a vessel 40 wide and 200 high gets min(24, 10) =
      // 10.
      case 1: vessel.addRoundedRect(r, r.width() / 2, std::min(r.height() * 0.12, r.width() * 0.25)); break;
      default: vessel.addRect(r); break;
    }
    const QRectF inside = r.adjusted(2, 2, -2, -2);
    // The steps apply from last to first: move the vessel to the origin, scale it, move it to the
    // inner corner. With r from 2 to 42 and inside from 4 to 40, the scale is 0.9 and x = 42
    // becomes 40, then 36, then 40.
    const QPainterPath insidePath = QTransform::fromTranslate(inside.left(), inside.top())
                                        .scale(inside.width() / r.width(), inside.height() / r.height())
                                        .translate(-r.left(), -r.top())
                                        .map(vessel);
    const double f = (random() % 1001) / 1000.0;
    // The level is measured up from the bottom: bottom 100, height 80 and f = 0.25 put the surface
    // at 80.
    const double top = inside.bottom() - inside.height() * f;
    // One pixel past the bottom, so the box still has height 1 when f is 0; the inner clip limits
    // what shows.
    const QRectF liquidBox(inside.left(), top, inside.width(), inside.bottom() - top + 1);
    QLinearGradient lg(inside.topLeft(), inside.topRight());
    lg.setColorAt(0, QColor(random() % 256, random() % 256, random() % 256));
    lg.setColorAt(1, QColor(random() % 256, random() % 256, random() % 256));
    const auto liquid = [&](QPainter& p, const QRectF& area) {
      p.setClipPath(vessel);
      p.setClipPath(insidePath, Qt::IntersectClip);
      PaintInBands(p, area, [&](QPainter& q, const QRectF& band) {
        // The surface line is 1.5 wide and centred on top, so it reaches 0.75 above the liquid.
        // Growing the box upwards by 1 keeps the band that holds only that edge.
        if (!BandMeets(band, liquidBox.adjusted(0, -1, 0, 0))) return;
        q.fillRect(liquidBox, lg);
        q.setPen(QPen(Qt::white, 1.5));
        q.drawLine(QPointF(inside.left(), top), QPointF(inside.right(), top));
      });
    };
    const QTransform t =
        QTransform::fromTranslate(int(random() % 9) - 4, int(random() % 9) - 4 + (random() % 4 ? 0 : 0.5));
    QImage every(96, 210, QImage::Format_ARGB32_Premultiplied), some = every;
    for (QImage* image : {&every, &some}) {
      image->fill(QColor(250, 250, 240));
      QPainter p(image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setWorldTransform(t);
      // One image gets the whole vessel, the other starts at the band reaching 2 above the
      // surface, which leaves room for the line and its soft edge.
      liquid(p, image == &every ? r : BandsFrom(r, top - 2));
    }
    ASSERT_EQ(MaxDifference(every, some), 0) << "seed " << kSeed << ", case " << n;
  }
}

// The part from the bands reaching below a row: whole bands of the area,
// none of them wholly above the row, ending where the area ends.
TEST(LayerCache, BandsFromKeepTheAreasBands) {
  const unsigned kSeed = 3307;
  const int kCases = 500;
  std::mt19937 random(kSeed);
  for (int n = 0; n < kCases; ++n) {
    // Steps of a quarter are exact in binary, so the equality checks below need no tolerance.
    const QRectF area((random() % 40) / 4.0, (random() % 80) / 4.0 - 5, 1 + random() % 90, 1 + (random() % 800) / 4.0);
    // From -40 to 259.75, so the row can fall above, inside or below the area.
    const double y = (random() % 1200) / 4.0 - 40;
    const QRectF part = BandsFrom(area, y);
    const double leftOut = part.top() - area.top();
    ASSERT_EQ(part.bottom(), area.bottom()) << "seed " << kSeed << ", case " << n;
    ASSERT_EQ(part.left(), area.left()) << "seed " << kSeed << ", case " << n;
    ASSERT_EQ(part.width(), area.width()) << "seed " << kSeed << ", case " << n;
    ASSERT_EQ(std::fmod(leftOut, double(kBandRows)), 0.0) << "seed " << kSeed << ", case " << n;
    ASSERT_GE(leftOut, 0) << "seed " << kSeed << ", case " << n;
    // Holds even for a row below the area: something is still left to paint.
    ASSERT_GT(part.height(), 0) << "seed " << kSeed << ", case " << n;
    // The last band left out ends at or above the row.
    if (leftOut > 0) {
      ASSERT_LE(area.top() + leftOut, y) << "seed " << kSeed << ", case " << n;
    }
  }
}
