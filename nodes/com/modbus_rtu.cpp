// Modbus RTU framing: the PDU and its CRC-16, low byte first; a reply's
// length follows from its function byte.
#include <cstring>
#include <string>

#include "base/system/logs.h"
#include "nodes/com/com_node.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

namespace {

constexpr int kMaxRtuSize = 260;

// The length of the reply frame starting at f (3 bytes at least there): 0
// for an unknown function.
int RtuFrameLength(const uint8_t* f) {
  const uint8_t function = f[1];
  if (function & 0x80) return 5;
  if (function >= 1 && function <= 4) return f[2] + 5;
  if (function == 5 || function == 6) return 8;
  return 0;
}

class RtuTransport final : public ModbusTransport {
 public:
  constexpr RtuTransport() : ModbusTransport(0, 2) {}
  bool Send(COM_Node& d, const ModbusTxToken& head, uint8_t* frame) const override;
  void Receive(COM_Node& d, bool inFlight) const override;
};

const RtuTransport kRtu;

}  // namespace

const ModbusTransport& kRtuTransport = kRtu;

uint16_t ModbusCrc16(const uint8_t* bytes, int count) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

bool RtuTransport::Send(COM_Node& d, const ModbusTxToken&, uint8_t* frame) const {
  SerialCom* port = d.port;
  if (!port) return false;
  const uint16_t node = d.owner.index;
  const uint16_t crc = ModbusCrc16(frame, 6);
  frame[6] = static_cast<uint8_t>(crc);
  frame[7] = static_cast<uint8_t>(crc >> 8);
  // Stale bytes would be taken for the reply; on a full-duplex line they
  // may be another node's reply still coming in, so they stay there.
  if (!d.FullDuplex || !d.PortBusy()) port->Purge();
  else port->ClearRx();
  port->Write(frame, 8);
  ModbusTxByteCount += 8;
  if (IsComNodeTraced(node)) TraceComNode(node, false, HexText(frame, 8));
  return true;
}

// Bytes waiting while a request is in flight are its reply, or another
// node's on a shared line. Noise before a reply is passed over byte by byte:
// a frame is taken from wherever its checksum holds.
void RtuTransport::Receive(COM_Node& d, bool inFlight) const {
  SerialCom* port = d.port;
  if (!port || !inFlight || port->InQueue() <= 0) return;
  bool told = false;  // one log line for the noise of a tick
  auto complain = [&](const std::string& text) {
    if (!told) LogSystem(text + std::to_string(d.COM));
    told = true;
  };
  // Drops the first byte of the assembly: the frame cannot start there.
  auto slide = [&] {
    std::memmove(port->rx, port->rx + 1, static_cast<size_t>(port->rxLength - 1));
    port->rxLength -= 1;
  };
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    d.owner.ticksSincePoll = d.owner.poll - 2;
    ModbusRxByteCount += 1;
    if (!port->AppendRx(static_cast<uint8_t>(byte))) {
      port->Purge();
      return;
    }
    while (port->rxLength >= 3) {
      const int expected = RtuFrameLength(port->rx);
      if (expected == 0) {
        slide();
        continue;
      }
      if (expected >= kMaxRtuSize) {
        complain("Expected Length greater than MAX_RTU_SIZE COM ");
        slide();
        continue;
      }
      int at = 0;
      if (port->rxLength < expected) {
        // The frame from the first byte is still coming, as far as its
        // length goes; one from a later byte that ends here may be whole.
        for (at = 1; at + 3 <= port->rxLength; ++at) {
          const int length = RtuFrameLength(port->rx + at);
          if (length > 0 && at + length == port->rxLength && ModbusCrc16(port->rx + at, length) == 0) break;
        }
        if (at + 3 > port->rxLength) break;
      } else if (ModbusCrc16(port->rx, expected) != 0) {
        complain("Checksum error COM ");
        slide();
        continue;
      }
      const int length = at > 0 ? port->rxLength - at : expected;
      if (COM_Node* driver = d.FindByAddress(port->rx[at])) driver->HandleReply(port->rx + at, length - 2);
      port->ClearRx();
      return;
    }
  }
}
