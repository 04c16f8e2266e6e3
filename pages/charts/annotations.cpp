/*
 * Writes operators' notes, reads them back and renders those close to a moment on a chart.
 * ApplyAnnotation sends a note either to the system log or, as a dated line, to the annotations
 * file. LoadAnnotations runs that file through ParseAnnotationLine and hands each accepted entry
 * to AnnotationList, which owns it until ClearAnnotations deletes it. AnnotationLinesText only
 * reads that list, so it finds no notes until a load has filled it.
 */
#include "pages/charts/annotations.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"

LockedQueue AnnotationList;

std::string DateTimeToStr(double t) {
  const DateTimeParts p = DecodeDateTime(t);
  char buf[48];
  if (p.hour == 0 && p.minute == 0 && p.second == 0)
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", p.day, p.month, p.year);
  else std::snprintf(buf, sizeof buf, "%d/%d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
  return buf;
}

// Each replacement is one character for one, so "A<B>" becomes "A(B)" and the length stays the
// same.
std::string AnnotationField(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '<') c = '(';
    else if (c == '>') c = ')';
  }
  return s;
}

std::string AnnotationLine(double t, const std::string& logPath, const std::string& user, const std::string& shift,
                           const std::string& product, const std::string& text) {
  // The date is cut to 19 characters because ParseAnnotationLine skips exactly that many before
  // looking for the first '<'. The text goes last and unchanged, since the reader takes the
  // remainder of the line whole.
  return DateTimeText(t).substr(0, 19) + "<" + LowerCase(FileNameOnly(logPath)) + "><" + AnnotationField(user) + "><" +
         AnnotationField(shift) + "><" + AnnotationField(product) + ">" + text + "\r\n";
}

std::string SystemLogAnnotation(const std::string& user, const std::string& shift, const std::string& product,
                                const std::string& text) {
  return "<" + AnnotationField(user) + "><" + AnnotationField(shift) + "><" + AnnotationField(product) + ">" + text +
         "\n";
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  return !a.empty() && LowerCase(AbsolutePath(a)) == LowerCase(AbsolutePath(b));
}

}  // namespace

bool ApplyAnnotation(const std::string& logPath, const std::string& user, const std::string& shift,
                     const std::string& product, const std::string& text) {
  if (SameFile(logPath, SystemLogFile())) {
    LogSystem(SystemLogAnnotation(user, shift, product, text));
    return true;
  }
  // Ends in CR LF as every text file the program writes.
  return AppendFile(AnnotationLine(ClockTime(), logPath, user, shift, product, text), AnnotationsFolder(), true);
}

AnnotationParse ParseAnnotationLine(const char* line, AnnotationEntry& entry) {
  int day, month, year, hour, minute, second;
  // A line that does not start with a full date and time is only skipped, while a dated line with
  // broken fields stops the load.
  if (std::sscanf(line, "%2d/%2d/%4d %2d:%2d:%2d", &day, &month, &year, &hour, &minute, &second) != 6) return apSkip;
  // The month is tested before DaysInMonth is called, so that function sees only 1 to 12.
  if (day < 1 || month < 1 || month > 12 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59 ||
      hour < 0 || minute < 0 || second < 0)
    return apSkip;
  // The scan also accepts short forms such as "1/2/2024 3:4:5", 14 characters, where line + 19
  // would point past the end.
  if (std::strlen(line) < 19) return apStop;
  const std::string s(line + 19);
  // A failed search passes npos down the chain, so testing d covers all four brackets.
  // "<main.clg><Ann><Early><P1>belt" gives log main.clg, user Ann and rest "<Early><P1>belt".
  const size_t a = s.find('<');
  const size_t b = a == std::string::npos ? a : s.find('>', a + 1);
  const size_t c = b == std::string::npos ? b : s.find('<', b + 1);
  const size_t d = c == std::string::npos ? c : s.find('>', c + 1);
  if (d == std::string::npos) return apStop;
  entry.time = EncodeDateTime(year, month, day, hour, minute, second);
  entry.logName = LowerCase(FileNameOnly(s.substr(a + 1, b - a - 1)));
  entry.user = s.substr(c + 1, d - c - 1);
  entry.rest = s.substr(d + 1);
  return apEntry;
}

int LoadAnnotations() {
  ClearAnnotations();
  FILE* f = OpenFileCreatingDirs(AnnotationsFolder(), "rb");
  if (!f) return 0;
  int n = 0;
  char buffer[300];
  while (ReadLineFixed(buffer, sizeof buffer, f)) {
    // Text mode on the system the file came from: drop a CR before the LF.
    const size_t len = std::strlen(buffer);
    if (len && buffer[len - 1] == '\r') buffer[len - 1] = 0;
    auto* e = new AnnotationEntry;
    const AnnotationParse r = ParseAnnotationLine(buffer, *e);
    if (r != apEntry) {
      delete e;
      if (r == apStop) break;
      continue;
    }
    // From here the list owns the entry; rejected ones were deleted above.
    QueuePush(AnnotationList, e);
    ++n;
  }
  std::fclose(f);
  return n;
}

void ClearAnnotations() {
  while (AnnotationEntry* e = QueuePopAs<AnnotationEntry>(AnnotationList)) delete e;
}

std::string AnnotationLinesText(const std::string& logPath, double cursorTime, int intervalMs) {
  std::string text = "\n";
  const std::string name = LowerCase(FileNameOnly(logPath));
  const std::string base = FileBaseName(name);
  const double division = double(intervalMs) * 60.0 / 1000.0 / 86400.0;
  // Walked without the lock: only the main thread changes the list.
  QueueItem* tail = AnnotationList.tail;
  if (!tail) return text;
  // The queue is a ring in which the tail links to the first entry, so the end test comes after
  // the item is handled and a single entry is still visited.
  QueueItem* item = tail->link;
  for (;;) {
    const auto* e = static_cast<const AnnotationEntry*>(item);
    if (e->logName.empty() || e->logName == name || FileBaseName(e->logName) == base) {
      // Both figures are in days. With intervalMs 1000 a division is 60 seconds, and a note 8
      // seconds away gives about 7.4, so seven '>' and eight spaces. The small addend keeps the
      // quotient finite when the note lies exactly at the cursor.
      const double f = division / (std::fabs(e->time - cursorTime) + 0.000001);
      if (f > 1) {
        const int n = f >= 15 ? 15 : int(f);
        text += std::string(size_t(n), '>') + std::string(size_t(15 - n), ' ') + DateTimeToStr(e->time) + " " +
                e->user + " : " + e->rest + "\n";
      }
    }
    if (item == tail) break;
    item = item->link;
  }
  return text;
}
