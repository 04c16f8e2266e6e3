// What the benchmarks share: one core like the program's main thread, a
// private program folder, and the statistics of the per-tick times they
// sample.
#pragma once
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/files/fileutil.h"

inline void PinToOneCore() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
}

// A fresh program folder below /tmp, the path layer pointed at it; "" when
// none could be made. The bench removes it with DeleteTree(folder, true).
inline std::string TempProgramFolder() {
  char folder[] = "/tmp/qelbench-XXXXXX";
  if (!mkdtemp(folder)) return std::string();
  InitPaths(folder);
  return folder;
}

inline double Microseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct TickStats {
  double mean = 0, median = 0, p90 = 0, p99 = 0, max = 0;
};

// The samples must not be empty.
inline TickStats Statistics(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  double sum = 0;
  for (double s : samples) sum += s;
  TickStats t;
  t.mean = sum / double(samples.size());
  t.median = samples[samples.size() / 2];
  t.p90 = samples[samples.size() * 90 / 100];
  t.p99 = samples[samples.size() * 99 / 100];
  t.max = samples.back();
  return t;
}
