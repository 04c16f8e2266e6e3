/*
 * Draws the two-state input switches and turns mouse clicks on them into state changes of their
 * instrument. The base widget's Sync calls Take, which copies the instrument's view into members,
 * and Paint then works from those members alone. A click travels the other way: the base's mouse
 * handlers call LeftDown and LeftUp, these hand the new state to the instrument through
 * ControlChecked, and a Sync brings the result back into the widget. The instrument is looked up
 * again through its reference at each click, since it may have gone while the widget still stands.
 */
#include "pages/controls/inputswitch_ui.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "base/widgets/piccache_ui.h"
#include "base/widgets/formkit_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"

namespace {

// A control that flips its instrument's state when a click is released
// over it.
class FlipControl : public InstrumentWidget {
 public:
  FlipControl(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) { setCursor(Qt::PointingHandCursor); }

 protected:
  void LeftUp(QMouseEvent* e) override {
    Gadget* g = ValidateGadget(ref());
    // Letting go outside the control cancels the click, so a press can be taken back by dragging
    // off before the release.
    if (!g || !rect().contains(e->position().toPoint())) return;
    // The new state is the opposite of what the instrument holds now, not of the copy kept here,
    // which is only as fresh as the last Sync.
    g->ControlChecked(!g->view.checked, true);
    // Shows the state the instrument has after the call at once, without waiting for the next
    // regular sync.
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
    // Syncs come every tick, so the picture is loaded only when its file name changes. The old
    // image is dropped first, so an empty name leaves the button without a glyph. The image is not
    // among the values given to Set, hence the explicit MarkDirty.
    if (v.pictureFile != glyphFile_) {
      glyphFile_ = v.pictureFile;
      glyph_ = QImage();
      if (!glyphFile_.empty()) LoadPicture(glyph_, glyphFile_, true);
      MarkDirty();
    }
  }

  void Paint(QPainter& p) override {
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it stays sharp with
    // antialiasing on.
    QRectF r(0.5, 0.5, width() - 1, height() - 1);
    // A held button looks sunken before its state changes, but the face colour below follows
    // checked_ alone.
    const bool down = checked_ || pressed_;
    const QColor face = WinColour(checked_ ? colourOn_ : colourOff_);
    const double rad = std::min(5.0, std::min(r.width(), r.height()) / 5);
    if (!transparent_) {
      QLinearGradient g(r.topLeft(), r.bottomLeft());
      // Shade lightens from 100 up and darkens below it. Raised, the face runs from light at the
      // top to dark at the bottom; pressed, the order is reversed, which makes it look sunken.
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
    const QString text = Q(checked_ ? textOn_ : textOff_);
    QRectF content = r.adjusted(4, 2, -4, -2);
    if (down) content.translate(1, 1);
    if (!glyph_.isNull()) {
      // The glyph is shrunk to the content height but never enlarged, and keeps its proportions: a
      // 32 by 32 picture in 20 pixels of height is drawn 20 by 20, while a 16 by 16 one keeps its
      // size.
      const double gs = std::min(content.height(), double(glyph_.height()));
      const double gw = glyph_.width() * gs / std::max(1, glyph_.height());
      const QFontMetricsF fm(font_);
      const double total = gw + (text.isEmpty() ? 0 : fm.horizontalAdvance(text) + 4);
      // Glyph, gap and text are centred as one group. Capping the group at the content width keeps
      // the glyph from starting left of the content when the text is too long; PaintFittedText
      // then shrinks or shortens the text to the room left.
      double x = centre_ ? content.center().x() - std::min(total, content.width()) / 2 : content.left();
      p.drawImage(QRectF(x, content.center().y() - gs / 2, gw, gs), glyph_);
      content.setLeft(x + gw + 4);
    }
    // Raised text: a light shadow under the font colour.
    const int align = Qt::AlignLeft | Qt::AlignVCenter;
    QRectF shadow = content.translated(1, 1);
    // The shadow contrasts with the font colour: TextOn gives black for a light colour, so white
    // text gets a dark shadow and black text a light one.
    PaintFittedText(
        p, shadow, align, text, font_,
        TextOn(WinColour(fontColour_)) == QColor(Qt::black) ? QColor(0, 0, 0, 120) : QColor(255, 255, 255, 140));
    PaintFittedText(p, content, align, text, font_, WinColour(fontColour_));
  }

  void LeftDown(QMouseEvent*) override {
    pressed_ = true;
    // pressed_ belongs to the widget and is not part of the view, so Sync would not notice its
    // change; the repaint is asked for here.
    update();
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    // A pulse button sets the state on at the press and never flips it itself, so pressing it
    // while it is already on asks for on again.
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
  // Fixed by the instrument's kind when the control is made; Take does not refresh it.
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
  // The sizes below scale with the shorter side and have lower limits so that details survive on a
  // tiny switch. A 40 by 80 housing gives a corner radius of 5.6, a margin of 4 and a lamp 8
  // across.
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
  // The lamp needs a housing clearly higher than wide; a square one has none and gives the room to
  // the paddle. At 40 by 80 the lamp takes 10 pixels, so the opening starts 14 below the top and
  // ends 4 above the bottom.
  const double lampRoom = h.height() >= 1.3 * h.width() ? lampD + 2 : 0;
  if (lampRoom > 0) PaintLamp(p, QRectF(h.center().x() - lampD / 2, h.top() + margin * 0.7, lampD, lampD), lamp, false);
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
  // The fills that follow are plain rectangles; the clip gives them the paddle's rounded corners.
  // It is switched off again before the marks are drawn.
  p.setClipPath(clip);
  // The pressed end: dark, shaded deepest at the pivot.
  QLinearGradient pressed(QPointF(0, outBelow ? in.top() : in.bottom()), QPointF(0, outBelow ? in.bottom() : in.top()));
  // The gradient starts at the far end and finishes at the pivot whichever end is pressed, so the
  // same stops serve both states. The raised end's gradient is laid out the same way.
  pressed.setColorAt(0, QColor(44, 44, 47));
  pressed.setColorAt(1, QColor(16, 16, 17));
  p.fillRect(in, pressed);
  // The end that stands out: lit at its far end, its slope darkening toward
  // the pivot, with a bright lip.
  QLinearGradient raised(QPointF(0, outBelow ? out.bottom() : out.top()),
                         QPointF(0, outBelow ? out.top() : out.bottom()));
  raised.setColorAt(0, QColor(118, 118, 124));
  raised.setColorAt(0.18, QColor(88, 88, 94));
  raised.setColorAt(1, QColor(40, 40, 43));
  p.fillRect(out, raised);
  const double lip = std::max(1.0, out.height() * 0.12);
  p.fillRect(outBelow ? QRectF(out.left(), out.bottom() - lip, out.width(), lip)
                      : QRectF(out.left(), out.top(), out.width(), lip),
             QColor(160, 160, 166));
  // Its shadow over the pressed end.
  const double shadow = std::max(1.5, in.height() * 0.28);
  // Fades from the pivot into the pressed end over 28 percent of its height: with ends 30 high and
  // the switch on, from the pivot to 8.4 above it.
  QLinearGradient shade(QPointF(0, pivot), QPointF(0, outBelow ? pivot - shadow : pivot + shadow));
  shade.setColorAt(0, QColor(0, 0, 0, 170));
  shade.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(
      outBelow ? QRectF(in.left(), pivot - shadow, in.width(), shadow) : QRectF(in.left(), pivot, in.width(), shadow),
      shade);
  // The pivot's edge.
  p.setPen(QPen(QColor(0, 0, 0), std::max(1.0, side * 0.03)));
  // Drawn after both ends and the shadow, which would otherwise cover part of the line.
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

// A rocker switch with an optional caption under or beside it. The on and off colours go to the
// lamp alone; the paddle keeps its fixed greys.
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
      // The caption goes underneath if the switch stays at least 1.1 times as high as wide without
      // that line: 50 by 80 with a 14 pixel line passes, as 69 are needed. Otherwise a control
      // wider than 1.6 times its height gets it at the right: at 100 by 40 the switch takes 34 and
      // the text starts at 38. In between, the caption is not drawn.
      if (r.height() >= r.width() * 1.1 + lineH) {
        textBox = QRectF(r.left(), r.bottom() - lineH, r.width(), lineH);
        r.setBottom(r.bottom() - lineH - 1);
      } else if (r.width() > r.height() * 1.6) {
        textBox = QRectF(r.left() + r.height() * 0.85 + 4, r.top(), r.width() - r.height() * 0.85 - 4, r.height());
        r.setWidth(r.height() * 0.85);
      }
    }
    PaintRocker(p, r.adjusted(1, 1, -1, -1), checked_, WinColour(checked_ ? ledOn_ : ledOff_));
    // A box higher than one line is the one beside the switch, where the text is left-aligned; the
    // box underneath is exactly one line high and its text is centred.
    if (!textBox.isEmpty())
      PaintFittedText(
          p, textBox,
          static_cast<int>((textBox.height() > lineH + 1 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter),
          Q(caption_), font_, WinColour(fontColour_));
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
    // Room is taken for both labels or neither, even if one is empty, which keeps the plate in the
    // middle. At 50 wide with a 14 pixel line the control must be at least 58 high.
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
    // Slightly less than half the side, leaving room for the ring's pen: with a side of 40 the
    // radius is 18.4 and the 2 pixel ring reaches 19.4.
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
    // Set in the widget's x coordinates across the lever's wide end, so the lever and the round
    // knob drawn at its tip share one continuous sheen.
    QLinearGradient lg(QPointF(c.x() - tw / 2, 0), QPointF(c.x() + tw / 2, 0));
    lg.setColorAt(0, QColor(150, 150, 150));
    lg.setColorAt(0.4, QColor(250, 250, 250));
    lg.setColorAt(1, QColor(110, 110, 110));
    p.setPen(QPen(QColor(60, 60, 60), 0.8));
    p.setBrush(lg);
    p.drawPath(lever);
    p.drawEllipse(tip, tw / 2, tw / 2);
    if (texts) {
      // The label of the state not in force is blended 60 percent toward white, so a black font
      // colour turns grey there while the current state's label keeps the full colour.
      PaintFittedText(p, onBox, Qt::AlignCenter, Q(textOn_), font_,
                      checked_ ? WinColour(fontColour_) : Shade(WinColour(fontColour_), 200));
      PaintFittedText(p, offBox, Qt::AlignCenter, Q(textOff_), font_,
                      checked_ ? Shade(WinColour(fontColour_), 200) : WinColour(fontColour_));
    }
  }

 private:
  bool checked_ = false;
  std::string textOn_, textOff_;
  uint32_t colourOn_ = 0, colourOff_ = 0, fontColour_ = 0;
};

}  // namespace

// The returned widget belongs to its Qt parent, which deletes it; with a null parent the caller
// has to.
InstrumentWidget* MakeButtonControl(Gadget& g, QWidget* parent) { return new Button(g, parent); }
InstrumentWidget* MakeRockerControl(Gadget& g, QWidget* parent) { return new Rocker(g, parent); }
InstrumentWidget* MakeToggleControl(Gadget& g, QWidget* parent) { return new Toggle(g, parent); }
