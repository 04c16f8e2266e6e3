// New instruments as the palette makes them, drawn offscreen: the port a new
// input starts on, the buttons' captions, the value texts at the starting
// size, a new TransLabel's text colour on light and dark pages, and the
// picture of every kind as it comes.
#include "pages/gadget_fixture.h"
#include "pages/editors/editor_windows.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/editors/palette.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties_ui.h"
#include "pages/pagetable.h"
#include "platform/colours_ui.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QToolTip>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

class NewInstruments : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    page_ = std::make_unique<QWidget>();
    page_->resize(1280, 1000);
    InstallGadgetControls(page_.get());
    ResetAllPageData();
    LiveNode(0);  // the inputs' ports are valid
  }
  void TearDown() override {
    CloseWindows();
    PageSampler().sample = nullptr;
    ResetAllPageData();
    GadgetTest::TearDown();
    RemoveGadgetControls();
    page_.reset();
  }
  static void CloseWindows() {
    CloseEditorWindows();
    Settle();
  }
  static TPropertiesForm* Form() { return ShownPropertiesForm(); }
  static void Settle() { SettleEvents(); }
  // A click on the kind's icon of a palette opened at the point; the new
  // instrument, its editor open.
  static Gadget* FromPalette(int kind, int left, int top) {
    OpenPalette(top, left, false, nullptr)->IconClicked(kind);
    Settle();
    TPropertiesForm* f = Form();
    return f ? ValidateGadget(f->Instrument()) : nullptr;
  }
  std::unique_ptr<QWidget> page_;
};

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

const int kInputs[] = {gkDial,     gkGearDial,  gkHSlider,    gkVSlider,      gkNumberEdit,  gkNumberSpin,
                       gkDropMenu, gkBitButton, gkPushButton, gkRockerSwitch, gkToggleSwitch};

// Pages with instruments already on them (inputs and displays on ports of
// their own), then new inputs from the palette: Apply and Close of each one's
// editor never warn of a clash, and no instrument of its page shares its port.
TEST_F(NewInstruments, GeneratedNewInputsStartOnAFreePort) {
  const uint32_t seed = 5401;
  const int count = 160;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
    if (i % 20 == 0) DeleteAllGadgets();
    CurrentPage = Pick(rng, 1, 3);
    // Something already there: an instrument of any kind on a low port of
    // the type a new input takes.
    if (Pick(rng, 0, 1)) {
      const int kind = Pick(rng, 0, kGadgetKinds - 1);
      Gadget* old = NewGadget(kind, Pick(rng, 1, 3), "");
      const int type = KindInfo(kInputs[Pick(rng, 0, 10)]).portType;
      old->port = PortAddress{0, uint16_t(Pick(rng, 0, 6)), uint8_t(type)};
    }
    const int kind = kInputs[Pick(rng, 0, 10)];
    Boxes().clear();
    Gadget* g = FromPalette(kind, Pick(rng, 0, 600), Pick(rng, 0, 500));
    ASSERT_NE(g, nullptr) << KindName(kind);
    TPropertiesForm* f = Form();
    f->ApplyClick();
    f->CloseClick();
    Settle();
    for (const std::string& box : Boxes()) {
      EXPECT_EQ(box.find("clashes with"), std::string::npos) << box;
      EXPECT_EQ(box.find("Invalid port"), std::string::npos) << box;
    }
    for (const Gadget* o = GadgetList; o; o = o->next) {
      if (o == g || o->Has(gsDeleted) || o->page != g->page) continue;
      EXPECT_FALSE(o->port.node == g->port.node && o->port.index == g->port.index && o->port.type == g->port.type)
          << KindName(kind) << " on the port of " << KindName(o->kind);
    }
    EXPECT_EQ(g->port.type, KindInfo(kind).portType);
  }
}

TEST_F(NewInstruments, SecondDialOfAFamilyIsNotWarnedOf) {
  Gadget* a = FromPalette(gkVSlider, 40, 40);
  Form()->ApplyClick();
  Form()->CloseClick();
  Settle();
  Gadget* b = FromPalette(gkVSlider, 140, 40);
  Form()->ApplyClick();
  Form()->CloseClick();
  Settle();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  EXPECT_EQ(a->port.index, 0);
  EXPECT_EQ(b->port.index, 1);
}

// Buttons come named; every switch shows a text or a face of its own.
TEST_F(NewInstruments, ButtonsComeWithACaption) {
  for (int kind : {gkBitButton, gkPushButton}) {
    Gadget* g = FromPalette(kind, 40, 40);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->caption.empty()) << KindName(kind);
    Ticks(1);
    EXPECT_FALSE(g->view.textOff.empty()) << KindName(kind);
    EXPECT_FALSE(g->view.textOn.empty()) << KindName(kind);
    std::vector<PaintedText> painted;
    RecordPaintedTexts(&painted);
    GadgetControl(g)->grab();
    RecordPaintedTexts(nullptr);
    bool shown = false;
    for (const PaintedText& t : painted) shown |= t.shown == QString::fromStdString(g->view.textOff);
    EXPECT_TRUE(shown) << KindName(kind);
    CloseWindows();
  }
  EXPECT_STREQ(PaletteCaption(gkMeter270), "");
}

// The kinds whose control shows the value as a figure.
const int kValueKinds[] = {gkVMeter, gkHBar,  gkVBar,        gkTankC,    gkTankE, gkTankH,   gkTankR,
                           gkTankRR, gkTankV, gkThermometer, gkValueInd, gkDial,  gkGearDial};

// Each value kind at its starting size with seeded values of its starting
// range: a text it paints reads as the value to the instrument's precision
// (nothing cut off, not rounded to fit), at least as large as the
// instrument's own font.
TEST_F(NewInstruments, GeneratedValueTextsReadAsTheFigureAtTheStartingSize) {
  const uint32_t seed = 5402;
  const int count = 260;
  std::mt19937 rng(seed);
  std::vector<Gadget*> made;
  for (int kind : kValueKinds) {
    Gadget* g = FromPalette(kind, 40, 40);
    ASSERT_NE(g, nullptr) << KindName(kind);
    Form()->ApplyClick();
    Form()->CloseClick();
    Settle();
    g->port = PortAddress{0, uint16_t(100 + kind), QELVAR};
    g->range.raw_max = 1000000;  // fine steps over the starting scale
    g->DoAction(gaApply);
    made.push_back(g);
  }
  for (int i = 0; i < count; ++i) {
    Gadget* g = made[size_t(Pick(rng, 0, int(made.size()) - 1))];
    // Anywhere in the range, small figures (0.0061) as often as large ones.
    const int raw = Pick(rng, 0, 1) ? Pick(rng, 1, 1000000) : Pick(rng, 1, 2000);
    SetQelVariable(g->port.index, raw);
    Ticks(2);
    const double v = g->value;
    const int k = DigitCount(int64_t(std::trunc(v)));
    const double tolerance = g->Precision > k ? 0.5 * std::pow(10.0, k - g->Precision) + 1e-12 : 0.5;
    const int fontPx = GadgetQFont(g->font).pixelSize();
    std::vector<PaintedText> painted;
    RecordPaintedTexts(&painted);
    GadgetControl(g)->Sync(*g);
    GadgetControl(g)->grab();
    RecordPaintedTexts(nullptr);
    bool read = false;
    std::string seen;
    for (const PaintedText& t : painted) {
      seen += " [" + t.shown.toStdString() + " " + std::to_string(t.pixelSize) + "px]";
      bool number = false;
      const double shown = t.shown.trimmed().toDouble(&number);
      if (number && t.shown == t.whole && std::fabs(shown - v) <= tolerance && t.pixelSize >= fontPx) read = true;
    }
    EXPECT_TRUE(read) << "seed " << seed << " case " << i << " " << KindName(g->kind) << " value " << v
                      << " painted:" << seen;
  }
}

TEST_F(NewInstruments, SmallFiguresOfTheMetersReadInFull) {
  for (int kind : {gkVMeter, gkThermometer, gkHBar}) {
    Gadget* g = FromPalette(kind, 40, 40);
    ASSERT_NE(g, nullptr);
    Form()->ApplyClick();
    Form()->CloseClick();
    Settle();
    g->port = PortAddress{0, 7, QELVAR};
    g->range = ScaleRange{0, 10000, 0.0, 100.0};
    g->DoAction(gaApply);
    SetQelVariable(7, 1);  // 0.01
    Ticks(2);
    EXPECT_EQ(g->view.signal.valueFormat, "#0.0000") << KindName(kind);
    DeleteAllGadgets();
  }
}

// The knobs' read-outs: digits taller than the control's other texts.
TEST_F(NewInstruments, KnobReadoutsAreLargeAtTheStartingSize) {
  for (int kind : {gkDial, gkGearDial}) {
    Gadget* g = FromPalette(kind, 40, 40);
    ASSERT_NE(g, nullptr);
    Form()->ApplyClick();
    Form()->CloseClick();
    Settle();
    Ticks(2);
    std::vector<PaintedText> painted;
    RecordPaintedTexts(&painted);
    GadgetControl(g)->grab();
    RecordPaintedTexts(nullptr);
    int largest = 0;
    for (const PaintedText& t : painted) largest = std::max(largest, t.pixelSize);
    EXPECT_GE(largest, 14) << KindName(kind);
    DeleteAllGadgets();
  }
}

QColor g_pageColour;
QColor PageColour(int, int) { return g_pageColour; }

double Lightness(const QColor& c) { return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF(); }

// Seeded page colours, dark and light: a new TransLabel's text, as it is
// painted after its first update, stands apart from the page it is made on.
TEST_F(NewInstruments, GeneratedTransLabelTextReadsOnThePage) {
  const uint32_t seed = 5403;
  const int count = 80;
  std::mt19937 rng(seed);
  PageSampler().sample = PageColour;
  for (int i = 0; i < count; ++i) {
    g_pageColour = QColor(Pick(rng, 0, 255), Pick(rng, 0, 255), Pick(rng, 0, 255));
    Gadget* g = FromPalette(gkTransLabel, Pick(rng, 0, 600), Pick(rng, 0, 500));
    ASSERT_NE(g, nullptr);
    Ticks(1);
    const QColor text = WinColour(g->view.fontColour);
    EXPECT_GE(std::fabs(Lightness(text) - Lightness(g_pageColour)), 0.4)
        << "seed " << seed << " case " << i << " page " << g_pageColour.name().toStdString() << " text "
        << text.name().toStdString();
    CloseWindows();
  }
}

TEST_F(NewInstruments, TransLabelOnADarkPageIsLightAndOnALightOneDark) {
  PageSampler().sample = PageColour;
  g_pageColour = QColor(20, 24, 40);
  Gadget* dark = FromPalette(gkTransLabel, 50, 50);
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->font.colour, clWhite);
  Form()->ApplyClick();
  Ticks(1);
  EXPECT_EQ(dark->view.fontColour, clWhite);
  CloseWindows();
  g_pageColour = QColor(240, 240, 240);
  Gadget* light = FromPalette(gkTransLabel, 50, 150);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->font.colour, clBlack);
  // Change Face onto a TransLabel keeps the old instrument's colours.
  CloseWindows();
  g_pageColour = QColor(20, 24, 40);
  Gadget* label = NewGadget(gkLabel, 1, "");
  label->font.colour = 0x123456;
  OpenPalette(0, 0, true, label)->IconClicked(gkTransLabel);
  Settle();
  ASSERT_NE(Form(), nullptr);
  EXPECT_EQ(ValidateGadget(Form()->Instrument())->font.colour, 0x123456u);
}

// Every kind as the palette makes it, side by side on a page at its starting
// size, the display kinds a third of the way up their range. QEL_SHOTS=folder
// keeps the picture (docs/new-instruments.png).
TEST_F(NewInstruments, EveryKindAsThePaletteMakesIt) {
  Options.AllowSpoofData = true;
  page_->resize(1280, 1240);
  int x = 10, y = 10, rowHeight = 0;
  for (int kind = 0; kind < kGadgetKinds; ++kind) {
    const GadgetKindInfo& info = KindInfo(kind);
    if (x + info.startWidth > page_->width() - 10) {
      x = 10;
      y += rowHeight + 12;
      rowHeight = 0;
    }
    Gadget* g = FromPalette(kind, x, y);
    ASSERT_NE(g, nullptr) << info.name;
    Form()->ApplyClick();
    Form()->CloseClick();
    Settle();
    // An LED without a caption is as narrow as its lamp (15).
    EXPECT_EQ(g->view.width, kind == gkLED ? 15 : info.startWidth) << info.name;
    EXPECT_EQ(g->view.height, info.startHeight) << info.name;
    if (!Gadget::IsInput(kind) && Gadget::HasRanges(kind)) {
      g->Spoofing = true;
      g->SpoofValue = g->range.raw_min + (g->range.raw_max - g->range.raw_min) / 3;
    }
    x += info.startWidth + 12;
    rowHeight = std::max(rowHeight, info.startHeight);
  }
  EXPECT_LE(y + rowHeight, page_->height());
  Ticks(3);
  for (Gadget* g = GadgetList; g; g = g->next) GadgetControl(g)->Sync(*g);
  if (const char* dir = std::getenv("QEL_SHOTS"); dir && *dir) {
    QDir().mkpath(QString::fromLocal8Bit(dir));
    page_->grab().save(QString::fromLocal8Bit(dir) + "/new-instruments.png");
  }
}

}  // namespace
