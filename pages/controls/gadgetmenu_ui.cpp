#include "pages/controls/gadgetmenu_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgethold.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"

namespace {
QPointer<QMenu> g_shown;
}

QMenu* BuildGadgetMenu(Gadget& gadget) {
  auto* menu = new QMenu();
  menu->setObjectName(QStringLiteral("GadgetMenu"));
  const GadgetHold hold(&gadget);
  for (const GadgetMenuItem& item : GadgetMenuItems(gadget)) {
    QAction* a = menu->addAction(Q(item.caption));
    const int command = item.command;
    QObject::connect(a, &QAction::triggered, menu, [hold, command] {
      // Asked again: the instrument may have gone while the menu was up.
      if (Gadget* g = hold.Get()) RunGadgetMenuCommand(g, command);
    });
  }
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, hold] {
    GadgetPopupMenuClosed(hold.Get());
    // Later: a clicked item's action runs after the menu has hidden.
    menu->deleteLater();
  });
  return menu;
}

QMenu* PopupGadgetMenu(Gadget& gadget, const QPoint& globalPos) {
  if (g_shown) {
    // Closing the old menu lets go of its instrument, which may be this one.
    g_shown->close();
    DragGadget = GadgetRef(&gadget);
    GadgetDrag = gdMenu;
  }
  QMenu* menu = BuildGadgetMenu(gadget);
  g_shown = menu;
  menu->popup(globalPos);
  return menu;
}

QMenu* ShownGadgetMenu() { return g_shown && g_shown->isVisible() ? g_shown.data() : nullptr; }
