// The tariff calculator's model: an electricity tariff of up to three time
// bands (night, off-peak, the rest of the day) with a standing charge, a
// block of primary units, a carbon levy and VAT; its ".trf" files; the units
// of a chart (or of a bill) per band; the costs and the report text; the
// search for the cheapest tariff of a folder; the export as constants of a
// scaling script.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "pages/charts/chartlog.h"

// Months of 30.4375 days: 12 / 365.25.
constexpr double kTariffMonthsPerDay = 0.03285420944558522;
constexpr double kTariffDaysPerMonth = 30.4375;
constexpr const char* TARIFF_FOLDER = "Tariffs";
constexpr const char* TARIFF_SCRIPT_FILE = "scripts\\Power_Tariff.qsa";

enum TariffBand : int { tbNight = 0, tbOffPeak = 1, tbDay = 2 };

// Minutes of the day; both ends excluded; equal ends never match; start >
// end wraps past midnight.
bool InTariffBand(int minute, int start, int end);
// "%d:%d" of a band time: minutes of the day, hours x 100 + minutes; 0 for
// a text that does not start so.
int TariffMinutes(const std::string& hhmm);
int TariffClock(const std::string& hhmm);
// Whole minutes (truncated) of the time of day of a TDateTime.
int TariffMinuteOfDay(double t);
// Friday or Saturday: the days whose every sample is off-peak when the
// tariff treats weekends so.
bool TariffWeekendDay(double t);

// A tariff as the form's edits hold it (texts, as stored in the file).
struct TariffSettings {
  std::string Units = "kW/h";
  std::string DayCost = "0.00";
  std::string NightStart = "00:00";
  std::string NightEnd = "00:00";
  std::string NightCost = "0.00";
  std::string OffPeakStart = "00:00";
  std::string OffPeakEnd = "00:00";
  std::string OffPeakCost = "0.00";
  bool OffPeakWeekends = false;
  std::string Primary = "0.00";
  std::string NumPrimary = "0";
  std::string Standing = "0.00";
  std::string CarbonLevy = "0.00";
  std::string VAT = "00.0";
  bool operator==(const TariffSettings&) const = default;
};
// Section "Tariff" of the file; a missing file or key gives the defaults.
TariffSettings LoadTariffFile(const std::string& path);
// Writes the keys in file order, TimeSaved first (DateTimeText of now).
bool SaveTariffFile(const std::string& path, const TariffSettings& settings, double now);

// The numbers of a tariff. A rate that is not a number is NaN, so every sum
// it enters carries no usable value.
struct TariffRates {
  double night = 0, offPeak = 0, day = 0;
  double standing = 0, primary = 0, levy = 0, vat = 0;
  int numPrimary = 0;
  double BandSum() const { return night + offPeak + day; }
};
struct TariffBands {
  int nightStart = 0, nightEnd = 0, offPeakStart = 0, offPeakEnd = 0;  // minutes of the day
  bool weekends = false;
};
// The numbers as the form's checks read the texts, without messages: an
// empty text is 0, a non-number NaN, the rest clamped to 0..1000 (VAT
// 0..50); NumPrimary 0..1000000, truncated, the middle of the range when it
// is not a number.
TariffRates TariffRatesOf(const TariffSettings& settings);
TariffBands TariffBandsOf(const TariffSettings& settings);
// Which band a sample at the time falls in.
TariffBand TariffBandAt(double t, const TariffBands& bands);

// One chart sample in engineering units: a value per hour at a time.
struct TariffSample {
  double time = 0;
  double value = 0;
};
// Channel 1's range, which scales every channel of the chart.
struct TariffScale {
  double digitalFrom = 0, digitalTo = 1000, valueFrom = 0, valueTo = 1;
};
// The value of a chart record: the ticked channels with a non-zero value
// (a channel that was not recorded, above 1000, counts as none), summed
// over channel 1's range. include[c] ticks channel c + 1.
double TariffValueOf(const LogRecord& record, const TariffScale& scale, const bool include[kLogChannels]);
std::vector<TariffSample> TariffSamplesOf(const std::deque<LogRecord>& records, const TariffScale& scale,
                                          const bool include[kLogChannels]);
std::vector<TariffSample> TariffSamplesOf(const std::vector<LogRecord>& records, const TariffScale& scale,
                                          const bool include[kLogChannels]);
// The samples of an instrument's chart log (LogFile and LogCycle of a
// Graph) from start to end: the records dated in the period with the last
// one before it, read from each period's log, or from its zip archive once
// the log has been packed. Records come in file order.
std::vector<TariffSample> ReadTariffLogSamples(const std::string& logFile, int cycle, double start, double end,
                                               const TariffScale& scale, const bool include[kLogChannels]);

// Units per band over a period and its length in days.
struct TariffUsage {
  double units[3] = {0, 0, 0};
  double days = 0;
  double start = 0, end = 0;  // the period used (chart mode)
};
// Chart mode: the period is swapped when start is later; a start outside
// the samples becomes the first sample's time, an end not after the start
// or outside them the last one's; each sample after the first adds value x
// 24 x the days since the one before to its band, from the start up to the
// end. Samples are in time order. No samples: zero units over start..end.
TariffUsage ChartTariffUsage(const std::vector<TariffSample>& samples, const TariffBands& bands, double start,
                             double end);
// Bill mode: months of 30.4375 days and the units read off the bill.
TariffUsage BillTariffUsage(int months, const double units[3]);

struct TariffCosts {
  double band[3] = {0, 0, 0};
  double energy = 0, levy = 0, standing = 0, primary = 0, vat = 0;
  double totalUnits = 0, total = 0;
};
TariffCosts CostTariff(const TariffUsage& usage, const TariffRates& rates);
// "%.2f".
std::string TariffMoney(double value);
// The report of one calculation under the tariff file's name; empty when
// the three band rates sum to 0.
std::string TariffReport(const std::string& tariffFile, const TariffUsage& usage, const TariffRates& rates,
                         const TariffCosts& costs);

// What a calculation prices: a bill, or chart samples over a period.
struct TariffJob {
  bool bill = false;
  int months = 3;
  double billUnits[3] = {0, 0, 0};
  std::vector<TariffSample> samples;
  double start = 0, end = 0;
};
struct TariffResult {
  TariffUsage usage;
  TariffRates rates;
  TariffCosts costs;
  std::string report;
};
TariffResult CalculateTariff(const std::string& tariffFile, const TariffSettings& settings, const TariffJob& job);
// A total that may be the cheapest: a report (band rates not all 0) and a
// finite total, compared as its "%.2f" text reads.
bool TariffCanBeCheapest(const TariffResult& result, double& total);

// "Find Cheapest" in steps, one tariff file each, so the caller's tick goes
// on: every ".trf" of the tariff file's folder (in name order) priced on the
// same job; the reports collected; the cheapest named at the end; the
// report written to "Report.txt" in that folder.
class CheapestTariffSearch {
 public:
  CheapestTariffSearch(const std::string& tariffFile, TariffJob job);
  // Prices the next file; false once every file is done and the report
  // written (then nothing more happens).
  bool Step();
  bool Done() const { return done_; }
  const std::string& Folder() const { return folder_; }    // "" or "folder\"
  const std::string& Current() const { return current_; }  // the file priced last
  const std::string& BestFile() const { return best_; }    // "" when none
  double BestCost() const { return bestCost_; }
  const std::string& Report() const { return report_; }
  std::string ReportPath() const { return folder_ + "Report.txt"; }
  bool ReportWritten() const { return written_; }
  size_t FileCount() const { return files_.size(); }
  const TariffResult& LastResult() const { return last_; }  // of Current()

 private:
  TariffJob job_;
  std::string folder_;
  std::vector<std::string> files_;
  size_t next_ = 0;
  std::string current_, best_, report_;
  TariffResult last_;
  double bestCost_ = 1.7e308;
  bool done_ = false, written_ = false;
};

// The scaling script source of the tariff's constants (lines end CR LF).
std::string TariffScriptText(const std::string& tariffFile, const TariffSettings& settings);
// Writes it to "scripts\Power_Tariff.qsa" (folders made); on failure the
// message to show.
bool ExportTariffScript(const std::string& tariffFile, const TariffSettings& settings, std::string& failure);
