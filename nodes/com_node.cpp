#include "nodes/com_node.h"

#include <unistd.h>

#include "shell/locks.h"

uint8_t ModbusFunctionCode(uint8_t type, bool write) {
  switch (type) {
    case ANALOGUE_IN: return write ? 0 : 4;
    case ANALOGUE_OUT: return write ? 6 : 3;
    case DIGITAL_OUT: return write ? 5 : 1;
    case DIGITAL_IN: return write ? 0 : 2;
    default: return 0;
  }
}

COM_Node::COM_Node(COMMS& node, uint16_t com) : owner(node), COM(com) {
  owner.ticksSincePoll = 0;
  // A TCP node always has its client, so that its address is always saved
  // and a saved file reads back to the same node.
  if (owner.Protocol == PROTOCOL_MODBUS_TCP) SetTcpAddress("127.0.0.1:502");
}

COM_Node::~COM_Node() {
  if (tcp && tcp->fd >= 0) close(tcp->fd);
}

bool COM_Node::PortOpen() const { return false; }

bool COM_Node::ApplySerialSettings() { return false; }

void COM_Node::SetTcpAddress(const std::string& address) {
  if (!tcp) tcp = std::make_unique<ModbusTcpClient>();
  const size_t colon = address.rfind(':');
  tcp->host = colon == std::string::npos ? address : address.substr(0, colon);
  tcp->port = 502;
  if (colon != std::string::npos) {
    int port = 0;
    size_t i = colon + 1;
    for (; i < address.size() && address[i] >= '0' && address[i] <= '9' && port <= 65535; ++i)
      port = port * 10 + (address[i] - '0');
    if (i == address.size() && i > colon + 1 && port > 0 && port <= 65535) tcp->port = port;
  }
}

std::string COM_Node::TcpAddress() const {
  return tcp ? tcp->host + ":" + std::to_string(tcp->port) : std::string();
}

void COM_Node::QueueRequest(uint8_t type, uint16_t index, int32_t value, uint16_t count) {
  const bool write = value != NO_VALUE;
  const uint8_t function = ModbusFunctionCode(type, write);
  if (function == 0) return;
  ListLockGuard lock;
  if (write) {
    if (QueueItem* tail = owner.txQueue.tail) {
      QueueItem* head = tail->link;
      QueueItem* item = head;
      do {
        auto* token = static_cast<ModbusTxToken*>(item);
        const bool inFlight = item == head && owner.retries.load() > 0;
        if (!inFlight && token->function == function && token->start == index) {
          token->value = value;
          return;
        }
        item = item->link;
      } while (item != head);
    }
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

void COM_Node::Poll() {}

void COM_Node::PollCrestron() {}
