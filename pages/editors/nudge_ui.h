// The nudge window: exact placement on the page on show. On one instrument
// it moves it by single pixels and sets its bounds; without one it moves
// every instrument and line of the page, or those inside a picked rectangle,
// by an offset and sets one dimension on all of them. One window at a time.
#pragma once
#include <QDialog>

#include <memory>

#include "pages/editors/nudge.h"

class Gadget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

class TNudge : public QDialog {
  Q_OBJECT
 public:
  // Single mode on the instrument, many mode without one.
  TNudge(QWidget* owner, Gadget* gadget);
  ~TNudge() override;

  QLabel* Text = nullptr;
  QPushButton* UpButton = nullptr;
  QPushButton* DownButton = nullptr;
  QPushButton* LeftButton = nullptr;
  QPushButton* RightButton = nullptr;
  QLabel* OffsetLabel = nullptr;
  QSpinBox* Offset = nullptr;  // 1..99
  QPushButton* CloseButton = nullptr;

  QGroupBox* SingleBox = nullptr;
  QPushButton* Taller = nullptr;
  QPushButton* Shorter = nullptr;
  QPushButton* Narrower = nullptr;
  QPushButton* Wider = nullptr;
  QSpinBox* Tr = nullptr;  // top
  QSpinBox* Lr = nullptr;  // left
  QSpinBox* Hr = nullptr;  // height
  QSpinBox* Wr = nullptr;  // width

  QGroupBox* MoveRelBox = nullptr;
  QRadioButton* MoveAll = nullptr;
  QRadioButton* MoveSelected = nullptr;
  QPushButton* TopLeft = nullptr;  // "Top Left", "Bottom Right", "Selected"
  QPushButton* ClearLines = nullptr;
  QLineEdit* S_Left = nullptr;
  QLineEdit* S_Top = nullptr;
  QLineEdit* S_Height = nullptr;
  QLineEdit* S_Width = nullptr;
  QPushButton* SetLeft = nullptr;
  QPushButton* SetTop = nullptr;
  QPushButton* SetHeight = nullptr;
  QPushButton* SetWidth = nullptr;
  QTimer* Timer1 = nullptr;

  NudgeModel& Model() { return *model_; }
  void UpdateView();
  // A click on the page, in page coordinates.
  void PickPoint(int x, int y);
  void Step(int dx, int dy);  // an arrow button
  void MoveAllClick();
  void MoveSelectedClick();
  void TopLeftClick();
  void ClearLinesClick();
  void SetClick(NudgeDimension which);

 private:
  void SingleEdited(QSpinBox* spin, NudgeDimension which);
  std::unique_ptr<NudgeModel> model_;
  bool refreshing_ = false;
};

// The open window, or none; a second open while one exists does nothing.
extern TNudge* NudgeWindow;
// Opens the window on the instrument (none: many mode) unless one is open;
// gives the open window.
TNudge* OpenNudge(Gadget* gadget);
// The selection rectangle of the open window, drawn over the page.
void DrawNudgeSelection(QPainter& painter);
