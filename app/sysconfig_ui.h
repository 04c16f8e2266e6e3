// The "System Configuration" dialog (Edit > System Config): the system log,
// page cycling, connection limit, window size, web server, e-mail, SMS
// centres, default sound and background, and the start-up script. Not modal;
// Apply takes effect at once and the dialog stays open, Close drops what was
// not applied.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TBasic_Dlg : public QDialog {
  Q_OBJECT
 public:
  explicit TBasic_Dlg(QWidget* owner);
  ~TBasic_Dlg() override;

  QLineEdit* SysLogPath = nullptr;
  QComboBox* SysLogCycle = nullptr;
  QCheckBox* SysLogStandardTime = nullptr;
  QCheckBox* SysLogPage = nullptr;
  QPushButton* LogB = nullptr;
  QPushButton* OpenDir = nullptr;
  QSpinBox* PageCycle = nullptr;
  QSpinBox* MaxConnections = nullptr;
  QComboBox* TargetSize = nullptr;
  QLineEdit* ServerPort = nullptr;
  QLineEdit* ServerQuality = nullptr;
  QCheckBox* ServerActive = nullptr;
  QLineEdit* SMTP = nullptr;
  QLineEdit* SMTPUser = nullptr;
  QLineEdit* SMTPPass = nullptr;
  QCheckBox* SMTPAuth = nullptr;
  QCheckBox* WebService = nullptr;
  QLineEdit* WebServiceSite = nullptr;
  QLineEdit* DefaultFrom = nullptr;
  QPushButton* TestEmail = nullptr;
  QComboBox* SMSC = nullptr;
  QLineEdit* SMSC_Number = nullptr;
  QPushButton* SMS_New = nullptr;
  QPushButton* SMS_Add = nullptr;
  QPushButton* SMS_Delete = nullptr;
  QLineEdit* Balance = nullptr;
  QLineEdit* SoundD = nullptr;
  QPushButton* Sound = nullptr;
  QPushButton* TestSound = nullptr;
  QLineEdit* BackGroundD = nullptr;
  QPushButton* BackGroundB = nullptr;
  QLineEdit* StartUpScript = nullptr;
  QPushButton* StartUpScriptB = nullptr;
  QLineEdit* SpoofFH = nullptr;
  QPushButton* GetAllConfigs = nullptr;
  QPushButton* SetAllConfigs = nullptr;
  QPushButton* Internet = nullptr;
  QPushButton* Apply = nullptr;
  QPushButton* Close = nullptr;

  void WebServiceClick();
  void TestEmailClick();
  void TestSoundClick();
  void SoundClick();
  void BackGroundBClick();
  void LogBClick();
  void StartUpScriptBClick();
  void GetAllConfigsClick();
  void SetAllConfigsClick();
  void ApplyClick();
  void CloseClick();
  void SMSCChange();
  void SMS_NewClick();
  void SMS_AddClick();
  void SMS_DeleteClick();
  void OpenDirClick();

 private:
  // One builder per group of the dialog, top to bottom.
  QGroupBox* BuildLogGroup();
  QWidget* BuildGeneralRow();
  QGroupBox* BuildServerGroup();
  QGroupBox* BuildMailGroup();
  QGroupBox* BuildSmsGroup();
  QGroupBox* BuildSoundGroup();
  QGroupBox* BuildBackgroundGroup();
  QGroupBox* BuildScriptGroup();
  QHBoxLayout* BuildButtonRow();
  void Connect();
  void ShowSettings();
};

// The open dialog; none while closed.
extern TBasic_Dlg* Basic_Dlg;
// Opens the dialog, or brings the open one to the front.
void OpenSystemConfig();
// Makes Edit > System Config open the dialog.
void InstallSystemConfig();

// The test e-mail: a modal form with the recipient, sender, subject and
// text; Send queues the e-mail, Close drops it.
class TTestEmailDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TTestEmailDlg(QWidget* owner);

  QLineEdit* To = nullptr;
  QLineEdit* From = nullptr;
  QLineEdit* Subject = nullptr;
  QPlainTextEdit* Message = nullptr;
  QPushButton* Send = nullptr;
  QPushButton* Close = nullptr;

  void SendClick();
};
