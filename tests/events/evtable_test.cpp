// The event table, the edit copy and its commit.
#include <atomic>
#include <chrono>
#include <thread>

#include "event_fixture.h"

namespace {

class EvTableTest : public EventTest {};

TEST_F(EvTableTest, ResetGivesTheDefaults) {
  Ev ev(-1);
  ev.name = "x";
  ev.cause[2].Logic = kLogicOr;
  ev.effect[1].type = kEffectSms;
  ev.Reset(17);
  EXPECT_EQ(ev.id, 17);
  EXPECT_TRUE(ev.name.empty());
  EXPECT_EQ(ev.enabled, 0);
  EXPECT_EQ(ev.log, 1);
  EXPECT_EQ(ev.force, 1);
  EXPECT_EQ(ev.run_enable, 1);
  EXPECT_EQ(ev.state.load(), 0);
  EXPECT_STREQ(ev.days, "1111111");
  EXPECT_EQ(ev.OnTimer.Type, kTimerNone);
  const EVCAUSE& c = ev.cause[2];
  EXPECT_EQ(c.Logic, kLogicUnused);
  EXPECT_EQ(c.range.raw_max, 4095);
  EXPECT_EQ(c.range.scale_max, 5.0);
  EXPECT_EQ(c.Cupper, 3.5);
  EXPECT_EQ(c.Clower, 2.0);
  EXPECT_EQ(c.Rupper, 3.6);
  EXPECT_EQ(c.Rlower, 1.9);
  const EVEFFECT& e = ev.effect[1];
  EXPECT_EQ(e.type, kEffectNone);
  EXPECT_EQ(e.serial.COM, 1);
  EXPECT_EQ(e.point.type, ANALOGUE_OUT);
  EXPECT_EQ(e.on_value, 1);
  EXPECT_FALSE(ev.InUse());
  EXPECT_EQ(GetEvent(17), nullptr);  // a reset alone puts nothing into the table
}

TEST_F(EvTableTest, LookupsOutsideTheTableGiveNothing) {
  EXPECT_EQ(GetEvent(2100), nullptr);
  EXPECT_EQ(GetEvent(0xFFFF), nullptr);
  EXPECT_EQ(GetEvent(-1), nullptr);
  Scratch().Reset(-1);
  Scratch().name = "lost";
  CommitScratchEvent();
  for (int i = 0; i < kEventSlots; ++i) ASSERT_EQ(EventTable[i], nullptr) << i;
}

TEST_F(EvTableTest, ASlotHoldingAnotherIndexCountsAsEmpty) {
  Ev* ev = new Ev(12);
  EXPECT_EQ(GetEvent(12), ev);
  EventTable[13] = ev;  // a broken slot
  EXPECT_EQ(GetEvent(13), nullptr);
  EXPECT_EQ(EventTable[13], nullptr);
  RemoveEvent(12);
  EXPECT_EQ(GetEvent(12), nullptr);
}

TEST_F(EvTableTest, CommitStoresOnlyRealChanges) {
  Ev& s = MakeEvent(4, "Pump");
  VarCause(s.cause[0], 1);
  Ev& ev = Commit();
  EXPECT_EQ(ev.name, "Pump");
  EXPECT_EQ(ev.force, 1);
  ev.force = 0;

  // The same again, and a change of the volts flag only: no change.
  LoadScratchEvent(4);
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 0);
  LoadScratchEvent(4);
  Scratch().cause[0].volts = 1;
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 0);
  EXPECT_EQ(ev.cause[0].volts, 0);

  // Cupper 1.5 -> 1.5001 is no change; to 1.6 it is.
  LoadScratchEvent(4);
  Scratch().cause[0].Cupper = 1.5001;
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 0);
  Scratch().cause[0].Cupper = 1.6;
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 1);
  EXPECT_EQ(ev.cause[0].Cupper, 1.6);
}

TEST_F(EvTableTest, ChangesOfEffectsThatCount) {
  Ev& s = MakeEvent(6);
  s.effect[0].type = kEffectSerial;
  s.effect[0].serial.msg = "4142";
  Ev& ev = Commit();
  ev.force = 0;
  LoadScratchEvent(6);
  Scratch().effect[0].serial.msg = "4143";
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 1);
  EXPECT_EQ(ev.effect[0].serial.msg, "4143");

  // A Fieldhub e-mail effect compares its preset number.
  const int fh = FhEventBase(2) + 3;
  Ev& f = MakeEvent(fh);
  f.effect[0].type = kEffectEmail;
  f.effect[0].on_id = 4;
  Ev& fev = Commit();
  fev.force = 0;
  LoadScratchEvent(fh);
  Scratch().effect[0].on_id = 5;
  CommitScratchEvent();
  EXPECT_EQ(fev.force, 1);
  EXPECT_EQ(fev.effect[0].on_id, 5);
}

TEST_F(EvTableTest, FieldhubLimitsCompareAsWholeNumbers) {
  const int fh = FhEventBase(0);
  Ev& s = MakeEvent(fh);
  s.cause[0].Logic = kLogicAnd;
  s.cause[0].point = PortAddress{0, 2, ANALOGUE_IN};
  s.cause[0].Cupper = 2867.2;
  Ev& ev = Commit();
  ev.force = 0;
  LoadScratchEvent(fh);
  Scratch().cause[0].Cupper = 2867.9;
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 0);
  Scratch().cause[0].Cupper = 2868.0;
  CommitScratchEvent();
  EXPECT_EQ(ev.force, 1);
}

TEST_F(EvTableTest, FieldhubCamAndLogValueSurviveTheCommit) {
  const int fh = FhEventBase(1) + 5;
  Ev& s = MakeEvent(fh);
  s.effect[0].type = kEffectCamPosn;
  s.effect[0].on_id = 3;
  s.effect[0].off_id = 7;
  s.effect[1].type = kEffectLogVal;
  s.effect[1].point.index = 9;
  s.effect[1].point.type = STATE;
  Ev& ev = Commit();
  EXPECT_EQ(ev.effect[0].on_id, 3);
  EXPECT_EQ(ev.effect[0].off_id, 7);
  EXPECT_EQ(ev.effect[1].point.index, 9);
  EXPECT_EQ(ev.effect[1].point.type, STATE);
}

TEST_F(EvTableTest, CommittingAnUnusedCopyOntoAnUnusedEventResetsBoth) {
  Ev* ev = new Ev(8);
  ev->enabled = 1;  // not in use: no name, cause or effect
  Scratch().Reset(8);
  Scratch().enabled = 1;
  CommitScratchEvent();
  EXPECT_EQ(GetEvent(8), ev);
  EXPECT_EQ(ev->enabled, 0);
  EXPECT_EQ(Scratch().enabled, 0);
  int count = 0;
  for (Ev* e : EventTable) count += e != nullptr;
  EXPECT_EQ(count, 1);
}

TEST_F(EvTableTest, CommitKeepsTheRunningState) {
  Ev& s = MakeEvent(3, "a");
  Ev& ev = Commit();
  ev.state = 1;
  ev.run_enable = 0;
  LoadScratchEvent(3);
  Scratch().name = "b";
  CommitScratchEvent();
  EXPECT_EQ(ev.name, "b");
  EXPECT_EQ(ev.state.load(), 1);
  EXPECT_EQ(ev.run_enable, 0);
  (void)s;
}

TEST_F(EvTableTest, LoadScratchCopiesEverythingButTheParsers) {
  Ev& s = MakeEvent(9, "n");
  VarCause(s.cause[1], 4);
  s.cause[1].Scaler = "scripts\\x.qsa";
  Ev& ev = Commit();
  ev.cause[1].active = 1;
  ev.cause[1].error = 1;
  ev.next_switch = 123.0;
  LoadScratchEvent(9);
  EXPECT_EQ(Scratch().name, "n");
  EXPECT_EQ(Scratch().cause[1].Scaler, "scripts\\x.qsa");
  EXPECT_EQ(Scratch().cause[1].active, 1);
  EXPECT_EQ(Scratch().cause[1].error, 1);
  EXPECT_EQ(Scratch().next_switch, 123.0);
  EXPECT_EQ(Scratch().cause[1].parser, nullptr);
  // An empty slot resets the copy with that index.
  LoadScratchEvent(10);
  EXPECT_EQ(Scratch().id, 10);
  EXPECT_FALSE(Scratch().InUse());
}

TEST_F(EvTableTest, FindEventIgnoresCaseAndTakesTheLowerIndex) {
  MakeEvent(40, "Boiler");
  Commit();
  MakeEvent(20, "BOILER");
  Commit();
  ASSERT_NE(FindEvent("boiler"), nullptr);
  EXPECT_EQ(FindEvent("boiler")->id, 20);
  EXPECT_EQ(FindEvent("boil"), nullptr);
}

TEST_F(EvTableTest, SetDays) {
  Ev ev(-1);
  const struct {
    int n;
    const char* days;
  } cases[] = {{3, "0001000"}, {0, "1000000"}, {6, "0000001"}, {7, "1111111"}, {9, "0000000"}, {-1, "0000000"}};
  for (const auto& c : cases) {
    ev.SetDays(c.n);
    EXPECT_STREQ(ev.days, c.days) << c.n;
  }
}

TEST_F(EvTableTest, PurgeAndNodeDeletion) {
  new Ev(1);  // unused
  MakeEvent(2, "kept");
  Commit();
  for (int n = 0; n < 32; ++n) {
    MakeEvent(FhEventBase(3) + n, "fh");
    Commit();
  }
  PurgeUnusedEvents();
  EXPECT_EQ(GetEvent(1), nullptr);
  EXPECT_NE(GetEvent(2), nullptr);
  DeleteNodeEvents(3);
  for (int n = 0; n < 32; ++n) EXPECT_EQ(GetEvent(FhEventBase(3) + n), nullptr);
  EXPECT_NE(GetEvent(2), nullptr);
  // Nodes 50..99 have no slots.
  MakeEvent(FhEventBase(50), "none");
  CommitScratchEvent();
  EXPECT_EQ(GetEvent(FhEventBase(50)), nullptr);
}

// A node's events set aside for a transfer come back when it does not
// complete, and give way to what came when it does.
TEST_F(EvTableTest, ParkedNodeEventsComeBackOrGo) {
  const int base = FhEventBase(4);
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore" : "drop");
    DeleteNodeEvents(4);
    MakeEvent(base + 1, "old");
    Commit();
    ParkNodeEvents(4);
    EXPECT_EQ(GetEvent(base + 1), nullptr);
    MakeEvent(base + 2, "new");
    Commit();
    UnparkNodeEvents(4, restore);
    ASSERT_EQ(GetEvent(base + 1) != nullptr, restore);
    ASSERT_EQ(GetEvent(base + 2) != nullptr, !restore);
    EXPECT_EQ(GetEvent(restore ? base + 1 : base + 2)->name, restore ? "old" : "new");
    UnparkNodeEvents(4, true);  // nothing parked: nothing changes
    EXPECT_EQ(GetEvent(base + 1) != nullptr, restore);
  }
  DeleteNodeEvents(4);
}

TEST_F(EvTableTest, EventStateByIndexOrName) {
  MakeEvent(7, "Door");
  Ev& ev = Commit();
  EXPECT_EQ(EventStateOf("7"), 0);
  ev.state = 1;
  EXPECT_EQ(EventStateOf("7"), 1);
  EXPECT_EQ(EventStateOf("7th"), 1);  // the number at the start
  EXPECT_EQ(EventStateOf("dOOR"), 1);
  EXPECT_EQ(EventStateOf("8"), -1);
  EXPECT_EQ(EventStateOf("99999999999"), -1);
  EXPECT_EQ(EventStateOf("window"), -1);
  EXPECT_EQ(EventStateOf(""), -1);
}

// A script thread reads states while the main thread renames, creates and
// deletes events (the sanitizers and the lock keep it clean).
TEST_F(EvTableTest, StateReadsFromAnotherThreadDoNotRace) {
  // A script thread reads event states by index and by name while the main
  // thread makes and deletes events. Every answer must be a state or "no
  // such event"; and at each pause of the main thread the reader's next
  // whole reads must see exactly what the main thread wrote.
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, byIndex{-2}, byName{-2}, bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const int a = EventStateOf("5");
      const int b = EventStateOf("name 3");
      if (a < -1 || a > 1 || b < -1 || b > 1) ++bad;
      byIndex = a;
      byName = b;
      ++reads;
    }
  });
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < 8; ++i) {
      MakeEvent(i, "name " + std::to_string((i + round) % 8));
      Ev& ev = Commit();
      ev.state = static_cast<uint8_t>(round & 1);
    }
    if (round % 10 == 0) {
      // Two more reads: the second began after this point.
      const int from = reads.load();
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (reads.load() < from + 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      if (reads.load() < from + 2) {
        ADD_FAILURE() << "the reader stalled";
        break;
      }
      EXPECT_EQ(byIndex.load(), round & 1) << round;
      EXPECT_EQ(byName.load(), round & 1) << round;
    }
    DeleteAllEvents();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
