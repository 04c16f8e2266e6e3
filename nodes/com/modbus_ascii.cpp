// Modbus ASCII framing: ':', the PDU and its LRC as upper-case hexadecimal
// pairs, CR LF.
#include <cstring>
#include <string>

#include "base/hex.h"
#include "base/logs.h"
#include "nodes/com/com_node.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

namespace {

constexpr int kMaxAsciiSize = 516;

}  // namespace

// The second character is not read after a bad first one: it may be the end.
int HexByte(const char* two) { return HexDigit(two[0]) < 0 ? -1 : HexPair(two[0], two[1]); }

uint8_t ModbusLrc(const uint8_t* bytes, int count) {
  uint8_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

const ModbusFraming COM_Node::kAsciiFraming = {1, &COM_Node::SendAscii, &COM_Node::ReceiveAscii, nullptr};

bool COM_Node::SendAscii(const ModbusTxToken&, const uint8_t* pdu) {
  if (!port) return false;
  const uint16_t node = owner.index;
  uint8_t bytes[7];
  std::memcpy(bytes, pdu, 6);
  bytes[6] = ModbusLrc(pdu, 6);
  const std::string text = ":" + HexText(bytes, 7);
  // As on RTU: stale bytes would be taken for the reply.
  if (!FullDuplex || !PortBusy()) port->Purge();
  else port->ClearRx();
  port->WriteText(text + "\r\n");
  ModbusTxByteCount += 17;
  if (IsComNodeTraced(node)) TraceComNode(node, false, text);
  NodeLedTransmit(node);
  return true;
}

void COM_Node::ReceiveAscii(bool inFlight) {
  if (!port || !inFlight || port->InQueue() <= 0) return;
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    owner.ticksSincePoll = owner.poll - 2;
    ModbusRxByteCount += 1;
    const uint8_t c = static_cast<uint8_t>(byte & 0x7F);
    if (port->rxLength == 0 && c != ':') continue;
    // A colon always starts a frame: what came before it was noise or a
    // frame cut short.
    if (c == ':') port->ClearRx();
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
