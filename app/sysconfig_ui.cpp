/*
 * Shows the system settings in a modeless dialog and stores them when Apply is clicked.
 * ReadSysConfig fills a SysConfigFields that ShowSettings spreads over the controls; ApplyClick
 * starts from a fresh one, overwrites it from the controls and hands it to ApplySysConfig, with
 * EditChecks reading the typed numbers. The SMS centre buttons and the configuration transfers act
 * at once, without Apply. Basic_Dlg points to the one open dialog: OpenSystemConfig uses it to
 * bring that dialog forward, and it is cleared as soon as the dialog finishes. A small modal
 * dialog, opened from the Test button, composes a test e-mail.
 */
#include "app/sysconfig_ui.h"

#include "app/mainform_ui.h"
#include "base/messaging/email.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/messaging/smsc.h"
#include "base/messaging/smsc_ui.h"
#include "app/sysconfig.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"
#include "nodes/fieldhub/fh_allconfigs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

TBasic_Dlg* Basic_Dlg = nullptr;

namespace {

// The right asked for by Apply and by both configuration transfers. Opening the dialog does not
// ask for it here.
constexpr int kSystemRights = 15;
// Both the text first shown in To and the mark of an unfilled one: SendClick refuses a recipient
// equal to it, so the two uses must share this constant.
const char* const kTestRecipient = "Put recipient Here";

// Spin boxes changed by their arrows only.
QSpinBox* ArrowSpin(QWidget* parent, const char* name, int lowest, int highest, int step) {
  // The edit inside a spin box is reached with findChild because QSpinBox keeps its lineEdit()
  // protected. With that edit read-only, a user can only step the value: PageCycle goes from 5 to
  // 10 and stops at 600.
  QSpinBox* s = MakeSpin(parent, name, lowest, highest);
  s->setSingleStep(step);
  if (auto* edit = s->findChild<QLineEdit*>()) edit->setReadOnly(true);
  return s;
}

// The dialog's number edits through the shared validators.
class EditChecks : public SysConfigChecks {
 public:
  // Keeps a reference, so the dialog must outlive the checks. ApplyClick makes one on its stack
  // for a single ApplySysConfig call.
  explicit EditChecks(TBasic_Dlg& d) : d_(d) {}
  int IntField(const char* name, int lowest, int highest) override {
    return ValidateIntEdit(Edit(name), lowest, highest);
  }
  double NumberField(const char* name, double minimum, double maximum) override {
    // ApplySysConfig keeps the old low-balance threshold when this returns NaN, so a text that is
    // not a number changes nothing there.
    return ValidateNumberEdit(Edit(name), minimum, maximum, true);
  }

 private:
  // Finds the edit by its object name anywhere below the dialog. The names ApplySysConfig asks for
  // ("ServerPort", "ServerQuality", "Balance") must therefore stay equal to those the Build
  // methods give; a renamed edit would give a null pointer here.
  QLineEdit* Edit(const char* name) { return d_.findChild<QLineEdit*>(QString::fromLatin1(name)); }
  TBasic_Dlg& d_;
};

}  // namespace

// The Build methods must all run first, because they set the member pointers that Connect and
// ShowSettings use without a test. The object shows itself and enters itself in Basic_Dlg, so the
// caller has nothing to keep.
TBasic_Dlg::TBasic_Dlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("System Configuration"));
  setObjectName(QStringLiteral("Basic_Dlg"));
  // Qt deletes the dialog after it closes, so it must be made with new and never stand on the
  // stack.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);

  QGroupBox* logBox = BuildLogGroup();
  QWidget* general = BuildGeneralRow();
  QGroupBox* serverBox = BuildServerGroup();
  QGroupBox* mailBox = BuildMailGroup();
  QGroupBox* smsBox = BuildSmsGroup();
  QGroupBox* soundBox = BuildSoundGroup();
  QGroupBox* backBox = BuildBackgroundGroup();
  QGroupBox* scriptBox = BuildScriptGroup();
  QHBoxLayout* buttons = BuildButtonRow();
  // A layout made without a parent, like this one and the button row, gets its owner when it is
  // added to the outer layout below.
  auto* middle = new QHBoxLayout;
  middle->addWidget(serverBox);
  middle->addWidget(mailBox, 1);
  auto* all = new QVBoxLayout(this);
  all->addWidget(logBox);
  all->addWidget(general);
  all->addLayout(middle);
  all->addWidget(smsBox);
  all->addWidget(soundBox);
  all->addWidget(backBox);
  all->addWidget(scriptBox);
  all->addLayout(buttons);

  // The handlers are connected before the settings are shown, so filling the controls can already
  // run them. ShowSettings calls SMSCChange and WebServiceClick itself and does not depend on
  // those signals.
  Connect();
  ShowSettings();
  PlaceDialogNear(this, nullptr, 0);
  Basic_Dlg = this;
  show();
}

// System log
QGroupBox* TBasic_Dlg::BuildLogGroup() {
  auto* logBox = MakeGroup(this, "LogGroup", "System Log Configuration (also specifies the folder for  ALL live logs)");
  SysLogPath = MakeEdit(logBox, "SysLogPath");
  SysLogCycle = MakeCombo(logBox, "SysLogCycle");
  SysLogStandardTime = MakeCheck(logBox, "SysLogStandardTime", "Use Standard Time");
  SysLogPage = MakeCheck(logBox, "SysLogPage", "Log Page Changes");
  LogB = MakeButton(logBox, "LogB", "Browse");
  OpenDir = MakeButton(logBox, "OpenDir", "OpenDir");
  auto* logGrid = new QGridLayout(logBox);
  logGrid->addWidget(MakeLabel(logBox, "Log File"), 0, 0);
  // The path spans three columns, so that the cycle and the two check boxes fit below it; column 3
  // takes the spare width.
  logGrid->addWidget(SysLogPath, 0, 1, 1, 3);
  logGrid->addWidget(LogB, 0, 4);
  logGrid->addWidget(OpenDir, 0, 5);
  logGrid->addWidget(MakeLabel(logBox, "Log Cycle"), 1, 0);
  logGrid->addWidget(SysLogCycle, 1, 1);
  logGrid->addWidget(SysLogStandardTime, 1, 2);
  logGrid->addWidget(SysLogPage, 1, 3);
  logGrid->setColumnStretch(3, 1);
  return logBox;
}

// Page cycle, connections, window size
QWidget* TBasic_Dlg::BuildGeneralRow() {
  auto* general = new QWidget(this);
  PageCycle = ArrowSpin(general, "PageCycle", kPageCycleMin, PAGE_CYCLE_MAX, PAGE_CYCLE_STEP);
  MaxConnections = ArrowSpin(general, "MaxConnections", kMaxConnectionsMin, MAX_CONNECTIONS_MAX, 1);
  TargetSize = MakeCombo(general, "TargetSize");
  // A size outside the list may be typed, and NoInsert keeps Enter from adding it to the list.
  // ParseTargetSize reads "1280x720" as 1280 and 720; a text such as "wide" or "0x720" leaves the
  // old size in force.
  TargetSize->setEditable(true);
  TargetSize->setInsertPolicy(QComboBox::NoInsert);
  auto* generalRow = new QHBoxLayout(general);
  generalRow->setContentsMargins(0, 0, 0, 0);
  generalRow->addWidget(MakeLabel(general, "Page Cycle Time (S)"));
  generalRow->addWidget(PageCycle);
  generalRow->addSpacing(12);
  generalRow->addWidget(MakeLabel(general, "Max Concurr.\nConnections"));
  generalRow->addWidget(MaxConnections);
  generalRow->addSpacing(12);
  generalRow->addWidget(MakeLabel(general, "Target\nSize"));
  generalRow->addWidget(TargetSize);
  generalRow->addStretch(1);
  return general;
}

// Web server
QGroupBox* TBasic_Dlg::BuildServerGroup() {
  auto* serverBox = MakeGroup(this, "ServerGroup", "Server Configuration");
  // The object name is also the key by which EditChecks finds this edit, as it is for
  // ServerQuality and Balance.
  ServerPort = MakeEdit(serverBox, "ServerPort");
  ServerQuality = MakeEdit(serverBox, "ServerQuality");
  ServerActive = MakeCheck(serverBox, "ServerActive", "Make Server Active");
  auto* serverGrid = new QGridLayout(serverBox);
  serverGrid->addWidget(MakeLabel(serverBox, "Server Port"), 0, 0);
  serverGrid->addWidget(ServerPort, 0, 1);
  serverGrid->addWidget(MakeLabel(serverBox, "Quality %"), 1, 0);
  serverGrid->addWidget(ServerQuality, 1, 1);
  serverGrid->addWidget(ServerActive, 2, 0, 1, 2);
  serverGrid->setRowStretch(3, 1);
  return serverBox;
}

// E-mail
QGroupBox* TBasic_Dlg::BuildMailGroup() {
  auto* mailBox = MakeGroup(this, "EmailGroup", "Email (only required if using E-mail alerts)");
  SMTP = MakeEdit(mailBox, "SMTP");
  SMTP->setToolTip(QStringLiteral("SMTP server: host, or host:port (port 25 when none)"));
  SMTPUser = MakeEdit(mailBox, "SMTPUser");
  SMTPPass = MakeEdit(mailBox, "SMTPPass");
  SMTPPass->setEchoMode(QLineEdit::Password);
  SMTPAuth = MakeCheck(mailBox, "SMTPAuth", "Authenticate");
  // Chooses between the two ways of sending mail; WebServiceClick enables the edits that belong to
  // the chosen one.
  WebService = MakeCheck(mailBox, "WebService", "WebService");
  WebServiceSite = MakeEdit(mailBox, "WebServiceSite");
  WebServiceSite->setPlaceholderText(QStringLiteral("https://mail.example.org"));
  WebServiceSite->setToolTip(
      QStringLiteral("The web mail site asked for /qel/mail.php; empty: web mail contacts no one"));
  DefaultFrom = MakeEdit(mailBox, "DefaultFrom");
  TestEmail = MakeButton(mailBox, "TestEmail", "Test");
  auto* mailGrid = new QGridLayout(mailBox);
  mailGrid->addWidget(MakeLabel(mailBox, "SMTP IP"), 0, 0);
  mailGrid->addWidget(SMTP, 0, 1, 1, 3);
  mailGrid->addWidget(MakeLabel(mailBox, "User"), 1, 0);
  mailGrid->addWidget(SMTPUser, 1, 1);
  mailGrid->addWidget(MakeLabel(mailBox, "Password"), 1, 2);
  mailGrid->addWidget(SMTPPass, 1, 3);
  mailGrid->addWidget(SMTPAuth, 2, 1);
  mailGrid->addWidget(WebService, 3, 0);
  mailGrid->addWidget(WebServiceSite, 3, 1, 1, 3);
  mailGrid->addWidget(MakeLabel(mailBox, "Dflt. \"From\""), 4, 0);
  mailGrid->addWidget(DefaultFrom, 4, 1, 1, 2);
  mailGrid->addWidget(TestEmail, 4, 3);
  return mailBox;
}

// SMS centres
QGroupBox* TBasic_Dlg::BuildSmsGroup() {
  auto* smsBox = MakeGroup(this, "SmsGroup", "SMS Service providers (only required if using SMS alerts)");
  SMSC = MakeCombo(smsBox, "SMSC");
  // Editable, so that the name of a new centre can be typed. NoInsert leaves the list alone on
  // Enter: a typed name gets into the table through SMS_AddClick only.
  SMSC->setEditable(true);
  SMSC->setInsertPolicy(QComboBox::NoInsert);
  SMSC_Number = MakeEdit(smsBox, "SMSC_Number");
  SMSC_Number->setText(QStringLiteral("+44"));
  SMS_New = MakeButton(smsBox, "SMS_New", "New");
  SMS_Add = MakeButton(smsBox, "SMS_Add", "Add");
  SMS_Delete = MakeButton(smsBox, "SMS_Delete", "Delete");
  Balance = MakeEdit(smsBox, "Balance");
  auto* smsGrid = new QGridLayout(smsBox);
  smsGrid->addWidget(MakeLabel(smsBox, "SMSC"), 0, 0);
  smsGrid->addWidget(SMSC, 0, 1);
  smsGrid->addWidget(MakeLabel(smsBox, "SMSC #"), 0, 2);
  smsGrid->addWidget(SMSC_Number, 0, 3);
  auto* smsButtons = new QHBoxLayout;
  for (QPushButton* b : {SMS_New, SMS_Add, SMS_Delete}) smsButtons->addWidget(b);
  smsGrid->addLayout(smsButtons, 1, 1);
  smsGrid->addWidget(MakeLabel(smsBox, "Low Balance Alarm"), 1, 2);
  smsGrid->addWidget(Balance, 1, 3);
  return smsBox;
}

// The default alert sound
QGroupBox* TBasic_Dlg::BuildSoundGroup() {
  auto* soundBox = MakeGroup(this, "SoundGroup", "Default Alert Sound");
  SoundD = MakeEdit(soundBox, "SoundD");
  Sound = MakeButton(soundBox, "Sound", "Browse");
  TestSound = MakeButton(soundBox, "TestSound", "Test Sound");
  auto* soundRow = new QHBoxLayout(soundBox);
  soundRow->addWidget(MakeLabel(soundBox, "Sound File"));
  soundRow->addWidget(SoundD, 1);
  soundRow->addWidget(Sound);
  soundRow->addWidget(TestSound);
  return soundBox;
}

// The default page background
QGroupBox* TBasic_Dlg::BuildBackgroundGroup() {
  auto* backBox = MakeGroup(this, "BackgroundGroup", "Default Background");
  BackGroundD = MakeEdit(backBox, "BackGroundD");
  BackGroundB = MakeButton(backBox, "BackGroundB", "Browse");
  auto* backRow = new QHBoxLayout(backBox);
  backRow->addWidget(MakeLabel(backBox, "Image File"));
  backRow->addWidget(BackGroundD, 1);
  backRow->addWidget(BackGroundB);
  return backBox;
}

// The start-up script and the Fieldhub simulator's address
QGroupBox* TBasic_Dlg::BuildScriptGroup() {
  auto* scriptBox = MakeGroup(this, "ScriptGroup", "Start Up Script (for this config)");
  StartUpScript = MakeEdit(scriptBox, "StartUpScript");
  StartUpScriptB = MakeButton(scriptBox, "StartUpScriptB", "Browse");
  SpoofFH = MakeEdit(scriptBox, "SpoofFH");
  // ApplyClick does not read this edit back, and ApplySysConfig does not store the field.
  SpoofFH->setReadOnly(true);
  SpoofFH->setToolTip(QStringLiteral("Address of the Fieldhub simulator, kept in the QEL file (shown only)"));
  auto* scriptGrid = new QGridLayout(scriptBox);
  scriptGrid->addWidget(MakeLabel(scriptBox, "Script File"), 0, 0);
  scriptGrid->addWidget(StartUpScript, 0, 1);
  scriptGrid->addWidget(StartUpScriptB, 0, 2);
  scriptGrid->addWidget(MakeLabel(scriptBox, "Spoof FH URL"), 1, 0);
  scriptGrid->addWidget(SpoofFH, 1, 1, 1, 2);
  return scriptBox;
}

// The configuration transfers, Apply and Close
QHBoxLayout* TBasic_Dlg::BuildButtonRow() {
  GetAllConfigs = MakeButton(this, "GetAllConfigs", "Get All Configs");
  SetAllConfigs = MakeButton(this, "SetAllConfigs", "Set All Configs");
  Internet = MakeButton(this, "Internet", "Internet");
  // Stays disabled, and Connect gives it no handler.
  Internet->setEnabled(false);
  Internet->setToolTip(QStringLiteral("The system's Internet settings cannot be opened on this platform"));
  Apply = MakeButton(this, "Apply", "Apply");
  Close = MakeButton(this, "Close", "Close");
  // Has no parent yet: the constructor must add it to the dialog's layout, which then owns it.
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {GetAllConfigs, SetAllConfigs, Internet}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(Apply);
  buttons->addWidget(Close);
  return buttons;
}

void TBasic_Dlg::Connect() {
  // A closed dialog is gone at once, although Qt frees it later.
  connect(this, &QDialog::finished, this, [this] {
    if (Basic_Dlg == this) Basic_Dlg = nullptr;
  });
  // toggled fires on a change made by code as well as by a click, which is why ShowSettings blocks
  // it while it sets the box.
  connect(WebService, &QCheckBox::toggled, this, [this] { WebServiceClick(); });
  connect(TestEmail, &QPushButton::clicked, this, &TBasic_Dlg::TestEmailClick);
  connect(TestSound, &QPushButton::clicked, this, &TBasic_Dlg::TestSoundClick);
  connect(Sound, &QPushButton::clicked, this, &TBasic_Dlg::SoundClick);
  connect(BackGroundB, &QPushButton::clicked, this, &TBasic_Dlg::BackGroundBClick);
  connect(LogB, &QPushButton::clicked, this, &TBasic_Dlg::LogBClick);
  connect(StartUpScriptB, &QPushButton::clicked, this, &TBasic_Dlg::StartUpScriptBClick);
  connect(GetAllConfigs, &QPushButton::clicked, this, &TBasic_Dlg::GetAllConfigsClick);
  connect(SetAllConfigs, &QPushButton::clicked, this, &TBasic_Dlg::SetAllConfigsClick);
  connect(Apply, &QPushButton::clicked, this, &TBasic_Dlg::ApplyClick);
  connect(Close, &QPushButton::clicked, this, &TBasic_Dlg::CloseClick);
  // editTextChanged covers both a name picked from the list and each typed character, so the
  // number follows the name at once.
  connect(SMSC, &QComboBox::editTextChanged, this, [this] { SMSCChange(); });
  connect(SMS_New, &QPushButton::clicked, this, &TBasic_Dlg::SMS_NewClick);
  connect(SMS_Add, &QPushButton::clicked, this, &TBasic_Dlg::SMS_AddClick);
  connect(SMS_Delete, &QPushButton::clicked, this, &TBasic_Dlg::SMS_DeleteClick);
  connect(OpenDir, &QPushButton::clicked, this, &TBasic_Dlg::OpenDirClick);
}

// Every control shows its setting.
void TBasic_Dlg::ShowSettings() {
  const SysConfigFields f = ReadSysConfig();
  SysLogPath->setText(Q(f.SysLogPath));
  // The list must be filled before an index can be selected. The index is the cycle value itself,
  // 0 for none to 3 for monthly, and ApplyClick reads it back the same way.
  FillPeriodCombo(SysLogCycle);
  SysLogCycle->setCurrentIndex(f.SysLogCycle);
  SysLogStandardTime->setChecked(f.SysLogStandardTime);
  SysLogPage->setChecked(f.SysLogPage);
  PageCycle->setValue(f.PageCycle);
  MaxConnections->setValue(f.MaxConnections);
  FillScreenSizeCombo(TargetSize, max_width, max_height);
  // A size that is not in the list is kept as typed text.
  if (TargetSize->currentIndex() < 0) TargetSize->setEditText(Q(f.TargetSize));
  ServerPort->setText(Q(f.ServerPort));
  ServerQuality->setText(Q(f.ServerQuality));
  ServerActive->setChecked(f.ServerActive);
  SMTP->setText(Q(f.Email.SMTP));
  SMTPUser->setText(Q(f.Email.username));
  SMTPPass->setText(Q(f.Email.password));
  SMTPAuth->setChecked(f.Email.authenticate);
  DefaultFrom->setText(Q(f.Email.from));
  {
    // Keeps WebServiceClick from running halfway through the filling; it runs once at the end
    // instead.
    const QSignalBlocker block(WebService);
    WebService->setChecked(f.Email.WebService);
  }
  WebServiceSite->setText(Q(f.Email.WebServiceSite));
  FillSmscCombo(SMSC, "");
  // Called directly so that the number fits the centre shown, whether or not filling the list has
  // sent a signal.
  SMSCChange();
  Balance->setText(Q(f.Balance));
  SoundD->setText(Q(f.SoundD));
  BackGroundD->setText(Q(f.BackGroundD));
  StartUpScript->setText(Q(f.StartUpScript));
  SpoofFH->setText(Q(f.SpoofFH));
  // Needed even when the box did not change: an unticked box set to unticked sends no signal, and
  // the site edit would stay enabled.
  WebServiceClick();
}

TBasic_Dlg::~TBasic_Dlg() {
  // Deletion comes later than closing, and a new dialog may have been opened in between. The
  // comparison keeps the old one from clearing the pointer to the new one.
  if (Basic_Dlg == this) Basic_Dlg = nullptr;
}

void TBasic_Dlg::WebServiceClick() {
  // The SMTP edits and the web mail site are enabled in turn, never together. Disabled edits keep
  // their text, and ApplyClick still stores it; DefaultFrom serves both ways and stays enabled.
  const bool smtp = !WebService->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{SMTP, SMTPUser, SMTPPass, SMTPAuth}) w->setEnabled(smtp);
  WebServiceSite->setEnabled(!smtp);
}

void TBasic_Dlg::TestEmailClick() {
  // exec() returns only when the test dialog has closed, so it can live on the stack.
  TTestEmailDlg dlg(this);
  dlg.exec();
}

// Plays the file named in the edit, so a sound can be tried before it is applied.
void TBasic_Dlg::TestSoundClick() { PlaySoundFile(S(SoundD->text())); }

void TBasic_Dlg::SoundClick() {
  // The browse buttons only change the text of their edit; the setting itself waits for Apply.
  SoundD->setText(Q(BrowseForFile(this, "Media\\Sounds", S(SoundD->text()), "Sound Files (*.wav)|*.WAV", "WAV")));
}

void TBasic_Dlg::BackGroundBClick() {
  BackGroundD->setText(Q(BrowseForFile(this, "Media\\backgrounds", S(BackGroundD->text()),
                                       "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG")));
}

// The result must name a file, since the log path is folder plus file name: a chosen "D:\Logs"
// becomes "D:\Logs\qel.log", while "D:\Logs\site.log" stays as it is.
void TBasic_Dlg::LogBClick() {
  std::string path = BrowseForFile(this, S(SysLogPath->text()), "", "folder", "");
  // A chosen folder gets the file qel.log in it.
  if (FileExtension(path).empty()) path += "\\qel.log";
  SysLogPath->setText(Q(path));
}

void TBasic_Dlg::StartUpScriptBClick() {
  // Both kinds of script are offered. A name typed by hand is not checked here but by
  // ApplySysConfig, which refuses one that is not a script name and keeps the old one.
  StartUpScript->setText(
      Q(BrowseForFile(this, "Scripts", S(StartUpScript->text()), "QEL Script Files (*.qcs,*.qsa)|*.QCS;*.QSA", "QSA")));
}

void TBasic_Dlg::GetAllConfigsClick() {
  // The right is asked for at the click, before any transfer begins.
  if (RequirePrivilege(kSystemRights)) GetAllFieldhubConfigs();
}

void TBasic_Dlg::SetAllConfigsClick() {
  if (RequirePrivilege(kSystemRights)) SetAllFieldhubConfigs();
}

// Stores every shown setting in one pass and leaves the dialog open. All controls are read before
// ApplySysConfig starts, because its steps change the program's settings one after another.
void TBasic_Dlg::ApplyClick() {
  // The user logged on may have changed since the dialog opened.
  if (!RequirePrivilege(kSystemRights)) return;
  // Settings the dialog does not show keep their values.
  SysConfigFields f = ReadSysConfig();
  f.SysLogPath = S(SysLogPath->text());
  // With nothing selected the index is -1, which ApplySysConfig ignores as outside its range,
  // keeping the old cycle.
  f.SysLogCycle = SysLogCycle->currentIndex();
  f.SysLogStandardTime = SysLogStandardTime->isChecked();
  f.SysLogPage = SysLogPage->isChecked();
  f.PageCycle = PageCycle->value();
  f.MaxConnections = MaxConnections->value();
  f.TargetSize = S(TargetSize->currentText());
  // ApplySysConfig does not use the texts of port, quality and balance in the fields; it asks
  // EditChecks, which reads the edits themselves.
  f.ServerPort = S(ServerPort->text());
  f.ServerQuality = S(ServerQuality->text());
  f.ServerActive = ServerActive->isChecked();
  f.Email.SMTP = S(SMTP->text());
  f.Email.username = S(SMTPUser->text());
  f.Email.password = S(SMTPPass->text());
  f.Email.authenticate = SMTPAuth->isChecked();
  f.Email.from = S(DefaultFrom->text());
  f.Email.WebService = WebService->isChecked();
  // Trimmed, so that a site made of blanks only is stored as empty.
  f.Email.WebServiceSite = S(WebServiceSite->text().trimmed());
  f.SMSC = S(SMSC->currentText());
  f.SMSC_Number = S(SMSC_Number->text());
  f.Balance = S(Balance->text());
  f.SoundD = S(SoundD->text());
  f.BackGroundD = S(BackGroundD->text());
  f.StartUpScript = S(StartUpScript->text());
  EditChecks checks(*this);
  ApplySysConfig(f, checks);
  // ApplySysConfig has put the full path into the field, so the edit now shows where the log
  // really goes.
  SysLogPath->setText(Q(f.SysLogPath));
}

// Closing drops whatever was not applied. QDialog emits finished on the way, which clears
// Basic_Dlg.
void TBasic_Dlg::CloseClick() { close(); }

// Overwrites the number edit on every change of the name. To give a centre another number, the
// name must be chosen first and the number typed after it.
void TBasic_Dlg::SMSCChange() { SMSC_Number->setText(Q(SmscNumberOf(S(SMSC->currentText())))); }

// Only clears the two edits for a new entry; nothing enters the table until Add. A full table is
// reported here, before the user types anything.
void TBasic_Dlg::SMS_NewClick() {
  if (SmscTableFull()) {
    ShowMessageBox("SMSC store is full\nDelete one before adding", kMbStyleOk);
    return;
  }
  {
    // Emptying the name would otherwise run SMSCChange and look up a number for an empty name.
    const QSignalBlocker block(SMSC);
    SMSC->setEditText(QString());
  }
  SMSC_Number->setText(QStringLiteral("+44"));
}

// The number is read before the list is refilled and put back afterwards, because refilling can
// change the name and so run SMSCChange, which would replace what was typed.
void TBasic_Dlg::SMS_AddClick() {
  const std::string name = S(SMSC->currentText());
  const QString number = SMSC_Number->text();
  EditSmscEntry(name, S(number), kSmscAdd);
  FillSmscCombo(SMSC, name);
  SMSC_Number->setText(number);
}

void TBasic_Dlg::SMS_DeleteClick() {
  // The entry is found by name, so no number is given. The refilled list then shows another
  // centre, and SMSCChange brings its number.
  EditSmscEntry(S(SMSC->currentText()), "", kSmscDelete);
  FillSmscCombo(SMSC, "");
  SMSCChange();
}

// Uses the path in the edit, applied or not. Forward slashes are turned first, so "Logs/qel.log"
// and "Logs\qel.log" open the same folder.
void TBasic_Dlg::OpenDirClick() {
  // The desktop's file manager, started with an argument vector.
  OpenWithShell(FileDirectory(ToBackslashes(S(SysLogPath->text()))));
}

// Keeps to one dialog at a time. One already open is brought to the front with its unapplied edits
// intact, since the settings are not read again.
void OpenSystemConfig() {
  if (Basic_Dlg) {
    Basic_Dlg->show();
    Basic_Dlg->raise();
    Basic_Dlg->activateWindow();
    return;
  }
  // The pointer is not kept here: the constructor stores it in Basic_Dlg, and Qt deletes the
  // dialog after closing.
  new TBasic_Dlg(DialogHomeWindow());
}

// Hands the function over as a callback, which must be done before the main window's command for
// this dialog can work.
void InstallSystemConfig() { MainWindows().systemConfig = OpenSystemConfig; }

TTestEmailDlg::TTestEmailDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Email"));
  setObjectName(QStringLiteral("TestEmailDlg"));
  setModal(true);
  To = MakeEdit(this, "To");
  To->setText(Q(kTestRecipient));
  From = MakeEdit(this, "From");
  // Comes from the stored settings, so a default sender typed in the configuration dialog shows
  // here only after Apply.
  From->setText(Q(GetEmailSettings().from));
  Subject = MakeEdit(this, "Subject");
  Subject->setText(QStringLiteral("Test Email from QEL"));
  Message = MakeNamed<QPlainTextEdit>(this, "Message");
  Message->setPlainText(QStringLiteral("Hi There"));
  Send = MakeButton(this, "Send", "Send");
  Close = MakeButton(this, "Close", "Close");
  auto* grid = new QGridLayout(this);
  grid->addWidget(MakeLabel(this, "To"), 0, 0);
  grid->addWidget(To, 0, 1);
  grid->addWidget(MakeLabel(this, "From"), 1, 0);
  grid->addWidget(From, 1, 1);
  grid->addWidget(MakeLabel(this, "Subject"), 2, 0);
  grid->addWidget(Subject, 2, 1);
  grid->addWidget(Message, 3, 0, 1, 2);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(Send);
  row->addWidget(Close);
  grid->addLayout(row, 4, 0, 1, 2);
  connect(Send, &QPushButton::clicked, this, &TTestEmailDlg::SendClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  PlaceDialogNear(this, nullptr, 0);
}

// An empty recipient or the untouched placeholder gets a message and leaves the dialog open for
// correction. Trimming comes first, so blanks alone count as empty.
void TTestEmailDlg::SendClick() {
  const std::string to = S(To->text().trimmed());
  if (to.empty() || to == kTestRecipient) {
    ShowMessageBox("Put the recipient's address\ninto To", kMbStyleOk);
    return;
  }
  QueueTestEmail(to, S(From->text()), S(Subject->text()), S(Message->toPlainText()));
  // Closes once the message has been handed over; the outcome of the sending is not awaited here.
  accept();
}
