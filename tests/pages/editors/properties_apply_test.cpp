// The writing of the properties editor's Apply, without a display: which
// settings reach the instrument, what is told and asked, and in what order.
#include "pages/gadget_fixture.h"
#include "events/editor.h"
#include "pages/editors/properties.h"

namespace {

// Runs ApplyPropertyEdits on plain instruments, with hooks that record what would be told, asked
// or corrected instead of opening a box. A test starts from Unchanged, alters the few edits it is
// about, applies them with Hooks and then compares the instrument with the three records. The
// records only grow during a test, so a test that applies twice and looks at them clears them in
// between, or has first shown them to be empty.
class PropertiesApplyTest : public GadgetTest {
 protected:
  // Edits that leave the instrument as it is.
  static PropertyEdits Unchanged(const Gadget& g) {
    // Only the settings listed below are copied. The rest, such as precision, bevel and sector
    // width, keep what PropertyEdits starts them with, so a test about one of those has to set it
    // itself.
    PropertyEdits e;
    e.kind = g.kind;
    e.port = g.port;
    e.caption = g.caption;
    e.page = g.page;
    e.range = g.range;
    e.range2 = g.range2;
    e.scalingRead = true;
    e.logCycle = g.LogCycle;
    e.logName = g.LogFile;
    e.units = g.units_image_URL;
    return e;
  }
  // The hooks capture this test object, and the answer is fixed when they are made, so a case that
  // needs another answer builds its own set.
  PropertyApplyHooks Hooks(bool answer = true) {
    PropertyApplyHooks h;
    h.tell = [this](const std::string& m) { told.push_back(m); };
    h.ask = [this, answer](const std::string& q) {
      asked.push_back(q);
      return answer;
    };
    h.scaleFixed = [this](double lo, double hi) { fixed.push_back({lo, hi}); };
    return h;
  }
  std::vector<std::string> told, asked;
  std::vector<std::pair<double, double>> fixed;
};

TEST_F(PropertiesApplyTest, LogNamePolicy) {
  struct Case {
    const char* kept;
    const char* typed;
    const char* after;
    const char* message;  // "" for none
  } cases[] = {
      {"old.clg", "", "", ""},                                           // cleared
      {"", "flow.clg", "flow.clg", ""},                                  // taken
      {"old.clg", "Flow.CLG", "Flow.CLG", ""},                           // any case of the extension
      {"", "boiler.clg", "", "Log file boiler.clg\nIs already in use"},  // another chart's
      {"old.clg", "flow.txt", "old.clg", "Invalid Log Name\nMust be of the form \"Name.clg\"\n"},
      {"old.clg", "old.clg", "old.clg", ""},  // unchanged: not checked
  };
  // Nothing deletes the charts of earlier cases, so the order of the rows counts. At the last row
  // the chart of the row before still holds old.clg, and the name passes only because an unchanged
  // name is not checked.
  Gadget* other = NewGadget(gkGraph, 1, "");
  other->LogFile = "boiler.clg";
  for (const Case& c : cases) {
    Gadget* g = NewGadget(gkGraph, 1, "");
    g->LogFile = c.kept;
    PropertyEdits e = Unchanged(*g);
    e.logName = c.typed;
    told.clear();
    ApplyPropertyEdits(*g, e, Hooks());
    EXPECT_EQ(g->LogFile, c.after) << c.typed;
    // No message means an empty list, not a list with an empty text. Comparing whole lists also
    // catches a second message.
    EXPECT_EQ(told, std::string(c.message).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.typed;
  }
}

// The chart starts with cycle 2 and the edits ask for 0. Without a log name the 0 is written
// unasked; with kept.clg the answer decides, so no leaves 2 and yes gives 0.
TEST_F(PropertiesApplyTest, LogCycleAsksOnlyWhenALogIsKept) {
  struct Case {
    const char* log;
    bool answer;
    int cycleAfter;
    bool asks;
  } cases[] = {{"", false, 0, false}, {"kept.clg", false, 2, true}, {"kept.clg", true, 0, true}};
  for (const Case& c : cases) {
    Gadget* g = NewGadget(gkGraph, 1, "");
    g->LogFile = c.log;
    g->LogCycle = 2;
    PropertyEdits e = Unchanged(*g);
    e.logCycle = 0;
    asked.clear();
    ApplyPropertyEdits(*g, e, Hooks(c.answer));
    EXPECT_EQ(g->LogCycle, c.cycleAfter) << c.log << " " << c.answer;
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.log;
    EXPECT_EQ(g->LogFile, c.log);  // the name is not touched by the cycle
  }
}

TEST_F(PropertiesApplyTest, WholeScaleEndsOnlyOnKindsThatDrawAScale) {
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  PropertyEdits e = Unchanged(*meter);
  // Set for the meter and for the chart alike, so that the kind alone makes the difference.
  e.scaleShown = true;
  e.range = ScaleRange{0, 1000, 0.5, 99.5};
  ApplyPropertyEdits(*meter, e, Hooks());
  EXPECT_DOUBLE_EQ(meter->range.scale_min, 0);
  EXPECT_DOUBLE_EQ(meter->range.scale_max, 99);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Instrument cannot support\nfractional scaled range\nRecalculate scale factors");
  ASSERT_EQ(fixed.size(), 1u);
  // The hook gets the corrected ends, not the typed ones: 0.5 and 99.5 were both cut to whole
  // numbers, with one message for the pair.
  EXPECT_EQ(fixed[0], std::make_pair(0.0, 99.0));

  told.clear();
  fixed.clear();
  Gadget* chart = NewGadget(gkGraph, 1, "");
  e = Unchanged(*chart);
  e.scaleShown = true;
  e.range = ScaleRange{0, 1000, 0.5, 99.5};
  ApplyPropertyEdits(*chart, e, Hooks());
  EXPECT_DOUBLE_EQ(chart->range.scale_max, 99.5);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(fixed.empty());
}

// A file may give a scale-drawing kind fractional ends; an Apply that leaves
// them as they are keeps them without a word, and changing one end checks it.
TEST_F(PropertiesApplyTest, UnchangedFractionalEndsFromAFileAreKept) {
  Gadget* t = NewGadget(gkThermometer, 1, "");
  t->range = ScaleRange{0, 4095, -7.25e-05, 0.000123456789};
  PropertyEdits e = Unchanged(*t);
  e.scaleShown = true;
  ApplyPropertyEdits(*t, e, Hooks());
  // Compared exactly, since a trip through rounded text would already lose digits here.
  EXPECT_EQ(t->range.scale_min, -7.25e-05);
  EXPECT_EQ(t->range.scale_max, 0.000123456789);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(fixed.empty());

  // Only the upper end changes, yet both are made whole: -7.25e-05 and 0.5 both become 0. That
  // would leave no span, so the upper end is moved to 1.
  e.range.scale_max = 0.5;
  ApplyPropertyEdits(*t, e, Hooks());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Instrument cannot support\nfractional scaled range\nRecalculate scale factors");
  EXPECT_DOUBLE_EQ(t->range.scale_min, 0);
  EXPECT_DOUBLE_EQ(t->range.scale_max, 1);
}

TEST_F(PropertiesApplyTest, BadPortAndUnreadScalingAreToldInOrderAndTheRangeKept) {
  Gadget* g = OnVariable(gkMeter270, 3);
  // A copy, because the instrument's own range is what the apply might overwrite.
  const ScaleRange before = g->range;
  PropertyEdits e = Unchanged(*g);
  e.nodeShown = true;
  e.port = PortAddress{7, 4, ANALOGUE_IN};  // no such node
  e.scalingRead = false;
  e.range = ScaleRange{5, 6, 7, 8};
  e.precision = 2;
  ApplyPropertyEdits(*g, e, Hooks());
  EXPECT_EQ(told, (std::vector<std::string>{kInvalidPortMessage, "Error in instrument scaling factors"}));
  EXPECT_EQ(g->port.node, 7);  // the port is still taken
  EXPECT_EQ(g->range.raw_max, before.raw_max);
  EXPECT_DOUBLE_EQ(g->range.scale_max, before.scale_max);
  EXPECT_EQ(g->Precision, 2);  // the other settings are written
}

// One text field of the instrument serves three purposes. The first row shows both the image and
// the URL, and the image wins; the units are stored only when neither is shown.
TEST_F(PropertiesApplyTest, TheSharedFieldTakesTheImageTheUrlOrTheUnits) {
  struct Case {
    bool image, url;
    const char* after;
  } cases[] = {{true, true, "pic.jpg"}, {false, true, "http://x"}, {false, false, "kPa"}};
  for (const Case& c : cases) {
    Gadget* g = NewGadget(gkMeter270, 1, "");
    PropertyEdits e = Unchanged(*g);
    e.imageShown = c.image;
    e.imageFile = "pic.jpg";
    e.urlShown = c.url;
    e.url = "http://x";
    e.units = "kPa";
    ApplyPropertyEdits(*g, e, Hooks());
    EXPECT_EQ(g->units_image_URL, c.after);
  }
}

// The edits switch the bevel off and sector tracking on. Tracking turns the thermometer's bevel on
// again, while the chart keeps the false it was given; the sector bevel is set on both.
TEST_F(PropertiesApplyTest, TrackingTheSectorBevelsAllButACharts) {
  for (int kind : {gkThermometer, gkGraph}) {
    Gadget* g = NewGadget(kind, 1, "");
    PropertyEdits e = Unchanged(*g);
    e.bevel = false;
    e.trackSector = true;
    e.sectorWidth = 20;
    ApplyPropertyEdits(*g, e, Hooks());
    EXPECT_EQ(g->bevel, kind != gkGraph) << KindName(kind);
    EXPECT_TRUE(g->sectorBevel);
    EXPECT_EQ(g->SectorWidth, 20);
  }
}

}  // namespace
