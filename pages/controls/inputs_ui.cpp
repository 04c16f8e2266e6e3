/*
 * Draws dials and sliders and turns mouse positions on them into raw signal values. Take condenses
 * the gadget's view into a Setting, with the position as a fraction of the raw span, and Paint
 * draws from that copy alone. A left press or drag goes the other way: the mouse position becomes
 * a fraction, DigitalAt makes it a raw value, ControlMoved hands it to the gadget and Sync
 * follows. Each control has one Layout that both directions use, so the mouse acts on the same
 * geometry that is drawn.
 */
#include "pages/controls/inputs_ui.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text/floatformat.h"
#include "base/widgets/formkit_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/inputentry_ui.h"
#include "pages/controls/inputswitch_ui.h"
#include "pages/controls/instrument_ui.h"

namespace {

// A scale text: the scale format's text of the value, without the zeros it
// puts before the first digit ("00.0" reads "0.0").
QString ScaleText(const std::string& format, double value) {
  // The erased zeros start after a minus sign: "-007.5" becomes "-7.5". In "000" the scan runs to
  // the end and steps back by one, which leaves "0".
  std::string t = FormatPattern(format, value);
  const size_t start = (!t.empty() && t[0] == '-') ? 1 : 0;
  size_t digits = start;
  while (digits < t.size() && t[digits] == '0') ++digits;
  // Keep one zero before the point or the end.
  if (digits > start && (digits == t.size() || t[digits] < '0' || t[digits] > '9')) --digits;
  t.erase(start, digits - start);
  return Q(t);
}

// The signal's raw span as a fraction of the control's digital position.
double DigitalFraction(const SignalView& s, int32_t digital) {
  // Gives 0 at digitalFrom and 1 at digitalTo: in a span of 4000 to 20000, 8000 gives 0.25. A
  // reversed span works too, since both differences change sign; an empty one would divide by zero
  // and gives 0.
  const double span = double(s.digitalTo) - s.digitalFrom;
  if (!(span != 0)) return 0.0;
  return std::clamp((double(digital) - s.digitalFrom) / span, 0.0, 1.0);
}
int32_t DigitalAt(const SignalView& s, double f) {
  f = std::clamp(f, 0.0, 1.0);
  return int32_t(std::lround(s.digitalFrom + f * (double(s.digitalTo) - s.digitalFrom)));
}

// The parts of a dial or slider that it is drawn from.
struct Setting {
  uint32_t options = 0, outer = 0, trench = 0, fontColour = 0;
  std::string name1, unit, valueText, scaleFormat;
  double from = 0, to = 0;
  int position = 0;  // tenths of a per mille of the travel
  bool operator==(const Setting&) const = default;
};
// Holds the formatted text and not the value, so two views whose values read the same and whose
// positions round alike give equal Settings.
Setting SettingOf(const GadgetView& v) {
  Setting s;
  s.options = v.options;
  s.outer = v.bevelOuter;
  s.trench = v.barColour;
  s.fontColour = v.fontColour;
  s.name1 = v.signal.name1;
  s.unit = v.signal.unit;
  s.valueText = FormatPattern(v.signal.valueFormat, v.value);
  s.scaleFormat = v.signal.scaleFormat;
  s.from = v.signal.valueFrom;
  s.to = v.signal.valueTo;
  // Rounded to 1/10000 of the travel, so 0.25 is kept as 2500 and smaller movements do not make a
  // different Setting.
  s.position = int(std::lround(DigitalFraction(v.signal, v.digital) * 10000));
  return s;
}

// The knob's pointer: a groove from near the centre to near the rim.
void PaintKnobPointer(QPainter& p, const QPointF& c, double r, const QColor& colour, double angle) {
  p.save();
  const QColor mark = TextOn(colour) == QColor(Qt::black) ? QColor(20, 20, 20) : QColor(250, 250, 250);
  p.setPen(QPen(mark, std::max(1.5, r * 0.1), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(OnCircle(c, r * 0.25, angle), OnCircle(c, r * 0.72, angle));
  p.restore();
}

// A knob with a soft shadow, a metal rim and a pointer mark (none for a NaN
// angle).
void PaintKnob(QPainter& p, const QPointF& c, double r, const QColor& colour, double angle, bool gear) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawEllipse(c + QPointF(r * 0.05, r * 0.08), r * 1.02, r * 1.02);
  if (gear) {
    // Teeth around the rim.
    QPainterPath teeth;
    // The tooth count follows the radius within limits: 12 at a radius of 20, 22 at 50 and 40 at
    // 100.
    const int n = std::clamp(int(r / 2.2), 12, 40);
    for (int i = 0; i < n; ++i) {
      const double a = 360.0 * i / n;
      // Each tooth narrows outwards. With 20 teeth the pitch is 18 degrees, the tip spans 8.1
      // degrees and the root 10.8.
      const QPointF p0 = OnCircle(c, r, a - 180.0 / n * 0.45), p1 = OnCircle(c, r * 1.0, a + 180.0 / n * 0.45);
      const QPointF q0 = OnCircle(c, r * 0.86, a - 180.0 / n * 0.6), q1 = OnCircle(c, r * 0.86, a + 180.0 / n * 0.6);
      teeth.moveTo(q0);
      teeth.lineTo(p0);
      teeth.lineTo(p1);
      teeth.lineTo(q1);
      teeth.closeSubpath();
    }
    teeth.addEllipse(c, r * 0.88, r * 0.88);
    teeth.setFillRule(Qt::WindingFill);
    QLinearGradient tg(c - QPointF(r, r), c + QPointF(r, r));
    tg.setColorAt(0, Shade(colour, 170));
    tg.setColorAt(1, Shade(colour, 45));
    p.setPen(QPen(Shade(colour, 35), 0.8));
    p.setBrush(tg);
    p.drawPath(teeth.simplified());
    // The rim, the cap and a pointer drawn below use the smaller radius, which leaves the teeth
    // showing around them.
    r *= 0.8;
  }
  QLinearGradient rim(c - QPointF(r, r), c + QPointF(r, r));
  rim.setColorAt(0, Shade(colour, 185));
  rim.setColorAt(1, Shade(colour, 40));
  p.setPen(QPen(Shade(colour, 30), 1));
  p.setBrush(rim);
  p.drawEllipse(c, r, r);
  QRadialGradient cap(c, r * 0.82, c - QPointF(r * 0.3, r * 0.35));
  cap.setColorAt(0, Shade(colour, 160));
  cap.setColorAt(1, Shade(colour, 75));
  p.setPen(Qt::NoPen);
  p.setBrush(cap);
  p.drawEllipse(c, r * 0.8, r * 0.8);
  p.restore();
  if (!std::isnan(angle)) PaintKnobPointer(p, c, r, colour, angle);
}

// ---- dials ----

class Dial : public InstrumentWidget {
 public:
  // A gear dial gets a toothed knob in the outer colour, shows no scale or arc, and asks for the
  // read-out whatever the options say.
  Dial(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent), gear_(g.kind == gkGearDial) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The pointer, the travel's arc and the read-out's digits move; the rest
  // is kept.
  void Take(const Gadget& g) override {
    const Setting s = SettingOf(g.view);
    // The copy without position and read-out text stays equal while only these two change, which
    // tells a moved pointer from a changed dial.
    Setting still = s;
    still.position = 0;
    still.valueText.clear();
    Set(still_, still);
    SetLive(s_, s);
  }
  bool PaintsKeptFirst() const override { return true; }

  struct Geometry {
    QPointF centre;
    double radius = 10;  // of the scale marks
    QRectF name, value;
  };
  // The name and value rectangles stay empty when not wanted or when there is no room, and Paint
  // tests them with isEmpty.
  Geometry Layout() const {
    Geometry geo;
    const double lineH = QFontMetricsF(font_).height();
    QRectF r(0, 0, width(), height());
    r.adjust(2, 2, -2, -2);
    // The name claims its room before the read-out. At 100 by 100 with 15-pixel lines, 96 by 96
    // remain inside and the name fits (96 > 82.2). That leaves a height of 80, too little for the
    // read-out, which needs more than 92; without a name it would fit.
    const bool name = (s_.options & coName1) && !s_.name1.empty() && r.height() > r.width() * 0.7 + lineH;
    if (name) {
      geo.name = QRectF(r.left(), r.top(), r.width(), lineH);
      r.setTop(r.top() + lineH + 1);
    }
    const bool value = (s_.options & coValue) || gear_;
    // The read-out's digits stand taller than the control's other texts.
    const double valueH = std::max({lineH + 1, 20.0, std::min(26.0, r.width() * 0.14)});
    if (value && r.height() > r.width() * 0.75 + valueH) {
      geo.value = QRectF(r.left(), r.bottom() - valueH, r.width(), valueH);
      r.setBottom(r.bottom() - valueH - 2);
    }
    geo.radius = std::max(8.0, std::min(r.width(), r.height()) / 2 - 1);
    geo.centre = r.center();
    return geo;
  }

  void Paint(QPainter& p) override {
    const Geometry geo = Layout();
    const QColor text = WinColour(s_.fontColour);
    const double f = s_.position / 10000.0;
    const double angle = DialAngle(f);
    const bool scale = (s_.options & coScale) && !gear_;
    // Texts need room: a small dial shows only its marks.
    const bool scaleText = (s_.options & coScaleText) && !gear_ && geo.radius >= 34;
    // The scale texts stand outside the marks, inside the control.
    const QFontMetricsF fm(font_);
    double outer = geo.radius;
    if (scale && scaleText) {
      const double tw = std::max(fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.from)),
                                 fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.to)));
      // Pulls the marks inwards to make room for the texts: a radius of 60 with texts 30 wide and
      // 15 high gives 60 - 24 - 3 = 33. It never goes below 45 per cent of the radius.
      outer = std::max(geo.radius * 0.45, geo.radius - std::max(tw * 0.8, fm.height()) - 3);
    }
    const double knobR = outer * (scale ? 0.76 : 0.92);
    const double r1 = outer;
    // The travel as an arc of the accent colour up to the pointer, over a
    // grey one.
    const QRectF arcBox(geo.centre.x() - r1 - 2, geo.centre.y() - r1 - 2, 2 * r1 + 4, 2 * r1 + 4);
    // Nothing drawn inside the PaintKept blocks may depend on the position or the value text, as
    // these change without the kept parts changing. The numbers 0 and 1 tell the two blocks apart.
    PaintKept(p, 0, [&](QPainter& q) {
      if (!scale) return;
      q.setPen(QPen(QColor(200, 200, 200), 2.5, Qt::SolidLine, Qt::FlatCap));
      q.drawArc(arcBox, int(225 * 16), int(-270 * 16));
    });
    if (scale) {
      p.setPen(QPen(QColor(0, 150, 60), 2.5, Qt::SolidLine, Qt::FlatCap));
      // Qt counts arcs in sixteenths of a degree and negative spans run clockwise. At f = 0.5 the
      // arc covers 135 degrees from the lower left and ends at the top.
      p.drawArc(arcBox, int(225 * 16), int(-270 * f * 16));
    }
    const QColor knob = WinColour((s_.options & coBevelOuter) || gear_ ? s_.outer : s_.trench);
    const QRectF readout = geo.value.adjusted(geo.value.width() * 0.15, 0, -geo.value.width() * 0.15, 0);
    // Scale marks and texts around the knob, the knob, the name and the
    // read-out's glass.
    PaintKept(p, 1, [&](QPainter& q) {
      if (scale) {
        const int steps = geo.radius >= 70 ? 10 : geo.radius >= 38 ? 5 : 2;
        const double r0 = knobR + outer * 0.06;
        // Twice the steps gives a minor mark between each pair of major ones: a radius of 50 has 5
        // steps and 11 marks, of which the 6 even ones are major.
        for (int i = 0; i <= steps * 2; ++i) {
          const double a = DialAngle(double(i) / (steps * 2));
          const bool major = i % 2 == 0;
          q.setPen(QPen(text, major ? 1.4 : 0.8, Qt::SolidLine, Qt::FlatCap));
          q.drawLine(OnCircle(geo.centre, r0, a), OnCircle(geo.centre, major ? r1 : (r0 + r1) / 2, a));
        }
        if (scaleText) {
          q.setFont(font_);
          q.setPen(text);
          const int every = geo.radius < 30 ? steps : 1;
          for (int i = 0; i <= steps; i += every) {
            const double a = DialAngle(double(i) / steps);
            const QString t = ScaleText(s_.scaleFormat, s_.from + (s_.to - s_.from) * i / steps);
            const double tw = fm.horizontalAdvance(t), th = fm.height();
            // The text's reach along the radius decides how far out its centre goes. A text 30
            // wide and 14 high stands 2 + 7 beyond the marks at the top, but 2 + 15 at the sides,
            // where its width points at the knob.
            const double extent = std::max(tw * std::fabs(std::cos(Radians(a))), th * std::fabs(std::sin(Radians(a))));
            const double rt = r1 + 2 + extent / 2;
            const QPointF at = OnCircle(geo.centre, rt, a);
            q.drawText(QRectF(at.x() - tw / 2 - 1, at.y() - th / 2, tw + 2, th), Qt::AlignCenter, t);
          }
        }
      }
      PaintKnob(q, geo.centre, knobR, knob, std::nan(""), gear_);
      if (!geo.name.isEmpty()) PaintFittedText(q, geo.name, Qt::AlignCenter, Q(s_.name1), BoldFont(font_), text);
      if (!geo.value.isEmpty()) PaintReadoutGlass(q, readout);
    });
    // Drawn after the kept knob, which was painted with a NaN angle and so has no pointer of its
    // own.
    PaintKnobPointer(p, geo.centre, knobR, knob, angle);
    QString value = Q(s_.valueText);
    if ((s_.options & coUnit) && !s_.unit.empty()) value += " " + Q(s_.unit);
    if (!geo.value.isEmpty()) PaintReadoutText(p, readout, value, QColor(0, 255, 0), DigitsFont(font_));
  }

  // The pointer jumps to the mouse's direction from the centre; it does not add up movements. The
  // gadget may be gone by now, so it is checked first.
  void Turn(QMouseEvent* e) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    // A dial of few raw steps turns one step per drag step instead.
    if (int64_t(g->view.signal.digitalTo) - g->view.signal.digitalFrom < 70) return;
    const Geometry geo = Layout();
    const QPointF d = e->position() - geo.centre;
    // This close to the centre, one pixel of movement would swing the angle wildly.
    if (std::hypot(d.x(), d.y()) < 2) return;
    const double angle = std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi;
    // Straight right of the centre is angle 0, a fraction of 225 / 270 = 0.833, which gives 833 in
    // a span of 0 to 1000.
    g->ControlMoved(DigitalAt(g->view.signal, DialFraction(angle)));
    Sync(*g);
  }
  void LeftDown(QMouseEvent* e) override { Turn(e); }
  void LeftDrag(QMouseEvent* e) override { Turn(e); }

 private:
  bool gear_;
  Setting s_, still_;
};

// ---- sliders ----

class Slider : public InstrumentWidget {
 public:
  Slider(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent), vertical_(g.kind == gkVSlider) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void Take(const Gadget& g) override { Set(s_, SettingOf(g.view)); }

  struct Geometry {
    QRectF track, name, scale;
    double thumb = 10;
  };
  // Slide depends on track and thumb from here, so a change to either moves both the drawing and
  // the mouse response.
  Geometry Layout() const {
    Geometry geo;
    const QFontMetricsF fm(font_);
    const double lineH = fm.height();
    QRectF r(0, 0, width(), height());
    r.adjust(2, 2, -2, -2);
    const bool name = (s_.options & coName1) && !s_.name1.empty();
    if (vertical_) {
      if (name && r.height() > 60) {
        geo.name = QRectF(r.left(), r.top(), r.width(), lineH);
        r.setTop(r.top() + lineH + 2);
      }
      const double labelW = fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.to)) + 6;
      const bool scale = (s_.options & coScaleText) && r.width() >= labelW + 16;
      geo.thumb = std::clamp(r.width() * 0.45, 8.0, 22.0);
      // The track is at most 40 wide and the scale gets what is left: inside a width of 80 with
      // labels of 30, the track takes 40 and the scale 38.
      const double trackW = std::min(r.width() - (scale ? labelW : 0), 40.0);
      geo.track = QRectF(r.left(), r.top(), trackW, r.height());
      if (scale) geo.scale = QRectF(geo.track.right() + 2, r.top(), r.width() - trackW - 2, r.height());
    } else {
      // Decided on the full height, before the name takes its line. The name's own limit leaves
      // room for both: with 15-pixel lines and a height of 46, the name takes 16, the scale 17 and
      // the track keeps 13.
      const bool scale = (s_.options & coScaleText) && r.height() >= lineH + 16;
      if (name && r.height() >= 2 * lineH + 16) {
        geo.name = QRectF(r.left(), r.top(), r.width(), lineH);
        r.setTop(r.top() + lineH + 1);
      }
      geo.thumb = std::clamp(r.height() * 0.45, 8.0, 22.0);
      const double trackH = std::min(r.height() - (scale ? lineH + 2 : 0), 40.0);
      geo.track = QRectF(r.left(), r.top(), r.width(), trackH);
      if (scale) geo.scale = QRectF(r.left(), geo.track.bottom() + 1, r.width(), lineH + 2);
    }
    return geo;
  }

  void Paint(QPainter& p) override {
    const Geometry geo = Layout();
    const QColor text = WinColour(s_.fontColour);
    const double f = s_.position / 10000.0;
    const QRectF t = geo.track;
    // The groove.
    const double groove = std::max(4.0, (vertical_ ? t.width() : t.height()) * 0.28);
    // The slot ends half a thumb short of the track at both ends, so the thumb, centred on the
    // slot's end, stays inside the track.
    QRectF slot = vertical_
                      ? QRectF(t.center().x() - groove / 2, t.top() + geo.thumb / 2, groove, t.height() - geo.thumb)
                      : QRectF(t.left() + geo.thumb / 2, t.center().y() - groove / 2, t.width() - geo.thumb, groove);
    if (s_.options & coBevelOuter) {
      const QRectF frame = slot.adjusted(-3, -3, 3, 3);
      PaintBevel(p, frame, WinColour(s_.outer), 2, false, 3);
    }
    QLinearGradient gg(slot.topLeft(), vertical_ ? slot.topRight() : slot.bottomLeft());
    const QColor trench = WinColour(s_.options & coBevelOuter ? 0x404040 : s_.trench);
    gg.setColorAt(0, Shade(trench, 45));
    gg.setColorAt(1, Shade(trench, 120));
    p.setPen(QPen(Shade(trench, 35), 1));
    p.setBrush(gg);
    p.drawRoundedRect(slot, groove / 2, groove / 2);
    // The travelled part in the accent colour.
    QRectF done = vertical_ ? QRectF(slot.left(), slot.bottom() - slot.height() * f, slot.width(), slot.height() * f)
                            : QRectF(slot.left(), slot.top(), slot.width() * f, slot.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 150, 60));
    p.drawRoundedRect(done.adjusted(1, 1, -1, -1), groove / 2 - 1, groove / 2 - 1);
    // Scale marks and texts.
    if (!geo.scale.isEmpty()) {
      const QFontMetricsF fm(font_);
      const double len = vertical_ ? slot.height() : slot.width();
      // The most of 10, 5, 4 or 2 steps whose texts keep apart.
      const double need = vertical_ ? fm.height() * 1.6
                                    : std::max(fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.from)),
                                               fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.to))) +
                                          10;
      // With no match only the two ends are marked. For a slot 200 long and texts that need 45, 10
      // steps leave 20 and 5 leave 40, so 4 steps with 50 each are taken.
      int steps = 1;
      for (int n : {10, 5, 4, 2})
        if (len / n >= need) {
          steps = n;
          break;
        }
      p.setFont(font_);
      for (int i = 0; i <= steps; ++i) {
        const double ff = double(i) / steps;
        const QString s = ScaleText(s_.scaleFormat, s_.from + (s_.to - s_.from) * ff);
        p.setPen(text);
        if (vertical_) {
          const double y = slot.bottom() - slot.height() * ff;
          p.drawLine(QPointF(geo.scale.left(), y), QPointF(geo.scale.left() + 3, y));
          p.drawText(QRectF(geo.scale.left() + 5, y - fm.height() / 2, geo.scale.width() - 5, fm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, s);
        } else {
          const double x = slot.left() + slot.width() * ff;
          const double tw = fm.horizontalAdvance(s);
          // The end texts are pushed inwards to stay inside the control, while their marks keep
          // the exact place. A text 30 wide at x = 11 would start at -4 and starts at 2 instead.
          const double lx = std::clamp(x - tw / 2, geo.scale.left(), geo.scale.right() - tw);
          p.drawLine(QPointF(x, geo.scale.top()), QPointF(x, geo.scale.top() + 2));
          p.drawText(QRectF(lx, geo.scale.top() + 2, tw + 1, fm.height()), Qt::AlignCenter, s);
        }
      }
    }
    // The thumb.
    const double along = geo.thumb, across = vertical_ ? std::min(t.width(), 40.0) : std::min(t.height(), 40.0);
    // Centred on the end of the travelled part, the spot Slide computes its fraction from.
    QRectF thumb =
        vertical_ ? QRectF(t.center().x() - across / 2, slot.bottom() - slot.height() * f - along / 2, across, along)
                  : QRectF(slot.left() + slot.width() * f - along / 2, t.center().y() - across / 2, along, across);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 55));
    p.drawRoundedRect(thumb.translated(1, 2), 3, 3);
    QLinearGradient tg(thumb.topLeft(), vertical_ ? thumb.bottomLeft() : thumb.topRight());
    tg.setColorAt(0, QColor(250, 250, 250));
    tg.setColorAt(0.5, QColor(205, 205, 205));
    tg.setColorAt(1, QColor(150, 150, 150));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(tg);
    p.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    for (int i = -1; i <= 1; ++i) {
      if (vertical_)
        p.drawLine(QPointF(thumb.left() + 3, thumb.center().y() + i * 2.5),
                   QPointF(thumb.right() - 3, thumb.center().y() + i * 2.5));
      else
        p.drawLine(QPointF(thumb.center().x() + i * 2.5, thumb.top() + 3),
                   QPointF(thumb.center().x() + i * 2.5, thumb.bottom() - 3));
    }
    if (!geo.name.isEmpty())
      PaintFittedText(p, geo.name, Qt::AlignLeft | Qt::AlignVCenter, Q(s_.name1) + "  " + Q(s_.valueText),
                      BoldFont(font_), text);
  }

  void Slide(QMouseEvent* e) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    const Geometry geo = Layout();
    const QRectF t = geo.track;
    double f;
    // Reverses the thumb's placing, so its centre goes to the mouse. With a track from 2 to 102
    // and a thumb of 20 the travel is 80, and y = 72 gives (102 - 10 - 72) / 80 = 0.25. The
    // std::max avoids dividing by zero on tiny controls; DigitalAt clamps what lies outside.
    if (vertical_) f = (t.bottom() - geo.thumb / 2 - e->position().y()) / std::max(1.0, t.height() - geo.thumb);
    else f = (e->position().x() - t.left() - geo.thumb / 2) / std::max(1.0, t.width() - geo.thumb);
    g->ControlMoved(DigitalAt(g->view.signal, f));
    Sync(*g);
  }
  void LeftDown(QMouseEvent* e) override { Slide(e); }
  void LeftDrag(QMouseEvent* e) override { Slide(e); }

 private:
  bool vertical_;
  Setting s_;
};

}  // namespace

// Degrees run counter-clockwise from the right: 0 stands at 225 (lower left), 0.5 at 90 (top) and
// 1 at -45 (lower right).
double DialAngle(double fraction) { return 225.0 - 270.0 * std::clamp(fraction, 0.0, 1.0); }

double DialFraction(double angle) {
  // Degrees travelled clockwise from the start, brought into 0 to 360. Angle -45 gives 270 and so
  // 1.0. In the gap, -60 gives 285 and falls to the upper end, while 240 gives -15, then 345, and
  // falls to the lower end.
  double d = std::fmod(225.0 - angle, 360.0);
  if (d < 0) d += 360.0;
  if (d <= 270.0) return d / 270.0;
  // In the gap at the bottom: the nearer end.
  return d < 315.0 ? 1.0 : 0.0;
}

InstrumentWidget* MakeDialControl(Gadget& g, QWidget* parent) { return new Dial(g, parent); }
InstrumentWidget* MakeSliderControl(Gadget& g, QWidget* parent) { return new Slider(g, parent); }
