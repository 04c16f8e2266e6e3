// The operators of expressions as the evaluators share them: packed
// operator codes, the kinds of the additive level and their arithmetic.
#pragma once
#include <cmath>
#include <cstdint>
#include <string_view>
#include "script/parser.h"

namespace script_ops {

constexpr double kTiny = 1e-12;

enum Level2Op {
  opAdd,
  opSub,
  opLess,
  opGreater,
  opLessEq,
  opGreaterEq,
  opEq,
  opNotEq,
  opAnd,
  opOr,
  opXor,
  opLogAnd,
  opLogOr,
  opNone
};

// An operator of up to three characters packed into one number; longer
// ones are kLongOperator.
constexpr uint32_t kLongOperator = 0xFFFFFFFF;
constexpr uint32_t Op(std::string_view text) {
  uint32_t code = 0;
  for (size_t i = 0; i < text.size(); ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return code;
}

inline Level2Op Level2Kind(uint32_t op) {
  switch (op) {
    case Op("+"): return opAdd;
    case Op("-"): return opSub;
    case Op("<"): return opLess;
    case Op(">"): return opGreater;
    case Op("<="): return opLessEq;
    case Op(">="): return opGreaterEq;
    case Op("=="): return opEq;
    case Op("!="): return opNotEq;
    case Op("&"): return opAnd;
    case Op("|"): return opOr;
    case Op("^"): return opXor;
    case Op("&&"): return opLogAnd;
    case Op("||"): return opLogOr;
    default: return opNone;
  }
}

inline bool IsAssignmentOperator(uint32_t op, char last) {
  return last == '=' && op != Op("==") && op != Op("!=") && op != Op("<=") && op != Op(">=");
}

__attribute__((always_inline)) inline double ApplyLevel2(Level2Op op, double l, double r) {
  switch (op) {
    case opAdd: return l + r;
    case opSub: return l - r;
    case opLess: return l >= r ? 0 : 1;
    case opGreater: return l > r ? 1 : 0;
    case opLessEq: return l > r ? 0 : 1;
    case opGreaterEq: return l >= r ? 1 : 0;
    case opEq: return std::fabs(l - r) < kTiny ? 1 : 0;
    case opNotEq: return std::fabs(l - r) > kTiny ? 1 : 0;
    case opAnd: return WrapToInt32(l) & WrapToInt32(r);
    case opOr: return WrapToInt32(l) | WrapToInt32(r);
    case opXor: return WrapToInt32(l) ^ WrapToInt32(r);
    case opLogAnd: return std::fabs(l) > kTiny && std::fabs(r) > kTiny ? 1 : 0;
    case opLogOr: return std::fabs(l) > kTiny || std::fabs(r) > kTiny ? 1 : 0;
    default: return 0;
  }
}

inline bool IsTermOperator(uint32_t op) {
  return op == Op("*") || op == Op("/") || op == Op("%") || op == Op("<<") || op == Op(">>");
}

// current op right for the assignment operators the fast evaluators take;
// false for a division by nothing, which the text reports.
inline bool CombineAssigned(uint32_t op, double current, double right, double& value) {
  switch (op) {
    case Op("+="): value = current + right; break;
    case Op("-="): value = current - right; break;
    case Op("*="): value = current * right; break;
    case Op("/="):
      if (std::fabs(right) < kTiny) return false;
      value = current / right;
      break;
    case Op("&="): value = WrapToInt32(current) & WrapToInt32(right); break;
    case Op("|="): value = WrapToInt32(current) | WrapToInt32(right); break;
    default: value = right; break;
  }
  return true;
}

}  // namespace script_ops
