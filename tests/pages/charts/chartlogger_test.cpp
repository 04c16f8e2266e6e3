// The chart logger's model over fixture logs and a fixed clock: snap and
// drag, the channels in use and the integral, comparison alignment and its
// messages, the histogram, both CSV exports byte for byte and zipped logs.
#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pages/charts/annotations.h"
#include "base/system/logs.h"
#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/files/filework.h"
#include "pages/charts/chartlogger.h"
#include "support/test_support.h"

// Builds small binary logs in a temporary home, reads them back through the chart logger's
// functions and compares the result with values worked out by hand. A typical test encodes records
// with LogBytes, writes them under log_files, fills a LoggerRequest through Request and checks the
// LoggerView from ReadLoggerView, which carries its failures as message strings. The clock
// override, CurrentTime and TempFolder are shared by the whole process, so the fixture sets them
// before a test and clears the override and the folder after it. Later tests feed seeded random
// archives to ExtractZippedLog, the last of them in a child process with a tiny temporary disk.
// The declaration below hands the test's own environment to the zip program.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Times are doubles counted in days, so 90 * kSecond is a minute and a half.
constexpr double kSecond = 1.0 / 86400.0;

// Records every 60 s from the start for the count, channel values given.
std::string LogBytes(double start, int count, std::vector<uint16_t> values, int stepSeconds = 60) {
  std::string s;
  // Channels the caller leaves out become kLogNotRecorded, and the loop below can index all
  // kLogChannels entries however short the list was.
  values.resize(kLogChannels, kLogNotRecorded);
  for (int i = 0; i < count; ++i) {
    LogRecord r;
    // Each time is computed from the start, not added to the one before, so rounding does not
    // build up over long logs.
    r.time = start + i * stepSeconds * kSecond;
    for (int c = 0; c < kLogChannels; ++c) r.values[c] = values[size_t(c)];
    uint8_t b[kLogRecordSize];
    EncodeLogRecord(r, b);
    s.append(reinterpret_cast<char*>(b), kLogRecordSize);
  }
  return s;
}

// The system zip tool, started with an argument vector.
int RunZip(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args and are valid only while those live. The cast is
  // needed because posix_spawn takes non-const pointers, and the closing null marks the end of the
  // list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, hence the full path. It returns an error number instead of
  // setting errno, so anything but 0 means that no child was started and there is nothing to wait
  // for.
  if (posix_spawn(&pid, "/usr/bin/zip", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1 as well, so 0 is the only success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Googletest makes a new fixture object for each test, so every test starts with its own empty
// home.
class ChartLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 5 June 2024 12:00 UTC: the logs of the days and weeks before are finished.
    SetClockOverride(1717588800000LL, 0, 0);
    // CurrentTime is a global apart from the clock override. Both must name the same moment, or
    // code reading one would disagree with code reading the other about which day is today.
    CurrentTime = EncodeDateTime(2024, 6, 5, 12);
    home.write("tmp/.keep", "");
    TempFolder = ToBackslashes(home.os()) + "\\tmp";
  }
  void TearDown() override {
    ClearClockOverride();
    // The folder lies inside this test's home, so the name must not outlive it.
    TempFolder.clear();
  }
  // The defaults give round numbers: a width of 250 leaves 200 records, and 600 s a division puts
  // them 10 s apart. Channel 1 maps raw 0 to 1000 onto 0 to 100, so a raw 500 reads 50.
  LoggerRequest Request(const std::string& main, int seconds = 600, int width = 250) {
    LoggerRequest rq;
    rq.mainPath = AbsolutePath(main);
    rq.secondsPerDivision = seconds;
    rq.chartWidth = width;
    rq.channel1 = ScaleRange{0, 1000, 0.0, 100.0};
    return rq;
  }
  static std::string Hms(double t) { return TimeText(t, false); }
  TempHome home;
};

// Starts half a minute past the hour, on no division, so that snapped and unsnapped views begin at
// different times. With 240 records a minute apart the log ends at 13:59:30.
const double kDay1 = EncodeDateTime(2024, 6, 1, 10, 0, 30);

TEST_F(ChartLoggerTest, DivisionTimesAndRecordsPerView) {
  struct Row {
    int in, seconds;
    uint32_t ms;
  };
  // A division is 60 samples wide: 600 s / 60 is 10000 ms, and 10 s / 60 is 166 ms with the
  // fraction dropped. Values that are not an offered division time, here 0, 5 and 700, fall back
  // to 10 s.
  const Row rows[] = {{600, 600, 10000}, {86400, 86400, 1440000}, {10, 10, 166}, {0, 10, 166},
                      {5, 10, 166},      {700, 10, 166}};
  for (const Row& r : rows) {
    EXPECT_EQ(LoggerDivisionSeconds(r.in), r.seconds) << r.in;
    EXPECT_EQ(LoggerSampleMs(r.in), r.ms) << r.in;
  }
  // 50 pixels of the width are not plot, so 975 gives 925. The count is held between 1 and 2000,
  // which the widths 3000, 40 and 0 show.
  EXPECT_EQ(LoggerRecordsPerView(975), 925);
  EXPECT_EQ(LoggerRecordsPerView(3000), 2000);
  EXPECT_EQ(LoggerRecordsPerView(40), 1);
  EXPECT_EQ(LoggerRecordsPerView(0), 1);
}

TEST_F(ChartLoggerTest, SnapDragAndTheIntegral) {
  home.write("log_files/boiler_2024_m06_d01.clg", LogBytes(kDay1, 240, {500, 250}));
  LoggerRequest rq = Request("log_files\\boiler_2024_m06_d01.clg");
  rq.snap = true;
  LoggerView v = ReadLoggerView(rq);
  ASSERT_TRUE(v.messages.empty()) << v.messages[0];
  EXPECT_EQ(v.logCycle, kLogCycleDaily);
  EXPECT_EQ(v.records.size(), 200u);
  // Snapped onto the first 10-minute division after the log's first sample.
  EXPECT_EQ(Hms(v.viewStart), "10:10:00.0 ");
  EXPECT_EQ(v.day, "Sat");
  EXPECT_EQ(v.records[0].values[0], 500);
  // Channel 1's mean (50 of 100) over the view's 1990 s.
  ASSERT_TRUE(v.hasIntegral);
  // 200 records 10 s apart span 199 steps, which is 1990 s. Dividing by 3600 turns it into hours:
  // 50 * 1990 / 3600 is about 27.64.
  EXPECT_NEAR(v.integral, 50.0 * 1990 / 3600, 1e-6);

  // Without snap the view starts at the first sample after the start.
  rq.snap = false;
  // A start of 0 asks for the beginning of the log. Its first record is at 10:00:30 and one 10 s
  // step later is 10:00:40.
  rq.viewStart = 0;
  EXPECT_EQ(Hms(ReadLoggerView(rq).viewStart), "10:00:40.0 ");

  // Dragging 60 pixels to the left: one division later.
  rq.viewStart = DragViewStart(v.viewStart, 600, 60);
  EXPECT_EQ(Hms(rq.viewStart), "10:20:00.0 ");
  EXPECT_EQ(Hms(ReadLoggerView(rq).viewStart), "10:20:00.0 ");
  EXPECT_EQ(DragViewStart(v.viewStart, 600, 0), v.viewStart);
  // Past the log's end the view keeps its last full span.
  rq.viewStart = kDay1 + 1.0;
  const LoggerView late = ReadLoggerView(rq);
  EXPECT_EQ(late.records.size(), 200u);
  EXPECT_LE(late.records.back().time, late.logEnd + 1e-9);

  // Reset on a 2-channel log: the unrecorded channels read 1000 and count.
  rq.viewStart = 0;
  rq.reset = true;
  EXPECT_EQ(ReadLoggerView(rq).numCh, 8);
  // Here the six other channels are written as 0 instead of being left unrecorded. Channels that
  // hold only 0 do not count as in use, so two remain.
  home.write("log_files/two_2024_m06_d01.clg", LogBytes(kDay1, 240, {500, 250, 0, 0, 0, 0, 0, 0}));
  rq.mainPath = AbsolutePath("log_files\\two_2024_m06_d01.clg");
  const LoggerView two = ReadLoggerView(rq);
  EXPECT_EQ(two.numCh, 2);
  // Bit 0 stands for channel 1, so 0x03 shows the first two.
  EXPECT_EQ(two.visible, 0x03);

  // A division time of 0 reads at 10 s a division; a narrow chart one record.
  rq.secondsPerDivision = 0;
  rq.chartWidth = 10;
  const LoggerView narrow = ReadLoggerView(rq);
  EXPECT_EQ(narrow.records.size(), 1u);
}

TEST_F(ChartLoggerTest, ShortOrBadLogs) {
  // A single record spans no time, so there is nothing to plot. That is an empty view, not an
  // error.
  home.write("log_files/one_2024_m06_d01.clg", LogBytes(kDay1, 1, {500}));
  LoggerView v = ReadLoggerView(Request("log_files\\one_2024_m06_d01.clg"));
  EXPECT_TRUE(v.messages.empty());
  EXPECT_TRUE(v.records.empty());
  EXPECT_EQ(ReadLoggerView(Request("log_files\\missing_2024_m06_d01.clg")).messages,
            std::vector<std::string>{"Cannot open log file"});
  // An empty file can be opened but holds no record, which is why its message differs from the one
  // for a missing file.
  home.write("log_files/empty_2024_m06_d01.clg", "");
  EXPECT_EQ(ReadLoggerView(Request("log_files\\empty_2024_m06_d01.clg")).messages,
            std::vector<std::string>{"Cannot read log file"});
  // A trailing piece is not the last record.
  home.write("log_files/tail_2024_m06_d01.clg", LogBytes(kDay1, 3, {500}) + "12345");
  // The third record is two steps of 60 s after the first. The five extra bytes must not shift the
  // place where the last whole record is read.
  EXPECT_NEAR(ReadLoggerView(Request("log_files\\tail_2024_m06_d01.clg")).logEnd, kDay1 + 120 * kSecond, 1e-9);
}

TEST_F(ChartLoggerTest, CompareWithYesterdayByTimeOfDay) {
  home.write("log_files/boiler_2024_m06_d01.clg", LogBytes(kDay1, 240, {700}));
  home.write("log_files/boiler_2024_m06_d02.clg", LogBytes(kDay1 + 1, 240, {300}));
  LoggerRequest rq = Request("log_files\\boiler_2024_m06_d02.clg");
  // With true, NextPeriodFile goes back one period, from d02 to d01.
  rq.comparePath = AbsolutePath(NextPeriodFile("log_files\\boiler_2024_m06_d02.clg", true));
  rq.compareChannel = 1;
  rq.snap = true;
  const LoggerView v = ReadLoggerView(rq);
  ASSERT_TRUE(v.messages.empty()) << v.messages[0];
  ASSERT_EQ(v.records.size(), 200u);
  ASSERT_EQ(v.compareTimes.size(), 200u);
  // When comparing, the view carries the main log's channel in slot 0 and the comparison log's
  // channel in slot 1. The other slots are 0 and hidden, whatever the logs hold for them.
  EXPECT_EQ(v.visible, 0x03);
  EXPECT_EQ(v.records[0].values[0], 300);
  EXPECT_EQ(v.records[0].values[1], 700);
  EXPECT_EQ(v.records[0].values[2], 0);
  // Yesterday's sample at (or the step after) the same time of day.
  const double lag = v.records[0].time - 1.0 - v.compareTimes[0];
  EXPECT_LE(lag, 1e-7);
  EXPECT_GE(lag, -10.0 * kSecond - 1e-7);
}

TEST_F(ChartLoggerTest, CompareMessages) {
  home.write("log_files/boiler_2024_m06_d02.clg", LogBytes(kDay1 + 1, 240, {300}));
  // Records from 15:00 to 15:59 only, so the main view's start at 10:10 has no counterpart. For
  // daily logs there is no fallback, and the view comes back without records.
  home.write("log_files/late_2024_m06_d01.clg", LogBytes(EncodeDateTime(2024, 6, 1, 15), 60, {700}));
  LoggerRequest rq = Request("log_files\\boiler_2024_m06_d02.clg");
  rq.compareChannel = 1;
  rq.snap = true;
  rq.comparePath = AbsolutePath("log_files\\late_2024_m06_d01.clg");
  LoggerView v = ReadLoggerView(rq);
  EXPECT_EQ(v.messages,
            std::vector<std::string>{"Cannot Sync. Charts\nEnsure Start Time (10:10:00.0 ) exists\nin comparison log"
                                     "\nLog Starts: 2/6/2024 10:10:00\nCmp Starts: 1/6/2024 15:01:00"
                                     "\nCmp Ends:   1/6/2024 15:59:00"});
  EXPECT_TRUE(v.records.empty());

  rq.comparePath = "";
  EXPECT_EQ(ReadLoggerView(rq).messages, std::vector<std::string>{"No comparison log file specified"});
  // The records would suit a daily log as well; it is the _w22 in the name that makes the cycle
  // weekly.
  home.write("log_files/week_2024_w22.clg", LogBytes(kDay1, 10, {1}));
  rq.comparePath = AbsolutePath("log_files\\week_2024_w22.clg");
  EXPECT_EQ(ReadLoggerView(rq).messages, std::vector<std::string>{"Log Files differ in cycle type"});
  // The name follows the daily pattern, so the cycles agree and the missing file itself is what
  // gets reported.
  rq.comparePath = AbsolutePath("log_files\\nothing_2024_m06_d01.clg");
  EXPECT_EQ(ReadLoggerView(rq).messages, std::vector<std::string>{"Cannot open comparison log file"});

  // Weekly: Monday's view against a week holding only Tuesday and Wednesday.
  home.write("log_files/plant_2024_w23.clg", LogBytes(EncodeDateTime(2024, 6, 3, 10, 0, 30), 240, {300}));
  home.write("log_files/plant_2024_w22.clg", LogBytes(EncodeDateTime(2024, 5, 28, 9), 2 * 1440, {700}));
  rq.mainPath = AbsolutePath("log_files\\plant_2024_w23.clg");
  rq.comparePath = AbsolutePath("log_files\\plant_2024_w22.clg");
  // Unlike the daily failure above, this message comes together with records: when the weekday is
  // missing, the view is aligned by time of day alone.
  v = ReadLoggerView(rq);
  ASSERT_EQ(v.messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // line with the comparison log's end is left unchecked between this and the suffix below.
  EXPECT_EQ(v.messages[0].rfind("Cannot Sync. Charts\nEnsure Start Day-of-Week (Monday) exists\nin comparison log"
                                "\nLog Starts: 3/6/2024 10:10:00\nCmp Starts: 28/5/2024 09:01:00",
                                0),
            0u)
      << v.messages[0];
  const std::string suffix = "\n\nAttempting time only alignment... ";
  EXPECT_EQ(v.messages[0].substr(v.messages[0].size() - suffix.size()), suffix);
  ASSERT_EQ(v.records.size(), 200u);
  EXPECT_EQ(v.records[0].values[1], 700);
  // The first 10:10 in the comparison log is on Tuesday 28 May, and it stands in for the missing
  // Monday.
  EXPECT_EQ(DayName(v.compareTimes[0]), "Tuesday");
}

TEST_F(ChartLoggerTest, WeekFiftyThreeComesBeforeWeekOne) {
  // The week before week 1 depends on the year: 2020 has 53 ISO weeks, 2019 has 52.
  EXPECT_EQ(NextPeriodFile("log_files\\b_2021_w01.clg", true), "log_files\\b_2020_w53.clg");
  EXPECT_EQ(NextPeriodFile("log_files\\b_2020_w01.clg", true), "log_files\\b_2019_w52.clg");
}

TEST_F(ChartLoggerTest, HistogramOn150Records) {
  std::vector<LogRecord> records(150);
  for (int i = 0; i < 150; ++i) {
    records[size_t(i)].values[0] = uint16_t(i);
    records[size_t(i)].values[1] = uint16_t(i == 0 ? 900 : 100);
  }
  int max[kLogChannels] = {1000, 500, 1000, 1000, 1000, 1000, 1000, 1000};
  // Each block of 60 records is overwritten with its own mean, and integer division drops the
  // fraction, so 29.5 becomes 29. The last block is shorter, and the final record belongs to no
  // block and keeps its value.
  MakeHistogram(records, max);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(records[size_t(i)].values[0], 29) << i;      // 1770 / 60
  for (int i = 60; i < 120; ++i) EXPECT_EQ(records[size_t(i)].values[0], 89) << i;    // 5370 / 60
  for (int i = 120; i < 149; ++i) EXPECT_EQ(records[size_t(i)].values[0], 134) << i;  // 3886 / 29
  EXPECT_EQ(records[149].values[0], 149);
  // 900 is above channel 2's maximum: left out of the sum, still counted.
  EXPECT_EQ(records[0].values[1], 98);  // 59 × 100 / 60
  EXPECT_EQ(records[60].values[1], 100);
}

TEST_F(ChartLoggerTest, ExcelLogAndChartByteForByte) {
  const double t = EncodeDateTime(2024, 6, 1, 23, 59, 0);
  // Two records at 23:59:00 and 23:59:30, then one at 00:00:30, so the log crosses midnight. The
  // last one also has a channel 2 value just above the range's maximum of 1000.
  std::string bytes = LogBytes(t, 2, {500, 250}, 30) + LogBytes(t + 90 * kSecond, 1, {1000, 1001});
  home.write("log_files/boiler_2024_m06_d01.clg", bytes);
  // Beside the log, one name per export: neither writes over the other, and
  // both outlast the session (the temporary folder does not).
  const std::string csv = LoggerCsvPath(AbsolutePath("log_files\\boiler_2024_m06_d01.clg"), CsvExport::Log);
  // A relative log path still gives an absolute CSV path; with no log at all, the system log
  // folder and the stem Chart are used.
  const std::string chartCsv = LoggerCsvPath("log_files\\boiler_2024_m06_d01.clg", CsvExport::Chart);
  EXPECT_EQ(csv, AbsolutePath("log_files\\boiler_2024_m06_d01_log.csv"));
  EXPECT_EQ(chartCsv, AbsolutePath("log_files\\boiler_2024_m06_d01_chart.csv"));
  EXPECT_EQ(LoggerCsvPath("", CsvExport::Log), AbsolutePath(SystemLogFolder()) + "\\Chart_log.csv");
  EXPECT_EQ(LoggerCsvPath("", CsvExport::Chart), AbsolutePath(SystemLogFolder()) + "\\Chart_chart.csv");
  const std::vector<std::string> labels = {"Pressure bar", "T,emp C"};
  const ScaleRange range{0, 1000, 0.0, 50.0};
  ASSERT_EQ(WriteExcelLog("log_files\\boiler_2024_m06_d01.clg", csv, labels, range), "");
  // The full date appears on the first line and again when the day changes; lines between them
  // have the time only. On the 0 to 50 scale raw 500 is 25, 250 is 12.500 and 1000 is 50, and 1001
  // is written as 50 too. The comma inside a label becomes a semicolon, or it would start another
  // column.
  const std::string expect = csv +
                             ",Pressure bar,T;emp C\r\n"
                             "Saturday 01/06/2024 23:59:00.0 ,25,12.500\r\n"
                             "23:59:30,25,12.500\r\n"
                             "Sunday 02/06/2024 00:00:30.0 ,50,50\r\n";
  EXPECT_EQ(home.read("log_files/boiler_2024_m06_d01_log.csv"), expect);
  EXPECT_EQ(WriteExcelLog("log_files\\none.clg", csv, labels, range), "Cannot open log file");

  std::vector<LogRecord> chart(2);
  chart[0].time = t;
  chart[0].values[0] = 100;
  chart[1].time = t + 10 * kSecond;
  chart[1].values[0] = 1;
  // One label gives one value column. Raw 100 becomes 5 and raw 1 becomes 0.05, which is written
  // without its leading zero.
  ASSERT_TRUE(WriteExcelChart(chart, chartCsv, {"bar"}, range));
  EXPECT_EQ(home.read("log_files/boiler_2024_m06_d01_chart.csv"),
            chartCsv + ",bar\r\nSaturday 01/06/2024 23:59:00.0 ,5\r\n23:59:10,.05000\r\n");
}

TEST_F(ChartLoggerTest, ZippedLogs) {
  const std::string log = LogBytes(kDay1, 240, {500});
  home.write("log_files/boiler_2024_m06_d01.clg", log);
  // An archive made by the system's zip, read under its archive name.
  ASSERT_EQ(RunZip({"zip", "-q", "-j", home.file("log_files/sys_2024_m06_d01.zip"),
                    home.file("log_files/boiler_2024_m06_d01.clg")}),
            0);
  LoggerView v = ReadLoggerView(Request("log_files\\sys_2024_m06_d01.zip"));
  EXPECT_EQ(v.messages, std::vector<std::string>{"Expected File\nsys_2024_m06_d01.clg\nNot in archive"});
  home.write("tmp/src/sys_2024_m06_d01.clg", log);
  // zip adds to the archive that is already there, so it now holds both logs and the right one has
  // to be found by name. The -o option dates the archive by its newest entry.
  ASSERT_EQ(RunZip({"zip", "-q", "-j", "-o", home.file("log_files/sys_2024_m06_d01.zip"),
                    home.file("tmp/src/sys_2024_m06_d01.clg")}),
            0);
  v = ReadLoggerView(Request("log_files\\sys_2024_m06_d01.zip"));
  ASSERT_TRUE(v.messages.empty()) << v.messages[0];
  EXPECT_EQ(v.records.size(), 200u);
  EXPECT_EQ(v.records[0].values[0], 500);

  // Packing a finished log: the archive holds it, the log is gone.
  EXPECT_TRUE(CanZipLog("log_files\\boiler_2024_m06_d01.clg"));
  EXPECT_FALSE(CanZipLog("log_files\\boiler_2024_m06_d05.clg"));
  EXPECT_FALSE(CanZipLog("log_files\\boiler_2024_m06_d01.zip"));
  const std::string archive = ZipFinishedLog("log_files\\boiler_2024_m06_d01.clg");
  EXPECT_EQ(archive, "log_files\\boiler_2024_m06_d01.zip");
  EXPECT_FALSE(home.exists("log_files/boiler_2024_m06_d01.clg"));
  v = ReadLoggerView(Request(archive));
  ASSERT_TRUE(v.messages.empty()) << v.messages[0];
  // mainRead names the file the records really came from: the unpacked copy, not the archive that
  // was asked for.
  EXPECT_EQ(v.mainRead, TempFolder + "\\boiler_2024_m06_d01.clg");
  EXPECT_EQ(v.records.size(), 200u);
  EXPECT_EQ(ZipFinishedLog("log_files\\gone_2024_m06_d01.clg"), "");

  home.write("log_files/bad_2024_m06_d01.zip", "not a zip");
  const std::string bad = AbsolutePath("log_files\\bad_2024_m06_d01.zip");
  EXPECT_EQ(ReadLoggerView(Request("log_files\\bad_2024_m06_d01.zip")).messages,
            std::vector<std::string>{bad + "\nIs not a valid archive"});
}

// Generated archives through the real unpacking: the right log or the right
// message every time, and never a copy of the log left in the temporary
// folder before (planted, or unpacked from an earlier archive of the name).
TEST_F(ChartLoggerTest, GeneratedArchivesGiveTheirLogOrTheRightMessageNeverAnOlderCopy) {
  // A fixed seed repeats the same cases on each run, and the trace below names the seed and case
  // of a failure.
  constexpr unsigned kSeed = 53051;
  constexpr int kCases = 300;
  std::mt19937 random(kSeed);
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const char* stems[] = {"boiler", "nörd", "tank_b", "çà", "pump3", "Mixed_Case"};
  enum Kind { kRight, kMissing, kTruncated, kCorrupted, kChanged, kKinds };
  int counted[kKinds] = {};
  for (int k = 0; k < kCases; ++k) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(k));
    const Kind kind = Kind(k % kKinds);
    ++counted[kind];
    // Only seven numbers are used, so names come back in later cases and meet copies that earlier
    // ones left in the temporary folder.
    const std::string stem = LowerCase(std::string(stems[pick(0, 5)])) + "_" + std::to_string(k % 7) + "_2024_w22";
    const std::string logName = stem + ".clg";
    const std::string archive = "log_files\\" + stem + ".zip";
    const std::string absArchive = AbsolutePath(archive);
    auto bytes = [&] {
      return LogBytes(kDay1 + pick(0, 100) * kSecond, pick(1, 300), {uint16_t(pick(0, 1000)), uint16_t(pick(0, 1000))});
    };
    // Source folder and old archive are removed first, so the new archive holds this one entry.
    // ASSERT_TRUE returns from the lambda only, which is possible because it has no result.
    auto pack = [&](const std::string& entry, const std::string& content) {
      fs::remove_all(home.file("src"));
      home.write("src/" + entry, content);
      fs::remove(home.file("log_files/" + stem + ".zip"));
      ASSERT_TRUE(ZipFiles("src\\" + entry, archive));
    };
    // What the temporary folder may hold of the log's name already.
    std::string older;
    // Three starting points: no copy, a planted file that came from no archive, and a copy
    // unpacked from an earlier archive of the same name. The archive is packed again after this,
    // so either copy is out of date.
    switch (pick(0, 2)) {
      case 0: fs::remove(home.file("tmp/" + logName)); break;
      case 1:
        older = bytes();
        home.write("tmp/" + logName, older);
        break;
      case 2: {
        older = bytes();
        pack(logName, older);
        std::vector<std::string> m;
        // Compared inside the macro so that a failure does not print whole binary logs.
        ASSERT_TRUE(ReadWholeFile(ExtractZippedLog(absArchive, m)) == older) << (m.empty() ? "" : m[0]);
        break;
      }
    }
    const std::string content = bytes();
    pack(kind == kMissing ? stem + "_other.clg" : logName, content);
    if (kind == kChanged) {
      // Unpacked once, then the archive is written again with other records.
      std::vector<std::string> m;
      ASSERT_TRUE(ReadWholeFile(ExtractZippedLog(absArchive, m)) == content) << (m.empty() ? "" : m[0]);
      older = content;
    }
    // Only the changed kind is packed a second time. The copy just unpacked then matches the
    // archive's name but not its records, and must not be handed out.
    const std::string finalContent = kind == kChanged ? bytes() : content;
    if (kind == kChanged) pack(logName, finalContent);
    std::string zip = home.read("log_files/" + stem + ".zip");
    // At least one byte is cut off, and nothing at all may be left.
    if (kind == kTruncated) zip.resize(size_t(pick(0, int(zip.size()) - 1)));
    // Flips one bit at each of one to three random places. Two flips can hit the same bit and
    // cancel out, so even this archive may be whole.
    if (kind == kCorrupted)
      for (int n = pick(1, 3); n > 0; --n) zip[size_t(pick(0, int(zip.size()) - 1))] ^= char(1 << pick(0, 7));
    if (kind == kTruncated || kind == kCorrupted) home.write("log_files/" + stem + ".zip", zip);

    std::vector<std::string> messages;
    const std::string path = ExtractZippedLog(absArchive, messages);
    const std::string notValid = absArchive + "\nIs not a valid archive";
    const std::string notIn = "Expected File\n" + logName + "\nNot in archive";
    // Holds for every kind, damaged ones included: a path comes without messages and with exactly
    // the archive's records, and no path comes with exactly one known message.
    if (!path.empty()) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(path, TempFolder + "\\" + logName);
      const std::string got = ReadWholeFile(path);
      EXPECT_TRUE(got == finalContent) << (got == older && !older.empty() ? "an older copy" : "other records");
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_TRUE(messages[0] == notValid || messages[0] == notIn) << messages[0];
    }
    switch (kind) {
      case kRight:
      case kChanged: {
        ASSERT_FALSE(path.empty()) << messages[0];
        // Unchanged since: given again without unpacking.
        const FileStamp unpacked = FileStampOf(path);
        EXPECT_TRUE(LogArchiveUnpacked(absArchive));
        std::vector<std::string> again;
        EXPECT_EQ(ExtractZippedLog(absArchive, again), path);
        EXPECT_TRUE(again.empty());
        EXPECT_TRUE(FileStampOf(path) == unpacked) << "unpacked a second time";
        break;
      }
      case kMissing:
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(messages, std::vector<std::string>{notIn});
        break;
      case kTruncated:  // a cut into the end record alone may still read whole
        if (path.empty()) {
          EXPECT_EQ(messages, std::vector<std::string>{notValid});
        }
        break;
      case kCorrupted:  // a changed byte nobody reads may leave it whole
      case kKinds: break;
    }
    // A log that was not given is not left as if it were.
    if (path.empty()) {
      // This covers the planted file too: a failed extraction must also remove what lay there
      // under the log's name.
      EXPECT_FALSE(home.exists("tmp/" + logName));
    }
  }
  // 300 cases over five kinds give 60 each; the check guards against a kind dropping out when the
  // constants are changed.
  for (int kind = 0; kind < kKinds; ++kind) EXPECT_GT(counted[kind], 50);
}

// The temporary folder on a small disk of its own: an archive whose log
// does not fit is told as such, leaves nothing behind, and one that fits
// still unpacks. Generated logs of many sizes.
TEST_F(ChartLoggerTest, AFullTemporaryFolderIsToldAsSuch) {
  constexpr unsigned kSeed = 53053;
  constexpr int kCases = 60;
  // The work is done in a child because the mount must not touch the test process. Test assertions
  // made there would not reach the parent, so results travel as exit codes. The child leaves by
  // _exit, which skips the destructors and so keeps the home, still in use by the parent, from
  // being removed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 0 as promised, 10 and up a broken promise, 77 no tmpfs here.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    // Only tmp is on the small disk. The sources and archives stay on the normal one, so packing
    // has room and unpacking alone can run out.
    if (mount("tmpfs", home.file("tmp").c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    std::mt19937 random(kSeed);
    for (int k = 0; k < kCases; ++k) {
      const bool fits = k % 3 == 0;
      // Records of noise: hardly smaller packed than unpacked.
      std::string log;
      const int records = fits ? 1 + int(random() % 400) : 3000 + int(random() % 20000);
      for (int i = 0; i < records; ++i) {
        LogRecord r;
        r.time = kDay1 + i * kSecond;
        for (uint16_t& v : r.values) v = uint16_t(random());
        uint8_t b[kLogRecordSize];
        EncodeLogRecord(r, b);
        log.append(reinterpret_cast<char*>(b), kLogRecordSize);
      }
      const std::string stem = "big" + std::to_string(k) + "_2024_w22";
      home.write("src/" + stem + ".clg", log);
      if (!ZipFiles("src\\" + stem + ".clg", "log_files\\" + stem + ".zip")) _exit(10);
      const std::string archive = AbsolutePath("log_files\\" + stem + ".zip");
      std::vector<std::string> messages;
      const std::string path = ExtractZippedLog(archive, messages);
      if (fits) {
        if (path.empty() || ReadWholeFile(path) != log) _exit(11);
        // Frees the space again; otherwise logs that fit would pile up and a later one would be
        // reported as full.
        DeleteFileForced(path);
      } else {
        const std::string told = archive + "\nCannot be unpacked:\nthe temporary folder " + TempFolder + " is full";
        if (!path.empty() || messages != std::vector<std::string>{told}) {
          std::fprintf(stderr, "seed %u case %d: %s\n", kSeed, k, messages.empty() ? "" : messages[0].c_str());
          _exit(12);
        }
        // A partly written log must not stay under the real name, where it could be taken for a
        // complete one.
        if (home.exists("tmp/" + stem + ".clg")) _exit(13);
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here, before its exit code is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private tmpfs available";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: zip, 11: a log that fits, 12: the message, 13: left behind";
}

}  // namespace

namespace {

// A reading is invalid until its flag is set, whatever else it holds. In the plain form both
// channels are shown with unit1, whole numbers without decimals and others with three. With
// compare set, the second value belongs to the other log: it gets that log's time and unit2, and
// both values have six decimals. Carriage returns separate the lines.
TEST(ChartCursorText, ChannelsCompareAndInvalid) {
  ChartCursorReading r;
  EXPECT_EQ(ChartCursorText(r, 2), "Invalid Data");
  r.valid = true;
  r.time = EncodeDateTime(2024, 6, 3, 10, 0, 0);
  r.values[0] = 42.5;
  r.values[1] = 3;
  r.unit1 = "bar";
  r.unit2 = "C";
  EXPECT_EQ(ChartCursorText(r, 2), "Monday 03/06/2024 10:00:00.0 \rCh1 = 42.500 bar  \rCh2 = 3 bar  ");
  r.compare = true;
  r.compareTime = r.time - 1;
  EXPECT_EQ(ChartCursorText(r, 2),
            "Monday 03/06/2024 10:00:00.0 \rLOG = 42.500000 bar  \rCmp=02/06/2024 10:00:00.0   "
            "\rCMP = 3.000000 C  ");
  EXPECT_EQ(ChartPointText(1.5, -2), "X=1.500000\rY=-2.000000\r");
}

}  // namespace
