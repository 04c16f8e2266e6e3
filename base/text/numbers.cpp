/*
 * Reads and writes numbers without regard to the locale. ParseNumber wraps ScanNumber, the
 * cursor-based reader, and adds the rules for empty text and embedded NULs. FormatFixed is the
 * base of the short texts, and ClampToInt the base of the two conversions to int.
 */
#include "base/text/numbers.h"
#include "base/text/hex.h"
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Truncates toward zero into the int range without undefined conversions.
int ClampToInt(double t) {
  // NaN fails both comparisons below and would reach the cast, so it is caught first.
  if (std::isnan(t)) return 0;
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(t);
}

}  // namespace

double ScanNumber(const char*& p) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p) && *p != '.') return nan;

  double v = 0;
  // The prefix alone, "0x" with no digits after it, reads as 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    while (IsHexDigit(*p)) v = v * 16 + HexDigit(*p++);
  } else {
    while (IsDigit(*p)) v = v * 10 + (*p++ - '0');
    if (*p == '.') {
      ++p;
      // The weight of the next digit: ".25" adds 2 * 0.1, then 5 * 0.01.
      double w = 0.1;
      while (IsDigit(*p)) {
        v += (*p++ - '0') * w;
        w *= 0.1;
      }
    }
    if (*p == 'E' || *p == 'e') {
      ++p;
      bool negExp = false;
      if (*p == '+' || *p == '-') {
        negExp = *p == '-';
        ++p;
      }
      long exp = 0;
      while (IsDigit(*p)) {
        if (exp < 100000) exp = exp * 10 + (*p - '0');  // beyond this only 0 or inf is left
        ++p;
      }
      // Zero is left out because a huge exponent makes the scale infinite, and 0 times infinity is
      // NaN: "0e999" has to stay 0.
      if (v != 0 && exp != 0) {
        double scale = std::pow(10.0, static_cast<double>(exp));
        v = negExp ? v / scale : v * scale;
      }
    }
  }
  if (*p != '\0') return nan;
  return negative ? -v : v;
}

double ParseNumber(const std::string& text) {
  if (text.empty()) return 0;
  const char* p = text.c_str();
  double v = ScanNumber(p);
  // An embedded NUL ends the C text early; the whole text must be the number.
  if (p != text.c_str() + text.size()) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

std::string FormatFixed(double value, int decimals) {
  char buf[512];
  // to_chars writes no closing NUL, so the text is cut at r.ptr. A result too long for the buffer
  // gives "0".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string FormatValue(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  const float a = std::fabs(x);
  const double n = std::trunc(static_cast<double>(a));
  std::string s;
  // Whole values and those from 10000 up show no decimals, and the rest is cut off, not rounded.
  // Below that the decimals shrink as the whole part grows.
  if (a == n || a >= 10000) {
    s = FormatFixed(n, 0);
  } else if (a < 1) {
    s = FormatFixed(a, 5);
    if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);  // "1.00000" stays whole
  } else if (a < 10) {
    s = FormatFixed(a, 4);
  } else if (a < 100) {
    s = FormatFixed(a, 3);
  } else if (a < 1000) {
    s = FormatFixed(a, 2);
  } else {
    s = FormatFixed(a, 1);
  }
  if (x < 0) s.insert(s.begin(), '-');
  return s;
}

std::string FormatTwoDecimals(float value) { return FormatFixed(value, 2); }

// Small differences pass the absolute test, large values the ratio: 5000 and 5004 give 1.0008 and
// count as equal. A zero a is settled before the division.
bool NearlyEqual(double a, double b) {
  if (a == b || std::fabs(b - a) < 0.001) return true;
  if (a == 0) return false;
  double r = b / a;
  return r > 0.999 && r < 1.001;
}

int TruncValue(double value) { return ClampToInt(std::trunc(value)); }

double FractionOf(double value) { return value - std::trunc(value); }

int RoundValue(double value) { return ClampToInt(std::round(value)); }

double AbsValue(double value) { return std::fabs(value); }
