// Number texts of the instrument controls.
#include "base/text/floatformat.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FloatFormat, Patterns) {
  // Halves round away from zero: 12.25 gives 12.3, where printf gives 12.2. A value that rounds to
  // zero loses its minus sign, as -0.01 shows.
  const struct {
    const char* pattern;
    double value;
    const char* text;
  } cases[] = {
      {"##0.00", 3.14159, "3.14"},     {"##0.00", 0, "0.00"},  {"#.0", 0.5, ".5"},
      {"#.0", 12.25, "12.3"},          {"#0", 7.5, "8"},       {"000.0##", 5, "005.0"},
      {"000.0##", 1.23456, "001.235"}, {"###0", -42.4, "-42"}, {"#,##0", 1234567, "1,234,567"},
      {"#0.0", -0.01, "0.0"},          {"", 2.5, "2.5"},       {"0.0 V", 3.21, "3.2 V"},
      {"#0.000", 2.6755, "2.676"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPattern(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
  EXPECT_EQ(FormatPattern("#.0", NAN), "NAN");
  // The decimals follow the second argument: 1 gives none, while 0.1 gives one and hides the drift
  // in 0.30000000004.
  EXPECT_EQ(ScaleMarkText(2.5, 0.5), "2.5");
  EXPECT_EQ(ScaleMarkText(3, 1), "3");
  EXPECT_EQ(ScaleMarkText(0.30000000004, 0.1), "0.3");
}
