// The System Configuration dialog's values: read from the settings, applied
// in order, and kept by qel.ini and the QEL file.
#include "app/sysconfig.h"

#include "base/config_fixture.h"
#include "base/files/db.h"
#include "base/text/numbers.h"
#include "base/messaging/smsc.h"

#include <cmath>
#include <limits>

namespace {

// Plain checks: the text's number clamped, NaN for a text that is not one;
// the names are recorded in the order asked.
class PlainChecks : public SysConfigChecks {
 public:
  // The checks hold a reference to the fields and read a text when it is asked for, so the fields
  // passed in must outlive this object.
  explicit PlainChecks(const SysConfigFields& f) : f_(f) {}
  // Text that is not a number gives the middle of the range, with integer division: 5 to 100 gives
  // 5 + 95 / 2 = 52. Clamping is done on the double, before the cast, so a huge number cannot
  // overflow the int. The cast then cuts off decimals.
  int IntField(const char* name, int lowest, int highest) override {
    asked.push_back(name);
    const double v = ParseNumber(Text(name));
    if (std::isnan(v)) return lowest + (highest - lowest) / 2;
    return static_cast<int>(std::clamp<double>(v, lowest, highest));
  }
  // Unlike IntField, NaN goes back to the caller as it is.
  // ABalanceThatIsNotANumberKeepsTheThreshold depends on this to see the old threshold kept.
  double NumberField(const char* name, double minimum, double maximum) override {
    asked.push_back(name);
    const double v = ParseNumber(Text(name));
    return std::isnan(v) ? v : std::clamp(v, minimum, maximum);
  }
  std::vector<std::string> asked;

 private:
  // Any name other than the two server fields falls through to Balance, so a further checked field
  // needs its own line here or it would be given the balance text.
  std::string Text(const std::string& name) const {
    if (name == "ServerPort") return f_.ServerPort;
    if (name == "ServerQuality") return f_.ServerQuality;
    return f_.Balance;
  }
  const SysConfigFields& f_;
};

class SysConfigTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // Takes the place of a real restart and notes the port and the on/off state at the moment of
    // the call. An entry such as "8089 on" therefore also shows that both values were stored
    // before the restart was asked for.
    ConfigServices().restartWebServer = [this] {
      restarts.push_back(std::to_string(ServerPort.load()) + (ServerActive.load() ? " on" : " off"));
    };
  }
  // Every field changed from its default.
  static SysConfigFields Filled() {
    // Starting from the current settings fills the members not assigned below, such as SpoofFH,
    // with valid values.
    SysConfigFields f = ReadSysConfig();
    f.SysLogPath = "plant_logs";
    f.SysLogCycle = kLogCycleMonthly;
    f.SysLogStandardTime = false;
    f.SysLogPage = true;
    f.PageCycle = 35;
    f.MaxConnections = 4;
    f.TargetSize = "1920x1080";
    f.ServerPort = "8089";
    f.ServerQuality = "75";
    f.ServerActive = true;
    // Positional: SMTP, username, password, from, authenticate, WebService, WebServiceSite. A
    // change in the order of the record's members has to be followed here.
    f.Email = EmailSettingsRec{"127.0.0.1:2525", "plant", "s3cret", "hmi@plant.test", true, false, ""};
    f.SMSC = "Orange UK";
    f.SMSC_Number = "+44973100974";
    f.Balance = "2.5";
    f.SoundD = "media\\sounds\\ding.wav";
    f.BackGroundD = "media\\backgrounds\\grid.jpg";
    f.StartUpScript = "scripts\\boot.qcs";
    return f;
  }
  // Opens the named file afresh on each call, so the checks see what was written to it and not the
  // settings held in memory.
  static std::string Value(const std::string& file, const std::string& section, const std::string& key) {
    Db db(file, Direction::Load);
    db.SelectSection(section);
    return db.GetString(key);
  }
  std::vector<std::string> restarts;
};

TEST_F(SysConfigTest, OpeningShowsTheCurrentSettings) {
  const SysConfigFields f = ReadSysConfig();
  EXPECT_EQ(f.SysLogPath, "log_files\\qel.log");
  EXPECT_EQ(f.TargetSize, "1280x1024");
  EXPECT_EQ(f.ServerPort, "80");
  EXPECT_EQ(f.ServerQuality, "50");
  EXPECT_EQ(f.PageCycle, 5);
  EXPECT_EQ(f.MaxConnections, 10);
  EXPECT_EQ(f.SMSC, "Vodafone UK");
  EXPECT_EQ(f.SMSC_Number, "+447785016005");
  EXPECT_EQ(f.Balance, "0.00");
  EXPECT_EQ(f.SpoofFH, DefaultSpoofFhUrl);
}

TEST_F(SysConfigTest, EveryFieldRoundTripsThroughTheFiles) {
  AppStarted = true;
  // Not const, because Apply writes the completed log path back into the fields it was given.
  SysConfigFields f = Filled();
  PlainChecks checks(f);
  ApplySysConfig(f, checks);
  // A bare folder gets the file name qel.log added; ANewLogPathIsWrittenToAtOnce covers a path
  // that already names a file.
  EXPECT_EQ(f.SysLogPath, "plant_logs\\qel.log");
  EXPECT_EQ(checks.asked, (std::vector<std::string>{"ServerPort", "ServerQuality", "Balance"}));
  EXPECT_EQ(restarts, std::vector<std::string>{"8089 on"});
  EXPECT_TRUE(ConfigModified());
  EXPECT_TRUE(Messages().empty());

  // qel.ini is written by Apply; the QEL file by the next save.
  EXPECT_EQ(Value("qel.ini", "Init", "SYSLOG"), "plant_logs\\qel.log");
  EXPECT_EQ(Value("qel.ini", "Init", "cycle"), "3");
  EXPECT_EQ(Value("qel.ini", "Init", "StdTime"), "0");
  EXPECT_EQ(Value("qel.ini", "Init", "SysLogPage"), "1");
  EXPECT_EQ(Value("qel.ini", "Init", "DefaultBackgroundImage"), "media\\backgrounds\\grid.jpg");
  EXPECT_EQ(Value("qel.ini", "Email", "SMTP"), "127.0.0.1:2525");
  EXPECT_EQ(Value("qel.ini", "Email", "password"), "s3cret");
  // Orange UK is entry 3 of the table, hence the key SMSCN3. The number differs from the default
  // in its last digit, so an unsaved change would show.
  EXPECT_EQ(Value("qel.ini", "SMS", "SMSCN3"), "+44973100974");
  EXPECT_EQ(Value("qel.ini", "SMS", "Low_Balance_Theshold"), "2.5");
  QelFilePath = "configs\\plant.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_EQ(Value(QelFilePath, "QEL", "PageCycleTime"), "35");
  EXPECT_EQ(Value(QelFilePath, "QEL", "MaxConcConns"), "4");
  // The one text "1920x1080" is stored as two keys, width and height.
  EXPECT_EQ(Value(QelFilePath, "QEL", "max_width"), "1920");
  EXPECT_EQ(Value(QelFilePath, "QEL", "max_height"), "1080");
  EXPECT_EQ(Value(QelFilePath, "QEL", "AlarmSound"), "media\\sounds\\ding.wav");
  EXPECT_EQ(Value(QelFilePath, "QEL", "StartUpScript"), "scripts\\boot.qcs");
  EXPECT_EQ(Value(QelFilePath, "Server", "ServerPort"), "8089");
  EXPECT_EQ(Value(QelFilePath, "Server", "ServerQuality"), "75");
  EXPECT_EQ(Value(QelFilePath, "Server", "ServerActive"), "1");
  // The password never reaches the log.
  EXPECT_EQ(ReadWholeFile(SystemLogFile()).find("s3cret"), std::string::npos);

  // Read back after a restart of the settings.
  const std::string qel = QelFilePath;
  CloseConfig();
  // The e-mail settings and the SMS centre table are put back to defaults by hand. Without that,
  // values left in memory could pass for values read from qel.ini.
  SetEmailSettings(EmailSettingsRec{});
  SetDefaultSmscTable();
  LoadSaveIni(Direction::Load);
  QelFilePath = qel;
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  SysConfigFields back = ReadSysConfig();
  // Built after the reload, so its unassigned members come from the reloaded settings. Compare
  // just the members that Filled sets; the others would match whatever was loaded.
  const SysConfigFields want = Filled();
  EXPECT_EQ(back.SysLogPath, "plant_logs\\qel.log");
  EXPECT_EQ(back.SysLogCycle, want.SysLogCycle);
  EXPECT_EQ(back.SysLogStandardTime, want.SysLogStandardTime);
  EXPECT_EQ(back.SysLogPage, want.SysLogPage);
  EXPECT_EQ(back.PageCycle, want.PageCycle);
  EXPECT_EQ(back.MaxConnections, want.MaxConnections);
  EXPECT_EQ(back.TargetSize, want.TargetSize);
  EXPECT_EQ(back.ServerPort, want.ServerPort);
  EXPECT_EQ(back.ServerQuality, want.ServerQuality);
  EXPECT_EQ(back.ServerActive, want.ServerActive);
  EXPECT_EQ(back.Email.SMTP, want.Email.SMTP);
  EXPECT_EQ(back.Email.username, want.Email.username);
  EXPECT_EQ(back.Email.password, want.Email.password);
  EXPECT_EQ(back.Email.from, want.Email.from);
  EXPECT_EQ(back.Email.authenticate, want.Email.authenticate);
  EXPECT_EQ(back.Email.WebService, want.Email.WebService);
  EXPECT_EQ(SmscNumberOf("Orange UK"), want.SMSC_Number);
  // The threshold is kept as a number and shown with two decimals, so the typed "2.5" comes back
  // as "2.50".
  EXPECT_EQ(back.Balance, "2.50");
  EXPECT_EQ(back.SoundD, want.SoundD);
  EXPECT_EQ(back.BackGroundD, want.BackGroundD);
  EXPECT_EQ(back.StartUpScript, want.StartUpScript);
}

TEST_F(SysConfigTest, ANewLogPathIsWrittenToAtOnce) {
  SysConfigFields f = ReadSysConfig();
  f.SysLogPath = "other\\Plant.LOG";
  PlainChecks checks(f);
  ApplySysConfig(f, checks);
  // The path names a log file already, so no qel.log is added, but it is put into lower case.
  EXPECT_EQ(f.SysLogPath, "other\\plant.log");
  LogSystem("after apply");
  EXPECT_NE(ReadWholeFile(SystemLogFile()).find("after apply"), std::string::npos);
  // rfind with position 0 is a "starts with" test. The rest of the name is left open, so the check
  // does not depend on what follows the stem.
  EXPECT_EQ(SystemLogFile().rfind("other\\plant", 0), 0u);
}

TEST_F(SysConfigTest, StartUpScriptNeedsAScriptName) {
  StartUpScript = "scripts\\old.qsa";
  struct Row {
    const char* typed;
    const char* kept;
    const char* message;
  } rows[] = {
      {"scripts\\notes.txt", "scripts\\old.qsa", "Not a valid Script file name\nscripts\\notes.txt"},
      {"", "scripts\\old.qsa", nullptr},
      {"scripts\\missing_yet.QCS", "scripts\\missing_yet.QCS", nullptr},
  };
  // StartUpScript carries over from row to row. The first two rows expect the old script, so the
  // row that changes it has to stay last. That row also shows that the extension's case does not
  // matter and that the file need not exist.
  for (const Row& r : rows) {
    Messages().clear();
    SysConfigFields f = ReadSysConfig();
    f.StartUpScript = r.typed;
    PlainChecks checks(f);
    ApplySysConfig(f, checks);
    EXPECT_EQ(StartUpScript, r.kept) << r.typed;
    if (r.message) EXPECT_EQ(Messages(), std::vector<std::string>{r.message});
    else EXPECT_TRUE(Messages().empty()) << r.typed;
  }
}

// Apply stores WebService as ticked even without a site, and says the mail
// will wait.
TEST_F(SysConfigTest, WebServiceWithoutASiteIsStoredAndSaysSo) {
  const char* const said = "Email: WebService is ticked but no site is set";
  struct Row {
    bool ticked;
    const char* site;
    bool message;
  } rows[] = {
      {true, "", true},
      {true, "/", true},
      {true, "https://mail.plant.test", false},
      {false, "", false},
  };
  // A site of "/" counts as no site for the message, yet it is stored as typed. An empty site is
  // no cause for a message while WebService is not ticked.
  for (const Row& r : rows) {
    Messages().clear();
    SysConfigFields f = ReadSysConfig();
    f.Email.WebService = r.ticked;
    f.Email.WebServiceSite = r.site;
    PlainChecks checks(f);
    ApplySysConfig(f, checks);
    EXPECT_EQ(GetEmailSettings().WebService, r.ticked) << r.site;
    EXPECT_EQ(Value("qel.ini", "Email", "WebService"), r.ticked ? "1" : "0") << r.site;
    EXPECT_EQ(Value("qel.ini", "Email", "WebServiceSite"), r.site);
    if (r.message) EXPECT_EQ(Messages(), std::vector<std::string>{said}) << r.site;
    else EXPECT_TRUE(Messages().empty()) << r.ticked << " " << r.site;
  }
}

TEST_F(SysConfigTest, ABalanceThatIsNotANumberKeepsTheThreshold) {
  // The start value differs from the default of 0, so a threshold reset to 0 would fail the test.
  // 1.25 is exact in binary, which makes the plain comparison below valid.
  SmscTable.LowBalanceThreshold = 1.25;
  SysConfigFields f = ReadSysConfig();
  f.Balance = "cheap";
  PlainChecks checks(f);
  ApplySysConfig(f, checks);
  EXPECT_EQ(SmscTable.LowBalanceThreshold, 1.25);
}

TEST_F(SysConfigTest, TargetSizeText) {
  struct Row {
    const char* text;
    bool ok;
    int w, h;
  } rows[] = {{"1289x960", true, 1289, 960}, {"9999x9999", true, 9999, 9999}, {"800", false, 0, 0},
              {"x600", false, 0, 0},         {"-5x10", false, 0, 0},          {"", false, 0, 0}};
  for (const Row& r : rows) {
    // Both start at 0, so the rows that fail check that no half-parsed size is left behind: "x600"
    // must not leave 600 in h.
    int w = 0, h = 0;
    EXPECT_EQ(ParseTargetSize(r.text, w, h), r.ok) << r.text;
    EXPECT_EQ(w, r.w) << r.text;
    EXPECT_EQ(h, r.h) << r.text;
  }
}

}  // namespace
