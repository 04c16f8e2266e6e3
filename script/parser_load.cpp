// Loading a script: the wrapper text, include expansion, comment stripping,
// pre-processing and the rewriting of for loops, all in one text buffer.
#include "script/parser.h"
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

// Turns a script name into the single text the parser works on, together with a source line for
// each character of it. Load builds a wrapper around the name, then runs ExpandIncludes,
// Preprocess and RewriteFor over the same buffer in that order, and BuildMatchTable last, since it
// records positions in the finished text. The later passes count on the shape the earlier ones
// leave: blanks collapsed, then bodies braced. loadLines_ runs parallel to the buffer, so an edit
// that changes the buffer's length needs the same edit there.
uint8_t CharClasses[256];

// Fills the table once per process, however many parsers load scripts. It has to run before
// anything calls Is(), because until then no character belongs to a class.
void BuildCharClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int c = 0; c < 256; ++c) {
      uint8_t v = 0;
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      const bool digit = c >= '0' && c <= '9';
      if (letter) v |= ccLetter;
      if (digit) v |= ccDigit;
      // Digits count as identifier characters, so a word start is a place whose previous character
      // lacks ccIdent: the 1 in "a1" starts neither a word nor a number.
      if (letter || digit || c == '_' || c == '$') v |= ccIdent;
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') v |= ccBlank;
      if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) v |= ccHex;
      // strchr also finds the terminating NUL of its string, so without the test for 0 the NUL
      // would be classed as an operator.
      if (c != 0 && std::strchr("+-=*/%<>&|!~^", c)) v |= ccOperator;
      CharClasses[c] = v;
    }
  });
}

namespace {

constexpr const char* kWrapperHead = "double result; #include \"";
constexpr const char* kWrapperTail = "\" exit(0);";
// The wrapper without the file name and its directive.
constexpr int kWrapperLength = 24;
constexpr int kMaxIncludes = 1000;
constexpr int kMaxStatementNesting = 200;

// The cast keeps the index in 0..255; where char is signed, a byte above 127 would otherwise index
// before the table.
inline bool Is(char c, uint8_t cls) { return (CharClasses[static_cast<uint8_t>(c)] & cls) != 0; }

// From a quote to the index after its closing quote (the end when there is
// none); a backslash takes the next character with it.
size_t SkipQuoted(const std::string& s, size_t i) {
  // When a backslash is the last character, i runs past n and the loop ends, so the result is
  // still n.
  const size_t n = s.size();
  for (++i; i < n; ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '"') return i + 1;
  }
  return n;
}

// The partner of the '(' or '{' at i, counting only that kind; -1 when none.
long MatchIn(const std::string& s, size_t i) {
  const char open = s[i];
  const char close = open == '(' ? ')' : '}';
  int depth = 0;
  for (size_t j = i; j < s.size();) {
    const char c = s[j];
    // A bracket inside a string must not change the depth, so strings are stepped over whole.
    if (c == '"') {
      j = SkipQuoted(s, j);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return static_cast<long>(j);
    }
    ++j;
  }
  return -1;
}

// Reading past the end gives NUL, which is in no character class, so callers can look ahead
// without a bounds test of their own.
char CharAt(const std::string& s, size_t i) { return i < s.size() ? s[i] : '\0'; }

// The whole word w at i (the caller knows i is a word start).
bool WordAt(const std::string& s, size_t i, std::string_view w) {
  // The test of the following character keeps "int" from matching the start of "integer". i may be
  // at most s.size(), since compare throws beyond that.
  return s.compare(i, w.size(), w) == 0 && !Is(CharAt(s, i + w.size()), ccIdent);
}

// Returns the length of the type word at i, or 0 when there is none. Preprocess uses it to find
// the blank after the word, which is why "new" and "delete" are listed beside the real types.
size_t TypeWordAt(const std::string& s, size_t i) {
  static const char* const kTypes[] = {"double", "struct", "delete", "int", "new", "void", "char", "bool", "enum"};
  for (const char* t : kTypes)
    if (WordAt(s, i, t)) return std::strlen(t);
  return 0;
}

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// The end (one past its last character) of the single statement at p in the
// stripped text: a block, an if with its else parts, a while, for or switch
// with its body, or anything up to its ';'. -1 when it has no end.
long StatementEndIn(const std::string& s, size_t p, int depth) {
  // Limits the recursion. Each nested body and each else link costs one level, so a long else-if
  // chain can reach the limit as well; the -1 then makes BraceBody report an error.
  if (depth > kMaxStatementNesting) return -1;
  p = SkipBlanks(s, p);
  if (p >= s.size()) return -1;
  if (s[p] == '{') {
    const long m = MatchIn(s, p);
    return m < 0 ? -1 : m + 1;
  }
  const bool wordStart = p == 0 || !Is(s[p - 1], ccIdent);
  if (wordStart) {
    static const char* const kHeads[] = {"if", "while", "for", "switch"};
    for (const char* head : kHeads) {
      if (!WordAt(s, p, head)) continue;
      size_t j = SkipBlanks(s, p + std::strlen(head));
      if (CharAt(s, j) != '(') return -1;
      const long k = MatchIn(s, j);
      if (k < 0) return -1;
      // A switch must have a block as its body, so its end is the matching curly and no recursion
      // is needed.
      if (head[0] == 's') {
        const size_t b = SkipBlanks(s, static_cast<size_t>(k) + 1);
        if (CharAt(s, b) != '{') return -1;
        const long m = MatchIn(s, b);
        return m < 0 ? -1 : m + 1;
      }
      const long e = StatementEndIn(s, static_cast<size_t>(k) + 1, depth + 1);
      if (e < 0) return -1;
      if (head[0] == 'i') {
        const size_t q = SkipBlanks(s, static_cast<size_t>(e));
        // The else belongs to this if and extends the statement: in "if(a)b;else c;" the end lies
        // after "c;", not after "b;".
        if (q < s.size() && WordAt(s, q, "else")) return StatementEndIn(s, q + 4, depth + 1);
      }
      return e;
    }
  }
  for (size_t j = p; j < s.size();) {
    if (s[j] == '"') {
      j = SkipQuoted(s, j);
      continue;
    }
    if (s[j] == ';') return static_cast<long>(j) + 1;
    ++j;
  }
  return -1;
}

// "%.10f" without the locale, trailing zeros and '.' removed.
std::string FractionText(double v) {
  // Fixed notation of the largest double has 309 digits before the point; with the point, ten
  // decimals and a sign it still fits in 400.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
  std::string t(buf, r.ec == std::errc() ? r.ptr : buf);
  // Zeros go only when there is a point, so that a whole number such as "10" would keep its last
  // digit. "12.5000000000" becomes "12.5", and a value that rounds to "0.0000000000" becomes "0".
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  if (t.empty() || t == "-0") t = "0";
  return t;
}

}  // namespace

// Returns the text of one file without its comments and fills lines with one tag per returned
// character. Text is appended through put alone, which keeps the two the same length;
// ExpandIncludes relies on that when it splices both into the buffer.
std::string Parser::StripComments(const std::string& in, int32_t file, std::vector<int32_t>& lines) {
  std::string out;
  out.reserve(in.size());
  lines.clear();
  lines.reserve(in.size());
  const size_t n = in.size();
  size_t i = 0;
  // The line of in[i], counted as i moves on.
  size_t counted = 0;
  int32_t line = 1;
  // Counts newlines only from where the last call stopped, so the whole file is walked once. The
  // line number stops growing at kLineMask, because a larger one would spill into the bits that
  // hold the file index.
  const auto lineHere = [&] {
    for (; counted < i && counted < n; ++counted)
      if (in[counted] == '\n' && line < kLineMask) ++line;
    return (file << kLineBits) | line;
  };
  const auto put = [&](char c) {
    out += c;
    lines.push_back(lineHere());
  };
  const auto putText = [&](const std::string& text) {
    for (char c : text) put(c);
  };
  while (i < n) {
    const char c = in[i];
    const char next = i + 1 < n ? in[i + 1] : '\0';
    // NOLINTNEXTLINE(bugprone-branch-clone): a NUL is skipped as a byte above 127 is, each in its place
    if (c == '\0') {
      ++i;
    } else if (c == '/' && next == '/') {
      while (i < n && in[i] != '\n' && in[i] != '\r') ++i;
    } else if (c == '/' && next == '*') {
      int depth = 1;
      i += 2;
      while (i < n && depth > 0) {
        if (in[i] == '/' && i + 1 < n && in[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (in[i] == '*' && i + 1 < n && in[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else if (Is(c, ccBlank)) {
      // A run of blanks, newlines included, becomes one space, and leading blanks vanish. The
      // later passes can therefore test for ' ' alone outside strings.
      if (!out.empty() && out.back() != ' ') put(' ');
      ++i;
    } else if (c == '"') {
      put('"');
      ++i;
      while (i < n) {
        const char d = in[i];
        if (d == '\0') {
          ++i;
        } else if (d == '\\' && i + 1 < n) {
          put(d);
          if (in[i + 1] != '\0') {
            // i steps onto the escaped character for this one put, so that its own line is
            // recorded, and then steps back for the common advance by two.
            ++i;
            put(in[i]);
            --i;
          }
          i += 2;
        } else if (d == '"') {
          // A following string, with only blanks between, continues this one.
          size_t j = i + 1;
          while (j < n && j - (i + 1) < 10 && Is(in[j], ccBlank)) ++j;
          // Joins the strings when fewer than ten blanks separate them: "ab" "cd" becomes "abcd",
          // as neither the closing nor the opening quote is copied.
          if (j < n && j - (i + 1) < 10 && in[j] == '"') {
            i = j + 1;
            continue;
          }
          put('"');
          ++i;
          break;
        } else {
          put(d);
          ++i;
        }
      }
    } else if (c == '\'') {
      // A character literal is replaced by its code in decimal, so 'A' becomes 65. The cast to
      // uint8_t keeps the number in 0..255, never negative, and i moves only afterwards so that
      // all its digits get the literal's line.
      if (next == '\\' && i + 3 < n && in[i + 3] == '\'') {
        putText(std::to_string(static_cast<uint8_t>(EscapeChar(in[i + 2]))));
        i += 4;
      } else if (i + 2 < n && in[i + 2] == '\'') {
        putText(std::to_string(static_cast<uint8_t>(next)));
        i += 3;
      } else {
        put(c);
        ++i;
      }
    } else if (static_cast<uint8_t>(c) & 0x80) {
      ++i;
    } else {
      put(c);
      ++i;
    }
  }
  return out;
}

// Replaces the first directive outside a string with the stripped text of its file, again and
// again until none is left. Returns false after reporting an error; buf then still holds the
// directive that failed.
bool Parser::ExpandIncludes(std::string& buf) {
  size_t search = 0;
  for (int count = 0;; ++count) {
    size_t p = std::string::npos;
    for (size_t j = search; j < buf.size();) {
      if (buf[j] == '"') {
        j = SkipQuoted(buf, j);
        continue;
      }
      if (buf.compare(j, 8, "#include") == 0) {
        p = j;
        break;
      }
      ++j;
    }
    if (p == std::string::npos) return true;
    // Ten is the length of the directive up to and including the opening quote, with exactly one
    // blank after the word.
    const size_t nameStart = p + 10;
    size_t q = nameStart;
    while (q < buf.size() && buf[q] != '"' && q - nameStart < static_cast<size_t>(kMaxIncludeName)) ++q;
    // Reached both when the closing quote is missing and when the name is longer than
    // kMaxIncludeName.
    if (q >= buf.size() || buf[q] != '"') {
      ReportErrorAt(buf, static_cast<int>(p), "bad #include");
      return false;
    }
    const std::string name = buf.substr(nameStart, q - nameStart);
    size_t end = q + 1;
    if (CharAt(buf, end) == ';') ++end;
    if (CharAt(buf, end) == '\n') ++end;
    // After kMaxIncludes directives the file is no longer read, and the empty text takes the same
    // error path as an unreadable file. This ends a script that keeps including itself.
    const std::string raw = count < kMaxIncludes ? host_->ReadScriptText(name) : std::string();
    size_t source = 0;
    while (source < loadSources_.size() && loadSources_[source].name != name) ++source;
    std::vector<int32_t> textLines;
    const std::string text = raw.empty() ? std::string() : StripComments(raw, static_cast<int32_t>(source), textLines);
    // Room for the file's text: the buffer less its NUL and the text around
    // the directive.
    const size_t room = static_cast<size_t>(kLoadBufferSize) - 1 - (buf.size() - (end - p));
    if (raw.empty()) {
      ReportErrorAt(buf, static_cast<int>(p), "unable to include " + name);
      return false;
    }
    if (text.size() > room) {
      const size_t most = static_cast<size_t>(kLoadBufferSize - 1 - kWrapperLength);
      ReportErrorAt(buf, static_cast<int>(p),
                    "unable to include " + name + ": too large (" + std::to_string(text.size()) +
                        " bytes without comments and repeated blanks; " +
                        (room < most ? std::to_string(room) + " bytes are left for it, and " : std::string()) +
                        "a script with all its includes may have at most " + std::to_string(most) + ")");
      return false;
    }
    if (source == loadSources_.size()) loadSources_.push_back({name, raw});
    buf.replace(p, end - p, text);
    loadLines_.erase(loadLines_.begin() + static_cast<long>(p), loadLines_.begin() + static_cast<long>(end));
    loadLines_.insert(loadLines_.begin() + static_cast<long>(p), textLines.begin(), textLines.end());
    // The search resumes at the start of the inserted text, not after it, so that directives
    // inside the included file are expanded too.
    search = p;
  }
}

// Puts the statement after a head into curlies unless it already is a block. afterHead is the
// index just past the ')' or the "else". In "if(a) b;" it is 5 and the statement ends at 8, which
// gives "if(a){b;}".
bool Parser::BraceBody(std::string& s, int afterHead) {
  const size_t b = static_cast<size_t>(afterHead);
  const size_t q = SkipBlanks(s, b);
  if (CharAt(s, q) == '{') return true;
  const long e = StatementEndIn(s, q, 0);
  if (e < 0) {
    ReportErrorAt(s, afterHead, "no ';' whilst pre-processing conditional body statement");
    return false;
  }
  // The body keeps its ';' and is closed after the whole statement, so an
  // else-if chain nests and its last else belongs to the innermost if.
  s.insert(static_cast<size_t>(e), 1, '}');
  loadLines_.insert(loadLines_.begin() + e, loadLines_[static_cast<size_t>(e) - 1]);
  // A blank after the head is overwritten by the '{', so neither the text nor loadLines_ grows for
  // it.
  if (q > b) {
    s[b] = '{';
  } else {
    s.insert(b, 1, '{');
    loadLines_.insert(loadLines_.begin() + static_cast<long>(b), loadLines_[b > 0 ? b - 1 : 0]);
  }
  return true;
}

// Rewrites the number at i as plain decimal at the end of out and moves i past it. "0x1F" becomes
// 31, "0b101" becomes 5 and "017" becomes 15. On an illegal character it reports an error, returns
// false and leaves i and out as they were.
bool Parser::RewriteNumber(const std::string& s, size_t& i, std::string& out) {
  const size_t n = s.size();
  const size_t start = i;
  size_t j = i;
  while (j < n && s[j] == '0') ++j;
  const bool zeros = j > i;
  const char c = CharAt(s, j);
  uint64_t whole = 0;  // low bits kept, wrapping
  std::string text;
  if (zeros && (c == 'x' || c == 'X')) {
    for (++j; j < n && Is(s[j], ccHex); ++j) {
      const char d = s[j];
      const int v = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
      whole = whole * 16 + static_cast<uint64_t>(v);
    }
    // Only the low 32 bits count, read as a signed int, so 0xFFFFFFFF is written as -1.
    text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(whole)));
  } else if (zeros && (c == 'b' || c == 'B')) {
    for (++j; j < n && (s[j] == '0' || s[j] == '1'); ++j) whole = whole * 2 + static_cast<uint64_t>(s[j] - '0');
    text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(whole)));
  } else if (zeros && c >= '0' && c <= '7') {
    for (; j < n && s[j] >= '0' && s[j] <= '7'; ++j) whole = whole * 8 + static_cast<uint64_t>(s[j] - '0');
    text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(whole)));
  } else {
    // Here j is already past the leading zeros, so "08" is read as decimal 8. It is also why a "0"
    // is put before the span below: "0.5" leaves only ".5".
    const size_t digits = j;
    for (; j < n && Is(s[j], ccDigit); ++j) whole = whole * 10 + static_cast<uint64_t>(s[j] - '0');
    bool real = false;
    if (CharAt(s, j) == '.') {
      real = true;
      for (++j; j < n && Is(s[j], ccDigit); ++j) {
      }
    }
    size_t mantissaEnd = j;
    bool expNegative = false;
    if (CharAt(s, j) == 'e' || CharAt(s, j) == 'E') {
      real = true;
      ++j;
      if (CharAt(s, j) == '+' || CharAt(s, j) == '-') expNegative = s[j++] == '-';
      size_t expDigits = j;
      while (j < n && Is(s[j], ccDigit)) ++j;
      if (j > expDigits) mantissaEnd = j;
      if (Is(CharAt(s, j), ccIdent)) {
        ReportErrorAt(s, static_cast<int>(start), "Illegal char terminating exponent");
        return false;
      }
    }
    if (!real) {
      text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(whole)));
    } else {
      double v = 0;
      const std::string span = "0" + s.substr(digits, mantissaEnd - digits);
      auto r = std::from_chars(span.data(), span.data() + span.size(), v);
      // from_chars leaves v unchanged when the value is out of range, so the exponent's sign
      // decides: 1e-999 becomes 0, and 1e999 becomes infinity, which is then written as "0".
      if (r.ec == std::errc::result_out_of_range) v = expNegative ? 0.0 : HUGE_VAL;
      // A real with a whole value loses its point: "1.5e3" is written as 1500 and "2.0" as 2.
      if (std::isfinite(v) && v == std::trunc(v)) text = std::to_string(WrapToInt32(v));
      else if (!std::isfinite(v)) text = "0";
      else text = FractionText(v);
    }
  }
  if (Is(CharAt(s, j), ccIdent)) {
    ReportErrorAt(s, static_cast<int>(start), "Illegal char terminating number");
    return false;
  }
  // A sign before the number applies to the number as written, so that
  // -2147483648 is the int minimum; any other negative text after a sign is
  // kept apart from it ("--1" would read as a decrement).
  if (text[0] == '-' && !out.empty() && (out.back() == '-' || out.back() == '+')) {
    if (text == "-2147483648" && out.back() == '-') text.erase(0, 1);
    else text = "(" + text + ")";
  }
  out += text;
  i = j;
  return true;
}

// Scans s once from left to right, editing it at and ahead of the scan position while out collects
// the result. Curlies added around a body are met later in the same scan, as are the statements
// inside it. When it returns false, s and loadLines_ are left unswapped but keep the edits made so
// far.
bool Parser::Preprocess(std::string& s) {
  static const struct {
    const char* word;
    uint8_t flag;
  } kModifiers[] = {{"volatile", 0},          {"signed", 0},         {"nonvolatile", dfStatic}, {"static", dfStatic},
                    {"unsigned", dfUnsigned}, {"constant", dfConst}, {"const", dfConst},        {"typedef", dfTypedef}};
  std::string out;
  out.reserve(s.size() + 64);
  std::vector<int32_t> outLines;
  outLines.reserve(s.size() + 64);
  // Appends s[i] or text written for it, with the line of s[i].
  const auto put = [&](size_t i, char c) {
    out += c;
    outLines.push_back(loadLines_[i]);
  };
  bool inString = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (inString) {
      put(i, c);
      if (c == '\\' && i + 1 < s.size()) {
        put(i + 1, s[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      put(i, c);
      ++i;
      continue;
    }
    const bool wordStart = i == 0 || !Is(s[i - 1], ccIdent);
    if (wordStart && (Is(c, ccIdent) || (c == '.' && Is(CharAt(s, i + 1), ccDigit)))) {
      uint8_t flags = dfMarker;
      // Blanks outside strings are dropped below, so this one is turned into '#' to keep the word
      // apart from its value: "case 5:" becomes "case#5:".
      if (s.compare(i, 5, "case ") == 0) s[i + 4] = '#';
      if (WordAt(s, i, "else")) {
        if (!BraceBody(s, static_cast<int>(i) + 4)) return false;
      } else {
        for (const char* head : {"if", "while", "for"}) {
          if (!WordAt(s, i, head)) continue;
          const size_t j = SkipBlanks(s, i + std::strlen(head));
          if (CharAt(s, j) != '(') {
            ReportErrorAt(s, static_cast<int>(i), "no opening LEFT_ROUND whilst pre-processing conditional statement");
            return false;
          }
          const long k = MatchIn(s, j);
          if (k < 0) {
            ReportErrorAt(s, static_cast<int>(i), "no closing RIGHT_ROUND whilst pre-processing conditional statement");
            return false;
          }
          if (!BraceBody(s, static_cast<int>(k) + 1)) return false;
          break;
        }
      }
      if (Is(c, ccDigit) || c == '.') {
        const size_t numberStart = i;
        if (!RewriteNumber(s, i, out)) return false;
        outLines.resize(out.size(), loadLines_[numberStart]);
        continue;
      }
      for (const auto& m : kModifiers) {
        const size_t len = std::strlen(m.word);
        // A modifier is removed only when a type word follows it directly; its meaning lives on in
        // flags, which goes into the byte after the type. Those with flag 0 leave no trace.
        if (s.compare(i, len, m.word) == 0 && CharAt(s, i + len) == ' ' && TypeWordAt(s, i + len + 1)) {
          s.erase(i, len + 1);
          loadLines_.erase(loadLines_.begin() + static_cast<long>(i),
                           loadLines_.begin() + static_cast<long>(i + len + 1));
          flags |= m.flag;
          break;
        }
      }
      // The blank after a type word is replaced by the flag byte, so "static int x" becomes "int",
      // one byte with dfMarker and dfStatic, and "x". Without that byte the words would run
      // together when blanks are dropped.
      if (const size_t len = TypeWordAt(s, i)) {
        const size_t j = i + len;
        const char a = CharAt(s, j), b = CharAt(s, j + 1);
        if (a == ' ' && b != '*') {
          s[j] = static_cast<char>(flags);
        } else if ((a == '*' && b == ' ') || (a == ' ' && b == '*')) {
          s[j] = static_cast<char>(flags | dfPointer);
          // Both "char *p" and "char* p" arrive here. The second of the two characters becomes a
          // blank, which the scan then drops, leaving one flag byte before the name.
          s[j + 1] = ' ';
        }
      }
      // Read again, because removing a modifier has put another character at i.
      c = s[i];
    }
    if (c != ' ') put(i, c);
    ++i;
    if (out.size() >= 6 && out.compare(out.size() - 6, 6, "(void)") == 0) {
      out.replace(out.size() - 6, 6, "()");
      // Cuts the tags to the new length; the two kept are those of the first two characters of
      // "(void)".
      outLines.resize(out.size());
    }
  }
  s.swap(out);
  loadLines_.swap(outLines);
  return true;
}

// Turns "for(i=0;i<3;i++){f(i);}" into "i=0;fwl(i<3){f(i);i++;}" and adds the positions of fwl and
// of the step to steps. It needs the output of Preprocess: no blank before the '(' and the body in
// curlies. As a loop that is itself a body was braced there, the init part placed in front stays
// inside that outer statement.
bool Parser::RewriteFor(std::string& s, std::vector<std::pair<int, int>>& steps) {
  static const char* const kNoOpen = "no closing RIGHT_CURLY whilst pre-processing \"for\" statement";
  static const char* const kNoClose = "no closeing RIGHT_CURLY whilst pre-processing \"for\" statement";
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '"') {
      i = SkipQuoted(s, i);
      continue;
    }
    const bool wordStart = i == 0 || !Is(s[i - 1], ccIdent);
    if (!wordStart || s.compare(i, 4, "for(") != 0) {
      ++i;
      continue;
    }
    const int32_t forLine = loadLines_[i];
    if (s.compare(i, 7, "for(;;)") == 0) {
      // The replacement has the same length, so loadLines_ and the recorded positions remain
      // right. There is no step, which the -1 marks.
      s.replace(i, 7, "fwl(11)");
      steps.emplace_back(static_cast<int>(i), -1);
      i += 7;
      continue;
    }
    const size_t head = i + 3;
    const long headEnd = MatchIn(s, head);
    if (headEnd < 0) {
      ReportErrorAt(s, static_cast<int>(i), kNoOpen);
      return false;
    }
    long semi1 = -1, semi2 = -1;
    int depth = 0;
    for (size_t j = head + 1; j < static_cast<size_t>(headEnd);) {
      const char d = s[j];
      if (d == '"') {
        j = SkipQuoted(s, j);
        continue;
      }
      if (d == '(') ++depth;
      if (d == ')') --depth;
      if (d == ';' && depth == 0) {
        if (semi1 < 0) semi1 = static_cast<long>(j);
        else if (semi2 < 0) semi2 = static_cast<long>(j);
      }
      ++j;
    }
    if (semi1 < 0 || semi2 < 0 || CharAt(s, headEnd + 1) != '{') {
      ReportErrorAt(s, static_cast<int>(i), kNoOpen);
      return false;
    }
    const long bodyEnd = MatchIn(s, headEnd + 1);
    if (bodyEnd < 0) {
      ReportErrorAt(s, static_cast<int>(i), kNoClose);
      return false;
    }
    const std::string init = s.substr(head + 1, semi1 - head - 1);
    std::string cond = s.substr(semi1 + 1, semi2 - semi1 - 1);
    const std::string step = s.substr(semi2 + 1, headEnd - semi2 - 1);
    // The body is taken with its '{' but without its '}', so that the step can be added before the
    // block is closed.
    const std::string body = s.substr(headEnd + 1, bodyEnd - headEnd - 1);
    if (cond.empty()) cond = "1";  // no condition: always true
    // The condition always goes inside fwl( ), so a condition such as
    // (a)&&(b) stays whole.
    std::string rewritten = init + ";fwl(";
    rewritten += cond;
    rewritten += ')';
    rewritten += body;
    rewritten += step;
    rewritten += ";}";
    const size_t oldLength = static_cast<size_t>(bodyEnd) - i + 1;
    // What is dropped and what is added around the parts are both 8 characters, so delta is 0, or
    // 1 when an empty condition became "1".
    const int delta = static_cast<int>(rewritten.size()) - static_cast<int>(oldLength);
    // Only loops that enclose this one have a step after i. Their fwl lies before i and does not
    // move, and the -1 entries are never greater than i.
    for (auto& entry : steps)
      if (entry.second > static_cast<int>(i)) entry.second += delta;
    // In the example above, with i at 0, fwl is at 4, the body's '{' at 12 and the step at 18.
    const int fwlPos = static_cast<int>(i + init.size() + 1);
    const int bodyPos = fwlPos + 4 + static_cast<int>(cond.size()) + 1;
    const int stepPos = bodyPos + static_cast<int>(body.size());
    s.replace(i, oldLength, rewritten);
    {
      // The tags are put together in the order of the rewritten text, one for each character;
      // leaving out a piece would shift every later line number.
      const auto part = [&](long from, long to) {
        return std::vector<int32_t>(loadLines_.begin() + from, loadLines_.begin() + to);
      };
      std::vector<int32_t> lines = part(static_cast<long>(head) + 1, semi1);
      lines.insert(lines.end(), 5, forLine);  // ";fwl("
      if (semi2 > semi1 + 1) {
        const auto c = part(semi1 + 1, semi2);
        lines.insert(lines.end(), c.begin(), c.end());
      } else {
        lines.push_back(forLine);
      }
      lines.push_back(forLine);
      const auto b = part(headEnd + 1, bodyEnd);
      const auto t = part(semi2 + 1, headEnd);
      lines.insert(lines.end(), b.begin(), b.end());
      lines.insert(lines.end(), t.begin(), t.end());
      lines.insert(lines.end(), 2, loadLines_[static_cast<size_t>(bodyEnd)]);
      loadLines_.erase(loadLines_.begin() + static_cast<long>(i), loadLines_.begin() + bodyEnd + 1);
      loadLines_.insert(loadLines_.begin() + static_cast<long>(i), lines.begin(), lines.end());
    }
    steps.emplace_back(fwlPos, stepPos);
    // Goes on at the body's '{', so that nested loops are rewritten after the one around them.
    i = static_cast<size_t>(bodyPos);
  }
  return true;
}

// Stores at each bracket the index of its partner, and -1 everywhere else. For "f(a){b(c)}" entry
// 1 is 3, entry 3 is 1 and entry 4 is 9. Round and curly brackets have separate stacks, and a
// closing one without a partner is passed over.
void Parser::BuildMatchTable() {
  Program& p = *program_;
  p.match.assign(static_cast<size_t>(p.length), -1);
  std::vector<int> rounds, curlies;
  for (int i = 0; i < p.length;) {
    const char c = p.text[static_cast<size_t>(i)];
    if (c == '"') {
      i = static_cast<int>(SkipQuoted(p.text, static_cast<size_t>(i)));
      // The text has NULs after p.length, so an unclosed string can lead past the length.
      if (i > p.length) i = p.length;
      continue;
    }
    if (c == '(') rounds.push_back(i);
    if (c == '{') curlies.push_back(i);
    if (c == ')' && !rounds.empty()) {
      p.match[static_cast<size_t>(i)] = rounds.back();
      p.match[static_cast<size_t>(rounds.back())] = i;
      rounds.pop_back();
    }
    if (c == '}' && !curlies.empty()) {
      p.match[static_cast<size_t>(i)] = curlies.back();
      p.match[static_cast<size_t>(curlies.back())] = i;
      curlies.pop_back();
    }
    ++i;
  }
}

// Loads fileName and returns false when an error was reported. The program is set up in that case
// too, with the text as far as the passes got.
bool Parser::Load(const std::string& fileName, ScriptMode mode) {
  if (ownProgram_ || !scriptName_.empty()) Clear();
  BuildCharClasses();
  scriptName_ = fileName;
  mode_ = mode;
  symbols_.assign(kMaxSymbols, ScriptSymbol());
  table_ = &symbols_;
  count_ = 0;
  memory_ = std::make_shared<MemoryAccount>();
  budget_ = mode == smEmbedded ? kEmbeddedStatementBudget : 0;

  std::string buf = kWrapperHead + fileName + kWrapperTail;
  std::vector<std::pair<int, int>> steps;
  loadSources_.assign(1, SourceFile{});  // the wrapper
  // The wrapper's own characters get tag 0, and its source entry has index 0, so the script's file
  // normally becomes source 1.
  loadLines_.assign(buf.size(), 0);
  if (ExpandIncludes(buf) && Preprocess(buf)) RewriteFor(buf, steps);

  ownProgram_ = std::make_unique<Program>();
  program_ = ownProgram_.get();
  // The length is taken before the text is moved out of buf and leaves out the NULs appended next.
  program_->length = static_cast<int>(buf.size());
  program_->text = std::move(buf);
  program_->text.append(4, '\0');
  program_->forSteps = std::move(steps);
  // Keeps the rule of one tag per character if a failed pass left the two sizes different.
  if (loadLines_.size() != static_cast<size_t>(program_->length)) loadLines_.assign(program_->length, 0);
  program_->lines = std::move(loadLines_);
  program_->sources = std::move(loadSources_);
  loadLines_.clear();
  loadSources_.clear();
  // Points into the program's text, so it is taken only after the append, which may move the
  // characters.
  buf_ = program_->text.data();
  len_ = program_->length;
  start_ = 0;
  end_ = len_;
  cur_ = 0;
  BuildMatchTable();
  if (HasError()) return false;
  if (compiled_) CompileProgram();
  return true;
}
