/*
 * Lets one process at a time hold an instance name by binding an abstract Unix socket to it. The
 * open descriptor in g_socket is the claim: a repeated AcquireSingleInstance sees it and succeeds
 * at once, and ReleaseSingleInstance closes it.
 */
#include "platform/instance.h"
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
int g_socket = -1;
}

std::string InstanceName() {
  if (const char* name = std::getenv("QEL_INSTANCE"); name && *name) return name;
  return "QEL_Multiple_Instance_Mutex" + std::to_string(getuid());
}

bool AcquireSingleInstance() {
  if (g_socket >= 0) return true;
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return true;  // cannot tell: do not refuse to run
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = InstanceName();
  // Longer names are cut, so names that differ only past the cut count as the same instance.
  const size_t len = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), len);  // leading NUL: abstract namespace
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
    // Read before close, which may change errno.
    const bool taken = errno == EADDRINUSE;
    close(s);
    return !taken;
  }
  g_socket = s;
  return true;
}

void ReleaseSingleInstance() {
  if (g_socket >= 0) close(g_socket);
  g_socket = -1;
}
