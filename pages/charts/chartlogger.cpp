/*
 * Reads stretches of chart logs into LoggerView records and writes those records, or a whole log,
 * out as CSV. ReadLoggerView takes the log lock, has OpenMainLog find both ends of the log and
 * FindFirstSample the starting sample, then lets FillMainView or DrawCompareLog fill the records,
 * which MakeHistogram may average afterwards. Reader 0 serves the main log and reader 1 the
 * comparison; a new pass over a file needs its reader reset and the file repositioned. Problems
 * are collected as messages in the view rather than shown.
 */
#include "pages/charts/chartlogger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages/charts/annotations.h"
#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/files/filework.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"

// A time that is missing from SpanTable, or listed but under 10 s, gives 10.
int LoggerDivisionSeconds(int seconds) {
  for (const SpanRow& row : SpanTable)
    if (row.seconds >= 10 && row.seconds == seconds) return seconds;
  return 10;
}

uint32_t LoggerSampleMs(int secondsPerDivision) {
  return uint32_t(int64_t(LoggerDivisionSeconds(secondsPerDivision)) * 1000 / kLoggerPixelsPerDivision);
}

// A width of 975 gives 925 records, 30 gives 1 and 3000 gives 2000. The lower bound of 1 is what
// lets FillMainView rely on having a last record.
int LoggerRecordsPerView(int chartWidth) { return std::clamp(chartWidth - 50, 1, kLoggerMaxRecords); }

// Times are in days, so the division is turned into a fraction of a day first. At 10 s per
// division, dx = 120 moves the start 2 divisions, or 20 s, later; 0 and negative dx return it
// unchanged.
double DragViewStart(double viewStart, int secondsPerDivision, int dx) {
  if (dx < 1) return viewStart;
  const double daysPerDivision = LoggerDivisionSeconds(secondsPerDivision) / 86400.0;
  return viewStart + daysPerDivision * dx / kLoggerPixelsPerDivision;
}

// A cancelled unpacking returns "" without adding a message, so a caller that has to tell it from
// a failure must look at the flag or the messages as well.
std::string ExtractZippedLog(const std::string& archive, std::vector<std::string>& messages, const std::string& folder,
                             const std::atomic<bool>* cancel) {
  const LogUnpack u = UnpackLogArchive(archive, folder, cancel);
  switch (u.status) {
    case LogUnpackStatus::Done: return u.path;
    case LogUnpackStatus::NotArchive: messages.push_back(archive + "\nIs not a valid archive"); break;
    case LogUnpackStatus::FolderFull:
      messages.push_back(archive + "\nCannot be unpacked:\nthe temporary folder " + u.folder + " is full");
      break;
    case LogUnpackStatus::NotInArchive: messages.push_back("Expected File\n" + u.name + "\nNot in archive"); break;
    case LogUnpackStatus::Cancelled: break;
  }
  return "";
}

namespace {

// Closes the file on whichever return path is taken. It must not be copied while holding a file,
// as both copies would close it.
struct FileCloser {
  FILE* f = nullptr;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

double TimeOfDay(double t) { return t - std::floor(t); }

// Whether the sample starts a new division after the one before.
bool NewDivision(const DateTimeParts& prev, const DateTimeParts& cur, int seconds) {
  // Divisions of a day or more compare the calendar date, those of an hour or more the hour,
  // shorter ones the minute. With 21600 s, hours is 6, so 05:59 (5 / 6 = 0) followed by 06:00 (6 /
  // 6 = 1) starts a division. Seconds are not looked at.
  const double hours = seconds / 3600.0;
  if (hours >= 24) return prev.day != cur.day || prev.month != cur.month || prev.year != cur.year;
  if (hours >= 1) return int(prev.hour / hours) != int(cur.hour / hours);
  const double minutes = seconds / 60.0;
  return int(prev.minute / minutes) != int(cur.minute / minutes);
}

std::string CompareFailText(int cycle, const LogRecord& main, double firstSeen, double prev) {
  char ensure[96];
  const DateTimeParts p = DecodeDateTime(main.time);
  if (cycle == kLogCycleWeekly)
    std::snprintf(ensure, sizeof ensure, "Ensure Start Day-of-Week (%s) exists", DayName(main.time).c_str());
  else if (cycle == kLogCycleMonthly)
    std::snprintf(ensure, sizeof ensure, "Ensure Start Day-of-Month (%d) exists", int(p.day));
  else std::snprintf(ensure, sizeof ensure, "Ensure Start Time (%s) exists", TimeText(main.time, false).c_str());
  return std::string("Cannot Sync. Charts\n") + ensure + "\nin comparison log" +
         "\nLog Starts: " + DateTimeToStr(main.time) + "\nCmp Starts: " + DateTimeToStr(firstSeen) +
         "\nCmp Ends:   " + DateTimeToStr(prev);
}

// The comparison: channel c of both logs, the comparison aligned with the
// main log's first sample.
void DrawCompareLog(const LoggerRequest& rq, LoggerView& view, const LogRecord& first, FILE* mainFile, uint32_t step,
                    int perView) {
  view.compared = false;
  std::string path = rq.comparePath;
  if (path.empty()) {
    view.messages.push_back("No comparison log file specified");
    return;
  }
  if (IsZipFile(path)) {
    path = ExtractZippedLog(path, view.messages);
    if (path.empty()) return;
  }
  view.compareRead = path;
  FileCloser cf{OpenFileCreatingDirs(path, "rb")};
  if (!cf.f) {
    view.messages.push_back("Cannot open comparison log file");
    return;
  }
  const int cycle = PeriodOf(path);
  if (cycle == 9) {
    view.messages.push_back("Comparison log file name invalid:\nCannot resolve cycle type.");
    return;
  }
  // Alignment looks for the same weekday or day of the month, which only has a meaning when both
  // logs cover the same kind of period.
  if (cycle != view.logCycle) {
    view.messages.push_back("Log Files differ in cycle type");
    return;
  }
  view.compared = true;
  ResetLogReader(1);
  LogRecord raw;
  if (!ReadLogRecord(cf.f, raw)) return;
  // Channels are numbered from 1 in the request and from 0 in the records: 3 becomes 2.
  const int c = std::clamp(rq.compareChannel, 1, kLogChannels) - 1;
  const double mainTod = TimeOfDay(first.time);
  const int mainWeekday = DayIndex(first.time);
  const int mainDay = DecodeDateTime(first.time).day;
  double prev = raw.time, firstSeen = 0.0;
  LogRecord aligned;
  // Advances the comparison until a sample passes the main log's starting time of day, leaving it
  // in aligned and the reader just behind it. With timeOnly false, the weekday or the day of the
  // month must match as well, depending on the cycle. firstSeen and prev are kept for the failure
  // text.
  auto align = [&](bool timeOnly) {
    bool seen = false;
    while (const LogRecord* s = ReadLogSample(cf.f, 1, step)) {
      if (!seen) {
        firstSeen = s->time;
        seen = true;
      }
      // The two neighbouring samples must enclose the time: for a main start of 08:00:00, 07:59:55
      // followed by 08:00:05 matches, 08:00:05 followed by 08:00:15 does not.
      bool ok = TimeOfDay(s->time) >= mainTod && TimeOfDay(prev) <= mainTod;
      if (ok && !timeOnly) {
        if (cycle == kLogCycleWeekly) ok = DayIndex(s->time) == mainWeekday;
        else if (cycle == kLogCycleMonthly) ok = DecodeDateTime(s->time).day == mainDay;
      }
      if (ok) {
        aligned = *s;
        return true;
      }
      prev = s->time;
    }
    return false;
  };
  const bool timeOnly = cycle == kLogCycleNone || cycle == kLogCycleDaily;
  if (!align(timeOnly)) {
    // The text is made before a second search changes firstSeen and prev.
    std::string text = CompareFailText(cycle, first, firstSeen, prev);
    if (timeOnly) {
      view.messages.push_back(text);
      return;
    }
    text += "\n\nAttempting time only alignment... ";
    view.messages.push_back(text);
    // The failed search has used up the file, so file position, prev and reader all go back to the
    // start before the looser search.
    std::rewind(cf.f);
    prev = raw.time;
    ResetLogReader(1);
    if (!align(true)) {
      view.messages.push_back(text + "failed.");
      return;
    }
  }
  LogRecord m = first;
  bool mainMore = true, cmpMore = true;
  // The logs are paired by position: both advance one sample per record, whatever gap lies between
  // their dates. Slot 0 holds channel c of the main log, slot 1 the same channel of the
  // comparison. When the comparison ends first, slot 1 and the compare time are 0 from there on,
  // so compareTimes stays as long as records.
  while (mainMore && int(view.records.size()) < perView) {
    LogRecord r;
    r.time = m.time;
    for (uint16_t& v : r.values) v = 0;
    r.values[0] = m.values[c];
    r.values[1] = cmpMore ? aligned.values[c] : 0;
    view.records.push_back(r);
    view.compareTimes.push_back(cmpMore ? aligned.time : 0.0);
    if (cmpMore) {
      if (const LogRecord* s = ReadLogSample(cf.f, 1, step)) aligned = *s;
      else cmpMore = false;
    }
    if (const LogRecord* s = ReadLogSample(mainFile, 0, step)) m = *s;
    else mainMore = false;
  }
}

// Opens the main log (unpacking an archive) and reads the times of its
// first and last whole records and its cycle, leaving the file at its start.
// False after a message.
bool OpenMainLog(const std::string& mainPath, LoggerView& view, FileCloser& mf) {
  std::string path = mainPath;
  if (IsZipFile(path)) {
    path = ExtractZippedLog(path, view.messages);
    if (path.empty()) return false;
  }
  view.mainRead = path;
  mf.f = OpenFileCreatingDirs(path, "rb");
  if (!mf.f) {
    view.messages.push_back("Cannot open log file");
    return false;
  }
  LogRecord rec;
  if (!ReadLogRecord(mf.f, rec)) {
    view.messages.push_back("Cannot read log file");
    return false;
  }
  view.logStart = rec.time;
  // The last whole record: a record being appended is not one yet.
  if (fseeko(mf.f, 0, SEEK_END) != 0) {
    view.messages.push_back("Cannot Seek to end of log file");
    return false;
  }
  // The integer division drops an unfinished record: with four whole records and a half, 4 - 1 = 3
  // skips three records and lands on the fourth.
  const off_t size = ftello(mf.f);
  if (size < kLogRecordSize || fseeko(mf.f, (size / kLogRecordSize - 1) * kLogRecordSize, SEEK_SET) != 0) {
    view.messages.push_back("Cannot Seek to end of log file");
    return false;
  }
  if (!ReadLogRecord(mf.f, rec)) {
    view.messages.push_back("Cannot read last record of log file");
    return false;
  }
  view.logEnd = rec.time;
  view.logCycle = PeriodOf(path);
  if (view.logCycle == 9) {
    view.messages.push_back("Log file name invalid:\nCannot resolve cycle type.");
    return false;
  }
  // Reading the last record left the file near its end, while sampling starts from the front.
  if (fseeko(mf.f, 0, SEEK_SET) != 0) {
    view.messages.push_back("Log file rewind failed (1)");
    return false;
  }
  return true;
}

// The view's first sample: the first at or after the view start (starting
// a division when snapping), else the log's very first.
bool FindFirstSample(const LoggerRequest& rq, LoggerView& view, FILE* f, uint32_t step, int seconds, LogRecord& first) {
  // Reader 0 is left just behind the returned sample, where FillMainView or DrawCompareLog goes
  // on.
  ResetLogReader(0);
  if (const LogRecord* s = ReadLogSample(f, 0, step)) {
    DateTimeParts prev = DecodeDateTime(s->time);
    // The search starts with the second sample because a division change needs a predecessor. The
    // very first sample can thus only come from the fallback below, which starts over as this loop
    // has read to the end.
    while ((s = ReadLogSample(f, 0, step))) {
      const DateTimeParts cur = DecodeDateTime(s->time);
      if (s->time >= view.viewStart && (!rq.snap || NewDivision(prev, cur, seconds))) {
        first = *s;
        return true;
      }
      prev = cur;
    }
  }
  if (fseeko(f, 0, SEEK_SET) != 0) view.messages.push_back("Log file rewind failed (2)");
  ResetLogReader(0);
  if (const LogRecord* s = ReadLogSample(f, 0, step)) {
    first = *s;
    return true;
  }
  return false;
}

// The main log's records from the first sample, the integral of their mean
// value and, on a reset, the channels in use.
void FillMainView(const LoggerRequest& rq, LoggerView& view, const LogRecord& first, FILE* f, uint32_t step,
                  int perView) {
  const int counted = rq.reset ? kLogChannels : view.numCh;
  double sum = 0.0;
  int count = 0;
  uint8_t used = 0;
  LogRecord cur = first;
  for (bool more = true; more && int(view.records.size()) < perView;) {
    view.records.push_back(cur);
    for (int c = 0; c < counted; ++c) {
      const int v = cur.values[c];
      if (v != 0 && v <= rq.channel1.raw_max) {
        sum += v;
        if (rq.reset) used |= uint8_t(1u << c);
      }
    }
    ++count;
    if (const LogRecord* s = ReadLogSample(f, 0, step)) cur = *s;
    else more = false;
  }
  const double last = view.records.back().time;
  if (sum > 0 && last > view.viewStart) {
    const double hours = (last - view.viewStart) * 24.0;
    // count is the number of records, not of values, so channels add up: 100 and 200 in every
    // record give a mean of 300. A scaled mean of 5 over half a day is 5 × 12 h = 60.
    view.integral = Interpolate(rq.channel1, sum / count) * hours;
    view.hasIntegral = true;
  }
  // The highest channel with a counted value decides: used = 00000101 gives 3 channels, and
  // visible becomes 00000111. With none in use, the 1 set by ReadLoggerView stays.
  if (rq.reset)
    for (int c = kLogChannels - 1; c >= 0; --c)
      if (used & (1u << c)) {
        view.numCh = c + 1;
        break;
      }
  view.visible = uint8_t((1u << view.numCh) - 1);
}

}  // namespace

LoggerView ReadLoggerView(const LoggerRequest& rq) {
  LoggerView view;
  view.viewStart = rq.viewStart;
  view.numCh = std::clamp(rq.numCh, 1, kLogChannels);
  // Declared before mf, so the file is closed before the lock is released.
  LogFileLockGuard lock;
  FileCloser mf;
  if (!OpenMainLog(rq.mainPath, view, mf)) return view;
  view.opened = true;

  const int seconds = LoggerDivisionSeconds(rq.secondsPerDivision);
  const uint32_t step = LoggerSampleMs(seconds);
  const int perView = LoggerRecordsPerView(rq.chartWidth);
  const double span = perView * double(seconds) / kLoggerPixelsPerDivision / 86400.0;
  // The start is first pulled back so that a full view fits before the log's end, then raised to
  // the log's start. The order matters for a log shorter than the view, where logEnd - span lies
  // before logStart.
  view.viewStart = std::max(std::min(view.viewStart, view.logEnd - span), view.logStart);

  LogRecord first;
  if (!FindFirstSample(rq, view, mf.f, step, seconds, first)) return view;
  view.hasFirst = true;
  if (rq.reset) view.numCh = 1;
  view.viewStart = first.time;
  view.day = DayName(first.time).substr(0, 3);

  if (rq.compareChannel != 0) {
    DrawCompareLog(rq, view, first, mf.f, step, perView);
    view.visible = 0x03;
  } else {
    FillMainView(rq, view, first, mf.f, step, perView);
  }
  // Comes last, because it overwrites the values from which the integral is worked out.
  if (rq.histogram) MakeHistogram(view.records, rq.digitalMax);
  return view;
}

// With 130 records, 0 to 59 and 60 to 119 become full blocks, 120 to 128 the short one, and 129
// stays as it is. The means are written over the records in place, block by block.
void MakeHistogram(std::vector<LogRecord>& records, const int digitalMax[kLogChannels]) {
  const size_t n = records.size();
  uint64_t sums[kLogChannels] = {};
  size_t from = 0;
  auto assign = [&](size_t to) {  // records from..to-1 take the block's means
    const uint64_t count = to - from;
    if (count == 0) return;
    for (size_t j = from; j < to; ++j)
      for (int c = 0; c < kLogChannels; ++c) records[j].values[c] = uint16_t(sums[c] / count);
    for (uint64_t& s : sums) s = 0;
    from = to;
  };
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 == n) {
      assign(i);
      break;
    }
    for (int c = 0; c < kLogChannels; ++c)
      if (records[i].values[c] <= digitalMax[c]) sums[c] += records[i].values[c];
    if (i + 1 - from == 60) assign(i + 1);
  }
}

std::string LoggerCsvPath(const std::string& mainPath, CsvExport which) {
  std::string base = mainPath.empty() ? "" : FileBaseName(mainPath);
  if (base.empty()) base = "Chart";
  std::string folder = mainPath.empty() ? "" : FileDirectory(AbsolutePath(mainPath));
  if (folder.empty()) folder = AbsolutePath(SystemLogFolder());
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder + "\\" + base + (which == CsvExport::Log ? "_log.csv" : "_chart.csv");
}

std::string LoggerCsvHeader(const std::string& csvPath, const std::vector<std::string>& labels) {
  std::string line = csvPath;
  for (std::string label : labels) {
    std::replace(label.begin(), label.end(), ',', ';');
    line += "," + label;
  }
  return line + "\r\n";
}

std::string LoggerCsvLine(const LogRecord& record, int channels, const ScaleRange& channel1, int& lastDay) {
  const int day = int(std::floor(record.time));
  std::string line;
  if (day != lastDay) {
    line = LongDateTimeText(record.time, true);
    lastDay = day;
  } else {
    // Relies on the time standing at characters 11 to 18 of the long text; a change to that format
    // has to be followed here.
    line = LongDateTimeText(record.time, false).substr(11, 8);
  }
  // All channels are scaled with channel 1's range.
  for (int c = 0; c < std::clamp(channels, 0, kLogChannels); ++c)
    line += "," + FormatValue(float(Interpolate(channel1, record.values[c])));
  return line + "\r\n";
}

std::string WriteExcelLog(const std::string& logPath, const std::string& csvPath,
                          const std::vector<std::string>& labels, const ScaleRange& channel1,
                          const std::atomic<bool>* stop) {
  DeleteFileForced(csvPath);
  FileCloser log{OpenFileCreatingDirs(logPath, "rb")};
  if (!log.f) return "Cannot open log file";
  // Binary mode, because the lines bring their own line ends.
  FileCloser csv{OpenFileCreatingDirs(csvPath, "wb")};
  if (!csv.f) return "Cannot open CSV file";
  WriteString(LoggerCsvHeader(csvPath, labels), csv.f);
  int lastDay = 0;
  LogRecord r;
  while (!(stop && stop->load()) && ReadLogRecord(log.f, r))
    WriteString(LoggerCsvLine(r, int(labels.size()), channel1, lastDay), csv.f);
  // A stopped export also returns "", leaving a partly written file; the caller has to check the
  // flag.
  return "";
}

bool WriteExcelChart(const std::vector<LogRecord>& records, const std::string& csvPath,
                     const std::vector<std::string>& labels, const ScaleRange& channel1,
                     const std::atomic<bool>* stop) {
  DeleteFileForced(csvPath);
  FileCloser csv{OpenFileCreatingDirs(csvPath, "wb")};
  if (!csv.f) return false;
  WriteString(LoggerCsvHeader(csvPath, labels), csv.f);
  int lastDay = 0;
  for (const LogRecord& r : records) {
    if (stop && stop->load()) break;
    WriteString(LoggerCsvLine(r, int(labels.size()), channel1, lastDay), csv.f);
  }
  return true;
}

// The suffix is added, not exchanged: a.clg gives a.clg.jpg.
std::string LoggerCapturePath(const std::string& mainPath) {
  if (!mainPath.empty()) return mainPath + ".jpg";
  return SystemLogFolder() + "\\Chart.jpg";
}

std::string ZipFinishedLog(const std::string& logPath, const std::atomic<bool>* stop) {
  std::string archive = ReplaceFileSuffix(logPath, ".zip");
  if (logPath.empty() || !FileExistsApp(logPath) || !ZipFiles(logPath, archive, stop)) return "";
  // The log is deleted only after ZipFiles has reported success.
  DeleteFileForced(logPath);
  return archive;
}

bool CanZipLog(const std::string& path) { return !path.empty() && !IsZipFile(path) && PeriodExpired(path); }

std::vector<std::string> LoggerCsvLabels(const Gadget& g) {
  std::vector<std::string> labels;
  for (int n = 0; n < std::clamp(int(g.NumPorts), 0, kLogChannels); ++n) {
    PortAddress at = g.port;
    at.index = g.ChannelPort(n);
    const std::string name = ReadPortName(at);
    labels.push_back((name.empty() ? "" : name + " ") + g.view.chart.channels[n].unit);
  }
  return labels;
}

// channel counts from 0 and is clamped, so that the index stays within the array.
ScaleRange LoggerChannelRange(const Gadget& g, int channel) {
  const ChartChannelView& c = g.view.chart.channels[std::clamp(channel, 0, kLogChannels - 1)];
  return ScaleRange{c.digitalFrom, c.digitalTo, c.valueFrom, c.valueTo};
}

std::string ChartCursorText(const ChartCursorReading& r, int channels) {
  if (!r.valid) return "Invalid Data";
  std::string text = LongDateTimeText(r.time, true);
  char buf[160];
  if (r.compare) {
    std::snprintf(buf, sizeof buf, "\rLOG = %8f %s  ", r.values[0], r.unit1.c_str());
    text += buf;
    text += "\rCmp=" + LongDateTimeText(r.compareTime, false) + "  ";
    std::snprintf(buf, sizeof buf, "\rCMP = %8f %s  ", r.values[1], r.unit2.c_str());
    text += buf;
    return text;
  }
  // All channels carry channel 1's unit here.
  for (int c = 0; c < std::clamp(channels, 0, kLogChannels); ++c)
    text += "\rCh" + std::to_string(c + 1) + " = " + FormatValue(float(r.values[c])) + " " + r.unit1 + "  ";
  return text;
}

std::string ChartPointText(double x, double y) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "X=%f\rY=%f\r", x, y);
  return buf;
}
