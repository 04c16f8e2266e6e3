#include "base/dbcheck.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// A key as the program writes one and a person would type it: printable
// ASCII without blanks.
bool IsKeyByte(unsigned char c) { return c > 32 && c < 127 && c != '='; }

enum class Line { Blank, Header, Key, Bad };

Line Classify(const std::string& data, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 32 && c != '\t') return Line::Bad;
  }
  size_t first = begin;
  while (first < end && (data[first] == ' ' || data[first] == '\t')) ++first;
  if (first == end) return Line::Blank;
  if (data[begin] == ';') return Line::Blank;
  if (data[begin] == '[') {
    for (size_t i = begin + 1; i < end; ++i)
      if (data[i] == ']') return Line::Header;
    return Line::Bad;
  }
  size_t i = begin;
  while (i < end && IsKeyByte(static_cast<unsigned char>(data[i]))) ++i;
  return i > begin && i < end && data[i] == '=' ? Line::Key : Line::Bad;
}

}  // namespace

DbTextCheck CheckDbText(const std::string& data) {
  DbTextCheck check;
  if (data.empty()) return check;
  check.lastLineOpen = !IsBreak(data.back());
  // A file of CR-only line ends is whole; one of CR LF never ends in a CR.
  check.endsInHalfBreak = data.back() == '\r' && data.find('\n') != std::string::npos;
  Line last = Line::Blank;
  size_t p = 0;
  while (p < data.size()) {
    ++check.lines;
    size_t end = p;
    while (end < data.size() && !IsBreak(data[end])) ++end;
    Line kind = Classify(data, p, end);
    // The open last line of a file cut short is told as such, not as unreadable.
    if (end == data.size() && check.lastLineOpen && kind == Line::Bad) kind = Line::Key;
    if (kind != Line::Blank) last = kind;
    if (kind == Line::Bad && check.badLines++ == 0) check.firstBadLine = check.lines;
    // CR LF, a lone CR and a lone LF each end one line.
    size_t next = end;
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n') ++next;
    if (kind == Line::Header) {
      size_t more = next;
      while (more < data.size() && IsBreak(data[more])) ++more;
      if (more < data.size()) check.sections.push_back(data.substr(p + 1, data.find(']', p) - p - 1));
    }
    p = next;
  }
  check.endsInHeader = last == Line::Header && !check.lastLineOpen;
  return check;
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
