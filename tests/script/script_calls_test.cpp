// Subroutine calls as the interpreter keeps them from call to call (a
// name's symbol found again at another depth, parameters bound at the same
// place of the table again): generated programs of calls, recursion,
// arguments of every type, arrays passed, parameters that hide globals (the
// names a callee reads are those of its callers), early returns and errors
// raised inside a callee, checked against a model of the language kept here.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "script/script_fake_host.h"

namespace {

// ---------------------------------------------------------------- the generated program

enum class Kind { kInt, kDouble, kChar, kBool, kArray };

struct Expr {
  enum Op { kNumber, kName, kElement, kAdd, kSub, kMul, kLess, kEqual } op = kNumber;
  double number = 0;
  std::string name;  // kName, kElement (the array)
  int element = 0;   // kElement
  std::vector<Expr> parts;
};

struct Call {
  int callee = -1;                  // index of the function
  std::vector<Expr> args;           // scalars
  std::vector<std::string> arrays;  // per parameter: the array passed, "" for a scalar
};

struct Statement {
  enum Op { kAssign, kElementStore, kAddCall, kDivide, kEarlyReturn } op = kAssign;
  std::string target;  // kAssign, kAddCall, kDivide: a scalar; kElementStore: the array
  int element = 0;
  Expr value;      // kAssign, kElementStore, kEarlyReturn (the value returned)
  Call call;       // kAddCall
  int zeroAt = 0;  // kDivide: target = target + 60 / (n - zeroAt); kEarlyReturn: n < zeroAt
};

struct Param {
  Kind kind;
  std::string name;
};

struct Function {
  std::string name;
  bool recursive = false;
  std::vector<Param> params;  // the first is "int n"
  std::vector<std::pair<Param, Expr>> locals;
  std::vector<Statement> body;
  Expr result;
  std::vector<int> lines;  // source line of each statement of the body
};

struct ProgramShape {
  std::vector<Function> functions;
  double globals[3] = {0, 0, 0};  // int g0, int g1, double g2
  int arr[6] = {0, 0, 0, 0, 0, 0};
  // result = the first call, then result = result + each other: calls of
  // several functions from the same depth.
  std::vector<Call> tops;
};

std::string Number(double v) {
  if (v == std::trunc(v)) return std::to_string(static_cast<int64_t>(v));
  // Only halves are drawn.
  return (v < 0 ? "-" : "") + std::to_string(static_cast<int64_t>(std::trunc(std::fabs(v)))) + ".5";
}

std::string Text(const Expr& e) {
  switch (e.op) {
    case Expr::kNumber: return Number(e.number);
    case Expr::kName: return e.name;
    case Expr::kElement: return e.name + "[" + std::to_string(e.element) + "]";
    default: {
      static const char* const kOps[] = {"", "", "", "+", "-", "*", "<", "=="};
      return "(" + Text(e.parts[0]) + kOps[e.op] + Text(e.parts[1]) + ")";
    }
  }
}

std::string Text(const Call& c, const ProgramShape& shape) {
  std::string out = shape.functions[static_cast<size_t>(c.callee)].name + "(";
  size_t scalar = 0;
  for (size_t i = 0; i < c.arrays.size(); ++i) {
    if (i) out += ", ";
    out += c.arrays[i].empty() ? Text(c.args[scalar++]) : c.arrays[i];
  }
  return out + ")";
}

const char* TypeWord(Kind k) {
  switch (k) {
    case Kind::kInt:
    case Kind::kArray: return "int";
    case Kind::kDouble: return "double";
    case Kind::kChar: return "char";
    default: return "bool";
  }
}

// One statement a line, so a report names the line it came from.
std::string Text(ProgramShape& shape) {
  std::string out;
  int line = 0;
  const auto put = [&](const std::string& s) {
    out += s + "\n";
    ++line;
  };
  put("int g0 = " + Number(shape.globals[0]) + ";");
  put("int g1 = " + Number(shape.globals[1]) + ";");
  put("double g2 = " + Number(shape.globals[2]) + ";");
  std::string init;
  for (int i = 0; i < 6; ++i) init += (i ? "," : "") + std::to_string(shape.arr[i]);
  put("int arr[6] = {" + init + "};");
  for (Function& f : shape.functions) {
    std::string head = "int " + f.name + "(";
    for (size_t i = 0; i < f.params.size(); ++i)
      head += std::string(i ? ", " : "") + TypeWord(f.params[i].kind) + " " + f.params[i].name +
              (f.params[i].kind == Kind::kArray ? "[]" : "");
    put(head + ") {");
    for (const auto& [local, init] : f.locals)
      put(std::string(TypeWord(local.kind)) + " " + local.name + " = " + Text(init) + ";");
    f.lines.clear();
    for (const Statement& s : f.body) {
      switch (s.op) {
        case Statement::kAssign: put(s.target + " = " + Text(s.value) + ";"); break;
        case Statement::kElementStore:
          put(s.target + "[" + std::to_string(s.element) + "] = " + Text(s.value) + ";");
          break;
        case Statement::kAddCall: put(s.target + " = " + s.target + " + " + Text(s.call, shape) + ";"); break;
        case Statement::kDivide:
          put(s.target + " = " + s.target + " + (60 / (n - " + std::to_string(s.zeroAt) + "));");
          break;
        case Statement::kEarlyReturn:
          put("if (n < " + std::to_string(s.zeroAt) + ") { return(" + Text(s.value) + "); }");
          break;
      }
      f.lines.push_back(line);
    }
    put("return(" + Text(f.result) + ");");
    put("}");
  }
  for (size_t i = 0; i < shape.tops.size(); ++i)
    put(std::string(i ? "result = result + " : "result = ") + Text(shape.tops[i], shape) + ";");
  return out;
}

// ---------------------------------------------------------------- the model

// The table as the language keeps it: one stack of symbols, searched from
// the top, so a callee reads its callers' parameters before the globals.
struct Symbol {
  std::string name;
  Kind kind;
  double value = 0;
  std::shared_ptr<std::vector<int32_t>> array;
};

struct ModelError {
  int line = 0;
};

class Model {
 public:
  explicit Model(const ProgramShape& shape) : shape_(shape) {
    for (int i = 0; i < 3; ++i)
      stack_.push_back(
          {i < 2 ? "g" + std::to_string(i) : "g2", i < 2 ? Kind::kInt : Kind::kDouble, shape.globals[i], nullptr});
    stack_.push_back({"arr", Kind::kArray, 0, std::make_shared<std::vector<int32_t>>(shape.arr, shape.arr + 6)});
  }

  // The value of result after one run; throws ModelError.
  double Run() {
    double v = 0;
    for (const Call& c : shape_.tops) v += Invoke(c);
    return v;
  }

 private:
  Symbol& Find(const std::string& name) {
    for (size_t i = stack_.size(); i-- > 0;)
      if (stack_[i].name == name) return stack_[i];
    ADD_FAILURE() << "no symbol " << name;
    return stack_[0];
  }

  static void Store(Symbol& s, double v) {
    switch (s.kind) {
      case Kind::kChar: s.value = WrapToInt32(v) & 0xFF; break;
      case Kind::kBool: s.value = v > 1e-12 ? 1 : 0; break;
      case Kind::kInt: s.value = WrapToInt32(v); break;
      default: s.value = v; break;
    }
  }

  double Eval(const Expr& e) {
    switch (e.op) {
      case Expr::kNumber: return e.number;
      case Expr::kName: return Find(e.name).value;
      case Expr::kElement: return (*Find(e.name).array)[static_cast<size_t>(e.element)];
      default: break;
    }
    const double l = Eval(e.parts[0]);
    const double r = Eval(e.parts[1]);
    switch (e.op) {
      case Expr::kAdd: return l + r;
      case Expr::kSub: return l - r;
      case Expr::kMul: return l * r;
      case Expr::kLess: return l < r ? 1 : 0;
      default: return std::fabs(l - r) < 1e-12 ? 1 : 0;
    }
  }

  // Arguments are evaluated in the caller, then bound without conversion.
  double Invoke(const Call& c) {
    const Function& f = shape_.functions[static_cast<size_t>(c.callee)];
    std::vector<Symbol> frame;
    size_t scalar = 0;
    for (size_t i = 0; i < f.params.size(); ++i) {
      Symbol s{f.params[i].name, f.params[i].kind, 0, nullptr};
      if (c.arrays[i].empty()) s.value = Eval(c.args[scalar++]);
      else s.array = Find(c.arrays[i]).array;
      frame.push_back(s);
    }
    const size_t base = stack_.size();
    stack_.insert(stack_.end(), frame.begin(), frame.end());
    // Initialisers store without the type's conversion.
    for (const auto& [local, init] : f.locals) {
      const double v = Eval(init);
      stack_.push_back({local.name, local.kind, v, nullptr});
    }
    double value = 0;
    bool returned = false;
    for (size_t i = 0; i < f.body.size() && !returned; ++i) {
      const Statement& s = f.body[i];
      switch (s.op) {
        case Statement::kAssign: {
          Symbol* target = &Find(s.target);
          const size_t at = static_cast<size_t>(target - stack_.data());
          Store(stack_[at], Eval(s.value));
          break;
        }
        case Statement::kElementStore: {
          auto array = Find(s.target).array;
          (*array)[static_cast<size_t>(s.element)] = WrapToInt32(Eval(s.value));
          break;
        }
        case Statement::kAddCall: {
          const size_t at = static_cast<size_t>(&Find(s.target) - stack_.data());
          const double left = stack_[at].value;
          const double right = Invoke(s.call);
          Store(stack_[at], left + right);
          break;
        }
        case Statement::kDivide: {
          Symbol& target = Find(s.target);
          const double d = Find("n").value - s.zeroAt;
          if (std::fabs(d) < 1e-12) throw ModelError{f.lines[i]};
          Store(target, target.value + 60 / d);
          break;
        }
        case Statement::kEarlyReturn:
          if (Find("n").value < s.zeroAt) {
            value = Eval(s.value);
            returned = true;
          }
          break;
      }
    }
    if (!returned) value = Eval(f.result);
    stack_.resize(base);
    return value;
  }

  const ProgramShape& shape_;
  std::vector<Symbol> stack_;
};

// ---------------------------------------------------------------- the generator

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  ProgramShape Make() {
    ProgramShape shape;
    shape.globals[0] = Pick(-20, 20);
    shape.globals[1] = Pick(-20, 20);
    shape.globals[2] = Pick(-20, 20) + (Pick(0, 1) ? 0.5 : 0);
    for (int& a : shape.arr) a = Pick(-50, 50);
    const int count = Pick(1, 4);
    for (int k = 0; k < count; ++k) shape.functions.push_back(MakeFunction(shape, k));
    const int tops = Pick(1, 4);
    for (int i = 0; i < tops; ++i) {
      const int callee = Pick(0, count - 1);
      shape.tops.push_back(MakeCall(shape.functions[static_cast<size_t>(callee)], callee,
                                    {{Kind::kInt, "g0"}, {Kind::kInt, "g1"}, {Kind::kDouble, "g2"}}, {"arr"},
                                    Pick(0, 3)));
    }
    return shape;
  }

 private:
  int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }

  // Names a body may read: its parameters and locals, and the globals.
  struct Scope {
    std::vector<Param> scalars;
    std::vector<std::string> arrays;
  };

  Expr MakeExpr(const Scope& scope, int depth) {
    Expr e;
    const int kind = depth <= 0 ? Pick(0, 2) : Pick(0, 6);
    if (kind == 0) {
      e.op = Expr::kNumber;
      e.number = Pick(0, 9) + (Pick(0, 5) == 0 ? 0.5 : 0);
    } else if (kind == 1) {
      e.op = Expr::kName;
      e.name = scope.scalars[static_cast<size_t>(Pick(0, static_cast<int>(scope.scalars.size()) - 1))].name;
    } else if (kind == 2) {
      e.op = Expr::kElement;
      e.name = scope.arrays[static_cast<size_t>(Pick(0, static_cast<int>(scope.arrays.size()) - 1))];
      e.element = Pick(0, 5);
    } else {
      static const Expr::Op kOps[] = {Expr::kAdd, Expr::kSub, Expr::kMul, Expr::kLess, Expr::kEqual};
      e.op = kOps[Pick(0, 4)];
      e.parts.push_back(MakeExpr(scope, depth - 1));
      if (e.op == Expr::kMul) {
        // Small factors only, so values stay exact.
        Expr f;
        f.number = Pick(-3, 3);
        e.parts.push_back(f);
      } else {
        e.parts.push_back(MakeExpr(scope, depth - 1));
      }
    }
    return e;
  }

  // A call of f (function callee) from a scope; n is a number or n - 1.
  Call MakeCall(const Function& f, int callee, const std::vector<Param>& scalars,
                const std::vector<std::string>& arrays, int n, bool countDown = false) {
    Scope scope{scalars, arrays};
    Call c;
    c.callee = callee;
    for (size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].kind == Kind::kArray) {
        c.arrays.push_back(arrays[static_cast<size_t>(Pick(0, static_cast<int>(arrays.size()) - 1))]);
        continue;
      }
      c.arrays.emplace_back();
      if (i == 0) {
        Expr e;
        if (countDown) {
          e.op = Expr::kSub;
          Expr name;
          name.op = Expr::kName;
          name.name = "n";
          Expr one;
          one.number = 1;
          e.parts = {name, one};
        } else {
          e.number = n;
        }
        c.args.push_back(e);
      } else {
        c.args.push_back(MakeExpr(scope, 1));
      }
    }
    return c;
  }

  Function MakeFunction(const ProgramShape& shape, int k) {
    Function f;
    f.name = "f" + std::to_string(k + 1);
    // A recursive function declares no locals: a name declared again
    // while its caller's is visible is refused.
    f.recursive = Pick(0, 2) != 0;
    f.params.push_back({Kind::kInt, "n"});
    // Mostly int, so frames of different callers often differ only in a name.
    static const Kind kKinds[] = {Kind::kInt,  Kind::kInt,  Kind::kInt,  Kind::kDouble,
                                  Kind::kChar, Kind::kBool, Kind::kArray};
    static const char* const kNames[] = {"x", "c", "b", "g0", "g1", "g2"};
    const int extra = Pick(0, 3);
    std::vector<std::string> used = {"n"};
    for (int i = 0; i < extra; ++i) {
      const Kind kind = kKinds[Pick(0, 6)];
      std::string name = kind == Kind::kArray ? "v" : kNames[Pick(0, 5)];
      if (std::find(used.begin(), used.end(), name) != used.end()) continue;
      used.push_back(name);
      f.params.push_back({kind, name});
    }
    Scope scope;
    scope.arrays = {"arr"};
    for (const Param& p : f.params) {
      if (p.kind == Kind::kArray) scope.arrays.push_back(p.name);
      else scope.scalars.push_back(p);
    }
    for (const char* g : {"g0", "g1", "g2"})
      if (std::find(used.begin(), used.end(), g) == used.end())
        scope.scalars.push_back({std::string(g) == "g2" ? Kind::kDouble : Kind::kInt, g});
    if (!f.recursive) {
      const int locals = Pick(0, 2);
      for (int i = 0; i < locals; ++i) {
        const Param local{i ? Kind::kDouble : Kind::kInt, (i ? "u" : "t") + std::to_string(k + 1)};
        f.locals.emplace_back(local, MakeExpr(scope, 2));
        scope.scalars.push_back(local);
      }
    }
    if (f.recursive) {
      Statement stop;
      stop.op = Statement::kEarlyReturn;
      stop.zeroAt = 1;
      stop.value = MakeExpr(scope, 1);
      f.body.push_back(stop);
    }
    // Any scalar but n, which counts the recursion down.
    const auto scalarTarget = [&] {
      return scope.scalars[static_cast<size_t>(Pick(1, static_cast<int>(scope.scalars.size()) - 1))].name;
    };
    const int statements = Pick(1, 4);
    for (int i = 0; i < statements; ++i) {
      Statement s;
      const int what = Pick(0, 10);
      if (what <= 2) {
        s.op = Statement::kAssign;
        s.target = scalarTarget();
        s.value = MakeExpr(scope, 2);
      } else if (what <= 4) {
        s.op = Statement::kElementStore;
        s.target = scope.arrays[static_cast<size_t>(Pick(0, static_cast<int>(scope.arrays.size()) - 1))];
        s.element = Pick(0, 5);
        s.value = MakeExpr(scope, 2);
      } else if (what <= 6 && (k > 0 || f.recursive)) {
        s.op = Statement::kAddCall;
        s.target = scalarTarget();
        const bool self = f.recursive && (k == 0 || Pick(0, 1));
        // A function calls itself with n - 1, or one before it, so a
        // function is called from several others at the same depth.
        const int callee = self ? k : Pick(0, k - 1);
        const Function& g = self ? f : shape.functions[static_cast<size_t>(callee)];
        s.call = MakeCall(g, callee, scope.scalars, scope.arrays, Pick(0, 3), self);
      } else if (what <= 8) {
        s.op = Statement::kDivide;
        s.target = scalarTarget();
        s.zeroAt = Pick(0, 6);
      } else {
        s.op = Statement::kEarlyReturn;
        s.zeroAt = Pick(0, 3);
        s.value = MakeExpr(scope, 2);
      }
      f.body.push_back(s);
    }
    f.result = MakeExpr(scope, 2);
    return f;
  }

  std::mt19937 rng_;
};

// The report's context: "line N: text" (or "line N:" and the text around
// the error for a long line).
std::string ReportContext(const std::string& report) {
  const size_t b = report.find("\n\n");
  return b == std::string::npos ? std::string() : report.substr(b + 2);
}

TEST(ScriptCalls, GeneratedCallsGiveWhatTheModelGives) {
  constexpr uint32_t kSeed = 20261217;
  constexpr int kCount = 600;
  constexpr int kRuns = 2;  // the second run keeps the globals of the first
  Generator generator(kSeed);
  int errors = 0;
  for (int index = 0; index < kCount; ++index) {
    ProgramShape shape = generator.Make();
    const std::string text = Text(shape);
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ":\n" + text;

    Model model(shape);
    FakeScriptHost host;
    host.files["t.qsa"] = text;
    Parser parser(&host);
    ASSERT_TRUE(parser.Load("t.qsa", smEmbedded)) << label;
    for (int run = 0; run < kRuns; ++run) {
      double expected = 0;
      int errorLine = 0;
      try {
        expected = model.Run();
      } catch (const ModelError& e) {
        errorLine = e.line;
      }
      const double got = parser.Run(0);
      if (errorLine) {
        ++errors;
        ASSERT_TRUE(std::isnan(got)) << label << "run " << run;
        ASSERT_EQ(host.alarms.size(), 1u) << label;
        EXPECT_EQ(ReportMessage(host.alarms[0]), "Divide by Zero error") << label;
        const std::string where = "line " + std::to_string(errorLine) + ":";
        EXPECT_EQ(ReportContext(host.alarms[0]).rfind(where, 0), 0u) << label << "report: " << host.alarms[0];
        break;
      }
      ASSERT_TRUE(host.alarms.empty()) << label << "run " << run << ": " << host.alarms[0];
      ASSERT_EQ(got, expected) << label << "run " << run;
    }
  }
  // Both outcomes are drawn often enough to matter.
  EXPECT_GT(errors, kCount / 20);
  EXPECT_LT(errors, kCount / 2);
}

}  // namespace

namespace {

struct CallCase {
  const char* text;
  double result;
};

// The same callee at the same depth under callers whose frames differ only
// in a name: what it reads is its caller's parameter, then the global.
const CallCase kCallCases[] = {
    {"int g0 = 5; int f1(int n) { return(g0); } int f2(int n, int g0) { return(f1(0)); }"
     " int f3(int n, int c) { return(f1(0)); } result = f2(0, 100) * 1000 + f3(0, 7);",
     100005},
    {"int g0 = 5; int f1(int n) { return(g0); } int f3(int n, int c) { return(f1(0)); }"
     " int f2(int n, int g0) { return(f1(0)); } result = f3(0, 7) * 1000 + f2(0, 100);",
     5100},
    {"int g0 = 5; int f1(int n) { return(g0 + 1); } int f2(int n, int g0) { return(f1(0)); }"
     " int f3(int n, int c) { return(f1(0)); } int i; for (i = 0; i < 4; i++) { result = result * 1000 + f2(0, 100 + i)"
     " + f3(0, i); }",
     107108109110},
};

TEST(ScriptCalls, ACalleeReadsWhatItsCallerAtThatDepthHas) {
  for (const CallCase& c : kCallCases) EXPECT_EQ(RunEmbedded(c.text).result, c.result) << c.text;
}

}  // namespace

namespace {

// ---------------------------------------------------------------- formal lists

// A formal parameter as drawn: well formed, or one of the ways a list goes
// wrong (no type, no name, a name too long, both "*" and "[]").
struct Formal {
  enum Shape { kScalar, kArray, kPointer, kPointerArray, kNoType, kNoName, kLongName } shape = kScalar;
  Kind kind = Kind::kInt;  // kScalar: its type; kArray: of int
  std::string name;
};

struct FormalCall {
  std::vector<int> args;  // per argument: a value, or -1 for the array
  bool inLoop = false;    // called three times from one place
};

std::string FormalText(const Formal& f) {
  switch (f.shape) {
    case Formal::kScalar: return std::string(TypeWord(f.kind)) + " " + f.name;
    case Formal::kArray: return "int " + f.name + "[]";
    case Formal::kPointer: return "int *" + f.name;
    case Formal::kPointerArray: return "int *" + f.name + "[]";
    case Formal::kNoType: return f.name;
    case Formal::kNoName: return "int";
    case Formal::kLongName: return "int " + std::string(33, 'q');
  }
  return "";
}

// What the binding of one call gives: the message of its report, or "" and
// the sum the callee returns.
std::string ModelBind(const std::vector<Formal>& formals, const std::vector<int>& args, const int arr0, double& sum) {
  const std::string kCount = "mismatch between number of formal and called parameters";
  sum = 0;
  if (formals.empty()) return args.empty() ? "" : kCount;
  for (size_t i = 0;; ++i) {
    const Formal& f = formals[i];
    if (f.shape == Formal::kNoType || f.shape == Formal::kNoName || f.shape == Formal::kLongName)
      return "Missing type in parameter list";
    if (f.shape == Formal::kPointerArray) return "Cannot use both '*' and '[]' in same parameter";
    if (i >= 8) return "too many parameters";
    if (i >= args.size()) return "";  // not drawn: a call has an argument per formal it reaches
    const bool array = f.shape == Formal::kArray || f.shape == Formal::kPointer;
    if (array != (args[i] < 0)) return "mismatch between formal and called parameter";
    sum += array ? arr0 : args[i];
    const bool more = i + 1 < formals.size();
    const bool moreArgs = i + 1 < args.size();
    if (more != moreArgs) return kCount;
    if (!more) return "";
  }
}

TEST(ScriptCalls, GeneratedFormalListsBindAsTheyRead) {
  constexpr uint32_t kSeed = 20261218;
  constexpr int kCount = 500;
  std::mt19937 rng(kSeed);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Kind kinds[] = {Kind::kInt, Kind::kDouble, Kind::kChar, Kind::kBool};
  int errors = 0;
  std::map<std::string, int> outcomes;
  for (int index = 0; index < kCount; ++index) {
    std::vector<Formal> formals(static_cast<size_t>(pick(0, 4) == 0 ? pick(9, 10) : pick(0, 4)));
    for (size_t i = 0; i < formals.size(); ++i) {
      Formal& f = formals[i];
      const int what = pick(0, 40);
      f.shape = what < 26   ? Formal::kScalar
                : what < 32 ? Formal::kArray
                : what < 35 ? Formal::kPointer
                : what < 36 ? Formal::kPointerArray
                : what < 38 ? Formal::kNoType
                : what < 39 ? Formal::kNoName
                            : Formal::kLongName;
      f.kind = kinds[pick(0, 3)];
      f.name = "p" + std::to_string(i);
    }
    const int arr0 = pick(1, 50);
    std::vector<FormalCall> calls(static_cast<size_t>(pick(1, 3)));
    for (FormalCall& c : calls) {
      c.inLoop = pick(0, 1) != 0;
      size_t n = formals.size();
      if (pick(0, 5) == 0) n = n + 1;
      else if (n > 1 && pick(0, 5) == 0) n = n - 1;
      for (size_t i = 0; i < n; ++i) {
        const bool array =
            i < formals.size() && (formals[i].shape == Formal::kArray || formals[i].shape == Formal::kPointer);
        const bool wrong = pick(0, 12) == 0;
        const Kind k = i < formals.size() ? formals[i].kind : Kind::kInt;
        const int value = k == Kind::kBool ? pick(0, 1) : pick(0, 100);
        c.args.push_back(array != wrong ? -1 : value);
      }
    }
    std::string body = "int r = 0;";
    for (const Formal& f : formals) {
      if (f.shape == Formal::kScalar) body += " r = r + " + f.name + ";";
      else if (f.shape == Formal::kArray || f.shape == Formal::kPointer) body += " r = r + " + f.name + "[0];";
    }
    std::string text = "int arr[3]; result = 0;\narr[0] = " + std::to_string(arr0) + ";\nint i;\nint f(";
    for (size_t i = 0; i < formals.size(); ++i) text += (i ? ", " : "") + FormalText(formals[i]);
    text += ") { " + body + " return(r); }\n";
    // The model: the calls in order until the first report.
    double expected = 0;
    std::string message;
    int errorLine = 0;
    int line = 5;
    for (const FormalCall& c : calls) {
      std::string call = "f(";
      for (size_t i = 0; i < c.args.size(); ++i)
        call += (i ? ", " : "") + (c.args[i] < 0 ? std::string("arr") : std::to_string(c.args[i]));
      call += ")";
      text += c.inLoop ? "for (i = 0; i < 3; i++) { result = result + " + call + "; }\n"
                       : "result = result + " + call + ";\n";
      double sum = 0;
      if (message.empty()) {
        message = ModelBind(formals, c.args, arr0, sum);
        if (!message.empty()) errorLine = line;
        else expected += c.inLoop ? 3 * sum : sum;
      }
      ++line;
    }
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ":\n" + text;

    FakeScriptHost host;
    host.files["t.qsa"] = text;
    Parser parser(&host);
    ASSERT_TRUE(parser.Load("t.qsa", smEmbedded)) << label;
    // The second run binds from what the first kept, the loop's passes from
    // what its first pass kept.
    for (int run = 0; run < 2; ++run) {
      host.alarms.clear();
      const double got = parser.Run(0);
      if (!message.empty()) {
        ASSERT_EQ(host.alarms.size(), 1u) << label << "run " << run;
        EXPECT_EQ(ReportMessage(host.alarms[0]), message) << label << "run " << run;
        const std::string where = "line " + std::to_string(errorLine) + ":";
        EXPECT_EQ(ReportContext(host.alarms[0]).rfind(where, 0), 0u) << label << "report: " << host.alarms[0];
        EXPECT_TRUE(std::isnan(got)) << label;
        break;  // a run after a report is not the point here
      } else {
        ASSERT_TRUE(host.alarms.empty()) << label << "run " << run << ": " << host.alarms[0];
        ASSERT_EQ(got, expected) << label << "run " << run;
      }
    }
    if (!message.empty()) ++errors;
    ++outcomes[message];
  }
  EXPECT_GT(errors, kCount / 10);
  EXPECT_LT(errors, kCount * 3 / 4);
  // Every way a binding ends is drawn.
  for (const char* m :
       {"", "Missing type in parameter list", "too many parameters", "mismatch between formal and called parameter",
        "Cannot use both '*' and '[]' in same parameter", "mismatch between number of formal and called parameters"})
    EXPECT_GE(outcomes[m], 5) << '"' << m << '"';
}

}  // namespace
