// Shared set-up of the node tests: a private program folder (the system log
// lands there), an empty node table, no variable names, a dark LED bar.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

#include "nodes/fieldhub/fh_events.h"
#include "nodes/nodetable.h"
#include "base/files/fileutil.h"
#include "base/system/ledbar.h"
#include "base/system/logs.h"
#include "support/test_support.h"

// The event codec sits above the nodes: this stand-in writes the record the
// real one writes for an event that is not set up, and reads nothing.
inline FieldhubEventHooks FakeEventCodec() {
  FieldhubEventHooks hooks;
  hooks.encode = [](int, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return "eLLL" + std::string(digits) + "DN000C000E000S0";
  };
  return hooks;
}

// Requests (their ticks, in order) sent between the ticks `first` and `end`
// come at least every `most` ticks, from first to end.
inline void ExpectGapsAtMost(const std::vector<int>& ticks, int first, int end, int most) {
  int last = first;
  for (int tick : ticks) {
    EXPECT_LE(tick - last, most) << "request at tick " << tick;
    last = tick;
  }
  EXPECT_LE(end - last, most) << "none after tick " << last;
}

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FieldhubEvents() = FakeEventCodec();
    SetSystemLogPath("");
    DeleteAllNodes();
    ClearVariableNames();
    LedBarView().changed = nullptr;
    ResetLedBar();
  }
  void TearDown() override {
    FieldhubEvents() = {};
    LedBarView().changed = nullptr;
    DeleteAllNodes();
    ClearVariableNames();
    ResetLedBar();
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) PollNodes();
  }
  TempHome home;
};
