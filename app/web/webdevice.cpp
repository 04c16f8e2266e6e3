/*
 * Makes and checks signed tokens that tie a browser to a user name, and reads and writes the
 * cookie text that carries them. A token is four parts joined by dots: the name in hex, the issue
 * time in seconds, a random id in hex, and an HMAC-SHA256 over the first three. Nothing is stored
 * here, so a check rests only on the token, the name, the key and the time passed in.
 */
#include "app/web/webdevice.h"
#include "base/text/hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace {

std::string Hex(const unsigned char* p, size_t n) { return HexText(p, static_cast<int>(n), HexCase::Lower); }

std::string Hex(const std::string& s) { return HexText(s, HexCase::Lower); }

// Empty when the key is empty or the HMAC fails; MakeDeviceToken then makes no token and
// DeviceTokenId accepts none.
std::string Signature(const std::string& text, const std::string& key) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (key.empty() || !HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                           reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &n))
    return std::string();
  return Hex(mac, n);
}

bool AllHex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

}  // namespace

std::string DeviceCookieName(int port) { return "QEL_Device_" + std::to_string(port); }

std::string MakeDeviceToken(const std::string& user, int64_t nowSec, const std::string& key) {
  unsigned char id[16];
  if (RAND_bytes(id, sizeof id) != 1) return std::string();
  const std::string text = Hex(user) + "." + std::to_string(nowSec) + "." + Hex(id, sizeof id);
  const std::string mac = Signature(text, key);
  return mac.empty() ? std::string() : text + "." + mac;
}

std::string DeviceTokenId(const std::string& token, const std::string& user, int64_t nowSec, const std::string& key,
                          int64_t* issuedSec) {
  const size_t a = token.find('.');
  const size_t b = a == std::string::npos ? a : token.find('.', a + 1);
  const size_t c = b == std::string::npos ? b : token.find('.', b + 1);
  // Hex and digits hold no dot, so a whole token has exactly three.
  if (c == std::string::npos || token.find('.', c + 1) != std::string::npos) return std::string();
  const std::string name = token.substr(0, a), issued = token.substr(a + 1, b - a - 1);
  std::string id = token.substr(b + 1, c - b - 1);
  const std::string mac = token.substr(c + 1);
  // At most twelve digits fit easily in int64_t, so std::stoll below cannot throw.
  if (name != Hex(user) || id.size() != 32 || !AllHex(id) || issued.empty() || issued.size() > 12 ||
      issued.find_first_not_of("0123456789") != std::string::npos)
    return std::string();
  const std::string want = Signature(token.substr(0, c), key);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, but reads equal lengths from
  // both, so the sizes are compared first.
  if (want.empty() || want.size() != mac.size() || CRYPTO_memcmp(want.data(), mac.data(), want.size()) != 0)
    return std::string();
  const int64_t at = std::stoll(issued);
  // An issue time up to a day ahead is accepted; the greatest age is 400 * 86400 = 34560000
  // seconds.
  if (at > nowSec + 86400 || nowSec - at > kWebDeviceDays * 86400) return std::string();
  if (issuedSec) *issuedSec = at;
  return id;
}

std::vector<std::string> CookieValues(const std::string& header, const std::string& name) {
  std::vector<std::string> values;
  size_t at = 0;
  // The last part ends at header.size(), which makes at one more than that and ends the loop.
  while (at <= header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    const size_t b = part.find_first_not_of(" \t");
    part.erase(0, b == std::string::npos ? part.size() : b);
    const size_t eq = part.find('=');
    if (eq != std::string::npos && part.compare(0, eq, name) == 0 && eq == name.size()) {
      std::string v = part.substr(eq + 1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      values.push_back(v);
    }
    at = end + 1;
  }
  return values;
}

std::string DeviceSetCookie(const std::string& name, const std::string& token) {
  return name + "=" + token + "; Max-Age=" + std::to_string(kWebDeviceDays * 86400) +
         "; Path=/; HttpOnly; SameSite=Strict";
}
