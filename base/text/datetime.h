// Clocks, TDateTime decoding, date and time texts, periodic file names.
// A TDateTime is days since 30 December 1899 with the time of day as fraction.
#pragma once
#include <cstdint>
#include <string>

struct DateTimeParts {
  uint16_t day, month, year, hour, minute, second, millisecond;
};

enum LogCycleKind { kLogCycleNone = 0, kLogCycleDaily = 1, kLogCycleWeekly = 2, kLogCycleMonthly = 3 };

double LocalNow();
double StandardTime();
double ClockTime();

// Tests fix the clock: the Unix time in milliseconds and the zone's offsets
// (minutes east of UTC, now and without daylight saving). Reset by ClearClockOverride.
void SetClockOverride(int64_t unixMs, int localOffsetMinutes, int standardOffsetMinutes);
void ClearClockOverride();

double EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
double UnixMsToDateTime(int64_t unixMs);
void DecodeDateTime(double t, DateTimeParts& parts);
DateTimeParts DecodeDateTime(double t);
int DaysInMonth(int year, int month);
// ISO 8601 week-numbering year and week of the date.
void IsoWeek(int year, int month, int day, int& isoYear, int& week);

int DayIndex(double t);  // 0 Sunday .. 6 Saturday
int TodayIndex();        // DayIndex of CurrentTime
std::string DayName(double t);
extern const char* const WeekdayNames[7];

std::string TimeText(double t, bool milliseconds);
std::string LongDateTimeText(double t, bool weekday);
std::string DateTimeText(double t);

struct SpanRow {
  const char* label;
  int seconds;
};
extern const SpanRow SpanTable[14];

std::string PeriodFileName(const std::string& path, int cycle, double t);
std::string PeriodFileNameNow(const std::string& path, int cycle);
struct PeriodSuffix {
  int kind, year, month, week, day;
};
PeriodSuffix ParsePeriodSuffix(const std::string& name);
int PeriodOf(const std::string& name);
std::string StripPeriodSuffix(const std::string& path);
std::string NextPeriodFile(const std::string& path, bool previous);
bool PeriodExpired(const std::string& path);

// The run loop's clock, refreshed by the tick (main thread).
extern double CurrentTime;
extern DateTimeParts CurrentParts;
