#include "nodes/com/com_node.h"

#include <cstdio>
#include <cstring>

#include "nodes/serialcom.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/nodetable.h"

namespace {

constexpr int kModbusPorts = 32767;  // ports per type of a Modbus node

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

ComTraceHooks& ComTrace() {
  static ComTraceHooks hooks;
  return hooks;
}

bool IsComNodeTraced(uint16_t node) {
  const auto& hook = ComTrace().traced;
  return hook && hook(node);
}

void TraceComNode(uint16_t node, bool received, const std::string& text) {
  const auto& hook = ComTrace().trace;
  if (hook && !text.empty() && IsComNodeTraced(node)) hook(node, received, text);
}

// ---- COM_Node ----

COM_Node::COM_Node(COMMS& node, uint16_t com) : owner(node), COM(com) {
  owner.ticksSincePoll = 0;
  if (owner.Protocol == kProtocolModbusTcp) {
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

std::string COM_Node::TcpAddress() const { return tcp ? tcp->host + ":" + std::to_string(tcp->port) : std::string(); }

void COM_Node::SetCom(uint16_t com) {
  // The web server's node page reads the number under ListLock on its own
  // threads.
  if (owner.Protocol == kProtocolModbusTcp) {
    ListLockGuard lock;
    COM = com;
    return;
  }
  if (port && com == COM) return;
  SerialCom* fresh = AcquireSerialPort(com);
  if (port) port->Release();
  port = fresh;
  {
    ListLockGuard lock;
    COM = com;
  }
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
  if (owner.Protocol == kProtocolCrestron) return;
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

const ModbusTransport* COM_Node::Transport() const {
  switch (owner.Protocol.load()) {
    case kProtocolModbusTcp: return &kTcpTransport;
    case kProtocolModbusRtu: return &kRtuTransport;
    case kProtocolModbusAscii: return &kAsciiTransport;
    default: return nullptr;  // a Crestron node frames its own lines
  }
}

ModbusTxToken* COM_Node::Head() { return static_cast<ModbusTxToken*>(owner.QueueHead()); }

void COM_Node::QueuePolls() {
  ListLockGuard lock;
  for (const data_store* page = owner.pages; page; page = page->next) {
    if (ModbusFunctionCode(page->type, false) == 0) continue;
    int first = -1, last = -1;
    for (int i = 0; i < kPagePorts; ++i) {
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
  if (tcp && tcp->hold.ticks > 0) --tcp->hold.ticks;
  if (owner.ticksSincePoll > owner.poll && (FullDuplex || !PortBusy())) {
    owner.ticksSincePoll = 0;
    if (!owner.QueueHead() || owner.ReadTurnDue()) QueuePolls();
    if (owner.QueueHead() && SendHead()) owner.ticksSincePoll = owner.poll - 3;
  }
  // An idle connection was looked at in the first pass already; in a tick
  // the replies are waited for together at its end.
  const ModbusTransport* transport = Transport();
  if (transport && transport->RepliesAtTickEnd()) return;
  if (owner.retries.load() > 0) Receive();
}

void COM_Node::Receive() {
  const bool inFlight = owner.retries.load() > 0;
  if (const ModbusTransport* transport = Transport()) transport->Receive(*this, inFlight);
  if (inFlight && owner.retries.load() == 0) owner.ticksSincePoll = 0;
}

bool COM_Node::SendHead() {
  ModbusTxToken* head = Head();
  if (!head) return false;
  if (tcp && owner.retries.load() == 0 && tcp->Holds(head->function, head->count)) return false;
  const int tries = owner.retries.load() + 1;
  owner.retries = tries;
  if (tries == 2 || tries == 3) {
    LogSystem("Retransmission" + std::to_string(tries - 1) + ModbusNodeText(*this, Addr));
  } else if (tries >= 4) {
    LogSystem("Retries Exceeded" + ModbusNodeText(*this, Addr));
    NodeContactLost(owner.index);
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
    case 1:
    case 2:
    case 3:
    case 4: word = head->count; break;
    case 5: word = head->value != 0 ? 0xFF00 : 0x0000; break;
    case 6: word = static_cast<uint16_t>(head->value); break;
    default:
      LogSystem("Duff token deleted from TX queue" + ModbusNodeText(*this, Addr));
      owner.PopQueue();
      owner.ticksSincePoll = 0;
      return false;
  }
  const ModbusTransport* transport = Transport();
  if (!transport) return false;
  uint8_t frame[kModbusRequestRoom];
  uint8_t* pdu = frame + transport->headerLength;
  pdu[0] = Addr;
  pdu[1] = head->function;
  pdu[2] = static_cast<uint8_t>(head->start >> 8);
  pdu[3] = static_cast<uint8_t>(head->start);
  pdu[4] = static_cast<uint8_t>(word >> 8);
  pdu[5] = static_cast<uint8_t>(word);
  return transport->Send(*this, *head, frame);
}

bool COM_Node::HandleReply(const uint8_t* frame, int length) {
  const uint16_t node = owner.index;
  if (IsComNodeTraced(node)) {
    const ModbusTransport* transport = Transport();
    int shown = length + (transport ? transport->checksumLength : 0);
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
      // Only the bits asked for: the padding of the last byte is no value
      // of the ports after them.
      int32_t values[256 * 8];
      int count = 0;
      for (; count < head->count && ValidPortIndex(start + count); ++count)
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
      else StorePort(PortAddress{node, static_cast<uint16_t>(start), ANALOGUE_OUT}, value, false);
      break;
    }
    default: break;
  }
  if (!matches) {
    LogSystem("Command/response sequencing Error" + ModbusNodeText(*this, Addr));
    NodeLedFault(node);
    return false;
  }
  const int sends = owner.retries.load();
  if (tcp && sends > 1) tcp->HoldAfterResentReply(head->function, head->count);
  owner.PopQueue();
  owner.ticksSincePoll = 0;
  // A serial line has no transaction identifiers: the slave's answer to
  // another send of this request could come yet and be taken for the next
  // one. That waits for its turn, and the line is cleared before it goes.
  if (port && sends > 1) return true;
  if (owner.QueueHead() && SendHead()) owner.ticksSincePoll = owner.poll - 3;
  return true;
}
