// The instrument palette: one icon per kind; one click places a new
// instrument on the page on show (or gives an instrument another face),
// opens its properties editor and closes the palette.
#pragma once
#include <QDialog>
#include <QImage>
#include <QLabel>

#include "pages/instruments/gadget_kinds.h"
#include "pages/instruments/gadgetlist.h"

class QPushButton;

class TInstruments : public QDialog {
  Q_OBJECT
 public:
  // top, left: page point of a new instrument; replace with the instrument
  // to replace (none when adding).
  TInstruments(QWidget* owner, int top, int left, bool replace, Gadget* old);

  QLabel* Text = nullptr;
  QPushButton* CloseButton = nullptr;
  QLabel* Icons[kGadgetKinds] = {};

  // The hint shown now ("" when none).
  const QString& ShownHint() const { return hint_; }
  void IconClicked(int kind);
  void IconHovered(int kind, const QPoint& globalPos);
  void BackgroundHovered();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool replace_;
  GadgetRef old_;
  int top_, left_;
  QString hint_;
};

// The icon of a kind: "GadgetPics/<kind>.jpg" when there is one, else the
// kind's own control drawn once at its made size; 64 x 64.
QImage PaletteIcon(int kind);
// Opens the palette (stay-on-top, placed near the main window's page).
TInstruments* OpenPalette(int top, int left, bool replace, Gadget* old);
