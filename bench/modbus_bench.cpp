// 100 Modbus TCP nodes polling one slave on loopback, with the run loop's
// 100 ms cadence: prints the node step's duration per tick (it must stay
// under 10 ms) and the poll rate each node achieved against the one
// configured.
//
//   bench_modbus [seconds] [--pymodbus] [--poll ticks]
//
// Each node is due when more than `poll` ticks have passed since its last
// reply, so the rate reached is about 10 / (poll + 1 or 2) a second.
//
// The slave is the libmodbus one built beside this program unless
// --pymodbus is given (then /usr/bin/python3 with python3-pymodbus).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "tests/peers/peers.h"

namespace {

constexpr int kNodes = 100;
constexpr int kRegisters = 10;  // holding registers 0..9 of every node

int g_replies[kNodes];

bool Traced(uint16_t) { return true; }
void Count(uint16_t node, bool received, const std::string&) {
  if (received && node < kNodes) ++g_replies[node];
}

// Processor time of this thread: the tick's own work, without the reply
// wait and without time lost to other programs on a busy machine.
double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  int poll = 5;
  bool pymodbus = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pymodbus") == 0) pymodbus = true;
    else if (std::strcmp(argv[i], "--poll") == 0 && i + 1 < argc) poll = std::max(3, std::atoi(argv[++i]));
    else seconds = std::max(1, std::atoi(argv[i]));
  }

  const std::string folder = TempProgramFolder();
  if (folder.empty()) return 2;

  peers::Process slave;
  std::vector<std::string> command;
  if (pymodbus) command = {"/usr/bin/python3", QEL_TEST_SOURCE_DIR "/tests/peers/pymodbus_peer.py", "--mode", "tcp"};
  else command = {QEL_BENCH_SLAVE, "tcp"};
  if (!slave.Start(command)) return 2;
  const std::string ready = slave.WaitFor("READY", 15000);
  if (ready.empty()) {
    std::fprintf(stderr, "slave did not start: %s\n", slave.output().c_str());
    return 2;
  }
  const std::string address = "127.0.0.1:" + std::to_string(std::atoi(ready.c_str() + ready.find("READY") + 6));

  ComTrace().traced = Traced;
  ComTrace().trace = Count;
  for (int n = 0; n < kNodes; ++n) {
    COMMS* node = CreateNode(static_cast<uint16_t>(n), 0, kProtocolModbusTcp, nullptr);
    node->poll = poll;
    node->ticksSincePoll = poll - n % poll;  // spread over the period, as a load does
    node->comNode->Addr = 1;
    node->comNode->SetTcpAddress(address);
  }

  const int ticks = seconds * 10;
  const int warm = 20;
  std::vector<double> durations, cpuTimes;
  auto next = std::chrono::steady_clock::now();
  for (int t = 0; t < warm + ticks; ++t) {
    if (t == warm) std::fill(std::begin(g_replies), std::end(g_replies), 0);
    for (int n = 0; n < kNodes; ++n)
      for (int r = 0; r < kRegisters; ++r)
        ReadPort(PortAddress{static_cast<uint16_t>(n), static_cast<uint16_t>(r), ANALOGUE_OUT}, true);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    PollNodes();
    const double cpu = ThreadCpuMs() - cpuStart;
    const auto end = std::chrono::steady_clock::now();
    if (t >= warm) {
      durations.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      cpuTimes.push_back(cpu);
    }
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }

  int good = 0;
  for (int n = 0; n < kNodes; ++n)
    if (ReadPort(PortAddress{static_cast<uint16_t>(n), 9, ANALOGUE_OUT}, false) == 1009) ++good;
  std::vector<double> rates;
  for (int n = 0; n < kNodes; ++n) rates.push_back(g_replies[n] / static_cast<double>(seconds));
  const double configured = 10.0 / poll;
  double sum = 0;
  for (double d : durations) sum += d;

  std::printf("slave: %s, %d nodes, %d s, poll %d ticks (%.2f polls/s configured)\n",
              pymodbus ? "pymodbus" : "libmodbus", kNodes, seconds, poll, configured);
  std::printf("tick (node step): mean %.3f ms, p50 %.3f, p99 %.3f, max %.3f ms  (limit 10 ms: %s)\n",
              sum / durations.size(), Percentile(durations, 0.5), Percentile(durations, 0.99),
              Percentile(durations, 1.0), Percentile(durations, 1.0) < 10.0 ? "ok" : "EXCEEDED");
  std::printf("tick processor time: p50 %.3f ms, p99 %.3f, max %.3f ms\n", Percentile(cpuTimes, 0.5),
              Percentile(cpuTimes, 0.99), Percentile(cpuTimes, 1.0));
  std::printf(
      "polls per node: min %.2f/s, mean %.2f/s, max %.2f/s (%.0f%% of configured)\n", Percentile(rates, 0.0),
      [&] {
        double s = 0;
        for (double r : rates) s += r;
        return s / rates.size();
      }(),
      Percentile(rates, 1.0), 100.0 * Percentile(rates, 0.5) / configured);
  std::printf("nodes holding the slave's values: %d of %d\n", good, kNodes);
  DeleteAllNodes();
  slave.Stop();
  DeleteTree(folder, true);
  return Percentile(durations, 1.0) < 10.0 ? 0 : 1;
}
