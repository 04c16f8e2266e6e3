// What the events editors show and read back.
#include "events/editor.h"

#include "base/system/appstate.h"
#include "event_fixture.h"
#include "support/message_box.h"

namespace {

// Checks the conversions behind the events editors without opening a dialog. Nearly every test is
// a table of inputs and expected results fed to one function, so a new case is usually a new row.
// The edit-copy test is different: it depends on the shared Scratch() event, the message-box hook
// and the ShuttingDown flag, which it sets before each call and puts back afterwards. Functions
// that correct a value or return two results write through reference arguments, and those are
// checked as well as the return value.
class EditorModelTest : public EventTest {};

TEST_F(EditorModelTest, LogicBoxesBothWays) {
  // With both boxes ticked while AND is the current logic, OR wins and AND is unticked, as if OR
  // had just been ticked. NEG turns AND into NAND and OR into NOR, but means nothing alone.
  const struct {
    bool neg, andBox, orBox;
    int current, logic;
    bool andAfter;
  } rows[] = {
      {false, true, false, kLogicUnused, kLogicAnd, true},
      {true, true, false, kLogicUnused, kLogicNand, true},
      {false, false, true, kLogicAnd, kLogicOr, false},
      {true, false, true, kLogicUnused, kLogicNor, false},
      {false, true, true, kLogicAnd, kLogicOr, false},  // AND unticked
      {true, true, true, kLogicAnd, kLogicNor, false},
      {true, false, false, kLogicAnd, kLogicUnused, false},  // NEG alone: unused
      {false, false, false, kLogicOr, kLogicUnused, false},
      {false, true, false, kLogicAlways, kLogicAlways, false},  // boxes never change it
  };
  for (const auto& r : rows) {
    // A fresh, writable copy for each row, because LogicFromBoxes also corrects the boxes it is
    // given.
    LogicBoxes b{r.neg, r.andBox, r.orBox};
    EXPECT_EQ(LogicFromBoxes(b, r.current), r.logic) << r.neg << r.andBox << r.orBox;
    EXPECT_EQ(b.andBox, r.andAfter);
  }
  // Counting from Unused to NOR needs the logic constants in between to be consecutive. Passing
  // Unused as the current logic leaves the boxes alone to bring each value back.
  for (int logic = kLogicUnused; logic <= kLogicNor; ++logic) {
    LogicBoxes b = BoxesFromLogic(logic);
    EXPECT_EQ(LogicFromBoxes(b, kLogicUnused), logic);
  }
  // Always shows the same boxes that read as OR in the third row above, so only the current logic
  // can tell the two apart.
  const LogicBoxes always = BoxesFromLogic(kLogicAlways);
  EXPECT_TRUE(always.orBox && !always.andBox && !always.neg);
}

// Leaving the edit copy: whether it is asked about, saved, and whether the
// editor may go on.
TEST_F(EditorModelTest, LeavingTheEditCopy) {
  const struct {
    const char* row;
    bool changed;  // the copy differs from its table event
    int answer;
    bool saves;  // what the save gives
    bool shuttingDown;
    bool asked, saved, goesOn;
  } rows[] = {
      {"unchanged", false, kMbResultYes, true, false, false, false, true},
      {"YES, stored", true, kMbResultYes, true, false, true, true, true},
      {"YES, refused", true, kMbResultYes, false, false, true, true, false},
      {"NO", true, kMbResultNo, true, false, true, false, true},
      {"nobody answered", true, kMbResultTimeout, true, false, true, false, false},
      {"shutting down", true, kMbResultTimeout, true, true, false, false, true},
  };
  MessageBoxes().show = RecordAndAnswer;
  for (const auto& r : rows) {
    // Each row starts from a newly committed event, so changes left by the row before cannot
    // count. The Always cause puts the event in use; an unused copy would leave without a
    // question.
    MakeEvent(3, "kept").cause[0].Logic = kLogicAlways;
    Commit();
    if (r.changed) Scratch().name = "changed";
    g_messages.clear();
    g_boxAnswer = r.answer;
    ShuttingDown = r.shuttingDown;
    bool saved = false;
    // The callback notes that it ran and gives the row's result, which separates a refused save
    // (saved, but stays) from one never tried.
    const bool goesOn = LeaveScratch("Save?", [&] {
      saved = true;
      return r.saves;
    });
    ShuttingDown = false;
    EXPECT_EQ(g_messages.size(), r.asked ? 1u : 0u) << r.row;
    EXPECT_EQ(saved, r.saved) << r.row;
    EXPECT_EQ(goesOn, r.goesOn) << r.row;
  }
  // An edit copy not in use leaves without a question.
  Scratch().Reset(4);
  g_messages.clear();
  // The callback would refuse, so true can only mean that no save decided the outcome.
  EXPECT_TRUE(LeaveScratch("Save?", [] { return false; }));
  EXPECT_TRUE(g_messages.empty());
  MessageBoxes().show = nullptr;
}

TEST_F(EditorModelTest, ListTexts) {
  Ev ev(-1);
  // The number is the index plus one with at least two digits: 0 gives 01, 8 gives 09 and 499
  // gives 500. A null event reads like one whose cause is unused.
  EXPECT_EQ(EventListText(0, nullptr), "QEL Event 01 : Unused");
  EXPECT_EQ(EventListText(0, &ev), "QEL Event 01 : Unused");
  ev.cause[0].Logic = kLogicAlways;
  EXPECT_EQ(EventListText(499, &ev), "QEL Event 500 : Un-named");
  ev.name = "Pump";
  EXPECT_EQ(EventListText(8, &ev), "QEL Event 09 : Pump");
  EXPECT_EQ(FhEventListText(31, &ev), "FH Event 32 : Pump");
  EXPECT_EQ(FhEventListText(4, nullptr), "FH Event 05 : Unused");
}

TEST_F(EditorModelTest, CountdownTexts) {
  // Countdowns are in days, so 2 + 3 * hour is 2.125 and reads as 2 days and 3 hours.
  const double hour = 1.0 / 24;
  // Phase 0 puts the arrow in front and phase 1 behind. A negative time counts as not running, and
  // 1200.5 shows whole days only, its half day dropped.
  const struct {
    bool timer;
    double d;
    int phase;
    const char* text;
  } rows[] = {
      {false, 1.0, 1, "Not Running"},
      {true, -0.001, 1, "Not Running"},
      {true, hour, 0, "<-    01:00:00.0 "},
      {true, 2 + 3 * hour, 1, "  2 Days 03:00:00.0  ->"},
      {true, 999 + hour, 1, "999 Days 01:00:00.0  ->"},
      {true, 1200.5, 1, "1200 days ->"},
  };
  for (const auto& r : rows) EXPECT_EQ(CountdownText(r.timer, r.d, r.phase), r.text) << r.d;
}

TEST_F(EditorModelTest, TimerGroupCaptions) {
  Ev ev(-1);
  EXPECT_EQ(EventTimerText(ev), "Timer Control");
  ev.OnTimer = {kTimerTime, Clock(8, 0)};
  ev.OffTimer = {kTimerTime, Clock(17, 30)};
  EXPECT_EQ(EventTimerText(ev), "On at: 08:00:00.0  Off at: 17:30:00.0 ");
  ev.OnTimer.Type = ev.OffTimer.Type = kTimerPeriodic;
  EXPECT_EQ(EventTimerText(ev), "On for: 08:00:00.0  then Off for: 17:30:00.0 ");
  ev.OnTimer.Type = kTimerDate;
  // The off timer is still periodic here, so the on timer's type alone picks the opening words.
  // Searching backwards from position 0 is a test for a prefix.
  EXPECT_EQ(EventTimerText(ev).rfind("On at: ", 0), 0u);
}

TEST_F(EditorModelTest, HysteresisGivesTheReArmBand) {
  // The percentage is of the range's width and widens the band on both sides: 10 percent of 100
  // turns 20..80 into 10..90.
  const struct {
    double smin, smax, lower, upper;
    int percent;
    double rlower, rupper;
  } rows[] = {
      {0, 100, 20, 80, 10, 10, 90},
      {0, 100, 20, 80, 0, 20, 80},
      {100, 0, 20, 80, 5, 15, 85},  // the range's width, whichever way round
      {-50, 50, 0, 10, 33, -33, 43},
  };
  for (const auto& r : rows) {
    double lo = 0, hi = 0;
    ReArmBand(r.smin, r.smax, r.lower, r.upper, r.percent, lo, hi);
    EXPECT_NEAR(lo, r.rlower, 1e-9);
    EXPECT_NEAR(hi, r.rupper, 1e-9);
  }
}

TEST_F(EditorModelTest, SectorImport) {
  const struct {
    int source;
    double lower, upper;
  } rows[] = {{kSectorLow, 0, 16.65}, {kSectorMid, 16.65, 33.3}, {kSectorHigh, 33.3, 50}};
  for (const auto& r : rows) {
    // Starts at -1, which no row expects; a start of 0 would hide a lower limit that was never
    // written for the low sector.
    double lo = -1, hi = -1;
    // The two set points are thousandths of the range: 333 of 0..50 is 16.65 and 666 is 33.3.
    SectorSetPoints(0, 50, 333, 666, r.source, lo, hi);
    EXPECT_NEAR(lo, r.lower, 1e-9) << r.source;
    EXPECT_NEAR(hi, r.upper, 1e-9) << r.source;
  }
}

TEST_F(EditorModelTest, HexAndAsciiViews) {
  const struct {
    const char* hex;
    const char* ascii;
  } rows[] = {{"414243", "ABC"}, {"4142", "AB"}, {"", ""}, {"0d0A", "\r\n"}};
  for (const auto& r : rows) {
    EXPECT_EQ(HexToAscii(r.hex), r.ascii);
  }
  EXPECT_EQ(AsciiToHex("AB"), "4142");
  EXPECT_EQ(AsciiToHex("\r\n"), "0D0A");
  // A pair that is not hex becomes one question mark, so the characters after it keep their
  // places.
  EXPECT_EQ(HexToAscii("41ZZ43"), "A?C");
  // A last digit without a partner is dropped.
  EXPECT_EQ(HexToAscii("414"), "A");
}

TEST_F(EditorModelTest, FieldhubCauseTexts) {
  EVCAUSE c;
  EXPECT_EQ(FhCauseText(c), "UNUSED");
  EXPECT_STREQ(FhCauseButtonText(c), "Create");
  c.Logic = kLogicAlways;
  EXPECT_EQ(FhCauseText(c), "Always");
  EXPECT_STREQ(FhCauseButtonText(c), "Edit/View");
  c.Logic = kLogicTime;
  EXPECT_EQ(FhCauseText(c), "Time Cause (See below)");
  c.Logic = kLogicAnd;
  c.point = PortAddress{3, 4, DIGITAL_OUT};
  c.Clower = 1;
  EXPECT_EQ(FhCauseText(c), "Switch 5 On");
  c.Clower = 0;
  EXPECT_EQ(FhCauseText(c), "Switch 5 Off");
  c.point.type = STATE;
  // Limits are cut, not rounded: 2.7 shows as 2. The port number shown is the index plus one.
  c.Clower = 2.7;
  c.Cupper = 9;
  EXPECT_EQ(FhCauseText(c), "State 5 2..9");
  c.point.type = ANALOGUE_IN;
  EXPECT_EQ(FhCauseText(c).rfind("Input 5 ", 0), 0u);
  c.point.type = ANALOGUE_OUT;
  EXPECT_EQ(FhCauseText(c).rfind("Output 5 ", 0), 0u);
  c.point.type = DIGITAL_IN;
  EXPECT_EQ(FhCauseText(c), "");
}

TEST_F(EditorModelTest, FieldhubListsAndLimits) {
  EXPECT_STREQ(FhEffectListName(kEffectEmail), "Email/SMS");
  EXPECT_STREQ(FhEffectListName(kEffectScript), "N/A");
  EXPECT_STREQ(FhEffectListName(kEffectSms), "N/A");
  EXPECT_STREQ(FhEffectListName(kEffectLogRst), "Log Rst");
  // Typed limits are held within 0..99999 and lose their fraction.
  const struct {
    double typed;
    uint32_t stored;
  } rows[] = {{-5, 0}, {0, 0}, {12.9, 12}, {99999, 99999}, {250000, 99999}};
  for (const auto& r : rows) EXPECT_EQ(FhCauseLimit(r.typed), r.stored) << r.typed;
}

// One time cause while the event has an on timer, in the fourth row unless
// the node put it elsewhere; none without one.
TEST_F(EditorModelTest, FieldhubTimeCausePlacement) {
  const struct {
    uint8_t timer;
    uint8_t before[kFhEventCauses];
    uint8_t after[kFhEventCauses];
  } rows[] = {
      {kTimerDate, {kLogicAlways, 0, 0, 0}, {kLogicAlways, 0, 0, kLogicTime}},
      {kTimerPeriodic, {0, 0, 0, kLogicAnd}, {0, 0, 0, kLogicTime}},  // the row is the timer's
      {kTimerTime, {0, kLogicTime, 0, 0}, {0, kLogicTime, 0, 0}},     // where the node put it
      {kTimerTime, {kLogicTime, 0, 0, kLogicTime}, {kLogicTime, 0, 0, 0}},
      {kTimerNone, {kLogicAnd, 0, 0, kLogicTime}, {kLogicAnd, 0, 0, 0}},
      {kTimerNone, {0, 0, 0, kLogicAnd}, {0, 0, 0, kLogicAnd}},  // a port cause stays
  };
  for (const auto& r : rows) {
    Ev ev(-1);
    ev.OnTimer.Type = r.timer;
    for (int i = 0; i < kFhEventCauses; ++i) ev.cause[i].Logic = r.before[i];
    // A port left over from an earlier cause, so the check below can see it cleared when the time
    // cause takes this row.
    ev.cause[3].point = PortAddress{0, 7, ANALOGUE_IN};
    PlaceFhTimeCause(ev);
    for (int i = 0; i < kFhEventCauses; ++i)
      EXPECT_EQ(ev.cause[i].Logic, r.after[i]) << "timer " << int(r.timer) << " row " << i;
    // Only a time cause newly placed in the fourth row has to reset the port.
    if (r.after[3] == kLogicTime && r.before[3] != kLogicTime) {
      EXPECT_EQ(ev.cause[3].point.index, 0);
    }
  }
}

}  // namespace
