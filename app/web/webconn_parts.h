// The web connections' internals that their files share: an answer on its way out, a
// connection as the waiting room holds it, and the streams the library reads and writes.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/web/webconn.h"
#include "app/web/webhead.h"

namespace webconn {

using Clock = std::chrono::steady_clock;
constexpr auto kPushOutAge = std::chrono::seconds(1);
constexpr size_t kKeepAliveRequests = 100;
constexpr auto kLingerFor = std::chrono::seconds(2);  // reading what a refused client still sends
constexpr size_t kLingerMost = 1 << 20;
// A worker that has answered waits this long for the connection's next
// request before it gives the connection back to the waiting room.
constexpr int kNextRequestMs = 2;
constexpr int kDeadlineCheckMs = 50;
// An answer on its way out: its head, then a body in memory or pieces of
// a file, and how far it has gone.
struct Outgoing {
  std::string head;
  std::shared_ptr<const std::string> body;
  std::shared_ptr<int> fd;
  std::vector<BodyPiece> pieces;
  size_t at = 0;     // of head and body
  size_t piece = 0;  // the piece going out
  size_t pieceAt = 0;
  size_t sent = 0;  // bytes in all
};

enum SendResult { kSentAll, kSentPart, kSentFailed };

// Sends what the socket takes now, never waiting.
SendResult SendSome(int fd, Outgoing& o);

// What the room counts of one client address.
struct AddressCounts {
  int open = 0;     // its connections
  int serving = 0;  // workers answering it
};

struct Conn {
  uint64_t id = 0;
  AddressCounts* counts = nullptr;  // its address's, kept while it is open
  int fd = -1;
  std::string address;
  int port = 0;
  std::string buf;  // bytes read and not yet handled
  Clock::time_point since, deadline;
  size_t served = 0;
  size_t discarded = 0;    // while lingering
  uint64_t drainedIn = 0;  // the poller's pass that found its socket empty
  std::string localIp;     // of this end, once asked for
  int localPort = -1;
  Outgoing out;  // the answer still going out
  bool closeAfterOut = false;
};

// The status of the answer that begins the bytes; 0 when there is none.
int StatusOf(const std::string& bytes);

// An unread body would be taken for the next request: such a connection is
// closed after its answer.
bool HasBody(const std::string& buf);

bool WaitFor(int fd, short events, int timeoutMs);

// The connection as the library reads it: the bytes the waiting room read
// (a whole head, and any body), never the socket; what the library writes
// is kept, to go out as the socket takes it.
class ConnStream : public httplib::Stream {
 public:
  explicit ConnStream(Conn& c) : c_(c) {}
  bool is_readable() const override { return !c_.buf.empty(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, c_.buf.size());
    std::copy_n(c_.buf.data(), n, ptr);
    c_.buf.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    written_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  std::string Taken() { return std::move(written_); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    // Asked for every request; it stays what it is for the connection.
    if (c_.localPort < 0) LocalAddress(c_.localIp, c_.localPort);
    ip = c_.localIp;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  void LocalAddress(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  Conn& c_;
  std::string written_;
};

// Requests from memory, answers into memory.
class MemoryStream : public httplib::Stream {
 public:
  MemoryStream(const std::string& in, std::string& out, const std::string& address)
      : in_(in), out_(out), address_(address) {}
  // Judges the next head: -1 when it is incomplete at the end of the bytes
  // (the connection would wait out its deadline), else as PrepareHead.
  int PrepareNext(std::vector<std::string>& ranges) {
    in_.erase(0, at_);
    at_ = 0;
    if (!HeadReady(in_)) return -1;
    return PrepareHead(in_, ranges);
  }
  bool is_readable() const override { return at_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - at_);
    std::copy_n(in_.data() + at_, n, ptr);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 80;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  bool AtEnd() const { return at_ >= in_.size(); }
  // The bytes from the next request on, and passing over n of them.
  const std::string& Buffer() const { return in_; }
  void Skip(size_t n) { at_ = std::min(in_.size(), at_ + n); }
  std::string Rest() const { return in_.substr(at_); }

 private:
  std::string in_;
  std::string& out_;
  std::string address_;
  size_t at_ = 0;
};

// The library's accept loop hands each socket straight to the waiting room.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace webconn
