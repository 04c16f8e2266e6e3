// The statement interpreter: Run, Execute and the keyword statements.
#include "script/parser.h"
#include "script/script_builtins.h"
#include "platform/stack.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kBudgetMessage = "Too many statements executed in one run";
constexpr int64_t kReloadCost = 10000;  // statements a reload counts for

inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

}  // namespace

int32_t WrapToInt32Slow(double value) {
  if (!std::isfinite(value)) return 0;
  const double t = std::fmod(std::trunc(value), 4294967296.0);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t))));
}

Parser::Parser(ScriptHost* host) : host_(host ? host : &DefaultScriptHost()) {
  BuildCharClasses();
  std::memset(printBuffer_, 0, sizeof printBuffer_);
}

Parser::Parser(Parser& caller, int bodyStart, int bodyEnd, int symbolCount) : host_(caller.host_) {
  BecomeCallee(caller, bodyStart, bodyEnd, symbolCount);
}

// What a frame holds of its own is set here; the rest (memory blocks, the
// budget, persistent variables, the answer cell) is the top-level Parser's.
void Parser::BecomeCallee(Parser& caller, int bodyStart, int bodyEnd, int symbolCount) {
  host_ = caller.host_;
  parent_ = &caller;
  top_ = caller.top_;
  depth_ = caller.depth_ + 1;
  whileDepth_ = parenDepth_ = switchDepth_ = exprDepth_ = nesting_ = 0;
  blockLevel_ = caller.blockLevel_;
  argFlag_ = 0;
  returnValue_ = 0;
  lastArray_ = nullptr;
  count_ = symbolCount;
  table_ = caller.table_;
  channel_ = caller.channel_;
  owner_ = caller.owner_;
  ownerHandle_ = caller.ownerHandle_;
  mode_ = caller.mode_;
  program_ = caller.program_;
  buf_ = caller.buf_;
  len_ = caller.len_;
  start_ = bodyStart;
  end_ = bodyEnd;
  cur_ = bodyStart;
  flags_.store(0);
  printBuffer_[0] = '\0';
}

Parser::~Parser() {
  if (!scriptName_.empty()) Clear();
}

const std::string& Parser::ScriptName() const { return top_->scriptName_; }

void Parser::Clear() {
  if (!parent_ && count_ > 0 && !symbols_.empty()) SaveNonVolatiles();
  if (!parent_) {
    symbols_.clear();
    blocks_.clear();
    ownProgram_.reset();
    nvsLoaded_ = false;
    nvsBuffer_.clear();
    memory_.reset();
  }
  scriptName_.clear();
  program_ = nullptr;
  buf_ = nullptr;
  len_ = start_ = end_ = cur_ = 0;
  whileDepth_ = blockLevel_ = parenDepth_ = switchDepth_ = exprDepth_ = 0;
  argFlag_ = 0;
  returnValue_ = 0;
  lastArray_ = nullptr;
  count_ = 0;
  channel_ = 0;
  owner_ = nullptr;
  ownerHandle_ = 0;
  instrumentCursor_ = 0;
  mode_ = smWindow;
  flags_.store(0);
  answer_.reset();
  std::memset(printBuffer_, 0, sizeof printBuffer_);
  nesting_ = 0;
}

void Parser::LoadNonVolatile(int symbol) { host_->LoadNonVolatile(*top_, symbol); }

void Parser::SaveNonVolatiles() { host_->SaveNonVolatiles(*top_); }

// ---------------------------------------------------------------- text

int Parser::Match(int i) const {
  if (!program_ || i < 0 || i >= program_->length) return -1;
  return program_->match[static_cast<size_t>(i)];
}

std::string_view Parser::IdentAt(int pos) const {
  int e = pos;
  while (Is(At(e), ccIdent)) ++e;
  return std::string_view(buf_ ? buf_ + pos : "", static_cast<size_t>(e - pos));
}

int Parser::SkipString(int pos) const {
  for (++pos; pos < len_; ++pos) {
    if (buf_[pos] == '\\') {
      ++pos;
      continue;
    }
    if (buf_[pos] == '"') return pos + 1;
  }
  return len_;
}

// The first position from pos, outside strings, at which found(c) is true;
// -1 when none.
template <class Found>
int Parser::ScanOutsideStrings(int pos, Found&& found) const {
  for (int i = pos; i < len_;) {
    if (buf_[i] == '"') {
      i = SkipString(i);
      continue;
    }
    if (found(buf_[i])) return i;
    ++i;
  }
  return -1;
}

// The first ';' at brace and parenthesis depth 0 from pos; -1 when none.
int Parser::FindStatementEnd(int pos) const {
  return ScanOutsideStrings(pos, [depth = 0](char c) mutable {
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    return c == ';' && depth <= 0;
  });
}

// From the "(" of a parameter list: the first "}" at parenthesis and brace
// depth 0.
int Parser::FindSubroutineEnd(int open) const {
  return ScanOutsideStrings(open, [depth = 0](char c) mutable {
    if (c == '(' || c == '{') ++depth;
    if (c == ')') --depth;
    return c == '}' && --depth == 0;
  });
}

char EscapeChar(char c) {
  switch (c) {
    case '"': return '"';
    case '%': return '%';
    case '\'': return '\'';
    case '0': return '\0';
    case '\\': return '\\';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '?';
  }
}

int Parser::StepFor(int keywordPos) const {
  if (!program_) return -1;
  const auto& steps = program_->forSteps;
  auto it = std::lower_bound(steps.begin(), steps.end(), std::make_pair(keywordPos, std::numeric_limits<int>::min()));
  if (it != steps.end() && it->first == keywordPos) return it->second;
  return -1;
}

bool Parser::Accept(char c) {
  if (At(cur_) != c) return false;
  ++cur_;
  return true;
}

bool Parser::AcceptText(std::string_view text) {
  if (!TextAt(cur_, text)) return false;
  cur_ += static_cast<int>(text.size());
  return true;
}

// ---------------------------------------------------------------- errors

void Parser::ReportError(const std::string& message) { ReportErrorAt(Text(), cur_, message); }

int32_t Parser::LineCodeAt(std::string_view text, int pos) const {
  const std::vector<int32_t>* lines = &loadLines_;
  if (program_ && text.data() == buf_) lines = &program_->lines;
  if (lines->size() != text.size() || lines->empty()) return 0;
  return (*lines)[static_cast<size_t>(std::clamp(pos, 0, static_cast<int>(text.size()) - 1))];
}

const std::vector<Parser::SourceFile>& Parser::Sources(std::string_view text) const {
  return program_ && text.data() == buf_ ? program_->sources : loadSources_;
}

std::string Parser::LineName(std::string_view text, int pos) const {
  const int32_t code = LineCodeAt(text, pos);
  const int32_t line = code & kLineMask;
  const size_t file = static_cast<size_t>(code >> kLineBits);
  if (line == 0) return std::string();
  std::string where = "line " + std::to_string(line);
  // The script's own file needs no name; an included one does.
  if (file > 1) where += " of " + Sources(text)[file].name;
  return where;
}

std::string Parser::LineText(std::string_view text, int pos) const {
  const int32_t code = LineCodeAt(text, pos);
  const int32_t line = code & kLineMask;
  const auto& sources = Sources(text);
  const size_t file = static_cast<size_t>(code >> kLineBits);
  if (line == 0 || file >= sources.size()) return std::string();
  const std::string& source = sources[file].text;
  size_t from = 0;
  for (int32_t l = 1; l < line && from != std::string::npos; ++l) {
    from = source.find('\n', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos) return std::string();
  size_t to = source.find('\n', from);
  if (to == std::string::npos) to = source.size();
  std::string shown;
  for (size_t i = from; i < to && shown.size() < kShownLineLength; ++i) {
    const char c = source[i];
    if (c == '\r') continue;
    if (c == '\t' || (static_cast<uint8_t>(c) < 0x20)) shown += ' ';
    else shown += c;
  }
  const size_t first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  shown.erase(0, first);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

void Parser::ReportErrorAt(std::string_view text, int pos, const std::string& message) {
  if (HasError()) return;
  const int length = static_cast<int>(text.size());
  pos = std::clamp(pos, 0, length);
  const int from = std::max(0, pos - 35);
  const int to = std::min(length, from + 70);
  std::string context;
  for (int i = from; i < to; ++i) {
    char c = text[static_cast<size_t>(i)];
    if (c == '\0') break;
    if (static_cast<uint8_t>(c) & 0x80) c = ' ';
    context += c;
    const char next = i + 1 < length ? text[static_cast<size_t>(i) + 1] : '\0';
    if ((c == ';' && next != '{') || c == '{' || c == '}') context += '\n';
  }
  SetFlags(sfError | sfShow);
  if (mode_ == smEmbedded) {
    // The line the error is on, rather than the text around it (which for a
    // short script is the whole script with its wrapper).
    // A line too long to show whole keeps the text around the error.
    const std::string where = LineName(text, pos);
    const std::string line = LineText(text, pos);
    if (!where.empty()) context = line.size() < kShownLineLength ? where + ": " + line : where + ":\n" + context;
    const std::string report = "Script " + ScriptName() + "\n" + message + "\n\n" + context;
    host_->LogSystem(report);
    host_->QueueAlarm(report, nullptr);
  } else {
    host_->Print(*top_, message, true);
    host_->Print(*top_, context, true);
    host_->WindowModeError(*top_, message);
  }
}

void Parser::Print(const std::string& line) { host_->Print(*top_, line, HasError() || top_->HasError()); }

// ---------------------------------------------------------------- running

void Parser::ResetRunState() {
  // Every run starts with empty block, loop, switch and expression state, so
  // a run that ended inside a block does not disturb the next one.
  PopScope(1);
  whileDepth_ = blockLevel_ = parenDepth_ = switchDepth_ = exprDepth_ = 0;
  argFlag_ = 0;
  lastArray_ = nullptr;
  nesting_ = 0;
  budgetLeft_ = budget_;
}

double Parser::Run(int channel) {
  channel_ = channel;
  if (!(flags_.load() & (sfStop | sfHalted | sfError))) {
    if (!program_) {
      SetFlags(sfError);
    } else {
      cur_ = start_;
      flags_.store(0);
      ResetRunState();
      try {
        Execute();
      } catch (...) {
        SetFlags(sfError);
      }
    }
  }
  if (HasError() || count_ < 1) return std::numeric_limits<double>::quiet_NaN();
  return (*table_)[0].value;
}

bool Parser::BeforeStatementChecks() {
  if (HasError()) return false;
  Parser& top = *top_;
  if (top.Flags() & sfHalted) {
    top.SetFlags(sfShow);
    Print("Script waiting for close");
    while ((top.Flags() & (sfStop | sfHalted | sfError)) == sfHalted && !HasError()) host_->WaitStep(top, 500);
    if (top.Flags() & sfStop) return false;
    Print("Script resuming");
  }
  if (top.Flags() & sfStop) return false;
  if (top.budget_ > 0 && --top.budgetLeft_ < 0) return BudgetSpent();
  return true;
}

bool Parser::BudgetSpent() {
  ReportError(kBudgetMessage);
  return false;
}

double Parser::Execute() {
  returnValue_ = 0;
  if (!parent_) {
    // Runs on the calling thread: its own stack bounds the nesting.
    const uintptr_t low = StackLowEnd();
    stackLimit_ = low ? low + kStackReserve : 0;
  }
  // A script whose loading failed runs nothing, but in window mode it then
  // waits as one stopped by an error does, so that its window shows why.
  while (BeforeStatement()) {
    const char c = At(cur_);
    if (c == '\0' || (parent_ && cur_ > end_)) break;
    parenDepth_ = 0;
    if (c == '{') {
      ++blockLevel_;
      ++cur_;
      continue;
    }
    if (c == ')' || c == ';') {
      ++cur_;
      continue;
    }
    if (c == '}') {
      if (!CloseBrace()) break;
      continue;
    }
    bool stop = false;
    if (!RunCompiledStep(stop)) TextStatement();
    if (stop) break;
  }
  if (parent_) {
    parent_->SetFlags(flags_.load());
  } else if (mode_ == smWindow) {
    if (HasError()) {
      SetFlags(sfShow);
      while (!(Flags() & (sfStop | sfHalted))) host_->WaitStep(*this, 500);
    }
    SetFlags(sfExited);
  }
  return returnValue_;
}

bool Parser::CloseBrace() {
  PopScope(blockLevel_);
  --blockLevel_;
  if (blockLevel_ < 0) {
    ReportError("Unexpected RH curly bracket!");
    return false;
  }
  if (whileDepth_ > 0 && cur_ == loops_[whileDepth_ - 1].end) {
    LoopAgain();
    return true;
  }
  if (parent_ && cur_ >= end_) return false;
  if (switchDepth_ > 0 && cur_ == switches_[switchDepth_ - 1].end) --switchDepth_;
  ++cur_;
  return true;
}

void Parser::LoopAgain() {
  const Loop& loop = loops_[whileDepth_ - 1];
  cur_ = loop.cond;
  const double v = ParenArgument();
  if (HasError()) return;
  if (v >= 1) {
    cur_ = loop.body + 1;
    ++blockLevel_;
  } else {
    cur_ = loop.end + 1;
    switchDepth_ = std::min(switchDepth_, loop.switchDepth);
    --whileDepth_;
  }
}

namespace {

// Statement kinds: an expression, a keyword, or a statement built-in.
enum StatementKindCode : uint8_t {
  skExpression,
  skBool,
  skBreak,
  skBp,
  skCase,
  skContinue,
  skChar,
  skDouble,
  skDefault,
  skDebug,
  skDelete,
  skElse,
  skEnum,
  skExit,
  skFwl,
  skFree,
  skHold,
  skIf,
  skInt,
  skReturn,
  skReload,
  skStruct,
  skSwitch,
  skVoid,
  skVisible,
  skWhile,
  skBuiltin,
  skKinds
};

// The text each keyword kind consumes.
constexpr std::string_view kKindText[skKinds] = {"",        "bool",   "break",    "bp",     "case",   "continue",
                                                 "char",    "double", "default:", "debug",  "delete", "else",
                                                 "enum",    "exit",   "fwl",      "free",   "hold",   "if",
                                                 "int",     "return", "reload",   "struct", "switch", "void",
                                                 "visible", "while",  ""};

}  // namespace

// The kind of the statement at pos, found from its text once; the kinds of
// built-in statements are found again when another set is installed.
int Parser::StatementKind(int pos) {
  const char c = At(pos);
  if (!Is(c, ccLetter)) return skExpression;
  const Program& program = *program_;
  if (program.statementSet == InstalledScriptBuiltins() && !program.statements.empty()) {
    const uint8_t cached = program.statements[static_cast<size_t>(pos)];
    if (cached) return cached - 1;
  }
  return ReadStatementKind(pos);
}

// StatementKind from the text, kept apart so the kept kinds are answered
// without its frame.
__attribute__((noinline)) int Parser::ReadStatementKind(int pos) {
  const char c = At(pos);
  Program& program = *program_;
  const void* set = InstalledScriptBuiltins();
  if (program.statementSet != set || program.statements.empty()) {
    program.statements.assign(static_cast<size_t>(program.length), 0);
    program.statementSet = set;
  }
  uint8_t& cached = program.statements[static_cast<size_t>(pos)];
  if (cached) return cached - 1;
  auto word = [&](StatementKindCode kind) { return MatchWord(pos, kKindText[kind]); };
  int kind = -1;
  switch (c) {
    case 'b':
      if (word(skBool)) kind = skBool;
      else if (word(skBreak)) kind = skBreak;
      else if (word(skBp)) kind = skBp;
      break;
    case 'c':
      if (word(skCase)) kind = skCase;
      else if (word(skContinue)) kind = skContinue;
      else if (word(skChar)) kind = skChar;
      break;
    case 'd':
      if (word(skDouble)) kind = skDouble;
      else if (TextAt(pos, kKindText[skDefault])) kind = skDefault;
      else if (word(skDebug)) kind = skDebug;
      else if (word(skDelete)) kind = skDelete;
      break;
    case 'e':
      if (word(skElse)) kind = skElse;
      else if (word(skEnum)) kind = skEnum;
      else if (word(skExit)) kind = skExit;
      break;
    case 'f':
      if (word(skFwl)) kind = skFwl;
      else if (word(skFree)) kind = skFree;
      break;
    case 'h':
      if (word(skHold)) kind = skHold;
      break;
    case 'i':
      if (word(skIf)) kind = skIf;
      else if (word(skInt)) kind = skInt;
      break;
    case 'r':
      if (word(skReturn)) kind = skReturn;
      else if (word(skReload)) kind = skReload;
      break;
    case 's':
      if (word(skStruct)) kind = skStruct;
      else if (word(skSwitch)) kind = skSwitch;
      break;
    case 'v':
      if (word(skVoid)) kind = skVoid;
      else if (word(skVisible)) kind = skVisible;
      break;
    case 'w':
      if (word(skWhile)) kind = skWhile;
      break;
    default: break;
  }
  if (kind < 0) kind = FindScriptStatement(IdentAt(pos)) ? skBuiltin : skExpression;
  cached = static_cast<uint8_t>(kind + 1);
  return kind;
}

void Parser::RunStatement() {
  const int pos = cur_;
  const int kind = StatementKind(pos);
  if (kind != skExpression && kind != skBuiltin) cur_ = pos + static_cast<int>(kKindText[kind].size());
  switch (kind) {
    case skBool: return Declare(stBool);
    case skBreak:
      if (At(cur_) == ';') return StBreak(pos);
      break;
    case skBp: return StEmptyCall("syntax error in bp();", false);
    case skCase: return StCase();
    case skContinue:
      if (At(cur_) == ';') return StContinue();
      break;
    case skChar: return Declare(stChar);
    case skDouble: return Declare(stDouble);
    case skDefault: return;
    case skDebug: return StEmptyCall("syntax error in debug();", false);
    case skDelete: return StDelete();
    case skElse: return StElse();
    case skEnum: return Declare(stEnum);
    case skExit: return StExit();
    case skFwl: return StWhile(pos);
    case skFree: return StFree();
    case skHold: return StHold();
    case skIf: return StIf();
    case skInt: return Declare(stInt);
    case skReturn: return StReturn();
    case skReload: return StReload();
    case skStruct: return Declare(stStruct);
    case skSwitch: return StSwitch();
    case skVoid: return Declare(stSubroutine);
    case skVisible: return StEmptyCall("syntax error in visible();", true);
    case skWhile: return StWhile(pos);
    case skBuiltin: {
      const std::string_view name = IdentAt(pos);
      if (ScriptStatementFunction run = FindScriptStatement(name)) {
        cur_ = pos + static_cast<int>(name.size());
        run(*this);
        return;
      }
      break;
    }
    default: break;
  }
  // Blanks are not kept, so a C-style "return n + 1;" reads "returnn+1;": a
  // return without its brackets, unless the name is a variable of its own.
  if (kind == skExpression && At(pos) == 'r' && GluedReturn(pos)) {
    ReportError(parent_ ? "Syntax error in return statement" : "return statement outside a procedure");
    return;
  }
  // An expression statement; a keyword without its form ("break" without
  // ';') leaves the cursor after the keyword and the rest is one.
  Expression();
}

bool Parser::GluedReturn(int pos) {
  const std::string_view name = IdentAt(pos);
  const std::string_view word = kKindText[skReturn];
  return name.size() > word.size() && name.substr(0, word.size()) == word && !FindSymbolNamed(name);
}

// ---------------------------------------------------------------- compiled statements

// Bodies nest at most this deep in compiled steps; deeper ones the text
// reads.
constexpr int kMaxCompiledBodyLevel = 16;

// The statement at the cursor from the text; an error when it read nothing.
Parser::StepsOutcome Parser::TextStatement() {
  const int before = cur_;
  const Program* program = program_;
  RunStatement();
  if (cur_ == before && program == program_ && !HasError()) ReportError("Bad syntax");
  return soText;
}

// The statements from "from" up to the closing brace at end, each compiled
// as a step that can run without the text; false when one is not.
bool Parser::CompileBody(int from, int end, int level, int32_t& first, int32_t& count) {
  std::vector<int32_t> body;
  for (int p = from; p < end;) {
    const int index = CompileStepAt(p, level + 1);
    if (index < 0) return false;
    program_->stepAt[static_cast<size_t>(p)] = index + 1;
    const CompiledStep& step = program_->steps[static_cast<size_t>(index)];
    body.push_back(index);
    if (step.kind == csExpression) {
      p = program_->compiled[static_cast<size_t>(step.expression)].end;
      if (At(p) != ';') return false;
      ++p;
    } else {
      if (step.first < 0 || (step.elseBody >= 0 && step.elseFirst < 0)) return false;
      p = (step.elseBody >= 0 ? step.elseEnd : step.end) + 1;
    }
  }
  first = static_cast<int32_t>(program_->items.size());
  count = static_cast<int32_t>(body.size());
  program_->items.insert(program_->items.end(), body.begin(), body.end());
  return true;
}

// The statement at pos compiled, where it is an expression statement, an if
// or a loop whose condition and body the compiled form can take; -1 when
// the text is to run it.
int Parser::CompileStepAt(int pos, int level) {
  CompiledStep step;
  step.pos = pos;
  const int kind = StatementKind(pos);
  switch (kind) {
    case skExpression:
      if (At(pos) == ',') return -1;
      step.kind = csExpression;
      step.expression = CompiledIndexAt(pos);
      if (step.expression < 0) return -1;
      break;
    case skIf:
    case skWhile:
    case skFwl: {
      step.kind = kind == skIf ? csIf : kind == skWhile ? csWhile : csFwl;
      step.open = pos + static_cast<int>(kKindText[kind].size());
      const int close = At(step.open) == '(' && At(step.open + 1) != ')' ? Match(step.open) : -1;
      if (close < 0) return -1;
      step.expression = CompiledIndexAt(step.open + 1);
      if (step.expression < 0 || program_->compiled[static_cast<size_t>(step.expression)].end != close) return -1;
      step.body = close + 1;
      step.end = At(step.body) == '{' ? Match(step.body) : -1;
      if (step.end < 0) return -1;
      if (kind == skIf && TextAt(step.end, "}else{")) {
        step.elseBody = step.end + 5;
        step.elseEnd = Match(step.elseBody);
        if (step.elseEnd < 0) return -1;
      }
      if (level < kMaxCompiledBodyLevel && CompileBody(step.body + 1, step.end, level, step.first, step.count) &&
          step.elseBody >= 0 && !CompileBody(step.elseBody + 1, step.elseEnd, level, step.elseFirst, step.elseCount))
        step.first = -1;
      break;
    }
    default: return -1;
  }
  program_->steps.push_back(step);
  return static_cast<int>(program_->steps.size()) - 1;
}

// Compiles the statements of the whole text once it is loaded: each that
// starts after ";", "{" or "}" (and the first), those of bodies with them.
// A statement found elsewhere is compiled when it first runs.
void Parser::CompileProgram() {
  Program& program = *program_;
  program.stepAt.assign(static_cast<size_t>(program.length), 0);
  program.steps.clear();
  program.items.clear();
  program.stepSet = InstalledScriptBuiltins();
  bool starts = true;
  for (int i = 0; i < len_;) {
    const char c = buf_[i];
    if (c == '"') {
      i = SkipString(i);
      starts = false;
      continue;
    }
    int32_t& at = program.stepAt[static_cast<size_t>(i)];
    if (starts && at == 0 && c != ';' && c != '{' && c != '}' && c != ')' && c != '\0') {
      const int index = CompileStepAt(i);
      program.stepAt[static_cast<size_t>(i)] = index >= 0 ? index + 1 : -1;
    }
    starts = c == ';' || c == '{' || c == '}';
    ++i;
  }
}

// The statement at the cursor as RunStatement would run it, from its
// compiled form; false, nothing changed, where the text is to run it. stop:
// the run is to end.
bool Parser::RunCompiledStep(bool& stop) {
  if (!top_->compiled_) return false;
  Program& program = *program_;
  const void* set = InstalledScriptBuiltins();
  if (program.stepAt.empty() || program.stepSet != set) {
    program.stepAt.assign(static_cast<size_t>(program.length), 0);
    program.steps.clear();
    program.items.clear();
    program.stepSet = set;
  }
  const int pos = cur_;
  int32_t& at = program.stepAt[static_cast<size_t>(pos)];
  if (at == 0) {
    const int index = CompileStepAt(pos);
    at = index >= 0 ? index + 1 : -1;
  }
  if (at < 0) return false;
  const StepsOutcome outcome = RunStepNative(at - 1);
  stop = outcome == soStop;
  return true;
}

// One compiled step at the cursor, its check before it already made; a
// body the compiled form holds runs on without the text.
Parser::StepsOutcome Parser::RunStepNative(int index) {
  const CompiledStep& step = program_->steps[static_cast<size_t>(index)];
  const int pos = cur_;
  double v = 0;
  if (step.kind == csExpression) {
    if (!RunCompiled(step.expression, v)) return TextStatement();
    return soDone;
  }
  if (step.kind != csIf && whileDepth_ >= kMaxWhile) return TextStatement();
  // The condition as ParenArgument reads it, the cursor then after its ")".
  cur_ = step.open + 1;
  const uint8_t saved = argFlag_;
  argFlag_ = 1;
  const bool done = RunCompiled(step.expression, v);
  argFlag_ = saved;
  if (!done) {
    cur_ = pos;
    return TextStatement();
  }
  if (step.kind == csIf) {
    if (step.first < 0) {
      cur_ = v >= 1 ? step.body : step.elseBody >= 0 ? step.elseBody : step.end + 1;
      return soText;
    }
    if (v >= 1) {
      const StepsOutcome outcome = RunBlock(step.body, step.end, step.first, step.count);
      if (outcome != soDone || step.elseBody < 0) return outcome;
      // "else", then its block passed over
      cur_ = step.end + 1;
      if (!BeforeStatement()) return soStop;
      cur_ = step.elseEnd + 1;
      return soDone;
    }
    if (step.elseBody < 0) {
      cur_ = step.end + 1;
      return soDone;
    }
    return RunBlock(step.elseBody, step.elseEnd, step.elseFirst, step.elseCount);
  }
  if (v < 1) {
    cur_ = step.end + 1;
    return soDone;
  }
  Loop& loop = loops_[whileDepth_++];
  loop.cond = step.open;
  loop.body = step.body;
  loop.end = step.end;
  loop.step = step.kind == csFwl ? StepFor(pos) : -1;
  loop.level = blockLevel_;
  loop.switchDepth = switchDepth_;
  cur_ = step.body;
  if (step.first < 0) return soText;
  return RunLoop(index);
}

// Steps in order, each after its check, then ";" after an expression.
Parser::StepsOutcome Parser::RunSteps(int32_t first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int index = program_->items[static_cast<size_t>(first) + static_cast<size_t>(i)];
    const CompiledStep& step = program_->steps[static_cast<size_t>(index)];
    cur_ = step.pos;
    if (!BeforeStatement()) return soStop;
    const StepsOutcome outcome = RunStepNative(index);
    if (outcome != soDone) return outcome;
    if (step.kind == csExpression) {
      if (!BeforeStatement()) return soStop;
      ++cur_;
    }
  }
  return soDone;
}

// "{", the steps, and "}" as CloseBrace takes a block's end.
Parser::StepsOutcome Parser::RunBlock(int open, int end, int32_t first, int32_t count) {
  cur_ = open;
  if (!BeforeStatement()) return soStop;
  ++blockLevel_;
  const StepsOutcome outcome = RunSteps(first, count);
  if (outcome != soDone) return outcome;
  cur_ = end;
  if (!BeforeStatement()) return soStop;
  ClosePassScope();
  cur_ = end + 1;
  return soDone;
}

// A loop just entered (its entry pushed, the cursor at its "{"), pass after
// pass as Execute, CloseBrace and LoopAgain run it.
Parser::StepsOutcome Parser::RunLoop(int index) {
  const CompiledStep& step = program_->steps[static_cast<size_t>(index)];
  if (!BeforeStatement()) return soStop;
  ++blockLevel_;
  for (;;) {
    const StepsOutcome outcome = RunSteps(step.first, step.count);
    if (outcome != soDone) return outcome;
    cur_ = step.end;
    if (!BeforeStatement()) return soStop;
    ClosePassScope();
    cur_ = step.open + 1;
    const uint8_t saved = argFlag_;
    argFlag_ = 1;
    double v = 0;
    const bool done = RunCompiled(step.expression, v);
    argFlag_ = saved;
    if (!done) {
      LoopAgain();
      return soText;
    }
    if (v >= 1) {
      cur_ = step.body + 1;
      ++blockLevel_;
      continue;
    }
    cur_ = step.end + 1;
    switchDepth_ = std::min(switchDepth_, loops_[whileDepth_ - 1].switchDepth);
    --whileDepth_;
    return soDone;
  }
}

// ---------------------------------------------------------------- statements

// "(" condition ")": its value; afterParen is the position after the ")".
double Parser::Condition(int& afterParen) {
  const int close = At(cur_) == '(' ? Match(cur_) : -1;
  const double v = ParenArgument();
  afterParen = close >= 0 ? close + 1 : -1;
  if (!HasError() && afterParen >= 0) cur_ = afterParen;
  return v;
}

void Parser::StIf() {
  int body = -1;
  const double v = Condition(body);
  if (HasError()) return;
  const int end = At(body) == '{' ? Match(body) : -1;
  if (end < 0) {
    ReportError("cannot resolve end of conditional block in IF statement");
    return;
  }
  if (v >= 1) {
    cur_ = body;
    return;
  }
  cur_ = TextAt(end, "}else{") ? end + 5 : end + 1;
}

void Parser::StElse() {
  if (At(cur_) == '{') {
    const int end = Match(cur_);
    if (end < 0) {
      ReportError("Cannot find end of else conditional");
      return;
    }
    cur_ = end + 1;
    return;
  }
  const int end = FindStatementEnd(cur_);
  if (end < 0) {
    ReportError("Cannot find end of else conditional");
    return;
  }
  cur_ = end + 1;
}

void Parser::StWhile(int keywordPos) {
  if (whileDepth_ >= kMaxWhile) {
    ReportError("While loop nesting too deep!");
    return;
  }
  const int cond = cur_;
  int body = -1;
  const double v = Condition(body);
  if (HasError()) return;
  const int end = At(body) == '{' ? Match(body) : -1;
  if (end < 0) {
    ReportError("Cannot find end of conditional block to WHILE statement");
    return;
  }
  if (v >= 1) {
    Loop& loop = loops_[whileDepth_++];
    loop.cond = cond;
    loop.body = body;
    loop.end = end;
    loop.step = At(keywordPos) == 'f' ? StepFor(keywordPos) : -1;
    loop.level = blockLevel_;
    loop.switchDepth = switchDepth_;
    cur_ = body;
  } else {
    cur_ = end + 1;
  }
}

void Parser::StSwitch() {
  if (switchDepth_ >= kMaxSwitch) {
    ReportError("switch nesting level too deep");
    return;
  }
  int brace = -1;
  const double v = Condition(brace);
  if (HasError()) return;
  const int32_t value = WrapToInt32(v);
  if (At(brace) != '{') {
    ReportError("missing LEFT_CURLY after switch expression");
    return;
  }
  const int end = Match(brace);
  if (end < 0) {
    ReportError("Missing RIGHT_CURLY in switch statement");
    return;
  }
  // Labels of this switch, in text order; bodies of nested switches are
  // passed over.
  auto scan = [&](auto&& visit) {
    for (int i = brace + 1; i < end;) {
      const char c = At(i);
      if (c == '"') {
        i = SkipString(i);
        continue;
      }
      const bool wordStart = !Is(At(i - 1), ccIdent);
      if (wordStart && MatchWord(i, "switch") && At(i + 6) == '(') {
        const int close = Match(i + 6);
        const int inner = close >= 0 && At(close + 1) == '{' ? Match(close + 1) : -1;
        if (inner > i) {
          i = inner + 1;
          continue;
        }
      }
      if (wordStart && visit(i)) return;
      ++i;
    }
  };
  int start = -1;
  scan([&](int i) {
    if (!TextAt(i, "case#")) return false;
    cur_ = i + 5;
    const double label = CallBuiltin();
    if (HasError()) return true;
    if (WrapToInt32(label) != value) return false;
    if (At(cur_) != ':') {
      ReportError("bad case statement in switch");
      return true;
    }
    start = cur_ + 1;
    return true;
  });
  if (HasError()) return;
  if (start < 0) {
    scan([&](int i) {
      if (!TextAt(i, "default:")) return false;
      start = i + 8;
      return true;
    });
  }
  if (start < 0) {
    cur_ = brace;
    ReportError("no 'case#" + std::to_string(value) + ":' or 'default:' found in switch");
    return;
  }
  int breakPos = end;
  int depth = 0;
  for (int i = start; i < end;) {
    const char c = At(i);
    if (c == '"') {
      i = SkipString(i);
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (depth == 0 && !Is(At(i - 1), ccIdent) && TextAt(i, "break;")) {
      breakPos = i;
      break;
    }
    ++i;
  }
  Switch& sw = switches_[switchDepth_++];
  sw.caseStart = start;
  sw.breakPos = breakPos;
  sw.end = end;
  sw.level = blockLevel_;
  sw.whileDepth = whileDepth_;
  ++blockLevel_;
  cur_ = start;
}

void Parser::StCase() {
  if (switchDepth_ == 0) {
    ReportError("case found outside switch");
    return;
  }
  if (At(cur_) != '#' || !Is(At(cur_ + 1), ccDigit)) {
    ReportError("bad case statement in switch");
    return;
  }
  ++cur_;
  ReadNumber();
  if (At(cur_) != ':') {
    ReportError("bad case statement in switch");
    return;
  }
  ++cur_;
  switches_[switchDepth_ - 1].caseStart = cur_;
}

void Parser::StBreak(int keywordPos) {
  if (whileDepth_ == 0 && switchDepth_ == 0) {
    ReportError("break found outside while or switch");
    return;
  }
  if (switchDepth_ > 0) {
    const Switch& sw = switches_[switchDepth_ - 1];
    if (keywordPos == sw.breakPos) {
      whileDepth_ = std::min(whileDepth_, sw.whileDepth);
      cur_ = sw.end;
      return;
    }
  }
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
  int64_t toSwitch = kFar, toLoop = kFar;
  if (switchDepth_ > 0) {
    const Switch& sw = switches_[switchDepth_ - 1];
    if (keywordPos >= sw.caseStart && keywordPos <= sw.breakPos) toSwitch = keywordPos - sw.caseStart;
  }
  if (whileDepth_ > 0) {
    const Loop& loop = loops_[whileDepth_ - 1];
    if (keywordPos >= loop.cond && keywordPos <= loop.end) toLoop = keywordPos - loop.cond;
  }
  if (toSwitch == toLoop) {
    ReportError("cannot resolve break continuation point");
    return;
  }
  if (toSwitch < toLoop) {
    const Switch sw = switches_[--switchDepth_];
    PopScope(sw.level + 1);
    blockLevel_ = sw.level;
    whileDepth_ = std::min(whileDepth_, sw.whileDepth);
    cur_ = sw.end + 1;
  } else {
    const Loop loop = loops_[--whileDepth_];
    PopScope(loop.level + 1);
    blockLevel_ = loop.level;
    switchDepth_ = std::min(switchDepth_, loop.switchDepth);
    cur_ = loop.end + 1;
  }
}

void Parser::StContinue() {
  if (whileDepth_ == 0) {
    ReportError("Continue encountered outside while loop");
    return;
  }
  const Loop& loop = loops_[whileDepth_ - 1];
  PopScope(loop.level + 1);
  blockLevel_ = loop.level;
  switchDepth_ = std::min(switchDepth_, loop.switchDepth);
  if (loop.step >= 0) {
    // A for loop runs its step first; the body's closing brace then tests.
    blockLevel_ = loop.level + 1;
    cur_ = loop.step;
    return;
  }
  cur_ = loop.cond;
  const double v = ParenArgument();
  if (HasError()) return;
  if (v >= 1) {
    cur_ = loop.body + 1;
    ++blockLevel_;
  } else {
    cur_ = loop.end + 1;
    --whileDepth_;
  }
}

void Parser::StReturn() {
  if (!parent_) {
    ReportError("return statement outside a procedure");
    return;
  }
  if (At(cur_) == ';' || TextAt(cur_, "();")) {
    returnValue_ = 0;
  } else if (At(cur_) == '(') {
    returnValue_ = ParenArgument();
    if (HasError()) return;
  } else {
    ReportError("Syntax error in return statement");
    return;
  }
  cur_ = end_;
}

void Parser::StExit() {
  if (TextAt(cur_, "()")) {
    // no value: nothing to read, since the run ends here
  } else if (At(cur_) == '(') {
    const double v = ParenArgument();
    if (HasError()) return;
    returnValue_ = v;
  } else {
    ReportError("Bad syntax");
    return;
  }
  cur_ = parent_ ? end_ : len_;
}

void Parser::StReload() {
  if (parent_) {
    ReportError("reload() must be called from outer block");
    return;
  }
  if (!AcceptText("()")) {
    ReportError("Syntax error in reload() statement");
    return;
  }
  if (mode_ != smEmbedded) return;
  const std::string name = scriptName_;
  Gadget* owner = owner_;
  const ScriptGadget ownerHandle = ownerHandle_;
  const int channel = channel_;
  const int64_t budget = budget_;
  const int64_t left = budgetLeft_ - kReloadCost;
  Clear();
  SetOwner(owner, ownerHandle);
  channel_ = channel;
  Load(name, smEmbedded);
  budget_ = budget;
  budgetLeft_ = left;
  if (budget_ > 0 && budgetLeft_ < 0) ReportError(kBudgetMessage);
}

void Parser::StHold() {
  if (!AcceptText("();")) {
    ReportError("syntax error in hold();");
    return;
  }
  if (mode_ != smWindow) return;
  Parser& top = *top_;
  top.SetFlags(sfShow);
  Print("Halted:- Waiting for Continue/Exit");
  while (!(top.Flags() & (sfStop | sfHalted | sfError)) && !HasError()) host_->WaitStep(top, 500);
}

void Parser::StEmptyCall(const char* message, bool show) {
  if (!AcceptText("();")) {
    ReportError(message);
    return;
  }
  if (show) top_->SetFlags(sfShow);
}

void Parser::StFree() {
  const double handle = ParenArgument();
  if (!HasError()) FreeBlock(handle);
}

void Parser::StDelete() {
  if (static_cast<uint8_t>(At(cur_)) & 0x80) ++cur_;
  AcceptText("[]");
  const double handle = Expression();
  if (!HasError()) FreeBlock(handle);
}

// ---------------------------------------------------------------- owners

double EvaluateScaler(const std::string& fileName, std::unique_ptr<Parser>& slot, const ScriptPoint& point,
                      Gadget* owner, ScriptGadget ownerHandle, ScriptHost* host) {
  ScriptHost& h = host ? *host : DefaultScriptHost();
  if (h.IsScriptFile(fileName)) {
    if (!slot) {
      slot = std::make_unique<Parser>(&h);
      slot->SetOwner(owner, ownerHandle);
      slot->Load(fileName, smEmbedded);
    }
    return slot->Run(0);
  }
  return static_cast<double>(h.ReadPort(point, true));
}
