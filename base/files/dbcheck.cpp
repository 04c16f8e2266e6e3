#include "base/files/dbcheck.h"

#include <cstring>
#include <utility>

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// A key as the program writes one and a person would type it: printable
// ASCII without blanks.
struct KeyBytes {
  bool is[256];
  constexpr KeyBytes() : is() {
    for (int c = 33; c < 127; ++c) is[c] = c != '=';
  }
};
constexpr KeyBytes kKeyBytes;

// Finds the end of the line from begin and tells its kind, reading each of
// its bytes once: a control byte other than TAB makes any line unreadable.
DbLineKind ScanLine(const std::string& data, size_t begin, size_t& end) {
  // The NUL that a string keeps after its last byte stops both loops.
  const auto* s = reinterpret_cast<const unsigned char*>(data.c_str());
  const unsigned char* const stop = s + data.size();
  const unsigned char* p = s + begin;
  while (kKeyBytes.is[*p]) ++p;
  // Blanks before "=" belong to the key as the reader matches it: such a
  // line is a key it does not know, not an unreadable one.
  while (*p == ' ' || *p == '\t') ++p;
  const size_t keyEnd = static_cast<size_t>(p - s);
  bool control = false;
  for (;; ++p) {
    while (*p >= 32) ++p;
    if (p == stop || IsBreak(static_cast<char>(*p))) break;
    if (*p != '\t') control = true;
  }
  end = static_cast<size_t>(p - s);
  if (control) return DbLineKind::Bad;
  size_t first = begin;
  while (first < end && (s[first] == ' ' || s[first] == '\t')) ++first;
  if (first == end) return DbLineKind::Blank;
  if (s[begin] == ';') return DbLineKind::Blank;
  if (s[begin] == '[') {
    return end > begin + 1 && std::memchr(s + begin + 1, ']', end - begin - 1) ? DbLineKind::Header : DbLineKind::Bad;
  }
  return keyEnd > begin && keyEnd < end && s[keyEnd] == '=' && s[begin] != ' ' && s[begin] != '\t' ? DbLineKind::Key
                                                                                                   : DbLineKind::Bad;
}

}  // namespace

DbTextWalk::DbTextWalk(const std::string& data) : data_(data) {
  if (data.empty()) return;
  check_.lastLineOpen = !IsBreak(data.back());
  // A file of CR-only line ends is whole; one of CR LF never ends in a CR.
  check_.endsInHalfBreak = data.back() == '\r' && data.find('\n') != std::string::npos;
}

bool DbTextWalk::Next() {
  const std::string& data = data_;
  if (next_ >= data.size()) return false;
  begin_ = next_;
  ++check_.lines;
  DbLineKind kind = ScanLine(data, begin_, end_);
  // The open last line of a file cut short is told as such, not as unreadable.
  if (end_ == data.size() && check_.lastLineOpen && kind == DbLineKind::Bad) kind = DbLineKind::Key;
  if (kind != DbLineKind::Blank) last_ = kind;
  if (kind == DbLineKind::Bad && check_.badLines++ == 0) check_.firstBadLine = check_.lines;
  // CR LF, a lone CR and a lone LF each end one line.
  next_ = end_;
  if (next_ < data.size() && data[next_] == '\r') ++next_;
  if (next_ < data.size() && data[next_] == '\n') ++next_;
  if (kind == DbLineKind::Header) {
    size_t more = next_;
    while (more < data.size() && IsBreak(data[more])) ++more;
    if (more < data.size()) check_.sections.push_back(data.substr(begin_ + 1, data.find(']', begin_) - begin_ - 1));
  }
  return true;
}

DbTextCheck DbTextWalk::Finish() {
  check_.endsInHeader = last_ == DbLineKind::Header && !check_.lastLineOpen;
  return std::move(check_);
}

DbTextCheck CheckDbText(const std::string& data) {
  DbTextWalk walk(data);
  while (walk.Next()) {
  }
  return walk.Finish();
}

std::string DbTextCheck::Why() const {
  std::string why;
  if (lastLineOpen) why = "cut short (its last line is incomplete)";
  else if (endsInHalfBreak) why = "cut short (inside its last line end)";
  else if (endsInHeader) why = "cut short (its last section ends at its header)";
  if (badLines > 0) {
    if (!why.empty()) why += "; ";
    why += badLines == 1 ? std::string("1 unreadable line") : std::to_string(badLines) + " unreadable lines";
    why += " (the first is line " + std::to_string(firstBadLine) + ")";
  }
  return why;
}
