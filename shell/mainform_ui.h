// The main window: start-up in its constructor, ShutDown, the run-loop timer.
#pragma once
#include <QMainWindow>
#include <QStringList>
#include <memory>
#include "shell/ledbar_ui.h"
#include "shell/runloop.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QWidget;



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
  void EnterFullScreen();
  void LeaveFullScreen();

  // TickHost
  bool TrayMinimised() override;
  void RestoreFromTray() override;
  bool CaptureScreen(const std::string& path, bool progressive, int quality) override;
  void AskNewerVersion() override;
  void UpdateCaption() override;
  void StepPageForward() override;

  QToolBar* ToolBar = nullptr;
  QScrollArea* ScrollBox = nullptr;
  QWidget* PaintBox = nullptr;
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
  QAction* SaveButton = nullptr;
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

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void changeEvent(QEvent* event) override;      // minimise and restore hooks
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // application message hook

 private slots:
  void tick();
  void NodeLEDMouseDown(int node, Qt::MouseButton button);
  void HandleStopSignal();

 private:
  void BuildMenus();
  void SyncOptionTicks();
  void DelayedStart();

  std::unique_ptr<RunLoop> loop_;
  QSocketNotifier* signalNotifier_ = nullptr;
  QRect normalGeometry_;
  bool hooksInstalled_ = false;
  bool stopRequested_ = false;
};

extern TMainForm* the_MainForm;
extern bool TrayMinimisedFlag;
extern int LayoutBusy;

// Starts the program: the entry's body. Returns the process's exit code.
int RunQel(int argc, char** argv);

// The power notices' handler: suspend, resume, battery and power status.
enum PowerEvent { POWER_SUSPEND = 4, POWER_RESUME_CRITICAL = 6, POWER_RESUME = 7, POWER_BATTERY_LOW = 9,
                  POWER_STATUS_CHANGE = 10, POWER_OEM_EVENT = 11 };
void HandlePowerBroadcast(int eventCode);
