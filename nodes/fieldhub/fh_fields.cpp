/*
 * Reads and writes the fixed-width and counted fields of Fieldhub texts. The readers share one
 * cursor and move it past what they took, so they must be called in the order of the fields; the
 * tagged readers skip their tag without checking it. The writers keep numbers and counts to the
 * width of their field, so the text after it keeps its place.
 */
#include "nodes/fieldhub/fh_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text/hex.h"

int ReadDigits(int n, TextCursor& c) {
  int value = 0;
  for (int i = 0; i < n && c.p < c.end && *c.p >= '0' && *c.p <= '9'; ++i, ++c.p) value = value * 10 + (*c.p - '0');
  return value;
}

int ReadTaggedNumber(TextCursor& c, int n) {
  c.Skip(1);
  return ReadDigits(n, c);
}

std::string ReadCountedText(TextCursor& c) {
  const size_t count = static_cast<size_t>(ReadDigits(3, c));
  const size_t n = count < c.Left() ? count : c.Left();
  std::string text(c.p, n);
  c.p += n;
  return text;
}

std::string ReadTaggedText(TextCursor& c) {
  c.Skip(1);
  return ReadCountedText(c);
}

double ReadFixedPoint(TextCursor& c) {
  if (c.AtEnd()) return 0.0;
  const bool positive = *c.p == '+';
  ++c.p;
  long long value = 0;
  for (int i = 0; i < 10 && c.p < c.end && *c.p >= '0' && *c.p <= '9'; ++i, ++c.p) value = value * 10 + (*c.p - '0');
  const double v = static_cast<double>(value) * 0.00001;
  return positive ? v : -v;
}

// The limit is tested before llround, whose result is unspecified for a value too large for long
// long. Infinity becomes 1e300 with its sign and so ends as ten nines; NaN becomes 0. -1.5 gives
// "-0000150000", while -0.000001 rounds to 0 and gets '+'.
std::string FormatFixedPoint(double value) {
  constexpr long long kMax = 9999999999LL;  // ten digits
  if (!std::isfinite(value)) value = std::isnan(value) ? 0.0 : (value > 0 ? 1e300 : -1e300);
  const double scaled = std::fabs(value) * 100000.0;
  long long q = scaled >= static_cast<double>(kMax) ? kMax : std::llround(scaled);
  if (q > kMax) q = kMax;
  const char sign = value < 0 && q != 0 ? '-' : '+';
  char text[16];
  std::snprintf(text, sizeof text, "%c%05lld%05lld", sign, q / 100000, q % 100000);
  return text;
}

std::string LengthPrefixedText(const std::string& text) {
  const size_t n = text.size() > 999 ? 999 : text.size();
  char count[8];
  std::snprintf(count, sizeof count, "%03zu", n);
  return count + text.substr(0, n);
}

// 1234 is written as 234 and -1 as 999; a text without room for three digits at `at` stays
// unchanged.
void WriteThreeDigits(std::string& text, size_t at, int n) {
  if (at + 3 > text.size()) return;
  n %= 1000;
  if (n < 0) n += 1000;
  text[at] = static_cast<char>('0' + n / 100);
  text[at + 1] = static_cast<char>('0' + n / 10 % 10);
  text[at + 2] = static_cast<char>('0' + n % 10);
}

bool CharIn(char c, const std::string& text) { return text.find(c) != std::string::npos; }

uint8_t HexByte(char high, char low) {
  // A character that is not a digit stands for 0 here, as it always has in
  // the bytes a hex text sends.
  auto digit = [](char c) { return std::max(HexDigit(c), 0); };
  return static_cast<uint8_t>(digit(high) * 16 + digit(low));
}

std::string Digits5(long long value) {
  if (value < 0) value = 0;
  if (value > 99999) value = 99999;
  char text[8];
  std::snprintf(text, sizeof text, "%05lld", value);
  return text;
}
