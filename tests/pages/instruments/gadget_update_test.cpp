// The per-tick update against QEL variables and live node ports with a fixed
// clock: spoofing, alarms, hold-off, chart-log cadence, pictures, scripts.
#include <cmath>
#include <limits>
#include <set>

#include "pages/gadget_fixture.h"
#include "pages/charts/chartlog.h"

namespace {

class GadgetUpdateTest : public GadgetTest {
 protected:
  // A value indicator on QEL variable 1 whose high sector raises the alarm.
  Gadget* AlarmedIndicator(int effectKind) {
    Gadget* g = OnVariable(gkValueInd, 1);
    g->caption = "Level";
    g->AlarmSec = 2;
    g->effect->type = uint8_t(effectKind);
    return g;
  }
  // Ticks; gives the ticks (1-based) on which "Alarm on Page" lines appeared.
  std::vector<int> AlarmTicks(int n) {
    std::vector<int> at;
    int before = LogCount("Alarm on Page");
    for (int i = 1; i <= n; ++i) {
      Ticks(1);
      const int now = LogCount("Alarm on Page");
      if (now != before) at.push_back(i);
      before = now;
    }
    return at;
  }
  static std::vector<LogRecord> ReadLog(const std::string& path) {
    std::vector<LogRecord> out;
    const std::string bytes = ReadWholeFile(path);
    for (size_t i = 0; i + kLogRecordSize <= bytes.size(); i += kLogRecordSize)
      out.push_back(DecodeLogRecord(reinterpret_cast<const uint8_t*>(bytes.data() + i)));
    return out;
  }
};

TEST_F(GadgetUpdateTest, SpoofJitterBounds) {
  Options.AllowSpoofData = true;
  Gadget* g = NewGadget(gkValueInd, 1, "");
  g->Spoofing = true;
  g->SpoofingJitter = true;
  struct Row {
    int32_t spoof, lo, hi;
  };
  const Row rows[] = {{1000, 995, 1004},
                      {50, 49, 50},
                      {5, 5, 5},
                      {10, 9, 10},
                      {100, 100, 100},
                      {-40, -40, -40},
                      {INT32_MAX, INT32_MAX - INT32_MAX / 200, INT32_MAX}};
  for (const Row& r : rows) {
    g->SpoofValue = r.spoof;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < 5000; ++i) {
      const int32_t v = g->ReadRaw(0);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (r.spoof == INT32_MAX) {
      // Near the top of the range the result is held at the largest value.
      EXPECT_GE(lo, r.lo);
      EXPECT_LE(hi, r.hi);
      continue;
    }
    EXPECT_EQ(lo, r.lo) << r.spoof;
    EXPECT_EQ(hi, r.hi) << r.spoof;
  }
  // Without jitter the spoof value itself; without the option the port.
  g->SpoofingJitter = false;
  g->SpoofValue = 1000;
  EXPECT_EQ(g->ReadRaw(0), 1000);
  g->port = PortAddress{0, 3, QELVAR};
  SetQelVariable(3, 77);
  Options.AllowSpoofData = false;
  EXPECT_EQ(g->ReadRaw(0), 77);
  // Input kinds never spoof.
  Options.AllowSpoofData = true;
  Gadget* dial = NewGadget(gkDial, 1, "");
  dial->port = g->port;
  dial->Spoofing = true;
  dial->SpoofValue = 5;
  EXPECT_EQ(dial->ReadRaw(0), 77);
}

TEST_F(GadgetUpdateTest, SpoofedValueIsShownOnTheTick) {
  Options.AllowSpoofData = true;
  Gadget* g = OnVariable(gkHBar, 2);
  g->Spoofing = true;
  g->SpoofingJitter = true;
  g->SpoofValue = 1000;
  std::set<double> seen;
  for (int i = 0; i < 300; ++i) {
    Ticks(1);
    seen.insert(g->value);
  }
  EXPECT_GE(*seen.begin(), 99.5);
  EXPECT_LE(*seen.rbegin(), 100.0);  // clamped to the scale
  EXPECT_GT(seen.size(), 1u);
}

TEST_F(GadgetUpdateTest, PortValuesStaleAndMissing) {
  LiveNode(0);
  Gadget* g = NewGadget(gkValueInd, 1, "");
  g->port = PortAddress{0, 2, ANALOGUE_IN};
  g->range = ScaleRange{100, 4095, 0.0, 100.0};
  g->DoAction(gaApply);
  EXPECT_EQ(g->ReadRaw(0), 100);  // never received: raw minimum
  StorePort(g->port, 4095, true);
  EXPECT_EQ(g->ReadRaw(0), 4095);
  GetNode(0)->aliveCountdown = 0;  // the node stopped answering
  EXPECT_EQ(g->ReadRaw(0), 4095);
  Options.BaselineOnCommsFail = true;
  EXPECT_EQ(g->ReadRaw(0), 100);
}

// A QEL variable may hold any 32-bit value: none of its bits is a flag, so
// negative values, values with bit 27 set (memory figures above 128 MiB)
// and the one that looks like no value all show as they are, and raise the
// alarm of their sector.
TEST_F(GadgetUpdateTest, QelVariablesOfAnyValueShowAsTheyAre) {
  Gadget* g = OnVariable(gkValueInd, 1);
  g->range = ScaleRange{0, 1000, 0.0, 1000.0};
  g->DoAction(gaApply);
  Gadget* graph = OnVariable(gkGraph, 1);
  graph->NumPorts = 2;
  graph->DoAction(gaApply);
  for (const int32_t v : {-500, -1, 1 << 27, 177631232, 268435455, INT32_MAX, INT32_MIN, 5}) {
    SetQelVariable(1, v);
    SetQelVariable(2, -1 - v);
    Ticks(1);
    EXPECT_DOUBLE_EQ(g->value, v) << v;
    EXPECT_EQ(g->ReadRaw(0), v) << v;
    EXPECT_EQ(graph->ReadRaw(1), -1 - v) << v;  // a further channel
  }

  // Below zero is the low sector, and a live value there raises its alarm.
  Gadget* low = OnVariable(gkValueInd, 3);
  low->caption = "Below zero";
  low->range = ScaleRange{-1000, 1000, -1000.0, 1000.0};
  low->AlarmSec = 0;
  low->DoAction(gaApply);
  Ticks(1);
  SetQelVariable(3, -500);
  Ticks(1);
  EXPECT_EQ(LogCount("Alarm on Page 1 Instrument Below zero"), 1);

  // A switch follows a variable of -1 as on.
  Gadget* s = NewGadget(gkToggleSwitch, 1, "");
  s->port = PortAddress{0, 6, QELVAR};
  s->DoAction(gaApply);
  Ticks(1);
  SetQelVariable(6, -1);
  Ticks(1);
  EXPECT_TRUE(s->view.checked);
  SetQelVariable(6, 0);
  Ticks(1);
  EXPECT_FALSE(s->view.checked);
}

TEST_F(GadgetUpdateTest, AlarmQuietForTheFirstHundredTicks) {
  GadgetTicks = 0;
  AlarmedIndicator(kEffectNone);
  SetQelVariable(1, 900);  // high sector
  const std::vector<int> at = AlarmTicks(800);
  // Fires on tick 101, then again each minute while armed and in the sector.
  EXPECT_EQ(at, (std::vector<int>{101, 701}));
  EXPECT_EQ(LogCount("Alarm on Page 1 Instrument Level"), 2);
}

TEST_F(GadgetUpdateTest, AlarmRepeatPeriodsByEffectKind) {
  struct Row {
    int kind;
    int repeat;
  };
  const Row rows[] = {{kEffectNone, 600},   {kEffectOutput, 0},    {kEffectEmail, 6000},
                      {kEffectEndis, 0},    {kEffectSerial, 6000}, {kEffectAlarm, 36000},
                      {kEffectScript, 600}, {kEffectSms, 6000},    {kEffectPhoto, 0}};
  for (const Row& r : rows) EXPECT_EQ(AlarmRepeatTicks(r.kind), r.repeat) << r.kind;

  // An Output effect fires on every tick.
  Gadget* g = AlarmedIndicator(kEffectOutput);
  SetQelVariable(1, 900);
  EXPECT_EQ(AlarmTicks(5), (std::vector<int>{1, 2, 3, 4, 5}));
  // An Alarm effect waits an hour.
  g->effect->type = kEffectAlarm;
  g->AlarmCountdown = 0;
  const std::vector<int> at = AlarmTicks(36002);
  EXPECT_EQ(at, (std::vector<int>{1, 36001}));
  // Without an effect object: a minute.
  g->effect.reset();
  g->AlarmCountdown = 0;
  EXPECT_EQ(AlarmTicks(601), (std::vector<int>{1, 601}));
}

TEST_F(GadgetUpdateTest, CancelledAlarmReArmsOnlyAfterLeavingTheSectors) {
  Gadget* g = AlarmedIndicator(kEffectOutput);
  g->AlarmSec2 = 0;  // low sector alarms too
  SetQelVariable(1, 900);
  EXPECT_EQ(AlarmTicks(1).size(), 1u);
  g->CancelAlarm();
  EXPECT_TRUE(AlarmTicks(50).empty());
  SetQelVariable(1, 100);  // the other alarm sector: still not armed
  EXPECT_TRUE(AlarmTicks(5).empty());
  SetQelVariable(1, 500);  // middle sector: armed again
  EXPECT_TRUE(AlarmTicks(1).empty());
  EXPECT_TRUE(g->Has(gsAlarmArmed));
  SetQelVariable(1, 900);
  EXPECT_EQ(AlarmTicks(1), (std::vector<int>{1}));
}

// Only the first alarm sector keeps an instrument off the page reading its
// port; the second alone (a hand-edited file) alarms while the page is on
// show.
TEST_F(GadgetUpdateTest, AlarmSecondSectorAloneRaisesOnlyOnPage) {
  Gadget* g = AlarmedIndicator(kEffectNone);
  g->AlarmSec = -1;
  g->AlarmSec2 = 2;
  g->page = 5;  // not on show, and nothing else asks for its value
  SetQelVariable(1, 900);
  EXPECT_TRUE(AlarmTicks(5).empty());
  EXPECT_EQ(g->value, 0.0);
  CurrentPage = 5;
  EXPECT_EQ(AlarmTicks(2), (std::vector<int>{1}));
  // The first sector alone keeps the value read off the page.
  CurrentPage = 1;
  g->AlarmSec = 2;
  g->AlarmSec2 = -1;
  g->CancelAlarm();
  SetQelVariable(1, 100);
  Ticks(1);
  EXPECT_TRUE(g->Has(gsAlarmArmed));
  SetQelVariable(1, 900);
  EXPECT_EQ(AlarmTicks(2), (std::vector<int>{1}));
}

TEST_F(GadgetUpdateTest, StalePortSuppressesTheAlarm) {
  CreateNode(3, 0, kProtocolFieldhub, nullptr);  // never answered
  Gadget* g = AlarmedIndicator(kEffectOutput);
  g->port = PortAddress{3, 0, ANALOGUE_IN};
  g->range = ScaleRange{0, 10, 0.0, 100.0};
  g->DoAction(gaApply);
  StorePort(g->port, 9, true);
  EXPECT_TRUE(AlarmTicks(10).empty());
  NodeLedReceive(3);
  EXPECT_EQ(AlarmTicks(1), (std::vector<int>{1}));
}

TEST_F(GadgetUpdateTest, ChangePageOnAlarm) {
  static int restored = 0;
  restored = 0;
  GadgetEnv().restoreFromTray = [] { ++restored; };
  Options.ChangePageOnAlarm = true;
  CurrentPage = 3;
  Gadget* g = AlarmedIndicator(kEffectNone);
  g->page = 7;
  SetQelVariable(1, 900);
  Ticks(1);
  EXPECT_EQ(CurrentPage, 7);
  EXPECT_EQ(restored, 1);
}

TEST_F(GadgetUpdateTest, DialHoldOffCounts) {
  struct Row {
    bool variable;
    int holdOff;
  };
  LiveNode(0);
  for (const Row r : {Row{false, kHoldOffTicks}, Row{true, kHoldOffQelvarTicks}}) {
    SCOPED_TRACE(r.variable ? "QEL variable" : "node port");
    DeleteAllGadgets();
    Gadget* dial = NewGadget(gkDial, 1, "");
    dial->port = r.variable ? PortAddress{0, 8, QELVAR} : PortAddress{0, 1, ANALOGUE_OUT};
    dial->range = ScaleRange{0, 100, 0.0, 100.0};
    dial->DoAction(gaApply);
    StorePort(dial->port, 20, true);
    Ticks(2);
    // The first update takes the port's value; it writes nothing.
    EXPECT_EQ(ReadPort(dial->port, false) & ~STALE_FLAG, 20);
    EXPECT_EQ(dial->view.digital, 20);
    EXPECT_EQ(dial->HoldOff, 0);

    dial->ControlMoved(70);  // the user turns it
    Ticks(1);
    EXPECT_EQ(ReadPort(dial->port, false) & ~STALE_FLAG, 70);  // written at once
    StorePort(dial->port, 40, true);                           // the node reports something else
    int shownAt = 0;
    for (int t = 2; t <= 60 && !shownAt; ++t) {
      Ticks(1);
      if (dial->view.digital == 40) shownAt = t;
    }
    // The port is not shown while the hold-off runs.
    EXPECT_EQ(shownAt, r.holdOff + 1);
  }
}

TEST_F(GadgetUpdateTest, AnalogWriteLogLine) {
  Gadget* dial = NewGadget(gkHSlider, 1, "");
  dial->caption = "Set";
  dial->SysLog = true;
  dial->port = PortAddress{0, 4, QELVAR};
  dial->range = ScaleRange{0, 100, 0.0, 10.0};
  dial->DoAction(gaApply);
  Ticks(1);
  dial->Set(gsClickPending);
  dial->ControlMoved(32);
  Ticks(1);
  EXPECT_EQ(GetQelVariable(4), 32);
  EXPECT_EQ(LogCount("Control Set (QEL Variable    5) to 0x0020 (3.2000000000)"), 1);
}

TEST_F(GadgetUpdateTest, ViewerMovesNothing) {
  Gadget* dial = NewGadget(gkDial, 1, "");
  dial->port = PortAddress{0, 4, QELVAR};
  dial->range = ScaleRange{0, 100, 0.0, 100.0};
  dial->DoAction(gaApply);
  Ticks(1);
  LogOnUser(1);
  dial->Set(gsClickPending);
  dial->ControlMoved(50);
  Ticks(1);
  EXPECT_EQ(GetQelVariable(4), 0);
  EXPECT_FALSE(Boxes().empty());
  // The control goes back to the port's value once the hold-off ends.
  Ticks(kHoldOffQelvarTicks);
  EXPECT_EQ(dial->view.digital, 0);
}

TEST_F(GadgetUpdateTest, BitButtonPulse) {
  Gadget* b = NewGadget(gkBitButton, 1, "");
  b->port = PortAddress{0, 9, QELVAR};
  b->SysLog = true;
  b->caption = "Off;Reset";
  b->DoAction(gaApply);
  b->ControlChecked(true, true);
  Ticks(1);
  EXPECT_EQ(GetQelVariable(9), 1);
  int offAt = 0;
  for (int t = 1; t <= 10 && !offAt; ++t) {
    Ticks(1);
    if (GetQelVariable(9) == 0) offAt = t;
  }
  EXPECT_EQ(offAt, 6);
  EXPECT_FALSE(b->view.checked);
  EXPECT_EQ(LogCount(") Open"), 1);
  EXPECT_EQ(LogCount(") Closed"), 0);  // the release is no user action
  EXPECT_EQ(LogCount("Switch: Reset (node  1 port 10 type QEL Variable) Open"), 1);
}

TEST_F(GadgetUpdateTest, SwitchWritesFullScaleOrOne) {
  LiveNode(0);
  struct Row {
    uint8_t type;
    int32_t on;
  };
  const Row rows[] = {{DIGITAL_OUT, 1}, {ANALOGUE_OUT, 4095}, {STATE, 1}, {QELVAR, 1}};
  for (const Row& r : rows) {
    Gadget* s = NewGadget(gkPushButton, 1, "");
    s->port = PortAddress{0, 2, r.type};
    s->DoAction(gaApply);
    Ticks(1);
    s->ControlChecked(true, true);
    Ticks(1);
    EXPECT_EQ(ReadPort(s->port, false) & ~STALE_FLAG, r.on) << int(r.type);
    s->ControlChecked(false, true);
    Ticks(1);
    EXPECT_EQ(ReadPort(s->port, false) & ~STALE_FLAG, 0) << int(r.type);
    s->MarkDeleted();
  }
}

TEST_F(GadgetUpdateTest, SwitchFollowsThePortAfterItsHoldOff) {
  Gadget* s = NewGadget(gkToggleSwitch, 1, "");
  s->port = PortAddress{0, 11, QELVAR};
  s->DoAction(gaApply);
  Ticks(1);
  SetQelVariable(11, 1);
  Ticks(1);
  EXPECT_TRUE(s->view.checked);
  s->ControlChecked(false, true);
  Ticks(1);
  EXPECT_EQ(GetQelVariable(11), 0);
  SetQelVariable(11, 1);  // another source switches it back on
  Ticks(kHoldOffQelvarTicks);
  EXPECT_FALSE(s->view.checked);
  Ticks(1);
  EXPECT_TRUE(s->view.checked);
}

TEST_F(GadgetUpdateTest, TypedNumberIsWrittenOnceAfterTheHoldOff) {
  Gadget* e = NewGadget(gkNumberEdit, 1, "");
  e->port = PortAddress{0, 3, QELVAR};
  e->SysLog = true;
  e->DoAction(gaApply);
  Ticks(1);
  EXPECT_EQ(e->view.text, "0");
  e->ControlTextChanged("7");
  int writtenAt = 0;
  for (int t = 1; t <= 80 && !writtenAt; ++t) {
    Ticks(1);
    if (GetQelVariable(3) == 7) writtenAt = t;
  }
  EXPECT_GE(writtenAt, kHoldOffTicks);
  EXPECT_LE(writtenAt, kHoldOffTicks + 10);
  Ticks(100);
  EXPECT_EQ(LogCount("Control  (QEL Variable    4) to 0x0007"), 1);
  EXPECT_EQ(e->view.text, "7");
  // Text that is not a number is ignored.
  e->ControlTextChanged("abc");
  Ticks(100);
  EXPECT_EQ(GetQelVariable(3), 7);
}

TEST_F(GadgetUpdateTest, DropMenuSelectsWithinItsItems) {
  Gadget* m = NewGadget(gkDropMenu, 1, "");
  m->port = PortAddress{0, 6, QELVAR};
  m->view.itemCount = 4;
  m->DoAction(gaApply);
  SetQelVariable(6, 9);  // beyond the items: the last one
  Ticks(1);
  EXPECT_EQ(m->view.selected, 3);
  // The first value is taken quietly; a change from the port shows lime.
  EXPECT_EQ(m->view.colour, clWhite);
  SetQelVariable(6, 2);
  Ticks(1);
  EXPECT_EQ(m->view.selected, 1);
  EXPECT_EQ(m->view.colour, clLime);
  Ticks(51);
  EXPECT_EQ(m->view.colour, clWhite);
  m->DropMenuSelected(2);
  Ticks(101);
  EXPECT_EQ(GetQelVariable(6), 3);
  EXPECT_EQ(m->view.historySaves, 1u);
}

// A page duplicated: its drop menu's copy takes the value without the lime
// of a pick waiting, and writes nothing while nobody picks.
TEST_F(GadgetUpdateTest, DuplicatedDropMenuShowsNoPickWaiting) {
  Gadget* m = NewGadget(gkDropMenu, 1, "");
  m->port = PortAddress{0, 6, QELVAR};
  m->view.itemCount = 4;
  m->DoAction(gaApply);
  SetQelVariable(6, 3);
  Ticks(60);
  ASSERT_EQ(m->view.colour, clWhite);
  CopyPageGadgets(1, 2);
  Gadget* copy = m->next;
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->page, 2);
  copy->view.itemCount = 4;
  CurrentPage = 2;
  for (int t = 0; t < 150; ++t) {
    Ticks(1);
    ASSERT_NE(copy->view.colour, clLime) << "tick " << t;
    ASSERT_EQ(copy->HoldOff, 0) << "tick " << t;
  }
  EXPECT_EQ(copy->view.selected, 2);
  EXPECT_EQ(GetQelVariable(6), 3);
  EXPECT_EQ(copy->view.historySaves, 0u);
}

TEST_F(GadgetUpdateTest, ChartLogCadence) {
  Gadget* g = OnVariable(gkGraph, 1);
  g->LogFile = "log_files\\Boiler.clg";
  g->LogCycle = kLogCycleNone;
  g->NumPorts = 2;
  g->DoAction(gaApply);
  EXPECT_EQ(g->LogFile, "boiler.clg");
  const std::string path = PeriodFileNameNow(g->LogFile, g->LogCycle);
  SetQelVariable(1, 250);
  SetQelVariable(2, 500);
  std::vector<int> writes;
  size_t count = 0;
  for (int t = 1; t <= 2000; ++t) {
    SetClock(int64_t(t) * 100);
    Ticks(1);
    const size_t now = size_t(FileSizeOf(path) / kLogRecordSize);
    if (now != count) writes.push_back(t);
    count = now;
  }
  // The first update writes at once; then once a minute while nothing changes.
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[0], 1);
  for (size_t i = 2; i < writes.size(); ++i) EXPECT_EQ(writes[i] - writes[i - 1], 600);
  const std::vector<LogRecord> records = ReadLog(path);
  ASSERT_FALSE(records.empty());
  // The first record holds the values shown, not the 1001 of the apply.
  EXPECT_EQ(records[0].values[0], 250);
  EXPECT_EQ(records[0].values[1], 500);
  for (int c = 2; c < 8; ++c) EXPECT_EQ(records[0].values[c], 1001);
  EXPECT_DOUBLE_EQ(records[0].time, UnixMsToDateTime(kClockStartMs + 100));

  // A change of one per mille writes at once; less does not.
  const size_t before = records.size();
  SetQelVariable(1, 251);
  Ticks(1);
  EXPECT_EQ(ReadLog(path).size(), before + 1);
  g->range.raw_max = 100000;  // finer raw steps: 0.01 per mille each
  g->range.scale_max = 1000.0;
  SetQelVariable(1, 25100);
  Ticks(1);
  const size_t settled = ReadLog(path).size();
  SetQelVariable(1, 25101);
  Ticks(1);
  EXPECT_EQ(ReadLog(path).size(), settled);
}

TEST_F(GadgetUpdateTest, DailyLogRollsOverAtMidnight) {
  Gadget* g = OnVariable(gkGraph, 1);
  g->LogFile = "mains.clg";
  g->LogCycle = kLogCycleDaily;
  // 15 January 2024 23:59:59.9 and 16 January 00:00:00.1 (UTC, no offsets).
  const int64_t day = 86400000;
  SetClock(14 * day + day - 100);
  g->DoAction(gaApply);
  Ticks(1);
  SetClock(15 * day + 100);
  SetQelVariable(1, 600);
  Ticks(1);
  const std::string d15 = PeriodFileName("mains.clg", kLogCycleDaily, EncodeDateTime(2024, 1, 15, 12));
  const std::string d16 = PeriodFileName("mains.clg", kLogCycleDaily, EncodeDateTime(2024, 1, 16, 12));
  EXPECT_NE(d15.find("mains_2024_m01_d15.clg"), std::string::npos);
  EXPECT_NE(d16.find("mains_2024_m01_d16.clg"), std::string::npos);
  EXPECT_EQ(ReadLog(d15).size(), 1u);
  EXPECT_EQ(ReadLog(d16).size(), 1u);
}

TEST_F(GadgetUpdateTest, GraphRaisesAnEmptyChartOffTheBottom) {
  Gadget* g = OnVariable(gkGraph, 1);
  SetQelVariable(1, 0);
  Ticks(1);
  EXPECT_EQ(g->view.chart.channels[0].digital, 1);
  // Once the chart holds records the bottom is drawn as it is.
  Ticks(int(g->view.chart.intervalMs / 100) + 1);
  ASSERT_FALSE(g->view.chart.records.empty());
  EXPECT_EQ(g->view.chart.channels[0].digital, 0);
  EXPECT_EQ(g->view.caption, " (5 Mins/Div)");
}

TEST_F(GadgetUpdateTest, GraphRecordsKeepTimeWithTheAxis) {
  // One minute of ticks on a fixed clock is one minute of chart: the
  // records come every intervalMs on average, whatever the division.
  for (const int secondsPerDivision : {5, 7, 10, 15}) {
    Gadget* g = NewGadget(gkGraph, 1, "");
    g->port = PortAddress{0, 1, QELVAR};
    g->interval = secondsPerDivision;
    g->view.width = 700;
    g->DoAction(gaApply);
    const int step = g->view.chart.intervalMs;
    for (int tick = 1; tick <= 600; ++tick) {
      SetClock(tick * 100);
      Ticks(1);
    }
    const auto& records = g->view.chart.records;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(int(records.size()), 60000 / step) << secondsPerDivision << " s/div";
    const double spanMs = (records.back().time - records.front().time) * 86400000.0;
    EXPECT_NEAR(spanMs, (records.size() - 1) * double(step), 100.0) << secondsPerDivision << " s/div";
    DeleteAllGadgets();
  }
}

TEST_F(GadgetUpdateTest, GraphCapacityFollowsItsWidth) {
  // Loaded narrower than a chart may be: the first redraw widens it to
  // 100 px, and the chart then holds 50 records, not one.
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->port = PortAddress{0, 1, QELVAR};
  g->interval = 6;  // a record each tick
  g->view.width = 40;
  g->DoAction(gaApply);
  Ticks(80);
  EXPECT_EQ(g->view.width, 100);
  EXPECT_EQ(g->view.chart.records.size(), 50u);
  g->view.width = 200;  // resized
  Ticks(200);
  EXPECT_EQ(g->view.chart.records.size(), 150u);
  g->view.width = 120;  // page zoom: the oldest go
  Ticks(1);
  EXPECT_EQ(g->view.chart.records.size(), 70u);
}

TEST_F(GadgetUpdateTest, PictureIndexIsClamped) {
  Gadget* g = NewGadget(gkDGraphic, 1, "gadgetpics\\pump00.gif");
  g->port = PortAddress{0, 1, QELVAR};
  g->caption = "p0;p1;p2";
  struct Row {
    ScaleRange range;
    int32_t raw;
    const char* file;
    int index;
  };
  const Row rows[] = {
      {{0, 1000, 0.0, 200.0}, 750, "gadgetpics\\pump99.gif", 99},
      {{0, 20, -10.0, 10.0}, 7, "gadgetpics\\pump00.gif", 0},
      {{0, 100, 0.0, 100.0}, 7, "gadgetpics\\pump07.gif", 7},
      {{0, 1, 0.0, 1e300}, 1, "gadgetpics\\pump99.gif", 99},
  };
  for (const Row& r : rows) {
    g->range = r.range;
    g->DoAction(gaApply);
    SetQelVariable(1, r.raw);
    Ticks(1);
    EXPECT_EQ(g->LastPictureIndex, r.index) << r.raw;
    EXPECT_EQ(g->view.pictureFile, r.file) << r.raw;
  }
  EXPECT_EQ(g->view.pictureCaption, "OVERLOAD");  // index 99 of three parts
  // A name without "00" before its extension loads nothing new.
  g->units_image_URL = "gadgetpics\\pump.gif";
  const uint32_t loads = g->view.pictureLoads;
  SetQelVariable(1, 0);
  Ticks(1);
  EXPECT_EQ(g->view.pictureLoads, loads);
}

TEST_F(GadgetUpdateTest, SectorSearchOnEmptyOrNaNRanges) {
  Gadget* g = NewGadget(gkValueInd, 1, "");
  g->range = ScaleRange{0, 10, 5.0, 5.0};
  g->value = 7.0;
  EXPECT_EQ(g->SectorIndex(), 0);
  g->range = ScaleRange{0, 10, 0.0, 10.0};
  g->value = std::nan("");
  EXPECT_EQ(g->SectorIndex(), 0);
  g->value = std::numeric_limits<double>::infinity();
  EXPECT_EQ(g->SectorIndex(), 2);
  g->value = 5.0;
  EXPECT_EQ(g->SectorIndex(), 1);
}

// A script giving a fixed result.
class FixedScript : public ScalerScript {
 public:
  FixedScript(std::string file, double result) : file_(std::move(file)), result_(result) {}
  double Run(int) override {
    ++runs;
    return result_;
  }
  void SaveNonVolatiles() override {}
  const std::string& FileName() const override { return file_; }
  void ForgetFileName() override { file_ = "Delete"; }
  static inline double next = 0.0;
  static inline int runs = 0;

 private:
  std::string file_;
  double result_;
};

std::unique_ptr<ScalerScript> MakeFixed(const std::string& file, const PortAddress&, Gadget*) {
  return std::make_unique<FixedScript>(file, FixedScript::next);
}

TEST_F(GadgetUpdateTest, ScriptValuesAndErrors) {
  home.write("scripts/s.qsa", "result = 1;\n");
  Scalers().make = &MakeFixed;
  FixedScript::next = 750;
  Gadget* g = OnVariable(gkHBar, 1);
  g->caption = "Temp";
  g->ParserFile = "scripts\\s.qsa";
  g->DoAction(gaApply);
  ASSERT_NE(g->script, nullptr);
  Ticks(1);
  EXPECT_DOUBLE_EQ(g->value, 75.0);

  // Values beyond every range never reach an unchecked cast.
  for (double x : {1e300, -1e300, std::numeric_limits<double>::infinity()}) {
    FixedScript::next = x;
    for (int kind : {gkValueInd, gkLabel, gkTransLabel, gkDGraphic, gkLED, gkGraph, gkVBar}) {
      Gadget* k = OnVariable(kind, 1);
      k->ParserFile = "scripts\\s.qsa";
      k->units_image_URL = kind == gkLabel ? "V" : "";
      k->DoAction(gaApply);
      Ticks(1);
      k->MarkDeleted();
    }
  }

  // NaN: one error line, the scaled minimum, no alarm.
  FixedScript::next = std::nan("");
  Gadget* bad = OnVariable(gkValueInd, 1);
  bad->caption = "Bad";
  bad->ParserFile = "scripts\\s.qsa";
  bad->AlarmSec = 0;
  bad->effect->type = kEffectOutput;
  bad->DoAction(gaApply);
  EXPECT_TRUE(bad->Has(gsScriptError));
  EXPECT_EQ(LogCount("Script Error on page:1 Gadget ValueInd \"Bad\" script \"scripts\\s.qsa\""), 1);
  Ticks(5);
  EXPECT_DOUBLE_EQ(bad->value, 0.0);
  EXPECT_EQ(LogCount("Alarm on Page 1 Instrument Bad"), 0);
}

TEST_F(GadgetUpdateTest, ScriptEntryPointWithoutInterpreter) {
  home.write("scripts/s.qsa", "result = 1;\n");
  Gadget* g = OnVariable(gkHBar, 1);
  g->caption = "Temp";
  // A missing file: no object, no error, the port is read.
  g->ParserFile = "scripts\\missing.qsa";
  g->DoAction(gaApply);
  EXPECT_EQ(g->script, nullptr);
  EXPECT_FALSE(g->Has(gsScriptError));
  SetQelVariable(1, 500);
  Ticks(1);
  EXPECT_DOUBLE_EQ(g->value, 50.0);
  // An existing script but no interpreter yet: "no script".
  g->ParserFile = "scripts\\s.qsa";
  g->DoAction(gaApply);
  EXPECT_EQ(g->script, nullptr);
  EXPECT_EQ(LogCount("Script Error on page:1 Gadget HBar \"Temp\" script \"scripts\\s.qsa\""), 1);
  Ticks(1);
  EXPECT_DOUBLE_EQ(g->value, 50.0);
  // A name that is no script.
  g->ParserFile = "scripts\\notes.txt";
  g->DoAction(gaApply);
  EXPECT_EQ(LogCount("Error starting Parserfile scripts\\notes.txt"), 1);
  // Kinds that cannot have a script lose the name.
  Gadget* s = NewGadget(gkSGraphic, 1, "");
  s->ParserFile = "scripts\\s.qsa";
  s->DoAction(gaApply);
  EXPECT_EQ(s->ParserFile, "");
}

TEST_F(GadgetUpdateTest, LedFlashesInAlarm) {
  Gadget* led = OnVariable(gkLED, 1);
  led->ledSectorCaption = true;
  led->flash = true;
  led->AlarmSec = 2;
  SetQelVariable(1, 900);
  std::set<uint32_t> colours;
  for (int i = 0; i < 10; ++i) {
    Ticks(1);
    colours.insert(led->view.fontColour);
  }
  EXPECT_EQ(colours, (std::set<uint32_t>{clBlack, clRed}));
  EXPECT_EQ(led->view.lampOn, clRed);
}

TEST_F(GadgetUpdateTest, ValueIndicatorKeepsItsColourOnABlackSector) {
  Gadget* g = OnVariable(gkValueInd, 1);
  SetQelVariable(1, 900);
  Ticks(1);
  EXPECT_EQ(g->view.valueFontColour, clRed);
  g->CSecH = clBlack;
  Ticks(1);
  EXPECT_EQ(g->view.valueFontColour, clRed);
}

TEST_F(GadgetUpdateTest, GraphHistoryFill) {
  // Three records 1/256 day apart (exact binary fractions of a day), read
  // back at 1/512 day per sample.
  const double t0 = std::floor(CurrentTime) - 0.5;
  std::string bytes;
  for (int i = 0; i < 3; ++i) {
    LogRecord r;
    r.time = t0 + i / 256.0;
    r.values[0] = uint16_t(100 * (i + 1));
    uint8_t b[kLogRecordSize];
    EncodeLogRecord(r, b);
    bytes.append(reinterpret_cast<char*>(b), kLogRecordSize);
  }
  home.write("log_files/hist.clg", bytes);
  auto graph = [](int width) {
    Gadget* g = NewGadget(gkGraph, 1, "");
    g->LogFile = "hist.clg";
    g->LogCycle = kLogCycleNone;
    g->interval = 10125;  // 168750 ms per pixel = 1/512 day
    g->view.width = width;
    g->DoAction(gaApply);
    return g;
  };
  struct Row {
    int width;
    std::vector<uint16_t> values;
  };
  const Row rows[] = {{40, {}},  // too narrow to hold a record: left as it is
                      {50, {}},
                      {60, {100, 150, 200, 250, 300}},
                      {53, {200, 250, 300}}};  // a ring of three: the newest three
  for (const Row& r : rows) {
    Gadget* g = graph(r.width);
    std::vector<uint16_t> got;
    for (const LogRecord& rec : g->view.chart.records) got.push_back(rec.values[0]);
    EXPECT_EQ(got, r.values) << r.width;
    if (!r.values.empty()) {
      EXPECT_DOUBLE_EQ(g->view.chart.records.back().time, t0 + 2 / 256.0);
      EXPECT_EQ(g->view.chart.records.front().values[1], 1000);  // 1001 reads as 1000
    }
  }
}

}  // namespace
