// Symbols: lookup, storage, the store with its conversions, declarations,
// scope release, memory blocks and subroutine calls.
#include "script/parser.h"
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kTiny = 1e-12;

inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

SymbolType ElementTypeOf(SymbolType t) {
  switch (t) {
    case stChar:
    case stCharArray: return stChar;
    case stBool:
    case stBoolArray: return stBool;
    case stInt:
    case stIntArray: return stInt;
    case stDouble:
    case stDoubleArray: return stDouble;
    default: return stNone;
  }
}

int ElementSize(SymbolType elementType) {
  switch (elementType) {
    case stChar:
    case stBool: return 1;
    case stInt: return 4;
    case stDouble: return 8;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- lookup

ScriptSymbol* Parser::FindSymbolNamed(std::string_view name) {
  if (name.empty() || name.size() > static_cast<size_t>(kMaxNameLength)) return nullptr;
  const char first = name[0];
  for (int i = count_ - 1; i >= 0; --i) {
    ScriptSymbol& s = (*table_)[static_cast<size_t>(i)];
    if (s.name.size() == name.size() && s.name[0] == first && s.type != stNone && s.name == name) return &s;
  }
  return nullptr;
}

// The first look-up of a position reads its name; a symbol a table search
// would not find the same way (a link above the count, a released slot) is
// searched for, which no state of the table should need.
int Parser::ResolveSymbolAt(int pos) {
  Program& program = *program_;
  auto& names = program.names;
  if (names.empty()) names.resize(static_cast<size_t>(program.length));
  NameAtom& atom = names[static_cast<size_t>(pos)];
  if (atom.length < 0) atom.length = static_cast<int32_t>(IdentAt(pos).size());
  const int id = NameIdAt(pos);
  const int slot = id >= 0 ? program.heads[static_cast<size_t>(id)] : -1;
  if (slot < 0 || (slot < count_ && (*table_)[static_cast<size_t>(slot)].type != stNone)) return slot;
  const ScriptSymbol* s = FindSymbolNamed(std::string_view(buf_ + pos, static_cast<size_t>(atom.length)));
  return s ? static_cast<int>(s - table_->data()) : -1;
}

// The name at pos as a number, the same for every position of that name.
__attribute__((always_inline)) inline int Parser::NameIdAt(int pos) {
  const int32_t id = program_->names[static_cast<size_t>(pos)].nameId;
  return id != -2 ? id : ReadNameIdAt(pos);
}

// NameIdAt the first time the position is asked, kept out of its path.
__attribute__((noinline)) int Parser::ReadNameIdAt(int pos) {
  Program& program = *program_;
  NameAtom& atom = program.names[static_cast<size_t>(pos)];
  if (atom.length < 0) atom.length = static_cast<int32_t>(IdentAt(pos).size());
  if (atom.length == 0 || atom.length > kMaxNameLength) return atom.nameId = -1;
  const std::string_view name(buf_ + pos, static_cast<size_t>(atom.length));
  const auto [it, added] = program.nameIds.emplace(name, static_cast<int32_t>(program.heads.size()));
  if (added) program.heads.push_back(-1);
  return atom.nameId = it->second;
}

// A slot that came into use with the name at namePos hides any other of
// that name; slots leave use from the top only, so the links are a stack.
__attribute__((always_inline)) inline void Parser::LinkSlot(int slot, int namePos) {
  if (!program_ || namePos < 0 || namePos >= program_->length) return;
  Program& program = *program_;
  if (program.names.empty()) program.names.resize(static_cast<size_t>(program.length));
  const int id = NameIdAt(namePos);
  if (id < 0) return;
  program.slotNames[static_cast<size_t>(slot)] = id;
  program.slotBelow[static_cast<size_t>(slot)] = program.heads[static_cast<size_t>(id)];
  program.heads[static_cast<size_t>(id)] = slot;
}

void Parser::UnlinkSlot(int slot) {
  if (!program_) return;
  Program& program = *program_;
  int32_t& id = program.slotNames[static_cast<size_t>(slot)];
  if (id < 0) return;
  program.heads[static_cast<size_t>(id)] = program.slotBelow[static_cast<size_t>(slot)];
  id = -1;
}

void Parser::SlotChanged(const ScriptSymbol& symbol) {
  if (!program_) return;
  Program& program = *program_;
  const int slot = static_cast<int>(&symbol - table_->data());
  Program::SlotShape& shape = program.shapes[static_cast<size_t>(slot)];
  if (shape.type == symbol.type && shape.declFlags == symbol.declFlags && shape.name == symbol.name) return;
  shape.name = symbol.name;
  shape.type = symbol.type;
  shape.declFlags = symbol.declFlags;
  ++program.generation;
  for (int count = slot + 1; count <= program.watched; ++count)
    program.changedBelow[static_cast<size_t>(count)] = program.generation;
}

ScriptSymbol* Parser::FindSymbol() {
  if (!program_ || cur_ < 0 || cur_ >= program_->length) {
    const std::string_view name = IdentAt(cur_);
    ScriptSymbol* s = FindSymbolNamed(name);
    if (s) cur_ += static_cast<int>(name.size());
    return s;
  }
  const int slot = SymbolSlotAt(cur_);
  if (slot < 0) return nullptr;
  cur_ += program_->names[static_cast<size_t>(cur_)].length;
  return &(*table_)[static_cast<size_t>(slot)];
}

ScriptSymbol* Parser::ArrayByReference(double reference) {
  if (!(reference > 0) || reference != std::trunc(reference) || reference > 9.0e15) return nullptr;
  const int64_t handle = static_cast<int64_t>(reference);
  for (int i = count_ - 1; i >= 0; --i) {
    ScriptSymbol& s = (*table_)[static_cast<size_t>(i)];
    if (!IsArrayType(s.type)) continue;
    ArrayView view;
    if (View(s, view) && view.block->handle == handle) return &s;
  }
  return nullptr;
}

// ---------------------------------------------------------------- storage

bool Parser::View(const ScriptSymbol& s, ArrayView& view) const {
  const bool array = IsArrayType(s.type);
  if (!array && !IsPointer(s)) return false;
  view.elemType = ElementTypeOf(s.type);
  view.elemSize = ElementSize(view.elemType);
  view.block = s.storage ? s.storage : s.shared.lock();
  if (!view.block || view.elemSize == 0) return false;
  const int64_t fit = static_cast<int64_t>(view.block->bytes.size()) / view.elemSize;
  if (array) {
    view.dim1 = s.dim1;
    view.dim2 = s.dim2;
    view.count = std::min<int64_t>(static_cast<int64_t>(s.dim1) * s.dim2, fit);
  } else {
    view.dim1 = 1;
    view.dim2 = static_cast<int32_t>(std::min<int64_t>(fit, INT32_MAX));
    view.count = fit;
  }
  if (view.count < 0) view.count = 0;
  return true;
}

bool Parser::OwnArray(const ScriptSymbol& s, uint8_t*& data, int64_t& count) {
  if (!IsArrayType(s.type) || !s.storage) return false;
  const int64_t fit = static_cast<int64_t>(s.storage->bytes.size()) / ElementSize(ElementTypeOf(s.type));
  count = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(s.dim1) * s.dim2, fit));
  data = s.storage->bytes.data();
  return true;
}

int64_t Parser::ElementCount(const ScriptSymbol& symbol) {
  uint8_t* data = nullptr;
  int64_t count = 0;
  if (OwnArray(symbol, data, count)) return count;
  ArrayView view;
  return View(symbol, view) ? view.count : 0;
}

namespace {

double ElementValue(SymbolType elemType, const uint8_t* p) {
  switch (elemType) {
    case stChar:
    case stBool: return static_cast<int8_t>(*p);
    case stInt: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

}  // namespace

bool Parser::ReadElementInRange(const ScriptSymbol& symbol, int64_t element, double& value) {
  uint8_t* data = nullptr;
  int64_t count = 0;
  if (OwnArray(symbol, data, count)) {
    if (element >= count) return false;
    const SymbolType type = ElementTypeOf(symbol.type);
    value = ElementValue(type, data + element * ElementSize(type));
    return true;
  }
  ArrayView view;
  if (!View(symbol, view) || element >= view.count) return false;
  value = ElementValue(view.elemType, view.block->bytes.data() + element * view.elemSize);
  return true;
}

double Parser::ReadElement(const ScriptSymbol& symbol, int64_t element) {
  double value = 0;
  return element >= 0 && ReadElementInRange(symbol, element, value) ? value : 0;
}

void Parser::AssignElement(ScriptSymbol& s, int64_t element, double value) {
  if (std::isnan(value)) return;
  if (s.declFlags & dfConst) {
    ReportError("Constant Variable assignment error");
    return;
  }
  if (IsScalarType(s.type) && !IsPointer(s)) {
    StoreScalar(s, value);
    return;
  }
  if ((s.declFlags & dfUnsigned) && value < 0) value = -value;
  ArrayView view;
  uint8_t* data = nullptr;
  int64_t count = 0;
  if (OwnArray(s, data, count)) {
    view.elemType = ElementTypeOf(s.type);
    view.elemSize = ElementSize(view.elemType);
    view.count = count;
  } else if (View(s, view)) {
    data = view.block->bytes.data();
  } else {
    ReportError("Array variable assignment error");
    return;
  }
  if (element < 0 || element >= view.count) {
    ReportError("Array assignment error");
    return;
  }
  uint8_t* p = data + element * view.elemSize;
  switch (view.elemType) {
    case stChar: *p = static_cast<uint8_t>(WrapToInt32(value) & 0xFF); break;
    case stBool: *p = value > kTiny ? 1 : 0; break;
    case stInt: {
      const int32_t v = WrapToInt32(value);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default: std::memcpy(p, &value, sizeof value); break;
  }
}

void Parser::FillRaw(ScriptSymbol& symbol, const std::string& raw) { StoreText(symbol, raw); }

bool Parser::StoreText(ScriptSymbol& symbol, std::string_view text) {
  ArrayView view;
  if (!View(symbol, view) || view.elemSize != 1 || view.count < 1) return false;
  const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(view.count - 1));
  std::memcpy(view.block->bytes.data(), text.data(), n);
  view.block->bytes[n] = 0;
  return true;
}

std::string Parser::ArrayText(const ScriptSymbol& symbol) {
  ArrayView view;
  if (!View(symbol, view) || view.elemSize != 1) return "";
  const char* p = reinterpret_cast<const char*>(view.block->bytes.data());
  const size_t limit = static_cast<size_t>(view.count);
  return std::string(p, strnlen(p, limit));
}

std::shared_ptr<ScriptBlock> Parser::NewStorage(int64_t bytes) {
  Parser& top = *top_;
  if (bytes < 0 || !top.memory_ || bytes > kMemoryLimit - top.memory_->used) return nullptr;
  std::shared_ptr<MemoryAccount> account = top.memory_;
  auto block = std::make_unique<ScriptBlock>();
  block->bytes.assign(static_cast<size_t>(bytes), 0);
  block->handle = top.nextHandle_++;
  account->used += bytes;
  return std::shared_ptr<ScriptBlock>(block.release(), [account, bytes](ScriptBlock* b) {
    account->used -= bytes;
    delete b;
  });
}

int64_t Parser::NewBlock(int64_t bytes) {
  Parser& top = *top_;
  if (bytes < 0 || top.blocks_.size() >= static_cast<size_t>(kMaxBlocks)) return 0;
  std::shared_ptr<ScriptBlock> block = NewStorage(bytes);
  if (!block) return 0;
  const int64_t handle = block->handle;
  top.blocks_.emplace(handle, std::move(block));
  return handle;
}

ScriptBlock* Parser::FindBlock(double handle) {
  if (!(handle > 0) || handle != std::trunc(handle) || handle > 9.0e15) return nullptr;
  auto& blocks = top_->blocks_;
  auto it = blocks.find(static_cast<int64_t>(handle));
  return it == blocks.end() ? nullptr : it->second.get();
}

bool Parser::FreeBlock(double handle) {
  if (!FindBlock(handle)) return false;
  top_->blocks_.erase(static_cast<int64_t>(handle));
  return true;
}

// ---------------------------------------------------------------- scopes

// Only the top of the table is released, so no look-up still possible
// depended on the symbol: its slot's shape is compared when it is declared
// again.
void Parser::Release(ScriptSymbol& symbol) {
  UnlinkSlot(static_cast<int>(&symbol - table_->data()));
  symbol = ScriptSymbol();
}

void Parser::PopScope(int level) {
  auto& table = *table_;
  while (count_ > 1 && table[static_cast<size_t>(count_ - 1)].blockLevel >= level) {
    Release(table[static_cast<size_t>(count_ - 1)]);
    --count_;
  }
}

int64_t Parser::ElementIndex(const ScriptSymbol& symbol) {
  if (!Accept('[')) {
    ReportError("No array index");
    return 0;
  }
  const double a = Expression();
  if (HasError()) return 0;
  const int64_t first = WrapToInt32(a);
  if (first < 0) {
    ReportError("Array index negative!");
    return 0;
  }
  if (!Accept(']')) {
    ReportError("No array index closing ]");
    return 0;
  }
  ArrayView view;
  if (!View(symbol, view)) view = ArrayView();
  int64_t element = first;
  if (Accept('[')) {
    const double b = Expression();
    if (HasError()) return 0;
    const int64_t second = WrapToInt32(b);
    if (second < 0) {
      ReportError("Second array index negative!");
      return 0;
    }
    if (!Accept(']')) {
      ReportError("No second index closing ]");
      return 0;
    }
    if (first >= view.dim1) {
      ReportError("First array index too large");
      return 0;
    }
    if (second >= view.dim2) {
      ReportError("Second array index too large");
      return 0;
    }
    element = first * view.dim2 + second;
  }
  if (element >= view.count) {
    ReportError("Array index too large");
    return 0;
  }
  return element;
}

// ---------------------------------------------------------------- declarations

void Parser::SkipKeptDeclaration(uint8_t flags) {
  const auto after = [&]() {
    int end = -1;
    if (flags & dfSubroutine) {
      int i = cur_;
      while (i < len_ && buf_[i] != '(') i = buf_[i] == '"' ? SkipString(i) : i + 1;
      end = i < len_ ? FindSubroutineEnd(i) : -1;
    } else {
      end = FindStatementEnd(cur_);
    }
    return end >= 0 ? end + 1 : len_;
  };
  if (!program_ || len_ != program_->length || cur_ < 0 || cur_ >= len_) {
    cur_ = after();
    return;
  }
  // Skipped at every run after the first, so its end is kept.
  Program& program = *program_;
  if (program.keptEnds.empty()) program.keptEnds.assign(static_cast<size_t>(program.length), 0);
  int32_t& kept = program.keptEnds[static_cast<size_t>(cur_)];
  if (kept == 0) kept = after();
  cur_ = kept;
}

void Parser::ReadInitialiserList(ScriptSymbol& symbol) {
  const bool brace = Accept('{');
  for (int64_t element = 0;; ++element) {
    if (brace && Accept('}')) return;
    const double v = Expression();
    if (HasError()) return;
    AssignElement(symbol, element, v);
    if (HasError()) return;
    if (Accept(',')) continue;
    if (brace) Accept('}');
    return;
  }
}

// The symbol for the name at cur_, after the checks of a new name; none
// (the error reported) when the name cannot be declared.
ScriptSymbol* Parser::DeclareName(SymbolType type, uint8_t flags, int& index) {
  const std::string_view nameText = IdentAt(cur_);
  if (nameText.empty() || Is(nameText[0], ccDigit)) {
    ReportError("syntax error in declaration");
    return nullptr;
  }
  const std::string name(nameText);
  if (count_ > 0 && FindSymbolNamed(name)) {
    ReportError("Variable " + name + " already declared");
    return nullptr;
  }
  if (count_ >= kMaxSymbols - 1) {
    ReportError("Too many symbols declared");
    return nullptr;
  }
  if (name.size() > static_cast<size_t>(kMaxNameLength)) {
    ReportError("Variable " + name + " name too long");
    return nullptr;
  }
  const int namePos = cur_;
  cur_ += static_cast<int>(name.size());
  index = count_++;
  ScriptSymbol& s = (*table_)[static_cast<size_t>(index)];
  s = ScriptSymbol();
  s.name = name;
  s.type = type;
  s.declFlags = flags;
  s.blockLevel = blockLevel_;
  LinkSlot(index, namePos);
  SlotChanged(s);
  return &s;
}

// The dimensions "[n]", "[n][m]" or "[]" (char only) at cur_ and the array's
// storage; false after an error.
bool Parser::DeclareArray(ScriptSymbol& s, SymbolType type) {
  int64_t d1 = 1, d2 = 0;
  if (TextAt(cur_, "[]")) {
    if (type != stChar) {
      ReportError("undefined size for array declaration");
      return false;
    }
    cur_ += 2;
    d2 = kCharArrayDefault;
  } else {
    ++cur_;
    const double a = Expression();
    if (HasError()) return false;
    if (!Accept(']')) {
      ReportError("No array dimension closing ]");
      return false;
    }
    d2 = WrapToInt32(a);
    if (Accept('[')) {
      const double b = Expression();
      if (HasError()) return false;
      if (!Accept(']')) {
        ReportError("No second array dimension closing ]");
        return false;
      }
      d1 = d2;
      d2 = WrapToInt32(b);
    }
  }
  if (d1 <= 0 || d2 <= 0 || d1 * d2 > kMaxArrayElements) {
    ReportError("unreasonable array size");
    return false;
  }
  int size = 0;
  switch (type) {
    case stChar: s.type = stCharArray, size = 1; break;
    case stBool: s.type = stBoolArray, size = 1; break;
    case stInt: s.type = stIntArray, size = 4; break;
    case stDouble: s.type = stDoubleArray, size = 8; break;
    case stStruct: s.type = stStructArray, size = kStructRecordSize; break;
    default: ReportError("array declaration error"); return false;
  }
  s.dim1 = static_cast<int32_t>(d1);
  s.dim2 = static_cast<int32_t>(d2);
  SlotChanged(s);  // its type changed
  s.storage = NewStorage(d1 * d2 * size);
  if (!s.storage) {
    ReportError("unreasonable array size");
    return false;
  }
  return true;
}

// The memory block whose handle the expression at cur_ gives; none for an
// unknown handle.
std::shared_ptr<ScriptBlock> Parser::BlockOfExpression() {
  const double handle = Expression();
  if (HasError() || !FindBlock(handle)) return nullptr;
  auto& blocks = top_->blocks_;
  auto it = blocks.find(static_cast<int64_t>(handle));
  return it != blocks.end() ? it->second : nullptr;
}

// The initialiser after "="; false after an error.
bool Parser::DeclareInitialiser(ScriptSymbol& s, uint8_t flags) {
  switch (s.type) {
    case stChar:
    case stBool:
    case stInt:
    case stDouble:
      if (flags & dfPointer) {
        // Bound to a memory block: an array of its type over the block.
        std::shared_ptr<ScriptBlock> block = BlockOfExpression();
        if (HasError()) return false;
        if (block) s.shared = block;
        s.reference = true;
      } else {
        const double v = Expression();
        if (HasError()) return false;
        if (!std::isnan(v)) s.value = v;  // stored without the type's conversion
      }
      break;
    case stCharArray:
      if (At(cur_) == '"') {
        FillRaw(s, ReadRawString());
        break;
      }
      ReadInitialiserList(s);
      break;
    case stBoolArray:
    case stIntArray:
    case stDoubleArray: ReadInitialiserList(s); break;
    case stStruct: {
      std::shared_ptr<ScriptBlock> block = BlockOfExpression();
      if (HasError()) return false;
      if (block) {
        s.storage.reset();
        s.shared = block;
        s.reference = true;
      }
      break;
    }
    default: ReportError("No initialiser allowed for this type"); return false;
  }
  return !HasError();
}

void Parser::Declare(SymbolType type) {
  int flagPos = -1;
  uint8_t flags = dfMarker;
  if (static_cast<uint8_t>(At(cur_)) & 0x80) {
    flagPos = cur_;
    flags = static_cast<uint8_t>(At(cur_));
    ++cur_;
  }
  if (flags & dfKept) {
    SkipKeptDeclaration(flags);
    return;
  }
  if ((flags & dfStatic) && blockLevel_ > 0) {
    ReportError("NonVolatiles must be declared in outer block only");
    return;
  }
  for (;;) {
    int index = 0;
    ScriptSymbol* declared = DeclareName(type, flags, index);
    if (!declared) return;
    ScriptSymbol& s = *declared;

    if (At(cur_) == '(') {
      const int end = FindSubroutineEnd(cur_);
      if (end < 0) {
        ReportError("cannot find end of subroutine");
        return;
      }
      s.type = stSubroutine;
      SlotChanged(s);
      s.subStart = cur_;
      s.subEnd = end;
      cur_ = end + 1;
      if (blockLevel_ == 0 && flagPos >= 0) buf_[flagPos] = static_cast<char>(flags | dfSubroutine | dfKept);
      return;
    }
    if (mode_ == smEmbedded && blockLevel_ == 0 && flagPos >= 0)
      buf_[flagPos] = static_cast<char>(static_cast<uint8_t>(buf_[flagPos]) | dfKept);

    if (At(cur_) == '[') {
      if (!DeclareArray(s, type)) return;
    } else if (type == stStruct) {
      s.storage = NewStorage(kStructRecordSize);
    }
    if (Accept('=') && !DeclareInitialiser(s, flags)) return;

    if (flags & dfConst) {
      if (!IsScalarType(s.type)) {
        ReportError("const modifier not allowed for this type");
        return;
      }
    } else if (flags & dfStatic) {
      LoadNonVolatile(index);
      if (HasError()) return;
    }
    if (Accept(',')) continue;
    if (Accept(';')) return;
    ReportError("syntax error in declaration");
    return;
  }
}

// ---------------------------------------------------------------- subroutines

class Parser::CallGuard {
 public:
  CallGuard(Parser& caller, int from) : caller_(caller), from_(from) {}
  // The frame is the top of the table, so its release changes no look-up
  // of the caller.
  ~CallGuard() {
    for (int i = to_ - 1; i >= from_; --i) {
      caller_.UnlinkSlot(i);
      (*caller_.table_)[static_cast<size_t>(i)] = ScriptSymbol();
    }
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  void ReleaseUpTo(int to) { to_ = std::max(to_, to); }

 private:
  Parser& caller_;
  int from_;
  int to_ = 0;
};

// The arguments of one call, bound to their formal parameters before the
// callee's frame exists.
struct Parser::CallArguments {
  struct Param {
    std::string_view name;  // in the text, which outlives the call
    int32_t namePos = -1;
    uint8_t flags = dfMarker;
    SymbolType type = stNone;
    double value = 0;
    std::weak_ptr<ScriptBlock> block;
    int32_t dim1 = 0, dim2 = 0;
  };
  // Constructed only as far as used: a call is frequent and most have few
  // parameters.
  union {
    Param items[kMaxParameters];
  };
  size_t count = 0;
  CallArguments() {}
  ~CallArguments() {
    for (size_t i = 0; i < count; ++i) items[i].~Param();
  }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;
};

double Parser::CallSubroutine(ScriptSymbol& symbol) {
  const int formalStart = symbol.subStart;
  const int bodyEnd = symbol.subEnd;
  if (At(formalStart) != '(' || At(cur_) != '(') {
    ReportError("function parameter list missing");
    return 0;
  }
  // Calls nest as deep as the symbol table and the thread's stack allow. A
  // call is refused while its caller's expressions could still nest a while,
  // so that a runaway recursion ends as one.
  const int callPos = cur_;
  // Says how deep the calls went and where the one refused is, since a
  // runaway recursion is what usually ends here.
  const auto tooDeep = [&](const std::string& message) {
    int depth = 1;
    for (const Parser* p = this; p->parent_; p = p->parent_) ++depth;
    std::string where = LineName(Text(), callPos);
    ReportError(message + ", " + std::to_string(depth) + " levels, calling " + symbol.name +
                (where.empty() ? std::string() : " at " + where));
  };
  if (StackLow(kStackReserve / 4)) {
    tooDeep("Subroutine calls nested too deep");
    return 0;
  }
  CallArguments args;
  const int body = BindArguments(formalStart, args);
  if (body < 0) return 0;
  if (At(body) != '{' || bodyEnd <= body) {
    ReportError("no opening bracket to subroutine body");
    return 0;
  }
  const int callerCount = count_;
  if (callerCount + static_cast<int>(args.count) >= kMaxSymbols) {
    tooDeep("Too many variable declarations: subroutine calls nested too deep");
    return 0;
  }
  CallGuard guard(*this, callerCount);
  const int frameEnd = EnterFrame(args, guard);
  return RunSubroutine(body, bodyEnd, frameEnd, guard);
}

namespace {
constexpr const char* kMismatchCount = "mismatch between number of formal and called parameters";
}  // namespace

// Evaluates the call's arguments against the formal parameters at
// formalStart, the call's text at cur_. Answers where the formal list ends,
// or -1 after a report. The list is read from the text once, up to where
// it goes wrong; that is reported when the binding comes to it, after the
// arguments before it are evaluated.
int Parser::BindArguments(int formalStart, CallArguments& args) {
  const int index = KeptFormals(formalStart);
  // Found by its index each time: an argument's evaluation may read another
  // subroutine's list.
  if (index >= 0)
    return BindFormals(args, [&]() -> const FormalList& { return program_->formals[static_cast<size_t>(index)]; });
  FormalList own;
  ReadFormals(formalStart, own);
  return BindFormals(args, [&]() -> const FormalList& { return own; });
}

// BindArguments with the formal list formals() gives.
template <class Formals>
int Parser::BindFormals(CallArguments& args, const Formals& formals) {
  ++cur_;
  if (formals().items.empty() && !formals().error) {
    if (Accept(')')) return formals().body;
    ReportError(kMismatchCount);
    return -1;
  }
  for (size_t i = 0;; ++i) {
    if (i >= formals().items.size()) {
      ReportError(formals().error);
      return -1;
    }
    const Formal f = formals().items[i];
    const std::string_view name(buf_ + f.namePos, static_cast<size_t>(f.nameLength));
    if (!BindArgument(f.type, f.array, f.flags, name, f.namePos, args)) return -1;
    if (!f.after || !Accept(f.after)) {
      ReportError(kMismatchCount);
      return -1;
    }
    if (f.after == ')') return formals().body;
  }
}

// The kept formal list of the subroutine whose list is at formalStart, read
// again when a flag byte in it changed; -1 when none can be kept.
__attribute__((always_inline)) inline int Parser::KeptFormals(int formalStart) {
  if (program_ && len_ == program_->length && formalStart >= 0 && formalStart < len_ && !program_->formalAt.empty()) {
    const int32_t at = program_->formalAt[static_cast<size_t>(formalStart)];
    if (at > 0) {
      const FormalList& list = program_->formals[static_cast<size_t>(at - 1)];
      bool same = true;
      for (const auto& [pos, flags] : list.flagBytes) same = same && static_cast<uint8_t>(buf_[pos]) == flags;
      if (same) return at - 1;
    }
  }
  return ReadKeptFormals(formalStart);
}

// KeptFormals when the list is to be read, kept out of the call's path.
__attribute__((noinline)) int Parser::ReadKeptFormals(int formalStart) {
  if (!program_ || len_ != program_->length || formalStart < 0 || formalStart >= len_) return -1;
  Program& program = *program_;
  if (program.formalAt.empty()) program.formalAt.assign(static_cast<size_t>(program.length), 0);
  int32_t& at = program.formalAt[static_cast<size_t>(formalStart)];
  FormalList list;
  ReadFormals(formalStart, list);
  if (at == 0) {
    program.formals.push_back(std::move(list));
    at = static_cast<int32_t>(program.formals.size());
  } else {
    program.formals[static_cast<size_t>(at - 1)] = std::move(list);
  }
  return at - 1;
}

// Reads the formal list at formalStart: its parameters up to the first that
// is wrong, and what is wrong with that one.
void Parser::ReadFormals(int formalStart, FormalList& list) const {
  int fp = formalStart + 1;
  if (At(fp) == ')') {
    list.body = fp + 1;
    return;
  }
  for (;;) {
    Formal f;
    int length = 0;
    if (MatchWord(fp, "double")) f.type = stDouble, length = 6;
    else if (MatchWord(fp, "int")) f.type = stInt, length = 3;
    else if (MatchWord(fp, "char")) f.type = stChar, length = 4;
    else if (MatchWord(fp, "bool")) f.type = stBool, length = 4;
    list.error = "Missing type in parameter list";
    if (f.type == stNone) return;
    fp += length;
    if (static_cast<uint8_t>(At(fp)) & 0x80) {
      f.flags = static_cast<uint8_t>(At(fp));
      list.flagBytes.emplace_back(fp++, f.flags);
    }
    const std::string_view name = IdentAt(fp);
    if (name.empty() || name.size() > static_cast<size_t>(kMaxNameLength)) return;
    f.namePos = fp;
    f.nameLength = static_cast<int32_t>(name.size());
    fp += f.nameLength;
    if (TextAt(fp, "[]")) {
      fp += 2;
      list.error = "Cannot use both '*' and '[]' in same parameter";
      if (f.flags & dfPointer) return;
      f.array = true;
    } else if (f.flags & dfPointer) {
      f.array = true;
    }
    list.error = "too many parameters";
    if (list.items.size() >= static_cast<size_t>(kMaxParameters)) return;
    list.error = nullptr;
    const char c = At(fp);
    f.after = c == ',' || c == ')' ? c : '\0';
    ++fp;
    list.items.push_back(f);
    if (f.after != ',') {
      list.body = fp;
      return;
    }
  }
}

// Evaluates the call's next argument for a formal parameter of the given
// scalar type (an array of it when array), named by the text at namePos.
__attribute__((always_inline)) inline bool Parser::BindArgument(SymbolType type, bool array, uint8_t flags,
                                                                std::string_view name, int namePos,
                                                                CallArguments& args) {
  CallArguments::Param p;
  p.flags = flags;
  p.name = name;
  p.namePos = namePos;
  lastArray_ = nullptr;
  const double v = Expression();
  if (HasError()) return false;
  ArrayView view;
  const bool arrayArgument = lastArray_ && View(*lastArray_, view) && static_cast<double>(view.block->handle) == v;
  if (array != arrayArgument) {
    ReportError("mismatch between formal and called parameter");
    return false;
  }
  if (array) {
    p.type = static_cast<SymbolType>(type - stChar + stCharArray);
    p.block = view.block;
    p.dim1 = view.dim1;
    p.dim2 = view.dim2;
  } else {
    p.type = type;
    p.value = v;
  }
  new (&args.items[args.count]) CallArguments::Param(std::move(p));
  ++args.count;
  return true;
}

// Puts the bound arguments into the symbol table above the caller's
// symbols, one block level deeper; the guard clears them after the call.
// Answers the first symbol past the frame.
int Parser::EnterFrame(const CallArguments& args, CallGuard& guard) {
  auto& table = *table_;
  int n = count_;
  for (size_t i = 0; i < args.count; ++i) {
    const CallArguments::Param& p = args.items[i];
    ScriptSymbol& s = table[static_cast<size_t>(n++)];
    s = ScriptSymbol();
    s.name = p.name;
    s.declFlags = p.flags;
    s.type = p.type;
    s.blockLevel = blockLevel_ + 1;
    if (IsArrayType(p.type)) {
      s.reference = true;
      s.shared = p.block;
      s.dim1 = p.dim1;
      s.dim2 = p.dim2;
    } else {
      s.value = p.value;  // unchanged, without the type's conversion
    }
    LinkSlot(n - 1, p.namePos);
    SlotChanged(s);
  }
  guard.ReleaseUpTo(n);
  return n;
}

// Runs the body from its opening bracket with the frame's symbols; what the
// body declares is cleared with the frame.
double Parser::RunSubroutine(int body, int bodyEnd, int frameEnd, CallGuard& guard) {
  // Only one call of each depth runs at a time, so its Parser is kept.
  auto& frames = top_->frames_;
  if (frames.size() <= depth_) frames.push_back(std::unique_ptr<Parser>(new Parser(*this, body, bodyEnd, frameEnd)));
  else frames[depth_]->BecomeCallee(*this, body, bodyEnd, frameEnd);
  Parser& child = *frames[depth_];
  struct ChildCount {
    CallGuard& guard;
    Parser& child;
    ~ChildCount() { guard.ReleaseUpTo(child.count_); }
  } childCount{guard, child};
  return child.Execute();
}
