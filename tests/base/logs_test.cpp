/*
 * Checks the system log and the debug log by reading back what reaches the disk: how a path
 * setting becomes a file name, how a line is laid out, and what happens when a file vanishes or
 * many threads write. The fixture freezes the clock, so dated names and whole lines compare
 * literally. Path, cycle, user name and options are shared by the whole program, so the fixture
 * sets them before a test and restores the path, name and debug option after it.
 */
#include "base/datetime.h"
#include "base/fileutil.h"
#include "base/logs.h"
#include "base/options.h"
#include "base/users.h"
#include "support/test_support.h"
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A fixed clock (5 March 2021 14:07:09.345 UTC), a fresh program folder and
// the default log settings.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockOverride(1614953229345LL, 0, 0);
    SetSystemLogPath("");
    SystemLogCycle = LOG_CYCLE_WEEKLY;
    SetCurrentUserName("Default Admin");
    Options.DebugLog = false;
  }
  void TearDown() override {
    ClearClockOverride();
    Options.DebugLog = false;
    SetCurrentUserName("Default Admin");
    SetSystemLogPath("");
  }
  TempHome home;
};

}  // namespace

TEST(LogPaths, SetSystemLogPath) {
  EXPECT_EQ(SetSystemLogPath(""), "log_files\\qel.log");
  EXPECT_EQ(SetSystemLogPath("D:\\Logs"), "D:\\Logs\\qel.log");
  // A last part ending in .log, in either case, is taken as the file name and lower-cased, while
  // the folder keeps its case. Other texts are folders and get qel.log appended.
  EXPECT_EQ(SetSystemLogPath("Logs\\Plant.LOG"), "Logs\\plant.log");
  EXPECT_EQ(SystemLogFolder(), "Logs");
  EXPECT_EQ(SetSystemLogPath("/srv/Plant/logs"), "\\srv\\Plant\\logs\\qel.log");
  EXPECT_EQ(AnnotationsFolder(), "\\srv\\Plant\\logs\\Annotations");
  EXPECT_EQ(SetSystemLogPath("plant.log"), "plant.log");
  SetSystemLogPath("");
  // Line ends, the tab and byte B0 go, but 7F stays. The literal is split because a hex escape
  // takes in all hex digits after it, so the d would join \xb0.
  EXPECT_EQ(RemoveControlChars("a\r\nb\tc\xb0"
                               "d\x7f"),
            "abcd\x7f");
  // A run of line ends with the blanks around it becomes one space and a trailing run goes. A tab
  // is dropped without a space, so "context\tend" turns into "contextend".
  const struct {
    const char* message;
    const char* line;
  } joins[] = {
      {"Script x.qsa\nError\n\ncontext\tend", "Script x.qsa Error contextend"},
      {"Basic Viewer privileges\nrequired for that operation", "Basic Viewer privileges required for that operation"},
      {"SMS: < Modem error: \r\nERROR\r\n", "SMS: < Modem error: ERROR"},
      {"\r\nfirst \nsecond\n third\n", "first second third"},
  };
  for (const auto& j : joins) EXPECT_EQ(LogLineText(j.message), j.line) << j.message;
}

TEST_F(LogTest, LineFormat) {
  EXPECT_EQ(SystemLogFile(), "log_files\\qel_2021_w09.log");
  LogSystem("Started QEL_1.168");
  // The name field is filled up to 16 characters: "Default Admin" has 13 and gets three blanks. A
  // longer name is written whole and pushes the text to the right.
  SetCurrentUserName("A user name of 20ch");
  LogSystem(
      "line one\r\nand \xb0"
      "C");
  const std::string text = home.read("log_files/qel_2021_w09.log");
  EXPECT_EQ(text,
            "05/03/2021 14:07:09.3 <Default Admin   >  Started QEL_1.168\r\n"
            "05/03/2021 14:07:09.3 <A user name of 20ch>  line one and C\r\n");
}

TEST_F(LogTest, CycleNamesAndCaseOutsideProgramFolder) {
  SystemLogCycle = LOG_CYCLE_DAILY;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel_2021_m03_d05.log");
  SystemLogCycle = LOG_CYCLE_MONTHLY;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel_2021_m03.log");
  SystemLogCycle = LOG_CYCLE_NONE;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel.log");
  // This folder stands beside the temporary one, not in it, so the test has to remove it itself.
  // On disk the folder keeps its capital L while the file name is lower-cased.
  const std::string outside = home.os() + "_Logs";
  SetSystemLogPath(outside + "/Plant.log");
  LogSystem("outside");
  EXPECT_NE(ReadOsFile(outside + "/plant.log").find("outside"), std::string::npos);
  std::system(("rm -rf '" + outside + "'").c_str());
}

TEST_F(LogTest, DebugLogOnlyWhenTicked) {
  LogSystem("not in debug");
  EXPECT_FALSE(home.exists("log_files/debug.log"));
  Options.DebugLog = true;
  LogSystem("both");
  LogDebug("debug only");
  // System lines are copied here without the user name, but debug lines do not go the other way.
  EXPECT_EQ(home.read("log_files/debug.log"), "05/03/2021 14:07:09.3  both\r\n05/03/2021 14:07:09.3  debug only\r\n");
  EXPECT_EQ(home.read("log_files/qel_2021_w09.log").find("debug only"), std::string::npos);
}

TEST_F(LogTest, OversizedDebugLogIsReplacedWithinTenLines) {
  Options.DebugLog = true;
  home.write("log_files/debug.log", "old");
  // One byte more than 100 * 1024 * 1024. Growing the file with truncate gives it that size
  // without writing the data.
  ASSERT_EQ(truncate(home.file("log_files/debug.log").c_str(), 104857601), 0);
  for (int i = 0; i < 10; ++i) LogDebug("line " + std::to_string(i));
  const std::string text = home.read("log_files/debug.log");
  ASSERT_LT(text.size(), 1000u);
  EXPECT_EQ(text.rfind("Debug Log Deleted as >100Mb\r\n", 0), 0u);
  EXPECT_NE(text.find("line 9"), std::string::npos);
}

TEST_F(LogTest, WholeLinesFromManyThreads) {
  SystemLogCycle = LOG_CYCLE_NONE;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogSystem("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // Changes the name while the writers put it into their lines, so a torn name or line would show
  // up in the checks below.
  std::thread renamer([] {
    for (int i = 0; i < 200; ++i) SetCurrentUserName(i % 2 ? "Default Viewer" : "Default Admin");
  });
  for (auto& th : threads) th.join();
  renamer.join();
  std::istringstream in(home.read("log_files/qel.log"));
  std::string line;
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    // The key starts after the user name, which varies here. 6 threads of 200 lines give 1200
    // different keys: the count shows lost lines, the set shows doubled ones.
    const size_t at = line.find(">  thread ");
    ASSERT_NE(at, std::string::npos) << line;
    seen.insert(line.substr(at));
    ++count;
  }
  EXPECT_EQ(count, 1200);
  EXPECT_EQ(seen.size(), 1200u);
}

namespace {

// Descriptors of this process open on files below the folder, deleted ones
// included.
int DescriptorsBelow(const std::string& folder) {
  // Linux shows open files as links in /proc/self/fd and adds " (deleted)" to the target of a
  // removed one, so comparing just the start still finds it. The added slash keeps out a sibling
  // folder whose name begins alike.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(folder + "/", 0) == 0) ++n;
  }
  return n;
}

}  // namespace

TEST_F(LogTest, EachFileStaysOpenBetweenLinesAndFollowsItsName) {
  namespace fs = std::filesystem;
  SystemLogCycle = LOG_CYCLE_NONE;
  const std::string log = home.file("log_files/qel.log");
  LogSystem("one");
  LogSystem("two");
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);
  EXPECT_NE(home.read("log_files/qel.log").find("two"), std::string::npos);

  fs::remove(log);  // deleted by a user
  LogSystem("three");
  // A system line holds "> " once, after the user name, so a count of 1 means a new file with just
  // the latest line.
  EXPECT_EQ(CountOf(home.read("log_files/qel.log"), "> "), 1);
  fs::rename(log, log + ".old");  // moved away
  LogSystem("four");
  EXPECT_EQ(CountOf(home.read("log_files/qel.log"), "> "), 1);
  EXPECT_NE(home.read("log_files/qel.log").find("four"), std::string::npos);
  EXPECT_EQ(home.read("log_files/qel.log.old").find("four"), std::string::npos);
  home.write("log_files/new.tmp", "kept\r\n");
  fs::rename(home.file("log_files/new.tmp"), log);  // replaced
  LogSystem("five");
  EXPECT_EQ(home.read("log_files/qel.log").rfind("kept\r\n", 0), 0u);
  EXPECT_NE(home.read("log_files/qel.log").find("five"), std::string::npos);
  fs::remove_all(home.file("log_files"));  // the folder with it
  LogSystem("six");
  EXPECT_NE(home.read("log_files/qel.log").find("six"), std::string::npos);

  SetSystemLogPath("Logs\\Plant.log");  // set anew
  LogSystem("seven");
  EXPECT_NE(home.read("logs/plant.log").find("seven"), std::string::npos);
  EXPECT_EQ(home.read("log_files/qel.log").find("seven"), std::string::npos);
  SystemLogCycle = LOG_CYCLE_WEEKLY;  // a new period's file
  LogSystem("eight");
  // Seven days on is 12 March, week 10. The descriptor count below then shows that the files of
  // earlier names were closed.
  SetClockOverride(1614953229345LL + 7 * 86400000LL, 0, 0);
  LogSystem("nine");
  EXPECT_NE(home.read("logs/plant_2021_w09.log").find("eight"), std::string::npos);
  EXPECT_EQ(home.read("logs/plant_2021_w09.log").find("nine"), std::string::npos);
  EXPECT_NE(home.read("logs/plant_2021_w10.log").find("nine"), std::string::npos);
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);

  // The debug log alike, and let go once unticked.
  Options.DebugLog = true;
  LogDebug("debug one");
  EXPECT_EQ(DescriptorsBelow(home.os()), 2);
  fs::remove(home.file("log_files/debug.log"));
  LogDebug("debug two");
  EXPECT_EQ(CountOf(home.read("log_files/debug.log"), "debug "), 1);
  Options.DebugLog = false;
  // The debug file is released by the next logged line, so one is written before counting.
  LogSystem("ten");
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);
}

TEST_F(LogTest, SwitchedOffNeitherLogWritesAnything) {
  Options.DebugLog = true;
  // The fixture does not reset this switch, so the test has to turn it back on itself.
  SetLoggingOff(true);
  LogSystem("quiet");
  LogDebug("quiet");
  EXPECT_FALSE(home.exists("log_files"));
  SetLoggingOff(false);
  LogSystem("heard");
  EXPECT_NE(home.read("log_files/qel_2021_w09.log").find("heard"), std::string::npos);
  EXPECT_NE(home.read("log_files/debug.log").find("heard"), std::string::npos);
}
