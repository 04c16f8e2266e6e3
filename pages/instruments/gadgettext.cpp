// Texts and number formats of instruments: pure functions of the settings.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages/instruments/gadget.h"
#include "base/text/numbers.h"

namespace {
// Precision as the editor limits it; anything stored outside 0..9 is read
// as the nearest limit, so no pattern or format grows without bound.
int ClampedPrecision(int p) { return std::clamp(p, 0, 9); }

// Bounds the pattern for tiny values, whose first significant digit may lie hundreds of places
// down.
constexpr int kMostReadoutDecimals = 15;
}  // namespace

// A power of ten counts like the number just below it: 10 gives 1 and 11 gives 2. Zero gives 1.
int DigitCount(int64_t n) {
  // Adding 1 before the negation keeps the smallest int64_t from overflowing.
  const uint64_t a = n < 0 ? uint64_t(-(n + 1)) + 1 : uint64_t(n);
  int k = 1;
  for (uint64_t p = 10; a > p && k < 19; p *= 10) ++k;
  if (a > 10000000000000000000ull) k = 20;
  return k;
}

// Fields count from 0, so "Low;Ok;High" with n 1 gives "Ok". Text without a separator serves every
// n, and a field past the last gives "OVERLOAD".
std::string FieldOf(const std::string& text, int n, char separator) {
  if (text.empty() || text.find(separator) == std::string::npos) return text;
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const size_t s = text.find(separator, start);
    if (s == std::string::npos) return "OVERLOAD";
    start = s + 1;
  }
  const size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Division drops the remainder, so 150 seconds read as 2 Mins/Div.
std::string DivisionText(int seconds) {
  if (seconds < 60) return " (" + std::to_string(seconds) + " Secs/Div)";
  if (seconds == 60) return " (1 Min/Div)";
  if (seconds < 3600) return " (" + std::to_string(seconds / 60) + " Mins/Div)";
  if (seconds == 3600) return " (1 Hour/Div)";
  return " (" + std::to_string(seconds / 3600) + " Hours/Div)";
}

std::string Gadget::CaptionPart(int n) const { return FieldOf(caption, n, ';'); }

std::string Gadget::SectorCaption() const { return CaptionPart(SectorIndex()); }

// Precision counts digits in all, so larger numbers get fewer decimals. For n 50 and Precision 4,
// k is 2 and the pattern is "##0.00"; with Precision 2 it is "##0".
std::string Gadget::ValueFormat(int64_t n) const {
  const int k = DigitCount(n);
  const int p = ClampedPrecision(Precision);
  std::string s(size_t(k), '#');
  s += '0';
  if (p != 0 && p >= k + 1) {
    s += '.';
    s.append(size_t(p - k), '0');
  }
  return s;
}

std::string Gadget::ReadoutFormat(double v) const {
  std::string s = ValueFormat(TruncValue(v));
  const size_t point = s.find('.');
  if (point == std::string::npos || !std::isfinite(v) || v == 0) return s;
  const int decimals = int(s.size() - point - 1);
  const double size = std::fabs(v);
  // Only values that would round to zero go on. For 0.0004 with Precision 3 the base is "#0.00",
  // first is 4 and wanted is 6, which gives "#0.00####".
  if (size >= 0.5 * std::pow(10.0, -decimals)) return s;
  // The first significant digit's place, then as many digits as the
  // instrument's precision asks, shown only where they are not zero.
  const int first = int(std::ceil(-std::log10(size)));
  const int wanted = std::min(kMostReadoutDecimals, first + ClampedPrecision(Precision) - 1);
  if (wanted > decimals) s.append(size_t(wanted - decimals), '#');
  return s;
}

// A scale_max of 50 with Precision 4 gives "00.0#": two whole digits, one fixed decimal and one
// shown only when needed.
std::string Gadget::ScaleFormat() const {
  const int k = DigitCount(TruncValue(range.scale_max));
  const int p = ClampedPrecision(Precision);
  std::string s(size_t(k), '0');
  if (p != 0 && p > k) {
    s += ".0";
    s.append(size_t(p - k - 1), '#');
  }
  return s;
}

std::string Gadget::LabelText(double v) const {
  std::string text;
  if (units_image_URL == "!MM:SS" || units_image_URL == "!HH:MM:SS") {
    // The value is taken as seconds. 3725 shows as 2:05 in the first form, which drops whole
    // hours, and as 1:02:05 in the second.
    const int t = TruncValue(value);
    char buf[48];
    if (units_image_URL == "!MM:SS") std::snprintf(buf, sizeof buf, "%d:%02d ", (t % 3600) / 60, t % 60);
    else std::snprintf(buf, sizeof buf, "%d:%02d:%02d ", t / 3600, (t % 3600) / 60, t % 60);
    text = buf + caption;
  } else if (units_image_URL.empty()) {
    text = SectorCaption();
  } else {
    const int e = DigitCount(TruncValue(std::fabs(v)));
    const int c = DigitCount(TruncValue(std::fabs(range.scale_max)));
    // w serves both as the count of spaces and as the least field width, so shorter numbers are
    // pushed right. For 7 on a scale to 500 it is 2.
    const int w = e < c ? c - e : 1;
    // The largest double with nine decimals takes a little over 320 characters, so it fits.
    char buf[400];
    // Width and precision are arguments of a fixed format, both bounded.
    std::snprintf(buf, sizeof buf, "%*.*f", w, ClampedPrecision(Precision), v);
    text = SectorCaption() + std::string(size_t(w), ' ') + buf + units_image_URL;
  }
  if (text.empty()) text = "Text Here";
  return text;
}
