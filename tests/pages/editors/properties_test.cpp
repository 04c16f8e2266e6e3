// The properties editor's and the palette's rules, without a display.
#include "pages/gadget_fixture.h"
#include "pages/editors/palette.h"
#include "pages/editors/properties.h"

#include <cmath>

namespace {

// Checks the rules behind the editor and the palette as functions of a kind, a port type and a few
// values, mostly from tables of rows that are printed when they fail. Tests that need instruments,
// nodes or a logged-on user take this class and with it the GadgetTest set-up; those on tables,
// layout, scaling and texts are plain tests. The window tests in properties_ui_test.cpp lean on
// the same rules, for instance when they compare widgets with PropertyShown and LayoutProperties.
class PropertiesTest : public GadgetTest {};

TEST(PropertiesTable, ControlsPerKind) {
  struct Row {
    int kind, control;
    bool shown;
  } rows[] = {
      {gkFlexVMeter, pcCaptionGBox, false},
      {gkGraphOpPoint, pcCaptionGBox, false},
      {gkLED, pcCaptionGBox, true},
      {gkPinger, pcNodeGBox, false},
      {gkWebCam, pcNodeGBox, false},
      {gkDial, pcNodeGBox, true},
      {gkPinger, pcURL, true},
      {gkWGraphic, pcURL, true},
      {gkLabel, pcURL, false},
      {gkPinger, pcPingerGBox, true},
      {gkBitButton, pcScaleGBox, false},
      {gkToggleSwitch, pcScaleGBox, false},
      {gkDropMenu, pcScaleGBox, true},
      {gkDial, pcPrecision, true},
      {gkGearDial, pcPrecision, false},
      {gkDropMenu, pcUnits, false},
      {gkDGraphic, pcUnits, false},
      {gkMeter270, pcUnits, true},
      {gkGraphOpPoint, pcScaleGBox2, true},
      {gkGraph, pcGraphGBox, true},
      {gkPushButton, pcTransparent, true},
      {gkLabel, pcTransparent, false},
      {gkTransLabel, pcCentered, true},
      {gkToggleSwitch, pcSysLog, true},
      {gkLED, pcSysLog, false},
      {gkDropMenu, pcEditable, true},
      {gkBitButton, pcGlyphFile, true},
      {gkBitButton, pcImageFile, true},
      {gkWGraphic, pcRefresh, true},
      {gkPinger, pcRefresh, false},
      {gkLED, pcClickScreen, true},
      {gkDGraphic, pcClickScreen, false},
      {gkMeter120, pcNeedle, true},
      {gkVMeter, pcNeedle, false},
      {gkSGraphic, pcSectorGBox, true},
      {gkPinger, pcSectorGBox, false},
      {gkPinger, pcAlarmGBox, true},
      {gkPinger, pcAlarmSectors, false},
      {gkTankC, pcAlarmSectors, true},
      {gkThermometer, pcTrackSector, true},
      {gkHBar, pcTrackSector, false},
      {gkLED, pcTrackLed, true},
      {gkTankR, pcBeveled, false},
      {gkLED, pcBeveled, true},
      {gkNumberSpin, pcSetColour, false},
      {gkGraph, pcSetColour, true},
      {gkLabel, pcInnerColour, true},
      {gkPinger, pcInnerColour, false},
      {gkWebCam, pcVideoSrc, true},
      {gkMeter270, pcVideoSrc, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PropertyShown(r.kind, r.control), r.shown) << KindName(r.kind) << " control " << r.control;
  // The remark belongs to every kind. The window test relies on this when it pairs the Apply
  // button with pcRemark.
  for (int k = 0; k < kGadgetKinds; ++k) EXPECT_TRUE(PropertyShown(k, pcRemark)) << KindName(k);
}

// Three things must hold together: an analogue port, a kind that is not an input, and a kind with
// a scaling group. The last two rows each break one of the kind's conditions while the port stays
// analogue.
TEST(PropertiesTable, VoltsOnlyForAnalogueOnNonInputKinds) {
  EXPECT_TRUE(VoltsShown(gkMeter270, ANALOGUE_IN));
  EXPECT_TRUE(VoltsShown(gkGraph, ANALOGUE_OUT));
  EXPECT_FALSE(VoltsShown(gkMeter270, DIGITAL_IN));
  EXPECT_FALSE(VoltsShown(gkMeter270, QELVAR));
  EXPECT_FALSE(VoltsShown(gkDial, ANALOGUE_OUT));   // an input kind
  EXPECT_FALSE(VoltsShown(gkPinger, ANALOGUE_IN));  // no scaling group
}

// One control can mean different things by kind, so its caption has to follow: pcImageFile names a
// menu file, a script or a picture.
TEST(PropertiesTable, CaptionsByKind) {
  EXPECT_EQ(PropertyCaption(gkLED, pcBeveled), "Square");
  EXPECT_EQ(PropertyCaption(gkMeter270, pcBeveled), "Beveled");
  EXPECT_EQ(PropertyCaption(gkGraph, pcSetColour), "Outer Colour");
  EXPECT_EQ(PropertyCaption(gkSGraphic, pcSetColour), "Bevel Colour");
  EXPECT_EQ(PropertyCaption(gkGraphOpPoint, pcInnerColour), "Plot Colour");
  EXPECT_EQ(PropertyCaption(gkDropMenu, pcImageFile), "Menu File");
  EXPECT_EQ(PropertyCaption(gkPushButton, pcImageFile), "Control Script");
  EXPECT_EQ(PropertyCaption(gkDGraphic, pcImageFile), "Image File");
}

TEST(PropertiesLayout, FlexVMeterSitsHigherByTheCaptionGroup) {
  const PropLayout flex = LayoutProperties(gkFlexVMeter);
  const PropLayout vmeter = LayoutProperties(gkVMeter);
  EXPECT_FALSE(flex.shown[prCaption]);
  // The caption row itself is hidden on the flex meter, so the comparison starts at the row below
  // it. From there on each row has to move by the same 43 pixels, and the window shrinks by as
  // much.
  for (int r = prNode; r < kPropRows; ++r) {
    EXPECT_EQ(flex.shown[r], vmeter.shown[r]) << r;
    EXPECT_EQ(flex.top[r], vmeter.top[r] - 43) << r;
  }
  EXPECT_EQ(flex.windowHeight, vmeter.windowHeight - 43);
}

TEST(PropertiesLayout, PingerRows) {
  const PropLayout l = LayoutProperties(gkPinger);
  const bool shown[kPropRows] = {true,  false, true,  true,  false, false, false, false, false,
                                 false, false, false, false, true,  true,  false, true};
  for (int r = 0; r < kPropRows; ++r) EXPECT_EQ(l.shown[r], shown[r]) << r;
  EXPECT_EQ(l.top[prCaption], 0);
  // A row's top is its designed top less the height closed up above it. Only the node group is
  // hidden above these two, giving 140 - 99 = 41 and 168 - 99 = 69.
  EXPECT_EQ(l.top[prUrl], 140 - 99);
  EXPECT_EQ(l.top[prPinger], 168 - 99);
  // node 99, scaling 149, second scaling 77, graph 105, check boxes 19, three
  // file rows 23 each, click page 24, sectors 187.
  EXPECT_EQ(l.top[prRemark], 856 - 729);
  // The heights closed up so far are 99 + 149 + 77 + 105 + 19 + 3 * 23 + 24 + 187 = 729, which
  // puts this row at 880 - 729 = 151.
  EXPECT_EQ(l.top[prAlarm], 880 - 729);
  // The bottom row moves up 19 pixels more than the alarm row, to 942 - 748 = 194, and the window
  // height follows as 194 + 25 + 44 = 263.
  EXPECT_EQ(l.top[prBottom], 942 - 729 - 19);
  EXPECT_EQ(l.windowHeight, l.top[prBottom] + 25 + 44);
}

TEST(PropertiesLayout, EveryKindKeepsShownRowsInOrderWithoutOverlap) {
  for (int k = 0; k < kGadgetKinds; ++k) {
    const PropLayout l = LayoutProperties(k);
    // Far above the window, so that the first shown row passes whatever its top is.
    int bottom = -1000;
    for (int r = 0; r < kPropRows; ++r) {
      // A hidden row leaves bottom alone, so each shown row is measured against the last shown one
      // before it.
      if (!l.shown[r]) continue;
      // The designed scaling group reaches 3 pixels into the next one, which
      // closed up by its height + 2 leaves 6.
      EXPECT_GE(l.top[r], bottom - 6) << KindName(k) << " row " << r;
      bottom = l.top[r] + PropRowDesigns[r].height;
    }
  }
}

TEST(PropertiesScaling, ReadingTheFields) {
  ScaleRange r;
  // Declared without values: ReadScaleFields has to write both flags itself, and a flag set by one
  // call must not linger into the next.
  bool rawBad, scaleBad;
  ASSERT_TRUE(ReadScaleFields({0, 1000.7, 0, 100}, false, QELVAR, 0, r, rawBad, scaleBad));
  // The raw ends are whole counts, so 1000.7 is cut to 1000, while the scaled ends keep their
  // fractions.
  EXPECT_EQ(r.raw_max, 1000);
  EXPECT_DOUBLE_EQ(r.scale_max, 100);
  // Equal ends leave no span to scale over. The flags tell the raw pair from the scaled pair, so
  // that only the faulty fields are marked.
  EXPECT_FALSE(ReadScaleFields({5, 5, 0, 100}, false, QELVAR, 0, r, rawBad, scaleBad));
  EXPECT_TRUE(rawBad);
  EXPECT_FALSE(scaleBad);
  EXPECT_FALSE(ReadScaleFields({0, 10, 3, 2}, false, QELVAR, 0, r, rawBad, scaleBad));
  EXPECT_TRUE(scaleBad);
  // NaN compares false with every number, so a check of the form min >= max would let it through.
  EXPECT_FALSE(ReadScaleFields({std::nan(""), 10, 0, 1}, false, QELVAR, 0, r, rawBad, scaleBad));
  EXPECT_TRUE(rawBad);
  // Volts become counts of the port: no node, 5 V full scale.
  ASSERT_TRUE(ReadScaleFields({0, 5, 0, 50}, true, ANALOGUE_IN, 0, r, rawBad, scaleBad));
  // Compared with the conversion itself instead of a fixed count, so the test holds whatever full
  // count the port type has.
  EXPECT_EQ(r.raw_max, VoltsToRaw(ANALOGUE_IN, 0, 5.0));
}

// Both ends are cut towards zero: 2.5 gives 2 and -1.5 gives -1. If they meet, the upper end
// becomes the lower plus one, so 0.5..0.7 passes through 0..0 to 0..1, and 2..2.2 ends as 2..3.
// The result is false when both ends were whole already.
TEST(PropertiesScaling, FractionalRangeFix) {
  struct Row {
    double min, max;
    bool changed;
    double newMin, newMax;
  } rows[] = {{0, 2.5, true, 0, 2},
              {0.5, 0.7, true, 0, 1},
              {0, 100, false, 0, 100},
              {-1.5, 3, true, -1, 3},
              {2, 2.2, true, 2, 3}};
  for (const Row& r : rows) {
    // Copies, because the function corrects its arguments in place and the message still prints
    // the original ends.
    double a = r.min, b = r.max;
    EXPECT_EQ(FixFractionalRange(a, b), r.changed) << r.min << ".." << r.max;
    EXPECT_DOUBLE_EQ(a, r.newMin);
    EXPECT_DOUBLE_EQ(b, r.newMax);
  }
}

TEST_F(PropertiesTest, DefaultPerPortType) {
  // Two different full-scale voltages show which one a port type uses: 10 for inputs, 2.5 for
  // outputs. Without a node the input row falls back to 5. A whole voltage is written plainly, a
  // fractional one with four decimals.
  COMMS* node = LiveNode(3);
  node->InFSDV = 10.0;
  node->OutFSDV = 2.5;
  struct Row {
    int type;
    const COMMS* node;
    bool setVolts, volts;
    std::string rawMax, scaleMax;
  } rows[] = {{ANALOGUE_IN, nullptr, true, true, "5", "5"},         {ANALOGUE_IN, node, true, true, "10", "10"},
              {ANALOGUE_OUT, node, true, true, "2.5000", "2.5000"}, {STATE, node, true, false, "65535", "65535"},
              {DIGITAL_OUT, node, false, false, "1", "1"},          {DIGITAL_IN, node, false, false, "1", "1"},
              {NODE_VAR, node, false, false, "100000", "100"},      {QELVAR, nullptr, false, false, "100000", "100"}};
  for (const Row& r : rows) {
    const ScaleDefaults d = DefaultScaling(r.type, r.node);
    EXPECT_EQ(d.setVolts, r.setVolts) << r.type;
    // The value of volts counts only where setVolts says the box is to be changed; otherwise
    // nothing is expected of it.
    if (d.setVolts) {
      EXPECT_EQ(d.volts, r.volts) << r.type;
    }
    EXPECT_EQ(d.rawMin, "0");
    EXPECT_EQ(d.scaleMin, "0");
    EXPECT_EQ(d.rawMax, r.rawMax) << r.type;
    EXPECT_EQ(d.scaleMax, r.scaleMax) << r.type;
    EXPECT_EQ(d.secM, 333);
    EXPECT_EQ(d.secH, 666);
    EXPECT_EQ(d.colourL, 0x00FF00u);
    EXPECT_EQ(d.colourM, 0x00FFFFu);
    EXPECT_EQ(d.colourH, 0x0000FFu);
  }
}

// The boxes low, middle and high stand for sectors 0, 1 and 2, and -1 marks an empty slot. The
// ticked boxes fill the slots in rising order, so low with high gives 0 and 2, and a single box
// always lands in the first slot.
TEST(PropertiesAlarm, BoxesToSectorsAndBack) {
  struct Row {
    bool l, m, h;
    int sector, sector2;
  } rows[] = {{false, false, false, -1, -1}, {true, false, false, 0, -1}, {true, false, true, 0, 2},
              {true, true, false, 0, 1},     {false, false, true, 2, -1}, {false, true, false, 1, -1},
              {false, true, true, 1, 2}};
  for (const Row& r : rows) {
    // 9 is no sector number, so a slot the function failed to write would show up.
    int8_t a = 9, b = 9;
    AlarmSectorsFromBoxes(r.l, r.m, r.h, a, b);
    EXPECT_EQ(a, r.sector) << r.l << r.m << r.h;
    EXPECT_EQ(b, r.sector2) << r.l << r.m << r.h;
    bool l, m, h;
    BoxesFromAlarmSectors(a, b, l, m, h);
    EXPECT_EQ(l, r.l);
    EXPECT_EQ(m, r.m);
    EXPECT_EQ(h, r.h);
  }
  // There are only two slots, so three ticked boxes cannot be stored. The function unticks all of
  // them and returns true; with two ticked it changes nothing and returns false.
  bool l = true, m = true, h = true;
  EXPECT_TRUE(ClearAllAlarmBoxes(l, m, h));
  EXPECT_FALSE(l || m || h);
  l = true;
  h = true;
  EXPECT_FALSE(ClearAllAlarmBoxes(l, m, h));
  EXPECT_TRUE(l && h);
}

TEST(PropertiesAlarm, ReArmText) {
  EXPECT_EQ(ReArmCountdownText(0), "NoAlm.");
  // The count runs at ten to the second: 600 * 3 + 125 = 1925 gives 192 whole seconds, or 3
  // minutes 12. A count of 9 is below one second and shows 00:00, while 0 has a text of its own.
  EXPECT_EQ(ReArmCountdownText(600 * 3 + 125), "03:12");
  EXPECT_EQ(ReArmCountdownText(9), "00:00");
}

// A name is refused when another chart holds it, but a chart may keep its own. The extension is
// matched in any case, and a name with a folder part, whether with a slash or a backslash, is
// invalid.
TEST_F(PropertiesTest, LogFileRules) {
  Gadget* a = NewGadget(gkGraph, 1, "");
  Gadget* b = NewGadget(gkGraph, 1, "");
  b->LogFile = "boiler.clg";
  EXPECT_EQ(CheckLogName(*a, ""), lnClear);
  EXPECT_EQ(CheckLogName(*a, "flow.clg"), lnTake);
  EXPECT_EQ(CheckLogName(*a, "Flow.CLG"), lnTake);
  EXPECT_EQ(CheckLogName(*a, "boiler.clg"), lnInUse);
  EXPECT_EQ(CheckLogName(*b, "boiler.clg"), lnTake);  // its own
  EXPECT_EQ(CheckLogName(*a, "flow.txt"), lnInvalid);
  EXPECT_EQ(CheckLogName(*a, "logs\\flow.clg"), lnInvalid);
  EXPECT_EQ(CheckLogName(*a, "../flow.clg"), lnInvalid);
  EXPECT_EQ(LogNameMessage(lnInUse, "boiler.clg"), "Log file boiler.clg\nIs already in use");
  EXPECT_EQ(LogNameMessage(lnInvalid, "x"), "Invalid Log Name\nMust be of the form \"Name.clg\"\n");
  EXPECT_EQ(LogNameMessage(lnTake, "x"), "");
  // Each unsuitable character becomes its own underscore, so the space and the # give two in a
  // row. The stem is cut to 30 characters before the extension is added, and an empty caption
  // gives no name at all.
  EXPECT_EQ(DefaultLogName("Boiler flow #2"), "Boiler_flow__2.clg");
  EXPECT_EQ(DefaultLogName(""), "");
  EXPECT_EQ(DefaultLogName(std::string(40, 'a')), std::string(30, 'a') + ".clg");
}

// Given to PictureFileMessages as its test for whether a file exists, so that both outcomes can be
// tried without touching the disk.
bool NoFiles(const std::string&) { return false; }
bool AllFiles(const std::string&) { return true; }

TEST(PropertiesFiles, PictureNameRules) {
  using V = std::vector<std::string>;
  // For this kind the name must end in 00 before the extension, and that is refused even though
  // the file is there.
  EXPECT_EQ(PictureFileMessages(gkDGraphic, "media\\pump.jpg", AllFiles),
            V{"Invalid graphic file name\nmust be of form Name00.ext"});
  EXPECT_EQ(PictureFileMessages(gkDGraphic, "media\\pump00.jpg", AllFiles), V{});
  EXPECT_EQ(PictureFileMessages(gkDGraphic, "media\\pump00.jpg", NoFiles),
            V{"Graphic file not present\nmedia\\pump00.jpg"});
  EXPECT_EQ(PictureFileMessages(gkSGraphic, "media\\pump.jpeg", AllFiles),
            V{"Invalid graphic file\nname must be .bmp/jpg/gif"});
  // Unlike log names, picture extensions are matched with their case, so .JPG is refused like
  // .jpeg.
  EXPECT_EQ(PictureFileMessages(gkSGraphic, "media\\pump.JPG", AllFiles),
            V{"Invalid graphic file\nname must be .bmp/jpg/gif"});
  EXPECT_EQ(PictureFileMessages(gkGraphOpPoint, "media\\map.gif", NoFiles),
            V{"Graphic file not present\nmedia\\map.gif"});
  // On a meter the same text holds units, so no file is looked for.
  EXPECT_EQ(PictureFileMessages(gkMeter270, "volts", NoFiles), V{});
}

// An escape is &#, exactly three decimal digits and a semicolon, for a byte from 1 to 255.
// Whatever does not fit stays as typed: 256, two digits, or an escape cut off by the end of the
// text.
TEST(PropertiesTexts, CaptionEscapes) {
  EXPECT_EQ(DecodeCaptionEscapes("Line&#013;&#010;Two"), "Line\r\nTwo");
  // Decoded text is not read again. The &#038; yields an ampersand, and the #013; behind it must
  // not then turn into a carriage return.
  EXPECT_EQ(DecodeCaptionEscapes("A&#038;#013;"), "A&#013;");
  // A NUL would end the text: the escape stays as typed.
  EXPECT_EQ(DecodeCaptionEscapes("Pump&#000;Two"), "Pump&#000;Two");
  EXPECT_EQ(DecodeCaptionEscapes("x&#256;"), "x&#256;");
  EXPECT_EQ(DecodeCaptionEscapes("&#06;short"), "&#06;short");
  EXPECT_EQ(DecodeCaptionEscapes("tail&#01"), "tail&#01");
  // Encoding has to protect an ampersand that begins something looking like an escape; otherwise
  // the second text would come back with a carriage return in it.
  for (const std::string bytes : {"Line\r\nTwo", "A&#013;", "plain", "\t&"}) {
    EXPECT_EQ(DecodeCaptionEscapes(EncodeCaptionEscapes(bytes)), bytes);
  }
  EXPECT_EQ(EncodeCaptionEscapes("a\tb"), "a&#009;b");
  EXPECT_EQ(AlternateText(1), "Odds Only");
  EXPECT_EQ(AlternateText(4), "Evens Only");
}

TEST(PaletteTable, HintsAndIconPlaces) {
  EXPECT_STREQ(PaletteHint(gkTankC), "Tank orConical hopper");
  EXPECT_STREQ(PaletteHint(gkHSlider), "Hortizontal control slider");
  EXPECT_STREQ(PaletteHint(gkDial), "Single turn control knob\nwith numeric tellback");
  EXPECT_STREQ(PaletteHint(gkFlexVMeter), "Vertical\nlinear flex meter");
  // One past the last kind gives an empty hint rather than a read beyond the table.
  EXPECT_STREQ(PaletteHint(kGadgetKinds), "");
  for (int k = 0; k < kGadgetKinds; ++k) EXPECT_STRNE(PaletteHint(k), "") << k;
  // Seven icons fit in a row at steps of 70 pixels: icon 6 lies at 6 + 6 * 70 = 426 and icon 7
  // starts the next row. Icon 37 is in row 5, so its top is 5 * 70 + 35 = 385.
  EXPECT_EQ(PaletteIconLeft(0), 6);
  EXPECT_EQ(PaletteIconLeft(6), 426);
  EXPECT_EQ(PaletteIconLeft(7), 6);
  EXPECT_EQ(PaletteIconTop(7, 30), 105);
  EXPECT_EQ(PaletteIconTop(37, 30), 5 * 70 + 35);
}

TEST_F(PropertiesTest, PaletteAddsAtThePointMarkedFromPalette) {
  Gadget* g = PlaceFromPalette(gkHBar, false, nullptr, 123, 45);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->view.left, 123);
  EXPECT_EQ(g->view.top, 45);
  EXPECT_EQ(g->page, CurrentPage);
  // The mark lets the editor tell a freshly added instrument, which goes again if it is closed
  // without Apply.
  EXPECT_TRUE(g->Has(gsFromPalette));
}

TEST_F(PropertiesTest, PaletteReplaceKeepsPlacePortCaptionAndSectors) {
  Gadget* meter = OnVariable(gkMeter270, 12);
  meter->view.left = 200;
  meter->view.top = 150;
  meter->caption = "Boiler";
  meter->SecM = 400;
  meter->SecH = 800;
  meter->CSecH = 0x123456;
  // Taken before the replacement, since a plain pointer could not tell afterwards that the meter
  // is gone.
  const GadgetRef old(meter);
  // The 0, 0 is not used in a replacement; the place comes from the old instrument.
  Gadget* led = PlaceFromPalette(gkLED, true, old, 0, 0);
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(led->kind, gkLED);
  EXPECT_EQ(led->view.left, 200);
  EXPECT_EQ(led->view.top, 150);
  EXPECT_EQ(led->view.width, 20);
  EXPECT_EQ(led->view.height, 20);
  EXPECT_EQ(led->port.index, 12);
  EXPECT_EQ(led->port.type, QELVAR);
  EXPECT_EQ(led->caption, "Boiler");
  EXPECT_EQ(led->SecM, 400);
  EXPECT_EQ(led->SecH, 800);
  EXPECT_EQ(led->CSecH, 0x123456u);
  // With the mark, closing the editor without Apply would remove the new face too, and the old one
  // is already on its way out.
  EXPECT_FALSE(led->Has(gsFromPalette));
  // The reference stops resolving at once, but the count is only checked after a tick has removed
  // the old instrument from the list.
  EXPECT_EQ(ValidateGadget(old), nullptr);
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 1);
}

TEST_F(PropertiesTest, PaletteReplaceOfAGoneInstrumentMakesNothing) {
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  const GadgetRef old(meter);
  meter->MarkDeleted();
  EXPECT_EQ(PlaceFromPalette(gkLED, true, old, 0, 0), nullptr);
  // The tick clears away the deleted meter, so a count of 0 proves that no replacement was made.
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 0);
}

// A refusal shows in three ways: no instrument is returned, none is in the list, and the user gets
// a message, whose wording is left open here.
TEST_F(PropertiesTest, PaletteWithoutTheConfigureRightMakesNothing) {
  LogOnUser(1);  // the default viewer: no rights
  EXPECT_EQ(PlaceFromPalette(gkLED, false, nullptr, 5, 5), nullptr);
  EXPECT_EQ(GadgetCount(), 0);
  EXPECT_FALSE(Boxes().empty());
}

}  // namespace
