/*
 * Joins the instruments' mouse input, the page menu and the editors by filling their hook tables
 * with small forwarding functions. Nothing is drawn or handled here; the functions run later, when
 * a gesture or menu choice calls them.
 */
#include "app/instrumentinput_ui.h"

#include "app/pagedisplay_ui.h"
#include "app/script_bindings.h"
#include "pages/controls/inputs_ui.h"
#include "pages/controls/alarmpop_ui.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/editors/nudge_ui.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties_ui.h"

void InstallInstrumentInput(QWidget* mainWindow) {
  InstallGadgetMouse();
  ScriptCombos().text = ComboText;
  InstallAlarmPopups(mainWindow);
  // Lines started on an instrument are the page's lines.
  GadgetMouseHooks& m = GadgetMouse();
  // PageLines() is looked up at each call, so the line hooks may be filled after this runs. Until
  // then no line is started.
  m.newLine = [](int x, int y) { return PageLines().newLine ? PageLines().newLine(x, y) : nullptr; };
  m.finishLine = [](QelLine* line, int x, int y) {
    if (PageLines().finish) PageLines().finish(line, x, y);
  };
  GadgetWindows().nudge = [](Gadget& g) { OpenNudge(&g); };
  InstallPropertiesEditor();
  PageMenu().addInstrument = [](int x, int y) { OpenPalette(y, x, false, nullptr); };
  m.nudgePickPoint = [](int x, int y) {
    if (PageMenu().nudgePickPoint) PageMenu().nudgePickPoint(x, y);
  };
}
