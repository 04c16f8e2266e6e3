/*
 * Checks three layers of date code: the conversion between calendar fields and a double that
 * counts days, the display texts made from that double, and log file names that carry a day, week
 * or month suffix. The suffix tests build a name, read it back, step to its neighbour and judge
 * whether its period is over. Tests that need a known "now" set the clock override and hold a
 * ClockGuard. The name test changes the shared system log path and has to put it back itself.
 */
#include "base/text/datetime.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "support/test_support.h"
#include <gtest/gtest.h>

namespace {

// The clean-up sits in a destructor so that it runs on every way out of a test. Without it a fixed
// clock or a changed StdTime would leak into later tests in the same process.
struct ClockGuard {
  ~ClockGuard() {
    ClearClockOverride();
    Options.StdTime = true;
  }
};

// The days since 1970 are scaled to milliseconds, and half a unit is added away from zero because
// the cast truncates: a product that lands just under a whole millisecond would otherwise lose
// one. For 2 January 1970 this gives (25570 - 25569) * 86400000 = 86400000.
int64_t UnixMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  // TDateTime day 25569 is 1 January 1970.
  const double t = EncodeDateTime(y, mo, d, h, mi, s, ms);
  return static_cast<int64_t>((t - 25569.0) * 86400000.0 + (t >= 25569.0 ? 0.5 : -0.5));
}

}  // namespace

TEST(DateTime, EncodeDecodeRoundTrip) {
  // Day 0 is 30 December 1899; the whole part counts days and the fraction is the time of day.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
  const struct {
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {2021, 3, 5, 14, 7, 9, 345},
      {2000, 2, 29, 23, 59, 59, 999},
      {1999, 12, 31, 0, 0, 0, 0},
      {2024, 12, 31, 12, 0, 0, 1},
  };
  // One millisecond is only about 1.16e-8 of a day, so decoding must round: plain truncation could
  // turn 345 ms into 344, or shift 23:59:59.999.
  for (const auto& c : cases) {
    const DateTimeParts p = DecodeDateTime(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms));
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.mo);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(p.hour, c.h);
    EXPECT_EQ(p.minute, c.mi);
    EXPECT_EQ(p.second, c.s);
    EXPECT_EQ(p.millisecond, c.ms);
  }
}

TEST(DateTime, WeekdaysAndIsoWeeks) {
  EXPECT_EQ(DayIndex(EncodeDateTime(2021, 3, 5)), 5);  // Friday
  EXPECT_EQ(DayName(EncodeDateTime(2021, 3, 7)), "Sunday");
  // 18:00 makes the value 0.75. Rounding instead of cutting the fraction would give day 1, a
  // Sunday.
  EXPECT_EQ(DayName(EncodeDateTime(1899, 12, 30, 18)), "Saturday");
  // An ISO week belongs to the year that holds its Thursday. 1 January 2021 is a Friday whose
  // Thursday was 31 December 2020, hence week 53 of 2020; 30 December 2019 has its Thursday on 2
  // January 2020, hence week 1 of 2020.
  const struct {
    int y, m, d, isoYear, week;
  } weeks[] = {
      {2021, 1, 1, 2020, 53},   {2021, 1, 4, 2021, 1},   {2021, 3, 5, 2021, 9},
      {2020, 12, 31, 2020, 53}, {2019, 12, 30, 2020, 1}, {2026, 12, 31, 2026, 53},
  };
  for (const auto& w : weeks) {
    int y, wk;
    IsoWeek(w.y, w.m, w.d, y, wk);
    EXPECT_EQ(y, w.isoYear) << w.y << "-" << w.m << "-" << w.d;
    EXPECT_EQ(wk, w.week) << w.y << "-" << w.m << "-" << w.d;
  }
}

TEST(DateTime, Texts) {
  const double t = EncodeDateTime(2021, 3, 5, 14, 7, 9, 345);
  // The trailing blank is part of the text, and the second argument switches from tenths to
  // milliseconds.
  EXPECT_EQ(TimeText(t, false), "14:07:09.3 ");
  EXPECT_EQ(TimeText(t, true), "14:07:09.345 ");
  EXPECT_EQ(DateTimeText(t), "05/03/2021 14:07:09.3 ");
  // Here the flag does not bring milliseconds as it does in TimeText: the time still ends in
  // tenths.
  EXPECT_EQ(LongDateTimeText(t, true), "Friday 05/03/2021 14:07:09.3 ");
  EXPECT_STREQ(SpanTable[2].label, "6  Hours");
  EXPECT_EQ(SpanTable[13].seconds, 0);
}

TEST(DateTime, StandardTimeIgnoresDaylightSaving) {
  ClockGuard guard;
  // Summer in a zone one hour east of UTC with daylight saving: wall clock +2 h.
  SetClockOverride(UnixMs(2021, 7, 1, 10, 0, 0), 120, 60);
  // 10:00 UTC plus the full offset of 120 minutes is 12:00 local. Standard time leaves out the 60
  // minutes of daylight saving and gives 11:00.
  const DateTimeParts local = DecodeDateTime(LocalNow());
  const DateTimeParts standard = DecodeDateTime(StandardTime());
  EXPECT_EQ(local.hour, 12);
  EXPECT_EQ(standard.hour, 11);
  Options.StdTime = true;
  EXPECT_EQ(DecodeDateTime(ClockTime()).hour, 11);
  Options.StdTime = false;
  EXPECT_EQ(DecodeDateTime(ClockTime()).hour, 12);
}

TEST(PeriodFiles, NamesInTheLogFolder) {
  TempHome home;
  SetSystemLogPath("");
  const double t = EncodeDateTime(2021, 3, 5, 12);
  // The folder of the given name is dropped, the name is lower-cased and the suffix goes before
  // the extension. An empty system log path selects the log_files folder.
  EXPECT_EQ(PeriodFileName("charts\\Boiler.clg", kLogCycleDaily, t), "log_files\\boiler_2021_m03_d05.clg");
  EXPECT_EQ(PeriodFileName("charts\\Boiler.clg", kLogCycleWeekly, t), "log_files\\boiler_2021_w09.clg");
  EXPECT_EQ(PeriodFileName("Boiler.clg", kLogCycleMonthly, t), "log_files\\boiler_2021_m03.clg");
  EXPECT_EQ(PeriodFileName("Boiler.CLG", kLogCycleNone, t), "log_files\\boiler.clg");
  // Without an extension there is no place for the suffix, so the result is empty.
  EXPECT_EQ(PeriodFileName("Boiler", kLogCycleDaily, t), "");
  EXPECT_EQ(PeriodFileName("", kLogCycleDaily, t), "");
  // Weekly names use the ISO year, not the calendar year: 1 January 2021 falls in week 53 of 2020.
  EXPECT_EQ(PeriodFileName("x.log", kLogCycleWeekly, EncodeDateTime(2021, 1, 1)), "log_files\\x_2020_w53.log");
  // A log folder outside the program folder keeps its case.
  SetSystemLogPath("/var/Plant/Logs/Plant.log");
  // The folder comes from the system log path without its file name, and slashes become
  // backslashes. The chart name is still lower-cased.
  EXPECT_EQ(PeriodFileName("Boiler.clg", kLogCycleNone, t), "\\var\\Plant\\Logs\\boiler.clg");
  SetSystemLogPath("Logs\\Plant.LOG");
  EXPECT_EQ(PeriodFileName("Boiler.clg", kLogCycleNone, t), "logs\\boiler.clg");
  SetSystemLogPath("");
}

TEST(PeriodFiles, ParseAndStrip) {
  // Kind 1 is a day, 2 a week, 3 a month, 0 a name with no valid suffix and 9 a name with no
  // extension. Parts that the kind does not carry stay 0, and a suffix with nothing before it does
  // not count.
  const struct {
    const char* name;
    int kind, year, month, week, day;
  } cases[] = {
      {"boiler.clg", 0, 0, 0, 0, 0},
      {"boiler_2021_m03.clg.zip", 3, 2021, 3, 0, 0},
      {"_2021_m03.clg", 0, 0, 0, 0, 0},
      {"logs\\boiler_2021_w09.clg", 2, 2021, 0, 9, 0},
      {"boiler_2021_m03_d05.clg", 1, 2021, 3, 0, 5},
      {"boiler_xx21_m03.clg", 0, 0, 0, 0, 0},
      {"ab", 9, 0, 0, 0, 0},
      {"", 9, 0, 0, 0, 0},
      {"readme", 9, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const PeriodSuffix s = ParsePeriodSuffix(c.name);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.year, c.year) << c.name;
    EXPECT_EQ(s.month, c.month) << c.name;
    EXPECT_EQ(s.week, c.week) << c.name;
    EXPECT_EQ(s.day, c.day) << c.name;
  }
  // Stripping also removes the folder and lower-cases the name, but keeps a second extension such
  // as .zip.
  EXPECT_EQ(StripPeriodSuffix("logs\\Boiler_2021_m03_d05.clg"), "boiler.clg");
  EXPECT_EQ(StripPeriodSuffix("boiler_2021_w09.clg.zip"), "boiler.clg.zip");
  EXPECT_EQ(StripPeriodSuffix("boiler.clg"), "boiler.clg");
}

TEST(PeriodFiles, NextAndPrevious) {
  // Steps follow the real calendar: 2020 is a leap year with 53 weeks, so w52 leads to w53 there,
  // while 2021 goes from w52 straight to 2022_w01. Folder and its case are kept, and a name
  // without a suffix has no neighbour.
  const struct {
    const char* from;
    bool previous;
    const char* to;
  } cases[] = {
      {"logs\\boiler_2021_m12_d31.clg", false, "logs\\boiler_2022_m01_d01.clg"},
      {"logs\\boiler_2021_m01_d01.clg", true, "logs\\boiler_2020_m12_d31.clg"},
      {"logs\\boiler_2021_m03_d01.clg", true, "logs\\boiler_2021_m02_d28.clg"},
      {"logs\\boiler_2020_m03_d01.clg", true, "logs\\boiler_2020_m02_d29.clg"},
      {"logs\\boiler_2021_m12.clg", false, "logs\\boiler_2022_m01.clg"},
      {"logs\\boiler_2021_m01.clg", true, "logs\\boiler_2020_m12.clg"},
      {"logs\\boiler_2021_w52.clg", false, "logs\\boiler_2022_w01.clg"},
      {"logs\\boiler_2020_w52.clg", false, "logs\\boiler_2020_w53.clg"},
      {"logs\\boiler_2020_w53.clg", false, "logs\\boiler_2021_w01.clg"},
      {"logs\\boiler_2021_w01.clg", true, "logs\\boiler_2020_w53.clg"},
      {"logs\\boiler_2022_w01.clg", true, "logs\\boiler_2021_w52.clg"},
      {"Logs\\boiler_2021_m03.clg.zip", false, "Logs\\boiler_2021_m04.clg.zip"},
      {"boiler_2021_m03.clg", false, "boiler_2021_m04.clg"},
      {"logs\\boiler.clg", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NextPeriodFile(c.from, c.previous), c.to) << c.from;
}

TEST(PeriodFiles, Expired) {
  ClockGuard guard;
  // Noon on 5 March 2021 lies in ISO week 9. A period expires once it lies wholly before the
  // current one, and the year outranks the month: 2020_m12 is over although 12 > 3, and 2022_m01
  // is not although 1 < 3.
  SetClockOverride(UnixMs(2021, 3, 5, 12), 0, 0);
  const struct {
    const char* name;
    bool expired;
  } cases[] = {
      {"boiler_2021_m03_d05.clg", false},
      {"boiler_2021_m03_d04.clg", true},
      {"boiler_2020_m12_d31.clg", true},
      {"boiler_2021_m04_d01.clg", false},
      {"boiler_2021_w09.clg", false},
      {"boiler_2021_w08.clg", true},
      {"boiler_2020_w53.clg", true},
      {"boiler_2021_m03.clg", false},
      {"boiler_2021_m02.clg", true},
      {"boiler_2022_m01.clg", false},
      {"boiler.clg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PeriodExpired(c.name), c.expired) << c.name;
}
