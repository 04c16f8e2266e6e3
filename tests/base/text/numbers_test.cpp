/*
 * Checks reading numbers from text, writing them back as text, and the helpers that compare, cut
 * and round them. ScanNumber moves the caller's pointer while ParseNumber judges a whole string,
 * and both run over one table in which NaN marks refused text. The formatters are compared with
 * fixed texts, and FormatFixed also with snprintf.
 */
#include "base/text/numbers.h"
#include <gtest/gtest.h>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct ScanCase {
  const char* text;
  double expected;  // NaN: not a number
};

// An exponent without digits is dropped, so "1e-" reads as 1, and "." and "0x" read as 0. Leading
// white space is allowed, but anything left over at the end, even one blank, makes the whole text
// NaN.
const ScanCase kScanCases[] = {
    {"+.5", 0.5},        {"1e", 1},        {"0x", 0},
    {"0xG", NaN},        {"12 ", NaN},     {"1,5", NaN},
    {" -12.5e1", -125},  {"0x1F", 31},     {".", 0},
    {"0X1f", 31},        {"-0xff", -255},  {"12", 12},
    {"\t\n\v\f\r 7", 7}, {"2.5E-1", 0.25}, {"1e+2", 100},
    {"1e-", 1},          {"-", NaN},       {"+", NaN},
    {"e5", NaN},         {"abc", NaN},     {"--1", NaN},
    {"1.2.3", NaN},      {"0x1.5", NaN},   {"1e2.5", NaN},
    {"inf", NaN},        {"nan", NaN},     {"0e99999", 0},
    {"3.", 3},           {"007", 7},       {"1e400", std::numeric_limits<double>::infinity()},
};

// NaN differs even from itself, so it is handled first. The a == b test is needed for infinity,
// because infinity minus infinity is NaN and would fail the tolerance. For an expected 0 the match
// must be exact.
bool SameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b || std::fabs(a - b) <= 1e-12 * std::fabs(b);
}

}  // namespace

TEST(Numbers, ScanNumberTable) {
  for (const auto& c : kScanCases) {
    // ScanNumber advances the pointer it is given, so it gets a copy and c.text stays whole for
    // the messages.
    const char* p = c.text;
    double v = ScanNumber(p);
    EXPECT_TRUE(SameNumber(v, c.expected)) << '"' << c.text << "\" gave " << v;
    EXPECT_TRUE(SameNumber(ParseNumber(c.text), c.expected)) << c.text;
  }
}

TEST(Numbers, ScanNumberMovesCursorOverWhatWasRead) {
  const char* text = "  42";
  const char* p = text;
  EXPECT_EQ(ScanNumber(p), 42);
  EXPECT_EQ(p, text + 4);

  text = "12 ";
  p = text;
  // The cursor moves even when the result is NaN, so a caller can see where reading stopped.
  EXPECT_TRUE(std::isnan(ScanNumber(p)));
  EXPECT_EQ(p, text + 2);  // stopped at the trailing blank
}

TEST(Numbers, ParseNumberEmptyIsZeroAndWholeTextCounts) {
  EXPECT_EQ(ParseNumber(""), 0);
  // The explicit length keeps the zero byte inside the string; read as a C string it would end
  // after "1" and pass as 1. The literal is split because "\05" would be a single octal escape.
  EXPECT_TRUE(
      std::isnan(ParseNumber(std::string("1\0"
                                         "5",
                                         3))));
  EXPECT_TRUE(std::isnan(ParseNumber(" ")));
}

TEST(Numbers, FormatValueTable) {
  // Values with a fraction get five significant digits and no zero before the point. The decimals
  // are chosen before rounding, so 0.999999 keeps five and becomes 1.00000. 12345.6 has no room
  // for decimals and is cut to 12345, not rounded up.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {0.5f, ".50000"},
      {3.14159f, "3.1416"},
      {42.5f, "42.500"},
      {12345.6f, "12345"},
      {-2.5f, "-2.5000"},
      {0.999999f, "1.00000"},
      {-0.25f, "-.25000"},
      {100000, "100000"},
      {0.123456f, ".12346"},
      {-7, "-7"},
      {999.5f, "999.50"},
      {1234.56f, "1234.6"},
      {-0.0f, "0"},
      {3e9f, "3000000000"},
      {-12345.6f, "-12345"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.value), c.text) << c.value;
  EXPECT_EQ(FormatValue(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatValue(-std::numeric_limits<float>::infinity()), "-Inf");
}

TEST(Numbers, FormatTwoDecimals) {
  EXPECT_EQ(FormatTwoDecimals(3.14159f), "3.14");
  EXPECT_EQ(FormatTwoDecimals(-2.5f), "-2.50");
  EXPECT_EQ(FormatTwoDecimals(0), "0.00");
}

// The fixed formatter must give printf's text under the "C" numeric locale,
// whatever locale the process runs in.
TEST(Numbers, FormatFixedMatchesPrintf) {
  std::setlocale(LC_NUMERIC, "C");
  // 0.125 at two decimals is an exact tie, 2.675 is stored slightly below its written value, and
  // -1e-7 keeps its minus sign when it rounds to zero.
  const double values[] = {0,    0.5,      0.125,    0.375,   2.675,   1e-7, -1e-7, 123456.789,
                           1e20, -3.14159, 0.999999, 99.9995, 1.0 / 3, 2.5,  -0.0,  1e300};
  for (double v : values) {
    for (int decimals : {0, 1, 2, 3, 4, 5, 6}) {
      // The longest text is 1e300 with six decimals: 301 digits, a point and 6 more make 308
      // characters.
      char buf[512];
      std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
      EXPECT_EQ(FormatFixed(v, decimals), buf) << v << " " << decimals;
    }
  }
  EXPECT_EQ(FormatFixed(100, 6), "100.000000");
}

TEST(Numbers, NearlyEqualTable) {
  // The tolerance is about a thousandth of the size: 1000 accepts 1000.9 but not 1001.5. Next to
  // zero an absolute limit takes over, between 0.0005 and 0.002.
  const struct {
    double a, b;
    bool equal;
  } cases[] = {
      {1000, 1000.9, true},   {1000, 1001.5, false}, {0, 0.0005, true},     {0, 0.002, false},
      {5, 5, true},           {-1000, 1000, false},  {1e9, 1.0009e9, true}, {1e9, 1.002e9, false},
      {-1000, -1000.9, true}, {1, 1.0009, true},     {1, 1.0011, false},    {0.002, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NearlyEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(Numbers, TruncFractionRoundAbs) {
  EXPECT_EQ(TruncValue(7.9), 7);
  EXPECT_EQ(TruncValue(-7.9), -7);
  // Casting an out-of-range double to int is undefined in C++, so such values are held at the int
  // limits and NaN becomes 0.
  EXPECT_EQ(TruncValue(1e20), std::numeric_limits<int>::max());
  EXPECT_EQ(TruncValue(-1e20), std::numeric_limits<int>::min());
  EXPECT_EQ(TruncValue(NaN), 0);
  EXPECT_DOUBLE_EQ(FractionOf(2.75), 0.75);
  // The fraction keeps the sign, so it fits truncation toward zero: -2.75 is -2 and -0.75.
  EXPECT_DOUBLE_EQ(FractionOf(-2.75), -0.75);
  // Halves go away from zero on both sides; rounding to even would turn 2.5 into 2.
  const struct {
    double value;
    int rounded;
  } rounds[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.49, 1}, {-1.49, -1}, {3.5, 4}, {0, 0}};
  for (const auto& r : rounds) EXPECT_EQ(RoundValue(r.value), r.rounded) << r.value;
  EXPECT_EQ(AbsValue(-3.5), 3.5);
  EXPECT_EQ(AbsValue(2), 2);
}
