// The System Configuration dialog on a real main window: opening from the
// menu, Apply into qel.ini and the QEL file, the number clamps with their
// messages, the web server following a port change, the SMS centre buttons,
// the test e-mail and the confirmations.
#include "app/sysconfig_ui.h"

#include "app/mainform_fixture.h"
#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/db.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/messaging/sms.h"
#include "base/messaging/smsc.h"
#include "peers/mail_peers.h"
#include "support/file_dialog.h"
#include "support/http_get.h"
#include "support/process.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QKeyEvent>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

namespace {

// The button that Answer reports as pressed. SetUp puts it back to OK, so a test changes it just
// for itself.
int g_answer = kMbResultOk;
std::vector<std::string> g_played;
// Reports success without playing anything. The player's hook takes a plain function, so the paths
// go to a global list.
bool RecordSound(const std::string& osPath) {
  g_played.push_back(osPath);
  return true;
}
// Returns at once where a real box would wait for a click, so a test can click a button and check
// the messages on the next line.
int Answer(const std::string& text, int) {
  g_messages.push_back(text);
  return g_answer;
}

// The GET runs on its own thread while the main thread serves events.
Reply Fetch(int port, const std::string& target) {
  // Calling get() straight away would block the main thread, and the events the reply depends on
  // would not be processed. The port and target are captured by value because the task runs on
  // another thread.
  auto reply = std::async(std::launch::async, [port, target] { return HttpGet(port, target); });
  while (reply.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) QApplication::processEvents();
  return reply.get();
}

std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
  Db db(file, Direction::Load);
  db.SelectSection(section);
  return db.GetString(key);
}

// The main window is opened once and shared by the suite's tests, so settings, users, queue and
// dialog outlive a test unless SetUp or TearDown puts them back. A test that changes other globals
// has to restore them itself.
class SysConfig : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("sysconfig");
    // The tests drive a program that has finished starting; if it has not, there is no point in
    // going on with the suite.
    ASSERT_TRUE(AppStarted.load());
  }
  static void TearDownTestSuite() { CloseForm(); }
  void SetUp() override {
    g_messages.clear();
    g_answer = kMbResultOk;
    MessageBoxes().show = &Answer;
    ResetUsers();
    CloseConfig();
    SetDefaultSmscTable();
    ClearEmailQueue();
  }
  void TearDown() override {
    // A test may end with its dialog still open. Since a second menu click returns the open
    // dialog, the next test would otherwise start with this one's texts.
    if (Basic_Dlg) delete Basic_Dlg;
    MessageBoxes().show = &RecordMessage;
    // The flag is cleared first, so that the restart on the next line closes the port instead of
    // opening it again.
    ServerActive = false;
    RestartWebServer();
    ResetUsers();
    // The sender is stopped before its queue is emptied and its settings are reset, so that mail
    // from one test is not sent during the next.
    StopEmail();
    ClearEmailQueue();
    SetEmailSettings(EmailSettingsRec{});
    SetEmailTimings(EmailTimings{});
  }
  // Goes through the real menu action, rights check included. The result is null when the user is
  // refused, and the existing dialog when one is already open.
  static TBasic_Dlg* Open() {
    form_->MenuAction("Em_System")->trigger();
    return Basic_Dlg;
  }
};

TEST_F(SysConfig, TheMenuOpensOneDialogForAdministratorsOnly) {
  // The refusal has to come before any dialog exists, or the null check would prove nothing.
  // ResetUsers then gives the rights back for the rest of the test.
  LogOnLevel(3);
  form_->MenuAction("Em_System")->trigger();
  EXPECT_EQ(Basic_Dlg, nullptr);
  EXPECT_EQ(g_messages, std::vector<std::string>{"Administrator privileges\nrequired for that operation"});
  ResetUsers();
  TBasic_Dlg* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_EQ(d->windowTitle().toStdString(), "System Configuration");
  EXPECT_EQ(Open(), d);
  // What the dialog shows on opening.
  EXPECT_EQ(d->SysLogPath->text().toStdString(), SystemLogPath());
  EXPECT_EQ(d->SysLogCycle->count(), 4);
  EXPECT_EQ(d->TargetSize->count(), 26);
  EXPECT_EQ(d->SMSC->count(), 8);
  EXPECT_EQ(d->SMSC->currentText().toStdString(), "Vodafone UK");
  EXPECT_EQ(d->SMSC_Number->text().toStdString(), "+447785016005");
  EXPECT_EQ(d->Balance->text().toStdString(), "0.00");
  EXPECT_EQ(d->PageCycle->minimum(), 5);
  EXPECT_EQ(d->PageCycle->maximum(), 600);
  EXPECT_EQ(d->PageCycle->singleStep(), 5);
  // Arrows only: typing does nothing, the arrows step by 5.
  QKeyEvent seven(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
  // The key goes straight to the spin box. The value is still the minimum of 5 afterwards, so the
  // Up key below takes it to 5 + 5 = 10.
  QApplication::sendEvent(d->PageCycle, &seven);
  EXPECT_EQ(d->PageCycle->value(), 5);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(d->PageCycle, &up);
  EXPECT_EQ(d->PageCycle->value(), 10);
  EXPECT_EQ(d->MaxConnections->minimum(), 1);
  EXPECT_EQ(d->MaxConnections->maximum(), 10);
  EXPECT_EQ(d->SMTPPass->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(d->Internet->isEnabled());
  EXPECT_FALSE(d->Internet->toolTip().isEmpty());
  EXPECT_TRUE(d->SpoofFH->isReadOnly());
  // WebService disables the SMTP fields.
  d->WebService->setChecked(true);
  // WebService replaces the SMTP server, so the fields that describe that server are disabled
  // together. The sender address is used either way and stays enabled.
  for (QWidget* w : std::initializer_list<QWidget*>{d->SMTP, d->SMTPUser, d->SMTPPass, d->SMTPAuth})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(d->DefaultFrom->isEnabled());
  d->WebService->setChecked(false);
  EXPECT_TRUE(d->SMTP->isEnabled());
  d->Close->click();
  QApplication::processEvents();
  EXPECT_EQ(Basic_Dlg, nullptr);
}

TEST_F(SysConfig, ApplyWritesQelIniAndTheQelFileAndStaysOpen) {
  // The save further down writes to this path. Apply itself updates qel.ini and marks the
  // configuration as changed.
  QelFilePath = "configs\\applied.qel";
  TBasic_Dlg* d = Open();
  d->SysLogPath->setText("applied_logs");
  d->SysLogCycle->setCurrentIndex(1);
  d->SysLogStandardTime->setChecked(false);
  d->SysLogPage->setChecked(true);
  d->PageCycle->setValue(45);
  d->MaxConnections->setValue(3);
  // findText gives -1 for a size that is not in the list, which would clear the selection; the
  // max_width and max_height checks would then fail.
  d->TargetSize->setCurrentIndex(d->TargetSize->findText("1920x1080"));
  d->ServerQuality->setText("60");
  d->SMTP->setText("127.0.0.1:2525");
  d->SMTPUser->setText("plant");
  d->SMTPPass->setText("pa55word");
  d->SMTPAuth->setChecked(true);
  d->DefaultFrom->setText("hmi@plant.test");
  // setEditText changes the text but not the selected index, so Apply has to find the centre by
  // its name. T-Mobile UK is entry 1, which is why the number is looked for under SMSCN1.
  d->SMSC->setEditText("T-Mobile UK");
  d->SMSC_Number->setText("+44802000339");
  d->Balance->setText("3.75");
  d->SoundD->setText("media\\sounds\\ding.wav");
  d->BackGroundD->setText("media\\backgrounds\\plant.jpg");
  d->StartUpScript->setText("scripts\\start.qcs");
  d->Apply->click();
  EXPECT_TRUE(g_messages.empty());
  EXPECT_TRUE(d->isVisible());
  // The field is refreshed with the completed path, so the user sees the file that is really in
  // use.
  EXPECT_EQ(d->SysLogPath->text().toStdString(), "applied_logs\\qel.log");
  // An enabled Save button shows that the QEL file's values are changed but not yet saved.
  EXPECT_TRUE(form_->SaveButton->isEnabled());

  EXPECT_EQ(IniValue("qel.ini", "Init", "SYSLOG"), "applied_logs\\qel.log");
  EXPECT_EQ(IniValue("qel.ini", "Init", "cycle"), "1");
  EXPECT_EQ(IniValue("qel.ini", "Init", "StdTime"), "0");
  EXPECT_EQ(IniValue("qel.ini", "Init", "SysLogPage"), "1");
  EXPECT_EQ(IniValue("qel.ini", "Init", "DefaultBackgroundImage"), "media\\backgrounds\\plant.jpg");
  EXPECT_EQ(IniValue("qel.ini", "Email", "SMTP"), "127.0.0.1:2525");
  EXPECT_EQ(IniValue("qel.ini", "Email", "username"), "plant");
  EXPECT_EQ(IniValue("qel.ini", "Email", "password"), "pa55word");
  EXPECT_EQ(IniValue("qel.ini", "Email", "from"), "hmi@plant.test");
  EXPECT_EQ(IniValue("qel.ini", "Email", "authenticate"), "1");
  EXPECT_EQ(IniValue("qel.ini", "SMS", "SMSCN1"), "+44802000339");
  EXPECT_EQ(IniValue("qel.ini", "SMS", "Low_Balance_Theshold"), "3.75");
  // The values below belong to the QEL file, so they can be read from disk after this save and not
  // before.
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "PageCycleTime"), "45");
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "MaxConcConns"), "3");
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "max_width"), "1920");
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "max_height"), "1080");
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "AlarmSound"), "media\\sounds\\ding.wav");
  EXPECT_EQ(IniValue(QelFilePath, "QEL", "StartUpScript"), "scripts\\start.qcs");
  EXPECT_EQ(IniValue(QelFilePath, "Server", "ServerQuality"), "60");
  // The password is stored in qel.ini, as checked above, but must not appear in the log of the
  // changes.
  EXPECT_EQ(ReadWholeFile(SystemLogFile()).find("pa55word"), std::string::npos);

  // Close does not apply.
  d->PageCycle->setValue(100);
  // The new value of 100 was typed but not applied, so PageCycleTime has to stay at 45.
  d->Close->click();
  QApplication::processEvents();
  EXPECT_EQ(PageCycleTime, 45);
  // A fresh dialog shows what was applied.
  d = Open();
  EXPECT_EQ(d->PageCycle->value(), 45);
  EXPECT_EQ(d->TargetSize->currentText().toStdString(), "1920x1080");
  EXPECT_EQ(d->SMTPPass->text().toStdString(), "pa55word");
  EXPECT_EQ(d->Balance->text().toStdString(), "3.75");
  // SetUp and TearDown do not name these four log settings, so they are put back here for the
  // tests that share the process.
  SetSystemLogPath("");
  SystemLogCycle = kLogCycleWeekly;
  Options.StdTime = true;
  SysLogPage = false;
}

TEST_F(SysConfig, NumbersAreClampedWithTheirMessages) {
  struct Row {
    const char* port;
    const char* quality;
    const char* balance;
    int wantPort, wantQuality;
    double wantBalance;
    std::vector<std::string> messages;
  } rows[] = {
      {"8080", "150", "1", 8080, 100, 1, {"ServerQuality Numeric 150 > 100"}},
      {"abc",
       "x",
       "2",
       32768,
       52,
       2,
       {"Invalid numeric input\nServerPort = (\"abc\")", "Invalid numeric input\nServerQuality = (\"x\")"}},
      {"70000",
       "1",
       "-1",
       65535,
       5,
       0,
       {"ServerPort Numeric 70000 > 65535", "ServerQuality Numeric 1 < 5", "Balance Numeric -1 < 0.000000"}},
      {"0",
       "7.5",
       "",
       1,
       7,
       0,
       {"ServerPort Numeric 0 < 1", "Invalid numeric input\nServerQuality = (\"7.5\")\nInteger expected"}},
  };
  // One dialog serves all rows. Each row types all three fields, so that a text or a clamped value
  // from the row before has no effect.
  TBasic_Dlg* d = Open();
  for (const Row& r : rows) {
    g_messages.clear();
    d->ServerPort->setText(r.port);
    d->ServerQuality->setText(r.quality);
    d->Balance->setText(r.balance);
    d->Apply->click();
    // For "abc" the port is the middle of its range, 1 + 65534 / 2 = 32768, and for "x" the
    // quality is 5 + 95 / 2 = 52. "7.5" is cut to 7 and reported, as an integer is expected.
    EXPECT_EQ(ServerPort.load(), r.wantPort) << r.port;
    EXPECT_EQ(ServerQuality.load(), r.wantQuality) << r.quality;
    // An empty balance gives no message. The row before has left the threshold at 0, so this row's
    // 0 would also result from keeping the old value.
    EXPECT_EQ(SmscTable.LowBalanceThreshold, r.wantBalance) << r.balance;
    // Compares order as well as text: port, then quality, then balance, the order in which Apply
    // asks for them.
    EXPECT_EQ(g_messages, r.messages) << r.port;
  }
  // The script name check.
  g_messages.clear();
  StartUpScript = "scripts\\keep.qcs";
  d->StartUpScript->setText("scripts\\readme.txt");
  // Valid numbers replace those of the last row, whose own messages would otherwise join the one
  // expected here.
  d->ServerPort->setText("8080");
  d->ServerQuality->setText("50");
  d->Apply->click();
  EXPECT_EQ(g_messages, std::vector<std::string>{"Not a valid Script file name\nscripts\\readme.txt"});
  EXPECT_EQ(StartUpScript, "scripts\\keep.qcs");
}

TEST_F(SysConfig, TheServerFollowsAPortChangeAtOnce) {
  const int first = FreePort();
  TBasic_Dlg* d = Open();
  d->ServerPort->setText(QString::number(first));
  d->ServerActive->setChecked(true);
  d->Apply->click();
  // Checked right after the click with no events processed in between, so the server has to be
  // restarted within Apply and not later.
  ASSERT_EQ(WebServerPort(), first);
  const Reply a = Fetch(first, "/");
  EXPECT_TRUE(a.ok);
  EXPECT_GT(a.status, 0);  // the server answers (the page itself may be missing here)

  // The two ports must differ, or the checks would also pass with a server that had ignored the
  // change.
  int second = FreePort();
  while (second == first) second = FreePort();
  d->ServerPort->setText(QString::number(second));
  d->Apply->click();
  ASSERT_EQ(WebServerPort(), second);
  const Reply b = Fetch(second, "/");
  EXPECT_TRUE(b.ok);
  EXPECT_GT(b.status, 0);
  // The old port must be given up too; a server listening on both would fail here.
  EXPECT_FALSE(Fetch(first, "/").ok);

  d->ServerActive->setChecked(false);
  d->Apply->click();
  // Port 0 stands for a server that is not listening.
  EXPECT_EQ(WebServerPort(), 0);
  EXPECT_FALSE(Fetch(second, "/").ok);
}

TEST_F(SysConfig, ServiceCentresNewAddDelete) {
  TBasic_Dlg* d = Open();
  // Selecting an entry has to bring its number along, which the next line checks.
  d->SMSC->setCurrentIndex(3);
  EXPECT_EQ(d->SMSC_Number->text().toStdString(), "+44973100973");
  d->SMS_New->click();
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(d->SMSC->currentText().toStdString(), "");
  // New empties the name but starts the number with a country prefix, ready for typing.
  EXPECT_EQ(d->SMSC_Number->text().toStdString(), "+44");
  d->SMSC->setEditText("Telia SE");
  d->SMSC_Number->setText("+46705008999");
  d->SMS_Add->click();
  // The default table fills entries 0 to 6, so the new centre takes the one free place, entry 7.
  EXPECT_EQ(d->SMSC->currentIndex(), 7);
  EXPECT_EQ(d->SMSC->currentText().toStdString(), "Telia SE");
  EXPECT_EQ(SmscNumberOf("Telia SE"), "+46705008999");
  // Eight centres: New refuses.
  d->SMS_New->click();
  EXPECT_EQ(g_messages, std::vector<std::string>{"SMSC store is full\nDelete one before adding"});
  // A refused New must leave the name field alone; clearing it would look like the start of a new
  // entry.
  EXPECT_EQ(d->SMSC->currentText().toStdString(), "Telia SE");
  // Delete the second; the list starts again at entry 0.
  d->SMSC->setCurrentIndex(1);
  d->SMS_Delete->click();
  // The entries behind the deleted one move up: entry 2 becomes 1, Telia SE goes from 7 to 6, and
  // the last place is empty again.
  EXPECT_EQ(d->SMSC->itemText(1).toStdString(), "Virgin UK");
  EXPECT_EQ(d->SMSC->itemText(6).toStdString(), "Telia SE");
  EXPECT_EQ(d->SMSC->itemText(7).toStdString(), "");
  EXPECT_EQ(d->SMSC->currentIndex(), 0);
  EXPECT_EQ(d->SMSC_Number->text().toStdString(), "+447785016005");
}

TEST_F(SysConfig, TestEmailIsQueuedOnlyOnSend) {
  TBasic_Dlg* d = Open();
  // Close sends nothing.
  WhenModalShows<TTestEmailDlg>([](TTestEmailDlg* t) {
    EXPECT_EQ(t->To->text().toStdString(), "Put recipient Here");
    EXPECT_EQ(t->Subject->text().toStdString(), "Test Email from QEL");
    EXPECT_EQ(t->Message->toPlainText().toStdString(), "Hi There");
    t->Close->click();
  });
  // The handler is set up before the click, since the test goes on to check the queue as soon as
  // click() returns, when the test dialog is already closed.
  d->TestEmail->click();
  EXPECT_EQ(QueueLength(EmailQueue), 0);
  // Send with the placeholder is refused; with an address it queues.
  WhenModalShows<TTestEmailDlg>([](TTestEmailDlg* t) {
    // The placeholder text is still in To, so this Send must be refused and leave the dialog open
    // for a proper address.
    t->Send->click();
    EXPECT_TRUE(t->isVisible());
    t->To->setText("ops@plant.test");
    t->Send->click();
  });
  d->TestEmail->click();
  // The single message is the refusal of the placeholder; the Send that succeeds adds none.
  EXPECT_EQ(g_messages.size(), 1u);
  ASSERT_EQ(QueueLength(EmailQueue), 1);
  auto* item = QueuePeekAs<Email_Q_Item>(EmailQueue);
  EXPECT_EQ(item->to, "ops@plant.test");
  EXPECT_EQ(item->subject, "Test Email from QEL");
  EXPECT_EQ(item->body, "Hi There");
}

TEST_F(SysConfig, SetAllConfigsAsksFirst) {
  TBasic_Dlg* d = Open();
  // A time-out has to count as No. OK comes last, so the single log entry counted after the loop
  // belongs to the one answer that may go ahead.
  for (int answer : {kMbResultNo, kMbResultTimeout, kMbResultOk}) {
    g_messages.clear();
    g_answer = answer;
    d->SetAllConfigs->click();
    EXPECT_EQ(g_messages, std::vector<std::string>{"Send stored Config\nto ALL Fieldhubs,\nare you sure?"});
  }
  const std::string log = ReadWholeFile(SystemLogFile());
  EXPECT_EQ(CountOf(log, ">  SetAllConfigsClick\r\n"), 1);
  d->GetAllConfigs->click();
  EXPECT_EQ(CountOf(ReadWholeFile(SystemLogFile()), ">  GetAllConfigsClick\r\n"), 1);
}

TEST_F(SysConfig, LogBrowseGivesAFolderWithQelLog) {
  TBasic_Dlg* d = Open();
  d->SysLogPath->setText("log_files\\qel.log");
  WhenModalShows<QFileDialog>([](QFileDialog* f) { f->reject(); });
  d->LogB->click();
  // Cancelling still rewrites the field: the path stays the same file but becomes absolute.
  EXPECT_EQ(d->SysLogPath->text().toStdString(), AbsolutePath("log_files\\qel.log"));
  // Writing a file creates the folder that is chosen below.
  home_->write("plantlogs/keep.txt", "x");
  const std::string folder = home_->file("plantlogs");
  WhenModalShows<QFileDialog>([folder](QFileDialog* f) {
    f->setDirectory(QString::fromStdString(folder));
    ChooseInFileDialog(f, folder);
  });
  d->LogB->click();
  EXPECT_EQ(d->SysLogPath->text().toStdString(), AbsolutePath("plantlogs") + "\\qel.log");
}

TEST_F(SysConfig, ApplyNeedsTheRightsOfTheUserLoggedOnNow) {
  TBasic_Dlg* d = Open();
  // The user changes while the dialog is open. Checking rights just at opening would let this user
  // apply an administrator's dialog.
  LogOnLevel(3);
  d->PageCycle->setValue(300);
  d->Apply->click();
  EXPECT_EQ(g_messages, std::vector<std::string>{"Administrator privileges\nrequired for that operation"});
  EXPECT_EQ(PageCycleTime, 5);
  // The Save button shows that the refused Apply did not mark the configuration as changed either.
  EXPECT_FALSE(form_->SaveButton->isEnabled());
}

TEST_F(SysConfig, BrowseAndTestSound) {
  home_->write("media/sounds/alarm.wav", "RIFF");
  home_->write("scripts/boot.qcs", "exit(0);");
  TBasic_Dlg* d = Open();
  const std::string wav = home_->file("media/sounds/alarm.wav");
  // The path is captured by value because the handler runs later, when the file dialog appears.
  WhenModalShows<QFileDialog>([wav](QFileDialog* f) { ChooseInFileDialog(f, wav); });
  d->Sound->click();
  EXPECT_EQ(d->SoundD->text().toStdString(), AbsolutePath("media\\sounds\\alarm.wav"));
  const std::string script = home_->file("scripts/boot.qcs");
  WhenModalShows<QFileDialog>([script](QFileDialog* f) { ChooseInFileDialog(f, script); });
  d->StartUpScriptB->click();
  EXPECT_EQ(d->StartUpScript->text().toStdString(), AbsolutePath("scripts\\boot.qcs"));
  // Cancel keeps the current file (made absolute).
  d->BackGroundD->setText("media\\backgrounds\\none.jpg");
  WhenModalShows<QFileDialog>([](QFileDialog* f) { f->reject(); });
  d->BackGroundB->click();
  EXPECT_EQ(d->BackGroundD->text().toStdString(), AbsolutePath("media\\backgrounds\\none.jpg"));

  SoundPlayer().play = &RecordSound;
  g_played.clear();
  d->TestSound->click();
  // Unhooked right after the click, so that later tests do not record into the list.
  SoundPlayer().play = nullptr;
  // The field holds the path with backslashes, while the player must be given the operating
  // system's form of it.
  EXPECT_EQ(g_played, std::vector<std::string>{wav});
}

// The e-mail tests: a sender whose back-off after a failed connection is
// longer than any test, and an SMTP setting where nothing listens yet.
class SysConfigMail : public SysConfig {
 protected:
  void SetUp() override {
    // The base SetUp clears the queue and the settings, so it has to run before this sender is
    // configured.
    SysConfig::SetUp();
    EmailTimings t;
    t.connectMs = 3000;
    // 120000 ms is two minutes, while the tests wait 10 s at most. Mail that goes out within a
    // test therefore shows that something ended the back-off early.
    t.backoffFirstMs = t.backoffMaxMs = 120000;
    t.webRetryMs = 100;
    SetEmailTimings(t);
    // The port is kept in a member so that a test can later start an SMTP peer on the very address
    // the sender has been failing to reach.
    port = FreePort();
    EmailSettingsRec s;
    s.SMTP = "127.0.0.1:" + std::to_string(port);
    s.from = "qel@plant.test";
    SetEmailSettings(s);
  }
  static std::string Log() { return ReadWholeFile(SystemLogFile()); }
  // The test occupies the main thread, so the wait itself has to process events and serve the HTTP
  // slots; a plain sleep would hold up the mail it waits for.
  static bool Pumped(const std::function<bool()>& done, int ms = 10000) {
    return peers::WaitUntil(
        done,
        [] {
          QApplication::processEvents();
          ServiceHttpSlots();
        },
        ms);
  }
  // A web mail stub answering "***OK***", each request line in requests:
  // the site to type, "" when it did not start.
  static QString StartWebMail(peers::Process& web, const std::string& requests) {
    std::remove(requests.c_str());  // the program folder lives as long as the suite
    // With -u Python does not buffer its output, so the line with the port arrives while the stub
    // is still running.
    if (!web.Start(
            {"/usr/bin/python3", "-u", peers::SourceDir() + "/tests/peers/webmail_peer.py", "***OK***", requests}))
      return QString();
    const std::string line = web.WaitFor("PORT ", 10000);
    return line.empty() ? QString() : QString::fromStdString("http://127.0.0.1:" + line.substr(5));
  }
  // Queues one e-mail and waits for the failed connection that starts the back-off.
  void QueueIntoTheBackOff(const std::string& to) {
    // The log is shared by the suite and may already hold failures, so the wait is for one more
    // than were there before.
    const int failed = CountOf(Log(), "SMTP Connect failed ");
    QueueEmail(to, "", "Level", "high");
    ASSERT_TRUE(Pumped([&] { return CountOf(Log(), "SMTP Connect failed ") > failed; })) << Log();
  }
  int port = 0;
};

TEST_F(SysConfigMail, ApplyKeepsTheWebMailSite) {
  EmailSettingsRec s = GetEmailSettings();
  s.WebServiceSite = "https://mail.plant.test";
  SetEmailSettings(s);
  TBasic_Dlg* d = Open();
  EXPECT_EQ(d->WebServiceSite->text().toStdString(), "https://mail.plant.test");
  EXPECT_FALSE(d->WebServiceSite->isEnabled());  // as the SMTP fields are with WebService ticked
  // The site field is disabled here, and Apply must still carry its text over instead of storing
  // an empty site.
  d->Apply->click();
  EXPECT_EQ(GetEmailSettings().WebServiceSite, "https://mail.plant.test");
  EXPECT_EQ(IniValue("qel.ini", "Email", "WebServiceSite"), "https://mail.plant.test");
  d->WebService->setChecked(true);
  EXPECT_TRUE(d->WebServiceSite->isEnabled());
  // The blanks around the address are typed on purpose; the stored site must come without them.
  d->WebServiceSite->setText(" http://127.0.0.1:8081 ");
  d->Apply->click();
  EXPECT_EQ(IniValue("qel.ini", "Email", "WebServiceSite"), "http://127.0.0.1:8081");
  EXPECT_EQ(IniValue("qel.ini", "Email", "WebService"), "1");
}

TEST_F(SysConfigMail, TickingWebServiceSendsTheWaitingMailThroughTheSiteAtOnce) {
  QueueIntoTheBackOff("a@x.org;b@x.org");
  const std::string requests = home_->file("web.log");
  peers::Process web;
  const QString site = StartWebMail(web, requests);
  ASSERT_FALSE(site.isEmpty());
  TBasic_Dlg* d = Open();
  d->WebService->setChecked(true);
  d->WebServiceSite->setText(site);
  d->Apply->click();
  // The limit of 8 s is far below the two-minute back-off, so the mail can pass here just because
  // Apply woke the sender.
  ASSERT_TRUE(Pumped([] { return EmailsWaiting() == 0; }, 8000)) << Log();
  const std::string seen = peers::ReadFileBytes(requests);
  // The two addresses separated by a semicolon are sent as two requests, one for each recipient.
  EXPECT_EQ(CountOf(seen, "GET /qel/mail.php?to="), 2) << seen;
  EXPECT_EQ(CountOf(Log(), "Web Email sent: To: "), 2) << Log();
  EXPECT_EQ(Log().find("lost Email"), std::string::npos) << Log();
}

// Apply with WebService ticked and no site stores the choice and says the
// mail waits; the waiting mail goes out once a site is applied.
TEST_F(SysConfigMail, WebServiceWithoutASiteSaysSoAndLosesNothing) {
  const std::string said = "Email: WebService is ticked but no site is set";
  QueueIntoTheBackOff("a@x.org");
  TBasic_Dlg* d = Open();
  d->WebService->setChecked(true);
  // A site made of blanks counts as none.
  d->WebServiceSite->setText(QStringLiteral("  "));
  g_messages.clear();
  d->Apply->click();
  EXPECT_EQ(g_messages, std::vector<std::string>{said});
  EXPECT_TRUE(GetEmailSettings().WebService);
  EXPECT_EQ(IniValue("qel.ini", "Email", "WebService"), "1");
  ASSERT_TRUE(Pumped([&] { return CountOf(Log(), said) == 1; })) << Log();
  // 300 ms covers about three retries at webRetryMs = 100, so the line must be logged once and not
  // at each retry, while the mail stays in the queue.
  EXPECT_FALSE(Pumped([&] { return CountOf(Log(), said) > 1; }, 300)) << Log();
  EXPECT_EQ(EmailsWaiting(), 1);
  const std::string requests = home_->file("web.log");
  peers::Process web;
  const QString site = StartWebMail(web, requests);
  ASSERT_FALSE(site.isEmpty());
  d->WebServiceSite->setText(site);
  g_messages.clear();
  d->Apply->click();
  EXPECT_TRUE(g_messages.empty());
  ASSERT_TRUE(Pumped([] { return EmailsWaiting() == 0; }, 8000)) << Log();
  // The @ of the address is sent as %40 in the query.
  EXPECT_EQ(CountOf(peers::ReadFileBytes(requests), "GET /qel/mail.php?to=a%40x.org"), 1);
  EXPECT_EQ(Log().find("lost Email"), std::string::npos) << Log();
}

TEST_F(SysConfigMail, TheTestEmailAndApplyEndTheBackOff) {
  const std::string record = home_->file("smtp.jsonl");
  std::remove(record.c_str());
  QueueIntoTheBackOff("first@x.org");
  TBasic_Dlg* d = Open();
  {
    peers::SmtpPeer peer(port, record);
    ASSERT_TRUE(peer.ready);
    // The peer now listens and still gets nothing for 300 ms. Without this check, mail arriving
    // later could be an ordinary retry.
    EXPECT_FALSE(Pumped([&] { return !peer.Lines().empty(); }, 300));  // the back-off runs
    WhenModalShows<TTestEmailDlg>([](TTestEmailDlg* t) {
      t->To->setText("ops@plant.test");
      t->Send->click();
    });
    d->TestEmail->click();
    // Two records are expected: the mail that was waiting and the test mail that ended the
    // back-off.
    EXPECT_TRUE(Pumped([&] { return peer.Lines().size() == 2; }, 8000)) << Log();
  }
  // The first peer has gone out of scope, so the port is closed and the next mail fails again. The
  // old record is removed so that counting starts from none.
  std::remove(record.c_str());
  QueueIntoTheBackOff("second@x.org");
  peers::SmtpPeer peer(port, record);
  ASSERT_TRUE(peer.ready);
  EXPECT_FALSE(Pumped([&] { return !peer.Lines().empty(); }, 300));
  // Nothing was changed in the dialog: Apply alone is enough to make the sender try again.
  d->Apply->click();
  EXPECT_TRUE(Pumped([&] { return peer.Lines().size() == 1; }, 8000)) << Log();
}

// Renders the dialog for the documentation when QEL_SCREENSHOT_DIR is set.
TEST_F(SysConfig, Screenshot) {
  TBasic_Dlg* d = Open();
  // The widget is rendered on each run, so the size check works without the environment variable;
  // the variable just adds the saved picture.
  const QImage shot = d->grab().toImage();
  EXPECT_GT(shot.width(), 300);
  if (const char* dir = std::getenv("QEL_SCREENSHOT_DIR")) {
    EXPECT_TRUE(shot.save(QString::fromLatin1(dir) + "/screenshot-sysconfig.png"));
  }
}

}  // namespace
