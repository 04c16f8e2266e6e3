// The instrument's pop-up menu as a window: built afresh at each showing,
// a top-level menu that the remote screen shows, released once closed.
#pragma once
#include <QPoint>

class Gadget;
class QMenu;

// Builds the menu of the instrument; its items run the commands on the
// instrument it holds. The menu deletes itself after it closes.
QMenu* BuildGadgetMenu(Gadget& gadget);
// Builds and pops the menu up at the screen point (not modal).
QMenu* PopupGadgetMenu(Gadget& gadget, const QPoint& globalPos);
// The menu on show, or none.
QMenu* ShownGadgetMenu();
