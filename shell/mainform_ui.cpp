/*
 * Runs the main window from start-up to exit. RunQel installs the message pump, message box and
 * other hooks, builds the form and enters the event loop only if the constructor reached its end,
 * which AppStarted records. The constructor works in a fixed order: single-instance check,
 * controls, locks and paths, settings, then the QEL file, and last the 50 ms timer whose tick
 * drives RunLoop. Stop signals, the Exit menu and window closing all lead to ShutDown, which
 * undoes this and ends the event loop. LayoutBusy and AppStarted hold back layout and shut-down
 * while start-up is still running.
 */
#include "shell/mainform_ui.h"

#include "events/events.h"
#include "nodes/monitor.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"
#include "pages/drag.h"
#include "pages/lines.h"
#include "platform/home.h"
#include "platform/instance.h"
#include "platform/pump.h"
#include "shell/appstate.h"
#include "shell/busy_cursor_ui.h"
#include "shell/capture_ui.h"
#include "shell/config.h"
#include "shell/configmenu_ui.h"
#include "nodes/nodefile.h"
#include "shell/fileutil.h"
#include "shell/httpslots.h"
#include "shell/ledbar.h"
#include "shell/ledbar_ui.h"
#include "shell/locks.h"
#include "shell/logs.h"
#include "shell/mbox_ui.h"
#include "shell/msgbox.h"
#include "shell/options.h"
#include "shell/power_ui.h"
#include "shell/ossvc.h"
#include "shell/sms.h"
#include "shell/sound_ui.h"
#include "shell/users.h"
#include "shell/webserver.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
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

#include <clocale>
#include <cstdlib>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

TMainForm* the_MainForm = nullptr;
bool TrayMinimisedFlag = false;
// A counter and not a flag, so that nested holds add up. While it is above 0, resizeEvent does no
// layout.
int LayoutBusy = 0;

namespace {

// Index 0 is the read end and index 1 the write end; -1 means the pipe has not been made yet.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed: no
// logging, locking or Qt here. A full pipe loses the byte, which does no harm because the bytes
// already waiting report the stop.
void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP reach the main thread through a pipe, so the
// orderly shut-down runs there.
bool InstallStopSignals() {
  // An existing pipe is kept on a second call. O_NONBLOCK lets StopSignalPending return at once
  // when nothing waits and keeps the handler from blocking; O_CLOEXEC keeps the pipe out of
  // programs started with exec.
  if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  // Writing to a connection the other end has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Takes one byte per call, so after three signals it returns true three times and then false. Call
// it in a loop to empty the pipe.
bool StopSignalPending() {
  char c;
  return g_signalPipe[0] >= 0 && read(g_signalPipe[0], &c, 1) == 1;
}

// Lets timers, sockets and repaints proceed while code waits. Clicks and keys stay queued until
// the normal event loop runs, so the user can't start a new action in the middle of the wait.
void QtMessagePump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The catch-all for exceptions escaping any handler or the tick.
class TApplication : public QApplication {
 public:
  // QApplication keeps a reference to argc, so the caller's variable must live as long as this
  // object.
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  // Events are delivered to their receivers through here, and Qt does not support exceptions
  // passing through its event loop. One caught here is reported, the event counts as not handled,
  // and the program runs on.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      HandleAppException(e.what());
    } catch (...) {
      HandleAppException("");
    }
    return false;
  }
  // Ends a drag in progress before the message appears. Static so that tick can use it without the
  // application object.
  static void HandleAppException(const std::string& message) {
    CancelDrag();
    LogAndShowMessage(message, MB_STYLE_OK);
  }
};

// Ties a menu tick to an option. The flag is captured by reference and must outlive the action.
// The start value is set before connecting, so it is not written back.
QAction* AddTick(QMenu* menu, const char* caption, std::atomic<bool>& flag) {
  QAction* a = menu->addAction(QString::fromLatin1(caption));
  a->setCheckable(true);
  a->setChecked(flag.load());
  QObject::connect(a, &QAction::toggled, [&flag](bool on) { flag = on; });
  return a;
}

}  // namespace

// Leaves early, with AppStarted still false, when another instance holds the lock; RunQel then
// deletes the form without entering the event loop.
TMainForm::TMainForm(const QStringList& arguments) {
  // 1-2: the window's controls; nothing is read or written before the
  // single-instance check.
  the_MainForm = this;
  AppStarted = false;
  TrayMinimisedFlag = false;
  LayoutBusy = 1;
  setWindowTitle(QString::fromLatin1(AgentText));
  setAttribute(Qt::WA_DeleteOnClose, false);

  // 3: single instance
  if (!AcquireSingleInstance()) {
    ShowMessageBox("QEL is already running\non this machine", MB_STYLE_OK);
    return;
  }
  MarkMainThread();
  InstallStopSignals();
  // Needs a running event loop to fire. While the constructor pumps messages it can fire too
  // early, which HandleStopSignal covers by postponing the stop.
  signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, &TMainForm::HandleStopSignal);

  loop_ = std::make_unique<RunLoop>(*this);
  BuildMenus();
  ToolBar = addToolBar(QStringLiteral("ToolBar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  SaveButton = ToolBar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QString());
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  SaveButton->setToolTip(QStringLiteral("Save Config File"));
  SaveButton->setEnabled(false);
  Www = new WwwLed(this);
  Www->setObjectName(QStringLiteral("WWW"));
  Www->setToolTip(QStringLiteral("WWW Client/Server Activty"));
  ToolBar->addWidget(Www);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  PaintBox = new QWidget;
  PaintBox->setObjectName(QStringLiteral("PaintBox"));
  ScrollBox->setWidget(PaintBox);
  setCentralWidget(ScrollBox);
  Timer = new QTimer(this);
  Timer->setInterval(50);
  // Without a system tray TrayIcon is not created, so later uses must test it.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon = new QSystemTrayIcon(this);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this] { RestoreFromTray(); });
  }

  // 4-5
  if (arguments.size() > 1 && arguments[1].contains(QStringLiteral("-A"))) DelayedStart();
  // 6-7
  SetBusy(true);
  // QApplication adopts the user's locale on Unix. With a decimal comma, C functions would read
  // "1.5" as 1 and write it as "1,5", so numbers are set back to the point form.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  // 8: application hooks
  qApp->installEventFilter(this);
  hooksInstalled_ = true;
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &TMainForm::LeaveFullScreen);
  new PowerWatcher(this);
  // 9-10
  CreateLocks();
  CurrentTime = LocalNow();
  DecodeDateTime(CurrentTime, CurrentParts);
  StartTime = StandardTime();
  DecodeDateTime(Uptime(), UptimeParts);
  // 11
  LEDGroupBox = BuildLedBar(this);
  LEDGroupBox->setObjectName(QStringLiteral("LEDGroupBox"));
  ToolBar->addWidget(LEDGroupBox);
  connect(LEDGroupBox, &LedBar::NodeLedClicked, this, &TMainForm::NodeLEDMouseDown);
  BindHttpSlots();
  ResetUsers();
  InitPaths();
  SeedProgramHome(OsProgramHome(), ShippedHomeFolder());
  // 12: the private temporary folder, emptied
  TempFolder = ToBackslashes(TempParentFolder()) + "\\" + PrivateTempFolderName();
  if (MakePrivateFolder(OsPath(TempFolder))) {
    DeleteTree(TempFolder, false);
  } else {
    // Someone else's folder or a link stands there: use a fresh one instead.
    LogSystem("Temporary folder " + TempFolder + " is not private");
    // mkdtemp replaces the six X in place with a unique ending and creates the folder for this
    // user alone. It needs a writable buffer, hence the named string. If it fails, TempFolder is
    // left empty.
    std::string fresh = TempParentFolder() + "/qeltmp-XXXXXX";
    TempFolder = mkdtemp(fresh.data()) ? ToBackslashes(fresh) : std::string();
  }
  ServerFolder = TempFolder + "\\qelserver";
  CreateFolders(ServerFolder);
  // 13
  if (DirectoryExistsApp("scripts\\NVS") && !DirectoryExistsApp("NVS")) MoveFolder("scripts\\NVS", "NVS");
  InstallConfigCommands(*this);
  // Registered before the QEL file is opened further down.
  RegisterConfigSection(CONFIG_NODES, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
  // 14
  ResetDefaults();
  InitLines();
  InitEvents();
  InitSerialPorts();
  ResetViewDataList();
  // 15
  resize(1024, 768);
  show();
  // 16-17
  LoadSaveIni(false);
  SyncOptionTicks();
  if (TrayIcon) TrayIcon->setToolTip(QString::fromLatin1(AgentText));
  // 18: this call only advances the call counter
  tick();
  // 19
  std::string started = std::string("Started ") + AgentText;
  for (int i = 1; i < arguments.size(); ++i) {
    const std::string arg = arguments[i].toStdString();
    started += arg;
    // With several .qel arguments the last one wins: "a.qel b.qel" opens b.
    if (FileExtension(arg) == ".qel") QelFilePath = NormalisePath(arg);
  }
  LogSystem(started);
  // 20: closing goes through File > Exit only. A change of window flags
  // hides the window, so it is shown again.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinMaxButtonsHint) & ~Qt::WindowCloseButtonHint);
  show();
  // 21-23
  if (!QelFilePath.empty()) LoadCurrentConfig();
  // The state reported by the system replaces the value from the settings, and the ticks are then
  // brought into line again.
  Options.StartWithWindows = IsAutoStart();
  SyncOptionTicks();
  if (Options.StartInFullScreen.load()) EnterFullScreen();
  // 24
  connect(Timer, &QTimer::timeout, this, &TMainForm::tick);
  Timer->start();
  // 25-29
  CreateWebServer();
  StartUpdateCheckThread();
  LayoutBusy = 0;
  LayoutMainWindow();
  SetBusy(false);
  AppStarted = true;
  // A stop that came during start-up is run by a zero timer, once exec is running. Called directly
  // here, its exit() would have no event loop to end.
  if (stopRequested_) QTimer::singleShot(0, this, &TMainForm::ShutDown);
}

// Also runs after an early return from the constructor and after ShutDown, so each step checks
// whether there is something to undo.
TMainForm::~TMainForm() {
  if (Timer) Timer->stop();
  if (hooksInstalled_) qApp->removeEventFilter(this);
  if (the_MainForm == this) the_MainForm = nullptr;
}

void TMainForm::DelayedStart() {
  // Started at log-in: wait in the tray for the desktop to settle.
  if (TrayIcon) {
    TrayIcon->show();
    hide();
  } else {
    showMinimized();
  }
  // 600 waits of 100 ms make one minute. No events are processed meanwhile, so the socket notifier
  // can't fire and the pipe is polled, which answers a stop within about 100 ms.
  for (int i = 0; i < 600; ++i) {
    if (StopSignalPending()) {
      // _Exit skips destructors and exit handlers, so the instance lock is given back by hand
      // first.
      ReleaseSingleInstance();
      std::_Exit(0);
    }
    QThread::msleep(100);
  }
  RestoreFromTray();
}

void TMainForm::BuildMenus() {
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  Fm_Exit = FileMenu->addAction(QStringLiteral("&Exit"));
  connect(Fm_Exit, &QAction::triggered, this, &TMainForm::Fm_ExitClick);
  EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  ViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  OptionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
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
  // Uses triggered, which only a user's choice fires, and not toggled, which setChecked fires too.
  // Loading the settings therefore doesn't change the auto-start entry.
  connect(Op_StartWithWindows, &QAction::triggered, this, [](bool on) { SetAutoStart(on); });
  Op_Debug_Log = AddTick(options, "Debug Log", Options.DebugLog);
  Op_UseVirtualFieldhubs = AddTick(options, "Use Virtual Fieldhubs", Options.UseVirtualFieldhubs);
  Op_TouchScreen = AddTick(options, "Touch Screen Mode", Options.TouchScreen);
  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
}

void TMainForm::SyncOptionTicks() {
  const std::pair<QAction*, std::atomic<bool>*> ticks[] = {
      {Op_CheckUpdates, &Options.CheckUpdates},       {Op_ShowExitForm, &Options.ShowExitForm},
      {Op_AllowSpoofData, &Options.AllowSpoofData},   {Op_Transparent, &Options.Transparent},
      {Op_LogTCPErrors, &Options.LogTcpErrors},       {Op_PrePopulate, &Options.PrePopulateCharts},
      {Op_BaselineOnFail, &Options.BaselineOnCommsFail}, {Op_MultiLevelBackups, &Options.MultiLevelBackups},
      {Op_ChangePageOnAlarm, &Options.ChangePageOnAlarm}, {Op_StartInFullScreen, &Options.StartInFullScreen},
      {Op_StartWithWindows, &Options.StartWithWindows}, {Op_Debug_Log, &Options.DebugLog},
      {Op_UseVirtualFieldhubs, &Options.UseVirtualFieldhubs}, {Op_TouchScreen, &Options.TouchScreen},
  };
  for (const auto& [action, flag] : ticks) {
    if (!action) continue;
    // Keeps toggled from firing, so copying the flags to the menu doesn't write them back.
    const QSignalBlocker block(action);
    action->setChecked(flag->load());
  }
}

// Called by the timer and once directly by the constructor. That direct call does not pass through
// TApplication::notify, so without this catch an exception from the loop would abort start-up.
void TMainForm::tick() {
  if (!loop_) return;
  try {
    loop_->Timer();
  } catch (const std::exception& e) {
    TApplication::HandleAppException(e.what());
  }
}

void TMainForm::HandleStopSignal() {
  // Empties the pipe, or the notifier would fire again for each byte left.
  while (StopSignalPending()) {
  }
  if (!AppStarted.load()) {
    stopRequested_ = true;  // runs once start-up has finished
    return;
  }
  ShutDown();
}

// Reached from the menu and from closeEvent. It asks for privilege 7 and, if the option is set,
// for confirmation; a stop signal goes straight to ShutDown and skips both.
void TMainForm::Fm_ExitClick() {
  if (ShuttingDown.load() || !RequirePrivilege(7)) return;
  if (Options.ShowExitForm.load() &&
      ShowMessageBox("QEL Shut-Down!\nAre You Sure?", MB_STYLE_YESNO) != MB_RESULT_YES)
    return;
  ShutDown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The program ends only through ShutDown, whichever way the request came.
  if (ShuttingDown.load()) {
    event->accept();
    return;
  }
  // The window stays open until the exit checks have passed.
  event->ignore();
  Fm_ExitClick();
}

// Runs once, and only after start-up has finished; later calls return at the first line. The order
// matters: the web server, event filter and timer stop before the configuration and events they
// might use are released, and the locks go last.
void TMainForm::ShutDown() {
  if (ShuttingDown.load() || !AppStarted.load()) return;
  SetBusy(true);
  LogSystem(std::string(AgentText) + " shutdown");
  // Set before the teardown, so that an exit or close request arriving during it does not start a
  // second one.
  ShuttingDown = true;
  ServerActive = false;
  DestroyWebServer();
  if (hooksInstalled_) {
    qApp->removeEventFilter(this);
    hooksInstalled_ = false;
  }
  Timer->stop();
  disconnect(Timer, nullptr, this, nullptr);
  CloseConfig();
  FreeEvents();
  StopSms();
  CloseSerialPorts();
  StopUpdateCheckThread();
  ReleaseSingleInstance();
  DeleteTree(TempFolder, true);
  SetBusy(false);
  FreeLocks();
  // exit(), not quit(): quit() first asks every window to close.
  QCoreApplication::exit(0);
}

void TMainForm::LayoutMainWindow() {
  SetBusy(true);
  ++LayoutBusy;
  // Touch mode gives a bar of 48 pixels with 44 pixel icons, otherwise 22 with 18.
  const int h = Options.TouchScreen.load() ? 48 : 22;
  if (ToolBar) {
    ToolBar->setFixedHeight(h);
    ToolBar->setIconSize(QSize(h - 4, h - 4));
  }
  if (LEDGroupBox) LEDGroupBox->SetLedHeight(h);
  if (PaintBox && ScrollBox)
    PaintBox->resize(std::max(0, ScrollBox->viewport()->width() - 5),
                     std::max(0, ScrollBox->viewport()->height() - 5));
  --LayoutBusy;
  SetBusy(false);
}

void TMainForm::EnterFullScreen() {
  // The tool bar's enabled state doubles as the full-screen mark: disabled means full screen. A
  // second call returns here and so can't overwrite the saved geometry.
  if (!ToolBar || !ToolBar->isEnabled()) return;
  ToolBar->setEnabled(false);
  normalGeometry_ = geometry();
  menuBar()->hide();
  ToolBar->hide();
  showFullScreen();
  LayoutMainWindow();
}

void TMainForm::LeaveFullScreen() {
  // The privilege is checked last, so Escape outside full screen does nothing at all.
  if (!ToolBar || ToolBar->isEnabled() || !RequirePrivilege(1)) return;
  ToolBar->setEnabled(true);
  ToolBar->show();
  menuBar()->show();
  showNormal();
  if (normalGeometry_.isValid()) setGeometry(normalGeometry_);
  LayoutMainWindow();
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) TrayMinimisedFlag = isMinimized();
  QMainWindow::changeEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Skips resizes caused by start-up or by LayoutMainWindow itself, which would otherwise lay out
  // again from within.
  if (LayoutBusy > 0 || !AppStarted.load()) return;
  LayoutMainWindow();
}

// Installed on the application, so it sees mouse moves over any of its windows, not just this one.
// It only notes them and lets the event go on.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) NoteUserActivity();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::NodeLEDMouseDown(int node, Qt::MouseButton button) {
  if (!RequirePrivilege(1)) return;
  // The raw data window (left) and the comms monitor (right) come with the
  // monitor windows.
  (void)node;
  (void)button;
}

bool TMainForm::TrayMinimised() { return TrayMinimisedFlag; }

void TMainForm::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
  TrayMinimisedFlag = false;
}

bool TMainForm::CaptureScreen(const std::string& path, bool progressive, int quality) {
  return CaptureFormToJpeg(this, path, progressive, quality);
}

void TMainForm::AskNewerVersion() {
  const std::string page = DownloadPage();
  if (ShowMessageBox("A newer version of QEL is available at\n" + page + "\nGo there now?", MB_STYLE_YESNO) ==
      MB_RESULT_YES)
    OpenUrl(page);
}

void TMainForm::UpdateCaption() {
  std::string text = " " + LongDateTimeText(CurrentTime, true);
  // Drops the last three characters of the time text; the size test keeps the subtraction from
  // wrapping below zero.
  if (text.size() >= 3) text.resize(text.size() - 3);
  text += std::string(" ") + AgentText;
  const std::string name = FileNameOnly(QelFilePath);
  // Cuts at the first dot, so "plant.v2.qel" shows as "plant". A name without a dot is kept whole.
  const std::string base = name.substr(0, name.find('.'));
  text += " " + base + ":" + std::to_string(CurrentPage) + " " + UserStatusText();
  const QString caption = QString::fromStdString(text);
  if (windowTitle() != caption) setWindowTitle(caption);
}

void TMainForm::StepPageForward() {}

// Suspending is the one case that acts: it logs the user off and flushes the queues before the
// machine sleeps. The other known codes are only logged, and unknown ones are ignored.
void HandlePowerBroadcast(int eventCode) {
  switch (eventCode) {
    case POWER_SUSPEND:
      LogSystem("Windows is suspending operation");
      LogOffUser();
      FlushAllQueues();
      break;
    case POWER_RESUME_CRITICAL:
    case POWER_RESUME: LogSystem("Resuming after suspension"); break;
    case POWER_BATTERY_LOW: LogSystem("Battery Power Low"); break;
    case POWER_STATUS_CHANGE:
    case POWER_OEM_EVENT: LogSystem("Power Status has changed"); break;
    default: break;
  }
}

int RunQel(int argc, char** argv) {
  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QEL"));
  SetMessagePump(QtMessagePump);
  // Installed before the form is built, because its constructor may already have to show a
  // message.
  InstallMessageBox();
  InstallBusyCursor();
  InstallSoundPlayer();
  int code = 0;
  try {
    auto* form = new TMainForm(QCoreApplication::arguments());
    if (AppStarted.load()) code = app.exec();
    // Deleted while app still exists, since widgets must not outlive the QApplication.
    delete form;
  } catch (const std::exception& e) {
    ShowMessageBox(e.what(), MB_STYLE_OK);
  }
  return code == 0 ? 0 : code;
}
