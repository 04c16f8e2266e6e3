// The tariff calculator's model: bands, a minute-by-minute chart log, bill
// mode, the sums, ".trf" files, the cheapest-tariff search and its report,
// the exported scaling script run by the interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "pages/charts/chartlog.h"
#include "pages/charts/tariff.h"
#include "script/script_fake_host.h"
#include "support/test_support.h"

namespace {

// One row of the band table: the minute tested, the band's two ends and the expected answer, all
// three times in minutes since midnight, so 420 is 07:00 and 1170 is 19:30.
struct BandCase {
  int minute, start, end;
  bool in;
};

// Printed plainly, so the test names carry no padding bytes.
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.minute << " in " << c.start << ".." << c.end; }

// Parameterised by row, so a wrong boundary is reported as its own test and the other rows still
// run.
class TariffBandTable : public ::testing::TestWithParam<BandCase> {};

TEST_P(TariffBandTable, Matches) {
  const BandCase& c = GetParam();
  EXPECT_EQ(InTariffBand(c.minute, c.start, c.end), c.in) << c.minute << " in " << c.start << ".." << c.end;
}

INSTANTIATE_TEST_SUITE_P(Bands, TariffBandTable,
                         ::testing::Values(
                             // 00:00..07:00: both ends excluded.
                             BandCase{0, 0, 420, false}, BandCase{1, 0, 420, true}, BandCase{419, 0, 420, true},
                             BandCase{420, 0, 420, false}, BandCase{900, 0, 420, false},
                             // 19:30..00:30 wraps midnight.
                             BandCase{1380, 1170, 30, true}, BandCase{15, 1170, 30, true},
                             BandCase{1170, 1170, 30, false}, BandCase{30, 1170, 30, false},
                             BandCase{600, 1170, 30, false}, BandCase{0, 1170, 30, true},
                             // Equal ends never match.
                             BandCase{0, 0, 0, false}, BandCase{600, 600, 600, false}, BandCase{601, 600, 600, false}));

// Two number forms of a clock text are kept apart here: TariffMinutes counts minutes since
// midnight (7 * 60 + 30 = 450), while TariffClock packs hours * 100 + minutes (730). Text that is
// not a time yields 0, the same number as midnight. Seconds are dropped and not rounded, so
// 06:59:59 is still minute 419.
TEST(TariffTimes, ClockTextsAndDays) {
  EXPECT_EQ(TariffMinutes("07:30"), 450);
  EXPECT_EQ(TariffClock("07:30"), 730);
  EXPECT_EQ(TariffClock("00:30"), 30);
  EXPECT_EQ(TariffMinutes("junk"), 0);
  EXPECT_EQ(TariffMinuteOfDay(EncodeDateTime(2024, 6, 5, 6, 59, 59)), 419);
  EXPECT_EQ(TariffMinuteOfDay(EncodeDateTime(2024, 6, 5, 7, 0, 0)), 420);
  // 7 June 2024 was a Friday.
  EXPECT_TRUE(TariffWeekendDay(EncodeDateTime(2024, 6, 7, 12)));
  // The weekend days are Friday and Saturday; Sunday the 9th and Thursday the 6th are expected to
  // be ordinary days. The times near midnight show that the calendar day decides, not the hour.
  EXPECT_TRUE(TariffWeekendDay(EncodeDateTime(2024, 6, 8, 0, 1)));
  EXPECT_FALSE(TariffWeekendDay(EncodeDateTime(2024, 6, 9, 12)));
  EXPECT_FALSE(TariffWeekendDay(EncodeDateTime(2024, 6, 6, 23, 59)));
}

// A record per minute from day 00:00 to the next day's 00:00, channel 1 at
// 500 per mille (0.5 units per hour on a 0..1 range), channel 2 not recorded.
void WriteMinuteLog(const std::string& logFile, double day) {
  // The loop includes 1440, giving 1441 records and so 1440 whole minutes between them. Stopping
  // at 1439 would lose the last minute of the day.
  for (int m = 0; m <= 1440; ++m) {
    LogRecord r;
    r.time = day + m / 1440.0;
    r.values[0] = 500;
    // The name is taken from the record's own time, so the last record, at the next midnight, goes
    // under the following day's name and a reader has to cross from one period file to the next.
    const std::string path = PeriodFileName(logFile, kLogCycleDaily, r.time);
    // A failed ASSERT returns from this helper alone; the calling test runs on and then fails on
    // its sample count.
    ASSERT_TRUE(AppendLogRecord(path, r));
  }
}

// Channel choice for the readers: just the first channel, the one WriteMinuteLog fills.
const bool kChannel1[kLogChannels] = {true, false, false, false, false, false, false, false};
const bool kAll[kLogChannels] = {true, true, true, true, true, true, true, true};

// Expected split of one logged day. The three counts of a row add up to 1440, one fewer than the
// samples, because a sample is charged for the time since the one before it and the first has
// none.
struct MinuteCase {
  int weekday_offset;  // days after Wednesday 5 June 2024
  bool weekends;
  // At 0.5 units per hour a minute is worth 0.5 / 60 = 1/120 unit, so whole sample counts can be
  // written here and divided by 120 in the test.
  int night, offPeak, day;  // samples per band (1/120 unit each)
};

void PrintTo(const MinuteCase& c, std::ostream* os) {
  *os << "day +" << c.weekday_offset << (c.weekends ? " weekends" : "");
}

class TariffMinuteLog : public ::testing::TestWithParam<MinuteCase> {};

TEST_P(TariffMinuteLog, CountsEverySampleInItsBand) {
  // The temporary home must exist before InitPaths is pointed at it; relative names such as
  // "meter.clg" are resolved after that.
  TempHome home;
  InitPaths(home.os());
  const MinuteCase& c = GetParam();
  // Dates are day numbers with the time as a fraction, so adding a whole number moves to a later
  // weekday at 00:00.
  const double day = EncodeDateTime(2024, 6, 5) + c.weekday_offset;
  WriteMinuteLog("meter.clg", day);
  TariffSettings s;
  s.NightStart = "00:00";
  s.NightEnd = "07:00";
  // This band overlaps the night band from 00:00 to 00:30. Off-peak wins there: minutes 1..29 are
  // taken out of night, which leaves 30..419, or 390 samples.
  s.OffPeakStart = "19:30";
  s.OffPeakEnd = "00:30";
  s.OffPeakWeekends = c.weekends;
  // Raw 0..1000 is mapped onto 0..1, so the logged 500 becomes 0.5.
  const TariffScale scale{0, 1000, 0, 1};
  // The unrecorded channel ticked too counts as nothing.
  const std::vector<TariffSample> samples =
      ReadTariffLogSamples("meter.clg", kLogCycleDaily, day, day + 1, scale, kAll);
  // Fatal, since samples[0] is read next and must exist.
  ASSERT_EQ(samples.size(), 1441u);
  EXPECT_DOUBLE_EQ(samples[0].value, 0.5);
  const TariffUsage u = ChartTariffUsage(samples, TariffBandsOf(s), day, day + 1);
  EXPECT_DOUBLE_EQ(u.days, 1.0);
  // Units are sums of many small time steps, so they are compared with a tolerance and not bit for
  // bit.
  EXPECT_NEAR(u.units[tbNight], c.night / 120.0, 1e-9);
  EXPECT_NEAR(u.units[tbOffPeak], c.offPeak / 120.0, 1e-9);
  EXPECT_NEAR(u.units[tbDay], c.day / 120.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Days, TariffMinuteLog,
    ::testing::Values(
        // Night 00:00..07:00 is minutes 1..419, less the off-peak 1..29; off-peak 19:30..00:30 is
        // minutes 1171..1439, 1..29 and the next midnight; the rest is day.
        MinuteCase{0, false, 390, 299, 751}, MinuteCase{0, true, 390, 299, 751},
        // Friday with the weekend rule: all off-peak but the next day's (Saturday) midnight also is.
        MinuteCase{2, true, 0, 1440, 0},
        // Saturday: the next midnight is a Sunday, which follows the bands (off-peak at minute 0).
        MinuteCase{3, true, 0, 1440, 0},
        // Sunday follows the bands.
        MinuteCase{4, true, 390, 299, 751}));

// Both ends of a band are outside it, so night holds minutes 1..419, which is 419 samples. Day
// gets 420..1439 and the next midnight: 1020 + 1 = 1021. The off-peak times are left at their
// defaults, which must match no minute.
TEST(TariffChart, NightBandOnlyLeavesBothEndsToTheDay) {
  TempHome home;
  InitPaths(home.os());
  const double day = EncodeDateTime(2024, 6, 5);
  WriteMinuteLog("night.clg", day);
  TariffSettings s;
  s.NightEnd = "07:00";
  const TariffScale scale{0, 1000, 0, 1};
  const TariffUsage u = ChartTariffUsage(ReadTariffLogSamples("night.clg", 1, day, day + 1, scale, kChannel1),
                                         TariffBandsOf(s), day, day + 1);
  EXPECT_NEAR(u.units[tbNight], 419 / 120.0, 1e-9);
  EXPECT_NEAR(u.units[tbDay], 1021 / 120.0, 1e-9);
  // An exact zero is expected, as no sample may be added to this band at all.
  EXPECT_EQ(u.units[tbOffPeak], 0);
}

TEST(TariffChart, ZippedLogIsReadFromItsArchive) {
  TempHome home;
  InitPaths(home.os());
  const double day = EncodeDateTime(2024, 6, 5);
  WriteMinuteLog("zipped.clg", day);
  const std::string log = PeriodFileName("zipped.clg", 1, day);
  ASSERT_TRUE(ZipFiles(log, LogArchiveName(log)));
  // With the plain log gone, the day's records can come from the archive alone. The next check
  // makes sure of that before the read, or the test could pass without unzipping anything.
  DeleteFileForced(log);
  ASSERT_FALSE(FileExistsApp(log));
  const TariffScale scale{0, 1000, 0, 1};
  // TempFolder is shared by the whole program. It is set to a known folder so that the unpacked
  // copy can be looked for by name, and put back straight after the read so that later tests see
  // the former value.
  const std::string keep = TempFolder;
  TempFolder = "tmp";
  const auto samples = ReadTariffLogSamples("zipped.clg", 1, day, day + 1, scale, kChannel1);
  TempFolder = keep;
  EXPECT_EQ(samples.size(), 1441u);
  // Neither an unpacked copy in the temporary folder nor a restored log beside the archive may
  // remain after the read.
  EXPECT_FALSE(FileExistsApp("tmp\\zipped_2024_m06_d05.clg"));
  EXPECT_FALSE(FileExistsApp(log));
}

TEST(TariffChart, PeriodIsClampedToTheSamplesAndStartsWithTheRecordBefore) {
  TempHome home;
  InitPaths(home.os());
  const double day = EncodeDateTime(2024, 6, 5);
  WriteMinuteLog("p.clg", day);
  const TariffScale scale{0, 1000, 0, 1};
  // From 06:00 to 08:00: the 06:00 sample is priced over the minute before it.
  const double from = day + 0.25, to = day + 8 / 24.0;
  const auto samples = ReadTariffLogSamples("p.clg", 1, from, to, scale, kChannel1);
  // 06:00 to 08:00 with both ends is 121 records; the one at 05:59 makes 122. Without it the 06:00
  // sample would have no earlier time to be charged from.
  ASSERT_EQ(samples.size(), 122u);
  TariffBands none;
  // The ends are passed in reverse and must be put in order. The 122 samples enclose 121 minutes,
  // hence 121 / 120 units, while the days are still counted over the two hours asked for. Default
  // bands match nothing, so all of it is day.
  TariffUsage u = ChartTariffUsage(samples, none, to, from);  // swapped
  EXPECT_NEAR(u.units[tbDay], 121 / 120.0, 1e-9);
  EXPECT_NEAR(u.days, 2 / 24.0, 1e-9);
  // A start before the first sample and an end after the last: the samples' ends.
  u = ChartTariffUsage(samples, none, day - 3, day + 3);
  // The first sample is the extra 05:59 record, so the clamped start lies a minute before the
  // 06:00 that was asked of the reader.
  EXPECT_DOUBLE_EQ(u.start, samples.front().time);
  EXPECT_DOUBLE_EQ(u.end, samples.back().time);
  // No samples: zero units over the pickers' period.
  u = ChartTariffUsage({}, none, day, day + 2);
  EXPECT_EQ(u.units[tbDay], 0);
  EXPECT_DOUBLE_EQ(u.days, 2);
}

TEST(TariffChart, ChannelsAreScaledByChannelOnesRange) {
  LogRecord r;
  r.values[0] = 500;
  r.values[1] = 250;
  r.values[2] = 0;  // a zero value is left out, also of the offset
  const TariffScale scale{0, 1000, 10, 20};
  const bool three[kLogChannels] = {true, true, true};
  // Raw values are added first and scaled once: (500 + 250) * 10 / 1000 + 10 = 17.5. Scaling each
  // channel by itself would add the offset of 10 twice and give 27.5.
  EXPECT_DOUBLE_EQ(TariffValueOf(r, scale, three), 750 * 10 / 1000.0 + 10);
  EXPECT_DOUBLE_EQ(TariffValueOf(r, scale, kChannel1), 15);
}

// Bill mode: 3 months, units read off the bill.
TariffJob BillJob() {
  TariffJob job;
  job.bill = true;
  // Months stand in for a logged period. The standing charge and the primary units are multiplied
  // by them.
  job.months = 3;
  job.billUnits[tbNight] = 100;
  job.billUnits[tbOffPeak] = 50;
  job.billUnits[tbDay] = 200;
  return job;
}

// A month counts as 30.4375 days, so three make 91.3125. Standing is 10 * 3 = 30 and day energy
// 200 * 0.20 = 40, total 70. The night and off-peak units add nothing because their rates are left
// at the default.
TEST(TariffSums, BillModeStandingAndTheSums) {
  TariffSettings s;
  s.DayCost = "0.20";
  s.Standing = "10";
  const TariffResult r = CalculateTariff("x.trf", s, BillJob());
  EXPECT_DOUBLE_EQ(r.usage.days, 91.3125);
  EXPECT_EQ(TariffMoney(r.costs.standing), "30.00");
  EXPECT_EQ(TariffMoney(r.costs.total), "70.00");
}

// The expected sums are kept as TariffMoney's text. That fixes the rounding to two decimals and
// lets a row expect "nan", which could not be checked with a numeric equality because NaN is
// unequal to itself.
struct SumCase {
  const char* what;
  TariffSettings settings;
  double units[3];
  const char *energy, *levy, *primary, *vat, *total;
};

void PrintTo(const SumCase& c, std::ostream* os) { *os << c.what; }

class TariffSumTable : public ::testing::TestWithParam<SumCase> {};

TEST_P(TariffSumTable, Texts) {
  const SumCase& c = GetParam();
  TariffJob job;
  job.bill = true;
  job.months = 1;
  // The index is the band number, so the order in a row's units must follow the tb constants; the
  // last of the three is day.
  for (int i = 0; i < 3; ++i) job.billUnits[i] = c.units[i];
  const TariffResult r = CalculateTariff("x.trf", c.settings, job);
  EXPECT_EQ(TariffMoney(r.costs.energy), c.energy) << c.what;
  EXPECT_EQ(TariffMoney(r.costs.levy), c.levy) << c.what;
  EXPECT_EQ(TariffMoney(r.costs.primary), c.primary) << c.what;
  EXPECT_EQ(TariffMoney(r.costs.vat), c.vat) << c.what;
  EXPECT_EQ(TariffMoney(r.costs.total), c.total) << c.what;
}

// Builds settings with a day rate only, leaving the night and off-peak rates at their defaults.
// Rates are passed as text, as they are stored, which is what makes a row with a rate of "abc"
// possible.
TariffSettings With(std::string day, std::string levy, std::string vat, std::string primary = "0.00",
                    std::string numPrimary = "0") {
  TariffSettings s;
  s.DayCost = day;
  s.CarbonLevy = levy;
  s.VAT = vat;
  s.Primary = primary;
  s.NumPrimary = numPrimary;
  return s;
}

// Total is energy + levy + primary + VAT + standing, the last being 0 in these rows: 100 + 10 + 0
// + 5 = 115 in the first. The primary row is (0.3 - 0.2) * 100 * 1 month = 10. In the clamped row
// 2000 becomes 1000 and 80 % becomes 50 %, giving 1000 + 500. In the invalid row VAT is NaN even
// at 0 %, since NaN times 0 is NaN.
INSTANTIATE_TEST_SUITE_P(
    Sums, TariffSumTable,
    ::testing::Values(
        // VAT on the energy only: 5 % of 100.00 with a levy of 10.00.
        SumCase{"vat", With("0.1", "0.01", "5"), {0, 0, 1000}, "100.00", "10.00", "0.00", "5.00", "115.00"},
        // A primary rate equal to the day rate charges nothing.
        SumCase{
            "primary equal", With("0.2", "0", "0", "0.2", "100"), {0, 0, 10}, "2.00", "0.00", "0.00", "0.00", "2.00"},
        // 100 primary units a month at 0.1 above the day rate over one month of days (30.4375).
        SumCase{"primary", With("0.2", "0", "0", "0.3", "100"), {0, 0, 10}, "2.00", "0.00", "10.00", "0.00", "12.00"},
        // VAT is clamped to 50 %, rates to 1000.
        SumCase{"clamped", With("2000", "0", "80"), {0, 0, 1}, "1000.00", "0.00", "0.00", "500.00", "1500.00"},
        // A rate that is not a number leaves no usable total.
        SumCase{"invalid", With("abc", "0", "0"), {0, 0, 1}, "nan", "0.00", "0.00", "nan", "nan"}));

// An empty report is the sign of a tariff without band rates. The standing charge alone does not
// make it count, although it gives a total above zero.
TEST(TariffReport, EmptyWhenTheBandRatesSumToZero) {
  TariffSettings s;
  s.Standing = "10";
  EXPECT_EQ(CalculateTariff("x.trf", s, BillJob()).report, "");
}

TEST(TariffFile, MissingFileAndMissingKeysGiveTheDefaults) {
  TempHome home;
  InitPaths(home.os());
  EXPECT_EQ(LoadTariffFile("tariffs\\none.trf"), TariffSettings{});
  home.write("tariffs/part.trf", "[Tariff]\r\nUnits=kWh\r\nDayCost=\r\nOffPeakWeekends=1\r\n");
  TariffSettings expected;
  expected.Units = "kWh";
  expected.OffPeakWeekends = true;
  EXPECT_EQ(LoadTariffFile("tariffs\\part.trf"), expected);
  const TariffSettings d;
  // Literal texts pin the defaults themselves; the comparisons above would still hold if a default
  // changed on both sides.
  EXPECT_EQ(d.VAT, "00.0");
  EXPECT_EQ(d.NumPrimary, "0");
  EXPECT_EQ(d.Units, "kW/h");
}

TEST(TariffFile, SavesTheKeysInOrderAndLoadsThemBack) {
  TempHome home;
  InitPaths(home.os());
  TariffSettings s;
  s.Units = "kWh";
  s.DayCost = "0.20";
  s.NightStart = "00:30";
  s.NightEnd = "07:30";
  s.NightCost = "0.10";
  s.OffPeakStart = "19:30";
  s.OffPeakEnd = "00:30";
  s.OffPeakCost = "0.12";
  s.OffPeakWeekends = true;
  s.Primary = "0.30";
  s.NumPrimary = "100";
  s.Standing = "10.00";
  s.CarbonLevy = "0.005";
  s.VAT = "5.0";
  // The time is passed in, so the TimeSaved line can be predicted and the whole file compared.
  const double now = EncodeDateTime(2024, 6, 5, 14, 30, 15);
  ASSERT_TRUE(SaveTariffFile("tariffs\\home.trf", s, now));
  EXPECT_EQ(home.read("tariffs/home.trf"),
            "[Tariff]\r\nTimeSaved=" + DateTimeText(now) +
                "\r\nUnits=kWh\r\nDayCost=0.20\r\nNightStart=00:30\r\nNightEnd=07:30\r\nNightCost=0.10\r\n"
                "OffPeakStart=19:30\r\nOffPeakEnd=00:30\r\nOffPeakCost=0.12\r\nOffPeakWeekends=1\r\n"
                "Primary=0.30\r\nNumPrimary=100\r\nStanding=10.00\r\nCarbonLevy=0.005\r\nVAT=5.0\r\n");
  // Loading must give back equal settings although the file also carries TimeSaved.
  EXPECT_EQ(LoadTariffFile("tariffs\\home.trf"), s);
}

// Files below the program folder are created in lower case.
std::string ReportText(TempHome& home) { return home.read("tariffs/report.txt") + home.read("tariffs/Report.txt"); }

// Adds the section header, so callers list just the keys they care about and the rest fall back to
// defaults.
void WriteTrf(TempHome& home, const std::string& name, const std::string& keys) {
  home.write("tariffs/" + name, "[Tariff]\r\n" + keys);
}

// Expected block for a.trf with BillJob's units: energy 40 + 10 + 6 = 56, standing 10 * 3 = 30,
// levy 350 units * 0.01 = 3.50, and VAT 5 % of 56 = 2.80, together 92.30.
const char kReportA[] =
    "Tariff:          tariffs\\a.trf\r\n"
    "Day units:       200.000000 @ 0.200000 = 40.00\r\n"
    "Night units:     100.000000 @ 0.100000 = 10.00\r\n"
    "Offpeak units:   50.000000 @ 0.120000 = 6.00\r\n"
    "Primary Charge:  0.00\r\n"
    "Standing Charge: 30.00\r\n"
    "Carbon levy:     3.50\r\n"
    "VAT:             2.80\r\n"
    "Total:           92.30\r\n\r\n\r\n";
// Expected block for b.trf: energy 50 + 5 + 5 = 60, primary (0.30 - 0.25) * 10 units * 3 months =
// 1.50, standing 12 * 3 = 36, together 97.50. It is dearer than a.trf, so the search must not
// choose it.
const char kReportB[] =
    "Tariff:          tariffs\\b.trf\r\n"
    "Day units:       200.000000 @ 0.250000 = 50.00\r\n"
    "Night units:     100.000000 @ 0.050000 = 5.00\r\n"
    "Offpeak units:   50.000000 @ 0.100000 = 5.00\r\n"
    "Primary Charge:  1.50\r\n"
    "Standing Charge: 36.00\r\n"
    "Carbon levy:     0.00\r\n"
    "VAT:             0.00\r\n"
    "Total:           97.50\r\n\r\n\r\n";

void WriteThreeTariffs(TempHome& home) {
  WriteTrf(home, "a.trf",
           "DayCost=0.20\r\nNightCost=0.10\r\nOffPeakCost=0.12\r\nStanding=10.00\r\nCarbonLevy=0.01\r\nVAT=5\r\n");
  WriteTrf(home, "b.trf",
           "DayCost=0.25\r\nNightCost=0.05\r\nOffPeakCost=0.10\r\nStanding=12.00\r\nPrimary=0.30\r\n"
           "NumPrimary=10\r\n");
  // Band rates all 0: skipped, however low its total.
  WriteTrf(home, "c.trf", "Standing=1.00\r\n");
}

// Drives a search to its end. Step handles one file per call and returns true for it, so the
// number of true results must equal FileCount; a further call stays false. EXPECT is used because
// a fatal ASSERT cannot be placed in a function that returns a value.
std::string RunSearch(CheapestTariffSearch& search) {
  int steps = 0;
  while (search.Step()) ++steps;
  EXPECT_EQ(size_t(steps), search.FileCount());
  EXPECT_FALSE(search.Step());
  return search.Report();
}

TEST(TariffCheapest, ThreeTariffsReportByteForByte) {
  TempHome home;
  InitPaths(home.os());
  WriteThreeTariffs(home);
  // The folder to search comes from the path of the file given, and that file need not be the
  // cheapest.
  CheapestTariffSearch search("tariffs\\b.trf", BillJob());
  EXPECT_EQ(search.Folder(), "tariffs\\");
  RunSearch(search);
  EXPECT_EQ(search.BestFile(), "tariffs\\a.trf");
  // Current names the last file visited, even though c.trf was skipped and has no block in the
  // report.
  EXPECT_EQ(search.Current(), "tariffs\\c.trf");
  // The blocks come in file order, then the cheapest is repeated under its heading because the
  // last block shown was b.trf and not a.trf.
  const std::string expected =
      std::string(kReportA) + kReportB + "\r\n\r\n\r\nThe lowest cost tariff is:=\r\n\r\n" + kReportA + "\r\n\r\n\r\n";
  EXPECT_EQ(search.Report(), expected);
  EXPECT_TRUE(search.ReportWritten());
  EXPECT_EQ(ReportText(home), expected);
}

// The same two sets of prices with the names exchanged, so the cheapest is now the last block
// shown. The heading and the repeat are left out, and "Tariff:  " occurs twice, where a repeat
// would make it three.
TEST(TariffCheapest, CheapestShownLastIsNotRepeated) {
  TempHome home;
  InitPaths(home.os());
  WriteTrf(home, "a.trf",
           "DayCost=0.25\r\nNightCost=0.05\r\nOffPeakCost=0.10\r\nStanding=12.00\r\nPrimary=0.30\r\n"
           "NumPrimary=10\r\n");
  WriteTrf(home, "b.trf",
           "DayCost=0.20\r\nNightCost=0.10\r\nOffPeakCost=0.12\r\nStanding=10.00\r\nCarbonLevy=0.01\r\nVAT=5\r\n");
  CheapestTariffSearch search("tariffs\\a.trf", BillJob());
  RunSearch(search);
  EXPECT_EQ(search.BestFile(), "tariffs\\b.trf");
  EXPECT_EQ(CountOf(search.Report(), "lowest cost"), 0);
  EXPECT_EQ(CountOf(search.Report(), "Tariff:  "), 2);
}

// The bad file gives a NaN total and comes first by name. If it were taken as the best, no later
// total would compare as lower than NaN and the valid tariff would never replace it.
TEST(TariffCheapest, InvalidAndZeroTariffsAreNeverTheCheapest) {
  TempHome home;
  InitPaths(home.os());
  WriteTrf(home, "a_bad.trf", "DayCost=cheap\r\nNightCost=0.01\r\n");
  WriteTrf(home, "b_zero.trf", "DayCost=0\r\n");
  WriteTrf(home, "c_dear.trf", "DayCost=9\r\n");
  home.write("tariffs/notes.txt", "not a tariff");
  CheapestTariffSearch search("tariffs\\c_dear.trf", BillJob());
  RunSearch(search);
  // Skipped tariffs are still counted as files, while notes.txt is not, as it lacks the .trf
  // extension.
  EXPECT_EQ(search.FileCount(), 3u);
  EXPECT_EQ(search.BestFile(), "tariffs\\c_dear.trf");
  // 200 day units * 9 = 1800, with no other charges.
  EXPECT_EQ(search.BestCost(), 1800.0);
}

TEST(TariffCheapest, EmptyFolderWritesAnEmptyReport) {
  TempHome home;
  InitPaths(home.os());
  // Puts the folder in place without any tariff in it, so the search has no step to make and still
  // writes its report.
  home.write("tariffs/readme.txt", "x");
  CheapestTariffSearch search("tariffs\\none.trf", BillJob());
  EXPECT_EQ(RunSearch(search), "\r\n\r\n\r\n");
  EXPECT_EQ(search.BestFile(), "");
  EXPECT_EQ(ReportText(home), "\r\n\r\n\r\n");
}

// Settings shared by the export tests; kScript and the table of constants in the last test repeat
// these values and must be changed with them.
TariffSettings ScriptSettings() {
  TariffSettings s;
  s.NightStart = "00:30";
  s.NightEnd = "07:30";
  s.OffPeakStart = "19:30";
  s.OffPeakEnd = "00:30";
  s.CarbonLevy = "0.005";
  s.NightCost = "0.1";
  s.OffPeakCost = "0.12";
  s.DayCost = "0.2";
  s.OffPeakWeekends = true;
  return s;
}

// Expected export of ScriptSettings. Times are in the hours * 100 + minutes form, so 19:30 is 1930
// and 00:30 is plain 30; rates have six decimals and the weekend flag is written as 1.
const char kScript[] =
    "// Tariff Cost Constants (tariffs\\home.trf)\r\n"
    "// This file has been generated by Ratewise edit at your own risk!!\r\n"
    "//\r\n"
    "//\r\n"
    "const int NightTimeStart   =30;     // (Hours*100)+Minutes eg. 12:30am == 30\r\n"
    "const int NightTimeEnd     =730;     // eg. 7:30am  == 730\r\n"
    "const int OffPeakTimeStart =1930;     // eg. 7:30pm  == 1930\r\n"
    "const int OffPeakTimeEnd   =30;     // eg. 12:30am == 30\r\n"
    "const double ClimateLevy   =0.005000;     // Climate Levy   monetary units per kWh\r\n"
    "const double NightRate     =0.100000;     // Nighttime rate monetary units per kWh\r\n"
    "const double OffPeakRate   =0.120000;     // OffPeak   rate ''\r\n"
    "const double DayRate       =0.200000;     // Day       rate ''\r\n"
    "const int OffPeakWeekends  =1;     // true if weekends treated as off peak\r\n";

TEST(TariffExport, ScriptFileByteForByte) {
  TempHome home;
  InitPaths(home.os());
  std::string failure;
  ASSERT_TRUE(ExportTariffScript("tariffs\\home.trf", ScriptSettings(), failure)) << failure;
  EXPECT_EQ(home.read("scripts/Power_Tariff.qsa") + home.read("scripts/power_tariff.qsa"), kScript);
}

TEST(TariffExport, WriteFailureNamesTheError) {
  TempHome home;
  InitPaths(home.os());
  // A plain file takes the name of the scripts folder, so the export cannot create its file below
  // it.
  home.write("scripts", "a file where the folder should be");
  std::string failure;
  EXPECT_FALSE(ExportTariffScript("tariffs\\home.trf", ScriptSettings(), failure));
  // rfind with position 0 tests for a prefix, so the wording after it may vary with the system's
  // error.
  EXPECT_EQ(failure.rfind("Tariff script File write failure", 0), 0u) << failure;
}

// Reads scripts from the program folder, as the program's host does.
class DiskScriptHost : public FakeScriptHost {
 public:
  // Scripts held in memory take precedence. The small test script is found there, while the file
  // it includes is not and is read from disk as exported.
  std::string ReadScriptText(const std::string& name) override {
    auto it = files.find(name);
    return it != files.end() ? it->second : ReadWholeFile(name);
  }
};

TEST(TariffExport, ScriptIsIncludedAndRunByTheInterpreter) {
  TempHome home;
  InitPaths(home.os());
  std::string failure;
  ASSERT_TRUE(ExportTariffScript("tariffs\\home.trf", ScriptSettings(), failure));
  const std::pair<const char*, double> cases[] = {
      {"NightTimeStart", 30}, {"NightTimeEnd", 730},  {"OffPeakTimeStart", 1930},
      {"OffPeakTimeEnd", 30}, {"ClimateLevy", 0.005}, {"NightRate", 0.1},
      {"OffPeakRate", 0.12},  {"DayRate", 0.2},       {"OffPeakWeekends", 1}};
  // A new host and parser for each constant keep variables, errors and alarms of one run out of
  // the next. The host is declared before the parser that holds its address, so it is destroyed
  // after it.
  for (const auto& [name, value] : cases) {
    DiskScriptHost host;
    // The script assigns one exported constant to result, which Run then returns; this shows that
    // the include was found and that its declarations are visible to the including script.
    host.files["t.qsa"] = std::string("#include \"scripts\\Power_Tariff.qsa\"\nresult = ") + name + ";\n";
    Parser p(&host);
    ASSERT_TRUE(p.Load("t.qsa", smEmbedded)) << name;
    EXPECT_DOUBLE_EQ(p.Run(0), value) << name;
    EXPECT_FALSE(p.HasError()) << name;
    EXPECT_TRUE(host.alarms.empty()) << name;
  }
}

}  // namespace
