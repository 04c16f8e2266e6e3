#include "nodes/com/modbus_tcp_client.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/system/clock.h"
#include "base/system/ossvc.h"
#include "nodes/nodetable.h"

namespace {

constexpr size_t kTcpRxLimit = 4096;  // far more than any frame (261 bytes)
constexpr int64_t kTcpWaitUs = 2000;  // reply wait of all TCP nodes in one tick

// The TCP reply wait is shared by every node of a tick, so that many nodes
// never add up to a long tick. A new tick starts a new allowance.
int64_t g_waitWindowStart = -1000000;
int64_t g_waitLeftUs = 0;

}  // namespace

int64_t TakeTcpWait() {
  const int64_t now = MicroSeconds();
  if (now - g_waitWindowStart > 40000) {
    g_waitWindowStart = now;
    g_waitLeftUs = kTcpWaitUs;
  }
  return g_waitLeftUs > 0 ? g_waitLeftUs : 0;
}

void SpendTcpWait(int64_t us) {
  g_waitLeftUs -= us;
  if (g_waitLeftUs < 0) g_waitLeftUs = 0;
}

MbapStart JudgeMbapStart(const uint8_t* f, size_t count) {
  // Protocol 0 and a length below 256, byte by byte as far as they came.
  for (size_t i = 2; i < 5 && i < count; ++i)
    if (f[i] != 0) return MbapStart::No;
  if (count < 6) return MbapStart::Maybe;
  const int length = f[5];
  if (length < 3) return MbapStart::No;
  if (count < 8) return MbapStart::Maybe;
  const int function = f[7];
  if (function & 0x80)
    return (function & 0x7F) >= 1 && (function & 0x7F) <= 6 && length == 3 ? MbapStart::Yes : MbapStart::No;
  if (function == 5 || function == 6) return length == 6 ? MbapStart::Yes : MbapStart::No;
  if (function < 1 || function > 4) return MbapStart::No;
  if (count < 9) return MbapStart::Maybe;
  return f[8] >= 1 && length == 3 + f[8] ? MbapStart::Yes : MbapStart::No;
}

// A host name is looked up off the tick; the client looks at the result on
// later ticks. The lookup owns its share, so a client that goes meanwhile
// leaves nothing dangling.
struct TcpResolve {
  std::atomic<bool> done{false};
  int error = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

namespace {

bool ResolveNow(const std::string& host, int port, bool numericOnly, sockaddr_storage& out, socklen_t& length,
                int& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numericOnly ? AI_NUMERICHOST | AI_NUMERICSERV : AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (error != 0 || !list) return false;
  std::memcpy(&out, list->ai_addr, list->ai_addrlen);
  length = list->ai_addrlen;
  ::freeaddrinfo(list);
  return true;
}

}  // namespace

ModbusTcpClient::~ModbusTcpClient() { Close(); }

void ModbusTcpClient::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  connected = false;
  rx.clear();
  tx.clear();
  // The next connection may reach another device (a gateway's), or the same
  // one changed: its echo is judged anew.
  echo = Echo::Unknown;
  contrary = 0;
  owed.clear();
  answeredCount = 0;
  hold = Hold{};
}

void ModbusTcpClient::HoldAfterResentReply(uint8_t function, uint16_t count) {
  hold = Hold{function, count, kReplyWaitTicks};
}

void ModbusTcpClient::NoteReplyFrame(uint8_t function, uint8_t byteCount) {
  if (hold.ticks <= 0 || (function & 0x7F) != hold.function) return;
  const bool bits = hold.function == 1 || hold.function == 2;
  const bool words = hold.function == 3 || hold.function == 4;
  if ((function & 0x80) || (bits && byteCount == (hold.count + 7) / 8) || (words && byteCount == 2 * hold.count) ||
      (!bits && !words))
    hold.ticks = 0;  // the other reply has come
}

bool ModbusTcpClient::Holds(uint8_t function, uint16_t count) const {
  return hold.ticks > 0 && hold.function == function && hold.count == count;
}

void ModbusTcpClient::NoteSent(uint16_t transaction, uint8_t function, uint16_t start, uint16_t count) {
  // A slave that answers nothing must not grow the list without end.
  if (owed.size() >= 64) owed.pop_front();
  owed.push_back(Sent{transaction, function, start, count});
}

void ModbusTcpClient::NoteAnswered(uint16_t transaction) {
  answered[answeredCount % 16] = transaction;
  ++answeredCount;
  if (answeredCount >= 32) answeredCount -= 16;
}

bool ModbusTcpClient::Answered(uint16_t transaction) const {
  const int kept = answeredCount < 16 ? answeredCount : 16;
  for (int i = 0; i < kept; ++i)
    if (answered[i] == transaction) return true;
  return false;
}

bool ModbusTcpClient::StartConnect() {
  const int s = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    lastError = ErrorTextErrno(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd = s;
  connected = false;
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address_), addressLength_) == 0) {
    connected = true;
    return true;
  }
  if (errno == EINPROGRESS || errno == EINTR) return true;
  lastError = ErrorTextErrno(errno);
  ::close(s);
  fd = -1;
  addressLength_ = 0;  // look the host up again next time
  return false;
}

void ModbusTcpClient::Open() {
  if (fd >= 0) return;
  if (addressLength_ == 0) {
    if (resolve_) {
      if (!resolve_->done.load()) return;
      const std::shared_ptr<TcpResolve> r = std::move(resolve_);
      if (r->error != 0 || r->length == 0) {
        lastError = std::string(" Lookup failed: ") + ::gai_strerror(r->error);
        return;
      }
      address_ = r->address;
      addressLength_ = r->length;
    } else {
      int error = 0;
      if (!ResolveNow(host, port, true, address_, addressLength_, error)) {
        addressLength_ = 0;
        auto r = std::make_shared<TcpResolve>();
        resolve_ = r;
        std::thread([r, name = host, number = port] {
          ResolveNow(name, number, false, r->address, r->length, r->error);
          if (r->error == 0 && r->length == 0) r->error = EAI_FAIL;
          r->done = true;
        }).detach();
        return;
      }
    }
  }
  StartConnect();
}

bool ModbusTcpClient::Connected() {
  if (fd < 0) return false;
  if (connected) return true;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) {
    lastError = ErrorTextErrno(error);
    Close();
    addressLength_ = 0;
    return false;
  }
  connected = true;
  Flush();
  return true;
}

size_t ModbusTcpClient::Send(const uint8_t* bytes, size_t count) {
  tx.append(reinterpret_cast<const char*>(bytes), count);
  if (!Active()) Open();
  if (!Connected()) return 0;
  return Flush();
}

size_t ModbusTcpClient::Flush() {
  if (!connected || tx.empty()) return 0;
  size_t sent = 0;
  while (!tx.empty()) {
    const ssize_t n = ::send(fd, tx.data(), tx.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      tx.erase(0, static_cast<size_t>(n));
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lastError = ErrorTextErrno(errno);
    Close();
    break;
  }
  ModbusTxByteCount += static_cast<uint32_t>(sent);
  return sent;
}

bool ModbusTcpClient::ReadAvailable(int64_t waitUs) {
  if (!connected) return false;
  bool waited = false;
  for (;;) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      ModbusRxByteCount += static_cast<uint32_t>(n);
      if (rx.size() + static_cast<size_t>(n) > kTcpRxLimit) rx.clear();
      rx.append(buffer, static_cast<size_t>(n));
      received += static_cast<uint64_t>(n);
      // A short read took all there was; what comes later the next poll
      // shows.
      if (static_cast<size_t>(n) < sizeof buffer) return true;
      waitUs = 0;  // take what follows at once, but wait no more
      continue;
    }
    if (n == 0) {
      lastError = " Connection closed by peer";
      Close();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastError = ErrorTextErrno(errno);
      Close();
      return false;
    }
    if (waited || waitUs <= 0) return true;
    waited = true;
    const int64_t start = MicroSeconds();
    pollfd p{fd, POLLIN, 0};
    timespec limit{0, static_cast<long>(waitUs * 1000)};
    ::ppoll(&p, 1, &limit, nullptr);
    SpendTcpWait(MicroSeconds() - start);
  }
}
