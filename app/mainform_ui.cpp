#include "app/mainform_ui.h"

#include <optional>

#include "app/instrumentinput_ui.h"

#include "base/widgets/picklists_ui.h"
#include "events/fh_codec.h"

#include "events/eventfile.h"
#include "app/scriptor_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/alarmpop_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/editors/pagenames_ui.h"
#include "pages/pagetable.h"
#include "pages/summary.h"

#include "events/events.h"
#include "events/eventsdlg_ui.h"
#include "events/eventforms_ui.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/monitor.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"
#include "pages/instruments/drag.h"
#include "pages/lines.h"
#include "pages/charts/tariff_ui.h"
#include "platform/headless.h"
#include "platform/home.h"
#include "platform/instance.h"
#include "platform/pump.h"
#include "base/system/appstate.h"
#include "base/widgets/busy_cursor_ui.h"
#include "base/widgets/capture_ui.h"
#include "app/screen_ui.h"
#include "base/config/config.h"
#include "app/configmenu_ui.h"
#include "app/linetools_ui.h"
#include "pages/charts/chartinfo_ui.h"
#include "pages/charts/logger_ui.h"
#include "app/sections.h"
#include "app/startup.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/ledbar.h"
#include "base/widgets/ledbar_ui.h"
#include "nodes/monitor_ui.h"
#include "nodes/nodeconfig_ui.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/widgets/mbox_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "app/power_ui.h"
#include "app/web/remoteclick_ui.h"
#include "app/sysconfig_ui.h"
#include "base/system/ossvc.h"
#include "base/messaging/sms.h"
#include "base/widgets/sound_ui.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"
#include "app/web/webserver.h"

#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QLocale>
#include <QMenuBar>
#include <QScrollArea>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <exception>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

TMainForm* the_MainForm = nullptr;
bool TrayMinimisedFlag = false;
int LayoutBusy = 0;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP reach the main thread through a pipe, so the
// orderly shut-down runs there.
bool InstallStopSignals() {
  if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool StopSignalPending() {
  char c;
  return g_signalPipe[0] >= 0 && read(g_signalPipe[0], &c, 1) == 1;
}

// Ends the dialogs and menus that run event loops of their own; true when
// there were any.
bool EndModalLoops() {
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
    any = true;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isModal()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
    else w->close();
    any = true;
  }
  return any;
}

void QtMessagePump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Events being handled on this thread, one inside another: 1 for an event
// that the main loop itself delivers, more inside a dialog's loop or a
// message pump that some handler runs.
thread_local int t_eventDepth = 0;

// The catch-all for exceptions escaping any handler or the tick.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override {
    ++t_eventDepth;
    struct DepthGuard {
      ~DepthGuard() { --t_eventDepth; }
    } depthGuard;
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      HandleAppException(e.what());
    } catch (...) {
      HandleAppException("");
    }
    return false;
  }
  static void HandleAppException(const std::string& message) {
    CancelDrag();
    LogAndShowMessage(message, kMbStyleOk);
  }
};

QAction* AddTick(QMenu* menu, const char* caption, std::atomic<bool>& flag) {
  QAction* a = menu->addAction(QString::fromLatin1(caption));
  a->setCheckable(true);
  a->setChecked(flag.load());
  QObject::connect(a, &QAction::toggled, [&flag](bool on) { flag = on; });
  return a;
}

}  // namespace

TMainForm::TMainForm(const QStringList& arguments) {
  // The window's controls; nothing is read or written before the
  // single-instance check.
  the_MainForm = this;
  AppStarted = false;
  TrayMinimisedFlag = false;
  LayoutBusy = 1;
  setWindowTitle(QString::fromLatin1(AgentText));
  setAttribute(Qt::WA_DeleteOnClose, false);

  // One instance per user and machine.
  if (!AcquireSingleInstance()) {
    ShowMessageBox("QEL is already running\non this machine", kMbStyleOk);
    return;
  }
  MarkMainThread();
  InstallStopSignals();
  signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, &TMainForm::HandleStopSignal);

  loop_ = std::make_unique<RunLoop>(*this);
  BuildMenus();
  BuildToolBar();
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  PaintBox = new PagePaintBox;
  ScrollBox->setWidget(PaintBox);
  SetDialogHome(this, ScrollBox);
  ScrollBox->setWidgetResizable(false);
  ScrollBox->viewport()->installEventFilter(this);
  setCentralWidget(ScrollBox);
  Focus = MakeCheck(this, "Focus", "");
  Timer = new QTimer(this);
  Timer->setInterval(50);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon = new QSystemTrayIcon(
        windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon(), this);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this] { RestoreFromTray(); });
  }
  // The instruments' controls live on the paint box; the page display and
  // the instruments ask the window through these hooks.
  InstallGadgetControls(PaintBox);
  InstallPageDisplay(PageSelect, PaintBox);
  InstallLineTools(this, PaintBox);
  InstallInstrumentInput(this);
  InstallChartWindows(this);
  MainWindows().annotate = [this] {
    if (SystemLogPath().empty()) ShowMessageBox("No System log configured", kMbStyleOk);
    else OpenAnnotateForm(this, SystemLogFile());
  };
  InstallTariffWindow();
  GadgetEnv().trayMinimised = [] { return TrayMinimisedFlag; };
  GadgetEnv().layoutBusy = [] { return LayoutBusy > 0; };
  GadgetEnv().restoreFromTray = [] {
    if (the_MainForm) the_MainForm->RestoreFromTray();
  };
  ConfigServices().redrawPage = [] { RedrawPage(); };

  // Started at log-in ("-A"): wait for the desktop to settle. A QEL file's name holding "-A" (plant-A.qel) is a file,
  // not the option.
  if (arguments.size() > 1 && arguments[1].contains(QStringLiteral("-A")) &&
      FileExtension(arguments[1].toStdString()) != ".qel")
    DelayedStart();
  // Busy while starting; numbers are read and written in the C locale.
  SetBusy(true);
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  // The application's event filter, shortcuts and power notices.
  qApp->installEventFilter(this);
  hooksInstalled_ = true;
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &TMainForm::LeaveFullScreen);
  new PowerWatcher(this);
  StartClocks();
  // The LED bar, then the services whose LEDs it shows and the folders.
  LEDGroupBox = BuildLedBar(this);
  LEDGroupBox->setObjectName(QStringLiteral("LEDGroupBox"));
  ToolBar->addWidget(LEDGroupBox);
  connect(LEDGroupBox, &LedBar::NodeLedClicked, this, &TMainForm::NodeLEDMouseDown);
  StartFolders();
  // The configuration commands and every subsystem at its defaults.
  InstallConfigCommands(*this);
  InstallSystemConfig();
  ArrangeToolBar();
  StartSubsystems();
  InitScriptRunner();
  InstallNodeWindows(this);
  // Closing goes through File > Exit only. The flags are set before the
  // window is first shown: changing them later hides the window, and one
  // hidden and shown again while the window manager is still taking it on
  // may be left unmapped.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinMaxButtonsHint) &
                 ~Qt::WindowCloseButtonHint);
  frameWatch_ = new QTimer(this);
  frameWatch_->setInterval(100);
  connect(frameWatch_, &QTimer::timeout, this, &TMainForm::CheckFrame);
  resize(1024, 768);
  show();
  WatchFrame();
  // A box of the start-up (a damaged file, a folder that cannot be written)
  // waits until the run loop and the web server go, so that a remote
  // operator sees it on the screen picture and answers it as any other.
  std::optional<QueueMessageBoxes> startUpBoxes;
  startUpBoxes.emplace();
  // The settings file, and the option ticks and tray that follow it.
  LoadSaveIni(Direction::Load);
  SyncOptionTicks();
  if (TrayIcon) {
    TrayIcon->setToolTip(QString::fromLatin1(AgentText));
    TrayIcon->show();
  }
  // The first call of the tick only advances its call counter.
  tick();
  std::vector<std::string> args;
  for (const QString& a : arguments) args.push_back(a.toStdString());
  NoteArguments(args);
  // The QEL file, autostart tick and full screen.
  if (!QelFilePath.empty()) LoadCurrentConfig();
  Options.StartWithWindows = IsAutoStart();
  SyncOptionTicks();
  if (Options.StartInFullScreen.load()) EnterFullScreen();
  // The run loop.
  connect(Timer, &QTimer::timeout, this, &TMainForm::tick);
  Timer->start();
  // Remote clicks, the web server, the update check; the window laid out
  // and the current page shown; started.
  InstallRemoteClick(this);
  CreateWebServer();
  startUpBoxes.reset();
  StartUpdateCheckThread();
  LayoutBusy = 0;
  LayoutMainWindow();
  FillPageList();
  ShowPage(CurrentPage);
  SetBusy(false);
  AppStarted = true;
  if (stopRequested_) QTimer::singleShot(0, this, &TMainForm::ShutDown);
}

TMainForm::~TMainForm() {
  if (Timer) Timer->stop();
  if (hooksInstalled_) qApp->removeEventFilter(this);
  resizeAttached_ = false;
  if (the_MainForm == this) {
    RemovePageDisplay();
    RemoveGadgetControls();
    GadgetEnv().trayMinimised = nullptr;
    GadgetEnv().layoutBusy = nullptr;
    GadgetEnv().restoreFromTray = nullptr;
    the_MainForm = nullptr;
    SetDialogHome(nullptr, nullptr);
  }
}

void TMainForm::DelayedStart() {
  // Started at log-in: wait in the tray for the desktop to settle.
  if (TrayIcon) {
    TrayIcon->show();
    hide();
  } else {
    showMinimized();
  }
  for (int i = 0; i < 600; ++i) {
    if (StopSignalPending()) {
      ReleaseSingleInstance();
      std::_Exit(0);
    }
    QThread::msleep(100);
  }
  RestoreFromTray();
}

MainWindowHooks& MainWindows() {
  static MainWindowHooks hooks;
  return hooks;
}

void InstallNodeWindows(QWidget* window) {
  const QPointer<QWidget> owner(window);  // the hooks outlive a closed window
  MainWindows().nodeConfig = [owner] { OpenNodeConfigDialog(owner.data()); };
  MainWindows().commsWindow = [owner] { ShowCommsWindow(owner.data(), 0, true); };
  MainWindows().commsNode = [owner](int node) { ShowCommsWindow(owner.data(), node, false); };
  MainWindows().rawData = [owner](int node) { (new TViewData(owner.data(), node))->show(); };
  MainWindows().nodeData = [owner](int node) {
    // Newest first: the window the user opened last for the node.
    for (TViewData* w : ViewDataWindows()) {
      if (w->Box->currentIndex() != node || !w->isVisible()) continue;
      if (w->isMinimized()) w->showNormal();
      BringToFront(w);
      w->activateWindow();
      return;
    }
    (new TViewData(owner.data(), node))->show();
  };
}

namespace {

// The menu items of Edit, View and Help, with their rights masks; File and
// Options are built with the configuration commands.
const MenuItemInfo kMenuItems[] = {
    {"Em_System", "&System Config", 15},
    {"Em_FH_Config", "&Monitoring Node Config", 15},
    {"Em_QEL_Events", "&QEL Events", 3},
    {"Em_FH_Events", "&Fieldhub Events", 3},
    {"Em_PageConfiguration", "&Page Configuration", 7},
    {"Vm_SystemLog", "System &Log", 15},
    {"Vm_Debug_Log", "Debug Log", 15},
    {"Vm_Messages", "&Comms Window", 1},
    {"Vm_RawData", "&Raw Data Window", 1},
    {"Vm_SummarySheet", "Configuration &Summary", 1},
    {"Vm_QELFile", "&QEL Configuration File", 0},  // EditTextFile asks for 15
    {"Vm_QELiniFile", "QEL &ini File", 15},
    {"Vm_Refresh", "&Refresh", 0},
    {"Hm_Help", "&Help", 0},
    {"Hm_WebSite", "&WebSite", 0},
};

const MenuItemInfo& MenuItemNamed(const char* name) {
  for (const MenuItemInfo& m : kMenuItems)
    if (m.name == name) return m;
  static const MenuItemInfo none{"", "", 0};
  return none;
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

// A page of the web site, or the help pages shipped with the program when
// no web site is set.
void OpenSitePage(const char* page) {
  const std::string site = UpdateSite();
  if (!site.empty()) OpenUrl(site + page);
  else OpenFileInBrowser("help\\index.html");
}

}  // namespace

std::vector<MenuItemInfo> TMainForm::MenuTable() { return {std::begin(kMenuItems), std::end(kMenuItems)}; }

QAction* TMainForm::MenuAction(const std::string& name) const { return findChild<QAction*>(Q(name)); }

void TMainForm::ConnectCommand(QAction* a, const char* name, int rights, std::function<void()> command) {
  a->setObjectName(QString::fromLatin1(name));
  a->setProperty("rights", rights);
  if (command)
    connect(a, &QAction::triggered, this, [rights, command = std::move(command)] {
      if (rights > 0 && !RequirePrivilege(rights)) return;
      command();
    });
}

void TMainForm::BuildMenus() {
  auto top = [this](const char* title, const char* keys) {
    QMenu* m = menuBar()->addMenu(QString::fromLatin1(title));
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    connect(shortcut, &QShortcut::activated, this, [this, m] {
      if (menuBar()->isVisible()) menuBar()->setActiveAction(m->menuAction());
    });
    return m;
  };
  FileMenu = top("&File", "Ctrl+F");
  Fm_Exit = FileMenu->addAction(QStringLiteral("&Exit"));
  Fm_Exit->setObjectName(QStringLiteral("Fm_Exit"));
  connect(Fm_Exit, &QAction::triggered, this, &TMainForm::Fm_ExitClick);

  EditMenu = top("&Edit", "Ctrl+E");
  auto item = [this](QMenu* menu, const char* name, std::function<void()> command) {
    const MenuItemInfo& m = MenuItemNamed(name);
    QAction* a = menu->addAction(Q(m.caption));
    ConnectCommand(a, name, m.rights, std::move(command));
    return a;
  };
  Em_System = item(EditMenu, "Em_System", [] { Call(MainWindows().systemConfig); });
  Em_FH_Config = item(EditMenu, "Em_FH_Config", [] { Call(MainWindows().nodeConfig); });
  EventForms().pickScriptFile = PickScriptFile;
  Em_QEL_Events = item(EditMenu, "Em_QEL_Events",
                       [this] { MainWindows().qelEvents ? MainWindows().qelEvents() : OpenEventsDialog(this); });
  Em_FH_Events = item(EditMenu, "Em_FH_Events", [this] {
    MainWindows().fieldhubEvents ? MainWindows().fieldhubEvents() : OpenFieldhubEventsDialog(this);
  });
  Em_PageConfiguration = item(EditMenu, "Em_PageConfiguration", [this] { OpenPageNames(this); });

  ViewMenu = top("&View", "Ctrl+V");
  Vm_SystemLog = item(ViewMenu, "Vm_SystemLog", [] { ViewTextFile(SystemLogFile()); });
  Vm_Debug_Log = item(ViewMenu, "Vm_Debug_Log", [] { ViewTextFile("log_files\\Debug.log"); });
  Vm_Messages = item(ViewMenu, "Vm_Messages", [] { Call(MainWindows().commsWindow); });
  Vm_RawData = item(ViewMenu, "Vm_RawData", [] {
    if (MainWindows().rawData) MainWindows().rawData(0);
  });
  Vm_SummarySheet = item(ViewMenu, "Vm_SummarySheet", [this] { Vm_SummarySheetClick(); });
  Vm_QELFile = item(ViewMenu, "Vm_QELFile", [this] { EditTextFile(QelFilePath); });
  Vm_QELiniFile = item(ViewMenu, "Vm_QELiniFile", [this] { EditTextFile("qel.ini"); });
  Vm_Refresh = item(ViewMenu, "Vm_Refresh", [] { RedrawPage(); });

  OptionsMenu = top("&Options", "Ctrl+O");
  QMenu* options = OptionsMenu;
  Op_CheckUpdates = AddTick(options, "Check Updates", Options.CheckUpdates);
  Op_ShowExitForm = AddTick(options, "Show Exit Form", Options.ShowExitForm);
  Op_AllowSpoofData = AddTick(options, "Allow Spoof Data", Options.AllowSpoofData);
  Op_Transparent = AddTick(options, "Transparent Forms", Options.Transparent);
  Op_LogTCPErrors = AddTick(options, "Log TCP Errors", Options.LogTcpErrors);
  Op_PrePopulate = AddTick(options, "Pre populate charts", Options.PrePopulateCharts);
  Op_BaselineOnFail = AddTick(options, "Baseline on Comms Fail", Options.BaselineOnCommsFail);
  Op_MultiLevelBackups = AddTick(options, "Multi Level Backups", Options.MultiLevelBackups);
  Op_ChangePageOnAlarm = AddTick(options, "Change page on alarm", Options.ChangePageOnAlarm);
  Op_StartInFullScreen = AddTick(options, "Start in Fullscreen", Options.StartInFullScreen);
  Op_StartWithWindows = AddTick(options, "Start With Windows", Options.StartWithWindows);
  connect(Op_StartWithWindows, &QAction::triggered, this, [](bool on) { SetAutoStart(on); });
  Op_Debug_Log = AddTick(options, "Debug Log", Options.DebugLog);
  Op_UseVirtualFieldhubs = AddTick(options, "Use Virtual Fieldhubs", Options.UseVirtualFieldhubs);
  Op_TouchScreen = AddTick(options, "Touch Screen Mode", Options.TouchScreen);

  HelpMenu = top("&Help", "Ctrl+H");
  Hm_Help = item(HelpMenu, "Hm_Help", [this] { HelpClick(); });
  Hm_WebSite = item(HelpMenu, "Hm_WebSite", [this] { WebSiteClick(); });
}

void TMainForm::BuildToolBar() {
  ToolBar = addToolBar(QStringLiteral("ToolBar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  auto button = [this](QStyle::StandardPixmap icon, const char* name, const char* hint, int rights,
                       std::function<void()> command) {
    QAction* a = ToolBar->addAction(style()->standardIcon(icon), QString());
    a->setToolTip(QString::fromLatin1(hint));
    ConnectCommand(a, name, rights, std::move(command));
    return a;
  };
  // Save and Open are the configuration commands' (they ask for their rights).
  SaveButton = button(QStyle::SP_DialogSaveButton, "SaveButton", "Save Config File", 7, nullptr);
  SaveButton->setEnabled(false);
  OpenButton = button(QStyle::SP_DialogOpenButton, "OpenButton", "Open Config File", 7, nullptr);
  AnnotateButton = button(QStyle::SP_FileDialogDetailedView, "AnnotateButton", "Annotate Logs", 1,
                          [this] { AnnotateButtonClick(); });
  CaptureButton =
      button(QStyle::SP_DesktopIcon, "CaptureButton", "Screen Capture", 0, [this] { CaptureButtonClick(); });
  HelpButton = button(QStyle::SP_DialogHelpButton, "HelpButton", "Help", 0, [this] { HelpClick(); });
  WebButton = button(QStyle::SP_DriveNetIcon, "WebButton", "QEL Web Site", 0, [this] { WebSiteClick(); });
  FullScreenButton = button(QStyle::SP_TitleBarMaxButton, "FullScreenButton", "Full Screen button", 0,
                            [this] { FullScreenButtonClick(); });
  CycleButton =
      button(QStyle::SP_BrowserReload, "CycleButton", "Cycle through tabs", 0, [this] { CycleButtonClick(); });
  CycleButton->setCheckable(true);
  LeftButton = button(QStyle::SP_ArrowLeft, "LeftButton", "Tab Left", 0, [this] { LeftButtonClick(); });
  RightButton = button(QStyle::SP_ArrowRight, "RightButton", "Tab Right", 0, [this] { RightButtonClick(); });
  PageSelect = MakeCombo(this, "PageSelect");
  PageSelect->setToolTip(QStringLiteral("Page Select"));
  PageSelect->setMaxVisibleItems(30);
  PageSelect->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  PageSelect->setMinimumContentsLength(18);
  PageSelect->setFocusPolicy(Qt::NoFocus);
  ToolBar->addWidget(PageSelect);
  Www = new WwwLed(this);
  Www->setObjectName(QStringLiteral("WWW"));
  Www->setToolTip(QStringLiteral("WWW Client/Server Activty"));
  ToolBar->addWidget(Www);
}

void TMainForm::ArrangeToolBar() {
  // The configuration commands add the Login button before the LED panel;
  // it belongs between Full Screen and Cycle.
  ConfigCommands* commands = TheConfigCommands();
  if (!commands) return;
  if (QAction* login = commands->LoginButton) {
    ToolBar->removeAction(login);
    ToolBar->insertAction(CycleButton, login);
  }
  connect(OpenButton, &QAction::triggered, commands, &ConfigCommands::Fm_OpenClick);
}

void TMainForm::SyncOptionTicks() {
  const std::pair<QAction*, std::atomic<bool>*> ticks[] = {
      {Op_CheckUpdates, &Options.CheckUpdates},
      {Op_ShowExitForm, &Options.ShowExitForm},
      {Op_AllowSpoofData, &Options.AllowSpoofData},
      {Op_Transparent, &Options.Transparent},
      {Op_LogTCPErrors, &Options.LogTcpErrors},
      {Op_PrePopulate, &Options.PrePopulateCharts},
      {Op_BaselineOnFail, &Options.BaselineOnCommsFail},
      {Op_MultiLevelBackups, &Options.MultiLevelBackups},
      {Op_ChangePageOnAlarm, &Options.ChangePageOnAlarm},
      {Op_StartInFullScreen, &Options.StartInFullScreen},
      {Op_StartWithWindows, &Options.StartWithWindows},
      {Op_Debug_Log, &Options.DebugLog},
      {Op_UseVirtualFieldhubs, &Options.UseVirtualFieldhubs},
      {Op_TouchScreen, &Options.TouchScreen},
  };
  for (const auto& [action, flag] : ticks) {
    if (!action) continue;
    const QSignalBlocker block(action);
    action->setChecked(flag->load());
  }
}

void TMainForm::tick() {
  if (!loop_) return;
  // A box asked for below (by a step, or for an exception) shows once this
  // handler has returned: the tick never waits for an answer.
  const QueueMessageBoxes noWaiting;
  try {
    loop_->Timer();
  } catch (const std::exception& e) {
    TApplication::HandleAppException(e.what());
  }
}

void TMainForm::HandleStopSignal() {
  while (StopSignalPending()) {
  }
  if (!AppStarted.load()) {
    stopRequested_ = true;  // runs once start-up has finished
    return;
  }
  ShutDown();
}

void TMainForm::Fm_ExitClick() {
  if (ShuttingDown.load() || !RequirePrivilege(7)) return;
  if (Options.ShowExitForm.load() && ShowMessageBox("QEL Shut-Down!\nAre You Sure?", kMbStyleYesno) != kMbResultYes)
    return;
  ShutDown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The program ends only through ShutDown, whichever way the request came.
  if (ShuttingDown.load()) {
    event->accept();
    return;
  }
  event->ignore();
  Fm_ExitClick();
}

void TMainForm::ShutDown() {
  if (ShuttingDown.load() || !AppStarted.load()) return;
  // Begun at once: from here a box or file dialog answers at once, as left
  // unanswered, and so does one that is on show when it ends below.
  SetBusy(true);
  BeginShutDown();
  FinishShutDown();
}

void TMainForm::FinishShutDown() {
  // A stop signal that comes while a dialog or menu waits is handled inside
  // that dialog's loop, above the code that opened it: a script window or an
  // instrument deleted now would take the dialog and its caller with it.
  // They are ended first, and the rest comes back once every handler has
  // returned to the main loop, so that nothing below it still works on what
  // the close deletes (for at most 5 s: one that keeps coming back is not
  // waited for).
  const bool modal = EndModalLoops();
  if ((modal || t_eventDepth > 1) && ++modalWaits_ < 500) {
    QTimer::singleShot(10, this, &TMainForm::FinishShutDown);
    return;
  }
  StopScreenCapture();  // before the server's folder goes
  if (hooksInstalled_) {
    qApp->removeEventFilter(this);
    hooksInstalled_ = false;
  }
  Timer->stop();
  disconnect(Timer, nullptr, this, nullptr);
  RemoveAlarmPopups();  // pop-ups still open are windows nothing else frees
  StopServices();
  SetBusy(false);
  FreeLocks();
  // exit(), not quit(): quit() first asks every window to close.
  QCoreApplication::exit(0);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = EventTypeOf(event);
  if (type == QEvent::MouseMove) NoteUserActivity();
  // The page area changes again when scroll bars come or go as the page is
  // fitted to it (a page larger than the new area shows them until then):
  // the page follows, so no strip of the bars' width is left unpainted.
  if (ScrollBox && watched == ScrollBox->viewport() && type == QEvent::Resize && PaintBox)
    FitPaintBox(ScrollBox->viewport()->size() - QSize(5, 5));
  // The page area around the paint box routes its clicks like the paint box.
  if (ScrollBox && watched == ScrollBox->viewport() && PaintBox &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove)) {
    auto* e = static_cast<QMouseEvent*>(event);
    const QPointF at = PaintBox->mapFrom(ScrollBox->viewport(), e->position().toPoint());
    QMouseEvent mapped(type, at, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
    if (type == QEvent::MouseButtonPress) PageMouseDown(&mapped);
    if (type == QEvent::MouseButtonRelease) PageMouseUp(&mapped);
    if (type == QEvent::MouseMove) PageMouseMove(&mapped);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::NodeLEDMouseDown(int node, Qt::MouseButton button) {
  if (!RequirePrivilege(1)) return;
  if (button == Qt::LeftButton) {
    if (MainWindows().nodeData) MainWindows().nodeData(node);
    else if (MainWindows().rawData) MainWindows().rawData(node);
  } else if (button == Qt::RightButton) {
    if (MainWindows().commsNode) MainWindows().commsNode(node);
    else Call(MainWindows().commsWindow);
  }
}

// ---- tool bar commands ----

void TMainForm::CaptureButtonClick() {
  if (!RequirePrivilege(1)) return;
  if (CaptureFormToJpeg(this, "tmp.jpg", false, 100)) OpenWithShell("tmp.jpg");
  else ShowMessageBox("Error creating Screen Dump", kMbStyleOk);
}

void TMainForm::CycleButtonClick() {
  if (RequirePrivilege(1)) PageCycling = !PageCycling;
  // Refused, the button goes back to the state cycling is in.
  const QSignalBlocker block(CycleButton);
  CycleButton->setChecked(PageCycling);
}

void TMainForm::LeftButtonClick() {
  if (!RequirePrivilege(1)) return;
  PageCycling = false;
  StepPage(true);
}

void TMainForm::RightButtonClick() {
  if (!RequirePrivilege(1)) return;
  PageCycling = false;
  StepPage(false);
}

void TMainForm::AnnotateButtonClick() { Call(MainWindows().annotate); }

void TMainForm::HelpClick() { OpenSitePage("/qel/help/"); }

void TMainForm::WebSiteClick() { OpenSitePage(""); }

void TMainForm::Vm_SummarySheetClick() {
  const int width = ScrollBox ? ScrollBox->viewport()->width() : 0;
  const std::string path = BuildSummarySheet(width, [](std::string& html) { WriteEventsHtml(html); });
  if (!path.empty()) OpenFileInBrowser(path);
}

void TMainForm::EditTextFile(const std::string& path) {
  if (path.empty() || !RequirePrivilege(15)) return;
  static const char* const kEditable[] = {".qel", ".ini", ".trf", ".qsa", ".qcs", ".inc", ".dmi", ".txt"};
  const std::string ext = FileExtension(path);
  for (const char* e : kEditable) {
    if (ext == e) {
      // The outside editor gets the file as one argument; no shell sees it.
      ::EditTextFile(AbsolutePath(path));
      LogSystem("Script " + path + " Edited");
      return;
    }
  }
  ShowMessageBox("Cannot edit that file type!", kMbStyleOk);
}

bool TMainForm::TrayMinimised() { return TrayMinimisedFlag; }

void TMainForm::RestoreFromTray() {
  if (!TrayMinimisedFlag && !isMinimized() && isVisible()) return;
  showNormal();
  raise();
  activateWindow();
  if (TrayMinimisedFlag) {
    TrayMinimisedFlag = false;
    ShowPageGadgets();
  }
}

bool TMainForm::CaptureScreen(const std::string& path, bool progressive, int quality) {
  // Encoded and written off the tick; the server serves the previous
  // picture meanwhile.
  return StartScreenCapture(path, progressive, quality);
}

void TMainForm::AskNewerVersion() {
  const std::string page = DownloadPage();
  ShowMessageBoxThen("A newer version of QEL is available at\n" + page + "\nGo there now?", kMbStyleYesno,
                     [page](int answer) {
                       if (answer == kMbResultYes) OpenUrl(page);
                     });
}

void TMainForm::UpdateCaption() {
  std::string text = " " + LongDateTimeText(CurrentTime, true);
  if (text.size() >= 3) text.resize(text.size() - 3);
  text += std::string(" ") + AgentText;
  const std::string name = FileNameOnly(QelFilePath);
  const std::string base = name.substr(0, name.find('.'));
  text += " " + base + ":" + std::to_string(CurrentPage) + " " + UserStatusText();
  const QString caption = Q(text);
  if (windowTitle() != caption) setWindowTitle(caption);
  // Cycling is also switched off by clicks on the page and by scripts.
  if (CycleButton && CycleButton->isChecked() != PageCycling) {
    const QSignalBlocker block(CycleButton);
    CycleButton->setChecked(PageCycling);
  }
}

void TMainForm::StepPageForward() { StepPage(false); }

void HandlePowerBroadcast(int eventCode) {
  switch (eventCode) {
    case kPowerSuspend:
      LogSystem("Windows is suspending operation");
      LogOffUser();
      FlushAllQueues();
      break;
    case kPowerResumeCritical:
    case kPowerResume: LogSystem("Resuming after suspension"); break;
    case kPowerBatteryLow: LogSystem("Battery Power Low"); break;
    case kPowerStatusChange:
    case kPowerOemEvent: LogSystem("Power Status has changed"); break;
    default: break;
  }
}

int RunQel(int argc, char** argv) {
  auto screen = std::make_unique<HeadlessScreen>();
  TApplication app(argc, argv);
  screen.reset();
  QApplication::setApplicationName(QStringLiteral("QEL"));
  PumpServices().pump = QtMessagePump;
  InstallMessageBox();
  InstallBusyCursor();
  InstallSoundPlayer();
  int code = 0;
  try {
    auto* form = new TMainForm(QCoreApplication::arguments());
    if (AppStarted.load()) code = app.exec();
    delete form;
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), kMbStyleOk);
  }
  return code == 0 ? 0 : code;
}
