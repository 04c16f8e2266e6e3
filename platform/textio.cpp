/*
 * Writes a whole buffer to a descriptor, going on after short writes, and percent-encodes text
 * byte by byte.
 */
#include "platform/textio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

bool WriteAllFd(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string PercentEncode(const std::string& text, const char* keep) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // strchr also finds the terminating zero, so the c != 0 test keeps a zero byte from counting
    // as listed in keep; it becomes %00.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || (c != 0 && std::strchr(keep, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
