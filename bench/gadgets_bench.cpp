// The instrument step of one run-loop tick: GadgetsTick over 1000
// instruments on 100 pages, one page on show, reading live ports of 20
// Fieldhub nodes and QEL variables whose values move every few ticks. One in
// five instruments has an alarm sector (so it is updated off its page too),
// and every page holds a Graph, ten of them logging. Prints microseconds per
// tick; the tick must stay below 2 ms on one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"

namespace {

constexpr int kPages = 100;
constexpr int kPerPage = 10;
constexpr int kNodes = 20;
constexpr int kWarmTicks = 200;
constexpr int kTicks = 3000;

// The kinds of one page, a Graph among them.
const int kPageKinds[kPerPage] = {gkMeter270, gkHBar,  gkTankV,       gkValueInd, gkLabel,
                                  gkLED,      gkGraph, gkThermometer, gkVBar,     gkDGraphic};

}  // namespace

int main() {
  PinToOneCore();

  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;
  SetSystemLogPath("");

  for (int n = 0; n < kNodes; ++n) {
    CreateNode(uint16_t(n), 0, kProtocolFieldhub, nullptr);
    NodeLedReceive(uint16_t(n));
  }

  int made = 0;
  for (int page = 1; page <= kPages; ++page) {
    for (int i = 0; i < kPerPage; ++i, ++made) {
      Gadget* g = NewGadget(kPageKinds[i], page, i == 9 ? "gadgetpics\\pump00.gif" : "");
      if (made % 3 == 0) {
        g->port = PortAddress{0, uint16_t(made), QELVAR};
        g->range = ScaleRange{0, 1000, 0.0, 100.0};
      } else {
        g->port = PortAddress{uint16_t(made % kNodes), uint16_t(made % 16), ANALOGUE_IN};
        g->range = ScaleRange{0, 4095, 0.0, 5.0};
      }
      g->caption = "Low;Normal;High";
      if (made % 5 == 0) g->AlarmSec = 2;
      if (kPageKinds[i] == gkGraph) {
        g->NumPorts = 4;
        if (page <= 10) g->LogFile = "bench" + std::to_string(page) + ".clg";
      }
      g->DoAction(gaApply);
    }
  }

  CurrentPage = 1;
  AppStarted = true;
  std::vector<double> ticks;
  ticks.reserve(kTicks);
  for (int t = 0; t < kWarmTicks + kTicks; ++t) {
    // The nodes report new values every ten ticks; variables move too.
    if (t % 10 == 0) {
      for (int n = 0; n < kNodes; ++n) {
        NodeLedReceive(uint16_t(n));
        for (int p = 0; p < 16; ++p)
          StorePort(PortAddress{uint16_t(n), uint16_t(p), ANALOGUE_IN}, (t * 7 + n * 131 + p * 17) % 4096, true);
      }
      for (int v = 0; v < made; v += 3) SetQelVariable(v, (t + v) % 1000);
    }
    CurrentTime = ClockTime();
    const auto start = std::chrono::steady_clock::now();
    GadgetsTick();
    const auto end = std::chrono::steady_clock::now();
    if (t >= kWarmTicks) ticks.push_back(Microseconds(end - start));
  }

  const TickStats s = Statistics(ticks);
  std::printf("GadgetsTick: %d instruments on %d pages, page 1 on show, %d ticks\n", made, kPages, kTicks);
  std::printf("  mean %.1f us, median %.1f us, 99%% %.1f us, max %.1f us per tick (limit 2000 us)\n", s.mean, s.median,
              s.p99, s.max);

  AppStarted = false;
  DeleteAllGadgets();
  DeleteAllNodes();
  DeleteTree(folder, true);
  return s.mean < 2000.0 ? 0 : 1;
}
