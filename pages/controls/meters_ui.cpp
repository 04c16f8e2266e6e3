#include "pages/controls/meters_ui.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "base/floatformat.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/layercache_ui.h"

namespace {

struct Sweep {
  double start, span;  // degrees; the scale runs clockwise from start
};
Sweep SweepOf(int kind) {
  switch (kind) {
    case gkMeter180: return {180, 180};
    case gkMeter120: return {150, 120};
    default: return {225, 270};
  }
}

// The parts of the signal that the scale and sectors are drawn from.
struct ScaleLook {
  double from = 0, to = 0;
  int steps = 0, subSteps = 0;
  int sectorFrom[3] = {0, 0, 0}, sectorTo[3] = {0, 0, 0};
  uint32_t sectorColour[3] = {0, 0, 0};
  bool operator==(const ScaleLook&) const = default;
};
ScaleLook LookOf(const GadgetView& v) {
  ScaleLook s;
  s.from = v.signal.valueFrom;
  s.to = v.signal.valueTo;
  s.steps = v.scaleSteps;
  s.subSteps = v.scaleSubSteps;
  for (int i = 0; i < 3; ++i) {
    s.sectorFrom[i] = v.signal.sectorFrom[i];
    s.sectorTo[i] = v.signal.sectorTo[i];
    s.sectorColour[i] = v.signal.sectorColour[i];
  }
  return s;
}

// The value's place on the drawn scale, 0..1 (a little beyond with overflow).
double ScaleFraction(double value, double from, double to, bool overflow) {
  const double span = to - from;
  if (!(span != 0) || !std::isfinite(value)) return 0.0;
  const double f = (value - from) / span;
  return overflow ? std::clamp(f, -0.02, 1.02) : std::clamp(f, 0.0, 1.0);
}

// The colour of the sector the value lies in (per mille of the range).
QColor SectorColourAt(const ScaleLook& s, double fraction) {
  const int i = [&] {
    const double pm = fraction * 1000.0;
    for (int k = 2; k >= 0; --k)
      if (pm >= s.sectorFrom[k] && s.sectorFrom[k] < s.sectorTo[k]) return k;
    return 0;
  }();
  return WinColour(s.sectorColour[i]);
}

// The slightly shaded dial face most meters share: light, or dark when the
// scale is drawn in a light colour.
void PaintFace(QPainter& p, const QRectF& r, double radius, const QColor& scale = QColor(Qt::black)) {
  QRadialGradient g(r.center(), std::max(r.width(), r.height()) * 0.75, r.center() - QPointF(0, r.height() * 0.2));
  if (TextOn(scale) == QColor(Qt::black)) {
    g.setColorAt(0, QColor(58, 62, 68));
    g.setColorAt(1, QColor(24, 26, 30));
  } else {
    g.setColorAt(0, QColor(255, 255, 252));
    g.setColorAt(1, QColor(226, 226, 220));
  }
  p.save();
  p.setPen(QPen(QColor(140, 140, 140), 1));
  p.setBrush(g);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

// What the meters take from the record in common; each kind takes only
// the parts it shows, so that other changes do not repaint it.
class SignalMeter : public InstrumentWidget {
 public:
  SignalMeter(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}

 protected:
  // The options and the bevel pair's colours.
  void TakeFrame(const GadgetView& v) {
    Set(options_, v.options);
    Set(outer_, v.bevelOuter);
    Set(inner_, v.bevelInner);
  }
  // Name 1, the unit and the formatted value.
  void TakeTexts(const GadgetView& v) {
    Set(name1_, v.signal.name1);
    Set(unit_, v.signal.unit);
    SetLive(valueText_, FormatPattern(v.signal.valueFormat, v.value));
  }
  // The value's place on the scale in per mille.
  int LevelOf(double value) const {
    return int(std::lround(ScaleFraction(value, look_.from, look_.to, false) * 1000));
  }

  bool Beveled() const { return options_ & (coBevelInner | coBevelOuter); }
  // The bevel pair around the control when the options show it; the
  // rectangle inside.
  QRectF PaintFrame(QPainter& p, double radius) {
    return PaintBevelPair(p, QRectF(0, 0, width(), height()), Beveled(), WinColour(outer_), WinColour(inner_), radius);
  }
  // The rectangle inside that frame.
  QRectF FrameInside() const { return BevelPairInside(QRectF(0, 0, width(), height()), Beveled()); }
  // The value text, followed by the unit when the options show it.
  QString ValueWithUnit() const {
    QString text = Utf8(valueText_);
    if ((options_ & coUnit) && !unit_.empty()) text += " " + Utf8(unit_);
    return text;
  }
  // Name 1 in bold across the top of the area, when the options show it.
  bool NameLine() const { return (options_ & coName1) && !name1_.empty(); }
  void PaintNameLine(QPainter& p, const QRectF& area, double lineH, const QColor& colour) {
    if (!NameLine()) return;
    PaintFittedText(p, QRectF(area.left(), area.top(), area.width(), lineH), Qt::AlignCenter, Utf8(name1_),
                    BoldFont(font_), colour);
  }
  // The area below that line.
  QRectF BelowNameLine(QRectF area, double lineH, double gap) const {
    if (NameLine()) area.setTop(area.top() + lineH + gap);
    return area;
  }

  uint32_t options_ = 0, outer_ = 0, inner_ = 0;
  ScaleLook look_;
  std::string name1_, unit_, valueText_;
};

// ---- round meters ----

class RoundMeter : public SignalMeter {
 public:
  RoundMeter(Gadget& g, QWidget* parent) : SignalMeter(g, parent), kind_(g.kind) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(look_, LookOf(v));
    Set(scaleColour_, v.scaleColour);
    Set(needleShape_, v.needleShape);
    Set(needleColour_, v.needleColour);
    Set(sectorOffset_, v.sectorOffset);
    Set(sectorWidth_, v.sectorWidth);
    Set(name1_, v.signal.name1);
    Set(unit_, v.signal.unit);
    Set(fontColour_, v.fontColour);
    // The needle moves by whole tenths of a degree: finer changes do not show.
    const double f = ScaleFraction(v.value, look_.from, look_.to, options_ & coOverflow);
    SetLive(needleTenths_, int(std::lround(f * SweepOf(kind_).span * 10)));
  }

  // Where the dial lies in the face.
  struct Dial {
    QRectF face;
    QPointF centre;
    double radius = 0, scaleUp = 1;
  };

  Dial DialOf() const {
    Dial d;
    const QRectF face = FrameInside().adjusted(3, 3, -3, -3);
    const Sweep sw = SweepOf(kind_);

    // Fit the arc, the hub and the caption zone into the face.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    auto include = [&](double x, double y) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    };
    for (int i = 0; i <= 60; ++i) {
      const double a = Radians(sw.start - sw.span * i / 60.0);
      include(std::cos(a), -std::sin(a));
    }
    // Below the arc: the hub and the captions; an edgewise 120 degree
    // meter keeps its pivot just under the face.
    const double below = kind_ == gkMeter270 ? 0.78 : kind_ == gkMeter180 ? 0.42 : -0.12;
    include(-0.12, below);
    include(0.12, below);
    const double unitW = maxX - minX, unitH = maxY - minY;
    d.face = face;
    d.radius = std::max(10.0, std::min(face.width() / unitW, face.height() / unitH) * 0.97);
    d.centre = QPointF(face.center().x() - (minX + maxX) / 2 * d.radius, face.center().y() - (minY + maxY) / 2 * d.radius);
    // Texts grow with the meter, more slowly than it.
    d.scaleUp = std::clamp(1.0 + (d.radius / 62.0 - 1.0) * 0.45, 1.0, 2.2);
    return d;
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const Dial d = DialOf();
    // Everything but the needle is kept.
    PaintKept(p, 0, [&](QPainter& q) { PaintDial(q, d); });
    const double angle = SweepOf(kind_).start - needleTenths_ / 10.0;
    // Not in bands: the needle's slanted edges give so many spans a row
    // that bands thin enough to blend inline cost more than Qt's pool.
    p.save();
    p.setClipRect(d.face.adjusted(-2, -2, 2, 2));
    PaintNeedle(p, d.centre, d.radius, angle, needleShape_, WinColour(needleColour_));
    p.restore();
  }

  // The frame, the face, the sectors, the scale and the captions.
  void PaintDial(QPainter& p, const Dial& d) {
    const double corner = std::min(width(), height()) * 0.06;
    PaintFace(p, PaintFrame(p, corner), Beveled() ? corner * 0.5 : corner, WinColour(scaleColour_));
    const QRectF& face = d.face;
    const QPointF& centre = d.centre;
    const double radius = d.radius, scaleUp = d.scaleUp;
    const Sweep sw = SweepOf(kind_);

    // Sectors: a band just inside the marks.
    if (options_ & coSector) {
      const double band = std::max(2.0, radius * 0.075 + sectorWidth_);
      const double rMid = radius * 0.86 - band / 2 + sectorOffset_;
      for (int i = 0; i < 3; ++i) {
        const int a = std::clamp(look_.sectorFrom[i], 0, 1000), b = std::clamp(look_.sectorTo[i], 0, 1000);
        if (b <= a) continue;
        const double a0 = sw.start - sw.span * a / 1000.0;
        const double a1 = sw.start - sw.span * b / 1000.0;
        QPainterPath arc;
        const QRectF box(centre.x() - rMid, centre.y() - rMid, 2 * rMid, 2 * rMid);
        arc.arcMoveTo(box, a0);
        arc.arcTo(box, a0, a1 - a0);
        p.setPen(QPen(WinColour(look_.sectorColour[i]), band, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
      }
    }

    // Scale marks and their texts.
    const QColor scale = WinColour(scaleColour_);
    const int steps = std::max(1, look_.steps);
    const int subs = std::max(1, look_.subSteps);
    p.setPen(QPen(scale, std::max(1.0, radius * 0.012), Qt::SolidLine, Qt::FlatCap));
    QPainterPath arcLine;
    {
      const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
      arcLine.arcMoveTo(box, sw.start);
      arcLine.arcTo(box, sw.start, -sw.span);
      p.drawPath(arcLine);
    }
    for (int i = 0; i <= steps * subs; ++i) {
      const double a = sw.start - sw.span * i / double(steps * subs);
      const bool major = i % subs == 0;
      const double r0 = radius * (major ? 0.885 : 0.935);
      p.setPen(QPen(scale, major ? std::max(1.2, radius * 0.022) : std::max(0.8, radius * 0.01), Qt::SolidLine,
                    Qt::FlatCap));
      p.drawLine(OnCircle(centre, r0, a), OnCircle(centre, radius, a));
    }
    QFont labelFont = font_;
    labelFont.setPixelSize(std::max(6, int(std::lround(font_.pixelSize() * scaleUp))));
    const QFontMetricsF fm(labelFont);
    p.setFont(labelFont);
    p.setPen(scale);
    const double stepValue = (look_.to - look_.from) / steps;
    // Texts are thinned out where the arc gives them too little room.
    double widest = 0;
    for (int i = 0; i <= steps; ++i)
      widest = std::max(widest, fm.horizontalAdvance(Utf8(ScaleMarkText(look_.from + stepValue * i, stepValue))));
    const double room = radius * 0.7 * Radians(sw.span) / steps;
    int every = 1;
    while (every < steps && room * every < widest + fm.height() * 0.4) ++every;
    while (every < steps && steps % every != 0) ++every;
    for (int i = 0; i <= steps; ++i) {
      if (i % every == 0) {
        const double a = sw.start - sw.span * i / double(steps);
        const QString text = Utf8(ScaleMarkText(look_.from + stepValue * i, stepValue));
        const double tw = fm.horizontalAdvance(text), th = fm.height();
        // Texts stand inside the marks, pulled in by half their extent.
        const double extent = std::max(tw * std::fabs(std::cos(Radians(a))), th * std::fabs(std::sin(Radians(a))));
        const double rText = radius * 0.86 - extent / 2 - radius * 0.05;
        const QPointF at = OnCircle(centre, rText, a);
        p.drawText(QRectF(at.x() - tw / 2 - 2, at.y() - th / 2, tw + 4, th), Qt::AlignCenter, text);
      }
    }

    // Captions: the unit above the hub, name 1 below it.
    QFont captionFont = font_;
    captionFont.setPixelSize(std::max(6, int(std::lround(font_.pixelSize() * scaleUp))));
    const QColor text = WinColour(fontColour_);
    const double lineH = QFontMetricsF(captionFont).height();
    if ((options_ & coUnit) && !unit_.empty()) {
      const double y = centre.y() - radius * (kind_ == gkMeter270 ? 0.42 : kind_ == gkMeter180 ? 0.45 : 0.48);
      PaintFittedText(p, QRectF(centre.x() - radius * 0.5, y - lineH / 2, radius, lineH), Qt::AlignCenter,
                      Utf8(unit_), captionFont, text);
    }
    if ((options_ & coName1) && !name1_.empty()) {
      const double y = centre.y() + radius * (kind_ == gkMeter270 ? 0.55 : kind_ == gkMeter180 ? 0.27 : -0.24);
      // Between the end marks' texts of a 270 degree scale.
      const double w = kind_ == gkMeter270 ? radius * 0.8 : face.width() - 4;
      PaintFittedText(p, QRectF(centre.x() - w / 2, y - lineH / 2, w, lineH), Qt::AlignCenter, Utf8(name1_),
                      BoldFont(captionFont), text);
    }
  }

  static void PaintNeedle(QPainter& p, const QPointF& c, double radius, double angle, int shape,
                          const QColor& colour) {
    const double len = radius * 0.93;
    const double w = std::max(2.0, radius * 0.045);
    QPainterPath path;
    // Drawn pointing along +x, then turned.
    switch (((shape % 8) + 8) % 8) {
      case 0:  // plain line
        path.addRect(QRectF(-radius * 0.08, -w * 0.3, len + radius * 0.08, w * 0.6));
        break;
      case 1:  // line with a round tail
        path.addRect(QRectF(0, -w * 0.3, len, w * 0.6));
        path.addEllipse(QPointF(-radius * 0.12, 0), w * 1.1, w * 1.1);
        break;
      case 2:  // slim triangle
        path.moveTo(len, 0);
        path.lineTo(0, -w * 0.7);
        path.lineTo(0, w * 0.7);
        path.closeSubpath();
        break;
      case 3:  // wide triangle
        path.moveTo(len, 0);
        path.lineTo(0, -w * 1.4);
        path.lineTo(0, w * 1.4);
        path.closeSubpath();
        break;
      case 4:  // arrow
        path.addRect(QRectF(-radius * 0.1, -w * 0.25, len - w * 2.5 + radius * 0.1, w * 0.5));
        path.moveTo(len, 0);
        path.lineTo(len - w * 3, -w * 1.1);
        path.lineTo(len - w * 3, w * 1.1);
        path.closeSubpath();
        break;
      case 5:  // lancet
        path.moveTo(len, 0);
        path.lineTo(len * 0.55, -w * 0.9);
        path.lineTo(-radius * 0.12, 0);
        path.lineTo(len * 0.55, w * 0.9);
        path.closeSubpath();
        break;
      case 6:  // tapered with a counterweight
        path.moveTo(len, 0);
        path.lineTo(0, -w * 0.75);
        path.lineTo(-radius * 0.2, -w * 0.9);
        path.lineTo(-radius * 0.2, w * 0.9);
        path.lineTo(0, w * 0.75);
        path.closeSubpath();
        break;
      default:  // tapered with a ring at the tail
        path.moveTo(len, 0);
        path.lineTo(0, -w * 0.7);
        path.lineTo(0, w * 0.7);
        path.closeSubpath();
        path.addEllipse(QPointF(-radius * 0.16, 0), w * 1.0, w * 1.0);
        break;
    }
    path.setFillRule(Qt::WindingFill);
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(-angle);
    const QPainterPath turned = t.map(path);
    p.save();
    // A soft shadow gives the needle depth over the face.
    p.translate(radius * 0.02, radius * 0.03);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawPath(turned);
    p.restore();
    p.save();
    p.setPen(QPen(Shade(colour, 40), std::max(0.8, radius * 0.008)));
    p.setBrush(colour);
    p.drawPath(turned);
    const double hub = std::max(3.0, radius * 0.09);
    QRadialGradient g(c, hub, c - QPointF(hub * 0.3, hub * 0.3));
    g.setColorAt(0, QColor(150, 150, 150));
    g.setColorAt(1, QColor(30, 30, 30));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(g);
    p.drawEllipse(c, hub, hub);
    p.restore();
  }

 private:
  int kind_;
  uint32_t scaleColour_ = 0, needleColour_ = 0, fontColour_ = 0;
  int needleShape_ = 0, sectorOffset_ = 0, sectorWidth_ = 0, needleTenths_ = 0;
};

// ---- linear scales (meters, thermometer) ----

// Marks along a straight scale from a (value from) to b (value to).
void PaintLinearScale(QPainter& p, const QPointF& a, const QPointF& b, double from, double to, int steps,
                      int subSteps, const QColor& colour, const QFont& font, bool labelsBefore, double markLen) {
  const QPointF d = b - a;
  const double len = std::hypot(d.x(), d.y());
  if (len < 4) return;
  const QPointF unit(d.x() / len, d.y() / len);
  QPointF normal(-unit.y(), unit.x());  // to the right of a->b
  if (labelsBefore) normal = -normal;
  if (steps <= 0) {
    // The most steps, within the room, of a round size each: 0..5 in two
    // steps of 2.5 rather than three of 1.666667.
    const int most = std::max(1, int(len / 28));
    steps = 1;
    for (int n = most; n > 1; --n) {
      const double each = std::fabs(to - from) / n;
      if (std::fabs(NiceStep(each, 1) - each) <= each * 1e-9) {
        steps = n;
        break;
      }
    }
  }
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
  double need = vertical ? fm.height() : fm.horizontalAdvance(Utf8(ScaleMarkText(to, stepValue))) + 6;
  const int every = std::max(1, int(std::ceil(need / std::max(1.0, spacing))));
  // What the painter reaches: a text is kept inside it, never cut there.
  const QRectF area = p.worldTransform().inverted().mapRect(QRectF(p.viewport()));
  for (int i = 0; i <= steps; i += every) {
    const QPointF at = a + d * (double(i) / steps);
    const QString text = Utf8(ScaleMarkText(from + stepValue * i, stepValue));
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    QPointF c = at + normal * (markLen + 2);
    QRectF box;
    if (vertical)
      box = QRectF(labelsBefore ? c.x() - tw - 1 : c.x() + 1, c.y() - th / 2, tw + 1, th);
    else
      box = QRectF(c.x() - tw / 2, labelsBefore ? c.y() - th : c.y(), tw, th);
    if (box.right() > area.right()) box.moveRight(area.right());
    if (box.left() < area.left()) box.moveLeft(area.left());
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
      const double labelW = fm.horizontalAdvance(Utf8(ScaleMarkText(look_.to, 1))) + 4;
      const double x = std::min(area.right() - 10, area.left() + labelW + area.width() * 0.18);
      l.from = QPointF(x, area.bottom() - fm.height() / 2);
      l.to = QPointF(x, area.top() + fm.height() / 2);
      l.band = std::max(3.0, area.width() * 0.1);
    } else {
      l.from = QPointF(area.left() + fm.horizontalAdvance(Utf8(ScaleMarkText(look_.from, 1))) / 2 + 2,
                       area.top() + area.height() * 0.55);
      l.to = QPointF(area.right() - fm.horizontalAdvance(Utf8(ScaleMarkText(look_.to, 1))) / 2 - 2, l.from.y());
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
      if (vertical_)
        PaintReadoutGlass(q, l.foot);
      else if (Unit())
        PaintFittedText(q, l.foot, Qt::AlignRight | Qt::AlignVCenter, Utf8(unit_), font_, text);
      const QPointF across = vertical_ ? QPointF(3, 0) : QPointF(0, 3);
      if (options_ & coSector) PaintSectorStrip(q, l.from, l.to, across, l.band);
      PaintLinearScale(q, l.from, l.to, look_.from, look_.to, look_.steps, 5, text, font_, true, 6);
    });
    if (vertical_) PaintReadoutText(p, l.foot, ValueWithUnit(), WinColour(valueColour_), font_);
    // The pointer: a wedge beside the scale pointing at the value.
    const QPointF at = l.from + (l.to - l.from) * (pointer_ / 2000.0);
    if (vertical_)
      PaintPointer(p, at + QPointF(3 + l.band + 1, 0), QPointF(1, 0), std::clamp(l.area.width() * 0.16, 5.0, 14.0));
    else
      PaintPointer(p, at + QPointF(0, 3 + l.band + 1), QPointF(0, 1), std::clamp(l.area.height() * 0.2, 5.0, 14.0));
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
      if (vertical_)
        r.setWidth(width);
      else
        r.setHeight(width);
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
    const double value = valueSteps_ * q;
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
      const double v = i * sub;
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
          PaintFittedText(p, box, Qt::AlignLeft | Qt::AlignVCenter, Utf8(ScaleMarkText(v, major)), font_, scale);
      } else {
        const double x = face.left() + pos;
        p.drawLine(QPointF(x, face.bottom()), QPointF(x, face.bottom() - markLen));
        if (isMajor) {
          const QString t = Utf8(ScaleMarkText(v, major));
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
    if (vertical_)
      p.drawLine(QPointF(face.left(), face.center().y()), QPointF(face.right(), face.center().y()));
    else
      p.drawLine(QPointF(face.center().x(), face.top()), QPointF(face.center().x(), face.bottom()));
    p.restore();
  }

 private:
  bool vertical_;
  uint32_t fontColour_ = 0;
  double subStep_ = 0, from_ = 0, to_ = 0;
  int multiple_ = 0;
  long long valueSteps_ = 0;
};

// ---- bars ----

class Bar : public SignalMeter {
 public:
  Bar(Gadget& g, QWidget* parent) : SignalMeter(g, parent), vertical_(g.kind == gkVBar) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(barColour_, v.barColour);
    Set(look_, LookOf(v));
    Set(valueColour_, v.valueFontColour);
    TakeTexts(v);
    SetLive(level_, LevelOf(v.value));
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF all(0, 0, width(), height());
    QRectF r = Beveled() ? FrameInside() : BevelInside(all, 2);
    const double lineH = QFontMetricsF(font_).height();
    const bool named = !vertical_ && NameLine() && r.height() >= lineH + 14;
    const QRectF nameBox(r.left(), r.top(), r.width(), lineH + 2);
    if (named) r.setTop(r.top() + lineH + 2);
    const double edge = std::clamp(std::min(r.width(), r.height()) * 0.12, 2.0, 6.0);
    // The frame, the name, the trough and the sector marks along its edge
    // are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      if (Beveled())
        PaintFrame(q, 2);
      else
        PaintBevel(q, all, WinColour(barColour_), 2, true, 2);
      if (named) {
        q.fillRect(nameBox, QColor(235, 235, 232));
        PaintFittedText(q, nameBox.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, Utf8(name1_),
                        BoldFont(font_), QColor(Qt::black));
      }
      QLinearGradient trough(r.topLeft(), vertical_ ? r.topRight() : r.bottomLeft());
      trough.setColorAt(0, QColor(30, 32, 34));
      trough.setColorAt(1, QColor(60, 62, 66));
      q.fillRect(r, trough);
      for (int i = 0; i < 3; ++i) {
        const int s0 = std::clamp(look_.sectorFrom[i], 0, 1000), s1 = std::clamp(look_.sectorTo[i], 0, 1000);
        if (s1 <= s0) continue;
        QColor c = WinColour(look_.sectorColour[i]);
        c.setAlpha(150);
        if (vertical_)
          q.fillRect(QRectF(r.right() - edge, r.bottom() - r.height() * s1 / 1000.0, edge, r.height() * (s1 - s0) / 1000.0), c);
        else
          q.fillRect(QRectF(r.left() + r.width() * s0 / 1000.0, r.bottom() - edge, r.width() * (s1 - s0) / 1000.0, edge), c);
      }
    });
    // The bar in the colour of the sector the value is in.
    const double f = level_ / 1000.0;
    const QColor fill = SectorColourAt(look_, f);
    QRectF bar = vertical_ ? QRectF(r.left(), r.bottom() - r.height() * f, r.width() - edge, r.height() * f)
                           : QRectF(r.left(), r.top(), r.width() * f, r.height() - edge);
    QLinearGradient shine(bar.topLeft(), vertical_ ? bar.topRight() : bar.bottomLeft());
    shine.setColorAt(0, Shade(fill, 150));
    shine.setColorAt(0.45, fill);
    shine.setColorAt(1, Shade(fill, 65));
    PaintInBands(p, bar, [&](QPainter& q) { q.fillRect(bar, shine); });
    if (options_ & coValue) {
      const QString text = ValueWithUnit();
      QFont vf = BoldFont(font_);
      if (vertical_) {
        vf.setPixelSize(std::max(vf.pixelSize(), std::min(int(r.width() * 0.22), vf.pixelSize() * 3)));
        const double h = std::min(r.height(), QFontMetricsF(vf).height() + 2);
        PaintHaloText(p, QRectF(r.left(), r.top() + 1, r.width(), h), Qt::AlignCenter, text, vf, WinColour(valueColour_));
      } else {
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
    Set(style_, int(v.tankStyle));
    Set(options_, v.options);
    Set(body_, v.barColour);
    Set(look_, LookOf(v));
    Set(textColour_, v.valueFontColour);
    TakeTexts(v);
    SetLive(level_, LevelOf(v.value));
  }

  // The vessel's outline in the rectangle.
  QPainterPath Vessel(const QRectF& r) const {
    QPainterPath path;
    const double w = r.width(), h = r.height();
    switch (style_) {
      case tsEllipse:
        path.addEllipse(r);
        break;
      case tsHorizontal: {
        const double cap = std::min(w * 0.25, h * 0.35);
        path.addRoundedRect(r, cap, h / 2);
        break;
      }
      case tsRectangle:
        path.addRect(r);
        break;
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
      QTransform t;
      const double sx = inside.width() / r.width(), sy = inside.height() / r.height();
      t.translate(inside.left(), inside.top());
      t.scale(sx, sy);
      t.translate(-r.left(), -r.top());
      insidePath = t.map(vessel);
    }
    p.setClipPath(insidePath, Qt::IntersectClip);
    PaintInBands(p, r, [&](QPainter& q) {
      q.fillRect(QRectF(inside.left(), top, inside.width(), inside.bottom() - top + 1), lg);
      // The surface line.
      if (f > 0.002 && f < 0.998) {
        q.setPen(QPen(Shade(liquid, 170), 1.5));
        q.drawLine(QPointF(inside.left(), top), QPointF(inside.right(), top));
      }
    });
    p.restore();
    // The outline and the level marks on the right, over the liquid, are kept.
    PaintKept(p, 1, [&](QPainter& q) {
      q.setPen(QPen(Shade(metal, 35), 1.2));
      q.setBrush(Qt::NoBrush);
      q.drawPath(vessel);
      q.setPen(QPen(QColor(40, 40, 40, 160), 1));
      for (int i = 1; i < 4; ++i) {
        const double y = inside.bottom() - inside.height() * i / 4.0;
        q.drawLine(QPointF(inside.right() - inside.width() * 0.12, y), QPointF(inside.right() - 2, y));
      }
    });
    // Value and unit, with the sector caption above.
    QFont vf = BoldFont(font_);
    vf.setPixelSize(std::max(vf.pixelSize(), int(std::min(r.height(), r.width()) * 0.13)));
    const double vh = QFontMetricsF(vf).height();
    const QRectF valueBox(inside.left() + 2, inside.center().y() - vh / 2, inside.width() - 4, vh);
    if (options_ & coValue) PaintHaloText(p, valueBox, Qt::AlignCenter, ValueWithUnit(), vf, WinColour(textColour_));
    if (!name1_.empty()) {
      QFont nf = font_;
      nf.setPixelSize(std::max(font_.pixelSize(), int(vf.pixelSize() * 0.6)));
      const double nh = QFontMetricsF(nf).height();
      PaintHaloText(p, QRectF(inside.left() + 2, valueBox.top() - nh - 1, inside.width() - 4, nh), Qt::AlignCenter,
                    Utf8(name1_), nf, WinColour(textColour_));
    }
  }

 private:
  int style_ = 0;
  uint32_t body_ = 0, textColour_ = 0;
  int level_ = 0;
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
    const double labelW = fm.horizontalAdvance(Utf8(ScaleMarkText(look_.to, 1))) + 3;
    const double x = std::max(area.left() + bulbR + 1, area.left() + (area.width() - labelW - 8) * 0.4);
    const QPointF bulbC(x, area.bottom() - bulbR);
    const double tubeTop = area.top() + tubeW / 2 + 2;
    const double scaleBottom = bulbC.y() - bulbR - 3, scaleTop = tubeTop + tubeW * 0.3;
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
    PaintInBands(p, face, [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(lg);
      q.drawRoundedRect(QRectF(x - cw / 2, colTop, cw, bulbC.y() - colTop), cw / 3, cw / 3);
      q.setBrush(bg);
      q.drawEllipse(bulbC, bulbR * 0.8, bulbR * 0.8);
    });
    // The scale to the right of the tube, kept too.
    PaintKept(p, 1, [&](QPainter& q) {
      PaintLinearScale(q, QPointF(x + tubeW / 2 + 2, scaleBottom), QPointF(x + tubeW / 2 + 2, scaleTop), look_.from,
                       look_.to, 0, 2, text, font_, false, 5);
    });
  }

 private:
  uint32_t fontColour_ = 0;
  int level_ = 0;
};

// ---- value indicator ----

class ValueIndicator : public SignalMeter {
 public:
  ValueIndicator(Gadget& g, QWidget* parent) : SignalMeter(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    Set(valueColour_, v.valueFontColour);
    Set(fontColour_, v.fontColour);
    TakeTexts(v);
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF inside = FrameInside();
    const double lineH = QFontMetricsF(font_).height();
    const bool named = NameLine() && inside.height() >= lineH + 16;
    const QRectF r = named ? inside.adjusted(0, lineH + 1, 0, 0) : inside;
    // The frame, the name and the read-out's glass are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      PaintFrame(q, 2);
      if (named) {
        q.fillRect(inside, QColor(222, 222, 218));
        PaintFittedText(q, QRectF(inside.left() + 2, inside.top(), inside.width() - 4, lineH + 1), Qt::AlignCenter,
                        Utf8(name1_), font_, WinColour(fontColour_));
      }
      PaintReadoutGlass(q, r);
    });
    PaintReadoutText(p, r, ValueWithUnit(), WinColour(valueColour_), DigitsFont(font_));
  }

 private:
  uint32_t valueColour_ = 0, fontColour_ = 0;
};

// ---- LED ----

class Led : public InstrumentWidget {
 public:
  Led(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(on_, v.checked);
    Set(lampOn_, v.lampOn);
    Set(lampOff_, v.lampOff);
    Set(rectangle_, v.lampRectangle);
    Set(caption_, v.caption);
    Set(fontColour_, v.fontColour);
  }

  void Paint(QPainter& p) override {
    const QRectF all(0, 0, width(), height());
    // With a caption the lamp keeps to a lamp's size at the left.
    const bool text = !caption_.empty() && all.width() > all.height() * 0.5 + 12;
    const double lamp = std::max(6.0, text ? std::min({all.height() - 2, all.width() * 0.3, 48.0})
                                           : std::min(all.width(), all.height()) - 2);
    const QRectF lampRect = text ? QRectF(1, (all.height() - lamp) / 2, lamp, lamp)
                                 : QRectF((all.width() - lamp) / 2, (all.height() - lamp) / 2, lamp, lamp);
    PaintLamp(p, lampRect, WinColour(on_ ? lampOn_ : lampOff_), rectangle_);
    if (text)
      PaintFittedText(p, QRectF(lampRect.right() + 4, 0, all.width() - lampRect.right() - 5, all.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, Utf8(caption_), font_, WinColour(fontColour_));
  }

 private:
  bool on_ = false, rectangle_ = false;
  uint32_t lampOn_ = 0, lampOff_ = 0, fontColour_ = 0;
  std::string caption_;
};

}  // namespace

double RoundMeterAngle(int kind, double fraction) {
  const Sweep s = SweepOf(kind);
  return s.start - s.span * fraction;
}

InstrumentWidget* MakeMeterControl(Gadget& g, QWidget* parent) {
  switch (g.kind) {
    case gkMeter270: case gkMeter180: case gkMeter120: return new RoundMeter(g, parent);
    case gkVMeter: case gkHMeter: return new LinearMeter(g, parent);
    case gkFlexHMeter: case gkFlexVMeter: return new FlexMeter(g, parent);
    case gkHBar: case gkVBar: return new Bar(g, parent);
    case gkTankC: case gkTankE: case gkTankH: case gkTankR: case gkTankRR: case gkTankV: return new Tank(g, parent);
    case gkThermometer: return new Thermometer(g, parent);
    case gkValueInd: return new ValueIndicator(g, parent);
    case gkLED: return new Led(g, parent);
    default: return nullptr;
  }
}
