// The framing of a Modbus request and its reply on one transport: RTU
// (modbus_rtu.cpp), ASCII (modbus_ascii.cpp) and TCP (modbus_tcp.cpp). Each
// transport is one const object behind this interface; a node goes through
// the one of its protocol for every send and receive (COM_Node::Transport),
// so the rest of the node never asks which transport it is on.
#pragma once
#include <cstdint>

class COM_Node;
struct ModbusTxToken;

class ModbusTransport {
 public:
  constexpr ModbusTransport(int header, int checksum) : headerLength(header), checksumLength(checksum) {}
  ModbusTransport(const ModbusTransport&) = delete;
  ModbusTransport& operator=(const ModbusTransport&) = delete;

  // Bytes of a request frame before its PDU (the MBAP header on TCP).
  const int headerLength;
  // Checksum bytes that follow a reply's PDU on the line; its trace shows them.
  const int checksumLength;
  // Frames the head request and sends it on the node's line or connection;
  // false when nothing went out. The node writes the 6-byte PDU into the
  // frame after headerLength bytes, and the transport fills in what goes
  // around it, so the PDU is never copied.
  virtual bool Send(COM_Node& d, const ModbusTxToken& head, uint8_t* frame) const = 0;
  // Takes what has arrived for the node; inFlight: a request awaits its reply.
  virtual void Receive(COM_Node& d, bool inFlight) const = 0;
  // Whether the node's step leaves the reply wait to the end of the tick's
  // pass (EndTcpTick).
  virtual bool RepliesAtTickEnd() const { return false; }

 protected:
  ~ModbusTransport() = default;
};

// Room for a request frame on any transport: the MBAP header and the PDU.
constexpr int kModbusRequestRoom = 12;

// The transports, each defined beside its framing.
extern const ModbusTransport& kRtuTransport;
extern const ModbusTransport& kAsciiTransport;
extern const ModbusTransport& kTcpTransport;

uint16_t ModbusCrc16(const uint8_t* bytes, int count);
uint8_t ModbusLrc(const uint8_t* bytes, int count);
// The value of two hexadecimal characters, -1 when either is not one.
int HexByte(const char* two);

// The Modbus TCP part of PollNodes, around its pass over the nodes: first
// one poll over every connection tells which have bytes waiting (only those
// are read in the pass); last the reply wait, shared by every request the
// pass sent and bounded as a whole, again one poll over them all.
void BeginTcpTick();
void EndTcpTick();
