// Shared set-up of the serial, Modbus and Crestron tests: serial ports
// emptied, byte counters cleared, the comms trace recorded with the tick it
// came in.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "node_fixture.h"
#include "nodes/com/com_node.h"
#include "nodes/serialcom.h"
#include "peers/peers.h"
#include "support/modbus_replies.h"
#include "base/config/options.h"
#include "base/system/clock.h"

struct TraceLine {
  int tick;
  uint16_t node;
  bool received;
  std::string text;
};

// What Value() gives for a port without a value.
constexpr int32_t kNoValue = NO_VALUE & ~STALE_FLAG;

inline std::vector<TraceLine> g_traces;
// Read by the trace hook, which SendCrestronValue calls on any thread.
inline std::atomic<int> g_tick{0};

inline bool TraceAll(uint16_t) { return true; }
inline std::mutex g_traceLock;  // SendCrestronValue traces from any thread
inline void RecordTrace(uint16_t node, bool received, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_traceLock);
  g_traces.push_back({g_tick.load(), node, received, text});
}

class ComTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    InitSerialPorts();
    ModbusTxByteCount = 0;
    ModbusRxByteCount = 0;
    g_traces.clear();
    g_tick = 0;
    ComTrace().traced = TraceAll;
    ComTrace().trace = RecordTrace;
    Options.UseVirtualFieldhubs = false;
    Options.LogTcpErrors = false;
  }
  void TearDown() override {
    ComTrace().traced = nullptr;
    ComTrace().trace = nullptr;
    Options.UseVirtualFieldhubs = false;
    Options.LogTcpErrors = false;
    NodeTest::TearDown();
    CloseSerialPorts();
  }

  // One tick of the node step, counted.
  static void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++g_tick;
      PollNodes();
    }
  }

  static COMMS* SerialNode(uint16_t number, uint16_t com, uint8_t protocol, uint8_t address, int poll = 3) {
    COMMS* n = CreateNode(number, com, protocol, nullptr);
    if (!n) return nullptr;
    n->poll = poll;
    COM_Node& c = *n->comNode;
    c.Addr = address;
    c.Baudrate = 38400;
    c.Parity = 'N';
    c.DataBits = 8;
    c.StopBits = 1;
    c.ApplySerialSettings();
    return n;
  }

  static COMMS* TcpNode(uint16_t number, const std::string& address, uint8_t unit, int poll = 3) {
    COMMS* n = CreateNode(number, 0, kProtocolModbusTcp, nullptr);
    if (!n) return nullptr;
    n->poll = poll;
    n->comNode->Addr = unit;
    n->comNode->SetTcpAddress(address);
    return n;
  }

  // Waits until the node's serial port holds n received bytes.
  static bool WaitInput(COMMS* n, int count, int timeoutMs = 3000) {
    const int64_t deadline = peers::NowMs() + timeoutMs;
    while (n->comNode->port->InQueue() < count) {
      if (peers::NowMs() > deadline) return false;
      peers::SleepMs(1);
    }
    return true;
  }

  static void AwaitReplyBytes() { AwaitModbusReplyBytes(); }

  // Ticks until the node has a request in flight (at most `limit` ticks).
  static bool TickUntilSent(COMMS* n, int limit = 20) {
    for (int i = 0; i < limit; ++i) {
      Tick();
      if (n->retries > 0) return true;
    }
    return false;
  }

  static std::string Hex(const std::string& bytes) {
    return HexText(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  static std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(HexByte(hex.c_str() + i));
    return out;
  }
  static int32_t Value(uint16_t node, uint16_t index, uint8_t type) {
    return ReadPort(PortAddress{node, index, type}, false) & ~STALE_FLAG;
  }
  static void Want(uint16_t node, uint16_t index, uint8_t type) { ReadPort(PortAddress{node, index, type}, true); }

  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const TraceLine& t : g_traces)
      if (!t.received) out.push_back(t.text);
    return out;
  }
};
