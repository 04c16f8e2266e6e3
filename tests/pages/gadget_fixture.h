// Shared set-up of the instrument tests: a private program folder (logs land
// there), no nodes, no instruments, a fixed clock, the program started,
// page 1 on show and no window hooks.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/nodetable.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/users/users.h"
#include "support/test_support.h"

// 1 January 2024 00:00:00 UTC.
constexpr int64_t kClockStartMs = 1704067200000LL;

class GadgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    DeleteAllGadgets();
    DeleteAllNodes();
    ClearQelVariables();
    ResetUsers();
    GadgetEnv() = GadgetEnvironment{};
    Scalers().make = nullptr;
    MessageBoxes().show = &GadgetTest::CaptureBox;
    Boxes().clear();
    CancelDrag();
    Options.AllowSpoofData = false;
    Options.BaselineOnCommsFail = false;
    Options.ChangePageOnAlarm = false;
    Options.PrePopulateCharts = false;
    CurrentPage = 1;
    AppStarted = true;
    GadgetTicks = 1000;  // past the start quiet time unless a test says otherwise
    SetClock(0);
    SeedSpoofJitter(7);
  }
  void TearDown() override {
    DeleteAllGadgets();
    DeleteAllNodes();
    ClearQelVariables();
    GadgetEnv() = GadgetEnvironment{};
    Scalers().make = nullptr;
    MessageBoxes().show = nullptr;
    ClearClockOverride();
    AppStarted = false;
  }

  // The clock at the start time plus ms; CurrentTime follows it.
  static void SetClock(int64_t ms) {
    SetClockOverride(kClockStartMs + ms, 0, 0);
    CurrentTime = ClockTime();
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) GadgetsTick();
  }
  static int LogCount(const std::string& what) { return CountOf(SystemLogText(), what); }

  static std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
  }
  static int CaptureBox(const std::string& text, int style) {
    Boxes().push_back(text);
    return kMbResultOk;
  }

  // A Fieldhub node that has just answered, so its ports are not stale.
  static COMMS* LiveNode(uint16_t node) {
    COMMS* n = CreateNode(node, 0, kProtocolFieldhub, nullptr);
    NodeLedReceive(node);
    return n;
  }

  // An instrument on a QEL variable with raw range 0..1000 and scale 0..100.
  static Gadget* OnVariable(int kind, int variable, int page = 1) {
    Gadget* g = NewGadget(kind, page, "");
    g->port = PortAddress{0, uint16_t(variable), QELVAR};
    g->range = ScaleRange{0, 1000, 0.0, 100.0};
    g->DoAction(gaApply);
    return g;
  }

  TempHome home;
};
