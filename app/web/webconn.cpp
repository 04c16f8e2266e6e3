#include "app/web/webconn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fileutil.h"
#include "base/logs.h"
#include "base/options.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPushOutAge = std::chrono::seconds(1);
constexpr int kIoTimeoutMs = 5000;
constexpr size_t kKeepAliveRequests = 100;

struct Conn {
  uint64_t id = 0;
  int fd = -1;
  std::string address;
  int port = 0;
  std::string buf;  // bytes read and not yet handled
  Clock::time_point since, deadline;
  size_t served = 0;
};

// Where the request head from offset from ends: just after the empty line
// that closes it. Lines may end in CR LF or in a bare LF, as HTTP lets a
// server accept. npos while it is incomplete.
size_t HeadEnd(const std::string& buf, size_t from = 0) {
  for (size_t i = buf.find('\n', from); i != std::string::npos; i = buf.find('\n', i + 1)) {
    if (i + 1 < buf.size() && buf[i + 1] == '\n') return i + 2;
    if (i + 2 < buf.size() && buf[i + 1] == '\r' && buf[i + 2] == '\n') return i + 3;
  }
  return std::string::npos;
}

bool HeadComplete(const std::string& buf) { return HeadEnd(buf) != std::string::npos; }

// The library reads only CR LF line ends (a bare LF request line is refused
// and a bare LF header line dropped): every line end of the head from offset
// from becomes CR LF before it reads it.
void NormaliseHead(std::string& buf, size_t from = 0) {
  const size_t end = HeadEnd(buf, from);
  if (end == std::string::npos) return;
  std::string head;
  head.reserve(end - from + 32);
  for (size_t i = from; i < end; ++i) {
    if (buf[i] == '\n' && (i == from || buf[i - 1] != '\r')) head += '\r';
    head += buf[i];
  }
  if (head.size() != end - from) buf.replace(from, end - from, head);
}

// An unread body would be taken for the next request: such a connection is
// closed after its answer.
bool HasBody(const std::string& buf) {
  const std::string head = LowerCase(buf.substr(0, HeadEnd(buf)));
  return head.find("\ncontent-length:") != std::string::npos || head.find("\ntransfer-encoding:") != std::string::npos;
}

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

// The connection as the library reads it: first what the waiting room read,
// then the socket.
class ConnStream : public httplib::Stream {
 public:
  explicit ConnStream(Conn& c) : c_(c) {}
  bool is_readable() const override { return !c_.buf.empty() || WaitFor(c_.fd, POLLIN, kIoTimeoutMs); }
  bool is_writable() const override { return WaitFor(c_.fd, POLLOUT, kIoTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (!c_.buf.empty()) {
      const size_t n = std::min(size, c_.buf.size());
      std::copy_n(c_.buf.data(), n, ptr);
      c_.buf.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    if (!WaitFor(c_.fd, POLLIN, kIoTimeoutMs)) return -1;
    for (;;) {
      const ssize_t n = recv(c_.fd, ptr, size, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!WaitFor(c_.fd, POLLOUT, kIoTimeoutMs)) return -1;
    for (;;) {
      const ssize_t n = send(c_.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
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
  socket_t socket() const override { return c_.fd; }

 private:
  Conn& c_;
};

// Requests from memory, answers into memory.
class MemoryStream : public httplib::Stream {
 public:
  MemoryStream(const std::string& in, std::string& out, const std::string& address)
      : in_(in), out_(out), address_(address) {}
  void NormaliseNextHead() { NormaliseHead(in_, at_); }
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

}  // namespace

struct GuardedServer::Room {
  GuardedServer& server;
  std::function<void()> opened, closed;
  std::mutex m;
  std::condition_variable jobReady;
  std::vector<Conn> waiting;
  std::deque<Conn> jobs;
  std::map<std::string, int> serving;  // workers busy per address
  std::map<std::string, Clock::time_point> lastLogged;
  int open = 0;
  uint64_t nextId = 1;
  bool stopping = false, closedDown = false;
  int wake = -1;
  std::thread poller;
  std::vector<std::thread> workers;

  Room(GuardedServer& s, int workerCount, std::function<void()> o, std::function<void()> c)
      : server(s), opened(std::move(o)), closed(std::move(c)) {
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    poller = std::thread([this] { Poll(); });
    for (int i = 0; i < workerCount; ++i) workers.emplace_back([this] { Work(); });
  }

  void Wake() {
    const uint64_t one = 1;
    if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) {
    }
  }

  // Under m.
  void Drop(Conn& c) {
    shutdown(c.fd, SHUT_RDWR);
    close(c.fd);
    c.fd = -1;
    --open;
    if (closed) closed();
  }

  void DropWaiting(size_t i) {
    Drop(waiting[i]);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // Under m: room for one more connection from address.
  void MakeRoom(const std::string& address, Clock::time_point now) {
    int mine = 0;
    for (const Conn& c : waiting) mine += c.address == address;
    // Those that waited over a second beyond the cap go, oldest first.
    if (mine >= WEB_PER_ADDRESS) {
      std::vector<std::pair<Clock::time_point, uint64_t>> aged;
      for (const Conn& c : waiting)
        if (c.address == address && now - c.since >= kPushOutAge) aged.emplace_back(c.since, c.id);
      std::sort(aged.begin(), aged.end());
      const size_t over = static_cast<size_t>(mine - WEB_PER_ADDRESS + 1);
      if (!aged.empty()) LogPushedOut(address);
      for (size_t k = 0; k < aged.size() && k < over; ++k)
        for (size_t i = 0; i < waiting.size(); ++i)
          if (waiting[i].id == aged[k].second) {
            LeaveWaiting(i);
            break;
          }
    }
    if (static_cast<int>(waiting.size()) < WEB_MAX_WAITING && open < WEB_MAX_CONNECTIONS) return;
    if (waiting.empty()) return;
    std::map<std::string, int> count;
    for (const Conn& c : waiting) ++count[c.address];
    const std::string* most = nullptr;
    for (const auto& [a, n] : count)
      if (!most || n > count[*most]) most = &a;
    const std::string hog = *most;
    size_t oldest = SIZE_MAX;
    for (size_t i = 0; i < waiting.size(); ++i)
      if (waiting[i].address == hog && (oldest == SIZE_MAX || waiting[i].since < waiting[oldest].since)) oldest = i;
    LogPushedOut(hog);
    LeaveWaiting(oldest);
  }

  // Under m: takes a connection out of the waiting room. A head that arrived
  // while the poller was slow to read it is served, not pushed out.
  void LeaveWaiting(size_t i) {
    Conn& c = waiting[i];
    if (ReadSome(c) && HeadComplete(c.buf)) {
      Conn ready = std::move(c);
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      Place(std::move(ready));
      return;
    }
    DropWaiting(i);
  }

  // Under m: one line a minute at most for an address, however hard it tries.
  void LogFor(const std::string& address, const std::string& line, bool always = false) {
    if (!always && !::Options.LogTcpErrors.load()) return;
    const auto now = Clock::now();
    const auto last = lastLogged.find(address);
    if (last != lastLogged.end() && now - last->second < std::chrono::minutes(1)) return;
    if (lastLogged.size() > 4096) lastLogged.clear();
    lastLogged[address] = now;
    LogSystem(line);
  }

  void LogPushedOut(const std::string& address) { LogFor(address, "Webserver: too many connections from " + address); }

  // Under m: the first request whose address has a worker to spare; one
  // address cannot take every worker while others wait.
  std::deque<Conn>::iterator NextJob() {
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
      const auto s = serving.find(it->address);
      if (s == serving.end() || s->second < WEB_WORKERS_PER_ADDRESS) return it;
    }
    return jobs.end();
  }

  // Under m: complete requests that found no worker within their deadline.
  void DropStaleJobs(Clock::time_point now) {
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (now < it->deadline) {
        ++it;
        continue;
      }
      LogFor(it->address, "Webserver: too many requests from " + it->address, true);
      Drop(*it);
      it = jobs.erase(it);
    }
  }

  // Under m: a connection whose head is complete goes to a worker, any other
  // one waits.
  void Place(Conn&& c) {
    if (HeadComplete(c.buf)) {
      jobs.push_back(std::move(c));
      jobReady.notify_one();
    } else {
      waiting.push_back(std::move(c));
      Wake();
    }
  }

  void TakeIn(int fd) {
    Conn c;
    c.fd = fd;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        c.port = ntohs(v4->sin_port);
      } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        c.port = ntohs(v6->sin6_port);
      }
    }
    c.address = text;
    c.since = Clock::now();
    c.deadline = c.since + std::chrono::milliseconds(WEB_HEAD_DEADLINE_MS);
    std::lock_guard<std::mutex> lock(m);
    if (stopping) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
      return;
    }
    MakeRoom(c.address, c.since);
    if (open >= WEB_MAX_CONNECTIONS) {
      LogPushedOut(c.address);
      shutdown(fd, SHUT_RDWR);
      close(fd);
      return;
    }
    ++open;
    if (opened) opened();
    c.id = nextId++;
    Place(std::move(c));
  }

  // Under m: reads what the connection has; false when it is to be closed.
  bool ReadSome(Conn& c) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      c.buf.append(chunk, static_cast<size_t>(n));
      if (HeadComplete(c.buf)) return true;
      if (c.buf.size() > WEB_HEAD_MAX) {
        LogFor(c.address, "Webserver: request head too long from " + c.address);
        return false;
      }
    }
  }

  void Poll() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;) {
      int timeoutMs = 1000;
      {
        std::lock_guard<std::mutex> lock(m);
        if (stopping) return;
        fds.assign(1, pollfd{wake, POLLIN, 0});
        ids.assign(1, 0);
        const auto now = Clock::now();
        for (const Conn& c : waiting) {
          fds.push_back(pollfd{c.fd, POLLIN, 0});
          ids.push_back(c.id);
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
          timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, timeoutMs));
        }
        for (const Conn& c : jobs) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
          timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, timeoutMs));
        }
      }
      if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (fds[0].revents & POLLIN) {
        uint64_t n;
        while (::read(wake, &n, sizeof n) > 0) {
        }
      }
      std::lock_guard<std::mutex> lock(m);
      if (stopping) return;
      std::map<uint64_t, short> ready;
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents) ready[ids[i]] = fds[i].revents;
      const auto now = Clock::now();
      DropStaleJobs(now);
      for (size_t i = 0; i < waiting.size();) {
        Conn& c = waiting[i];
        const bool isReady = ready.count(c.id) > 0;
        if (isReady && !ReadSome(c)) {
          DropWaiting(i);
          continue;
        }
        if (HeadComplete(c.buf)) {
          Conn done = std::move(c);
          waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
          Place(std::move(done));
          continue;
        }
        if (now >= c.deadline) {
          LogFor(c.address, "Webserver: no complete request from " + c.address + " in time");
          DropWaiting(i);
          continue;
        }
        ++i;
      }
    }
  }

  void Work() {
    for (;;) {
      Conn c;
      {
        std::unique_lock<std::mutex> lock(m);
        auto next = jobs.end();
        jobReady.wait(lock, [&] { return stopping || (next = NextJob()) != jobs.end(); });
        if (stopping) return;
        c = std::move(*next);
        jobs.erase(next);
        ++serving[c.address];
      }
      const bool last = ++c.served >= kKeepAliveRequests || HasBody(c.buf);
      bool connectionClosed = false;
      bool ok = false;
      NormaliseHead(c.buf);
      {
        ConnStream strm(c);
        try {
          ok = server.Answer(strm, last, connectionClosed);
        } catch (...) {
        }
      }
      std::lock_guard<std::mutex> lock(m);
      if (--serving[c.address] <= 0) serving.erase(c.address);
      if (!ok || last || connectionClosed || stopping) {
        Drop(c);
        continue;
      }
      c.since = Clock::now();
      c.deadline = c.since + std::chrono::milliseconds(WEB_HEAD_DEADLINE_MS);
      Place(std::move(c));
    }
  }

  void Close() {
    {
      std::lock_guard<std::mutex> lock(m);
      if (closedDown) return;
      closedDown = stopping = true;
    }
    jobReady.notify_all();
    Wake();
    if (poller.joinable()) poller.join();
    for (auto& t : workers) t.join();
    workers.clear();
    std::lock_guard<std::mutex> lock(m);
    for (Conn& c : waiting) Drop(c);
    waiting.clear();
    for (Conn& c : jobs) Drop(c);
    jobs.clear();
    if (wake >= 0) close(wake);
    wake = -1;
  }
};

GuardedServer::GuardedServer(int workers, std::function<void()> opened, std::function<void()> closed)
    : room_(std::make_unique<Room>(*this, workers, std::move(opened), std::move(closed))) {
  new_task_queue = [] { return new InlineQueue; };
}

GuardedServer::~GuardedServer() { CloseConnections(); }

bool GuardedServer::BindTo(const std::string& host, int port) {
  if (!bind_to_port(host, port)) return false;
  ::listen(svr_sock_, SOMAXCONN);
  return true;
}

void GuardedServer::CloseConnections() { room_->Close(); }

bool GuardedServer::process_and_close_socket(socket_t sock) {
  room_->TakeIn(sock);
  return true;
}

std::string GuardedServer::AnswerBytes(const std::string& request, const std::string& address) {
  std::string out;
  MemoryStream strm(request, out, address);
  for (size_t n = 1; n <= kKeepAliveRequests && !strm.AtEnd(); ++n) {
    bool connectionClosed = false;
    strm.NormaliseNextHead();
    if (!Answer(strm, n == kKeepAliveRequests, connectionClosed) || connectionClosed) break;
  }
  return out;
}

bool GuardedServer::Answer(httplib::Stream& strm, bool closeConnection, bool& connectionClosed) {
  // The router answers Range requests itself: the library's own answers keep
  // the router's 200 for a piece and give the parts of a streamed file no
  // length or data. A piece is sent as stored, never compressed.
  return process_request(strm, closeConnection, connectionClosed, [](httplib::Request& req) {
    req.ranges.clear();
    if (req.has_header("Range")) req.headers.erase("Accept-Encoding");
  });
}
