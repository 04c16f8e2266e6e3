// Loading a QEL file: 100 nodes (Modbus TCP, which ask for port-name
// sections that are never written), 1000 instruments on 100 pages and 500
// events. The file is saved once, then loaded several times; prints the
// milliseconds of each load beside the goal of 200 ms.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/sections.h"
#include "bench/bench_support.h"
#include "events/events.h"
#include "nodes/nodetable.h"
#include "pages/gadget.h"
#include "pages/gadgetlist.h"
#include "base/config.h"
#include "base/fileutil.h"
#include "base/logs.h"

namespace {

constexpr int kNodes = 100;
constexpr int kInstruments = 1000;
constexpr int kEvents = 500;
constexpr int kLoads = 5;
constexpr double kGoalMs = 200.0;

const int kKinds[] = {gkMeter270, gkHBar, gkTankV, gkValueInd, gkLabel, gkLED, gkGraph, gkThermometer, gkVBar, gkDial};

void MakeConfiguration() {
  for (int n = 0; n < kNodes; ++n) CreateNode(uint16_t(n), uint16_t(502 + n), PROTOCOL_MODBUS_TCP, nullptr);
  for (int i = 0; i < kInstruments; ++i) {
    Gadget* g = NewGadget(kKinds[i % 10], 1 + i / 10, "");
    g->port = PortAddress{uint16_t(i % kNodes), uint16_t(i % 16), ANALOGUE_IN};
    g->caption = "Instrument " + std::to_string(i);
  }
  for (int k = 0; k < kEvents; ++k) {
    Ev* e = new Ev(k);
    e->SetName("Event " + std::to_string(k));
  }
}

}  // namespace

int main() {
  PinToOneCore();
  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;
  SetSystemLogPath("");
  RegisterConfigSections();

  MakeConfiguration();
  QelFilePath = "configs\\bench.qel";
  if (!LoadSaveConfig(false)) return 2;
  const std::string saved = ReadWholeFile(AbsolutePath(QelFilePath));

  std::vector<double> ms;
  int instruments = 0;
  for (int run = 0; run < kLoads; ++run) {
    CloseConfig();
    QelFilePath = "configs\\bench.qel";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = LoadSaveConfig(true);
    const auto end = std::chrono::steady_clock::now();
    if (!ok) return 2;
    ms.push_back(Microseconds(end - start) / 1000.0);
    instruments = GadgetCount();
  }

  const TickStats s = Statistics(ms);
  std::printf("Load: %d nodes, %d instruments (%d loaded), %d events, %zu KB, %d loads\n", kNodes, kInstruments,
              instruments, kEvents, saved.size() / 1024, kLoads);
  std::printf("  median %.1f ms, max %.1f ms per load (goal under %.0f ms)\n", s.median, s.max, kGoalMs);

  CloseConfig();
  DeleteTree(folder, true);
  return s.median < kGoalMs ? 0 : 1;
}
