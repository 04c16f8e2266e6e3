#include "pages/instruments/pinger.h"

#include <chrono>
#include <thread>

#include "pages/gadget_fixture.h"
#include "platform/icmp.h"
#include "support/netns.h"

namespace {

class PingerTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    PingOptions o;
    o.timeoutMs = 300;
    SetDefaultPingOptions(o);
  }
  void TearDown() override {
    DeleteAllGadgets();
    EXPECT_TRUE(WaitPingsFinished(5000));
    SetDefaultPingOptions(PingOptions{});
    GadgetTest::TearDown();
  }

  static Gadget* MakePinger(const std::string& host, int rate = 1) {
    Gadget* g = NewGadget(gkPinger, 1, host);
    g->Ping_Rate = rate;
    g->caption = "Router";
    g->effect->type = kEffectAlarm;
    g->effect->alarm_text = "router down";
    g->DoAction(gaApply);
    return g;
  }

  // Ticks (the run loop's step) until the Pinger has finished `pings` more
  // pings; false when that takes more than 20 s.
  static bool TickUntilPinged(Gadget* g, int pings, std::vector<uint32_t>* leds = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool wasBusy = g->pinger->busy;
    while (pings > 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      GadgetsTick();
      const bool busy = g->pinger->busy;
      if (wasBusy && !busy) {
        --pings;
        if (leds) leds->push_back(g->view.lampOn);
      }
      wasBusy = busy;
      if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  static std::string Shown(const Gadget* g) { return g->view.text + " " + g->view.signal.unit; }
};

}  // namespace

TEST_F(PingerTest, ApplySetsNamesPortAndFirstCountdown) {
  Gadget* g = MakePinger("127.0.0.1", 5);
  EXPECT_EQ(g->view.signal.name1, "ICMP Ping");
  EXPECT_EQ(g->view.signal.name2, "Router");
  EXPECT_EQ(g->view.signal.unit, "RTT mS");
  EXPECT_EQ(g->view.lampOn, kPingLedDown);
  EXPECT_EQ(g->view.hint, "");
  EXPECT_EQ(g->pinger->interval, 50);
  EXPECT_GE(g->pinger->countdown, 1);
  EXPECT_LE(g->pinger->countdown, 10);
  EXPECT_EQ(g->port.index, 0);
  g->httpPing = true;
  g->DoAction(gaApply);
  EXPECT_EQ(g->view.signal.name1, "HTTP Ping");
  EXPECT_EQ(g->port.index, 79);
}

// A new Pinger has no host yet: it sends nothing, counts no failure and says
// why; given a host, it pings it.
TEST_F(PingerTest, WithoutAHostNothingIsPingedAndItSaysSo) {
  for (int rate : {0, 1}) {
    Gadget* g = MakePinger("", rate);
    EXPECT_EQ(g->view.signal.unit, kPingNoHostUnit);
    EXPECT_EQ(g->view.hint, kPingNoHostHint);
    for (int i = 0; i < 60; ++i) {
      GadgetsTick();
      ASSERT_FALSE(g->pinger->busy) << "rate " << rate << " tick " << i;
    }
    EXPECT_EQ(g->pinger->fails, 0);
    EXPECT_EQ(Shown(g), std::string(" ") + kPingNoHostUnit);
    EXPECT_EQ(g->view.lampOn, kPingLedWait);
    g->units_image_URL = "  ";
    g->DoAction(gaApply);
    for (int i = 0; i < 30; ++i) GadgetsTick();
    EXPECT_EQ(g->pinger->fails, 0);
    g->units_image_URL = "127.0.0.1";
    g->DoAction(gaApply);
    ASSERT_TRUE(TickUntilPinged(g, 1));
    EXPECT_EQ(g->view.hint, "Ping OK");
    EXPECT_NE(g->view.signal.unit, kPingNoHostUnit);
    g->MarkDeleted();
    GadgetsTick();
  }
}

TEST_F(PingerTest, RoundTripReadout) {
  struct Case {
    int64_t rtt;
    int64_t number;
    const char* unit;
  } cases[] = {{0, 0, "RTT uS"}, {9999, 9999, "RTT uS"}, {10000, 10, "RTT mS"}, {15999999, 15999, "RTT mS"}};
  for (const Case& c : cases) {
    int64_t n = -1;
    EXPECT_STREQ(PingReadout(c.rtt, n), c.unit) << c.rtt;
    EXPECT_EQ(n, c.number) << c.rtt;
  }
}

TEST_F(PingerTest, LoopbackTurnsLime) {
  Gadget* g = MakePinger("127.0.0.1");
  // The first ping starts 1..10 ticks after apply and shows black meanwhile.
  int ticks = 0;
  while (!g->pinger->busy && ticks < 11) {
    GadgetsTick();
    ++ticks;
  }
  ASSERT_TRUE(g->pinger->busy);
  EXPECT_EQ(g->view.lampOn, kPingLedWait);
  ASSERT_TRUE(TickUntilPinged(g, 1));
  EXPECT_EQ(g->view.lampOn, kPingLedOk);
  EXPECT_EQ(g->view.hint, "Ping OK");
  EXPECT_EQ(g->pinger->fails, 0);
  EXPECT_TRUE(g->view.signal.unit == "RTT uS" || g->view.signal.unit == "RTT mS") << g->view.signal.unit;
  // The next ping waits the whole interval (1 s = 10 ticks).
  EXPECT_EQ(g->pinger->countdown, 10);
  Ticks(10);
  EXPECT_FALSE(g->pinger->busy);
  GadgetsTick();
  EXPECT_TRUE(g->pinger->busy);
}

// Failures in a row: green for the first two, red from the third with one
// alarm; a success puts it back; three new failures alarm again.
TEST_F(PingerTest, UnreachableTurnsRedAndAlarmsOnce) {
  const std::string out = netns::Run(netns::WithUnreachableRoute(), [&] {
    Gadget* g = MakePinger("203.0.113.5");
    g->Ping_Rate = 0;
    g->DoAction(gaApply);
    std::vector<uint32_t> leds;
    if (!TickUntilPinged(g, 4, &leds)) return std::string("too slow");
    std::string r;
    for (uint32_t c : leds) r += c == kPingLedFailing ? "g" : c == kPingLedDown ? "R" : "?";
    r += " " + Shown(g) + " alarms " + std::to_string(LogCount("Alarm router down"));
    r += " | " + g->view.hint;
    // The host comes back (loopback) and fails again.
    g->units_image_URL = "127.0.0.1";
    g->DoAction(gaApply);
    if (!TickUntilPinged(g, 1, &leds)) return r + " too slow";
    r += " | " + std::string(leds.back() == kPingLedOk ? "lime" : "?") + " fails " + std::to_string(g->pinger->fails);
    g->units_image_URL = "203.0.113.5";
    g->DoAction(gaApply);
    if (!TickUntilPinged(g, 3)) return r + " too slow";
    r += " | alarms " + std::to_string(LogCount("Alarm router down"));
    return r;
  });
  EXPECT_EQ(out, "ggRR 4 Fails alarms 1 | Pinged 203.0.113.5 :- sendto() No route to host | lime fails 0 | alarms 2");
}

TEST_F(PingerTest, NeverAnsweredTimesOut) {
  const std::string out = netns::Run(netns::WithSilentTun(), [&] {
    Gadget* g = MakePinger("198.51.100.2");
    if (!TickUntilPinged(g, 1)) return std::string("too slow");
    return g->view.hint + " " + Shown(g);
  });
  EXPECT_EQ(out, "Pinged 198.51.100.2 :- TimeOut 1 Fails");
}

TEST_F(PingerTest, HostNotFound) {
  const std::string out = netns::Run(netns::LoopbackOnly(), [&] {
    Gadget* g = MakePinger("no-such-host.invalid");
    if (!TickUntilPinged(g, 1)) return std::string("too slow");
    return g->view.hint;
  });
  EXPECT_EQ(out, "Pinged no-such-host.invalid :- Host not found");
}

// Deleting a Pinger with its ping in flight: the worker still finishes on
// its own job, and nothing else is touched.
TEST_F(PingerTest, DeletedWhilePinging) {
  const std::string out = netns::Run(netns::WithSilentTun(), [&] {
    PingOptions o;
    o.timeoutMs = 10000;
    SetDefaultPingOptions(o);
    Gadget* g = MakePinger("198.51.100.2");
    for (int i = 0; i < 11 && !g->pinger->busy; ++i) GadgetsTick();
    if (!g->pinger->busy || RunningPings() != 1) return std::string("not pinging");
    g->MarkDeleted();
    GadgetsTick();
    // Cancelled: the worker ends well before its 10 s wait.
    return std::string(WaitPingsFinished(2000) ? "ended" : "still running");
  });
  EXPECT_EQ(out, "ended");
}
