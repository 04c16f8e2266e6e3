/*
 * Shared groundwork of the meters: a gadget's view is reduced to the numbers a scale needs, a
 * value becomes a place along that scale, the place picks a sector colour, and a face is shaded to
 * contrast with the scale colour.
 */
#include "pages/meterbase_ui.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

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

// A zero span or a value that is not finite gives 0. With overflow the result may run 2 % past
// either end: 110 on 0 to 100 gives 1.02.
double ScaleFraction(double value, double from, double to, bool overflow) {
  const double span = to - from;
  if (!(span != 0) || !std::isfinite(value)) return 0.0;
  const double f = (value - from) / span;
  return overflow ? std::clamp(f, -0.02, 1.02) : std::clamp(f, 0.0, 1.0);
}

// Searches from the top sector down, so the higher one wins an overlap; empty sectors are skipped.
QColor SectorColourAt(const ScaleLook& s, double fraction) {
  const int i = [&] {
    const double pm = fraction * 1000.0;
    for (int k = 2; k >= 0; --k)
      if (pm >= s.sectorFrom[k] && s.sectorFrom[k] < s.sectorTo[k]) return k;
    return 0;
  }();
  return WinColour(s.sectorColour[i]);
}

void PaintFace(QPainter& p, const QRectF& r, double radius, const QColor& scale) {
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
