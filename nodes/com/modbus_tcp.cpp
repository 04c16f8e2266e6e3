// Modbus TCP framing: the MBAP header (transaction identifier, protocol 0,
// length) before the PDU, no checksum. A tick's TCP requests go out together
// once the pass over the nodes is done, and their replies are waited for
// together, so that many TCP nodes never add up to a long tick.
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/system/logs.h"
#include "base/config/options.h"
#include "base/system/clock.h"
#include "nodes/com/com_node.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/com/modbus_tcp_client.h"
#include "nodes/nodetable.h"

namespace {

// Between BeginTcpTick and EndTcpTick: readiness is known, and the reply
// wait is left to EndTcpTick.
bool g_tcpTick = false;

// Requests of the tick's pass, sent together once the pass is over and
// grouped by peer: a peer serving several nodes then gets its requests back
// to back and wakes once for them rather than once each.
bool g_deferSends = false;
std::vector<COM_Node*> g_deferred;

ModbusTcpClient* TcpOf(COMMS* n) {
  if (!n || n->Protocol != kProtocolModbusTcp || !n->comNode || n->comNode->HasSerialPort()) return nullptr;
  ModbusTcpClient* c = n->comNode->tcp.get();
  return c && c->connected && c->fd >= 0 ? c : nullptr;
}

class TcpTransport final : public ModbusTransport {
 public:
  constexpr TcpTransport() : ModbusTransport(6, 0) {}
  bool Send(COM_Node& d, const ModbusTxToken& head, uint8_t* frame) const override;
  void Receive(COM_Node& d, bool inFlight) const override;
  bool RepliesAtTickEnd() const override { return g_tcpTick; }
};

const TcpTransport kTcp;

// One whole MBAP frame from the connection: taken as the reply to the
// request in flight only when it answers that request's send.
void TakeTcpFrame(COM_Node& d, const uint8_t* frame);
void LogTcpError(COM_Node& d);

}  // namespace

const ModbusTransport& kTcpTransport = kTcp;

void BeginTcpTick() {
  // Kept from tick to tick: PollNodes runs on the tick's thread alone.
  static std::vector<pollfd> fds;
  static std::vector<ModbusTcpClient*> clients;
  fds.clear();
  clients.clear();
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    if (ModbusTcpClient* c = TcpOf(NodeTable[i])) {
      // A reply's bytes come together; a part of one that has had no byte
      // more for a tick was cut short, and is dropped before the next
      // reply's bytes could be read as its rest.
      if (!c->rx.empty() && c->received == c->receivedAtTick) {
        c->rx.clear();
        const COM_Node& d = *NodeTable[i]->comNode;
        LogSystem("Command/response sequencing Error" + ModbusNodeText(d, d.Addr));
      }
      c->receivedAtTick = c->received;
      fds.push_back(pollfd{c->fd, POLLIN, 0});
      clients.push_back(c);
    }
  }
  g_tcpTick = true;
  g_deferSends = true;
  g_deferred.clear();
  if (fds.empty()) return;
  if (::poll(fds.data(), fds.size(), 0) < 0) return;  // all stay readable: each is read as before
  for (size_t i = 0; i < fds.size(); ++i) clients[i]->readable = fds[i].revents != 0;
}

namespace {

// Whether the received bytes start with a whole frame (or with something that
// is no frame start, which only the parse can settle).
bool HoldsFrame(const std::string& rx) {
  if (rx.size() < 6) return false;
  if (rx[4] != 0) return true;
  return rx.size() >= 6 + size_t{static_cast<uint8_t>(rx[5])};
}

// How many peers' requests go out before the replies of a peer are read.
constexpr size_t kReadLag = 2;

// Reads what has come for requests sent, without waiting; true when the
// connection holds a whole frame or is gone.
bool TakeArrived(ModbusTcpClient& c) {
  if (!c.connected || c.fd < 0 || HoldsFrame(c.rx)) return true;
  return !c.ReadAvailable(0) || HoldsFrame(c.rx);
}

// Waits for the replies still missing, until each connection holds a frame
// or the deadline passes; one poll over all of them at a time.
void AwaitMissing(std::vector<ModbusTcpClient*>& clients, int64_t deadline) {
  static std::vector<pollfd> fds;
  while (!clients.empty()) {
    const int64_t left = deadline - MicroSeconds();
    if (left <= 0) break;
    fds.clear();
    for (const ModbusTcpClient* c : clients) fds.push_back(pollfd{c->fd, POLLIN, 0});
    timespec limit{0, static_cast<long>(left * 1000)};
    const int ready = ::ppoll(fds.data(), fds.size(), &limit, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    size_t kept = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
      ModbusTcpClient* c = clients[i];
      if (fds[i].revents != 0 && TakeArrived(*c)) continue;
      clients[kept++] = c;
    }
    clients.resize(kept);
  }
}

// Sends the requests the tick's pass queued.
void FlushDeferredSends() {
  g_deferSends = false;
  std::stable_sort(g_deferred.begin(), g_deferred.end(), [](const COM_Node* a, const COM_Node* b) {
    if (!a->tcp || !b->tcp) return !a->tcp && b->tcp;
    return a->tcp->port != b->tcp->port ? a->tcp->port < b->tcp->port : a->tcp->host < b->tcp->host;
  });
  // Peer by peer: the replies of a peer asked a few peers ago have come
  // in while the later requests went out, so they are read in between; only
  // what is still missing at the end is waited for, within the tick's wait.
  static std::vector<size_t> runs;
  static std::vector<ModbusTcpClient*> missing;
  runs.clear();
  missing.clear();
  for (size_t i = 0; i < g_deferred.size(); ++i) {
    const ModbusTcpClient* c = g_deferred[i]->tcp.get();
    if (!c) continue;  // sorted first
    const ModbusTcpClient* first = runs.empty() ? nullptr : g_deferred[runs.back()]->tcp.get();
    if (!first || first->port != c->port || first->host != c->host) runs.push_back(i);
  }
  runs.push_back(g_deferred.size());
  const size_t count = runs.size() - 1;
  auto takeRun = [&](size_t r) {
    for (size_t i = runs[r]; i < runs[r + 1]; ++i)
      if (ModbusTcpClient* c = g_deferred[i]->tcp.get(); !TakeArrived(*c)) missing.push_back(c);
  };
  for (size_t r = 0; r < count; ++r) {
    for (size_t i = runs[r]; i < runs[r + 1]; ++i) g_deferred[i]->tcp->Flush();
    if (r >= kReadLag) takeRun(r - kReadLag);
  }
  const int64_t start = MicroSeconds();
  const int64_t deadline = start + TakeTcpWait();
  for (size_t r = count > kReadLag ? count - kReadLag : 0; r < count; ++r) takeRun(r);
  AwaitMissing(missing, deadline);
  SpendTcpWait(MicroSeconds() - start);
  for (COM_Node* d : g_deferred) {
    LogTcpError(*d);
    if (!d->tcp) continue;
    d->tcp->readable = false;  // read already: what it holds is handled now
    d->Receive();
  }
  g_deferred.clear();
}

// The shared reply wait of EndTcpTick.
void AwaitTcpReplies() {
  static std::vector<COM_Node*> waiting, still;
  static std::vector<pollfd> fds;
  waiting.clear();
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    COMMS* n = NodeTable[i];
    ModbusTcpClient* c = TcpOf(n);
    if (c && n->retries.load() > 0 && c->tx.empty()) waiting.push_back(n->comNode.get());
  }
  while (!waiting.empty()) {
    const int64_t allowance = TakeTcpWait();
    if (allowance <= 0) break;
    fds.clear();
    for (COM_Node* d : waiting) fds.push_back(pollfd{d->tcp->fd, POLLIN, 0});
    const int64_t start = MicroSeconds();
    timespec limit{0, static_cast<long>(allowance * 1000)};
    const int ready = ::ppoll(fds.data(), fds.size(), &limit, nullptr);
    SpendTcpWait(MicroSeconds() - start);
    if (ready <= 0) {
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    still.clear();
    for (size_t i = 0; i < waiting.size(); ++i) {
      COM_Node* d = waiting[i];
      if (fds[i].revents == 0) {
        still.push_back(d);
        continue;
      }
      d->tcp->readable = true;
      d->Receive();
      if (d->owner.retries.load() > 0 && TcpOf(&d->owner)) still.push_back(d);
    }
    waiting.swap(still);
  }
}

}  // namespace

void EndTcpTick() {
  FlushDeferredSends();
  AwaitTcpReplies();
  g_tcpTick = false;
}

namespace {

// How the frames from a position of the received bytes go on: to the end of
// what came, into a frame still coming (its header judged, or too short to
// judge yet), or into bytes that start no frame.
enum class Chain : uint8_t { Broken, Settled, Judged, Unjudged };

Chain WalkChain(const std::string& rx, size_t from, size_t& firstEnd) {
  const auto* data = reinterpret_cast<const uint8_t*>(rx.data());
  size_t at = from;
  firstEnd = from;
  for (;;) {
    if (at == rx.size()) return Chain::Settled;
    const MbapStart start = JudgeMbapStart(data + at, rx.size() - at);
    if (start == MbapStart::No) return Chain::Broken;
    if (start == MbapStart::Maybe) return Chain::Unjudged;
    const size_t length = size_t{6} + data[at + 5];
    if (length > rx.size() - at) return Chain::Judged;
    at += length;
    if (firstEnd == from) firstEnd = at;
  }
}

// Where the next whole frame to take starts (true), or false when none is
// whole yet; bytes that belong to no frame (what is left of a reply cut
// short, when the next reply's header would be swallowed as its values)
// are dropped from rx, and `dropped` counts them. A frame is taken only
// when the bytes after it hold together too: a cut reply's length field
// would reach into the next reply, and what follows it then starts no frame.
bool FindTcpFrame(std::string& rx, size_t& start, size_t& dropped) {
  size_t first = std::string::npos, firstEnd = 0;
  Chain firstChain = Chain::Broken;
  for (size_t at = 0; at < rx.size(); ++at) {
    size_t end = 0;
    const Chain chain = WalkChain(rx, at, end);
    if (chain == Chain::Broken) continue;
    if (first == std::string::npos) {
      first = at;
      firstChain = chain;
      firstEnd = end;
      if (chain == Chain::Settled) break;
      continue;
    }
    // Frames that end with the bytes received, after some that do not hold
    // together to the end: those before are the remains of a cut reply.
    if (chain == Chain::Settled) {
      dropped += at;
      start = at;
      return true;
    }
  }
  if (first == std::string::npos) {
    dropped += rx.size();
    rx.clear();
    return false;
  }
  dropped += first;
  if ((firstChain == Chain::Settled || firstChain == Chain::Judged) && firstEnd > first) {
    start = first;
    return true;
  }
  rx.erase(0, first);
  return false;
}

}  // namespace

bool TcpTransport::Send(COM_Node& d, const ModbusTxToken& head, uint8_t* frame) const {
  ModbusTcpClient* tcp = d.tcp.get();
  if (!tcp) return false;
  const uint16_t node = d.owner.index;
  constexpr int kFrame = 12;  // MBAP header and PDU
  frame[0] = static_cast<uint8_t>(head.transaction >> 8);
  frame[1] = static_cast<uint8_t>(head.transaction);
  frame[2] = 0;
  frame[3] = 0;
  frame[4] = 0;
  frame[5] = 6;
  if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(frame + 6, 6));
  // What is left of an earlier reply stays: the walk over the received bytes
  // tells a reply cut short from the one that follows it.
  if (g_deferSends && tcp->connected && tcp->fd >= 0) {
    g_deferred.push_back(&d);
    tcp->tx.append(reinterpret_cast<const char*>(frame), kFrame);
    tcp->NoteSent(head.transaction, head.function, head.start, head.count);
    return true;
  }
  // A frame still waiting for the connection is replaced, not repeated.
  if (!tcp->connected) {
    tcp->tx.clear();
    tcp->owed.clear();
  }
  tcp->Send(frame, kFrame);
  // Sent, or waiting for this connection.
  if (tcp->Active()) tcp->NoteSent(head.transaction, head.function, head.start, head.count);
  LogTcpError(d);
  return true;
}

void TcpTransport::Receive(COM_Node& d, bool inFlight) const {
  ModbusTcpClient* tcp = d.tcp.get();
  if (!tcp) return;
  // A connection that failed or went is opened again by the next send (the
  // retransmission), not by every tick in between.
  if (!tcp->Active()) return;
  if (!tcp->Connected()) {
    LogTcpError(d);
    return;
  }
  // Wait for the reply only when a request has gone out and no whole frame
  // is in hand yet.
  int64_t wait = 0;
  bool read = true;
  if (g_tcpTick) {
    read = tcp->readable;  // false: the tick's poll found nothing waiting
  } else if (inFlight && tcp->tx.empty()) {
    wait = TakeTcpWait();
  }
  tcp->readable = !g_tcpTick;
  if (read && !tcp->ReadAvailable(wait)) {
    LogTcpError(d);
    return;
  }
  // One frame at a time: handling may send the next request or close the
  // connection.
  size_t start = 0, dropped = 0;
  while (tcp->connected && FindTcpFrame(tcp->rx, start, dropped)) {
    const auto* f = reinterpret_cast<const uint8_t*>(tcp->rx.data() + start);
    uint8_t frame[262] = {};
    std::memcpy(frame, f, size_t{6} + f[5]);
    tcp->rx.erase(0, start + size_t{6} + f[5]);
    TakeTcpFrame(d, frame);
  }
  if (dropped > 0) LogSystem("Command/response sequencing Error" + ModbusNodeText(d, d.Addr));
}

namespace {

void TakeTcpFrame(COM_Node& d, const uint8_t* f) {
  if (f[6] != d.Addr) return;  // another unit's
  ModbusTcpClient* tcp = d.tcp.get();
  tcp->NoteReplyFrame(f[7], f[8]);
  using Echo = ModbusTcpClient::Echo;
  using Sent = ModbusTcpClient::Sent;
  const uint16_t transaction = static_cast<uint16_t>((f[0] << 8) | f[1]);
  const uint8_t function = f[7];
  std::deque<Sent>& owed = tcp->owed;
  // The oldest send on this connection that the frame can answer by its
  // function and length; a slave answers in the order it was asked.
  auto fits = [&](const Sent& s) {
    if ((function & 0x7F) != s.function) return false;
    if (function & 0x80) return true;
    switch (s.function) {
      case 1:
      case 2: return f[8] == (s.count + 7) / 8;
      case 3:
      case 4: return f[8] == 2 * s.count;
      default: return ((f[8] << 8) | f[9]) == s.start;
    }
  };
  size_t oldest = owed.size();
  bool idOwed = false;
  for (size_t i = 0; i < owed.size(); ++i) {
    if (oldest == owed.size() && fits(owed[i])) oldest = i;
    if (owed[i].transaction == transaction) idOwed = true;
  }
  if (oldest == owed.size()) {
    // Nothing sent here asked for this.
    if (d.owner.retries.load() <= 0 || tcp->Answered(transaction))
      LogSystem("Unsolicted/late response" + ModbusNodeText(d, d.Addr));
    else LogSystem("Command/response sequencing Error" + ModbusNodeText(d, d.Addr));
    return;
  }
  if (tcp->echo == Echo::Unknown) tcp->echo = idOwed ? Echo::Yes : Echo::No;

  // Whether the frame answers the oldest send, and how many sends it settles.
  bool answers = true;
  size_t settled = oldest + 1;
  const uint16_t asked = owed[oldest].transaction;
  if (tcp->echo == Echo::Yes) {
    if (transaction == asked) {
      tcp->contrary = 0;
      // Every send of the request is answered with it: the slave's answers
      // to the others are late.
      while (settled < owed.size() && owed[settled].transaction == asked) ++settled;
    } else if (idOwed || tcp->Answered(transaction)) {
      // The identifier of another request: late, or its own number for a
      // reply to an earlier one; never taken for the request it names.
      answers = false;
      if (!idOwed) settled = 0;
    } else if (++tcp->contrary < 2) {
      answers = false;  // late, unless more come so: a slave that stopped echoing
      settled = 0;
    } else {
      // The slave no longer echoes: the earlier reply of the run answered
      // the oldest send, this one the next.
      tcp->echo = Echo::No;
      tcp->contrary = 0;
      owed.pop_front();
      while (!owed.empty() && !fits(owed.front())) owed.pop_front();
      if (owed.empty()) {
        LogSystem("Unsolicted/late response" + ModbusNodeText(d, d.Addr));
        return;
      }
      oldest = 0;
      settled = 1;
    }
  } else if (transaction == asked) {
    if (++tcp->contrary >= 2) {
      tcp->echo = Echo::Yes;
      tcp->contrary = 0;
    }
  } else {
    tcp->contrary = 0;
  }
  const Sent sent = owed[oldest];
  owed.erase(owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(settled));
  if (answers) tcp->NoteAnswered(sent.transaction);
  const ModbusTxToken* head = d.Head();
  if (!answers || d.owner.retries.load() <= 0 || !head || head->transaction != sent.transaction) {
    LogSystem("Unsolicted/late response" + ModbusNodeText(d, d.Addr));
    return;
  }
  d.HandleReply(f + 6, f[5]);
}

void LogTcpError(COM_Node& d) {
  ModbusTcpClient* tcp = d.tcp.get();
  if (!tcp || tcp->lastError.empty()) return;
  // Each failure once, and only with Log TCP Errors ticked.
  if (Options.LogTcpErrors.load())
    LogSystem("Modbus TCP " + d.TcpAddress() + tcp->lastError + ModbusNodeText(d, d.Addr));
  tcp->lastError.clear();
}

}  // namespace
