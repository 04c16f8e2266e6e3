#include "nodes/com_node.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nodes/serialcom.h"
#include "base/locks.h"
#include "base/logs.h"
#include "base/options.h"
#include "base/ossvc.h"
#include "base/clock.h"
#include "nodes/nodetable.h"

namespace {

constexpr int kMaxRtuSize = 260;
constexpr int kMaxAsciiSize = 516;
constexpr int kModbusPorts = 32767;     // ports per type of a Modbus node

std::atomic<NodeTracedHook> g_traced{nullptr};
std::atomic<NodeTraceHook> g_trace{nullptr};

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

std::string Printf(const char* format, int a, int b, int c) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

bool ValidPortIndex(int index) { return index >= 0 && index < kModbusPorts; }

}  // namespace

// ---- helpers ----

uint8_t ModbusFunctionCode(uint8_t type, bool write) {
  switch (type) {
    case ANALOGUE_IN: return write ? 0 : 4;
    case ANALOGUE_OUT: return write ? 6 : 3;
    case DIGITAL_OUT: return write ? 5 : 1;
    case DIGITAL_IN: return write ? 0 : 2;
    default: return 0;
  }
}

std::string ModbusNodeText(const COM_Node& driver, uint8_t address) {
  return Printf(" Node %d (ModBus) COM %d Address 0x%02X", driver.owner.index + 1, driver.COM, address);
}

std::string HexText(const uint8_t* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  if (count <= 0) return text;
  text.reserve(static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

int HexByte(const char* two) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int hi = digit(two[0]);
  const int lo = hi < 0 ? -1 : digit(two[1]);
  return lo < 0 ? -1 : hi * 16 + lo;
}

uint16_t ModbusCrc16(const uint8_t* bytes, int count) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

uint8_t ModbusLrc(const uint8_t* bytes, int count) {
  uint8_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

std::string ModbusExceptionText(int code) {
  switch (code) {
    case 1: return "Illegal Function Code";
    case 2: return "Illegal Data Address";
    case 3: return "Illegal Data Value";
    case 4: return "Server Failure";
    case 6: return "Server Busy";
    case 11: return "Gateway problem";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "0X%02X", code & 0xFF);
      return text;
    }
  }
}

void SetComTraceHooks(NodeTracedHook traced, NodeTraceHook trace) {
  g_traced = traced;
  g_trace = trace;
}

bool IsComNodeTraced(uint16_t node) {
  NodeTracedHook hook = g_traced.load();
  return hook && hook(node);
}

void TraceComNode(uint16_t node, bool received, const std::string& text) {
  NodeTraceHook hook = g_trace.load();
  if (hook && !text.empty() && IsComNodeTraced(node)) hook(node, received, text);
}

// ---- COM_Node ----

COM_Node::COM_Node(COMMS& node, uint16_t com) : owner(node), COM(com) {
  owner.ticksSincePoll = 0;
  if (owner.Protocol == PROTOCOL_MODBUS_TCP) {
    // A TCP node always has its client, so that its address is always saved
    // and a saved file reads back to the same node.
    SetTcpAddress("127.0.0.1:502");
  } else {
    port = AcquireSerialPort(com);
    if (port) port->ClearRx();
  }
}

COM_Node::~COM_Node() {
  owner.FreePages();
  if (port) port->Release();
  port = nullptr;
  tcp.reset();
}

bool COM_Node::PortOpen() const { return port && port->IsOpen(); }

bool COM_Node::ApplySerialSettings() {
  if (!port) return false;
  return port->Configure(Baudrate, Parity, DataBits, StopBits);
}

void COM_Node::SetTcpAddress(const std::string& address) {
  const size_t colon = address.rfind(':');
  int number = 502;
  if (colon != std::string::npos) {
    int value = 0;
    size_t i = colon + 1;
    for (; i < address.size() && address[i] >= '0' && address[i] <= '9' && value <= 65535; ++i)
      value = value * 10 + (address[i] - '0');
    if (i == address.size() && i > colon + 1 && value > 0 && value <= 65535) number = value;
  }
  // A fresh client: an open connection goes, and the new host is looked up.
  auto fresh = std::make_unique<ModbusTcpClient>();
  fresh->host = colon == std::string::npos ? address : address.substr(0, colon);
  fresh->port = number;
  tcp = std::move(fresh);
}

std::string COM_Node::TcpAddress() const {
  return tcp ? tcp->host + ":" + std::to_string(tcp->port) : std::string();
}

void COM_Node::SetCom(uint16_t com) {
  if (owner.Protocol == PROTOCOL_MODBUS_TCP) {
    COM = com;
    return;
  }
  if (port && com == COM) return;
  SerialCom* fresh = AcquireSerialPort(com);
  if (port) port->Release();
  port = fresh;
  COM = com;
  if (port) port->ClearRx();
}

void COM_Node::ShareSerialSettings() {
  if (!port) return;
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    COMMS* n = NodeTable[i];
    if (!n || n == &owner || !n->comNode) continue;
    COM_Node& other = *n->comNode;
    if (!other.port || other.COM != COM) continue;
    n->Protocol = owner.Protocol.load();
    other.Baudrate = Baudrate;
    other.Parity = Parity;
    other.StopBits = StopBits;
    other.DataBits = DataBits;
    other.FullDuplex = FullDuplex;
  }
}

void COM_Node::QueueRequest(uint8_t type, uint16_t index, int32_t value, uint16_t count) {
  // The Crestron side is only written through its own lines: a queued item
  // would never be sent and would only pile up.
  if (owner.Protocol == PROTOCOL_CRESTRON) return;
  const bool write = value != NO_VALUE;
  const uint8_t function = ModbusFunctionCode(type, write);
  if (function == 0) return;
  ListLockGuard lock;
  if (write) {
    // A queued write of the same output takes the new value; one equal to
    // the write in flight is already on its way.
    ModbusTxToken* queued = owner.FindQueued<ModbusTxToken>(
        [&](const ModbusTxToken& t) { return t.function == function && t.start == index; });
    if (queued) {
      queued->value = value;
      return;
    }
    const ModbusTxToken* sent = owner.InFlight<ModbusTxToken>();
    if (sent && sent->function == function && sent->start == index && sent->value == value) return;
  }
  auto* token = new ModbusTxToken;
  token->function = function;
  token->transaction = owner.sequence.fetch_add(1);
  token->node = owner.index;
  token->start = index;
  token->count = count;
  token->value = value;
  owner.PushRequest(token);
}

bool COM_Node::PortBusy() const {
  if (!port) return false;
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    const COMMS* n = NodeTable[i];
    if (!n || n == &owner || !n->comNode) continue;
    const COM_Node& other = *n->comNode;
    if (other.port && other.COM == COM && n->retries.load() > 0) return true;
  }
  return false;
}

COM_Node* COM_Node::FindByAddress(uint8_t address) {
  if (address == Addr) return this;
  if (FullDuplex) {
    const int highest = max_box;
    for (int i = 0; i <= highest; ++i) {
      COMMS* n = NodeTable[i];
      if (!n || !n->comNode) continue;
      COM_Node& other = *n->comNode;
      if (other.port && other.COM == COM && other.Addr == address) return &other;
    }
  }
  LogSystem("Unexpected address COM " + std::to_string(COM));
  return nullptr;
}

ModbusTxToken* COM_Node::Head() { return static_cast<ModbusTxToken*>(owner.QueueHead()); }

void COM_Node::QueuePolls() {
  ListLockGuard lock;
  for (const data_store* page = owner.pages; page; page = page->next) {
    if (ModbusFunctionCode(page->type, false) == 0) continue;
    int first = -1, last = -1;
    for (int i = 0; i < PAGE_PORTS; ++i) {
      if (PortAge(page->entries[i]) > 0) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first < 0) continue;
    // Ports past the node's port count are never asked for.
    if (!ValidPortIndex(page->base + first)) continue;
    if (!ValidPortIndex(page->base + last)) last = kModbusPorts - 1 - page->base;
    QueueRequest(page->type, static_cast<uint16_t>(page->base + first), NO_VALUE,
                 static_cast<uint16_t>(last - first + 1));
  }
}

void COM_Node::Poll() {
  Receive();
  if (owner.ticksSincePoll > owner.poll && (FullDuplex || !PortBusy())) {
    owner.ticksSincePoll = 0;
    if (!owner.QueueHead() || owner.ReadTurnDue()) QueuePolls();
    if (owner.QueueHead() && SendHead()) owner.ticksSincePoll = owner.poll - 3;
  }
  // An idle connection was looked at in the first pass already; in a tick
  // the replies are waited for together at its end.
  if (tcp && g_tcpTick) return;
  if (owner.retries.load() > 0) Receive();
}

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

void COM_Node::Receive() {
  const bool inFlight = owner.retries.load() > 0;
  if (port) {
    if (inFlight && port->InQueue() > 0) {
      if (owner.Protocol == PROTOCOL_MODBUS_RTU)
        ReceiveRtu();
      else if (owner.Protocol == PROTOCOL_MODBUS_ASCII)
        ReceiveAscii();
    }
  } else if (tcp) {
    ReceiveTcp(inFlight);
  }
  if (inFlight && owner.retries.load() == 0) owner.ticksSincePoll = 0;
}

bool COM_Node::SendHead() {
  ModbusTxToken* head = Head();
  if (!head) return false;
  const int tries = owner.retries.load() + 1;
  owner.retries = tries;
  if (tries == 2 || tries == 3) {
    LogSystem("Retransmission" + std::to_string(tries - 1) + ModbusNodeText(*this, Addr));
  } else if (tries >= 4) {
    LogSystem("Retries Exceeded" + ModbusNodeText(*this, Addr));
    NodeLedFault(owner.index);
    owner.PopQueue();
    owner.ticksSincePoll = 0;
    if (tcp) tcp->Close();
    head = Head();
    if (!head) return false;
    // The next request's first send counts as such, so that its reply is
    // taken and it too gets its retransmissions.
    owner.retries = 1;
  }

  uint16_t word;
  switch (head->function) {
    case 1: case 2: case 3: case 4: word = head->count; break;
    case 5: word = head->value != 0 ? 0xFF00 : 0x0000; break;
    case 6: word = static_cast<uint16_t>(head->value); break;
    default:
      LogSystem("Duff token deleted from TX queue" + ModbusNodeText(*this, Addr));
      owner.PopQueue();
      owner.ticksSincePoll = 0;
      return false;
  }
  const uint8_t pdu[6] = {Addr,
                          head->function,
                          static_cast<uint8_t>(head->start >> 8),
                          static_cast<uint8_t>(head->start),
                          static_cast<uint8_t>(word >> 8),
                          static_cast<uint8_t>(word)};
  const uint16_t node = owner.index;
  switch (owner.Protocol.load()) {
    case PROTOCOL_MODBUS_TCP: {
      if (!tcp) return false;
      uint8_t frame[12] = {static_cast<uint8_t>(head->transaction >> 8), static_cast<uint8_t>(head->transaction),
                           0, 0, 0, 6};
      std::memcpy(frame + 6, pdu, 6);
      if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(pdu, 6));
      // Bytes of a reply cut short are never joined with those of the reply
      // to this send, as the serial line is cleared before each send.
      tcp->DropIncompleteFrame();
      if (g_deferSends && tcp->connected && tcp->fd >= 0) {
        g_deferred.push_back(this);
        tcp->tx.append(reinterpret_cast<const char*>(frame), sizeof frame);
        tcp->NoteSent(head->transaction);
        break;
      }
      // A frame still waiting for the connection is replaced, not repeated.
      if (!tcp->connected) tcp->tx.clear();
      tcp->Send(frame, sizeof frame);
      if (tcp->Active()) tcp->NoteSent(head->transaction);  // sent, or waiting for this connection
      LogTcpError();
      break;
    }
    case PROTOCOL_MODBUS_RTU: {
      if (!port) return false;
      uint8_t frame[8];
      std::memcpy(frame, pdu, 6);
      const uint16_t crc = ModbusCrc16(pdu, 6);
      frame[6] = static_cast<uint8_t>(crc);
      frame[7] = static_cast<uint8_t>(crc >> 8);
      // Stale bytes would be taken for the reply; on a full-duplex line they
      // may be another node's reply still coming in, so they stay there.
      if (!FullDuplex || !PortBusy())
        port->Purge();
      else
        port->ClearRx();
      port->Write(frame, sizeof frame);
      ModbusTxByteCount += 8;
      if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(frame, 8));
      break;
    }
    case PROTOCOL_MODBUS_ASCII: {
      if (!port) return false;
      uint8_t bytes[7];
      std::memcpy(bytes, pdu, 6);
      bytes[6] = ModbusLrc(pdu, 6);
      const std::string text = ":" + HexText(bytes, 7);
      port->WriteText(text + "\r\n");
      ModbusTxByteCount += 17;
      if (IsComNodeTraced(node)) TraceComNode(node, false, text);
      NodeLedTransmit(node);
      break;
    }
    default:
      return false;
  }
  return true;
}

void COM_Node::ReceiveRtu() {
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    owner.ticksSincePoll = owner.poll - 2;
    ModbusRxByteCount += 1;
    if (!port->AppendRx(static_cast<uint8_t>(byte))) {
      port->Purge();
      return;
    }
    if (port->rxLength < 3) continue;
    const uint8_t function = port->rx[1];
    int expected;
    if (function & 0x80)
      expected = 5;
    else if (function >= 1 && function <= 4)
      expected = port->rx[2] + 5;
    else if (function == 5 || function == 6)
      expected = 8;
    else {
      port->Purge();
      return;
    }
    if (expected >= kMaxRtuSize) {
      LogSystem("Expected Length greater than MAX_RTU_SIZE COM " + std::to_string(COM));
      port->Purge();
      return;
    }
    if (port->rxLength < expected) continue;
    if (ModbusCrc16(port->rx, expected) != 0) {
      LogSystem("Checksum error COM " + std::to_string(COM));
    } else if (COM_Node* driver = FindByAddress(port->rx[0])) {
      driver->HandleReply(port->rx, expected - 2);
    }
    port->ClearRx();
    return;
  }
}

void COM_Node::ReceiveAscii() {
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    owner.ticksSincePoll = owner.poll - 2;
    ModbusRxByteCount += 1;
    const uint8_t c = static_cast<uint8_t>(byte & 0x7F);
    if (port->rxLength == 0 && c != ':') continue;
    port->AppendRx(c);
    if (port->rxLength > kMaxAsciiSize) {
      LogSystem("RX Overrun COM " + std::to_string(COM));
      port->ClearRx();
      return;
    }
    if (c != '\r') continue;
    if (port->rxLength <= 4) {
      port->ClearRx();  // too short to be a frame
      continue;
    }
    // ':' + pairs + CR
    const int digits = port->rxLength - 2;
    const int count = digits / 2;
    uint8_t bytes[kMaxAsciiSize / 2 + 1];
    bool good = (digits % 2) == 0;
    for (int i = 0; good && i < count; ++i) {
      const int value = HexByte(reinterpret_cast<const char*>(port->rx) + 1 + 2 * i);
      if (value < 0) good = false;
      bytes[i] = static_cast<uint8_t>(value);
    }
    good = good && count >= 2 && ModbusLrc(bytes, count - 1) == bytes[count - 1];
    if (good) {
      if (COM_Node* driver = FindByAddress(bytes[0])) driver->HandleReply(bytes, count - 1);
    } else {
      LogSystem("Checksum error COM " + std::to_string(COM));
      if (IsComNodeTraced(owner.index)) {
        const std::string text(reinterpret_cast<const char*>(port->rx), port->rxLength - 1);
        TraceComNode(owner.index, true, text + "  << Checksum error");
      }
    }
    port->ClearRx();
  }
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

bool COM_Node::HandleReply(const uint8_t* frame, int length) {
  const uint16_t node = owner.index;
  if (IsComNodeTraced(node)) {
    int extra = 0;
    if (owner.Protocol == PROTOCOL_MODBUS_RTU) extra = 2;
    if (owner.Protocol == PROTOCOL_MODBUS_ASCII) extra = 1;
    int shown = length + extra;
    if (shown > 40) shown = 40;
    TraceComNode(node, true, HexText(frame, shown));
  }
  ModbusTxToken* head = Head();
  if (owner.retries.load() <= 0 || !head) {
    LogSystem("Unsolicted/late response" + ModbusNodeText(*this, Addr));
    return false;
  }
  NodeLedReceive(node);
  const uint8_t function = length >= 2 ? frame[1] : 0;
  if ((function & 0x7F) != head->function) {
    LogSystem("Command/response sequencing Error" + ModbusNodeText(*this, Addr));
    NodeLedFault(node);
    return false;
  }
  if (function & 0x80) {
    const int code = length >= 3 ? frame[2] : 0;
    if (code == 5) {  // Acknowledge: the slave is still at work on it
      owner.ticksSincePoll = 0;
      return true;
    }
    LogSystem("Error " + ModbusExceptionText(code) + ModbusNodeText(*this, Addr));
    NodeLedFault(node);
    owner.PopQueue();
    owner.ticksSincePoll = 0;
    return true;
  }

  // A reply must answer this request: a read its byte count, a write its
  // address; values never go past the bytes received or the port count.
  bool matches = false;
  const int start = head->start;
  switch (function) {
    case 1:
    case 2: {
      const int bytes = length >= 3 ? frame[2] : -1;
      matches = bytes == (head->count + 7) / 8 && length >= 3 + bytes;
      if (!matches) break;
      const uint8_t type = function == 1 ? DIGITAL_OUT : DIGITAL_IN;
      int32_t values[256 * 8];
      int count = 0;
      for (; count < bytes * 8 && ValidPortIndex(start + count); ++count)
        values[count] = (frame[3 + count / 8] >> (count % 8)) & 1;
      StorePorts(node, type, static_cast<uint16_t>(start), values, count);
      break;
    }
    case 3:
    case 4: {
      const int bytes = length >= 3 ? frame[2] : -1;
      matches = bytes == head->count * 2 && length >= 3 + bytes;
      if (!matches) break;
      const uint8_t type = function == 3 ? ANALOGUE_OUT : ANALOGUE_IN;
      int32_t values[128];
      int count = 0;
      for (; count < head->count && ValidPortIndex(start + count); ++count)
        values[count] = (frame[3 + 2 * count] << 8) | frame[4 + 2 * count];
      StorePorts(node, type, static_cast<uint16_t>(start), values, count);
      break;
    }
    case 5:
    case 6: {
      matches = length >= 6 && ((frame[2] << 8) | frame[3]) == start;
      if (!matches) break;
      const int value = (frame[4] << 8) | frame[5];
      if (function == 5)
        StorePort(PortAddress{node, static_cast<uint16_t>(start), DIGITAL_OUT}, value == 0xFF00 ? 1 : 0, false);
      else
        StorePort(PortAddress{node, static_cast<uint16_t>(start), ANALOGUE_OUT}, value, false);
      break;
    }
    default:
      break;
  }
  if (!matches) {
    LogSystem("Command/response sequencing Error" + ModbusNodeText(*this, Addr));
    NodeLedFault(node);
    return false;
  }
  owner.PopQueue();
  owner.ticksSincePoll = 0;
  if (owner.QueueHead() && SendHead()) owner.ticksSincePoll = owner.poll - 3;
  return true;
}
