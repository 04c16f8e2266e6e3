// Raw HTTP over loopback sockets for the web server's tests: connections
// from any 127/8 address, answers read by their Content-Length, and whether
// the server closed the connection after them.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/files/fileutil.h"

// A connection to the server on 127.0.0.1 from the given loopback address;
// -1 when it could not be made.
inline int RawConnectFrom(const std::string& source, int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline bool RawSend(int s, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

struct RawAnswer {
  int status = 0;  // 0: no answer
  std::string head, body;
  bool closed = false;  // the server closed the connection after it
  std::string Header(const std::string& name) const {
    const std::string lower = LowerCase(head);
    const size_t p = lower.find("\r\n" + LowerCase(name) + ":");
    if (p == std::string::npos) return std::string();
    size_t b = p + name.size() + 3;
    while (b < head.size() && head[b] == ' ') ++b;
    return head.substr(b, head.find("\r\n", b) - b);
  }
};

// Reads one answer from the bytes already read (carry) and the socket,
// waiting at most waitMs for each piece; what follows it stays in carry.
inline RawAnswer RawReadAnswer(int s, std::string& carry, int waitMs = 20000) {
  RawAnswer a;
  auto more = [&] {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buf[16384];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      a.closed = true;
      return false;
    }
    carry.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t end;
  while ((end = carry.find("\r\n\r\n")) == std::string::npos)
    if (!more()) return a;
  a.head = carry.substr(0, end + 2);
  carry.erase(0, end + 4);
  if (a.head.compare(0, 9, "HTTP/1.1 ") == 0) a.status = std::atoi(a.head.c_str() + 9);
  const std::string length = a.Header("Content-Length");
  const size_t want = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
  while (carry.size() < want)
    if (!more()) break;
  a.body = carry.substr(0, want);
  carry.erase(0, std::min(want, carry.size()));
  return a;
}

// True when the server closes the connection (nothing more than carry
// holds arrives first) within waitMs.
inline bool RawClosedAfter(int s, std::string& carry, int waitMs = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) return true;
    carry.append(buf, static_cast<size_t>(n));
  }
  return false;
}
