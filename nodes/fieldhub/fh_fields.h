// Text fields of Fieldhub frames, shared by the frame builder and parser, the
// event codec and the few other places that read such texts.
//
// Every reader works on a cursor that knows the end of its text and never
// reads past it: a field cut short by the end yields what was there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct TextCursor {
  const char* p = nullptr;
  const char* end = nullptr;
  TextCursor() = default;
  TextCursor(const char* begin, const char* stop) : p(begin), end(stop) {}
  explicit TextCursor(const std::string& text) : p(text.data()), end(text.data() + text.size()) {}
  bool AtEnd() const { return p >= end; }
  // The next character, or 0 at the end.
  char Peek() const { return p < end ? *p : '\0'; }
  bool Next(char c) const { return p < end && *p == c; }
  size_t Left() const { return p < end ? static_cast<size_t>(end - p) : 0; }
  // Skips up to n characters.
  void Skip(size_t n) { p += n < Left() ? n : Left(); }
};

// Up to n decimal digits, stopping at the first non-digit (left unread);
// 0 when there is none.
int ReadDigits(int n, TextCursor& c);
// Skips one character (the tag), then ReadDigits.
int ReadTaggedNumber(TextCursor& c, int n);
// Three length digits, then that many characters.
std::string ReadCountedText(TextCursor& c);
// Skips one character (the tag), then ReadCountedText.
std::string ReadTaggedText(TextCursor& c);
// A sign ('+' positive, anything else negative), then up to 10 digits of
// value x 100000.
double ReadFixedPoint(TextCursor& c);

// "%c%05d%05d": sign, integer part, five decimals. Rounded to the nearest
// 0.00001 and limited to the 10 digits of the field, so a value read and
// written again comes back unchanged.
std::string FormatFixedPoint(double value);
// "%03d%s": the length and the text; a text of more than 999 characters is
// cut to 999, so the count always fits.
std::string LengthPrefixedText(const std::string& text);
// n modulo 1000 as three digits at text[at..at+2].
void WriteThreeDigits(std::string& text, size_t at, int n);
bool CharIn(char c, const std::string& text);
// Two hexadecimal digits; a non-hex character counts as 0.
uint8_t HexByte(char high, char low);
// FieldOf, the n-th field of a separated text, is declared in pages/instruments/gadget.h.
// "%05d" of a value kept inside 0..99999, so the field keeps its width.
std::string Digits5(long long value);
