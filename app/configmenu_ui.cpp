/*
 * Puts the configuration commands into the main window and acts as the host through which the
 * configuration code reaches that window. A menu click checks the user's privilege, asks for a
 * path through a replaceable dialog function where one is needed, then calls the configuration
 * code. In the other direction, that code calls the ConfigHost methods to place the window, hold
 * its layout, reset page controls and enable Save. InstallConfigCommands builds the single
 * instance, which the form owns as its QObject parent, and registers it as host; the destructor
 * takes the registration back.
 */
#include "app/configmenu_ui.h"

#include "platform/colours_ui.h"
#include "base/config/qelpath.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/ledbar_ui.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "app/login_ui.h"
#include "app/mainform_ui.h"
#include "app/pagedisplay_ui.h"
#include "pages/controls/instrument_ui.h"
#include "base/widgets/piccache_ui.h"
#include "base/users/users.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>

namespace {

const char* const kQelFilter = "QEL Files (*.qel)|*.QEL";
// Not an owner: the form deletes the object, and the destructor clears this pointer so that
// TheConfigCommands never hands out a dead one.
ConfigCommands* g_commands = nullptr;

// Holds the busy cursor for the length of a command.
class Busy {
 public:
  Busy() { SetBusy(true); }
  ~Busy() { SetBusy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

}  // namespace

ConfigCommands::ConfigCommands(TMainForm& form) : QObject(&form), form_(form) {
  QMenu* file = form.FileMenu;
  auto make = [this, file](const char* caption, const char* name) {
    auto* a = new QAction(QString::fromLatin1(caption), file);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  Fm_Open = make("&Open", "Fm_Open");
  Fm_Script = make("Scri&pt", "Fm_Script");
  Fm_Close = make("&Close", "Fm_Close");
  Fm_SaveAs = make("Save &As", "Fm_SaveAs");
  Fm_Save = make("&Save", "Fm_Save");
  Fm_ReOpen = make("&ReOpen", "Fm_ReOpen");
  if (file) {
    // Each action goes directly before Exit, so the order of this list is the order in the menu:
    // Open, Script, Close, Save As, Save, Exit.
    for (QAction* a : {Fm_Open, Fm_Script, Fm_Close, Fm_SaveAs, Fm_Save}) file->insertAction(form.Fm_Exit, a);
    // ReOpen follows Exit.
    const QList<QAction*> items = file->actions();
    const qsizetype exit = items.indexOf(form.Fm_Exit);
    // With Exit at index 5 of 7 items, ReOpen goes before item 6. If Exit is last, or not in the
    // menu (index -1), ReOpen is appended.
    if (exit >= 0 && exit + 1 < items.size()) file->insertAction(items[exit + 1], Fm_ReOpen);
    else file->addAction(Fm_ReOpen);
  }
  connect(Fm_Open, &QAction::triggered, this, &ConfigCommands::Fm_OpenClick);
  connect(Fm_Script, &QAction::triggered, this, &ConfigCommands::Fm_ScriptClick);
  connect(Fm_Close, &QAction::triggered, this, &ConfigCommands::Fm_CloseClick);
  connect(Fm_SaveAs, &QAction::triggered, this, &ConfigCommands::Fm_SaveAsClick);
  connect(Fm_Save, &QAction::triggered, this, &ConfigCommands::Fm_SaveClick);
  connect(Fm_ReOpen, &QAction::triggered, this, &ConfigCommands::Fm_ReOpenClick);

  if (form.SaveButton) {
    // Sets the starting state only; later changes arrive through SetSaveButton.
    form.SaveButton->setEnabled(ConfigModified());
    connect(form.SaveButton, &QAction::triggered, this, &ConfigCommands::Fm_SaveClick);
  }

  LoginButton = new QAction(form.style()->standardIcon(QStyle::SP_DialogApplyButton), QString(), &form);
  LoginButton->setObjectName(QStringLiteral("LoginButton"));
  LoginButton->setToolTip(QStringLiteral("Login/Logoff"));
  if (form.ToolBar) {
    // Buttons stand before the LED panel.
    QAction* before = nullptr;
    // The tool bar holds the LED panel through an action of its own, so the panel is found by
    // comparing each action's widget.
    for (QAction* a : form.ToolBar->actions())
      if (form.LEDGroupBox && form.ToolBar->widgetForAction(a) == form.LEDGroupBox) before = a;
    if (before) form.ToolBar->insertAction(before, LoginButton);
    else form.ToolBar->addAction(LoginButton);
  }
  connect(LoginButton, &QAction::triggered, this, &ConfigCommands::LoginButtonClick);

  browseOpen = [this] {
    const std::string chosen = BrowseForFile(&form_, "configs", "", kQelFilter, "QEL");
    // Cancel gives the (empty) current value back as the program folder.
    return chosen == LowerBelowProgramFolder(AbsolutePath("")) ? std::string() : chosen;
  };
  browseSave = [this](const std::string& current) { return BrowseForSaveFile(&form_, current, kQelFilter, "QEL"); };
  beep = [] { QApplication::beep(); };

  ConnectOptions();
}

ConfigCommands::~ConfigCommands() {
  // Unregisters only itself: a host that was set in the meantime stays in place.
  if (GetConfigHost() == this) SetConfigHost(nullptr);
  if (g_commands == this) g_commands = nullptr;
}

void ConfigCommands::ConnectOptions() {
  const std::pair<QAction*, OptionCommand> options[] = {
      {form_.Op_CheckUpdates, kOptCheckUpdates},
      {form_.Op_ShowExitForm, kOptShowExitForm},
      {form_.Op_AllowSpoofData, kOptAllowSpoofData},
      {form_.Op_Transparent, kOptTransparent},
      {form_.Op_LogTCPErrors, kOptLogTcp},
      {form_.Op_PrePopulate, kOptPrePopulate},
      {form_.Op_BaselineOnFail, kOptBaselineOnCommsFail},
      {form_.Op_MultiLevelBackups, kOptMultiLevelBackups},
      {form_.Op_ChangePageOnAlarm, kOptChangePageOnAlarm},
      {form_.Op_StartInFullScreen, kOptStartInFullScreen},
      {form_.Op_StartWithWindows, kOptStartWithWindows},
      {form_.Op_Debug_Log, kOptDebugLog},
      {form_.Op_UseVirtualFieldhubs, kOptUseVirtualFieldhubs},
      {form_.Op_TouchScreen, kOptTouchScreen},
  };
  for (const auto& [action, which] : options) {
    if (!action) continue;
    // The flag follows the command alone, so a refused tick changes nothing.
    disconnect(action, &QAction::toggled, nullptr, nullptr);
    // A null receiver and slot drop the handlers of every receiver, not just ours. Another handler
    // for these actions must be connected after this runs.
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    // A structured binding can't be captured portably by a lambda, so the value is copied to a
    // plain variable.
    const OptionCommand command = which;
    QAction* a = action;
    connect(a, &QAction::triggered, this, [this, a, command](bool on) {
      // Qt has already flipped the tick when triggered arrives, so on is the new state. A click on
      // an unticked option gives on = true; if the command refuses, !on puts the tick back to
      // false. If it succeeds, the tick is read back from the option itself.
      const bool done = OptionCommandClick(command, on);
      {
        // setChecked emits toggled when the state changes; the blocker keeps this correction from
        // looking like another change.
        const QSignalBlocker block(a);
        a->setChecked(done ? OptionTick(command) : !on);
      }
      // The tool bar's height and button width depend on this option, so the window is laid out
      // again at once.
      if (done && command == kOptTouchScreen) form_.LayoutMainWindow();
    });
  }
}

void ConfigCommands::Fm_OpenClick() {
  // The right is checked before the dialog opens, so a refused user is not asked for a file first.
  if (!RequirePrivilege(7)) return;
  const std::string chosen = browseOpen ? browseOpen() : std::string();
  if (chosen.empty()) return;
  OpenConfig(NormalisePath(chosen));
}

void ConfigCommands::Fm_ScriptClick() {
  if (!RequirePrivilege(3)) return;
  if (ConfigServices().runScript) ConfigServices().runScript("");
}

void ConfigCommands::Fm_CloseClick() {
  if (!RequirePrivilege(7)) return;
  CloseConfig();
}

void ConfigCommands::Fm_SaveClick() {
  if (!RequirePrivilege(7)) return;
  // Without a path yet, Save As asks for one and does the saving itself, hence the return.
  if (QelFilePath.empty()) {
    Fm_SaveAsClick();
    return;
  }
  Busy busy;
  SaveConfigByUser();
}

void ConfigCommands::Fm_SaveAsClick() {
  if (!RequirePrivilege(7)) return;
  const std::string chosen = browseSave ? browseSave(QelFilePath) : QelFilePath;
  // Any other extension ends here with QelFilePath unchanged and nothing saved.
  if (FileExtension(chosen) != ".qel") {
    if (beep) beep();
    return;
  }
  // The save call below is given no path, so the new one must be set before it.
  SetQelFilePath(NormalisePath(chosen));
  Busy busy;
  SaveConfigByUser();
}

void ConfigCommands::Fm_ReOpenClick() {
  if (!RequirePrivilege(7)) return;
  ReopenConfig();
}

void ConfigCommands::LoginButtonClick() { OpenLoginForm(); }

// ---- ConfigHost ----

// top and left are where the frame stands, width and height the inside's
// size: what is saved is where the window stood, and loading puts it there.
WindowBounds ConfigCommands::GetWindowBounds() {
  const QRect g = form_.FramePlace();
  // The fields run top, left, width, height, so y comes before x.
  return WindowBounds{g.y(), g.x(), g.width(), g.height()};
}

void ConfigCommands::SetWindowBounds(const WindowBounds& b) {
  form_.PlaceWindow(QRect(b.left, b.top, b.width, b.height));
}

int ConfigCommands::ScreenWidth() {
  QScreen* s = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 1280;
}

int ConfigCommands::ScreenHeight() {
  QScreen* s = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 1024;
}

void ConfigCommands::HoldLayout(bool hold) {
  // A counter, so holds may nest, and each true needs its matching false. While it is above zero
  // the main window ignores resize events and frame checks.
  LayoutBusy += hold ? 1 : -1;
  // The load's message pump keeps the tray and the web server going but
  // paints no half-loaded page.
  HoldPagePaint(hold);
}

void ConfigCommands::LayoutWindow() { form_.LayoutMainWindow(); }

bool ConfigCommands::ResetScroll() {
  if (!form_.ScrollBox) return false;
  QScrollBar* h = form_.ScrollBox->horizontalScrollBar();
  QScrollBar* v = form_.ScrollBox->verticalScrollBar();
  // Read before the bars are reset, so the caller learns whether the page had been scrolled.
  const bool scrolled = (h && h->value() != 0) || (v && v->value() != 0);
  if (h) h->setValue(0);
  if (v) v->setValue(0);
  return scrolled;
}

void ConfigCommands::ClearPageSelector() {
  auto* select = form_.findChild<QComboBox*>(QStringLiteral("PageSelect"));
  if (!select) return;
  // Without the blocker, emptying the list would signal a change of page.
  const QSignalBlocker block(select);
  select->clear();
  select->setCurrentIndex(-1);
  if (select->isEditable()) select->clearEditText();
}

void ConfigCommands::ApplyWindowColour(int colour) {
  if (!form_.ScrollBox) return;
  QWidget* area = form_.ScrollBox->viewport();
  QPalette p = area->palette();
  p.setColor(QPalette::Window, ColourToQColor(colour));
  area->setPalette(p);
  // The viewport paints its palette's window colour only when it fills its own background.
  area->setAutoFillBackground(true);
}

void ConfigCommands::SetSaveButton(bool enabled) {
  if (form_.SaveButton) form_.SaveButton->setEnabled(enabled);
}

void InstallConfigCommands(TMainForm& form) {
  // A second call does nothing, so the first form keeps the commands.
  if (g_commands) return;
  g_commands = new ConfigCommands(form);
  SetConfigHost(g_commands);
  InstallLoginWindow();
  ConfigServiceHooks& services = ConfigServices();
  // A hook that was filled earlier is kept; only empty ones get a default.
  if (!services.clearPicCache) services.clearPicCache = [] { ClearPicCache(); };
  if (!services.redrawPage)
    services.redrawPage = [] {
      if (the_MainForm && the_MainForm->PaintBox) UpdatePageUnder(the_MainForm->PaintBox);
    };
}

ConfigCommands* TheConfigCommands() { return g_commands; }
