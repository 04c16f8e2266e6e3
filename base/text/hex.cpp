/*
 * Converts between bytes and hexadecimal text. Decoding goes from HexBytes through HexPair to
 * HexDigit, and a -1 from below ends it without a partial result; encoding picks a digit for each
 * half of a byte.
 */
#include "base/text/hex.h"

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int HexPair(char high, char low) {
  const int h = HexDigit(high), l = HexDigit(low);
  // "1F" gives 1 * 16 + 15 = 31.
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

std::string HexText(const uint8_t* bytes, int count, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  if (count <= 0) return text;
  text.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string HexText(const std::string& bytes, HexCase letters) {
  return HexText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), letters);
}

// Empty text succeeds with empty bytes, so a caller that needs data must test for that as well as
// for nullopt.
std::optional<std::string> HexBytes(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int byte = HexPair(text[i], text[i + 1]);
    if (byte < 0) return std::nullopt;
    bytes += static_cast<char>(byte);
  }
  return bytes;
}
