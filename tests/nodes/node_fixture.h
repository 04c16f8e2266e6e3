// Shared set-up of the node tests: a private program folder (the system log
// lands there), an empty node table, no variable names, a dark LED bar.
#pragma once
#include <gtest/gtest.h>
#include <string>

#include "nodes/nodetable.h"
#include "shell/fileutil.h"
#include "shell/ledbar.h"
#include "shell/logs.h"
#include "support/test_support.h"

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    DeleteAllNodes();
    ClearVariableNames();
    SetLedChangeHook(nullptr);
    ResetLedBar();
  }
  void TearDown() override {
    SetLedChangeHook(nullptr);
    DeleteAllNodes();
    ClearVariableNames();
    ResetLedBar();
  }
  // The system log written so far.
  static std::string SystemLogText() { return ReadWholeFile(SystemLogFile()); }
  static int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) PollNodes();
  }
  TempHome home;
};
