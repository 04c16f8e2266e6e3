// The QEL file: section order, [QEL] and [Server] keys, log lines, backups,
// failed saves, open, reopen and close.
#include "base/files/db.h"
#include "platform/home.h"
#include "tests/base/config_fixture.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Stands in for the main window. A save reads the window's place from it, a load writes to it, and
// it keeps what it was told, so the tests can check both the calls on the way and the state at the
// end.
class FakeHost : public ConfigHost {
 public:
  WindowBounds bounds{10, 20, 800, 600};
  int screenW = 1920, screenH = 1080;
  // hold is the current depth of HoldLayout calls and maxHold the deepest one seen. A load that
  // pairs its calls ends with hold at 0, and a maxHold of 1 shows that the holds were not nested.
  int hold = 0, maxHold = 0, layouts = 0, colourSet = 0, selectorCleared = 0;
  bool scrolled = false;
  int colour = 0;
  // The history of the save button, oldest first: back() is its present state, and an empty list
  // means that it was never set.
  std::vector<bool> saveButton;
  std::vector<WindowBounds> set;

  WindowBounds GetWindowBounds() override { return bounds; }
  // Keeps the latest bounds for the next GetWindowBounds and also the whole sequence, since a load
  // may set the bounds more than once.
  void SetWindowBounds(const WindowBounds& b) override {
    bounds = b;
    set.push_back(b);
  }
  int ScreenWidth() override { return screenW; }
  int ScreenHeight() override { return screenH; }
  void HoldLayout(bool on) override {
    hold += on ? 1 : -1;
    if (hold > maxHold) maxHold = hold;
  }
  void LayoutWindow() override { ++layouts; }
  // Reports whether the page was scrolled and clears the flag in the same call, so a second call
  // without new scrolling returns false.
  bool ResetScroll() override {
    const bool was = scrolled;
    scrolled = false;
    return was;
  }
  void ClearPageSelector() override { ++selectorCleared; }
  void ApplyWindowColour(int c) override {
    colour = c;
    ++colourSet;
  }
  void SetSaveButton(bool on) override { saveButton.push_back(on); }
};

// One list for the section callbacks and the service hooks of the tests, so that the order between
// the two kinds can be checked as well.
std::vector<std::string> g_calls;

// Puts six small section owners in place of the real ones, so the tests see the order and the
// content of a save, load or close without pages, nodes or gadgets. Each owner notes its calls in
// g_calls.
class QelFile : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // The list is a global and outlives a test, so it must be emptied before the owners of the
    // next one write to it.
    g_calls.clear();
    SetConfigHost(&host);
    // Every owner writes one key and reads it back, recording the order.
    struct Owner {
      int order;
      const char* section;
    };
    const Owner owners[] = {{kConfigPages, "Page1"},   {kConfigNodes, "Boxes"}, {kConfigGadgets, "Ins0"},
                            {kConfigEvents, "event0"}, {kConfigLines, "Lines"}, {kConfigVarnames, "QELVarNames100"}};
    for (const Owner& o : owners) {
      // The callbacks run long after SetUp has returned, when the owners table is gone. Each one
      // therefore captures its own copy of the name and no reference to the table.
      const std::string section = o.section;
      RegisterConfigSection(
          o.order, section,
          [section](Db& db) {
            db.SelectSection(section);
            g_calls.push_back("load " + section + "=" + db.GetString("value"));
          },
          [section](Db& db) {
            db.SelectSection(section);
            db.PutString("value", section + " data");
            g_calls.push_back("save " + section);
          },
          [section] { g_calls.push_back("clear " + section); }, [section] { g_calls.push_back("reset " + section); });
    }
  }
  void TearDown() override {
    // The host is a member of the fixture, so the configuration code has to let go of the pointer
    // before the fixture is destroyed.
    SetConfigHost(nullptr);
    ConfigFixture::TearDown();
  }

  // Lines after the text of the last line equal to `from`.
  bool LoggedCompleted(const std::string& prefix) const {
    // The path in the prefix has to match literally, so each backslash and dot gets a backslash in
    // front: configs\plant.qel becomes configs\\plant\.qel. The pattern is needed because the
    // number of milliseconds differs from run to run.
    const std::regex re(std::regex_replace(prefix, std::regex(R"([\\.])"), R"(\$&)") + " Completed in [0-9]+ mS");
    for (const std::string& l : LogLines())
      if (std::regex_match(l, re)) return true;
    return false;
  }

  FakeHost host;
};

// The exact bytes of a save, with CR LF line ends. top, left, width and height are the starting
// bounds of FakeHost (10, 20, 800, 600), and the value lines come from the six owners. [Server]
// has no owner here, yet it has its fixed place between [Page1] and [Boxes].
const char* const kSavedPlant =
    "[QEL]\r\n"
    "Revision=1.168\r\n"
    "Skim=0\r\n"
    "top=10\r\n"
    "left=20\r\n"
    "max_width=1280\r\n"
    "max_height=1024\r\n"
    "width=800\r\n"
    "height=600\r\n"
    "MaxConcConns=10\r\n"
    "PageCycleTime=5\r\n"
    "AlarmSound=media\\sounds\\ding.wav\r\n"
    "StartUpScript=scripts\\start.qcs\r\n"
    "SpoofFH_URL=http://127.0.0.1:8080/FH\r\n"
    "[Page1]\r\n"
    "value=Page1 data\r\n"
    "[Server]\r\n"
    "ServerPort=80\r\n"
    "ServerActive=0\r\n"
    "ServerQuality=50\r\n"
    "[Boxes]\r\n"
    "value=Boxes data\r\n"
    "[Ins0]\r\n"
    "value=Ins0 data\r\n"
    "[event0]\r\n"
    "value=event0 data\r\n"
    "[Lines]\r\n"
    "value=Lines data\r\n"
    "[QELVarNames100]\r\n"
    "value=QELVarNames100 data\r\n";

TEST_F(QelFile, SaveWritesEverySectionInOrderAndKeepsThePreviousVersion) {
  QelFilePath = "configs\\plant.qel";
  // Given in mixed case on purpose: kSavedPlant expects the path in lower case.
  AlarmSound = "Media\\Sounds\\Ding.wav";
  StartUpScript = "scripts\\start.qcs";
  // Without this the mark on the next line would not count, as changes during start-up are
  // ignored.
  AppStarted = true;
  MarkConfigModified();
  EXPECT_TRUE(ConfigModified());

  EXPECT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_EQ(home.read("configs/plant.qel"), kSavedPlant);
  EXPECT_FALSE(home.exists("configs/plant.qel~"));  // nothing was there before
  struct stat st;
  ASSERT_EQ(stat(home.file("configs/plant.qel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file may hold device passwords
  EXPECT_EQ(g_calls, (std::vector<std::string>{"save Page1", "save Boxes", "save Ins0", "save event0", "save Lines",
                                               "save QELVarNames100"}));
  EXPECT_TRUE(Logged("Saveing configs\\plant.qel Started"));
  EXPECT_TRUE(LoggedCompleted("Saveing configs\\plant.qel"));
  EXPECT_FALSE(ConfigModified());
  EXPECT_EQ(host.saveButton.back(), false);
  // qel.ini names the file that was saved.
  EXPECT_NE(home.read("qel.ini").find("\r\nQELfile=configs\\plant.qel\r\n"), std::string::npos);

  // Makes the second version differ from the first. The backup can then be told from a copy of the
  // new file: it must still equal kSavedPlant, with width 800, while the file itself has 1000.
  host.bounds.width = 1000;
  EXPECT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_EQ(home.read("configs/plant.qel~"), kSavedPlant);
  EXPECT_NE(home.read("configs/plant.qel").find("\r\nwidth=1000\r\n"), std::string::npos);
}

TEST_F(QelFile, SaveScrollsThePageBackFirst) {
  QelFilePath = "configs\\plant.qel";
  int redraws = 0;
  ConfigServices().redrawPage = [&redraws] { ++redraws; };
  // The first save finds this flag set, clears it through ResetScroll and redraws once. The second
  // save gets false and leaves the count at 1.
  host.scrolled = true;
  LoadSaveConfig(Direction::Save);
  EXPECT_EQ(redraws, 1);
  LoadSaveConfig(Direction::Save);
  EXPECT_EQ(redraws, 1);  // not scrolled any more
}

TEST_F(QelFile, LoadReadsEverySectionInOrder) {
  // The lines end in a bare LF here, while a save writes CR LF, so this also shows that the reader
  // takes both.
  home.write("configs/plant.qel",
             "[QEL]\n"
             "Revision=1.100\n"
             "Skim=1\n"
             "top=5\n"
             "left=6\n"
             "max_width=1600\n"
             "max_height=900\n"
             "width=700\n"
             "height=500\n"
             "MaxConcConns=4\n"
             "PageCycleTime=30\n"
             "AlarmSound=media\\sounds\\bell.wav\n"
             "StartUpScript=scripts\\go.qsa\n"
             "SpoofFH_URL=http://sim.local/FH\n"
             "[Page1]\nvalue=p1\n"
             "[Server]\nServerPort=8081\nServerActive=1\nServerQuality=70\n"
             "[Boxes]\nvalue=b\n"
             "[Ins0]\nvalue=i\n"
             "[event0]\nvalue=e\n"
             "[Lines]\nvalue=l\n"
             "[QELVarNames100]\nvalue=v\n");
  int restarts = 0;
  ConfigServices().restartWebServer = [&restarts] { ++restarts; };
  QelFilePath = "configs\\plant.qel";
  EXPECT_TRUE(LoadSaveConfig(Direction::Load));
  // [Server] stands in the file between Page1 and Boxes but leaves no entry, because no owner is
  // registered for it.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"load Page1=p1", "load Boxes=b", "load Ins0=i", "load event0=e",
                                               "load Lines=l", "load QELVarNames100=v"}));
  // Top, left and width are checked on the first bounds that were set, the height on the last
  // ones: 500 from the file and 24 for Skim make 524.
  EXPECT_EQ(host.set.front().top, 5);
  EXPECT_EQ(host.set.front().left, 6);
  EXPECT_EQ(host.set.front().width, 700);
  EXPECT_EQ(host.bounds.height, 524);  // Skim makes the window 24 pixels taller
  EXPECT_EQ(host.maxHold, 1);
  // A hold that was not released would leave the window without layout after the load.
  EXPECT_EQ(host.hold, 0);
  EXPECT_GE(host.layouts, 1);
  EXPECT_EQ(max_width, 1600);
  EXPECT_EQ(max_height, 900);
  EXPECT_EQ(MaxConcConns.load(), 4);
  EXPECT_EQ(PageCycleTime, 30);
  EXPECT_EQ(AlarmSound, "media\\sounds\\bell.wav");
  EXPECT_EQ(StartUpScript, "scripts\\go.qsa");
  EXPECT_EQ(SpoofFhUrl, "http://sim.local/FH");
  EXPECT_EQ(ServerPort.load(), 8081);
  EXPECT_TRUE(ServerActive.load());
  EXPECT_EQ(ServerQuality.load(), 70);
  // The section changes the port, the active flag and the quality, and still asks for a single
  // restart.
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(Logged("Loading configs\\plant.qel Started"));
  EXPECT_TRUE(LoggedCompleted("Loading configs\\plant.qel"));
  // A global that outlives the test, so it is switched off again for the next one.
  ServerActive = false;
}

TEST_F(QelFile, LoadRemovesWhatKilledSavesLeftBehind) {
  home.write("configs/plant.qel", kSavedPlant);
  // Puts files beside the QEL file and returns two lists: the stale ones, which the load has to
  // delete, and the kept ones, which it must not touch.
  const SaveLeftovers left = MakeSaveLeftovers("configs/plant.qel");
  QelFilePath = "configs\\plant.qel";
  EXPECT_TRUE(LoadSaveConfig(Direction::Load));
  namespace fs = std::filesystem;
  // symlink_status looks at the entry itself and does not follow a link. A dangling link would
  // otherwise count as absent, and one left behind would go unnoticed.
  for (const std::string& f : left.stale) EXPECT_FALSE(fs::exists(fs::symlink_status(home.file(f)))) << f;
  for (const std::string& f : left.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(home.file(f)))) << f;
  EXPECT_EQ(home.read("configs/plant.qel"), kSavedPlant);
}

// The owners are called in their registered order, wherever their sections stand in the file. An
// owner whose section is absent is called too and reads an empty value, as Ins0 does here.
TEST_F(QelFile, SectionsInAnotherOrderStillLoad) {
  home.write("configs/odd.qel", "[Lines]\nvalue=l\n[Boxes]\nvalue=b\n[QEL]\nwidth=640\n[Page1]\nvalue=p1\n");
  QelFilePath = "configs\\odd.qel";
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"load Page1=p1", "load Boxes=b",
                                               "load Ins0=", "load event0=", "load Lines=l", "load QELVarNames100="}));
  EXPECT_EQ(host.bounds.width, 640);
}

TEST_F(QelFile, EmptyQelSectionGivesTheScreenAndDefaults) {
  home.write("configs/bare.qel", "[QEL]\r\nRevision=1.0\r\n");
  QelFilePath = "configs\\bare.qel";
  // These differ from the expected results, so the checks below show that the load itself set 5
  // and 10 for the absent keys and left the sound alone.
  PageCycleTime = 40;
  MaxConcConns = 3;
  AlarmSound = "media\\sounds\\kept.wav";
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(host.bounds.top, 0);
  EXPECT_EQ(host.bounds.left, 0);
  // With no size in the file the window takes the whole screen of FakeHost, 1920 by 1080, and the
  // maximum size follows it.
  EXPECT_EQ(host.bounds.width, 1920);
  EXPECT_EQ(host.bounds.height, 1080);
  EXPECT_EQ(max_width, 1920);
  EXPECT_EQ(max_height, 1080);
  EXPECT_EQ(MaxConcConns.load(), 10);
  EXPECT_EQ(PageCycleTime, 5);
  EXPECT_EQ(AlarmSound, "media\\sounds\\kept.wav");  // the current sound stays
  EXPECT_EQ(SpoofFhUrl, DefaultSpoofFhUrl);
}

TEST_F(QelFile, ServerDefaults) {
  struct Case {
    const char* file;
    int port;
    bool active;
    int quality;
    int restarts;
  };
  // Two different ports stand for a missing value. Without a [Server] section the 80 from
  // ResetDefaults stays and nothing restarts. With the section but no ServerPort key the port
  // becomes 4321, and the server is restarted even when the section is empty.
  const Case cases[] = {
      {"[QEL]\r\nRevision=1\r\n", 80, false, 50, 0},
      {"[QEL]\r\nRevision=1\r\n[Server]\r\n[Boxes]\r\nvalue=1\r\n", 4321, false, 50, 1},
      {"[Server]\r\nServerPort=99\r\nServerQuality=5\r\n", 99, false, 5, 1},
      {"[Server]\r\nServerActive=1\r\n", 4321, true, 50, 1},
  };
  for (const Case& c : cases) {
    home.write("configs/server.qel", c.file);
    int restarts = 0;
    // The hook of the previous round refers to that round's counter, which no longer exists, so it
    // has to go before ResetDefaults could call it. The new hook is set afterwards and counts just
    // the restarts of the load.
    ConfigServices().restartWebServer = nullptr;
    ResetDefaults();
    ConfigServices().restartWebServer = [&restarts] { ++restarts; };
    QelFilePath = "configs\\server.qel";
    LoadSaveConfig(Direction::Load);
    EXPECT_EQ(ServerPort.load(), c.port) << c.file;
    EXPECT_EQ(ServerActive.load(), c.active) << c.file;
    EXPECT_EQ(ServerQuality.load(), c.quality) << c.file;
    EXPECT_EQ(restarts, c.restarts) << c.file;
  }
  ServerActive = false;
}

TEST_F(QelFile, MissingFileLoadsNothing) {
  QelFilePath = "configs\\none.qel";
  EXPECT_FALSE(LoadSaveConfig(Direction::Load));
  EXPECT_TRUE(Logged("Loading configs\\none.qel File not found"));
  EXPECT_FALSE(Logged("Loading configs\\none.qel Started"));
  // The path is dropped too, so a file that was never read does not stay the current one.
  EXPECT_TRUE(QelFilePath.empty());
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(QelFile, UncreatableFileIsReportedAndStaysModified) {
  // A plain file where the path needs a folder makes the creation fail whatever rights the tests
  // run with, root included.
  home.write("configs/afile", "not a folder");
  QelFilePath = "configs\\afile\\x.qel";
  AppStarted = true;
  MarkConfigModified();
  EXPECT_FALSE(LoadSaveConfig(Direction::Save));
  EXPECT_TRUE(Logged("Saveing configs\\afile\\x.qel File creation error "));
  // Creation fails before the save counts as started: there is no Started line, and no owner is
  // asked for its data.
  EXPECT_FALSE(Logged("Saveing configs\\afile\\x.qel Started"));
  EXPECT_TRUE(ConfigModified());
  EXPECT_EQ(host.saveButton.back(), true);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(QelFile, FailedSaveLeavesThePreviousFileWhole) {
  QelFilePath = "configs\\plant.qel";
  // With this option on, a successful save moves its backup to a dated name. The failed save below
  // must not get that far.
  Options.MultiLevelBackups = true;
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  const std::string before = home.read("configs/plant.qel");
  // Clear the backups the two saves made.
  for (const auto& e : std::filesystem::directory_iterator(home.file("configs")))
    if (e.path().filename() != "plant.qel") std::filesystem::remove(e.path());
  // A text that no save would write, so any change to the backup shows.
  home.write("configs/plant.qel~", "old backup\r\n");
  // 20000 bytes in one value cannot fit under the limit of 12000 set below, so the save breaks off
  // in the middle of writing and not at the creation of the file.
  const std::string big(20000, 'x');
  RegisterConfigSection(
      kConfigLines, "Lines", nullptr,
      [&big](Db& db) {
        db.SelectSection("Lines");
        db.PutString("big", big);
      },
      nullptr);
  AppStarted = true;
  MarkConfigModified();
  // The log is a file as well and has to grow while the limit holds. Below 10000 bytes it has room
  // left for the lines about the failure.
  ASSERT_LT(ReadWholeFile(SystemLogFile()).size(), 10000u);
  const size_t linesBefore = LogLines().size();
  {
    // The limit gets a block of its own around the save, so the checks that follow run outside it.
    FileSizeLimit limit(12000);
    EXPECT_FALSE(LoadSaveConfig(Direction::Save));
  }
  EXPECT_EQ(home.read("configs/plant.qel"), before);
  EXPECT_EQ(home.read("configs/plant.qel~"), "old backup\r\n");
  const std::vector<std::string> lines = LogLines();
  // Compares all lines added since linesBefore, so an extra line or a Completed line would fail
  // the test too.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()),
            (std::vector<std::string>{"Saveing configs\\plant.qel Started", "Saveing configs\\plant.qel Failed",
                                      home.file("configs/plant.qel") + " was not saved. (File too large)"}));
  // The user is told in a box.
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{home.file("configs/plant.qel") + "\nwas not saved.\n(File too large)"}));
  EXPECT_TRUE(ConfigModified());
  // No dated backup from a failed save, and no partial file left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home.file("configs")))
    names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plant.qel", "plant.qel~"}));
}

// Builds the part of a dated backup's name that the time gives, in local time: 4 March 2026,
// 05:06:07 becomes _backup_2026_m03_d04_0506. The seconds are dropped, so two times in the same
// minute share a name.
std::string LocalStamp(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char text[64];
  // Names below the program folder are kept in lower case.
  std::snprintf(text, sizeof text, "_backup_%4d_m%02d_d%02d_%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return text;
}

// Sets the access and the modification time alike. It returns void because ASSERT_EQ needs that; a
// failure ends this helper, not the test that called it.
void SetFileTime(const std::string& os, time_t t) {
  struct utimbuf times {
    t, t
  };
  ASSERT_EQ(utime(os.c_str(), &times), 0);
}

TEST_F(QelFile, MultiLevelBackupsAreNamedByThePreviousVersionsTime) {
  QelFilePath = "configs\\Plant.QEL";
  Options.MultiLevelBackups = true;
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));  // first version: nothing to keep
  EXPECT_FALSE(home.exists("configs/plant.qel~"));
  const std::string v1 = home.read("configs/plant.qel");
  const time_t t1 = 1773000000;  // the previous version's last write
  // The backup is named by the last write of the file being replaced, so the time has to be set
  // before the next save. The name can then be worked out here without the clock.
  SetFileTime(home.file("configs/plant.qel"), t1);

  host.bounds.width = 1111;
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  const std::string dated1 = "configs/plant" + LocalStamp(t1) + ".qel";
  EXPECT_EQ(home.read(dated1), v1);
  EXPECT_FALSE(home.exists("configs/plant.qel~"));  // moved to the dated name

  // A later save whose previous version is of the same minute replaces it.
  const std::string v2 = home.read("configs/plant.qel");
  // Still the same minute, so the third save gets the name dated1 again and v2 takes the place of
  // v1 there.
  SetFileTime(home.file("configs/plant.qel"), t1 + 30);  // t1 is a whole minute
  host.bounds.width = 1222;
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_EQ(home.read(dated1), v2);

  // Another minute gives another copy.
  const time_t t3 = t1 + 3600;
  // An hour later gives another stamp, so both copies exist side by side.
  SetFileTime(home.file("configs/plant.qel"), t3);
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  EXPECT_TRUE(home.exists("configs/plant" + LocalStamp(t3) + ".qel"));
  EXPECT_TRUE(home.exists(dated1));
}

TEST_F(QelFile, DatedBackupName) {
  const double t = EncodeDateTime(2026, 3, 4, 5, 6, 7);
  EXPECT_EQ(DatedBackupName("configs\\plant.qel", t), "configs\\plant_Backup_2026_m03_d04_0506.qel");
  // The stamp goes in front of the last dot, so Site.Two stays whole, and the letter case of name
  // and extension is kept.
  EXPECT_EQ(DatedBackupName("\\srv\\Site.Two.QEL", t), "\\srv\\Site.Two_Backup_2026_m03_d04_0506.QEL");
  // With no file there is no last write to name a copy by, and the call reports false.
  EXPECT_FALSE(KeepDatedBackup("configs\\missing.qel"));
}

TEST_F(QelFile, CloseEmptiesTheConfigurationButKeepsTheLogPath) {
  SetSystemLogPath("logs2\\site.log");
  home.write("configs/plant.qel", "[QEL]\r\nRevision=1\r\n[Server]\r\nServerPort=81\r\n");
  int scriptors = 0, chart = 0, annotations = 0, pictures = 0;
  ConfigServices().closeAllScriptors = [&] {
    g_calls.push_back("scriptors");
    ++scriptors;
  };
  ConfigServices().closeChartInfo = [&] {
    g_calls.push_back("chart info");
    ++chart;
  };
  ConfigServices().clearAnnotations = [&] {
    g_calls.push_back("annotations");
    ++annotations;
  };
  ConfigServices().clearPicCache = [&] {
    g_calls.push_back("pictures");
    ++pictures;
  };

  // Nothing has been loaded yet in this test, so the log says that the configuration was reset and
  // names no file.
  CloseConfig();
  EXPECT_TRUE(Logged("QEL reset"));

  QelFilePath = "configs\\plant.qel";
  LoadCurrentConfig();
  // Shows that the file was really read, so the 80 after the close is a reset value and not one
  // that never changed.
  EXPECT_EQ(ServerPort.load(), 81);
  CurrentPage = 7;
  PageCycling = true;
  // Drops the calls of the first close and of the load, so the list below holds the second close
  // alone.
  g_calls.clear();
  AppStarted = true;
  MarkConfigModified();
  CloseConfig();
  EXPECT_TRUE(Logged("Closed QEL File: configs\\plant.qel"));
  // The order matters: the scriptors are closed before any section is emptied. Four owners are
  // then cleared, all six are reset, the chart info, annotations and pictures go, and the variable
  // names are cleared last.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"scriptors", "clear Ins0", "clear event0", "clear Lines", "clear Boxes",
                                               "reset Page1", "reset Boxes", "reset Ins0", "reset event0",
                                               "reset Lines", "reset QELVarNames100", "chart info", "annotations",
                                               "pictures", "clear QELVarNames100"}));
  EXPECT_TRUE(QelFilePath.empty());
  EXPECT_EQ(ServerPort.load(), 80);
  EXPECT_EQ(CurrentPage, 1);
  EXPECT_FALSE(PageCycling);
  EXPECT_EQ(PageCycleTime, 5);
  // The constant does not fit a signed int, so it is cast to compare with the int that the host
  // was given.
  EXPECT_EQ(host.colour, static_cast<int>(0x8000000F));
  EXPECT_GE(host.selectorCleared, 1);
  EXPECT_FALSE(ConfigModified());
  // The system log stays where qel.ini put it, and qel.ini keeps it.
  EXPECT_EQ(SystemLogPath(), "logs2\\site.log");
  EXPECT_NE(home.read("qel.ini").find("\r\nSYSLOG=logs2\\site.log\r\n"), std::string::npos);
}

TEST_F(QelFile, OpenAnotherFileAndReopen) {
  SetSystemLogPath("logs2\\site.log");
  home.write("configs/a.qel", "[QEL]\r\nPageCycleTime=11\r\n");
  home.write("configs/b.qel", "[QEL]\r\nPageCycleTime=22\r\n");
  OpenConfig("configs\\a.qel");
  EXPECT_EQ(QelFilePath, "configs\\a.qel");
  EXPECT_EQ(PageCycleTime, 11);
  // Opening a second file closes the first one by itself, as the log line shows; the caller need
  // not do it.
  OpenConfig("configs\\b.qel");
  EXPECT_TRUE(Logged("Closed QEL File: configs\\a.qel"));
  EXPECT_EQ(QelFilePath, "configs\\b.qel");
  EXPECT_EQ(PageCycleTime, 22);
  EXPECT_NE(home.read("qel.ini").find("\r\nQELfile=configs\\b.qel\r\n"), std::string::npos);
  EXPECT_EQ(SystemLogPath(), "logs2\\site.log");
  EXPECT_NE(home.read("qel.ini").find("\r\nSYSLOG=logs2\\site.log\r\n"), std::string::npos);

  // Changed on disk while the file is open: reopening has to read it again and give 33, not the 22
  // in memory.
  home.write("configs/b.qel", "[QEL]\r\nPageCycleTime=33\r\n");
  ReopenConfig();
  EXPECT_TRUE(Logged("Re-Opening QEL File: configs\\b.qel"));
  EXPECT_EQ(QelFilePath, "configs\\b.qel");
  EXPECT_EQ(PageCycleTime, 33);

  // Closing leaves nothing to reopen.
  CloseConfig();
  // With no current file ReopenConfig does nothing at all, so not even a log line is added.
  const size_t lines = LogLines().size();
  ReopenConfig();
  EXPECT_EQ(LogLines().size(), lines);
}

TEST_F(QelFile, StartUpScriptRunsOnlyWhenItExists) {
  std::vector<std::string> runs;
  ConfigServices().runScript = [&runs](const std::string& s) { runs.push_back(s); };
  struct Case {
    const char* script;
    bool create, runs;
  };
  // A script has to exist and have a fitting extension: .qcs and .qsa are run, the .txt file is
  // there but is not, and the missing .qcs is passed over.
  const Case cases[] = {
      {"scripts\\start.qcs", true, true},
      {"scripts\\scale.qsa", true, true},
      {"scripts\\missing.qcs", false, false},
      {"scripts\\notes.txt", true, false},
  };
  for (const Case& c : cases) {
    runs.clear();
    std::string os = c.script;
    // The configuration writes paths with backslashes, while the file is created under the name
    // the system uses.
    std::replace(os.begin(), os.end(), '\\', '/');
    if (c.create) home.write(os, "exit(0);\n");
    home.write("configs/s.qel", std::string("[QEL]\r\nStartUpScript=") + c.script + "\r\n");
    QelFilePath = "configs\\s.qel";
    LoadCurrentConfig();
    EXPECT_EQ(runs.size(), c.runs ? 1u : 0u) << c.script;
    EXPECT_EQ(Logged(std::string("Start Up Script ") + c.script + " starting"), c.runs) << c.script;
  }
}

TEST_F(QelFile, ChangesDuringStartUpDoNotCount) {
  MarkConfigModified();
  EXPECT_FALSE(ConfigModified());
  // The button may never have been touched at this point, and back() on an empty list is
  // undefined, so the empty case is tested first.
  EXPECT_TRUE(host.saveButton.empty() || !host.saveButton.back());
  AppStarted = true;
  MarkConfigModified();
  EXPECT_TRUE(ConfigModified());
  EXPECT_TRUE(host.saveButton.back());
  QelFilePath = "configs\\plant.qel";
  home.write("configs/plant.qel", "[QEL]\r\nRevision=1\r\n");
  // A load makes memory and file agree, so it takes back the mark set above and switches the save
  // button off.
  LoadCurrentConfig();
  EXPECT_FALSE(ConfigModified());
  EXPECT_FALSE(host.saveButton.back());
}

TEST_F(QelFile, OldEmailSectionMovesToTheSettingsFile) {
  home.write("configs/old.qel",
             "[QEL]\r\nRevision=1.1\r\n[Email]\r\nSMTP=smtp.old.org\r\nusername=u\r\n"
             "password=oldpw\r\nfrom=f@old.org\r\nauthenticate=1\r\nWebService=0\r\n");
  QelFilePath = "configs\\old.qel";
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(GetEmailSettings().SMTP, "smtp.old.org");
  EXPECT_NE(home.read("qel.ini").find("[Email]\r\nSMTP=smtp.old.org\r\nusername=u\r\npassword=oldpw\r\n"),
            std::string::npos);
  // Settings already in qel.ini win.
  EmailSettingsRec mine;
  mine.SMTP = "smtp.mine.org";
  SetEmailSettings(mine);
  // Reads the same old file a second time, now with settings of the user's own present.
  // smtp.old.org must not come back over them.
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(GetEmailSettings().SMTP, "smtp.mine.org");
  // The QEL file never gets an [Email] section.
  QelFilePath = "configs\\old.qel";
  LoadSaveConfig(Direction::Save);
  EXPECT_EQ(home.read("configs/old.qel").find("[Email]"), std::string::npos);
}

}  // namespace
