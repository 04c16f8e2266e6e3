// Evaluation of the local events: causes, their combination, timers, day
// mask and the edges that fire the effects.
#include <cmath>
#include <cstdio>

#include "events/events.h"
#include "script/parser.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"

namespace {

// Bounds the rescans: two events that keep switching each other get at most four scans per call
// and cannot hold up the caller.
constexpr int kMaxPasses = 4;

// The time of day as a fraction: 1.75 gives 0.75, which is 18:00.
double DayPart(double t) { return t - std::floor(t); }

}  // namespace

double EVCAUSE::Value(bool& err) {
  err = false;
  // Digital points skip both the scaler and the range.
  if (point.type == DIGITAL_OUT || point.type == DIGITAL_IN) {
    const PortReading r = ReadPortValue(point, true);
    if (!r.Live()) {
      err = true;
      return 0.0;
    }
    return static_cast<double>(r.value);
  }
  // Set once a result was NaN. From then on the cause fails at once and its script is not run
  // again from here.
  if (error) {
    err = true;
    return 0.0;
  }
  double v;
  if (parser) {
    v = parser->Run(0);
  } else if (Scaler.empty() || !IsScriptFile(Scaler, true)) {
    // A scaler that names no script file reads the port as if it had none.
    const PortReading r = ReadPortValue(point, true);
    if (!r.Live()) {
      err = true;
      return 0.0;
    }
    v = static_cast<double>(r.value);
  } else {
    v = EvaluateScaler(Scaler, parser, ScriptPoint{point.node, point.index, point.type}, nullptr, 0);
  }
  if (std::isnan(v)) {
    error = 1;
    err = true;
    return 0.0;
  }
  return Interpolate(range, v);
}

void Ev::Log(const std::string& text) const {
  if (!log) return;
  char head[32];
  std::snprintf(head, sizeof head, "Event (%d) \"", static_cast<int>(id));
  LogSystem(head + name + "\" " + text);
}

// Sets next_switch for the given timer and returns it. A date already passed never switches; a
// period still running is kept.
double Ev::NextTimerTime(const EventTimer& timer) {
  switch (timer.Type) {
    case kTimerNone: next_switch = kNeverSwitch; break;
    case kTimerDate: next_switch = timer.DTime > CurrentTime ? timer.DTime : kNeverSwitch; break;
    case kTimerTime: {
      double t = std::floor(CurrentTime) + DayPart(timer.DTime);
      // The exact time counts as passed, so a timer that has just switched gets tomorrow's time
      // and does not switch again at once.
      if (CurrentTime >= t) t += 1.0;
      next_switch = t;
      break;
    }
    case kTimerPeriodic:
      if (!(next_switch > CurrentTime)) next_switch = CurrentTime + DayPart(timer.DTime);
      break;
    default: break;
  }
  return next_switch;
}

void Ev::StartTimers() {
  const double a = NextTimerTime(OffTimer);
  const double b = NextTimerTime(OnTimer);
  // Phase 1 lets the event act, 0 holds it off. With On 08:00 and Off 17:00, at noon On is due
  // tomorrow, after Off, so phase 1 applies. next_switch then still holds the On time, hence the
  // second call for Off.
  if (b >= a || !(b > 0.0)) {
    timer_phase = 1;
    NextTimerTime(OffTimer);
  } else {
    timer_phase = 0;  // next_switch stays b
  }
}

int Ev::Evaluate(bool fire) {
  // 1. Causes; any cause without a live value skips the whole event.
  int used = 0;
  for (EVCAUSE& c : cause) {
    if (c.Logic == kLogicUnused) continue;
    ++used;
    if (c.Logic == kLogicAlways) {
      c.active = 1;
      continue;
    }
    // A time cause (Fieldhub) has no point; the combination ignores it.
    if (c.Logic >= kLogicTime) continue;
    bool err = false;
    const double v = c.Value(err);
    // Leaves before state and force are touched, so a pending edge survives until the values are
    // live.
    if (err) return 0;
    if (c.Rlower == c.Clower && c.Rupper == c.Cupper) {
      c.latched = 0;
      c.active = (c.Clower < v && v <= c.Cupper) ? 1 : 0;
    } else {
      // Latching stops a cause from coming back too soon. With C 50..100 and R 40..110, 60
      // activates it, 45 ends it, and a return to 60 does nothing; only after a value such as 30
      // can 60 activate it again.
      if (c.latched && (v < c.Rlower || v > c.Rupper)) c.latched = 0;
      if (v < c.Clower || v > c.Cupper) {
        c.active = 0;
      } else if (!c.latched) {
        c.active = 1;
        c.latched = 1;
      }
    }
  }
  // 2. No cause: nothing happens, timers do not run.
  if (used == 0) return 0;

  // 3. Combination.
  int r = 0;
  bool g = false;
  for (EVCAUSE& c : cause) {
    bool done = false;
    switch (c.Logic) {
      case kLogicUnused:
        c.active = 0;
        c.latched = 0;
        break;
      case kLogicAnd:
        // g marks a failed And chain: its remaining members are skipped until an Or or Nor clears
        // it.
        if (g) break;
        r = c.active ? 1 : 0;
        if (!r) g = true;
        break;
      case kLogicNand:
        if (g) break;
        r = c.active ? 0 : 1;
        if (!r) g = true;
        break;
      case kLogicOr:
        r = c.active ? 1 : 0;
        if (r) done = true;
        else g = false;
        break;
      case kLogicNor:
        r = c.active ? 0 : 1;
        if (r) done = true;
        else g = false;
        break;
      case kLogicAlways:
        r = 1;
        done = true;
        break;
      default: break;
    }
    if (done) break;
  }

  // 4. Timers.
  if (OnTimer.Type == kTimerNone) {
    timer_phase = 1;
  } else {
    double d = next_switch - CurrentTime;
    if (timer_phase == 0 && d <= 0) {
      timer_phase = 1;
      NextTimerTime(OffTimer);
      // Worked out again, so an Off time that has also passed takes effect in this same
      // evaluation.
      d = next_switch - CurrentTime;
    }
    if (timer_phase == 1 && OffTimer.Type != kTimerNone && d <= 0) {
      timer_phase = 0;
      NextTimerTime(OnTimer);
    }
    if (timer_phase == 0) r = 0;
  }

  // 5. Day mask.
  const int today = TodayIndex();
  if (today >= 0 && today < 7 && days[today] == '0') r = 0;

  // 6. Edge.
  const bool changed = force || r != state.load(std::memory_order_relaxed);
  // force makes one evaluation count as an edge even when r is unchanged.
  force = 0;
  // Stored even while the event is disabled, so enabling it later does not by itself fire effects.
  state.store(static_cast<uint8_t>(r), std::memory_order_relaxed);

  // 7. Effects, only while both enables are set.
  if (!changed || !enabled || !run_enable || !fire) return 0;
  Log(r ? "On" : "Off");
  for (int j = 0; j < kEventEffects; ++j)
    if (FireEffect(j)) return 1;
  return 0;
}

void EvaluateAllEvents() {
  // A message pump inside an effect could let the tick run again.
  static bool running = false;
  if (running) return;
  running = true;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool restart = false;
    for (int i = 0; i < kLocalEvents; ++i) {
      Ev* ev = GetEvent(i);
      if (!ev) continue;
      if (ev->Evaluate()) {
        // Start again at event 0, since an event already passed may be the one just switched.
        restart = true;
        break;
      }
    }
    if (!restart) break;
  }
  running = false;
}
