// Shared set-up of the event tests: a private program folder (the system log
// lands there), an empty event table, no nodes, empty queues and a clock the
// test sets by hand.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "events/effects.h"
#include "events/events.h"
#include "events/fh_codec.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/messaging/sms.h"
#include "support/test_support.h"

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    InstallFieldhubEventCodec();
    InitEvents();
    ClearWorld();
    // Wednesday 15 May 2024, 12:00.
    SetTime(2024, 5, 15, 12, 0, 0);
  }
  void TearDown() override {
    DeleteAllEvents();
    FreeEvents();
    ClearWorld();
  }
  // What the events reach besides the table: nodes, variables, queues and
  // the installed services.
  static void ClearWorld() {
    DeleteAllNodes();
    ClearQelVariables();
    ClearAlarmQueue();
    ClearEmailQueue();
    ClearSmsQueue();
    AlarmEffects().popup = nullptr;
    ConfigServices().runScript = nullptr;
  }

  static void SetTime(int y, int mo, int d, int h, int mi, int s) {
    CurrentTime = EncodeDateTime(y, mo, d, h, mi, s);
    CurrentParts = DecodeDateTime(CurrentTime);
  }
  static double Clock(int h, int mi, int s = 0) { return (h * 3600.0 + mi * 60.0 + s) / 86400.0; }

  static PortAddress Var(uint16_t index) { return PortAddress{0, index, QELVAR}; }
  static void SetVar(uint16_t index, int32_t value) { SetQelVariable(index, value); }

  // A node whose port values the test stores; alive unless told otherwise.
  static COMMS* LiveNode(uint16_t node, bool alive = true) {
    COMMS* n = CreateNode(node, 0, kProtocolModbusTcp, nullptr);
    n->aliveCountdown = alive ? 1000000 : 0;
    return n;
  }

  // A local event in slot index, committed through the edit copy, with one
  // cause on a QEL variable (band 0.5..1.5 of the raw value, no re-arm band).
  static Ev& MakeEvent(int index, const std::string& name = "ev") {
    Ev& s = Scratch();
    s.Reset(index);
    s.name = name;
    s.enabled = 1;
    s.log = 1;
    return s;
  }
  static void VarCause(EVCAUSE& c, uint16_t var, uint8_t logic = kLogicAnd) {
    c.Logic = logic;
    c.point = Var(var);
    c.range = ScaleRange{0, 1, 0.0, 1.0};  // raw value as it is
    c.Clower = c.Rlower = 0.5;
    c.Cupper = c.Rupper = 1.5;
  }
  static Ev& Commit() {
    const int index = Scratch().id;
    CommitScratchEvent();
    return *GetEvent(index);
  }

  TempHome home;
};
