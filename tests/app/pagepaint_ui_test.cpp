// A page on show in a real window: what value changes leave on the screen
// (the window's backing store) is what a whole fresh painting of the page
// gives, pixel for pixel, and a changed instrument does not repaint the page
// under it.
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/lines.h"
#include "pages/editors/lines_ui.h"
#include "pages/pagetable.h"
#include "pages/charts/trend_ui.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/config/options.h"
#include "base/widgets/piccache_ui.h"
#include "base/users/users.h"
#include "app/pagedisplay_ui.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

// Paint events of a widget, counted.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Every event pending, each round to the end: a round cut off after a few
// milliseconds left paints undone on a busy machine.
void Settle() {
  for (int i = 0; i < 4; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
  }
}

class PagePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    DeleteAllGadgets();
    DeletePageLines(1);
    ResetAllPageData();
    ResetUsers();
    ClearPicCache();
    // A background that differs at every pixel, so that a piece drawn at
    // the wrong place shows.
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) picture.setPixelColor(x, y, QColor(x, y, (x * 7 + y * 3) & 255));
    std::filesystem::create_directories(home_->file("media"));
    ASSERT_TRUE(picture.save(QString::fromStdString(home_->file("media/ramp.bmp")), "BMP"));
    PageTable[1].background = "media\\ramp.bmp";
    PageTable[1].wStretch = PageTable[1].hStretch = true;
    box_ = std::make_unique<PagePaintBox>();
    box_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    box_->resize(760, 520);
    InstallGadgetControls(box_.get());
    InstallPageDisplay(nullptr, box_.get());
    PageLines().draw = [](QPainter& p) { DrawPageLines(p); };
    CurrentPage = 1;
    AppStarted = true;
    GadgetTicks = 1000;
    Options.AllowSpoofData = true;
  }
  void TearDown() override {
    DeleteAllGadgets();
    DeletePageLines(1);
    PageLines() = PageLineHooks{};
    RemovePageDisplay();
    RemoveGadgetControls();
    box_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ResetAllPageData();
    ClearPicCache();
    Options.AllowSpoofData = false;
    AppStarted = false;
    home_.reset();
  }

  Gadget* Place(int kind, int x, int y, int w, int h, int raw) {
    Gadget* g = NewGadget(kind, 1, "");
    EXPECT_NE(g, nullptr);
    if (Gadget::HasRanges(kind) && kind != gkLED) g->range = ScaleRange{0, 1000, 0.0, 100.0};
    g->Spoofing = true;
    g->SpoofValue = raw;
    g->view.left = x, g->view.top = y, g->view.width = w, g->view.height = h;
    g->DoAction(gaApply);
    Set(g, raw);
    return g;
  }
  // Twice: the first apply gives name 1 the caption, the second shows it.
  static void Apply(Gadget& g) {
    g.DoAction(gaApply);
    g.DoAction(gaApply);
    g.DoAction(gaUpdate);
    g.DoAction(gaRedraw);
  }
  static void Set(Gadget* g, int raw) {
    g->SpoofValue = raw;
    g->DoAction(gaUpdate);
    g->DoAction(gaRedraw);
  }
  // A record appended to a Graph (the oldest go once the chart is full).
  static void Record(Gadget* g, int i) {
    ChartView& c = g->view.chart;
    LogRecord r;
    r.time = EncodeDateTime(2024, 1, 1, 12, 0, 0) + i * c.intervalMs / 86400000.0;
    r.values[0] = uint16_t((i * 37) % 1000);
    r.values[1] = uint16_t(500 + (i % 9) * 40);
    c.records.push_back(r);
    while (c.records.size() > 150) c.records.pop_front();
    g->DoAction(gaRedraw);
  }

  // The page as the screen holds it now.
  QImage OnScreen() const {
    QBackingStore* store = box_->backingStore();
    EXPECT_NE(store, nullptr);
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return QImage();
    return static_cast<const QImage*>(store->paintDevice())->copy(box_->rect()).convertToFormat(QImage::Format_RGB32);
  }
  // The page painted whole and afresh, the instruments over the page
  // painted under them, every kept layer and plot dropped.
  QImage Fresh() const {
    for (Gadget* g = GadgetList; g; g = g->next)
      if (InstrumentWidget* control = GadgetControl(g)) control->DropKeptLayers();
    SetPageUnder(nullptr);
    const QImage image = box_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    InstallPageDisplay(nullptr, box_.get());
    return image;
  }

  // Where the two pictures differ, for the message.
  static std::string Differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    int n = 0;
    QRect where;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) {
          ++n;
          where |= QRect(x, y, 1, 1);
        }
    if (!n) return "";
    return std::to_string(n) + " pixels within " + std::to_string(where.x()) + "," + std::to_string(where.y()) + " " +
           std::to_string(where.width()) + "x" + std::to_string(where.height());
  }

  std::unique_ptr<TempHome> home_;
  std::unique_ptr<PagePaintBox> box_;
};

TEST_F(PagePaint, ValueChangesLeaveWhatAFreshPaintingShows) {
  Gadget* meter = Place(gkMeter270, 20, 20, 200, 200, 100);
  Gadget* bar = Place(gkVBar, 240, 20, 60, 220, 300);
  Gadget* over = Place(gkValueInd, 120, 150, 90, 30, 400);  // lies over the meter
  Gadget* label = Place(gkTransLabel, 320, 30, 120, 30, 0);
  label->view.caption = "Label";
  label->view.transparent = true;
  label->DoAction(gaApply);
  Gadget* tank = Place(gkTankV, 320, 80, 110, 160, 600);
  Gadget* graph = Place(gkGraph, 20, 260, 420, 240, 0);
  graph->NumPorts = 2;
  graph->DoAction(gaApply);
  // Wider than its plot: the oldest records lie left of it.
  Gadget* narrow = Place(gkGraph, 460, 260, 200, 160, 0);
  narrow->NumPorts = 1;
  narrow->view.chart.fillChannel = 1;
  narrow->DoAction(gaApply);
  Gadget* led = Place(gkLED, 470, 30, 30, 30, 0);
  // Lines on the page under and beside the instruments.
  new QelLine(1, 7, 0x00FF00, 10, 120, 700, 140);
  new QelLine(1, 3, 0x0000FF, 260, 10, 460, 500);
  box_->show();
  for (int i = 0; i < 120; ++i) Record(graph, i), Record(narrow, i);
  Settle();
  ASSERT_EQ(Differences(OnScreen(), Fresh()), "") << "first painting";
  for (int step = 1; step <= 12; ++step) {
    Set(meter, 100 + step * 60);
    Set(bar, 300 + step * 50);
    Set(over, 400 + step * 30);
    Set(tank, 600 - step * 40);
    Set(led, step % 2);
    for (int k = 0; k < 1 + step % 3; ++k) Record(graph, 120 + step * 3 + k), Record(narrow, 120 + step * 3 + k);
    Settle();
    const QImage screen = OnScreen();
    ASSERT_EQ(Differences(screen, Fresh()), "") << "after change " << step;
  }
}

// Every kind whose still parts are kept layers, and what it shows changed
// one way at a time: a kept layer left stale shows against a fresh painting.
TEST_F(PagePaint, KeptLayersFollowEveryChange) {
  const int kinds[] = {gkMeter270,    gkMeter180, gkMeter120, gkVMeter,  gkHMeter, gkFlexHMeter,
                       gkFlexVMeter,  gkHBar,     gkVBar,     gkTankV,   gkTankE,  gkTankC,
                       gkThermometer, gkValueInd, gkDial,     gkGearDial};
  std::vector<Gadget*> placed;
  int i = 0;
  for (int kind : kinds) {
    Gadget* g = Place(kind, 8 + (i % 6) * 124, 8 + (i / 6) * 128, 104, 112, 250 + i * 40);
    g->caption = "Pump " + std::to_string(i);
    g->units_image_URL = "bar";
    g->bevel = i % 2 == 0;
    Apply(*g);
    placed.push_back(g);
    ++i;
  }
  Gadget* graph = Place(gkGraph, 8 + 2 * 124, 8 + 3 * 128, 228, 120, 0);
  graph->NumPorts = 2;
  graph->caption = "Flow";
  Apply(*graph);
  for (int k = 0; k < 60; ++k) Record(graph, k);
  placed.push_back(graph);
  box_->show();
  Settle();
  ASSERT_EQ(Differences(OnScreen(), Fresh()), "") << "first painting";

  struct Change {
    const char* what;
    void (*apply)(Gadget& g, int n);
  };
  const Change changes[] = {
      {"a value", [](Gadget& g, int n) { Set(&g, 900 - n * 50); }},
      {"a caption",
       [](Gadget& g, int n) {
         g.caption = "Tank " + std::to_string(n);
         g.units_image_URL = "m3";
         Apply(g);
       }},
      {"the colours",
       [](Gadget& g, int) {
         g.font.colour = 0x0000C0;
         g.colour = 0x00A0FF;
         g.colour_Inner = 0x404000;
         g.CSecL = g.CSecM = g.CSecH = 0xC000C0;
         Apply(g);
       }},
      {"a resize",
       [](Gadget& g, int) {
         g.view.width += 14;
         g.view.height += 10;
         Apply(g);
       }},
      // The controls keep their piece of the page with their still parts.
      {"a move",
       [](Gadget& g, int) {
         g.view.left += 5;
         g.view.top += 3;
         g.DoAction(gaRedraw);
       }},
      {"the page's colour, behind the display's back",
       [](Gadget& g, int n) {
         if (n == 0) {
           PageTable[1].background = "NONE";
           PageTable[1].colour = 0x0080C0E0;
         }
         Set(&g, 700 - n * 20);
       }},
  };
  for (const Change& c : changes) {
    Settle();  // the painting after the last fresh one done, before the change
    int n = 0;
    for (Gadget* g : placed) c.apply(*g, n++);
    Settle();
    EXPECT_EQ(Differences(OnScreen(), Fresh()), "") << "after " << c.what;
  }
}

// A Graph drawn from its kept layers and scrolled plot looks as its chart
// painted whole in one go (the logger window's way), frame and all.
TEST_F(PagePaint, AGraphLooksAsItsChartPaintedWhole) {
  PageTable[1].background = "NONE";
  PageTable[1].colour = 0x00E0F0FF;
  Gadget* graph = Place(gkGraph, 30, 20, 420, 240, 0);
  graph->NumPorts = 2;
  graph->DoAction(gaApply);
  box_->show();
  for (int i = 0; i < 200; ++i) {
    Record(graph, i);
    if (i % 40 == 0) Settle();
  }
  Settle();
  TrendControlState state;
  ASSERT_TRUE(TrendControlOf(GadgetControl(graph), state));
  QImage whole(420, 240, QImage::Format_RGB32);
  whole.fill(WinColour(PageTable[1].colour));
  {
    QPainter p(&whole);
    PaintTrend(p, QRectF(whole.rect()), *state.look, *state.records);
  }
  const QImage shown = OnScreen().copy(30, 20, 420, 240);
  int worst = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) {
      const QRgb a = whole.pixel(x, y), b = shown.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  EXPECT_LE(worst, 3);
}

// Every kind on one page, its values moved at random a few instruments at a
// time: what each step leaves on the screen is what a fresh painting of the
// whole page shows.
TEST_F(PagePaint, GeneratedValuesLeaveWhatAFreshPaintingShows) {
  const unsigned kSeed = 424242;
  const int kSteps = 30;
  std::mt19937 random(kSeed);
  const int kinds[] = {gkMeter270,    gkMeter180, gkMeter120, gkVMeter,   gkHMeter, gkFlexHMeter,
                       gkFlexVMeter,  gkHBar,     gkVBar,     gkTankV,    gkTankE,  gkTankC,
                       gkThermometer, gkValueInd, gkDial,     gkGearDial, gkLED,    gkLabel};
  std::vector<Gadget*> placed;
  int i = 0;
  for (int kind : kinds) {
    Gadget* g = Place(kind, 6 + (i % 6) * 124, 6 + (i / 6) * 128, 100 + int(random() % 20), 100 + int(random() % 24),
                      int(random() % 1001));
    g->caption = "Unit " + std::to_string(i);
    g->units_image_URL = "kPa";
    Apply(*g);
    placed.push_back(g);
    ++i;
  }
  Gadget* graph = Place(gkGraph, 6 + 3 * 124, 6 + 3 * 128, 240, 120, 0);
  graph->NumPorts = 2;
  Apply(*graph);
  box_->show();
  int record = 0;
  for (; record < 50; ++record) Record(graph, record);
  Settle();
  ASSERT_EQ(Differences(OnScreen(), Fresh()), "") << "seed " << kSeed << ", first painting";
  for (int step = 0; step < kSteps; ++step) {
    for (Gadget* g : placed)
      if (random() % 3 == 0) Set(g, int(random() % 1001));
    for (int k = int(random() % 3); k > 0; --k) Record(graph, record++);
    Settle();
    ASSERT_EQ(Differences(OnScreen(), Fresh()), "") << "seed " << kSeed << ", step " << step;
  }
}

TEST_F(PagePaint, AChangedInstrumentAloneDoesNotRepaintThePage) {
  Gadget* meter = Place(gkMeter270, 20, 20, 200, 200, 100);
  Gadget* lower = Place(gkValueInd, 400, 40, 90, 30, 400);
  Gadget* upper = Place(gkValueInd, 420, 50, 90, 30, 400);  // over the one before
  box_->show();
  Settle();
  PaintCounter page;
  box_->installEventFilter(&page);
  Set(meter, 700);
  Settle();
  EXPECT_GT(GadgetControl(meter)->Repaints(), 1);
  EXPECT_EQ(page.paints, 0) << "the page under the meter was painted again";
  EXPECT_TRUE(GadgetControl(meter)->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(GadgetControl(lower)->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_FALSE(GadgetControl(upper)->testAttribute(Qt::WA_OpaquePaintEvent))
      << "lying over another instrument, it shows that one through its transparent parts";
  // A background change repaints the controls over the page too.
  PageTable[1].background = "NONE";
  PageTable[1].colour = 0x00FFFF;
  box_->Invalidate();
  Settle();
  EXPECT_EQ(Differences(OnScreen(), Fresh()), "");
  box_->removeEventFilter(&page);
}

}  // namespace
