/*
 * Carries traced frames from the driver threads to the comms monitor and builds the texts of the
 * raw data window. A frame enters through the installed hooks at TraceNodeMessage, which checks
 * the selection, formats one line, queues it under g_queueLock unless stopped and logs it if
 * asked. TakeMonitorLines empties that queue for the window. The atomics are read without the
 * lock; only the queue needs it.
 */
#include "nodes/monitor.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

#include "base/text/datetime.h"
#include "base/system/logs.h"
#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/scaling.h"

namespace {

std::atomic<int> g_selection{-1};
std::atomic<bool> g_stopped{false};
std::atomic<bool> g_logging{false};
std::mutex g_queueLock;
std::deque<MonitorLineItem> g_queue;  // guarded by g_queueLock

}  // namespace

void SetMonitorSelection(int selection) {
  // Stored before the queue is emptied, so that threads testing the selection from here on add
  // nothing more once the monitor has closed.
  g_selection = selection;
  if (selection < 0) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.clear();
  }
}
void SetMonitorStopped(bool stopped) { g_stopped = stopped; }
void SetMonitorLogging(bool log) { g_logging = log; }

bool IsNodeTraced(uint16_t node) {
  // Copied once, so both comparisons judge the same value even if the selection changes meanwhile.
  // Selection 5 traces node index 4; -1 fails both tests.
  const int s = g_selection;
  return s == 0 || (s > 0 && s == node + 1);
}

std::string MonitorLine(double time, uint16_t node, bool received, const std::string& text) {
  char number[16];
  std::snprintf(number, sizeof number, "N%02d: ", node + 1);
  return TimeText(time, true) + " " + number + (received ? "RX " : "TX ") + text;
}

void TraceNodeMessage(uint16_t node, bool received, const std::string& text) {
  if (text.empty() || !IsNodeTraced(node)) return;
  const std::string line = MonitorLine(LocalNow(), node, received, text);
  // Stopping and logging are independent: a stopped monitor still has its frames written to the
  // log.
  if (!g_stopped) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.push_back({line, received});
    while (g_queue.size() > kMonitorMaxLines) g_queue.pop_front();
  }
  if (g_logging) LogDebug(line);
}

void InstallMonitorTraceHooks() {
  ComTrace().traced = IsNodeTraced;
  ComTrace().trace = TraceNodeMessage;
  FhTrace().trace = TraceNodeMessage;
}

std::vector<MonitorLineItem> TakeMonitorLines() {
  std::lock_guard<std::mutex> lock(g_queueLock);
  // Moves the strings out while the lock is held; the deque still holds the emptied strings, hence
  // the clear.
  std::vector<MonitorLineItem> lines(std::make_move_iterator(g_queue.begin()), std::make_move_iterator(g_queue.end()));
  g_queue.clear();
  return lines;
}

bool RawDataButtonsFor(int protocol, RawDataButtons& out) {
  switch (protocol) {
    case kProtocolFieldhub: out = {{"Inputs", "Outputs", "Switches", "Binaries"}, false, true, true, true}; return true;
    case kProtocolModbusTcp:
    case kProtocolModbusRtu:
    case kProtocolModbusAscii:
      out = {{"Input Regs.", "Hold Regs.", "Coils", "Stat Regs."}, true, false, true, true};
      return true;
    case kProtocolCrestron: out = {{"Fans", "Knobs", "Stats", "Sensors"}, true, false, true, true}; return true;
    default: return false;
  }
}

std::string RawDataLabel(const PortAddress& address) {
  std::string label = std::to_string(address.index + 1);
  const std::string name = ReadPortName(address);
  if (!name.empty()) label += " (" + name + ")";
  return label;
}

std::string RawDataValue(const PortAddress& address, bool crestron, bool raw) {
  PortReading reading = ReadPortValue(address, false);
  if (reading.none) return std::string();
  // A value still held from before the node went quiet is shown as it is.
  reading.stale = false;
  const int32_t value = reading.value;
  if (crestron && address.type != QELVAR && address.type != NODE_VAR) {
    // Crestron values are tenths, so 215 on an analogue input gives "21.5 %". The degree sign is
    // written as UTF-8, and "C" is a separate literal because it would otherwise be read as
    // another digit of the hex escape.
    const char* suffix = address.type == ANALOGUE_IN                                  ? "%"
                         : address.type == ANALOGUE_OUT || address.type == DIGITAL_IN ? "\xC2\xB0"
                                                                                        "C"
                                                                                      : "";
    char text[64];
    std::snprintf(text, sizeof text, "%2.1f ", value * 0.1);
    return text + std::string(suffix);
  }
  if (crestron || raw) return std::to_string(value);
  return FormatPortValue(address, reading) + " " + PortUnits(address);
}
