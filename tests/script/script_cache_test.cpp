// What the interpreter keeps from the first reading of a text position
// (statement kinds, numbers, the symbols names give, flat expressions) must
// never outlive what it was read from: a new text, a new symbol table state,
// another set of built-ins; and errors found on a later pass are reported
// exactly as on the first.
#include <gtest/gtest.h>
#include <random>
#include <string>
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
    // Brackets and array elements, read and stored, with the store's conversions.
    {"int a[4]; int i; for(i=0;i<4;i++){ a[i]=(i+1)*(i+2); } result=(a[0]+a[3])%7+a[(a[1]-6)+2];", 2, 13, ""},
    {"char c[3]; bool b[2]; int i; for(i=0;i<2;i++){ c[i]=300+i; b[i]=i-0.5; } result=c[1]*10+b[0]+b[1]*100;", 1, 550,
     ""},
    {"double d[2]; int i; for(i=0;i<3;i++){ d[1]+=i; d[0]-=(d[1]*2); } result=d[0]*100+d[1];", 2, -3394, ""},
    {"unsigned int u[2]; u[1]=0-5; result=u[1]+(u[0]=4);", 1, 0, "Misplaced assignment"},
    {"int a[3]; int i; for(i=0;i<5;i++){ result=a[i]+1; }", 1, 0, "Array index too large"},
    {"int a[3]; int i; for(i=0;i<5;i++){ a[2-i]=i; }", 1, 0, "Array index negative!"},
    {"int a[3]; int i; for(i=0;i<5;i++){ result=(a[i%2]+1)/(a[1]-1); a[1]=a[1]+1; }", 1, 0, "Divide by Zero error"},
    {"double a[3]; double z=0; int i; for(i=0;i<2;i++){ a[i]=(z/(1-i)); }", 1, 0, "Divide by Zero error"},
    // A name that stops being an array on a later pass takes the text's path.
    {"double v; int i; for(i=0;i<3;i++){ int w[2]; w[1]=i; v=v+(w[1]*2); } result=v;", 1, 6, ""},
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

// A random expression of brackets, array elements, variables and numbers,
// written with every operator in brackets, and its value as the language
// gives it.
struct Generated {
  std::string text;
  double value = 0;
};

struct GeneratedState {
  int32_t a[10];
  double x, y, i;
};

Generated MakeExpression(std::mt19937& rng, const GeneratedState& st, int depth) {
  auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
  Generated g;
  const int kind = depth <= 0 ? pick(0, 3) : pick(0, 6);
  switch (kind) {
    case 0: {
      const int n = pick(0, 20);
      g.text = std::to_string(n);
      g.value = n;
      return g;
    }
    case 1: g.text = "x", g.value = st.x; return g;
    case 2: g.text = pick(0, 1) ? "y" : "i", g.value = g.text == "y" ? st.y : st.i; return g;
    case 3: {
      // An element whose index stays in range: ((E)%5)+5.
      const Generated index = MakeExpression(rng, st, depth - 1);
      const int64_t e = static_cast<int64_t>(WrapToInt32(index.value)) % 5 + 5;
      g.text = "a[((" + index.text + ")%5)+5]";
      g.value = st.a[e];
      return g;
    }
    case 4: {
      const Generated inner = MakeExpression(rng, st, depth - 1);
      g.text = "(" + inner.text + ")";
      g.value = inner.value;
      return g;
    }
    default: {
      const Generated l = MakeExpression(rng, st, depth - 1);
      const Generated r = MakeExpression(rng, st, depth - 1);
      static const char* const kOps[] = {"+", "-", "*", "%", "<", "=="};
      const int op = pick(0, 5);
      if (op == 3) {
        const int k = pick(1, 9);
        g.text = "(" + l.text + "%" + std::to_string(k) + ")";
        g.value = static_cast<double>(static_cast<int64_t>(WrapToInt32(l.value)) % k);
        return g;
      }
      g.text = "(" + l.text + kOps[op] + r.text + ")";
      switch (op) {
        case 0: g.value = l.value + r.value; break;
        case 1: g.value = l.value - r.value; break;
        case 2: g.value = l.value * r.value; break;
        case 4: g.value = l.value < r.value ? 1 : 0; break;
        default: g.value = l.value == r.value ? 1 : 0; break;
      }
      return g;
    }
  }
}

// Every pass of a loop stores a generated expression into an element and
// adds another to result; each pass (the first reads the text, the later
// ones what was kept) gives the values worked out here.
TEST(ScriptCache, GeneratedBracketsAndElementsGiveTheirValueOnEveryPass) {
  constexpr unsigned kSeed = 5555;
  constexpr int kCount = 300;
  constexpr int kPasses = 3;
  std::mt19937 rng(kSeed);
  for (int index = 0; index < kCount; ++index) {
    GeneratedState st;
    std::string init;
    for (int k = 0; k < 10; ++k) {
      st.a[k] = std::uniform_int_distribution<int>(-30, 30)(rng);
      init += (k ? "," : "") + std::to_string(st.a[k]);
    }
    st.x = std::uniform_int_distribution<int>(-9, 9)(rng);
    st.y = std::uniform_int_distribution<int>(-9, 9)(rng);
    // The expressions are drawn for the state of each pass in turn; the text
    // of a pass is the same every time only where the draws agree, so the
    // texts are drawn once from the state of the first pass and evaluated
    // against each.
    std::mt19937 draw(rng());
    const int slot = std::uniform_int_distribution<int>(0, 9)(rng);
    st.i = 0;
    std::mt19937 again = draw;
    const std::string stored = MakeExpression(draw, st, 3).text;
    const std::string added = MakeExpression(draw, st, 3).text;
    double result = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      st.i = pass;
      std::mt19937 replay = again;
      const Generated s = MakeExpression(replay, st, 3);
      ASSERT_EQ(s.text, stored);
      const int element = (slot + pass) % 10;
      st.a[element] = WrapToInt32(s.value);
      const Generated r = MakeExpression(replay, st, 3);
      ASSERT_EQ(r.text, added);
      result += r.value;
    }
    const std::string text = "int a[10]={" + init + "}; double x=" + std::to_string(static_cast<int>(st.x)) +
                             "; double y=" + std::to_string(static_cast<int>(st.y)) + "; int i; for(i=0;i<" +
                             std::to_string(kPasses) + ";i++){ a[(i+" + std::to_string(slot) + ")%10]=" + stored +
                             "; result=result+" + added + "; }";
    const ScriptOutcome out = RunEmbedded(text, 1);
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": " + text;
    ASSERT_EQ(out.error, "") << label;
    ASSERT_EQ(out.result, result) << label;
  }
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
