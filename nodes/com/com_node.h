// The serial/TCP node driver: Modbus TCP, RTU and ASCII masters and the
// Crestron line protocol share its settings and port handling. This file
// holds the Modbus node; each transport is an object of its own, with its
// framing, in modbus_rtu.cpp, modbus_ascii.cpp and modbus_tcp.cpp
// (ModbusTransport, modbus_framing.h), the TCP connection
// in modbus_tcp_client.cpp and the line protocol in crestron.cpp.
//
// Everything but QueueRequest and SendCrestronValue runs on the main thread
// inside the tick.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/text/hex.h"
#include "nodes/com/crestron.h"
#include "nodes/com/modbus_framing.h"
#include "nodes/com/modbus_tcp_client.h"
#include "nodes/nodetable.h"

class SerialCom;

// One queued Modbus request; value NO_VALUE for a read.
struct ModbusTxToken : NodeRequest {
  uint8_t function = 0;
  uint16_t transaction = 0;
  uint16_t node = 0;
  uint16_t start = 0;
  uint16_t count = 0;
  int32_t value = NO_VALUE;
  bool IsWrite() const override { return value != NO_VALUE; }
};

// Function code of a read or a write of a port type; 0 when there is none.
uint8_t ModbusFunctionCode(uint8_t type, bool write);

class COM_Node {
 public:
  COM_Node(COMMS& node, uint16_t com);
  ~COM_Node();
  COM_Node(const COM_Node&) = delete;
  COM_Node& operator=(const COM_Node&) = delete;

  COMMS& owner;
  uint8_t Addr = 0;  // slave address (unit identifier on TCP)
  uint16_t COM = 0;  // a TCP node keeps the number it was made with
  SerialCom* port = nullptr;
  std::unique_ptr<ModbusTcpClient> tcp;
  int32_t Baudrate = 0;
  int32_t Parity = 0;  // 'N', 'E', 'O'
  int32_t StopBits = 0;
  int32_t DataBits = 0;
  uint8_t FullDuplex = 0;

  bool HasSerialPort() const { return port != nullptr; }
  bool PortOpen() const;
  bool ApplySerialSettings();
  // "host" or "host:port" (502 when none); an open connection is closed.
  void SetTcpAddress(const std::string& address);
  // "host:port" of the TCP client; empty without one.
  std::string TcpAddress() const;
  // Moves a serial node to another COM number (its old port is released).
  void SetCom(uint16_t com);
  // Copies protocol and line settings to the other nodes on this COM port.
  void ShareSerialSettings();

  // Any thread: a read (value NO_VALUE) or a write of `count` ports.
  void QueueRequest(uint8_t type, uint16_t index, int32_t value, uint16_t count);
  bool PortBusy() const;
  COM_Node* FindByAddress(uint8_t address);

  // Per-tick steps, called by PollNodes.
  void Poll();
  void PollCrestron();

  bool SendHead();
  void Receive();
  // Bytes from the slave address on; length without the checksum, which
  // (RTU, ASCII) still follows in the buffer. True when the reply answered
  // the request in flight.
  bool HandleReply(const uint8_t* frame, int length);
  // One received line of exactly 10 characters.
  void HandleCrestronLine(const char* line);
  // The request at the head of the queue; none when it is empty.
  ModbusTxToken* Head();
  // The transport of the node's protocol; none for a Crestron node.
  const ModbusTransport* Transport() const;

 private:
  void QueuePolls();
};

// " Node %d (ModBus) COM %d Address 0x%02X" (node + 1).
std::string ModbusNodeText(const COM_Node& driver, uint8_t address);
// The text of a Modbus exception code.
std::string ModbusExceptionText(int code);

// The comms monitor's hooks, filled in once at start-up. Without them nothing
// is traced. Both are called on the main thread, and by SendCrestronValue on
// any thread.
struct ComTraceHooks {
  // Whether a node's frames are shown.
  std::function<bool(uint16_t node)> traced;
  // Where a frame text goes (received or sent).
  std::function<void(uint16_t node, bool received, const std::string& text)> trace;
};
ComTraceHooks& ComTrace();
// Whether the comms monitor shows a node, and a frame text for it (nothing
// without hooks, for an empty text or while the node is not shown).
bool IsComNodeTraced(uint16_t node);
void TraceComNode(uint16_t node, bool received, const std::string& text);
