/*
 * Builds the nudge window, turns its buttons and fields into calls on a NudgeModel, and paints the
 * picked rectangle. The instrument given at creation fixes the mode, and UpdateView shows the
 * matching group of controls and copies a single instrument's bounds back into the fields. Page
 * clicks come in through NudgePickHandler, which OpenNudge installs and the destructor removes.
 * NudgeWindow links these parts: the handler and the painting both reach the open window through
 * it.
 */
#include "pages/editors/nudge_ui.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>

#include "base/config/config.h"
#include "base/widgets/number_edits_ui.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/lines.h"

// Does not own the window, which deletes itself on close; the destructor sets this back to null.
TNudge* NudgeWindow = nullptr;

namespace {

constexpr int kWindowHeight = 220;
// The client size assumed when there is no main window to measure.
constexpr int kNoWindowWidth = 1280, kNoWindowHeight = 1024;

// A spin box with its caption on the left.
QSpinBox* LabelledSpin(QWidget* parent, const char* label, const char* name, int x, int y) {
  MakeLabel(parent, label, x, y + 3, 44, 18);
  return MakeSpin(parent, name, {0, kNudgeSpinMax}, x + 46, y, 70, 24);
}

// The main window's client area (the bounds of Set Left and the others).
QSize ClientSize() {
  if (QWidget* w = DialogHomeWindow()) return w->size();
  return QSize(kNoWindowWidth, kNoWindowHeight);
}

void RepaintPage() {
  if (LineEnv().changed) LineEnv().changed();
}

}  // namespace

TNudge::TNudge(QWidget* owner, Gadget* gadget) : QDialog(owner), model_(std::make_unique<NudgeModel>(gadget)) {
  setObjectName("Nudge");
  setWindowTitle("Nudge");
  setModal(false);
  Text = MakeLabel(this, "Fine adjustment of instrument position and size", 10, 4, 360, 18);

  UpButton = MakeButton(this, "UpButton", "Up", 45, 30, 50);
  LeftButton = MakeButton(this, "LeftButton", "Left", 10, 58, 50);
  RightButton = MakeButton(this, "RightButton", "Right", 80, 58, 50);
  DownButton = MakeButton(this, "DownButton", "Down", 45, 86, 50);
  UpButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  DownButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  LeftButton->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  RightButton->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  OffsetLabel = MakeLabel(this, "Offset", 10, 125, 44, 18);
  Offset = MakeSpin(this, "Offset", 1, 99);
  Offset->setValue(4);
  Offset->setGeometry(56, 122, 60, 24);
  CloseButton = MakeButton(this, "CloseButton", "Close", 10, 180, 70);

  SingleBox = MakeGroup(this, "SingleBox", "");
  SingleBox->setGeometry(140, 24, 270, 150);
  Taller = MakeButton(SingleBox, "Taller", "Taller", 10, 12, 70);
  Shorter = MakeButton(SingleBox, "Shorter", "Shorter", 10, 40, 70);
  Narrower = MakeButton(SingleBox, "Narrower", "Narrower", 10, 68, 70);
  Wider = MakeButton(SingleBox, "Wider", "Wider", 10, 96, 70);
  Tr = LabelledSpin(SingleBox, "Top", "Tr", 94, 12);
  Lr = LabelledSpin(SingleBox, "Left", "Lr", 94, 40);
  Hr = LabelledSpin(SingleBox, "Height", "Hr", 94, 68);
  Wr = LabelledSpin(SingleBox, "Width", "Wr", 94, 96);

  // Both groups are built whatever the mode and overlap here; UpdateView shows one and hides the
  // other.
  MoveRelBox = MakeGroup(this, "MoveRelBox", "Move all Instrumnets or those inside selection box");
  MoveRelBox->setGeometry(140, 24, 340, 140);
  MoveAll = MakeRadio(MoveRelBox, "MoveAll", "Move All", 10, 22, 100);
  MoveSelected = MakeRadio(MoveRelBox, "MoveSelected", "Move Selctd.", 120, 22, 110);
  MoveAll->setChecked(true);
  TopLeft = MakeButton(MoveRelBox, "TopLeft", "Top Left", 10, 48, 100);
  ClearLines = MakeButton(MoveRelBox, "ClearLines", "Clear Lines", 120, 48, 100);
  S_Left = MakeEdit(MoveRelBox, "S_Left", 10, 78, 50, 24);
  SetLeft = MakeButton(MoveRelBox, "SetLeft", "Set Left", 64, 78, 96);
  S_Top = MakeEdit(MoveRelBox, "S_Top", 170, 78, 50, 24);
  SetTop = MakeButton(MoveRelBox, "SetTop", "Set Top", 224, 78, 96);
  S_Height = MakeEdit(MoveRelBox, "S_Height", 10, 106, 50, 24);
  SetHeight = MakeButton(MoveRelBox, "SetHeight", "Set Height", 64, 106, 96);
  S_Width = MakeEdit(MoveRelBox, "S_Width", 170, 106, 50, 24);
  SetWidth = MakeButton(MoveRelBox, "SetWidth", "Set Width", 224, 106, 96);
  // The same value the model gives as mean when no instrument is selected.
  for (QLineEdit* e : {S_Left, S_Top, S_Height, S_Width}) e->setText("100");

  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (model_->state != nsSelected) return;
    UpdatePageUnder(GadgetPageArea());
  });
  Timer1->start();

  connect(UpButton, &QPushButton::clicked, this, [this] { Step(0, -1); });
  connect(DownButton, &QPushButton::clicked, this, [this] { Step(0, 1); });
  connect(LeftButton, &QPushButton::clicked, this, [this] { Step(-1, 0); });
  connect(RightButton, &QPushButton::clicked, this, [this] { Step(1, 0); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
  connect(Taller, &QPushButton::clicked, this, [this] {
    model_->Taller();
    UpdateView();
  });
  connect(Shorter, &QPushButton::clicked, this, [this] {
    model_->Shorter();
    UpdateView();
  });
  connect(Narrower, &QPushButton::clicked, this, [this] {
    model_->Narrower();
    UpdateView();
  });
  connect(Wider, &QPushButton::clicked, this, [this] {
    model_->Wider();
    UpdateView();
  });
  const std::pair<QSpinBox*, NudgeDimension> spins[] = {{Tr, ndTop}, {Lr, ndLeft}, {Hr, ndHeight}, {Wr, ndWidth}};
  for (const auto& [spin, which] : spins) {
    // The init captures copy the pair's parts, since structured bindings cannot be captured
    // plainly before C++20. The copies also outlive the loop.
    connect(spin, &QSpinBox::textChanged, this, [this, spin = spin, which = which] { SingleEdited(spin, which); });
  }
  connect(MoveAll, &QRadioButton::clicked, this, &TNudge::MoveAllClick);
  connect(MoveSelected, &QRadioButton::clicked, this, &TNudge::MoveSelectedClick);
  connect(TopLeft, &QPushButton::clicked, this, &TNudge::TopLeftClick);
  connect(ClearLines, &QPushButton::clicked, this, &TNudge::ClearLinesClick);
  connect(SetLeft, &QPushButton::clicked, this, [this] { SetClick(ndLeft); });
  connect(SetTop, &QPushButton::clicked, this, [this] { SetClick(ndTop); });
  connect(SetHeight, &QPushButton::clicked, this, [this] { SetClick(ndHeight); });
  connect(SetWidth, &QPushButton::clicked, this, [this] { SetClick(ndWidth); });

  // Single mode always steps by one pixel, so the offset has no use there.
  if (model_->Single()) {
    OffsetLabel->hide();
    Offset->hide();
    OffsetLabel->setEnabled(false);
    Offset->setEnabled(false);
  }
  // Brings the model, the radio buttons and the captions to one common start: Move All, with no
  // selection.
  MoveAllClick();
  ClearLinesClick();
}

TNudge::~TNudge() {
  // Only the registered window clears the shared pointer and handler. This comes before the
  // repaint, so DrawNudgeSelection no longer finds a window and leaves the rectangle out.
  if (NudgeWindow == this) {
    NudgeWindow = nullptr;
    NudgePickHandler = nullptr;
  }
  RepaintPage();
}

void TNudge::UpdateView() {
  MarkConfigModified();
  // Each setValue that changes a field emits textChanged, which leads to SingleEdited and from
  // there back here. The flag makes those calls return at once, so filling the fields is not taken
  // for typing.
  refreshing_ = true;
  if (!model_->Single()) {
    SingleBox->hide();
    MoveRelBox->move(SingleBox->x(), SingleBox->y() + 40);
    MoveRelBox->show();
    // QRect::right() is left + width - 1, hence the + 1; the 30 is the margin. For this group that
    // gives 140 + 340 + 30 = 510, and for the single one 140 + 270 + 30 = 440.
    setFixedSize(MoveRelBox->geometry().right() + 1 + 30, kWindowHeight);
  } else {
    if (Gadget* g = model_->Target()) {
      Tr->setValue(g->view.top);
      Lr->setValue(g->view.left);
      Hr->setValue(g->view.height);
      Wr->setValue(g->view.width);
    }
    SingleBox->show();
    setFixedSize(SingleBox->geometry().right() + 1 + 30, kWindowHeight);
    MoveRelBox->hide();
  }
  // Asks whether the group would show once the window does. OpenNudge calls this before show(),
  // when isVisible() would be false for both groups and disable them.
  SingleBox->setEnabled(SingleBox->isVisibleTo(this));
  MoveRelBox->setEnabled(MoveRelBox->isVisibleTo(this));
  refreshing_ = false;
}

void TNudge::SingleEdited(QSpinBox* spin, NudgeDimension which) {
  if (refreshing_) return;
  Gadget* g = model_->Target();
  if (!g) return;
  const int current[4] = {g->view.left, g->view.top, g->view.height, g->view.width};
  ValidateSpinEdit(spin, current[which]);
  model_->SetSingle(which, spin->value());
  // Reads the stored bounds back, so a height typed below the kind's minimum is replaced in the
  // field by the raised one.
  UpdateView();
}

// Single mode uses only the sign of dx and dy. Many mode scales them by the offset, so Left with
// an offset of 4 becomes MoveBy(-4, 0).
void TNudge::Step(int dx, int dy) {
  if (model_->Single()) {
    if (dy < 0) model_->Up();
    if (dy > 0) model_->Down();
    if (dx < 0) model_->Left();
    if (dx > 0) model_->Right();
  } else {
    const int offset = Offset->value();
    model_->MoveBy(dx * offset, dy * offset);
  }
  UpdateView();
}

void TNudge::PickPoint(int x, int y) {
  if (!MoveSelected->isChecked()) return;
  // The model ignores points while moveAll is set, so it must be off before the point is passed
  // on.
  model_->moveAll = false;
  // The captions follow a change of state, not the click itself: once a selection is complete,
  // further clicks leave the caption and the four fields as they are.
  const int before = model_->state;
  if (!model_->PickPoint(x, y)) {
    QApplication::beep();
    return;
  }
  if (before == nsTopLeft && model_->state == nsBottomRight) TopLeft->setText("Bottom Right");
  if (before == nsBottomRight && model_->state == nsSelected) {
    TopLeft->setText("Selected");
    // Same order as the model's mean array: left, top, height, width.
    QLineEdit* edits[4] = {S_Left, S_Top, S_Height, S_Width};
    for (int i = 0; i < 4; ++i) edits[i]->setText(QString::number(model_->mean[i]));
  }
}

// Also called by the constructor, so it ticks the button itself; setChecked does not emit clicked
// and cannot call back here. A picked rectangle is kept and applies again when Move Selctd. is
// chosen.
void TNudge::MoveAllClick() {
  MoveAll->setChecked(true);
  model_->moveAll = true;
  TopLeft->setEnabled(false);
  ClearLines->setEnabled(false);
}

void TNudge::MoveSelectedClick() {
  MoveSelected->setChecked(true);
  model_->moveAll = false;
  TopLeft->setEnabled(true);
  ClearLines->setEnabled(true);
}

// Clearing must come first: it sets the state to nsNone, and done last it would cancel the wait
// for the first corner.
void TNudge::TopLeftClick() {
  ClearLinesClick();
  model_->StartSelection();
}

void TNudge::ClearLinesClick() {
  model_->ClearSelection();
  TopLeft->setText("Top Left");
  RepaintPage();
}

void TNudge::SetClick(NudgeDimension which) {
  const QSize client = ClientSize();
  // The limits keep 10 pixels off the client area: 1280 by 1024 gives 0 to 1270 across and 0 to
  // 1014 down. A client area under 10 pixels gives 0, not a negative limit.
  const int wide = std::max(0, client.width() - 10), high = std::max(0, client.height() - 10);
  int value = 0;
  switch (which) {
    case ndLeft: value = ValidateIntEdit(S_Left, 0, wide); break;
    case ndTop: value = ValidateIntEdit(S_Top, 0, high); break;
    case ndHeight: value = ValidateIntEdit(S_Height, 0, high); break;
    case ndWidth: value = ValidateIntEdit(S_Width, 0, wide); break;
  }
  model_->SetDimension(which, value);
  RepaintPage();
}

TNudge* OpenNudge(Gadget* gadget) {
  // An open window is returned unchanged, even when another instrument is asked for; it keeps its
  // own mode and target.
  if (NudgeWindow) return NudgeWindow;
  gadget = LiveGadget(gadget);
  auto* form = new TNudge(DialogHomeWindow(), gadget);
  form->setAttribute(Qt::WA_DeleteOnClose);
  NudgeWindow = form;
  // A plain function pointer can hold only a lambda without captures, so the window is reached
  // through the global and tested on each click.
  NudgePickHandler = [](int x, int y) {
    if (NudgeWindow) NudgeWindow->PickPoint(x, y);
  };
  form->UpdateView();
  PlaceDialogNear(form, gadget ? static_cast<QWidget*>(GadgetControl(gadget)) : nullptr, 10);
  form->show();
  return form;
}

void DrawNudgeSelection(QPainter& p) {
  if (!NudgeWindow || NudgeWindow->Model().state != nsSelected) return;
  const NudgeModel& m = NudgeWindow->Model();
  p.save();
  QPen pen(Qt::black);
  pen.setWidth(2);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The first corner is repeated at the end, because a polyline does not close itself.
  const QPoint corners[5] = {{m.x1, m.y1}, {m.x2, m.y1}, {m.x2, m.y2}, {m.x1, m.y2}, {m.x1, m.y1}};
  p.drawPolyline(corners, 5);
  p.restore();
}
