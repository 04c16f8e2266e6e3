/*
 * Draws a framed numeric read-out and a lamp with an optional caption. Each control copies the
 * view fields it needs from the gadget in Take, and Paint then works from those copies without
 * touching the gadget. The read-out splits its drawing in two: frame, name and glass go through
 * PaintKept, the digits are painted over them. Outside code gets at the classes only through the
 * two factory functions at the end.
 */
#include "pages/controls/meters_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "pages/controls/meterbase_ui.h"

namespace {

// ---- value indicator ----

class ValueIndicator : public SignalMeter {
 public:
  ValueIndicator(Gadget& g, QWidget* parent) : SignalMeter(g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    TakeFrame(v);
    // The digits' colour follows the value's sector; no kept layer shows it.
    SetLive(valueColour_, v.valueFontColour);
    Set(fontColour_, v.fontColour);
    TakeTexts(v);
  }

  bool PaintsKeptFirst() const override { return true; }
  void Paint(QPainter& p) override {
    const QRectF inside = FrameInside();
    const double lineH = QFontMetricsF(font_).height();
    // The name gets its strip only if 16 pixels stay for the digits below it. With a line height
    // of 14 the inside must be at least 30 high; otherwise the value takes all of it.
    const bool named = NameLine() && inside.height() >= lineH + 16;
    const QRectF r = named ? inside.adjusted(0, lineH + 1, 0, 0) : inside;
    // The frame, the name and the read-out's glass are kept.
    PaintKept(p, 0, [&](QPainter& q) {
      PaintFrame(q, 2);
      if (named) {
        q.fillRect(inside, QColor(222, 222, 218));
        PaintFittedText(q, QRectF(inside.left() + 2, inside.top(), inside.width() - 4, lineH + 1), Qt::AlignCenter,
                        Q(name1_), font_, WinColour(fontColour_));
      }
      PaintReadoutGlass(q, r);
    });
    // Stays outside the kept part and uses the same rectangle as the glass, so the digits land on
    // it.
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
    // Beside a caption the lamp is bound by the height, 30% of the width and 48; alone it fills
    // the shorter side less 2. A captioned control of 100 by 20 gets min(18, 30, 48) = 18. Tiny
    // controls still get 6.
    const double lamp = std::max(
        6.0, text ? std::min({all.height() - 2, all.width() * 0.3, 48.0}) : std::min(all.width(), all.height()) - 2);
    const QRectF lampRect = text ? QRectF(1, (all.height() - lamp) / 2, lamp, lamp)
                                 : QRectF((all.width() - lamp) / 2, (all.height() - lamp) / 2, lamp, lamp);
    PaintLamp(p, lampRect, WinColour(on_ ? lampOn_ : lampOff_), rectangle_);
    if (text)
      PaintFittedText(p, QRectF(lampRect.right() + 4, 0, all.width() - lampRect.right() - 5, all.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, Q(caption_), font_, WinColour(fontColour_));
  }

 private:
  bool on_ = false, rectangle_ = false;
  uint32_t lampOn_ = 0, lampOff_ = 0, fontColour_ = 0;
  std::string caption_;
};

}  // namespace

InstrumentWidget* MakeValueIndControl(Gadget& g, QWidget* parent) { return new ValueIndicator(g, parent); }
InstrumentWidget* MakeLedControl(Gadget& g, QWidget* parent) { return new Led(g, parent); }
