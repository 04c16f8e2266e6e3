// Subroutine calls, the compiled form against the text: generated programs
// of one to four subroutines over what a call can do (every return and
// parameter type, arguments of other types and of the wrong number, array
// parameters, locals in nested blocks, loops with break and continue, early
// returns, recursion, mutual recursion and a runaway one, globals written
// and shadowed, errors and a spent budget inside a call after it stored),
// each run both ways, with the same results, output, reports, statement
// counts and symbols.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>
#include "script/script_builtins.h"
#include "script/script_compare.h"

namespace {

constexpr uint32_t kSeed = 20261219;
constexpr int kPrograms = 3000;

struct Param {
  std::string type;   // int, double, char or bool
  std::string flags;  // "", "const " or "unsigned "
  std::string name;
  bool array = false;  // int or double only
};

struct Sub {
  std::string name;
  std::string type;  // int, double, char, bool or void
  std::vector<Param> params;
  std::vector<int> callees;  // the subroutines its body may call
  std::string text;          // a fixed subroutine's whole text; "" for a generated one
  int argumentLimit = 0;     // a fixed subroutine's argument: 0 up to this
};

// Recursive subroutines written out: a fib, a mutual pair, a countdown that
// writes its parameter and the globals, one whose local is declared again
// by its recursion, and a runaway one.
const Sub kFixed[] = {
    {"rf", "int", {}, {}, "int rf(int n){ if(n<2){return(n);} return(rf(n-1)+rf(n-2)); }", 9},
    {"ev",
     "bool",
     {},
     {},
     "bool ev(int n){ if(n<=0){return(1);} return(od(n-1)); } bool od(int n){ if(n<=0){return(0);} return(ev(n-1)); }",
     20},
    {"cd", "void", {}, {}, "void cd(int n){ while(n>0){ v[n%6]+=n; n--; if(n==2){cd(1);} } g=g+n; }", 9},
    {"rl", "int", {}, {}, "int rl(int n){ int t=n*2; if(n<1){return(t);} return(rl(n-1)+t); }", 4},
    {"deep", "int", {}, {}, "int deep(int n){ g=g+1; v[n%6]=n; return(deep(n+1)+1); }", 3},
};
constexpr int kFixedCount = static_cast<int>(sizeof kFixed / sizeof kFixed[0]);

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Program() {
    subs_.clear();
    scope_.assign({"g", "h", "d", "c", "f", "u", "g", "d"});
    counters_.clear();
    arrays_.assign({"v", "w"});
    fresh_ = 0;
    mistakes_ = Chance(35);
    if (Chance(8)) return BenchProgram();
    PlanSubs();
    std::string out = Globals();
    // In any order, so that calls reach subroutines defined further on.
    std::vector<int> order;
    for (size_t i = 0; i < subs_.size(); ++i)
      order.insert(order.begin() + Int(static_cast<int>(i) + 1), static_cast<int>(i));
    // Code between the definitions calls those already declared.
    std::vector<int> declared;
    for (int i : order) {
      out += SubText(i) + "\n";
      declared.push_back(i);
      OuterCode(declared);
      if (Chance(6)) out += Statement(0) + "\n";
    }
    if (late_) out += "int late=" + Number() + ";\n";
    const int count = 1 + Int(4);
    for (int i = 0; i < count; ++i) out += Statement(0) + "\n";
    return out + "result=" + Expression(2) + ";\n";
  }

 private:
  using Make = std::string (Generator::*)(int depth);
  struct Kind {
    int weight;
    bool inSubOnly;  // return and exit, which end a call
    bool nests;      // holds statements of its own
    Make make;
  };
  static const Kind kKinds[];

  bool Chance(int percent) { return Int(100) < percent; }
  int Int(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Int(static_cast<int>(items.size())))];
  }
  std::string Pick(std::initializer_list<const char*> items) {
    auto it = items.begin();
    std::advance(it, Int(static_cast<int>(items.size())));
    return *it;
  }
  // Programs drawn to make mistakes make them now and then; the others run
  // to their end but for a spent budget or a runaway recursion.
  bool Mistake(int percent) { return mistakes_ && Chance(percent); }
  std::string Fresh(const char* prefix) { return prefix + std::to_string(fresh_++); }
  std::string Number() {
    switch (Int(6)) {
      case 0: return "0";
      case 1: return "(-" + std::to_string(1 + Int(20)) + ")";
      case 2: return std::to_string(Int(100)) + "." + std::to_string(1 + Int(9));
      case 3: return std::to_string(Int(100000));
      default: return std::to_string(Int(10));
    }
  }

  // ---------------------------------------------------------------- the plan

  // What the code outside the subroutines may call: those declared, and
  // now and then one declared further on.
  void OuterCode(const std::vector<int>& declared) {
    current_ = -1;
    callees_ = declared;
    if (Mistake(10)) callees_.push_back(Int(static_cast<int>(subs_.size())));
  }

  void PlanSubs() {
    const int count = 1 + Int(4);
    for (int i = 0; i < count; ++i) {
      Sub s;
      // Now and then named like a global, which its declaration refuses.
      s.name = Mistake(8) ? Pick({"g", "v", "late"}) : "s" + std::to_string(i);
      s.type = Pick({"int", "double", "char", "bool", "void", "int", "double"});
      const int params = Int(5);
      for (int j = 0; j < params; ++j) s.params.push_back(PlanParam(j));
      subs_.push_back(s);
    }
    // Later subroutines only, so that generated calls end; the fixed ones
    // recurse on their own.
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j)
        if (Chance(50)) subs_[static_cast<size_t>(i)].callees.push_back(j);
    for (int f = 0; f < kFixedCount; ++f) {
      const bool rare = kFixed[f].name == "deep" || kFixed[f].name == "rl";
      if (!Chance(rare ? 5 : 20)) continue;
      const int at = static_cast<int>(subs_.size());
      subs_.push_back(kFixed[f]);
      for (int i = 0; i < count; ++i)
        if (Chance(40)) subs_[static_cast<size_t>(i)].callees.push_back(at);
    }
    late_ = Chance(15);
  }
  Param PlanParam(int index) {
    Param p;
    p.type = Pick({"int", "double", "char", "bool", "int", "double"});
    if (Chance(10)) p.flags = Pick({"const ", "unsigned "});
    // A parameter that hides a global, since names are found from the top.
    p.name = Chance(8) ? Pick({"g", "d"}) : "p" + std::to_string(index);
    if (Mistake(5)) p.name = Pick({"s1", "rf"});  // hides a subroutine
    if (Chance(12)) {
      p.type = Pick({"int", "double"});
      p.flags.clear();
      p.array = true;
    }
    return p;
  }
  std::string Globals() {
    return "int g=" + Number() + "; int h=" + Number() + "; double d=" + Number() +
           "; char c=" + Pick({"65", "300", "(-2)"}) + "; bool f=" + Pick({"0", "1", "3"}) +
           "; unsigned int u=" + Number() +
           "; const int k=3; int v[6]={3,(-4),5,0,7,(-8)}; double w[4]={1.5,(-2.25)};\n";
  }

  // ---------------------------------------------------------------- subroutines

  std::string SubText(int index) {
    const Sub& s = subs_[static_cast<size_t>(index)];
    if (!s.text.empty()) return s.text;
    current_ = index;
    callees_ = s.callees;
    const Mark mark = Scope();
    std::string out = s.type + " " + s.name + "(";
    for (size_t i = 0; i < s.params.size(); ++i) {
      const Param& p = s.params[i];
      out += (i ? "," : "") + p.flags + p.type + " " + p.name + (p.array ? "[]" : "");
      (p.array ? arrays_ : scope_).push_back(p.name);
      if (!p.array) scope_.push_back(p.name);  // parameters read more often than globals
    }
    if (s.params.empty() && Chance(20)) out += "void";
    out += "){";
    const int locals = Int(3);
    for (int i = 0; i < locals; ++i) out += Local(0);
    const int count = 1 + Int(4);
    for (int i = 0; i < count; ++i) out += Statement(0);
    out += Ending(s);
    Restore(mark);
    return out + "}";
  }
  std::string Ending(const Sub& s) {
    const int kind = Int(10);
    if (kind < 6 && s.type != "void") return "return(" + Expression(2) + ");";
    if (kind < 7) return "return;";
    if (kind < 8) return "exit(" + Expression(1) + ");";
    return "";  // off the end
  }
  std::string Call(int index, int depth) {
    const Sub& s = subs_[static_cast<size_t>(index)];
    if (!s.text.empty()) {
      const std::string n = std::to_string(Int(s.argumentLimit + 1));
      return s.name + "(" + (Chance(10) ? Expression(0) : n) + ")";
    }
    std::string out = s.name + "(";
    size_t count = s.params.size();
    if (Mistake(8)) count = count > 0 && Chance(50) ? count - 1 : count + 1;
    for (size_t i = 0; i < count; ++i) {
      out += i ? "," : "";
      out += i < s.params.size() ? Argument(s.params[i], depth) : "1";
    }
    return out + ")";
  }
  // Mostly what the parameter takes; now and then a value of another type,
  // another array's storage, or a scalar for an array.
  std::string Argument(const Param& p, int depth) {
    if (p.array) {
      if (Mistake(10)) return "g";
      if (Chance(8)) return p.type == "int" ? "w" : "v";
      return p.type == "int" ? "v" : "w";
    }
    if (Mistake(5)) return "v";
    if (Chance(15)) return Pick({"2.5", "(-3.75)", "300", "0.5"});
    return Expression(std::max(0, depth - 1));
  }

  // ---------------------------------------------------------------- statements

  // The names a block sees, kept to be restored at its end.
  struct Mark {
    size_t scope, arrays, counters;
  };
  Mark Scope() const { return {scope_.size(), arrays_.size(), counters_.size()}; }
  void Restore(const Mark& mark) {
    scope_.resize(mark.scope);
    arrays_.resize(mark.arrays);
    counters_.resize(mark.counters);
  }

  // A statement of a kind drawn by weight from those that fit here.
  std::string Statement(int depth) {
    const auto fits = [&](const Kind& k) { return (current_ >= 0 || !k.inSubOnly) && (depth < 3 || !k.nests); };
    int total = 0;
    for (const Kind* k = kKinds; k->make; ++k) total += fits(*k) ? k->weight : 0;
    int pick = Int(total);
    for (const Kind* k = kKinds; k->make; ++k) {
      if (!fits(*k)) continue;
      if (pick < k->weight) return (this->*k->make)(depth);
      pick -= k->weight;
    }
    return Assignment(depth);
  }
  std::string Block(int depth) {
    const Mark mark = Scope();
    std::string out = "{";
    const int count = 1 + Int(3);
    for (int i = 0; i < count; ++i) out += Statement(depth + 1);
    Restore(mark);
    return out + "}";
  }
  std::string Assignment(int) {
    const std::string op = Pick({"=", "=", "=", "+=", "-=", "*=", "/=", "|="});
    if (op == "/=") return Target() + op + std::to_string(1 + Int(5)) + ";";
    return Target() + op + Expression(2) + ";";
  }
  std::string Step(int) { return Target() + Pick({"++", "--"}) + ";"; }
  std::string IfElse(int depth) {
    std::string out = "if(" + Expression(1) + ")" + Block(depth);
    const int more = Int(3);
    for (int i = 0; i < more; ++i) out += "else if(" + Expression(1) + ")" + Block(depth);
    if (Chance(50)) out += "else" + Block(depth);
    return out;
  }
  // A loop's counter, seen by what follows in its block but never written
  // there, so that every loop ends.
  std::string Counter() {
    counters_.push_back(Fresh("i"));
    return counters_.back();
  }
  std::string LoopBody(int depth) {
    const Mark mark = Scope();
    std::string body = Block(depth);
    body.pop_back();
    if (Chance(40)) body += "if(" + Expression(1) + "){break;}";
    if (Chance(30)) body += "if(" + Expression(1) + "){continue;}";
    if (Chance(20)) body += Statement(depth + 1);
    Restore(mark);
    return body + "}";
  }
  // The counter's bound, now and then with more that may end the loop
  // early (a call among it, evaluated again on every pass).
  std::string Condition(const std::string& counter) {
    const std::string bound = counter + "<" + std::to_string(Int(5));
    return Chance(25) ? bound + "&&(" + Expression(1) + ")" : bound;
  }
  std::string While(int depth) {
    const std::string n = Counter();
    std::string out = "int " + n + "; " + n + "=0; while(" + Condition(n) + "){" + n + "++;";
    return out + LoopBody(depth).substr(1);
  }
  std::string For(int depth) {
    const std::string n = Counter();
    return "int " + n + "; for(" + n + "=0;" + Condition(n) + ";" + n + "++)" + LoopBody(depth);
  }
  // A declaration in the current block, or a nested block with its own.
  std::string Local(int depth) {
    std::string name = Fresh("t");
    if (Mistake(8)) name = Pick({"g", "d"});  // already declared
    else if (Chance(5)) name = "tt";          // declared again by a nested call
    std::string out = Pick({"int ", "double ", "char ", "bool "}) + name;
    if (Chance(70)) out += "=" + Expression(1);
    out += ";";
    const Mark mark = Scope();
    scope_.push_back(name);
    if (depth > 0 || !Chance(30)) return out;
    out = "{" + out + Statement(depth + 1) + Assignment(depth + 1) + "}";
    Restore(mark);
    return out;
  }
  std::string CallStatement(int depth) {
    if (callees_.empty()) return Assignment(depth);
    return Call(Pick(callees_), 1) + ";";
  }
  std::string Return(int) {
    const std::string value = Chance(70) ? "return(" + Expression(1) + ");" : "return;";
    return Chance(80) ? "if(" + Expression(1) + "){" + value + "}" : value;
  }
  std::string Print(int) { return Pick({"print(\"%d\", ", "print(\"%f %d\", d, "}) + Expression(1) + ");"; }
  // In window mode a stop request: the host's wait stops the script.
  std::string Hold(int depth) { return Chance(15) ? "hold();" : Assignment(depth); }
  std::string Exit(int) { return Chance(50) ? "exit(" + Expression(1) + ");" : Assignment(0); }
  // An error after the call stored into a global.
  std::string Fault(int depth) {
    if (!mistakes_) return Assignment(depth);
    std::string out = Pick({"g", "h", "d", "w[1]", "v[2]"}) + "=" + Expression(1) + ";";
    switch (Int(7)) {
      case 0: return out + "h=" + Expression(1) + "/(" + Scalar() + "-" + Scalar() + ");";
      case 1: return out + "g=" + Expression(1) + "%0;";
      case 2: return out + "v[" + std::to_string(6 + Int(3)) + "]=" + Expression(1) + ";";
      case 3: return out + "g=v[" + Scalar() + "-" + std::to_string(Int(10)) + "];";
      case 4: return out + "d=logn(" + Expression(1) + ");";
      case 5: return out + "d=exp(800); h=(d-d);";  // infinity less itself
      default: return out + "k=" + Expression(1) + ";";
    }
  }

  // ---------------------------------------------------------------- expressions

  std::string Scalar() {
    // Nobody's, or maybe a caller's: a subroutine sees its callers' names.
    if (Mistake(5)) return Pick({"zq", "late", "p1", "p3", "t0", "t1", "k", "tt"});
    return Pick(scope_);
  }
  std::string Target() {
    if (Chance(25)) return Element();
    if (Mistake(5)) return "k";
    std::string name = Scalar();
    while (name == "k") name = Pick(scope_);
    return name;
  }
  std::string Element() {
    std::string index;
    if (Mistake(15)) index = Pick({"4", "6", "8", "(-1)"});  // past w, past v, or before both
    else if (Mistake(15)) index = Expression(0);
    else if (!counters_.empty() && Chance(40)) index = Pick(counters_) + "%4";
    else index = std::to_string(Int(4));
    return Pick(arrays_) + "[" + index + "]";
  }
  std::string Primary(int depth) {
    switch (Int(depth > 0 ? 13 : 7)) {
      case 0:
      case 1: return Number();
      case 2:
      case 3:
      case 4: return Scalar();
      case 5: return Element();
      case 6:
        if (!counters_.empty() && Chance(30)) return Pick(counters_);
        return Chance(10) ? Scalar() + Pick({"++", "--"}) : Scalar();
      case 7:
      case 8:
      case 9: return callees_.empty() ? Scalar() : Call(Pick(callees_), depth);
      case 10: return Pick({"-", "!", "~"}) + Primary(depth - 1);
      case 11: return Pick({"abs(", "("}) + Expression(depth - 1) + ")";
      default: return "(" + Expression(depth - 1) + ")";
    }
  }
  std::string Expression(int depth) {
    std::string out = Primary(depth);
    const int operators = Int(depth > 0 ? 4 : 2);
    for (int i = 0; i < operators; ++i) {
      const std::string op = Pick(
          {"+", "-", "*", "/", "%", "<", ">", "<=", "==", "!=", "&", "|", "&&", "||", "+", "-", "*", "%", "<<", ">>"});
      // Mostly an operand that makes no report, so that runs go on.
      const bool risky = op == "/" || op == "%" || op == "<<" || op == ">>";
      out += op + (risky && !Mistake(40) ? std::to_string(1 + Int(7)) : Primary(depth));
    }
    return out;
  }

  // ---------------------------------------------------------------- as the benchmark has them

  std::string BenchProgram() {
    if (Chance(50)) {
      return "int fib(int n){ if(n<2){return(n);} return(fib(n-1)+fib(n-2)); } result=fib(" + std::to_string(Int(13)) +
             ");";
    }
    return "int add3(int a,int b,int c){return(a+b+c);} int mul2(int a,int b){return((a*b)%1000);} "
           "int mix(int a,int b){return(add3(mul2(a,b),a,b)%10007);} int s=" +
           std::to_string(Int(3) * -17) + "; int i; for(i=" + std::to_string(-Int(30)) + ";i<" +
           std::to_string(Int(60)) + ";i++){s=(s+mix(i%1000,s%1000))%1000003;} result=s;";
  }

  std::mt19937 rng_;
  std::vector<Sub> subs_;
  std::vector<int> callees_;        // what the code being written may call
  int current_ = -1;                // the subroutine being written; -1 the outer code
  std::vector<std::string> scope_;  // scalars the code being written sees
  std::vector<std::string> arrays_;
  std::vector<std::string> counters_;  // loop counters the code sees, all ints
  int fresh_ = 0;
  bool late_ = false;
  bool mistakes_ = false;
};

const Generator::Kind Generator::kKinds[] = {
    {8, false, false, &Generator::Assignment},
    {2, false, false, &Generator::Step},
    {3, false, true, &Generator::IfElse},
    {2, false, true, &Generator::While},
    {2, false, true, &Generator::For},
    {2, false, true, &Generator::Local},
    {3, false, false, &Generator::CallStatement},
    {2, true, false, &Generator::Return},
    {1, false, false, &Generator::Print},
    {1, false, false, &Generator::Fault},
    {1, true, false, &Generator::Exit},
    {1, false, false, &Generator::Hold},
    {0, false, false, nullptr},
};

// The program's built-ins (print, abs, logn, exp) for one test, then the set
// installed before.
class ProgramBuiltins {
 public:
  ProgramBuiltins() : before_(InstalledScriptBuiltins()) { InstallProgramScriptBuiltins(); }
  ~ProgramBuiltins() { InstallScriptBuiltins(before_); }
  ProgramBuiltins(const ProgramBuiltins&) = delete;
  ProgramBuiltins& operator=(const ProgramBuiltins&) = delete;

 private:
  const ScriptBuiltinSet* before_;
};

TEST(ScriptCompiledCalls, GeneratedSubroutinesRunAsTheTextDoes) {
  const ProgramBuiltins builtins;
  Generator generator(kSeed);
  int errors = 0;
  for (int index = 0; index < kPrograms; ++index) {
    const std::string script = generator.Program();
    const bool embedded = index % 3 != 0;
    const int64_t budget = index % 4 == 0 ? 30 + index % 250 : 6000;
    const std::string difference = Difference(kSeed, index, script, embedded, budget);
    if (!difference.empty()) {
      ADD_FAILURE() << difference;
      if (++errors >= 3) return;
    }
  }
}

// Programs that larger runs of the generators found to differ, each run
// both ways in window mode and over embedded runs.
TEST(ScriptCompiledCalls, CasesOtherSeedsFoundRunAsTheTextDoes) {
  const std::string g = "int g(int n){ return(n+1); } double w[4]={1,2,3,4}; int q; ";
  const std::string cases[] = {
      // name[index] at the start of a statement or condition: the text
      // reads the index twice, the call in it too
      g + "int q0=w[g(0)];",
      g + "w[g(0)];",
      g + "w[g(1)]+g(0);",
      g + "if(w[g(0)]>1){ q=1; }",
      g + "while(w[g(0)]>5){ q++; }",
      g + "for(q=0;w[g(q)]<3;q++){ }",
      g + "exit(w[g(0)]);",
      g + "q=w[g(0)];",
      g + "w[g(0)]=5;",
      // a name given to two parameters: the last one is the one read
      "void s(int d, double d){ return(d); } double x; x=s(3,5);",
      "int s(int d, double d, int p){ return((d<<5)&&d+p); } double x; x=s(3,0,2);",
      "int s(double a, int a){ if(a>1){ return(a*2); } return(a); } double x; x=s(2.5,7)+s(7,0.5);",
  };
  int index = 0;
  for (const std::string& script : cases) {
    for (const bool embedded : {false, true}) {
      const std::string difference = Difference(0, index, script, embedded, 20000);
      EXPECT_TRUE(difference.empty()) << difference;
    }
    ++index;
  }
}

}  // namespace
