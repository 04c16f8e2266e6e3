// Compiled expressions: read from the text once into a tree of operations,
// evaluated from the tree ever after.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "script/parser.h"
#include "script/parser_eval.h"
#include "script/parser_ops.h"

using script_ops::ApplyLevel2;
using script_ops::kTiny;
using script_ops::Level2Kind;
using script_ops::Level2Op;
using script_ops::Op;
using script_ops::opNone;

namespace {

inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

constexpr int Level2Code(int base, Level2Op op) { return base + static_cast<int>(op); }

template <Level2Op op>
constexpr int Immediate() {
  return script_eval::kImmediate + Level2Code(0, op);
}

template <Level2Op op>
constexpr int ScalarRight() {
  return script_eval::kScalarRight + Level2Code(0, op);
}

// Primaries nest at most this deep in a compiled expression; deeper text is
// evaluated by the text's own path.
constexpr int kMaxCompiledLevel = 48;
// The tree is evaluated recursively, so a long chain (which the text reads
// in a loop) is left to the text beyond this height.
constexpr int kMaxCompiledHeight = 96;

struct Level {
  int& level;
  explicit Level(int& l) : level(l) { ++level; }
  ~Level() { --level; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
};

// The elements of an array with storage of its own, read and written as
// ReadElementInRange and AssignElement do; data null for any other array.
struct OwnElements {
  uint8_t* data = nullptr;
  int64_t count = 0;
  SymbolType type;
  OwnElements(uint8_t* elements, int64_t n, SymbolType t) : data(elements), count(n), type(t) {}
  explicit OwnElements(const ScriptSymbol& s) : type(s.type) {
    ScriptBlock* block = s.storage.get();
    if (!block) return;
    const int64_t size = Size();
    count = std::max<int64_t>(
        0, std::min<int64_t>(static_cast<int64_t>(s.dim1) * s.dim2, static_cast<int64_t>(block->bytes.size()) / size));
    data = block->bytes.data();
  }
  int64_t Size() const { return type == stIntArray ? 4 : type == stDoubleArray ? 8 : 1; }
  double Read(int64_t element) const {
    const uint8_t* p = data + element * Size();
    if (type == stIntArray) {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    if (type == stDoubleArray) {
      double v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    return static_cast<int8_t>(*p);
  }
  // An int, double or char element; the value the assignment gives.
  double Write(int64_t element, double v) const {
    uint8_t* p = data + element * Size();
    if (type == stCharArray) {
      const uint8_t c = static_cast<uint8_t>(WrapToInt32(v) & 0xFF);
      if (v == v) *p = c;
      return static_cast<int8_t>(c);
    }
    if (type == stIntArray) {
      const int32_t i = WrapToInt32(v);
      if (v == v) std::memcpy(p, &i, sizeof i);
      return i;
    }
    if (v == v) std::memcpy(p, &v, sizeof v);
    return v;
  }
};

}  // namespace

struct Parser::CompileState {
  std::vector<CompiledNode> nodes;
  std::vector<CompiledName> names;
  std::vector<int> heights;                // per node
  int level = 0;                           // of primaries and terms being read
  int index = -1;                          // node of an assignment's element index
  std::vector<std::vector<int>> callArgs;  // per call: its arguments' nodes
  std::vector<int32_t> callees;            // subroutines called
  bool calls = false;
  int Add(const CompiledNode& node) {
    int height = 1;
    if (node.kind == ckCall) {
      // each argument is evaluated above those before it
      const std::vector<int>& args = callArgs[static_cast<size_t>(node.right)];
      for (size_t i = 0; i < args.size(); ++i)
        height = std::max(height, static_cast<int>(i) + heights[static_cast<size_t>(args[i])]);
      return Push(node, height + 1);
    }
    const bool named = node.kind == ckScalar || node.kind == ckElement || node.kind == ckLocal;  // left is a name
    if (!named && node.left >= 0) height = std::max(height, 1 + heights[static_cast<size_t>(node.left)]);
    if (node.right >= 0) height = std::max(height, 1 + heights[static_cast<size_t>(node.right)]);
    return Push(node, height);
  }
  int Push(const CompiledNode& node, int height) {
    if (height > kMaxCompiledHeight) tooHigh = true;
    nodes.push_back(node);
    heights.push_back(height);
    return static_cast<int>(nodes.size()) - 1;
  }
  bool tooHigh = false;
  // The operator that gives the same with its operands the other way round,
  // for operands that are no NaN; 0 for none.
  static uint8_t Swapped(uint8_t kind) {
    if (kind == ckMultiply) return kind;
    if (kind < ckLevel2 || kind >= script_eval::kImmediate) return 0;
    switch (static_cast<Level2Op>(kind - ckLevel2)) {
      case script_ops::opSub: return 0;
      case script_ops::opLess: return Level2Code(ckLevel2, script_ops::opGreater);
      case script_ops::opGreater: return Level2Code(ckLevel2, script_ops::opLess);
      case script_ops::opLessEq: return Level2Code(ckLevel2, script_ops::opGreaterEq);
      case script_ops::opGreaterEq: return Level2Code(ckLevel2, script_ops::opLessEq);
      default: return kind;
    }
  }
  // The operations of the tree from node, in evaluation order.
  void Emit(int index, std::vector<CompiledOperation>& out) const {
    const CompiledNode& node = nodes[static_cast<size_t>(index)];
    CompiledOperation operation;
    operation.kind = node.kind;
    operation.number = node.number;
    switch (node.kind) {
      case ckNumber: break;
      case ckScalar:
      case ckLocal: operation.name = node.left; break;
      case ckCall: {
        const std::vector<int>& args = callArgs[static_cast<size_t>(node.right)];
        for (const int arg : args) Emit(arg, out);
        operation.name = node.left;
        operation.count = static_cast<uint8_t>(args.size());
        break;
      }
      case ckElement: {
        const CompiledNode* subscript = &nodes[static_cast<size_t>(node.right)];
        operation.name = node.left;
        const auto leaf = [&](const CompiledNode* n) {
          return n->kind == ckNumber || n->kind == ckScalar || n->kind == ckLocal;
        };
        // name[operand] or name[operand + number]: the index read with the element
        const bool add = subscript->kind == Level2Code(ckLevel2, script_ops::opAdd);
        const bool sub = subscript->kind == Level2Code(ckLevel2, script_ops::opSub);
        if ((add || sub) && leaf(&nodes[static_cast<size_t>(subscript->left)]) &&
            nodes[static_cast<size_t>(subscript->right)].kind == ckNumber) {
          const double number = nodes[static_cast<size_t>(subscript->right)].number;
          if (number == std::trunc(number) && std::fabs(number) <= 100) {
            operation.offset = static_cast<int8_t>(add ? number : -number);
            subscript = &nodes[static_cast<size_t>(subscript->left)];
          }
        }
        if (leaf(subscript)) {
          operation.kind = ckElementAt;
          operation.count = subscript->kind;
          operation.number = subscript->kind == ckNumber ? subscript->number : subscript->left;
        } else {
          operation.offset = 0;
          Emit(node.right, out);
        }
        break;
      }
      case ckNegate:
      case ckNot:
      case ckComplement: Emit(node.left, out); break;
      default: {
        const CompiledNode& left = nodes[static_cast<size_t>(node.left)];
        const CompiledNode& right = nodes[static_cast<size_t>(node.right)];
        const bool rightOperator = right.kind >= ckNegate && right.kind != ckLocal && right.kind != ckElementAt &&
                                   right.kind != ckCall && right.kind != ckEnd;
        const uint8_t swapped = Swapped(node.kind);
        if (left.kind == ckScalar && rightOperator && swapped && !calls) {
          // scalar op (...) as (...) op' scalar, one operation fewer; the
          // stack gives up on a NaN left of a comparison, where the swap
          // would differ
          Emit(node.right, out);
          operation.kind = static_cast<uint8_t>(swapped + script_eval::kScalarRight);
          operation.name = left.left;
          break;
        }
        Emit(node.left, out);
        if (right.kind == ckNumber) {
          operation.kind = static_cast<uint8_t>(node.kind + script_eval::kImmediate);
          operation.number = right.number;
          // a divisor that can make no report
          if (node.kind == ckModulo && right.number == std::trunc(right.number) && WrapToInt32(right.number) != 0) {
            operation.count = 1;
            operation.name = WrapToInt32(right.number);
          }
        } else {
          Emit(node.right, out);
        }
        break;
      }
    }
    out.push_back(operation);
  }
  int Unary(CompiledKind kind, int child) {
    CompiledNode node;
    node.kind = kind;
    node.left = child;
    return Add(node);
  }
  int Binary(int kind, int left, int right) {
    CompiledNode node;
    node.kind = static_cast<uint8_t>(kind);
    node.left = left;
    node.right = right;
    return Add(node);
  }
};

// Marks the operations from first to their end as one operand, or two and
// an operator, which are evaluated without the stack.
void Parser::MarkShape(std::vector<CompiledOperation>& operations, size_t first) {
  const auto leaf = [&](size_t i) {
    const uint8_t kind = operations[i].kind;
    return kind == ckNumber || kind == ckScalar || kind == ckLocal || kind == ckElementAt;
  };
  const size_t length = operations.size() - first;
  if (length == 2 && leaf(first)) {
    operations[first].shape = 1;
  } else if (length == 4 && leaf(first) && leaf(first + 1) && operations[first + 2].kind >= ckMultiply &&
             operations[first + 2].kind != ckLocal && operations[first + 2].kind != ckCall &&
             operations[first + 2].kind != ckEnd && operations[first + 2].kind < script_eval::kImmediate) {
    operations[first].shape = 2;
  } else if (length == 3 && leaf(first) && operations[first + 1].kind >= script_eval::kImmediate &&
             operations[first + 1].kind < script_eval::kScalarRight) {
    operations[first].shape = 3;
  } else {
    // on the stack: a scalar and the operator after it made one
    size_t to = first;
    for (size_t from = first; from < operations.size(); ++from, ++to) {
      CompiledOperation operation = operations[from];
      const uint8_t next = from + 1 < operations.size() ? operations[from + 1].kind : uint8_t{ckEnd};
      if (operation.kind == ckScalar && from > first &&
          ((next >= ckMultiply && next <= ckShiftRight) || (next >= ckLevel2 && next < script_eval::kImmediate))) {
        operation.kind = static_cast<uint8_t>(next + script_eval::kScalarRight);
        ++from;
      }
      operations[to] = operation;
    }
    operations.resize(to);
  }
}

// The operator at pos as ReadOperator reads it; after is set to the
// position after it.
Parser::Operator Parser::OperatorAt(int pos, int& after) {
  const int saved = cur_;
  cur_ = pos;
  const Operator op = ReadOperator();
  after = cur_;
  cur_ = saved;
  return op;
}

// The operand after an operator, a term or a primary; most keeps the
// deepest nesting it needs.
int Parser::CompileOperand(CompileState& state, int& pos, int& most, bool term) {
  int depth = 0;
  const int node = term ? CompileTerm(state, pos, depth) : CompilePrimary(state, pos, depth);
  most = std::max(most, depth);
  return node;
}

// A level-2 chain of terms, as Level2 reads it; -1 where the text would do
// anything but evaluate it (a misplaced assignment, an operator that ends
// the expression).
int Parser::CompileLevel2(CompileState& state, int& pos, int& depth) {
  int termDepth = 0;
  int node = CompileTerm(state, pos, termDepth);
  if (node < 0) return -1;
  int most = termDepth;
  while (Is(At(pos), ccOperator)) {
    int after = 0;
    const Operator op = OperatorAt(pos, after);
    const Level2Op kind = Level2Kind(op.code);
    if (kind == opNone) return -1;
    pos = after;
    const int right = CompileOperand(state, pos, most, true);
    if (right < 0) return -1;
    node = state.Binary(Level2Code(ckLevel2, kind), node, right);
  }
  depth = 1 + most;  // ExpressionText
  return node;
}

// A term as Term reads it: a*b/c is a*(b/c).
int Parser::CompileTerm(CompileState& state, int& pos, int& depth) {
  if (state.level >= kMaxCompiledLevel) return -1;
  const Level level(state.level);
  int most = 0;
  int node = CompilePrimary(state, pos, most);
  if (node < 0) return -1;
  while (Is(At(pos), ccOperator)) {
    int after = 0;
    const uint32_t op = OperatorAt(pos, after).code;
    if (op == Op("*")) {
      pos = after;
      const int rest = CompileOperand(state, pos, most, true);
      if (rest < 0) return -1;
      node = state.Binary(ckMultiply, node, rest);
      break;  // the rest of the chain ended where Term would end
    }
    CompiledKind kind;
    if (op == Op("/")) kind = ckDivide;
    else if (op == Op("%")) kind = ckModulo;
    else if (op == Op("<<")) kind = ckShiftLeft;
    else if (op == Op(">>")) kind = ckShiftRight;
    else break;
    pos = after;
    const int right = CompileOperand(state, pos, most, false);
    if (right < 0) return -1;
    node = state.Binary(kind, node, right);
  }
  depth = 1 + most;  // Term
  return node;
}

// A primary as CallBuiltin reads it: signs, "!", "~", a part in brackets, a
// number, or a name of a variable or of an array's element.
int Parser::CompilePrimary(CompileState& state, int& pos, int& depth) {
  if (state.level >= kMaxCompiledLevel) return -1;
  const Level level(state.level);
  const char c = At(pos);
  int inner = 0;
  int node = -1;
  if ((c == '-' || c == '+') && At(pos + 1) != c) {
    ++pos;
    node = CompilePrimary(state, pos, inner);
    if (node >= 0 && c == '-') node = state.Unary(ckNegate, node);
  } else if (c == '!' || c == '~') {
    ++pos;
    node = CompilePrimary(state, pos, inner);
    if (node >= 0) node = state.Unary(c == '!' ? ckNot : ckComplement, node);
  } else if (c == '(') {
    ++pos;
    if (At(pos) == ',') return -1;
    node = CompileLevel2(state, pos, inner);
    if (node < 0 || At(pos) != ')') return -1;
    ++pos;
  } else if (Is(c, ccDigit) || c == '.') {
    const int saved = cur_;
    cur_ = pos;
    CompiledNode number;
    number.number = ReadNumber();
    pos = cur_;
    cur_ = saved;
    node = state.Add(number);
  } else if (Is(c, ccIdent)) {
    node = CompileName(state, pos, inner);
  }
  if (node < 0) return -1;
  depth = 1 + inner;  // CallBuiltin
  return node;
}

// A name that must give a plain scalar, or name[index] an array's element;
// calls, steps, references and second indexes are the text's.
int Parser::CompileName(CompileState& state, int& pos, int& depth) {
  const std::string_view ident = IdentAt(pos);
  const int length = static_cast<int>(ident.size());
  if (length == 0 || length > kMaxNameLength) return -1;
  int p = pos + length;
  if (At(p) == '(') return CompileCall(state, pos, depth);
  if (nativeFormals_) return CompileParameter(state, pos);
  CompiledName name;
  name.pos = pos;
  CompiledNode node;
  node.kind = ckScalar;
  if (At(p) == '[') {
    if (At(p + 1) == ']') return -1;
    p += 1;
    int inner = 0;
    node.right = CompileLevel2(state, p, inner);
    if (node.right < 0 || At(p) != ']') return -1;
    ++p;
    if (At(p) == '[') return -1;
    node.kind = ckElement;
    name.array = true;
    depth = inner;
  }
  if (At(p) == '(' || TextAt(p, "++") || TextAt(p, "--")) return -1;
  node.left = static_cast<int32_t>(state.names.size());
  state.names.push_back(name);
  pos = p;
  return state.Add(node);
}

// A parameter of the subroutine being compiled to run natively: its frame
// slot; -1 for any other name.
int Parser::CompileParameter(CompileState& state, int& pos) {
  const std::string_view ident = IdentAt(pos);
  const int p = pos + static_cast<int>(ident.size());
  if (At(p) == '[' || TextAt(p, "++") || TextAt(p, "--")) return -1;
  const std::vector<Formal>& formals = nativeFormals_->items;
  // The last parameter of the name, as the text finds the newest symbol.
  for (size_t i = formals.size(); i-- > 0;) {
    if (ident != std::string_view(buf_ + formals[i].namePos, static_cast<size_t>(formals[i].nameLength))) continue;
    CompiledNode node;
    node.kind = ckLocal;
    node.left = static_cast<int32_t>(i);
    pos = p;
    return state.Add(node);
  }
  return -1;
}

// name(arguments), a call of a subroutine that runs natively, its
// arguments bound by position; -1 for any other call.
int Parser::CompileCall(CompileState& state, int& pos, int& depth) {
  const std::string_view ident = IdentAt(pos);
  const auto found = program_->nativeNames.find(ident);
  if (found == program_->nativeNames.end()) return -1;
  const int32_t native = found->second;
  const NativeSub& sub = program_->natives[static_cast<size_t>(native)];
  if (!nativeFormals_ && !sub.ok) return -1;
  int p = pos + static_cast<int>(ident.size()) + 1;
  std::vector<int> args;
  int most = 0;
  if (sub.params == 0) {
    if (At(p) != ')') return -1;
  } else {
    for (int i = 0; i < sub.params; ++i) {
      int inner = 0;
      const int arg = CompileLevel2(state, p, inner);
      if (arg < 0 || At(p) != (i + 1 < sub.params ? ',' : ')')) return -1;
      ++p;
      args.push_back(arg);
      most = std::max(most, inner);
    }
    --p;
  }
  if (!nativeFormals_) {
    CompiledName name;
    name.pos = pos;
    name.native = native;
    state.names.push_back(name);
  }
  state.callees.push_back(native);
  state.calls = true;
  CompiledNode node;
  node.kind = ckCall;
  node.left = native;
  node.right = static_cast<int32_t>(state.callArgs.size());
  state.callArgs.push_back(std::move(args));
  pos = p + 1;
  depth = 1 + most;  // the arguments as Expression reads them
  return state.Add(node);
}

// name op= right side, or name[index] op= right side, where the text takes
// an assignment; -1 when the text at pos is no such assignment.
int Parser::CompileAssignment(CompileState& state, int pos, CompiledExpression& expression) {
  if (!Is(At(pos), ccLetter)) return -1;
  const int length = static_cast<int>(IdentAt(pos).size());
  if (length > kMaxNameLength) return -1;
  CompiledName target;
  target.pos = pos;
  state.names.push_back(target);
  int p = pos + length;
  int depth = 0;
  if (At(p) == '[') {
    if (At(p + 1) == ']') return -1;
    ++p;
    state.index = CompileLevel2(state, p, depth);
    if (state.index < 0 || At(p) != ']') return -1;
    ++p;
    state.names[0].array = true;
  }
  if (!Is(At(p), ccOperator)) return -1;
  const uint32_t op = OperatorAt(p, p).code;
  switch (op) {
    case Op("="):
    case Op("+="):
    case Op("-="):
    case Op("*="):
    case Op("/="):
    case Op("&="):
    case Op("|="): break;
    default: return -1;
  }
  if (At(p) == ',') return -1;
  int rightDepth = 0;
  const int right = CompileLevel2(state, p, rightDepth);
  if (right < 0) return -1;
  expression.assign = op;
  expression.end = p;
  expression.depth = 1 + std::max(depth, rightDepth);
  return right;
}

// The compiled expression at pos, made from the text the first time; -1
// when the text there has none.
int Parser::CompileExpressionAt(int pos) {
  Program& program = *program_;
  CompileState state;
  CompiledExpression expression;
  const int saved = cur_;
  int root = CompileAssignment(state, pos, expression);
  if (root < 0) {
    state = CompileState();
    expression = CompiledExpression();
    int p = pos;
    const int length = Is(At(p), ccIdent) && !Is(At(p), ccDigit) ? static_cast<int>(IdentAt(p).size()) : 0;
    const int stepAt = p + length;
    if (length > 0 && length <= kMaxNameLength && (TextAt(stepAt, "++") || TextAt(stepAt, "--")) &&
        !Is(At(stepAt + 2), ccOperator)) {
      // name++ or name--, the whole expression
      CompiledName name;
      name.pos = p;
      state.names.push_back(name);
      CompiledNode node;
      node.kind = ckScalar;
      node.left = 0;
      root = state.Add(node);
      expression.step = At(stepAt) == '+' ? 1 : -1;
      expression.end = stepAt + 2;
      expression.depth = 3;
    } else {
      root = CompileLevel2(state, p, expression.depth);
      expression.end = p;
      // At the start of a statement or condition the text reads name[index]
      // as a possible target and, finding no assignment, reads it again: an
      // index with calls would be run twice there, so the text keeps it.
      if (root >= 0 && state.calls && length > 0 && At(pos + length) == '[') root = -1;
    }
  }
  cur_ = saved;
  if (root < 0 || state.tooHigh) return -1;
  // The expression (or the right side) first, then the target's index.
  std::vector<CompiledOperation> operations;
  state.Emit(root, operations);
  operations.emplace_back();
  MarkShape(operations, 0);
  if (state.index >= 0) {
    expression.index = static_cast<int32_t>(operations.size());
    state.Emit(state.index, operations);
    operations.emplace_back();
    MarkShape(operations, static_cast<size_t>(expression.index));
  }
  const int32_t base = static_cast<int32_t>(program.operations.size());
  expression.first += base;
  if (expression.index >= 0) expression.index += base;
  expression.calls = state.calls;
  const bool plain = expression.assign == Op("=");
  expression.mode = expression.calls           ? CompiledExpression::cmCalls
                    : plain && state.index < 0 ? CompiledExpression::cmPlainStore
                    : plain                    ? CompiledExpression::cmElementStore
                    : expression.assign        ? CompiledExpression::cmAssign
                    : expression.step          ? CompiledExpression::cmStep
                    : operations[0].shape == 2 ? CompiledExpression::cmBinary
                                               : CompiledExpression::cmValue;
  expression.firstName = static_cast<int32_t>(program.compiledNames.size());
  expression.nameCount = static_cast<int32_t>(state.names.size());
  program.operations.insert(program.operations.end(), operations.begin(), operations.end());
  program.compiledNames.insert(program.compiledNames.end(), state.names.begin(), state.names.end());
  program.compiled.push_back(expression);
  program.calleesOfLast = std::move(state.callees);
  return static_cast<int>(program.compiled.size()) - 1;
}

// The symbols the names give now; false when one gives no symbol of the
// kind wanted, or an assignment's target is const.
bool Parser::ResolveCompiled(CompiledExpression& expression) {
  Program& program = *program_;
  expression.generation = program.generation;
  expression.count = count_;
  program.watched = std::max(program.watched, count_);
  expression.usable = true;
  CompiledName* names = program.compiledNames.data() + expression.firstName;
  for (int i = 0; i < expression.nameCount; ++i) {
    CompiledName& name = names[i];
    const int slot = SymbolSlotAt(name.pos);
    ScriptSymbol* s = slot >= 0 ? &(*table_)[static_cast<size_t>(slot)] : nullptr;
    bool fits = false;
    if (name.native >= 0) {
      const NativeSub& sub = program.natives[static_cast<size_t>(name.native)];
      fits = s && s->type == stSubroutine && s->subStart == sub.formalStart && NativesDeclared(sub);
    } else {
      fits = s && (name.array ? IsArrayType(s->type) : IsScalarType(s->type) && !IsPointer(*s));
    }
    name.symbol = fits ? s : nullptr;
    if (!fits) expression.usable = false;
  }
  if (expression.usable && (expression.assign || expression.step) && (names[0].symbol->declFlags & dfConst))
    expression.usable = false;
  return expression.usable;
}

namespace {

template <Level2Op op>
__attribute__((always_inline)) inline void ApplyOnStack(double* stack, int& top) {
  const double right = stack[top--];
  stack[top] = ApplyLevel2(op, stack[top], right);
}

}  // namespace

// The operations from the given one to their end, on a stack of values.
bool Parser::EvaluateOnStack(const CompiledOperation* operation, const CompiledName* names, double& value,
                             const double* frame) {
  double stack[kMaxCompiledHeight + 2];
  int top = -1;
  for (;; ++operation) {
    switch (operation->kind) {
      case ckNumber: stack[++top] = operation->number; break;
      case ckScalar: {
        const double v = names[operation->name].symbol->value;
        if (v != v) return false;  // a NaN read is reported by the text
        stack[++top] = v;
        break;
      }
      case ckElementAt:
        if (!ReadLeaf(*operation, names, frame, stack[++top])) return false;
        break;
      case ckElement: {
        const int64_t element = WrapToInt32(stack[top]);
        if (element < 0 || !ReadNamedElement(names[operation->name], element, stack[top])) return false;
        break;
      }
      case ckLocal: {
        const double v = frame[operation->name];
        if (v != v) return false;
        stack[++top] = v;
        break;
      }
      case ckCall: {
        top -= operation->count;
        if (!CallNative(operation->name, stack + top + 1, stack[top + 1])) return false;
        ++top;
        break;
      }
      case ckNegate: stack[top] = -stack[top]; break;
      case ckNot: stack[top] = std::fabs(stack[top]) < kTiny ? 1 : 0; break;
      case ckComplement: stack[top] = static_cast<double>(~WrapToInt32(stack[top])); break;
      case ckMultiply:
        --top;
        stack[top] = stack[top] * stack[top + 1];
        break;
      case ckDivide:
      case ckModulo:
      case ckShiftLeft:
      case ckShiftRight: {
        const double right = stack[top--];
        if (!ApplyBinary(operation->kind, stack[top], right, stack[top])) return false;
        break;
      }
      case ckEnd: value = stack[0]; return true;
      case Level2Code(ckLevel2, script_ops::opAdd): ApplyOnStack<script_ops::opAdd>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opSub): ApplyOnStack<script_ops::opSub>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opLess): ApplyOnStack<script_ops::opLess>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opGreater): ApplyOnStack<script_ops::opGreater>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opLessEq): ApplyOnStack<script_ops::opLessEq>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opGreaterEq): ApplyOnStack<script_ops::opGreaterEq>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opEq): ApplyOnStack<script_ops::opEq>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opNotEq): ApplyOnStack<script_ops::opNotEq>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opAnd): ApplyOnStack<script_ops::opAnd>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opOr): ApplyOnStack<script_ops::opOr>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opXor): ApplyOnStack<script_ops::opXor>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opLogAnd): ApplyOnStack<script_ops::opLogAnd>(stack, top); break;
      case Level2Code(ckLevel2, script_ops::opLogOr): ApplyOnStack<script_ops::opLogOr>(stack, top); break;
      case script_eval::kImmediate + ckMultiply: stack[top] *= operation->number; break;
      case script_eval::kImmediate + ckModulo:
        if (operation->count) {
          stack[top] = static_cast<double>(static_cast<int64_t>(WrapToInt32(stack[top])) % operation->name);
        } else if (!ApplyBinary(ckModulo, stack[top], operation->number, stack[top])) {
          return false;
        }
        break;
      case Immediate<script_ops::opAdd>() + ckLevel2: stack[top] += operation->number; break;
      case Immediate<script_ops::opSub>() + ckLevel2: stack[top] -= operation->number; break;
      case Immediate<script_ops::opLess>() + ckLevel2:
        stack[top] = ApplyLevel2(script_ops::opLess, stack[top], operation->number);
        break;
      case Immediate<script_ops::opGreater>() + ckLevel2:
        stack[top] = ApplyLevel2(script_ops::opGreater, stack[top], operation->number);
        break;
      case ScalarRight<script_ops::opAdd>() + ckLevel2: {
        const double v = names[operation->name].symbol->value;
        if (v != v) return false;
        stack[top] = ApplyLevel2(script_ops::opAdd, stack[top], v);
        break;
      }
      case ScalarRight<script_ops::opSub>() + ckLevel2: {
        const double v = names[operation->name].symbol->value;
        if (v != v) return false;
        stack[top] = ApplyLevel2(script_ops::opSub, stack[top], v);
        break;
      }
      case ScalarRight<script_ops::opLess>() + ckLevel2: {
        const double v = names[operation->name].symbol->value;
        if (v != v || stack[top] != stack[top]) return false;
        stack[top] = ApplyLevel2(script_ops::opLess, stack[top], v);
        break;
      }
      case ScalarRight<script_ops::opGreater>() + ckLevel2: {
        const double v = names[operation->name].symbol->value;
        if (v != v || stack[top] != stack[top]) return false;
        stack[top] = ApplyLevel2(script_ops::opGreater, stack[top], v);
        break;
      }
      default: {
        double right = operation->number;
        uint8_t kind = static_cast<uint8_t>(operation->kind - script_eval::kImmediate);
        if (operation->kind >= script_eval::kScalarRight) {
          right = names[operation->name].symbol->value;
          if (right != right || stack[top] != stack[top]) return false;
          kind = static_cast<uint8_t>(operation->kind - script_eval::kScalarRight);
        }
        if (!ApplyBinary(kind, stack[top], right, stack[top])) return false;
        break;
      }
    }
  }
}

// name[element], element >= 0, from the elements kept for the loop program
// running or else the array's; false where the text reports.
bool Parser::ReadNamedElement(const CompiledName& name, int64_t element, double& value) {
  const ScriptSymbol& s = *name.symbol;
  const OwnElements own =
      name.stamp == program_->runStamp ? OwnElements(name.data, name.elements, s.type) : OwnElements(s);
  if (own.data) {
    if (element >= own.count) return false;
    value = own.Read(element);
  } else if (!ReadElementInRange(s, element, value)) {
    return false;
  }
  return value == value;
}

// name[operand], the operand a number, a scalar or a parameter, as
// ckElement reads it.
bool Parser::ReadElementAt(const CompiledOperation& operation, const CompiledName* names, const double* frame,
                           double& value) {
  int64_t element = 0;
  return ElementIndex(operation, names, frame, element) && ReadNamedElement(names[operation.name], element, value);
}

// name[index] = value into an int, double or char array kept for the loop
// program running, as AssignCompiled stores it.
bool Parser::StoreKeptElement(const CompiledExpression& expression, const CompiledName* names, double& value) {
  const CompiledName& target = names[0];
  const ScriptSymbol& s = *target.symbol;
  if (s.type == stBoolArray || (s.declFlags & dfUnsigned)) return AssignCompiled(expression, value);
  const CompiledOperation* operations = program_->operations.data();
  double at = 0;
  double right = 0;
  if (!EvaluateCompiled(operations + expression.index, names, at)) return false;
  const int64_t element = WrapToInt32(at);
  if (element < 0 || element >= target.elements || !EvaluateCompiled(operations + expression.first, names, right))
    return false;
  value = OwnElements(target.data, target.elements, s.type).Write(element, right);
  return true;
}

// Keeps the elements of the expression's arrays for the loop program about
// to run, in which no array is declared again. Only an array with elements
// of its own is stamped, so the stamp alone says the elements are kept.
void Parser::KeepElements(const CompiledExpression& expression) {
  CompiledName* names = program_->compiledNames.data() + expression.firstName;
  for (int i = 0; i < expression.nameCount; ++i) {
    CompiledName& name = names[i];
    if (!name.array || !name.symbol) continue;
    const OwnElements own(*name.symbol);
    if (!own.data) continue;
    name.data = own.data;
    name.elements = own.count;
    name.size = static_cast<uint8_t>(own.Size());
    name.stamp = program_->runStamp;
  }
}

// target op= right side: the index and the right side are evaluated before
// anything is stored, as Assignment does.
bool Parser::AssignCompiled(const CompiledExpression& expression, double& value) {
  const CompiledOperation* operations = program_->operations.data();
  const CompiledName* names = program_->compiledNames.data() + expression.firstName;
  ScriptSymbol& s = *names[0].symbol;
  int64_t element = 0;
  double current = 0;
  if (expression.index >= 0) {
    double at = 0;
    if (!EvaluateCompiled(operations + expression.index, names, at)) return false;
    element = WrapToInt32(at);
    const OwnElements own =
        names[0].stamp == program_->runStamp ? OwnElements(names[0].data, names[0].elements, s.type) : OwnElements(s);
    if (element < 0 || element >= (own.data ? own.count : ElementCount(s))) return false;
    if (own.data && (s.type == stIntArray || s.type == stDoubleArray || s.type == stCharArray) &&
        !(s.declFlags & dfUnsigned)) {
      // the store AssignElement makes, and the value StoreAssigned gives
      double right = 0;
      double v = 0;
      if (!EvaluateCompiled(operations + expression.first, names, right)) return false;
      if (expression.assign == script_ops::Op("=")) {
        v = right;
      } else if (!script_ops::CombineAssigned(expression.assign, own.Read(element), right, v)) {
        return false;
      }
      value = own.Write(element, v);
      return true;
    }
    current = own.data ? own.Read(element) : ReadElement(s, element);
  } else {
    current = s.value;
    if (current != current) return false;
  }
  double right = 0;
  if (!EvaluateCompiled(operations + expression.first, names, right)) return false;
  double v = 0;
  if (!script_ops::CombineAssigned(expression.assign, current, right, v)) return false;
  value = StoreAssigned(s, expression.index >= 0, element, v);
  return true;
}

// At the start of Expression: the compiled expression at the cursor, when
// there is one and it answers as the text would; the cursor is then left
// after it.
bool Parser::CompiledExpressionAt(double& value) {
  if (!top_->compiled_ || !program_) return false;
  const int pos = At(cur_) == ',' ? cur_ + 1 : cur_;
  const int index = CompiledIndexAt(pos);
  return index >= 0 && RunCompiled(index, value);
}

// The compiled expression at pos (compiled the first time it is asked
// for); -1 when there is none.
int Parser::CompiledIndexAt(int pos) {
  if (pos < 0 || pos >= program_->length) return -1;
  Program& program = *program_;
  if (program.compiledAt.empty()) program.compiledAt.assign(static_cast<size_t>(program.length), 0);
  int32_t& at = program.compiledAt[static_cast<size_t>(pos)];
  if (at == 0) {
    const int index = CompileExpressionAt(pos);
    at = index >= 0 ? index + 1 : -1;
  }
  return at > 0 ? at - 1 : -1;
}
