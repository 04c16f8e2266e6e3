// The script runner window: opening, console, buttons, halting, stopping
// (never hanging), closing, scaling scripts, the start-up script of a QEL
// file and the close of every window.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "script/script_builtins.h"
#include "script/script_calls.h"
#include "app/scriptor_ui.h"
#include "pages/gadget_fixture.h"
#include "script/script_fake_host.h"
#include "support/file_dialog.h"
#include "support/node_list.h"

namespace {

// Fixture for the script window. InitScriptRunner connects the program's hooks, such as
// ConfigServices().runScript, to the windows, and the tests then press buttons by calling their
// click methods. Scripts run on their own threads and the window follows them by timer and posted
// calls, so results are awaited with Pump.
class ScriptorTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    InitScriptRunner();
    QelFilePath = "configs\\plant.qel";
    ClearAlarmQueue();
  }
  void TearDown() override {
    // Windows and their scripts go first, and Settle lets the deferred deletes happen while the
    // hooks are still in place. Only then are the hooks cleared, so that no window or script is
    // left that could use them.
    CloseAllScriptors();
    Settle();
    ScriptCalls().wake = nullptr;
    InstallScriptBuiltins(nullptr);
    ConfigServices().runScript = nullptr;
    ConfigServices().closeAllScriptors = nullptr;
    AlarmPopups().show = nullptr;
    ClearAlarmQueue();
    QelFilePath.clear();
    GadgetTest::TearDown();
  }
  // Runs the event loop (timers, posted calls, deferred deletes) until the
  // condition holds; bounded.
  template <class F>
  // Waits by the clock, not by rounds: a loaded machine loads the largest
  // scripts in seconds.
  static bool Pump(F&& condition) {
    // The limit is far above what a test needs; it is there to turn a hang into a failure. A
    // condition that comes true returns at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      // processEvents called outside a running event loop leaves deferred deletes pending. Without
      // this line a closed window would not be destroyed, and the waits for its pointer to become
      // null would time out.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
  }
  // A few timer periods of the window.
  static void PumpAWhile() {
    // At least 60 * 5 = 300 ms. Used where something must not happen, so there is no condition to
    // wait for.
    for (int i = 0; i < 60; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static void Settle() {
    // Several rounds, because a deleted window may post events that need another pass. There is no
    // sleep, so this does not wait for timers.
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Null for no window and also for more than one, so a window left over from an earlier step
  // fails the test as surely as one that did not open.
  static TScriptor* Only() { return Scriptors().size() == 1 ? Scriptors().front() : nullptr; }
  static std::string LastLine(TScriptor* w) { return w->ConsoleLine(w->ConsoleLineCount() - 1); }
};

// A file of another kind is refused with the same "Not found" line as a missing one, although
// notes.txt exists. An empty name is different: it opens an idle window with no script, in which
// choosing a file and closing are possible but starting is not.
TEST_F(ScriptorTest, RunScriptOpensOnlyScriptFilesThatExist) {
  home.write("notes.txt", "x");
  RunScript("scripts\\missing.qcs");
  RunScript("notes.txt");
  EXPECT_TRUE(Scriptors().empty());
  EXPECT_EQ(LogCount("Script scripts\\missing.qcs Not found"), 1);
  EXPECT_EQ(LogCount("Script notes.txt Not found"), 1);

  ConfigServices().runScript("");  // File > Script
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Scriptor");
  EXPECT_FALSE(w->isMinimized());
  EXPECT_EQ(w->ConsoleLineCount(), 1);
  EXPECT_EQ(w->ConsoleLine(0), "Debug Window");
  EXPECT_FALSE(w->StartB->isEnabled());
  EXPECT_FALSE(w->Edit->isEnabled());
  EXPECT_FALSE(w->Halt->isEnabled());
  EXPECT_FALSE(w->Exit->isEnabled());
  EXPECT_TRUE(w->Close->isEnabled());
  EXPECT_TRUE(w->SFile->isEnabled());
  EXPECT_FALSE(w->Node->isEnabled());
  EXPECT_EQ(w->Port->minimum(), 1);
  EXPECT_EQ(w->Port->maximum(), 99);
  EXPECT_EQ(w->Node->count(), 100);
  EXPECT_EQ(w->Type->count(), 7);
  // The pointer turns null when the window is destroyed, which tells a real close from one that
  // merely hides the window.
  QPointer<TScriptor> alive(w);
  w->CloseClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));
  EXPECT_TRUE(Scriptors().empty());
}

// A line longer than the console is wide wraps onto the lines below, blanks
// or none, and nothing of it lies beyond the window's edge.
TEST_F(ScriptorTest, LongConsoleLinesWrapAtTheWindowsEdge) {
  const std::string words = "Too many variable declarations: subroutine calls nested too deep, 498 levels";
  // 200 characters without a blank: wrapping at words alone would leave this line running past the
  // edge.
  const std::string glued = std::string(200, 'x');
  home.write("scripts/long.qcs", "print(\"" + words + " " + words + "\"); print(\"" + glued + "\"); hold();");
  RunScript("scripts\\long.qcs");
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  // hold() writes this line after both prints, so they are in the console by now. It also keeps
  // the script, and with it the window, from ending during the checks.
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Halted:- Waiting for Continue/Exit"; }));
  ASSERT_TRUE(Pump([&] { return !w->isMinimized(); }));
  // The text is laid out for the width the window really has once it is shown, so the wrapping is
  // measured after this.
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->Console->horizontalScrollBar()->maximum(), 0);
  // The last three lines are the words, the glued text and the halt message, so the words are at
  // count - 3.
  const int first = w->ConsoleLineCount() - 3;
  ASSERT_EQ(w->ConsoleLine(first), words + " " + words);  // wrapped on the screen, one line still
  ASSERT_EQ(w->ConsoleLine(first + 1), glued);
  for (int n : {first, first + 1}) {
    const QTextBlock block = w->Console->document()->findBlockByNumber(n);
    ASSERT_TRUE(block.isValid());
    // A console line is one block of the document however often it wraps; the rows on the screen
    // are counted in the block's layout.
    EXPECT_GT(block.layout()->lineCount(), 1) << n;
  }
  // With QEL_SHOTS set to a folder, a picture of the window is saved there as well; the checks do
  // not depend on it.
  if (const char* dir = std::getenv("QEL_SHOTS")) w->grab().save(QString("%1/screenshot-script-console.png").arg(dir));
  w->ExitClick();
}

TEST_F(ScriptorTest, NodeListFollowsTheNodeTable) {
  ConfigServices().runScript("");
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  // The window's Timer is handed over as the step that brings the list up to date, so the check
  // need not wait for the timer to fire.
  ExpectNodeListFollowsTheTable(w->Node, 0, CallingOnce([w] { w->Timer(); }));
}

TEST_F(ScriptorTest, ConsoleKeepsTheLast1001LinesAndTheScriptShowsItself) {
  home.write("scripts/many.qcs", "int i; for(i=0;i<1500;i++) print(\"line %d\", i); hold();");
  RunScript("scripts\\many.qcs");
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->AutoStarted());
  // A window opened together with its script starts minimized, so that a script with nothing to
  // ask stays out of the way.
  EXPECT_TRUE(w->isMinimized());
  EXPECT_EQ(LogCount("Script scripts\\many.qcs starting"), 1);
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Halted:- Waiting for Continue/Exit"; }));
  EXPECT_EQ(w->ConsoleLineCount(), TScriptor::kConsoleLines);
  EXPECT_EQ(w->ConsoleLine(0), "line 500");
  EXPECT_EQ(w->ConsoleLine(999), "line 1499");
  EXPECT_FALSE(w->ConsoleLineRed(0));
  ASSERT_TRUE(Pump([&] { return !w->isMinimized(); }));  // hold() shows the window
  EXPECT_EQ(w->windowTitle(), "many.qcs");
  EXPECT_TRUE(w->Edit->isEnabled());
  // Running: only Halt Script.
  EXPECT_TRUE(w->Halt->isEnabled());
  for (QPushButton* b : {w->StartB, w->Continue, w->Exit, w->Close, w->SFile}) EXPECT_FALSE(b->isEnabled());

  // hold() has made the script wait, but for the buttons it still counts as running. Halt Script
  // is what enables Continue, Exit and Close; choosing another file stays disabled, as the script
  // has not ended.
  w->HaltClick();
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Script waiting for close"; }));
  EXPECT_TRUE(w->Continue->isEnabled());
  EXPECT_TRUE(w->Exit->isEnabled());
  EXPECT_TRUE(w->Close->isEnabled());
  EXPECT_FALSE(w->Halt->isEnabled());
  EXPECT_FALSE(w->SFile->isEnabled());
  EXPECT_EQ(LogCount("Script scripts\\many.qcs manually stopped"), 1);

  // An auto-started window closes itself when its script ends.
  QPointer<TScriptor> alive(w);
  w->ExitClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));
  EXPECT_EQ(LogCount("Script scripts\\many.qcs exited"), 1);
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

TEST_F(ScriptorTest, HaltAndContinue) {
  home.write("scripts/count.qcs", "while(1){ set_qelvar(1, get_qelvar(1)+1); sleep(5); }");
  RunScript("scripts\\count.qcs");
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Pump([] { return GetQelVariable(0) > 3; }));
  w->HaltClick();
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Script waiting for close"; }));
  // The script may be in the middle of its statement when the halt line appears, so one more step
  // is allowed. For the same reason the check after Continue asks for more than three further
  // steps, which a single late one cannot reach.
  const int32_t frozen = GetQelVariable(0);
  PumpAWhile();
  EXPECT_LE(GetQelVariable(0), frozen + 1);
  w->ContinueClick();
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Script resuming"; }));
  ASSERT_TRUE(Pump([&] { return GetQelVariable(0) > frozen + 3; }));
  EXPECT_EQ(LogCount("Script scripts\\count.qcs continuing"), 1);
  w->HaltClick();
  ASSERT_TRUE(Pump([&] { return w->Close->isEnabled(); }));
  QPointer<TScriptor> alive(w);
  // Closing a halted window must also end its script thread, which would otherwise wait for
  // Continue with no window left to give it.
  w->CloseClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

// The variable counts the starts: 1 after the first run, 2 after the second. Starting again ends
// the old run, and an auto-started window normally closes when its script ends, so this checks
// that the end of the replaced run does not take the window along.
TEST_F(ScriptorTest, StartAgainKeepsTheWindow) {
  home.write("scripts/again.qcs", "set_qelvar(5, get_qelvar(5)+1); hold();");
  RunScript("scripts\\again.qcs");
  TScriptor* w = Only();
  ASSERT_TRUE(Pump([&] { return LastLine(w) == "Halted:- Waiting for Continue/Exit"; }));
  w->HaltClick();
  ASSERT_TRUE(Pump([&] { return w->StartB->isEnabled(); }));
  QPointer<TScriptor> alive(w);
  w->StartBClick();
  ASSERT_TRUE(Pump([] { return GetQelVariable(4) == 2; }));
  // Gives a wrongly posted delete the chance to happen before the pointer is checked.
  Settle();
  ASSERT_FALSE(alive.isNull());
  EXPECT_EQ(Only(), w);
  EXPECT_EQ(LogCount("Script scripts\\again.qcs Stopped"), 1);
  EXPECT_EQ(LogCount("Script scripts\\again.qcs starting"), 2);
}

// The variable is 1 before the sleep and would be 2 after it. Still being 1 at the end shows that
// the exit cut the sleep short and that the script did not go on to the next statement.
TEST_F(ScriptorTest, ExitEndsALongSleepAtOnce) {
  home.write("scripts/nap.qcs", "set_qelvar(2, 1); sleep(100000000); set_qelvar(2, 2);");
  RunScript("scripts\\nap.qcs");
  TScriptor* w = Only();
  ASSERT_TRUE(Pump([] { return GetQelVariable(1) == 1; }));
  QPointer<TScriptor> alive(w);
  w->ExitClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));
  EXPECT_EQ(LogCount("Script scripts\\nap.qcs exited"), 1);
  EXPECT_EQ(GetQelVariable(1), 1);
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

TEST_F(ScriptorTest, AScriptWaitingForTheMainThreadNeverHoldsUpAStop) {
  home.write("scripts/pages.qcs", "while(1) { set_page(3); set_page(4); }");
  RunScript("scripts\\pages.qcs");
  // Page 4 shows that the window's event loop serves the calls. This script does nothing but wait
  // for the main thread, so the stop will mostly meet it in such a wait, and it must not need one
  // more served call to end.
  ASSERT_TRUE(Pump([] { return CurrentPage == 4; }));
  TScriptor* w = Only();
  QPointer<TScriptor> alive(w);
  w->ExitClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

TEST_F(ScriptorTest, ClosingAllEndsAMessageBoxWait) {
  // Static, so that the lambda can fill it without capturing anything.
  static AlarmAnswerRef seen;
  AlarmPopups().show = [](const std::string&, AlarmAnswerRef answer, const std::string&) { seen = answer; };
  home.write("scripts/ask.qcs", "set_qelvar(3, mbox(\"Proceed?\"));");
  RunScript("scripts\\ask.qcs");
  ASSERT_TRUE(Pump([] { return AlarmQueueLength() == 1; }));
  ShowNextAlarmPopup();
  ASSERT_FALSE(seen.expired());
  // The results are checked straight after the call, without Pump: closing all windows has to end
  // the waiting scripts before it returns. The script waits for an answer from this very thread,
  // so the wait must be broken off, giving -1.
  ConfigServices().closeAllScriptors();
  EXPECT_TRUE(Scriptors().empty());
  EXPECT_EQ(ActiveScriptRuns(), 0);
  EXPECT_TRUE(seen.expired());
  SetAlarmAnswer(seen, 1);  // too late: written nowhere
  EXPECT_EQ(GetQelVariable(2), -1);
}

TEST_F(ScriptorTest, ScalingScriptInTheWindow) {
  home.write("scripts/s.qsa", "result = get_qelvar(2) + 1; print(\"run\");");
  SetQelVariable(1, 41);
  RunScript("scripts\\s.qsa");
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Scaling());
  // Checked without pumping, so the script was evaluated once before RunScript returned: 41 + 1 =
  // 42. Later changes, such as 9 giving 10, arrive by the window's timer.
  EXPECT_EQ(w->Result->text(), "42");
  SetQelVariable(1, 9);
  ASSERT_TRUE(Pump([&] { return w->Result->text() == "10"; }));
  ASSERT_TRUE(Pump([&] { return w->ConsoleLineCount() >= 2 && LastLine(w) == "run"; }));
  EXPECT_FALSE(w->Node->isEnabled());
  w->HaltClick();
  ASSERT_TRUE(Pump([&] { return w->Close->isEnabled(); }));
  // Node can be changed while a scaling script is halted, but not while it runs.
  EXPECT_TRUE(w->Node->isEnabled());
  QPointer<TScriptor> alive(w);
  w->CloseClick();
  ASSERT_TRUE(Pump([&] { return alive.isNull(); }));

  home.write("scripts/e.qsa", "result = nothing;");
  RunScript("scripts\\e.qsa");
  TScriptor* e = Only();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Result->text(), "ERROR");
  // The timer goes on while the script is broken. The field must keep showing ERROR, and neither
  // the log nor the alarm queue may get a second entry.
  PumpAWhile();
  EXPECT_EQ(e->Result->text(), "ERROR");
  EXPECT_EQ(LogCount("Script scripts\\e.qsa ERROR"), 1);
  EXPECT_EQ(AlarmQueueLength(), 1);  // the error is reported once
}

TEST_F(ScriptorTest, StartUpScriptOfAQelFile) {
  home.write("scripts/demo.qcs", ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/home/scripts/demo.qcs"));
  // The file is the one QelFilePath names since SetUp, so LoadCurrentConfig finds it and opens the
  // window for its StartUpScript.
  home.write("configs/plant.qel", "[QEL]\r\nRevision=1.168\r\nStartUpScript=scripts\\demo.qcs\r\n");
  LoadCurrentConfig();
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ScriptName(), "scripts\\demo.qcs");
  EXPECT_TRUE(w->AutoStarted());
  EXPECT_EQ(LogCount("Start Up Script scripts\\demo.qcs starting"), 1);
  ASSERT_TRUE(Pump([] { return GetQelVariable(32) > 0; }));
  ASSERT_TRUE(Pump([&] { return w->ConsoleLineCount() >= 1 && w->ConsoleLine(0) == "Demonstration started 1 times"; }));
  // Closing the configuration ends its scripts before it returns, so the checks follow without
  // Pump.
  CloseConfig();
  EXPECT_TRUE(Scriptors().empty());
  EXPECT_EQ(ActiveScriptRuns(), 0);
  EXPECT_EQ(LogCount("Script scripts\\demo.qcs exited"), 1);
}

// An error found while loading shows as one found while running does: the
// window restored, the message in red, a log line, and the script waiting
// for Exit Script; both in a window opened with the script (the start-up
// script, Script effects) and in one from File > Script.
TEST_F(ScriptorTest, LoadErrorsShowAsRunTimeErrorsDo) {
  const size_t count = LoadErrorScripts("").size();
  // One round more than there are load errors: the extra one runs a script whose error is met
  // during execution and must pass the same checks.
  for (size_t i = 0; i <= count; ++i) {
    const std::string name = "scripts\\load" + std::to_string(i) + ".qcs";
    // The last is found while running, for comparison.
    const ScriptLoadError c =
        i < count ? LoadErrorScripts(name)[i] : ScriptLoadError{"int x; x = y;", "Invalid numeric result"};
    home.write("scripts/load" + std::to_string(i) + ".qcs", c.script);
    RunScript(name);
    TScriptor* w = Only();
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->AutoStarted()) << name;
    ASSERT_TRUE(Pump([&] { return !w->isMinimized() && w->Exit->isEnabled(); })) << name;
    ASSERT_TRUE(Pump([&] { return w->ConsoleLineCount() >= 2; })) << name;
    EXPECT_EQ(w->ConsoleLine(0), c.message) << name;
    EXPECT_TRUE(w->ConsoleLineRed(0)) << name;
    EXPECT_EQ(LogCount("Script " + name + " ERROR: " + c.message), 1) << name;
    // Time enough for the window's timer to close it, if it took the error for the end of the
    // script.
    PumpAWhile();
    EXPECT_EQ(Only(), w) << name;  // waits for Exit Script
    EXPECT_EQ(LogCount("Script " + name + " exited"), 0) << name;
    QPointer<TScriptor> alive(w);
    w->ExitClick();
    ASSERT_TRUE(Pump([&] { return alive.isNull(); })) << name;
    EXPECT_EQ(LogCount("Script " + name + " exited"), 1) << name;
  }

  ConfigServices().runScript("");  // File > Script
  TScriptor* w = Only();
  ASSERT_NE(w, nullptr);
  const std::string file = home.file("scripts/load1.qcs");
  // Must be set up before the click, because SFileClick does not return while its file dialog is
  // open. The chosen full path then becomes one relative to the program's folder.
  WhenModalShows<QFileDialog>([file](QFileDialog* f) { ChooseInFileDialog(f, file); });
  w->SFileClick();
  ASSERT_EQ(w->ScriptName(), "scripts\\load1.qcs");
  w->StartBClick();
  ASSERT_TRUE(Pump([&] { return w->ConsoleLineCount() >= 2 && w->Exit->isEnabled(); }));
  EXPECT_EQ(w->ConsoleLine(0), "Illegal char terminating number");
  EXPECT_TRUE(w->ConsoleLineRed(0));
  // The second entry for this file: the first was logged when the loop above ran it.
  EXPECT_EQ(LogCount("Script scripts\\load1.qcs ERROR: Illegal char terminating number"), 2);
  w->ExitClick();
  ASSERT_TRUE(Pump([&] { return !w->HasRunningParser() && w->StartB->isEnabled(); }));
  EXPECT_EQ(Only(), w);  // a window from File > Script stays
  EXPECT_EQ(w->ConsoleLine(0), "Illegal char terminating number");
}

// The form works on the caller's string. Edits stay in the field until OK, and Cancel drops them.
// Each form has ended before the string is checked, so a write on closing would be seen too.
TEST_F(ScriptorTest, ScriptFormWritesBackOnlyOnOk) {
  std::string file = "scripts\\a.qcs";
  {
    TScriptForm form(nullptr, file);
    EXPECT_EQ(form.windowTitle(), "Script Form");
    EXPECT_EQ(form.ScriptFile->text(), "scripts\\a.qcs");
    form.ScriptFile->setText("scripts\\b.qcs");
    form.Cancel->click();
  }
  EXPECT_EQ(file, "scripts\\a.qcs");
  {
    TScriptForm form(nullptr, file);
    form.ScriptFile->setText("scripts\\b.qcs");
    form.OK->click();
    EXPECT_EQ(form.result(), 1);
  }
  EXPECT_EQ(file, "scripts\\b.qcs");
}

}  // namespace
