// Embedded and window mode: values that live from run to run, the state each
// run starts with, waits, flags, reload and EvaluateScaler.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include "script/script_builtins.h"
#include "script/script_fake_host.h"

namespace {

// Runs short scripts again and again on one Parser and checks what survives between runs, how
// errors and budgets end a run, and how window mode waits and stops. Embedded tests call Load once
// and then Run, reading the returned result; window tests call Execute and read result from
// Symbol(0). The fake host's lists and counters show alarms, prints, waits and saves. Installed
// built-ins are shared by all Parsers, so a test that installs a set removes it again with
// InstallScriptBuiltins(nullptr).
double RunOnce(Parser& p) { return p.Run(0); }

// If the declaration of count took effect in each run, every run would start from 0 and give 1;
// instead the runs give 1, 2 and 3.
TEST(ScriptEmbedded, OuterDeclarationsRunOnce) {
  FakeScriptHost host;
  host.files["t.qsa"] = "double count; double add(double x){return(x+1);} count=add(count); result=count;";
  Parser p(&host);
  ASSERT_TRUE(p.Load("t.qsa", smEmbedded));
  EXPECT_EQ(RunOnce(p), 1);
  EXPECT_EQ(RunOnce(p), 2);
  EXPECT_EQ(RunOnce(p), 3);
  EXPECT_TRUE(host.alarms.empty());
}

// In the second run n is 2, so the assignment is skipped and the 5 of the first run is returned
// again.
TEST(ScriptEmbedded, ResultKeepsItsValueWhenARunDoesNotAssignIt) {
  FakeScriptHost host;
  host.files["t.qsa"] = "double n; n=n+1; if(n==1) result=5;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(RunOnce(p), 5);
  EXPECT_EQ(RunOnce(p), 5);
}

// The second run fails on the unknown name nothing. The third gives NaN without adding an alarm or
// a log line. std::isnan is needed because NaN never compares equal, not even to itself.
TEST(ScriptEmbedded, AfterAnErrorEveryRunGivesNaNAndReportsNothingMore) {
  FakeScriptHost host;
  host.files["t.qsa"] = "double n; n=n+1; if(n==2) result=nothing; result=n;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(RunOnce(p), 1);
  EXPECT_TRUE(std::isnan(RunOnce(p)));
  EXPECT_TRUE(std::isnan(RunOnce(p)));
  EXPECT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(host.logs.size(), 1u);
}

// Runs 1 and 2 leave through exit while the inner t exists, with result still 0. Run 3 skips that
// block and declares t anew, giving 2 + 3 = 5; a t left over from the earlier block could disturb
// this.
TEST(ScriptEmbedded, ExitInsideABlockDoesNotDisturbTheNextRun) {
  FakeScriptHost host;
  host.files["t.qsa"] =
      "double n; n=n+1;"
      "if(n<3){ double t=1; exit(0); }"
      "{ double t=2; result=t+n; }";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(RunOnce(p), 0);
  EXPECT_EQ(RunOnce(p), 0);
  EXPECT_EQ(RunOnce(p), 5);
  EXPECT_TRUE(host.alarms.empty()) << (host.alarms.empty() ? "" : host.alarms[0]);
}

TEST(ScriptEmbedded, ExitInsideLoopsAndSwitchesEveryRun) {
  FakeScriptHost host;
  host.files["t.qsa"] =
      "double n; n=n+1; result=n;"
      "while(1){ switch(1){ case 1: while(1){ exit(0); } } }";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  // Thirty runs let any nesting left behind by exit add up until it shows. A wrong value can come
  // without an alarm, so the message looks at alarms[0] only when there is one.
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(RunOnce(p), i) << (host.alarms.empty() ? "" : host.alarms[0]);
}

TEST(ScriptEmbedded, ARunawayLoopEndsAsAnError) {
  FakeScriptHost host;
  host.files["t.qsa"] = "double i; fwl(11){ i++; }";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  // Set after Load, because the mode given to Load decides the budget the Parser starts with.
  p.SetStatementBudget(50000);
  EXPECT_TRUE(std::isnan(RunOnce(p)));
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(ReportMessage(host.alarms[0]), "Too many statements executed in one run");
}

TEST(ScriptEmbedded, BudgetIsPerRun) {
  FakeScriptHost host;
  host.files["t.qsa"] = "double i; double k; for(k=0;k<100;k++) i++; result=i;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  p.SetStatementBudget(1000);
  // i lives on, so each run adds 100 to it. Twenty runs execute i++ 2000 times, which would exceed
  // the 1000 allowed if the count were not started afresh for each run.
  for (int run = 1; run <= 20; ++run) ASSERT_EQ(RunOnce(p), 100.0 * run);
}

// Gives the second text from the second read on, as a script file changed
// on disk would.
class ChangingFileHost : public FakeScriptHost {
 public:
  int reads = 0;
  std::string ReadScriptText(const std::string& name) override {
    // The first text would give 5 if it went on after reload(), the second gives 7 + 1 = 8, so the
    // result tells which text finished the run.
    return ++reads == 1 ? "double n=5; reload(); result=n;" : "double m=7; result=m+1;";
  }
};

TEST(ScriptEmbedded, ReloadContinuesWithTheNewText) {
  ChangingFileHost host;
  Parser p(&host);
  Gadget* owner = reinterpret_cast<Gadget*>(&host);  // only compared, never used
  p.SetOwner(owner, 42);
  p.Load("t.qsa", smEmbedded);
  // One call covers both texts: the run starts in the old one and returns the result of the new
  // one. Owner, handle and channel must come through the clearing in between.
  EXPECT_EQ(p.Run(2), 8);
  EXPECT_EQ(p.Owner(), owner);
  EXPECT_EQ(p.OwnerHandle(), 42u);
  EXPECT_EQ(p.Channel(), 2);
  EXPECT_EQ(host.nvsSaves, 1);  // clearing saves the persistent variables
  EXPECT_TRUE(host.alarms.empty());
  EXPECT_EQ(RunOnce(p), 8);
  EXPECT_EQ(p.ScriptName(), "t.qsa");
  EXPECT_EQ(p.Mode(), smEmbedded);
}

TEST(ScriptEmbedded, ReloadForeverEndsAsAnError) {
  FakeScriptHost host;
  // Every reload starts the same text again, so this ends only because statements executed before
  // a reload still count towards the budget.
  host.files["t.qsa"] = "reload();";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_TRUE(std::isnan(RunOnce(p)));
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(ReportMessage(host.alarms[0]), "Too many statements executed in one run");
}

TEST(ScriptEmbedded, HoldDoesNotWait) {
  FakeScriptHost host;
  host.files["t.qsa"] = "hold(); result=2;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(RunOnce(p), 2);
  EXPECT_EQ(host.waits, 0);
}

TEST(ScriptEmbedded, PersistentDeclarationAsksTheHostOnce) {
  FakeScriptHost host;
  host.files["t.qsa"] = "static double total; total=total+1; result=total;";
  {
    // The inner block destroys the Parser while the host still exists, so the save made on
    // destruction can be counted after it.
    Parser p(&host);
    p.Load("t.qsa", smEmbedded);
    EXPECT_EQ(RunOnce(p), 1);
    EXPECT_EQ(RunOnce(p), 2);
    EXPECT_EQ(host.nvsLoads, 1);
    EXPECT_EQ(host.nvsSaves, 0);
  }
  EXPECT_EQ(host.nvsSaves, 1);  // deleting the Parser saves
}

TEST(ScriptEmbedded, EvaluateScalerCreatesItsParserOnce) {
  FakeScriptHost host;
  host.files["s.qsa"] = "double n; n=n+1; result=n;";
  std::unique_ptr<Parser> slot;
  // The first call fills the empty slot, and the second finds the Parser there and keeps its
  // variables, so n goes from 1 to 2. The caller owns the Parser through the slot.
  EXPECT_EQ(EvaluateScaler("s.qsa", slot, ScriptPoint{1, 2, 0}, nullptr, 0, &host), 1);
  Parser* first = slot.get();
  EXPECT_EQ(EvaluateScaler("s.qsa", slot, ScriptPoint{1, 2, 0}, nullptr, 0, &host), 2);
  EXPECT_EQ(slot.get(), first);
  EXPECT_EQ(slot->Mode(), smEmbedded);
  // A name that is no script leaves the slot null and gives the point's own value, or
  // ScriptNoValue for a point the host does not have.
  std::unique_ptr<Parser> none;
  host.points[{1, 2, 0}] = 1234;
  EXPECT_EQ(EvaluateScaler("plain.txt", none, ScriptPoint{1, 2, 0}, nullptr, 0, &host), 1234);
  EXPECT_EQ(EvaluateScaler("plain.txt", none, ScriptPoint{3, 2, 0}, nullptr, 0, &host), ScriptNoValue);
  EXPECT_EQ(none, nullptr);
}

TEST(ScriptWindow, HoldPrintsAndWaitsUntilStopped) {
  FakeScriptHost host;
  host.waitsBeforeStop = 3;
  host.files["t.qcs"] = "result=1; hold(); result=2;";
  Parser p(&host);
  ASSERT_TRUE(p.Load("t.qcs", smWindow));
  p.Execute();
  ASSERT_FALSE(host.prints.empty());
  EXPECT_EQ(host.prints[0], "Halted:- Waiting for Continue/Exit");
  EXPECT_EQ(host.waits, 3);
  // The wrapper declares result ahead of the script's own text, so it is symbol 0. It is still 1
  // because the stop ends the script inside hold(), before result=2.
  EXPECT_EQ(p.Symbol(0).value, 1);
  EXPECT_TRUE(p.Flags() & sfShow);
  EXPECT_TRUE(p.Flags() & sfExited);
}

TEST(ScriptWindow, HaltedScriptWaitsThenResumes) {
  FakeScriptHost host;
  host.clearHalted = true;
  host.waitsBeforeStop = 2;
  host.files["t.qcs"] = "result=1; result=result+1;";
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  // Set between Load and Execute, so the script is already halted when it starts. It still reaches
  // 1 + 1 = 2, so the halt loses no statement.
  p.SetFlags(sfHalted);
  p.Execute();
  ASSERT_EQ(host.prints.size(), 2u);
  EXPECT_EQ(host.prints[0], "Script waiting for close");
  EXPECT_EQ(host.prints[1], "Script resuming");
  EXPECT_EQ(p.Symbol(0).value, 2);
  EXPECT_FALSE(p.Flags() & sfError);
}

TEST(ScriptWindow, StopRequestFromAnotherThreadEndsALoop) {
  // The loop counts its passes through a statement built-in, so the other
  // thread stops it only once it is known to run.
  static std::atomic<int> passes{0};
  // The lambda captures nothing and can use passes only because that is static. The tables are
  // static too, so they stay valid as long as they are installed.
  static const ScriptStatement statements[] = {{"tick", [](Parser&) { ++passes; }}};
  static const ScriptBuiltinSet set{nullptr, 0, statements, 1};
  InstallScriptBuiltins(&set);
  FakeScriptHost host;
  host.files["t.qcs"] = "double i; while(1){ tick; i++; }";
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  std::thread stopper([&] {
    // The wait is bounded: after 100000 sleeps of at least 100 microseconds, some 10 seconds, the
    // stop is set anyway. A loop that never ticks then fails the check on passes and does not hang
    // the test.
    for (int i = 0; i < 100000 && passes.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    p.SetFlags(sfStop);
  });
  p.Execute();
  // The thread uses p by reference, so it must be joined before p goes out of scope.
  stopper.join();
  InstallScriptBuiltins(nullptr);
  EXPECT_GE(passes.load(), 3);
  EXPECT_TRUE(p.Flags() & sfExited);
  EXPECT_FALSE(p.Flags() & sfError);
}

TEST(ScriptWindow, OnlyEmbeddedModeHasAStatementBudget) {
  FakeScriptHost host;
  host.files["t.qcs"] = "double i; while(i<20000) i++; result=i;";
  Parser window(&host);
  window.Load("t.qcs", smWindow);
  EXPECT_EQ(window.StatementBudget(), 0);
  window.Execute();
  EXPECT_FALSE(window.HasError());
  EXPECT_EQ(window.Symbol(0).value, 20000);
  Parser embedded(&host);
  embedded.Load("t.qcs", smEmbedded);
  EXPECT_EQ(embedded.StatementBudget(), Parser::kEmbeddedStatementBudget);
  EXPECT_EQ(embedded.Run(0), 20000);
  Parser limited(&host);
  limited.Load("t.qcs", smEmbedded);
  // 20000 passes of i++ use up this budget by themselves, and the other statements go beyond it,
  // so the run must end as an error.
  limited.SetStatementBudget(20000);
  EXPECT_TRUE(std::isnan(limited.Run(0)));
}

TEST(ScriptWindow, ReloadHasNoEffect) {
  FakeScriptHost host;
  // A reload that took effect would start again at result=1 and never reach the last statement.
  host.files["t.qcs"] = "result=1; reload(); result=result+1;";
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  p.Execute();
  EXPECT_EQ(p.Symbol(0).value, 2);
}

TEST(ScriptWindow, ReturnValueOfExit) {
  FakeScriptHost host;
  host.files["t.qcs"] = "exit(42);";
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  EXPECT_EQ(p.Execute(), 42);
}

TEST(ScriptBuiltins, InstalledFunctionsAndStatementsAreCalled) {
  static double lastArg = 0;
  static std::string lastText;
  static const ScriptBuiltin functions[] = {
      {"twice", [](Parser& p) { return p.ParenArgument() * 2; }},
      {"nan_please",
       [](Parser& p) {
         // The argument is read although its value is not used. The NaN returned next is what the
         // script reports as "Invalid numeric result".
         p.ParenArgument();
         return std::nan("");
       }},
      {"join",
       [](Parser& p) {
         lastText = p.TextArgument();
         // The two arguments are taken in separate statements because C++ does not fix the order
         // in which the operands of + are evaluated, and the first call must get the first
         // argument.
         lastText += "|" + p.TextArgument();
         return 1.0;
       }},
  };
  static const ScriptStatement statements[] = {
      {"note", [](Parser& p) { lastArg = p.ParenArgument(); }},
  };
  static const ScriptBuiltinSet set{functions, 3, statements, 1};
  InstallScriptBuiltins(&set);
  // twice reads 3 and returns 6, and the script goes on with +1 to give 7.
  EXPECT_EQ(RunEmbedded("result=twice(3)+1;").result, 7);
  EXPECT_EQ(RunEmbedded("result=nan_please(1);").error, "Invalid numeric result");
  RunEmbedded("note(5*3);");
  EXPECT_EQ(lastArg, 15);
  EXPECT_EQ(RunEmbedded("char s[8]=\"ab\"; result=join(s, 1.5)+1;").result, 2);
  EXPECT_EQ(lastText, "ab|1.5");
  // The known escape \t becomes a tab and the unknown \q a question mark. date_string works
  // without being in the installed set, and its text ends in a blank.
  RunEmbedded("join(\"x\\ty\\q\", date_string(0));");
  EXPECT_EQ(lastText, "x\ty?|30/12/1899 00:00:00.0 ");
  InstallScriptBuiltins(nullptr);
  // With the set removed twice is an unknown name, which gives the same message as a NaN result.
  EXPECT_EQ(RunEmbedded("result=twice(3);").error, "Invalid numeric result");
}

}  // namespace
