// Loops of compiled steps run as one flat list of steps, the text's cursor
// and loop stack written only where the text takes over.
#include <algorithm>
#include "script/parser.h"
#include "script/parser_eval.h"

namespace {

// Loops nest at most this deep in one loop program.
constexpr int kMaxProgramLoops = 8;

}  // namespace

// The loop program of the loop step at index, built the first time; null
// where its body holds anything the list cannot take.
Parser::LoopProgram* Parser::LoopProgramFor(int index) {
  Program& program = *program_;
  if (program.loopProgramAt.size() != program.steps.size()) program.loopProgramAt.resize(program.steps.size(), 0);
  int32_t& at = program.loopProgramAt[static_cast<size_t>(index)];
  if (at == 0) {
    LoopProgram lp;
    const CompiledStep& step = program.steps[static_cast<size_t>(index)];
    const int outer = AddLoop(lp, step, 0, -1);
    LoopStep open;  // the body's "{", the loop entered
    open.pos = step.body;
    open.loop = static_cast<int16_t>(outer);
    lp.steps.push_back(open);
    const int32_t body = static_cast<int32_t>(lp.steps.size());
    BuildLoopSteps(lp, step.first, step.count, 1, outer);
    LoopStep back;
    back.kind = lsBack;
    back.expression = step.expression;
    back.pos = step.end;
    back.level = 1;
    back.loop = static_cast<int16_t>(outer);
    back.next = body;
    lp.steps.push_back(back);
    LoopStep end;
    end.kind = lsEnd;
    lp.steps.push_back(end);
    lp.expressions.push_back(step.expression);
    FinishLoopProgram(lp);
    const bool ok = lp.ok;
    program.loopPrograms.push_back(std::move(lp));
    at = ok ? static_cast<int32_t>(program.loopPrograms.size()) : -1;
  }
  return at > 0 ? &program.loopPrograms[static_cast<size_t>(at - 1)] : nullptr;
}

// The statements from pos on that are compiled steps throughout, as one
// list; null where there are fewer than two.
Parser::LoopProgram* Parser::RunOfStepsAt(int pos) {
  Program& program = *program_;
  if (program.runAt.empty()) program.runAt.assign(static_cast<size_t>(program.length), 0);
  int32_t& at = program.runAt[static_cast<size_t>(pos)];
  if (at != 0) return at > 0 ? &program.loopPrograms[static_cast<size_t>(at - 1)] : nullptr;
  std::vector<int32_t> run;
  int p = pos;
  while (p >= 0 && p < len_ && !program.stepAt.empty()) {
    const int32_t index = program.stepAt[static_cast<size_t>(p)] - 1;
    if (index < 0) break;
    const CompiledStep& step = program.steps[static_cast<size_t>(index)];
    int next = -1;
    if (step.kind == csExpression) {
      next = program.compiled[static_cast<size_t>(step.expression)].end;
      if (At(next) != ';') break;
      ++next;
    } else if (step.kind == csKept || step.kind == csExit) {
      next = step.end + 1;
    } else {
      if (step.first < 0 || (step.elseBody >= 0 && step.elseFirst < 0)) break;
      next = (step.elseBody >= 0 ? step.elseEnd : step.end) + 1;
    }
    run.push_back(index);
    p = next;
    if (step.kind == csExit) break;
  }
  at = -1;
  if (run.size() < 2) return nullptr;
  LoopProgram lp;
  const int32_t first = static_cast<int32_t>(program.items.size());
  program.items.insert(program.items.end(), run.begin(), run.end());
  BuildLoopSteps(lp, first, static_cast<int32_t>(run.size()), 0, -1);
  LoopStep end;
  end.kind = lsEnd;
  lp.steps.push_back(end);
  lp.after = p;
  FinishLoopProgram(lp);
  if (!lp.ok) return nullptr;
  program.loopPrograms.push_back(std::move(lp));
  at = static_cast<int32_t>(program.loopPrograms.size());
  return &program.loopPrograms.back();
}

// The deepest expression, and those that name arrays.
void Parser::FinishLoopProgram(LoopProgram& lp) {
  for (const int32_t e : lp.expressions) {
    const CompiledExpression& expression = program_->compiled[static_cast<size_t>(e)];
    lp.depth = std::max(lp.depth, expression.depth);
    const CompiledName* names = program_->compiledNames.data() + expression.firstName;
    if (std::any_of(names, names + expression.nameCount, [](const CompiledName& n) { return n.array; }))
      lp.arrays.push_back(e);
  }
}

// A loop of the program, entered at the given block level.
int Parser::AddLoop(LoopProgram& lp, const CompiledStep& step, int level, int parent) {
  Loop loop;
  loop.cond = step.open;
  loop.body = step.body;
  loop.end = step.end;
  loop.step = step.kind == csFwl ? StepFor(step.pos) : -1;
  loop.level = level;
  loop.switchDepth = 0;
  lp.loops.push_back(loop);
  lp.parents.push_back(static_cast<int16_t>(parent));
  if (lp.loops.size() > static_cast<size_t>(kMaxProgramLoops)) lp.ok = false;
  // A condition is evaluated again when the text takes over, so it must
  // store nothing.
  const CompiledExpression& condition = program_->compiled[static_cast<size_t>(step.expression)];
  if (condition.assign || condition.step) lp.ok = false;
  return static_cast<int>(lp.loops.size()) - 1;
}

// The steps of a body at the given block level inside the given loop, each
// statement the text counts a step of its own.
void Parser::BuildLoopSteps(LoopProgram& lp, int32_t first, int32_t count, int level, int loop) {
  const auto add = [&](LoopStepKind kind, int32_t pos, int stepLevel, int stepLoop, int32_t expression = -1) {
    LoopStep s;
    s.kind = kind;
    s.pos = pos;
    s.level = static_cast<int16_t>(stepLevel);
    s.loop = static_cast<int16_t>(stepLoop);
    s.expression = expression;
    if (expression >= 0) lp.expressions.push_back(expression);
    lp.steps.push_back(s);
    return lp.steps.size() - 1;
  };
  const auto here = [&]() { return static_cast<int32_t>(lp.steps.size()); };
  for (int32_t i = 0; i < count && lp.ok; ++i) {
    const int index = program_->items[static_cast<size_t>(first) + static_cast<size_t>(i)];
    const CompiledStep step = program_->steps[static_cast<size_t>(index)];
    if (step.kind == csKept) {
      const size_t kept = add(lsKept, step.pos, level, loop);
      lp.steps[kept].expression = step.open;  // its flag byte
      lp.steps[kept].next = step.end + 1;
      continue;
    }
    if (step.kind == csExit) {
      add(lsExit, step.pos, level, loop, step.expression);
      continue;
    }
    if (step.kind == csExpression) {
      // the statement, then its ";"
      // name++ and name-- are the commonest statements of a loop
      const bool stepped = program_->compiled[static_cast<size_t>(step.expression)].mode == CompiledExpression::cmStep;
      const size_t statement = add(stepped ? lsStep : lsExpression, step.pos, level, loop, step.expression);
      lp.steps[statement].next = program_->compiled[static_cast<size_t>(step.expression)].end;
      continue;
    }
    if (step.kind == csIf) {
      const CompiledExpression& condition = program_->compiled[static_cast<size_t>(step.expression)];
      if (condition.assign || condition.step) lp.ok = false;
      const size_t test = add(lsIf, step.pos, level, loop, step.expression);
      add(lsCharge, step.body, level, loop);
      BuildLoopSteps(lp, step.first, step.count, level + 1, loop);
      add(lsCharge, step.end, level + 1, loop);
      if (step.elseBody >= 0) {
        add(lsCharge, step.end + 1, level, loop);  // the else, passed over
        const size_t jump = add(lsJump, step.end + 1, level, loop);
        lp.steps[test].next = here();
        add(lsCharge, step.elseBody, level, loop);
        BuildLoopSteps(lp, step.elseFirst, step.elseCount, level + 1, loop);
        add(lsCharge, step.elseEnd, level + 1, loop);
        lp.steps[jump].next = here();
      } else {
        lp.steps[test].next = here();
      }
      continue;
    }
    const int inner = AddLoop(lp, step, level, loop);
    const size_t test = add(lsLoop, step.pos, level, loop, step.expression);
    add(lsCharge, step.body, level, inner);  // its "{", the loop entered
    const int32_t body = here();
    BuildLoopSteps(lp, step.first, step.count, level + 1, inner);
    const size_t back = add(lsBack, step.end, level + 1, inner, step.expression);
    lp.steps[back].next = body;
    lp.steps[test].next = here();
  }
}

// Every expression of the program gives what it gave when compiled, in
// the table as it is now, which no step changes.
bool Parser::LoopReady(LoopProgram& lp) {
  if (exprDepth_ != 0 || HasError() || whileDepth_ + static_cast<int>(lp.loops.size()) > kMaxWhile ||
      nesting_ + 1 + lp.depth > kMaxNesting || StackLow(static_cast<size_t>(lp.depth) * kStackPerLevel))
    return false;
  // Each expression checked: one may be shared with another program and
  // resolved again for a table in another state.
  for (const int32_t e : lp.expressions) {
    CompiledExpression& expression = program_->compiled[static_cast<size_t>(e)];
    if (!LookupValid(expression.generation, expression.count) && !ResolveCompiled(expression)) return false;
    if (!expression.usable) return false;
  }
  ++program_->runStamp;
  for (const int32_t e : lp.arrays) KeepElements(program_->compiled[static_cast<size_t>(e)]);
  return true;
}

// The state the text would be in at the step: its loops on the stack, the
// block level, the cursor at its position; the text goes on from there.
Parser::StepsOutcome Parser::LoopGivesUp(const LoopProgram& lp, const LoopStep& step, int level, int base, int outer) {
  int chain[kMaxProgramLoops + 1];
  int length = 0;
  for (int k = step.loop; k >= 0; k = lp.parents[static_cast<size_t>(k)]) chain[length++] = k;
  for (int i = 0; i < length; ++i) {
    Loop loop = lp.loops[static_cast<size_t>(chain[length - 1 - i])];
    loop.level += outer;
    loop.switchDepth = switchDepth_;
    loops_[base + i] = loop;
  }
  whileDepth_ = base + length;
  blockLevel_ = outer + level;
  cur_ = step.pos;
  return soText;
}

// A declaration passed over as Declare passes over one kept from an earlier
// run, its check made; false where the text is to run it.
__attribute__((noinline)) bool Parser::PassKept(const LoopStep& step) {
  const uint8_t flags = static_cast<uint8_t>(buf_[step.expression]);
  Parser& top = *top_;
  if (!(flags & dfKept) || (top.budget_ > 0 && top.budgetLeft_ < 1)) return false;
  if (top.budget_ > 0) --top.budgetLeft_;
  cur_ = step.expression + 1;
  SkipKeptDeclaration(flags);
  return true;
}

// A loop just entered (its entry pushed, the cursor at its "{"): the steps
// until it ends, or until one gives up and the text takes over. The arrays
// kept for it are forgotten after.
Parser::StepsOutcome Parser::RunLoopProgram(const LoopProgram& lp) {
  const StepsOutcome outcome = RunLoopSteps(lp);
  ++program_->runStamp;
  return outcome;
}

Parser::StepsOutcome Parser::RunLoopSteps(const LoopProgram& lp) {
  return top_->budget_ > 0 ? RunLoopStepsCounted<true>(lp) : RunLoopStepsCounted<false>(lp);
}

// The steps with the statement budget counted or not, each its own loop.
template <bool kCounted>
Parser::StepsOutcome Parser::RunLoopStepsCounted(const LoopProgram& lp) {
  Parser& top = *top_;
  constexpr bool counted = kCounted;
  const int outer = blockLevel_;
  const int base = lp.after >= 0 ? whileDepth_ : whileDepth_ - 1;
  const CompiledExpression* compiled = program_->compiled.data();
  const LoopStep* steps = lp.steps.data();
  // The text's check before a statement: nothing counted when it fails.
  const auto charge = [&]() {
    if (!counted) return true;
    if (top.budgetLeft_ < 1) return false;
    --top.budgetLeft_;
    return true;
  };
  const auto refund = [&]() {
    if (counted) ++top.budgetLeft_;
  };
  // A statement done whose ";" finds the budget spent.
  const auto atSemicolon = [&](const LoopStep& step) {
    LoopStep semicolon = step;
    semicolon.pos = step.next;
    return LoopGivesUp(lp, semicolon, step.level, base, outer);
  };
  for (int32_t at = 0;;) {
    const LoopStep& step = steps[at];
    double v = 0;
    switch (step.kind) {
      case lsCharge:
        if (!charge()) return LoopGivesUp(lp, step, step.level, base, outer);
        ++at;
        break;
      case lsExpression:
        if (!charge()) return LoopGivesUp(lp, step, step.level, base, outer);
        if (!ComputeCompiled(compiled[step.expression], v)) {
          refund();
          return LoopGivesUp(lp, step, step.level, base, outer);
        }
        if (!charge()) return atSemicolon(step);
        ++at;
        break;
      case lsStep: {
        // StepCompiled, dispatched here
        if (!charge()) return LoopGivesUp(lp, step, step.level, base, outer);
        const CompiledExpression& expression = compiled[step.expression];
        ScriptSymbol& s = *program_->compiledNames[static_cast<size_t>(expression.firstName)].symbol;
        const double old = s.value;
        if (old != old) {
          refund();
          return LoopGivesUp(lp, step, step.level, base, outer);
        }
        StoreScalar(s, old + expression.step);
        if (!charge()) return atSemicolon(step);
        ++at;
        break;
      }
      case lsIf:
      case lsLoop:
        if (!charge()) return LoopGivesUp(lp, step, step.level, base, outer);
        if (!ComputeCondition(compiled[step.expression], v)) {
          refund();
          return LoopGivesUp(lp, step, step.level, base, outer);
        }
        at = v >= 1 ? at + 1 : step.next;
        break;
      case lsExit:
        if (!charge()) return LoopGivesUp(lp, step, step.level, base, outer);
        if (!ComputeCompiled(compiled[step.expression], v)) {
          refund();
          return LoopGivesUp(lp, step, step.level, base, outer);
        }
        returnValue_ = v;
        cur_ = parent_ ? end_ : len_;
        return soDone;
      case lsJump: at = step.next; break;
      case lsKept:
        if (!PassKept(step)) return LoopGivesUp(lp, step, step.level, base, outer);
        if (cur_ != step.next) {
          LoopStep after = step;
          after.pos = cur_;
          return LoopGivesUp(lp, after, step.level, base, outer);
        }
        ++at;
        break;

      case lsBack:
        if ((top.flags_.load() & (sfHalted | sfStop | sfError)) || !charge())
          return LoopGivesUp(lp, step, step.level, base, outer);
        if (!ComputeCondition(compiled[step.expression], v)) {
          // as the text leaves the loop's closing brace, then its condition
          LoopGivesUp(lp, step, step.level - 1, base, outer);
          LoopAgain();
          return soText;
        }
        at = v >= 1 ? step.next : at + 1;
        break;
      default:
        if (lp.after >= 0) {
          cur_ = lp.after;
          return soDone;
        }
        cur_ = lp.loops[0].end + 1;
        --whileDepth_;
        return soDone;
    }
  }
}
