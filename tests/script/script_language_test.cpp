// Scripts with their expected `result`: operators, numbers, statements,
// symbols and subroutines, including the traps scripts rely on.
#include <gtest/gtest.h>
#include <cmath>
#include "script/script_fake_host.h"

namespace {

// A row holds a script and the value its `result` must have at the end; scripts that are meant to
// fail don't belong here, since the test also demands an empty error.
struct ResultCase {
  const char* script;
  double expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ResultCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << ScriptLabel(c.script); }

class ScriptResult : public ::testing::TestWithParam<ResultCase> {};

// The error and the value are checked separately, so a script that reports an error but still
// leaves the right number fails too. The comparison allows for rounding in the last places, not
// for a real difference.
TEST_P(ScriptResult, GivesResult) {
  const ResultCase& c = GetParam();
  const ScriptOutcome out = RunEmbedded(c.script);
  EXPECT_EQ(out.error, "") << c.script;
  EXPECT_DOUBLE_EQ(out.result, c.expected) << c.script;
}

// Several rows differ from C on purpose. Comparisons and sums share one rank and run left to
// right: with a=1 and b=1, a==b+1 is (a==b)+1, so 2. Equality has a tolerance: 0.0001 cubed times
// 0.1 is 1e-13, which still counts as equal and, under "!", as zero. The remainder takes the sign
// of the left side, and the smallest int % -1 must give 0, a case that is undefined in C++.
const ResultCase kOperators[] = {
    {"result=2+3*4;", 14},
    {"result=2*3%2;", 2},  // "*" takes the rest of the chain: 2*(3%2)
    {"result=2*3%4;", 6},
    {"result=8/2*2;", 8},
    {"result=12/2/3;", 2},
    {"result=5>1&&5<3;", 1},  // one flat rank: ((5>1)&&5)<3
    {"result=1+2==3;", 1},
    {"double a=1; double b=1; result=a==b+1;", 2},
    {"double a=1; double b; b=a+0.0001*0.0001*0.0001*0.1; result=(a==b)*10+(a!=b);", 10},
    {"result=-7%3;", -1},
    {"result=7%-3;", 1},
    {"int m; m=-2147483647-1; result=m%-1;", 0},
    {"result=1<<31;", -2147483648.0},
    {"result=-8>>1;", -4},
    {"result=6&3;", 2},
    {"result=6|3;", 7},
    {"result=6^3;", 5},
    {"result=!0.5;", 0},
    {"double x; x=0.0001*0.0001*0.0001*0.1; result=!x;", 1},
    {"result=~0;", -1},
    {"result=3>=3;", 1},
    {"result=3<=2;", 0},
    {"result=0.5||0;", 1},
    {"result=2<-1;", 0},
    {"double b=0; result=1&&!b;", 1},
    {"double y=2; double x=3; x=!!y; result=x;", 1},
    {"double y=2; result=1&&!!y;", 1},
    {"result=~~5;", 5},
    {"double x=5; result=x++; result=result*100+x;", 506},
    {"double x=5; result=++x;", 6},
    {"double x=5; result=x--; result=result*100+x;", 504},
    {"double x=5; result=--x;", 4},
    {"double x; double y; x=1,y=2; result=x*10+y;", 12},
    {"double x=2; x+=3; x*=4; x-=1; x/=2; result=x;", 9.5},
    {"int x=12; x&=10; result=x;", 8},
    {"int x=12; x|=3; result=x;", 15},
    {"int x=3; x<<=2; result=x;", 12},
    {"int x=-16; x>>=2; result=x;", -4},
    // Grouped expressions evaluate as written.
    {"double a=1; double b=2; double c=3; double x; x=(a+b)+c; result=x;", 6},
    {"double a=1; double b=2; result=-(a+b);", -3},
    {"double a=1; double b=2; result=(a+b)*(a+b);", 9},
    {"double a=1; double b=2; result=!(a-1)+(b);", 3},
    {"result=((2));", 2},
    {"result=TRUE+DEC+M_PI*0;", 13},
    {"result=QELVAR*10+SAT;", 66},
    {"result=HOUR*24;", 1},
};
// Rows become separate tests numbered by their position, so a row added in the middle renumbers
// those after it; one added at the end leaves the old numbers alone.
INSTANTIATE_TEST_SUITE_P(Operators, ScriptResult, ::testing::ValuesIn(kOperators));

// Whole numbers wrap to a signed 32-bit value: 10000000000 less twice 4294967296 leaves
// 1410065408, and 0xFFFFFFFF becomes -1. A leading 0 means octal in 017, but 08 is still read as
// 8. An unknown escape such as '\q' gives 63, the question mark.
const ResultCase kNumbers[] = {
    {"result=0x1F;", 31},
    {"result=0b101;", 5},
    {"result=017;", 15},
    {"result=08;", 8},
    {"result=1e3;", 1000},
    {"result=2.50;", 2.5},
    {"result=0.05;", 0.05},
    {"result=1e-3;", 0.001},
    {"result=.5;", 0.5},
    {"result=0xFFFFFFFF;", -1},
    {"result=4294967297;", 1},  // whole literals keep their low 32 bits
    {"result=10000000000;", 1410065408},
    {"result=2147483648;", -2147483648.0},
    {"result=1.99999999999;", 2},  // ten decimals
    {"result=0.00000000001;", 0},
    {"result='A';", 65},
    {"result='\\n';", 10},
    {"result='\\q';", 63},
    {"result='\\'';", 39},
};
INSTANTIATE_TEST_SUITE_P(Numbers, ScriptResult, ::testing::ValuesIn(kNumbers));

// An `if` condition is not the same as truth in an expression: 0.5 and -1 both take the else
// branch, although !0.5 is 0 in the operator rows. `continue` still runs the step of a `for`:
// skipping i=2 leaves 0+1+3+4=8 and i=5, hence 805. Inside a switch, `break` leaves the switch,
// while `continue` goes to the loop around it. At the top level exit(7) ends the script but leaves
// `result` as it was.
const ResultCase kStatements[] = {
    {"if(0.5) result=1; else result=2;", 2},
    {"if(-1) result=1; else result=2;", 2},
    {"if(1) result=1; else result=2;", 1},
    {"if(2) result=1; else result=2;", 1},
    {"double x=3; if(x==1) result=1; else if(x==2) result=2; else result=9;", 9},
    {"double x=2; if(x==1) result=1; else if(x==2) result=2; else result=9;", 2},
    {"double x=1; if(x==1) result=1; else if(x==2) result=2; else result=9;", 1},
    {"double x=4; if(x==1) {result=1;} else if(x==2) {result=2;} else if(x==3) {result=3;} else {result=9;}", 9},
    {"double x=1; if(x) if(x==2) result=2; else result=3;", 3},
    {"double a; double i; for(i=0;i<3;i++) a+=i; result=a;", 3},
    {"double a; double i; for(i=0;i<3;i++){a+=i;} result=a*10+i;", 33},
    {"double i; double s; for(i=0;i<5;i++){if(i==2) continue; s+=i;} result=s*100+i;", 805},
    {"double i; double j; double s; for(i=0;i<3;i++) for(j=0;j<3;j++) s+=1; result=s;", 9},
    {"double i; for(i=0;;i++){ if(i>6) break; } result=i;", 7},
    {"double i; for(;;){ i++; if(i==4) break; } result=i;", 4},
    {"double i; double j; for(i=0;(i<5)&&(j<2);i++) j+=1; result=i*10+j;", 22},
    {"double i; while(1){i++; if(i>4) break;} result=i;", 5},
    {"double i; while(i<10) i++; result=i;", 10},
    {"double i=3; while(i--); result=i;", -1},
    {"double i=0; while(i<3){ i++; double t=i; if(t==2) continue; result=result+t;}", 4},
    {"switch(2){case 1: result=1; break; case 2: result=2; break; default: result=3;}", 2},
    {"switch(7){case 1: result=1; break; default: result=3;}", 3},
    {"switch(1){case 1: result=1; default: result=result+10;}", 11},
    {"switch(1){case 1: result=1; case 2: result=result+2; break; case 3: result=100;}", 3},
    {"switch(1){case 1: if(1){break;} result=5; break;} result=result+1;", 1},
    {"double i=0; while(i<3){switch(i){case 0: result=result+1; break; default: result=result+10; break;} i++;}", 21},
    {"double i; for(i=0;i<4;i++){switch(i){case 1: continue; default: result=result+1;}} result=result*10+i;", 34},
    {"double i; while(1){ switch(1){ case 1: i++; } if(i>2) break; } result=i;", 3},
    {"switch(1){case 1: switch(2){case 2: result=20; break; case 1: result=99;} result=result+1; break;}", 21},
    {"switch(-1){case -1: result=4; break;}", 4},
    {"switch(MAR){case MAR: result=3; break;}", 3},
    {"{double t=5; result=t;} {double t=6; result=result+t;}", 11},
    {"result=1; exit(); result=2;", 1},
    {"result=1; exit(7); result=2;", 1},
    {"bp(); debug(); visible(); result=3;", 3},
    {"result=1; else result=2;", 1},
};
INSTANTIATE_TEST_SUITE_P(Statements, ScriptResult, ::testing::ValuesIn(kStatements));

// Storage rules that are easy to break: an initialiser keeps 2.5 in an int, a later assignment
// cuts it to 2. A char element is signed, so 200 reads back as -56, while a plain char keeps 200
// and turns 300 into 44. Texts keep the backslash of an escaped quote, so "x\";}" has 92 at index
// 1 and the semicolon at index 3. Array rows lie end to end: in a[2][3], a[1][2] is a[5].
const ResultCase kSymbols[] = {
    {"char c[4]; c[0]=200; result=c[0];", -56},
    {"char c; c=200; result=c;", 200},
    {"char c; c=300; result=c;", 44},
    {"int x=2.5; result=x;", 2.5},
    {"int x; x=2.5; result=x;", 2},
    {"int x; x=-2.5; result=x;", -2},
    {"int x; x=4294967297.5; result=x;", 1},
    {"bool b; b=5; result=b;", 1},
    {"bool b; b=-5; result=b;", 0},
    {"bool a[2]; a[1]=7; result=a[1];", 1},
    {"unsigned int x; x=-3; result=x;", 3},
    {"int a[2][3]; a[5]=7; result=a[1][2];", 7},
    {"int a[2][3]; a[1][0]=4; result=a[3];", 4},
    {"int a[3]={1,2,3}; result=a[0]*100+a[1]*10+a[2];", 123},
    {"double a[3]={1.5}; result=a[0]+a[1];", 1.5},
    {"char s[4]={65,66,0}; result=s[1];", 66},
    {"char s[10]=\"abc\"; result=s[2]*1000+s[3];", 99000},
    {"char s[3]; s[]=\"abcdef\"; result=s[1]*1000+s[2];", 98000},
    {"char s[10]; s[]=\"ab\" \"cd\"; result=s[2]*1000+s[4];", 99000},
    {"char s[20]=\"a//b\"; result=s[1];", 47},
    {"char s[20]=\"a/*b*/\"; result=s[1]*1000+s[2];", 47042},
    {"char s[10]; s[]=\"a\\\"b;\"; result=s[2];", 34},
    {"char s[10]; if(1) s[]=\"x\\\";}\"; result=s[1]*1000+s[3];", 92059},
    {"char s[]; result=sizeof(s);", 80},
    {"char s[9]; double i; for(i=0;i<2;i++){ s[]=\"a;)}\\\"{\"; } result=s[4]*100+i;", 9202},
    {"char s[9]; switch(2){case 1: s[]=\"case 2:\"; result=1; break; case 2: result=2;}", 2},
    {"char s[9]; if(1) s[]=\"else x;\"; else result=5; result=result+s[0];", 101},
    {"char s[20]; s[]=\"#include \\\"x\\\"\"; result=s[0];", 35},
    {"int a[10000]; a[9999]=1; result=a[9999];", 1},
    {"int a[7]; result=sizeof(a)+sizeof(int)+sizeof(char)+sizeof(double);", 41},
    {"struct s; struct t[2]; result=sizeof(s)+sizeof(t);", 3000},
    {"double format=3; double iffy=4; result=format+iffy;", 7},
    {"double x_1$=2; result=x_1$;", 2},
    {"double abcdefghijklmnopqrstuvwxyz012345=2; result=abcdefghijklmnopqrstuvwxyz012345;", 2},
    {"double a=1,b=2,c; c=a+b; result=c;", 3},
    {"static int x; result=x;", 0},
    {"double a[2]; a=5; result=a[0];", 5},
    {"enum e; result=e;", 0},
    {"double h; h=malloc(16); int *p=h; p[3]=9; result=p[3]*10+sizeof(p);", 94},
    {"double h=calloc(4,8); double *p=h; p[3]=2.5; result=p[3];", 2.5},
    {"double h=new(int[3]); int *p=h; p[2]=5; result=p[2];", 5},
    {"double h=new(char); char *p=h; p[0]=300; result=p[0];", 44},
    {"double h=malloc(8); free(h); int *p=h; result=1;", 1},
    {"double h=malloc(8); delete h; delete [] h; result=2;", 2},
    {"double h; h=malloc(100000000); result=h;", 0},
    {"int *p; result=p;", 0},
};
// Texts too long for their array are cut with room left for the end: "abcdef" in char s[3] keeps
// "ab", so s[2] is 0. An oversized malloc gives 0 instead of an error, and freeing a block twice
// is accepted.
INSTANTIATE_TEST_SUITE_P(Symbols, ScriptResult, ::testing::ValuesIn(kSymbols));

// Arrays are passed by reference and plain values by copy: f(v) returns 2 while v stays 1, giving
// 21. A name that is not local is looked up in the caller, so g() sees the q of h(). Leaving
// without a value yields 0, and exit(5) inside a subroutine acts as its return value, unlike at
// the top level.
const ResultCase kSubroutines[] = {
    {"double f(double a){return(a*2);} result=f(3);", 6},
    {"double f(double a, double b){return(a-b);} result=f(5,2);", 3},
    {"double f(){return(4);} result=f()+f();", 8},
    {"double f(void){return(4);} result=f();", 4},
    {"void f(int a[]){a[1]=9;} int b[3]; f(b); result=b[1];", 9},
    {"void f(int *a){a[2]=8;} int b[3]; f(b); result=b[2];", 8},
    {"void f(char s[]){s[0]=66;} char t[4]; f(t); result=t[0];", 66},
    {"double f(int a){return(a);} result=f(2.5);", 2.5},
    {"double g(){return(q);} double h(){double q=4; return(g());} result=h();", 4},
    {"double f(){ exit(5); } result=f()+1;", 6},
    {"double f(){ return; } result=f()+1;", 1},
    {"double f(){ return(); } result=f()+1;", 1},
    {"double f(double x){ if(x>1) return; return(7);} result=f(0)*10+f(5);", 70},
    {"double f(double x){ while(1){ if(x>3) return(x); x++; } } result=f(0);", 4},
    {"double f(double x){ if(x<1) return(0); return(x+f(x-1)); } result=f(10);", 55},
    {"void f(){ double z=1; } f(); f(); result=2;", 2},
    {"double f(double a){ a=a+1; return(a); } double v=1; result=f(v)*10+v;", 21},
    {"double f(){ { double t=3; return(t); } } result=f();", 3},
};
INSTANTIATE_TEST_SUITE_P(Subroutines, ScriptResult, ::testing::ValuesIn(kSubroutines));

TEST(ScriptLanguage, SymbolTableHolds499Symbols) {
  std::string text;
  // Starting at 1 gives 498 declarations; the predeclared `result` takes the remaining place of
  // the 499.
  for (int i = 1; i < 499; ++i) text += "double v" + std::to_string(i) + ";";
  text += "result=1;";
  EXPECT_EQ(RunEmbedded(text).error, "");
  // The same script with one more declaration is the smallest that must fail, which pins the limit
  // from both sides.
  EXPECT_EQ(RunEmbedded(text + "double w;").error, "Too many symbols declared");
}

TEST(ScriptLanguage, CharArrayElementCopyAndPointersToFreedBlocks) {
  // Copying a stale handle into a pointer is accepted, as a row of the symbol table shows; the
  // error comes when an element is used.
  EXPECT_EQ(RunEmbedded("double h=malloc(8); int *p=h; free(h); p[0]=1;").error, "Array index too large");
  EXPECT_EQ(RunEmbedded("int *p=12345; p[0]=1;").error, "Array index too large");
  EXPECT_EQ(RunEmbedded("int *p; p[0]=1;").error, "Array index too large");
  // A pointer set from an array's name does not reach that array. Subroutine parameters do, as the
  // rows with f(b) show.
  EXPECT_EQ(RunEmbedded("int a[4]; int *p=a; p[0]=1;").error, "Array index too large");
}

TEST(ScriptLanguage, ArrayReferencesNameTheirArray) {
  // The host is declared before the Parser and so outlives it, which matters because the Parser
  // was given its address.
  FakeScriptHost host;
  host.files["t.qsa"] = "double a[3]; char s[5]=\"hi\"; double ra; double rs; ra=a; rs=s; result=ra;";
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  // Assigning an array to a plain double stores a number that stands for the array, and `result`
  // hands that number out.
  const double ra = p.Run(0);
  ASSERT_FALSE(std::isnan(ra));
  ScriptSymbol* a = p.ArrayByReference(ra);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "a");
  // Only one reference can leave through `result`, so the second is read from the symbol that
  // holds it.
  ScriptSymbol* rs = p.FindSymbolNamed("rs");
  ASSERT_NE(rs, nullptr);
  ScriptSymbol* s = p.ArrayByReference(rs->value);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p.ArrayText(*s), "hi");
  EXPECT_TRUE(p.StoreText(*s, "longer text"));
  // The store succeeds even though the text is cut: char s[5] holds four characters and the
  // terminator.
  EXPECT_EQ(p.ArrayText(*s), "long");
  // Numbers that name no array give a null pointer, so a caller has to test the answer before
  // using it.
  EXPECT_EQ(p.ArrayByReference(ra + 1000), nullptr);
  EXPECT_EQ(p.ArrayByReference(0.5), nullptr);
}

}  // namespace
