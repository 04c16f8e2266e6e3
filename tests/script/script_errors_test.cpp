// Scripts that fail, with the exact text of their error, and the form of the
// error report.
#include <gtest/gtest.h>
#include <cmath>
#include "script/script_fake_host.h"

namespace {

// Runs small faulty scripts on a fake host and compares the recorded reports with the expected
// text. Most cases are table rows of script and message: each INSTANTIATE_TEST_SUITE_P feeds a
// table to the one ScriptError test, which runs the row through RunEmbedded and looks at the first
// report, the number of reports and the result. The ScriptReport tests drive a Parser directly
// where the layout, the flags or the channel of a report matters. Messages are compared letter for
// letter, so a changed wording in the interpreter, even of its spelling, has to be changed here
// too.
struct ErrorCase {
  std::string script;
  std::string message;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. The label is cut at 48 characters plus a short hash, which keeps rows with thousands
// of brackets readable in the test output.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ScriptLabel(c.script); }

class ScriptError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptError, ReportsOnce) {
  const ErrorCase& c = GetParam();
  // The second run shows that a failed script does not report again. The budget of 20000
  // statements is what stops the endless while(1) row.
  const ScriptOutcome out = RunEmbedded(c.script, 2, 20000);
  // A message ending in ", " goes on with what depends on the stack.
  if (c.message.size() > 2 && c.message.compare(c.message.size() - 2, 2, ", ") == 0)
    EXPECT_EQ(out.error.substr(0, c.message.size()), c.message) << c.script;
  else EXPECT_EQ(out.error, c.message) << c.script;
  // NaN is expected even where result was set before the error, as in "result=1; }".
  EXPECT_TRUE(std::isnan(out.result)) << c.script;
  // This counts the reports of loading and of both runs together.
  EXPECT_EQ(out.reports, 1u) << c.script;
}

// These fail while the script is read, before a statement runs. An open string swallows the rest
// of the text, so no ';' is found after it. A missing include and an include name of 130
// characters give different messages.
const ErrorCase kLoadErrors[] = {
    {"if x;", "no opening LEFT_ROUND whilst pre-processing conditional statement"},
    {"while", "no opening LEFT_ROUND whilst pre-processing conditional statement"},
    {"if(x;", "no closing RIGHT_ROUND whilst pre-processing conditional statement"},
    {"if(1) \"abc", "no ';' whilst pre-processing conditional body statement"},
    {"else \"abc", "no ';' whilst pre-processing conditional body statement"},
    {"result=10L;", "Illegal char terminating number"},
    {"result=019;", "Illegal char terminating number"},
    {"result=0x1G;", "Illegal char terminating number"},
    {"result=1.5x;", "Illegal char terminating number"},
    {"result=1e3x;", "Illegal char terminating exponent"},
    {"double i; for(i=0;i<3) i++;", "no closing RIGHT_CURLY whilst pre-processing \"for\" statement"},
    {"double i; for(i=0;i<3;i++){ i++;", "no closeing RIGHT_CURLY whilst pre-processing \"for\" statement"},
    {"#include \"nofile.h\"", "unable to include nofile.h"},
    {"#include \"" + std::string(130, 'x') + "\"", "bad #include"},
    {"#include \"abc", "bad #include"},
};
// Tests are numbered by their place in the table, so a row put in the middle renames the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Load, ScriptError, ::testing::ValuesIn(kLoadErrors));

// The order of checks shows in some rows: "return n + 1;" outside a subroutine reports the place,
// while the same form inside one reports the syntax. Of the two endless recursions, the one with a
// parameter adds a symbol per call and fills the symbol table at a fixed 498 levels. The one
// without parameters ends at a depth that varies, so its message stops at ", " and only that
// beginning is compared.
const ErrorCase kStatementErrors[] = {
    {"}", "Unexpected RH curly bracket!"},
    {"result=1; }", "Unexpected RH curly bracket!"},
    {"break;", "break found outside while or switch"},
    {"continue;", "Continue encountered outside while loop"},
    {"case 1: result=1;", "case found outside switch"},
    {"switch(1){case 1: result=1; case -2: result=5;}", "bad case statement in switch"},
    {"switch(7){case 1: result=1; break;}", "no 'case#7:' or 'default:' found in switch"},
    {"switch(1) result=1;", "missing LEFT_CURLY after switch expression"},
    {"switch(1){case 1: result=1;", "Missing RIGHT_CURLY in switch statement"},
    {"if(1){result=1;", "cannot resolve end of conditional block in IF statement"},
    {"while(1){result=1;", "Cannot find end of conditional block to WHILE statement"},
    {"if(){result=1;}", "Bad syntax"},
    {"bp;", "syntax error in bp();"},
    {"debug(;", "syntax error in debug();"},
    {"visible();x", "Invalid numeric result"},
    {"visible;", "syntax error in visible();"},
    {"hold;", "syntax error in hold();"},
    {"exit;", "Bad syntax"},
    {"return;", "return statement outside a procedure"},
    {"double f(){return[5];} f();", "Syntax error in return statement"},
    {"double f(double n){ return n + 1; } result=f(1);", "Syntax error in return statement"},
    {"double f(double n){ return -n; } result=f(1);", "Syntax error in return statement"},
    {"return n + 1;", "return statement outside a procedure"},
    {"reload;", "Syntax error in reload() statement"},
    {"double f(){reload();} f();", "reload() must be called from outer block"},
    {"double s; while(1) s++;", "Too many statements executed in one run"},
    {"double f(){ return(f()); } result=f();", "Subroutine calls nested too deep, "},
    {"double f(double n){ return(f(n+1)); } result=f(0);",
     "Too many variable declarations: subroutine calls nested too deep, 498 levels, calling f at line 1"},
    {"result=" + std::string(5000, '(') + "1" + std::string(5000, ')') + ";", "Expression nesting too deep"},
    {"result=" + std::string(3000, '-') + "-1;", "Invalid numeric result"},
    {"result=-" + std::string(4001, '!') + "1;", "Expression nesting too deep"},
};
INSTANTIATE_TEST_SUITE_P(Statements, ScriptError, ::testing::ValuesIn(kStatementErrors));

// Repeats open n times, then middle once, then close n times: with "{", "x", "}" and 2 it gives
// "{{x}}".
std::string Nested(const std::string& open, const std::string& middle, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += middle;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// Both rows are one level over what NineteenLoopsAndFourSwitchesRun accepts, so a changed limit
// needs both places changed. The loops are all open at once, because i stays below 1 until the
// innermost body runs.
const ErrorCase kLimitErrors[] = {
    {"double i; " + Nested("while(i<1){", "i=1;", "}", 20), "While loop nesting too deep!"},
    {Nested("switch(1){case 1: ", "", "}", 5), "switch nesting level too deep"},
};
INSTANTIATE_TEST_SUITE_P(Limits, ScriptError, ::testing::ValuesIn(kLimitErrors));

// A name that only begins with "return" is a name like any other.
TEST(ScriptReturn, AVariableNamedLikeAGluedReturnIsAVariable) {
  // The name is used both at the start of a statement and inside an expression; 2+1 gives the 3
  // only if both uses reach the variable.
  const ScriptOutcome out = RunEmbedded("double returned=2; returned=returned+1; result=returned;");
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.result, 3);
}

TEST(ScriptLimits, NineteenLoopsAndFourSwitchesRun) {
  // Setting i=1 in the innermost body makes every enclosing condition false, so all nineteen loops
  // end after one pass.
  EXPECT_EQ(RunEmbedded("double i; " + Nested("while(i<1){", "i=1;", "}", 19) + "result=1;").error, "");
  EXPECT_EQ(RunEmbedded(Nested("switch(1){case 1: ", "result=1;", "}", 4) + "result=1;").error, "");
}

// 4294967296 is 2 to the 32nd, whose low 32 bits are all zero, and as a divisor of % it gets the
// same message as 0. The operators % and / word a zero divisor differently, so the two texts must
// not be merged.
const ErrorCase kExpressionErrors[] = {
    {"result=7%2.5;", "Non integer value"},
    {"result=7%0;", "Division by zero"},
    {"result=7%4294967296;", "Division by zero"},
    {"result=1<<32;", "Invalid Shift value want 0..31"},
    {"result=1<<-1;", "Invalid Shift value want 0..31"},
    {"result=1<<1.5;", "Non integer value"},
    {"result=1/0;", "Divide by Zero error"},
    {"double x=1; x/=0;", "Divide by Zero error"},
    {"result=foo;", "Invalid numeric result"},
    {"result=lower+1;", "Invalid numeric result"},
    {"result=NOTACONSTANT;", "Invalid numeric result"},
    {"result=++q;", "Invalid numeric result"},
    {"result=();", "Invalid numeric result"},
    {"void f(double a){} double x; f(x=1);", "Misplaced assignment"},
    {"double x; result=x%=2;", "Misplaced assignment"},
    {"char s[4]; s[]=5;", "bad string assignment"},
    {"const static int x;", "Invalid numeric result"},
    {"calloc(4);", "calloc(): second parameter missing"},
    {"new(nothing[3]);", "structure definition not found"},
};
INSTANTIATE_TEST_SUITE_P(Expressions, ScriptError, ::testing::ValuesIn(kExpressionErrors));

// The size limit applies to the product of the dimensions: 101 by 100 makes 10100 elements and is
// refused, though each dimension alone is small. The name that is too long has 33 characters. An
// index equal to the size is already too large, as a[3] is for three elements. An inner block may
// not declare a name of the outer one again, unlike in C.
const ErrorCase kSymbolErrors[] = {
    {"{ static int x; }", "NonVolatiles must be declared in outer block only"},
    {"double x; double x;", "Variable x already declared"},
    {"double x; { double x; }", "Variable x already declared"},
    {"double abcdefghijklmnopqrstuvwxyz0123456;", "Variable abcdefghijklmnopqrstuvwxyz0123456 name too long"},
    {"double f(;", "cannot find end of subroutine"},
    {"int a[];", "undefined size for array declaration"},
    {"int a[3;", "No array dimension closing ]"},
    {"int a[2][3;", "No second array dimension closing ]"},
    {"int a[10001];", "unreasonable array size"},
    {"int a[0];", "unreasonable array size"},
    {"int a[101][100];", "unreasonable array size"},
    {"void v[3];", "array declaration error"},
    {"enum e=1;", "No initialiser allowed for this type"},
    {"const int a[2];", "const modifier not allowed for this type"},
    {"double x:;", "syntax error in declaration"},
    {"int a[3]; a[-1]=1;", "Array index negative!"},
    {"int a[3]; a[1;", "No array index closing ]"},
    {"int a[3]; result=a[3];", "Array index too large"},
    {"int a[2][2]; result=a[0][-1];", "Second array index negative!"},
    {"int a[2][2]; result=a[0][1;", "No second index closing ]"},
    {"int a[2][3]; result=a[2][0];", "First array index too large"},
    {"int a[2][3]; result=a[0][3];", "Second array index too large"},
    {"const int x=1; x=2;", "Constant Variable assignment error"},
    {"const double x=1; x++;", "Constant Variable assignment error"},
    {"double f(int a[]){} double x; f(x);", "mismatch between formal and called parameter"},
    {"double f(int a){} int b[2]; f(b);", "mismatch between formal and called parameter"},
    {"double f(int *a[]){} int b[2]; f(b);", "Cannot use both '*' and '[]' in same parameter"},
    {"double f(foo a){} f(1);", "Missing type in parameter list"},
    {"double f(){} f;", "function parameter list missing"},
    {"double f(){} f(1);", "mismatch between number of formal and called parameters"},
    {"double f(double a, double b){} f(1);", "mismatch between number of formal and called parameters"},
    {"double f(double a){} f(1,2);", "mismatch between number of formal and called parameters"},
    {"void f(int a,int b,int c,int d,int e,int g,int h,int i,int j){} f(1,2,3,4,5,6,7,8,9);", "too many parameters"},
    {"void f(){double z=1;} f(); result=z;", "Invalid numeric result"},
};
INSTANTIATE_TEST_SUITE_P(Symbols, ScriptError, ::testing::ValuesIn(kSymbolErrors));

TEST(ScriptReport, EmbeddedReportGoesToLogAndPopUpOnce) {
  FakeScriptHost host;
  host.files["t.qsa"] = "result=foo;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  // Only the first of the three runs may report; the later ones still give NaN but add no alarm
  // and no log line.
  EXPECT_TRUE(std::isnan(p.Run(0)));
  EXPECT_TRUE(std::isnan(p.Run(0)));
  EXPECT_TRUE(std::isnan(p.Run(0)));
  // The line of the error, not the text around it with the wrapper.
  const std::string expected = "Script t.qsa\nInvalid numeric result\n\nline 1: result=foo;";
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(host.alarms[0], expected);
  ASSERT_EQ(host.logs.size(), 1u);
  EXPECT_EQ(host.logs[0], expected);
  EXPECT_TRUE(host.windowErrors.empty());
  EXPECT_TRUE(p.Flags() & sfError);
  EXPECT_TRUE(p.Flags() & sfShow);
}

// A line too long to show whole: the text around the error after its
// line number.
TEST(ScriptReport, ContextIsAtMostSeventyCharacters) {
  FakeScriptHost host;
  std::string text;
  // Each repeated statement has 16 characters, so 320 stand before the faulty one on the same line
  // and 320 after it.
  for (int i = 0; i < 20; ++i) text += "result=result+1;";
  text += "result=foo;";
  for (int i = 0; i < 20; ++i) text += "result=result+2;";
  host.files["t.qsa"] = text;
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  p.Run(0);
  ASSERT_EQ(host.alarms.size(), 1u);
  const std::string& report = host.alarms[0];
  const std::string where = "\n\nline 1:\n";
  // This must stop the test: with npos the sum below would wrap round to 9 and cut the context
  // from a wrong place.
  ASSERT_NE(report.find(where), std::string::npos) << report;
  std::string context = report.substr(report.find(where) + where.size());
  // The script has no line breaks; the report adds one after a statement, and these do not count
  // towards the 70 characters.
  std::string plain;
  for (char c : context)
    if (c != '\n') plain += c;
  EXPECT_EQ(plain.size(), 70u);
  EXPECT_EQ(plain.find("result=foo;"), 35u - 7u);  // 35 characters before the name's start
  // The 28 characters before the faulty statement are the last 12 of one statement and the 16 of
  // the next. With its own 11 and three line breaks that makes 42.
  EXPECT_EQ(context.substr(0, 42), "lt=result+1;\nresult=result+1;\nresult=foo;\n");
}

TEST(ScriptReport, WindowModePrintsMessageAndContextThenWaits) {
  FakeScriptHost host;
  host.files["t.qcs"] = "result=1; result=foo;";
  Parser p(&host);
  ASSERT_TRUE(p.Load("t.qcs", smWindow));
  p.Execute();
  ASSERT_EQ(host.prints.size(), 2u);
  // The "!" is put there by the fake host for lines printed as errors.
  EXPECT_EQ(host.prints[0], "!Invalid numeric result");
  // The script is short enough to be shown whole, so the declaration of result and the exit(0)
  // that wrap it appear too, unlike in the embedded report.
  EXPECT_EQ(host.prints[1], "!double result;\nresult=1;\nresult=foo;\nexit(0);\n");
  EXPECT_TRUE(host.alarms.empty());
  EXPECT_TRUE(host.logs.empty());
  EXPECT_EQ(host.windowErrors, std::vector<std::string>{"Invalid numeric result"});
  // The fake host sets sfStop at the first wait.
  EXPECT_GE(host.waits, 1);
  EXPECT_TRUE(p.Flags() & sfExited);
  EXPECT_TRUE(p.Flags() & sfError);
}

TEST(ScriptReport, SubroutineErrorStopsTheCallerAndIsReportedOnce) {
  // The error has to travel from f to the statement that called it without being reported a second
  // time there.
  const ScriptOutcome out = RunEmbedded("double f(){ return(nothing); } result=1; result=f(); result=2;");
  EXPECT_EQ(out.error, "Invalid numeric result");
  EXPECT_EQ(out.reports, 1u);
}

TEST(ScriptReport, MissingScriptNeverRuns) {
  FakeScriptHost host;
  Parser p(&host);
  // The host's file table is empty. The single report comes from here, and Run may still be called
  // afterwards, giving NaN without another one.
  EXPECT_FALSE(p.Load("missing.qsa", smEmbedded));
  EXPECT_TRUE(std::isnan(p.Run(0)));
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(ReportMessage(host.alarms[0]), "unable to include missing.qsa");
  EXPECT_EQ(host.alarms[0].substr(0, 18), "Script missing.qsa");
}

}  // namespace
