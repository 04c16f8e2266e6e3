/*
 * Tests the system log and the debug log: how a log path and cycle become a file name, what a line
 * looks like, and how the files behave when they are deleted, moved, oversized or on a full disk.
 * The fixture fixes clock, user and folder, so whole lines can be compared byte for byte. Path,
 * cycle, user name and options are process-wide settings that the tests change and the fixture
 * sets anew before each of its tests. The last test writes generated messages to a tiny disk and
 * passes the result to CheckLog, which matches the log against the list of messages asked for.
 */
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "base/users/users.h"
#include "support/test_support.h"
#include "support/tmpfs.h"
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <random>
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
    // The 345 ms appear as .3 in the expected lines, which show tenths of a second.
    SetClockOverride(1614953229345LL, 0, 0);
    SetSystemLogPath("");
    // TearDown does not put the cycle back, so a test outside this fixture cannot count on a given
    // one.
    SystemLogCycle = kLogCycleWeekly;
    SetCurrentUserName("Default Admin");
    Options.DebugLog = false;
  }
  void TearDown() override {
    ClearClockOverride();
    Options.DebugLog = false;
    SetCurrentUserName("Default Admin");
    SetSystemLogPath("");
  }
  // Built before SetUp and destroyed after TearDown, so the folder is there for as long as the
  // settings point into it.
  TempHome home;
};

}  // namespace

TEST(LogPaths, SetSystemLogPath) {
  EXPECT_EQ(SetSystemLogPath(""), "log_files\\qel.log");
  EXPECT_EQ(SetSystemLogPath("D:\\Logs"), "D:\\Logs\\qel.log");
  // The file name is lower-cased while the folder keeps its case.
  EXPECT_EQ(SetSystemLogPath("Logs\\Plant.LOG"), "Logs\\plant.log");
  EXPECT_EQ(SystemLogFolder(), "Logs");
  // The last part does not end in .log, so the whole path is taken as a folder and qel.log is
  // added. Slashes turn into backslashes.
  EXPECT_EQ(SetSystemLogPath("/srv/Plant/logs"), "\\srv\\Plant\\logs\\qel.log");
  EXPECT_EQ(AnnotationsFolder(), "\\srv\\Plant\\logs\\Annotations");
  EXPECT_EQ(SetSystemLogPath("plant.log"), "plant.log");
  SetSystemLogPath("");
  // The literal is split because a hex escape takes in all hex digits that follow, and the d would
  // become part of it. The byte b0 is removed along with the breaks and the tab, but 7f stays.
  EXPECT_EQ(RemoveControlChars("a\r\nb\tc\xb0"
                               "d\x7f"),
            "abcd\x7f");
  // A run of line breaks becomes one space, also where spaces already stand beside it, and breaks
  // at either end vanish. A tab is dropped with no space in its place, hence "contextend".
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
  SetCurrentUserName("A user name of 20ch");
  LogSystem(
      "line one\r\nand \xb0"
      "C");
  const std::string text = home.read("log_files/qel_2021_w09.log");
  // The name is padded to 16 characters: "Default Admin" has 13 and gets three spaces. The longer
  // name is written whole. The line break inside the second message became a space, so one call
  // gives one line.
  EXPECT_EQ(text,
            "05/03/2021 14:07:09.3 <Default Admin   >  Started QEL_1.168\r\n"
            "05/03/2021 14:07:09.3 <A user name of 20ch>  line one and C\r\n");
}

TEST_F(LogTest, CycleNamesAndCaseOutsideProgramFolder) {
  // The name is worked out from the cycle at the time of the call, so a new cycle counts without
  // setting the path again.
  SystemLogCycle = kLogCycleDaily;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel_2021_m03_d05.log");
  SystemLogCycle = kLogCycleMonthly;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel_2021_m03.log");
  SystemLogCycle = kLogCycleNone;
  EXPECT_EQ(SystemLogFile(), "log_files\\qel.log");
  // This folder lies beside the temporary home, not inside it, so the test has to remove it
  // itself. Its name keeps the capital L, while Plant.log is written as plant.log.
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
  // A system line goes to both logs, a debug line to this one alone. Lines here carry no user
  // name.
  EXPECT_EQ(home.read("log_files/debug.log"), "05/03/2021 14:07:09.3  both\r\n05/03/2021 14:07:09.3  debug only\r\n");
  EXPECT_EQ(home.read("log_files/qel_2021_w09.log").find("debug only"), std::string::npos);
}

TEST_F(LogTest, OversizedDebugLogIsReplacedWithinTenLines) {
  Options.DebugLog = true;
  home.write("log_files/debug.log", "old");
  // One byte more than 100 * 1024 * 1024. Growing a file with truncate leaves a hole, so this
  // takes next to no disk space.
  ASSERT_EQ(truncate(home.file("log_files/debug.log").c_str(), 104857601), 0);
  for (int i = 0; i < 10; ++i) LogDebug("line " + std::to_string(i));
  const std::string text = home.read("log_files/debug.log");
  // Ten short lines and the notice fit easily in 1000 bytes, so a larger size means that the old
  // content is still there. The test leaves open which of the ten lines triggers the replacement.
  ASSERT_LT(text.size(), 1000u);
  EXPECT_EQ(text.rfind("Debug Log Deleted as >100Mb\r\n", 0), 0u);
  EXPECT_NE(text.find("line 9"), std::string::npos);
}

TEST_F(LogTest, WholeLinesFromManyThreads) {
  SystemLogCycle = kLogCycleNone;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogSystem("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // Changes the user name while lines are being built, so that reading the name races with writing
  // it. Both names give a valid line.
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
    // getline splits at the line feed, so the carriage return must be the last character left.
    ASSERT_EQ(line.back(), '\r');
    const size_t at = line.find(">  thread ");
    ASSERT_NE(at, std::string::npos) << line;
    // The key leaves out time and user and keeps thread and line number, so it is unique among the
    // 6 * 200 messages. The count then finds lost or extra lines, the set repeated ones.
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
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // For a deleted file the link text is the old path with a note after it, so the comparison of
    // the start still matches.
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    // The added slash keeps a neighbour such as "x_Logs" from counting as part of "x". An entry
    // whose link cannot be read, perhaps closed since the listing, is skipped.
    if (!ec && target.rfind(folder + "/", 0) == 0) ++n;
  }
  return n;
}

}  // namespace

TEST_F(LogTest, EachFileStaysOpenBetweenLinesAndFollowsItsName) {
  namespace fs = std::filesystem;
  SystemLogCycle = kLogCycleNone;
  const std::string log = home.file("log_files/qel.log");
  LogSystem("one");
  LogSystem("two");
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);
  EXPECT_NE(home.read("log_files/qel.log").find("two"), std::string::npos);

  fs::remove(log);  // deleted by a user
  LogSystem("three");
  // System lines hold "> " once, after the user name, so 1 means a new file with just this line.
  // Writing on through the old descriptor would have lost the line in the deleted file.
  EXPECT_EQ(CountOf(home.read("log_files/qel.log"), "> "), 1);
  fs::rename(log, log + ".old");  // moved away
  LogSystem("four");
  EXPECT_EQ(CountOf(home.read("log_files/qel.log"), "> "), 1);
  EXPECT_NE(home.read("log_files/qel.log").find("four"), std::string::npos);
  EXPECT_EQ(home.read("log_files/qel.log.old").find("four"), std::string::npos);
  home.write("log_files/new.tmp", "kept\r\n");
  fs::rename(home.file("log_files/new.tmp"), log);  // replaced
  LogSystem("five");
  // The replacement is appended to, not emptied.
  EXPECT_EQ(home.read("log_files/qel.log").rfind("kept\r\n", 0), 0u);
  EXPECT_NE(home.read("log_files/qel.log").find("five"), std::string::npos);
  fs::remove_all(home.file("log_files"));  // the folder with it
  LogSystem("six");
  EXPECT_NE(home.read("log_files/qel.log").find("six"), std::string::npos);

  SetSystemLogPath("Logs\\Plant.log");  // set anew
  LogSystem("seven");
  EXPECT_NE(home.read("logs/plant.log").find("seven"), std::string::npos);
  EXPECT_EQ(home.read("log_files/qel.log").find("seven"), std::string::npos);
  SystemLogCycle = kLogCycleWeekly;  // a new period's file
  LogSystem("eight");
  // Seven days on, the week in the name goes from w09 to w10, and the next line must open the new
  // file.
  SetClockOverride(1614953229345LL + 7 * 86400000LL, 0, 0);
  LogSystem("nine");
  EXPECT_NE(home.read("logs/plant_2021_w09.log").find("eight"), std::string::npos);
  EXPECT_EQ(home.read("logs/plant_2021_w09.log").find("nine"), std::string::npos);
  EXPECT_NE(home.read("logs/plant_2021_w10.log").find("nine"), std::string::npos);
  // Several files have been written by now, but one descriptor remains: moving to a new name has
  // to close the old file.
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);

  // The debug log alike, and let go once unticked.
  Options.DebugLog = true;
  LogDebug("debug one");
  EXPECT_EQ(DescriptorsBelow(home.os()), 2);
  fs::remove(home.file("log_files/debug.log"));
  LogDebug("debug two");
  // The count starts again at 1, so the deleted debug log was noticed too. It stayed in log_files
  // although the system log moved to another folder.
  EXPECT_EQ(CountOf(home.read("log_files/debug.log"), "debug "), 1);
  Options.DebugLog = false;
  LogSystem("ten");
  // Counted after one more system line, so the debug log need not be closed at the very moment the
  // option changes.
  EXPECT_EQ(DescriptorsBelow(home.os()), 1);
}

TEST_F(LogTest, SwitchedOffNeitherLogWritesAnything) {
  Options.DebugLog = true;
  // Takes precedence over the ticked debug option, and not even the folder is created.
  SetLoggingOff(true);
  LogSystem("quiet");
  LogDebug("quiet");
  EXPECT_FALSE(home.exists("log_files"));
  // The fixture does not reset this switch, so leaving it on would silence the tests that follow.
  SetLoggingOff(false);
  LogSystem("heard");
  EXPECT_NE(home.read("log_files/qel_2021_w09.log").find("heard"), std::string::npos);
  EXPECT_NE(home.read("log_files/debug.log").find("heard"), std::string::npos);
}

namespace {

// The message of line i of the generated run: its number, then a body of a
// generated length, so that a cut or glued line cannot pass for a whole one.
std::string GeneratedMessage(int i, size_t length) {
  // For i = 27 and length 3 this gives "m27 bbb e27": 27 % 26 is 1, the letter b. The number at
  // both ends shows up a line that lost either one.
  return "m" + std::to_string(i) + " " + std::string(length, char('a' + i % 26)) + " e" + std::to_string(i);
}

// Checks the log text against the messages asked for; "" when every line is
// whole, none glued, and each run of lost lines is marked by one line that
// counts them, just before the next line that was written.
std::string CheckLog(const std::string& text, const std::vector<std::string>& asked, int& gaps) {
  // Clock and user are fixed, so message lines and gap lines alike must start with exactly this.
  const std::string start = "05/03/2021 14:07:09.3 <Default Admin   >  ";
  if (!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") != 0)
    return "the last line is open";
  size_t from = 0;
  // Walks the messages and the log side by side. If next is 5 and the line read is m8, then
  // messages 5 to 7 are missing and the gap line just before must have said 3.
  int next = 0;         // the first message not yet seen
  long long lost = -1;  // the count of the gap line just read, -1 none
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    const std::string line = text.substr(from, end - from);
    from = end + 2;
    if (line.find_first_of("\r\n") != std::string::npos) return "a line holds a line break: " + line.substr(0, 80);
    if (line.rfind(start, 0) != 0) return "a line without its time and user: " + line.substr(0, 80);
    const std::string message = line.substr(start.size());
    if (message.rfind("Log: ", 0) == 0) {
      // A run of lost lines gets a single count, so a second gap line with no message in between
      // is wrong.
      if (lost >= 0) return "two gap lines in a row";
      lost = std::atoll(message.c_str() + 5);
      // The wording differs for one lost line and for several, and the number must agree with it.
      const std::string tail = lost == 1 ? " line of this log lost at " : " lines of this log lost ";
      if (lost <= 0 || message.find(tail) == std::string::npos) return "a gap line unlike one: " + message;
      ++gaps;
      continue;
    }
    int at = next;
    while (at < int(asked.size()) && asked[at] != message) ++at;
    if (at == int(asked.size())) return "a line that was not asked for whole (cut or glued): " + message.substr(0, 80);
    const int missing = at - next;
    if (missing > 0 && lost != missing)
      return std::to_string(missing) + " lines before m" + std::to_string(at) + " are missing, marked as " +
             std::to_string(lost);
    if (missing == 0 && lost >= 0) return "a gap line where nothing is missing, before m" + std::to_string(at);
    lost = -1;
    next = at + 1;
  }
  // The last message has to be in the log, so a caller must make room on the disk before asking
  // for it.
  if (next != int(asked.size())) return "the last line asked for is not there";
  return "";
}

}  // namespace

// A log folder on a disk of a few KB, filled and given room back at
// generated moments while lines of generated lengths are written.
TEST_F(LogTest, GeneratedFullDiskKeepsEveryLineWholeAndMarksEachGap) {
  constexpr unsigned kSeed = 5304;
  constexpr int kRuns = 4;
  constexpr int kLines = 400;  // per run
  SystemLogCycle = kLogCycleNone;
  const std::string folder = home.file("log_files");
  std::filesystem::create_directories(folder);
  for (int run = 0; run < kRuns; ++run) {
    const std::string result = tmpfs::Run(folder, "size=32k", [&]() -> std::string {
      // The seed depends on the run alone, so a failing run can be repeated from the seed in its
      // message.
      std::mt19937 random(kSeed + run);
      const std::string filler = folder + "/filler";
      const std::string log = folder + "/qel.log";
      std::vector<std::string> asked;
      std::string written;  // what the file held, taken out as it grows
      // Truncating keeps the same file, so the logger can go on with the descriptor it holds. It
      // must write at the end of the file: writing at its old offset would leave a hole of zero
      // bytes, which CheckLog would reject.
      const auto drain = [&] {
        written += ReadOsFile(log);
        if (std::filesystem::exists(log) && truncate(log.c_str(), 0) != 0) written += "(not emptied)";
      };
      int fills = 0;
      for (int i = 0; i < kLines; ++i) {
        // About 5 lines in 100 are preceded by filling the disk and 5 by giving room back, so the
        // disk stays full over a varying number of lines.
        const unsigned event = random() % 100;
        if (event < 5) {
          // Full, or full but for part of a page.
          tmpfs::Fill(filler, (random() % 3) * 1500);
          ++fills;
        } else if (event < 10) {
          tmpfs::Empty(filler);
        }
        // One line in eight may reach 4999 characters, so it can find some room and still run out
        // part way through.
        const size_t length = random() % 8 == 0 ? random() % 5000 : random() % 200;
        asked.push_back(GeneratedMessage(i, length));
        LogSystem(asked.back());
        // The log itself would fill the disk for good.
        std::error_code ec;
        const auto size = std::filesystem::file_size(log, ec);
        // At 12000 bytes the log is well below the 32 KB of the disk, even with one more long
        // line.
        if (!ec && size > 12000) drain();
      }
      tmpfs::Empty(filler);
      asked.push_back(GeneratedMessage(kLines, 3));
      LogSystem(asked.back());
      drain();
      int gaps = 0;
      const std::string why = CheckLog(written, asked, gaps);
      if (!why.empty()) return why;
      // Without enough fills and gaps the check would pass without having tested much, so such a
      // run counts as a failure.
      if (fills < 5 || gaps < 3) return "the run filled the disk too seldom: " + std::to_string(gaps) + " gaps";
      return "ok " + std::to_string(gaps);
    });
    if (result == tmpfs::kUnavailable) GTEST_SKIP() << "no private tmpfs here";
    EXPECT_EQ(result.rfind("ok ", 0), 0u) << "seed " << kSeed + run << " (run " << run << "): " << result;
  }
}
