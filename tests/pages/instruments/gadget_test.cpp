// The instrument record: kind table, defaults, predicates, style letters,
// apply rules, texts and number formats.
#include "base/text/floatformat.h"
#include <cmath>
#include <iterator>
#include <set>

#include "pages/gadget_fixture.h"

namespace {

// Adds nothing to the base but a suite name. The base set-up runs again before each test, so no
// instrument, node, variable or option set in one test reaches the next.
class GadgetRecordTest : public GadgetTest {};

// The position of a name in the array is the kind number it must have, so inserting a kind in the
// middle of the table means inserting its name at the same place here.
TEST_F(GadgetRecordTest, KindTableNamesAndLookups) {
  const char* const names[] = {"Meter270",     "Meter180",     "Meter120",   "VMeter",   "HMeter",       "HBar",
                               "VBar",         "TankC",        "TankE",      "TankH",    "TankR",        "TankRR",
                               "TankV",        "Thermometer",  "ValueInd",   "Graph",    "GraphOpPoint", "Label",
                               "TransLabel",   "LED",          "DGraphic",   "Dial",     "GearDial",     "HSlider",
                               "VSlider",      "NumberEdit",   "NumberSpin", "DropMenu", "BitButton",    "PushButton",
                               "RockerSwitch", "ToggleSwitch", "SGraphic",   "WGraphic", "WebCam",       "Pinger",
                               "FlexHMeter",   "FlexVMeter"};
  // A kind added to the table without its name here fails here, not later.
  ASSERT_EQ(std::size(names), size_t(kGadgetKinds));
  // Checks both directions, which also proves that no two kinds share a name: the lookup would
  // give the same number for both, and one of them would fail.
  for (int k = 0; k < kGadgetKinds; ++k) {
    EXPECT_STREQ(KindName(k), names[k]);
    EXPECT_EQ(FindKindByName(names[k]), k);
  }
  // The kind count is itself the first number past the table; it must give an empty name, not a
  // null pointer.
  EXPECT_STREQ(KindName(kGadgetKinds), "");
  EXPECT_EQ(FindKindByName("meter270"), -1);  // exact case
  EXPECT_EQ(FindKindByName(""), -1);
}

TEST_F(GadgetRecordTest, EveryKindIsMadeAtItsPlaceWithItsPortTypeAndRange) {
  struct Row {
    int kind;
    int portType;
    double scale;
    int32_t rawMax;
  };
  // Node 0 does not exist: a port's full scale is then 0xFFFF; the number
  // editors and the drop menu take the scale maximum truncated.
  const Row rows[] = {
      {gkMeter270, ANALOGUE_IN, 5.0, 0xFFFF}, {gkValueInd, ANALOGUE_IN, 5000.0, 0xFFFF},
      {gkLED, ANALOGUE_IN, 2.9999, 0xFFFF},   {gkDial, ANALOGUE_OUT, 100.0, 0xFFFF},
      {gkNumberEdit, QELVAR, 9.0, 9},         {gkDropMenu, QELVAR, 10.0, 10},
      {gkPushButton, DIGITAL_OUT, 1.9999, 1}, {gkGraphOpPoint, ANALOGUE_IN, 1.9999, 0xFFFF},
  };
  // The instruments pile up on page 4 during the loop, yet each must start at 30,70: the starting
  // place does not depend on how many are already there.
  for (const Row& r : rows) {
    Gadget* g = NewGadget(r.kind, 4, "");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->view.left, 30) << KindName(r.kind);
    EXPECT_EQ(g->view.top, 70);
    // The set-up puts page 1 on show, so visibility must come from comparing the instrument's page
    // with the current page.
    EXPECT_FALSE(g->view.visible);  // page 4 is not on show
    EXPECT_EQ(g->port.type, r.portType) << KindName(r.kind);
    EXPECT_EQ(g->range.raw_min, 0);
    if (r.kind != gkPushButton) {
      EXPECT_EQ(g->range.raw_max, r.rawMax) << KindName(r.kind);
    }
    EXPECT_DOUBLE_EQ(g->range.scale_max, r.scale);
    EXPECT_EQ(g->validity.load(), kGadgetValidMark);
    EXPECT_TRUE(g->Has(gsAlarmArmed));
    EXPECT_EQ(g->LastRawSent, NO_VALUE);
    EXPECT_DOUBLE_EQ(g->LastUserValue, 268435455.0);
    EXPECT_EQ(g->LastLogRecord.values[7], 1001);
  }
  Gadget* shown = NewGadget(gkHBar, 1, "");
  EXPECT_TRUE(shown->view.visible);
  EXPECT_TRUE(shown->view.enabled);
  // A page number outside the allowed range gives a null pointer instead of an instrument, so a
  // caller must test the result before using it.
  EXPECT_EQ(NewGadget(gkHBar, 0, ""), nullptr);
  EXPECT_EQ(NewGadget(gkHBar, 101, ""), nullptr);
}

TEST_F(GadgetRecordTest, DefaultColoursAndBevels) {
  Gadget* graph = NewGadget(gkGraph, 1, "");
  Gadget* label = NewGadget(gkLabel, 1, "");
  Gadget* trans = NewGadget(gkTransLabel, 1, "");
  Gadget* meter = NewGadget(gkMeter180, 1, "");
  Gadget* edit = NewGadget(gkNumberEdit, 1, "");
  // The three sector colours run low, middle, high. The graph has one colour for all three, while
  // the meter further down has yellow, lime and red.
  EXPECT_EQ(graph->CSecL, clSilver);
  EXPECT_EQ(graph->CSecM, clSilver);
  EXPECT_EQ(graph->CSecH, clSilver);
  EXPECT_FALSE(graph->bevel);
  EXPECT_EQ(label->colour_Inner, clWhite);
  EXPECT_EQ(label->colour, clBlack);
  EXPECT_EQ(label->CSecM, clBlack);
  EXPECT_FALSE(trans->bevel);
  EXPECT_EQ(meter->CSecL, clYellow);
  EXPECT_EQ(meter->CSecM, clLime);
  EXPECT_EQ(meter->CSecH, clRed);
  EXPECT_TRUE(meter->bevel);
  EXPECT_EQ(edit->colour, clWhite);
  EXPECT_EQ(edit->colour_Inner, clWhite);
  EXPECT_FALSE(NewGadget(gkThermometer, 1, "")->bevel);
  EXPECT_TRUE(NewGadget(gkValueInd, 1, "")->bevel);
  EXPECT_EQ(graph->ChanColour[0], clRed);
  EXPECT_EQ(graph->ChanColour[7], clGray);
}

TEST_F(GadgetRecordTest, KindGroupPredicates) {
  struct Row {
    int kind;
    bool input, sectors, ranges, script, refreshable, effect;
  };
  // The columns are independent and one cannot be worked out from another: gkSGraphic has sectors
  // but no ranges or script, while gkGraphOpPoint has ranges and a script but no sectors.
  const Row rows[] = {
      {gkMeter270, false, true, true, true, false, true},    {gkGraph, false, true, true, true, false, true},
      {gkLED, false, true, true, true, false, true},         {gkDGraphic, false, true, true, true, true, true},
      {gkSGraphic, false, true, false, false, true, true},   {gkGraphOpPoint, false, false, true, true, true, false},
      {gkWGraphic, false, false, false, false, true, false}, {gkWebCam, false, false, false, false, false, false},
      {gkPinger, false, false, false, false, false, true},   {gkDial, true, false, true, true, false, false},
      {gkNumberEdit, true, false, true, true, false, false}, {gkDropMenu, true, false, true, true, false, false},
      {gkBitButton, true, false, false, true, false, false}, {gkToggleSwitch, true, false, false, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(KindName(r.kind));
    EXPECT_EQ(Gadget::IsInput(r.kind), r.input);
    EXPECT_EQ(Gadget::HasSectors(r.kind), r.sectors);
    EXPECT_EQ(Gadget::HasRanges(r.kind), r.ranges);
    EXPECT_EQ(Gadget::CanHaveScript(r.kind), r.script);
    EXPECT_EQ(Gadget::IsRefreshable(r.kind), r.refreshable);
    EXPECT_EQ(Gadget::HasAlarmEffect(r.kind), r.effect);
  }
  // Whole families share these groups: a new kind of a family takes its family's.
  const std::set<int> analogFamilies = {gfRoundMeter, gfLinearMeter, gfBar, gfThermometer, gfTrend, gfFlexMeter};
  const std::set<int> switchFamilies = {gfButton, gfRocker, gfToggle};
  int analog = 0, tanks = 0, switches = 0;
  for (int k = 0; k < kGadgetKinds; ++k) {
    const int family = KindInfo(k).family;
    // A set's count is 0 or 1, so comparing it with 1 turns membership into the bool the predicate
    // must equal. Kinds outside the families are checked too and must answer false.
    EXPECT_EQ(Gadget::IsAnalog(k), analogFamilies.count(family) == 1) << KindName(k);
    EXPECT_EQ(Gadget::IsTank(k), family == gfTank) << KindName(k);
    EXPECT_EQ(Gadget::IsSwitch(k), switchFamilies.count(family) == 1) << KindName(k);
    analog += Gadget::IsAnalog(k);
    tanks += Gadget::IsTank(k);
    switches += Gadget::IsSwitch(k);
  }
  // These are floors, not exact counts, so that a family can grow without a change here. They
  // catch a kind that loses its family, which the loop alone would pass because predicate and
  // family could change together.
  EXPECT_GE(analog, 11);
  EXPECT_GE(tanks, 6);
  EXPECT_GE(switches, 4);
  // The sets the program branches on, each one column of the table.
  const std::set<int> indicators = {gkLabel, gkTransLabel, gkLED, gkValueInd};
  const std::set<int> ownSource = {gkWGraphic, gkWebCam, gkPinger};
  const std::set<int> wholeRange = {gkNumberEdit, gkNumberSpin, gkDropMenu};
  // Unlike the families above, these sets are exact. Giving another kind one of these properties
  // fails here until its number is added to the set.
  for (int k = 0; k < kGadgetKinds; ++k) {
    EXPECT_EQ(Gadget::IsIndicator(k), indicators.count(k) == 1) << KindName(k);
    EXPECT_EQ(Gadget::HasOwnSource(k), ownSource.count(k) == 1) << KindName(k);
    EXPECT_EQ(Gadget::HasWholeRange(k), wholeRange.count(k) == 1) << KindName(k);
  }
  // A kind number past the table must answer false, since a damaged record can carry one.
  EXPECT_FALSE(Gadget::HasRanges(kGadgetKinds));
  EXPECT_FALSE(Gadget::CanHaveScript(kGadgetKinds));
  // Only kinds with an alarm effect own one.
  EXPECT_NE(NewGadget(gkPinger, 1, "")->effect, nullptr);
  // An input kind such as the dial has a null effect, so code that reaches for the effect must
  // allow for that.
  EXPECT_EQ(NewGadget(gkDial, 1, "")->effect, nullptr);
}

TEST_F(GadgetRecordTest, StyleLettersInAnyOrder) {
  Gadget* g = NewGadget(gkMeter270, 1, "");
  // Letters may be given in any order but are read back in one fixed order, so FCB returns as BCF
  // and two equal styles give equal strings.
  g->SetStyleLetters("FCB");
  EXPECT_TRUE(g->font.bold);
  EXPECT_TRUE(g->centred);
  EXPECT_TRUE(g->flash);
  EXPECT_FALSE(g->transparent);
  EXPECT_EQ(g->StyleLetters(), "BCF");
  g->SetStyleLetters("HAFGLTECUSIB");
  EXPECT_EQ(g->StyleLetters(), "BISUCETLGFAH");
  // Setting replaces the whole style instead of adding to it: the empty string must clear all
  // twelve letters set just before.
  g->SetStyleLetters("");
  EXPECT_EQ(g->StyleLetters(), "");
}

TEST_F(GadgetRecordTest, ApplyNormalisesRangesAndSectors) {
  Gadget* g = NewGadget(gkMeter270, 1, "");
  // Both halves are unusable: the raw range 5..5 is empty and the scale 3..2 runs backwards. Apply
  // replaces each with 0..1, which leaves a span that can be divided by.
  g->range = ScaleRange{5, 5, 3.0, 2.0};
  g->SecM = 700;
  g->SecH = 600;
  g->DoAction(gaApply);
  EXPECT_EQ(g->range.raw_min, 0);
  EXPECT_EQ(g->range.raw_max, 1);
  EXPECT_DOUBLE_EQ(g->range.scale_min, 0.0);
  EXPECT_DOUBLE_EQ(g->range.scale_max, 1.0);
  EXPECT_EQ(g->SecM, 600);
  EXPECT_EQ(g->SecH, 600);
  // With the middle limit lowered from 700 to 600, the low sector ends where the high one begins,
  // so the middle sector has no width. The view must get the corrected limits, not those first
  // set.
  EXPECT_EQ(g->view.signal.sectorTo[0], 600);
  EXPECT_EQ(g->view.signal.sectorFrom[2], 600);
}

TEST_F(GadgetRecordTest, RoundScaleStepsOfMeters) {
  struct Row {
    double from, to;
    int steps;
    double drawnTo;
  };
  // The function returns the step count and also moves valueTo out to the last whole step. For
  // 0..2.5 that is 3 steps ending at 3.0; for 2.0..1.4, which runs downwards, it is 1 step ending
  // at 1.0. An empty span gives 0 steps, and a huge one must still give a finite count.
  const Row rows[] = {
      {0.0, 2.5, 3, 3.0}, {0.0, 500.0, 10, 500.0}, {1.0, 1.0, 0, 1.0}, {2.0, 1.4, 1, 1.0}, {-1e300, 1e300, 10, 1e300}};
  for (const Row& r : rows) {
    SignalView s;
    s.valueFrom = r.from;
    s.valueTo = r.to;
    EXPECT_EQ(RoundScaleSteps(s), r.steps) << r.from << ".." << r.to;
    EXPECT_DOUBLE_EQ(s.valueTo, r.drawnTo);
  }
  SignalView nan;
  nan.valueFrom = std::nan("");
  nan.valueTo = 5;
  // Zero steps for a value that is not a number keeps a drawing loop from running on a meaningless
  // count.
  EXPECT_EQ(RoundScaleSteps(nan), 0);
}

TEST_F(GadgetRecordTest, LedWidthFollowsCaption) {
  Gadget* led = NewGadget(gkLED, 1, "");
  led->DoAction(gaApply);
  EXPECT_EQ(led->view.width, 15);
  led->caption = "Pump";
  led->DoAction(gaApply);
  EXPECT_EQ(led->view.width, 200);
  // A digital port with raw range 0..1: raw 1 is full scale, the high sector.
  led->port = PortAddress{0, 5, QELVAR};
  led->range = ScaleRange{0, 1, 0.0, 2.9999};
  SetQelVariable(5, 1);
  // The variable reaches the instrument on a tick, so the sector is read only after one has run.
  Ticks(1);
  EXPECT_EQ(led->SectorIndex(), 2);
  SetQelVariable(5, 0);
  Ticks(1);
  EXPECT_EQ(led->SectorIndex(), 0);
}

TEST_F(GadgetRecordTest, NumberEditWidthFromScale) {
  Gadget* g = NewGadget(gkNumberEdit, 1, "");
  g->DoAction(gaApply);
  EXPECT_EQ(g->view.width, 34);
  // The default scale maximum is 9, which needs a width of 34. A maximum of 1000 needs more room,
  // and the new width appears only after another apply.
  g->range.scale_max = 1000.0;
  g->DoAction(gaApply);
  EXPECT_EQ(g->view.width, 52);
}

TEST_F(GadgetRecordTest, HintTexts) {
  LiveNode(2)->SetName("Boiler");
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  meter->port = PortAddress{2, 4, ANALOGUE_IN};
  meter->DoAction(gaApply);
  // Ports are stored from 0 but shown from 1, so stored port 4 reads as Input 5.
  EXPECT_EQ(meter->view.hint, " Boiler Analogue Input 5");

  Gadget* graph = NewGadget(gkGraph, 1, "");
  graph->port = PortAddress{2, 3, ANALOGUE_IN};
  graph->NumPorts = 3;
  graph->DoAction(gaApply);
  // The graph lists one number per channel, counting up from its first port: stored port 3 with
  // three channels gives 4,5,6. With alternate ports the step is two, giving 4,6,8.
  EXPECT_EQ(graph->view.hint, " Boiler Analogue Input 4,5,6");
  graph->alternatePorts = true;
  graph->DoAction(gaApply);
  EXPECT_EQ(graph->view.hint, " Boiler Analogue Input 4,6,8");

  Gadget* pic = NewGadget(gkDGraphic, 1, "media\\pump00.gif");
  pic->DoAction(gaApply);
  EXPECT_EQ(pic->view.hint, "Image=media\\pump00.gif refresh 60S ");

  Gadget* var = NewGadget(gkValueInd, 1, "");
  // Node 7 was not created, but a QEL variable does not need a node, so the hint leaves the name
  // empty and is still valid. The analogue port on missing node 50 below is reported as invalid.
  var->port = PortAddress{7, 9, QELVAR};
  var->DoAction(gaApply);
  EXPECT_EQ(var->view.hint, "  QEL Variable 10");

  Gadget* bad = NewGadget(gkValueInd, 1, "");
  bad->port = PortAddress{50, 0, ANALOGUE_IN};
  bad->DoAction(gaApply);
  EXPECT_EQ(bad->view.hint, " invalid port ref.");
}

TEST_F(GadgetRecordTest, UnknownKindIsMarkedAndSwept) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  // The reference is taken while the kind is still good, so the later null result comes from the
  // deletion mark and not from a reference that was bad from the start.
  const GadgetRef ref(g);
  g->kind = kGadgetKinds;
  g->DoAction(gaUpdate);
  EXPECT_TRUE(g->Has(gsDeleted));
  // Removal has two stages. The update only marks the record, which can still be read here but no
  // longer validates; the next tick takes it out of the list.
  EXPECT_EQ(ValidateGadget(ref), nullptr);
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 0);
}

TEST_F(GadgetRecordTest, RedrawClampsToMinimumSize) {
  Gadget* g = NewGadget(gkMeter180, 1, "");
  g->view.width = 10;
  g->view.height = 400;
  g->view.left = -5;
  g->DoAction(gaRedraw);
  // Each measure is corrected by itself: width 10 is raised to the minimum, height 400 is already
  // large enough and stays, and a negative left edge moves to 0.
  EXPECT_EQ(g->view.width, 150);
  EXPECT_EQ(g->view.height, 400);
  EXPECT_EQ(g->view.left, 0);
}

// ---- texts and formats ----

TEST_F(GadgetRecordTest, CaptionParts) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  struct Row {
    const char* caption;
    int n;
    const char* part;
  };
  // Parts count from 0, like the sector index, so part 1 of Low;OK;High is OK. A number past the
  // last part gives OVERLOAD, but a caption without a separator is returned whole for any number.
  // An empty part between two separators stays empty.
  const Row rows[] = {{"Low;OK;High", 1, "OK"},
                      {"Low;OK;High", 2, "High"},
                      {"Low;OK;High", 3, "OVERLOAD"},
                      {"Tank", 2, "Tank"},
                      {"", 1, ""},
                      {"Off;On", 2, "OVERLOAD"},
                      {"a;;c", 1, ""}};
  for (const Row& r : rows) {
    g->caption = r.caption;
    EXPECT_EQ(g->CaptionPart(r.n), r.part) << r.caption << " " << r.n;
  }
  EXPECT_EQ(FieldOf("a;b;c", 1, ';'), "b");
  EXPECT_EQ(FieldOf("a;b;c", 3, ';'), "OVERLOAD");
  EXPECT_EQ(FieldOf("abc", 5, ';'), "abc");
}

TEST_F(GadgetRecordTest, DigitCounts) {
  // An exact power of ten counts one digit fewer than it is written with: 100 gives 2 and 101
  // gives 3. The sign is ignored, and zero gives 1. INT64_MIN is there because its magnitude does
  // not fit in an int64_t, so a plain negation would overflow.
  const std::pair<int64_t, int> rows[] = {{0, 1},    {10, 1},   {11, 2},         {100, 2},       {101, 3},
                                          {1000, 3}, {-250, 3}, {INT32_MIN, 10}, {INT64_MIN, 19}};
  for (auto [n, k] : rows) EXPECT_EQ(DigitCount(n), k) << n;
}

TEST_F(GadgetRecordTest, ValueAndScaleFormats) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  struct Row {
    int precision;
    int64_t n;
    const char* pattern;
  };
  // Precision is the total of digits, shared between both sides of the point. With precision 5,
  // 123 has three digits, which leaves two decimals; 99999 uses all five and leaves none.
  // Precision is held to 0..9, so 99 gives 7 eight decimals.
  const Row values[] = {{5, 7, "#0.0000"}, {5, 123, "###0.00"}, {5, 99999, "#####0"},   {0, 7, "#0"},
                        {1, 7, "#0"},      {2, 7, "#0.0"},      {99, 7, "#0.00000000"}, {-3, 7, "#0"}};
  for (const Row& r : values) {
    g->Precision = r.precision;
    EXPECT_EQ(g->ValueFormat(r.n), r.pattern) << r.precision << " " << r.n;
  }
  // A value too small for the pattern's decimals keeps its significant digits.
  struct ReadoutRow {
    int precision;
    double v;
    const char* pattern;
    const char* text;
  };
  // Four decimals would show -0.0000235 as zero, so optional places are added. 0.00006 needs none
  // because it rounds up to 0.0001, and a true zero is left alone. The extension is limited: at
  // precision 9 it stops at 15 decimals, so 1e-300 still reads as zeros.
  const ReadoutRow readouts[] = {{5, -2.35e-05, "#0.0000#####", "-0.0000235"},
                                 {5, 0.000123456789, "#0.0000", "0.0001"},
                                 {5, 0.5, "#0.0000", "0.5000"},
                                 {5, 0.00004, "#0.0000#####", "0.00004"},
                                 {5, 0.00006, "#0.0000", "0.0001"},  // rounds to the last place: shown
                                 {5, 0, "#0.0000", "0.0000"},
                                 {0, -2.35e-05, "#0", "0"},
                                 {5, 7.25, "#0.0000", "7.2500"},
                                 {9, 1e-300, "#0.00000000#######", "0.00000000"}};
  for (const ReadoutRow& r : readouts) {
    g->Precision = r.precision;
    EXPECT_EQ(g->ReadoutFormat(r.v), r.pattern) << r.precision << " " << r.v;
    EXPECT_EQ(FormatPattern(g->ReadoutFormat(r.v), r.v), r.text) << r.precision << " " << r.v;
  }
  struct ScaleRow {
    int precision;
    double max;
    const char* pattern;
  };
  // The leading zeros follow the digit count of the scale maximum, where 100 counts as two, and
  // the remaining precision becomes decimals, the first one fixed and the others optional. The
  // leading zeros stop at ten, so a maximum of 1e300 does not give a pattern hundreds of
  // characters long.
  const ScaleRow scales[] = {{5, 5.0, "0.0###"}, {5, 100.0, "00.0##"}, {0, 5.0, "0"},
                             {1, 5.0, "0"},      {2, 5.0, "0.0"},      {5, 1e300, "0000000000"}};
  for (const ScaleRow& r : scales) {
    g->Precision = r.precision;
    g->range.scale_max = r.max;
    EXPECT_EQ(g->ScaleFormat(), r.pattern) << r.precision << " " << r.max;
  }
}

TEST_F(GadgetRecordTest, LabelTexts) {
  Gadget* g = NewGadget(gkLabel, 1, "");
  g->range.scale_max = 100.0;
  struct Row {
    const char* units;
    const char* caption;
    int precision;
    double value;
    const char* text;
  };
  // Units starting with an exclamation mark show the value as seconds in a time pattern: 3725 is 1
  // hour, 2 minutes and 5 seconds. With no units, a caption in parts shows the part for the
  // value's sector. Here precision counts decimals, not total digits, so 7.5 at precision 2 is
  // 7.50.
  const Row rows[] = {
      {"!MM:SS", "left", 5, 125, "2:05 left"},
      {"!HH:MM:SS", "up", 5, 3725, "1:02:05 up"},
      {"", "", 5, 0, "Text Here"},
      {"", "Low;OK;High", 5, 50, "OK"},
      {"V", "", 2, 7.5, " 7.50V"},
      {"V", "Volts", 2, 7.5, "Volts 7.50V"},
      {"V", "", 1, 75.25, " 75.2V"},
      {"V", "", 50, 1.0, " 1.000000000V"},  // precision held to 9
      {"V", "", 2, std::nan(""), " nanV"},
  };
  for (const Row& r : rows) {
    g->units_image_URL = r.units;
    g->caption = r.caption;
    g->Precision = r.precision;
    g->value = r.value;
    // The space before the number stays even when the caption is empty.
    EXPECT_EQ(g->LabelText(r.value), r.text) << r.units << " " << r.value;
  }
}

TEST_F(GadgetRecordTest, DivisionTexts) {
  // The argument is in seconds. The unit changes at exactly 60 and 3600, and the plural is used
  // from two units up, so 300 becomes 5 Mins.
  EXPECT_EQ(DivisionText(30), " (30 Secs/Div)");
  EXPECT_EQ(DivisionText(60), " (1 Min/Div)");
  EXPECT_EQ(DivisionText(300), " (5 Mins/Div)");
  EXPECT_EQ(DivisionText(3600), " (1 Hour/Div)");
  EXPECT_EQ(DivisionText(7200), " (2 Hours/Div)");
}

}  // namespace
