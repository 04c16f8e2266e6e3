// The compiled form's evaluation that its runners share, inline: the
// operands and operators evaluated without the stack, and a compiled
// expression run with its store.
#pragma once
#include <cmath>
#include <cstring>
#include "script/parser.h"
#include "script/parser_ops.h"

namespace script_eval {

// An operator whose right operand is a number is laid out as one operation,
// its kind + kImmediate with the number in it.
constexpr int kImmediate = 64;
// In an expression on the stack, an operator whose right operand is a plain
// scalar is laid out as one operation, its kind + kScalarRight with the
// scalar's name in it.
constexpr int kScalarRight = 128;

}  // namespace script_eval

// The element a ckElementAt names: its operand, a number, a scalar or a
// parameter, plus the offset; false for a NaN or a negative index.
__attribute__((always_inline)) inline bool Parser::ElementIndex(const CompiledOperation& operation,
                                                                const CompiledName* names, const double* frame,
                                                                int64_t& element) {
  const int32_t at = static_cast<int32_t>(operation.number);
  const double index = operation.count == ckScalar  ? names[at].symbol->value
                       : operation.count == ckLocal ? frame[at]
                                                    : operation.number;
  if (index != index) return false;
  element = WrapToInt32(operation.offset ? index + operation.offset : index);
  return element >= 0;
}

// An operand that is a number, a scalar, a parameter or an element at one
// of those; false for a NaN, which the text reports.
__attribute__((always_inline)) inline bool Parser::ReadLeaf(const CompiledOperation& operation,
                                                            const CompiledName* names, const double* frame,
                                                            double& value) {
  if (operation.kind == ckScalar) {  // the most common, tested first
    value = names[operation.name].symbol->value;
    return value == value;
  }
  if (operation.kind == ckElementAt) {
    const CompiledName& name = names[operation.name];
    if (name.stamp != program_->runStamp) return ReadElementAt(operation, names, frame, value);
    // an element of an array kept for the loop program running
    int64_t element = 0;
    if (!ElementIndex(operation, names, frame, element) || element >= name.elements) return false;
    const uint8_t* p = name.data + element * name.size;
    if (name.size == 4) {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      value = v;
    } else if (name.size == 8) {
      std::memcpy(&value, p, sizeof value);
    } else {
      value = static_cast<int8_t>(*p);
    }
    return value == value;
  }
  value = operation.kind == ckNumber ? operation.number : frame[operation.name];
  return value == value;
}

// left op right for the operators after the primaries: false where the text
// would report.
__attribute__((always_inline)) inline bool Parser::ApplyBinary(uint8_t kind, double left, double right, double& value) {
  constexpr int kLevel2 = ckLevel2;
  switch (kind) {
    case ckMultiply: value = left * right; return true;
    case ckDivide:
      if (std::fabs(right) < script_ops::kTiny) return false;
      value = left / right;
      return true;
    case ckModulo: {
      if (right != std::trunc(right)) return false;
      const int32_t divisor = WrapToInt32(right);
      if (divisor == 0) return false;
      value = static_cast<double>(static_cast<int64_t>(WrapToInt32(left)) % divisor);
      return true;
    }
    case ckShiftLeft:
    case ckShiftRight: {
      if (right != std::trunc(right)) return false;
      const int32_t count = WrapToInt32(right);
      if (count < 0 || count > 31) return false;
      const int32_t a = WrapToInt32(left);
      value = kind == ckShiftLeft ? static_cast<int32_t>(static_cast<uint32_t>(a) << count) : (a >> count);
      return true;
    }
    // every operator in one jump
    case kLevel2 + script_ops::opAdd: value = script_ops::ApplyLevel2(script_ops::opAdd, left, right); return true;
    case kLevel2 + script_ops::opSub: value = script_ops::ApplyLevel2(script_ops::opSub, left, right); return true;
    case kLevel2 + script_ops::opLess: value = script_ops::ApplyLevel2(script_ops::opLess, left, right); return true;
    case kLevel2 + script_ops::opGreater:
      value = script_ops::ApplyLevel2(script_ops::opGreater, left, right);
      return true;
    case kLevel2 + script_ops::opLessEq:
      value = script_ops::ApplyLevel2(script_ops::opLessEq, left, right);
      return true;
    case kLevel2 + script_ops::opGreaterEq:
      value = script_ops::ApplyLevel2(script_ops::opGreaterEq, left, right);
      return true;
    case kLevel2 + script_ops::opEq: value = script_ops::ApplyLevel2(script_ops::opEq, left, right); return true;
    case kLevel2 + script_ops::opNotEq: value = script_ops::ApplyLevel2(script_ops::opNotEq, left, right); return true;
    case kLevel2 + script_ops::opAnd: value = script_ops::ApplyLevel2(script_ops::opAnd, left, right); return true;
    case kLevel2 + script_ops::opOr: value = script_ops::ApplyLevel2(script_ops::opOr, left, right); return true;
    case kLevel2 + script_ops::opXor: value = script_ops::ApplyLevel2(script_ops::opXor, left, right); return true;
    case kLevel2 + script_ops::opLogAnd:
      value = script_ops::ApplyLevel2(script_ops::opLogAnd, left, right);
      return true;
    case kLevel2 + script_ops::opLogOr: value = script_ops::ApplyLevel2(script_ops::opLogOr, left, right); return true;
    default:
      value = script_ops::ApplyLevel2(static_cast<script_ops::Level2Op>(kind - ckLevel2), left, right);
      return true;
  }
}

// Two operands and an operator.
__attribute__((always_inline)) inline bool Parser::EvaluateTwo(const CompiledOperation* operation,
                                                               const CompiledName* names, const double* frame,
                                                               double& value) {
  double left = 0;
  double right = 0;
  return ReadLeaf(operation[0], names, frame, left) && ReadLeaf(operation[1], names, frame, right) &&
         ApplyBinary(operation[2].kind, left, right, value);
}

// An expression of one operand, or of two and an operator, is evaluated
// without the stack.
__attribute__((always_inline)) inline bool Parser::EvaluateCompiled(const CompiledOperation* operation,
                                                                    const CompiledName* names, double& value,
                                                                    const double* frame) {
  if (operation->shape == 1) return ReadLeaf(*operation, names, frame, value);
  if (operation->shape == 2) return EvaluateTwo(operation, names, frame, value);
  if (operation->shape == 3) {
    double left = 0;
    return ReadLeaf(operation[0], names, frame, left) &&
           ApplyBinary(static_cast<uint8_t>(operation[1].kind - script_eval::kImmediate), left, operation[1].number,
                       value);
  }
  return EvaluateOnStack(operation, names, value, frame);
}

// The value of a compiled expression, its store made; false, nothing
// changed, where the text is to evaluate it.
__attribute__((always_inline)) inline bool Parser::ComputeCompiled(const CompiledExpression& expression,
                                                                   double& value) {
  const CompiledName* names = program_->compiledNames.data() + expression.firstName;
  const CompiledOperation* operations = program_->operations.data() + expression.first;
  switch (expression.mode) {
    case CompiledExpression::cmValue: return EvaluateCompiled(operations, names, value);
    case CompiledExpression::cmBinary: return EvaluateTwo(operations, names, nullptr, value);
    case CompiledExpression::cmCalls: return RunCompiledCalls(expression, value);
    case CompiledExpression::cmPlainStore: {
      // the common case of AssignCompiled: a plain scalar given a value
      ScriptSymbol& s = *names[0].symbol;
      double right = 0;
      if (s.value != s.value || !EvaluateCompiled(operations, names, right)) return false;
      value = StoreScalarAssigned(s, right);
      return true;
    }
    case CompiledExpression::cmElementStore:
      if (names[0].stamp == program_->runStamp) return StoreKeptElement(expression, names, value);
      return AssignCompiled(expression, value);
    case CompiledExpression::cmAssign: return AssignCompiled(expression, value);
    default: return StepCompiled(expression, value);
  }
}

__attribute__((always_inline)) inline bool Parser::ComputeCondition(const CompiledExpression& expression,
                                                                    double& value) {
  const CompiledName* names = program_->compiledNames.data() + expression.firstName;
  const CompiledOperation* operations = program_->operations.data() + expression.first;
  if (expression.mode == CompiledExpression::cmBinary) return EvaluateTwo(operations, names, nullptr, value);
  if (expression.mode == CompiledExpression::cmCalls) return RunCompiledCalls(expression, value);
  return EvaluateCompiled(operations, names, value);
}

// Evaluates a compiled expression, and leaves the cursor after it; false,
// nothing changed, where the text is to evaluate it.
inline bool Parser::RunCompiled(int index, double& value) {
  CompiledExpression& expression = program_->compiled[static_cast<size_t>(index)];
  if (HasError() || (expression.assign && exprDepth_ != 0) || nesting_ + 1 + expression.depth > kMaxNesting ||
      StackLow(static_cast<size_t>(expression.depth) * kStackPerLevel))
    return false;
  if (!LookupValid(expression.generation, expression.count) && !ResolveCompiled(expression)) return false;
  if (!expression.usable) return false;
  const bool done = ComputeCompiled(expression, value);
  if (done) cur_ = expression.end;
  return done;
}
