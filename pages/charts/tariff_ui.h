// The tariff calculator window: prices the energy of a chart's records (a
// Graph instrument's chart, or another window's chart) or the units of a
// bill under a tariff, finds the cheapest tariff of a folder and exports the
// tariff as script constants. One exists in the whole program.
#pragma once
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/direction.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/charts/tariff.h"

class Gadget;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class TrendChart;

// What the window reads of the chart it prices.
struct TariffChartView {
  uint32_t colour[kLogChannels] = {};
  bool visible[kLogChannels] = {};
  TariffScale scale;  // channel 1's range
  bool empty = true;
  double first = 0, last = 0;  // times of the chart's first and last record
};
struct TariffChartSource {
  // False: the chart has gone (the window then closes).
  std::function<bool(TariffChartView& view)> view;
  // The samples to price from start to end, ticked channels summed.
  std::function<std::vector<TariffSample>(double start, double end, const TariffScale& scale,
                                          const bool include[kLogChannels])>
      samples;
};

class TTariff : public QDialog {
  Q_OBJECT
 public:
  // Use OpenTariff or OpenTariffOnChart: they refuse a second window.
  TTariff(QWidget* owner, TariffChartSource chart);
  ~TTariff() override;

  QComboBox* TariffFile = nullptr;
  QPushButton* Browse = nullptr;
  QPushButton* Load = nullptr;
  QPushButton* Save = nullptr;
  QPushButton* Export = nullptr;
  QGroupBox* Bands = nullptr;
  QComboBox* NightStart = nullptr;
  QComboBox* NightEnd = nullptr;
  QComboBox* OffPeakStart = nullptr;
  QComboBox* OffPeakEnd = nullptr;
  QLineEdit* NightCost = nullptr;
  QLineEdit* OffPeakCost = nullptr;
  QLineEdit* DayCost = nullptr;
  QCheckBox* Weekends = nullptr;
  QLineEdit* Primary = nullptr;
  QLineEdit* NumPrimary = nullptr;
  QLineEdit* Standing = nullptr;
  QLineEdit* CarbonLevy = nullptr;
  QLabel* LCarbonLevy = nullptr;
  QLineEdit* VAT = nullptr;
  QLineEdit* Units = nullptr;
  QGroupBox* Costs = nullptr;
  QLabel* LUnits = nullptr;
  QLineEdit* TotalNightUnits = nullptr;
  QLineEdit* TotalNightCost = nullptr;
  QLineEdit* TotalOffPeakUnits = nullptr;
  QLineEdit* TotalOffPeakCost = nullptr;
  QLineEdit* TotalDayUnits = nullptr;
  QLineEdit* TotalDayCost = nullptr;
  QLineEdit* cPrimary = nullptr;
  QLineEdit* cStanding = nullptr;
  QLineEdit* cCarbonLevy = nullptr;
  QLineEdit* cVAT = nullptr;
  QLabel* LGrandTotalUnits = nullptr;
  QLineEdit* GrandTotalUnits = nullptr;
  QLineEdit* GrandTotalCost = nullptr;
  QCheckBox* FromBill = nullptr;
  QSpinBox* Months = nullptr;
  QPushButton* CalcButton = nullptr;
  QPushButton* Cheapest = nullptr;
  QPushButton* Close = nullptr;
  QGroupBox* Period = nullptr;
  QDateTimeEdit* Start = nullptr;
  QDateTimeEdit* End = nullptr;
  QRadioButton* StartRadio = nullptr;
  QLabel* LStartClick = nullptr;
  QGroupBox* Plots = nullptr;
  QCheckBox* P[kLogChannels] = {};

  // The tariff as the controls hold it.
  TariffSettings Settings() const;
  void SetSettings(const TariffSettings& settings);
  void LoadSave(Direction direction);
  // Prices the period (or the bill) under the tariff shown; the report text
  // ("" when the band rates sum to 0).
  std::string Calculate();
  // Start and End from the chart's first and last record.
  void PeriodFromChart();
  // A left click on the chart at the cursor's time.
  void ChartClicked(double cursorTime);
  void LoadClick();
  void SaveClick();
  void BrowseClick();
  void ExportClick();
  void CheapestClick();
  void FromBillClick();
  void StartRadioClick();
  void UnitsChange();
  bool Searching() const { return search_ != nullptr; }
  // Run when the window goes: clears the owner's back link to it.
  std::function<void()> unbind;
  // The period as the pickers show it.
  double StartTime() const;
  double EndTime() const;
  void SetStartTime(double t);
  void SetEndTime(double t);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // One builder per group of the window.
  QHBoxLayout* BuildFileRow();
  void BuildBandsGroup();
  void BuildCostsGroup();
  void BuildPeriodGroup();
  void BuildPlotsGroup();
  void StartTimers();
  void Connect();
  void ShowStart();
  void ApplyBillMode(bool reload);
  void SearchStep();
  void ShowResult(const TariffResult& result);
  TariffJob JobOfControls();
  TariffChartSource chart_;
  QPointer<QWidget> owner_;
  std::unique_ptr<CheapestTariffSearch> search_;
  QTimer* searchTimer_ = nullptr;
  QTimer* ownerCheck_ = nullptr;
};

// The one tariff window, or none.
extern QPointer<TTariff> TariffWindow;

// The Graph instrument's "Tariff Tool": a window on its chart, owned by
// the main window, bound to the instrument (its tariff window field) until
// either goes. Shows "Cannot have more than one\nTariff form open" and gives
// none when a window is open already.
TTariff* OpenTariff(Gadget& gadget);
// Another window's chart (the logger's): the window is a child of the owner
// (deleted with it, the owner semi-transparent while it is open) and prices
// the chart's records. The owner keeps the pointer (a QPointer) and calls
// PeriodFromChart and Calculate after each redraw and ChartClicked on a left
// click. None, with the message, when a window is open already.
TTariff* OpenTariffOnChart(QWidget* owner, TrendChart* chart);
// The Graph's chart cursor time at a column of its control; 0 for an empty chart.
double GraphCursorTime(const Gadget& gadget, int x);
// Wires "Tariff Tool" of the instrument menu and the Graph's chart clicks.
void InstallTariffWindow();
