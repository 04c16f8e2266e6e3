// Loading the full-scale QEL file (tools/fullscale.h): 100 Modbus TCP nodes
// (which ask for port-name sections that are never written), 1000
// instruments on 20 pages and 500 events of 8 causes. The file is saved
// once, then loaded several times; prints the milliseconds of each load
// beside the goal of 200 ms.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/sections.h"
#include "bench/bench_support.h"
#include "pages/instruments/gadgetlist.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "tools/fullscale.h"

constexpr int kLoads = 5;
constexpr double kGoalMs = 200.0;

int main() {
  PinToOneCore();
  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;
  SetSystemLogPath("");
  RegisterConfigSections();

  MakeFullScale({});
  QelFilePath = "configs\\bench.qel";
  if (!LoadSaveConfig(Direction::Save)) return 2;
  const std::string saved = ReadWholeFile(AbsolutePath(QelFilePath));

  std::vector<double> ms;
  int instruments = 0;
  for (int run = 0; run < kLoads; ++run) {
    CloseConfig();
    QelFilePath = "configs\\bench.qel";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = LoadSaveConfig(Direction::Load);
    const auto end = std::chrono::steady_clock::now();
    if (!ok) return 2;
    ms.push_back(Microseconds(end - start) / 1000.0);
    instruments = GadgetCount();
  }

  const TickStats s = Statistics(ms);
  std::printf("Load: %d nodes, %d instruments (%d loaded), %d events, %zu KB, %d loads\n", kFullScaleNodes,
              kFullScaleInstruments, instruments, kFullScaleEvents, saved.size() / 1024, kLoads);
  std::printf("  median %.1f ms, max %.1f ms per load (goal under %.0f ms)\n", s.median, s.max, kGoalMs);

  CloseConfig();
  DeleteTree(folder, true);
  return s.median < kGoalMs ? 0 : 1;
}
