// The keyword statements: if, else, while, switch, break, return, reload and the rest.
#include <algorithm>
#include <limits>
#include "script/parser.h"
#include "script/parser_statements.h"

using script_statements::kBudgetMessage;

namespace {

constexpr int64_t kReloadCost = 10000;  // statements a reload counts for

// Goes through uint8_t first, so a byte of 0x80 or more indexes the table from 128 up instead of
// below zero where char is signed. With several class bits in cls, one shared bit is enough.
inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

}  // namespace

// "(" condition ")": its value; afterParen is the position after the ")".
double Parser::Condition(int& afterParen) {
  // Matched before the argument is read, because ParenArgument moves cur_. Without a "("
  // afterParen stays -1 and the callers find no body.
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
  // Truth here means at least 1: 0.5 and -1 both count as false. StWhile, StContinue and the
  // compiled steps test the same way, so a change must reach all of them.
  if (v >= 1) {
    cur_ = body;
    return;
  }
  // end is on the "}", so end + 5 lands on the "{" of "}else{" and the else block then runs as an
  // ordinary block.
  cur_ = TextAt(end, "}else{") ? end + 5 : end + 1;
}

// Runs nothing: a failed if jumps past the keyword to a braced else, so this passes over the
// block, or the single statement, that follows a taken branch.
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
  // Kept at the "(" so that StContinue can evaluate the condition again from there.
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
    // The entry records the block level and switch depth from before the body's "{", which is
    // still to be run from cur_. Leaving the loop or starting another pass falls back to these
    // values.
    Loop& loop = loops_[whileDepth_++];
    loop.cond = cond;
    loop.body = body;
    loop.end = end;
    // Serves both loop keywords: one starting with "f" has a step position, while -1 makes
    // StContinue go straight to the condition.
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
    // Quoted strings are skipped so that label text inside them is not taken for a label, and a
    // nested switch is jumped over whole, as its labels belong to it. A visitor returning true
    // ends the scan.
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
  // The label's value is read by running CallBuiltin just after "case#". Both sides are compared
  // as 32-bit integers, and the first equal label wins.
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
  // Looked for only once no case has matched, so a default written above the matching case does
  // not take its place.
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
  // Finds the first "break;" outside inner braces, which ends the chosen case; without one the
  // switch's own "}" serves. A break inside an inner block is left for StBreak to resolve by
  // distance.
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
  // The jump to the label skips the switch's "{", so its level is counted by hand.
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
  // Reached when execution falls through into the next label. Moving caseStart here keeps
  // StBreak's distances measured from the label last passed.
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
      // Stops on the "}" with the switch entry still pushed; the path further down pops the entry
      // itself and goes past the brace.
      cur_ = sw.end;
      return;
    }
  }
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
  // The construct that starts nearest before the break is the one left. With a loop condition at
  // 100, a case start at 140 and the break at 160, the distances are 60 and 20, so the switch
  // ends. If neither encloses the break, both stay kFar and the tie is an error.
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
  // The scope and level go back to the loop's own before the condition is read, so it is evaluated
  // outside the body.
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
    // Resumes after the "{", hence the level raised by hand.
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
  // Moving the cursor to the procedure's end is what ends it; a bare return or "return()" has set
  // the value to 0.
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
  // Within a procedure only that procedure's text is skipped here; in the outer block the whole
  // text is.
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
  // Copied to locals because Clear comes before Load, which still needs the name, and the owner
  // and channel must outlast both.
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
  // Restored after Load so that a reload cannot renew the budget. With 25000 statements left,
  // successive reloads leave 15000, 5000 and -5000, and the third reports the error. A budget of 0
  // or less is not checked.
  budget_ = budget;
  budgetLeft_ = left;
  if (budget_ > 0 && budgetLeft_ < 0) ReportError(kBudgetMessage);
}

void Parser::StHold() {
  if (!AcceptText("();")) {
    ReportError("syntax error in hold();");
    return;
  }
  // In other modes the statement is accepted and the script runs straight on.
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
  // Steps over a marker byte with the high bit set, if one follows the keyword. The "[]" is
  // optional and changes nothing: both forms free the block the same way.
  if (static_cast<uint8_t>(At(cur_)) & 0x80) ++cur_;
  AcceptText("[]");
  const double handle = Expression();
  if (!HasError()) FreeBlock(handle);
}
