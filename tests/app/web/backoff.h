// What the web login back-off lets a guesser have, for the tests that count
// the guesses reaching the password check.
#pragma once
#include <algorithm>
#include <cstdint>

#include "app/web/webguard.h"

// Checks a guesser gets from fresh addresses in elapsedMs, beyond the free
// ones: one after each wait (1 s, 2 s, 4 s ...) at most.
inline int ChecksAllowed(int freeFailures, int64_t elapsedMs) {
  int checks = freeFailures;
  for (int64_t wait = kLoginFirstWaitMs, sum = 0; sum <= elapsedMs; wait = std::min(2 * wait, kLoginLongestWaitMs)) {
    sum += wait;
    ++checks;
  }
  return checks;
}
