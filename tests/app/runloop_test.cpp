#include "base/messaging/httpslots.h"
#include "base/system/ledbar.h"
#include "nodes/ports.h"
#include "base/config/options.h"
#include "base/dialogs/msgbox.h"
#include "app/runloop.h"
#include "app/web/webserver.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

namespace {

class FakeHost : public TickHost {
 public:
  bool minimised = false;
  int captions = 0, steps = 0, restores = 0, captures = 0;
  std::vector<int> stepSeconds;
  bool TrayMinimised() override { return minimised; }
  void RestoreFromTray() override {
    ++restores;
    minimised = false;
  }
  bool CaptureScreen(const std::string&, bool, int) override { return ++captures > 0; }
  std::function<void()> asking;  // the newer-version question
  void AskNewerVersion() override {
    if (asking) asking();
  }
  void UpdateCaption() override { ++captions; }
  void StepPageForward() override {
    ++steps;
    stepSeconds.push_back(CurrentParts.second);
  }
};

int g_saves = 0;
std::vector<int> g_saveMinutes;
void CountSave() {
  ++g_saves;
  g_saveMinutes.push_back(CurrentParts.minute);
}

// A clock that the test moves by 50 ms per timer call, starting at
// 1 January 2024 00:00:00.000 UTC.
class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ = 1704067200000LL;
    SetClockOverride(now_, 0, 0);
    StartTime = StandardTime();
    CurrentTime = LocalNow();
    DecodeDateTime(CurrentTime, CurrentParts);
    g_saves = 0;
    g_saveMinutes.clear();
    loop_.saveNonVolatiles = CountSave;
    PageCycling = false;
    PageCycleTime = 0;
    Options.CheckUpdates = false;
    UpdateRequest = false;
  }
  void TearDown() override {
    ClearClockOverride();
    PageCycling = false;
    PageCycleTime = 0;
  }
  // Runs timer calls for the given number of milliseconds; returns the ticks done.
  int Run(int64_t ms) {
    int ticks = 0;
    for (int64_t t = 0; t < ms; t += 50) {
      now_ += 50;
      SetClockOverride(now_, 0, 0);
      if (loop_.Timer()) ++ticks;
    }
    return ticks;
  }
  int64_t now_ = 0;
  FakeHost host_;
  RunLoop loop_{host_};
};

}  // namespace

TEST_F(RunLoopTest, EverySecondTimerCallIsATick) {
  EXPECT_FALSE(loop_.Timer());  // the direct call at start-up does no work
  EXPECT_TRUE(loop_.Timer());
  EXPECT_FALSE(loop_.Timer());
  EXPECT_TRUE(loop_.Timer());
  EXPECT_EQ(Run(10000), 100);  // 10 s of 50 ms calls: 100 ticks of 100 ms
}

TEST_F(RunLoopTest, OnceASecondWorkAndPageCycling) {
  PageCycling = true;
  PageCycleTime = 5;
  Run(21000);
  EXPECT_EQ(host_.captions, 21);
  EXPECT_EQ(host_.stepSeconds, (std::vector<int>{5, 10, 15, 20}));
  // Minimised: no caption and no cycling.
  host_.minimised = true;
  const int captions = host_.captions, steps = host_.steps;
  Run(10000);
  EXPECT_EQ(host_.captions, captions);
  EXPECT_EQ(host_.steps, steps);
}

TEST_F(RunLoopTest, CycleTimesOfZeroAndSixtyOrMore) {
  PageCycling = true;
  PageCycleTime = 0;
  Run(130000);
  EXPECT_EQ(host_.steps, 0);
  PageCycleTime = 90;
  Run(130000);
  EXPECT_EQ(host_.stepSeconds, (std::vector<int>{0, 0}));  // once a minute, at second 0
}

TEST_F(RunLoopTest, PersistentVariablesSavedAtMinutesTwoSevenTwelve) {
  Run(13 * 60 * 1000);
  EXPECT_EQ(g_saveMinutes, (std::vector<int>{2, 7, 12}));
}

TEST_F(RunLoopTest, UpdateCheckAskedOneSecondAfterStartOnlyWhenTicked) {
  Run(3000);
  EXPECT_FALSE(UpdateRequest.load());
  SetUp();
  Options.CheckUpdates = true;
  Run(900);
  EXPECT_FALSE(UpdateRequest.load());
  Run(1200);
  EXPECT_TRUE(UpdateRequest.load());
  UpdateRequest = false;
  Run(60000);
  EXPECT_FALSE(UpdateRequest.load());
  Options.CheckUpdates = false;
}

TEST_F(RunLoopTest, WwwLedGoesBlackAfterItsHold) {
  ResetLedBar();
  SetWwwLed(kLedGreen);
  Run(100);
  EXPECT_EQ(WwwLedColour(), kLedGreen);
  Run(100);
  EXPECT_EQ(WwwLedColour(), kLedBlack);
}

TEST(MicroSecondsTest, Elapsed) {
  const int64_t start = MicroSeconds();
  const int32_t e = ElapsedMicroSeconds(start);
  EXPECT_GE(e, 0);
  EXPECT_LT(e, 10000000);
  // A start too far back gives start minus now (negative).
  EXPECT_LT(ElapsedMicroSeconds(start - 20000000), 0);
}

// Memory figures are in KiB, so those beyond 2 GiB keep their value; only
// beyond 2 TiB do they stop at the largest one.
TEST_F(RunLoopTest, LargeStatisticsSaturate) {
  loop_.readProcessStats = [] {
    ProcessStats p;
    p.PeakPagefileUsage = 2190000000ull;  // 2.19 GB
    p.WorkingSetSize = 5000000000ull;
    p.PagefileUsage = 1000 * 1024;
    p.PeakWorkingSetSize = 3ull << 41;  // 6 TiB
    p.PageFaultCount = 1ull << 40;
    return p;
  };
  ModbusRxByteCount = 3000000000u;
  Run(61000);
  loop_.readProcessStats = nullptr;
  EXPECT_EQ(GetQelVariable(10004), 2138671);
  EXPECT_EQ(GetQelVariable(10001), 4882812);
  EXPECT_EQ(GetQelVariable(10003), INT32_MAX);
  EXPECT_EQ(GetQelVariable(10000), INT32_MAX);
  EXPECT_EQ(GetQelVariable(10002), 1000);
  EXPECT_EQ(GetQelVariable(10023), INT32_MAX);
}

// A figure of /proc/self/status in kB ("VmRSS:   123456 kB"); -1 without it.
int64_t StatusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// The memory statistics are the process's own figures of /proc/self/status
// in KiB, the largest value where they do not fit (the address space a
// sanitizer build reserves).
TEST_F(RunLoopTest, MemoryStatisticsAreTheProcessFiguresInKiB) {
  const char* const keys[] = {"VmRSS", "VmData", "VmHWM", "VmPeak"};
  int64_t before[4], after[4];
  for (int i = 0; i < 4; ++i) before[i] = StatusKiB(keys[i]);
  for (int i = 0; i < 10; ++i) loop_.SampleProcessStats();  // the tenth samples the memory
  for (int i = 0; i < 4; ++i) after[i] = StatusKiB(keys[i]);
  for (int i = 0; i < 4; ++i) {
    ASSERT_GT(before[i], 0) << keys[i];
    const int32_t v = GetQelVariable(10001 + i);
    // Resident and data size move while the test runs; the peaks only grow.
    const int64_t slack = i < 2 ? 4096 : 0;
    EXPECT_GE(v, std::min<int64_t>(std::min(before[i], after[i]) - slack, INT32_MAX)) << keys[i];
    EXPECT_LE(v, std::min<int64_t>(std::max(before[i], after[i]) + slack, INT32_MAX)) << keys[i];
  }
}

TEST_F(RunLoopTest, StatisticsVariables) {
  for (int i = 10000; i < 10030; ++i) SetQelVariable(i, -1);
  FhTxByteCount = 1234;
  Run(37000);  // to 00:00:37
  EXPECT_EQ(GetQelVariable(10016), 37);
  EXPECT_GE(GetQelVariable(10015), 0);
  EXPECT_GT(GetQelVariable(10000), 0);  // page faults
  EXPECT_GT(GetQelVariable(10001), 0);  // resident memory
  EXPECT_GT(GetQelVariable(10011), 0);  // threads
  EXPECT_EQ(GetQelVariable(10020), 0);
  EXPECT_EQ(GetQelVariable(10024), -1);  // byte counters once a minute
  Run(30000);
  EXPECT_EQ(GetQelVariable(10024), 1234);
  EXPECT_EQ(FhTxByteCount.load(), 0u);
}

// The tick never waits for a box: one asked for inside it shows once the
// tick has returned, and the timer calls of that box's modal loop are whole
// ticks. A timer call from inside a tick (a load's message pump) still does
// nothing: the tick never runs inside itself.
namespace {
std::vector<std::function<void()>> g_posted;
std::function<int()> g_userAnswers;
void PostCall(std::function<void()> call) { g_posted.push_back(std::move(call)); }
int AskUser(const std::string&, int) { return g_userAnswers(); }
}  // namespace

TEST_F(RunLoopTest, ABoxAskedInsideTheTickShowsAfterItWhileTicksGoOn) {
  loop_.Timer();  // the call at start-up
  MessageBoxes().show = AskUser;
  MessageBoxes().post = PostCall;
  int nested = 0, answer = 0, underTheBox = 0;
  host_.asking = [&] {
    if (loop_.Timer()) ++nested;
    ShowMessageBoxThen("Newer?", kMbStyleYesno, [&](int a) { answer = a; });
  };
  g_userAnswers = [&] {
    host_.asking = nullptr;
    for (int i = 0; i < 4; ++i)
      if (loop_.Timer()) ++underTheBox;
    return int(kMbResultYes);
  };
  NewerVersionFound = true;
  EXPECT_TRUE(loop_.Timer());
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(answer, 0) << "the tick waited for the answer";
  ASSERT_EQ(g_posted.size(), 1u);
  auto show = std::move(g_posted.front());
  g_posted.clear();
  show();
  EXPECT_EQ(underTheBox, 2);
  EXPECT_EQ(answer, kMbResultYes);
  MessageBoxes().show = nullptr;
  MessageBoxes().post = nullptr;
}
