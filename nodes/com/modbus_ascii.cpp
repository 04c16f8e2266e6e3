// Modbus ASCII framing: ':', the PDU and its LRC as upper-case hexadecimal
// pairs, CR LF.
#include <string>

#include "base/text/hex.h"
#include "base/system/logs.h"
#include "nodes/com/com_node.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

namespace {

constexpr int kMaxAsciiSize = 516;

class AsciiTransport final : public ModbusTransport {
 public:
  constexpr AsciiTransport() : ModbusTransport(0, 1) {}
  bool Send(COM_Node& d, const ModbusTxToken& head, uint8_t* frame) const override;
  void Receive(COM_Node& d, bool inFlight) const override;
};

const AsciiTransport kAscii;

}  // namespace

const ModbusTransport& kAsciiTransport = kAscii;

// The second character is not read after a bad first one: it may be the end.
int HexByte(const char* two) { return HexDigit(two[0]) < 0 ? -1 : HexPair(two[0], two[1]); }

uint8_t ModbusLrc(const uint8_t* bytes, int count) {
  uint8_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

bool AsciiTransport::Send(COM_Node& d, const ModbusTxToken&, uint8_t* frame) const {
  SerialCom* port = d.port;
  if (!port) return false;
  const uint16_t node = d.owner.index;
  frame[6] = ModbusLrc(frame, 6);
  const std::string text = ":" + HexText(frame, 7);
  // As on RTU: stale bytes would be taken for the reply.
  if (!d.FullDuplex || !d.PortBusy()) port->Purge();
  else port->ClearRx();
  port->WriteText(text + "\r\n");
  ModbusTxByteCount += 17;
  if (IsComNodeTraced(node)) TraceComNode(node, false, text);
  NodeLedTransmit(node);
  return true;
}

void AsciiTransport::Receive(COM_Node& d, bool inFlight) const {
  SerialCom* port = d.port;
  if (!port || !inFlight || port->InQueue() <= 0) return;
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    d.owner.ticksSincePoll = d.owner.poll - 2;
    ModbusRxByteCount += 1;
    const uint8_t c = static_cast<uint8_t>(byte & 0x7F);
    if (port->rxLength == 0 && c != ':') continue;
    // A colon always starts a frame: what came before it was noise or a
    // frame cut short.
    if (c == ':') port->ClearRx();
    port->AppendRx(c);
    if (port->rxLength > kMaxAsciiSize) {
      LogSystem("RX Overrun COM " + std::to_string(d.COM));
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
    uint8_t bytes[kMaxAsciiSize / 2 + 1] = {};
    bool good = (digits % 2) == 0;
    for (int i = 0; good && i < count; ++i) {
      const int value = HexByte(reinterpret_cast<const char*>(port->rx) + 1 + 2 * ptrdiff_t{i});
      if (value < 0) good = false;
      bytes[i] = static_cast<uint8_t>(value);
    }
    good = good && count >= 2 && ModbusLrc(bytes, count - 1) == bytes[count - 1];
    if (good) {
      if (COM_Node* driver = d.FindByAddress(bytes[0])) driver->HandleReply(bytes, count - 1);
    } else {
      LogSystem("Checksum error COM " + std::to_string(d.COM));
      if (IsComNodeTraced(d.owner.index)) {
        const std::string text(reinterpret_cast<const char*>(port->rx), port->rxLength - 1);
        TraceComNode(d.owner.index, true, text + "  << Checksum error");
      }
    }
    port->ClearRx();
  }
}
