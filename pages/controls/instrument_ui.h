// The instrument controls' common base and the painting helpers they share.
//
// A control keeps a copy of what it shows. Each Sync takes the instrument's
// record (GadgetView) into that copy through Set(), which notes whether a
// shown property changed; the control repaints only then. Everything is
// painted with QPainter, anti-aliased, from the copy alone.
#pragma once
#include <vector>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pages/instruments/gadget.h"

class QPainter;

// 0x00BBGGRR (or a system colour) to a Qt colour.
QColor WinColour(uint32_t colour);
// The instrument's font on this system: Windows names mapped to installed
// families, points turned into pixels at 96 dots per inch.
QFont GadgetQFont(const GadgetFont& font);

// Mouse events that a control does not use itself (every button but the
// left one, and left clicks with Shift, Ctrl or Alt), in the control's
// coordinates. Empty hooks: a left click on a display instrument with a
// ClickScreen page shows that page, and a release ends any drag.
struct InstrumentMouseHooks {
  void (*down)(Gadget& g, QWidget* control, QMouseEvent* event) = nullptr;
  void (*move)(Gadget& g, QWidget* control, QMouseEvent* event) = nullptr;
  void (*up)(Gadget& g, QWidget* control, QMouseEvent* event) = nullptr;
};
InstrumentMouseHooks& InstrumentMouse();

// The page picture under the controls, so that a control paints its own
// piece of it and the page is not painted again under each control that
// changes. The page window fills these in before it sets its page.
struct PageUnderHooks {
  // Draws the page (background, lines and what lies over them) within the
  // rectangle, in the page's coordinates.
  std::function<void(QPainter& p, const QRect& area)> paint;
  // Brings the page picture up to date (calling UpdatePageUnder where it
  // changed) and says whether there is one to paint; a control keeps a piece
  // of it only then.
  std::function<bool()> ready;
};
PageUnderHooks& PageUnder();
// The page the controls lie on. No page, or no paint: controls are painted
// over the page as it is.
void SetPageUnder(QWidget* page);
// The page and every control over it are painted again (what lies under
// the controls changed).
void UpdatePageUnder(QWidget* page);

class InstrumentWidget : public QWidget {
  Q_OBJECT
 public:
  InstrumentWidget(Gadget* gadget, QWidget* parent);
  Gadget* gadget() const { return gadget_.gadget; }
  // The instrument as the control holds it; check with ValidateGadget.
  const GadgetRef& ref() const { return gadget_; }
  void DetachGadget() { gadget_ = nullptr; }

  // Takes the record into what the control shows: position, size, hint,
  // font and the kind's own properties. Repaints when any of it changed.
  void Sync(const Gadget& g);
  // Repaints counted since creation (tests watch that unchanged updates do
  // not repaint).
  int Repaints() const { return repaints_; }
  // The kept layers go: the next paint draws them again (tests compare
  // with a fresh painting).
  virtual void DropKeptLayers();

 protected:
  // The kind's part of Sync: Set() every shown property.
  virtual void Take(const Gadget& g) = 0;
  // A change also paints the kept layers again.
  template <class T>
  void Set(T& field, const T& value) {
    if (!(field == value)) {
      field = value;
      MarkDirty();
    }
  }
  // What only the moving part shows (a needle, a level, a value): a change
  // repaints the control over its kept layers.
  template <class T>
  void SetLive(T& field, const T& value) {
    if (!(field == value)) {
      field = value;
      dirty_ = true;
    }
  }
  void MarkDirty() {
    dirty_ = true;
    ++look_;
  }
  // Paints draw(painter), the still part of the kind's painting in the
  // control's coordinates, through kept layer slot (0 or 1): painted again
  // only after a Set change, a resize or a drop, and drawn in bands.
  void PaintKept(QPainter& p, int slot, const std::function<void(QPainter&)>& draw);
  // True where Paint draws nothing before PaintKept(p, 0, ...): over the page
  // alone, layer 0 is then kept composed over the control's piece of the
  // page, and one opaque picture stands for both.
  virtual bool PaintsKeptFirst() const { return false; }
  // The page's piece is still to be painted under this paint: a kind that
  // keeps its own back composes it there (PaintUnder) and says so
  // (UnderPainted). UnderKey changes whenever that piece may differ.
  bool UnderDue() const { return underDue_; }
  uint64_t UnderKey() const;
  void PaintUnder(QPainter& p) const;
  void UnderPainted() { underDue_ = false; }
  // The instrument's font as this system shows it.
  QFont font_;
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  virtual void Paint(QPainter& p) = 0;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Left-button input of the input kinds; the other buttons and the
  // modified clicks go to the instrument mouse hooks.
  virtual void LeftDown(QMouseEvent* event) { (void)event; }
  virtual void LeftDrag(QMouseEvent* event) { (void)event; }
  virtual void LeftUp(QMouseEvent* event) { (void)event; }
  bool leftHeld_ = false;

 private:
  GadgetRef gadget_;
  // The record's font as last mapped into font_.
  std::optional<GadgetFont> takenFont_;
  bool dirty_ = false;
  int repaints_ = 0;
  // Counts the changes of what the kept layers show.
  unsigned look_ = 0;
  bool underDue_ = false;
  // Shown to the page since it was last hidden (a control starts hidden).
  bool shownToParent_ = false;
  struct KeptLayer {
    QImage image;
    std::vector<QRect> parts;  // of image, where it is not transparent
    unsigned look = 0;
    // Layer 0 over the page's piece, and what it was composed from.
    QImage over;
    unsigned overLook = 0;
    uint64_t overKey = 0;
  };
  KeptLayer layers_[2];
};

// ---- painting helpers ----

// A raised frame of the colour (light edge top left, shade bottom right), the
// given width; returns the rectangle inside it.
QRectF PaintBevel(QPainter& p, const QRectF& r, const QColor& colour, double width, bool raised, double radius = 0);
// The rectangle inside such a frame, as PaintBevel returns it.
QRectF BevelInside(const QRectF& r, double width);
// The face's bevel pair as the meters draw it: outer raised in the outer
// colour, inner lowered in the inner colour; the inside rectangle.
QRectF PaintBevelPair(QPainter& p, const QRectF& r, bool show, const QColor& outer, const QColor& inner,
                      double radius = 0);
// The rectangle inside the pair, as PaintBevelPair returns it.
QRectF BevelPairInside(const QRectF& r, bool show);
// The text as it can be drawn in a box: the font shrinks (never below 6
// pixels) until the text fits the width. Too wide even then, a number loses
// what follows it (a unit) and then decimals, rounded, and is "#" when not
// even the whole number fits; other text is elided. A number is never cut:
// "2.5" cut on the left would read as ".5".
QString FitText(const QString& text, QFont& font, double width, double height);
// The texts painted through the helpers below while a list is set: what the
// caller asked for, what was drawn, and the pixel size it was drawn at
// (tests look at what a control shows). None is recorded without a list.
struct PaintedText {
  QString whole, shown;
  int pixelSize = 0;
};
void RecordPaintedTexts(std::vector<PaintedText>* into);
// Text fitted into the rectangle as FitText fits it.
void PaintFittedText(QPainter& p, const QRectF& r, int flags, const QString& text, QFont font, const QColor& colour);
// A digital read-out: dark glass with the text in the colour.
void PaintReadout(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, const QFont& font);
// Its glass alone, and its text alone.
void PaintReadoutGlass(QPainter& p, const QRectF& r);
void PaintReadoutText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, QFont font);
// A lamp: round or rectangular, lit with a highlight.
void PaintLamp(QPainter& p, const QRectF& r, const QColor& colour, bool rectangle);
// The colour shaded: factor above 100 lighter, below darker.
QColor Shade(const QColor& c, int factor);
// Black or white, whichever reads better on the colour.
QColor TextOn(const QColor& background);
// Text with a thin halo of the contrasting colour, readable on any fill.
void PaintHaloText(QPainter& p, const QRectF& r, int flags, const QString& text, QFont font, const QColor& colour);
// The font made bold.
QFont BoldFont(QFont font);
// The read-out font: a fixed-pitch family at the given font's pixel size.
QFont DigitsFont(const QFont& like);
// Degrees to radians.
double Radians(double degrees);
// The point at an angle (degrees counter-clockwise from +x) on a circle, in
// screen coordinates (y grows downwards).
QPointF OnCircle(const QPointF& centre, double radius, double degrees);
// A round step (1, 2, 2.5 or 5 times a power of ten) that divides the span into
// at most maxMarks steps.
double NiceStep(double span, int maxMarks);
