/*
 * Turns presses, releases and change events on an instrument's control into clicks, drags, drawn
 * lines and menus. A press is routed to an instrument, converted to that instrument's coordinates
 * and then handled by button and modifier key. It leaves its state in the shared DragGadget,
 * GadgetDrag and NewLine, which the release reads and then clears. Each entry point first checks
 * that its instrument is still live, and chart and menu windows are reached through optional
 * hooks.
 */
#include "pages/instruments/gadgetmouse.h"

#include "base/config/config.h"
#include "base/users/users.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"

GadgetMouseHooks& GadgetMouse() {
  static GadgetMouseHooks hooks;
  return hooks;
}

namespace {

bool IsTurnable(int kind) {
  const GadgetFamily f = KindInfo(kind).family;
  return f == gfDial || f == gfSlider;
}

// With left 10 and width 5, x from 10 to 15 is inside, six positions in all.
bool Contains(const GadgetView& v, int x, int y) {
  return v.left <= x && x <= v.left + v.width && v.top <= y && y <= v.top + v.height;
}

// A left click without a control action of its own: the click page, or the
// menu when there is none.
void ClickAction(Gadget& g) {
  if (g.ClickScreen == 0) ShowGadgetPopupMenu(g);
  else ShowGadgetPage(g.ClickScreen);
}

}  // namespace

void GadgetMouseDown(Gadget& gadget, int button, int shift, int x, int y) {
  Gadget* g = LiveGadget(&gadget);
  if (!g) return;
  const GadgetMouseHooks& hooks = GadgetMouse();
  int cx = 0, cy = 0;
  if (GadgetEnv().cursorPosition && GadgetEnv().cursorPosition(cx, cy)) {
    DragStartX = cx;
    DragStartY = cy;
  }
  // A press starts with no drag mode, so one left over from an earlier press cannot act on this
  // release.
  GadgetDrag = gdNone;
  const int pageX = x + g->view.left, pageY = y + g->view.top;
  if (button == gmbLeft) {
    if (hooks.nudgePickPoint) hooks.nudgePickPoint(pageX, pageY);
    if (g->kind == gkNumberEdit) g->StartHoldOff();
    // When the cause editor takes the click, nothing below runs, so the instrument does not act on
    // it as well.
    if (hooks.pickForCause && hooks.pickForCause(*g)) return;
    if (g->kind == gkGraph) {
      if (hooks.chartCursorInfo) hooks.chartCursorInfo(*g);
      if (hooks.chartClicked)
        if (Gadget* live = LiveGadget(g)) hooks.chartClicked(*live, x, y);
    } else if (g->kind == gkGraphOpPoint) {
      // GadgetDrag stays gdNone here, so the release asks for no redraw as it does after a move or
      // resize.
      DragGadget = GadgetRef(g);
      if (hooks.chartPointInfo) hooks.chartPointInfo(*g, 1, x, y);
    } else if (Gadget::IsInput(g->kind)) {
      g->Set(gsClickPending);
      if (IsTurnable(g->kind) && !(shift & (gssCtrl | gssAlt))) DragGadget = GadgetRef(g);
    } else {
      ClickAction(*g);
    }
    return;
  }
  if (button != gmbRight) return;
  // With several modifiers held, Shift wins over Ctrl and Ctrl over Alt. A refused right returns
  // before DragGadget is set.
  if (shift & gssShift) {
    if (!RequirePrivilege(7)) return;
    DragGadget = GadgetRef(g);
    GadgetDrag = gdMove;
  } else if (shift & gssCtrl) {
    if (!RequirePrivilege(7)) return;
    if (g->kind == gkNumberEdit || g->kind == gkNumberSpin || g->kind == gkWebCam) return;
    DragGadget = GadgetRef(g);
    GadgetDrag = gdResize;
  } else if (shift & gssAlt) {
    // A line still unfinished from an earlier press is removed before its pointer is replaced.
    if (NewLine && hooks.deleteLine) hooks.deleteLine(NewLine);
    NewLine = hooks.newLine ? hooks.newLine(pageX, pageY) : nullptr;
    GadgetDrag = gdLine;
  } else {
    ShowGadgetPopupMenu(*g);
  }
}

Gadget* RouteControlClick(Gadget& sender, int pageX, int pageY) {
  if (sender.kind != gkSGraphic) return &sender;
  // List order decides where instruments overlap; if none holds the point, the sender keeps the
  // click.
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g == &sender || g->page != sender.page || g->Has(gsDeleted)) continue;
    if (Contains(g->view, pageX, pageY)) return g;
  }
  return &sender;
}

void ControlMouseDown(Gadget& sender, int button, int shift, int x, int y) {
  Gadget* s = LiveGadget(&sender);
  if (!s) return;
  const int pageX = x + s->view.left, pageY = y + s->view.top;
  Gadget* g = RouteControlClick(*s, pageX, pageY);
  // For a sender at left 50 clicked at x 30 the page point is 80; an instrument at left 70 then
  // gets x 10.
  GadgetMouseDown(*g, button, shift, pageX - g->view.left, pageY - g->view.top);
}

void ControlMouseUp(Gadget& sender, int x, int y) {
  Gadget* s = LiveGadget(&sender);
  const int pageX = x + (s ? s->view.left : 0), pageY = y + (s ? s->view.top : 0);
  // A line started on an instrument ends where the button is released, as
  // one started on the page does.
  if (s && GadgetDrag == gdLine && NewLine) {
    if (GadgetMouse().finishLine) GadgetMouse().finishLine(NewLine, pageX, pageY);
    // Cleared so that the next Alt press with the right button does not delete the finished line.
    NewLine = nullptr;
    MarkConfigModified();
  }
  // The dragged instrument may differ from the sender or be gone, so it is found through
  // DragGadget.
  if (GadgetDrag == gdResize || GadgetDrag == gdMove)
    if (Gadget* d = ValidateGadget(DragGadget)) d->DoAction(gaRedraw);
  CancelDrag();
}

void ShowGadgetPopupMenu(Gadget& gadget) {
  Gadget* g = LiveGadget(&gadget);
  if (!g) return;
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMenu;
  if (GadgetMouse().showMenu) GadgetMouse().showMenu(*g);
  else GadgetPopupMenuClosed(g);
}

void GadgetPopupMenuClosed(const Gadget* gadget) {
  // Both tests are needed: a drag or another menu started since then must keep its state.
  if (DragGadget.Is(gadget) && GadgetDrag == gdMenu) {
    DragGadget = nullptr;
    GadgetDrag = gdNone;
  }
}

void ControlChange(Gadget& gadget, int selectedIndex) {
  Gadget* g = LiveGadget(&gadget);
  if (!g) return;
  if (g->kind == gkNumberEdit) g->HoldOff = kHoldOffTicks;
  else if (g->kind == gkDropMenu) g->DropMenuSelected(selectedIndex);
}

void TrendCursorMoved(Gadget& gadget, double time) {
  Gadget* g = LiveGadget(&gadget);
  if (g && GadgetMouse().trendCursorMoved) GadgetMouse().trendCursorMoved(*g, time);
}
