// What the interpreter keeps from the first reading of a text position
// (statement kinds, numbers, the symbols names give, flat expressions) must
// never outlive what it was read from: a new text, a new symbol table state,
// another set of built-ins; and errors found on a later pass are reported
// exactly as on the first.
#include <gtest/gtest.h>
#include "script/script_builtins.h"
#include "script/script_fake_host.h"

namespace {

struct CacheCase {
  const char* text;
  int runs;
  double result;  // when error is empty
  const char* error;
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << ScriptLabel(c.text); }

class ScriptCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(ScriptCache, LaterPassesGiveWhatTheTextSays) {
  const CacheCase& c = GetParam();
  const ScriptOutcome out = RunEmbedded(c.text, c.runs);
  EXPECT_EQ(out.error, c.error);
  if (!*c.error) {
    EXPECT_EQ(out.result, c.result);
  }
}

const CacheCase kCases[] = {
    // A variable of a loop body is a new symbol on every pass.
    {"double s; int i; for(i=0;i<3;i++){ double t=i*2; s=s+t; } result=s;", 1, 6, ""},
    // The same text position names the caller's variable or a parameter.
    {"double g(){ return(q*2); } double h(double q){ return(g()); } double q=1; result=g()+h(5)+g();", 1, 14, ""},
    {"double q=1; double g(){ return(q*2); } double h(double q){ return(g()); } double k(double r){ return(g()); }"
     " result=h(5)*100+k(7);",
     1, 1002, ""},
    {"int fib(int n){ if(n<2){return(n);} return(fib(n-1)+fib(n-2)); } result=fib(12);", 2, 144, ""},
    // Conversions of the store on every pass; kept outer variables go on.
    {"char c=0; unsigned int u=0; int i; for(i=0;i<3;i++){ c=c+100; u=u-7; } result=c*1000+u;", 2, 88000, ""},
    {"double a=1; double b=2; int i; for(i=0;i<4;i++){ a+=b*3-1; b*=a<50; a/=2; } result=a*100+b;", 1, 477, ""},
    // Errors that appear only on a later pass.
    {"double d=2; double x; while(d>-1){ x=10/d; d=d-1; }", 1, 0, "Divide by Zero error"},
    {"double d=3; double x; while(d>0){ x=x+7%(d-1); d=d-1; }", 1, 0, "Division by zero"},
    {"const int k=1; int i; for(i=0;i<2;i++){ if(i==1){ k++; } }", 1, 0, "Constant Variable assignment error"},
    // A name that stops being a plain variable takes the text's path.
    {"double v; int i; for(i=0;i<3;i++){ v=v+i; if(i==2){ double w[2]; v=w[0]+1; } } result=v;", 1, 1, ""},
};
INSTANTIATE_TEST_SUITE_P(Passes, ScriptCache, ::testing::ValuesIn(kCases));

// The error report of a later pass, context included, is the report the
// same text gives when the error comes on the first pass.
TEST(ScriptCache, ErrorOnALaterPassReportsTheSameContext) {
  auto report = [](const char* text) {
    FakeScriptHost host;
    host.files["t.qsa"] = text;
    Parser p(&host);
    p.Load("t.qsa", smEmbedded);
    p.Run(0);
    return host.alarms.empty() ? std::string() : host.alarms.front();
  };
  const std::string later = report("double d=2; double x; while(d>-1){ x=10/d; d=d-1; }");
  const std::string first = report("double d=0; double x; while(d>-1){ x=10/d; d=d-1; }");
  ASSERT_FALSE(first.empty());
  std::string expected = first;
  expected.replace(expected.find("d=0"), 3, "d=2");  // the texts differ there only
  EXPECT_EQ(later, expected);
  EXPECT_NE(later.find("\nline 1: double d=2; double x; while(d>-1){ x=10/d; d=d-1; }"), std::string::npos);
}

// Serves the first text on the first read and the second afterwards: both
// have the same layout, so anything kept by position from the first would
// show in the result.
class TwoTextsHost : public FakeScriptHost {
 public:
  const char* first;
  const char* second;
  int reads = 0;
  TwoTextsHost(const char* a, const char* b) : first(a), second(b) {}
  std::string ReadScriptText(const std::string&) override { return ++reads == 1 ? first : second; }
  bool IsScriptFile(const std::string&) override { return true; }
};

TEST(ScriptCache, ReloadedTextWithTheSameLayoutGivesItsOwnResult) {
  TwoTextsHost host("double k=1; double y=5; result=k*10+1; reload();",
                    "double k=2; double y=5; result=y*20+2;   result=result;");
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(p.Run(0), 102);
  EXPECT_EQ(p.Run(0), 102);
  EXPECT_TRUE(host.alarms.empty());
}

TEST(ScriptCache, LoadingAnotherTextForgetsTheFirst) {
  TwoTextsHost host("double a=3; int i; for(i=0;i<3;i++){ result=a*i+1; }",
                    "double b=4; int i; for(i=0;i<3;i++){ result=b/i+2; }");
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(p.Run(0), 7);
  p.Load("t.qsa", smEmbedded);
  EXPECT_TRUE(std::isnan(p.Run(0)));  // 4/0 on the first pass of the new text
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(ReportMessage(host.alarms[0]), "Divide by Zero error");
}

int g_ticks = 0;
void Tick(Parser&) { ++g_ticks; }

// A name read as an expression statement becomes a built-in statement once
// a set that has it is installed, in the same Parser.
TEST(ScriptCache, StatementKindsFollowTheInstalledBuiltins) {
  const ScriptBuiltinSet* before = InstalledScriptBuiltins();
  static const ScriptStatement kStatements[] = {{"tick", Tick}};
  static const ScriptBuiltinSet kSet{nullptr, 0, kStatements, 1};
  InstallScriptBuiltins(nullptr);
  g_ticks = 0;
  FakeScriptHost host;
  host.files["t.qsa"] = "double tick; tick; result=result+1;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(p.Run(0), 1);
  InstallScriptBuiltins(&kSet);
  EXPECT_EQ(p.Run(0), 2);
  EXPECT_EQ(g_ticks, 1);
  InstallScriptBuiltins(nullptr);
  EXPECT_EQ(p.Run(0), 3);
  EXPECT_EQ(g_ticks, 1);
  InstallScriptBuiltins(before);
  EXPECT_TRUE(host.alarms.empty());
}

}  // namespace
