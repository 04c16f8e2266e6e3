// The event step of one run-loop tick: EvaluateAllEvents over 500 local
// events with 8 causes each on live node ports (4000 marked port reads),
// every logic and both band kinds, values moving every tick so that events
// change state and fire output effects. Prints microseconds per tick; the
// step must stay below 1 ms on one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "events/events.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"

namespace {

constexpr int kNodes = 10;
constexpr int kEvents = kLocalEvents;
// Ten nodes of 400 ports give 4000, one for each of 500 events times 8 causes; with fewer ports
// the modulo below would make causes share them.
constexpr int kPortsPerNode = 400;
constexpr int kWarmTicks = 200;
constexpr int kTicks = 3000;

}  // namespace

// Exits with 0 when the limit is met, 1 when it is missed and 2 when the program folder or a node
// could not be made.
int main() {
  PinToOneCore();

  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;
  InitEvents();
  CurrentTime = EncodeDateTime(2024, 5, 15, 12, 0, 0);

  for (int n = 0; n < kNodes; ++n) {
    COMMS* node = CreateNode(static_cast<uint16_t>(n), 0, kProtocolModbusTcp, nullptr);
    if (!node) return 2;
    // Nothing polls these nodes here, so the countdown starts far above the 3200 ticks of the run.
    node->aliveCountdown = 1 << 30;
    for (int i = 0; i < kPortsPerNode; ++i)
      StorePort(PortAddress{static_cast<uint16_t>(n), static_cast<uint16_t>(i), ANALOGUE_IN}, 0, true);
  }

  const uint8_t logics[] = {kLogicAnd, kLogicAnd, kLogicNand, kLogicOr, kLogicAnd, kLogicNor, kLogicAnd, kLogicOr};
  for (int k = 0; k < kEvents; ++k) {
    Ev& s = Scratch();
    s.Reset(k);
    s.name = "bench";
    s.enabled = 1;
    s.log = 0;
    for (int c = 0; c < kEventCauses; ++c) {
      EVCAUSE& cause = s.cause[c];
      // Consecutive causes fall on different nodes: event 3, cause 5 gives port 29, which is node
      // 9, index 2.
      const int port = (k * kEventCauses + c) % (kNodes * kPortsPerNode);
      cause.Logic = logics[c];
      cause.point =
          PortAddress{static_cast<uint16_t>(port % kNodes), static_cast<uint16_t>(port / kNodes), ANALOGUE_IN};
      cause.range = ScaleRange{0, 4095, 0.0, 5.0};
      cause.Clower = 2.0;
      cause.Cupper = 3.5;
      if (c % 2) {
        cause.Rlower = 2.0;  // single band
        cause.Rupper = 3.5;
      }
    }
    // Each event writes a variable of its own, 1 when it turns on and 0 when it turns off, so both
    // changes cost an output.
    s.effect[0].type = kEffectOutput;
    s.effect[0].point = PortAddress{0, static_cast<uint16_t>(k), QELVAR};
    s.effect[0].on_value = 1;
    s.effect[0].off_value = 0;
    s.effect[0].off_enabled = 1;
    CommitScratchEvent();
  }

  long long changes = 0;
  std::vector<double> samples;
  samples.reserve(kTicks);
  // A port's value climbs 97 a tick and wraps at 4096, about every 42 ticks; the node and index
  // offsets keep the ports out of step.
  for (int tick = 0; tick < kWarmTicks + kTicks; ++tick) {
    // Every port moves through the band and out of it again.
    for (int n = 0; n < kNodes; ++n)
      for (int i = 0; i < kPortsPerNode; ++i)
        StorePort(PortAddress{static_cast<uint16_t>(n), static_cast<uint16_t>(i), ANALOGUE_IN},
                  ((tick + i * 7 + n * 13) * 97) % 4096, false);
    // The time counts in days, so this is one 0.1 s tick.
    CurrentTime += 0.1 / 86400.0;
    int before = 0;
    // The states are summed outside the timed span, so that the reads don't count as evaluation.
    for (int k = 0; k < kEvents; ++k) before += EventTable[k]->state.load();
    const auto start = std::chrono::steady_clock::now();
    EvaluateAllEvents();
    const auto end = std::chrono::steady_clock::now();
    int after = 0;
    for (int k = 0; k < kEvents; ++k) after += EventTable[k]->state.load();
    // Only the net change shows: three events turning on while two turn off add 1, not 5. Warm
    // ticks count here too, though their times are not sampled.
    changes += std::abs(after - before);
    if (tick >= kWarmTicks) samples.push_back(Microseconds(end - start));
  }

  const TickStats t = Statistics(samples);
  std::printf("EvaluateAllEvents: %d events x %d causes on %d live ports\n", kEvents, kEventCauses,
              kNodes * kPortsPerNode);
  std::printf("us per tick: mean %.1f  median %.1f  p99 %.1f  max %.1f  (limit 1000)\n", t.mean, t.median, t.p99,
              t.max);
  std::printf("net state changes %lld\n", changes);

  DeleteAllEvents();
  FreeEvents();
  DeleteAllNodes();
  DeleteTree(folder, true);
  // The 99th percentile and maximum are printed but do not decide the result.
  const bool ok = t.mean < 1000.0 && t.median < 1000.0;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
