/*
 * Turns clock readings into day numbers, calendar parts and texts, and builds, reads and steps
 * file names that end in a day, week or month. A reading starts in UnixNowMs, gets a zone offset
 * and becomes a day number in UnixMsToDateTime; SplitDateTime undoes that for the decoding and
 * weekday functions. The periodic names rest on Suffix, whose fixed widths ParsePeriodSuffix and
 * StripPeriodSuffix count back from the end of the name. The clock override, held in atomics,
 * replaces both the time and the offsets.
 */
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <tuple>

// Until a time is stored here the value is day number 0, for which TodayIndex gives 6, a Saturday.
double CurrentTime = 0;
DateTimeParts CurrentParts{};

const char* const WeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Rows run from the longest span to the shortest, and the closing "None" row has 0 seconds, so a
// caller that divides by the span must treat it apart.
const SpanRow SpanTable[14] = {
    {"One Day", 86400}, {"12 Hours", 43200}, {"6  Hours", 21600}, {"2  Hours", 7200}, {"1  Hour", 3600},
    {"30 Mins", 1800},  {"10 Mins", 600},    {"5  Mins", 300},    {"1  Min", 60},     {"30 Secs", 30},
    {"10 Secs", 10},    {"5  Secs", 5},      {"1  Sec.", 1},      {"None", 0},
};

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDays = 25569;  // 1 January 1970 as a day number

// The readers test this flag before they use the three values below.
std::atomic<bool> g_override{false};
std::atomic<int64_t> g_overrideMs{0};
std::atomic<int> g_overrideLocal{0};
std::atomic<int> g_overrideStandard{0};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // keeps the month formula free of leap years.
  y -= m <= 2;
  // Shifting a negative year by 399 makes the division round down, so the year within the 400-year
  // era stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are numbered from March as 0 here, and (153 * month + 2) / 5 gives the days before
  // each: April is 1, and 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 is the count from 1 March of year 0 to 1
  // January 1970.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, going through the same eras and years that begin in March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days gathered so far, so that dividing by 365 doesn't run
  // into the next year early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the year before, so they get their calendar year back
  // here.
  y = static_cast<int>(yy + (m <= 2));
}

// Rounds down where plain division rounds toward zero: -1 over 1000 gives -1, not 0. Times before
// an epoch need this to land in the right day or second.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day number (days since 1970) and millisecond of the day of a TDateTime.
void SplitDateTime(double t, int64_t& unixDay, int64_t& msOfDay) {
  // Rounding to whole milliseconds comes before the split, so a time just short of midnight
  // through floating-point error becomes 0:00 of the next day and not hour 24. For 1.5 the total
  // is 129600000, which splits into day 1 and 43200000 ms.
  const int64_t total = std::llround(t * static_cast<double>(kMsPerDay));
  const int64_t days = FloorDiv(total, kMsPerDay);
  msOfDay = total - days * kMsPerDay;
  unixDay = days - kUnixEpochDays;
}

int64_t UnixNowMs() {
  if (g_override.load()) return g_overrideMs.load();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Minutes east of UTC at the given instant, daylight saving included.
int LocalOffsetMinutes(int64_t unixMs) {
  // Under an override the offset is the same for every instant, whatever unixMs says.
  if (g_override.load()) return g_overrideLocal.load();
  time_t secs = static_cast<time_t>(FloorDiv(unixMs, 1000));
  tm local{};
  localtime_r(&secs, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Minutes east of UTC of the zone's standard time (no daylight saving).
int StandardOffsetMinutes() {
  if (g_override.load()) return g_overrideStandard.load();
  static std::once_flag once;
  static int offset = 0;
  // The zone is read once for the whole run, and tzset must come first because it fills timezone.
  // That value counts seconds west of UTC, hence the sign: -3600 becomes 60 minutes east.
  std::call_once(once, [] {
    tzset();
    offset = static_cast<int>(-timezone / 60);
  });
  return offset;
}

// Weekday with Monday 1 .. Sunday 7 of a day number.
int IsoWeekday(int64_t unixDay) {
  // The remainder is negative for days before 1970, so 7 is added before the shift. Day 0 gives (0
  // + 7 + 3) % 7 = 3, and the 1 added below makes it 4, Thursday.
  const int64_t w = ((unixDay % 7) + 7 + 3) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w) + 1;
}

int IsoWeeksInYear(int year) {
  int y, w;
  IsoWeek(year, 12, 28, y, w);  // 28 December always lies in the year's last week
  return w;
}

std::string Format(const char* fmt, int a, int b, int c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The widths matter to the parser: "_2024_m03_d09" has 13 characters, "_2024_w10" and "_2024_m03"
// have 9. Any other kind adds nothing to the name.
std::string Suffix(int kind, int year, int month, int week, int day) {
  switch (kind) {
    case kLogCycleDaily: return Format("_%4d_m%02d_d%02d", year, month, day);
    case kLogCycleWeekly: return Format("_%4d_w%02d", year, week);
    case kLogCycleMonthly: return Format("_%4d_m%02d", year, month);
    default: return "";
  }
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  // An empty folder must not leave a leading backslash, which would turn a relative name into an
  // absolute one.
  return folder.empty() ? name : folder + "\\" + name;
}

// Periodic names are lower-case, but a folder outside the program folder
// keeps its case: Linux names are case-sensitive.
std::string LowerFolderText(const std::string& folder) {
  if (folder.empty()) return folder;
  const std::string f = ToBackslashes(folder);
  // Both "\logs" and "C:\logs" count as absolute; the size test guards the reads of the second and
  // third character.
  const bool absolute = f[0] == '\\' || (f.size() > 2 && f[1] == ':' && f[2] == '\\');
  if (absolute) return LowerBelowProgramFolder(f);
  // A path that begins with ".." may lead out of the program folder, so it is lowered only when it
  // ends up below that folder.
  if (f.rfind("..", 0) == 0) return IsBelowProgramFolder(f) ? LowerCase(f) : f;
  return LowerCase(f);
}

}  // namespace

void SetClockOverride(int64_t unixMs, int localOffsetMinutes, int standardOffsetMinutes) {
  g_overrideMs.store(unixMs);
  g_overrideLocal.store(localOffsetMinutes);
  g_overrideStandard.store(standardOffsetMinutes);
  // The flag goes last, so that a thread which sees the override switched on also finds the values
  // that belong to it.
  g_override.store(true);
}

void ClearClockOverride() { g_override.store(false); }

// 0 gives 25569.0 and 43200000 gives 25569.5. One millisecond before 1970 becomes day 25568 plus a
// positive fraction, the form SplitDateTime expects.
double UnixMsToDateTime(int64_t unixMs) {
  const int64_t days = FloorDiv(unixMs, kMsPerDay);
  const int64_t ms = unixMs - days * kMsPerDay;
  return static_cast<double>(days + kUnixEpochDays) + static_cast<double>(ms) / kMsPerDay;
}

double LocalNow() {
  // The clock is read once, so the offset belongs to the very instant it is added to.
  const int64_t ms = UnixNowMs();
  return UnixMsToDateTime(ms + static_cast<int64_t>(LocalOffsetMinutes(ms)) * 60000);
}

// Keeps one offset all year and so doesn't jump when daylight saving starts or ends, which suits
// measuring time-outs.
double StandardTime() {
  const int64_t ms = UnixNowMs();
  return UnixMsToDateTime(ms + static_cast<int64_t>(StandardOffsetMinutes()) * 60000);
}

// The option is looked up at each call, so a change takes effect at once in the names and expiry
// tests that use this clock.
double ClockTime() { return Options.StdTime.load() ? StandardTime() : LocalNow(); }

// No field is checked for its range. Hours simply add up, so hour 24 gives 0:00 of the next day;
// 06:00 on 1 January 1970 gives 25569.25.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDays;
  const int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(days) + static_cast<double>(ms) / kMsPerDay;
}

void DecodeDateTime(double t, DateTimeParts& parts) {
  int64_t unixDay, ms;
  SplitDateTime(t, unixDay, ms);
  int y, m, d;
  CivilFromDays(unixDay, y, m, d);
  parts.day = static_cast<uint16_t>(d);
  parts.month = static_cast<uint16_t>(m);
  parts.year = static_cast<uint16_t>(y);
  // Each field is cut from the millisecond of the day: 45296789 gives 12 hours, 754 % 60 = 34
  // minutes, 45296 % 60 = 56 seconds and 789 ms.
  parts.hour = static_cast<uint16_t>(ms / 3600000);
  parts.minute = static_cast<uint16_t>(ms / 60000 % 60);
  parts.second = static_cast<uint16_t>(ms / 1000 % 60);
  parts.millisecond = static_cast<uint16_t>(ms % 1000);
}

DateTimeParts DecodeDateTime(double t) {
  DateTimeParts p{};
  DecodeDateTime(t, p);
  return p;
}

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 has no days, which also keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

void IsoWeek(int year, int month, int day, int& isoYear, int& week) {
  const int64_t n = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Friday 1 January 2021 has its Thursday on 31 December 2020, so it belongs to 2020, week 365 /
  // 7 + 1 = 53.
  const int64_t thursday = n - (IsoWeekday(n) - 1) + 3;  // the week belongs to its Thursday's year
  int ty, tm, td;
  CivilFromDays(thursday, ty, tm, td);
  isoYear = ty;
  week = static_cast<int>((thursday - DaysFromCivil(ty, 1, 1)) / 7 + 1);
}

int DayIndex(double t) {
  int64_t unixDay, ms;
  SplitDateTime(t, unixDay, ms);
  // Sunday, 7 in ISO counting, wraps to 0, the order WeekdayNames is in.
  return IsoWeekday(unixDay) % 7;
}

int TodayIndex() { return DayIndex(CurrentTime); }

std::string DayName(double t) { return WeekdayNames[DayIndex(t)]; }

// The text ends in a blank. The short form cuts to tenths and doesn't round, so 789 ms shows as 7
// and the seconds never need a carry.
std::string TimeText(double t, bool milliseconds) {
  const DateTimeParts p = DecodeDateTime(t);
  char buf[32];
  if (milliseconds) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d ", p.hour, p.minute, p.second, p.millisecond);
  else std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%d ", p.hour, p.minute, p.second, p.millisecond / 100);
  return buf;
}

std::string LongDateTimeText(double t, bool weekday) {
  const DateTimeParts p = DecodeDateTime(t);
  const std::string name = weekday ? DayName(t) + " " : "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%02d/%02d/%04d ", name.c_str(), p.day, p.month, p.year);
  // The date ends in a blank and so does the time, giving for example "Saturday 09/03/2024
  // 12:34:56.7 ".
  return buf + TimeText(t, false);
}

std::string DateTimeText(double t) { return LongDateTimeText(t, false); }

std::string PeriodFileName(const std::string& path, int cycle, double t) {
  if (path.empty()) return "";
  const std::string base = FileBaseName(path);
  const std::string ext = FileExtension(path);
  // A path without a base name or an extension gets no periodic name, and callers have to expect
  // the empty text.
  if (base.empty() || ext.empty()) return "";
  const DateTimeParts p = DecodeDateTime(t);
  int isoYear = p.year, week = 0;
  if (cycle == kLogCycleWeekly) IsoWeek(p.year, p.month, p.day, isoYear, week);
  // A weekly name needs the week's own year: 1 January 2021 is filed under "_2020_w53".
  const int year = cycle == kLogCycleWeekly ? isoYear : p.year;
  const std::string name = LowerCase(base + Suffix(cycle, year, p.month, week, p.day) + ext);
  // The folder comes from SystemLogFolder; the one in path is dropped.
  return JoinFolder(LowerFolderText(SystemLogFolder()), name);
}

std::string PeriodFileNameNow(const std::string& path, int cycle) { return PeriodFileName(path, cycle, ClockTime()); }

PeriodSuffix ParsePeriodSuffix(const std::string& name) {
  PeriodSuffix r{0, 0, 0, 0, 0};
  if (name.size() <= 2) {
    // Kind 9 marks a name too short to judge, apart from 0 for a name without a suffix. The
    // functions below that switch on the kind treat both alike.
    r.kind = 9;
    return r;
  }
  const std::string b = FileBaseName(FileNameOnly(name));
  if (b.empty()) {
    r.kind = 9;
    return r;
  }
  const size_t n = b.size();
  // In all three forms the fourth character from the end is '_', followed by the letter that tells
  // the form: "_d09", "_w10" or "_m03".
  if (n < 4 || b[n - 4] != '_') return r;
  const char c = b[n - 3];
  // More than 9 characters means something stands before the suffix. For "temp_2024_m03" n is 13
  // and reading starts at index 4.
  if (c == 'm' && n > 9) {
    if (std::sscanf(b.c_str() + n - 9, "_%4d_m%2d", &r.year, &r.month) == 2) r.kind = kLogCycleMonthly;
  } else if (c == 'w' && n > 9) {
    if (std::sscanf(b.c_str() + n - 9, "_%4d_w%2d", &r.year, &r.week) == 2) r.kind = kLogCycleWeekly;
  } else if (c == 'd' && n > 13) {
    if (std::sscanf(b.c_str() + n - 13, "_%4d_m%2d_d%2d", &r.year, &r.month, &r.day) == 3) r.kind = kLogCycleDaily;
  }
  // A scan that stopped halfway may have filled some fields; they are cleared so that kind 0 comes
  // with zeros.
  if (r.kind == 0) r.year = r.month = r.week = r.day = 0;
  return r;
}

int PeriodOf(const std::string& name) { return ParsePeriodSuffix(name).kind; }

std::string StripPeriodSuffix(const std::string& path) {
  const std::string name = FileNameOnly(path);
  std::string base = FileBaseName(name);
  const std::string ext = FileExtension(name);
  switch (PeriodOf(name)) {
    // The parser accepts a daily suffix only in a base longer than 13 characters, and the others
    // only above 9, so the new size can't drop below 1.
    case kLogCycleDaily: base.resize(base.size() - 13); break;
    case kLogCycleWeekly:
    case kLogCycleMonthly: base.resize(base.size() - 9); break;
    default: break;
  }
  // The folder is gone and the base is lower-case, while the extension keeps its case.
  return LowerCase(base) + ext;
}

std::string NextPeriodFile(const std::string& path, bool previous) {
  if (path.empty()) return "";
  const std::string folder = FileDirectory(ToBackslashes(path));
  const std::string ext = FileExtension(path);
  PeriodSuffix s = ParsePeriodSuffix(path);
  switch (s.kind) {
    case kLogCycleDaily:
      if (!previous) {
        // 31 December 2024 passes its month's 31 days, then month 12, and ends as 1 January 2025.
        if (++s.day > DaysInMonth(s.year, s.month)) {
          s.day = 1;
          if (++s.month > 12) {
            s.month = 1;
            ++s.year;
          }
        }
      } else if (--s.day < 1) {
        if (--s.month < 1) {
          s.month = 12;
          --s.year;
        }
        // The month's length is looked up after month and year have moved: a step back from 1
        // March 2024 gives 29 February.
        s.day = DaysInMonth(s.year, s.month);
      }
      break;
    case kLogCycleWeekly:
      // ISO years have 52 or 53 weeks.
      if (!previous) {
        if (++s.week > IsoWeeksInYear(s.year)) {
          s.week = 1;
          ++s.year;
        }
      } else if (--s.week < 1) {
        --s.year;
        // The year moves first, because the last week's number is that of the earlier year: before
        // week 1 of 2021 comes week 53 of 2020.
        s.week = IsoWeeksInYear(s.year);
      }
      break;
    case kLogCycleMonthly:
      if (!previous) {
        if (++s.month > 12) {
          s.month = 1;
          ++s.year;
        }
      } else if (--s.month < 1) {
        s.month = 12;
        --s.year;
      }
      break;
    // Without a periodic suffix there is nothing to step, and the caller gets an empty text.
    default: return "";
  }
  const std::string base = FileBaseName(StripPeriodSuffix(path));
  return JoinFolder(folder, base + Suffix(s.kind, s.year, s.month, s.week, s.day) + ext);
}

bool PeriodExpired(const std::string& path) {
  const DateTimeParts now = DecodeDateTime(ClockTime());
  const PeriodSuffix s = ParsePeriodSuffix(path);
  // Whole periods compare in order, so a file named for a later period is not expired.
  switch (s.kind) {
    case kLogCycleDaily:
      return std::tie(s.year, s.month, s.day) < std::make_tuple(int(now.year), int(now.month), int(now.day));
    case kLogCycleWeekly: {
      int isoYear, week;
      // The current date is turned into its ISO year and week as PeriodFileName does, so a
      // "_2020_w53" file is still current on 1 January 2021.
      IsoWeek(now.year, now.month, now.day, isoYear, week);
      return std::tie(s.year, s.week) < std::tie(isoYear, week);
    }
    case kLogCycleMonthly: return std::tie(s.year, s.month) < std::make_tuple(int(now.year), int(now.month));
    default: return false;
  }
}
