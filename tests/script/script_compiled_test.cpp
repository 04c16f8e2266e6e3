// The compiled form against the text interpreter: generated programs over
// declarations, every operator, control statements, subroutines and the
// error cases, each run both ways, with the same results, output, reports,
// statement counts and symbols.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include "script/script_compare.h"

namespace {

// Builds random scripts from one seeded number stream and fails when the text run and the compiled
// run of a script show different outcomes. Program() writes fixed declarations, perhaps
// subroutines, then statements and a last assignment to result; Statement, Expression and Primary
// call one another with a depth that narrows their choices, using the names declared there. The
// stream goes on from program to program, so a case number is reached again by generating the
// cases before it. A second test takes fixed operand pairs with NaN, infinity and negative zero.
constexpr uint32_t kSeed = 20261218;
constexpr int kPrograms = 4000;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Program() {
    std::string out = "int a=" + Number(true) + "; int b=" + Number(true) + "; double x=" + Number(false) +
                      "; double y; bool f=" + Pick({"0", "1", "3"}) + "; char c=" + Pick({"65", "300", "-2"}) +
                      "; unsigned int u=" + Number(true) +
                      "; const int k=3; int v[5]; double w[4]; char s[6]; int m[2][3];\n";
    // g adds n, n-1 and so on to d and then returns it, so g(2,5) passes on g(1,7) and g(0,8) and
    // gives 8.
    if (Chance(40)) {
      out += "int g(int n, double d){ if(n<1){return(d);} return(g(n-1,d+n)%1000); }\n";
      subs_ = true;
    } else {
      // The generator is reused, so a true left from the last program would make Primary call a g
      // that this one lacks.
      subs_ = false;
    }
    // deep has no end condition. Statement may call it without this declaration too, which tests
    // the unknown name.
    if (Chance(15)) out += "int deep(int n){ return(deep(n+1)+1); }\n";
    const int count = 2 + Int(8);
    for (int i = 0; i < count; ++i) out += Statement(0);
    out += "result=" + Expression(2) + ";\n";
    return out;
  }

 private:
  bool Chance(int percent) { return Int(100) < percent; }
  // n must be above zero. The remainder of a raw mt19937 draw is the same with any standard
  // library, which its distributions do not promise.
  int Int(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  // An item listed twice is drawn twice as often; the list must not be empty.
  std::string Pick(std::initializer_list<const char*> items) {
    auto it = items.begin();
    std::advance(it, Int(static_cast<int>(items.size())));
    return *it;
  }
  std::string Number(bool integer) {
    switch (Int(integer ? 5 : 7)) {
      case 0: return "0";
      case 1: return std::to_string(Int(10));
      case 2: return std::to_string(Int(100000));
      case 3: return "2147483647";
      case 4: return std::to_string(Int(40));
      case 5: return std::to_string(Int(100)) + "." + std::to_string(Int(100));
      // Exponents up to 319 go past the largest double, about 1.8e308.
      default: return "1e" + std::to_string(Chance(5) ? Int(320) : Int(12));
    }
  }
  std::string Scalar() { return Chance(10) ? "k" : Pick({"a", "b", "x", "y", "f", "c", "u", "a", "x"}); }
  std::string Index() {
    switch (Int(6)) {
      // The wider draw gives -1 to 5, so both ends of v[5] and w[4] are overstepped; 0 to 3 fits
      // v, w and s.
      case 0: return std::to_string(Chance(30) ? Int(7) - 1 : Int(4));
      case 1: return "a%5";
      case 2: return Expression(1);
      default: return std::to_string(Int(4));
    }
  }
  std::string Target() {
    switch (Int(8)) {
      case 0: return "v[" + Index() + "]";
      case 1: return "w[" + Index() + "]";
      case 2: return "s[" + Index() + "]";
      case 3: return "m[" + Index() + "]";
      default: return Scalar();
    }
  }
  std::string Primary(int depth) {
    // At depth 0 only the first eight choices remain, which do not lower the depth further. An
    // index may still start a new Expression(1), so there the odds, not the depth, end the
    // recursion.
    switch (Int(depth > 0 ? 14 : 8)) {
      case 0:
      case 1: return Number(Chance(70));
      case 2: return "v[" + Index() + "]";
      case 3: return "w[" + Index() + "]";
      case 4: return Chance(3) ? "zz" : Pick({"TRUE", "s[1]", "m[1][2]", "M_PI"});
      case 5:
      case 6:
      case 7: return Scalar();
      case 8: return Pick({"-", "+", "!", "~", "- "}) + Primary(depth - 1);
      case 9: return subs_ ? "g(" + Expression(depth - 1) + "," + Primary(depth - 1) + ")" : Scalar();
      case 10: return Pick({"abs(", Chance(20) ? "sqrt(" : "abs(", "(", "("}) + Expression(depth - 1) + ")";
      case 11: return Chance(30) ? Scalar() + Pick({"++", "--"}) : Scalar();
      default: return "(" + Expression(depth - 1) + ")";
    }
  }
  std::string Operator() {
    return Pick({"+",  "-",  "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=",
                 "==", "!=", "&", "|", "^", "&&", "||", "+", "-", "*"});
  }
  std::string Expression(int depth) {
    std::string out = Primary(depth);
    const int operators = Int(depth > 0 ? 4 : 2);
    for (int i = 0; i < operators; ++i) {
      const std::string op = Operator();
      // Mostly an operand that makes no report, so that runs go on.
      const bool risky = op == "/" || op == "%" || op == "<<" || op == ">>";
      // A literal from 1 to 7 is neither a zero divisor nor outside the 0..31 a shift accepts.
      out += op + (risky && Chance(85) ? std::to_string(1 + Int(7)) : Primary(depth));
    }
    return out;
  }
  std::string Assignment() {
    const std::string op = Pick({"=", "=", "=", "+=", "-=", "*=", "/=", "&=", "|=", "<<=", ">>="});
    // The literal is 0 to 5, so one "/=" in six divides by zero.
    if (op == "/=" || op[0] == '<' || op[0] == '>') return Target() + op + std::to_string(Int(6));
    return Target() + op + Expression(2);
  }
  std::string Block(int depth) {
    std::string out = "{";
    const int count = 1 + Int(3);
    for (int i = 0; i < count; ++i) out += Statement(depth + 1);
    return out + "}";
  }
  std::string Statement(int depth) {
    // From depth 3 on only the kinds without a nested statement are left, which bounds the
    // nesting.
    const int kind = Int(depth > 2 ? 6 : 16);
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3: return Assignment() + ";";
      case 4: return Scalar() + Pick({"++", "--"}) + ";";
      case 5: return Pick({"print(\"%d\", ", "print(\"%f %d\", x, "}) + Expression(1) + ");";
      case 6: return "if(" + Expression(1) + ")" + Block(depth) + (Chance(50) ? "else" + Block(depth) : "");
      case 7:
        // a++ comes before the body, so the continue cannot skip it. The body may still set a
        // back, and then the statement budget ends the loop.
        return "a=0; while(a<" + std::to_string(Int(6)) + "){ a++; " + Statement(depth + 1) +
               Pick({"", "if(b>3){break;}", "if(x>2){continue;}", "if(c<3){exit(a);}"}) + "}";
      case 8: return "for(b=0;b<" + std::to_string(Int(5)) + ";b++)" + Block(depth);
      case 9: return Chance(20) ? "exit(" + Expression(1) + ");" : Assignment() + ";";
      case 10: return Chance(30) ? "result=deep(1);" : Assignment() + ";";
      case 11:
        return Pick({"int", "double", "char"}) + std::string(" q") + std::to_string(Int(3)) + "=" + Expression(1) + ";";
      // With x at -1e20 adding 1 changes nothing, so this loop too may need the budget to end.
      case 12: return "while(1){ x=x+1; if(x>" + std::to_string(Int(50)) + "){break;} }";
      case 13: return "{ int t=" + Expression(1) + "; t+=" + Expression(1) + "; a=t; }";
      default: return Assignment() + ";";
    }
  }

  std::mt19937 rng_;
  bool subs_ = false;
};

TEST(ScriptCompiled, GeneratedProgramsRunAsTheTextDoes) {
  Generator generator(kSeed);
  int errors = 0;
  for (int index = 0; index < kPrograms; ++index) {
    const std::string script = generator.Program();
    const bool embedded = index % 3 != 0;
    // Every fifth case gets only 40 to 235 statements, so that runs cut off midway are compared as
    // well.
    const int64_t budget = index % 5 == 0 ? 40 + index % 200 : 20000;
    const std::string difference = Difference(kSeed, index, script, embedded, budget);
    if (!difference.empty()) {
      ADD_FAILURE() << difference;
      if (++errors >= 3) return;
    }
  }
}

// A scalar left of an operator with an expression on its right is laid out
// the other way round; every operator that allows it, with NaN, infinite and
// signed-zero operands, alone and in a loop.
TEST(ScriptCompiled, AScalarLeftOfAnExpressionGivesWhatTheTextGives) {
  const char* operators[] = {"<", ">", "<=", ">=", "==", "!=", "+", "*", "&", "|", "^", "&&", "||", "-"};
  // h goes from 10 to 1e10, to 1e100 and then past the double range to infinity; z*-1 is negative
  // zero.
  const char* lefts[] = {"1", "0", "-1", "h", "z*-1"};
  const char* rights[] = {"h-h", "h+0", "z*-1", "z+0", "2-1", "-(z+3)"};
  int index = 0;
  for (const char* op : operators) {
    for (const char* left : lefts) {
      for (const char* right : rights) {
        // h ends infinite, so h-h is NaN
        const std::string head = std::string("double h=10; h=h*h*h*h*h*h*h*h*h*h; h=h*h*h*h*h*h*h*h*h*h; h=h*h*h*h; ") +
                                 "double z=0; double s=" + left + "; int i; ";
        const std::string use = std::string("result=s") + op + "(" + right + ");";
        for (const std::string& script : {head + use, head + "for(i=0;i<3;i++){ " + use + " }"}) {
          // Each combination takes two indexes, so the plain script always has an even one and
          // runs embedded, while the loop always runs in window mode.
          const bool embedded = index % 2 == 0;
          const std::string difference = Difference(0, index++, script, embedded, 20000);
          EXPECT_TRUE(difference.empty()) << difference;
        }
      }
    }
  }
}

}  // namespace
