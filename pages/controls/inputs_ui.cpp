#include "pages/controls/inputs_ui.h"
#include "base/msgbox.h"
#include "pages/instruments/gadgetmouse.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/floatformat.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "base/fileutil.h"
#include "base/widgets/piccache_ui.h"
#include "base/widgets/picklists_ui.h"

namespace {

// A scale text: the scale format's text of the value, without the zeros it
// puts before the first digit ("00.0" reads "0.0").
QString ScaleText(const std::string& format, double value) {
  std::string t = FormatPattern(format, value);
  const size_t start = (!t.empty() && t[0] == '-') ? 1 : 0;
  size_t digits = start;
  while (digits < t.size() && t[digits] == '0') ++digits;
  // Keep one zero before the point or the end.
  if (digits > start && (digits == t.size() || t[digits] < '0' || t[digits] > '9')) --digits;
  t.erase(start, digits - start);
  return Utf8(t);
}

// The signal's raw span as a fraction of the control's digital position.
double DigitalFraction(const SignalView& s, int32_t digital) {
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
    const int n = std::clamp(int(r / 2.2), 12, 40);
    for (int i = 0; i < n; ++i) {
      const double a = 360.0 * i / n;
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
  Dial(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent), gear_(g.kind == gkGearDial) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The pointer, the travel's arc and the read-out's digits move; the rest
  // is kept.
  void Take(const Gadget& g) override {
    const Setting s = SettingOf(g.view);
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
  Geometry Layout() const {
    Geometry geo;
    const double lineH = QFontMetricsF(font_).height();
    QRectF r(0, 0, width(), height());
    r.adjust(2, 2, -2, -2);
    const bool name = (s_.options & coName1) && !s_.name1.empty() && r.height() > r.width() * 0.7 + lineH;
    if (name) {
      geo.name = QRectF(r.left(), r.top(), r.width(), lineH);
      r.setTop(r.top() + lineH + 1);
    }
    const bool value = (s_.options & coValue) || gear_;
    const double valueH = std::max(lineH + 1, std::min(26.0, r.width() * 0.12));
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
      outer = std::max(geo.radius * 0.45, geo.radius - std::max(tw * 0.8, fm.height()) - 3);
    }
    const double knobR = outer * (scale ? 0.76 : 0.92);
    const double r1 = outer;
    // The travel as an arc of the accent colour up to the pointer, over a
    // grey one.
    const QRectF arcBox(geo.centre.x() - r1 - 2, geo.centre.y() - r1 - 2, 2 * r1 + 4, 2 * r1 + 4);
    PaintKept(p, 0, [&](QPainter& q) {
      if (!scale) return;
      q.setPen(QPen(QColor(200, 200, 200), 2.5, Qt::SolidLine, Qt::FlatCap));
      q.drawArc(arcBox, int(225 * 16), int(-270 * 16));
    });
    if (scale) {
      p.setPen(QPen(QColor(0, 150, 60), 2.5, Qt::SolidLine, Qt::FlatCap));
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
            const double extent = std::max(tw * std::fabs(std::cos(Radians(a))), th * std::fabs(std::sin(Radians(a))));
            const double rt = r1 + 2 + extent / 2;
            const QPointF at = OnCircle(geo.centre, rt, a);
            q.drawText(QRectF(at.x() - tw / 2 - 1, at.y() - th / 2, tw + 2, th), Qt::AlignCenter, t);
          }
        }
      }
      PaintKnob(q, geo.centre, knobR, knob, std::nan(""), gear_);
      if (!geo.name.isEmpty()) PaintFittedText(q, geo.name, Qt::AlignCenter, Utf8(s_.name1), BoldFont(font_), text);
      if (!geo.value.isEmpty()) PaintReadoutGlass(q, readout);
    });
    PaintKnobPointer(p, geo.centre, knobR, knob, angle);
    QString value = Utf8(s_.valueText);
    if ((s_.options & coUnit) && !s_.unit.empty()) value += " " + Utf8(s_.unit);
    if (!geo.value.isEmpty()) PaintReadoutText(p, readout, value, QColor(0, 255, 0), DigitsFont(font_));
  }

  void Turn(QMouseEvent* e) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    // A dial of few raw steps turns one step per drag step instead.
    if (int64_t(g->view.signal.digitalTo) - g->view.signal.digitalFrom < 70) return;
    const Geometry geo = Layout();
    const QPointF d = e->position() - geo.centre;
    if (std::hypot(d.x(), d.y()) < 2) return;
    const double angle = std::atan2(-d.y(), d.x()) * 180.0 / std::numbers::pi;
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
      const double trackW = std::min(r.width() - (scale ? labelW : 0), 40.0);
      geo.track = QRectF(r.left(), r.top(), trackW, r.height());
      if (scale) geo.scale = QRectF(geo.track.right() + 2, r.top(), r.width() - trackW - 2, r.height());
    } else {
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
    QRectF slot = vertical_ ? QRectF(t.center().x() - groove / 2, t.top() + geo.thumb / 2, groove, t.height() - geo.thumb)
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
                                               fm.horizontalAdvance(ScaleText(s_.scaleFormat, s_.to))) + 10;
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
          const double lx = std::clamp(x - tw / 2, geo.scale.left(), geo.scale.right() - tw);
          p.drawLine(QPointF(x, geo.scale.top()), QPointF(x, geo.scale.top() + 2));
          p.drawText(QRectF(lx, geo.scale.top() + 2, tw + 1, fm.height()), Qt::AlignCenter, s);
        }
      }
    }
    // The thumb.
    const double along = geo.thumb, across = vertical_ ? std::min(t.width(), 40.0) : std::min(t.height(), 40.0);
    QRectF thumb = vertical_ ? QRectF(t.center().x() - across / 2, slot.bottom() - slot.height() * f - along / 2, across, along)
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
        p.drawLine(QPointF(thumb.left() + 3, thumb.center().y() + i * 2.5), QPointF(thumb.right() - 3, thumb.center().y() + i * 2.5));
      else
        p.drawLine(QPointF(thumb.center().x() + i * 2.5, thumb.top() + 3), QPointF(thumb.center().x() + i * 2.5, thumb.bottom() - 3));
    }
    if (!geo.name.isEmpty())
      PaintFittedText(p, geo.name, Qt::AlignLeft | Qt::AlignVCenter, Utf8(s_.name1) + "  " + Utf8(s_.valueText),
                      BoldFont(font_), text);
  }

  void Slide(QMouseEvent* e) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    const Geometry geo = Layout();
    const QRectF t = geo.track;
    double f;
    if (vertical_)
      f = (t.bottom() - geo.thumb / 2 - e->position().y()) / std::max(1.0, t.height() - geo.thumb);
    else
      f = (e->position().x() - t.left() - geo.thumb / 2) / std::max(1.0, t.width() - geo.thumb);
    g->ControlMoved(DigitalAt(g->view.signal, f));
    Sync(*g);
  }
  void LeftDown(QMouseEvent* e) override { Slide(e); }
  void LeftDrag(QMouseEvent* e) override { Slide(e); }

 private:
  bool vertical_;
  Setting s_;
};

// ---- controls with inner widgets ----

// A control whose inner widgets (a text box, arrow buttons, a combo box)
// would take every click: the instrument's own mouse handling gets the
// other buttons and the modified clicks (menu, move, resize, lines), and
// the inner widget's own context menu never shows. With shareLeft the
// instrument also sees plain left presses and releases, which the inner
// widget still gets (text entry).
class RoutedInput : public InstrumentWidget {
 public:
  RoutedInput(Gadget& g, QWidget* parent, bool shareLeft) : InstrumentWidget(&g, parent), shareLeft_(shareLeft) {}

 protected:
  void Route(QWidget* child) { child->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::ContextMenu) return true;
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
        t != QEvent::MouseButtonDblClick)
      return InstrumentWidget::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    auto* child = qobject_cast<QWidget*>(watched);
    const bool plainLeft = (me->button() == Qt::LeftButton || (t == QEvent::MouseMove && (me->buttons() & Qt::LeftButton))) &&
                           !(me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (!child || (t == QEvent::MouseMove && me->buttons() == Qt::NoButton))
      return InstrumentWidget::eventFilter(watched, event);
    if (plainLeft && (!shareLeft_ || t == QEvent::MouseMove)) return InstrumentWidget::eventFilter(watched, event);
    const QPointF at = child->mapTo(this, me->position().toPoint());
    QMouseEvent mapped(t == QEvent::MouseButtonDblClick ? QEvent::MouseButtonPress : t, at, me->globalPosition(),
                       me->button(), me->buttons(), me->modifiers());
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
      mousePressEvent(&mapped);
    else if (t == QEvent::MouseButtonRelease)
      mouseReleaseEvent(&mapped);
    else
      mouseMoveEvent(&mapped);
    return !plainLeft;
  }

 private:
  bool shareLeft_;
};

// ---- number editor and spinner ----

class NumberEditor : public RoutedInput {
 public:
  NumberEditor(Gadget& g, QWidget* parent) : RoutedInput(g, parent, true), spin_(g.kind == gkNumberSpin) {
    edit_ = new QLineEdit(this);
    Route(edit_);
    edit_->setFrame(false);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { Edited(text); });
    QObject::connect(edit_, &QLineEdit::editingFinished, this, [this] { Finished(); });
    if (spin_) {
      up_ = new QToolButton(this);
      down_ = new QToolButton(this);
      up_->setArrowType(Qt::UpArrow);
      down_->setArrowType(Qt::DownArrow);
      up_->setAutoRepeat(true);
      down_->setAutoRepeat(true);
      QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
      QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
      Route(up_);
      Route(down_);
    }
  }
  QLineEdit* Editor() const { return edit_; }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    const bool editing = spin_ ? false : v.editing;
    // The shown text: the format's text of the value unless the user types.
    QString text = Utf8(v.text);
    // A typed value stays as typed until it has been written.
    if (!editing && g.HoldOff == 0 && !v.formatStr.empty() && !v.text.empty()) {
      const double shown = ParseNumberText(Utf8(v.text));
      text = Utf8(FormatPattern(v.formatStr, std::isfinite(shown) ? shown : double(v.valueAsSingle)));
    }
    if (!edit_->hasFocus() || !typed_) {
      if (edit_->text() != text) edit_->setText(text);
    }
    Set(editing_, editing);
    Set(colour_, v.colour);
    Set(colourEditing_, v.colourEditing);
    Set(fontColour_, v.fontColour);
    const QColor back = WinColour(editing_ ? colourEditing_ : colour_);
    QPalette pal = edit_->palette();
    if (pal.color(QPalette::Base) != back || pal.color(QPalette::Text) != WinColour(fontColour_)) {
      pal.setColor(QPalette::Base, back);
      pal.setColor(QPalette::Text, WinColour(fontColour_));
      edit_->setPalette(pal);
    }
    if (edit_->font() != font_) edit_->setFont(font_);
    LayoutChildren();
  }

  void LayoutChildren() {
    const int w = width(), h = height();
    const int bw = spin_ ? std::min(16, std::max(10, h / 2)) : 0;
    edit_->setGeometry(2, 2, std::max(4, w - 4 - bw), std::max(4, h - 4));
    if (spin_) {
      up_->setGeometry(w - 2 - bw, 2, bw, (h - 4) / 2);
      down_->setGeometry(w - 2 - bw, 2 + (h - 4) / 2, bw, h - 4 - (h - 4) / 2);
    }
  }
  void resizeEvent(QResizeEvent*) override { LayoutChildren(); }

  void Paint(QPainter& p) override {
    // A sunken frame around the editor.
    const QRectF r(0, 0, width(), height());
    p.fillRect(r, WinColour(editing_ ? colourEditing_ : colour_));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(0.5, r.bottom() - 0.5), QPointF(0.5, 0.5));
    p.drawLine(QPointF(0.5, 0.5), QPointF(r.right() - 0.5, 0.5));
    p.setPen(QPen(QColor(235, 235, 235), 1));
    p.drawLine(QPointF(r.right() - 0.5, 0.5), QPointF(r.right() - 0.5, r.bottom() - 0.5));
    p.drawLine(QPointF(r.right() - 0.5, r.bottom() - 0.5), QPointF(0.5, r.bottom() - 0.5));
  }

  void Edited(const QString& text) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    typed_ = true;
    if (!spin_) g->view.editing = true;
    g->ControlTextChanged(text.toStdString());
    Sync(*g);
  }
  void Finished() {
    Gadget* g = ValidateGadget(ref());
    typed_ = false;
    if (!g) return;
    if (g->view.editing) {
      g->view.editing = false;
      g->ControlTextChanged(edit_->text().toStdString());
    }
    Sync(*g);
  }
  void Step(int delta) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    double v = ParseNumberText(edit_->text());
    if (!std::isfinite(v)) v = g->view.minValue;
    v = std::clamp(v + delta, g->view.minValue, std::max(g->view.minValue, g->view.maxValue));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    edit_->setText(QString::fromLatin1(buf));
    g->Set(gsClickPending);
    g->ControlTextChanged(buf);
    Sync(*g);
  }
  static double ParseNumberText(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : NAN;
  }

 private:
  bool spin_;
  QLineEdit* edit_;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  bool typed_ = false, editing_ = false;
  uint32_t colour_ = 0, colourEditing_ = 0, fontColour_ = 0;
};

// ---- drop menu ----

// The combo box keeps plain left clicks.
class DropMenu : public RoutedInput {
 public:
  DropMenu(Gadget& g, QWidget* parent) : RoutedInput(g, parent, false) {
    combo_ = new QComboBox(this);
    QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
      if (Gadget* gg = ValidateGadget(ref())) {
        // A refusal's box shows once the pick has been dealt with: nothing
        // here waits for its answer, while the instrument might go.
        const QueueMessageBoxes afterThePick;
        gg->view.selected = index;
        ControlChange(*gg, index);
        Sync(*gg);
      }
    });
    Route(combo_);
  }
  QComboBox* Combo() const { return combo_; }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    if (combo_->isEditable() != v.editable) {
      combo_->setEditable(v.editable);
      if (combo_->lineEdit()) Route(combo_->lineEdit());
    }
    if (g.units_image_URL != file_ || v.editable != loadedEditable_) {
      file_ = g.units_image_URL;
      loadedEditable_ = v.editable;
      LoadHistory(g);
    }
    if (v.historySaves != saves_) {
      saves_ = v.historySaves;
      SaveHistory();
    }
    if (v.focusToMain != focus_) {
      focus_ = v.focusToMain;
      combo_->clearFocus();
    }
    if (v.selected >= 0 && v.selected < combo_->count() && combo_->currentIndex() != v.selected) {
      const QSignalBlocker block(combo_);
      combo_->setCurrentIndex(v.selected);
    }
    const_cast<Gadget&>(g).view.itemCount = combo_->count();
    Set(caption_, v.caption);
    Set(panel_, g.colour);
    Set(captionColour_, g.colour_Inner);
    Set(centred_, g.centred);
    Set(bevel_, g.bevel);
    Set(fontColour_, g.font.colour);
    const QColor back = WinColour(v.colour ? v.colour : 0xFFFFFF);
    QPalette pal = combo_->palette();
    if (pal.color(QPalette::Base) != back || pal.color(QPalette::Button) != back) {
      pal.setColor(QPalette::Base, back);
      pal.setColor(QPalette::Button, back);
      combo_->setPalette(pal);
    }
    if (combo_->font() != font_) combo_->setFont(font_);
    LayoutChildren();
  }

  void LoadHistory(const Gadget& g) {
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (std::string& h : history_) h.clear();
    if (g.units_image_URL.empty() || !FileExistsApp(g.units_image_URL)) return;
    LoadListFile(combo_, g.units_image_URL);
    if (!g.view.editable) return;
    FILE* f = OpenFileCreatingDirs(g.units_image_URL, "rb");
    if (!f) return;
    for (std::string& h : history_) h = ReadLine(f);
    std::fclose(f);
  }

  // The typed or picked text goes to the front of the history, which the
  // editable style keeps in its item file.
  void SaveHistory() {
    if (!combo_->isEditable() || file_.empty()) return;
    std::string text = combo_->currentText().toStdString();
    if (text.empty()) text = "<BLANK>";
    int i = 0;
    while (i < 50 && !history_[size_t(i)].empty() && history_[size_t(i)] != text) ++i;
    for (int k = std::min(i, 49); k > 0; --k) history_[size_t(k)] = history_[size_t(k - 1)];
    history_[0] = text;
    FILE* f = OpenFileCreatingDirs(file_, "wb");
    if (!f) return;
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const std::string& h : history_) {
      combo_->addItem(Utf8(h));
      if (h.empty()) break;
      WriteString(h + "\r\n", f);
    }
    std::fclose(f);
    combo_->setCurrentIndex(0);
  }

  void LayoutChildren() {
    const int h = std::min(height(), std::max(20, combo_->sizeHint().height()));
    combo_->setGeometry(0, 0, width(), h);
    captionTop_ = h;
  }
  void resizeEvent(QResizeEvent*) override { LayoutChildren(); }

  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    p.fillRect(r, WinColour(panel_));
    QRectF cap(4, captionTop_, width() - 8, height() - captionTop_);
    if (cap.height() < 4 || caption_.empty()) return;
    p.fillRect(cap, WinColour(captionColour_));
    if (bevel_) {
      p.setPen(QPen(QColor(128, 128, 128), 1));
      p.drawRect(cap.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    PaintFittedText(p, cap.adjusted(2, 0, -2, 0), (centred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                    Utf8(caption_), font_, WinColour(fontColour_));
  }

 private:
  QComboBox* combo_;
  std::string file_;
  bool loadedEditable_ = false;
  std::string history_[50];
  uint32_t saves_ = 0, focus_ = 0;
  std::string caption_;
  uint32_t panel_ = 0, captionColour_ = 0, fontColour_ = 0;
  bool centred_ = false, bevel_ = false;
  int captionTop_ = 22;
};

// A control that flips its instrument's state when a click is released
// over it.
class FlipControl : public InstrumentWidget {
 public:
  FlipControl(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void LeftUp(QMouseEvent* e) override {
    Gadget* g = ValidateGadget(ref());
    if (!g || !rect().contains(e->position().toPoint())) return;
    g->ControlChecked(!g->view.checked, true);
    Sync(*g);
  }
};

// ---- buttons ----

class Button : public FlipControl {
 public:
  Button(Gadget& g, QWidget* parent) : FlipControl(g, parent), pulse_(g.kind == gkBitButton) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(checked_, v.checked);
    Set(textOff_, v.textOff);
    Set(textOn_, v.textOn);
    Set(colourOff_, v.colourOff);
    Set(colourOn_, v.colourOn);
    Set(beveled_, v.border);
    Set(transparent_, v.transparent);
    Set(centre_, v.centreGlyph);
    Set(fontColour_, v.fontColour);
    if (v.pictureFile != glyphFile_) {
      glyphFile_ = v.pictureFile;
      glyph_ = QImage();
      if (!glyphFile_.empty()) LoadPicture(glyph_, glyphFile_, true);
      MarkDirty();
    }
  }

  void Paint(QPainter& p) override {
    QRectF r(0.5, 0.5, width() - 1, height() - 1);
    const bool down = checked_ || pressed_;
    const QColor face = WinColour(checked_ ? colourOn_ : colourOff_);
    const double rad = std::min(5.0, std::min(r.width(), r.height()) / 5);
    if (!transparent_) {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      g.setColorAt(0, Shade(face, down ? 85 : 150));
      g.setColorAt(0.5, face);
      g.setColorAt(1, Shade(face, down ? 125 : 70));
      p.setPen(QPen(Shade(face, 40), 1));
      p.setBrush(g);
      p.drawRoundedRect(r, rad, rad);
      if (beveled_) {
        // A raised (or, pressed, a sunken) inner edge.
        const QRectF in = r.adjusted(1.5, 1.5, -1.5, -1.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(down ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 150), 1.2));
        p.drawRoundedRect(in, rad - 1, rad - 1);
      }
    }
    const QString text = Utf8(checked_ ? textOn_ : textOff_);
    QRectF content = r.adjusted(4, 2, -4, -2);
    if (down) content.translate(1, 1);
    if (!glyph_.isNull()) {
      const double gs = std::min(content.height(), double(glyph_.height()));
      const double gw = glyph_.width() * gs / std::max(1, glyph_.height());
      const QFontMetricsF fm(font_);
      const double total = gw + (text.isEmpty() ? 0 : fm.horizontalAdvance(text) + 4);
      double x = centre_ ? content.center().x() - std::min(total, content.width()) / 2 : content.left();
      p.drawImage(QRectF(x, content.center().y() - gs / 2, gw, gs), glyph_);
      content.setLeft(x + gw + 4);
    }
    // Raised text: a light shadow under the font colour.
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    QRectF shadow = content.translated(1, 1);
    PaintFittedText(p, shadow, align, text, font_, TextOn(WinColour(fontColour_)) == QColor(Qt::black) ? QColor(0, 0, 0, 120)
                                                                                                      : QColor(255, 255, 255, 140));
    PaintFittedText(p, content, align, text, font_, WinColour(fontColour_));
  }

  void LeftDown(QMouseEvent*) override {
    pressed_ = true;
    update();
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    if (pulse_) {
      g->ControlChecked(true, true);
      Sync(*g);
    }
  }
  void LeftUp(QMouseEvent* e) override {
    pressed_ = false;
    update();
    // A pulse button acts on the press alone.
    if (!pulse_) FlipControl::LeftUp(e);
  }

 private:
  bool pulse_;
  bool checked_ = false, beveled_ = false, transparent_ = false, centre_ = false, pressed_ = false;
  std::string textOff_, textOn_, glyphFile_;
  uint32_t colourOff_ = 0, colourOn_ = 0, fontColour_ = 0;
  QImage glyph_;
};

// ---- rocker switch ----

// A rocker switch seen from the front: a black bezel with its lamp, and the
// paddle rocking on a pivot across its middle. The "I" end is pressed in
// when on, the "O" end when off; the end that stands out catches the light
// and casts a shadow over the pressed one. Upright when at least as high as
// wide, else lying with "O" on the left.
void PaintRocker(QPainter& p, const QRectF& housing, bool on, const QColor& lamp) {
  const bool upright = housing.height() >= housing.width();
  // Drawn upright; a lying switch is the same turned a quarter.
  p.save();
  QRectF h = housing;
  if (!upright) {
    p.translate(housing.center());
    p.rotate(90);
    h = QRectF(-housing.height() / 2, -housing.width() / 2, housing.height(), housing.width());
    p.translate(-h.center());
    h.moveTopLeft(QPointF(0, 0));
  }
  const double side = std::min(h.width(), h.height());
  const double rad = std::max(2.0, side * 0.14);
  QLinearGradient bezel(h.topLeft(), h.bottomLeft());
  bezel.setColorAt(0, QColor(72, 72, 76));
  bezel.setColorAt(1, QColor(22, 22, 24));
  p.setPen(QPen(QColor(10, 10, 10), 1));
  p.setBrush(bezel);
  p.drawRoundedRect(h, rad, rad);
  // The lamp in the bezel above the paddle.
  const double margin = std::max(2.0, side * 0.1);
  const double lampD = std::clamp(side * 0.2, 4.0, 14.0);
  const double lampRoom = h.height() >= 1.3 * h.width() ? lampD + 2 : 0;
  if (lampRoom > 0)
    PaintLamp(p, QRectF(h.center().x() - lampD / 2, h.top() + margin * 0.7, lampD, lampD), lamp, false);
  // The opening and the paddle in it.
  const QRectF well = h.adjusted(margin, margin + lampRoom, -margin, -margin);
  const double wr = std::max(1.5, rad * 0.6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(6, 6, 6));
  p.drawRoundedRect(well, wr, wr);
  const QRectF paddle = well.adjusted(1, 1, -1, -1);
  const double pivot = paddle.center().y();
  const QRectF upper(paddle.left(), paddle.top(), paddle.width(), pivot - paddle.top());
  const QRectF lower(paddle.left(), pivot, paddle.width(), paddle.bottom() - pivot);
  // On: the "I" (upper) end is in, the lower one stands out.
  const QRectF in = on ? upper : lower, out = on ? lower : upper;
  const bool outBelow = on;
  QPainterPath clip;
  clip.addRoundedRect(paddle, wr, wr);
  p.setClipPath(clip);
  // The pressed end: dark, shaded deepest at the pivot.
  QLinearGradient pressed(QPointF(0, outBelow ? in.top() : in.bottom()), QPointF(0, outBelow ? in.bottom() : in.top()));
  pressed.setColorAt(0, QColor(44, 44, 47));
  pressed.setColorAt(1, QColor(16, 16, 17));
  p.fillRect(in, pressed);
  // The end that stands out: lit at its far end, its slope darkening toward
  // the pivot, with a bright lip.
  QLinearGradient raised(QPointF(0, outBelow ? out.bottom() : out.top()), QPointF(0, outBelow ? out.top() : out.bottom()));
  raised.setColorAt(0, QColor(118, 118, 124));
  raised.setColorAt(0.18, QColor(88, 88, 94));
  raised.setColorAt(1, QColor(40, 40, 43));
  p.fillRect(out, raised);
  const double lip = std::max(1.0, out.height() * 0.12);
  p.fillRect(outBelow ? QRectF(out.left(), out.bottom() - lip, out.width(), lip) : QRectF(out.left(), out.top(), out.width(), lip),
             QColor(160, 160, 166));
  // Its shadow over the pressed end.
  const double shadow = std::max(1.5, in.height() * 0.28);
  QLinearGradient shade(QPointF(0, pivot), QPointF(0, outBelow ? pivot - shadow : pivot + shadow));
  shade.setColorAt(0, QColor(0, 0, 0, 170));
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(outBelow ? QRectF(in.left(), pivot - shadow, in.width(), shadow) : QRectF(in.left(), pivot, in.width(), shadow),
             shade);
  // The pivot's edge.
  p.setPen(QPen(QColor(0, 0, 0), std::max(1.0, side * 0.03)));
  p.drawLine(QPointF(paddle.left(), pivot), QPointF(paddle.right(), pivot));
  p.setClipping(false);
  // The marks: "I" on the upper end, "O" on the lower one, dimmer when in.
  const double mark = std::min(paddle.width(), upper.height()) * 0.22;
  const double pen = std::max(1.2, mark * 0.38);
  const QPointF iAt = upper.center(), oAt = lower.center();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(on ? QColor(150, 150, 150) : QColor(235, 235, 235), pen, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(iAt.x(), iAt.y() - mark), QPointF(iAt.x(), iAt.y() + mark));
  p.setPen(QPen(on ? QColor(235, 235, 235) : QColor(150, 150, 150), pen * 0.85));
  p.drawEllipse(oAt, mark * 0.75, mark);
  p.restore();
}

class Rocker : public FlipControl {
 public:
  Rocker(Gadget& g, QWidget* parent) : FlipControl(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(checked_, v.checked);
    Set(ledOn_, v.colourOn);
    Set(ledOff_, v.colourOff);
    Set(caption_, v.caption);
    Set(fontColour_, v.fontColour);
  }

  void Paint(QPainter& p) override {
    QRectF r(0, 0, width(), height());
    const double lineH = QFontMetricsF(font_).height();
    QRectF textBox;
    if (!caption_.empty()) {
      if (r.height() >= r.width() * 1.1 + lineH) {
        textBox = QRectF(r.left(), r.bottom() - lineH, r.width(), lineH);
        r.setBottom(r.bottom() - lineH - 1);
      } else if (r.width() > r.height() * 1.6) {
        textBox = QRectF(r.left() + r.height() * 0.85 + 4, r.top(), r.width() - r.height() * 0.85 - 4, r.height());
        r.setWidth(r.height() * 0.85);
      }
    }
    PaintRocker(p, r.adjusted(1, 1, -1, -1), checked_, WinColour(checked_ ? ledOn_ : ledOff_));
    if (!textBox.isEmpty())
      PaintFittedText(p, textBox, (textBox.height() > lineH + 1 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                      Utf8(caption_), font_, WinColour(fontColour_));
  }

 private:
  bool checked_ = false;
  uint32_t ledOn_ = 0, ledOff_ = 0, fontColour_ = 0;
  std::string caption_;
};

// ---- toggle switch ----

class Toggle : public FlipControl {
 public:
  Toggle(Gadget& g, QWidget* parent) : FlipControl(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(checked_, v.checked);
    Set(textOn_, v.textOn);
    Set(textOff_, v.textOff);
    Set(colourOn_, v.colourOn);
    Set(colourOff_, v.colourOff);
    Set(fontColour_, v.fontColour);
  }

  void Paint(QPainter& p) override {
    QRectF r(0, 0, width(), height());
    const double lineH = QFontMetricsF(font_).height();
    const bool texts = r.height() >= r.width() * 0.6 + 2 * lineH && (!textOn_.empty() || !textOff_.empty());
    QRectF onBox, offBox;
    if (texts) {
      onBox = QRectF(r.left(), r.top(), r.width(), lineH);
      offBox = QRectF(r.left(), r.bottom() - lineH, r.width(), lineH);
      r.adjust(0, lineH + 1, 0, -lineH - 1);
    }
    const QColor state = WinColour(checked_ ? colourOn_ : colourOff_);
    // Plate with the state's colour as its ring.
    const double s = std::min(r.width(), r.height());
    const QPointF c = r.center();
    const double plate = s * 0.46;
    QLinearGradient pg(c - QPointF(plate, plate), c + QPointF(plate, plate));
    pg.setColorAt(0, QColor(235, 235, 235));
    pg.setColorAt(1, QColor(120, 120, 120));
    p.setPen(QPen(Shade(state, 50), std::max(1.5, s * 0.05)));
    p.setBrush(pg);
    p.drawEllipse(c, plate, plate);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(c, plate * 0.42, plate * 0.42);
    // The lever, up when on.
    const double dir = checked_ ? -1 : 1;
    const QPointF tip(c.x(), c.y() + dir * plate * 0.82);
    QPainterPath lever;
    const double bw = plate * 0.3, tw = plate * 0.42;
    lever.moveTo(c.x() - bw / 2, c.y());
    lever.lineTo(tip.x() - tw / 2, tip.y());
    lever.lineTo(tip.x() + tw / 2, tip.y());
    lever.lineTo(c.x() + bw / 2, c.y());
    lever.closeSubpath();
    QLinearGradient lg(QPointF(c.x() - tw / 2, 0), QPointF(c.x() + tw / 2, 0));
    lg.setColorAt(0, QColor(150, 150, 150));
    lg.setColorAt(0.4, QColor(250, 250, 250));
    lg.setColorAt(1, QColor(110, 110, 110));
    p.setPen(QPen(QColor(60, 60, 60), 0.8));
    p.setBrush(lg);
    p.drawPath(lever);
    p.drawEllipse(tip, tw / 2, tw / 2);
    if (texts) {
      PaintFittedText(p, onBox, Qt::AlignCenter, Utf8(textOn_), font_,
                      checked_ ? WinColour(fontColour_) : Shade(WinColour(fontColour_), 200));
      PaintFittedText(p, offBox, Qt::AlignCenter, Utf8(textOff_), font_,
                      checked_ ? Shade(WinColour(fontColour_), 200) : WinColour(fontColour_));
    }
  }

 private:
  bool checked_ = false;
  std::string textOn_, textOff_;
  uint32_t colourOn_ = 0, colourOff_ = 0, fontColour_ = 0;
};

}  // namespace

double DialAngle(double fraction) { return 225.0 - 270.0 * std::clamp(fraction, 0.0, 1.0); }

double DialFraction(double angle) {
  double d = std::fmod(225.0 - angle, 360.0);
  if (d < 0) d += 360.0;
  if (d <= 270.0) return d / 270.0;
  // In the gap at the bottom: the nearer end.
  return d < 315.0 ? 1.0 : 0.0;
}

std::string ComboText(const Gadget& g) {
  if (g.kind != gkDropMenu) return "";
  auto* menu = dynamic_cast<DropMenu*>(GadgetControl(&g));
  return menu ? menu->Combo()->currentText().toStdString() : std::string();
}

InstrumentWidget* MakeInputControl(Gadget& g, QWidget* parent) {
  switch (g.kind) {
    case gkDial: case gkGearDial: return new Dial(g, parent);
    case gkHSlider: case gkVSlider: return new Slider(g, parent);
    case gkNumberEdit: case gkNumberSpin: return new NumberEditor(g, parent);
    case gkDropMenu: return new DropMenu(g, parent);
    case gkBitButton: case gkPushButton: return new Button(g, parent);
    case gkRockerSwitch: return new Rocker(g, parent);
    case gkToggleSwitch: return new Toggle(g, parent);
    default: return nullptr;
  }
}
