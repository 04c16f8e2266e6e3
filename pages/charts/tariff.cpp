/*
 * Prices electricity use under a tariff held as text settings. Use comes either from logged
 * samples, which are split by clock time into night, off-peak and day units, or from the units of
 * a bill; both become a TariffUsage that is multiplied by the checked rates into costs and a text
 * report. Log samples are read from period files, plain or zipped, over a span of times counted in
 * days. The cheapest search runs the same calculation over the tariff files of one folder, one
 * file per Step call. Settings can also be saved, loaded and exported as script constants.
 */
#include "pages/charts/tariff.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "base/text/datetime.h"
#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"

namespace {

// The format must take exactly one double. The buffer has room for the largest double printed with
// two decimals, about 313 characters.
std::string Fmt(const char* format, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Both fields are zeroed first because the callers ignore the result: "7" gives 7 and 0, and empty
// text gives 0 and 0. There is no range check, so hours above 23 pass through.
bool ParseClock(const std::string& text, int& hours, int& minutes) {
  hours = minutes = 0;
  return std::sscanf(text.c_str(), "%d:%d", &hours, &minutes) == 2;
}

// The form's real-number check, silently.
double CheckedRate(const std::string& text, double maximum) {
  // NaN is passed on rather than turned into a rate of zero, so a tariff with an unreadable rate
  // does not look cheap; TariffCanBeCheapest later rejects a total that is not finite.
  const double v = ParseNumber(text);
  if (std::isnan(v)) return v;
  return std::clamp(v, 0.0, maximum);
}

// NaN gives the middle of the range, so 0 to 1000000 yields 500000. Other values lose their
// fraction and are clamped while still double, since converting an out-of-range double to int is
// undefined.
int CheckedInt(const std::string& text, int lowest, int highest) {
  const double v = ParseNumber(text);
  if (std::isnan(v)) return lowest + (highest - lowest) / 2;
  return int(std::clamp(std::trunc(v), double(lowest), double(highest)));
}

// One body for both containers that the TariffSamplesOf overloads accept; order and count of the
// records are kept.
template <class Records>
std::vector<TariffSample> SamplesOf(const Records& records, const TariffScale& scale,
                                    const bool include[kLogChannels]) {
  std::vector<TariffSample> out;
  out.reserve(records.size());
  for (const LogRecord& r : records) out.push_back({r.time, TariffValueOf(r, scale, include)});
  return out;
}

// Every record of one log file, undecoded values kept (1001: not recorded);
// before is the last one ahead of start.
void ReadLogInto(const std::string& path, double start, double end, const TariffScale& scale,
                 const bool include[kLogChannels], std::vector<TariffSample>& out,
                 std::optional<TariffSample>& before) {
  // Held until return, so the whole file is read under the log file lock.
  LogFileLockGuard lock;
  FILE* f = OpenFileCreatingDirs(path, "rb");
  if (!f) return;
  uint8_t bytes[kLogRecordSize];
  // A short read ends the loop, so an incomplete record at the end of the file is dropped.
  while (std::fread(bytes, 1, kLogRecordSize, f) == size_t(kLogRecordSize)) {
    const LogRecord r = DecodeLogRecord(bytes);
    if (!std::isfinite(r.time)) continue;
    if (r.time < start) {
      // Overwritten by each earlier record. As the caller passes the same variable for file after
      // file, it ends as the last such record in reading order.
      before = TariffSample{r.time, TariffValueOf(r, scale, include)};
    } else if (r.time <= end) {
      out.push_back({r.time, TariffValueOf(r, scale, include)});
    }
  }
  std::fclose(f);
}

}  // namespace

// Minutes of the day, with both end minutes outside the band. Equal ends mean no band at all. A
// start after the end wraps past midnight: for 1410 to 450, minute 1430 passes the first test and
// minute 100 the second.
bool InTariffBand(int minute, int start, int end) {
  if (start == end) return false;
  if (start < end) return minute > start && minute < end;
  return minute > start || minute < end;
}

// Minutes since midnight, the form InTariffBand compares: "7:30" gives 7 * 60 + 30 = 450.
int TariffMinutes(const std::string& hhmm) {
  int h, m;
  ParseClock(hhmm, h, m);
  return h * 60 + m;
}

// Hours times 100 plus minutes, the form the exported script uses: "19:30" gives 1930. Not to be
// mixed with TariffMinutes, which gives 1170 for the same text.
int TariffClock(const std::string& hhmm) {
  int h, m;
  ParseClock(hhmm, h, m);
  return h * 100 + m;
}

// Seconds are dropped, so 07:30:59 still counts as minute 450.
int TariffMinuteOfDay(double t) {
  const DateTimeParts p = DecodeDateTime(t);
  return p.hour * 60 + p.minute;
}

bool TariffWeekendDay(double t) {
  const int day = DayIndex(t);
  return day == 5 || day == 6;
}

// Values stay as text here and are only checked in TariffRatesOf and TariffBandsOf. A file that
// cannot be opened gives the default settings, and each text key's default is the value already in
// s.
TariffSettings LoadTariffFile(const std::string& path) {
  TariffSettings s;
  Db db(path, Direction::Load);
  if (db.OpenFailed()) return s;
  db.SelectSection("Tariff");
  s.Units = db.GetValue("Units", s.Units);
  s.DayCost = db.GetValue("DayCost", s.DayCost);
  s.NightStart = db.GetValue("NightStart", s.NightStart);
  s.NightEnd = db.GetValue("NightEnd", s.NightEnd);
  s.NightCost = db.GetValue("NightCost", s.NightCost);
  s.OffPeakStart = db.GetValue("OffPeakStart", s.OffPeakStart);
  s.OffPeakEnd = db.GetValue("OffPeakEnd", s.OffPeakEnd);
  s.OffPeakCost = db.GetValue("OffPeakCost", s.OffPeakCost);
  s.OffPeakWeekends = db.GetBool("OffPeakWeekends", false);
  s.Primary = db.GetValue("Primary", s.Primary);
  s.NumPrimary = db.GetValue("NumPrimary", s.NumPrimary);
  s.Standing = db.GetValue("Standing", s.Standing);
  s.CarbonLevy = db.GetValue("CarbonLevy", s.CarbonLevy);
  s.VAT = db.GetValue("VAT", s.VAT);
  return s;
}

bool SaveTariffFile(const std::string& path, const TariffSettings& s, double now) {
  Db db(path, Direction::Save);
  if (db.OpenFailed()) return false;
  db.SelectSection("Tariff");
  // Written for information only; LoadTariffFile does not read it back.
  db.PutValue("TimeSaved", DateTimeText(now));
  db.PutValue("Units", s.Units);
  db.PutValue("DayCost", s.DayCost);
  db.PutValue("NightStart", s.NightStart);
  db.PutValue("NightEnd", s.NightEnd);
  db.PutValue("NightCost", s.NightCost);
  db.PutValue("OffPeakStart", s.OffPeakStart);
  db.PutValue("OffPeakEnd", s.OffPeakEnd);
  db.PutValue("OffPeakCost", s.OffPeakCost);
  db.PutBool("OffPeakWeekends", s.OffPeakWeekends);
  db.PutValue("Primary", s.Primary);
  db.PutValue("NumPrimary", s.NumPrimary);
  db.PutValue("Standing", s.Standing);
  db.PutValue("CarbonLevy", s.CarbonLevy);
  db.PutValue("VAT", s.VAT);
  // The flush comes before WriteOk so that the result covers the data actually written.
  db.Flush(true);
  return db.WriteOk();
}

// Turns the text into numbers within limits: rates 0 to 1000, VAT 0 to 50 percent. A rate that is
// not a number stays NaN and carries through into the costs.
TariffRates TariffRatesOf(const TariffSettings& s) {
  TariffRates r;
  r.night = CheckedRate(s.NightCost, 1000);
  r.offPeak = CheckedRate(s.OffPeakCost, 1000);
  r.day = CheckedRate(s.DayCost, 1000);
  r.standing = CheckedRate(s.Standing, 1000);
  r.primary = CheckedRate(s.Primary, 1000);
  r.levy = CheckedRate(s.CarbonLevy, 1000);
  r.vat = CheckedRate(s.VAT, 50);
  r.numPrimary = CheckedInt(s.NumPrimary, 0, 1000000);
  return r;
}

TariffBands TariffBandsOf(const TariffSettings& s) {
  TariffBands b;
  b.nightStart = TariffMinutes(s.NightStart);
  b.nightEnd = TariffMinutes(s.NightEnd);
  b.offPeakStart = TariffMinutes(s.OffPeakStart);
  b.offPeakEnd = TariffMinutes(s.OffPeakEnd);
  b.weekends = s.OffPeakWeekends;
  return b;
}

// Off-peak is tested first, so it wins where it overlaps the night band. With weekends set, a
// weekend day is off-peak for all its hours. Whatever neither band claims is day.
TariffBand TariffBandAt(double t, const TariffBands& b) {
  const int minute = TariffMinuteOfDay(t);
  if ((b.weekends && TariffWeekendDay(t)) || InTariffBand(minute, b.offPeakStart, b.offPeakEnd)) return tbOffPeak;
  if (InTariffBand(minute, b.nightStart, b.nightEnd)) return tbNight;
  return tbDay;
}

// Adds up the included channels' digital values above digitalFrom and scales the sum once, so
// valueFrom is added once and not per channel. With digital 0 to 1000 and value 0 to 10, channels
// at 200 and 300 give 500 * 10 / 1000 = 5. With no usable channel the result is valueFrom.
double TariffValueOf(const LogRecord& r, const TariffScale& s, const bool include[kLogChannels]) {
  double sum = 0;
  for (int c = 0; c < kLogChannels; ++c) {
    const int v = r.values[c];
    // A skipped channel must not subtract digitalFrom either, or it would pull the sum down.
    if (!include[c] || v == 0 || v > 1000) continue;
    sum += v - s.digitalFrom;
  }
  return sum * (s.valueTo - s.valueFrom) / (s.digitalTo - s.digitalFrom) + s.valueFrom;
}

std::vector<TariffSample> TariffSamplesOf(const std::deque<LogRecord>& records, const TariffScale& scale,
                                          const bool include[kLogChannels]) {
  return SamplesOf(records, scale, include);
}

std::vector<TariffSample> TariffSamplesOf(const std::vector<LogRecord>& records, const TariffScale& scale,
                                          const bool include[kLogChannels]) {
  return SamplesOf(records, scale, include);
}

// Collects the samples from start to end, in either order, plus the last one before start if
// found. An empty name or a time that is not finite gives an empty result.
std::vector<TariffSample> ReadTariffLogSamples(const std::string& logFile, int cycle, double start, double end,
                                               const TariffScale& scale, const bool include[kLogChannels]) {
  std::vector<TariffSample> out;
  if (logFile.empty() || !std::isfinite(start) || !std::isfinite(end)) return out;
  if (start > end) std::swap(start, end);
  // The period files in time order: one name per day of the period (a
  // weekly or monthly log gives the same name for many days).
  std::vector<std::string> names;
  // Guards against reading a file twice, which would count its units twice; the vector beside it
  // keeps the time order.
  std::set<std::string> seen;
  const double first = std::floor(start), last = std::floor(end);
  // A cycle outside 0 to 3 is treated as 0.
  const int cycleKind = cycle >= 0 && cycle <= 3 ? cycle : 0;
  for (double day = first; day <= last && names.size() < 100000; day += 1.0) {
    // Asks for noon, so that rounding of the time cannot land on a neighbouring day.
    const std::string name = PeriodFileName(logFile, cycleKind, day + 0.5);
    if (seen.insert(name).second) names.push_back(name);
    // Without a cycle the name does not depend on the day, so one file is enough.
    if (cycleKind == kLogCycleNone) break;
  }
  // The folder is listed once: a long period names many days without a log.
  std::set<std::string> present;
  if (!names.empty()) {
    const std::string folder = FileDirectory(names.front());
    const std::string pattern = folder.empty() ? std::string("*") : folder + "\\*";
    FindState state;
    for (bool more = FindFiles(state, pattern); more; more = FindFiles(state, pattern))
      if (!state.isFolder) present.insert(LowerCase(state.name));
    CloseFind(state);
  }
  // Compares lower-case names without their folder, matching how present was filled.
  const auto exists = [&present](const std::string& path) { return present.count(LowerCase(FileNameOnly(path))) != 0; };
  std::optional<TariffSample> before;
  for (const std::string& name : names) {
    if (!exists(name) && !exists(LogArchiveName(name))) continue;
    // The plain log is preferred; its archive is only unpacked when the plain file is absent, so
    // the same records are not read from both.
    if (FileExistsApp(name)) {
      ReadLogInto(name, start, end, scale, include, out, before);
      continue;
    }
    const std::string archive = LogArchiveName(name);
    if (!FileExistsApp(archive)) continue;
    const std::string unpacked = UnpackZippedLog(archive);
    if (unpacked.empty()) {
      LogSystem("Tariff: cannot read the zipped log " + archive);
      continue;
    }
    ReadLogInto(unpacked, start, end, scale, include, out, before);
    // The unpacked copy is only needed for this read.
    DeleteFileForced(unpacked);
  }
  // A log may be appended out of order across a clock change: price it in
  // time order.
  std::stable_sort(out.begin(), out.end(),
                   [](const TariffSample& a, const TariffSample& b) { return a.time < b.time; });
  // Placed after the sort so that it stays in front. It gives the first sample inside the period
  // an earlier time to measure its interval from, and adds no units of its own.
  if (before) out.insert(out.begin(), *before);
  return out;
}

// Each sample's value is taken to hold since the sample before it, and the whole interval goes to
// the band at its later end. Samples must be in time order. With no samples the units are zero but
// the days still count, so a standing charge remains.
TariffUsage ChartTariffUsage(const std::vector<TariffSample>& samples, const TariffBands& bands, double start,
                             double end) {
  TariffUsage u;
  if (start > end) std::swap(start, end);
  if (!samples.empty()) {
    const double first = samples.front().time, last = samples.back().time;
    // Limits outside the samples move to the first or last one. For samples from 10.0 to 12.0,
    // asking for 9 to 11 gives 10 to 11, and asking for 13 to 14 gives the full 10 to 12.
    if (start < first || start > last) start = first;
    if (end <= start || end < first || end > last) end = last;
  }
  u.start = start;
  u.end = end;
  u.days = end - start;
  for (size_t i = 1; i < samples.size(); ++i) {
    const TariffSample& s = samples[i];
    if (s.time > end) break;
    const double dt = s.time - samples[i - 1].time;
    if (s.time < start) continue;
    // Times are in days, so 24 * dt is hours: a value of 2 held for 0.25 day adds 2 * 24 * 0.25 =
    // 12 units.
    u.units[TariffBandAt(s.time, bands)] += s.value * 24 * dt;
  }
  return u;
}

// The units come already split into bands, indexed as TariffBand; only the length of the period is
// worked out.
TariffUsage BillTariffUsage(int months, const double units[3]) {
  TariffUsage u;
  u.days = months * kTariffDaysPerMonth;
  for (int i = 0; i < 3; ++i) u.units[i] = units[i];
  return u;
}

TariffCosts CostTariff(const TariffUsage& u, const TariffRates& r) {
  TariffCosts c;
  c.band[tbNight] = u.units[tbNight] * r.night;
  c.band[tbOffPeak] = u.units[tbOffPeak] * r.offPeak;
  c.band[tbDay] = u.units[tbDay] * r.day;
  c.totalUnits = u.units[0] + u.units[1] + u.units[2];
  c.energy = c.band[0] + c.band[1] + c.band[2];
  c.levy = c.totalUnits * r.levy;
  // The standing rate is per month, so the days are converted to months first.
  c.standing = u.days * r.standing * kTariffMonthsPerDay;
  // The primary units are already in the energy at the day rate, so only the difference is added:
  // 100 units a month at 0.15 against a day rate of 0.10 add 5 a month. A zero primary rate means
  // no such charge; without the test it would give a negative one.
  c.primary = r.primary == 0 ? 0 : r.numPrimary * (r.primary - r.day) * u.days * kTariffMonthsPerDay;
  c.vat = c.energy * r.vat * 0.01;
  c.total = c.energy + c.levy + c.standing + c.primary + c.vat;
  return c;
}

std::string TariffMoney(double value) { return Fmt("%.2f", value); }

// An empty report marks a tariff whose band rates sum to zero, such as a file with no prices. The
// search relies on this to leave it out.
std::string TariffReport(const std::string& tariffFile, const TariffUsage& u, const TariffRates& r,
                         const TariffCosts& c) {
  if (r.BandSum() == 0) return "";
  char buf[4096];
  // The TariffMoney strings are temporaries that live until this statement ends, so their c_str
  // pointers must not be kept beyond it.
  std::snprintf(buf, sizeof buf,
                "Tariff:          %s\r\nDay units:       %f @ %f = %s\r\nNight units:     %f @ %f = %s\r\n"
                "Offpeak units:   %f @ %f = %s\r\nPrimary Charge:  %s\r\nStanding Charge: %s\r\n"
                "Carbon levy:     %s\r\nVAT:             %s\r\nTotal:           %s\r\n\r\n\r\n",
                tariffFile.c_str(), u.units[tbDay], r.day, TariffMoney(c.band[tbDay]).c_str(), u.units[tbNight],
                r.night, TariffMoney(c.band[tbNight]).c_str(), u.units[tbOffPeak], r.offPeak,
                TariffMoney(c.band[tbOffPeak]).c_str(), TariffMoney(c.primary).c_str(), TariffMoney(c.standing).c_str(),
                TariffMoney(c.levy).c_str(), TariffMoney(c.vat).c_str(), TariffMoney(c.total).c_str());
  return buf;
}

// The one path from settings to report, shared by a single tariff and the search. A bill ignores
// the clock bands, as its units are already split.
TariffResult CalculateTariff(const std::string& tariffFile, const TariffSettings& settings, const TariffJob& job) {
  TariffResult res;
  res.rates = TariffRatesOf(settings);
  res.usage = job.bill ? BillTariffUsage(job.months, job.billUnits)
                       : ChartTariffUsage(job.samples, TariffBandsOf(settings), job.start, job.end);
  res.costs = CostTariff(res.usage, res.rates);
  res.report = TariffReport(tariffFile, res.usage, res.rates, res.costs);
  return res;
}

bool TariffCanBeCheapest(const TariffResult& result, double& total) {
  if (result.report.empty() || !std::isfinite(result.costs.total)) return false;
  // Compares the amount as printed: 12.341 and 12.344 both become 12.34 and count as equal.
  total = ParseNumber(TariffMoney(result.costs.total));
  return std::isfinite(total);
}

// Takes the list of .trf names once, so files added later are not priced. The job is kept by the
// search and used for each tariff, so all are compared on the same use.
CheapestTariffSearch::CheapestTariffSearch(const std::string& tariffFile, TariffJob job) : job_(std::move(job)) {
  const std::string rel = RelativePath(FileDirectory(AbsolutePath(tariffFile)));
  // In the current folder the prefix stays empty, as a lone backslash would point to the root.
  folder_ = rel.empty() ? std::string() : rel + "\\";
  FindState state;
  const std::string pattern = folder_ + "*.trf";
  for (bool more = FindFiles(state, pattern); more; more = FindFiles(state, pattern)) {
    if (state.name == "." || state.name == ".." || state.isFolder) continue;
    files_.push_back(state.name);
  }
  CloseFind(state);
}

// Prices one file per call and returns true; the call after the last file finishes the report,
// writes it and returns false. Three files thus take four calls, and further calls do nothing.
bool CheapestTariffSearch::Step() {
  if (done_) return false;
  if (next_ < files_.size()) {
    current_ = folder_ + files_[next_++];
    last_ = CalculateTariff(current_, LoadTariffFile(current_), job_);
    const TariffResult& r = last_;
    double total = 0;
    if (!r.report.empty()) report_ += r.report;
    // Strictly less, so the first of several equal tariffs stays the best.
    if (TariffCanBeCheapest(r, total) && total < bestCost_) {
      bestCost_ = total;
      best_ = current_;
    }
    return true;
  }
  // If the best tariff was also the last one priced, its block already ends the report and is not
  // repeated.
  if (!best_.empty() && best_ != current_) {
    report_ += "\r\n\r\n\r\nThe lowest cost tariff is:=\r\n\r\n";
    report_ += CalculateTariff(best_, LoadTariffFile(best_), job_).report;
  }
  report_ += "\r\n\r\n\r\n";
  written_ = WriteBufferToFile(report_.data(), ReportPath(), long(report_.size()), "wb");
  if (!written_) LogSystem("Tariff: cannot write " + ReportPath());
  // Set even if the write failed, so it is not retried; written_ holds the outcome.
  done_ = true;
  return false;
}

// Clock times are written as hours * 100 + minutes. Rates come straight from ParseNumber, without
// the limits that TariffRatesOf applies.
std::string TariffScriptText(const std::string& tariffFile, const TariffSettings& s) {
  char buf[4096];
  std::snprintf(buf, sizeof buf,
                "// Tariff Cost Constants (%s)\r\n"
                "// This file has been generated by Ratewise edit at your own risk!!\r\n"
                "//\r\n"
                "//\r\n"
                "const int NightTimeStart   =%d;     // (Hours*100)+Minutes eg. 12:30am == 30\r\n"
                "const int NightTimeEnd     =%d;     // eg. 7:30am  == 730\r\n"
                "const int OffPeakTimeStart =%d;     // eg. 7:30pm  == 1930\r\n"
                "const int OffPeakTimeEnd   =%d;     // eg. 12:30am == 30\r\n"
                "const double ClimateLevy   =%f;     // Climate Levy   monetary units per kWh\r\n"
                "const double NightRate     =%f;     // Nighttime rate monetary units per kWh\r\n"
                "const double OffPeakRate   =%f;     // OffPeak   rate ''\r\n"
                "const double DayRate       =%f;     // Day       rate ''\r\n"
                "const int OffPeakWeekends  =%d;     // true if weekends treated as off peak\r\n",
                tariffFile.c_str(), TariffClock(s.NightStart), TariffClock(s.NightEnd), TariffClock(s.OffPeakStart),
                TariffClock(s.OffPeakEnd), ParseNumber(s.CarbonLevy), ParseNumber(s.NightCost),
                ParseNumber(s.OffPeakCost), ParseNumber(s.DayCost), s.OffPeakWeekends ? 1 : 0);
  return buf;
}

bool ExportTariffScript(const std::string& tariffFile, const TariffSettings& settings, std::string& failure) {
  const std::string text = TariffScriptText(tariffFile, settings);
  // Cleared so that an old error is not reported if the open fails without setting errno.
  errno = 0;
  FILE* f = OpenFileCreatingDirs(TARIFF_SCRIPT_FILE, "wb");
  bool ok = f != nullptr;
  int err = errno;
  if (f) {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!ok) err = errno;
    // Buffered bytes may only reach the disk here, so a failed close is a failed export. The test
    // of ok keeps an earlier write error from being replaced.
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
  }
  // failure is left untouched on success.
  if (!ok) failure = "Tariff script File write failure" + ErrorText(err);
  return ok;
}
