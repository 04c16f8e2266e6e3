/*
 * Judges a settings file by its bytes and by a parsed read of it, and writes the two marks that
 * the judgement rests on. LookAtIni fills an IniLook step by step: raw text, first line, line
 * syntax, then users and the [Check] value through Db. Good, MayHoldUsers, ClaimedUsers and Why
 * work from those fields alone, so they mean something only on a look that LookAtIni has filled.
 * PutIniMarker and PutIniCheck put the user count at opposite ends of the file, which is how a
 * file cut short shows.
 */
#include "base/config/inicheck.h"
#include "base/files/db.h"
#include "base/files/fileutil.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Compared byte for byte by LookAtIni, IsIniMarker and IniMarkerLine. With another text here,
// files already written would no longer count as marked, and one that lost its [Check] section
// would pass as made by hand.
const char* const kMarkerHead = "; QEL settings: users=";
const char* const kMarkerTail = ", checked by the [Check] section at the end";
const char* const kCheckSection = "Check";
const char* const kCheckKey = "Users";

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

size_t AfterBom(const std::string& text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// Where the first line that is not "[]" starts, and its number.
size_t FirstLine(const std::string& text, int& number) {
  size_t p = AfterBom(text);
  number = 1;
  // Skipped only when it is the whole line: "[]x" is itself the first line.
  if (text.compare(p, 2, "[]") == 0 && (text.size() == p + 2 || IsBreak(text[p + 2]))) {
    p += 2;
    while (p < text.size() && IsBreak(text[p])) {
      // CR LF is one break. For "[]\r\n\r\n;" p ends at 6 and number at 3, so blank lines after
      // "[]" are skipped but still counted.
      if (text.compare(p, 2, "\r\n") == 0) ++p;
      ++p;
      ++number;
    }
  }
  return p;
}

// A count of decimal digits at p; -1 when there is none or it is absurd.
int CountAt(const std::string& text, size_t p) {
  size_t end = p;
  while (end < text.size() && end - p < 4 && text[end] >= '0' && text[end] <= '9') ++end;
  // A fifth digit refuses the whole number instead of cutting it: "9999," gives 9999, "12345"
  // gives -1.
  if (end == p || (end < text.size() && text[end] >= '0' && text[end] <= '9')) return -1;
  return std::atoi(text.substr(p, end - p).c_str());
}

bool IsHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A line that names a user ("U2_name=...") or the [Users] header, even one
// with a byte changed.
bool HasUserLines(const std::string& text) {
  size_t p = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && !IsBreak(text[end])) ++end;
    const std::string line = LowerCase(text.substr(p, end - p));
    if (line.size() > 1 && line[0] == 'u' && line[1] >= '0' && line[1] <= '9') return true;
    // Either end of the header is enough: "[Xsers]" is found by the first test, "[UserX]" by the
    // second.
    if (line.find("sers]") != std::string::npos || line.find("[user") != std::string::npos) return true;
    p = end;
    while (p < text.size() && IsBreak(text[p])) ++p;
  }
  return false;
}

}  // namespace

IniLook LookAtIni(const std::string& path) {
  IniLook look;
  look.path = path;
  const FileRead read = ReadInputFile(path, look.text, look.why);
  look.exists = read != FileRead::Missing;
  // Returns before the test for empty, so a look is never both unreadable and empty.
  if (read == FileRead::Unreadable) {
    look.unreadable = true;
    look.text.clear();
    return look;
  }
  int number = 0;
  const size_t first = FirstLine(look.text, number);
  const std::string head = kMarkerHead;
  const std::string rest = look.text.substr(first);
  // A single line without a break is empty in two cases: it stops inside the head ("; QEL set"),
  // or it holds the whole head and was cut later. A lone "[]" leaves rest empty and counts too.
  const bool oneLine = rest.find_first_of("\r\n") == std::string::npos;
  if (!look.exists || look.text.empty() ||
      (oneLine && (head.compare(0, rest.size(), rest) == 0 || rest.compare(0, head.size(), head) == 0))) {
    look.empty = true;
    return look;
  }
  look.marker = rest.compare(0, head.size(), head) == 0;
  if (look.marker) look.markerUsers = CountAt(rest, head.size());
  look.lines = CheckDbText(look.text.substr(AfterBom(look.text)));

  Db db(path, Direction::Load);
  look.users = ReadUsers(db);
  if (db.SelectSection(kCheckSection)) {
    look.check = true;
    const std::string value = db.GetString(kCheckKey);
    const size_t space = value.find(' ');
    // The count must be written exactly as PutIniCheck writes it. "7 " and 64 hex digits passes,
    // as "7" is as long as the space's position, 1; "07 " fails, as 7 prints as one character and
    // the space is at 2.
    if (space != std::string::npos && IsHex64(value.substr(space + 1)) && CountAt(value, 0) >= 0 &&
        std::to_string(CountAt(value, 0)).size() == space) {
      look.checkValid = true;
      look.checkUsers = CountAt(value, 0);
      look.usersVerified = static_cast<size_t>(look.checkUsers) == look.users.size() &&
                           UsersDigest(look.users) == value.substr(space + 1);
    }
  }
  return look;
}

bool IniLook::Good() const {
  if (unreadable || empty || lines.badLines > 0) return false;
  // With a [Check] section only the users decide, even if the first line is gone; without one, a
  // marker means that the end was lost.
  return check ? usersVerified : !marker;
}

bool IniLook::MayHoldUsers() const {
  if (unreadable) return true;
  if (empty) return false;
  if (!users.empty()) return true;
  // The program's own count, where one can still be read.
  if (checkValid) return checkUsers > 0;
  // A readable count settles it, so "users=0" gives false. A count of -1 falls through to the next
  // line, where doubt counts as yes.
  if (marker && markerUsers >= 0) return markerUsers > 0;
  if (marker || check) return true;
  return HasUserLines(text);
}

int IniLook::ClaimedUsers() const {
  // A count of -1 can never win, since the number read is at least 0. With 3 read, 5 in the marker
  // and 4 in [Check] the result is 5.
  int n = static_cast<int>(users.size());
  if (marker) n = std::max(n, markerUsers);
  if (checkValid) n = std::max(n, checkUsers);
  return n;
}

std::string IniLook::Why() const {
  if (unreadable) return "cannot be read (" + why + ")";
  if (empty)
    return !exists ? "is missing" : text.empty() ? "is empty" : "holds no more than the start of its first line";
  std::string out;
  auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
  if (marker && !check) add("was cut short (its [Check] section is missing)");
  else if (check && !checkValid) add("has a [Check] section that cannot be read");
  else if (check && !usersVerified) add("had its users changed since it was written");
  if (lines.badLines == 1) add("line " + std::to_string(lines.firstBadLine) + " could not be read");
  else if (lines.badLines > 1)
    add(std::to_string(lines.badLines) + " lines could not be read (the first is line " +
        std::to_string(lines.firstBadLine) + ")");
  return out;
}

void PutIniMarker(Db& db, int users) {
  // Must come before anything else is put in the file, because FirstLine looks for the marker
  // nowhere but at the top.
  db.SelectSection("");
  db.PutLine(kMarkerHead + std::to_string(users) + kMarkerTail);
}

void PutIniCheck(Db& db, const std::vector<USER>& users) {
  // The users given must be those the same file's [Users] section gives back, or the next
  // LookAtIni finds them changed.
  db.SelectSection(kCheckSection);
  db.PutValue(kCheckKey, std::to_string(users.size()) + " " + UsersDigest(users));
}

void TakeIniCheck(Db& db) {
  if (db.SelectSection(kCheckSection)) db.GetString(kCheckKey);
}

bool IsIniMarker(const std::string& line) { return line.rfind(kMarkerHead, 0) == 0; }

int IniMarkerLine(const std::string& text) {
  int number = 0;
  const size_t first = FirstLine(text, number);
  return text.compare(first, std::string(kMarkerHead).size(), kMarkerHead) == 0 ? number : 0;
}

std::string WithoutIniCheck(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool inCheck = false;
  size_t p = 0;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && !IsBreak(text[end])) ++end;
    const std::string line = text.substr(p, end - p);
    // Each line that starts with "[" decides anew, so a second [Check] section is emptied as well.
    if (!line.empty() && line[0] == '[') inCheck = LowerCase(line).rfind("[check]", 0) == 0;
    const size_t eq = line.find('=');
    // "Users=7 ab12" becomes "Users=": the key stays, the count and digest go.
    out += inCheck && eq != std::string::npos ? line.substr(0, eq + 1) : line;
    // One line end each (CR LF, LF or CR), kept as it was.
    size_t next = end;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    out.append(text, end, next - end);
    p = next;
  }
  return out;
}
