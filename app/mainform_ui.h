// The main window: start-up in its constructor, ShutDown, the run-loop
// timer, the menus with their rights, the tool bar, the page area, the tray
// icon and full screen.
#pragma once
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "base/widgets/ledbar_ui.h"
#include "app/pagedisplay_ui.h"
#include "app/runloop.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QWidget;

// The windows that later parts of the program open from the menus and the
// tool bar. Empty: the command checks its rights and does nothing else.
struct MainWindowHooks {
  std::function<void()> systemConfig;       // Edit > System Config
  std::function<void()> nodeConfig;         // Edit > Monitoring Node Config
  std::function<void()> qelEvents;          // Edit > QEL Events
  std::function<void()> fieldhubEvents;     // Edit > Fieldhub Events
  std::function<void()> commsWindow;        // View > Comms Window
  std::function<void(int node)> commsNode;  // node LED right click (commsWindow when unset)
  std::function<void(int node)> rawData;    // View > Raw Data Window (node 0); node LED left click
  // Node LED left click: that node's open raw data window to the front, else
  // a new one (rawData when unset).
  std::function<void(int node)> nodeData;
  std::function<void()> annotate;  // the Annotate Logs button
};
MainWindowHooks& MainWindows();
// The node dialog, the raw data windows and the comms monitor, owned by owner.
void InstallNodeWindows(QWidget* window);

// One menu item: its name, caption and rights mask (0: no check).
struct MenuItemInfo {
  std::string name, caption;
  int rights;
};

class TMainForm : public QMainWindow, public TickHost {
  Q_OBJECT
 public:
  // Runs the whole start-up; AppStarted is set at its end. A refused start
  // (another instance runs) leaves AppStarted false.
  explicit TMainForm(const QStringList& arguments);
  ~TMainForm() override;

  void Fm_ExitClick();
  void ShutDown();
  void LayoutMainWindow();
  // The window's place as the QEL file keeps it: where its frame stands and
  // the size of its inside. Placing it before the window manager has framed
  // it is done again once the frame is known.
  QRect FramePlace() const;
  void PlaceWindow(const QRect& framePlace);
  void EnterFullScreen();
  void LeaveFullScreen();
  bool InFullScreen() const;

  // Commands of the menus and the tool bar.
  void CaptureButtonClick();
  void FullScreenButtonClick();
  void CycleButtonClick();
  void LeftButtonClick();
  void RightButtonClick();
  void AnnotateButtonClick();
  void HelpClick();
  void WebSiteClick();
  void Vm_SummarySheetClick();
  // Opens the text file in the outside editor (rights mask 15); only QEL,
  // settings, tariff, script, include, menu and text files.
  void EditTextFile(const std::string& path);

  // The menu items (for the menu's own tests and the web server's list).
  static std::vector<MenuItemInfo> MenuTable();
  QAction* MenuAction(const std::string& name) const;

  // TickHost
  bool TrayMinimised() override;
  void RestoreFromTray() override;
  bool CaptureScreen(const std::string& path, bool progressive, int quality) override;
  void AskNewerVersion() override;
  void UpdateCaption() override;
  void StepPageForward() override;

  QToolBar* ToolBar = nullptr;
  QScrollArea* ScrollBox = nullptr;
  PagePaintBox* PaintBox = nullptr;
  QComboBox* PageSelect = nullptr;
  QCheckBox* Focus = nullptr;
  LedBar* LEDGroupBox = nullptr;
  WwwLed* Www = nullptr;
  QTimer* Timer = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;

  QMenu* FileMenu = nullptr;
  QMenu* EditMenu = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* OptionsMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QAction* Fm_Exit = nullptr;
  QAction* Em_System = nullptr;
  QAction* Em_FH_Config = nullptr;
  QAction* Em_QEL_Events = nullptr;
  QAction* Em_FH_Events = nullptr;
  QAction* Em_PageConfiguration = nullptr;
  QAction* Vm_SystemLog = nullptr;
  QAction* Vm_Debug_Log = nullptr;
  QAction* Vm_Messages = nullptr;
  QAction* Vm_RawData = nullptr;
  QAction* Vm_SummarySheet = nullptr;
  QAction* Vm_QELFile = nullptr;
  QAction* Vm_QELiniFile = nullptr;
  QAction* Vm_Refresh = nullptr;
  QAction* Hm_Help = nullptr;
  QAction* Hm_WebSite = nullptr;

  QAction* SaveButton = nullptr;
  QAction* OpenButton = nullptr;
  QAction* AnnotateButton = nullptr;
  QAction* CaptureButton = nullptr;
  QAction* HelpButton = nullptr;
  QAction* WebButton = nullptr;
  QAction* FullScreenButton = nullptr;
  QAction* CycleButton = nullptr;
  QAction* LeftButton = nullptr;
  QAction* RightButton = nullptr;

  QAction* Op_CheckUpdates = nullptr;
  QAction* Op_ShowExitForm = nullptr;
  QAction* Op_AllowSpoofData = nullptr;
  QAction* Op_Transparent = nullptr;
  QAction* Op_LogTCPErrors = nullptr;
  QAction* Op_PrePopulate = nullptr;
  QAction* Op_BaselineOnFail = nullptr;
  QAction* Op_MultiLevelBackups = nullptr;
  QAction* Op_ChangePageOnAlarm = nullptr;
  QAction* Op_StartInFullScreen = nullptr;
  QAction* Op_StartWithWindows = nullptr;
  QAction* Op_Debug_Log = nullptr;
  QAction* Op_UseVirtualFieldhubs = nullptr;
  QAction* Op_TouchScreen = nullptr;

  RunLoop& Loop() { return *loop_; }
  // Resize events refused for want of rights, and the messages shown for
  // them (tests: one message per drag, however many events).
  int RefusedResizes() const { return refusedResizes_; }

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void changeEvent(QEvent* event) override;      // minimise and restore hooks
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // application message hook

 private slots:
  void tick();
  void NodeLEDMouseDown(int node, Qt::MouseButton button);
  void HandleStopSignal();

 private:
  void BuildMenus();
  void BuildToolBar();
  void ArrangeToolBar();
  void SyncOptionTicks();
  void DelayedStart();
  void FormResize();
  // The frame wholly on the screen within the limits; CheckFrame lays the
  // window out again when the window manager's frame has changed since.
  void FitFrame(const QRect& screen, int widthLimit, int heightLimit);
  QMargins FrameMargins() const;
  void WatchFrame();
  void CheckFrame();
  // Names the action and runs the command when triggered, after the rights
  // check (mask 0: none); without a command only the rights are recorded.
  void ConnectCommand(QAction* a, const char* name, int rights, std::function<void()> command);
  // The shut-down once it has begun: after the dialogs and handlers that
  // were running have returned.
  void FinishShutDown();

  std::unique_ptr<RunLoop> loop_;
  QSocketNotifier* signalNotifier_ = nullptr;
  QRect normalGeometry_;
  bool hooksInstalled_ = false;
  bool stopRequested_ = false;
  int modalWaits_ = 0;  // shut-down calls that waited for a dialog to end
  bool resizeAttached_ = true;
  QSize laidOutSize_;
  QPoint wantedFrame_;      // where the frame was last put
  QSize wantedSize_;        // and the inside's size it was given
  QMargins placedMargins_;  // the frame's margins when it was put there
  QTimer* frameWatch_ = nullptr;
  int frameChecks_ = 0;
  QElapsedTimer lastRefusal_;
  int refusedResizes_ = 0;
};

extern TMainForm* the_MainForm;
extern bool TrayMinimisedFlag;
extern int LayoutBusy;

// Starts the program: the entry's body. Returns the process's exit code.
int RunQel(int argc, char** argv);

// The power notices' handler: suspend, resume, battery and power status.
enum PowerEvent {
  kPowerSuspend = 4,
  kPowerResumeCritical = 6,
  kPowerResume = 7,
  kPowerBatteryLow = 9,
  kPowerStatusChange = 10,
  kPowerOemEvent = 11
};
void HandlePowerBroadcast(int eventCode);
