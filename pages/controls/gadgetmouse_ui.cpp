#include "pages/controls/gadgetmouse_ui.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "base/dialogs/msgbox.h"
#include "events/causeform_ui.h"
#include "pages/instruments/drag.h"
#include "pages/controls/gadgetmenu_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgethold.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/oppointinfo_ui.h"

namespace {

// Where the last press was on the screen: the menu opens beside it, also for
// a click that came from the web page.
QPoint g_pressAt;

int ButtonOf(Qt::MouseButton b) {
  if (b == Qt::LeftButton) return gmbLeft;
  if (b == Qt::RightButton) return gmbRight;
  return gmbMiddle;
}

int ShiftOf(Qt::KeyboardModifiers m) {
  int s = 0;
  if (m & Qt::ShiftModifier) s |= gssShift;
  if (m & Qt::AltModifier) s |= gssAlt;
  if (m & Qt::ControlModifier) s |= gssCtrl;
  return s;
}

void Down(Gadget& g, QWidget*, QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  g_pressAt = e->globalPosition().toPoint();
  ControlMouseDown(g, ButtonOf(e->button()), ShiftOf(e->modifiers()), at.x(), at.y());
  // Drag steps measure from the events' own positions.
  DragStartX = g_pressAt.x();
  DragStartY = g_pressAt.y();
}

void Move(Gadget&, QWidget*, QMouseEvent* e) {
  DragStepTo(e->globalPosition().toPoint().x(), e->globalPosition().toPoint().y());
}

void Up(Gadget& g, QWidget*, QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  ControlMouseUp(g, at.x(), at.y());
}

// The instrument the open cause editor took last, and that editor.
GadgetHold g_causePick;
QPointer<QDialog> g_causeForm;

// An open cause editor copies the clicked instrument's port, scaling and
// sector limits.
bool PickForCause(Gadget& g) {
  CauseImport from;
  from.point = g.port;
  from.caption = g.CaptionPart(0);
  from.scaler = g.ParserFile;
  from.volts = g.Volts;
  from.range = g.range;
  from.hasAlarm = g.effect != nullptr && Gadget::HasAlarmEffect(g.kind);
  from.secM = g.SecM;
  from.secH = g.SecH;
  if (PickInstrumentForCause(from) == 0) return false;
  g_causePick = GadgetHold(&g);
  g_causeForm = TCauseForm::Open();
  return true;
}

// "Properties of ..." on the instrument the open cause editor took: its
// settings, perhaps changed since, are copied again.
void CausePickedAgain(Gadget& g) {
  if (TCauseForm::Open() && g_causeForm == TCauseForm::Open() && g_causePick.Holds(&g)) PickForCause(g);
}

void ShowMenu(Gadget& g) { PopupGadgetMenu(g, g_pressAt + QPoint(10, 10)); }

void PostToMain(void (*task)()) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [task] { task(); }, Qt::QueuedConnection);
}

}  // namespace

void InstallGadgetMouse() {
  InstrumentMouse().down = Down;
  InstrumentMouse().move = Move;
  InstrumentMouse().up = Up;
  GadgetMouse().showMenu = ShowMenu;
  GadgetMouse().pickForCause = PickForCause;
  GadgetWindows().causePickedAgain = CausePickedAgain;
  // The chart info window may take this over when it is installed later.
  if (!GadgetMouse().chartPointInfo) GadgetMouse().chartPointInfo = ShowOpPointInfo;
  DragServices().post = PostToMain;
}

void RemoveGadgetMouse() {
  InstrumentMouse() = InstrumentMouseHooks{};
  GadgetMouse().showMenu = nullptr;
  GadgetMouse().pickForCause = nullptr;
  GadgetWindows().causePickedAgain = nullptr;
  g_causePick = GadgetHold();
  GadgetMouse().chartPointInfo = nullptr;
  CloseOpPointInfo();
  DragServices().post = nullptr;
}
