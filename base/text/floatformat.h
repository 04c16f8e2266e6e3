// Number texts from picture patterns, as the instrument controls show their
// values and scales: "##0.00", "#.0", "000.0##", "###0".
#pragma once
#include <string>

// The value formatted by the first ';'-separated section of the pattern:
// '0' is a digit that is always shown, '#' a digit shown only when needed,
// '.' the decimal point, ',' anywhere before it asks for thousand separators,
// and any other character is copied. The value is rounded half away from zero
// at the pattern's last digit place; a value that rounds to zero has no sign.
// An empty pattern gives the shortest text of the value ("%g"); NaN gives
// "NAN" and an infinity "INF" or "-INF".
std::string FormatPattern(const std::string& pattern, double value);

// The text of a scale mark: the value with at most the decimals needed to
// tell steps of the given size apart (at most 6), trailing zeros dropped.
std::string ScaleMarkText(double value, double step);

// "%.*f" ('.' whatever the locale) without trailing zeros and point; "-0"
// becomes "0".
std::string FixedTrimmedText(double value, int decimals);
