/*
 * Measures intervals on a steady clock, which wall-clock changes cannot move, and uptime from
 * StandardTime.
 */
#include "base/system/clock.h"

#include <chrono>

#include "base/text/datetime.h"

double StartTime = 0;

int64_t MicroSeconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t ElapsedMicroSeconds(int64_t start) {
  const int64_t d = MicroSeconds() - start;
  // 10 s is 10000000, well inside int32_t.
  if (d >= 0 && d <= 10000000) return static_cast<int32_t>(d);
  return static_cast<int32_t>(start - MicroSeconds());
}

double Uptime() { return StandardTime() - StartTime; }
