// The framing of a Modbus request and its reply on one transport: RTU
// (modbus_rtu.cpp), ASCII (modbus_ascii.cpp) and TCP (modbus_tcp.cpp). Each
// transport gives one row of this table; a node goes through the row of its
// protocol for every send and receive (COM_Node::Framing), so the rest of
// the node never asks which transport it is on.
#pragma once
#include <cstdint>

class COM_Node;
struct ModbusTxToken;

struct ModbusFraming {
  // Checksum bytes that follow a reply's PDU on the line; its trace shows them.
  int checksumLength;
  // Frames the head request's 6-byte PDU and sends it; false when nothing
  // went out.
  bool (COM_Node::*send)(const ModbusTxToken& head, const uint8_t* pdu);
  // Takes what has arrived; inFlight: a request awaits its reply.
  void (COM_Node::*receive)(bool inFlight);
  // Whether the node's step leaves the reply wait to the end of the tick's
  // pass (EndTcpTick); none: it never does.
  bool (*repliesAtTickEnd)();
};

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
