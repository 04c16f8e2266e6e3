#include "app/web/webhead.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/system/appstate.h"
#include "base/files/fileutil.h"

namespace {

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool IsToken(const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The lines of a head, without their line ends; false when a CR stands
// anywhere but before a LF.
bool SplitLines(const std::string& head, std::vector<std::string>& lines) {
  lines.clear();
  size_t at = 0;
  while (at < head.size()) {
    size_t lf = head.find('\n', at);
    if (lf == std::string::npos) lf = head.size();
    size_t end = lf;
    if (end > at && head[end - 1] == '\r') --end;
    std::string line = head.substr(at, end - at);
    if (line.find('\r') != std::string::npos) return false;
    lines.push_back(std::move(line));
    at = lf + 1;
  }
  return true;
}

// The request line's version word: 0 when it is none.
int VersionOf(const std::string& v, int& minor) {
  if (v.size() != 8 || v.compare(0, 5, "HTTP/") != 0 || !IsDigit(v[5]) || v[6] != '.' || !IsDigit(v[7])) return 0;
  minor = v[7] - '0';
  return v[5] - '0';
}

// A request line of three words, each apart by one space, whose last is a
// version; the HTTP/0.9 form ("GET /") has none.
bool SplitRequestLine(const std::string& line, std::string& method, std::string& target, std::string& version) {
  const size_t a = line.find(' ');
  if (a == std::string::npos) return false;
  const size_t b = line.find(' ', a + 1);
  if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos) return false;
  method = line.substr(0, a);
  target = line.substr(a + 1, b - a - 1);
  version = line.substr(b + 1);
  return true;
}

// The first line when it is complete; false while it is still coming.
bool FirstLine(const std::string& buf, std::string& line) {
  const size_t lf = buf.find('\n');
  if (lf == std::string::npos) return false;
  line = buf.substr(0, lf > 0 && buf[lf - 1] == '\r' ? lf - 1 : lf);
  return true;
}

bool HasVersion(const std::string& line) {
  std::string m, t, v;
  int minor = 0;
  return SplitRequestLine(line, m, t, v) && VersionOf(v, minor) != 0;
}

// The origin form of an absolute-form target ("http://host/p?q" -> "/p?q");
// false when the target is neither.
bool OriginForm(std::string& target) {
  if (!target.empty() && target[0] == '/') return true;
  const std::string lower = LowerCase(target.substr(0, 8));
  size_t skip = 0;
  if (lower.compare(0, 7, "http://") == 0) skip = 7;
  else if (lower.compare(0, 8, "https://") == 0) skip = 8;
  else return false;
  const size_t path = target.find_first_of("/?#", skip);
  if (path == skip) return false;  // no host
  if (path == std::string::npos) {
    target = "/";
    return true;
  }
  std::string rest = target.substr(path);
  if (rest[0] != '/') rest.insert(0, "/");
  target = std::move(rest);
  return true;
}

// Content-Length values, each a list of digits that must all be the same
// number.
bool SameLength(const std::vector<std::string>& values) {
  std::string seen;
  for (const std::string& v : values) {
    size_t at = 0;
    for (;;) {
      size_t comma = v.find(',', at);
      if (comma == std::string::npos) comma = v.size();
      std::string n = Trimmed(v.substr(at, comma - at));
      if (n.empty() || !std::all_of(n.begin(), n.end(), IsDigit)) return false;
      n.erase(0, std::min(n.find_first_not_of('0'), n.size() - 1));
      if (n.size() > 18) return false;
      if (seen.empty()) seen = n;
      else if (n != seen) return false;
      if (comma == v.size()) break;
      at = comma + 1;
    }
  }
  return true;
}

// The methods of HTTP; any other is one this server does not implement.
bool IsKnownMethod(const std::string& m) {
  static const char* const known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  return std::any_of(std::begin(known), std::end(known), [&m](const char* k) { return m == k; });
}

// The codings of Transfer-Encoding values, lower-cased, in the order they
// were applied; empty list elements are passed over.
void AddCodings(const std::string& value, std::vector<std::string>& codings) {
  size_t at = 0;
  for (;;) {
    size_t comma = value.find(',', at);
    if (comma == std::string::npos) comma = value.size();
    const std::string c = LowerCase(Trimmed(value.substr(at, comma - at)));
    if (!c.empty()) codings.push_back(c);
    if (comma == value.size()) return;
    at = comma + 1;
  }
}

// 0 when the codings frame a body we read (chunked, once, last); else the
// status: 400 when the body's end cannot be told, 501 for a coding we do not
// know.
int JudgeCodings(const std::vector<std::string>& codings) {
  if (codings.empty() || codings.back() != "chunked") return 400;
  if (std::count(codings.begin(), codings.end(), "chunked") > 1) return 400;
  return codings.size() > 1 ? 501 : 0;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The line at at of a chunked body (without its CR LF); false while it is
// incomplete. A bare LF or a lone CR makes bad.
bool ChunkLine(const std::string& buf, size_t& at, std::string& line, bool& bad) {
  const size_t lf = buf.find('\n', at);
  if (lf == std::string::npos) return false;
  if (lf == at || buf[lf - 1] != '\r') {
    bad = true;
    return false;
  }
  line.assign(buf, at, lf - 1 - at);
  at = lf + 1;
  return true;
}

const char* ReasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
  }
  return "Error";
}

}  // namespace

ChunkedState ChunkedBodyEnd(const std::string& buf, size_t from, size_t& end) {
  size_t at = from;
  size_t total = 0;
  std::string line;
  bool bad = false;
  for (;;) {
    if (!ChunkLine(buf, at, line, bad)) return bad ? kChunkedBad : kChunkedMore;
    // The size, then optional extensions after a ";".
    size_t digits = 0;
    while (digits < line.size() && IsHexDigit(line[digits])) ++digits;
    if (digits == 0 || digits > 8) return kChunkedBad;
    const std::string rest = Trimmed(line.substr(digits));
    if (!rest.empty() && rest[0] != ';') return kChunkedBad;
    const size_t size = std::stoul(line.substr(0, digits), nullptr, 16);
    total += size;
    if (total > kWebBodyMax) return kChunkedTooLarge;
    if (size == 0) break;
    if (buf.size() < at + size + 2) return kChunkedMore;
    if (buf.compare(at + size, 2, "\r\n") != 0) return kChunkedBad;
    at += size + 2;
  }
  // Trailer lines up to an empty one.
  for (int trailers = 0;; ++trailers) {
    if (!ChunkLine(buf, at, line, bad)) return bad ? kChunkedBad : kChunkedMore;
    if (line.empty()) break;
    if (trailers >= kWebHeadersMax || line.find(':') == std::string::npos) return kChunkedBad;
  }
  end = at;
  return kChunkedWhole;
}

bool HeadNames(const std::string& buf, size_t end, const char* name) {
  const size_t n = std::strlen(name);
  for (size_t lf = buf.find('\n'); lf != std::string::npos && lf + 1 + n < end; lf = buf.find('\n', lf + 1)) {
    size_t k = 0;
    while (k < n && std::tolower(static_cast<unsigned char>(buf[lf + 1 + k])) == name[k]) ++k;
    if (k == n && buf[lf + 1 + n] == ':') return true;
  }
  return false;
}

// The number the first Content-Length line of the head begins with; false
// when there is none.
static bool LengthOf(const std::string& buf, size_t end, size_t& length) {
  static const char kName[] = "content-length:";
  for (size_t lf = buf.find('\n'); lf != std::string::npos && lf < end; lf = buf.find('\n', lf + 1)) {
    size_t at = lf + 1, k = 0;
    while (kName[k] && at + k < end && std::tolower(static_cast<unsigned char>(buf[at + k])) == kName[k]) ++k;
    if (kName[k]) continue;
    at += k;
    while (at < end && (buf[at] == ' ' || buf[at] == '\t')) ++at;
    size_t digits = 0;
    length = 0;
    while (at < end && IsDigit(buf[at]) && digits++ < 18) length = length * 10 + static_cast<size_t>(buf[at++] - '0');
    while (at < end && (buf[at] == ' ' || buf[at] == '\t')) ++at;
    // Anything but a number (or a list of them) is refused as it stands.
    return digits > 0 && at < end && (buf[at] == '\r' || buf[at] == '\n' || buf[at] == ',');
  }
  return false;
}

size_t HeadEnd(const std::string& buf, size_t from) {
  for (size_t i = buf.find('\n', from); i != std::string::npos; i = buf.find('\n', i + 1)) {
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return i + 2;
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
  }
  return std::string::npos;
}

bool HeadReady(std::string& buf) {
  const size_t first = buf.find_first_not_of("\r\n");
  buf.erase(0, first == std::string::npos ? buf.size() : first);
  if (buf.empty()) return false;
  const size_t end = HeadEnd(buf);
  if (end != std::string::npos) {
    // A chunked body is judged with its head: it must be all there first.
    size_t bodyEnd = 0;
    if (HeadNames(buf, end, "transfer-encoding")) return ChunkedBodyEnd(buf, end, bodyEnd) != kChunkedMore;
    // So is a body of a stated length, up to the largest one taken.
    size_t length = 0;
    return !LengthOf(buf, end, length) || length > kWebBodyMax || buf.size() - end >= length;
  }
  std::string line;
  if (!FirstLine(buf, line)) return buf.size() > kWebRequestLineMax;
  if (line.size() > kWebRequestLineMax || !HasVersion(line)) return true;
  if (buf.size() > kWebHeadMax) return true;
  int lines = 0;
  size_t from = 0, lf;
  while ((lf = buf.find('\n', from)) != std::string::npos) {
    if (lf - from > kWebHeaderLineMax + 1 || ++lines > kWebHeadersMax + 1) return true;
    from = lf + 1;
  }
  return buf.size() - from > kWebHeaderLineMax + 1;
}

int PrepareHead(std::string& buf, std::vector<std::string>& ranges) {
  ranges.clear();
  HeadReady(buf);  // drops leading empty lines
  const size_t end = HeadEnd(buf);
  std::string line;
  if (!FirstLine(buf, line)) return buf.size() > kWebRequestLineMax ? 414 : 400;
  if (line.size() > kWebRequestLineMax) return 414;
  std::string method, target, version;
  int minor = 0;
  if (!SplitRequestLine(line, method, target, version)) return 400;
  const int major = VersionOf(version, minor);
  if (major == 0 || !IsToken(method) || target.empty()) return 400;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return 400;
  if (major != 1) return 505;
  if (end == std::string::npos || end > kWebHeadMax) return 431;

  std::vector<std::string> lines;
  if (!SplitLines(buf.substr(0, end), lines)) return 400;
  // The request line, the header lines, then the two empty ones of the end.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (static_cast<int>(lines.size()) - 1 > kWebHeadersMax) return 431;

  std::string kept;
  int hosts = 0;
  std::vector<std::string> lengths;
  std::vector<std::string> codings;
  bool anyCoding = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& h = lines[i];
    if (h.size() > kWebHeaderLineMax) return 431;
    if (h.empty() || h[0] == ' ' || h[0] == '\t') return 400;  // folded lines are not followed
    const size_t colon = h.find(':');
    if (colon == std::string::npos) return 400;
    const std::string name = h.substr(0, colon);
    if (!IsToken(name)) return 400;
    const std::string value = Trimmed(h.substr(colon + 1));
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return 400;
    const std::string key = LowerCase(name);
    if (key == "host") {
      ++hosts;
      if (value.find_first_of(" \t,/@") != std::string::npos) return 400;
    } else if (key == "content-length") {
      lengths.push_back(value);
    } else if (key == "transfer-encoding") {
      anyCoding = true;
      AddCodings(value, codings);
    } else if (key == "range") {
      ranges.push_back(value);
      continue;
    }
    kept += name;
    kept += ": ";
    kept += value;
    kept += "\r\n";
  }
  if (hosts > 1 || (minor >= 1 && hosts == 0)) return 400;
  if (!lengths.empty() && !SameLength(lengths)) return 400;
  if (anyCoding && (minor == 0 || !lengths.empty())) return 400;
  const int coding = anyCoding ? JudgeCodings(codings) : 0;
  if (coding == 400) return 400;
  if (coding == 0 && anyCoding) {
    size_t bodyEnd = 0;
    const ChunkedState body = ChunkedBodyEnd(buf, end, bodyEnd);
    if (body == kChunkedTooLarge) return 413;
    if (body != kChunkedWhole) return 400;
  }

  if (!OriginForm(target) && !(target == "*" && method == "OPTIONS") && method != "CONNECT") return 400;
  if (!IsKnownMethod(method) || coding == 501) return 501;
  // A later minor version is answered as the one we speak.
  const std::string head = method + " " + target + (minor == 0 ? " HTTP/1.0" : " HTTP/1.1") + "\r\n" + kept + "\r\n";
  buf.replace(0, end, head);
  return 0;
}

std::string RefusalAnswer(int status) {
  const std::string text = "Error " + std::to_string(status) + ": " + ReasonOf(status);
  const std::string body = "<html><head><title>QEL</title></head><body><h3>" + text + "</h3></body></html>\r\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\nServer: " + AgentText +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}
