/*
 * Keeps one random key in memory and saves it as hex text in the Web section of a Db. The key is
 * made when first asked for, or by a load or save once real users exist, and stays the same until
 * a load replaces it. One lock covers both ways in, so two threads cannot each make a key.
 */
#include "base/devicekey.h"

#include <openssl/rand.h>

#include <mutex>

#include "base/db.h"
#include "base/users.h"

namespace {

constexpr size_t kKeyBytes = 32;

std::mutex g_lock;
std::string g_key;  // as bytes

std::string NewKey() {
  unsigned char k[kKeyBytes];
  // On failure g_key stays empty, so the next request tries again.
  if (RAND_bytes(k, sizeof k) != 1) return std::string();
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0..15 for bytes from 0x80 up: 0xa7 gives "a7".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bytes of a hex text of the key's length; empty for anything else.
std::string FromHex(const std::string& text) {
  if (text.size() != 2 * kKeyBytes) return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return std::string();
      v = v * 16 + d;
    }
    out += static_cast<char>(v);
  }
  return out;
}

}  // namespace

std::string DeviceCookieKey() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_key.empty()) g_key = NewKey();
  return g_key;
}

void LoadSaveDeviceKey(Direction direction, Db& db) {
  // Only logins need it: a file without real users stays without it.
  const bool wanted = CountRealUsers() > 0;
  std::lock_guard<std::mutex> lock(g_lock);
  if (direction == Direction::Load) {
    db.SelectSection("Web");
    // This replaces the key in memory even when the stored text is missing or malformed.
    g_key = FromHex(db.GetString("DeviceKeyPass"));
    if (g_key.empty() && wanted) g_key = NewKey();
    return;
  }
  // Made before writing, so a new key goes into this same save.
  if (g_key.empty() && wanted) g_key = NewKey();
  if (g_key.empty()) return;
  db.SelectSection("Web");
  db.PutString("DeviceKeyPass", Hex(g_key));
}
