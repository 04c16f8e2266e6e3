// What the display instruments' meters share: the scale and sector look
// taken from the record, the value's place on the scale, the sector colour,
// the dial face and the common base of the meter controls.
#pragma once
#include <QColor>
#include <QRectF>
#include <QString>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/text/floatformat.h"
#include "base/widgets/formkit_ui.h"
#include "pages/controls/instrument_ui.h"

// The parts of the signal that the scale and sectors are drawn from.
struct ScaleLook {
  double from = 0, to = 0;
  int steps = 0, subSteps = 0;
  int sectorFrom[3] = {0, 0, 0}, sectorTo[3] = {0, 0, 0};
  uint32_t sectorColour[3] = {0, 0, 0};
  bool operator==(const ScaleLook&) const = default;
};
ScaleLook LookOf(const GadgetView& v);

// The value's place on the drawn scale, 0..1 (a little beyond with overflow).
double ScaleFraction(double value, double from, double to, bool overflow);

// The colour of the sector the value lies in (per mille of the range).
QColor SectorColourAt(const ScaleLook& s, double fraction);

// The slightly shaded dial face most meters share: light, or dark when the
// scale is drawn in a light colour.
void PaintFace(QPainter& p, const QRectF& r, double radius, const QColor& scale = QColor(Qt::black));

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
  int LevelOf(double value) const { return int(std::lround(ScaleFraction(value, look_.from, look_.to, false) * 1000)); }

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
    QString text = Q(valueText_);
    if ((options_ & coUnit) && !unit_.empty()) text += " " + Q(unit_);
    return text;
  }
  // Name 1 in bold across the top of the area, when the options show it.
  bool NameLine() const { return (options_ & coName1) && !name1_.empty(); }
  void PaintNameLine(QPainter& p, const QRectF& area, double lineH, const QColor& colour) {
    if (!NameLine()) return;
    PaintFittedText(p, QRectF(area.left(), area.top(), area.width(), lineH), Qt::AlignCenter, Q(name1_),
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
