// Subroutines run natively: bodies of expressions, ifs and returns over
// their parameters compiled once, called with a frame of their own.
#include <algorithm>
#include "script/parser.h"
#include "script/parser_eval.h"
#include "script/parser_statements.h"
#include "script/script_builtins.h"

using enum script_statements::StatementKindCode;

namespace {

inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

// Native calls nest at most this deep; deeper recursions are the text's,
// which bounds them by the thread's stack.
constexpr int kMaxNativeDepth = 100;

bool TypeWord(std::string_view word) {
  return word == "int" || word == "double" || word == "char" || word == "bool" || word == "void";
}

// Where each name of the text stands: how often it is defined as a
// subroutine at the outer level, and whether any use of it is no call.
struct NameUses {
  int definitions = 0;
  int32_t formalStart = -1;
  bool other = false;
};

}  // namespace

// Finds the subroutines defined at the outer level whose names are used
// for nothing but calls, and compiles those whose bodies the native form
// takes: every name a look-up in the table would give them is then theirs.
void Parser::CompileNatives() {
  Program& program = *program_;
  program.natives.clear();
  program.nativeNames.clear();
  program.nativeSet = InstalledScriptBuiltins();
  std::unordered_map<std::string_view, NameUses> uses;
  int depth = 0;
  std::string_view previous;
  for (int i = 0; i < len_;) {
    const char c = buf_[i];
    if (c == '"') {
      i = SkipString(i);
      continue;
    }
    if (Is(c, ccDigit) || c == '.') {
      while (i < len_ && (Is(buf_[i], ccIdent) || buf_[i] == '.')) ++i;
      continue;
    }
    if (!Is(c, ccIdent)) {
      if (c == '{') ++depth;
      if (c == '}') --depth;
      if (!(static_cast<uint8_t>(c) & 0x80)) previous = std::string_view();
      ++i;
      continue;
    }
    const std::string_view word = IdentAt(i);
    const int after = i + static_cast<int>(word.size());
    NameUses& use = uses[word];
    const bool flagged = static_cast<uint8_t>(At(i - 1)) & 0x80;
    if (flagged && depth == 0 && At(after) == '(' && TypeWord(previous)) {
      ++use.definitions;
      use.formalStart = after;
    } else if (flagged || At(after) != '(') {
      use.other = true;
    }
    previous = word;
    i = after;
  }
  for (const auto& [name, use] : uses) {
    if (use.definitions != 1 || use.other || name.size() > static_cast<size_t>(kMaxNameLength)) continue;
    NativeSub sub;
    sub.name = name;
    sub.formalStart = use.formalStart;
    program.nativeNames.emplace(name, static_cast<int32_t>(program.natives.size()));
    program.natives.push_back(std::move(sub));
  }
  for (NativeSub& sub : program.natives) {
    FormalList formals;
    ReadFormals(sub.formalStart, formals);
    sub.end = FindSubroutineEnd(sub.formalStart);
    sub.body = formals.body;
    sub.params = static_cast<int32_t>(formals.items.size());
    const bool plain = std::all_of(formals.items.begin(), formals.items.end(),
                                   [](const Formal& f) { return !f.array && f.flags == dfMarker; });
    sub.ok = !formals.error && plain && At(sub.body) == '{' && sub.end > sub.body && Match(sub.body) == sub.end;
  }
  // Compiled once every subroutine has its parameter count, which calls
  // are checked against.
  for (NativeSub& sub : program.natives) {
    if (!sub.ok) continue;
    FormalList formals;
    ReadFormals(sub.formalStart, formals);
    nativeFormals_ = &formals;
    NativeStep open;  // the body's "{"
    open.cost = 1;
    open.next = 1;
    sub.steps.push_back(open);
    sub.ok = CompileNativeBlock(sub.body + 1, sub.end, sub);
    nativeFormals_ = nullptr;
    NativeStep end;  // its closing brace, where a call without a return ends
    end.kind = nsEnd;
    end.cost = 1;
    sub.steps.push_back(end);
  }
  // A body that calls one the native form cannot take runs by the text.
  for (bool changed = true; changed;) {
    changed = false;
    for (NativeSub& sub : program.natives) {
      if (!sub.ok) continue;
      for (const int32_t callee : sub.callees) {
        if (program.natives[static_cast<size_t>(callee)].ok) continue;
        sub.ok = false;
        changed = true;
        break;
      }
    }
  }
  for (size_t i = 0; i < program.natives.size(); ++i) {
    NativeSub& sub = program.natives[i];
    if (!sub.ok) continue;
    sub.reach.push_back(static_cast<int32_t>(i));
    for (size_t k = 0; k < sub.reach.size(); ++k) {
      for (const int32_t callee : program.natives[static_cast<size_t>(sub.reach[k])].callees)
        if (std::find(sub.reach.begin(), sub.reach.end(), callee) == sub.reach.end()) sub.reach.push_back(callee);
    }
  }
}

// The expression at pos in the subroutine being compiled, ending at end
// (at a ";" when end is -1), its callees added to the subroutine's; -1
// where the native form cannot take it.
int Parser::CompileNativeExpression(int pos, int end, NativeSub& sub) {
  if (At(pos) == ',') return -1;
  const int index = CompileExpressionAt(pos);
  if (index < 0) return -1;
  const CompiledExpression& expression = program_->compiled[static_cast<size_t>(index)];
  if (expression.assign || expression.step || expression.nameCount != 0) return -1;
  if (end >= 0 ? expression.end != end : At(expression.end) != ';') return -1;
  const std::vector<int32_t>& callees = program_->calleesOfLast;
  sub.callees.insert(sub.callees.end(), callees.begin(), callees.end());
  return index;
}

// The statements from "from" up to the closing brace at end, as steps of
// the subroutine; false where one is not of the native form.
bool Parser::CompileNativeBlock(int from, int end, NativeSub& sub) {
  Program& program = *program_;
  for (int p = from; p < end;) {
    NativeStep step;
    step.next = static_cast<int32_t>(sub.steps.size()) + 1;
    const char c = At(p);
    if (c == ';') {
      step.cost = 1;
      sub.steps.push_back(step);
      ++p;
      continue;
    }
    if (c == '{') {
      const int close = Match(p);
      if (close < 0 || close >= end) return false;
      step.cost = 1;
      sub.steps.push_back(step);
      if (!CompileNativeBlock(p + 1, close, sub)) return false;
      step.next = static_cast<int32_t>(sub.steps.size()) + 1;
      sub.steps.push_back(step);
      p = close + 1;
      continue;
    }
    const int kind = Is(c, ccLetter) ? StatementKind(p) : skExpression;
    if (kind == skIf) {
      int after = 0;
      if (!CompileNativeIf(p, sub, after)) return false;
      p = after;
      continue;
    }
    if (kind == skReturn) {
      const int open = p + 6;
      step.kind = nsReturn;
      step.cost = 2;  // the return, and the body's closing brace it goes to
      if (At(open) == ';' || TextAt(open, "();")) {
        p = open + (At(open) == ';' ? 1 : 3);
      } else {
        const int close = At(open) == '(' ? Match(open) : -1;
        if (close < 0 || close > end) return false;
        step.expression = CompileNativeExpression(open + 1, close, sub);
        if (step.expression < 0) return false;
        p = close + 1;
      }
      sub.steps.push_back(step);
      continue;
    }
    if (kind != skExpression || (c == 'r' && IdentAt(p).substr(0, 6) == "return")) return false;
    step.kind = nsExpression;
    step.cost = 2;  // the statement and its ";"
    step.expression = CompileNativeExpression(p, -1, sub);
    if (step.expression < 0) return false;
    sub.steps.push_back(step);
    p = program.compiled[static_cast<size_t>(step.expression)].end + 1;
  }
  return true;
}

// if (condition) {...} with or without else {...}, counted as the text
// counts it: the if, each brace and the else passed over.
bool Parser::CompileNativeIf(int pos, NativeSub& sub, int& after) {
  const int open = pos + 2;
  const int close = At(open) == '(' && At(open + 1) != ')' ? Match(open) : -1;
  if (close < 0) return false;
  NativeStep test;
  test.kind = nsIf;
  test.expression = CompileNativeExpression(open + 1, close, sub);
  if (test.expression < 0) return false;
  const int body = close + 1;
  const int bodyEnd = At(body) == '{' ? Match(body) : -1;
  if (bodyEnd < 0) return false;
  const bool otherwise = TextAt(bodyEnd, "}else{");
  const int elseEnd = otherwise ? Match(bodyEnd + 5) : -1;
  if (otherwise && elseEnd < 0) return false;
  test.cost = 2;                       // the if and its "{"
  test.falseCost = otherwise ? 2 : 1;  // the if, and the else's "{"
  const size_t at = sub.steps.size();
  sub.steps.push_back(test);
  if (!CompileNativeBlock(body + 1, bodyEnd, sub)) return false;
  NativeStep close1;
  close1.cost = otherwise ? 2 : 1;  // "}", and the else passed over
  const size_t closeAt = sub.steps.size();
  sub.steps.push_back(close1);
  sub.steps[at].next = static_cast<int32_t>(sub.steps.size());
  if (otherwise) {
    if (!CompileNativeBlock(bodyEnd + 6, elseEnd, sub)) return false;
    NativeStep close2;
    close2.cost = 1;
    close2.next = static_cast<int32_t>(sub.steps.size()) + 1;
    sub.steps.push_back(close2);
  }
  sub.steps[closeAt].next = static_cast<int32_t>(sub.steps.size());
  after = (otherwise ? elseEnd : bodyEnd) + 1;
  return true;
}

// Every subroutine a call may reach is the one its name gives now, and
// its statements are still of the kinds they were compiled as.
bool Parser::NativesDeclared(const NativeSub& sub) {
  if (program_->nativeSet != InstalledScriptBuiltins()) return false;
  for (const int32_t index : sub.reach) {
    const NativeSub& callee = program_->natives[static_cast<size_t>(index)];
    const ScriptSymbol* s = FindSymbolNamed(callee.name);
    if (!s || s->type != stSubroutine || s->subStart != callee.formalStart) return false;
  }
  return true;
}

// A compiled expression that calls subroutines: what the calls counted is
// put back when it gives up.
bool Parser::RunCompiledCalls(const CompiledExpression& expression, double& value) {
  Parser& top = *top_;
  const int64_t left = top.budgetLeft_;
  bool done = false;
  if (expression.assign) {
    done = AssignCompiled(expression, value);
  } else {
    done = EvaluateCompiled(program_->operations.data() + expression.first,
                            program_->compiledNames.data() + expression.firstName, value);
  }
  if (!done) top.budgetLeft_ = left;
  return done;
}

// A call with its arguments as evaluated; false where the text is to make
// it (the text frame's symbols would not fit, calls nest too deep, a stop
// or a halt is asked for, or its value would be reported).
bool Parser::CallNative(int index, const double* args, double& result) {
  Parser& top = *top_;
  const NativeSub& sub = program_->natives[static_cast<size_t>(index)];
  const int base = top.nativeDepth_ == 0 ? count_ : top.nativeCount_;
  if (top.nativeDepth_ >= kMaxNativeDepth || base + sub.params >= kMaxSymbols || StackLow(kStackReserve / 4) ||
      (top.flags_.load() & (sfHalted | sfStop | sfError)))
    return false;
  double frame[kMaxParameters];
  std::copy(args, args + sub.params, frame);
  const int savedCount = top.nativeCount_;
  ++top.nativeDepth_;
  top.nativeCount_ = base + sub.params;
  const bool done = RunNative(sub, frame, result);
  --top.nativeDepth_;
  top.nativeCount_ = savedCount;
  return done && result == result;
}

// The steps of a body from its "{" to the return or its closing brace.
bool Parser::RunNative(const NativeSub& sub, double* frame, double& result) {
  Parser& top = *top_;
  const bool counted = top.budget_ > 0;
  const NativeStep* steps = sub.steps.data();
  const CompiledExpression* compiled = program_->compiled.data();
  const CompiledOperation* operations = program_->operations.data();
  const auto evaluate = [&](int32_t expression, double& v) {
    return EvaluateCompiled(operations + compiled[expression].first, nullptr, v, frame) && v == v;
  };
  const auto count = [&](int32_t cost) { return !counted || (top.budgetLeft_ -= cost) >= 0; };
  for (int32_t at = 0;;) {
    const NativeStep& step = steps[at];
    double v = 0;
    switch (step.kind) {
      case nsJump:
        if (!count(step.cost)) return false;
        at = step.next;
        break;
      case nsExpression:
        if (!evaluate(step.expression, v) || !count(step.cost)) return false;
        ++at;
        break;
      case nsIf: {
        if (!evaluate(step.expression, v)) return false;
        const bool taken = v >= 1;
        if (!count(taken ? step.cost : step.falseCost)) return false;
        at = taken ? at + 1 : step.next;
        break;
      }
      case nsReturn:
        if (step.expression >= 0 && !evaluate(step.expression, v)) return false;
        result = v;
        return count(step.cost);
      default: result = 0; return count(step.cost);
    }
  }
}
