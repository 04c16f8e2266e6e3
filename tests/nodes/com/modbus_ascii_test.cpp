// The hex readers of the node drivers keep their own answer for a character
// that is not a digit: a Modbus ASCII frame refuses it (-1), a hex text sent
// to a port reads it as 0. Every pair of characters is tried.
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "nodes/com/modbus_framing.h"
#include "nodes/fieldhub/fh_fields.h"

namespace {

int ModelDigit(char c) {
  static const char digits[] = "0123456789abcdef";
  if (c == '\0') return -1;
  const char* at = std::strchr(digits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return at ? int(at - digits) : -1;
}

TEST(HexReaders, EveryPairOfCharacters) {
  int refused = 0;
  for (int h = 0; h < 256; ++h)
    for (int l = 0; l < 256; ++l) {
      const char two[3] = {static_cast<char>(h), static_cast<char>(l), '\0'};
      const int hi = ModelDigit(two[0]), lo = ModelDigit(two[1]);
      const int frame = hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
      ASSERT_EQ(HexByte(two), frame) << h << " " << l;
      ASSERT_EQ(HexByte(two[0], two[1]), (hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo)) << h << " " << l;
      refused += frame < 0;
    }
  EXPECT_EQ(refused, 65536 - 22 * 22);
}

}  // namespace
