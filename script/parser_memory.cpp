// The memory built-ins a script calls like functions: malloc, calloc, new and
// sizeof, and the dispatch to them.
#include "script/parser.h"

#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Size in bytes, with the dimensions multiplied in 64 bits: an int array of 3 by 4 gives 4 * 12 =
// 48. A type not listed gives 0.
int64_t SizeOfSymbol(const ScriptSymbol& s) {
  const int64_t n = static_cast<int64_t>(s.dim1) * s.dim2;
  switch (s.type) {
    case stChar:
    case stBool: return 1;
    case stInt: return 4;
    case stDouble: return 8;
    case stCharArray:
    case stBoolArray: return n;
    case stIntArray: return 4 * n;
    case stDoubleArray: return 8 * n;
    case stStruct: return Parser::kStructRecordSize;
    case stStructArray: return Parser::kStructRecordSize * n;
    default: return 0;
  }
}

}  // namespace

// True means only that the name was one of these four; the call may still have reported an error,
// so HasError() tells whether value counts. For another name, value and the cursor are left
// untouched.
bool Parser::CallIntrinsic(std::string_view name, double& value) {
  if (name == "malloc") {
    value = BiMalloc();
  } else if (name == "calloc") {
    value = BiCalloc();
  } else if (name == "new") {
    value = BiNew();
  } else if (name == "sizeof") {
    value = BiSizeof();
  } else {
    return false;
  }
  return true;
}

double Parser::BiMalloc() {
  const double n = ParenArgument();
  if (HasError()) return kNaN;
  return static_cast<double>(NewBlock(WrapToInt32(n)));
}

double Parser::BiCalloc() {
  if (!Accept('(')) {
    ReportError("Bad syntax");
    return kNaN;
  }
  const double n = Expression();
  if (HasError()) return kNaN;
  if (!Accept(',')) {
    ReportError("calloc(): second parameter missing");
    return 0;
  }
  const double m = Expression();
  if (HasError()) return kNaN;
  Accept(')');
  // One factor is widened before the product, so 65536 * 65536 gives 4294967296 instead of
  // overflowing 32 bits.
  return static_cast<double>(NewBlock(static_cast<int64_t>(WrapToInt32(n)) * WrapToInt32(m)));
}

double Parser::BiNew() {
  // A byte with its high bit set may stand here, before the type and after it; each is stepped
  // over so the next test sees the text itself.
  if (static_cast<uint8_t>(At(cur_)) & 0x80) ++cur_;
  const int open = cur_;
  if (!Accept('(')) {
    ReportError("Bad syntax");
    return kNaN;
  }
  if (static_cast<uint8_t>(At(cur_)) & 0x80) ++cur_;
  int64_t size = 0;
  if (MatchWord(cur_, "char")) {
    size = 1;
    cur_ += 4;
  } else if (MatchWord(cur_, "int")) {
    size = 4;
    cur_ += 3;
  } else if (MatchWord(cur_, "double")) {
    size = 8;
    cur_ += 6;
  } else if (FindSymbol()) {
    size = kStructRecordSize;
  } else {
    ReportError("structure definition not found");
    return 0;
  }
  if (static_cast<uint8_t>(At(cur_)) & 0x80) ++cur_;
  // Without brackets one element is allocated: new(double) asks for 8 bytes, new(int[10]) for 10 *
  // 4 = 40.
  int64_t n = 1;
  if (Accept('[')) {
    const double e = Expression();
    if (HasError()) return kNaN;
    n = WrapToInt32(e);
    Accept(']');
  }
  const int close = Match(open);
  if (close > cur_) cur_ = close + 1;
  else Accept(')');
  return static_cast<double>(NewBlock(n * size));
}

double Parser::BiSizeof() {
  const int open = cur_;
  if (!Accept('(')) {
    ReportError("Bad syntax");
    return kNaN;
  }
  // Stays 0, with no error reported, when the name is neither a type word nor a known symbol.
  int64_t size = 0;
  if (MatchWord(cur_, "char")) {
    size = 1;
  } else if (MatchWord(cur_, "int")) {
    size = 4;
  } else if (MatchWord(cur_, "double")) {
    size = 8;
  } else if (const ScriptSymbol* s = FindSymbol()) {
    size = SizeOfSymbol(*s);
  }
  // The operand is never evaluated; the cursor jumps from the opening parenthesis past its match,
  // whatever stands between.
  const int close = Match(open);
  cur_ = close > open ? close + 1 : cur_;
  return static_cast<double>(size);
}
