// Compiled statements: bodies of expressions, ifs and loops run as steps without the text.
#include <algorithm>
#include "script/parser.h"
#include "script/parser_eval.h"
#include "script/parser_statements.h"
#include "script/script_builtins.h"

using enum script_statements::StatementKindCode;
using script_statements::kKindText;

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
    case skExit: {
      // exit(value) with a compiled value
      step.open = pos + 4;
      const int close = level == 0 && At(step.open) == '(' && At(step.open + 1) != ')' ? Match(step.open) : -1;
      if (close < 0) return -1;
      step.expression = CompiledIndexAt(step.open + 1);
      if (step.expression < 0 || program_->compiled[static_cast<size_t>(step.expression)].end != close) return -1;
      step.kind = csExit;
      step.end = close;
      break;
    }
    case skBool:
    case skChar:
    case skDouble:
    case skInt:
    case skVoid: {
      // where a declaration of the outer block is passed over once kept
      step.open = pos + static_cast<int>(kKindText[kind].size());
      if (level != 0 || !(static_cast<uint8_t>(At(step.open)) & 0x80)) return -1;
      int p = step.open + 1;
      const int length = static_cast<int>(IdentAt(p).size());
      if (length == 0) return -1;
      p += length;
      if (At(p) == '(') {
        step.end = FindSubroutineEnd(p);
      } else {
        step.end = FindStatementEnd(step.open + 1);
      }
      if (step.end < 0) return -1;
      step.kind = csKept;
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
  CompileNatives();
  program.stepAt.assign(static_cast<size_t>(program.length), 0);
  program.steps.clear();
  program.items.clear();
  program.loopProgramAt.clear();
  program.loopPrograms.clear();
  program.runAt.clear();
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
    program.loopProgramAt.clear();
    program.loopPrograms.clear();
    program.runAt.clear();
    program.stepSet = set;
  }
  const int pos = cur_;
  int32_t& at = program.stepAt[static_cast<size_t>(pos)];
  if (at == 0) {
    const int index = CompileStepAt(pos);
    at = index >= 0 ? index + 1 : -1;
  }
  if (at < 0) return false;
  if (LoopProgram* run = RunOfStepsAt(pos); run && LoopReady(*run)) {
    // The check before the first statement is made again by the run.
    const bool counted = top_->budget_ > 0;
    if (counted) ++top_->budgetLeft_;
    if (RunLoopProgram(*run) == soDone || cur_ != pos) return true;
    // the first statement gave up: the text runs it, its check made
    if (counted) --top_->budgetLeft_;
    return false;
  }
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
  if (step.kind == csKept || step.kind == csExit) return TextStatement();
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
  if (LoopProgram* lp = LoopProgramFor(index); lp && LoopReady(*lp)) return RunLoopProgram(*lp);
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
