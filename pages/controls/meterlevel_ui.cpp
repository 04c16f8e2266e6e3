/*
 * Draws level meters, a bar in a trough and a tank filled with liquid, and makes their widgets.
 * Take copies what the gadget's view shows into fields, and Paint works from those fields alone,
 * with the level as thousandths of the full extent. The still parts go through PaintKept and the
 * moving parts are painted over them; a tank adds a second kept layer above its liquid. Fields
 * given to SetLive are read only outside the kept layers, so one that a kept layer starts to use
 * must move to Set.
 */
#include "pages/controls/meterlevel_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "pages/controls/layercache_ui.h"
#include "pages/controls/meterbase_ui.h"

namespace {

// ---- bars ----

class Bar : public SignalMeter {
 public:
  // The direction is fixed here for the widget's life; a kind other than gkVBar lies flat.
  Bar(Gadget& g, QWidget* parent) : SignalMeter(g, parent), vertical_(g.kind == gkVBar) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(barColour_, v.barColour);
    Set(look_, LookOf(v));
    // Only the haloed value shows these, never a kept layer.
    SetLive(valueColour_, v.valueFontColour);
    TakeTexts(v);
    SetLive(level_, LevelOf(v.value));
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF all(0, 0, width(), height());
    // The kept layer picks frame or bevel by the same test, so the two must stay in step or the
    // trough would run under the border.
    QRectF r = Beveled() ? FrameInside() : BevelInside(all, 2);
    const double lineH = QFontMetricsF(font_).height();
    // The name takes lineH + 2 pixels, so this test leaves at least 12 for the trough. With lineH
    // 13 it needs a height of 27, and the trough gets 12.
    const bool named = !vertical_ && NameLine() && r.height() >= lineH + 14;
    const QRectF nameBox(r.left(), r.top(), r.width(), lineH + 2);
    if (named) r.setTop(r.top() + lineH + 2);
    // Reckoned outside the kept layer because the marks there and the live bar both use it: the
    // bar is made thinner by this much, so it never covers the marks. A 200 by 30 trough gives
    // 3.6.
    const double edge = std::clamp(std::min(r.width(), r.height()) * 0.12, 2.0, 6.0);
    // The frame, the name, the trough and the sector marks along its edge
    // are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      if (Beveled()) PaintFrame(q, 2);
      else PaintBevel(q, all, WinColour(barColour_), 2, true, 2);
      if (named) {
        q.fillRect(nameBox, QColor(235, 235, 232));
        PaintFittedText(q, nameBox.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, Q(name1_), BoldFont(font_),
                        QColor(Qt::black));
      }
      QLinearGradient trough(r.topLeft(), vertical_ ? r.topRight() : r.bottomLeft());
      trough.setColorAt(0, QColor(30, 32, 34));
      trough.setColorAt(1, QColor(60, 62, 66));
      q.fillRect(r, trough);
      for (int i = 0; i < 3; ++i) {
        // Sector limits are thousandths of the scale, and a sector that is empty or reversed after
        // clamping is skipped.
        const int s0 = std::clamp(look_.sectorFrom[i], 0, 1000), s1 = std::clamp(look_.sectorTo[i], 0, 1000);
        if (s1 <= s0) continue;
        QColor c = WinColour(look_.sectorColour[i]);
        c.setAlpha(150);
        // Screen y grows downwards, so an upright sector starts from its upper limit: 700 to 900
        // in a trough 200 high has its top 180 above the bottom and is 40 high.
        if (vertical_)
          q.fillRect(
              QRectF(r.right() - edge, r.bottom() - r.height() * s1 / 1000.0, edge, r.height() * (s1 - s0) / 1000.0),
              c);
        else
          q.fillRect(
              QRectF(r.left() + r.width() * s0 / 1000.0, r.bottom() - edge, r.width() * (s1 - s0) / 1000.0, edge), c);
      }
    });
    // The bar in the colour of the sector the value is in.
    const double f = level_ / 1000.0;
    const QColor fill = SectorColourAt(look_, f);
    // An upright bar grows from the bottom: level 250 in a trough 200 high fills the lowest 50
    // pixels. A flat one grows from the left.
    QRectF bar = vertical_ ? QRectF(r.left(), r.bottom() - r.height() * f, r.width() - edge, r.height() * f)
                           : QRectF(r.left(), r.top(), r.width() * f, r.height() - edge);
    // The shading runs across the bar's thickness, which the level does not change, so it keeps
    // its look as the bar grows.
    QLinearGradient shine(bar.topLeft(), vertical_ ? bar.topRight() : bar.bottomLeft());
    shine.setColorAt(0, Shade(fill, 150));
    shine.setColorAt(0.45, fill);
    shine.setColorAt(1, Shade(fill, 65));
    PaintInBands(p, bar, [&](QPainter& q) { q.fillRect(bar, shine); });
    if (options_ & coValue) {
      const QString text = ValueWithUnit();
      QFont vf = BoldFont(font_);
      if (vertical_) {
        // Never below the font's own size nor above three times it: at 12 pixels, a width of 100
        // gives 22, and a width of 300 would give 66 but stops at 36.
        vf.setPixelSize(std::max(vf.pixelSize(), std::min(int(r.width() * 0.22), vf.pixelSize() * 3)));
        const double h = std::min(r.height(), QFontMetricsF(vf).height() + 2);
        PaintHaloText(p, QRectF(r.left(), r.top() + 1, r.width(), h), Qt::AlignCenter, text, vf,
                      WinColour(valueColour_));
      } else {
        // Here the text may shrink below the font's own size to fit a low bar, down to 6: at 12
        // pixels, a height of 20 gives 15 and a height of 10 gives 7.
        vf.setPixelSize(std::max(6, std::min(vf.pixelSize() * 2, int(r.height() * 0.75))));
        PaintHaloText(p, r, Qt::AlignCenter, text, vf, WinColour(valueColour_));
      }
    }
  }

 private:
  bool vertical_;
  uint32_t barColour_ = 0, valueColour_ = 0;
  int level_ = 0;
};

// ---- tanks ----

class Tank : public SignalMeter {
 public:
  Tank(Gadget& g, QWidget* parent) : SignalMeter(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    // A tank paints no frame, so it does not call TakeFrame and copies the options itself.
    Set(style_, int(v.tankStyle));
    Set(options_, v.options);
    Set(body_, v.barColour);
    Set(look_, LookOf(v));
    SetLive(textColour_, v.valueFontColour);
    TakeTexts(v);
    SetLive(level_, LevelOf(v.value));
  }

  // The vessel's outline in the rectangle.
  QPainterPath Vessel(const QRectF& r) const {
    QPainterPath path;
    const double w = r.width(), h = r.height();
    // A style number without a case of its own gets the crater shape.
    switch (style_) {
      case tsEllipse: path.addEllipse(r); break;
      case tsHorizontal: {
        // The corner radius is half the height, so each end becomes a half ellipse; cap is how far
        // it reaches inwards, 35 for a vessel of 200 by 100.
        const double cap = std::min(w * 0.25, h * 0.35);
        path.addRoundedRect(r, cap, h / 2);
        break;
      }
      case tsRectangle: path.addRect(r); break;
      case tsRoundRect: {
        const double rad = std::min(w, h) * 0.16;
        path.addRoundedRect(r, rad, rad);
        break;
      }
      case tsVertical: {
        const double cap = std::min(h * 0.12, w * 0.25);
        path.addRoundedRect(r, w / 2, cap);
        break;
      }
      default: {  // crater: a silo with a funnel below
        const double cone = h * 0.28;
        const double spout = w * 0.18;
        path.moveTo(r.left(), r.top() + w * 0.08);
        // The control point lies above the rectangle but the curve does not: for a width of 100 it
        // starts 8 below the top and peaks 1 below it.
        path.quadTo(r.center().x(), r.top() - w * 0.06, r.right(), r.top() + w * 0.08);
        path.lineTo(r.right(), r.bottom() - cone);
        path.lineTo(r.center().x() + spout / 2, r.bottom());
        path.lineTo(r.center().x() - spout / 2, r.bottom());
        path.lineTo(r.left(), r.bottom() - cone);
        path.closeSubpath();
        break;
      }
    }
    return path;
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    // The margin leaves room for the outline, whose pen reaches beyond the path.
    const QRectF r = QRectF(0, 0, width(), height()).adjusted(2, 2, -2, -2);
    const QColor metal = WinColour(body_);
    const QPainterPath vessel = Vessel(r);
    // Body: a metal gradient across the vessel gives it roundness (a
    // horizontal tank lies on its side).
    const bool lying = style_ == tsHorizontal;
    PaintKept(p, 0, [&](QPainter& q) {
      QLinearGradient body(r.topLeft(), lying ? r.bottomLeft() : r.topRight());
      body.setColorAt(0, Shade(metal, 55));
      body.setColorAt(0.35, Shade(metal, 170));
      body.setColorAt(0.6, metal);
      body.setColorAt(1, Shade(metal, 45));
      q.setPen(Qt::NoPen);
      q.setBrush(body);
      q.drawPath(vessel);
    });
    // Liquid up to the level, coloured by its sector.
    const double f = level_ / 1000.0;
    // Without sector colours the liquid has the middle sector's colour at every level.
    const QColor liquid = (options_ & coUseSectorColours) ? SectorColourAt(look_, f) : WinColour(look_.sectorColour[1]);
    p.save();
    p.setClipPath(vessel);
    const QRectF inside = r.adjusted(2, 2, -2, -2);
    const double top = inside.bottom() - inside.height() * f;
    QLinearGradient lg(inside.topLeft(), lying ? inside.bottomLeft() : inside.topRight());
    lg.setColorAt(0, Shade(liquid, 55));
    lg.setColorAt(0.35, Shade(liquid, 150));
    lg.setColorAt(0.65, liquid);
    lg.setColorAt(1, Shade(liquid, 50));
    QPainterPath insidePath;
    {
      // Maps the vessel's rectangle onto the inner one. The call added last acts first: move to
      // the origin, scale, move to the inner corner. For 100 by 200 at (2, 2), the corner (102,
      // 202) becomes (100, 200).
      QTransform t;
      const double sx = inside.width() / r.width(), sy = inside.height() / r.height();
      t.translate(inside.left(), inside.top());
      t.scale(sx, sy);
      t.translate(-r.left(), -r.top());
      insidePath = t.map(vessel);
    }
    p.setClipPath(insidePath, Qt::IntersectClip);
    // The extra pixel covers the bottom edge and the clip trims it, so level 0 shows no liquid.
    const QRectF liquidBox(inside.left(), top, inside.width(), inside.bottom() - top + 1);
    // No band above the liquid paints, and each costs a clip over the two
    // paths: those are left out.
    PaintInBands(p, BandsFrom(r, top - 2), [&](QPainter& q, const QRectF& band) {
      // The surface line reaches a pixel above the liquid.
      if (!BandMeets(band, liquidBox.adjusted(0, -1, 0, 0))) return;
      q.fillRect(liquidBox, lg);
      // The surface line.
      if (f > 0.002 && f < 0.998) {
        // Reached for levels 3 to 997, so a nearly empty or full tank shows no surface.
        q.setPen(QPen(Shade(liquid, 170), 1.5));
        q.drawLine(QPointF(inside.left(), top), QPointF(inside.right(), top));
      }
    });
    // The clip must end before the outline, which lies outside the inner path and would be cut
    // away.
    p.restore();
    // The outline and the level marks on the right, over the liquid, are kept.
    PaintKept(p, 1, [&](QPainter& q) {
      q.setPen(QPen(Shade(metal, 35), 1.2));
      q.setBrush(Qt::NoBrush);
      q.drawPath(vessel);
      q.setPen(QPen(QColor(40, 40, 40, 160), 1));
      for (int i = 1; i < 4; ++i) {
        // Marks stand at a quarter, half and three quarters of the same inner height that the
        // liquid is measured on, so they agree with its surface.
        const double y = inside.bottom() - inside.height() * i / 4.0;
        q.drawLine(QPointF(inside.right() - inside.width() * 0.12, y), QPointF(inside.right() - 2, y));
      }
    });
    // Value and unit, with the sector caption above.
    QFont vf = BoldFont(font_);
    // Grows with the shorter side but never falls below the font's own size: 200 by 300 gives 26,
    // and the caption then gets 15.
    vf.setPixelSize(std::max(vf.pixelSize(), int(std::min(r.height(), r.width()) * 0.13)));
    const double vh = QFontMetricsF(vf).height();
    const QRectF valueBox(inside.left() + 2, inside.center().y() - vh / 2, inside.width() - 4, vh);
    if (options_ & coValue) PaintHaloText(p, valueBox, Qt::AlignCenter, ValueWithUnit(), vf, WinColour(textColour_));
    if (!name1_.empty()) {
      // The caption does not depend on coValue, and it keeps its place above the value's box even
      // when no value is drawn.
      QFont nf = font_;
      nf.setPixelSize(std::max(font_.pixelSize(), int(vf.pixelSize() * 0.6)));
      const double nh = QFontMetricsF(nf).height();
      PaintHaloText(p, QRectF(inside.left() + 2, valueBox.top() - nh - 1, inside.width() - 4, nh), Qt::AlignCenter,
                    Q(name1_), nf, WinColour(textColour_));
    }
  }

 private:
  int style_ = 0;
  uint32_t body_ = 0, textColour_ = 0;
  int level_ = 0;
};

}  // namespace

InstrumentWidget* MakeBarControl(Gadget& g, QWidget* parent) { return new Bar(g, parent); }
// One class serves all the shapes, since the style is read at each Take and not fixed at
// construction like a bar's direction.
InstrumentWidget* MakeTankControl(Gadget& g, QWidget* parent) { return new Tank(g, parent); }
