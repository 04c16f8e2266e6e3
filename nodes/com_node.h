// The serial/TCP node driver: Modbus TCP, RTU and ASCII masters and the
// Crestron line protocol share its settings and port handling.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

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
};

// The connection settings of a ModBus-TCP node; it connects on first use.
struct ModbusTcpClient {
  std::string host;
  int port = 502;
  int fd = -1;
};

// Function code of a read or a write of a port type; 0 when there is none.
uint8_t ModbusFunctionCode(uint8_t type, bool write);

class COM_Node {
 public:
  COM_Node(COMMS& owner, uint16_t com);
  ~COM_Node();
  COM_Node(const COM_Node&) = delete;
  COM_Node& operator=(const COM_Node&) = delete;

  COMMS& owner;
  uint8_t Addr = 0;   // slave address (unit identifier on TCP)
  uint16_t COM = 0;   // a TCP node keeps the number it was made with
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
  // "host" or "host:port" (502 when none).
  void SetTcpAddress(const std::string& address);
  // "host:port" of the TCP client; empty without one.
  std::string TcpAddress() const;

  // Any thread: a read (value NO_VALUE) or a write of `count` ports.
  void QueueRequest(uint8_t type, uint16_t index, int32_t value, uint16_t count);
  bool PortBusy() const;

  // Per-tick steps, called by PollNodes.
  void Poll();
  void PollCrestron();
};
