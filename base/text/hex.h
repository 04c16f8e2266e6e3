// Hexadecimal digits and texts. One rule for a character that is not a digit:
// the caller is told (-1, or no bytes), and decides itself what it stands for.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// '0'..'9', 'a'..'f', 'A'..'F' give 0..15; anything else -1.
int HexDigit(char c);
// The byte of two digits, high first; -1 when either is not a digit.
int HexPair(char high, char low);

enum class HexCase { Upper, Lower };
// Two digits a byte, high first ("0A1B"); empty for a count of 0 or less.
std::string HexText(const uint8_t* bytes, int count, HexCase letters = HexCase::Upper);
std::string HexText(const std::string& bytes, HexCase letters = HexCase::Upper);
// The bytes of a text of digit pairs; none for an odd length or a character
// that is not a digit.
std::optional<std::string> HexBytes(const std::string& text);
