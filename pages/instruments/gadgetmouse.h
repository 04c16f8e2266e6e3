// How mouse input on an instrument's control becomes an action: the click
// logic, the routing of clicks on static pictures to the instrument above
// them, the release that ends a drag, and the change events of editors and
// drop menus. Main thread.
#pragma once
#include <cstdint>
#include <functional>

class Gadget;
struct QelLine;

enum GadgetMouseButton : uint8_t { gmbLeft = 0, gmbRight = 1, gmbMiddle = 2 };
enum GadgetShiftState : uint8_t { gssShift = 1, gssAlt = 2, gssCtrl = 4 };

// What the click logic needs of windows built elsewhere. Empty hooks: the
// step is skipped (no cause editor open, no chart read-outs, no lines).
struct GadgetMouseHooks {
  std::function<void(int x, int y)> nudgePickPoint;                     // page point
  std::function<bool(Gadget&)> pickForCause;                            // true: the open cause editor took it
  std::function<void(Gadget&)> chartCursorInfo;                         // a Graph clicked
  std::function<void(Gadget&, int x, int y)> chartClicked;              // the same, for the tariff window
  std::function<void(Gadget&, int mode, int x, int y)> chartPointInfo;  // GraphOpPoint
  std::function<void(Gadget&, double time)> trendCursorMoved;           // a chart's cursor moved
  std::function<void(Gadget&)> showMenu;                                // pops the instrument menu up
  std::function<QelLine*(int x, int y)> newLine;                        // width 3, black, on the page on show
  std::function<void(QelLine*)> deleteLine;
  std::function<void(QelLine*, int x, int y)> finishLine;  // page point
};
GadgetMouseHooks& GadgetMouse();

// The click logic. x, y in the sender control's coordinates; the control
// lies at the instrument's left and top on the page.
void GadgetMouseDown(Gadget& gadget, int button, int shift, int x, int y);
// Which instrument takes a click on the sender at the page point: an
// SGraphic gives it to the first other instrument of its page whose
// rectangle holds the point (edges included).
Gadget* RouteControlClick(Gadget& sender, int pageX, int pageY);
// Routing, then the click logic on the chosen instrument, the position
// converted into its control's coordinates.
void ControlMouseDown(Gadget& sender, int button, int shift, int x, int y);
// The release over the control: a line being drawn is finished, a moved or
// resized instrument redrawn at its kind's minimum, then every drag ends.
void ControlMouseUp(Gadget& sender, int x, int y);
// The instrument menu: DragGadget holds the instrument while it is up.
void ShowGadgetPopupMenu(Gadget& gadget);
// The menu has closed.
void GadgetPopupMenuClosed(const Gadget* gadget);
// A NumberEdit's text or a DropMenu's pick changed (the control layer).
void ControlChange(Gadget& gadget, int selectedIndex);
// A chart's cursor moved to the time (days since 1899-12-30).
void TrendCursorMoved(Gadget& gadget, double time);
