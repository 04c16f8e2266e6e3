// Typed numbers and number texts: the one strict number parser, the short
// number text used in dialogs, lists, logs and web pages, and small numeric
// helpers. Texts always use '.' as the decimal separator, whatever the locale.
#pragma once
#include <string>

// Reads a number at the cursor, which moves over what was read. Leading white
// space, one sign, then decimal digits with an optional fraction and exponent,
// or "0x" and hexadecimal digits. Anything left after the number (a trailing
// blank included) gives NaN.
double ScanNumber(const char*& p);

// Empty text gives 0; otherwise ScanNumber over the whole text (NaN when the
// text is not a number).
double ParseNumber(const std::string& text);

// About five significant digits: 0 -> "0", 0.5 -> ".50000", 3.14159 ->
// "3.1416", 42.5 -> "42.500", 12345.6 -> "12345", -2.5 -> "-2.5000".
std::string FormatValue(float x);
// "%.2f".
std::string FormatTwoDecimals(float value);
// "%.*f" with a fixed '.' separator ("%f" is decimals 6).
std::string FormatFixed(double value, int decimals);

// Equal, within 0.001, or (for non-zero a) within a thousandth of a.
bool NearlyEqual(double a, double b);

int TruncValue(double value);     // toward zero; clamped to the int range, NaN gives 0
double FractionOf(double value);  // value minus its integer part (same sign)
int RoundValue(double value);     // halves away from zero; clamped like TruncValue
double AbsValue(double value);
