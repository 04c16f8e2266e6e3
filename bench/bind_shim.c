/* Preloaded into a load generator that cannot choose its source address:
 * each IPv4 loopback socket it connects is first bound to one of
 * QEL_BIND_ADDRESSES addresses 127.0.0.1, 127.0.0.2, ..., so that its
 * connections come from several clients as a server's per-address limits
 * see them. The address follows the socket's number: a connection opened
 * again in place of a closed one (which takes the lowest free number, most
 * often the closed one's) comes from the same client, as a real client's
 * would, and the clients keep their shares instead of drifting apart. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

int connect(int fd, const struct sockaddr* to, socklen_t len) {
  static int (*real_connect)(int, const struct sockaddr*, socklen_t);
  if (!real_connect) real_connect = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  const char* count = getenv("QEL_BIND_ADDRESSES");
  const unsigned n = count ? (unsigned)atoi(count) : 0;
  if (n > 1 && to && to->sa_family == AF_INET &&
      (ntohl(((const struct sockaddr_in*)to)->sin_addr.s_addr) >> 24) == 127) {
    struct sockaddr_in from = {0};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000001u + (unsigned)fd % n);
    bind(fd, (const struct sockaddr*)&from, sizeof from);
  }
  return real_connect(fd, to, len);
}
