// The tariff window offscreen: opened from a Graph's menu on its chart,
// one at a time, closed with its instrument; chart clicks, bill mode, the
// cheapest-tariff search without blocking, export and save; the entry point
// for another window's chart.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "pages/gadget_fixture.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/charts/tariff_ui.h"
#include "pages/charts/trend_ui.h"

namespace {

// QEL_SHOTS=folder keeps a PNG of the window.
void Keep(QWidget* w, const char* name) {
  const char* dir = std::getenv("QEL_SHOTS");
  if (!dir || !*dir) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Runs events until the condition holds (at most 5 s).
bool Until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

const double kDay = EncodeDateTime(2023, 12, 20);  // a Wednesday

class TariffWindowTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    InstallTariffWindow();
    // A record a minute over the day, 0.5 units an hour.
    for (int m = 0; m <= 1440; ++m) {
      LogRecord r;
      r.time = kDay + m / 1440.0;
      r.values[0] = 500;
      AppendLogRecord(PeriodFileName("meter.clg", kLogCycleDaily, r.time), r);
      day_.push_back(r);
    }
    home.write("tariffs/home.trf",
               "[Tariff]\r\nUnits=kWh\r\nDayCost=0.20\r\nNightStart=00:00\r\nNightEnd=07:00\r\nNightCost=0.10\r\n"
               "Standing=10\r\n");
  }
  void TearDown() override {
    if (TariffWindow) delete TariffWindow.data();
    GadgetWindows().tariff = nullptr;
    GadgetMouse().chartClicked = nullptr;
    GadgetTest::TearDown();
  }
  Gadget* Graph() {
    Gadget* g = NewGadget(gkGraph, 1, "kWh");
    g->range = ScaleRange{0, 1000, 0.0, 1.0};
    g->LogFile = "meter.clg";
    g->LogCycle = kLogCycleDaily;
    g->DoAction(gaApply);
    // Its chart shows the day its log holds.
    g->view.chart.records = day_;
    return g;
  }
  TTariff* OpenOn(Gadget* g) {
    RunGadgetMenuCommand(g, gmTariffTool);
    return TariffWindow.data();
  }
  // The Graph's chart: count records a minute apart from noon, channel 1 at value.
  static void ChartFromNoon(Gadget* g, int count, uint16_t value) {
    g->view.chart.records.clear();
    for (int i = 0; i < count; ++i) {
      LogRecord r;
      r.time = kDay + 0.5 + i / 1440.0;
      r.values[0] = value;
      g->view.chart.records.push_back(r);
    }
  }
  std::deque<LogRecord> day_;
};

TEST_F(TariffWindowTest, GraphMenuOpensOneWindowPricingTheChart) {
  Gadget* g = Graph();
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(g->tariffWindow, t);
  EXPECT_EQ(t->windowTitle(), "Tariff");
  EXPECT_TRUE(t->windowFlags() & Qt::WindowStaysOnTopHint);
  // The folder's tariff is listed, loaded and calculated.
  EXPECT_EQ(t->TariffFile->currentText(), "tariffs\\home.trf");
  EXPECT_EQ(Text(t->NightCost), "0.10");
  EXPECT_EQ(t->NightEnd->currentText(), "07:00");
  EXPECT_EQ(t->NightStart->count(), 48);
  EXPECT_EQ(t->LCarbonLevy->text(), "Carbon Levy/kWh");
  EXPECT_EQ(t->LGrandTotalUnits->text(), "Total kWh");
  EXPECT_TRUE(t->P[0]->isChecked());
  EXPECT_TRUE(t->P[0]->isVisibleTo(t));
  EXPECT_FALSE(t->P[1]->isVisibleTo(t));
  EXPECT_EQ(t->LStartClick->text(), "Click on chart to set START time");

  t->SetStartTime(kDay);
  t->SetEndTime(kDay + 1);
  const std::string report = t->Calculate();
  EXPECT_EQ(Text(t->TotalNightUnits), "3.49");  // minutes 1..419 at 1/120 unit
  EXPECT_EQ(Text(t->TotalDayUnits), "8.51");
  EXPECT_EQ(Text(t->TotalNightCost), "0.35");
  EXPECT_EQ(Text(t->TotalDayCost), "1.70");
  EXPECT_EQ(Text(t->GrandTotalUnits), "12.00");
  EXPECT_EQ(Text(t->cStanding), "0.33");
  EXPECT_EQ(Text(t->GrandTotalCost), "2.38");
  EXPECT_EQ(report.rfind("Tariff:          tariffs\\home.trf\r\n", 0), 0u) << report;
  Keep(t, "tariff-calculator");

  // Twice on the same instrument: still one window, no message.
  RunGadgetMenuCommand(g, gmTariffTool);
  EXPECT_EQ(TariffWindow.data(), t);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TariffWindowTest, ASecondWindowIsRefusedAndTheFirstStays) {
  Gadget* a = Graph();
  Gadget* b = Graph();
  TTariff* t = OpenOn(a);
  ASSERT_NE(t, nullptr);
  RunGadgetMenuCommand(b, gmTariffTool);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Cannot have more than one\nTariff form open");
  EXPECT_EQ(TariffWindow.data(), t);
  EXPECT_EQ(b->tariffWindow, nullptr);
  EXPECT_TRUE(t->isVisible());
}

TEST_F(TariffWindowTest, DeletingTheInstrumentClosesTheWindow) {
  Gadget* g = Graph();
  ASSERT_NE(OpenOn(g), nullptr);
  g->MarkDeleted();
  EXPECT_TRUE(Until([] { return TariffWindow.isNull(); }));
  SweepDeletedGadgets();
  // And the other way round: a closed window leaves no back link.
  Gadget* h = Graph();
  TTariff* t = OpenOn(h);
  ASSERT_NE(t, nullptr);
  t->Close->click();
  EXPECT_TRUE(Until([] { return TariffWindow.isNull(); }));
  EXPECT_EQ(h->tariffWindow, nullptr);
}

TEST_F(TariffWindowTest, ChartClicksAlternateStartAndEnd) {
  Gadget* g = Graph();
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  t->SetStartTime(kDay);
  t->SetEndTime(kDay + 1);
  // 1999: neither picker moves, the tick still switches.
  t->ChartClicked(EncodeDateTime(1999, 6, 1));
  EXPECT_FALSE(t->StartRadio->isChecked());
  EXPECT_EQ(t->LStartClick->text(), "Click on chart to set  END  time");
  EXPECT_DOUBLE_EQ(t->StartTime(), kDay);
  EXPECT_DOUBLE_EQ(t->EndTime(), kDay + 1);
  t->ChartClicked(kDay + 0.75);  // into End
  EXPECT_DOUBLE_EQ(t->EndTime(), kDay + 0.75);
  EXPECT_TRUE(t->StartRadio->isChecked());
  t->ChartClicked(kDay + 0.5);  // into Start
  EXPECT_DOUBLE_EQ(t->StartTime(), kDay + 0.5);
  // 12:00..18:00 at 0.5 an hour; the sample at 12:00 counts (1/120 more).
  EXPECT_EQ(Text(t->TotalDayUnits), "3.01");
}

TEST_F(TariffWindowTest, AClickOnTheGraphReachesItsWindowAtTheCursorTime) {
  Gadget* g = Graph();
  g->view.width = 400;
  g->view.height = 200;
  ChartFromNoon(g, 100, 500);
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  // The period starts as the chart's.
  EXPECT_NEAR(t->StartTime(), kDay + 0.5, 1e-6);
  EXPECT_NEAR(t->EndTime(), kDay + 0.5 + 99 / 1440.0, 1e-6);
  EXPECT_DOUBLE_EQ(GraphCursorTime(*g, 10000), g->view.chart.records.back().time);
  EXPECT_DOUBLE_EQ(GraphCursorTime(*g, 0), g->view.chart.records.front().time);
  const double at = GraphCursorTime(*g, 300);
  EXPECT_GT(at, kDay + 0.5);
  EXPECT_LT(at, kDay + 0.5 + 99 / 1440.0);
  GadgetMouseDown(*g, gmbLeft, 0, 300, 100);
  EXPECT_NEAR(t->StartTime(), at, 1.0 / 86400);
  EXPECT_FALSE(t->StartRadio->isChecked());
}

TEST_F(TariffWindowTest, TheGraphsChartIsPricedNotItsLog) {
  // The log holds the day at 0.5 an hour; the chart one hour at 1.0 an hour.
  Gadget* g = Graph();
  ChartFromNoon(g, 61, 1000);
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->StartTime(), kDay + 0.5, 1e-6);
  EXPECT_NEAR(t->EndTime(), kDay + 0.5 + 1 / 24.0, 1e-6);
  t->Calculate();
  EXPECT_EQ(Text(t->TotalDayUnits), "1.00");
  EXPECT_EQ(Text(t->TotalNightUnits), "0.00");
  EXPECT_EQ(Text(t->GrandTotalUnits), "1.00");
  EXPECT_EQ(Text(t->TotalDayCost), "0.20");
}

TEST_F(TariffWindowTest, BillModeTakesTheBillsUnits) {
  Gadget* g = Graph();
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  t->FromBill->click();
  EXPECT_FALSE(t->Period->isVisibleTo(t));
  EXPECT_FALSE(t->Plots->isVisibleTo(t));
  EXPECT_FALSE(t->TotalDayUnits->isReadOnly());
  EXPECT_FALSE(t->NightStart->isEnabled());
  EXPECT_TRUE(t->Months->isEnabled());
  EXPECT_EQ(t->LStartClick->text(), "");
  EXPECT_EQ(t->Months->value(), 3);
  t->TotalDayUnits->setText("100");
  t->TotalNightUnits->setText("50");
  t->TotalOffPeakUnits->setText("0");
  t->CalcButton->click();
  EXPECT_EQ(Text(t->cStanding), "30.00");
  EXPECT_EQ(Text(t->TotalDayCost), "20.00");
  EXPECT_EQ(Text(t->GrandTotalCost), "55.00");
  // Leaving the bill reloads and prices the chart again.
  t->NightCost->setText("9");
  t->FromBill->click();
  EXPECT_TRUE(t->Period->isVisibleTo(t));
  EXPECT_TRUE(t->TotalDayUnits->isReadOnly());
  EXPECT_TRUE(t->NightStart->isEnabled());
  EXPECT_FALSE(t->Months->isEnabled());
  EXPECT_EQ(Text(t->NightCost), "0.10");
}

TEST_F(TariffWindowTest, CheapestRunsInStepsAndOpensTheReport) {
  home.write("tariffs/dear.trf", "[Tariff]\r\nDayCost=0.90\r\nNightCost=0.90\r\n");
  home.write("tariffs/zero.trf", "[Tariff]\r\nStanding=0\r\n");
  // The report is opened by xdg-open: a stand-in notes what it was given,
  // renamed into place so that the file never shows before its text does.
  const std::string bin = home.file("bin");
  std::filesystem::create_directories(bin);
  home.write("bin/xdg-open",
             "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho \"$1\" > \"$d/opening\"\nmv \"$d/opening\" \"$d/opened\"\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);

  Gadget* g = Graph();
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  t->FromBill->click();
  t->TotalDayUnits->setText("100");
  t->Cheapest->click();
  // Each step returns to the event loop.
  EXPECT_TRUE(t->Searching());
  EXPECT_FALSE(t->Cheapest->isEnabled());
  EXPECT_TRUE(Until([t] { return !t->Searching(); }));
  EXPECT_TRUE(Until([&] { return home.exists("bin/opened"); }));
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(t->TariffFile->currentText(), "tariffs\\home.trf");
  EXPECT_EQ(Text(t->TotalDayCost), "20.00");
  EXPECT_TRUE(t->Cheapest->isEnabled());
  const std::string report = home.read("tariffs/report.txt");
  EXPECT_EQ(CountOf(report, "Tariff:  "), 3) << report;  // dear, home, then home again as the lowest
  EXPECT_NE(report.find("The lowest cost tariff is:=\r\n\r\nTariff:          tariffs\\home.trf"), std::string::npos);
  EXPECT_NE(home.read("bin/opened").find("report.txt"), std::string::npos);
}

TEST_F(TariffWindowTest, ExportAndSaveWriteTheirFiles) {
  Gadget* g = Graph();
  TTariff* t = OpenOn(g);
  ASSERT_NE(t, nullptr);
  t->Export->click();
  const std::string script = home.read("scripts/power_tariff.qsa");
  EXPECT_EQ(script.rfind("// Tariff Cost Constants (tariffs\\home.trf)\r\n", 0), 0u) << script;
  EXPECT_NE(script.find("const int NightTimeEnd     =700;"), std::string::npos);
  t->TariffFile->setEditText("tariffs\\copy.trf");
  t->DayCost->setText("0.33");
  t->Save->click();
  EXPECT_EQ(LoadTariffFile("tariffs\\copy.trf").DayCost, "0.33");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TariffWindowTest, AnotherWindowsChartIsPricedFromItsRecords) {
  auto* owner = new QWidget;
  auto* chart = new TrendChart(owner);
  chart->look.channels[0] = TrendChannel{0x0000FF, true, 0.0, 2.0, "kWh", 0};
  chart->look.channels[1] = TrendChannel{0x00FF00, true, 0.0, 2.0, "kWh", 0};
  for (int m = 0; m <= 60; ++m) {
    LogRecord r;
    r.time = kDay + 0.5 + m / 1440.0;
    r.values[0] = 500;
    r.values[1] = 250;
    chart->records.push_back(r);
  }
  owner->show();
  QPointer<TTariff> t = OpenTariffOnChart(owner, chart);
  ASSERT_FALSE(t.isNull());
  EXPECT_EQ(t->parentWidget(), owner);
  EXPECT_NEAR(owner->windowOpacity(), 210 / 255.0, 0.01);
  EXPECT_TRUE(t->P[1]->isVisibleTo(t));
  EXPECT_NEAR(t->StartTime(), kDay + 0.5, 1e-6);
  t->Calculate();
  EXPECT_EQ(Text(t->TotalDayUnits), "1.50");  // (1.0 + 0.5) an hour for an hour
  t->P[1]->setChecked(false);
  t->Calculate();
  EXPECT_EQ(Text(t->TotalDayUnits), "1.00");
  t->ChartClicked(kDay + 0.5 + 30 / 1440.0);
  EXPECT_EQ(Text(t->TotalDayUnits), "0.52");  // 12:30..13:00, both ends' samples
  // The owner going takes the window with it.
  delete owner;
  EXPECT_TRUE(t.isNull());
  EXPECT_TRUE(TariffWindow.isNull());
}

}  // namespace
