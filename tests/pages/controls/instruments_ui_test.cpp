// The instrument controls drawn offscreen: every kind at its made size and
// at a large size, with pixel probes for what an operator reads off them.
#include "base/text/floatformat.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/inputs_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/meters_ui.h"
#include "pages/charts/trend_ui.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/config/options.h"
#include "base/users/users.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// PNGs for a look at the controls: QEL_SHOTS=folder keeps them.
void Keep(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("QEL_SHOTS");
  if (!dir || !*dir) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  image.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// How many pixels of the image (or of a part of it) are close to the colour.
int CountNearIn(const QImage& image, const QRect& r, const QColor& c, int tolerance = 30) {
  int n = 0;
  for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
    for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
      if (Near(image.pixelColor(x, y), c, tolerance)) ++n;
  return n;
}
int CountNear(const QImage& image, const QColor& c, int tolerance = 30) {
  return CountNearIn(image, image.rect(), c, tolerance);
}

class Instruments : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteAllGadgets();
    DeleteAllNodes();
    ClearQelVariables();
    ResetUsers();
    home_ = std::make_unique<TempHome>();
    // A picture for the picture kinds: two bands of colour.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    QPainter(&picture).fillRect(0, 24, 64, 24, QColor(240, 200, 40));
    std::filesystem::create_directories(home_->file("media"));
    picture.save(QString::fromStdString(home_->file("media/pic00.bmp")), "BMP");
    home_->write("configs/menu.dmi", "First\r\nSecond\r\n\r\nThird\r\n");
    page_ = std::make_unique<QWidget>();
    page_->resize(1200, 900);
    InstallGadgetControls(page_.get());
    CurrentPage = 1;
    AppStarted = true;
    GadgetTicks = 1000;
    Options.AllowSpoofData = true;
  }
  void TearDown() override {
    DeleteAllGadgets();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    home_.reset();
    Options.AllowSpoofData = false;
    AppStarted = false;
  }

  // An instrument reading raw 0..1000 as 0..100, showing the raw value.
  Gadget* Make(int kind, int raw, const std::string& units = "") {
    Gadget* g = NewGadget(kind, 1, units);
    EXPECT_NE(g, nullptr);
    if (Gadget::HasRanges(kind) && kind != gkLED && kind != gkPinger) g->range = ScaleRange{0, 1000, 0.0, 100.0};
    g->Spoofing = true;
    g->SpoofValue = raw;
    g->DoAction(gaApply);
    Update(g, raw);
    return g;
  }
  static void Update(Gadget* g, int raw) {
    g->SpoofValue = raw;
    g->DoAction(gaUpdate);
    g->DoAction(gaRedraw);
  }
  static QImage Shot(Gadget* g) {
    InstrumentWidget* w = GadgetControl(g);
    EXPECT_NE(w, nullptr);
    if (!w) return QImage();
    w->Sync(*g);
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static void Resize(Gadget* g, int w, int h) {
    g->view.width = w;
    g->view.height = h;
    g->DoAction(gaRedraw);
  }

  // The units text each kind is tried with.
  static std::string UnitsFor(int kind) {
    switch (kind) {
      case gkDGraphic:
      case gkSGraphic:
      case gkGraphOpPoint: return "media\\pic00.bmp";
      case gkDropMenu: return "configs\\menu.dmi";
      case gkWGraphic: return "http://127.0.0.1/";
      case gkPinger: return "127.0.0.1";
      default: return "V";
    }
  }

  std::unique_ptr<TempHome> home_;
  std::unique_ptr<QWidget> page_;
};

TEST_F(Instruments, EveryKindIsMadeAndDrawnSmallAndLarge) {
  for (int kind = 0; kind < kGadgetKinds; ++kind) {
    SCOPED_TRACE(KindName(kind));
    Gadget* g = Make(kind, 600, UnitsFor(kind));
    g->caption = "Low;Mid;High";
    g->DoAction(gaApply);
    Update(g, 600);
    InstrumentWidget* w = GadgetControl(g);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisibleTo(page_.get()));
    const QImage small = Shot(g);
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.width(), std::max(1, g->view.width));
    Keep(small, std::string(KindName(kind)) + "_small");
    Resize(g, 400, 400);
    const QImage large = Shot(g);
    EXPECT_EQ(large.size(), QSize(400, 400));
    Keep(large, std::string(KindName(kind)) + "_large");
    // Something is drawn: the image is not all one colour.
    const QRgb first = large.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < large.height() && !varied; y += 3)
      for (int x = 0; x < large.width() && !varied; x += 3)
        if (large.pixel(x, y) != first) varied = true;
    EXPECT_TRUE(varied);
  }
}

// The needle of a round meter lies on the left for a low value and on the
// right for a high one.
TEST_F(Instruments, RoundMeterNeedleSide) {
  for (int kind : {gkMeter270, gkMeter180, gkMeter120}) {
    SCOPED_TRACE(KindName(kind));
    Gadget* g = Make(kind, 100);
    g->NeedleColour = 0xFF00FF;  // magenta: found nowhere else on the face
    g->DoAction(gaApply);
    Update(g, 100);
    const QImage low = Shot(g);
    Keep(low, std::string(KindName(kind)) + "_low");
    Update(g, 900);
    const QImage high = Shot(g);
    Keep(high, std::string(KindName(kind)) + "_high");
    // The outer parts only: the needle's tail may cross the middle.
    const int w = low.width(), edge = w * 38 / 100;
    const QColor needle(255, 0, 255);
    const int lowLeft = CountNearIn(low, QRect(0, 0, edge, low.height()), needle);
    const int lowRight = CountNearIn(low, QRect(w - edge, 0, edge, low.height()), needle);
    const int highLeft = CountNearIn(high, QRect(0, 0, edge, high.height()), needle);
    const int highRight = CountNearIn(high, QRect(w - edge, 0, edge, high.height()), needle);
    EXPECT_GT(lowLeft, 8);
    EXPECT_LT(lowRight, 3);
    EXPECT_GT(highRight, 8);
    EXPECT_LT(highLeft, 3);
    DeleteAllGadgets();
  }
}

TEST_F(Instruments, AngleOfTheScale) {
  EXPECT_DOUBLE_EQ(RoundMeterAngle(gkMeter270, 0.0), 225.0);
  EXPECT_DOUBLE_EQ(RoundMeterAngle(gkMeter270, 1.0), -45.0);
  EXPECT_DOUBLE_EQ(RoundMeterAngle(gkMeter180, 0.5), 90.0);
  EXPECT_DOUBLE_EQ(RoundMeterAngle(gkMeter120, 1.0), 30.0);
  EXPECT_DOUBLE_EQ(DialAngle(0.5), 90.0);
  const struct {
    double angle, fraction;
  } cases[] = {
      {225, 0.0}, {90, 0.5}, {-45, 1.0}, {0, 225.0 / 270}, {-80, 1.0}, {-100, 0.0}, {180, 45.0 / 270},
  };
  for (const auto& c : cases) EXPECT_NEAR(DialFraction(c.angle), c.fraction, 1e-9) << c.angle;
}

// Sector colours are painted exactly as set.
TEST_F(Instruments, SectorColoursAreExact) {
  Gadget* g = Make(gkMeter270, 500);
  g->CSecL = 0x00C000;  // green
  g->CSecM = 0xC00000;  // blue
  g->CSecH = 0x0000C0;  // red
  g->DoAction(gaApply);
  Update(g, 500);
  Resize(g, 300, 300);
  const QImage image = Shot(g);
  Keep(image, "Meter270_sectors");
  for (QColor c : {QColor(0, 0xC0, 0), QColor(0, 0, 0xC0), QColor(0xC0, 0, 0)})
    EXPECT_GT(CountNear(image, c, 2), 100) << c.name().toStdString();
}

TEST_F(Instruments, LedOnAndOffColours) {
  Gadget* g = Make(gkLED, 0);
  g->range = ScaleRange{0, 1, 0.0, 2.9999};
  g->CSecL = 0x0000FF;  // red when off
  g->CSecH = 0x00FF00;  // lime when on
  g->caption = "Pump";
  g->DoAction(gaApply);
  Update(g, 0);
  const QImage off = Shot(g);
  Update(g, 1);
  const QImage on = Shot(g);
  Keep(off, "LED_off");
  Keep(on, "LED_on");
  const int cy = off.height() / 2, cx = off.height() / 2;
  EXPECT_TRUE(Near(off.pixelColor(cx, cy), QColor(255, 0, 0), 70)) << off.pixelColor(cx, cy).name().toStdString();
  EXPECT_TRUE(Near(on.pixelColor(cx, cy), QColor(0, 255, 0), 70)) << on.pixelColor(cx, cy).name().toStdString();
  // The caption reads to the right of the lamp.
  EXPECT_GT(CountNearIn(on, QRect(on.height() + 2, 0, on.width(), on.height()), QColor(0, 0, 0), 60), 10);
}

// The liquid rises with the value.
TEST_F(Instruments, TankLevel) {
  for (int kind = gkTankC; kind <= gkTankV; ++kind) {
    SCOPED_TRACE(KindName(kind));
    Gadget* g = Make(kind, 250);
    g->CSecL = g->CSecM = g->CSecH = 0xFF0000;  // blue liquid
    g->DoAction(gaApply);
    Resize(g, 200, 200);
    auto liquidRows = [&](int raw) {
      Update(g, raw);
      const QImage image = Shot(g);
      Keep(image, std::string(KindName(kind)) + "_" + std::to_string(raw));
      // The highest row holding liquid near the middle column.
      for (int y = 0; y < image.height(); ++y)
        if (CountNearIn(image, QRect(image.width() / 2 - 30, y, 60, 1), QColor(0, 0, 255), 90) > 5) return y;
      return image.height();
    };
    const int quarter = liquidRows(250), most = liquidRows(900);
    EXPECT_LT(most, quarter - 60) << "level 90% should stand well above 25%";
    DeleteAllGadgets();
  }
}

TEST_F(Instruments, BarLengthFollowsTheValue) {
  Gadget* g = Make(gkHBar, 300);
  g->CSecL = g->CSecM = g->CSecH = 0xFF0000;
  g->DoAction(gaApply);
  Resize(g, 300, 30);
  Update(g, 300);
  const QImage at30 = Shot(g);
  Update(g, 800);
  const QImage at80 = Shot(g);
  const int y = at30.height() / 2;
  auto rightEnd = [&](const QImage& im) {
    int last = 0;
    for (int x = 0; x < im.width(); ++x)
      if (Near(im.pixelColor(x, y + 5), QColor(0, 0, 255), 90)) last = x;
    return last;
  };
  EXPECT_NEAR(rightEnd(at30), 0.3 * 300, 20);
  EXPECT_NEAR(rightEnd(at80), 0.8 * 300, 20);
}

// An unchanged update asks for no repaint; a changed value does.
TEST_F(Instruments, RepaintOnlyOnChange) {
  Gadget* g = Make(gkMeter270, 400);
  InstrumentWidget* w = GadgetControl(g);
  const int before = w->Repaints();
  for (int i = 0; i < 5; ++i) Update(g, 400);
  EXPECT_EQ(w->Repaints(), before);
  Update(g, 700);
  EXPECT_EQ(w->Repaints(), before + 1);
}

// Controls are written only while their page is on show.
TEST_F(Instruments, ControlsOfAnotherPageStayHiddenAndUnwritten) {
  Gadget* g = Make(gkValueInd, 100);
  InstrumentWidget* w = GadgetControl(g);
  CurrentPage = 2;
  g->DoAction(gaShow);
  EXPECT_FALSE(w->isVisibleTo(page_.get()));
  const int before = w->Repaints();
  Update(g, 900);
  EXPECT_EQ(w->Repaints(), before);
  CurrentPage = 1;
  g->DoAction(gaShow);
  EXPECT_TRUE(w->isVisibleTo(page_.get()));
  EXPECT_EQ(w->Repaints(), before);  // the record still holds what it showed
  Update(g, 900);
  EXPECT_EQ(w->Repaints(), before + 1);
}

TEST_F(Instruments, GeometryFollowsTheRecord) {
  Gadget* g = Make(gkHSlider, 0);
  const int w = KindInfo(gkHSlider).startWidth, h = KindInfo(gkHSlider).startHeight;
  EXPECT_EQ(GadgetControl(g)->geometry(), QRect(30, 70, w, h));
  g->view.left = 200;
  g->view.top = 50;
  g->DoAction(gaRedraw);
  EXPECT_EQ(GadgetControl(g)->geometry(), QRect(200, 50, w, h));
  // A NumberEdit is as wide as its digits.
  Gadget* n = Make(gkNumberEdit, 0);
  n->range = ScaleRange{0, 1000, 0.0, 1000.0};
  n->DoAction(gaApply);
  EXPECT_EQ(GadgetControl(n)->width(), 52);
}

TEST_F(Instruments, DestroyFreesTheControl) {
  Gadget* g = Make(gkDial, 0);
  EXPECT_NE(GadgetControl(g), nullptr);
  DeleteAllGadgets();
  EXPECT_EQ(GadgetControl(g), nullptr);
}

TEST_F(Instruments, SwitchClickFlipsAndMarksTheUserAction) {
  Gadget* g = Make(gkToggleSwitch, 0);
  g->port = PortAddress{0, 5, QELVAR};
  g->caption = "Off;On";
  g->DoAction(gaApply);
  InstrumentWidget* w = GadgetControl(g);
  const QPoint centre = w->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
  EXPECT_TRUE(g->view.checked);
  EXPECT_TRUE(g->Has(gsClickPending));
  g->DoAction(gaUpdate);  // writes the switch to its QEL variable
  EXPECT_EQ(ReadPort(g->port, false), 1);
}

TEST_F(Instruments, DialTurnsToTheClickedAngle) {
  Gadget* g = Make(gkDial, 0);
  g->range = ScaleRange{0, 100, 0.0, 100.0};
  g->DoAction(gaApply);
  Resize(g, 120, 120);
  InstrumentWidget* w = GadgetControl(g);
  // Straight above the centre is the middle of the travel.
  const QPoint top(60, 20);
  QMouseEvent press(QEvent::MouseButtonPress, top, w->mapToGlobal(top), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  EXPECT_NEAR(g->view.digital, 50, 2);
  EXPECT_TRUE(g->Has(gsClickPending));
}

TEST_F(Instruments, TrendDrawsItsRecords) {
  Gadget* g = Make(gkGraph, 0);
  g->NumPorts = 2;
  g->ChanColour[0] = 0x0000FF;  // red
  g->ChanColour[1] = 0xFF0000;  // blue
  g->DoAction(gaApply);
  Resize(g, 400, 250);
  g->DoAction(gaApply);
  // Channel 0 a ramp, channel 1 flat at three quarters.
  ChartView& c = g->view.chart;
  c.records.clear();
  const double t0 = EncodeDateTime(2024, 1, 1, 12, 0, 0);
  for (int i = 0; i < 300; ++i) {
    LogRecord r;
    r.time = t0 + i * c.intervalMs / 86400000.0;
    r.values[0] = uint16_t(i * 1000 / 300);
    r.values[1] = 750;
    c.records.push_back(r);
  }
  const QImage image = Shot(g);
  Keep(image, "Graph_records");
  EXPECT_GT(CountNear(image, QColor(255, 0, 0), 60), 200);
  EXPECT_GT(CountNear(image, QColor(0, 0, 255), 60), 200);
  TrendLook look;
  look.font = GadgetQFont(g->font);
  look.caption = g->view.caption;
  look.bevelWidth = g->view.chart.bevelWidth;
  const QRectF plot = TrendPlotArea(QRectF(0, 0, 400, 250), look);
  // The flat channel's line lies at three quarters of the plot's height.
  const int y = int(plot.bottom() - plot.height() * 0.75);
  EXPECT_GT(CountNearIn(image, QRect(int(plot.left()) + 150, y - 2, 100, 5), QColor(0, 0, 255), 80), 50);
}

// The left scale of a small chart has room for every mark it draws: 0..5
// over two divisions reads 0, 2.5 and 5, never ".5".
TEST_F(Instruments, ChartScaleHasRoomForEveryMark) {
  struct Row {
    double from, to;
    int width, height;
    const char* widest;
  };
  const Row rows[] = {
      {0, 5, 100, 100, "2.5"}, {0, 5, 250, 100, "2.5"}, {-10, 1, 100, 100, "-4.5"}, {0, 1000, 100, 100, "1000"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.widest);
    Gadget* g = NewGadget(gkGraph, 1, "");
    g->caption = "Flow";  // its line leaves a plot low enough for two divisions
    g->range = ScaleRange{0, 1000, r.from, r.to};
    g->DoAction(gaApply);
    g->DoAction(gaUpdate);
    Resize(g, r.width, r.height);
    const QImage image = Shot(g);
    Keep(image, std::string("Graph_scale_") + r.widest);
    const QFont font = GadgetQFont(g->font);
    const TrendLook look = TrendLookOf(*g, font);
    const QRectF plot = TrendPlotArea(QRectF(0, 0, r.width, r.height), look);
    // The marks are drawn right-aligned in the room left of the plot.
    EXPECT_GE(plot.left() - 3, QFontMetricsF(font).horizontalAdvance(QString::fromLatin1(r.widest)));
    g->MarkDeleted();
    SweepDeletedGadgets();
  }
}

// A Thermometer of a small range writes long mark texts ("0.00012"): they
// stand right of the tube, none over its glass, and the value keeps its
// significant digits.
TEST_F(Instruments, ThermometerMarksOfASmallRangeStayOffTheTube) {
  struct Row {
    double from, to;
    int width, height;
  };
  const Row rows[] = {{-7.25e-05, 0.000123456789, 120, 220}, {0, 100, 120, 220}, {-7.25e-05, 0.000123456789, 60, 160}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.to) + " " + std::to_string(r.width));
    Gadget* g = NewGadget(gkThermometer, 1, "");
    g->range = ScaleRange{0, 1000, r.from, r.to};
    g->Spoofing = true;
    g->SpoofValue = 0;
    g->DoAction(gaApply);
    Resize(g, r.width, r.height);
    Update(g, 0);
    const QImage image = Shot(g);
    Keep(image, "Thermometer_" + std::to_string(r.width) + "_" + std::to_string(r.to));
    // The tube: the longest run of its pale glass across the middle row; its
    // column from the top to well above the bulb, where the liquid stays at
    // the scale's minimum.
    const int mid = image.height() / 2;
    int best = 0, bestAt = 0;
    for (int x = 0, run = 0; x < image.width(); ++x) {
      run = Near(image.pixelColor(x, mid), QColor(245, 248, 250), 3) ? run + 1 : 0;
      if (run > best) {
        best = run;
        bestAt = x - run + 1;
      }
    }
    ASSERT_GE(best, 3);
    const QRect column(bestAt, 0, best, image.height() * 7 / 10);
    EXPECT_EQ(CountNearIn(image, column, QColor(Qt::black), 60), 0)
        << "tube " << column.x() << ".." << column.right() << " rows " << column.y() << ".." << column.bottom();
    g->MarkDeleted();
    SweepDeletedGadgets();
  }
  Gadget* t = NewGadget(gkThermometer, 1, "");
  t->range = ScaleRange{0, 1000, -0.0000235, 1.0};
  t->Spoofing = true;
  t->DoAction(gaApply);
  Update(t, 0);
  EXPECT_EQ(FormatPattern(t->view.signal.valueFormat, t->view.value), "-0.0000235");
}

// Label and TransLabel (with and without style letter T) on light, grey
// and dark pages: the text shows in its colour over the background the kind
// gives it (its own for a Label, the page's for a TransLabel). A new
// TransLabel's text is black, not the silver of a light grey page.
QColor g_pageColour;
TEST_F(Instruments, LabelsReadOnLightAndDarkPages) {
  PageSampler().sample = [](int, int) { return g_pageColour; };
  PageUnder().paint = [](QPainter& p, const QRect& r) { p.fillRect(r, g_pageColour); };
  SetPageUnder(page_.get());
  page_->setAutoFillBackground(true);
  struct Row {
    int kind;
    bool transparent;
    QColor page;
    uint32_t text;  // sector colours; 0xFFFFFFFF: as the kind starts
    QColor shown, background;
  };
  const uint32_t kNew = 0xFFFFFFFF;
  const QColor black(0, 0, 0), white(255, 255, 255), light(232, 230, 226), silver(192, 192, 192), grey(128, 128, 128),
      dark(32, 32, 36);
  const Row rows[] = {
      {gkLabel, false, light, kNew, black, white},
      {gkLabel, false, dark, kNew, black, white},
      {gkTransLabel, false, silver, kNew, black, silver},
      {gkTransLabel, true, silver, kNew, black, silver},
      {gkTransLabel, false, grey, kNew, black, grey},
      {gkTransLabel, true, light, kNew, black, light},
      {gkTransLabel, false, dark, 0xFFFFFF, white, dark},
      {gkTransLabel, true, dark, 0x00FFFF, QColor(255, 255, 0), dark},
      {gkLabel, false, dark, 0x0000FF, QColor(255, 0, 0), white},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(KindName(r.kind)) + (r.transparent ? " T " : " ") + r.page.name().toStdString());
    g_pageColour = r.page;
    QPalette pal = page_->palette();
    pal.setColor(QPalette::Window, r.page);
    page_->setPalette(pal);
    UpdatePageUnder(page_.get());
    Gadget* g = NewGadget(r.kind, 1, "");
    g->caption = "HHHHHHHH";
    g->transparent = r.transparent;
    if (r.text != kNew) g->CSecL = g->CSecM = g->CSecH = r.text;
    g->view.left = 20;
    g->view.top = 20 + 40 * n++;
    g->view.width = 120;
    g->view.height = 24;
    g->DoAction(gaApply);
    g->DoAction(gaUpdate);
    g->DoAction(gaRedraw);
    InstrumentWidget* w = GadgetControl(g);
    ASSERT_NE(w, nullptr);
    w->Sync(*g);
    const QImage image = page_->grab(w->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    Keep(image, std::string("label_") + std::to_string(n));
    EXPECT_GT(CountNear(image, r.shown, 60), 40) << "the text";
    EXPECT_TRUE(Near(image.pixelColor(image.width() - 3, image.height() / 2), r.background, 12))
        << image.pixelColor(image.width() - 3, image.height() / 2).name().toStdString();
    g->MarkDeleted();
    SweepDeletedGadgets();
  }
  SetPageUnder(nullptr);
  PageUnder() = PageUnderHooks{};
  PageSampler().sample = nullptr;
}

// A text too wide for its box even in the smallest font: a number loses
// its unit, then decimals (rounded), else shows "#"; words are elided. What
// shows never reads as another number.
TEST(FitText, ShortensANumberNeverCutsIt) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  struct Row {
    const char* text;
    double width;
    const char* shown;
  };
  auto w = [&](const char* t) {
    QFont f = font;
    f.setPixelSize(6);
    return QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(t)) + 0.5;
  };
  const Row rows[] = {
      {"60.0", 200, "60.0"},     {"60.0 %", w("60.0"), "60.0"},  {"59.96", w("60.0"), "60.0"},
      {"60.0", w("60"), "60"},   {"2.6", w("3"), "3"},           {"-4.6 V", w("-5"), "-5"},
      {"12345.6", w("99"), "#"}, {"1,234.5", w("1235"), "1235"}, {"7", 0.5, ""},
  };
  for (const Row& r : rows) {
    QFont f = font;
    EXPECT_EQ(FitText(QString::fromLatin1(r.text), f, r.width, 20).toStdString(), r.shown)
        << r.text << " in " << r.width;
  }
  QFont f = font;
  const QString elided = FitText(QStringLiteral("PushButton"), f, w("Push"), 20);
  EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
  EXPECT_TRUE(QStringLiteral("PushButton").startsWith(elided.chopped(1))) << elided.toStdString();
}

TEST_F(Instruments, DropMenuListsItsFileAndKeepsThePick) {
  Gadget* g = Make(gkDropMenu, 0, "configs\\menu.dmi");
  g->port = PortAddress{0, 30, QELVAR};
  g->DoAction(gaApply);
  g->DoAction(gaUpdate);
  auto* combo = GadgetControl(g)->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);  // the blank line is skipped
  EXPECT_EQ(combo->itemText(2), QStringLiteral("Third"));
  EXPECT_EQ(g->view.itemCount, 3);
  combo->setCurrentIndex(2);
  emit combo->activated(2);
  EXPECT_EQ(g->LastUserValue, 3.0);
  for (int i = 0; i < 5; ++i) g->DoAction(gaUpdate);
  GadgetControl(g)->Sync(*g);
  EXPECT_EQ(combo->currentIndex(), 2) << "the pick stays on show while it is written";
  for (int i = 0; i < 110; ++i) g->DoAction(gaUpdate);
  EXPECT_EQ(ReadPort(g->port, false), 30);  // item 3 in raw units of 0..1000 for 0..100
}

TEST_F(Instruments, NumberEditShowsWhatWasTyped) {
  Gadget* g = Make(gkNumberEdit, 0);
  g->port = PortAddress{0, 31, QELVAR};
  g->range = ScaleRange{0, 1000, 0.0, 1000.0};
  g->DoAction(gaApply);
  g->DoAction(gaUpdate);
  auto* edit = GadgetControl(g)->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("0.00"));
  edit->setFocus();
  edit->setText(QStringLiteral("250"));
  emit edit->textEdited(QStringLiteral("250"));
  EXPECT_TRUE(g->view.editing);
  emit edit->editingFinished();
  EXPECT_FALSE(g->view.editing);
  for (int i = 0; i < 20; ++i) g->DoAction(gaUpdate);
  GadgetControl(g)->Sync(*g);
  EXPECT_EQ(edit->text(), QStringLiteral("250")) << "as typed while it waits to be written";
  for (int i = 0; i < 60; ++i) g->DoAction(gaUpdate);
  EXPECT_EQ(ReadPort(g->port, false), 250);
  GadgetControl(g)->Sync(*g);
  EXPECT_EQ(edit->text(), QStringLiteral("250.00"));
}

}  // namespace
