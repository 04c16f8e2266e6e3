// Scripts and the alarm pop-up windows: mbox() waits for the button pressed,
// alarm() shows its text.
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "app/script_runner.h"
#include "base/text/datetime.h"
#include "base/system/locks.h"
#include "pages/controls/alarmpop_ui.h"
#include "pages/gadget_fixture.h"
#include "pages/instruments/gadgetmenu.h"
#include "script/script_calls.h"

namespace {

// Runs the main thread's share (script calls, the queue, events) until the
// condition holds, bounded.
template <class F>
bool Serve(F&& condition) {
  // 2000 passes with a 5 ms sleep in each give the condition at least 10 s before the wait is
  // given up.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    // Script calls are served before the pop-up queue, so an alarm queued by a call can open in
    // the same pass.
    RunScriptCalls();
    ShowNextAlarmPopup();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The last pass may have met the condition after its check.
  return condition();
}

class AlarmScriptTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    InitScripts();
    InstallAlarmPopups(nullptr);
  }
  void TearDown() override {
    // Scripts stop first, so that none adds a call or pop-up while the windows and the queue are
    // cleared; the base fixture goes last, as it was set up first.
    StopAllScriptRuns(5000);
    RunScriptCalls();
    CloseAllAlarmPops();
    RemoveAlarmPopups();
    ClearAlarmQueue();
    GadgetTest::TearDown();
  }
};

TEST_F(AlarmScriptTest, MboxReturnsTheButtonPressed) {
  // Scripts count variables from 1 and GetQelVariable from 0: set_qelvar(31, ...) lands in 30, and
  // set_qelvar(32, 1) in 31.
  home.write("scripts/ask.qcs", "set_qelvar(31, mbox(\"Go on?\")); set_qelvar(32, 1);");
  struct Row {
    bool ok;
    int answer;
  };
  for (const Row r : {Row{true, 1}, Row{false, 0}}) {
    // 77 is neither answer, so a 0 after Cancel must have come from the script.
    SetQelVariable(30, 77);
    SetQelVariable(31, 0);
    auto run = ScriptRun::Start("scripts\\ask.qcs");
    ASSERT_TRUE(Serve([] { return OpenAlarmPops().size() == 1; }));
    // The script waits for the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(run->Ended());
    // The script writes this variable only after mbox() returns, so 0 shows it is still held in
    // that call.
    EXPECT_EQ(GetQelVariable(31), 0);
    TAlarmPop* pop = OpenAlarmPops()[0];
    EXPECT_NE(pop->ShownText().find("Go on?"), std::string::npos);
    (r.ok ? pop->OK : pop->Cancel)->click();
    ASSERT_TRUE(Serve([&] { return run->Ended(); }));
    EXPECT_EQ(GetQelVariable(30), r.answer);
    EXPECT_EQ(GetQelVariable(31), 1);
  }
}

// The text under one date and time, in the window and in its log line.
TEST_F(AlarmScriptTest, AlarmShowsItsTextUnderOneDateAndTime) {
  home.write("scripts/tell.qcs", "alarm(\"Level %d\", 42);");
  auto run = ScriptRun::Start("scripts\\tell.qcs");
  ASSERT_TRUE(Serve([] { return OpenAlarmPops().size() == 1; }));
  TAlarmPop* pop = OpenAlarmPops()[0];
  const std::string stamp = DateTimeText(CurrentTime);
  EXPECT_EQ(pop->ShownText(), stamp + "\n\nLevel 42");
  pop->OK->click();
  const std::string log = SystemLogText();
  const size_t at = log.find("Alarm: ");
  ASSERT_NE(at, std::string::npos) << log;
  // The cut ends just before " Acknowledged", so later log text can't add to the count of the
  // stamp's first ten characters.
  const std::string line = log.substr(at, log.find(" Acknowledged", at) - at);
  EXPECT_EQ(CountOf(line, stamp.substr(0, 10)), 1) << line;
  EXPECT_NE(line.find("Level 42"), std::string::npos) << line;
}

TEST_F(AlarmScriptTest, EmbeddedScriptErrorPopsUp) {
  // The script reads a name it never defines; the error has to open a pop-up that names the file.
  home.write("scripts/broken.qsa", "result = nothing;");
  Gadget* bad = OnVariable(gkValueInd, 4);
  bad->ParserFile = "scripts\\broken.qsa";
  bad->DoAction(gaApply);
  ASSERT_TRUE(Serve([] { return OpenAlarmPops().size() == 1; }));
  EXPECT_NE(OpenAlarmPops()[0]->ShownText().find("broken.qsa"), std::string::npos);
}

TEST_F(AlarmScriptTest, RestartScriptLoadsItAgain) {
  home.write("scripts/count.qsa", "static double runs; runs++; result = 100;");
  QelFilePath = "configs\\plant.qel";
  Gadget* g = OnVariable(gkValueInd, 4);
  g->ParserFile = "scripts\\count.qsa";
  g->DoAction(gaApply);
  ASSERT_NE(g->script, nullptr);
  Ticks(2);
  // A script result of 100 shows as 10.0, so after the restart 200 has to show as 20.0.
  EXPECT_DOUBLE_EQ(g->value, 10.0);
  // The file changes on disk: the loaded script runs on until restarted.
  home.write("scripts/count.qsa", "static double runs; runs++; result = 200;");
  Ticks(2);
  EXPECT_DOUBLE_EQ(g->value, 10.0);
  ASSERT_EQ(GadgetMenuItems(*g)[1].command, gmRestartScript);
  RunGadgetMenuCommand(g, gmRestartScript);
  ASSERT_NE(g->script, nullptr);
  Ticks(2);
  EXPECT_DOUBLE_EQ(g->value, 20.0);
  // Its persistent count was saved first.
  EXPECT_FALSE(ReadWholeFile("NVS\\plant_count_01000004.nvs").empty());
  QelFilePath.clear();
}

}  // namespace
