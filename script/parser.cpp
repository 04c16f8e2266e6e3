// The statement interpreter: Run, Execute and the kinds of statements.
#include "script/parser.h"
#include "script/script_builtins.h"
#include "script/parser_statements.h"
#include "platform/stack.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using enum script_statements::StatementKindCode;
using script_statements::kBudgetMessage;
using script_statements::kKindText;
using script_statements::StatementKindCode;

namespace {

// The cast matters where char is signed: byte 0xE9 would otherwise index the table at -23.
inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

}  // namespace

// Wraps modulo 2^32 into the signed range: 4294967297.5 is cut to 4294967297 and gives 1,
// 2147483648 gives -2147483648, and -1 stays -1. Infinities and NaN give 0. The fmod comes before
// the integer cast because casting a double outside the int64 range is undefined.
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
  // The callee goes on from the caller's block level, so the blocks it opens are numbered above
  // those the caller has open.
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
  // A callee starts without flags; Execute passes what it gathered to the caller at the end.
  flags_.store(0);
  printBuffer_[0] = '\0';
}

// BecomeCallee sets no name, so a frame made for a call does not go through Clear here.
Parser::~Parser() {
  if (!scriptName_.empty()) Clear();
}

const std::string& Parser::ScriptName() const { return top_->scriptName_; }

void Parser::Clear() {
  // Saving comes first, while the symbols and their memory still exist. A callee neither saves nor
  // frees them, since they belong to the top-level parser.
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

// The host is given the top-level parser, whichever frame asks.
void Parser::LoadNonVolatile(int symbol) { host_->LoadNonVolatile(*top_, symbol); }

void Parser::SaveNonVolatiles() { host_->SaveNonVolatiles(*top_); }

// ---------------------------------------------------------------- text

int Parser::Match(int i) const {
  if (!program_ || i < 0 || i >= program_->length) return -1;
  return program_->match[static_cast<size_t>(i)];
}

// The result is a view into the program text and must not outlive it. It is empty when pos is not
// on an identifier character.
std::string_view Parser::IdentAt(int pos) const {
  int e = pos;
  while (Is(At(e), ccIdent)) ++e;
  return std::string_view(buf_ ? buf_ + pos : "", static_cast<size_t>(e - pos));
}

// Goes from the opening quote at pos to just after the closing one. A backslash skips the
// character behind it, so an escaped quote does not end the string: for "a\"b" at 0 the closing
// quote is at 5 and the result is 6. An unclosed string gives len_, which ends the callers' scans.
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
  // Testing depth <= 0 rather than == 0 lets a scan begin inside brackets: from the b in "(a+b);"
  // the ")" takes the depth to -1 and the ";" is still found.
  return ScanOutsideStrings(pos, [depth = 0](char c) mutable {
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') --depth;
    return c == ';' && depth <= 0;
  });
}

// From the "(" of a parameter list: the first "}" at parenthesis and brace
// depth 0.
int Parser::FindSubroutineEnd(int open) const {
  // The "}" is counted down in the return expression itself, so it must not be counted above as
  // well. In "(int a){x;}" the depth goes 1, 0, 1, and the last "}" brings it to 0 and is the
  // answer.
  return ScanOutsideStrings(open, [depth = 0](char c) mutable {
    if (c == '(' || c == '{') ++depth;
    if (c == ')') --depth;
    return c == '}' && --depth == 0;
  });
}

// Takes the character after the backslash; one that is not listed gives '?'.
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

// Needs forSteps sorted by keyword position. Pairing the position with the smallest int makes
// lower_bound stop at the first entry for that keyword: with (12,20) and (40,55), asking for 40
// gives 55 and asking for 30 gives -1.
int Parser::StepFor(int keywordPos) const {
  if (!program_) return -1;
  const auto& steps = program_->forSteps;
  auto it = std::lower_bound(steps.begin(), steps.end(), std::make_pair(keywordPos, std::numeric_limits<int>::min()));
  if (it != steps.end() && it->first == keywordPos) return it->second;
  return -1;
}

// The cursor moves only on a match, here and in AcceptText, so after a failure the caller can try
// something else at the same place.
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

// The code packs a file number above kLineBits and a line number below. The text is recognised by
// its address: the running program's buffer uses the program's table, other text the one kept for
// loading. A table that does not fit the text gives 0, which LineName and LineText take as no
// known line. The clamp lets an error at the very end, one past the last character, count for the
// last character's line.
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

// The line from the original source, made fit for a message: tabs and other control characters
// become blanks, carriage returns are dropped and blanks at both ends are cut. Empty when the line
// or its file is not known, or when the line is blank.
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

// Only the first error of a frame is reported; once its error flag is set, later calls return at
// once.
void Parser::ReportErrorAt(std::string_view text, int pos, const std::string& message) {
  if (HasError()) return;
  const int length = static_cast<int>(text.size());
  pos = std::clamp(pos, 0, length);
  // Shows up to 70 characters starting 35 before the error: position 100 in a long text shows 65
  // to 134, position 10 shows 0 to 69.
  const int from = std::max(0, pos - 35);
  const int to = std::min(length, from + 70);
  std::string context;
  for (int i = from; i < to; ++i) {
    char c = text[static_cast<size_t>(i)];
    if (c == '\0') break;
    if (static_cast<uint8_t>(c) & 0x80) c = ' ';
    context += c;
    const char next = i + 1 < length ? text[static_cast<size_t>(i) + 1] : '\0';
    // The program text has lost its layout, so line breaks are put back after statements and
    // braces to make the excerpt readable.
    if ((c == ';' && next != '{') || c == '{' || c == '}') context += '\n';
  }
  SetFlags(sfError | sfShow);
  if (mode_ == smEmbedded) {
    // The line the error is on, rather than the text around it (which for a
    // short script is the whole script with its wrapper).
    // A line too long to show whole keeps the text around the error.
    const std::string where = LineName(text, pos);
    const std::string line = LineText(text, pos);
    // Without a known line the excerpt made above stays as it is.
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
  // Refilled for each run, since BeforeStatementChecks counts it down.
  budgetLeft_ = budget_;
}

// Runs the program from its start and returns the value of symbol 0, or NaN after an error or when
// there are no symbols. While a stop, halt or error flag is still set nothing is executed; after a
// stop the caller therefore gets the value symbol 0 already had. A missing program sets the error
// flag, so later calls give NaN as well.
double Parser::Run(int channel) {
  channel_ = channel;
  if (!(flags_.load() & (sfStop | sfHalted | sfError))) {
    if (!program_) {
      SetFlags(sfError);
    } else {
      cur_ = start_;
      // Drops marks left by the last run, such as sfShow and sfExited.
      flags_.store(0);
      ResetRunState();
      try {
        Execute();
      } catch (...) {
        // An exception out of a statement ends here as an error flag, so the caller of Run sees
        // NaN instead.
        SetFlags(sfError);
      }
    }
  }
  if (HasError() || count_ < 1) return std::numeric_limits<double>::quiet_NaN();
  return (*table_)[0].value;
}

// False means that the next statement must not run. Halt, stop and budget are read from the
// top-level parser, so they hold for the whole chain of calls, while an error is looked for in
// this frame first.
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
  // A budget of 0 sets no limit. With 3 the counter goes 2, 1, 0 for three statements and to -1 at
  // the fourth, which is refused. Callees draw on the same counter, so calling a procedure does
  // not renew it.
  if (top.budget_ > 0 && --top.budgetLeft_ < 0) return BudgetSpent();
  return true;
}

bool Parser::BudgetSpent() {
  ReportError(kBudgetMessage);
  return false;
}

// The main loop of a frame. Braces and loose ")" or ";" are handled here; other statements go to
// RunCompiledStep first and, when it declines, to TextStatement. The loop ends at the end of the
// text, past the end of a callee's body, when a check or CloseBrace says so, or when a compiled
// step sets stop. The result is returnValue_, which is 0 unless something in the run sets it.
double Parser::Execute() {
  returnValue_ = 0;
  if (!parent_) {
    // Runs on the calling thread: its own stack bounds the nesting.
    const uintptr_t low = StackLowEnd();
    // Stacks grow down, so the limit lies kStackReserve bytes above the lowest address, leaving
    // that much room for the work still under way. 0 stands for an unknown end.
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
    // An error or stop in a callee thus reaches the caller, whose own check before the next
    // statement ends it too.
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

// Handles the "}" at the cursor; false ends Execute's loop. The order counts: the scope is popped
// while blockLevel_ still names the closing block, and a loop's end is tested before the cursor
// moves, because LoopAgain chooses the next position itself.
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
  // This is the callee's own closing brace, so the procedure is over.
  if (parent_ && cur_ >= end_) return false;
  // A switch that ran to its closing brace is left here; the brace itself is then skipped like
  // that of a plain block.
  if (switchDepth_ > 0 && cur_ == switches_[switchDepth_ - 1].end) --switchDepth_;
  ++cur_;
  return true;
}

// Evaluates the condition again and either re-enters the body or leaves the loop. A value of at
// least 1 counts as true, so 0.5 ends the loop.
void Parser::LoopAgain() {
  const Loop& loop = loops_[whileDepth_ - 1];
  cur_ = loop.cond;
  const double v = ParenArgument();
  if (HasError()) return;
  if (v >= 1) {
    // Starts behind the "{", which Execute then never sees, so the level that CloseBrace took away
    // is added back here.
    cur_ = loop.body + 1;
    ++blockLevel_;
  } else {
    cur_ = loop.end + 1;
    // Switches entered inside the loop end with it: if three are open and the loop began with one,
    // one remains. The min keeps the depth from rising when fewer are open.
    switchDepth_ = std::min(switchDepth_, loop.switchDepth);
    --whileDepth_;
  }
}

// The kind of the statement at pos, found from its text once; the kinds of
// built-in statements are found again when another set is installed.
int Parser::StatementKind(int pos) {
  // Kept kinds are stored plus one, so 0 means not read yet. They count only while the same set of
  // built-ins is installed; otherwise ReadStatementKind starts the table afresh.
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
    // One byte for each character of the program, indexed by the statement's position. The whole
    // table is wiped for a new set, because a name kept as an expression may now be a built-in and
    // the other way round.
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
  // No keyword matched, so the name is a built-in statement if the installed set knows it, and
  // otherwise the start of an expression.
  if (kind < 0) kind = FindScriptStatement(IdentAt(pos)) ? skBuiltin : skExpression;
  // Written through the reference into the table, so the next visit to this position, as in a
  // loop, is answered by StatementKind without comparing words.
  cached = static_cast<uint8_t>(kind + 1);
  return kind;
}

// Keyword handlers start with the cursor just behind their word and return straight from the
// switch. Leaving the switch by break means that the text is to be read as an expression.
void Parser::RunStatement() {
  const int pos = cur_;
  const int kind = StatementKind(pos);
  // Expressions keep the cursor on their first character, since the name there is part of them; a
  // built-in moves it below.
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
    // The label has no effect of its own; moving the cursor over its text was all it needed.
    case skDefault: return;
    case skDebug: return StEmptyCall("syntax error in debug();", false);
    case skDelete: return StDelete();
    case skElse: return StElse();
    case skEnum: return Declare(stEnum);
    case skExit: return StExit();
    // The keyword's position is passed along because cur_ already stands behind the word.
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
      // The kept kind tells only that the name is a built-in, not which one, so it is looked up
      // again. If it is no longer found, the text is tried as an expression with the cursor still
      // on the name.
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

// "returnn" is longer than "return", begins with it and names no symbol, so it is a glued return.
// "return" alone fails the length test, and a declared variable "returned" fails the last one.
bool Parser::GluedReturn(int pos) {
  const std::string_view name = IdentAt(pos);
  const std::string_view word = kKindText[skReturn];
  return name.size() > word.size() && name.substr(0, word.size()) == word && !FindSymbolNamed(name);
}

// ---------------------------------------------------------------- owners

double EvaluateScaler(const std::string& fileName, std::unique_ptr<Parser>& slot, const ScriptPoint& point,
                      Gadget* owner, ScriptGadget ownerHandle, ScriptHost* host) {
  // A file name that is not a script is ignored here, and the value comes from the port at point.
  ScriptHost& h = host ? *host : DefaultScriptHost();
  if (h.IsScriptFile(fileName)) {
    // The script is loaded on the first call and kept in slot; later calls only run it again. The
    // slot does not remember the file name, so a caller that changes the name must empty the slot
    // first. The owner is set before Load so that it is already in place while the script loads.
    if (!slot) {
      slot = std::make_unique<Parser>(&h);
      slot->SetOwner(owner, ownerHandle);
      slot->Load(fileName, smEmbedded);
    }
    return slot->Run(0);
  }
  return static_cast<double>(h.ReadPort(point, true));
}
