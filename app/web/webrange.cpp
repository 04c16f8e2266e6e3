/*
 * Turns a Range header into stretches of a file and lays them out as an answer body.
 * ParseByteRanges reads the whole list before it looks at the file's size, so bad syntax and a
 * range past the end get different outcomes. MultipartPieces then describes the body without
 * touching the file: headers as text, file bytes as offset and count, which PiecesLength can add
 * up beforehand.
 */
#include "app/web/webrange.h"

#include <algorithm>
#include <cstdint>

#include "base/files/fileutil.h"

namespace {

struct Asked {
  bool suffix = false;  // "-n": the last n bytes
  uint64_t first = 0, last = UINT64_MAX;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Digits to a number; one too large for 64 bits stays at the largest.
bool ReadNumber(const std::string& s, size_t& i, uint64_t& value) {
  const size_t start = i;
  value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before multiplying, so nothing wraps; once at the largest, further digits are still
    // consumed and leave it there.
    value = value > (UINT64_MAX - d) / 10 ? UINT64_MAX : value * 10 + d;
  }
  return i > start;
}

// Needs a non-empty s. "5-" leaves last at its largest value, to be cut to the file later; "9-5"
// fails.
bool ReadAsked(const std::string& s, Asked& asked) {
  size_t i = 0;
  if (s[0] == '-') {
    asked.suffix = true;
    ++i;
    return ReadNumber(s, i, asked.first) && i == s.size();
  }
  if (!ReadNumber(s, i, asked.first) || i >= s.size() || s[i] != '-') return false;
  ++i;
  if (i < s.size() && !ReadNumber(s, i, asked.last)) return false;
  return i == s.size() && asked.first <= asked.last;
}

}  // namespace

RangeOutcome ParseByteRanges(const std::string& header, size_t size, std::vector<ByteRange>& parts) {
  parts.clear();
  size_t b = 0, e = header.size();
  while (b < e && IsBlank(header[b])) ++b;
  while (e > b && IsBlank(header[e - 1])) --e;
  const std::string h = header.substr(b, e - b);
  if (h.size() < 6 || LowerCase(h.substr(0, 6)) != "bytes=") return kRangeWhole;
  std::vector<Asked> wanted;
  size_t i = 6;
  // After the last element i becomes h.size() + 1, which ends the loop; i equal to the size is an
  // empty element after a trailing comma.
  while (i <= h.size()) {
    size_t j = h.find(',', i);
    if (j == std::string::npos) j = h.size();
    size_t from = i, to = j;
    while (from < to && IsBlank(h[from])) ++from;
    while (to > from && IsBlank(h[to - 1])) --to;
    i = j + 1;
    if (from == to) continue;  // an empty element of the list
    Asked asked;
    if (!ReadAsked(h.substr(from, to - from), asked)) return kRangeWhole;
    wanted.push_back(asked);
    if (wanted.size() > kWebMostRanges) return kRangeWhole;
  }
  if (wanted.empty()) return kRangeWhole;

  struct Span {
    uint64_t first, last;
  };
  std::vector<Span> spans;
  for (const Asked& s : wanted) {
    // An empty file satisfies no range, and size - 1 below would wrap.
    if (size == 0) break;
    if (s.suffix) {
      if (s.first == 0) continue;
      // With size 1000, "-200" gives 800 to 999 and "-5000" the whole file.
      spans.push_back({s.first >= size ? 0 : size - s.first, size - 1});
    } else if (s.first < size) {
      spans.push_back({s.first, std::min<uint64_t>(s.last, size - 1)});
    }
  }
  if (spans.empty()) return kRangeUnsatisfiable;

  // Pieces that overlap or touch are sent as one, in the order of the file;
  // otherwise in the order asked.
  bool join = false;
  // One pair that meets is enough to put all spans in file order: "500-599,0-99,100-149" becomes
  // 0-149, 500-599. The + 1 cannot overflow, as last is below size.
  for (size_t x = 0; x < spans.size() && !join; ++x)
    for (size_t y = x + 1; y < spans.size() && !join; ++y)
      join = spans[x].first <= spans[y].last + 1 && spans[y].first <= spans[x].last + 1;
  if (join) {
    std::sort(spans.begin(), spans.end(), [](const Span& p, const Span& q) { return p.first < q.first; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
      if (!merged.empty() && s.first <= merged.back().last + 1)
        merged.back().last = std::max(merged.back().last, s.last);
      else merged.push_back(s);
    }
    spans = std::move(merged);
  }
  for (const Span& s : spans)
    parts.push_back(ByteRange{static_cast<size_t>(s.first), static_cast<size_t>(s.last - s.first + 1)});
  return kRangeParts;
}

std::string ContentRangeOf(const ByteRange& part, size_t size) {
  // Needs a count of at least 1, since the last position is inclusive.
  return "bytes " + std::to_string(part.first) + "-" + std::to_string(part.first + part.count - 1) + "/" +
         std::to_string(size);
}

size_t PiecesLength(const std::vector<BodyPiece>& pieces) {
  size_t n = 0;
  for (const BodyPiece& p : pieces) n += p.text.size() + p.count;
  return n;
}

std::vector<BodyPiece> MultipartPieces(const std::vector<ByteRange>& parts, const std::string& type, size_t size,
                                       const std::string& boundary) {
  std::vector<BodyPiece> pieces;
  for (size_t k = 0; k < parts.size(); ++k) {
    BodyPiece p;
    // The line break ending the previous part's file bytes comes with the next delimiter.
    p.text = k ? "\r\n--" : "--";
    p.text += boundary;
    p.text += "\r\nContent-Type: ";
    p.text += type;
    p.text += "\r\nContent-Range: ";
    p.text += ContentRangeOf(parts[k], size);
    p.text += "\r\n\r\n";
    p.from = parts[k].first;
    p.count = parts[k].count;
    pieces.push_back(std::move(p));
  }
  pieces.push_back(BodyPiece{"\r\n--" + boundary + "--\r\n", 0, 0});
  return pieces;
}
