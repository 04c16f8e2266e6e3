#include "base/users/devicekey.h"

#include <openssl/rand.h>

#include <mutex>

#include "base/files/db.h"
#include "base/text/hex.h"
#include "base/users/users.h"

namespace {

constexpr size_t kKeyBytes = 32;

std::mutex g_lock;
std::string g_key;  // as bytes

std::string NewKey() {
  unsigned char k[kKeyBytes];
  if (RAND_bytes(k, sizeof k) != 1) return std::string();
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

// The bytes of a hex text of the key's length; empty for anything else.
std::string FromHex(const std::string& text) {
  if (text.size() != 2 * kKeyBytes) return std::string();
  return HexBytes(text).value_or(std::string());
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
    g_key = FromHex(db.GetString("DeviceKeyPass"));
    if (g_key.empty() && wanted) g_key = NewKey();
    return;
  }
  if (g_key.empty() && wanted) g_key = NewKey();
  if (g_key.empty()) return;
  db.SelectSection("Web");
  db.PutString("DeviceKeyPass", HexText(g_key, HexCase::Lower));
}
