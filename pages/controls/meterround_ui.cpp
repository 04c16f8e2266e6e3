#include "pages/controls/meterround_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "pages/controls/meterbase_ui.h"
#include "pages/controls/meters_ui.h"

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
    d.centre =
        QPointF(face.center().x() - (minX + maxX) / 2 * d.radius, face.center().y() - (minY + maxY) / 2 * d.radius);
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
      widest = std::max(widest, fm.horizontalAdvance(Q(ScaleMarkText(look_.from + stepValue * i, stepValue))));
    const double room = radius * 0.7 * Radians(sw.span) / steps;
    int every = 1;
    while (every < steps && room * every < widest + fm.height() * 0.4) ++every;
    while (every < steps && steps % every != 0) ++every;
    for (int i = 0; i <= steps; ++i) {
      if (i % every == 0) {
        const double a = sw.start - sw.span * i / double(steps);
        const QString text = Q(ScaleMarkText(look_.from + stepValue * i, stepValue));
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
      PaintFittedText(p, QRectF(centre.x() - radius * 0.5, y - lineH / 2, radius, lineH), Qt::AlignCenter, Q(unit_),
                      captionFont, text);
    }
    if ((options_ & coName1) && !name1_.empty()) {
      const double y = centre.y() + radius * (kind_ == gkMeter270 ? 0.55 : kind_ == gkMeter180 ? 0.27 : -0.24);
      // Between the end marks' texts of a 270 degree scale.
      const double w = kind_ == gkMeter270 ? radius * 0.8 : face.width() - 4;
      PaintFittedText(p, QRectF(centre.x() - w / 2, y - lineH / 2, w, lineH), Qt::AlignCenter, Q(name1_),
                      BoldFont(captionFont), text);
    }
  }

  static void PaintNeedle(QPainter& p, const QPointF& c, double radius, double angle, int shape, const QColor& colour) {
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

}  // namespace

double RoundMeterAngle(int kind, double fraction) {
  const Sweep s = SweepOf(kind);
  return s.start - s.span * fraction;
}

InstrumentWidget* MakeRoundMeterControl(Gadget& g, QWidget* parent) { return new RoundMeter(g, parent); }
