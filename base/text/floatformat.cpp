/*
 * Makes number texts from picture patterns and for scale marks. FormatPattern reads the shape of
 * the pattern, has Digits round the magnitude, trims and pads both halves, then puts sign and
 * literals around them. ScaleMarkText works out how many decimals a step needs and leaves the rest
 * to FixedTrimmedText.
 */
#include "base/text/floatformat.h"

#include <cmath>
#include <cstdio>

#include "base/text/numbers.h"

namespace {

// Digits of |value| rounded to `decimals` places: integer part and fraction.
void Digits(double value, int decimals, std::string& whole, std::string& fraction) {
  // Fixed notation rounds half to even on exact halves; nudging by a tiny
  // relative amount gives the half-away-from-zero rounding users expect.
  const std::string s = FormatFixed(value + value * 1e-15, decimals);
  // With 0 decimals there is no point, and the fraction stays empty.
  const size_t dot = s.find('.');
  whole = dot == std::string::npos ? s : s.substr(0, dot);
  fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
}

}  // namespace

std::string FormatPattern(const std::string& patternText, double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  std::string pattern = patternText.substr(0, patternText.find(';'));
  // A pattern that starts with ';' has an empty first section and ends up here too.
  if (pattern.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
  }
  // The pattern's shape: placeholders before and after the point.
  const size_t point = pattern.find('.');
  int minWhole = 0, minFraction = 0, maxFraction = 0;
  bool thousands = false, anyWhole = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool before = point == std::string::npos || i < point;
    if (c == '0' || c == '#') {
      if (before) {
        anyWhole = true;
        if (c == '0') ++minWhole;
      } else {
        ++maxFraction;
        // The last '0' decides: in ".#0" both places are always shown.
        if (c == '0') minFraction = maxFraction;
      }
    } else if (c == ',' && before) {
      thousands = true;
    }
  }
  // The cap keeps even the largest double, with 309 digits before the point, within the 512
  // characters FormatFixed has.
  if (maxFraction > 30) maxFraction = 30;
  if (minFraction > maxFraction) minFraction = maxFraction;

  const bool negative = value < 0;
  std::string whole, fraction;
  Digits(std::fabs(value), maxFraction, whole, fraction);
  while (int(fraction.size()) > minFraction && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // A lone zero is dropped and comes back only if the pattern has a '0' before the point. So 0.5
  // is ".5" in "#.0" and "0.5" in "0.0".
  if (whole == "0") whole.clear();
  while (int(whole.size()) < minWhole) whole.insert(whole.begin(), '0');
  if (!anyWhole) whole.clear();
  if (thousands && whole.size() > 3) {
    std::string grouped;
    const int n = int(whole.size());
    for (int i = 0; i < n; ++i) {
      grouped += whole[size_t(i)];
      const int left = n - 1 - i;
      // A comma follows each digit that has a multiple of three digits after it: in 1234567 after
      // the 1 (6 left) and the 4 (3 left).
      if (left > 0 && left % 3 == 0) grouped += ',';
    }
    whole = grouped;
  }
  // The sign depends on the digits shown, not on the value: -0.004 in "0.00" gives "0.00".
  bool nonZero = false;
  for (char c : whole + fraction)
    if (c >= '1' && c <= '9') nonZero = true;

  // The number replaces the placeholders; literal characters stay where the
  // pattern has them, those before the first placeholder in front.
  std::string number = whole;
  if (!fraction.empty()) number += "." + fraction;
  std::string prefix, suffix;
  size_t first = pattern.find_first_of("0#.,");
  size_t last = pattern.find_last_of("0#.,");
  // A pattern of literals alone is returned as it is, and the value doesn't appear.
  if (first == std::string::npos) return pattern;
  prefix = pattern.substr(0, first);
  suffix = pattern.substr(last + 1);
  // In "#" a value of 0 has lost all its digits by now, but must still show something.
  if (number.empty()) number = "0";
  return prefix + (negative && nonZero ? "-" : "") + number + suffix;
}

std::string ScaleMarkText(double value, double step) {
  int decimals = 0;
  step = std::fabs(step);
  // The step is multiplied by ten until it is whole: 0.25, 2.5, 25 makes two decimals. The
  // tolerance absorbs binary rounding, and a step of 0 leaves the loop at once.
  while (decimals < 6 && step > 0 && std::fabs(step - std::round(step)) > step * 1e-6) {
    step *= 10;
    ++decimals;
  }
  return FixedTrimmedText(value, decimals);
}

std::string FixedTrimmedText(double value, int decimals) {
  std::string s = FormatFixed(value, decimals);
  // Zeros go only after a point, or 100 would shrink to 1.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // With two decimals -0.001 is "-0.00", which trimming has made "-0".
  if (s == "-0") s = "0";
  return s;
}
