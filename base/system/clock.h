// The program's monotonic clock and its uptime.
#pragma once
#include <cstdint>

// Microseconds since an arbitrary start (monotonic).
int64_t MicroSeconds();
// Now minus start when within 0..10 s, else start minus now.
int32_t ElapsedMicroSeconds(int64_t start);

extern double StartTime;  // StandardTime at start-up
double Uptime();          // StandardTime now minus StartTime
