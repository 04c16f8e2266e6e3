/*
 * Sends one ICMP echo request and waits for its answer, on the calling thread or on a detached
 * worker. PingHost opens a socket, resolves the host, builds the request, then polls until a
 * datagram passes IsEchoReply, the deadline passes or the job is cancelled. StartPingThread runs
 * it on a worker and sets done last, while g_running counts the workers for WaitPingsFinished.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> g_running{0};
std::atomic<int> g_defaultTimeout{kPingTimeoutMs};
std::atomic<uint8_t> g_defaultKind{psAuto};

// The steady clock keeps changes of the system time out of the round trip and the deadline.
int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Closes the socket on every path.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over so that the destructor does not close it again; PingHost needs this
  // to check the result of close itself.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// Opens the socket the options ask for; errno of the first refusal on failure.
int OpenIcmpSocket(PingSocketKind kind, bool& raw, int& err) {
  err = 0;
  if (kind != psDatagram) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
      raw = true;
      return fd;
    }
    err = errno;
    // Only a refusal for lack of rights leads on to the datagram socket; an error such as too many
    // open files ends the attempt here.
    if (kind == psRaw || (err != EPERM && err != EACCES)) return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    raw = false;
    return fd;
  }
  // In psAuto mode the raw socket's error is kept, so the message names the first refusal.
  if (err == 0) err = errno;
  return -1;
}

}  // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  // An odd last byte counts as the high half of a word padded with zero, as happens with the
  // 45-byte request.
  if (size & 1) sum += uint32_t(data[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The two bytes 08 00 give 0xF7FF. Data that includes its own correct checksum sums to 0xFFFF
  // and so gives 0, which IsEchoReply relies on.
  return uint16_t(~sum);
}

std::string BuildEchoRequest(uint16_t identifier, uint16_t sequence) {
  std::string m(kEchoRequestSize, '\0');
  m[0] = 8;
  m[4] = char(identifier & 0xFF);
  m[5] = char(identifier >> 8);
  m[6] = char(sequence & 0xFF);
  m[7] = char(sequence >> 8);
  for (size_t i = 0; i < 32; ++i) m[13 + i] = char(0x20 + i);
  // The checksum field must still be zero at this point, or it would enter its own sum.
  const uint16_t sum = InternetChecksum(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  // Stored as computed over the big-endian words, so it sums to zero.
  m[2] = char(sum >> 8);
  m[3] = char(sum & 0xFF);
  return m;
}

bool IsEchoReply(const uint8_t* data, size_t size, uint32_t from, const EchoMatch& match) {
  if (from != match.source) return false;
  size_t at = 0;
  // Only a raw socket delivers the IP header; a datagram socket's data starts at the ICMP message.
  if (match.ipHeader) {
    if (size < 20 || (data[0] >> 4) != 4) return false;
    // The field counts 32-bit words: 5 means 20 bytes and 15 means 60. Checking size against it
    // keeps the subtraction for n from wrapping.
    const size_t ihl = size_t(data[0] & 0x0F) * 4;
    if (ihl < 20 || size < ihl) return false;
    if (data[9] != IPPROTO_ICMP) return false;
    uint32_t src;
    std::memcpy(&src, data + 12, 4);
    if (src != match.source) return false;
    at = ihl;
  }
  const uint8_t* icmp = data + at;
  const size_t n = size - at;
  if (n < 8) return false;
  // Also drops the request itself, type 8, which a raw socket receives when the pinged address is
  // local.
  if (icmp[0] != 0 || icmp[1] != 0) return false;  // echo reply, code 0
  uint16_t id, seq;
  std::memcpy(&id, icmp + 4, 2);
  std::memcpy(&seq, icmp + 6, 2);
  if (id != match.identifier || seq != match.sequence) return false;
  return InternetChecksum(icmp, n) == 0;
}

void PingHost(PingJob& job) {
  job.ok = false;
  job.rttMicros = 0;
  bool raw = true;
  int err = 0;
  Socket sock;
  sock.fd = OpenIcmpSocket(job.options.socketKind, raw, err);
  if (sock.fd < 0) {
    job.text = "Socket() " + ErrnoText(err);
    return;
  }

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_protocol = IPPROTO_ICMP;
  addrinfo* found = nullptr;
  if (job.host.empty() || ::getaddrinfo(job.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    job.text = "Host not found";
    return;
  }
  sockaddr_in to{};
  std::memcpy(&to, found->ai_addr, std::min<size_t>(sizeof to, found->ai_addrlen));
  ::freeaddrinfo(found);
  to.sin_port = 0;

  EchoMatch match;
  match.source = to.sin_addr.s_addr;
  match.ipHeader = raw;
  const std::string request = BuildEchoRequest(job.identifier, job.sequence);
  // Taken back from the request bytes, so the comparison with a reply holds in either host byte
  // order.
  std::memcpy(&match.identifier, request.data() + 4, 2);
  std::memcpy(&match.sequence, request.data() + 6, 2);
  if (!raw) {
    // The kernel puts the socket's own identifier into the request.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t len = sizeof local;
    // Binding to port 0 makes the kernel choose the identifier, which getsockname then reports in
    // sin_port. It replaces job.identifier in the match.
    if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      job.text = "Socket() " + ErrnoText(errno);
      return;
    }
    std::memcpy(&match.identifier, &local.sin_port, 2);
  }

  const int64_t start = NowMicros();
  if (::sendto(sock.fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) <
      0) {
    job.text = "sendto() " + ErrnoText(errno);
    return;
  }

  // Counted from before the send and never extended, so a stream of unrelated datagrams cannot
  // prolong the wait.
  const int64_t deadline = start + int64_t(job.options.timeoutMs) * 1000;
  uint8_t buffer[1500];
  for (;;) {
    const int64_t left = deadline - NowMicros();
    // A cancelled job also ends with "TimeOut". The host lookup above does not look at cancel.
    if (left <= 0 || job.cancel.load(std::memory_order_relaxed)) {
      job.text = "TimeOut";
      return;
    }
    // Short slices, so a cancelled job's thread ends soon.
    pollfd p{sock.fd, POLLIN, 0};
    // Rounded up, so 1 microsecond left waits 1 ms instead of spinning with 0; with 15 seconds
    // left the cap gives 100 ms.
    const int r = ::poll(&p, 1, int(std::min<int64_t>((left + 999) / 1000, 100)));
    if (r < 0) {
      if (errno == EINTR) continue;
      job.text = "select() " + ErrnoText(errno);
      return;
    }
    if (r == 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(sock.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      job.text = "recvfrom() " + ErrnoText(errno);
      return;
    }
    if (IsEchoReply(buffer, size_t(n), from.sin_addr.s_addr, match)) break;
  }
  const int64_t rtt = NowMicros() - start;
  // Capped because rttMicros has 32 bits, enough for about 35 minutes.
  job.rttMicros = int32_t(std::min<int64_t>(rtt, INT32_MAX));
  if (::close(sock.Release()) != 0) {
    job.text = "closesocket() " + ErrnoText(errno);
    return;
  }
  job.text = "OK";
  job.ok = true;
}

bool StartPingThread(std::shared_ptr<PingJob> job) {
  if (!job) return false;
  // Counted before the thread exists, so WaitPingsFinished cannot miss a worker that has not begun
  // to run.
  g_running.fetch_add(1);
  try {
    std::thread([job = std::move(job)] {
      PingHost(*job);
      // Set before the count drops, so once RunningPings gives 0, the started jobs have done set.
      job->done.store(true, std::memory_order_release);
      g_running.fetch_sub(1);
    }).detach();
  } catch (...) {
    g_running.fetch_sub(1);
    return false;
  }
  return true;
}

int RunningPings() { return g_running.load(); }

bool WaitPingsFinished(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (g_running.load() > 0) {
    // Tested after the count, so a time-out of 0 still succeeds when nothing is running.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Affects only options fetched afterwards; a job holds its own copy.
void SetDefaultPingOptions(const PingOptions& options) {
  g_defaultTimeout.store(options.timeoutMs);
  g_defaultKind.store(options.socketKind);
}

PingOptions DefaultPingOptions() {
  PingOptions o;
  o.timeoutMs = g_defaultTimeout.load();
  o.socketKind = PingSocketKind(g_defaultKind.load());
  return o;
}
