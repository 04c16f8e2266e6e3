// The chart logger window (TLogger): a Graph instrument's chart log over any
// stretch of its history, with zoom, a second log compared, fill,
// histogram, integral, CSV exports, capture and the packing of finished
// logs. Several may be open; each is bound to one instrument at a time and
// unbinds when the instrument is deleted. Main thread only.
#pragma once
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "pages/charts/chartlogger.h"
#include "pages/instruments/gadgetlist.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QScrollArea;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TrendChart;
class TTariff;

class TLogger : public QWidget {
  Q_OBJECT
 public:
  TLogger(QWidget* owner, Gadget& gadget);
  ~TLogger() override;

  TrendChart* Chart = nullptr;
  QLineEdit* Day = nullptr;
  QLineEdit* Integral = nullptr;
  QLabel* LIntegral = nullptr;
  QSpinBox* Zoom = nullptr;
  QLabel* ZoomLabel = nullptr;
  QGroupBox* Panel = nullptr;
  QScrollArea* PanelScroll = nullptr;  // holds the panel
  QLineEdit* LogFile = nullptr;
  QPushButton* LBrowse = nullptr;
  QPushButton* ZipL = nullptr;
  QLineEdit* CompareLogFile = nullptr;
  QPushButton* CBrowse = nullptr;
  QPushButton* ZipC = nullptr;
  QPushButton* Capture = nullptr;
  QCheckBox* Histo = nullptr;
  QSpinBox* Fill = nullptr;
  QSpinBox* CompareChannel = nullptr;
  QSpinBox* NumCh = nullptr;
  QComboBox* DivTime = nullptr;
  QPushButton* ExcelChart = nullptr;
  QPushButton* ExcelLog = nullptr;
  QPushButton* TariffButton = nullptr;
  QPushButton* Snap = nullptr;
  QPushButton* Refresh = nullptr;
  QPushButton* Close = nullptr;

  void BindToGadget(Gadget& gadget);
  // The instrument is going: keep showing the log, bound to nothing.
  void Unbind();
  Gadget* BoundGadget() const { return ValidateGadget(gadget_); }
  // Held for this address, live or not (the instrument being destroyed).
  bool BoundTo(const Gadget* g) const { return g && gadget_.gadget == g; }
  void Redraw(bool resetChannels, bool snap);
  void SyncFileNames();
  void DivTimeChange();
  void ZoomChange();
  void ChooseMainLog(bool browse);
  void ChooseCompareLog(bool browse);
  void ZipClick(bool compare);
  // The exports and the capture; each gives the file written ("" on failure,
  // the message shown) and opens it with the desktop's program.
  std::string ExcelLogClick();
  std::string ExcelChartClick();
  std::string CaptureClick();
  void TariffButtonClick();
  // The chart mouse (chart coordinates).
  void ChartDown(int x, int y);
  void ChartMove(int x, int y);
  void ChartUp(int x, int y);

  double ViewStart() const { return viewStart_; }
  int SecondsPerDivision() const { return seconds_; }
  const std::vector<double>& CompareTimes() const { return compareTimes_; }

  // How finished files are opened (tests replace it): browser true for the picture.
  static std::function<bool(const std::string& path, bool browser)> Opener;
  // The desktop's viewer; where none opens the file (headless, none
  // installed), a message says where it was written.
  static bool ViewOrSayWhere(const std::string& path, bool browser);

  // Long file work (packing, unpacking, the exports) runs on a thread of its
  // own, one job at a time for all logger windows, so polling, the events
  // and the logs go on meanwhile. The work gets the stop flag and gives back
  // what the main thread does with its result (the window, or none when it
  // has closed). While a job runs every window says so and a second is
  // refused with a box.
  using JobFinish = std::function<void(TLogger* window)>;
  using JobWork = std::function<JobFinish(const std::atomic<bool>& stop)>;
  bool StartJob(const std::string& what, JobWork work);
  static bool JobRunning();
  static std::string JobText();  // what the running job does; "" when none
  // Stops a running job and waits for its thread (the program is closing).
  static void StopJob();
  // The busy text and the buttons that start jobs, as the job state is.
  void ShowJobState();
  QLabel* Busy = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The day, integral and zoom boxes over the chart, clear of its scales
  // and time labels.
  void PlaceChartBoxes();
  ChartCursorReading ReadingAt(int x) const;
  void RefreshTariff();
  QPointer<TTariff> tariff_;  // the tariff window on this chart, if open
  void ApplyChannelLook();
  GadgetRef gadget_;
  std::string title_;
  std::string mainPath_, comparePath_, mainRead_;
  int logCycle_ = 9;
  int seconds_ = 10;
  double viewStart_ = 0.0;
  int dragX_ = -1, dragY_ = -1;
  bool ready_ = false;
  bool compared_ = false;
  std::vector<double> compareTimes_;
  // Of the bound instrument, kept so an unbound window still exports.
  std::vector<std::string> labels_;
  ScaleRange ranges_[kLogChannels];
  uint32_t colours_[kLogChannels] = {};
  int numPorts_ = 1;
};

// Opens a new logger window on the Graph instrument.
TLogger* OpenLogger(Gadget& gadget);
// Every logger window bound to the instrument.
std::vector<TLogger*> LoggersOf(const Gadget* gadget);

// The instrument menu's Logger Tool and Annotate Log, the main window's
// Annotate button, the chart read-outs of the page and the steps of a page
// change and a configuration close, installed once at start-up.
void InstallChartWindows(QWidget* mainWindow);
