// Modbus RTU framing: the PDU and its CRC-16, low byte first; a reply's
// length follows from its function byte.
#include <cstring>
#include <string>

#include "base/logs.h"
#include "nodes/com/com_node.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

namespace {

constexpr int kMaxRtuSize = 260;

}  // namespace

uint16_t ModbusCrc16(const uint8_t* bytes, int count) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

const ModbusFraming COM_Node::kRtuFraming = {2, &COM_Node::SendRtu, &COM_Node::ReceiveRtu, nullptr};

bool COM_Node::SendRtu(const ModbusTxToken&, const uint8_t* pdu) {
  if (!port) return false;
  const uint16_t node = owner.index;
  uint8_t frame[8];
  std::memcpy(frame, pdu, 6);
  const uint16_t crc = ModbusCrc16(pdu, 6);
  frame[6] = static_cast<uint8_t>(crc);
  frame[7] = static_cast<uint8_t>(crc >> 8);
  // Stale bytes would be taken for the reply; on a full-duplex line they
  // may be another node's reply still coming in, so they stay there.
  if (!FullDuplex || !PortBusy()) port->Purge();
  else port->ClearRx();
  port->Write(frame, sizeof frame);
  ModbusTxByteCount += 8;
  if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(frame, 8));
  return true;
}

// Bytes waiting while a request is in flight are its reply, or another
// node's on a shared line.
void COM_Node::ReceiveRtu(bool inFlight) {
  if (!port || !inFlight || port->InQueue() <= 0) return;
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
    if (function & 0x80) expected = 5;
    else if (function >= 1 && function <= 4) expected = port->rx[2] + 5;
    else if (function == 5 || function == 6) expected = 8;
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
