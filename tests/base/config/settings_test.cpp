// qel.ini: sections and keys in order, defaults, the Options commands.
#include "base/files/db.h"
#include "base/messaging/httpslots.h"
#include "platform/home.h"
#include "base/config/inicheck.h"
#include "tests/base/config_fixture.h"
#include "tests/support/no_root_reads.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The tests drive the program's own load and save against files in a temporary home, then look at
// the globals and at the bytes left on disk. Ini() returns the raw bytes, so line ends and key
// order count in a comparison.
class Settings : public ConfigFixture {
 protected:
  std::string Ini() const { return home.read("qel.ini"); }
  // Gives the permission bits alone, without the file type. A file that cannot be examined gives
  // -1, which no mode equals, so a check for 0600 also fails when the file is absent.
  int IniMode() const {
    struct stat st;
    return stat(home.file("qel.ini").c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
};

// Compared byte for byte, so a key that is added, moved or given another default must be changed
// here too. With no users there is neither a [Users] nor a [Web] section, and the count of 0
// stands both in the first line and under [Check]. The spelling Low_Balance_Theshold belongs to
// the file format: the load looks for the key under that name.
const char* const kFirstStartIni =
    "; QEL settings: users=0, checked by the [Check] section at the end\r\n"
    "[Init]\r\n"
    "QELfile=configs\\examples\\example.qel\r\n"
    "DefaultBackgroundImage=\r\n"
    "SYSLOG=log_files\\qel.log\r\n"
    "cycle=2\r\n"
    "StdTime=1\r\n"
    "SysLogPage=0\r\n"
    "LastUser=\r\n"
    "Debug=0\r\n"
    "Update=0\r\n"
    "ShowExitForm=0\r\n"
    "Log_TCP=0\r\n"
    "Pre_Populate=0\r\n"
    "BaselineOnCommsFail=0\r\n"
    "MultiLevelBackups=0\r\n"
    "AllowSpoofData=0\r\n"
    "TransparentForms=0\r\n"
    "ChangePageOnAlarm=0\r\n"
    "StartInFullScreen=0\r\n"
    "UseVirtualFieldhubs=0\r\n"
    "TouchScreen=0\r\n"
    "Tab=9\r\n"
    "UpdateSite=\r\n"
    "[Email]\r\n"
    "SMTP=\r\n"
    "username=\r\n"
    "password=\r\n"
    "from=\r\n"
    "authenticate=0\r\n"
    "WebService=0\r\n"
    "WebServiceSite=\r\n"
    "[SMS]\r\n"
    "SMSC0=Vodafone UK\r\n"
    "SMSCN0=+447785016005\r\n"
    "SMSC1=T-Mobile UK\r\n"
    "SMSCN1=+44802000332\r\n"
    "SMSC2=Virgin UK\r\n"
    "SMSCN2=+447958879890\r\n"
    "SMSC3=Orange UK\r\n"
    "SMSCN3=+44973100973\r\n"
    "SMSC4=O2 UK1\r\n"
    "SMSCN4=+447802092035\r\n"
    "SMSC5=O2 UK2\r\n"
    "SMSCN5=+447802000332\r\n"
    "SMSC6=Airtel Nigeria\r\n"
    "SMSCN6=+2347014371528\r\n"
    "SMSC7=\r\n"
    "SMSCN7=\r\n"
    "Low_Balance_Theshold=0\r\n"
    "[Check]\r\n"
    "Users=0 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n";

// The load itself writes the file when there is none, so no save is called here. With an empty
// user table the desk runs as Default Admin, which is why the name is checked last.
TEST_F(Settings, FirstStartWritesACompletePrivateFile) {
  ASSERT_FALSE(home.exists("qel.ini"));
  EXPECT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_EQ(QelFilePath, "configs\\examples\\example.qel");
  EXPECT_EQ(CurrentPage, 9);
  EXPECT_EQ(SystemLogCycle.load(), kLogCycleWeekly);
  EXPECT_EQ(LowerCase(SystemLogPath()), "log_files\\qel.log");
  EXPECT_EQ(Ini(), kFirstStartIni);
  EXPECT_EQ(IniMode(), 0600);
  EXPECT_EQ(CurrentUserName(), "Default Admin");
}

// The [Init] flags and numbers differ from the first-start values (StdTime 0 for 1, cycle 1 for 2,
// Tab 12 for 9, the other flags 1 for 0), so a key the load passes over shows up as a default.
TEST_F(Settings, ExistingFileSetsEveryKeyAndIsWrittenBackWhole) {
  // LF line ends and another order of the option keys still read.
  home.write("qel.ini",
             "[Init]\n"
             "QELfile=configs\\plant.qel\n"
             "DefaultBackgroundImage=media\\back.jpg\n"
             "SYSLOG=logs2\\site.log\n"
             "cycle=1\n"
             "StdTime=0\n"
             "SysLogPage=1\n"
             "LastUser=alice\n"
             "TouchScreen=1\n"
             "Debug=1\n"
             "Update=1\n"
             "ShowExitForm=1\n"
             "Log_TCP=1\n"
             "Pre_Populate=1\n"
             "BaselineOnCommsFail=1\n"
             "MultiLevelBackups=1\n"
             "AllowSpoofData=1\n"
             "TransparentForms=1\n"
             "ChangePageOnAlarm=1\n"
             "StartInFullScreen=1\n"
             "UseVirtualFieldhubs=1\n"
             "Tab=12\n"
             "UpdateSite=https://updates.example.org/qel\n"
             "[Email]\n"
             "SMTP=mail.example.org:2525\n"
             "username=ops\n"
             "password=s3cret-pw\n"
             "from=qel@example.org\n"
             "authenticate=1\n"
             "WebService=0\n"
             "WebServiceSite=https://mail.example.org\n"
             "[SMS]\n"
             "SMSC0=Home\n"
             "SMSCN0=+441234567\n"
             "Low_Balance_Theshold=2.5\n");
  // Opens the mode on purpose. Without this the check for 0600 after the load could pass on
  // whatever mode the test's own write had left.
  chmod(home.file("qel.ini").c_str(), 0644);
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(QelFilePath, "configs\\plant.qel");
  EXPECT_EQ(DefaultBackgroundImage, "media\\back.jpg");
  EXPECT_EQ(SystemLogPath(), "logs2\\site.log");
  EXPECT_EQ(SystemLogCycle.load(), 1);
  EXPECT_FALSE(Options.StdTime.load());
  EXPECT_TRUE(SysLogPage.load());
  EXPECT_EQ(LastUser, "alice");
  for (std::atomic<bool>* f :
       {&Options.CheckUpdates, &Options.ShowExitForm, &Options.AllowSpoofData, &Options.Transparent,
        &Options.LogTcpErrors, &Options.PrePopulateCharts, &Options.BaselineOnCommsFail, &Options.MultiLevelBackups,
        &Options.ChangePageOnAlarm, &Options.StartInFullScreen, &Options.DebugLog, &Options.UseVirtualFieldhubs,
        &Options.TouchScreen})
    EXPECT_TRUE(f->load());
  EXPECT_EQ(CurrentPage, 12);
  EXPECT_EQ(UpdateSite(), "https://updates.example.org/qel");
  const EmailSettingsRec mail = GetEmailSettings();
  EXPECT_EQ(mail.SMTP, "mail.example.org:2525");
  EXPECT_EQ(mail.password, "s3cret-pw");
  EXPECT_TRUE(mail.authenticate);
  EXPECT_EQ(mail.WebServiceSite, "https://mail.example.org");
  EXPECT_EQ(SmscTable.entries[0].name, "Home");
  // The file names entry 0 alone. The others come out empty and not as the first-start list, so a
  // user who removed the providers does not get them back.
  EXPECT_EQ(SmscTable.entries[1].name, "");
  EXPECT_DOUBLE_EQ(SmscTable.LowBalanceThreshold, 2.5);

  const std::string ini = Ini();
  EXPECT_EQ(IniMode(), 0600);  // an old readable file is made private
  // One unbroken stretch of text, so it proves order and line ends together: TouchScreen stood
  // before Debug in the input and is now just ahead of Tab, and the LF input has become CRLF.
  EXPECT_NE(ini.find("\r\nTouchScreen=1\r\nTab=12\r\n"
                     "UpdateSite=https://updates.example.org/qel\r\n[Email]\r\nSMTP=mail.example.org:2525\r\n"
                     "username=ops\r\npassword=s3cret-pw\r\nfrom=qel@example.org\r\n"
                     "authenticate=1\r\nWebService=0\r\nWebServiceSite=https://"
                     "mail.example.org\r\n[SMS]\r\nSMSC0=Home\r\nSMSCN0=+441234567\r\n"
                     "SMSC1=\r\nSMSCN1=\r\n"),
            std::string::npos);
  EXPECT_NE(ini.find("SMSCN7=\r\nLow_Balance_Theshold=2.5\r\n"), std::string::npos);
  // The e-mail password never reaches the log.
  EXPECT_EQ(ReadWholeFile(SystemLogFile()).find("s3cret-pw"), std::string::npos);
}

// Tab is taken as given at 100, while 250, 0 and -4 all fall back to page 1. Without a Tab key the
// page depends on QELfile: the example gives 9 whatever the case of its path, another file gives
// 1, and no QELfile at all counts as the example and gives 9.
TEST_F(Settings, TabRuleAndExampleTest) {
  struct Case {
    const char* ini;
    int page;
  };
  const Case cases[] = {
      {"[Init]\r\nTab=250\r\n", 1},
      {"[Init]\r\nTab=0\r\n", 1},
      {"[Init]\r\nTab=-4\r\n", 1},
      {"[Init]\r\nTab=100\r\n", 100},
      {"[Init]\r\nQELfile=configs\\plant.qel\r\n", 1},
      {"[Init]\r\nQELfile=configs\\Examples\\EXAMPLE.QEL\r\n", 9},
      {"[Init]\r\n", 9},
  };
  for (const Case& c : cases) {
    // Each load writes the file back in full, so the short text has to be put in place again for
    // every row.
    home.write("qel.ini", c.ini);
    LoadSaveIni(Direction::Load);
    EXPECT_EQ(CurrentPage, c.page) << c.ini;
  }
}

// Users are numbered by their place in UserTable. Places 0 and 1 belong to Default Admin and
// Default Viewer, so the first real user is written as U2_.
TEST_F(Settings, UserSectionFollowsEmailAndSms) {
  UserTable[2].name = "alice";
  UserTable[2].pass = "pbkdf2-sha256$100000$00$11";
  UserTable[2].PrivIndex = 4;
  UserTable[2].time = 30;
  UserTable[3].name = "bob";
  UserTable[3].PrivIndex = 1;
  EXPECT_TRUE(LoadSaveIni(Direction::Save));
  const std::string ini = Ini();
  const std::string users =
      "Low_Balance_Theshold=0\r\n[Users]\r\nU2_name=alice\r\nU2_pass=pbkdf2-sha256$100000$00$11\r\n"
      "U2_PrivIndex=4\r\nU2_time=30\r\nU3_name=bob\r\nU3_pass=\r\nU3_PrivIndex=1\r\nU3_time=0\r\n";
  // Then the key of the web server's device cookies, made for the users, and last the check.
  const std::string web = "[Web]\r\nDeviceKeyPass=";
  // The searched text begins with the last [SMS] line, so finding it also proves that nothing
  // stands between the two sections.
  const size_t at = ini.find(users);
  ASSERT_NE(at, std::string::npos) << ini;
  ASSERT_EQ(ini.compare(at + users.size(), web.size(), web), 0) << ini;
  const std::string rest = ini.substr(at + users.size() + web.size());
  // The value of the key is not known to the test, so its form is checked instead: 64 lowercase
  // hex digits and a line break. This has to be an ASSERT, since substr(64) below throws on a
  // shorter text.
  ASSERT_GE(rest.size(), 64u + 2) << rest;
  EXPECT_EQ(rest.substr(0, 64).find_first_not_of("0123456789abcdef"), std::string::npos) << rest;
  // Compared to the very end of the file, so a section written after [Check] fails here. The
  // digest is worked out over the same two users in table order.
  EXPECT_EQ(rest.substr(64), "\r\n[Check]\r\nUsers=2 " + UsersDigest({UserTable[2], UserTable[3]}) + "\r\n");
  EXPECT_EQ(ini.rfind("; QEL settings: users=2, checked by the [Check] section at the end\r\n[Init]\r\n", 0), 0u);
}

TEST_F(Settings, OptionCommandsCheckRightsAndWriteTheFile) {
  struct Case {
    OptionCommand which;
    std::atomic<bool>* flag;
    const char* key;  // nullptr: not written at once
  };
  // Ties each command to its flag and to its key in the file, whose names often differ:
  // LogTcpErrors is Log_TCP and Transparent is TransparentForms. A new option command needs a row
  // here to be covered by both loops below.
  const Case cases[] = {
      {kOptDebugLog, &Options.DebugLog, "Debug"},
      {kOptCheckUpdates, &Options.CheckUpdates, "Update"},
      {kOptShowExitForm, &Options.ShowExitForm, "ShowExitForm"},
      {kOptLogTcp, &Options.LogTcpErrors, "Log_TCP"},
      {kOptPrePopulate, &Options.PrePopulateCharts, "Pre_Populate"},
      {kOptBaselineOnCommsFail, &Options.BaselineOnCommsFail, "BaselineOnCommsFail"},
      {kOptMultiLevelBackups, &Options.MultiLevelBackups, "MultiLevelBackups"},
      {kOptChangePageOnAlarm, &Options.ChangePageOnAlarm, "ChangePageOnAlarm"},
      {kOptStartInFullScreen, &Options.StartInFullScreen, "StartInFullScreen"},
      {kOptAllowSpoofData, &Options.AllowSpoofData, "AllowSpoofData"},
      {kOptUseVirtualFieldhubs, &Options.UseVirtualFieldhubs, "UseVirtualFieldhubs"},
      {kOptTransparent, &Options.Transparent, "TransparentForms"},
      {kOptTouchScreen, &Options.TouchScreen, nullptr},
  };
  // A Configurer may change only Transparent Forms.
  UserTable[2] = USER{"carol", "", 3, 60};
  LogOnUser(2);
  for (const Case& c : cases) {
    Messages().clear();
    // Emptied before each command, so that text found afterwards was written by that command. A
    // refused command must leave it empty.
    home.write("qel.ini", "");
    const bool allowed = c.which == kOptTransparent;
    EXPECT_EQ(OptionCommandClick(c.which, true), allowed) << c.which;
    EXPECT_EQ(c.flag->load(), allowed);
    if (!allowed) {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0], "Administrator privileges\nrequired for that operation");
      EXPECT_EQ(Ini(), "");
    } else {
      EXPECT_NE(Ini().find("\r\nTransparentForms=1\r\n"), std::string::npos);
    }
    *c.flag = false;
  }
  // The administrator may change all of them.
  LogOnUser(0);
  for (const Case& c : cases) {
    home.write("qel.ini", "");
    // Cleared in each round because turning on CheckUpdates raises it. Left set, it would make the
    // check below fail for the next command in the table.
    UpdateRequest = false;
    EXPECT_TRUE(OptionCommandClick(c.which, true));
    EXPECT_TRUE(c.flag->load());
    // A command with a key saves the whole file at once. TouchScreen has none here: its flag
    // changes in memory and the file stays empty, although a full save does write a TouchScreen
    // line.
    if (c.key) EXPECT_NE(Ini().find(std::string("\r\n") + c.key + "=1\r\n"), std::string::npos) << c.key;
    else EXPECT_EQ(Ini(), "");
    EXPECT_EQ(UpdateRequest.load(), c.which == kOptCheckUpdates);
    EXPECT_TRUE(OptionCommandClick(c.which, false));
    EXPECT_FALSE(c.flag->load());
  }
  UpdateRequest = false;
}

TEST_F(Settings, StartWithWindowsMirrorsTheAutostartEntry) {
  const std::string config = home.file("xdgconfig");
  // Sends the autostart entry into the temporary home, so the test does not touch that of the
  // person running it. The variable holds for the whole process, hence the unsetenv at the end.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_TRUE(OptionCommandClick(kOptStartWithWindows, true));
  EXPECT_TRUE(Options.StartWithWindows.load());
  EXPECT_TRUE(home.exists("xdgconfig/autostart/qel.desktop"));
  EXPECT_TRUE(OptionCommandClick(kOptStartWithWindows, false));
  EXPECT_FALSE(Options.StartWithWindows.load());
  EXPECT_FALSE(home.exists("xdgconfig/autostart/qel.desktop"));
  // The desktop entry is the one record of this option. A second one in the settings file could
  // disagree with it.
  EXPECT_EQ(Ini().find("StartWithWindows"), std::string::npos);
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Settings, FailedWriteKeepsThePreviousFile) {
  home.write("qel.ini", "[Init]\r\nTab=3\r\n");
  {
    // The limit holds until the block ends. A full file is well over 200 bytes even without users,
    // so the write breaks off part way, after the new file could already be created. That is a
    // different failure from a folder that refuses files, and it is told in different words.
    FileSizeLimit limit(200);  // the complete file is larger
    EXPECT_FALSE(LoadSaveIni(Direction::Save));
  }
  EXPECT_EQ(Ini(), "[Init]\r\nTab=3\r\n");
  // A save that fails must not have moved the old file aside either, so no qel.ini~ may appear.
  EXPECT_FALSE(home.exists("qel.ini~"));
  // Told, with why, in a box and in the log; the folder itself takes files.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], home.file("qel.ini") + "\nwas not saved.\n(File too large)");
  EXPECT_EQ(CountOf(SystemLogText(), "Saveing qel.ini Failed"), 1);
  EXPECT_EQ(CountOf(SystemLogText(), "cannot be saved in"), 0);
}

TEST_F(Settings, UnreadableFileRunsOnDefaultsAndIsNeverWritten) {
  const std::string kept = "[Init]\r\nTab=3\r\n[Users]\r\nU2_name=alice\r\nU2_pass=pbkdf2-sha256$100000$00$11\r\n";
  home.write("qel.ini", kept);
  home.write("qel.ini~", "older");
  ASSERT_EQ(chmod(home.file("qel.ini").c_str(), 0), 0);
  {
    // Mode 0 does not stop root from reading. Without this guard the load would succeed when the
    // tests run as root, and the checks below would fail.
    NoRootReads asUser;
    // True here does not mean that the file was read: the load goes on with defaults and returns
    // true all the same. SettingsUnreadable() is what tells the two apart, and it is also the
    // state in which saves are refused.
    EXPECT_TRUE(LoadSaveIni(Direction::Load));
    EXPECT_TRUE(SettingsUnreadable());
    EXPECT_EQ(CurrentPage, 9);                   // the default, not the file's 3
    EXPECT_FALSE(LoadSaveIni(Direction::Save));  // as at every later save and at shut-down
  }
  EXPECT_EQ(CountOf(SystemLogText(), "Settings: cannot read qel.ini ("), 1);
  chmod(home.file("qel.ini").c_str(), 0600);
  EXPECT_EQ(Ini(), kept);
  EXPECT_EQ(home.read("qel.ini~"), "older");
  // Readable again at the next start: an ordinary run.
  EXPECT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_FALSE(SettingsUnreadable());
  EXPECT_EQ(CurrentPage, 3);
}

TEST_F(Settings, StartRemovesOnlyStaleSaveFilesOfItsOwnPattern) {
  // A child that has ended stands for the process killed during its save.
  const pid_t gone = fork();
  // _exit skips the exit handlers and the flushing of buffers copied from the parent, which could
  // otherwise print test output twice.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // Needed for more than tidiness: until it is waited for, an ended child keeps its process number
  // and would still look like a running process.
  waitpid(gone, nullptr, 0);
  const std::string stale = "qel.ini.tmp" + std::to_string(gone) + "_3";
  // The parent of the test is alive, so its file may belong to a save still under way and must
  // stay. Names have the form qel.ini.tmp, process number, underscore, number.
  const std::string running = "qel.ini.tmp" + std::to_string(getppid()) + "_1";
  // Each name breaks the pattern in one place: no digits for the process, no number after the
  // underscore, text after the number, another file name in front.
  const char* const others[] = {"qel.ini.tmpx_1", "qel.ini.tmp12_", "qel.ini.tmp12_3.bak", "other.tmp1_1"};
  home.write(stale, "half");
  home.write(running, "half");
  for (const char* o : others) home.write(o, "keep");
  LoadSaveIni(Direction::Load);
  EXPECT_FALSE(home.exists(stale));
  EXPECT_TRUE(home.exists(running));
  for (const char* o : others) EXPECT_TRUE(home.exists(o)) << o;
}

TEST_F(Settings, StartRemovesTheLinksOfKilledSaves) {
  home.write("qel.ini", "[Init]\r\nTab=3\r\n");
  const SaveLeftovers left = MakeSaveLeftovers("qel.ini");
  LoadSaveIni(Direction::Load);
  // symlink_status looks at the link itself. A plain exists() follows it and reports a dangling
  // link as absent, so a link left behind would go unnoticed.
  for (const std::string& f : left.stale) EXPECT_FALSE(fs::exists(fs::symlink_status(home.file(f)))) << f;
  for (const std::string& f : left.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(home.file(f)))) << f;
  EXPECT_EQ(CurrentPage, 3);
}

}  // namespace

namespace {

// The file the program writes for three users and its settings.
std::string WrittenWithUsers() {
  // The table is filled, saved and then reset, so users seen after a later load must have come
  // from the file. The path, page and mail settings stay set. A failed save gives an empty string,
  // which the callers' checks on the text then catch.
  UserTable[2] = USER{"alice", "pbkdf2-sha256$100000$00$11", 4, 30};
  UserTable[3] = USER{"bob", "", 1, 0};
  UserTable[4] = USER{"carol", "", 2, 5};
  EmailSettingsRec mail;
  mail.SMTP = "127.0.0.1:2525";
  mail.from = "qel@example.com";
  SetEmailSettings(mail);
  QelFilePath = "configs\\plant.qel";
  CurrentPage = 4;
  const bool ok = LoadSaveIni(Direction::Save);
  ResetUsers();
  return ok ? ReadWholeFile("qel.ini") : std::string();
}

// Changes the first occurrence and returns the text as it was when there is none. A caller who
// needs the change to have happened must compare the two, as the damage test below does.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Only the CR is erased, so the search can go on from the same place, which now holds the LF. In
// "a\r\nb\r\n" the matches are at 1 and then at 3, giving "a\nb\n".
std::string LfOnly(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

// The text without the values of bob's and carol's passwords and of the check.
std::string WithoutPasswords(const std::string& text) {
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find("\r\n", from);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string line = text.substr(from, end - from);
    const bool secret =
        line.rfind("U3_pass=", 0) == 0 || line.rfind("U4_pass=", 0) == 0 || line.rfind("Users=", 0) == 0;
    // A secret line keeps its key and loses the value along with its line break, so "U3_pass=abc"
    // and "U3_pass=xyz" both become "U3_pass=". A line that is gone altogether still makes the
    // texts differ. alice's password stays in the comparison and must not change.
    out += secret ? line.substr(0, line.find('=') + 1) : line;
    from = end;
  }
  return out;
}

// The order is that of the directory and is not sorted. The callers compare the result as a list,
// which holds because they remove earlier copies and so expect one at most.
std::vector<std::string> KeptCopies(const TempHome& home) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.os()))
    if (e.path().filename().string().rfind("qel_damaged_", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST_F(Settings, EveryFileTheProgramWritesReadsWhole) {
  const std::string written = WrittenWithUsers();
  ASSERT_NE(written.find("U4_time=5\r\n"), std::string::npos);
  // The same file with other line ends, blank lines and a leading "[]".
  const std::string variants[] = {written, "[]\r\n" + Replaced(written, "[Users]\r\n", "\r\n\r\n[Users]\r\n"),
                                  LfOnly(written)};
  for (const std::string& v : variants) {
    home.write("qel.ini", v);
    Messages().clear();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    EXPECT_FALSE(SettingsNotReadWhole());
    EXPECT_EQ(CountRealUsers(), 3);
    EXPECT_EQ(CurrentUserIndex(), 1);
    EXPECT_TRUE(Messages().empty());
    // The write-back brings all three variants to the same bytes. This includes the device key
    // under [Web], so a load must keep the key it finds and not make a new one.
    EXPECT_EQ(Ini(), written);
  }
  EXPECT_TRUE(KeptCopies(home).empty());
  // Without users an ordinary start is Default Admin, as ever.
  ResetUsers();
  // Saved with an empty table, the file now states 0 users. That is a whole file without users,
  // not one that lost them, and so the desk may be Default Admin again.
  ASSERT_TRUE(LoadSaveIni(Direction::Save));
  ASSERT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_EQ(CurrentUserIndex(), 0);
}

TEST_F(Settings, LinesThatCannotBeReadKeepTheFileWholeAndNoDoorOpens) {
  const std::string written = WrittenWithUsers();
  // Users are read up to the first place without a name. With U3_name spoilt, alice alone is left,
  // though carol's lines are intact; with U2_name emptied the count is 0. A lost header loses all
  // three, while noise in [Init] costs none but still marks the file as not read whole.
  struct Case {
    const char* what;
    std::string from, to;
    int users;  // those that still read
  } cases[] = {
      {"users header overwritten", "[Users]", "[U\x9c\xff\x01rs]", 0},
      {"users header one letter off", "[Users]", "[Usars]", 0},
      {"a key's name overwritten", "U3_name=bob",
       "U3_n\x9c\xff"
       "e=bob",
       1},
      {"a name emptied", "U2_name=alice", "U2_name=", 0},
      {"line break lost before the header", "Theshold=0\r\n[Users]", "Theshold=0xx[Users]", 0},
      {"a line of noise in [Init]", "Tab=4\r\n", "Tab=4\r\n\x01\x02\x7f\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string damaged = Replaced(written, c.from, c.to);
    ASSERT_NE(damaged, written);
    // Copies from the case before would spoil the count of one below. The last case's copy is left
    // in place and serves the mended start after the loop.
    for (const auto& kept : KeptCopies(home)) fs::remove(home.file(kept));
    home.write("qel.ini", damaged);
    // This text is no whole settings file, so it cannot stand in for the damaged one and the
    // program has to lock down. Being recognisable, it also shows whether a save went over it.
    home.write("qel.ini~", "older");
    Messages().clear();
    // The log grows from case to case, so only the difference tells what this load added.
    const int before = CountOf(SystemLogText(), "; kept whole as ");

    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    EXPECT_TRUE(SettingsNotReadWhole());
    // The two states are distinct: a damaged file was read, though not whole. A file that could
    // not be opened sets both, as the test after this one shows.
    EXPECT_FALSE(SettingsUnreadable());
    EXPECT_EQ(CountRealUsers(), c.users);
    // The desk stays Default Viewer: no right without a login.
    EXPECT_EQ(CurrentUserIndex(), 1);
    EXPECT_FALSE(RequirePrivilege(1, true));

    // Kept whole beside it, under a name no save writes, and named to the user.
    const std::vector<std::string> kept = KeptCopies(home);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(SettingsKeptCopy(), kept[0]);
    EXPECT_EQ(home.read(kept[0]), damaged);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("qel.ini"), std::string::npos);
    EXPECT_NE(Messages()[0].find(kept[0]), std::string::npos);
    const std::string log = SystemLogText();
    EXPECT_EQ(CountOf(log, "; kept whole as ") - before, 1);
    EXPECT_NE(log.find("kept whole as " + kept[0]), std::string::npos);

    // Nothing written over it: not the write-back, a later save, nor a log-in.
    EXPECT_FALSE(LoadSaveIni(Direction::Save));
    // True in the noise case alone, where all three users still read. The new password is set in
    // memory, so the log-in succeeds while the file must stay untouched.
    if (FindNamedUser("bob") >= 0) {
      // bob has no password in the file: an empty one lets him in no more.
      EXPECT_EQ(LoginNamedUser("bob", ""), kLoginFailed);
      UserTable[FindNamedUser("bob")].pass = ScramblePassword("bobpass");
      EXPECT_EQ(LoginNamedUser("bob", "bobpass"), kLoginDone);
    }
    EXPECT_EQ(Ini(), damaged);
    EXPECT_EQ(home.read("qel.ini~"), "older");

    // The next start with the same file keeps no second copy.
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    EXPECT_EQ(KeptCopies(home), kept);
  }
  // Mended: an ordinary start again, the kept copy left as it is.
  home.write("qel.ini", written);
  const std::vector<std::string> kept = KeptCopies(home);
  ASSERT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_FALSE(SettingsNotReadWhole());
  EXPECT_EQ(CountRealUsers(), 3);
  EXPECT_EQ(KeptCopies(home), kept);
  EXPECT_TRUE(LoadSaveIni(Direction::Save));
}

// With no user known, an ordinary start would be Default Admin. A file that exists but cannot be
// read may hold users, so the desk must take the lower place, index 1, until a later load reads it
// whole.
TEST_F(Settings, UnreadableFileLeavesTheDeskAtDefaultViewer) {
  home.write("qel.ini", "[Init]\r\nTab=3\r\n");
  ASSERT_EQ(chmod(home.file("qel.ini").c_str(), 0), 0);
  {
    NoRootReads asUser;
    LoadSaveIni(Direction::Load);
  }
  chmod(home.file("qel.ini").c_str(), 0600);
  EXPECT_TRUE(SettingsNotReadWhole());
  EXPECT_EQ(CurrentUserIndex(), 1);
  EXPECT_TRUE(KeptCopies(home).empty());  // nothing was read to keep
  LoadSaveIni(Direction::Load);
  EXPECT_FALSE(SettingsNotReadWhole());
}

TEST_F(Settings, AFolderThatTakesNoFilesIsToldOnceInABox) {
  // Root ignores the folder's mode; this thread gives up that right.
  home.write("plant.qel", "[QEL]\r\n");
  fs::create_directories(home.file("elsewhere"));
  const std::string folder = home.os();
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  ASSERT_EQ(chmod(home.file("elsewhere").c_str(), 0555), 0);
  std::vector<std::string> boxes;
  {
    NoRootReads asUser;
    // This is the first of four writes that fail in the same folder, by way of both the settings
    // and the plant file. Together they may give one box, so the record of what was told must be
    // kept per folder and shared by both kinds of save.
    EXPECT_TRUE(LoadSaveIni(Direction::Load));  // the write-back fails
    EXPECT_FALSE(LoadSaveIni(Direction::Save));
    QelFilePath = "plant.qel";
    EXPECT_FALSE(LoadSaveConfig(Direction::Save));  // File > Save
    EXPECT_FALSE(LoadSaveIni(Direction::Save));
    // Copied before the second folder is tried, so that the count of one is not mixed up with the
    // box that follows.
    boxes = Messages();
    QelFilePath = "elsewhere\\other.qel";
    EXPECT_FALSE(LoadSaveConfig(Direction::Save));
  }
  // The modes go back before the first ASSERT on the boxes. A failed ASSERT leaves the test at
  // once, and the temporary folder could then not be emptied.
  chmod(home.file("elsewhere").c_str(), 0755);
  chmod(folder.c_str(), 0755);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Settings and files cannot be saved in\n" + folder + "\n(Permission denied)");
  // Another folder is another box, once.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1],
            "Settings and files cannot be saved in\n" + home.file("elsewhere") + "\n(Permission denied)");
  EXPECT_FALSE(home.exists("qel.ini"));
  EXPECT_EQ(home.read("plant.qel"), "[QEL]\r\n");
}

TEST_F(Settings, ADamagedFileGivesWayToItsWholeCopyWhichStays) {
  WrittenWithUsers();
  // Two saves: qel.ini~ is whole, and so is qel.ini until it is damaged.
  UserTable[2] = USER{"alice", "pbkdf2-sha256$100000$00$11", 4, 30};
  // ScramblePassword has to give the same text on each call: the case that deletes bob's line
  // searches the saved file for it, and a later check looks for it in qel.ini~.
  UserTable[3] = USER{"bob", ScramblePassword("bobpass"), 1, 0};
  UserTable[4] = USER{"carol", ScramblePassword("carolpw"), 2, 5};
  // The first save leaves the older file, in which bob has no password, as qel.ini~. The second is
  // needed to bring the file with these passwords there.
  ASSERT_TRUE(LoadSaveIni(Direction::Save));
  ASSERT_TRUE(LoadSaveIni(Direction::Save));
  const std::string written = Ini(), whole = home.read("qel.ini~");
  ResetUsers();
  struct Case {
    const char* what;
    std::string damaged;
    const char* told;  // what the box says of qel.ini
  } cases[] = {
      {"cut before [Users]", written.substr(0, written.find("[Users]")), "was cut short"},
      {"0 bytes", "", "is empty"},
      {"bob's password line deleted", Replaced(written, "U3_pass=" + ScramblePassword("bobpass") + "\r\n", ""),
       "had its users changed since it was written"},
      {"bob made an Administrator", Replaced(written, "U3_PrivIndex=1", "U3_PrivIndex=4"),
       "had its users changed since it was written"},
      {"a line of noise", Replaced(written, "Tab=4\r\n", "Tab=4\r\n\x01\x02\r\n"), "line 24 could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& kept : KeptCopies(home)) fs::remove(home.file(kept));
    home.write("qel.ini", c.damaged);
    home.write("qel.ini~", whole);
    Messages().clear();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    // The whole copy's users, at the levels they had; nobody in without a password.
    EXPECT_FALSE(SettingsNotReadWhole());
    ASSERT_EQ(CountRealUsers(), 3);
    // In the case that raises bob to 4, this proves that the level comes from the whole copy and
    // not from the changed file.
    EXPECT_EQ(UserTable[FindNamedUser("bob")].PrivIndex, 1);
    EXPECT_EQ(CurrentUserIndex(), 1);
    EXPECT_EQ(LoginNamedUser("bob", ""), kLoginFailed);
    ASSERT_GE(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind(std::string("qel.ini ") + c.told, 0), 0u) << Messages()[0];
    EXPECT_NE(Messages()[0].find("qel.ini~, which is whole, are used."), std::string::npos) << Messages()[0];
    // Both sides must agree, so the box speaks of an unreadable line in the noise case and in no
    // other. A file that is cut, empty or altered gets its own wording.
    EXPECT_EQ(Messages()[0].find("could not be read") != std::string::npos,
              std::string(c.told).find("could not be read") != std::string::npos);
    // Written at once, the whole copy left as it is but for its old
    // scrambles, now salted hashes of themselves; the damaged file kept.
    EXPECT_EQ(WithoutPasswords(home.read("qel.ini~")), WithoutPasswords(whole));
    // The new hashes change what [Check] has to say. The copy must still pass as whole, so the
    // check was written anew along with them.
    EXPECT_TRUE(LookAtIni("qel.ini~").Good());
    EXPECT_EQ(home.read("qel.ini~").find(ScramblePassword("bobpass")), std::string::npos);
    EXPECT_TRUE(VerifyPassword("bobpass", UserTable[FindNamedUser("bob")].pass));
    EXPECT_NE(Ini().find("U3_PrivIndex=1\r\n"), std::string::npos);
    if (!c.damaged.empty()) {
      ASSERT_EQ(KeptCopies(home).size(), 1u);
      EXPECT_EQ(home.read(KeptCopies(home)[0]), c.damaged);
    }
    // The next start is an ordinary one.
    Messages().clear();
    // Reads what the load before wrote. A silent start proves that the restored file is whole by
    // itself and no longer leans on qel.ini~.
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(CountRealUsers(), 3);
  }
}

TEST_F(Settings, AnEmptyStoredPasswordLetsNoOneIn) {
  // A file of hand, a user whose password line was emptied.
  home.write("qel.ini", "[Users]\r\nU2_name=alice\r\nU2_pass=\r\nU2_PrivIndex=4\r\n");
  ASSERT_TRUE(LoadSaveIni(Direction::Load));
  ASSERT_EQ(CountRealUsers(), 1);
  // One user in the file is enough to take the desk away from Default Admin, even if that user has
  // no password to log in with.
  EXPECT_EQ(CurrentUserIndex(), 1);
  EXPECT_EQ(LoginNamedUser("alice", ""), kLoginFailed);
  // A plain comparison would find the two empty strings equal. An empty stored value must match
  // nothing, neither an empty password nor a typed one, and alice at level 4 would otherwise be an
  // Administrator for the asking.
  EXPECT_FALSE(VerifyPassword("", ""));
  EXPECT_FALSE(VerifyPassword("anything", ""));
  EXPECT_FALSE(LoginButtonStates("alice", "").modify);
}
