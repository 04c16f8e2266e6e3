// Evaluation against QEL variables and node ports as fake ports and a clock
// set by hand.
#include <cmath>

#include "event_fixture.h"

namespace {

class EvaluateTest : public EventTest {
 protected:
  // An event whose only effect counts its On edges in QEL variable 900 +
  // index (an increment output), so every firing shows.
  static void CountingEffect(Ev& s) {
    EVEFFECT& e = s.effect[0];
    e.type = kEffectOutput;
    e.point = Var(static_cast<uint16_t>(900 + s.id));
    e.on_value = 1;
    e.inc = 1;
  }
  static int Fired(int index) { return GetQelVariable(900 + index); }
};

TEST_F(EvaluateTest, AlwaysFiresOnceAfterACommit) {
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAlways;
  CountingEffect(s);
  SetVar(900, 0);
  Ev& ev = Commit();
  for (int i = 0; i < 5; ++i) EvaluateAllEvents();
  EXPECT_EQ(Fired(0), 1);
  EXPECT_EQ(ev.state.load(), 1);
  // Committed again with a change: fires again.
  LoadScratchEvent(0);
  Scratch().name = "again";
  CommitScratchEvent();
  EvaluateAllEvents();
  EXPECT_EQ(Fired(0), 2);
}

TEST_F(EvaluateTest, ReArmBandHysteresis) {
  Ev& s = MakeEvent(0);
  EVCAUSE& c = s.cause[0];
  c.Logic = kLogicAnd;
  c.point = Var(1);
  c.range = ScaleRange{0, 1000, 0.0, 10.0};  // raw / 100
  c.Clower = 2.0;
  c.Cupper = 3.5;
  c.Rlower = 1.9;
  c.Rupper = 3.6;
  Ev& ev = Commit();
  const struct {
    int raw;
    int active;
  } steps[] = {{250, 1}, {355, 0}, {250, 0}, {370, 0}, {250, 1}, {200, 1}, {350, 1}};
  for (const auto& step : steps) {
    SetVar(1, step.raw);
    ev.Evaluate();
    EXPECT_EQ(ev.cause[0].active, step.active) << step.raw;
  }
}

TEST_F(EvaluateTest, SingleBandEdges) {
  const struct {
    double rlower, rupper;
    int raw, active;
  } cases[] = {
      {2.0, 3.5, 200, 0}, {2.0, 3.5, 350, 1}, {2.0, 3.5, 201, 1},
      {2.0, 3.5, 351, 0}, {1.9, 3.6, 200, 1}, {1.9, 3.6, 350, 1},  // with a re-arm band both ends count
  };
  for (const auto& k : cases) {
    Ev ev(-1);
    EVCAUSE& c = ev.cause[0];
    c.Logic = kLogicAnd;
    c.point = Var(1);
    c.range = ScaleRange{0, 1000, 0.0, 10.0};
    c.Clower = 2.0;
    c.Cupper = 3.5;
    c.Rlower = k.rlower;
    c.Rupper = k.rupper;
    SetVar(1, k.raw);
    ev.Evaluate();
    EXPECT_EQ(c.active, k.active) << k.raw << " " << k.rlower;
  }
}

TEST_F(EvaluateTest, CauseLogics) {
  // Variables 1 and 0 make a true and a false cause.
  SetVar(1, 1);
  SetVar(2, 0);
  const uint16_t T = 1, F = 2;
  const struct {
    uint8_t logic[3];
    uint16_t var[3];
    int result;
  } cases[] = {
      {{kLogicAnd, kLogicOr, 0}, {T, F, 0}, 0},
      {{kLogicAnd, kLogicOr, 0}, {F, T, 0}, 1},
      {{kLogicOr, kLogicAnd, 0}, {F, T, 0}, 1},
      {{kLogicNand, 0, 0}, {T, 0, 0}, 0},
      {{kLogicNand, 0, 0}, {F, 0, 0}, 1},
      {{kLogicNor, 0, 0}, {F, 0, 0}, 1},
      {{kLogicNor, kLogicAnd, 0}, {T, T, 0}, 1},
      {{kLogicAnd, kLogicAnd, 0}, {T, F, 0}, 0},
      {{kLogicAnd, kLogicNand, kLogicAnd}, {T, T, T}, 0},  // the first false decides the group
      {{kLogicAnd, kLogicAlways, 0}, {F, 0, 0}, 1},
      {{kLogicOr, kLogicAnd, kLogicOr}, {T, F, F}, 1},   // a true OR ends it
      {{kLogicAnd, kLogicOr, kLogicAnd}, {F, F, T}, 1},  // a false OR starts a new group
      {{kLogicAnd, kLogicTime, 0}, {T, 0, 0}, 1},        // a time cause is ignored
  };
  for (const auto& k : cases) {
    Ev ev(-1);
    ev.enabled = 1;
    for (int i = 0; i < 3; ++i)
      if (k.logic[i]) VarCause(ev.cause[i], k.var[i], k.logic[i]);
    ev.Evaluate();
    EXPECT_EQ(ev.state.load(), k.result) << int(k.logic[0]) << int(k.logic[1]) << int(k.logic[2]);
  }
}

TEST_F(EvaluateTest, NoCauseNoEvaluation) {
  Ev ev(-1);
  ev.enabled = 1;
  ev.OnTimer.Type = kTimerTime;
  ev.effect[0].type = kEffectAlarm;
  EXPECT_EQ(ev.Evaluate(), 0);
  EXPECT_EQ(ev.force, 1);  // untouched
  EXPECT_EQ(ev.timer_phase, 0);
  EXPECT_EQ(AlarmQueueLength(), 0);
}

TEST_F(EvaluateTest, DigitalCauseReadsUnscaled) {
  COMMS* n = LiveNode(3);
  (void)n;
  const PortAddress din{3, 2, DIGITAL_IN};
  StorePort(din, 1, true);
  Ev ev(-1);
  EVCAUSE& c = ev.cause[0];
  c.Logic = kLogicAnd;
  c.point = din;
  c.Clower = c.Rlower = 0.5;
  c.Cupper = c.Rupper = 1.5;
  ev.Evaluate();
  EXPECT_EQ(c.active, 1);  // the 0..4095 -> 0..5 range is not applied
}

TEST_F(EvaluateTest, StalePortSkipsTheWholeEventSilently) {
  COMMS* n = LiveNode(2);
  const PortAddress ai{2, 0, ANALOGUE_IN};
  StorePort(ai, 3000, true);  // 3.66 V of 0..4095 -> 0..5
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAnd;
  s.cause[0].point = ai;
  s.cause[0].Clower = 3.0;
  s.cause[0].Cupper = 4.0;
  s.cause[0].Rlower = 3.0;
  s.cause[0].Rupper = 4.0;
  VarCause(s.cause[1], 1);
  SetVar(1, 1);
  CountingEffect(s);
  Ev& ev = Commit();
  EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 1);
  EXPECT_EQ(Fired(0), 1);

  // Node down: nothing changes, however the value moves.
  n->aliveCountdown = 0;
  SetVar(1, 0);
  StorePort(ai, 0, true);
  for (int i = 0; i < 3; ++i) EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 1);
  EXPECT_EQ(ev.cause[1].active, 1);  // later causes are not evaluated

  // Back with the same result: no edge.
  n->aliveCountdown = 100;
  StorePort(ai, 3000, true);
  SetVar(1, 1);
  EvaluateAllEvents();
  EXPECT_EQ(Fired(0), 1);
  EXPECT_EQ(CountOf(SystemLogText(), "\"ev\" Off"), 0);
}

TEST_F(EvaluateTest, NegativeQelVariablesAreLiveValues) {
  Ev ev(-1);
  EVCAUSE& c = ev.cause[0];
  c.Logic = kLogicAnd;
  c.point = Var(5);
  c.range = ScaleRange{0, 1, 0.0, 1.0};
  c.Clower = c.Rlower = -10;
  c.Cupper = c.Rupper = 0;
  SetVar(5, -3);
  ev.Evaluate();
  EXPECT_EQ(c.active, 1);
  SetVar(5, 1);
  ev.Evaluate();
  EXPECT_EQ(c.active, 0);
  // Any 32-bit value is one, also the one that reads as no value as an
  // integer; a step from it is written.
  c.Clower = c.Rlower = 268435000;
  c.Cupper = c.Rupper = 268436000;
  SetVar(5, NO_VALUE);
  ev.Evaluate();
  EXPECT_EQ(c.active, 1);
  EVEFFECT step;
  step.type = kEffectOutput;
  step.point = Var(5);
  step.on_value = 1;
  step.inc = 1;
  step.Fire();
  EXPECT_EQ(GetQelVariable(5), NO_VALUE + 1);
  // The variable index out of range has no value at all.
  c.point = Var(10100);
  ev.state = 1;
  ev.Evaluate();
  EXPECT_EQ(ev.state.load(), 1);
}

TEST_F(EvaluateTest, ScalingScriptsAndTheirFailure) {
  home.write("scripts/half.qsa", "result = 300;\n");
  home.write("scripts/bad.qsa", "result = nothing_here;\n");
  Ev ev(-1);
  EVCAUSE& c = ev.cause[0];
  c.Logic = kLogicAnd;
  c.point = Var(1);
  c.Scaler = "scripts\\half.qsa";
  c.range = ScaleRange{0, 1000, 0.0, 10.0};
  c.Clower = c.Rlower = 2.0;
  c.Cupper = c.Rupper = 3.5;
  bool err = true;
  EXPECT_DOUBLE_EQ(c.Value(err), 3.0);
  EXPECT_FALSE(err);
  EXPECT_NE(c.parser, nullptr);

  EVCAUSE& b = ev.cause[1];
  b.Logic = kLogicAnd;
  b.point = Var(1);
  b.Scaler = "scripts\\bad.qsa";
  b.Value(err);
  EXPECT_TRUE(err);
  EXPECT_EQ(b.error, 1);
  // The error stays, and blocks the event, until it is reset.
  ev.state = 1;
  EXPECT_EQ(ev.Evaluate(), 0);
  EXPECT_EQ(ev.state.load(), 1);
  ev.Reset(-1);
  EXPECT_EQ(ev.cause[1].error, 0);

  // A scaler naming no script file reads the port.
  EVCAUSE& m = ev.cause[2];
  m.point = Var(1);
  m.Scaler = "scripts\\missing.qsa";
  m.range = ScaleRange{0, 1000, 0.0, 10.0};
  SetVar(1, 250);
  EXPECT_DOUBLE_EQ(m.Value(err), 2.5);
  EXPECT_FALSE(err);
}

TEST_F(EvaluateTest, TimeOfDayTimerAcrossMidnightAndTheDayMask) {
  SetTime(2024, 5, 13, 7, 0, 0);  // Monday 07:00
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAlways;
  s.OnTimer = EventTimer{kTimerTime, Clock(8, 0)};
  s.OffTimer = EventTimer{kTimerTime, Clock(18, 0)};
  for (int d = 0; d < 7; ++d) s.days[d] = (d == 0 || d == 6) ? '0' : '1';  // not at weekends
  Ev& ev = Commit();
  EXPECT_EQ(ev.timer_phase, 0);
  EXPECT_DOUBLE_EQ(ev.next_switch, EncodeDateTime(2024, 5, 13, 8, 0, 0));

  const struct {
    int day, hour, minute;
    int state;
  } steps[] = {
      {13, 7, 59, 0}, {13, 8, 0, 1}, {13, 17, 59, 1}, {13, 18, 0, 0}, {13, 23, 59, 0},
      {14, 0, 1, 0},  {14, 8, 0, 1}, {14, 18, 30, 0}, {18, 9, 0, 0},  // Saturday: held off by the mask
      {19, 9, 0, 0},                                                  // Sunday
      {20, 9, 0, 1},                                                  // Monday again
  };
  for (const auto& st : steps) {
    SetTime(2024, 5, st.day, st.hour, st.minute, 0);
    EvaluateAllEvents();
    EXPECT_EQ(ev.state.load(), st.state) << st.day << " " << st.hour << ":" << st.minute;
  }
}

TEST_F(EvaluateTest, StartTimersPicksThePhase) {
  const struct {
    int hour;
    int phase;
    int nextDay, nextHour;
  } cases[] = {{12, 1, 15, 18}, {20, 0, 16, 8}, {7, 0, 15, 8}};
  for (const auto& k : cases) {
    SetTime(2024, 5, 15, k.hour, 0, 0);
    Ev ev(-1);
    ev.OnTimer = EventTimer{kTimerTime, Clock(8, 0)};
    ev.OffTimer = EventTimer{kTimerTime, Clock(18, 0)};
    ev.StartTimers();
    EXPECT_EQ(ev.timer_phase, k.phase) << k.hour;
    EXPECT_DOUBLE_EQ(ev.next_switch, EncodeDateTime(2024, 5, k.nextDay, k.nextHour, 0, 0)) << k.hour;
  }
}

TEST_F(EvaluateTest, PeriodicTimerAlternatesAcrossMidnight) {
  SetTime(2024, 5, 15, 23, 50, 0);
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAlways;
  s.OnTimer = EventTimer{kTimerPeriodic, Clock(0, 10)};  // off for 10 minutes
  s.OffTimer = EventTimer{kTimerPeriodic, Clock(0, 5)};  // on for 5 minutes
  Ev& ev = Commit();
  EXPECT_EQ(ev.timer_phase, 1);  // a periodic event starts on
  // Every switch is one second after the last one that was seen.
  const struct {
    int day, hour, minute, second;
    int state;
  } steps[] = {
      {15, 23, 50, 0, 1}, {15, 23, 54, 58, 1}, {15, 23, 55, 1, 0}, {15, 23, 59, 0, 0},
      {16, 0, 5, 0, 0},   {16, 0, 5, 2, 1},    {16, 0, 10, 1, 1},  {16, 0, 10, 3, 0},
  };
  for (const auto& st : steps) {
    SetTime(2024, 5, st.day, st.hour, st.minute, st.second);
    EvaluateAllEvents();
    EXPECT_EQ(ev.state.load(), st.state) << st.hour << ":" << st.minute << ":" << st.second;
  }
}

TEST_F(EvaluateTest, DateTimerWithoutOffTimerStaysAllowed) {
  SetTime(2024, 5, 15, 12, 0, 0);
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAlways;
  s.OnTimer = EventTimer{kTimerDate, EncodeDateTime(2024, 5, 16, 9, 0, 0)};
  Ev& ev = Commit();
  EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 0);
  SetTime(2024, 5, 16, 9, 0, 0);
  EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 1);
  SetTime(2025, 1, 1, 0, 0, 0);
  EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 1);
}

TEST_F(EvaluateTest, EventLogLinesOnlyWithTheLogFlag) {
  Ev& s = MakeEvent(3, "Tank");
  VarCause(s.cause[0], 1);
  Commit();
  Ev& q = MakeEvent(4, "Quiet");
  q.log = 0;
  VarCause(q.cause[0], 1);
  Commit();
  SetVar(1, 1);
  EvaluateAllEvents();
  SetVar(1, 0);
  EvaluateAllEvents();
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Event (3) \"Tank\" On\r\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "Event (3) \"Tank\" Off\r\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "Quiet"), 0);
}

TEST_F(EvaluateTest, AChangeWhileDisabledOnlyUpdatesTheState) {
  Ev& s = MakeEvent(0);
  VarCause(s.cause[0], 1);
  CountingEffect(s);
  s.enabled = 0;
  Ev& ev = Commit();
  SetVar(1, 1);
  EvaluateAllEvents();
  EXPECT_EQ(ev.state.load(), 1);
  EXPECT_EQ(Fired(0), 0);
  ev.enabled = 1;
  EvaluateAllEvents();
  EXPECT_EQ(Fired(0), 0);  // the edge has passed
}

TEST_F(EvaluateTest, EnablingALowerEventRestartsThePass) {
  // Event 0 (run-time disabled) watches variable 1; event 1 watches variable
  // 2 and, when it turns on, sets variable 1, enables event 0 and would set
  // a marker.
  Ev& a = MakeEvent(0, "low");
  VarCause(a.cause[0], 1);
  CountingEffect(a);
  Ev& low = Commit();
  low.run_enable = 0;
  Ev& b = MakeEvent(1, "high");
  VarCause(b.cause[0], 2);
  b.effect[0].type = kEffectOutput;
  b.effect[0].point = Var(1);
  b.effect[0].on_value = 1;
  b.effect[1].type = kEffectEndis;
  b.effect[1].on_id = 3;  // enable event 1 (index 0)
  b.effect[2].type = kEffectOutput;
  b.effect[2].point = Var(950);
  b.effect[2].on_value = 77;
  Commit();
  SetVar(1, 0);
  SetVar(2, 0);
  EvaluateAllEvents();
  SetVar(2, 1);
  EvaluateAllEvents();
  EXPECT_EQ(low.run_enable, 1);
  EXPECT_EQ(Fired(0), 1);             // event 0 was evaluated again in the same tick
  EXPECT_EQ(GetQelVariable(950), 0);  // effects after the EnDis are not fired
  EXPECT_NE(SystemLogText().find("Event (1) \"high\" Event 0 Enabled"), std::string::npos);
}

TEST_F(EvaluateTest, AtMostFourPassesInOneTick) {
  // A chain: event i watches variable 10 + i and, when it turns on, sets
  // variable 11 + i and enables a disabled event of its own, so every pass
  // ends early with one more event of the chain fired.
  for (int i = 0; i < 6; ++i) {
    Ev& s = MakeEvent(i, "chain");
    VarCause(s.cause[0], static_cast<uint16_t>(10 + i));
    s.effect[0].type = kEffectOutput;
    s.effect[0].point = Var(static_cast<uint16_t>(11 + i));
    s.effect[0].on_value = 1;
    s.effect[1].type = kEffectEndis;
    s.effect[1].on_id = static_cast<uint16_t>(2 * (100 + i + 1) + 1);  // enable index 100 + i
    Commit();
    Ev& dummy = MakeEvent(100 + i, "dummy");
    Commit().run_enable = 0;
    (void)dummy;
  }
  SetVar(10, 1);
  EvaluateAllEvents();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetEvent(100 + i)->run_enable, 1) << i;
  EXPECT_EQ(GetQelVariable(14), 1);  // set by the fourth event of the chain
  EXPECT_EQ(GetEvent(4)->force, 1);  // no fifth pass reached it
  EXPECT_EQ(GetEvent(104)->run_enable, 0);
  EXPECT_EQ(GetQelVariable(15), 0);
  // The next tick goes on where this one stopped.
  EvaluateAllEvents();
  EXPECT_EQ(GetEvent(104)->run_enable, 1);
  EXPECT_EQ(GetEvent(105)->run_enable, 1);
}

}  // namespace
