#include "app/web/webconn.h"
#include "app/web/webconn_parts.h"
#include "app/web/webhead.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"

// The room's connections and streams, shared with webconn_send.cpp.
using namespace webconn;

struct GuardedServer::Room {
  GuardedServer& server;
  std::function<void()> opened, closed;
  std::mutex m;
  std::condition_variable jobReady;
  std::vector<Conn> waiting;
  std::deque<Conn> jobs;
  std::vector<Conn> closing;  // refused: what they still send is read and dropped
  std::vector<Conn> sending;  // answers going out as their clients read them
  std::mutex handedLock;
  std::vector<Conn> handed;  // accepted, for the poller to take in
  bool handedClosed = false;
  std::map<std::string, AddressCounts> byAddress;               // of the addresses with connections open
  std::unordered_map<uint64_t, const AddressCounts*> inFlight;  // connections a worker holds, by id
  std::set<uint64_t> closeAfter;  // of those, the ones pushed out: closed after their answer
  std::map<std::string, Clock::time_point> lastLogged;
  int open = 0;
  uint64_t nextId = 1;
  bool stopping = false, closedDown = false;
  int wake = -1;
  int ep = -1;                   // the poll over the sockets of waiting, closing and sending
  std::vector<uint64_t> fired;   // the poller's: sockets that fired, sorted
  std::vector<uint64_t> hungUp;  // of those, the ones whose peer closed or failed, sorted
  uint64_t pass = 0;             // the poller's passes, counted
  std::thread poller;
  std::vector<std::thread> workers;

  Room(GuardedServer& s, int workerCount, std::function<void()> o, std::function<void()> c)
      : server(s), opened(std::move(o)), closed(std::move(c)) {
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;  // no connection has id 0
    epoll_ctl(ep, EPOLL_CTL_ADD, wake, &e);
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
    if (c.counts && --c.counts->open <= 0 && c.counts->serving <= 0) byAddress.erase(c.address);
    c.counts = nullptr;
    if (closed) closed();
  }

  // Under m: takes the i-th connection out of the room; the last one takes
  // its place (the room keeps no order: each knows its own age).
  void EraseWaiting(size_t i) {
    if (i + 1 != waiting.size()) waiting[i] = std::move(waiting.back());
    waiting.pop_back();
  }

  void DropWaiting(size_t i) {
    Drop(waiting[i]);
    EraseWaiting(i);
  }

  int OpenOf(const std::string& address) const {
    const auto by = byAddress.find(address);
    return by == byAddress.end() ? 0 : by->second.open;
  }

  // Under m: the connections still open that the room may count on, those
  // pushed out but still being answered aside.
  int Staying() const { return open - static_cast<int>(closeAfter.size()); }

  // Under m: one connection of address goes, to make room for another
  // client: a refused one first, then one idle between requests, one
  // waiting for its head, a complete request still waiting for a worker,
  // and last one being answered (closed once its answer is out). False
  // when the address has none left to give.
  bool PushOutOne(const std::string& address) {
    for (size_t i = 0; i < closing.size(); ++i)
      if (closing[i].address == address) {
        Drop(closing[i]);
        closing.erase(closing.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    size_t pick = SIZE_MAX;
    auto better = [&](size_t i) {
      const Conn& c = waiting[i];
      if (pick == SIZE_MAX) return true;
      const Conn& p = waiting[pick];
      const bool idle = c.served > 0 && c.buf.empty(), pickIdle = p.served > 0 && p.buf.empty();
      if (idle != pickIdle) return idle;
      return c.since < p.since;
    };
    for (size_t i = 0; i < waiting.size(); ++i)
      if (waiting[i].address == address && better(i)) pick = i;
    if (pick != SIZE_MAX) {
      DropWaiting(pick);
      return true;
    }
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
      if (it->address == address) {
        Drop(*it);
        jobs.erase(it);
        return true;
      }
    for (size_t i = 0; i < sending.size(); ++i)
      if (sending[i].address == address) {
        Drop(sending[i]);
        sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    const auto mine = byAddress.find(address);
    if (mine == byAddress.end()) return false;
    for (const auto& [id, counts] : inFlight)
      if (counts == &mine->second && closeAfter.insert(id).second) return true;
    return false;
  }

  // Under m: whether c counts as holding a place of the room: once it has
  // waited over a second for its head. A younger one's client is most
  // likely sending that head now (a new connection's first, a kept-alive
  // one's next), and closing it would lose the request on its way.
  static bool HoldsRoom(const Conn& c, Clock::time_point now) { return now - c.since >= kPushOutAge; }

  // Under m: room for one more connection from address. Each address holds
  // at most its share of the server; when every place is taken, the address
  // holding most gives one up to any that holds fewer, so one address
  // (however busy its connections) cannot keep another from being served.
  bool MakeRoom(const std::string& address, Clock::time_point now) {
    int mine = 0;
    for (const Conn& c : waiting) mine += c.address == address;
    // Those that waited over a second beyond the cap go, oldest first.
    if (mine >= kWebPerAddress) {
      std::vector<std::pair<Clock::time_point, uint64_t>> aged;
      for (const Conn& c : waiting)
        if (c.address == address && now - c.since >= kPushOutAge) aged.emplace_back(c.since, c.id);
      std::sort(aged.begin(), aged.end());
      const int excess = mine - kWebPerAddress + 1;
      const size_t over = static_cast<size_t>(excess);
      if (!aged.empty()) LogPushedOut(address);
      for (size_t k = 0; k < aged.size() && k < over; ++k)
        for (size_t i = 0; i < waiting.size(); ++i)
          if (waiting[i].id == aged[k].second) {
            LeaveWaiting(i);
            break;
          }
    }
    std::map<std::string, int> count;
    int held = 0;
    for (const Conn& c : waiting)
      if (HoldsRoom(c, now)) {
        ++count[c.address];
        ++held;
      }
    if (held >= kWebMaxWaiting) {
      const std::string* most = nullptr;
      for (const auto& [a, n] : count)
        if (!most || n > count[*most]) most = &a;
      const std::string hog = *most;
      size_t oldest = SIZE_MAX;
      for (size_t i = 0; i < waiting.size(); ++i)
        if (waiting[i].address == hog && HoldsRoom(waiting[i], now) &&
            (oldest == SIZE_MAX || waiting[i].since < waiting[oldest].since))
          oldest = i;
      LogPushedOut(hog);
      LeaveWaiting(oldest);
    }
    if (OpenOf(address) >= kWebPerAddressOpen) {
      LogPushedOut(address);
      if (!PushOutOne(address)) return false;
    }
    if (Staying() < kWebMaxConnections) return true;
    // A connection already answered and being closed goes first, whoever's
    // it is: a new client is not refused for it.
    if (!closing.empty()) {
      Drop(closing.front());
      closing.erase(closing.begin());
      if (Staying() < kWebMaxConnections) return true;
    }
    const std::string* hog = nullptr;
    for (const auto& [a, n] : byAddress)
      if (!hog || n.open > byAddress.at(*hog).open) hog = &a;
    if (!hog || *hog == address || byAddress.at(*hog).open <= OpenOf(address) + 1) {
      LogPushedOut(address);
      return false;
    }
    const std::string most = *hog;
    LogPushedOut(most);
    PushOutOne(most);
    return Staying() < kWebMaxConnections;
  }

  // Under m: takes a connection out of the waiting room. A head that arrived
  // while the poller was slow to read it is served, not pushed out.
  void LeaveWaiting(size_t i) {
    Conn& c = waiting[i];
    if (ReadSome(c) && HeadReady(c.buf)) {
      Conn ready = std::move(c);
      EraseWaiting(i);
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

  // Under m: the next request to answer: of the addresses with a worker to
  // spare, one of those that have fewest at work, the longest waiting first;
  // so a client of one request goes before a flood's next.
  std::deque<Conn>::iterator NextJob() {
    auto best = jobs.end();
    int fewest = kWebWorkersPerAddress;
    for (auto it = jobs.begin(); it != jobs.end() && fewest > 0; ++it) {
      const int busy = it->counts->serving;
      if (busy < fewest) {
        fewest = busy;
        best = it;
      }
    }
    return best;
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

  // Under m: a connection whose head can be answered goes to a worker, any
  // other one waits.
  void Place(Conn&& c) {
    if (HeadReady(c.buf)) {
      jobs.push_back(std::move(c));
      jobReady.notify_one();
    } else {
      Arm(c, EPOLLIN);
      waiting.push_back(std::move(c));
    }
  }

  // Under m: a refused connection has had its answer and its sending side
  // closed; what the client still sends is read and dropped for a while, so
  // that closing does not reset the answer away before the client reads it.
  void Linger(Conn&& c) {
    shutdown(c.fd, SHUT_WR);
    c.deadline = Clock::now() + kLingerFor;
    c.buf.clear();
    Arm(c, EPOLLIN);
    closing.push_back(std::move(c));
  }

  void TakeIn(int fd) {
    Conn c;
    c.fd = fd;
    // Nothing waits on the socket: every call on it returns at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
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
    c.deadline = c.since + std::chrono::milliseconds(kWebHeadDeadlineMs);
    // The poller takes it in: it holds the room's lock most of the time,
    // and waiting for it here would hold up both threads.
    std::lock_guard<std::mutex> lock(handedLock);
    if (handedClosed) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
      return;
    }
    handed.push_back(std::move(c));
    Wake();
  }

  // Poller, under m: the connections the accept thread handed over.
  void TakeInHanded() {
    std::vector<Conn> taken;
    {
      std::lock_guard<std::mutex> lock(handedLock);
      taken.swap(handed);
    }
    for (Conn& c : taken) Admit(std::move(c));
  }

  // Under m: a new connection, given a place or refused.
  void Admit(Conn&& c) {
    if (stopping || !MakeRoom(c.address, c.since)) {
      shutdown(c.fd, SHUT_RDWR);
      close(c.fd);
      return;
    }
    ++open;
    c.counts = &byAddress[c.address];
    ++c.counts->open;
    if (opened) opened();
    c.id = nextId++;
    Place(std::move(c));
  }

  // Reads what the connection has, up to a head that can be answered; false
  // when it is to be closed. The poller passes its pass: a read that found
  // the socket empty (or, with shortDrains, took less than it asked for)
  // marks it drained in that pass, as the poll tells of anything that comes
  // after; it is neither read nor asked for again in that pass.
  bool ReadSome(Conn& c, uint64_t inPass = 0, bool shortDrains = false) {
    char chunk[4096];
    for (;;) {
      if (HeadReady(c.buf)) return true;
      const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) c.drainedIn = inPass;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      c.buf.append(chunk, static_cast<size_t>(n));
      if (shortDrains && static_cast<size_t>(n) < sizeof chunk) {
        c.drainedIn = inPass;
        return true;
      }
    }
  }

  // Under m: reads and drops what a refused client sends; false once it is
  // to be closed.
  bool Discard(Conn& c) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;
      c.discarded += static_cast<size_t>(n);
      if (c.discarded > kLingerMost) return false;
    }
  }

  enum AtOnce { kAtOnceNot, kAtOnceStays, kAtOnceGone };

  // Poller, under m: answers c's request here when the quick answerer can
  // (no worker, no hand-over). STAYS: c waits for its next request where it
  // is; GONE: c was moved out (its answer still going out, lingering) or
  // closed, and its place is to be given up.
  AtOnce AnswerAtOnce(Conn& c, Clock::time_point now) {
    // A head with Range lines is left as it came: judging it takes them out.
    if (!server.quick_ || HasBody(c.buf) || HeadNames(c.buf, std::min(HeadEnd(c.buf), c.buf.size()), "range"))
      return kAtOnceNot;
    std::vector<std::string> ranges;
    if (PrepareHead(c.buf, ranges) != 0 || !ranges.empty()) return kAtOnceNot;
    const size_t end = HeadEnd(c.buf);
    bool last = c.served + 1 >= kKeepAliveRequests;
    WebRequest req;
    const bool closes = GuardedServer::Judged(c.buf, end, c.address, ranges, last, req);
    WebReply reply;
    if (!server.quick_(req, reply)) return kAtOnceNot;
    ++c.served;
    last = last || closes;
    c.buf.erase(0, end);
    c.out = Outgoing{};
    c.out.head = std::move(reply.head);
    c.out.body = std::move(reply.body);
    c.out.fd = std::move(reply.fd);
    c.out.pieces = std::move(reply.pieces);
    const SendResult sent = SendSome(c.fd, c.out);
    if (sent == kSentFailed) {
      Drop(c);
      return kAtOnceGone;
    }
    if (sent == kSentPart) {
      c.closeAfterOut = last;
      c.deadline = now + std::chrono::milliseconds(kWebSendStallMs);
      Arm(c, EPOLLOUT);
      sending.push_back(std::move(c));
      return kAtOnceGone;
    }
    c.out = Outgoing{};
    if (last) {
      Linger(std::move(c));
      return kAtOnceGone;
    }
    c.since = now;
    c.deadline = now + std::chrono::milliseconds(kWebHeadDeadlineMs);
    return kAtOnceStays;
  }

  // Under m: the poll is to tell when c's socket is ready for events next.
  // It tells of each change (edge-triggered); asking again tells at once
  // when the socket is ready now, so a connection coming back from a worker
  // or changing what it waits for loses nothing.
  void Arm(const Conn& c, uint32_t events) {
    epoll_event e{};
    e.events = events | EPOLLET | EPOLLRDHUP;
    e.data.u64 = c.id;
    if (epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e) != 0 && errno == ENOENT) epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
  }

  // The sockets that fired, by connection id.
  bool Fired(uint64_t id) const { return std::binary_search(fired.begin(), fired.end(), id); }
  bool HungUp(uint64_t id) const { return std::binary_search(hungUp.begin(), hungUp.end(), id); }

  void Poll() {
    epoll_event events[256];
    Clock::time_point nextScan = Clock::now();
    for (;;) {
      // Deadlines are looked at at least every kDeadlineCheckMs.
      const int n = epoll_wait(ep, events, 256, kDeadlineCheckMs);
      if (n < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> lock(m);
      if (stopping) return;
      fired.clear();
      hungUp.clear();
      ++pass;
      for (int k = 0; k < n; ++k) {
        if (events[k].data.u64 != 0) {
          fired.push_back(events[k].data.u64);
          if (events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) hungUp.push_back(events[k].data.u64);
          continue;
        }
        uint64_t count;  // an eventfd hands over all its wakes in one read
        if (::read(wake, &count, sizeof count) < 0) {
        }
      }
      TakeInHanded();
      std::sort(fired.begin(), fired.end());
      std::sort(hungUp.begin(), hungUp.end());
      const auto now = Clock::now();
      // Only the sockets that fired, and every deadline now and then: a
      // socket that did not fire has nothing new.
      const bool scan = now >= nextScan;
      if (scan) {
        nextScan = now + std::chrono::milliseconds(kDeadlineCheckMs);
        DropStaleJobs(now);
      } else if (fired.empty()) {
        continue;
      }
      for (size_t i = 0; i < closing.size();) {
        Conn& c = closing[i];
        const bool isReady = Fired(c.id);
        if (!isReady && !scan) {
          ++i;
          continue;
        }
        if ((isReady && !Discard(c)) || now >= c.deadline) {
          Drop(c);
          closing.erase(closing.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (isReady) Arm(c, EPOLLIN);
        ++i;
      }
      SendWaiting(now);
      for (size_t i = 0; i < waiting.size();) {
        Conn& c = waiting[i];
        const bool isReady = Fired(c.id);
        if (!isReady && !scan) {
          ++i;
          continue;
        }
        if (isReady && c.drainedIn != pass && !ReadSome(c, pass, !HungUp(c.id))) {
          DropWaiting(i);
          continue;
        }
        if (HeadReady(c.buf)) {
          const AtOnce quick = AnswerAtOnce(c, now);
          if (quick == kAtOnceStays) continue;
          if (quick == kAtOnceGone) {
            EraseWaiting(i);
            continue;
          }
          Conn done = std::move(c);
          EraseWaiting(i);
          Place(std::move(done));
          continue;
        }
        if (now >= c.deadline) {
          LogFor(c.address, "Webserver: no complete request from " + c.address + " in time");
          DropWaiting(i);
          continue;
        }
        if (isReady && c.drainedIn != pass) Arm(c, EPOLLIN);
        ++i;
      }
    }
  }

  // Worker, holding c after an answer that keeps it open: true when its
  // next request came within a moment while nobody else waited for a
  // worker, and this worker answers it; otherwise c is back in the room.
  bool NextRequest(Conn& c) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (stopping || !jobs.empty()) {
        Place(std::move(c));
        return false;
      }
      // Held as being answered meanwhile, so that it can be pushed out.
      ++c.counts->serving;
      inFlight[c.id] = c.counts;
    }
    bool alive = true;
    if (!HeadReady(c.buf) && WaitFor(c.fd, POLLIN, kNextRequestMs)) alive = ReadSome(c);
    std::lock_guard<std::mutex> lock(m);
    if (alive && HeadReady(c.buf) && !stopping && jobs.empty() && !closeAfter.count(c.id)) {
      // What the poller answers at once is answered so here, and the
      // connection goes back to the poller: a moment's miss of the quick
      // answer (the screen picture being written anew) does not keep it
      // with a worker for the rest of its requests.
      --c.counts->serving;
      inFlight.erase(c.id);
      const AtOnce quick = AnswerAtOnce(c, Clock::now());
      if (quick == kAtOnceNot) {
        ++c.counts->serving;
        inFlight[c.id] = c.counts;
        return true;
      }
      if (quick == kAtOnceStays) Place(std::move(c));
      return false;
    }
    --c.counts->serving;
    inFlight.erase(c.id);
    const bool pushedOut = closeAfter.erase(c.id) > 0;
    if (!alive || pushedOut || stopping) Drop(c);
    else Place(std::move(c));
    return false;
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
        ++c.counts->serving;
        inFlight[c.id] = c.counts;
      }
      while (Serve(c) && NextRequest(c)) {
      }
    }
  }

  // Under m: the answers going out to clients whose sockets take more now;
  // one that took nothing within its stall limit is closed.
  void SendWaiting(Clock::time_point now) {
    for (size_t i = 0; i < sending.size();) {
      Conn& c = sending[i];
      SendResult r = kSentPart;
      const bool isReady = Fired(c.id);
      if (isReady) {
        const size_t before = c.out.sent;
        r = SendSome(c.fd, c.out);
        if (c.out.sent != before) c.deadline = now + std::chrono::milliseconds(kWebSendStallMs);
      }
      if (r == kSentPart && now < c.deadline) {
        if (isReady) Arm(c, EPOLLOUT);
        ++i;
        continue;
      }
      Conn done = std::move(c);
      sending.erase(sending.begin() + static_cast<std::ptrdiff_t>(i));
      if (r == kSentAll) Answered(std::move(done));
      else Drop(done);
    }
  }

  // Under m: a connection whose answer is all out: closed, or waiting for
  // its next request.
  void Answered(Conn&& c) {
    c.out = Outgoing{};
    if (stopping) {
      Drop(c);
      return;
    }
    if (c.closeAfterOut) {
      Linger(std::move(c));
      return;
    }
    c.since = Clock::now();
    c.deadline = c.since + std::chrono::milliseconds(kWebHeadDeadlineMs);
    Place(std::move(c));
  }

  // Worker: the answer to the judged request at the start of c.buf, into
  // c.out; last becomes true when the connection closes after it.
  bool Respond(Conn& c, const std::vector<std::string>& ranges, bool& last) {
    const size_t end = HeadEnd(c.buf);
    WebReply reply;
    const bool closes = server.Reply(c.buf, end, c.address, ranges, last, reply);
    if (reply.byLibrary) {
      ConnStream strm(c);
      bool connectionClosed = false;
      const bool ok = server.Answer(strm, last, connectionClosed, ranges);
      c.out.head = strm.Taken();
      // The library's own refusals leave the connection open.
      const int status = StatusOf(c.out.head);
      if (status == 400 || status == 414 || connectionClosed) last = true;
      return ok;
    }
    c.buf.erase(0, end);
    c.out.head = std::move(reply.head);
    c.out.body = std::move(reply.body);
    c.out.fd = std::move(reply.fd);
    c.out.pieces = std::move(reply.pieces);
    last = last || closes;
    return true;
  }

  // Worker: answers the request at the start of c.buf; true when c stays
  // open for its next request (NextRequest tells who answers that).
  bool Serve(Conn& c) {
    std::vector<std::string> ranges;
    const int refused = PrepareHead(c.buf, ranges);
    bool last = refused || ++c.served >= kKeepAliveRequests || HasBody(c.buf);
    c.out = Outgoing{};
    bool ok = false;
    try {
      if (refused) {
        c.out.head = RefusalAnswer(refused);
        c.buf.clear();
        ok = true;
      } else {
        ok = Respond(c, ranges, last);
      }
    } catch (...) {
    }
    const SendResult sent = ok ? SendSome(c.fd, c.out) : kSentFailed;
    std::lock_guard<std::mutex> lock(m);
    --c.counts->serving;
    inFlight.erase(c.id);
    const bool pushedOut = closeAfter.erase(c.id) > 0;
    if (refused) {
      LogFor(c.address,
             "Webserver: malformed request from " + c.address + " refused (" + std::to_string(refused) + ")");
    }
    if (sent == kSentAll && !pushedOut && !stopping) {
      if (last) {
        c.out = Outgoing{};
        Linger(std::move(c));
        return false;
      }
      c.out = Outgoing{};
      c.since = Clock::now();
      c.deadline = c.since + std::chrono::milliseconds(kWebHeadDeadlineMs);
      return true;
    }
    if (sent == kSentPart && !pushedOut && !stopping) {
      // The rest goes out from the poll; this worker is free at once.
      c.closeAfterOut = last;
      c.deadline = Clock::now() + std::chrono::milliseconds(kWebSendStallMs);
      Arm(c, EPOLLOUT);
      sending.push_back(std::move(c));
      return false;
    }
    Drop(c);
    return false;
  }

  void Close() {
    {
      std::lock_guard<std::mutex> lock(handedLock);
      if (!handedClosed)
        for (Conn& c : handed) {
          shutdown(c.fd, SHUT_RDWR);
          close(c.fd);
        }
      handed.clear();
      handedClosed = true;
    }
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
    for (Conn& c : closing) Drop(c);
    closing.clear();
    for (Conn& c : sending) Drop(c);
    sending.clear();
    if (wake >= 0) close(wake);
    wake = -1;
    if (ep >= 0) close(ep);
    ep = -1;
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

bool WebRequest::Header(std::string_view name, std::string_view& value, size_t index) const {
  for (size_t lf = head.find('\n'); lf != std::string_view::npos; lf = head.find('\n', lf + 1)) {
    const size_t at = lf + 1;
    if (at + name.size() >= head.size() || head[at + name.size()] != ':') continue;
    size_t k = 0;
    while (k < name.size() &&
           std::tolower(static_cast<unsigned char>(head[at + k])) == std::tolower(static_cast<unsigned char>(name[k])))
      ++k;
    if (k < name.size() || index-- > 0) continue;
    size_t from = at + name.size() + 1;
    const size_t eol = head.find('\r', from);
    while (from < eol && (head[from] == ' ' || head[from] == '\t')) ++from;
    value = head.substr(from, eol - from);
    return true;
  }
  return false;
}

bool GuardedServer::Reply(const std::string& buf, size_t headEnd, const std::string& address,
                          const std::vector<std::string>& ranges, bool last, WebReply& reply) {
  WebRequest req;
  const bool closes = Judged(buf, headEnd, address, ranges, last, req);
  if (answerer_) answerer_(req, reply);
  else reply.byLibrary = true;
  return closes;
}

bool GuardedServer::Judged(const std::string& buf, size_t headEnd, const std::string& address,
                           const std::vector<std::string>& ranges, bool last, WebRequest& req) {
  req.head = std::string_view(buf).substr(0, headEnd);
  const size_t a = req.head.find(' '), b = req.head.find(' ', a + 1);
  req.method = req.head.substr(0, a);
  req.target = req.head.substr(a + 1, b - a - 1);
  req.http10 = req.head.compare(b + 1, 8, "HTTP/1.0") == 0;
  req.hasBody = HasBody(buf);
  std::string_view connection;
  req.Header("Connection", connection);
  // As the library reads it: a close asked for is said in the answer; an
  // HTTP/1.0 client that asks for nothing is closed without a word.
  req.close = last || connection == "close";
  req.ranges = &ranges;
  req.address = &address;
  return req.close || (req.http10 && connection != "Keep-Alive");
}

std::string GuardedServer::AnswerBytes(const std::string& request, const std::string& address) {
  std::string out;
  MemoryStream strm(request, out, address);
  for (size_t n = 1; n <= kKeepAliveRequests && !strm.AtEnd(); ++n) {
    std::vector<std::string> ranges;
    const int refused = strm.PrepareNext(ranges);
    if (refused < 0) break;
    if (refused > 0) {
      out += RefusalAnswer(refused);
      break;
    }
    const std::string& buf = strm.Buffer();
    const size_t end = HeadEnd(buf);
    const bool last = n == kKeepAliveRequests || HasBody(buf);
    WebReply reply;
    const bool closes = Reply(buf, end, address, ranges, last, reply);
    if (!reply.byLibrary) {
      out += reply.head;
      if (reply.body) out += *reply.body;
      for (const BodyPiece& p : reply.pieces) {
        out += p.text;
        std::string chunk(p.count, '\0');
        const ssize_t got = reply.fd ? pread(*reply.fd, chunk.data(), p.count, static_cast<off_t>(p.from)) : 0;
        out.append(chunk, 0, got > 0 ? static_cast<size_t>(got) : 0);
      }
      strm.Skip(end);
      if (closes) break;
      continue;
    }
    bool connectionClosed = false;
    const size_t from = out.size();
    if (!Answer(strm, last, connectionClosed, ranges) || connectionClosed || last) break;
    const int status = StatusOf(out.substr(from, 12));
    if (status == 400 || status == 414) break;
  }
  return out;
}

bool GuardedServer::Answer(httplib::Stream& strm, bool closeConnection, bool& connectionClosed,
                           const std::vector<std::string>& ranges) {
  // The router answers Range requests itself: the library's own answers keep
  // the router's 200 for a piece and give the parts of a streamed file no
  // length or data, and it refuses a Range it cannot read where it should
  // ignore it. So the Range lines come back in only now. A piece is sent as
  // stored, never compressed.
  return process_request(strm, closeConnection, connectionClosed, [&ranges](httplib::Request& req) {
    req.ranges.clear();
    req.headers.erase("Range");
    for (const std::string& r : ranges) req.headers.emplace("Range", r);
    if (req.has_header("Range")) req.headers.erase("Accept-Encoding");
  });
}
