// Loading: the wrapper text, includes and the pre-processed text the
// interpreter executes.
#include <gtest/gtest.h>
#include "script/script_fake_host.h"

namespace {

// Feeds small scripts to a Parser through FakeScriptHost and compares the pre-processed text, the
// alarms or the printed lines with exact expectations. Each test fills host.files, calls Load,
// then looks at Text or goes on to Run or Execute. The table cases go through Body, which takes
// off the two wrapper strings below, so a row holds just the script's own text. The host is
// declared before its Parser and so outlives it, which matters because a Parser still calls the
// host while it is destroyed.
const std::string kHead = std::string("double") + '\x80' + "result;";
const std::string kTail = "exit(0);";

// The pre-processed text of a control script, without the wrapper.
std::string Body(const std::string& script) {
  // The result of Load is ignored here: a script that fails to load shows up as a text that
  // differs from the expected one.
  FakeScriptHost host;
  host.files["t.qcs"] = script;
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  std::string text(p.Text());
  if (text.compare(0, kHead.size(), kHead) == 0) text.erase(0, kHead.size());
  // The size test must come first: with a text shorter than kTail the unsigned subtraction would
  // wrap and compare would throw std::out_of_range.
  if (text.size() >= kTail.size() && text.compare(text.size() - kTail.size(), kTail.size(), kTail) == 0)
    text.erase(text.size() - kTail.size());
  return text;
}

struct TextCase {
  const char* script;
  std::string text;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failing case would be shown as raw object bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << ScriptLabel(c.script); }

class ScriptText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ScriptText, PreprocessesTo) { EXPECT_EQ(Body(GetParam().script), GetParam().text) << GetParam().script; }

// Expected texts are exact, byte for byte. A for loop becomes its start, then fwl with the step
// moved to the end of the body: for(i=0;i<3;i++) a+=i; gives i=0;fwl(i<3){a+=i;i++;}. Numbers come
// out in decimal, so 017 gives 15, while 08 is no octal number and gives 8. The blank in "int *p"
// matters, since "int*p" stays as it is. Literals such as "char\x82" "c;" are split because a hex
// escape takes in every hex digit after it, and c would be one.
const TextCase kTexts[] = {
    {"x = 0x10 + 1.50;", "x=16+1.5;"},
    {"x=0xFFFFFFFF;", "x=-1;"},
    {"x=017+08+0b11+1e3+2.50+0.05+1e-3;", "x=15+8+3+1000+2.5+0.05+0.001;"},
    {"x='A'+'\\n'+'\\q';", "x=65+10+63;"},
    {"// comment\nx=1; // more\ny=2;", "x=1;y=2;"},
    {"/* a /* b */ c */x=1;", "x=1;"},
    {"x=1;/* unclosed", "x=1;"},
    {"print(\"a /* not */ // kept\");", "print(\"a /* not */ // kept\");"},
    {"print(\"ab\"  \"cd\");", "print(\"abcd\");"},
    {"print(\"ab\" , \"cd\");", "print(\"ab\",\"cd\");"},
    {"print(\"a\\\"b c\");", "print(\"a\\\"b c\");"},
    {"if(a) b=1;", "if(a){b=1;}"},
    {"if(a)b=1;", "if(a){b=1;}"},
    {"if (a) {b=1;} else c=2;", "if(a){b=1;}else{c=2;}"},
    {"if(a) b=1; else if(c) d=2; else e=3;", "if(a){b=1;}else{if(c){d=2;}else{e=3;}}"},
    {"while(x) x--;", "while(x){x--;}"},
    {"while(x--);", "while(x--){;}"},
    {"if(c) break;", "if(c){break;}"},
    {"if(a) if(b) x=1; else y=2;", "if(a){if(b){x=1;}else{y=2;}}"},
    {"if(s) t=\";}\";", "if(s){t=\";}\";}"},
    {"for(i=0;i<3;i++){a+=i;}", "i=0;fwl(i<3){a+=i;i++;}"},
    {"for(i=0;i<3;i++) a+=i;", "i=0;fwl(i<3){a+=i;i++;}"},
    {"for(;;){x=1;}", "fwl(11){x=1;}"},
    {"for(i=0;;i++){}", "i=0;fwl(1){i++;}"},
    {"for(;(a)&&(b);){}", ";fwl((a)&&(b)){;}"},
    {"for(i=0;i<2;i++) for(j=0;j<2;j++) s++;", "i=0;fwl(i<2){j=0;fwl(j<2){s++;j++;}i++;}"},
    {"switch (x) { case 1: y=2; break; default: y=3; }", "switch(x){case#1:y=2;break;default:y=3;}"},
    {"int x;", "int\x80x;"},
    {"static int x;", "int\x84x;"},
    {"nonvolatile double x;", "double\x84x;"},
    {"const int x=1;", "int\x81x=1;"},
    {"unsigned char c;",
     "char\x82"
     "c;"},
    {"volatile signed int x;", "volatileint\x80x;"},
    {"signed int x;", "int\x80x;"},
    {"const static int x;", "constint\x84x;"},
    {"typedef struct s;", "struct\x90s;"},
    {"int *p;", "int\x88p;"},
    {"int* p;", "int\x88p;"},
    {"int*p;", "int*p;"},
    {"double f(void){}",
     "double\x80"
     "f(){}"},
    {"delete [] p;", "delete\x80[]p;"},
    {"integer x; iffy=1; format=2;", "integerx;iffy=1;format=2;"},
    {"x=\"\xC3\xA9\"; \xC3\xA9y=1;", "x=\"\xC3\xA9\";y=1;"},
};
INSTANTIATE_TEST_SUITE_P(Passes, ScriptText, ::testing::ValuesIn(kTexts));

TEST(ScriptLoad, IncludesExpandRelativeToTheProgramFolder) {
  FakeScriptHost host;
  // The nested include is written lib\one.h although common.h is itself in lib, so names are
  // looked up from the program folder and not from the including file. twice(4) gives the 8
  // expected below.
  host.files["main.qsa"] = "#include \"lib\\common.h\";\nresult=twice(4);";
  host.files["lib\\common.h"] = "// helpers\ndouble twice(double x){return(x*2);} #include \"lib\\one.h\"";
  host.files["lib\\one.h"] = "double one=1;";
  Parser p(&host);
  ASSERT_TRUE(p.Load("main.qsa", smEmbedded));
  EXPECT_DOUBLE_EQ(p.Run(0), 8);
  EXPECT_NE(p.Text().find("one=1;"), std::string_view::npos);
}

TEST(ScriptLoad, SelfIncludeEndsWithItsMessage) {
  // The include stands alone, after a statement, and with text right behind its closing quote.
  // However deep the nesting got, one alarm is expected.
  for (const char* text : {"#include \"self.qcs\"", "x=1; #include \"self.qcs\"", "#include \"self.qcs\"x"}) {
    FakeScriptHost host;
    host.files["self.qcs"] = text;
    Parser p(&host);
    EXPECT_FALSE(p.Load("self.qcs", smEmbedded)) << text;
    ASSERT_EQ(host.alarms.size(), 1u) << text;
    EXPECT_EQ(ReportMessage(host.alarms[0]), "unable to include self.qcs") << text;
  }
}

TEST(ScriptLoad, EmptyFileCannotBeIncluded) {
  FakeScriptHost host;
  // The main script is reported with the same message as an include, even though nothing includes
  // it here.
  host.files["t.qsa"] = "";
  Parser p(&host);
  EXPECT_FALSE(p.Load("t.qsa", smEmbedded));
  ASSERT_EQ(host.alarms.size(), 1u);
  EXPECT_EQ(ReportMessage(host.alarms[0]), "unable to include t.qsa");
}

TEST(ScriptLoad, ExpandedTextStaysInsideItsBuffer) {
  FakeScriptHost host;
  host.files["big.h"] = "x=1;" + std::string(49990, ' ') + "y=2;";
  host.files["t.qsa"] = "#include \"big.h\"\n#include \"big.h\"";
  Parser p(&host);
  EXPECT_TRUE(p.Load("t.qsa", smEmbedded));  // blanks collapse: the text is small
  // Letters do not collapse as blanks do, so this file keeps its 4 + 49990 + 1 = 49995 bytes, the
  // size in the message. The room of 49958 is 17 less than 49975, just the length of the newline
  // and the second include line.
  host.files["big.h"] = "x=1;" + std::string(49990, 'a') + ";";
  host.alarms.clear();
  Parser q(&host);
  EXPECT_FALSE(q.Load("t.qsa", smEmbedded));
  ASSERT_EQ(host.alarms.size(), 1u);
  // Says how large the file is and how much room it had.
  EXPECT_EQ(ReportMessage(host.alarms[0]),
            "unable to include big.h: too large (49995 bytes without comments and repeated blanks; 49958 bytes are "
            "left for it, and a script with all its includes may have at most 49975)");
}

TEST(ScriptLoad, LoadErrorLeavesTheParserUnableToRun) {
  FakeScriptHost host;
  host.files["t.qcs"] = "result=10L;";
  Parser p(&host);
  EXPECT_FALSE(p.Load("t.qcs", smWindow));
  EXPECT_TRUE(p.HasError());
  // Execute may be called after a failed Load: it returns 0 and sets sfExited.
  EXPECT_EQ(p.Execute(), 0);
  EXPECT_TRUE(p.Flags() & sfExited);
  ASSERT_EQ(host.prints.size(), 2u);
  EXPECT_EQ(host.prints[0], "!Illegal char terminating number");
}

// A control script whose loading failed shows its error as one that failed
// while running does: the report in red, the window asked to show itself,
// and a wait for Exit Script.
TEST(ScriptLoad, WindowModeLoadErrorWaitsLikeARunTimeError) {
  for (const ScriptLoadError& c : LoadErrorScripts("t.qcs")) {
    const std::string label = ScriptLabel(c.script);
    FakeScriptHost host;
    host.files["t.qcs"] = c.script;
    Parser p(&host);
    EXPECT_FALSE(p.Load("t.qcs", smWindow)) << label;
    // Checked before Execute, because Load itself must not block; the waiting belongs to Execute.
    EXPECT_EQ(host.waits, 0) << label;
    p.Execute();
    ASSERT_EQ(host.prints.size(), 2u) << label;
    EXPECT_EQ(host.prints[0], "!" + c.message) << label;
    EXPECT_EQ(host.prints[1][0], '!') << label;
    EXPECT_EQ(host.windowErrors, std::vector<std::string>{c.message}) << label;
    EXPECT_GE(host.waits, 1) << label;  // until Exit Script
    EXPECT_TRUE(p.Flags() & sfShow) << label;
    EXPECT_TRUE(p.Flags() & sfExited) << label;
  }
}

TEST(ScriptLoad, ClearEmptiesTheParser) {
  FakeScriptHost host;
  host.files["t.qsa"] = "result=3;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(p.Run(0), 3);
  EXPECT_EQ(p.ScriptName(), "t.qsa");
  p.Clear();
  // Clear saves even though this script declares nothing persistent.
  EXPECT_EQ(host.nvsSaves, 1);
  EXPECT_EQ(p.ScriptName(), "");
  EXPECT_EQ(p.SymbolCount(), 0);
  EXPECT_TRUE(p.Text().empty());
}

}  // namespace
