// The node step of one run-loop tick plus the port reads of a busy page set:
// PollNodes and 10000 marked ReadPort calls per tick over 100 nodes of every
// protocol whose cache pages are all in use. Prints microseconds per tick;
// the tick must stay below 1 ms on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"

namespace {

constexpr int kNodes = 100;
constexpr int kReadsPerTick = 10000;
constexpr int kWarmTicks = 200;
constexpr int kTicks = 3000;
constexpr int kModbusPortsPerType = 3 * kPagePorts;  // three pages per type

const uint8_t kProtocols[] = {kProtocolFieldhub,  kProtocolK8055,       kProtocolModbusTcp,
                              kProtocolModbusRtu, kProtocolModbusAscii, kProtocolCrestron};

}  // namespace

int main() {
  PinToOneCore();

  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;

  std::vector<PortAddress> ports;
  for (int n = 0; n < kNodes; ++n) {
    const uint8_t protocol = kProtocols[n % 6];
    COMMS* node = CreateNode(static_cast<uint16_t>(n), 1, protocol, nullptr);
    if (!node) return 2;
    node->poll = 30;
    NodeLedReceive(static_cast<uint16_t>(n));
    node->aliveCountdown = 1 << 30;  // no driver answers here; keep it alive
    for (uint8_t type = ANALOGUE_IN; type <= NODE_VAR; ++type) {
      const PortAddress probe{static_cast<uint16_t>(n), 0, type};
      const int count = std::min(PortCount(probe), kModbusPortsPerType);
      for (int i = 0; i < count; ++i) {
        const PortAddress a{static_cast<uint16_t>(n), static_cast<uint16_t>(i), type};
        StorePort(a, i, true);
        ports.push_back(a);
      }
    }
  }
  int pages = 0;
  for (int n = 0; n < kNodes; ++n) pages += NodeTable[n]->PageCount();

  size_t next = 0;
  long long checksum = 0;
  std::vector<double> samples;
  samples.reserve(kTicks);
  for (int tick = 0; tick < kWarmTicks + kTicks; ++tick) {
    const auto start = std::chrono::steady_clock::now();
    PollNodes();
    for (int r = 0; r < kReadsPerTick; ++r) {
      checksum += ReadPort(ports[next], true);
      if (++next == ports.size()) next = 0;
    }
    const auto end = std::chrono::steady_clock::now();
    if (tick >= kWarmTicks) samples.push_back(Microseconds(end - start));
  }
  int pagesAfter = 0;
  for (int n = 0; n < kNodes; ++n) pagesAfter += NodeTable[n]->PageCount();

  const TickStats t = Statistics(samples);
  std::printf("PollNodes + %d ReadPort per tick, %d nodes, %zu ports, %d pages (%d after)\n", kReadsPerTick, kNodes,
              ports.size(), pages, pagesAfter);
  std::printf("us per tick: mean %.1f  median %.1f  p99 %.1f  max %.1f  (limit 1000)\n", t.mean, t.median, t.p99,
              t.max);
  std::printf("checksum %lld\n", checksum);

  DeleteAllNodes();
  DeleteTree(folder, true);
  const bool ok = t.mean < 1000.0 && t.median < 1000.0;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
