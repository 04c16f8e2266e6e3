#include "pages/instruments/drag.h"

#include <algorithm>
#include <atomic>

#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetmouse.h"
#include "base/config/config.h"
#include "base/dialogs/msgbox.h"

GadgetRef DragGadget;
uint8_t GadgetDrag = gdNone;
QelLine* NewLine = nullptr;
int DragStartX = 0, DragStartY = 0;
void (*MoveNewLineEnd)(QelLine* line, int dx, int dy) = nullptr;

namespace {
std::atomic<bool> g_cancelPending{false};

void CancelNow() {
  DragGadget = nullptr;
  NewLine = nullptr;
  GadgetDrag = gdNone;
}

// One raw step of a dragged dial, clockwise movement turning it up. The
// span is split at 0.18, 0.5 and 0.82; one pixel is a dead zone.
int DialStep(double f, int dx, int dy) {
  if (f < 0.18) {
    if (dx < -1 || dy < -1) return 1;
    if (dx > 1 || dy > 1) return -1;
  } else if (f < 0.5) {
    if (dx > 1 || dy < -1) return 1;
    if (dx < -1 || dy > 1) return -1;
  } else if (f < 0.82) {
    if (dx > 1 || dy > 1) return 1;
    if (dx < -1 || dy < -1) return -1;
  } else {
    if (dx < -1 || dy > 1) return 1;
    if (dx > 1 || dy < -1) return -1;
  }
  return 0;
}
}  // namespace

void CancelDrag() {
  if (!IsGadgetThread()) {
    g_cancelPending.store(true);
    // The main thread clears the state itself, never between two halves of
    // a drag step; the tick runs it when no poster is installed.
    if (const auto& post = DragServices().post) post(&RunPendingCancelDrag);
    return;
  }
  g_cancelPending.store(false);
  CancelNow();
}

DragHooks& DragServices() {
  static DragHooks hooks;
  return hooks;
}

namespace {
// Every program with instruments links this file: a message box shown
// while an instrument is dragged ends the drag first (the box takes the
// mouse, so the release would never come).
const bool g_cancelOnMessageBox = (MessageBoxes().beforeShow = CancelDrag, true);
}  // namespace

void RunPendingCancelDrag() {
  if (g_cancelPending.exchange(false)) CancelNow();
}

void DragStep() {
  int x = 0, y = 0;
  if (GadgetEnv().cursorPosition && GadgetEnv().cursorPosition(x, y)) DragStepTo(x, y);
}

void DragStepTo(int x, int y) {
  Gadget* g = ValidateGadget(DragGadget);
  if (!g) return;
  const int dx = x - DragStartX, dy = y - DragStartY;
  DragStartX = x;
  DragStartY = y;
  GadgetView& v = g->view;
  switch (GadgetDrag) {
    case gdMove:
      if (NewLine && MoveNewLineEnd) MoveNewLineEnd(NewLine, dx, dy);
      v.left += dx;
      v.top += dy;
      if (GadgetEnv().control) GadgetEnv().control(*g, ncMoved);
      MarkConfigModified();
      return;
    case gdResize:
      if (v.height + dy > 20) v.height += dy;
      if (v.width + dx > 20) v.width += dx;
      if (GadgetEnv().control) GadgetEnv().control(*g, ncMoved);
      MarkConfigModified();
      return;
    case gdMenu:
    case gdLine:
      // The menu's instrument is held, not dragged.
      return;
    default: break;
  }
  if (g->kind == gkGraphOpPoint) {
    // The chart point read-out follows the cursor.
    if (GadgetMouse().chartPointInfo) GadgetMouse().chartPointInfo(*g, 0, x, y);
    return;
  }
  if (KindInfo(g->kind).family == gfDial) {
    const int64_t span = int64_t(v.signal.digitalTo) - v.signal.digitalFrom;
    const double width = v.signal.valueTo - v.signal.valueFrom;
    if (span >= 70 || !(width != 0)) return;
    const double f = (v.value - v.signal.valueFrom) / width;
    const int step = DialStep(f, dx, dy);
    if (step == 0) return;
    int64_t d = int64_t(v.digital) + step;
    const int64_t lo = std::min(v.signal.digitalFrom, v.signal.digitalTo);
    const int64_t hi = std::max(v.signal.digitalFrom, v.signal.digitalTo);
    if (d < lo) d = lo;
    if (d > hi) d = hi;
    g->ControlMoved(int32_t(d));
  }
}
