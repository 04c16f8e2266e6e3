// Boxes asked for while a thread holds QueueMessageBoxes (the run loop's
// tick) wait in a queue and show afterwards, one at a time, from the event
// loop; here a vector of posted calls stands in for that loop.
#include "base/dialogs/msgbox.h"
#include "base/system/appstate.h"
#include "base/system/logs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::function<void()>> g_posted;
std::vector<std::string> g_shown;
std::function<int(const std::string&)> g_answer;  // what the user does with a box

void Post(std::function<void()> call) { g_posted.push_back(std::move(call)); }

int Handler(const std::string& text, int) {
  g_shown.push_back(text);
  return g_answer ? g_answer(text) : kMbResultOk;
}

// Runs what the event loop would, until nothing is left.
void RunPosted() {
  while (!g_posted.empty()) {
    auto call = std::move(g_posted.front());
    g_posted.erase(g_posted.begin());
    call();
  }
}

class QueuedBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    ShuttingDown = false;
    g_posted.clear();
    g_shown.clear();
    g_answer = nullptr;
    MessageBoxes().show = Handler;
    MessageBoxes().post = Post;
  }
  void TearDown() override {
    RunPosted();
    ShuttingDown = false;
    MessageBoxes().show = nullptr;
    MessageBoxes().post = nullptr;
  }
  TempHome home;
};

TEST_F(QueuedBoxes, OutsideTheTickABoxWaitsForItsAnswer) {
  g_answer = [](const std::string&) { return kMbResultNo; };
  EXPECT_EQ(ShowMessageBox("Remove node 3?", kMbStyleYesno), kMbResultNo);
  int answer = 0;
  ShowMessageBoxThen("Go there now?", kMbStyleYesno, [&](int a) { answer = a; });
  EXPECT_EQ(answer, kMbResultNo);
  EXPECT_EQ(g_shown, (std::vector<std::string>{"Remove node 3?", "Go there now?"}));
  EXPECT_TRUE(g_posted.empty());
}

// The tick goes on at once; the boxes come after it, in order, and the
// answer reaches whoever asked for it.
TEST_F(QueuedBoxes, InsideTheTickBoxesShowAfterItInOrder) {
  int answer = 0;
  g_answer = [](const std::string& text) { return text == "Go there now?" ? kMbResultYes : kMbResultOk; };
  {
    const QueueMessageBoxes tick;
    EXPECT_EQ(LogAndShowMessage("Controller privileges\nrequired for that operation", kMbStyleOk), kMbResultTimeout);
    ShowMessageBoxThen("Go there now?", kMbStyleYesno, [&](int a) { answer = a; });
    EXPECT_EQ(ShowMessageBox("Get Fieldhub config\nComplete.", kMbStyleOk), kMbResultTimeout);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(QueuedMessageBoxes(), 3);
  }
  RunPosted();
  EXPECT_EQ(g_shown, (std::vector<std::string>{"Controller privileges\nrequired for that operation", "Go there now?",
                                               "Get Fieldhub config\nComplete."}));
  EXPECT_EQ(answer, kMbResultYes);
  EXPECT_EQ(QueuedMessageBoxes(), 0);
  EXPECT_NE(home.logs().find("Controller privileges"), std::string::npos) << "logged when asked";
}

// While a queued box waits, its modal loop runs further ticks; what they
// ask for waits for that box to be answered, never shows over it.
TEST_F(QueuedBoxes, OneAtATimeWhileTicksRunUnderTheBox) {
  int depth = 0, deepest = 0, ticks = 0;
  g_answer = [&](const std::string& text) {
    deepest = std::max(deepest, ++depth);
    if (text == "first") {
      for (int i = 0; i < 3; ++i) {  // ticks inside the box's loop
        const QueueMessageBoxes tick;
        ++ticks;
        ShowMessageBox("tick " + std::to_string(i), kMbStyleOk);
        RunPosted();
      }
    }
    --depth;
    return kMbResultOk;
  };
  {
    const QueueMessageBoxes tick;
    ShowMessageBox("first", kMbStyleOk);
  }
  RunPosted();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(g_shown, (std::vector<std::string>{"first", "tick 0", "tick 1", "tick 2"}));
}

// A notice asked for again while it waits is one box; an endless run of
// different ones is bounded, and what is not shown is logged.
TEST_F(QueuedBoxes, RepeatsAreOneBoxAndTheQueueIsBounded) {
  {
    const QueueMessageBoxes tick;
    for (int i = 0; i < 5; ++i) ShowMessageBox("Controller privileges\nrequired for that operation", kMbStyleOk);
    for (int i = 0; i < 40; ++i) ShowMessageBox("Failure " + std::to_string(i), kMbStyleOk);
  }
  EXPECT_EQ(QueuedMessageBoxes(), 20);
  RunPosted();
  ASSERT_EQ(g_shown.size(), 20u);
  EXPECT_EQ(g_shown[0], "Controller privileges\nrequired for that operation");
  EXPECT_EQ(g_shown[19], "Failure 18");
  EXPECT_NE(home.logs().find("Failure 39"), std::string::npos) << home.logs();
}

// A notice asked for again while its own box is on show (a step that fails
// every tick, in the ticks that run under the box) is that box: it does not
// come again once answered, nor does it hold up the boxes asked for after
// it. Asked for after the box has gone, it is a new box. The box on show
// came from a tick or straight from a handler.
TEST_F(QueuedBoxes, RepeatsWhileTheBoxIsOnShowAreThatBox) {
  const std::string failed = "Get Fieldhub config\nFailed.";
  for (const bool fromTick : {true, false}) {
    SCOPED_TRACE(fromTick ? "from a tick" : "from a handler");
    g_shown.clear();
    g_answer = [&](const std::string& text) {
      if (text == failed && g_shown.size() == 1) {
        for (int i = 0; i < 5; ++i) {  // ticks inside the box's loop
          const QueueMessageBoxes tick;
          EXPECT_EQ(ShowMessageBox(failed, kMbStyleOk), kMbResultTimeout);
          if (i == 2) ShowMessageBox("Get Fieldhub config\nComplete.", kMbStyleOk);
          RunPosted();
        }
      }
      return kMbResultOk;
    };
    if (fromTick) {
      const QueueMessageBoxes tick;
      ShowMessageBox(failed, kMbStyleOk);
    } else {
      EXPECT_EQ(ShowMessageBox(failed, kMbStyleOk), kMbResultOk);
    }
    RunPosted();
    EXPECT_EQ(g_shown, (std::vector<std::string>{failed, "Get Fieldhub config\nComplete."}));
    EXPECT_EQ(QueuedMessageBoxes(), 0);
    {
      const QueueMessageBoxes tick;
      ShowMessageBox(failed, kMbStyleOk);
    }
    RunPosted();
    EXPECT_EQ(g_shown, (std::vector<std::string>{failed, "Get Fieldhub config\nComplete.", failed}));
  }
}

// The log line of a box's text is one line, a space where the box's lines
// break (the system log drops line breaks, which glued the words together).
TEST_F(QueuedBoxes, TheLogLineJoinsTheBoxsLinesWithASpace) {
  EXPECT_EQ(LogAndShowMessage("Controller privileges\nrequired for that operation", kMbStyleOk), kMbResultOk);
  EXPECT_EQ(LogAndShowMessage("Cannot write\r\nconfigs\\a.qel", kMbStyleOk), kMbResultOk);
  EXPECT_EQ(g_shown, (std::vector<std::string>{"Controller privileges\nrequired for that operation",
                                               "Cannot write\r\nconfigs\\a.qel"}));
  const std::string log = home.logs();
  EXPECT_NE(log.find(">  Controller privileges required for that operation\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">  Cannot write configs\\a.qel\r\n"), std::string::npos) << log;
}

// A shut-down that starts before a queued box shows answers it as a box
// during shut-down does: with its style, showing nothing.
TEST_F(QueuedBoxes, AShutDownAnswersWhatIsStillQueued) {
  int answer = -1;
  {
    const QueueMessageBoxes tick;
    ShowMessageBoxThen("Go there now?", kMbStyleYesno, [&](int a) { answer = a; });
  }
  ShuttingDown = true;
  RunPosted();
  EXPECT_TRUE(g_shown.empty());
  EXPECT_EQ(answer, kMbStyleYesno);
}

// Without an event loop to hand them to, boxes show at once as before.
TEST_F(QueuedBoxes, WithoutAPosterTheBoxShowsAtOnce) {
  MessageBoxes().post = nullptr;
  const QueueMessageBoxes tick;
  EXPECT_EQ(ShowMessageBox("Now", kMbStyleOk), kMbResultOk);
  EXPECT_EQ(g_shown, std::vector<std::string>{"Now"});
}

}  // namespace
