/*
 * Shows chart logs in a window and runs its slow file work in a thread. A control change ends in
 * Redraw, which syncs the file names, has ReadLoggerView read the view and copies the result into
 * the chart, the boxes and an open tariff window. Unpacking, zipping and CSV writing go through
 * StartJob, one job at a time for all logger windows; the thread works on copies, and its
 * finishing step is queued to the main thread. g_loggers lists the open windows so that job state
 * and destroyed gadgets reach them. InstallChartWindows hooks it all up with the rest of the
 * program.
 */
#include "pages/charts/logger_ui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <thread>

#include "base/widgets/capture_ui.h"
#include "pages/charts/chartinfo_ui.h"
#include "pages/charts/annotations.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/formkit_ui.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "platform/home.h"
#include "base/widgets/picklists_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"
#include "pages/charts/tariff_ui.h"
#include "pages/charts/trend_ui.h"

namespace {

// Where the file went, for a user whom no viewer shows it: as the system
// spells the path, so that it can be pasted into a shell or file manager.
void SayWhereWritten(const std::string& path) {
  ShowMessageBox("File written to\n" + OsPath(AbsolutePath(path)) + "\nNo viewer opened it", kMbStyleOk);
}

}  // namespace

// Held as a function object so that it can be exchanged; the CSV exports and the capture open
// their files through it.
std::function<bool(const std::string&, bool)> TLogger::Opener = TLogger::ViewOrSayWhere;

// True means that opening has been started, not that a viewer has shown the file: a failure is
// known only later, in the callback.
bool TLogger::ViewOrSayWhere(const std::string& path, bool browser) {
  // Headless the web page is the only screen: a viewer would open unseen.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    SayWhereWritten(path);
    return false;
  }
  OpenDocumentThen(path, browser, [path](int status) {
    if (status == 0) return;
    // Queued onto the application's thread, as message boxes have to be shown from there,
    // whichever thread the callback runs on. The path is captured by value because this function
    // has returned by then.
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
      QMetaObject::invokeMethod(
          app, [path] { SayWhereWritten(path); }, Qt::QueuedConnection);
  });
  return true;
}

namespace {

constexpr uint32_t kLime = 0x00FF00, kRed = 0x0000FF, kWhite = 0xFFFFFF;
constexpr int kPanelHeight = 118;

// Filled by the constructor and cleared by the destructor; the list does not own the windows.
std::vector<TLogger*> g_loggers;
bool g_redrawing = false;  // shared by every logger: a redraw's own control changes do not redraw again
void (*g_previousDestroyed)(Gadget*) = nullptr;

// The one long file job of the logger windows. Its state is the main
// thread's; the thread sees only the stop flag and its own copies.
struct LoggerJob {
  std::thread thread;
  std::atomic<bool> stop{false};
  // True until the finishing step runs on the main thread, thus a little longer than the thread
  // itself works.
  bool running = false;
  std::string what;
  // A std::thread destroyed while still joinable ends the program, so the job is told to stop and
  // waited for.
  ~LoggerJob() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};
LoggerJob& Job() {
  static LoggerJob job;
  return job;
}

void ShowJobStateEverywhere() {
  for (TLogger* w : g_loggers) w->ShowJobState();
}

// Runs when a gadget goes away: windows bound to it let go of it but stay open, and the earlier
// handler still gets its turn.
void LoggerGadgetDestroyed(Gadget* g) {
  for (TLogger* w : g_loggers)
    if (w->BoundTo(g)) w->Unbind();
  if (g_previousDestroyed) g_previousDestroyed(g);
}

void SetEditColour(QLineEdit* e, uint32_t colour) {
  QPalette p = e->palette();
  p.setColor(QPalette::Base, WinColour(colour));
  e->setPalette(p);
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// An edit whose Enter chooses its log.
class LogEdit : public QLineEdit {
 public:
  LogEdit(QWidget* parent, std::function<void()> enter) : QLineEdit(parent), enter_(std::move(enter)) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      enter_();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }

 private:
  std::function<void()> enter_;
};

}  // namespace

// Builds the controls first, then binds the gadget and sets the log name. Binding already calls
// DivTimeChange and with it Redraw, which returns at once until ready_ is set; the log is first
// read by the Redraw at the end, when names, channels and sizes are in place.
TLogger::TLogger(QWidget* owner, Gadget& gadget) : QWidget(owner, Qt::Window) {
  setObjectName("Logger");
  setWindowTitle("Logger");
  // Closing the window deletes it, so the finishing steps of jobs have to reckon with it being
  // gone.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  // The resize event of a hidden widget is held back by Qt until it is shown, so resizeEvent does
  // not run before Chart and PanelScroll exist.
  resize(975, 682);
  g_loggers.push_back(this);

  Chart = new TrendChart(this);
  Chart->setObjectName("Chart");
  // The view starts at its view start, on the left, however short the log.
  Chart->fromLeft = true;
  Chart->setMouseTracking(true);
  Day = MakeEdit(this, "Day");
  Day->setReadOnly(true);
  Day->setFixedWidth(44);
  Integral = MakeEdit(this, "Integral");
  Integral->setReadOnly(true);
  Integral->setFixedWidth(90);
  LIntegral = MakeNamedLabel(this, "LIntegral", "");
  Zoom = MakeSpin(this, "Zoom", 10, 1000);
  Zoom->setValue(100);
  ZoomLabel = MakeLabel(this, "Zoom%");

  Panel = MakeGroup(this, "Panel", "");
  auto button = [this](const char* name, const char* caption) { return MakeButton(Panel, name, caption); };
  auto spin = [this](const char* name, int lo, int hi, const char* hint) {
    QSpinBox* s = MakeSpin(Panel, name, lo, hi);
    s->setToolTip(hint);
    return s;
  };
  LogFile = new LogEdit(Panel, [this] { ChooseMainLog(false); });
  LogFile->setObjectName("LogFile");
  LBrowse = button("LBrowse", "Browse");
  ZipL = button("ZipL", "Zip?");
  ZipL->setEnabled(false);
  CompareLogFile = new LogEdit(Panel, [this] { ChooseCompareLog(false); });
  CompareLogFile->setObjectName("CompareLogFile");
  CBrowse = button("CBrowse", "Browse");
  ZipC = button("ZipC", "Zip?");
  Capture = button("Capture", "Capture");
  Capture->setToolTip("Take a Snapshot of this graph");
  Histo = MakeCheck(Panel, "Histo", "<Histogram");
  Histo->setMinimumWidth(110);
  Fill = spin("Fill", 0, 8, "Select the Channel for filling (0=None)");
  CompareChannel = spin("CompareChannel", 0, 8, "Select the data channel for comparison (0=single log file)");
  NumCh = spin("NumCh", 1, 8, "Select the data channel for comparison (0=single log file)");
  DivTime = MakeCombo(Panel, "DivTime");
  DivTime->setMinimumWidth(120);
  ExcelChart = button("ExcelChart", "Excel Chart");
  ExcelLog = button("ExcelLog", "Excel Log");
  TariffButton = button("TariffButton", "Tariffs");
  Snap = button("Snap", "Snap");
  Refresh = button("Refresh", "Refresh");
  Close = button("Close", "Close");
  Busy = MakeNamedLabel(Panel, "Busy", "");

  auto* grid = new QGridLayout(Panel);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->addWidget(MakeLabel(Panel, "Log File"), 0, 0);
  grid->addWidget(LogFile, 0, 1, 1, 5);
  grid->addWidget(LBrowse, 0, 6);
  grid->addWidget(ZipL, 0, 7);
  grid->addWidget(MakeLabel(Panel, "Compare"), 1, 0);
  grid->addWidget(CompareLogFile, 1, 1, 1, 5);
  grid->addWidget(CBrowse, 1, 6);
  grid->addWidget(ZipC, 1, 7);
  grid->addWidget(Capture, 0, 8);
  grid->addWidget(Histo, 1, 8);
  grid->addWidget(Fill, 2, 1);
  grid->addWidget(MakeLabel(Panel, "<Fill Ch."), 2, 2);
  grid->addWidget(CompareChannel, 2, 3);
  grid->addWidget(MakeLabel(Panel, "<Cmp Ch."), 2, 4);
  grid->addWidget(NumCh, 2, 5);
  grid->addWidget(MakeLabel(Panel, "<Num Ch."), 2, 6);
  grid->addWidget(DivTime, 2, 0);
  grid->addWidget(ExcelChart, 0, 9);
  grid->addWidget(ExcelLog, 1, 9);
  grid->addWidget(TariffButton, 2, 9);
  grid->addWidget(Snap, 0, 10);
  grid->addWidget(Refresh, 1, 10);
  grid->addWidget(Close, 2, 10);
  grid->addWidget(Busy, 2, 7, 1, 2);
  grid->setColumnStretch(1, 1);
  // On a narrow screen the panel scrolls sideways rather than pressing its
  // controls over each other.
  Panel->setMinimumWidth(Panel->sizeHint().width());
  PanelScroll = new QScrollArea(this);
  PanelScroll->setObjectName("PanelScroll");
  PanelScroll->setFrameShape(QFrame::NoFrame);
  PanelScroll->setWidgetResizable(true);
  PanelScroll->setWidget(Panel);

  // The two flags are reset and snap: Refresh works out the channels in use anew, Snap and
  // Histogram move the view onto the start of a division, and the spin boxes ask for neither.
  connect(Refresh, &QPushButton::clicked, this, [this] { Redraw(true, false); });
  connect(Snap, &QPushButton::clicked, this, [this] { Redraw(false, true); });
  connect(Histo, &QCheckBox::clicked, this, [this] { Redraw(false, true); });
  connect(NumCh, &QSpinBox::valueChanged, this, [this] { Redraw(false, false); });
  connect(Fill, &QSpinBox::valueChanged, this, [this] {
    Chart->look.fillChannel = Fill->value();
    Redraw(false, false);
  });
  connect(CompareChannel, &QSpinBox::valueChanged, this, [this] {
    // Tariffs are offered only without a comparison; the constructor and ChooseCompareLog apply
    // the same rule by hand.
    TariffButton->setEnabled(CompareChannel->value() == 0);
    Redraw(false, false);
  });
  connect(DivTime, &QComboBox::currentIndexChanged, this, [this] { DivTimeChange(); });
  connect(Zoom, &QSpinBox::valueChanged, this, [this] { ZoomChange(); });
  connect(LBrowse, &QPushButton::clicked, this, [this] { ChooseMainLog(true); });
  connect(CBrowse, &QPushButton::clicked, this, [this] { ChooseCompareLog(true); });
  connect(ZipL, &QPushButton::clicked, this, [this] { ZipClick(false); });
  connect(ZipC, &QPushButton::clicked, this, [this] { ZipClick(true); });
  connect(ExcelLog, &QPushButton::clicked, this, [this] { ExcelLogClick(); });
  connect(ExcelChart, &QPushButton::clicked, this, [this] { ExcelChartClick(); });
  connect(Capture, &QPushButton::clicked, this, [this] { CaptureClick(); });
  connect(TariffButton, &QPushButton::clicked, this, [this] { TariffButtonClick(); });
  connect(Close, &QPushButton::clicked, this, &QWidget::close);
  // Only the left button starts a drag. A release is passed on for any button, and ChartUp ignores
  // it when no press was noted.
  Chart->pressed = [this](int x, int y, Qt::MouseButton b) {
    if (b == Qt::LeftButton) ChartDown(x, y);
  };
  Chart->moved = [this](int x, int y) { ChartMove(x, y); };
  Chart->released = [this](int x, int y, Qt::MouseButton) { ChartUp(x, y); };

  PlaceDialogNear(this, nullptr, 0);
  {
    const QSignalBlocker b1(CompareChannel), b2(Fill);
    CompareChannel->setValue(0);
    Fill->setValue(0);
  }
  BindToGadget(gadget);
  {
    const QSignalBlocker block(LogFile);
    LogFile->setText(Q(NormalisePath(PeriodFileNameNow(gadget.LogFile, gadget.LogCycle))));
  }
  SyncFileNames();
  show();
  Chart->look.fillChannel = Fill->value();
  TariffButton->setEnabled(CompareChannel->value() == 0);
  ready_ = true;
  ShowJobState();
  Redraw(false, true);
}

TLogger::~TLogger() {
  // Another window may have been bound to the gadget since; its entry is left alone.
  if (Gadget* g = BoundGadget(); g && g->loggerWindow == this) g->loggerWindow = nullptr;
  std::erase(g_loggers, this);
}

// Takes from the gadget what the window needs: labels, ranges, colours and look are copied, so
// exports and redraws go on after Unbind. Anything but a live graph is refused and leaves the old
// binding in place.
void TLogger::BindToGadget(Gadget& gadget) {
  Gadget* g = LiveGadget(&gadget);
  if (!g || g->kind != gkGraph) return;
  if (Gadget* old = BoundGadget(); old && old->loggerWindow == this) old->loggerWindow = nullptr;
  g->loggerWindow = this;
  gadget_ = GadgetRef(g);
  dragX_ = dragY_ = -1;
  logCycle_ = g->LogCycle;
  title_ = g->CaptionPart(0);
  {
    const QSignalBlocker block(NumCh);
    NumCh->setValue(std::clamp(int(g->NumPorts), 1, 8));
  }
  FillSpanCombo(DivTime, 10, g->interval, "/div");
  numPorts_ = std::clamp(int(g->NumPorts), 1, kLogChannels);
  labels_ = LoggerCsvLabels(*g);
  TrendLook look = TrendLookOf(*g, font());
  for (int c = 0; c < kLogChannels; ++c) {
    ranges_[c] = LoggerChannelRange(*g, c);
    colours_[c] = g->ChanColour[c];
    look.channels[c].colour = colours_[c];
    look.channels[c].visible = true;
    look.channels[c].digital = kLogNotRecorded;  // no newest-value marks on history
  }
  look.showCaption = true;
  look.gridFromFirst = true;
  look.fillChannel = Fill->value();
  // The look takes the inverse: 200 % becomes 0.5.
  look.zoom = 100.0 / Zoom->value();
  Chart->look = look;
  PlaceChartBoxes();
  // Has to follow the assignment of the look, which replaced the interval, the grid spacing and
  // the caption.
  DivTimeChange();
}

void TLogger::Unbind() { gadget_ = nullptr; }

void TLogger::DivTimeChange() {
  if (SpanSeconds(DivTime) == 0) {
    // An interval the list does not offer: the smallest entry, 10 s.
    const QSignalBlocker block(DivTime);
    DivTime->setCurrentIndex(DivTime->count() - 1);
  }
  seconds_ = LoggerDivisionSeconds(SpanSeconds(DivTime));
  Chart->look.intervalMs = int(LoggerSampleMs(seconds_));
  Chart->look.gridXPixel = kLoggerPixelsPerDivision;
  Chart->look.caption = title_ + DivisionText(seconds_);
  Redraw(false, false);
}

void TLogger::ZoomChange() {
  int z = Zoom->value();
  if (z < 10 || z > 1000) z = 100;
  Chart->look.zoom = 100.0 / z;
  PlaceChartBoxes();  // the scale's texts change with the zoom
  Chart->update();
  Zoom->update();
  Day->update();
  Integral->update();
}

bool TLogger::JobRunning() { return Job().running; }

std::string TLogger::JobText() { return Job().running ? Job().what : std::string(); }

// The flag is cleared again after the join, or the next job would find it set at its start.
// running is left to the queued finishing step.
void TLogger::StopJob() {
  LoggerJob& job = Job();
  job.stop = true;
  if (job.thread.joinable()) job.thread.join();
  job.stop = false;
}

// Runs work in the thread; the function it returns is the finishing step and runs on the main
// thread, with the window as argument or null if that has been closed meanwhile. Returns false,
// after a message, while another job is running.
bool TLogger::StartJob(const std::string& what, JobWork work) {
  LoggerJob& job = Job();
  if (job.running) {
    ShowMessageBox("Logger busy:\n" + job.what + "\nTry again when it is done", kMbStyleOk);
    return false;
  }
  // Assigning to a thread that is still joinable would end the program.
  if (job.thread.joinable()) job.thread.join();  // the last one has handed over
  job.running = true;
  job.what = what;
  ShowJobStateEverywhere();
  // Turns null when the window is deleted, which a plain this would not.
  QPointer<TLogger> window(this);
  job.thread = std::thread([work = std::move(work), window] {
    LoggerJob& j = Job();
    JobFinish finish = work(j.stop);
    // Only the main thread touches the windows: the result goes there.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [finish = std::move(finish), window] {
            // Cleared before finish is called, because a finishing step may lead to a new job, as
            // the redraw after an unpacking can.
            Job().running = false;
            Job().what.clear();
            ShowJobStateEverywhere();
            if (finish) finish(window.data());
          },
          Qt::QueuedConnection);
  });
  return true;
}

void TLogger::ShowJobState() {
  const bool busy = Job().running;
  Busy->setText(busy ? Q(Job().what) : QString());
  ZipL->setEnabled(!busy && CanZipLog(mainPath_));
  ZipC->setEnabled(!busy && CanZipLog(comparePath_));
  ExcelLog->setEnabled(!busy);
  ExcelChart->setEnabled(!busy);
}

void TLogger::SyncFileNames() {
  const std::string text = Text(LogFile);
  const std::string abs = text.empty() ? "" : AbsolutePath(text);
  if (abs != mainPath_) {
    mainPath_ = abs;
    // It names the file last read for the former path; the next Redraw fills it again.
    mainRead_.clear();
    logCycle_ = PeriodOf(text);
    LogFile->setToolTip(Q(abs));
    ZipL->setEnabled(!Job().running && CanZipLog(abs));
    // An empty comparison edit gets the preceding period's file. This comes before that edit is
    // read below, so comparePath_ follows in the same call.
    if (CompareLogFile->text().isEmpty()) {
      const QSignalBlocker block(CompareLogFile);
      CompareLogFile->setText(Q(NextPeriodFile(text, true)));
    }
  }
  const std::string ctext = Text(CompareLogFile);
  const std::string cabs = ctext.empty() ? "" : AbsolutePath(ctext);
  if (cabs != comparePath_) {
    comparePath_ = cabs;
    CompareLogFile->setToolTip(Q(cabs));
    ZipC->setEnabled(!Job().running && CanZipLog(cabs));
  }
}

void TLogger::ApplyChannelLook() {
  // Starts from the gadget's colours, so that leaving the comparison brings them back for the
  // first two channels.
  for (int c = 0; c < kLogChannels; ++c) Chart->look.channels[c].colour = colours_[c];
  if (compared_) {
    Chart->look.channels[0].colour = kLime;
    Chart->look.channels[1].colour = kRed;
  }
  SetEditColour(LogFile, compared_ ? kLime : kWhite);
  SetEditColour(CompareLogFile, compared_ ? kRed : kWhite);
}

void TLogger::Redraw(bool resetChannels, bool snap) {
  if (!ready_ || g_redrawing) return;
  if (!FileExistsApp(Text(LogFile))) return;
  g_redrawing = true;
  Chart->look.caption = Text(LogFile) + "  " + DivisionText(seconds_);
  SyncFileNames();
  // An archive not yet unpacked (or changed since) is unpacked by a job;
  // the redraw comes again when it is done.
  std::vector<std::string> archives;
  if (IsZipFile(mainPath_) && !LogArchiveUnpacked(mainPath_)) archives.push_back(mainPath_);
  // The comparison archive counts only when a channel is compared, and is left out when it is also
  // the main archive, which would otherwise be listed twice.
  if (CompareChannel->value() != 0 && IsZipFile(comparePath_) && comparePath_ != mainPath_ &&
      !LogArchiveUnpacked(comparePath_))
    archives.push_back(comparePath_);
  if (!archives.empty()) {
    // Has to be cleared on this early way out, or all loggers would ignore further redraws.
    g_redrawing = false;
    StartJob("Unpacking " + FileNameOnly(archives.front()),
             [archives, resetChannels, snap](const std::atomic<bool>& stop) {
               std::vector<std::string> messages;
               for (const std::string& a : archives) ExtractZippedLog(a, messages, "", &stop);
               return JobFinish([messages, resetChannels, snap](TLogger* w) {
                 for (const std::string& m : messages) ShowMessageBox(m, kMbStyleOk);
                 // Redrawn only when the unpacking gave no message; after a failure a redraw could
                 // find the archive still packed and start the same job again.
                 if (w && messages.empty()) w->Redraw(resetChannels, snap);
               });
             });
    return;
  }
  LoggerRequest rq;
  rq.mainPath = mainPath_;
  rq.comparePath = comparePath_;
  rq.secondsPerDivision = seconds_;
  // One record a pixel of the plot (the chart's scales take the rest).
  rq.chartWidth = int(TrendPlotArea(QRectF(Chart->rect()), Chart->look).width()) + 50;
  rq.viewStart = viewStart_;
  rq.reset = resetChannels;
  rq.snap = snap;
  rq.numCh = NumCh->value();
  rq.compareChannel = CompareChannel->value();
  rq.histogram = Histo->isChecked();
  rq.channel1 = ranges_[0];
  for (int c = 0; c < kLogChannels; ++c) rq.digitalMax[c] = ranges_[c].raw_max;
  const LoggerView v = ReadLoggerView(rq);
  if (!v.mainRead.empty()) mainRead_ = v.mainRead;
  Chart->records.assign(v.records.begin(), v.records.end());
  compareTimes_ = v.compareTimes;
  // The cursor is an index into the records just replaced.
  Chart->look.cursor = -1;
  // Without a first sample the chart is emptied, but view start, day and integral keep their last
  // values.
  if (v.hasFirst) {
    // ReadLoggerView has moved the start onto a sample of the log; taking it over makes the next
    // drag count from what is shown.
    viewStart_ = v.viewStart;
    Day->setText(Q(v.day));
    Integral->clear();
    compared_ = rq.compareChannel != 0 && v.compared;
    {
      const QSignalBlocker block(NumCh);
      NumCh->setValue(v.numCh);
    }
    // Bit c stands for the channel at index c: 0x03 in a comparison shows the first two.
    for (int c = 0; c < kLogChannels; ++c) Chart->look.channels[c].visible = (v.visible >> c) & 1;
    ApplyChannelLook();
    if (v.hasIntegral) {
      Integral->setText(Q(FormatValue(float(v.integral))));
      LIntegral->setText(Q(Chart->look.channels[0].unit + "/H"));
    }
  }
  Chart->update();
  ZoomChange();
  // Cleared before the messages, so that a redraw asked for while one is open is carried out.
  g_redrawing = false;
  RefreshTariff();
  // Shown after the log is released, so the instruments' appends go on.
  for (const std::string& m : v.messages) ShowMessageBox(m, kMbStyleOk);
}

void TLogger::ChooseMainLog(bool browse) {
  std::string name = Text(LogFile);
  if (name.empty()) {
    const std::string safe = title_.empty() ? "ChartLog" : SafeName(title_, 30);
    name = PeriodFileNameNow(safe + ".clg", logCycle_);
  }
  if (browse) name = BrowseForFile(this, SystemLogFolder(), name, "Log Files (*.clg,*.zip)|*.CLG;*.ZIP", "CLG");
  {
    const QSignalBlocker block(LogFile);
    LogFile->setText(Q(NormalisePath(name)));
  }
  SyncFileNames();
  // 0 makes ReadLoggerView raise the start to the log's first record.
  viewStart_ = 0;
  std::string logName = FileNameOnly(Text(LogFile));
  // Gadgets are looked up by the .clg name, so an archive is looked up as the log it was made
  // from. If that belongs to another gadget, the window changes over to it and takes its ranges
  // and labels before the redraw.
  if (IsZipFile(logName)) logName = ReplaceFileSuffix(logName, ".clg");
  if (Gadget* g = FindGadgetByLogFile(logName); g && g != BoundGadget()) BindToGadget(*g);
  Redraw(true, true);
  if (browse) {
    // After browsing, the comparison follows the new log: the preceding period's file if it
    // exists, else nothing. SyncFileNames does not refill the emptied edit, as the main path is
    // unchanged by then. Enter in the log edit leaves a filled comparison edit alone.
    const std::string previous = NextPeriodFile(Text(LogFile), true);
    const QSignalBlocker block(CompareLogFile);
    CompareLogFile->setText(FileExistsApp(previous) ? Q(previous) : QString());
    SyncFileNames();
  }
}

void TLogger::ChooseCompareLog(bool browse) {
  if (CompareLogFile->text().isEmpty()) CompareLogFile->setText(LogFile->text());
  std::string name = Text(CompareLogFile);
  if (browse) name = BrowseForFile(this, SystemLogFolder(), name, "Log Files (*.clg,*.zip)|*.CLG;*.ZIP", "CLG");
  {
    const QSignalBlocker block(CompareLogFile);
    CompareLogFile->setText(Q(NormalisePath(name)));
  }
  SyncFileNames();
  // Choosing a comparison file switches the comparison on with channel 1. With the spin box's
  // signals blocked, the tariff button has to be disabled by hand, and the redraw happens just
  // once, below.
  if (CompareChannel->value() == 0) {
    const QSignalBlocker block(CompareChannel);
    CompareChannel->setValue(1);
    TariffButton->setEnabled(false);
  }
  viewStart_ = 0;
  Redraw(false, true);
}

// ZipFinishedLog deletes the log once it is packed, so on success the edit changes over to the
// archive. The chart keeps what it shows and is not redrawn.
void TLogger::ZipClick(bool compare) {
  const std::string log = AbsolutePath(Text(compare ? CompareLogFile : LogFile));
  StartJob("Zipping " + FileNameOnly(log), [log, compare](const std::atomic<bool>& stop) {
    const std::string archive = ZipFinishedLog(log, &stop);
    return JobFinish([archive, compare](TLogger* w) {
      if (archive.empty()) {
        ShowMessageBox("Failed to Zip File", kMbStyleOk);
        return;
      }
      if (!w) return;
      QLineEdit* edit = compare ? w->CompareLogFile : w->LogFile;
      {
        const QSignalBlocker block(edit);
        edit->setText(Q(NormalisePath(archive)));
      }
      w->SyncFileNames();
    });
  });
}

namespace {

// The CSV file written by a job, then opened.
TLogger::JobFinish OpenCsvWhenWritten(const std::string& error, const std::string& csv, bool cancelled) {
  return [error, csv, cancelled](TLogger*) {
    // Checked first: a stopped writing reports no error, yet the file may be incomplete and is not
    // to be opened.
    if (cancelled) return;
    if (!error.empty()) {
      ShowMessageBox(error, kMbStyleOk);
      return;
    }
    TLogger::Opener(csv, false);
  };
}

}  // namespace

// Returns the CSV path as soon as the job has started, before the file is complete, or "" when
// another job is running. For an archive, mainRead_ names the unpacked log, whose records can be
// read directly.
std::string TLogger::ExcelLogClick() {
  const std::string log = mainRead_.empty() ? mainPath_ : mainRead_;
  const std::string csv = LoggerCsvPath(log, CsvExport::Log);
  const bool started = StartJob("Writing " + FileNameOnly(csv),
                                [log, csv, labels = labels_, range = ranges_[0]](const std::atomic<bool>& stop) {
                                  const std::string error = WriteExcelLog(log, csv, labels, range, &stop);
                                  return OpenCsvWhenWritten(error, csv, stop.load());
                                });
  return started ? csv : "";
}

std::string TLogger::ExcelChartClick() {
  // Brings the records up to the controls' present state; they are then copied, as the chart can
  // change while the thread writes.
  Redraw(false, false);
  const std::string csv = LoggerCsvPath(mainRead_.empty() ? mainPath_ : mainRead_, CsvExport::Chart);
  std::vector<LogRecord> records(Chart->records.begin(), Chart->records.end());
  const bool started = StartJob("Writing " + FileNameOnly(csv), [records = std::move(records), csv, labels = labels_,
                                                                 range = ranges_[0]](const std::atomic<bool>& stop) {
    // Nothing is said when the file cannot be made.
    if (!WriteExcelChart(records, csv, labels, range, &stop)) return TLogger::JobFinish();
    return OpenCsvWhenWritten("", csv, stop.load());
  });
  return started ? csv : "";
}

std::string TLogger::CaptureClick() {
  std::string path = LoggerCapturePath(mainRead_.empty() ? mainPath_ : mainRead_);
  if (!CaptureFormToJpeg(this, path, false, 100)) {
    ShowMessageBox("Error creating Logger picture", kMbStyleOk);
    return "";
  }
  Opener(path, true);
  return path;
}

void TLogger::TariffButtonClick() {
  if (tariff_) RefreshTariff();
  else tariff_ = OpenTariffOnChart(this, Chart);
}

// The tariff window prices what the chart shows, so it follows every redraw.
void TLogger::RefreshTariff() {
  if (!tariff_) return;
  tariff_->PeriodFromChart();
  tariff_->Calculate();
}

ChartCursorReading TLogger::ReadingAt(int x) const {
  ChartCursorReading r;
  const int i = Chart->RecordAt(x);
  if (i < 0) return r;
  const LogRecord& rec = Chart->records[size_t(i)];
  r.valid = true;
  r.time = rec.time;
  const int cc = CompareChannel->value();
  // In a comparison, slots 0 and 1 both hold the compared channel, so one range serves them: with
  // channel 3 that is ranges_[2]. Otherwise slot c has its own range.
  for (int c = 0; c < kLogChannels; ++c) r.values[c] = Interpolate(ranges_[cc != 0 ? cc - 1 : c], rec.values[c]);
  r.unit1 = Chart->look.channels[cc != 0 ? cc - 1 : 0].unit;
  r.unit2 = r.unit1;
  r.compare = cc != 0 && !compareTimes_.empty() && compareTimes_[0] > 0;
  if (r.compare && size_t(i) < compareTimes_.size()) r.compareTime = compareTimes_[size_t(i)];
  return r;
}

void TLogger::ChartDown(int x, int y) {
  dragX_ = x;
  dragY_ = y;
  if (tariff_) {
    const ChartCursorReading r = ReadingAt(x);
    if (r.valid) tariff_->ChartClicked(r.time);
  }
  ShowChartCursorInfo(Chart, true, mainPath_, ReadingAt(x), NumCh->value(), Chart->look.intervalMs);
  // The cursor goes with the info window: without one it is set to -1, for none.
  Chart->look.cursor = ChartInfoWindow() ? Chart->RecordAt(x) : -1;
  Chart->update();
}

void TLogger::ChartMove(int x, int) {
  if (!ChartInfoWindow()) return;
  ShowChartCursorInfo(Chart, false, mainPath_, ReadingAt(x), NumCh->value(), Chart->look.intervalMs);
  Chart->look.cursor = Chart->RecordAt(x);
  Chart->update();
}

void TLogger::ChartUp(int x, int) {
  if (dragX_ < 0) return;
  // Positive when dragged to the left, towards later times: pressed at 400 and released at 280
  // gives 120, two divisions. A click or a drag to the right leaves the view where it is.
  const int d = dragX_ - x;
  dragX_ = dragY_ = -1;
  if (d >= 1) {
    viewStart_ = DragViewStart(viewStart_, seconds_, d);
    Redraw(false, false);
  }
}

void TLogger::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width(), h = height();
  // At 975 by 682 the chart gets 955 by 524 and the panel starts at 534. The minimum of 100 keeps
  // both sizes positive in a tiny window.
  const int chartW = std::max(100, w - 20), chartH = std::max(100, h - kPanelHeight - 40);
  Chart->setGeometry(0, 0, chartW, chartH);
  PanelScroll->setGeometry(0, chartH + 10, w - 20, kPanelHeight);
  PlaceChartBoxes();
}

void TLogger::PlaceChartBoxes() {
  const int chartW = Chart->width(), chartH = Chart->height();
  // The day box sits in the bottom corner, left of the first time label,
  // which starts half a label's width left of the plot: the left scale's
  // column is made wide enough for both.
  Day->move(4, chartH - 20 - Day->height() / 2);
  const QFontMetrics fm(Chart->look.font);
  // Must be set before TrendPlotArea is asked below, since the look is its input and the other
  // boxes are placed from the plot it returns.
  Chart->look.leftScaleWidth = Day->x() + Day->width() + 4 + (fm.horizontalAdvance("00:00:00") + 6) / 2;
  const QRect plot = TrendPlotArea(QRectF(Chart->rect()), Chart->look).toAlignedRect();
  // The integral and its unit start inside the plot, right of the scale's
  // texts; the zoom ends inside it, left of the percentages.
  const int row = std::max(Chart->y() + 20, plot.top() + 2);
  Zoom->move(std::min(chartW - 100, plot.right() - 3 - Zoom->width()), row);
  ZoomLabel->adjustSize();
  ZoomLabel->move(Zoom->x() - 10 - ZoomLabel->width(), row + 4);
  Integral->move(plot.left() + 6, row);
  LIntegral->setMinimumWidth(80);
  LIntegral->move(Integral->x() + Integral->width() + 6, row + 4);
  // The boxes are siblings of the chart, not its children, and have to be raised to lie over it.
  for (QWidget* c : {static_cast<QWidget*>(Day), static_cast<QWidget*>(Zoom), static_cast<QWidget*>(ZoomLabel),
                     static_cast<QWidget*>(Integral), static_cast<QWidget*>(LIntegral)})
    c->raise();
}

TLogger* OpenLogger(Gadget& gadget) {
  Gadget* g = LiveGadget(&gadget);
  if (!g || g->kind != gkGraph) return nullptr;
  // The window deletes itself on closing, so callers must not delete it or rely on the pointer
  // afterwards.
  return new TLogger(DialogHomeWindow(), *g);
}

std::vector<TLogger*> LoggersOf(const Gadget* gadget) {
  std::vector<TLogger*> out;
  // The null test keeps windows without a gadget from matching a null argument.
  for (TLogger* w : g_loggers)
    if (gadget && w->BoundGadget() == gadget) out.push_back(w);
  return out;
}

// Enters the chart windows in the program's hooks. It can be called again: the quit connection is
// made once, and later calls merely set the hooks anew.
void InstallChartWindows(QWidget* mainWindow) {
  // A job still running when the program ends stops and is waited for.
  static bool stopsAtQuit = false;
  if (QCoreApplication* app = QCoreApplication::instance(); app && !stopsAtQuit) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TLogger::StopJob(); });
    stopsAtQuit = true;
  }
  GadgetWindows().logger = [](Gadget& g) { OpenLogger(g); };
  GadgetWindows().annotate = [mainWindow](Gadget&, const std::string& log) { OpenAnnotateForm(mainWindow, log); };
  GadgetMouse().chartCursorInfo = [](Gadget& g) { ShowGraphCursorInfo(g); };
  GadgetMouse().trendCursorMoved = [](Gadget& g, double) { GraphCursorMoved(g); };
  GadgetMouse().chartPointInfo = [](Gadget& g, int mode, int x, int y) { ShowGraphPointInfo(g, mode, x, y); };
  ConfigServices().closeChartInfo = [] { CloseChartInfo(); };
  ConfigServices().clearAnnotations = [] { ClearAnnotations(); };
  // A second call must not store this handler as its own predecessor, or it would call itself
  // without end.
  if (GadgetEnv().gadgetDestroyed != LoggerGadgetDestroyed) {
    g_previousDestroyed = GadgetEnv().gadgetDestroyed;
    GadgetEnv().gadgetDestroyed = LoggerGadgetDestroyed;
  }
}
