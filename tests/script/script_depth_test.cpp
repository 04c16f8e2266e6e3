// How deep scripts nest: subroutine calls as deep as the symbol table
// allows, and runaway recursion or nesting ending with its report, not a
// crash, whatever stack the thread has.
#include <gtest/gtest.h>
#include <pthread.h>
#include <cmath>
#include <functional>
#include <set>
#include "script/script_fake_host.h"

namespace {

const std::string kCountDown = "int f(int n) { if (n == 0) { return(0); } return(1 + f(n - 1)); } ";

// Runs the body on a new thread with a stack of the given bytes; 0 runs it
// on this one.
void OnStackOf(size_t bytes, const std::function<void()>& body) {
  if (bytes == 0) return body();
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

TEST(ScriptDepth, CallsNestAsDeepAsTheSymbolTableAllows) {
  // result, f and one parameter per call: 497 calls fill the 499 symbols.
  EXPECT_EQ(RunEmbedded(kCountDown + "result=f(400);").result, 400);
  const ScriptOutcome full = RunEmbedded(kCountDown + "result=f(496);");
  EXPECT_EQ(full.result, 496);
  EXPECT_EQ(full.reports, 0u);
  EXPECT_EQ(RunEmbedded(kCountDown + "result=f(497);").error,
            "Too many variable declarations: subroutine calls nested too deep, 498 levels, calling f at line 1");
  // A control script the same.
  FakeScriptHost host;
  host.files["t.qcs"] = kCountDown + "exit(f(400));";
  Parser p(&host);
  ASSERT_TRUE(p.Load("t.qcs", smWindow));
  EXPECT_EQ(p.Execute(), 400);
  EXPECT_TRUE(host.prints.empty());
}

struct DepthOutcome {
  std::string error;  // message of the first report
  size_t reports = 0;
  double result = 0;
  double depth = 0;  // the script's first variable
};

// Runs the text as a scaling script on a stack of the given bytes.
DepthOutcome RunOnStackOf(size_t bytes, const std::string& text) {
  DepthOutcome out;
  OnStackOf(bytes, [&] {
    FakeScriptHost host;
    host.files["t.qsa"] = text;
    Parser p(&host);
    p.Load("t.qsa", smEmbedded);
    out.result = p.Run(0);
    if (p.SymbolCount() > 1) out.depth = p.Symbol(1).value;
    out.reports = host.alarms.size();
    if (!host.alarms.empty()) out.error = ReportMessage(host.alarms.front());
  });
  return out;
}

// Each script ends with one report, on the main thread, on a stack smaller
// than the interpreter keeps free, on one where only some levels fit and
// on one of a script thread's size; a runaway recursion gets as deep as
// the stack or the symbol table lets it.
TEST(ScriptDepth, RunawayNestingEndsWithItsReportOnAnyStack) {
  const std::string kCall = "Subroutine calls nested too deep";
  const std::string kNesting = "Expression nesting too deep";
  const std::string kSymbols = "Too many variable declarations: subroutine calls nested too deep";
  const std::string parens = std::string(120, '(') + "g()" + std::string(120, ')');
  const struct {
    std::string script;
    std::set<std::string> messages;
    double depth;  // at least, on the main thread and on a script thread's stack
  } cases[] = {
      // The symbol table holds result, depth, g and 496 parameters.
      {"double depth; double g(){ depth++; return(g()); } result=g();", {kCall}, 496},
      {"double depth; double g(double n){ depth = n; return(g(n+1)); } result=g(1);", {kCall, kSymbols}, 496},
      {"double depth; double g(){ depth++; return(" + parens + "); } result=g();", {kCall, kNesting}, 1},
      {"result=" + std::string(10000, '(') + "1" + std::string(10000, ')') + ";", {kNesting}, 0},
      {"result=-" + std::string(10000, '!') + "1;", {kNesting}, 0},
  };
  const size_t scriptThread = 16 * Parser::kStackReserve;
  for (size_t stack : {size_t{0}, Parser::kStackReserve / 2, 3 * Parser::kStackReserve, scriptThread}) {
    for (const auto& c : cases) {
      const DepthOutcome out = RunOnStackOf(stack, c.script);
      const std::string label = ScriptLabel(c.script) + " on a stack of " + std::to_string(stack);
      // Below the reserve not even the first expression is evaluated.
      // The message without how deep and where, which depend on the stack.
      const std::string message = out.error.substr(0, out.error.find(", "));
      std::set<std::string> messages = c.messages;
      if (stack && stack < Parser::kStackReserve) messages.insert(kNesting);
      EXPECT_EQ(out.reports, 1u) << label;
      EXPECT_TRUE(messages.count(message)) << label << ": " << out.error;
      EXPECT_TRUE(std::isnan(out.result)) << label;
      if (stack == 0 || stack == scriptThread) {
        EXPECT_GE(out.depth, c.depth) << label;
      }
    }
  }
}

}  // namespace
