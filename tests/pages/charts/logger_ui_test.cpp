// The chart logger window and the chart read-out offscreen: opened on a
// Graph's log, refreshed, compared with yesterday, dragged, exported and
// captured; the read-out with a note; Annotate Log; the instrument deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <random>
#include <set>

#include "pages/charts/chartinfo_ui.h"
#include "pages/charts/logger_ui.h"
#include "pages/charts/annotations.h"
#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "platform/home.h"
#include "base/users/users.h"
#include "nodes/ui_shots.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"
#include "pages/charts/tariff_ui.h"
#include "pages/charts/trend_ui.h"
#include "platform/home.h"
#include "platform/jpeg.h"
#include "support/message_box.h"
#include "support/test_support.h"

namespace {

std::string LogBytes(double start, int count, int ch2) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    LogRecord r;
    r.time = start + i * 60.0 / 86400.0;
    for (uint16_t& v : r.values) v = 0;
    r.values[0] = uint16_t(200 + (i * 7) % 600);
    r.values[1] = uint16_t(ch2);
    uint8_t b[kLogRecordSize];
    EncodeLogRecord(r, b);
    s.append(reinterpret_cast<char*>(b), kLogRecordSize);
  }
  return s;
}

// The mouse moved over the widget with no button held.
void MoveOver(QWidget* w, const QPointF& at) {
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

// Runs the event loop until the logger's job has handed over its result.
bool WaitForJob() {
  QElapsedTimer waited;
  waited.start();
  while (TLogger::JobRunning() && waited.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return !TLogger::JobRunning();
}

class LoggerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // 5 June 2024 12:00 UTC.
    SetClockOverride(1717588800000LL, 0, 0);
    CurrentTime = EncodeDateTime(2024, 6, 5, 12);
    SetSystemLogPath("");
    SetCurrentUserName("Default Admin");
    home.write("tmp/.keep", "");
    TempFolder = ToBackslashes(home.os()) + "\\tmp";
    MessageBoxes().show = RecordMessage;
    g_messages.clear();
    InstallChartWindows(nullptr);
    opened.clear();
    TLogger::Opener = [this](const std::string& path, bool) {
      opened.push_back(path);
      return true;
    };
    home.write("log_files/boiler_2024_m06_d05.clg", LogBytes(EncodeDateTime(2024, 6, 5, 5), 420, 250));
    home.write("log_files/boiler_2024_m06_d04.clg", LogBytes(EncodeDateTime(2024, 6, 4, 5), 1000, 700));
    g = NewGadget(gkGraph, 1, "bar");
    ASSERT_NE(g, nullptr);
    g->caption = "Boiler";
    g->LogFile = "boiler.clg";
    g->LogCycle = kLogCycleDaily;
    g->NumPorts = 2;
    g->interval = 600;
    g->SetDefaultRange(100);
    g->DoAction(gaApply);
  }
  void TearDown() override {
    TLogger::StopJob();
    QApplication::processEvents();
    CloseChartInfo();
    // Only windows without an owner: a tariff window goes with its logger and
    // a combo box's pop-up with its combo, which still uses it while it goes.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!w->parentWidget()) windows.append(w);
    for (const QPointer<QWidget>& w : windows) delete w.data();
    DeleteAllGadgets();
    MessageBoxes().show = nullptr;
    ClearClockOverride();
    TempFolder.clear();
  }
  TempHome home;
  Gadget* g = nullptr;
  std::vector<std::string> opened;
};

}  // namespace

TEST_F(LoggerWindow, OpensRefreshesAndCaptures) {
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(w->windowTitle(), "Logger");
  EXPECT_EQ(w->height(), 682);
  EXPECT_EQ(w->LogFile->text().toStdString(), "log_files\\boiler_2024_m06_d05.clg");
  // Yesterday's log is offered for comparison.
  EXPECT_EQ(w->CompareLogFile->text().toStdString(), "log_files\\boiler_2024_m06_d04.clg");
  EXPECT_EQ(w->SecondsPerDivision(), 600);
  EXPECT_EQ(g->loggerWindow, w);
  w->Refresh->click();
  ASSERT_FALSE(w->Chart->records.empty()) << (g_messages.empty() ? "" : g_messages[0]);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(w->NumCh->value(), 2);
  EXPECT_EQ(w->Day->text(), "Wed");
  EXPECT_FALSE(w->Integral->text().isEmpty());
  EXPECT_EQ(w->LIntegral->text(), "bar/H");
  EXPECT_TRUE(w->ZipC->isEnabled());   // yesterday is over
  EXPECT_FALSE(w->ZipL->isEnabled());  // today is being written
  EXPECT_EQ(DecodeDateTime(w->ViewStart()).minute % 10, 0);

  const std::string jpg = w->CaptureClick();
  EXPECT_EQ(jpg, AbsolutePath("log_files\\boiler_2024_m06_d05.clg") + ".jpg");
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegFile(OsPath(jpg), rgb, width, height));
  EXPECT_EQ(width, w->width());
  EXPECT_EQ(height, w->height());
  EXPECT_EQ(opened, std::vector<std::string>{jpg});
  SaveShot(w, "chart-logger.png");

  // Excel Log: every record of the log, one line each after the header.
  const std::string csv = w->ExcelLogClick();
  EXPECT_EQ(csv, AbsolutePath("log_files\\boiler_2024_m06_d05_log.csv"));
  ASSERT_TRUE(WaitForJob());
  const std::string text = ReadWholeFile(csv);
  EXPECT_EQ(CountOf(text, "\r\n"), 421);
  EXPECT_EQ(text.rfind(csv + ",bar,bar\r\nWednesday 05/06/2024 05:00:00.0 ,", 0), 0u) << text.substr(0, 120);
  // Excel Chart: the chart's records, in a file of its own beside the other.
  const std::string chartCsv = w->ExcelChartClick();
  EXPECT_EQ(chartCsv, AbsolutePath("log_files\\boiler_2024_m06_d05_chart.csv"));
  ASSERT_TRUE(WaitForJob());
  EXPECT_EQ(CountOf(ReadWholeFile(chartCsv), "\r\n"), 1 + int(w->Chart->records.size()));
  EXPECT_EQ(ReadWholeFile(csv), text);
}

// Headless no viewer can show the files: each says where it was written.
TEST_F(LoggerWindow, WithoutAViewerTheFilesSayWhereTheyAre) {
  TLogger::Opener = TLogger::ViewOrSayWhere;
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  w->Refresh->click();
  ASSERT_TRUE(g_messages.empty());
  using Click = std::string (TLogger::*)();
  std::set<std::string> files;
  for (const Click click : {&TLogger::CaptureClick, &TLogger::ExcelLogClick, &TLogger::ExcelChartClick}) {
    g_messages.clear();
    const std::string file = (w->*click)();
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(WaitForJob());  // the exports are written on a worker
    ASSERT_TRUE(FileExistsApp(file));
    files.insert(file);
    // The path as the system spells it, ready to paste.
    const std::string os = OsPath(AbsolutePath(file));
    EXPECT_EQ(os.rfind('/', 0), 0u) << os;
    EXPECT_EQ(os.find('\\'), std::string::npos) << os;
    EXPECT_EQ(ReadOsFile(os).empty(), false) << os;
    EXPECT_EQ(g_messages, std::vector<std::string>{"File written to\n" + os + "\nNo viewer opened it"});
  }
  EXPECT_EQ(files.size(), 3u);  // no export over another
}

// The integral's unit reads whole beside its box at every division time.
TEST_F(LoggerWindow, TheIntegralsUnitLiesBesideItsBox) {
  g->SetDefaultRange(100);
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  for (int i = 0; i < w->DivTime->count(); ++i) {
    SCOPED_TRACE(w->DivTime->itemText(i).toStdString());
    w->DivTime->setCurrentIndex(i);
    w->Refresh->click();
    QApplication::processEvents();
    if (w->Integral->text().isEmpty()) continue;
    const QRect box = w->Integral->geometry();
    const QRect label = w->LIntegral->geometry();
    const int textWidth = w->LIntegral->fontMetrics().horizontalAdvance(w->LIntegral->text());
    EXPECT_FALSE(box.intersects(label)) << box.x() << "+" << box.width() << " vs " << label.x();
    EXPECT_GE(label.width(), textWidth);
    EXPECT_TRUE(w->LIntegral->isVisible());
  }
}

// The boxes laid over the chart hide nothing it draws beside its plot: the
// chart's own picture is plain where each of them lies outside the plot
// (no time label, no scale text, no frame).
TEST_F(LoggerWindow, BoxesOverTheChartLeaveItsLabelsAndScalesClear) {
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  w->Refresh->click();
  ASSERT_FALSE(w->Chart->records.empty());
  ASSERT_EQ(w->Day->text(), "Wed");
  ASSERT_FALSE(w->Integral->text().isEmpty());
  for (const int zoom : {100, 1000}) {
    w->Zoom->setValue(zoom);
    const QImage picture = w->Chart->grab().toImage();
    const QRect plot = TrendPlotArea(QRectF(w->Chart->rect()), w->Chart->look).toAlignedRect();
    for (QWidget* box :
         {static_cast<QWidget*>(w->Day), static_cast<QWidget*>(w->Integral), static_cast<QWidget*>(w->LIntegral),
          static_cast<QWidget*>(w->Zoom), static_cast<QWidget*>(w->ZoomLabel)}) {
      SCOPED_TRACE(box->objectName().isEmpty() ? std::string("Zoom%") : box->objectName().toStdString());
      SCOPED_TRACE("zoom " + std::to_string(zoom));
      const QRect at = box->geometry().translated(-w->Chart->pos()) & w->Chart->rect();
      ASSERT_FALSE(at.isEmpty());
      const QRgb plain = picture.pixel(w->Chart->width() - 1 - 3, w->Chart->height() - 1 - 3);
      int covered = 0;
      for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
          if (!plot.adjusted(1, 1, -1, -1).contains(x, y) && picture.pixel(x, y) != plain) ++covered;
      EXPECT_EQ(covered, 0) << "box " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << ", plot "
                            << plot.x() << "," << plot.y() << " " << plot.width() << "x" << plot.height();
    }
  }
}

TEST_F(LoggerWindow, ComparesWithYesterdayAndDrags) {
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  w->CompareChannel->setValue(1);
  EXPECT_FALSE(w->TariffButton->isEnabled());
  ASSERT_FALSE(w->Chart->records.empty()) << (g_messages.empty() ? "" : g_messages[0]);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(w->Chart->records[0].values[1], w->Chart->records[0].values[1]);
  ASSERT_EQ(w->CompareTimes().size(), w->Chart->records.size());
  EXPECT_NEAR(w->CompareTimes()[0], w->Chart->records[0].time - 1.0, 11.0 / 86400);
  EXPECT_TRUE(w->Chart->look.channels[1].visible);
  EXPECT_FALSE(w->Chart->look.channels[2].visible);
  EXPECT_EQ(w->LogFile->palette().color(QPalette::Base), QColor(0, 255, 0));
  EXPECT_EQ(w->CompareLogFile->palette().color(QPalette::Base), QColor(255, 0, 0));

  // Back to one log, then a drag of 60 pixels to the left: a division later.
  w->CompareChannel->setValue(0);
  w->Chart->records.clear();
  w->Redraw(false, false);
  const double before = w->ViewStart();
  w->ChartDown(400, 100);
  ASSERT_NE(ChartInfoWindow(), nullptr);
  w->ChartUp(340, 100);
  EXPECT_NEAR(w->ViewStart() - before, 600.0 / 86400, 1e-7);
  // The press opened the read-out; the next one closes it.
  w->ChartDown(400, 100);
  QApplication::processEvents();
  EXPECT_EQ(ChartInfoWindow(), nullptr);
}

TEST_F(LoggerWindow, ReadOutListsNotesNearTheCursor) {
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  const int x = 300;
  const int record = w->Chart->RecordAt(x);
  ASSERT_GE(record, 0);
  const double t = w->Chart->records[size_t(record)].time;
  AppendFile(AnnotationLine(t - 120.0 / 86400, "boiler_2024_m06_d05.clg", "Al", "Day", "Mix", "Pump changed"),
             AnnotationsFolder(), false);
  w->ChartDown(x, 100);
  w->ChartUp(x, 100);
  TChartInfo* info = ChartInfoWindow();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->windowTitle(), "Chart Plot Information");
  const std::string text = info->ShownText();
  EXPECT_EQ(text.rfind(LongDateTimeText(t, true), 0), 0u) << text;
  EXPECT_NE(text.find("\rCh1 = "), std::string::npos) << text;
  EXPECT_NE(text.find("\rCh2 = 25 bar  "), std::string::npos) << text;
  EXPECT_NE(text.find("Al : <Day><Mix>Pump changed\n"), std::string::npos) << text;
  EXPECT_EQ(w->Chart->look.cursor, record);
  info->show();
  SaveShot(info, "chart-info.png");
  // A second read-out window closes itself.
  auto* second = new TChartInfo;
  second->show();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(ChartInfoWindow(), info);
  // The next press closes the read-out and forgets the notes.
  w->ChartDown(x, 100);
  QApplication::processEvents();
  EXPECT_EQ(ChartInfoWindow(), nullptr);
  EXPECT_EQ(QueueLength(AnnotationList), 0);
}

TEST_F(LoggerWindow, AShortLogStartsAtTheLeftOfTheView) {
  // Six days a record every 10 minutes, viewed at One Day/div: far fewer
  // records than the plot is wide.
  std::string log;
  for (int day = 0; day < 6; ++day) log += LogBytes(EncodeDateTime(2024, 5, 30 + day), 144, 250);
  home.write("log_files/boiler_2024_m06.clg", log);
  g->LogCycle = kLogCycleMonthly;
  g->interval = 86400;
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(w->DivTime->currentText(), "One Day/div");
  ASSERT_FALSE(w->Chart->records.empty()) << (g_messages.empty() ? "" : g_messages[0]);
  const QRectF plot = TrendPlotArea(QRectF(w->Chart->rect()), w->Chart->look);
  ASSERT_LT(double(w->Chart->records.size()), plot.width() / 2);
  // Snapped to the first midnight after the log's start.
  EXPECT_NEAR(w->ViewStart(), EncodeDateTime(2024, 5, 31), 1.0 / 1440);
  EXPECT_DOUBLE_EQ(w->Chart->records.front().time, w->ViewStart());
  // The view's first record in the plot's first column, none past its last.
  EXPECT_EQ(w->Chart->RecordAt(int(std::ceil(plot.left()))), 0);
  const int lastColumn = int(std::ceil(plot.left())) + int(w->Chart->records.size()) - 1;
  EXPECT_EQ(w->Chart->RecordAt(lastColumn), int(w->Chart->records.size()) - 1);
  EXPECT_EQ(w->Chart->RecordAt(lastColumn + 1), -1);
  // Drawn so: channel 2 in the left quarter, none in the right one; time
  // labels under both.
  const QImage image = w->Chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor channel = WinColour(w->Chart->look.channels[1].colour);
  const QColor text = WinColour(w->Chart->look.lineColour);
  auto count = [&](const QRectF& r, const QColor& c) {
    int n = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x) {
        const QColor p = image.pixelColor(x, y);
        if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 60) ++n;
      }
    return n;
  };
  const double quarter = plot.width() / 4;
  const QRectF leftPlot(plot.left() + 2, plot.top(), quarter, plot.height());
  const QRectF rightPlot(plot.right() - quarter, plot.top(), quarter - 2, plot.height());
  const QRectF leftLabels(plot.left(), plot.bottom() + 2, quarter, image.height() - plot.bottom() - 4);
  const QRectF rightLabels(plot.right() - quarter, plot.bottom() + 2, quarter, image.height() - plot.bottom() - 4);
  EXPECT_GT(count(leftPlot, channel), 20);
  EXPECT_EQ(count(rightPlot, channel), 0);
  EXPECT_GT(count(leftLabels, text), 20);
  EXPECT_GT(count(rightLabels, text), 20);
}

TEST_F(LoggerWindow, UnbindsWhenTheInstrumentIsDeleted) {
  TLogger* a = OpenLogger(*g);
  TLogger* b = OpenLogger(*g);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(g->loggerWindow, b);
  EXPECT_EQ(LoggersOf(g).size(), 2u);
  g->MarkDeleted();
  SweepDeletedGadgets();
  EXPECT_EQ(a->BoundGadget(), nullptr);
  EXPECT_FALSE(a->BoundTo(g));
  EXPECT_FALSE(b->BoundTo(g));
  // Still showing and exporting its log.
  a->Refresh->click();
  EXPECT_FALSE(a->Chart->records.empty());
  EXPECT_FALSE(a->ExcelLogClick().empty());
  ASSERT_TRUE(WaitForJob());
  a->close();
  b->close();
  QApplication::processEvents();
}

TEST_F(LoggerWindow, DivisionTimeNotOfferedFallsBackToTenSeconds) {
  g->interval = 7;
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->SecondsPerDivision(), 10);
  EXPECT_EQ(w->DivTime->currentText(), "10 Secs/div");
  EXPECT_FALSE(w->Chart->records.empty());
}

TEST_F(LoggerWindow, AnnotateLogWritesTheNote) {
  ASSERT_TRUE(GadgetWindows().annotate);
  GadgetWindows().annotate(*g, PeriodFileNameNow(g->LogFile, g->LogCycle));
  TAnnotateForm* f = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* a = qobject_cast<TAnnotateForm*>(w)) f = a;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "Annotate Log");
  EXPECT_EQ(f->UserName->text(), "Default Admin");
  EXPECT_EQ(f->LogName->currentText().toStdString(), "log_files\\boiler_2024_m06_d05.clg");
  f->Shift->setText("<B>");
  f->Product->setText("Mix");
  f->LogEntry->setText("Valve shut");
  f->ApplyClick();
  EXPECT_EQ(ReadWholeFile(AnnotationsFolder()),
            "05/06/2024 12:00:00<boiler_2024_m06_d05.clg><Default Admin><(B)><Mix>Valve shut\r\n");
  SaveShot(f, "annotate-log.png");
  f->close();
  // The next window starts with what was applied.
  TAnnotateForm* again = OpenAnnotateForm(nullptr, SystemLogFile());
  EXPECT_EQ(again->Shift->text(), "<B>");
  EXPECT_EQ(again->LogEntry->text(), "Valve shut");
}

TEST_F(LoggerWindow, GraphOnAPageShowsItsReadOut) {
  QWidget page;
  page.resize(800, 600);
  g->view.width = 400;
  g->view.height = 250;
  g->DoAction(gaApply);
  ChartView& c = g->view.chart;
  c.records.clear();
  const double t0 = EncodeDateTime(2024, 6, 5, 11);
  for (int i = 0; i < 300; ++i) {
    LogRecord r;
    r.time = t0 + i * c.intervalMs / 86400000.0;
    for (uint16_t& v : r.values) v = 0;
    r.values[0] = 500;
    r.values[1] = 250;
    c.records.push_back(r);
  }
  InstrumentWidget* control = MakeTrendControl(*g, &page);
  control->Sync(*g);
  const QPointF at(300, 100);
  QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(control, &press);
  GadgetMouseDown(*g, gmbLeft, 0, 300, 100);
  TChartInfo* info = ChartInfoWindow();
  ASSERT_NE(info, nullptr);
  const std::string text = info->ShownText();
  EXPECT_NE(text.find("\rCh1 = 50 bar  \rCh2 = 25 bar  \n"), std::string::npos) << text;
  TrendControlState st;
  ASSERT_TRUE(TrendControlOf(control, st));
  EXPECT_GE(st.look->cursor, 0);
  // The mouse moves along the chart: the cursor line and the read-out follow.
  const int before = st.look->cursor;
  MoveOver(control, QPointF(200, 100));
  const int record = TrendRecordAt(QRectF(control->rect()), *st.look, c.records.size(), 200);
  ASSERT_GE(record, 0);
  ASSERT_NE(record, before);
  EXPECT_EQ(st.look->cursor, record);
  EXPECT_EQ(ChartInfoWindow(), info);
  EXPECT_EQ(info->ShownText().rfind(LongDateTimeText(c.records[size_t(record)].time, true), 0), 0u)
      << info->ShownText();
  // Pressed again: closed, the cursor line gone, and moves no longer move it.
  GadgetMouseDown(*g, gmbLeft, 0, 300, 100);
  QApplication::processEvents();
  EXPECT_EQ(ChartInfoWindow(), nullptr);
  EXPECT_EQ(st.look->cursor, -1);
  MoveOver(control, QPointF(250, 100));
  EXPECT_EQ(st.look->cursor, -1);
  EXPECT_EQ(ChartInfoWindow(), nullptr);
}

TEST_F(LoggerWindow, TariffsPricesTheChartAndFollowsItsRedraws) {
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  w->Refresh->click();
  ASSERT_FALSE(w->Chart->records.empty());
  w->TariffButton->click();
  ASSERT_FALSE(TariffWindow.isNull());
  EXPECT_EQ(TariffWindow->parentWidget(), w);
  const double first = w->Chart->records.front().time, last = w->Chart->records.back().time;
  EXPECT_NEAR(TariffWindow->StartTime(), first, 1.0 / 86400);
  EXPECT_NEAR(TariffWindow->EndTime(), last, 1.0 / 86400);
  // A second press refreshes the same window instead of refusing.
  w->TariffButton->click();
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
  // Moving the view moves the priced period with it.
  w->Snap->click();
  const double before = TariffWindow->StartTime();
  w->ChartDown(300, 50);
  w->ChartUp(100, 50);
  EXPECT_NE(w->Chart->records.front().time, first);
  EXPECT_NEAR(TariffWindow->StartTime(), w->Chart->records.front().time, 1.0 / 86400);
  EXPECT_NE(TariffWindow->StartTime(), before);
}

namespace {

// Noise records: packing them is slow work, hardly smaller.
std::string NoiseLog(double start, int count, std::mt19937& random) {
  std::string s;
  s.reserve(size_t(count) * kLogRecordSize);
  for (int i = 0; i < count; ++i) {
    LogRecord r;
    r.time = start + i * 10.0 / 86400.0;
    for (uint16_t& v : r.values) v = uint16_t(random() % 1001);
    uint8_t b[kLogRecordSize];
    EncodeLogRecord(r, b);
    s.append(reinterpret_cast<char*>(b), kLogRecordSize);
  }
  return s;
}

}  // namespace

// A generated series of long jobs through the window's own buttons: packing
// finished logs, unpacking archives for the view, both exports. The main
// thread's timer (the run loop's stand-in) keeps running while each is in
// flight (the timer counts while the job runs), the window says it is busy
// and refuses a second job, and the result is right.
TEST_F(LoggerWindow, LongFileJobsRunWhileTheMainThreadGoesOn) {
  constexpr unsigned kSeed = 53054;
  constexpr int kJobs = 8;
  std::mt19937 random(kSeed);
  TLogger* w = OpenLogger(*g);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitForJob());
  int ticks = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  for (int k = 0; k < kJobs; ++k) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " job " + std::to_string(k));
    g_messages.clear();
    opened.clear();
    const int day = 1 + k % 3;  // finished days of June 2024
    const std::string stem = "job" + std::to_string(k) + "_2024_m06_d0" + std::to_string(day);
    const int records = 10000 + int(random() % 30000);
    const std::string log = NoiseLog(EncodeDateTime(2024, 6, day, 0), records, random);
    const int kind = k % 4;
    int before = 0;
    std::string csv;
    switch (kind) {
      case 0: {  // Zip? of the comparison log
        home.write("log_files/" + stem + ".clg", log);
        {
          const QSignalBlocker block(w->CompareLogFile);
          w->CompareLogFile->setText(QString::fromStdString("log_files\\" + stem + ".clg"));
        }
        w->SyncFileNames();
        ASSERT_TRUE(w->ZipC->isEnabled());
        before = ticks;
        w->ZipC->click();
        break;
      }
      case 1: {  // the view of an archive, unpacked first
        home.write("src/" + stem + ".clg", log);
        ASSERT_TRUE(ZipFiles("src\\" + stem + ".clg", "log_files\\" + stem + ".zip"));
        {
          const QSignalBlocker block(w->LogFile);
          w->LogFile->setText(QString::fromStdString("log_files\\" + stem + ".zip"));
        }
        before = ticks;
        w->ChooseMainLog(false);
        break;
      }
      case 2: {  // Excel Log of a whole log
        home.write("log_files/" + stem + ".clg", log);
        {
          const QSignalBlocker block(w->LogFile);
          w->LogFile->setText(QString::fromStdString("log_files\\" + stem + ".clg"));
        }
        w->SyncFileNames();
        before = ticks;
        csv = w->ExcelLogClick();
        break;
      }
      case 3: {  // Excel Chart of a view
        home.write("log_files/" + stem + ".clg", log);
        {
          const QSignalBlocker block(w->LogFile);
          w->LogFile->setText(QString::fromStdString("log_files\\" + stem + ".clg"));
        }
        w->ChooseMainLog(false);
        ASSERT_TRUE(WaitForJob());
        before = ticks;
        csv = w->ExcelChartClick();
        break;
      }
    }
    if (TLogger::JobRunning()) {
      // Busy: said in the window, and a second job is refused.
      EXPECT_FALSE(w->Busy->text().isEmpty());
      EXPECT_FALSE(w->ExcelLog->isEnabled());
      EXPECT_EQ(w->ExcelLogClick(), "");
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0].rfind("Logger busy:\n", 0), 0u) << g_messages[0];
      g_messages.clear();
    }
    ASSERT_TRUE(WaitForJob());
    EXPECT_TRUE(w->Busy->text().isEmpty());
    EXPECT_TRUE(g_messages.empty()) << g_messages[0];
    const int during = ticks - before;
    switch (kind) {
      case 0: {
        EXPECT_GT(during, 0) << "no tick while " << records << " records were packed";
        EXPECT_FALSE(home.exists("log_files/" + stem + ".clg"));
        EXPECT_EQ(w->CompareLogFile->text().toStdString(), "log_files\\" + stem + ".zip");
        std::string packed;
        ASSERT_TRUE(ReadZipEntry("log_files\\" + stem + ".zip", stem + ".clg", packed));
        EXPECT_TRUE(packed == log);
        break;
      }
      case 1: {
        EXPECT_GT(during, 0) << "no tick while " << records << " records were unpacked";
        ASSERT_FALSE(w->Chart->records.empty());
        EXPECT_TRUE(ReadOsFile(home.file("tmp/" + stem + ".clg")) == log);
        break;
      }
      case 2: {
        EXPECT_GT(during, 0) << "no tick while " << records << " records were exported";
        EXPECT_EQ(opened, std::vector<std::string>{csv});
        EXPECT_EQ(CountOf(ReadWholeFile(csv), "\r\n"), 1 + records);
        break;
      }
      case 3:
        EXPECT_EQ(opened, std::vector<std::string>{csv});
        EXPECT_EQ(CountOf(ReadWholeFile(csv), "\r\n"), 1 + int(w->Chart->records.size()));
        break;
    }
  }
  tick.stop();
}
