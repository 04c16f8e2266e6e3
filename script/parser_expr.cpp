// Expressions: assignments, the two operator levels, primaries, variables,
// constants and text arguments.
#include "script/parser.h"
#include "script/parser_ops.h"
#include "script/script_builtins.h"
#include "base/text/datetime.h"
#include <algorithm>
#include <charconv>
#include <string_view>
#include <cmath>
#include <exception>
#include <limits>

using script_ops::ApplyLevel2;
using script_ops::IsAssignmentOperator;
using script_ops::IsTermOperator;
using script_ops::kLongOperator;
using script_ops::kTiny;
using script_ops::Level2Kind;
using script_ops::Level2Op;
using script_ops::Op;
using script_ops::opNone;

namespace {

// Stands for "no value yet": CallBuiltin reports an error for any primary that still holds it at
// the end.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cast keeps a char above 127 from becoming a negative index into CharClasses.
inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

struct Constant {
  const char* name;
  double value;
};
// CallBuiltin searches this table in order, only for names that start with A to Z and only after
// ReadVariable has found no variable, so a script variable hides a constant of the same name. A
// constant with a lower-case first letter would never be found. Times are fractions of a day, so
// HOUR is 1/24.
const Constant kConstants[] = {
    {"TRUE", 1},
    {"FALSE", 0},
    {"NULL", 0},
    {"NUL", 0},
    {"DAY", 1},
    {"HOUR", 1.0 / 24},
    {"MINUTE", 1.0 / 1440},
    {"SECOND", 1.0 / 86400},
    {"SUN", 0},
    {"MON", 1},
    {"TUE", 2},
    {"WED", 3},
    {"THU", 4},
    {"FRI", 5},
    {"SAT", 6},
    {"JAN", 1},
    {"FEB", 2},
    {"MAR", 3},
    {"APR", 4},
    {"MAY", 5},
    {"JUN", 6},
    {"JUL", 7},
    {"AUG", 8},
    {"SEP", 9},
    {"OCT", 10},
    {"NOV", 11},
    {"DEC", 12},
    {"M_E", 2.718281828459045},
    {"M_PI", 3.141592653589793},
    {"ANALOGUE_IN", 0},
    {"ANALOGUE_OUT", 1},
    {"STATE", 2},
    {"DIGITAL_OUT", 3},
    {"DIGITAL_IN", 4},
    {"NODE_VAR", 5},
    {"QELVAR", 6},
};

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 comes out as 0.3. A failed
// conversion gives an empty string.
std::string GeneralText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

}  // namespace

// Counts nested evaluation within one call, and refuses it where the
// thread's stack runs short, so no text can take the evaluator deeper than
// the stack allows.
class Parser::NestGuard {
 public:
  // The count goes up even when the guard refuses, because the destructor takes it down in either
  // case. A caller must test ok() and return at once when it is false.
  explicit NestGuard(Parser& p) : p_(p) {
    ok_ = ++p_.nesting_ <= kMaxNesting && !p_.StackLow();
    if (!ok_) p.ReportError("Expression nesting too deep");
  }
  ~NestGuard() { --p_.nesting_; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  Parser& p_;
  bool ok_;
};

// Reads one bracketed value from "(" to ")". Empty brackets are an error, and the cursor then
// stays where it was. argFlag_ is 1 only while the inside is evaluated; the old value comes back
// afterwards, so nested calls do not disturb each other.
double Parser::ParenArgument() {
  if (At(cur_) != '(' || At(cur_ + 1) == ')') {
    ReportError("Bad syntax");
    return 0;
  }
  ++cur_;
  const uint8_t saved = argFlag_;
  argFlag_ = 1;
  const double v = Expression();
  argFlag_ = saved;
  Accept(')');
  return v;
}

// Tries the compiled form, then the flat form, and reads the text only when both decline. This
// works only because a form that returns false leaves the cursor and the variables as they were,
// so the next one starts from the same state.
double Parser::Expression() {
  double flat = 0;
  if (CompiledExpressionAt(flat)) return flat;
  if (FlatExpressionAt(flat)) return flat;
  return ExpressionText();
}

// Counts exprDepth_ for the time of the call, by a local object so that an exception also takes it
// down again. Depth 1 is the outermost expression, the one place where an assignment is tried.
__attribute__((noinline)) double Parser::ExpressionText() {
  NestGuard guard(*this);
  if (!guard.ok()) return 0;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(exprDepth_);
  // A leading comma is skipped so that a function can read its arguments by calling Expression
  // once for each. FlatExpressionAt allows for the same comma.
  if (At(cur_) == ',') ++cur_;
  // Only the outermost expression catches. An exception from an inner one passes up through the
  // guards, which restore their counters, and becomes a single script error there.
  if (exprDepth_ != 1) return ExpressionBody();
  try {
    return ExpressionBody();
  } catch (const std::exception& e) {
    ReportError(e.what());
    return 0;
  }
}

// At depth 1 a leading name may be the target of an assignment. If Assignment declines, as for
// "a+b" where it has already read the "+", the cursor goes back to the name and Level2 reads it
// all as a value.
double Parser::ExpressionBody() {
  if (exprDepth_ == 1 && Is(At(cur_), ccLetter)) {
    const int nameStart = cur_;
    if (ScriptSymbol* s = FindSymbol()) {
      double value = 0;
      if (Assignment(*s, value)) return value;
      cur_ = nameStart;
    }
  }
  return Level2();
}

// ---------------------------------------------------------------- flat expressions

// The flat expression at pos, read from the text the first time; -2 when
// the text there is none. Parenthesised parts and array elements nest at
// most this deep; deeper text is evaluated by the text's own path.
constexpr int kMaxFlatLevel = 32;

// The flat expression at pos, kept for that position.
int Parser::CompileFlatAt(int pos, int level) {
  Program& program = *program_;
  int32_t& cached = program.names[static_cast<size_t>(pos)].flat;
  // -1 means the position has not been looked at yet. A failure is kept too, as -2, so text that
  // has no flat form is not scanned again on each pass.
  if (cached == -1) {
    const int index = CompileFlat(pos, level);
    program.names[static_cast<size_t>(pos)].flat = index;
    return index;
  }
  return cached;
}

// Returns an index into program.flats, or -2. ReadNumber and ReadOperator work at cur_, so the
// method moves the cursor while it scans and puts it back before it returns. An index is handed
// out rather than a pointer because flats grows during the recursion and may move.
int Parser::CompileFlat(int pos, int level) {
  Program& program = *program_;
  if (level > kMaxFlatLevel) return -2;
  // A part in brackets: a flat expression that is no assignment or step,
  // closed by the given bracket; -1 when there is none.
  const auto part = [&](int from, char close) {
    const char c = At(from);
    // Text that starts with a sign, "!" or "~" is declined, so "(-a)" is left to the text's path.
    if (!Is(c, ccIdent) && c != '.' && c != '(') return -1;
    const int index = CompileFlatAt(from, level + 1);
    if (index < 0) return -1;
    const FlatExpression& inner = program.flats[static_cast<size_t>(index)];
    // Steps and assignments are barred from parts so that evaluating a part stores nothing. The
    // evaluation can then be given up halfway and begun again from the text.
    if (inner.step || inner.assign || At(inner.end) != close) return -1;
    return index;
  };
  if (Is(At(pos), ccLetter)) {
    // name "=" (or "+=" ...) flat expression, taken only where the text
    // would try an assignment (expression depth 1); the name may be an
    // array element of one index.
    const int saved = cur_;
    cur_ = pos + static_cast<int>(IdentAt(pos).size());
    int index = -1;
    if (At(cur_) == '[') {
      index = part(cur_ + 1, ']');
      // -1 marks an index that could not be compiled. No operator is read then, and the scan below
      // meets the same bracket and gives up.
      cur_ = index < 0 ? -1 : program.flats[static_cast<size_t>(index)].end + 1;
    }
    Operator op;
    if (cur_ >= 0 && Is(At(cur_), ccOperator)) op = ReadOperator();
    const int rightPos = cur_;
    cur_ = saved;
    // "<<=" and ">>=" are not among the cases. The scan below rejects them as operators it does
    // not know, and Assignment handles them from the text.
    switch (op.code) {
      case Op("="):
      case Op("+="):
      case Op("-="):
      case Op("*="):
      case Op("/="):
      case Op("&="):
      case Op("|="): {
        if (At(rightPos) == ',') return -2;
        // The right side has to start with an operand, so "x=-1" has no flat form.
        if (!Is(At(rightPos), ccIdent) && At(rightPos) != '.' && At(rightPos) != '(') return -2;
        const int right = CompileFlatAt(rightPos, level + 1);
        if (right < 0) return -2;
        // Taken by value because the push_back below may move flats. The copy also brings the
        // right side's end, which is where the whole assignment ends.
        FlatExpression flat = program.flats[static_cast<size_t>(right)];
        if (flat.step || flat.assign) return -2;
        flat.assign = op.code;
        FlatOperand target;
        target.name = pos;
        target.sub = index;
        // The larger depth is enough, since the index and the right side are evaluated one after
        // the other and not one inside the other.
        if (index >= 0) flat.depth = std::max(flat.depth, program.flats[static_cast<size_t>(index)].depth);
        flat.target = static_cast<int32_t>(program.operands.size());
        program.operands.push_back(target);
        flat.right = right;
        program.flats.push_back(flat);
        return static_cast<int>(program.flats.size()) - 1;
      }
      default: break;
    }
  }
  FlatExpression flat;
  flat.depth = 3;  // Expression, Term, CallBuiltin
  // Gathered locally because bracketed parts add their own operands to program.operands during the
  // scan, while those of one expression must lie side by side for FlatCompute to step through
  // them.
  std::vector<FlatOperand> operands;
  const int saved = cur_;
  int p = pos;
  bool ok = false;
  for (;;) {
    FlatOperand operand;
    const char c = At(p);
    if (Is(c, ccDigit) || c == '.') {
      cur_ = p;
      operand.number = ReadNumber();
      p = cur_;
    } else if (c == '(') {
      // The text evaluates it as an expression of its own, one primary deep.
      operand.sub = part(p + 1, ')');
      if (operand.sub < 0) break;
      const FlatExpression& inner = program.flats[static_cast<size_t>(operand.sub)];
      // The depths of the parts are added even when they stand next to each other, so the sum may
      // be too high but not too low: "(a)+(b)" counts 3+3+3 = 9 where the text nests 6 deep. Too
      // high a count only sends the expression to the text sooner.
      flat.depth += inner.depth;
      p = inner.end + 1;
    } else if (Is(c, ccIdent)) {
      operand.name = p;
      p += static_cast<int>(IdentAt(p).size());
      if (At(p) == '[') {
        operand.sub = part(p + 1, ']');
        if (operand.sub < 0) break;
        const FlatExpression& inner = program.flats[static_cast<size_t>(operand.sub)];
        flat.depth += inner.depth;
        p = inner.end + 1;
        // A second index, or a step on an element, is left to the text.
        if (At(p) == '[' || TextAt(p, "++") || TextAt(p, "--")) break;
      } else {
        const bool step = TextAt(p, "++") || TextAt(p, "--");
        // A step is taken only when it is the whole expression. "i++" is flat, but "2+i++" and
        // "i++*2" are not, because a later operand could fail after the store had been made.
        if (step && operands.empty() && !Is(At(p + 2), ccOperator)) {
          flat.step = At(p) == '+' ? 1 : -1;
          operands.push_back(operand);
          p += 2;
          ok = true;
          break;
        }
        if (step) break;
      }
    } else {
      break;
    }
    if (!Is(At(p), ccOperator)) {
      // The last operand is stored without an operator; FlatCompute stops at an op of 0.
      operands.push_back(operand);
      ok = true;
      break;
    }
    cur_ = p;
    const Operator op = ReadOperator();
    p = cur_;
    // An operator of neither level, such as a stray "=", leaves ok false and so drops the whole
    // expression.
    if (Level2Kind(op.code) == opNone && !IsTermOperator(op.code)) break;
    if (op.code == Op("*")) flat.depth += 2;  // each "*" nests a Term and its primary
    operand.op = op.code;
    operand.term = IsTermOperator(op.code);
    // Stored one higher so that 0 can mean "no level-2 operator"; FlatCompute takes the 1 off
    // again.
    operand.level2 = static_cast<uint8_t>(operand.term ? 0 : Level2Kind(op.code) + 1);
    operands.push_back(operand);
  }
  cur_ = saved;
  if (!ok) return -2;
  flat.end = p;
  // Parts compiled above keep their operands ahead of this one's.
  flat.first = static_cast<int32_t>(program.operands.size());
  program.operands.insert(program.operands.end(), operands.begin(), operands.end());
  program.flats.push_back(flat);
  return static_cast<int>(program.flats.size()) - 1;
}

// What a name of a flat expression gives now: a plain scalar, or for an
// element an array, or none (the text's path then evaluates it). Types
// change only with a change of a slot's shape.
void Parser::ResolveOperand(FlatOperand& operand) {
  const int slot = SymbolSlotAt(operand.name);
  ScriptSymbol* s = slot >= 0 ? &(*table_)[static_cast<size_t>(slot)] : nullptr;
  // A pointer gets no symbol in either case, so the text handles it.
  if (operand.sub >= 0) operand.symbol = s && IsArrayType(s->type) ? s : nullptr;
  else operand.symbol = s && IsScalarType(s->type) && !IsPointer(*s) ? s : nullptr;
  // Noted even when no symbol fits, so that LookupValid can judge the failed lookup later just as
  // it does a good one.
  operand.generation = program_->generation;
  operand.count = count_;
  program_->watched = std::max(program_->watched, count_);
}

// The element an element operand names, where the text's ElementIndex
// would find it without a report.
bool Parser::FlatIndex(FlatOperand& operand, int64_t& element) {
  // Used for the target of an assignment. Both bounds are checked here because the store that
  // follows makes no report. operand.symbol must already be resolved and not null.
  double index = 0;
  if (!FlatCompute(program_->flats[static_cast<size_t>(operand.sub)], index)) return false;
  element = WrapToInt32(index);
  return element >= 0 && element < ElementCount(*operand.symbol);
}

// Unlike FlatIndex this leaves the upper bound to ReadElementInRange. A NaN element also gives
// false, since NaN is not equal to itself. operand.symbol must not be null.
bool Parser::FlatElement(FlatOperand& operand, double& value) {
  double index = 0;
  if (!FlatCompute(program_->flats[static_cast<size_t>(operand.sub)], index)) return false;
  const int64_t element = WrapToInt32(index);
  if (element < 0 || !ReadElementInRange(*operand.symbol, element, value)) return false;
  return value == value;
}

// A level-1 chain from operand i, as Term reads it; i ends at the operand
// whose operator ends the chain.
bool Parser::FlatTerm(FlatOperand* operands, int& i, double& value) { return FlatChain(operands, i, value); }

// "*" takes the rest of the chain as its right side, while the other operators go from left to
// right. 2*7%4 has operands 2, 7 and 4: the inner call gives 7%4 = 3 and the result is 2*3 = 6,
// not 14%4 = 2. The recursion goes through FlatTerm because a function that is always inlined
// cannot be inlined into itself.
__attribute__((always_inline)) inline bool Parser::FlatChain(FlatOperand* operands, int& i, double& value) {
  double v = 0;
  if (!FlatValue(operands[i], v)) return false;
  for (;;) {
    const uint32_t op = operands[i].op;
    if (op == Op("*")) {
      ++i;
      double rest = 0;
      if (!FlatTerm(operands, i, rest)) return false;
      value = v * rest;
      return true;
    }
    if (!operands[i].term) break;
    ++i;
    double right = 0;
    if (!FlatValue(operands[i], right)) return false;
    if (op == Op("/")) {
      // Each false in this chain is a case that Term reports, so the message comes from evaluating
      // the text again.
      if (std::fabs(right) < kTiny) return false;
      v = v / right;
    } else if (op == Op("%")) {
      if (right != std::trunc(right)) return false;
      const int32_t divisor = WrapToInt32(right);
      if (divisor == 0) return false;
      // The 64-bit dividend is needed for -2147483648 % -1, which overflows in 32 bits; here it
      // gives 0.
      v = static_cast<double>(static_cast<int64_t>(WrapToInt32(v)) % divisor);
    } else {
      if (right != std::trunc(right)) return false;
      const int32_t count = WrapToInt32(right);
      if (count < 0 || count > 31) return false;
      const int32_t a = WrapToInt32(v);
      // Shifting left as unsigned avoids signed overflow: 1<<31 gives -2147483648. The right shift
      // works on the signed value and keeps the sign, so -8>>1 is -4.
      v = op == Op("<<") ? static_cast<int32_t>(static_cast<uint32_t>(a) << count) : (a >> count);
    }
  }
  value = v;
  return true;
}

// At the start of Expression: evaluates the flat expression there, if there
// is one and nothing in it needs the text's own evaluation (which then runs
// from the same cursor, as nothing has changed). The nesting the text would
// reach, and its expression depth for assignments, are those of Expression.
bool Parser::FlatExpressionAt(double& value) {
  if (!program_ || HasError()) return false;
  // The comma is stepped over in a local only, so cur_ is still in front of it if the text has to
  // take over.
  const int pos = At(cur_) == ',' ? cur_ + 1 : cur_;
  const char c = At(pos);
  if (!Is(c, ccIdent) && c != '.' && c != '(') return false;
  Program& program = *program_;
  // One entry for each position of the text, made on first use, so that CompileFlatAt can index it
  // by cursor.
  if (program.names.empty()) program.names.resize(static_cast<size_t>(program.length));
  const int index = CompileFlatAt(pos, 0);
  if (index < 0) return false;
  const FlatExpression& flat = program.flats[static_cast<size_t>(index)];
  if (flat.assign) return FlatAssignment(flat, value);
  return FlatEvaluate(flat, value);
}

// target op= right side, as Assignment does it once the right side's value
// is known; the right side is read before anything is stored.
bool Parser::FlatAssignment(const FlatExpression& flat, double& value) {
  // exprDepth_ is still 0 here because only ExpressionText raises it. The nesting allowance is one
  // more than in FlatEvaluate, since the right side is an expression inside the assignment's own.
  if (exprDepth_ != 0 || nesting_ + 2 + flat.depth > kMaxNesting) return false;
  FlatOperand& target = program_->operands[static_cast<size_t>(flat.target)];
  double current = 0;
  int64_t element = 0;
  if (target.sub >= 0) {
    if (!LookupValid(target.generation, target.count)) ResolveOperand(target);
    // A const target gives false, as does an index out of range, before anything has been stored.
    if (!target.symbol || (target.symbol->declFlags & dfConst) || !FlatIndex(target, element)) return false;
    current = ReadElement(*target.symbol, element);
  } else if (!FlatValue(target, current) || (target.symbol->declFlags & dfConst)) {
    return false;
  }
  ScriptSymbol& s = *target.symbol;
  double right = 0;
  // FlatEvaluate moves the cursor to the end of the right side. That is also the end of the
  // assignment, so only the failure below has to undo it.
  const int start = cur_;
  if (!FlatEvaluate(program_->flats[static_cast<size_t>(flat.right)], right)) return false;
  double v = 0;
  if (!script_ops::CombineAssigned(flat.assign, current, right, v)) {
    cur_ = start;  // the text reports the division from the start
    return false;
  }
  value = StoreAssigned(s, target.sub >= 0, element, v);
  return true;
}

// The store of an assignment that makes no report (in range, of a symbol
// that is not const), and the value the assignment gives.
double Parser::StoreAssigned(ScriptSymbol& s, bool isElement, int64_t element, double v) {
  // The result is the value as the element type holds it, not as it was computed: 300 assigned to
  // a char array element gives 300 & 0xFF = 44, and 200 gives -56.
  if (isElement) {
    AssignElement(s, element, v);
    switch (s.type) {
      case stCharArray: return static_cast<int8_t>(static_cast<uint8_t>(WrapToInt32(v) & 0xFF));
      case stBoolArray: return v > kTiny ? 1 : 0;
      case stIntArray: return WrapToInt32(v);
      default: return v;
    }
  }
  return StoreScalarAssigned(s, v);
}

bool Parser::FlatEvaluate(const FlatExpression& flat, double& value) {
  // The nesting the text would reach is checked before any work, so a flat form does not get
  // through where the text would refuse.
  if (nesting_ + 1 + flat.depth > kMaxNesting) return false;
  if (flat.step) return FlatStep(flat, value);
  if (!FlatCompute(flat, value)) return false;
  cur_ = flat.end;
  return true;
}

// name++ or name--: the old value, the new one stored.
bool Parser::FlatStep(const FlatExpression& flat, double& value) {
  FlatOperand* operands = program_->operands.data() + flat.first;
  // FlatValue has to come first, since it is what makes the symbol fit to use. The value it reads
  // is the result; the changed one goes only to the store.
  if (!FlatValue(operands[0], value) || (operands[0].symbol->declFlags & dfConst)) return false;
  cur_ = flat.end;
  StoreScalar(*operands[0].symbol, value + flat.step);
  return true;
}

// The value of a flat expression without a step, the cursor left alone.
bool Parser::FlatCompute(const FlatExpression& flat, double& value) {
  FlatOperand* operands = program_->operands.data() + flat.first;
  int i = 0;
  double v = 0;
  if (!FlatChain(operands, i, v)) return false;
  // Level-2 operators have no precedence among themselves and apply from left to right: 3<2+2 is
  // (3<2)+2 = 2. Each right side is a whole level-1 chain, so "*" and "/" still bind tighter.
  while (operands[i].op != 0) {
    const Level2Op kind = static_cast<Level2Op>(operands[i].level2 - 1);
    ++i;
    double right = 0;
    if (!FlatChain(operands, i, right)) return false;
    v = ApplyLevel2(kind, v, right);
  }
  value = v;
  return true;
}

// Returns true when the text has been dealt with, errors included, and result then holds the value
// or 0. False means this is no assignment; the cursor may have moved by then, and ExpressionBody
// puts it back.
bool Parser::Assignment(ScriptSymbol& s, double& result) {
  const bool pointer = IsPointer(s);
  const bool array = IsArrayType(s.type) || pointer;
  if (!array && !IsScalarType(s.type)) return false;
  SymbolType kind = s.type;  // as an array of its type for pointers
  // Relies on the scalar types and their array types standing in the same order in SymbolType, so
  // that the distance from stChar carries over to stCharArray.
  if (pointer) kind = static_cast<SymbolType>(s.type - stChar + stCharArray);
  int64_t element = 0;
  if (array) {
    if ((kind == stCharArray || kind == stBoolArray) && TextAt(cur_, "[]=")) {
      cur_ += 3;
      result = 0;
      if (At(cur_) == '"') FillRaw(s, ReadRawString());
      else ReportError("bad string assignment");
      return true;
    }
    // Empty brackets without the string form are taken as a finished expression of value 0, and
    // nothing is stored.
    if (TextAt(cur_, "[]")) {
      cur_ += 2;
      result = 0;
      return true;
    }
    if (At(cur_) == '[') {
      element = ElementIndex(s);
      if (HasError()) {
        result = 0;
        return true;
      }
    }
  }
  if (!Is(At(cur_), ccOperator)) return false;
  int which = -1;
  switch (ReadOperator().code) {
    case Op("="): which = 0; break;
    case Op("+="): which = 1; break;
    case Op("-="): which = 2; break;
    case Op("*="): which = 3; break;
    case Op("/="): which = 4; break;
    case Op("&="): which = 5; break;
    case Op("|="): which = 6; break;
    case Op("<<="): which = 7; break;
    case Op(">>="): which = 8; break;
    default: return false;
  }
  // Read before the right side is evaluated, so a change the right side makes to the target does
  // not enter into "+=" and the like. An array named without an index uses element 0.
  const double current = array ? ReadElement(s, element) : s.value;
  // This runs at depth 2 or more, where no assignment is tried, so a=b=2 ends in "Misplaced
  // assignment" from Level2.
  double right = Expression();
  result = 0;
  // An error on the right side leaves the target untouched.
  if (HasError()) return true;
  double value = right;
  switch (which) {
    case 1: value = current + right; break;
    case 2: value = current - right; break;
    case 3: value = current * right; break;
    case 4:
      if (std::fabs(right) < kTiny) {
        ReportError("Divide by Zero error");
        // With 1 as divisor the store below writes back the current value, not an infinity.
        right = 1;
      }
      value = current / right;
      break;
    case 5: value = WrapToInt32(current) & WrapToInt32(right); break;
    case 6: value = WrapToInt32(current) | WrapToInt32(right); break;
    case 7:
    case 8: {
      int count = 0;
      if (!ShiftCount(right, count)) return true;
      const int32_t a = WrapToInt32(current);
      value = which == 7 ? static_cast<int32_t>(static_cast<uint32_t>(a) << count) : (a >> count);
      break;
    }
    default: break;
  }
  AssignElement(s, element, value);
  // The assignment's own value is the one the type can hold, cut down in the same way as in
  // StoreAssigned.
  switch (kind) {
    case stChar:
    case stCharArray: result = static_cast<int8_t>(static_cast<uint8_t>(WrapToInt32(value) & 0xFF)); break;
    case stBoolArray: result = value > kTiny ? 1 : 0; break;
    case stInt:
    case stIntArray: result = WrapToInt32(value); break;
    default: result = value; break;
  }
  return true;
}

// Packs up to three characters into code, the first in the lowest byte, so "+=" is 0x2B + (0x3D <<
// 8) = 0x3D2B. A fourth character turns it into kLongOperator. The cursor always moves past the
// operator, so a caller that does not want it must restore the cursor.
Parser::Operator Parser::ReadOperator() {
  Operator op;
  op.last = At(cur_++);
  op.code = static_cast<uint8_t>(op.last);
  int length = 1;
  while (Is(At(cur_), ccOperator)) {
    const char c = At(cur_);
    // A sign, a prefix ++/--, "!" or "~" starts the operand (a<-1, a&&!b,
    // x=!!y); no operator has them after its first character.
    if (c == '-' || c == '+' || c == '!' || c == '~') break;
    op.code = length < 3 ? op.code | static_cast<uint32_t>(static_cast<uint8_t>(c)) << (8 * length) : kLongOperator;
    op.last = c;
    ++length;
    ++cur_;
  }
  return op;
}

// Term stops in front of an operator that is not its own, which leaves it for this loop. The
// operators then apply strictly from left to right.
double Parser::Level2() {
  double value = Term();
  while (!HasError() && Is(At(cur_), ccOperator)) {
    const Operator op = ReadOperator();
    const Level2Op kind = Level2Kind(op.code);
    if (kind != opNone) {
      const double right = Term();
      if (HasError()) break;
      value = ApplyLevel2(kind, value, right);
      continue;
    }
    if (IsAssignmentOperator(op.code, op.last)) ReportError("Misplaced assignment");
    break;  // any other operator ends the expression
  }
  return value;
}

// False means only that the count is not a whole number. A count outside 0..31 is reported too but
// returns true with count 0, so the caller goes on with a shift that moves nothing.
bool Parser::ShiftCount(double right, int& count) {
  if (right != std::trunc(right)) {
    ReportError("Non integer value");
    return false;
  }
  count = WrapToInt32(right);
  if (count < 0 || count > 31) {
    ReportError("Invalid Shift value want 0..31");
    count = 0;
  }
  return true;
}

double Parser::Term() {
  NestGuard guard(*this);
  if (!guard.ok()) return 0;
  double value = CallBuiltin();
  while (!HasError() && Is(At(cur_), ccOperator)) {
    const int save = cur_;
    const uint32_t op = ReadOperator().code;
    if (op == Op("*")) {
      value = value * Term();  // the rest of the chain: a*b/c is a*(b/c)
      continue;
    }
    if (op != Op("/") && op != Op("%") && op != Op("<<") && op != Op(">>")) {
      // Puts the operator back for Level2, which reads it again.
      cur_ = save;
      break;
    }
    const double right = CallBuiltin();
    if (HasError()) break;
    if (op == Op("/")) {
      // Dividing by 1 after the report keeps the value finite; the loop then ends because of the
      // error.
      value = value / (std::fabs(right) < kTiny ? (ReportError("Divide by Zero error"), 1.0) : right);
    } else if (op == Op("%")) {
      if (right != std::trunc(right)) {
        ReportError("Non integer value");
        break;
      }
      const int32_t divisor = WrapToInt32(right);
      if (divisor == 0) {
        ReportError("Division by zero");
        value = 0;
        break;
      }
      value = static_cast<double>(static_cast<int64_t>(WrapToInt32(value)) % divisor);
    } else {
      int count = 0;
      if (!ShiftCount(right, count)) break;
      const int32_t a = WrapToInt32(value);
      value = op == Op("<<") ? static_cast<int32_t>(static_cast<uint32_t>(a) << count) : (a >> count);
    }
  }
  return value;
}

// Numbers are read from the text once; later passes take the value kept
// for their position.
double Parser::ReadNumber() {
  // Positions outside the program's text have no entry in the table and are read directly.
  if (!program_ || cur_ < 0 || cur_ >= program_->length) return ReadNumberText();
  auto& numbers = program_->numbers;
  if (numbers.empty()) numbers.resize(static_cast<size_t>(program_->length));
  NumberAtom& atom = numbers[static_cast<size_t>(cur_)];
  // A negative length marks a number that has not been read yet. Later reads move the cursor by
  // the kept length and need no parsing.
  if (atom.length < 0) {
    const int start = cur_;
    atom.value = ReadNumberText();
    atom.length = cur_ - start;
    return atom.value;
  }
  cur_ += atom.length;
  return atom.value;
}

double Parser::ReadNumberText() {
  const int start = cur_;
  while (Is(At(cur_), ccDigit)) ++cur_;
  if (At(cur_) == '.') {
    ++cur_;
    while (Is(At(cur_), ccDigit)) ++cur_;
  }
  if (At(cur_) == 'e' || At(cur_) == 'E') {
    int k = cur_ + 1;
    if (At(k) == '+' || At(k) == '-') ++k;
    // The exponent belongs to the number only if a digit follows. In "2e" the number ends after
    // the 2 and the cursor stays on the "e".
    if (Is(At(k), ccDigit)) {
      cur_ = k;
      while (Is(At(cur_), ccDigit)) ++cur_;
    }
  }
  // With the leading 0, ".5" is parsed as "0.5" and a lone "." as "0.", which is 0.
  const std::string span = "0" + std::string(buf_ + start, static_cast<size_t>(cur_ - start));
  double v = 0;
  auto r = std::from_chars(span.data(), span.data() + span.size(), v);
  if (r.ec == std::errc::result_out_of_range) v = span.find("e-") != std::string::npos ? 0.0 : HUGE_VAL;
  return v;
}

// Reads one primary with its prefix signs. A name is tried as a variable, a constant, an intrinsic
// and then a script function, and the first match wins. A name that matches none leaves value at
// NaN, which the end of the method reports.
double Parser::CallBuiltin() {
  NestGuard guard(*this);
  if (!guard.ok()) return 0;
  const char c = At(cur_);
  // A doubled sign is not a sign here but the prefix step that ReadVariable handles. A single sign
  // recurses, so it binds tighter than any operator between operands: -2*3 is (-2)*3.
  if ((c == '-' || c == '+') && At(cur_ + 1) != c) {
    ++cur_;
    const double v = CallBuiltin();
    return c == '-' ? -v : v;
  }
  if (c == '!') {
    ++cur_;
    return std::fabs(CallBuiltin()) < kTiny ? 1 : 0;
  }
  if (c == '~') {
    ++cur_;
    // Works on 32 bits, so ~5 is -6.
    return static_cast<double>(~WrapToInt32(CallBuiltin()));
  }
  if (c == '(') {
    ++cur_;
    const double v = Expression();
    Accept(')');
    return v;
  }
  if (Is(c, ccDigit) || c == '.') return ReadNumber();
  double value = kNaN;
  if (!ReadVariable(value)) {
    const int nameStart = cur_;
    const std::string_view name = IdentAt(cur_);
    if (!name.empty() && !Is(name[0], ccDigit)) {
      // The cursor must be past the name before the call, as the function reads its own arguments
      // from there.
      cur_ = nameStart + static_cast<int>(name.size());
      bool found = false;
      if (name[0] >= 'A' && name[0] <= 'Z') {
        for (const Constant& k : kConstants)
          if (name == k.name) {
            value = k.value;
            found = true;
            break;
          }
      }
      if (!found) {
        if (CallIntrinsic(name, value)) {
          found = true;
        } else if (ScriptFunction call = FindScriptFunction(name)) {
          value = call(*this);
          found = true;
        }
        // A call that failed must not pass on a partial result, so its value is dropped for NaN.
        if (found && HasError()) value = kNaN;
      }
      if (!found) cur_ = nameStart;
    }
  }
  if (std::isnan(value)) ReportError("Invalid numeric result");
  return value;
}

// False means no symbol is named here, and the cursor is back at the start so that CallBuiltin can
// try other meanings of the name. Errors return true.
bool Parser::ReadVariable(double& value) {
  const int save = cur_;
  int pre = 0;
  if (TextAt(cur_, "++")) pre = 1;
  if (TextAt(cur_, "--")) pre = -1;
  if (pre) cur_ += 2;
  ScriptSymbol* s = Is(At(cur_), ccIdent) ? FindSymbol() : nullptr;
  if (!s) {
    if (pre) {
      // "++" or "--" without a variable behind it can mean nothing else, so it gives NaN, which
      // CallBuiltin reports.
      value = kNaN;
      return true;
    }
    cur_ = save;
    return false;
  }
  if (s->type == stSubroutine) {
    value = CallSubroutine(*s);
    return true;
  }
  const bool pointer = IsPointer(*s);
  bool target = false;  // a scalar or an element: increments apply
  int64_t element = 0;
  double v = 0;
  // A pointer followed by an index is read as an array below; without one it gives its own value
  // here.
  if (IsScalarType(s->type) && !(pointer && At(cur_) == '[' && At(cur_ + 1) != ']')) {
    v = s->value;
    target = true;
  } else if (IsArrayType(s->type) || pointer) {
    if (At(cur_) == '[' && At(cur_ + 1) != ']') {
      element = ElementIndex(*s);
      if (HasError()) {
        value = 0;
        return true;
      }
      v = ReadElement(*s, element);
      target = true;
    } else {
      AcceptText("[]");
      ArrayView view;
      // A whole array reads as the handle of its block, or 0 when it has no view, and lastArray_
      // keeps which symbol it was. No step applies, since target stays false.
      v = View(*s, view) ? static_cast<double>(view.block->handle) : 0;
      lastArray_ = s;
    }
  } else {
    value = 0;  // enums, structs and struct arrays read 0
    return true;
  }
  int post = 0;
  // A suffix step is looked for only if there was no prefix one, so a variable changes at most
  // once per read.
  if (!pre && target) {
    if (TextAt(cur_, "++")) post = 1;
    if (TextAt(cur_, "--")) post = -1;
    if (post) cur_ += 2;
  }
  if (target && (pre || post)) {
    const double next = v + (pre ? pre : post);
    AssignElement(*s, element, next);
    // The prefix form gives the new value, the suffix form the old one: with a = 5, ++a gives 6
    // and a++ gives 5, and both leave 6 stored.
    value = pre ? next : v;
  } else {
    value = v;
  }
  return true;
}

std::string Parser::ReadRawString() {
  std::string out;
  if (At(cur_) != '"') return out;
  ++cur_;
  while (cur_ < len_ && buf_[cur_] != '"') {
    // A backslash is kept together with the character after it, so an escaped quote does not end
    // the string. Between the quotes, a\"b comes out unchanged as four characters.
    if (buf_[cur_] == '\\' && cur_ + 1 < len_) out += buf_[cur_++];
    out += buf_[cur_++];
  }
  Accept('"');
  return out;
}

std::string Parser::ReadEscapedString() {
  std::string out;
  if (At(cur_) != '"') return out;
  ++cur_;
  while (cur_ < len_ && buf_[cur_] != '"') {
    const char c = buf_[cur_++];
    // Here the escape is replaced by what EscapeChar makes of it. A backslash that is the last
    // character of the text has nothing after it and is kept as it is.
    if (c == '\\' && cur_ < len_) out += EscapeChar(buf_[cur_++]);
    else out += c;
  }
  Accept('"');
  return out;
}

// Reads one argument of a list as text, and may be called repeatedly along the list. The call that
// meets "(" raises parenDepth_, later ones step over a comma, and the one that finds ")" after its
// argument closes the list.
std::string Parser::TextArgument() {
  if (At(cur_) == '(') {
    ++cur_;
    ++parenDepth_;
  } else if (At(cur_) == ',') {
    ++cur_;
  }
  std::string out;
  const int save = cur_;
  ScriptSymbol* s = nullptr;
  if (At(cur_) == '"') {
    out = ReadEscapedString();
  } else if (MatchWord(cur_, "date_string")) {
    // Eleven is the length of date_string.
    cur_ += 11;
    double t = 0;
    if (AcceptText("()")) {
      // Rounded down to a whole second: times count in days, so the product with 86400 is in
      // seconds.
      t = std::floor(host_->LocalNow() * 86400.0) / 86400.0;
    } else {
      t = ParenArgument();
    }
    out = DateTimeText(t);
  } else if (Is(At(cur_), ccLetter) && (s = FindSymbol()) != nullptr && s->type == stCharArray && At(cur_) != '[') {
    out = ArrayText(*s);
  } else {
    // FindSymbol may have moved the cursor past a name that is no whole char array. It goes back
    // so that the text is read as a number, an indexed char element included.
    cur_ = save;
    out = GeneralText(Expression());
  }
  // The count keeps this from taking a ")" that belongs to an enclosing expression.
  if (parenDepth_ > 0 && At(cur_) == ')') {
    ++cur_;
    --parenDepth_;
  }
  return out;
}
