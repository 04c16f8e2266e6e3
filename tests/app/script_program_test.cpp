// Scripts in the real program: persistent variable files, the built-ins on
// the port API, pages, events, e-mail and log files, control scripts on
// their threads with stops that never hang, and scaling scripts driving
// instruments.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "events/events.h"
#include "script/parser.h"
#include "script/script_builtins.h"
#include "script/script_calls.h"
#include "app/script_runner.h"
#include "pages/gadget_fixture.h"
#include "base/messaging/email.h"
#include "app/runloop.h"
#include "base/files/db.h"
#include "base/system/ossvc.h"
#include "pages/instruments/gadgetfile.h"
#include "support/qel_sections.h"

namespace {

// Waits (bounded) until the condition holds, running the main thread's
// share of script calls meanwhile.
template <class F>
bool Eventually(F&& condition, bool serveCalls = true) {
  // At most 2000 rounds of 5 ms, so a condition that stays false costs about ten seconds and
  // returns false instead of hanging the test. The condition is tried before the calls are served,
  // so one that is already true returns without running a pending call.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    if (serveCalls) RunScriptCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more try after the last sleep, since that sleep may be what the script thread needed.
  return condition();
}

// Fixture for scripts run against the program's own state. A test either runs a script to its end
// on its own thread with RunWindow, or starts a ScriptRun on another thread and watches it through
// Eventually, which also serves the calls that script sends to the main thread.
class ScriptProgram : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    InitScripts();
    // The path must not be empty or nothing persists. Its base name is the first part of the
    // variable files' names, hence the "NVS\\plant_..." in the tests below.
    QelFilePath = "configs\\plant.qel";
  }
  void TearDown() override {
    // The order matters: the script threads end first, then the calls they left behind are run
    // off, and after that the built-ins are taken away. Removing the built-ins earlier would pull
    // them from under a script that is still running. The queues are emptied last, so no mail or
    // alarm counts in the next test.
    StopAllScriptRuns(5000);
    RunScriptCalls();
    InstallScriptBuiltins(nullptr);
    QelFilePath.clear();
    ClearEmailQueue();
    ClearAlarmQueue();
    GadgetTest::TearDown();
  }
  // Runs a control script to its end on this thread.
  void RunWindow(const std::string& file) {
    // Loads and executes on the calling thread, so no call has to cross threads and the effects
    // can be checked right after the return. A failed load ends just this helper, as a fatal
    // assertion returns from the function it stands in; the test itself goes on.
    Parser p;
    ASSERT_TRUE(p.Load(file, smWindow));
    p.Execute();
  }
};

// The name is the QEL file's base name, the script's base name and the key as eight upper-case hex
// digits. Folders are dropped, names become lower case and are cut at the first dot: "a.b.qel"
// gives "a" and "x.y.qsa" gives "x". Without a QEL file, or with a script name that has no
// extension, the result is empty.
TEST(NvsNames, FileNamesAndKeys) {
  struct Case {
    const char* qel;
    const char* script;
    uint32_t key;
    const char* name;
  } cases[] = {
      {"configs\\plant.qel", "scripts\\meter.qcs", 0, "NVS\\plant_meter_00000000.nvs"},
      {"configs\\Plant.QEL", "Scripts\\Meter.Qsa", 0x02030005, "NVS\\plant_meter_02030005.nvs"},
      {"\\home\\me\\a.b.qel", "x.y.qsa", 0xFFFFFFFF, "NVS\\a_x_FFFFFFFF.nvs"},
      {"", "scripts\\meter.qcs", 0, ""},
      {"configs\\plant.qel", "scripts\\meter", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NvsFileName(c.qel, c.script, c.key), c.name) << c.qel << " " << c.script;
  // Page, node and port are packed as one byte, one byte and two bytes: 2, 3, 5 gives 02 03 0005.
  // In the second case 100 is 0x64 and 99 is 0x63, and the port fills its 16 bits without spilling
  // into the node.
  EXPECT_EQ(NvsOwnerKey(2, 3, 5), 0x02030005u);
  EXPECT_EQ(NvsOwnerKey(100, 99, 0xFFFF), 0x6463FFFFu);
  // The text is the shortest plain decimal: no trailing zeros, no exponent and no sign on zero. A
  // value as small as 1e-11 becomes "0", and a tail beyond what a double can hold is gone before
  // the text is made.
  struct Value {
    double v;
    const char* text;
  } values[] = {{2.5, "2.5"},
                {3.0, "3"},
                {-0.0, "0"},
                {0, "0"},
                {-12.125, "-12.125"},
                {1e-11, "0"},
                {123456789.0000000001, "123456789"},
                {0.1, "0.1"}};
  for (const Value& v : values) EXPECT_EQ(NvsValueText(v.v), v.text) << v.v;
}

// Both "static" and "nonvolatile" make a variable persistent, while the plain array c leaves no
// line. An array is stored one element a line, and a comes before total although total is declared
// first. On the second run total goes from 2.5 to 5 and a[0] from 1 to 2; a[1] and a[2] are
// assigned anew and stay the same.
TEST_F(ScriptProgram, PersistentVariablesAfterARunAndAfterARestart) {
  home.write("scripts/meter.qcs",
             "static double total; nonvolatile int a[3]; char c[2];"
             "total=total+2.5; a[0]=a[0]+1; a[1]=7; a[2]=-3; flush_nvs();");
  RunWindow("scripts\\meter.qcs");
  const std::string expected = "a[0]>1\r\na[1]>7\r\na[2]>-3\r\ntotal>2.5\r\n";
  EXPECT_EQ(ReadWholeFile("NVS\\plant_meter_00000000.nvs"), expected);
  // The next run continues with the stored values.
  RunWindow("scripts\\meter.qcs");
  EXPECT_EQ(ReadWholeFile("NVS\\plant_meter_00000000.nvs"), "a[0]>2\r\na[1]>7\r\na[2]>-3\r\ntotal>5\r\n");
  // The write goes through a temporary file, which must not be left behind once the real one is in
  // place.
  EXPECT_FALSE(FileExistsApp("NVS\\plant_meter_00000000.nvs.tmp"));
}

// A stored value replaces the initial one just when it can be read as a number: "total>abc" leaves
// 4, and "a[1]>x" leaves 0 while its neighbours are still taken. Line ends may be LF, CRLF or CR.
// For a name stored twice a single variable keeps the first value, 7 of 7 and 8, but an array
// element takes the last, 6 of 9 and 6. A char wraps to its eight bits: 300 - 256 = 44.
TEST_F(ScriptProgram, PersistentFilesWithLfLinesAndBadValues) {
  home.write("scripts/m.qcs",
             "static double total=4; static double other=1; static int a[3]; static char s[3];"
             "print(\"%s %s %d %d %d %d %d\", total, other, a[0], a[1], a[2], s[0], s[1]);");
  struct Case {
    const char* file;
    const char* line;
  } cases[] = {
      {"total>abc\nother>3\n", "4 3 0 0 0 0 0"},
      {"total>1.5\r\nother>2\r\n", "1.5 2 0 0 0 0 0"},
      {"total>1.5\rother>2\r", "1.5 2 0 0 0 0 0"},
      {"a[1]>9\na[0]>5\na[1]>6\n", "4 1 5 6 0 0 0"},
      {"a[0]>1\na[1]>x\na[2]>3\ns[0]>-56\ns[1]>300\n", "4 1 1 0 3 -56 44"},
      {"total>7\ntotal>8\n", "7 1 0 0 0 0 0"},
      {"", "4 1 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    // Written again for each case, because the run before used the same file name and its
    // variables must not carry over.
    home.write("NVS/plant_m_00000000.nvs", c.file);
    auto run = ScriptRun::Start("scripts\\m.qcs");
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
    // Take hands over the lines gathered so far and removes them from the console. The run has
    // ended, so its one line is there and no further one can follow.
    const auto lines = run->Console()->Take();
    ASSERT_EQ(lines.size(), 1u) << c.file;
    EXPECT_EQ(lines[0].text, c.line) << c.file;
  }
}

// Two conditions are needed before a variable file is written: a QEL file path and a started
// program. Each is taken away in turn, and the last run, with both present, shows that the same
// script does write its file.
TEST_F(ScriptProgram, NothingPersistsWithoutAQelFileOrBeforeStart) {
  home.write("scripts/meter.qcs", "static double total; total=1; flush_nvs();");
  QelFilePath.clear();
  RunWindow("scripts\\meter.qcs");
  EXPECT_FALSE(DirectoryExistsApp("NVS"));
  QelFilePath = "configs\\plant.qel";
  AppStarted = false;
  RunWindow("scripts\\meter.qcs");
  EXPECT_FALSE(FileExistsApp("NVS\\plant_meter_00000000.nvs"));
  AppStarted = true;
  RunWindow("scripts\\meter.qcs");
  EXPECT_EQ(ReadWholeFile("NVS\\plant_meter_00000000.nvs"), "total>1\r\n");
}

TEST_F(ScriptProgram, BuiltinsReachTheProgram) {
  // Scripts count the variables from 1 and the program from 0, so index 4 here is get_qelvar(5) in
  // the script, and set_qelvar(11, ...) is read back below as GetQelVariable(10). The other tests
  // use the same offset.
  SetQelVariable(4, 100);
  // Constructing the event is enough for event_set to find it, by number or by name. The name
  // matches whatever its case, so both calls give 1 and the script stores 1 * 10 + 1 = 11.
  Ev* pump = new Ev(3);
  pump->SetName("Pump Run");
  pump->state = 1;
  PageCycling = true;
  home.write("scripts/b.qcs",
             "set_qelvar(11, get_qelvar(5)+1); set_qelvar(12, event_set(\"pump run\")*10+event_set(3));"
             "set_page(4); email(\"b\", \"s\", \"f@x\", \"t1@x;t2@x\");"
             "log(\"log_files\\\\s.log\", \"%d\", get_qelvar(11)); writefile(\"out\\\\w.txt\", \"a\\nb\");");
  RunWindow("scripts\\b.qcs");
  EXPECT_EQ(GetQelVariable(10), 101);
  EXPECT_EQ(GetQelVariable(11), 11);
  EXPECT_EQ(CurrentPage, 4);
  // set_page from a script also ends the automatic cycling of pages, which would otherwise move on
  // from the page the script chose.
  EXPECT_FALSE(PageCycling);
  // The recipient text holds two addresses split by a semicolon, and each becomes a queue entry of
  // its own.
  EXPECT_EQ(QueueLength(EmailQueue), 2);
  const std::string log = home.read("log_files/s.log");
  // The line is a 19-character time stamp followed by ",101" and CRLF: 19 + 6 = 25. The stamp
  // changes from run to run, so its length is checked and not its text.
  ASSERT_EQ(log.size(), 25u) << log;
  EXPECT_EQ(log.substr(19), ",101\r\n");
  EXPECT_EQ(home.read("out/w.txt"), "a\r\nb");
  // The event outlives the test unless it is removed here, and number 3 would then still be known
  // to later tests.
  RemoveEvent(3);
}

TEST_F(ScriptProgram, ControlScriptOnItsThreadPrintsAndStops) {
  home.write("scripts/loop.qcs",
             "int i; for(i=0;i<3;i++) print(\"line %d\", i); while(1) { set_qelvar(21, i); i++; sleep(20); }");
  auto run = ScriptRun::Start("scripts\\loop.qcs");
  ASSERT_NE(run, nullptr);
  std::vector<ScriptConsoleLine> lines;
  // Take empties the console, so the lines are collected over the rounds. The for loop leaves i at
  // 3, and the endless loop then stores 3, 4, 5, 6 and so on. A value above 5 therefore means that
  // it has gone round at least four times.
  ASSERT_TRUE(Eventually([&] {
    for (auto& l : run->Console()->Take()) lines.push_back(l);
    return lines.size() >= 3 && GetQelVariable(20) > 5;
  }));
  EXPECT_EQ(lines[0].text, "line 0");
  EXPECT_EQ(lines[2].text, "line 2");
  EXPECT_FALSE(lines[0].error);
  EXPECT_TRUE(run->HasParser());
  EXPECT_EQ(ActiveScriptRuns(), 1);
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  // The parser goes when the run ends, but the run object stays valid through the pointer held
  // here. Reaping comes before the count, so that an ended run is no longer in it.
  EXPECT_FALSE(run->HasParser());
  ReapScriptRuns();
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

// x is not declared, which shows up when the statement is executed, after "before" was printed.
// Three lines are awaited: the print, the error in red and one more. The run then keeps waiting,
// so that the message can be read, and ends on the stop request.
TEST_F(ScriptProgram, ErrorsAreRedAndTheScriptWaitsForExit) {
  home.write("scripts/bad.qcs", "print(\"before\"); x=1;");
  auto run = ScriptRun::Start("scripts\\bad.qcs");
  std::vector<ScriptConsoleLine> lines;
  ASSERT_TRUE(Eventually([&] {
    for (auto& l : run->Console()->Take()) lines.push_back(l);
    return lines.size() >= 3;
  }));
  EXPECT_FALSE(lines[0].error);
  EXPECT_TRUE(lines[1].error);
  EXPECT_TRUE(run->Flags() & sfError);
  EXPECT_FALSE(run->Ended());
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
}

TEST_F(ScriptProgram, LoadErrorIsLoggedShownAndWaitsForExit) {
  // The condition has no brackets, which is found while the script is loaded, before a statement
  // runs. The console therefore holds just the message and the line after it, both in red.
  home.write("scripts/bad.qcs", "int x;\r\nif x > 3 { x = 1; }\r\n");
  auto run = ScriptRun::Start("scripts\\bad.qcs");
  ASSERT_NE(run, nullptr);
  const std::string message = "no opening LEFT_ROUND whilst pre-processing conditional statement";
  ASSERT_TRUE(Eventually([&] { return LogCount("Script scripts\\bad.qcs ERROR: " + message) == 1; }));
  const auto lines = run->Console()->Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, message);
  EXPECT_TRUE(lines[0].error);
  EXPECT_TRUE(lines[1].error);
  EXPECT_TRUE(run->Flags() & sfShow);
  EXPECT_FALSE(run->Ended());  // until Exit Script
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
}

// Recursion as deep as the symbol table allows, on a script thread and in
// a scaling script on the main thread; a runaway one ends with its report.
TEST_F(ScriptProgram, DeepRecursionOnAScriptThreadAndOnTheMainThread) {
  // f(n) gives back n by way of n + 1 nested calls: f(0) is 0, and each level above adds 1. A
  // right result thus proves that the whole depth was reached and unwound. 496 is the deepest call
  // asked for here.
  const std::string countDown = "int f(int n) { if (n == 0) { return(0); } return(1 + f(n - 1)); } ";
  home.write("scripts/deep.qcs",
             countDown + "set_qelvar(41, f(400)); set_qelvar(42, f(496)); double g() { return(g()); } g();");
  auto run = ScriptRun::Start("scripts\\deep.qcs");
  ASSERT_NE(run, nullptr);
  const std::string runaway = "Script scripts\\deep.qcs ERROR: Subroutine calls nested too deep";
  // The log line comes from g, the last statement of the script. Once it is there, both set_qelvar
  // calls before it are done and can be checked without further waiting.
  ASSERT_TRUE(Eventually([&] { return LogCount(runaway) == 1; }));
  EXPECT_EQ(GetQelVariable(40), 400);
  EXPECT_EQ(GetQelVariable(41), 496);
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));

  home.write("scripts/deep.qsa", countDown + "result = f(get_qelvar(5));");
  SetQelVariable(4, 400);
  Gadget* g = OnVariable(gkValueInd, 4);
  // A scaling script is loaded when the instrument is applied and evaluated at the ticks. Setting
  // ParserFile alone would not start it.
  g->ParserFile = "scripts\\deep.qsa";
  g->DoAction(gaApply);
  Ticks(1);
  EXPECT_FALSE(g->Has(gsScriptError));
  EXPECT_DOUBLE_EQ(g->value, 40.0);  // 400 raw of 0..1000 on 0..100
  home.write("scripts/runaway.qsa", "double h() { return(h()); } result = h();");
  Gadget* endless = OnVariable(gkValueInd, 4);
  endless->ParserFile = "scripts\\runaway.qsa";
  endless->DoAction(gaApply);
  Ticks(2);
  EXPECT_TRUE(endless->Has(gsScriptError));
  EXPECT_EQ(AlarmQueueLength(), 1);
  EXPECT_EQ(LogCount("Subroutine calls nested too deep"), 2);  // the thread's line and this report
}

TEST_F(ScriptProgram, AStopEndsAWaitForTheMainThread) {
  // Nobody serves the script's calls: the stop alone must end its wait.
  home.write("scripts/page.qcs", "while(1) set_page(9);");
  auto run = ScriptRun::Start("scripts\\page.qcs");
  // The calls are left unserved on purpose. Serving them would run set_page(9), and the script
  // would not be caught waiting.
  ASSERT_TRUE(Eventually([] { return PendingScriptCalls() > 0; }, false));
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }, false));
  // Served after the run has ended, to show that the call was withdrawn: if it were still to be
  // carried out, the page would change now, long after its script stopped.
  RunScriptCalls();
  EXPECT_EQ(CurrentPage, 1);  // the abandoned call never ran
  // Served, the same call shows the page.
  home.write("scripts/page2.qcs", "set_page(9); print(\"done\");");
  auto second = ScriptRun::Start("scripts\\page2.qcs");
  ASSERT_TRUE(Eventually([&] { return second->Ended(); }));
  EXPECT_EQ(CurrentPage, 9);
}

TEST_F(ScriptProgram, MessageBoxCellIsWithdrawnWhenTheScriptStops) {
  AlarmAnswerRef seen;
  // The lambda below captures nothing, so it reaches the local variable through a static pointer.
  // The reference it stores does not keep the answer cell alive, which is what lets the test see
  // when the cell goes.
  static AlarmAnswerRef* slot = nullptr;
  slot = &seen;
  AlarmPopups().show = [](const std::string&, AlarmAnswerRef answer, const std::string&) { *slot = answer; };
  home.write("scripts/ask.qcs", "set_qelvar(31, mbox(\"Go on?\")); set_qelvar(32, 1);");
  auto run = ScriptRun::Start("scripts\\ask.qcs");
  ASSERT_TRUE(Eventually([] { return AlarmQueueLength() == 1; }));
  // Takes the question out of the alarm queue and calls show, which is where the reference is
  // filled in. The queue is then empty, so a length of 1 later on means the second run's question.
  ShowNextAlarmPopup();
  ASSERT_FALSE(seen.expired());
  // The stop ends the wait with -1, and the statement that asked is still finished, so the first
  // variable gets -1. The next statement is no longer run.
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  EXPECT_TRUE(seen.expired());
  EXPECT_EQ(GetQelVariable(30), -1);  // mbox gave -1
  EXPECT_EQ(GetQelVariable(31), 0);   // and the script ended there
  // Answered OK, the script goes on.
  auto again = ScriptRun::Start("scripts\\ask.qcs");
  ASSERT_TRUE(Eventually([] { return AlarmQueueLength() == 1; }));
  ShowNextAlarmPopup();
  SetAlarmAnswer(seen, 1);
  ASSERT_TRUE(Eventually([&] { return again->Ended(); }));
  EXPECT_EQ(GetQelVariable(30), 1);
  EXPECT_EQ(GetQelVariable(31), 1);
  // The handler must go before the test returns, as its static pointer leads to a local variable
  // that ends here.
  AlarmPopups().show = nullptr;
}

// Two scripts that are hard to stop: one is deep in a long sleep, the other spins in an empty loop
// that calls no built-in at which a stop could be noticed. Both must end within the ten seconds
// allowed.
TEST_F(ScriptProgram, StopAllEndsEveryRun) {
  home.write("scripts/a.qcs", "while(1) sleep(100000);");
  home.write("scripts/b.qcs", "while(1) { }");
  auto a = ScriptRun::Start("scripts\\a.qcs");
  auto b = ScriptRun::Start("scripts\\b.qcs");
  // Waits until both have a parser, so the stop meets scripts that are under way and not threads
  // still starting.
  ASSERT_TRUE(Eventually([&] { return a->HasParser() && b->HasParser(); }));
  EXPECT_EQ(ActiveScriptRuns(), 2);
  EXPECT_TRUE(StopAllScriptRuns(10000));
  EXPECT_TRUE(a->Ended());
  EXPECT_TRUE(b->Ended());
  EXPECT_EQ(ActiveScriptRuns(), 0);
}

TEST_F(ScriptProgram, ScalingScriptDrivesAnInstrument) {
  // The term input_abs(0) * 0 adds nothing to the result but makes the script call that built-in
  // too. The counter runs is there to give the script a persistent variable.
  home.write("scripts/double.qsa", "static double runs; runs++; result = get_qelvar(5) * 2 + input_abs(0) * 0;");
  SetQelVariable(4, 150);
  Gadget* g = OnVariable(gkValueInd, 4);
  g->caption = "Doubled";
  g->ParserFile = "scripts\\double.qsa";
  g->DoAction(gaApply);
  ASSERT_NE(g->script, nullptr);
  EXPECT_FALSE(g->Has(gsScriptError));
  Ticks(1);
  EXPECT_DOUBLE_EQ(g->value, 30.0);  // 300 raw of 0..1000 on 0..100
  SetQelVariable(4, 400);
  Ticks(1);
  EXPECT_DOUBLE_EQ(g->value, 80.0);
  // Its persistent variable lands in the file keyed by page, node and port.
  SaveGadgetNonVolatiles();
  const std::string file = ReadWholeFile("NVS\\plant_double_01000004.nvs");
  // Tests that the text starts with "runs>". The number after it depends on how often the script
  // was evaluated, so it is left open.
  EXPECT_EQ(file.rfind("runs>", 0), 0u) << file;
  // A script error shows once and the instrument falls back to its minimum.
  home.write("scripts/broken.qsa", "result = nothing;");
  Gadget* bad = OnVariable(gkValueInd, 4);
  bad->caption = "Broken";
  bad->ParserFile = "scripts\\broken.qsa";
  bad->DoAction(gaApply);
  EXPECT_TRUE(bad->Has(gsScriptError));
  // Several ticks with a broken script, yet one alarm: the failure is not reported again at each
  // tick.
  Ticks(3);
  EXPECT_DOUBLE_EQ(bad->value, 0.0);
  EXPECT_EQ(AlarmQueueLength(), 1);
}

TEST_F(ScriptProgram, InstrumentsFromAScriptThread) {
  // The search names page 2 and patterns for caption, units and remark. Case does not matter and *
  // stands for any text, so "lev*" finds "Level", "M" finds "m" and "*1" finds "tank 1". rec[0] is
  // the page, rec[5] the value and rec[6] the handle that get_gadget_remark takes. The caption
  // call names no handle: it acts on the instrument just found. The second search goes on from
  // there and gives 0, as page 2 holds no other.
  Gadget* g = OnVariable(gkValueInd, 4, 2);
  g->caption = "Level";
  g->units_image_URL = "m";
  g->rem = "tank 1";
  g->value = 12.5;
  home.write("scripts/find.qcs",
             "double rec[7]; char t[20];"
             "if (get_instruments(2, rec, \"lev*\", \"M\", \"*1\")) {"
             "  get_gadget_remark(t, rec[6]); print(\"%d %d %d %d %s %s\", rec[0], rec[1], rec[4], rec[3], rec[5], t);"
             "  set_instrument_caption(\"Level now\"); }"
             "print(\"%d\", get_instruments(2, rec, \"*\", \"*\", \"*\"));");
  auto run = ScriptRun::Start("scripts\\find.qcs");
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  RunScriptCalls();  // the caption's apply
  const auto lines = run->Console()->Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "2 14 6 5 12.5 tank 1");
  EXPECT_EQ(lines[1].text, "0");
  EXPECT_EQ(g->caption, "Level now");
}

// The instruments of a file whose pages come out of order (as the
// demonstration's, which starts with page 9) are in the file's order: a
// search of one page goes through the whole list.
TEST_F(ScriptProgram, InstrumentSearchOfAPageGoesThroughTheWholeFile) {
  std::string text;
  const int pages[] = {9, 1, 2, 1, 9, 3, 1};
  for (int i = 0; i < 7; ++i) {
    InstrumentFields f;
    f.n = i;
    f.type = "ValueInd";
    f.page = pages[i];
    f.caption = "I" + std::to_string(i);
    f.port = i;
    f.ptype = QELVAR;
    text += InstrumentSection(f);
  }
  home.write("configs/pages.qel", text);
  {
    // The block closes the file again before the script starts.
    Db db("configs\\pages.qel", Direction::Load);
    LoadGadgets(db);
  }
  // get_instruments_start puts the search back to the beginning for each page; without it a search
  // would go on from where the last one stopped. Page 5 has no instrument and prints nothing, and
  // the one on page 2 is not asked for.
  home.write("scripts/pages.qcs",
             "double rec[7]; char t[8]; double p[4]; double i; p[0]=1; p[1]=9; p[2]=3; p[3]=5;"
             "for (i=0; i<4; i++) { get_instruments_start();"
             "  while (get_instruments(p[i], rec, \"*\", \"*\", \"*\")) {"
             "    get_gadget_caption(t, rec[6]); print(\"%d %s\", rec[0], t); } }");
  auto run = ScriptRun::Start("scripts\\pages.qcs");
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  std::vector<std::string> lines;
  for (const auto& l : run->Console()->Take()) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"1 I1", "1 I3", "1 I6", "9 I0", "9 I4", "3 I5"}));
}

// QEL variables hold any 32-bit value, negative ones and those with bit 27
// set among them: a scaling script and a control script read them as they
// are, and the instruments show what the scripts made of them.
TEST_F(ScriptProgram, NegativeAndLargeVariablesReachScriptsWhole) {
  SetQelVariable(54, -500);
  SetQelVariable(55, 177631232);
  SetQelVariable(56, -13421823);
  home.write("scripts/neg.qsa", "result = get_qelvar(55) * 2;");
  Gadget* scaled = OnVariable(gkValueInd, 54);
  // Raw and shown ranges are the same, so the value can be compared with the script's result
  // directly. -500 * 2 = -1000 lies below the range and is still shown, not cut to the minimum.
  scaled->range = ScaleRange{0, 1000, 0.0, 1000.0};
  scaled->ParserFile = "scripts\\neg.qsa";
  scaled->DoAction(gaApply);
  Ticks(1);
  EXPECT_DOUBLE_EQ(scaled->value, -1000);

  home.write("scripts/copy.qcs",
             "set_qelvar(61, get_qelvar(55)); set_qelvar(62, get_qelvar(56)); set_qelvar(63, get_qelvar(57)+1);");
  auto run = ScriptRun::Start("scripts\\copy.qcs");
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  EXPECT_EQ(GetQelVariable(60), -500);
  EXPECT_EQ(GetQelVariable(61), 177631232);
  EXPECT_EQ(GetQelVariable(62), -13421822);
}

TEST_F(ScriptProgram, AHandleKeptAfterItsInstrumentWentNamesNothing) {
  Gadget* old = OnVariable(gkValueInd, 4, 2);
  old->caption = "Old";
  // The script and the test take turns through two variables. The script sets the first once it
  // holds the handle, then waits for the second, which the test sets after the instrument has been
  // deleted and replaced.
  home.write("scripts/keep.qcs",
             "double rec[7]; char t[20]; get_instruments(2, rec, \"*\", \"*\", \"*\");"
             "set_qelvar(1, 1); while (get_qelvar(2) == 0) sleep(10);"
             "print(\"%d [%s]\", get_gadget_caption(t, rec[6]), t);");
  auto run = ScriptRun::Start("scripts\\keep.qcs");
  ASSERT_TRUE(Eventually([] { return GetQelVariable(0) == 1; }));
  // Kept for comparing addresses alone; after the delete it must not be followed.
  Gadget* const address = old;
  DeletePageGadgets(2);
  // The allocator hands the freed address to a new instrument at once in
  // an ordinary build; the stale handle must not reach it.
  Gadget* reused = nullptr;
  // Makes up to 32 instruments until one lands on the old address. That it happens is not
  // required, since a checking allocator holds freed memory back; the handle must name nothing
  // either way.
  for (int i = 0; i < 32 && !reused; ++i) {
    Gadget* g = OnVariable(gkValueInd, 4, 2);
    g->caption = "New";
    if (g == address) reused = g;
  }
  SetQelVariable(1, 1);
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  const auto lines = run->Console()->Take();
  ASSERT_EQ(lines.size(), 1u);
  // The call returns 0 and leaves the text empty, where a reused handle would give "New".
  EXPECT_EQ(lines[0].text, "0 []");
}

TEST_F(ScriptProgram, ShippedDemonstrationScripts) {
  const std::string shipped = std::string(QEL_TEST_SOURCE_DIR) + "/home/scripts/";
  home.write("scripts/demo.qcs", ReadOsFile(shipped + "demo.qcs"));
  home.write("scripts/demo_level.qsa", ReadOsFile(shipped + "demo_level.qsa"));
  // The start-up script animates the variables until it is stopped.
  auto run = ScriptRun::Start("scripts\\demo.qcs");
  ASSERT_NE(run, nullptr);
  int32_t first = 0;
  // The value is remembered inside the condition, so the next wait compares with exactly the one
  // that ended this wait.
  ASSERT_TRUE(Eventually([&] { return (first = GetQelVariable(32)) != 0; }));  // the ramp moved
  ASSERT_TRUE(Eventually([&] { return GetQelVariable(32) != first; }));
  EXPECT_EQ(GetQelVariable(39), 1);  // started once
  for (int v : {30, 31, 34, 35, 38}) EXPECT_TRUE(GetQelVariable(v) >= 0 && GetQelVariable(v) <= 1000) << v;
  EXPECT_GE(GetQelVariable(38), 1);
  EXPECT_LE(GetQelVariable(38), 6);
  // The controls page's variables are left alone.
  for (int v = 0; v < 10; ++v) EXPECT_EQ(GetQelVariable(v), 0) << v;
  run->RequestStop();
  ASSERT_TRUE(Eventually([&] { return run->Ended(); }));
  const auto lines = run->Console()->Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Demonstration started 1 times");
  for (const auto& l : lines) EXPECT_FALSE(l.error) << l.text;
  // The count persists between runs. The test's home starts without a variable file, so the first
  // start is number 1, in the console and in the file.
  EXPECT_EQ(ReadWholeFile("NVS\\plant_demo_00000000.nvs"), "starts>1\r\n");

  // The scaling script shows the space above its instrument's level.
  SetQelVariable(4, 250);
  Gadget* g = OnVariable(gkValueInd, 4);
  g->ParserFile = "scripts\\demo_level.qsa";
  g->DoAction(gaApply);
  Ticks(1);
  // 250 raw of 0..1000 is a level of 25 on 0..100, which leaves 75 above it.
  EXPECT_DOUBLE_EQ(g->value, 75.0);
  EXPECT_FALSE(g->Has(gsScriptError));
}

}  // namespace

namespace {
// A player that answers from a list and notes the thread it ran on.
std::vector<bool> g_soundAnswers;
// Place of the next answer in the list. It moves on with each answer given and so also counts
// them.
size_t g_soundCalls = 0;
bool g_soundOffMain = false;
std::thread::id g_mainThread;
bool ListedSoundAnswer(const std::string&) {
  if (std::this_thread::get_id() != g_mainThread) g_soundOffMain = true;
  // Past the end of the list the answer is false and the count stays, so an unexpected extra call
  // cannot read beyond the vector.
  return g_soundCalls < g_soundAnswers.size() && g_soundAnswers[g_soundCalls++];
}
}  // namespace

// sound() on a script thread gives what the player answered on the main
// thread: a seeded mix of sounds that start, sounds the player refuses (no
// audio device) and missing files.
TEST_F(ScriptProgram, GeneratedSoundsGiveThePlayersAnswer) {
  constexpr unsigned kSeed = 5403;
  constexpr int kCount = 200;
  std::mt19937 rng(kSeed);
  home.write("media/ding.wav", "RIFF");
  g_mainThread = std::this_thread::get_id();
  g_soundAnswers.clear();
  g_soundCalls = 0;
  g_soundOffMain = false;
  std::string script;
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // 0 is a sound that starts, 1 one the player refuses, 2 a missing file. A missing file gets no
    // entry in the answers, because sound() must give 0 without asking the player. If it did ask,
    // it would use up an answer meant for a later sound.
    const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
    if (kind == 2) {
      script += "print(\"%d\", sound(\"media\\\\none.wav\"));\r\n";
      expected.push_back("0");
    } else {
      script += "print(\"%d\", sound(\"media\\\\ding.wav\"));\r\n";
      g_soundAnswers.push_back(kind == 0);
      expected.push_back(kind == 0 ? "1" : "0");
    }
  }
  home.write("scripts/sound.qcs", script);
  SoundPlayer().play = ListedSoundAnswer;
  auto run = ScriptRun::Start("scripts\\sound.qcs");
  ASSERT_NE(run, nullptr);
  std::vector<std::string> lines;
  // The rounds also serve the calls, which is how the player comes to run on this thread. Even at
  // one sound a round, 200 sounds fit well within the 2000 rounds.
  EXPECT_TRUE(Eventually([&] {
    for (auto& l : run->Console()->Take()) lines.push_back(l.text);
    return run->Ended();
  }));
  // Lines printed between the last Take and the check for the end would be missed, so the console
  // is emptied once more after the run.
  for (auto& l : run->Console()->Take()) lines.push_back(l.text);
  SoundPlayer().play = nullptr;
  ASSERT_EQ(lines.size(), expected.size()) << "seed " << kSeed;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "seed " << kSeed << " case " << i;
  EXPECT_EQ(g_soundCalls, g_soundAnswers.size());
  EXPECT_FALSE(g_soundOffMain) << "the player ran on a script thread";
}
