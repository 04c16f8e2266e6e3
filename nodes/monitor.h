// The state behind the raw data and comms monitor windows that the drivers
// and other threads reach: which nodes are traced, the queue of monitor
// lines, and the texts the raw data window shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nodes/ports.h"

void ResetViewDataList();

// ---- comms monitor ----

// Selection of the open monitor: -1 none open, 0 all nodes, else node + 1.
void SetMonitorSelection(int selection);
void SetMonitorStopped(bool stopped);
void SetMonitorLogging(bool log);
// The monitor exists and shows all nodes or this one. Any thread.
bool IsNodeTraced(uint16_t node);
// "%s N%02d: %s %s": time of day with milliseconds and a blank, node + 1,
// "RX" or "TX", the frame text.
std::string MonitorLine(double time, uint16_t node, bool received, const std::string& text);
// Any thread: a traced frame queued for the monitor while it runs, and
// written to the debug log while Log is ticked.
void TraceNodeMessage(uint16_t node, bool received, const std::string& text);
// Installs the two functions above as the drivers' trace hooks.
void InstallMonitorTraceHooks();

struct MonitorLineItem {
  std::string text;
  bool received = false;
};
// Main thread: the queued lines, oldest first; the queue is then empty.
// Never more than the screen keeps: older lines are dropped.
std::vector<MonitorLineItem> TakeMonitorLines();
constexpr size_t kMonitorMaxLines = 10000;

// ---- raw data window ----

// Captions of the first four type buttons by protocol, and which of
// Binaries, States, Internal and QEL Var are enabled; false for K8055
// (left as they are).
struct RawDataButtons {
  const char* captions[4];
  bool binaries, states, internal, qelVar;
};
bool RawDataButtonsFor(int protocol, RawDataButtons& out);
// The label of an edit: i + 1, with " (" name ")" when the port has a name.
std::string RawDataLabel(const PortAddress& address);
// The value text of a port without marking it; empty for no value.
std::string RawDataValue(const PortAddress& address, bool crestron, bool raw);
