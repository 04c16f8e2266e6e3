#include "pages/controls/meterlinear_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "pages/controls/layercache_ui.h"
#include "pages/controls/meterbase_ui.h"

namespace {

// ---- linear scales (meters, thermometer) ----

struct LinearMarks {
  double from, to;
  int steps, subSteps;
  bool labelsBefore;
  double markLen;
};

// The major steps of a scale len pixels long: the marks' own count, or the
// most steps, within the room, of a round size each: 0..5 in two steps of
// 2.5 rather than three of 1.666667.
int LinearSteps(const LinearMarks& m, double len) {
  if (m.steps > 0) return m.steps;
  const int most = std::max(1, int(len / 28));
  for (int n = most; n > 1; --n) {
    const double each = std::fabs(m.to - m.from) / n;
    if (std::fabs(NiceStep(each, 1) - each) <= each * 1e-9) return n;
  }
  return 1;
}

// The widest mark text of such a scale.
double WidestMarkText(const LinearMarks& m, double len, const QFontMetricsF& fm) {
  const int steps = LinearSteps(m, len);
  const double stepValue = (m.to - m.from) / steps;
  double widest = 0;
  for (int i = 0; i <= steps; ++i)
    widest = std::max(widest, fm.horizontalAdvance(Q(ScaleMarkText(m.from + stepValue * i, stepValue))));
  return widest;
}

// Marks along a straight scale from a (value from) to b (value to).
void PaintLinearScale(QPainter& p, const QPointF& a, const QPointF& b, const LinearMarks& m, const QColor& colour,
                      const QFont& font) {
  const double from = m.from, to = m.to, markLen = m.markLen;
  const int subSteps = m.subSteps;
  const bool labelsBefore = m.labelsBefore;
  const QPointF d = b - a;
  const double len = std::hypot(d.x(), d.y());
  if (len < 4) return;
  const QPointF unit(d.x() / len, d.y() / len);
  QPointF normal(-unit.y(), unit.x());  // to the right of a->b
  if (labelsBefore) normal = -normal;
  const int steps = LinearSteps(m, len);
  const int subs = std::max(1, subSteps);
  p.save();
  p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(a, b);
  for (int i = 0; i <= steps * subs; ++i) {
    const QPointF at = a + d * (double(i) / (steps * subs));
    const bool major = i % subs == 0;
    const double l = major ? markLen : markLen * 0.55;
    p.setPen(QPen(colour, major ? 1.3 : 0.8, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(at, at + normal * l);
  }
  p.setFont(font);
  p.setPen(colour);
  const QFontMetricsF fm(font);
  const double stepValue = (to - from) / steps;
  // Thin out the texts when they would touch.
  const double spacing = len / steps;
  const bool vertical = std::fabs(unit.y()) > std::fabs(unit.x());
  double need = vertical ? fm.height() : fm.horizontalAdvance(Q(ScaleMarkText(to, stepValue))) + 6;
  const int every = std::max(1, int(std::ceil(need / std::max(1.0, spacing))));
  // What the painter reaches: a text is kept inside it, never cut there.
  const QRectF area = p.worldTransform().inverted().mapRect(QRectF(p.viewport()));
  for (int i = 0; i <= steps; i += every) {
    const QPointF at = a + d * (double(i) / steps);
    const QString text = Q(ScaleMarkText(from + stepValue * i, stepValue));
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    QPointF c = at + normal * (markLen + 2);
    QRectF box;
    if (vertical) box = QRectF(labelsBefore ? c.x() - tw - 1 : c.x() + 1, c.y() - th / 2, tw + 1, th);
    else box = QRectF(c.x() - tw / 2, labelsBefore ? c.y() - th : c.y(), tw, th);
    if (vertical) {
      // Beside a vertical scale a text never crosses to the scale's side:
      // where the room ends it is shortened instead.
      if (labelsBefore) box.setLeft(std::max(box.left(), area.left()));
      else box.setRight(std::min(box.right(), area.right()));
    } else {
      if (box.right() > area.right()) box.moveRight(area.right());
      if (box.left() < area.left()) box.moveLeft(area.left());
    }
    if (box.width() > area.width()) box = QRectF(area.left(), box.top(), area.width(), th);
    PaintFittedText(p, box, Qt::AlignCenter, text, font, colour);
  }
  p.restore();
}

class LinearMeter : public SignalMeter {
 public:
  LinearMeter(Gadget& g, QWidget* parent) : SignalMeter(g, parent), vertical_(g.kind == gkVMeter) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(look_, LookOf(v));
    Set(fontColour_, v.fontColour);
    Set(valueColour_, v.valueFontColour);
    TakeTexts(v);
    const double f = ScaleFraction(v.value, look_.from, look_.to, options_ & coOverflow);
    SetLive(pointer_, int(std::lround(f * 2000)));
  }

  // Where the parts lie: the name line's area, the read-out (vertical) or
  // the unit (horizontal), and the scale's area with its line's ends (from
  // the lowest value) and the width of the sector strip beside it.
  struct Layout {
    QRectF face, named, foot, area;
    QPointF from, to;
    double band = 3, lineH = 12;
  };

  Layout LayoutOf() const {
    Layout l;
    l.face = FrameInside();
    const QFontMetricsF fm(font_);
    l.lineH = fm.height();
    l.named = l.face.adjusted(3, 3, -3, -3);
    QRectF area = BelowNameLine(l.named, l.lineH, 1);
    if (vertical_) {
      const double rh = std::clamp(area.height() * 0.14, 14.0, 40.0);
      l.foot = QRectF(area.left(), area.bottom() - rh, area.width(), rh);
      area.setBottom(area.bottom() - rh - 4);
    } else if (Unit()) {
      l.foot = QRectF(area.left(), area.bottom() - l.lineH, area.width(), l.lineH);
      area.setBottom(area.bottom() - l.lineH);
    }
    l.area = area;
    if (vertical_) {
      const double labelW = fm.horizontalAdvance(Q(ScaleMarkText(look_.to, 1))) + 4;
      const double x = std::min(area.right() - 10, area.left() + labelW + area.width() * 0.18);
      l.from = QPointF(x, area.bottom() - fm.height() / 2);
      l.to = QPointF(x, area.top() + fm.height() / 2);
      l.band = std::max(3.0, area.width() * 0.1);
    } else {
      l.from = QPointF(area.left() + fm.horizontalAdvance(Q(ScaleMarkText(look_.from, 1))) / 2 + 2,
                       area.top() + area.height() * 0.55);
      l.to = QPointF(area.right() - fm.horizontalAdvance(Q(ScaleMarkText(look_.to, 1))) / 2 - 2, l.from.y());
      l.band = std::max(3.0, area.height() * 0.12);
    }
    return l;
  }
  bool Unit() const { return (options_ & coUnit) && !unit_.empty(); }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const Layout l = LayoutOf();
    const QColor text = WinColour(fontColour_);
    // All but the read-out's digits and the pointer is kept.
    PaintKept(p, 0, [&](QPainter& q) {
      PaintFrame(q, 3);
      PaintFace(q, l.face, 2, text);
      PaintNameLine(q, l.named, l.lineH, text);
      if (vertical_) PaintReadoutGlass(q, l.foot);
      else if (Unit()) PaintFittedText(q, l.foot, Qt::AlignRight | Qt::AlignVCenter, Q(unit_), font_, text);
      const QPointF across = vertical_ ? QPointF(3, 0) : QPointF(0, 3);
      if (options_ & coSector) PaintSectorStrip(q, l.from, l.to, across, l.band);
      PaintLinearScale(q, l.from, l.to, {look_.from, look_.to, look_.steps, 5, true, 6}, text, font_);
    });
    if (vertical_) PaintReadoutText(p, l.foot, ValueWithUnit(), WinColour(valueColour_), font_);
    // The pointer: a wedge beside the scale pointing at the value.
    const QPointF at = l.from + (l.to - l.from) * (pointer_ / 2000.0);
    if (vertical_)
      PaintPointer(p, at + QPointF(3 + l.band + 1, 0), QPointF(1, 0), std::clamp(l.area.width() * 0.16, 5.0, 14.0));
    else PaintPointer(p, at + QPointF(0, 3 + l.band + 1), QPointF(0, 1), std::clamp(l.area.height() * 0.2, 5.0, 14.0));
  }

  // The three sectors as a coloured strip beside the scale line.
  void PaintSectorStrip(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& offset, double width) {
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      const int s0 = std::clamp(look_.sectorFrom[i], 0, 1000), s1 = std::clamp(look_.sectorTo[i], 0, 1000);
      if (s1 <= s0) continue;
      const QPointF p0 = a + (b - a) * (s0 / 1000.0) + offset, p1 = a + (b - a) * (s1 / 1000.0) + offset;
      QRectF r = QRectF(p0, p1).normalized();
      if (vertical_) r.setWidth(width);
      else r.setHeight(width);
      p.setBrush(WinColour(look_.sectorColour[i]));
      p.drawRect(r);
    }
    p.restore();
  }

  // A wedge whose tip is at `tip`, lying along `dir` away from the scale.
  static void PaintPointer(QPainter& p, const QPointF& tip, const QPointF& dir, double size) {
    const QPointF side(-dir.y(), dir.x());
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip + dir * size * 1.6 + side * size * 0.75);
    path.lineTo(tip + dir * size * 1.6 - side * size * 0.75);
    path.closeSubpath();
    p.save();
    p.setPen(QPen(QColor(90, 0, 0), 1));
    p.setBrush(QColor(210, 30, 30));
    p.drawPath(path);
    p.restore();
  }

 private:
  bool vertical_;
  uint32_t fontColour_ = 0, valueColour_ = 0;
  int pointer_ = 0;
};

// ---- flex meters: a scale tape moving under a fixed index ----

class FlexMeter : public SignalMeter {
 public:
  FlexMeter(Gadget& g, QWidget* parent) : SignalMeter(g, parent), vertical_(g.kind == gkFlexVMeter) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(subStep_, v.subStepAt);
    Set(multiple_, v.stepMultiple);
    Set(from_, g.range.scale_min);
    Set(to_, g.range.scale_max);
    Set(fontColour_, v.fontColour);
    // Shown to the finest sub-step's tenth.
    const double q = subStep_ > 0 ? subStep_ / 10 : 0.001;
    SetLive(valueSteps_, std::isfinite(v.value) ? std::llround(v.value / q) : 0LL);
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF face = FrameInside();
    // The frame and the tape's drum, shaded at both ends, are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      PaintFrame(q, 3);
      QLinearGradient drum(face.topLeft(), vertical_ ? face.bottomLeft() : face.topRight());
      drum.setColorAt(0, QColor(150, 150, 145));
      drum.setColorAt(0.2, QColor(250, 250, 246));
      drum.setColorAt(0.8, QColor(250, 250, 246));
      drum.setColorAt(1, QColor(150, 150, 145));
      q.fillRect(face, drum);
    });
    const double sub = subStep_ > 0 ? subStep_ : 0.1;
    const int mult = std::max(1, multiple_);
    const double major = sub * mult;
    const double q = sub / 10;
    const double value = static_cast<double>(valueSteps_) * q;
    const double length = vertical_ ? face.height() : face.width();
    const double pxPerMajor = std::max(20.0, length / 4.5);
    const double pxPerUnit = pxPerMajor / major;
    const double half = length / 2 / pxPerUnit;
    const QColor scale = WinColour(fontColour_);
    p.save();
    p.setClipRect(face);
    const QFontMetricsF fm(font_);
    p.setFont(font_);
    // Minor marks only as dense as they stay apart.
    int every = 1;
    while (sub * every * pxPerUnit < 4 && every < mult) every *= 2;
    const double lo = value - half - major, hi = value + half + major;
    const long long first = (long long)std::floor(lo / sub), last = (long long)std::ceil(hi / sub);
    const double cross = vertical_ ? face.width() : face.height();
    for (long long i = first; i <= last; ++i) {
      const double v = static_cast<double>(i) * sub;
      if (v < from_ - 1e-9 || v > to_ + 1e-9) continue;
      const bool isMajor = (i % mult) == 0;
      if (!isMajor && (i % every) != 0) continue;
      const double pos = (v - value) * pxPerUnit + length / 2;
      const double markLen = cross * (isMajor ? 0.32 : 0.16);
      p.setPen(QPen(scale, isMajor ? 1.4 : 0.8));
      if (vertical_) {
        const double y = face.bottom() - pos;
        p.drawLine(QPointF(face.left(), y), QPointF(face.left() + markLen, y));
        // A text only where it shows whole: one cut by the face's edge as
        // the scale moves would read as another number.
        const QRectF box(face.left() + markLen + 2, y - fm.height() / 2, face.width() - markLen - 3, fm.height());
        if (isMajor && face.contains(box))
          PaintFittedText(p, box, Qt::AlignLeft | Qt::AlignVCenter, Q(ScaleMarkText(v, major)), font_, scale);
      } else {
        const double x = face.left() + pos;
        p.drawLine(QPointF(x, face.bottom()), QPointF(x, face.bottom() - markLen));
        if (isMajor) {
          const QString t = Q(ScaleMarkText(v, major));
          const double tw = fm.horizontalAdvance(t);
          const double y = std::max(face.top() + 1, face.bottom() - markLen - fm.height() - 1);
          const QRectF box(x - tw / 2 - 1, y, tw + 2, fm.height());
          if (box.left() >= face.left() && box.right() <= face.right()) p.drawText(box, Qt::AlignCenter, t);
        }
      }
    }
    // The ends of the range are greyed.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(100, 100, 100, 90));
    const double loPos = (from_ - value) * pxPerUnit + length / 2, hiPos = (to_ - value) * pxPerUnit + length / 2;
    if (vertical_) {
      if (loPos > 0) p.drawRect(QRectF(face.left(), face.bottom() - loPos, face.width(), loPos));
      if (hiPos < length) p.drawRect(QRectF(face.left(), face.top(), face.width(), length - hiPos));
    } else {
      if (loPos > 0) p.drawRect(QRectF(face.left(), face.top(), loPos, face.height()));
      if (hiPos < length) p.drawRect(QRectF(face.left() + hiPos, face.top(), length - hiPos, face.height()));
    }
    // The fixed index across the middle.
    p.setPen(QPen(QColor(200, 20, 20), 2));
    if (vertical_) p.drawLine(QPointF(face.left(), face.center().y()), QPointF(face.right(), face.center().y()));
    else p.drawLine(QPointF(face.center().x(), face.top()), QPointF(face.center().x(), face.bottom()));
    p.restore();
  }

 private:
  bool vertical_;
  uint32_t fontColour_ = 0;
  double subStep_ = 0, from_ = 0, to_ = 0;
  int multiple_ = 0;
  long long valueSteps_ = 0;
};

// ---- thermometer ----

class Thermometer : public SignalMeter {
 public:
  Thermometer(Gadget& g, QWidget* parent) : SignalMeter(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(look_, LookOf(v));
    Set(fontColour_, v.fontColour);
    TakeTexts(v);
    SetLive(level_, LevelOf(v.value));
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF face = FrameInside();
    const QColor text = WinColour(fontColour_);
    const QFontMetricsF fm(font_);
    const double lineH = fm.height();
    const QRectF named = face.adjusted(3, 3, -3, -3);
    QRectF area = BelowNameLine(named, lineH, 2);
    const QRectF foot(area.left(), area.bottom() - lineH, area.width(), lineH);
    area.setBottom(area.bottom() - lineH - 2);

    const double tubeW = std::clamp(area.width() * 0.16, 4.0, 30.0);
    const double bulbR = tubeW * 1.05;
    const double tubeTop = area.top() + tubeW / 2 + 2;
    const double scaleBottom = area.bottom() - 2 * bulbR - 3, scaleTop = tubeTop + tubeW * 0.3;
    // Room right of the tube for the widest mark text as the scale writes it
    // (a small range has long texts: "0.00012"), so none lies over the glass.
    const LinearMarks marks{look_.from, look_.to, 0, 2, false, 5};
    const double labelW = WidestMarkText(marks, scaleBottom - scaleTop, fm) + 3;
    const double scaleRoom = tubeW / 2 + 2 + marks.markLen + 3 + labelW;
    const double x = std::max(area.left() + bulbR + 1,
                              std::min(area.left() + (area.width() - labelW - 8) * 0.4, area.right() - scaleRoom));
    const QPointF bulbC(x, area.bottom() - bulbR);
    const QColor liquid = SectorColourAt(look_, level_ / 1000.0);

    // The frame, the face, the name and the glass are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      PaintFace(q, PaintFrame(q, 3), 2, text);
      PaintNameLine(q, named, lineH, text);
      QPainterPath glass;
      glass.addRoundedRect(QRectF(x - tubeW / 2, tubeTop - tubeW / 2, tubeW, bulbC.y() - tubeTop + tubeW / 2),
                           tubeW / 2, tubeW / 2);
      glass.addEllipse(bulbC, bulbR, bulbR);
      glass.setFillRule(Qt::WindingFill);
      q.setPen(QPen(QColor(120, 120, 120), 1.2));
      q.setBrush(QColor(245, 248, 250));
      q.drawPath(glass.simplified());
    });
    // Value (and unit) at the foot.
    PaintFittedText(p, foot, Qt::AlignCenter, ValueWithUnit(), font_, text);
    // Liquid: bulb and column up to the level.
    const double colTop = scaleBottom - (scaleBottom - scaleTop) * level_ / 1000.0;
    QLinearGradient lg(QPointF(x - tubeW / 2, 0), QPointF(x + tubeW / 2, 0));
    lg.setColorAt(0, Shade(liquid, 60));
    lg.setColorAt(0.4, Shade(liquid, 160));
    lg.setColorAt(1, Shade(liquid, 55));
    const double cw = tubeW * 0.55;
    QRadialGradient bg(bulbC, bulbR * 0.85, bulbC - QPointF(bulbR * 0.3, bulbR * 0.3));
    bg.setColorAt(0, Shade(liquid, 170));
    bg.setColorAt(1, Shade(liquid, 60));
    const QRectF column(x - cw / 2, colTop, cw, bulbC.y() - colTop);
    const QRectF bulb(bulbC.x() - bulbR * 0.8, bulbC.y() - bulbR * 0.8, bulbR * 1.6, bulbR * 1.6);
    PaintInBands(p, face, [&](QPainter& q, const QRectF& band) {
      q.setPen(Qt::NoPen);
      if (BandMeets(band, column)) {
        q.setBrush(lg);
        q.drawRoundedRect(column, cw / 3, cw / 3);
      }
      if (BandMeets(band, bulb)) {
        q.setBrush(bg);
        q.drawEllipse(bulbC, bulbR * 0.8, bulbR * 0.8);
      }
    });
    // The scale to the right of the tube, kept too.
    PaintKept(p, 1, [&](QPainter& q) {
      PaintLinearScale(q, QPointF(x + tubeW / 2 + 2, scaleBottom), QPointF(x + tubeW / 2 + 2, scaleTop), marks, text,
                       font_);
    });
  }

 private:
  uint32_t fontColour_ = 0;
  int level_ = 0;
};

}  // namespace

InstrumentWidget* MakeLinearMeterControl(Gadget& g, QWidget* parent) { return new LinearMeter(g, parent); }
InstrumentWidget* MakeFlexMeterControl(Gadget& g, QWidget* parent) { return new FlexMeter(g, parent); }
InstrumentWidget* MakeThermometerControl(Gadget& g, QWidget* parent) { return new Thermometer(g, parent); }
