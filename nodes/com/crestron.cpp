/*
 * Exchanges text lines of ten characters and a carriage return with a Crestron controller over a
 * serial port. The poll gathers incoming bytes in the port's receive buffer and hands a complete
 * line to the parser, which stores its value in tenths in one of the node's ports. With virtual
 * field hubs on, the poll also makes up input. Outgoing values are stored first, then written to
 * the first Crestron node whose port can be acquired.
 */
#include "nodes/com/crestron.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "base/text/datetime.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

namespace {

constexpr double kCrestronAssemblyDays = 10.0 / 86400.0;

std::atomic<int> g_crestronId{0};

}  // namespace

int CrestronSimulatedId() { return g_crestronId.load(); }

void COM_Node::PollCrestron() {
  if (!port) return;
  int byte;
  while ((byte = port->ReadByte()) >= 0) {
    // An empty buffer means a new line begins, so the assembly timeout below counts from here.
    if (port->rxLength == 0) {
      port->rxStart = CurrentTime;
      port->ClearRx();
    }
    if (byte == '\n') continue;
    if (byte == '\r') {
      if (port->rxLength == 10) {
        const std::string line(reinterpret_cast<const char*>(port->rx), 10);
        TraceComNode(owner.index, true, line);
        HandleCrestronLine(line.c_str());
      }
      port->ClearRx();
      continue;
    }
    port->AppendRx(static_cast<uint8_t>(byte));
    // An eleventh character drops everything gathered; the rest of that overlong line is then
    // gathered as a new one.
    if (port->rxLength > 10) {
      LogSystem("Crestron RX Buffer Overrun");
      port->ClearRx();
    }
  }
  if (port->rxLength > 0 && CurrentTime - port->rxStart > kCrestronAssemblyDays) {
    LogSystem("Crestron RX Assembly timeout");
    port->ClearRx();
  }
  if (owner.ticksSincePoll > owner.poll) {
    owner.ticksSincePoll = 0;
    if (Options.UseVirtualFieldhubs.load()) {
      int id = g_crestronId.load();
      // Runs from 1 to 26 and back to 1: 25 still steps to 26, which then fails the range test.
      id = (id < 1 || id > 25) ? 1 : id + 1;
      g_crestronId = id;
      static std::minstd_rand random(12345);
      const int r1 = static_cast<int>(random() % 100);
      const int r2 = static_cast<int>(random() % 100);
      char text[96];
      std::snprintf(text, sizeof text, "KNOB%02d%2.1f\rFANS%02d%2.1f\rSTAT%02d%2.1f\r", id, 15.5 + r1 / 100.0, id,
                    49.5 + r2 / 100.0, id, 1.0);
      port->PushBack(text);
    }
  }
}

// Reads up to line[9], so the caller must pass at least ten characters; a line of another format
// is dropped without a log entry.
void COM_Node::HandleCrestronLine(const char* line) {
  NodeLedReceive(owner.index);
  // Identifier, two digits, '.' and one digit: signs and blanks are not numbers here.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(line[4]) || !digit(line[5]) || !digit(line[6]) || !digit(line[7]) || line[8] != '.' || !digit(line[9]))
    return;
  const int id = (line[4] - '0') * 10 + (line[5] - '0');
  const int whole = (line[6] - '0') * 10 + (line[7] - '0');
  const int tenth = line[9] - '0';
  if (id <= 0) return;
  uint8_t type;
  if (std::strncmp(line, "KNOB", 4) == 0) type = ANALOGUE_OUT;
  else if (std::strncmp(line, "FANS", 4) == 0) type = ANALOGUE_IN;
  else if (std::strncmp(line, "STAT", 4) == 0) type = DIGITAL_OUT;
  else return;
  // Identifiers count from 1 and ports from 0: KNOB0315.5 stores 155 in port 2.
  StorePort(PortAddress{owner.index, static_cast<uint16_t>(id - 1), type}, whole * 10 + tenth, true);
}

bool SendCrestronValue(int id, float value, bool knob) {
  if (id >= 100 || id < 0) return false;
  double v = value;
  if (!(v >= 0)) v = 0;  // negative and not a number
  if (v > 99.9) v = 99.9;
  // Tenths are cut, but a float just below its decimal text (0.7 is held
  // as 0.6999...) still gives the digit it was written with.
  const int tenths = static_cast<int>(v * 10 + 1e-4);
  SerialCom* port = nullptr;
  uint16_t node = 0;
  {
    ListLockGuard lock;  // the node cannot go while it is looked up
    const int highest = max_box;
    for (int i = 0; i <= highest && !port; ++i) {
      COMMS* n = NodeTable[i];
      if (!n || !n->comNode || n->Protocol != kProtocolCrestron || !n->comNode->port) continue;
      node = static_cast<uint16_t>(i);
      port = AcquireSerialPort(n->comNode->COM);
    }
    if (!port) return false;
    // Stored before the write, so the new value stays even when sending fails.
    StorePort(PortAddress{node, static_cast<uint16_t>(id), knob ? ANALOGUE_OUT : DIGITAL_OUT}, tenths, true);
  }
  char line[32];
  std::snprintf(line, sizeof line, "%s%02d%02d.%1d", knob ? "KNOB" : "SNSR", id, tenths / 10, tenths % 10);
  TraceComNode(node, false, line);
  const bool ok = port->WriteText(std::string(line) + "\r");
  // The port is used after the list lock is gone, so the hold from AcquireSerialPort must last
  // until the write is done.
  port->Release();
  return ok;
}
