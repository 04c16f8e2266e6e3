// Modbus TCP framing: the MBAP header (transaction identifier, protocol 0,
// length) before the PDU, no checksum. A tick's TCP requests go out together
// once the pass over the nodes is done, and their replies are waited for
// together, so that many TCP nodes never add up to a long tick.
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/logs.h"
#include "base/options.h"
#include "base/clock.h"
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
  if (!n || n->Protocol != PROTOCOL_MODBUS_TCP || !n->comNode || n->comNode->HasSerialPort()) return nullptr;
  ModbusTcpClient* c = n->comNode->tcp.get();
  return c && c->connected && c->fd >= 0 ? c : nullptr;
}

bool InTcpTick() { return g_tcpTick; }

}  // namespace

const ModbusFraming COM_Node::kTcpFraming = {0, &COM_Node::SendTcp, &COM_Node::ReceiveTcp, &InTcpTick};

void BeginTcpTick() {
  // Kept from tick to tick: PollNodes runs on the tick's thread alone.
  static std::vector<pollfd> fds;
  static std::vector<ModbusTcpClient*> clients;
  fds.clear();
  clients.clear();
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    if (ModbusTcpClient* c = TcpOf(NodeTable[i])) {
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
  return rx.size() >= size_t{6} + static_cast<uint8_t>(rx[5]);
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

}  // namespace

void COM_Node::FlushDeferredSends() {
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
    d->LogTcpError();
    if (!d->tcp) continue;
    d->tcp->readable = false;  // read already: what it holds is handled now
    d->Receive();
  }
  g_deferred.clear();
}

void EndTcpTick() {
  COM_Node::FlushDeferredSends();
  COM_Node::AwaitTcpReplies();
  g_tcpTick = false;
}

void COM_Node::AwaitTcpReplies() {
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

bool COM_Node::SendTcp(const ModbusTxToken& head, const uint8_t* pdu) {
  if (!tcp) return false;
  const uint16_t node = owner.index;
  uint8_t frame[12] = {static_cast<uint8_t>(head.transaction >> 8), static_cast<uint8_t>(head.transaction), 0, 0, 0, 6};
  std::memcpy(frame + 6, pdu, 6);
  if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(pdu, 6));
  // Bytes of a reply cut short are never joined with those of the reply
  // to this send, as the serial line is cleared before each send.
  tcp->DropIncompleteFrame();
  if (g_deferSends && tcp->connected && tcp->fd >= 0) {
    g_deferred.push_back(this);
    tcp->tx.append(reinterpret_cast<const char*>(frame), sizeof frame);
    tcp->NoteSent(head.transaction);
    return true;
  }
  // A frame still waiting for the connection is replaced, not repeated.
  if (!tcp->connected) tcp->tx.clear();
  tcp->Send(frame, sizeof frame);
  if (tcp->Active()) tcp->NoteSent(head.transaction);  // sent, or waiting for this connection
  LogTcpError();
  return true;
}

void COM_Node::ReceiveTcp(bool inFlight) {
  if (!tcp) return;
  // A connection that failed or went is opened again by the next send (the
  // retransmission), not by every tick in between.
  if (!tcp->Active()) return;
  if (!tcp->Connected()) {
    LogTcpError();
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
    LogTcpError();
    return;
  }
  std::string& buffer = tcp->rx;
  size_t at = 0;
  while (buffer.size() - at > 7) {
    const auto* f = reinterpret_cast<const uint8_t*>(buffer.data() + at);
    const size_t length = MbapFrameLength(f);
    if (length == 0) {
      // Not a frame start: the stream is out of step, so nothing in it
      // can be trusted any more.
      buffer.clear();
      return;
    }
    if (length > buffer.size() - at) break;  // the rest comes later
    if (f[6] == Addr) {
      // A reply to an earlier request (answered after its retransmissions
      // gave up) must not be taken as the answer to the one in flight: with
      // a slave that echoes, or before it is known whether it does, a reply
      // carrying another identifier sent on this connection is late. A slave
      // that does not echo has only the order of its replies.
      using Echo = ModbusTcpClient::Echo;
      const uint16_t transaction = static_cast<uint16_t>((f[0] << 8) | f[1]);
      const ModbusTxToken* head = Head();
      Echo shows = Echo::Unknown;
      if (owner.retries.load() > 0 && head) {
        if (head->transaction == transaction) {
          shows = Echo::Yes;
        } else if (tcp->echo == Echo::Yes || (tcp->echo == Echo::Unknown && tcp->SentHere(transaction))) {
          LogSystem("Unsolicted/late response" + ModbusNodeText(*this, Addr));
          buffer.erase(0, at + length);
          at = 0;
          continue;
        } else {
          shows = Echo::No;
        }
      }
      // Handled from a copy, taken out of the buffer first: handling may
      // send the next request or close the connection.
      uint8_t frame[256];
      const int count = f[5];
      std::memcpy(frame, f + 6, static_cast<size_t>(count));
      buffer.erase(0, at + length);
      at = 0;
      const bool taken = HandleReply(frame, count);
      if (!tcp->connected) return;
      // Only a reply that answered its request tells how the slave numbers
      // its replies.
      if (taken && tcp->echo == Echo::Unknown) tcp->echo = shows;
      continue;
    }
    at += length;
  }
  buffer.erase(0, at);
}

void COM_Node::LogTcpError() {
  if (!tcp || tcp->lastError.empty()) return;
  // Each failure once, and only with Log TCP Errors ticked.
  if (Options.LogTcpErrors.load())
    LogSystem("Modbus TCP " + TcpAddress() + tcp->lastError + ModbusNodeText(*this, Addr));
  tcp->lastError.clear();
}
