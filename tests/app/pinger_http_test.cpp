// The ping monitor's HTTP mode against a loopback web server.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/system/clock.h"
#include "base/messaging/httpslots.h"
#include "nodes/fieldhub/fh_node.h"
#include "pages/gadget_fixture.h"
#include "pages/instruments/pinger.h"
#include "support/loopback_server.h"

namespace {

// Runs Pinger gadgets in HTTP mode against a web server on a background thread and checks what
// they show and which transfer slots they hold. A test makes its gadgets already due, and the run
// loop advances only when the test calls Tick or TickUntil, so it can inspect the state between a
// request and its answer. The server's handlers share two things with the test thread: a release
// flag that lets held answers go, and a list of requested targets kept under a mutex. Teardown
// frees the held answers and ends the transfers before it stops the server.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The zeroed sin_port made bind pick a free port, and getsockname reads back which one. The
  // socket never listens, so nothing accepts connections there.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

constexpr int kLateMs = 20;  // the answer of /late waits this long

class PingerHttpTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    SetHttpTimeouts(2000, 4000);
    MaxConcConns = 10;
    BindHttpSlots();
    // Holds its answer until release_ is set, but for no more than 400 waits of 5 ms, so a handler
    // ends after about two seconds even if no test releases it.
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 400 && !release_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("slow", "text/plain");
    });
    server_.Get("/late", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLateMs));
      res.set_content("late", "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server_.Get("/sim", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The trailing space separates requests, so a repeated ping would lengthen the string and
      // break an exact comparison.
      asked_ += req.target + " ";
      res.set_content("***", "text/plain");
    });
    server_.set_keep_alive_max_count(1);
    // Binding comes before the thread starts, so port_ is known before a test builds a URL.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = ServeInBackground(server_);
  }
  void TearDown() override {
    // Set first: a /slow handler still waiting would otherwise hold up the steps below.
    release_ = true;
    DeleteAllGadgets();
    for (int i = 0; i < kHttpSlots; ++i) ReleaseHttpSlot(HttpSlotAt(i));
    WaitHttpTransfers(5000);
    ServiceHttpSlots();
    server_.stop();
    // SetUp can stop at its assertion before a thread exists, and joining such a thread object
    // would throw.
    if (thread_.joinable()) thread_.join();
    Options.UseVirtualFieldhubs = false;
    SpoofFhUrl = DefaultSpoofFhUrl;
    SetHttpTimeouts(10000, 50000);
    GadgetTest::TearDown();
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static Gadget* MakePinger(const std::string& host) {
    Gadget* g = NewGadget(gkPinger, 1, host);
    g->httpPing = true;
    g->Ping_Rate = 600;  // one ping each in a test
    g->DoAction(gaApply);
    g->pinger->countdown = 0;  // due in the next tick
    return g;
  }
  // One run-loop tick as far as the Pinger needs it.
  static void Tick() {
    ServiceHttpSlots();
    GadgetsTick();
  }
  // The condition is tested before the deadline, so one already true costs no tick and one met by
  // the last tick still counts.
  static bool TickUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Tick();
    }
    return true;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> release_{false};
  std::mutex mutex_;
  std::string asked_;
};

}  // namespace

// The limit of two holds although SetUp sets MaxConcConns to 10. /slow keeps the first two
// transfers open, so the second Tick finds the third gadget still waiting.
TEST_F(PingerHttpTest, AtMostTwoInFlight) {
  Gadget* a = MakePinger(Url("/slow"));
  Gadget* b = MakePinger(Url("/slow"));
  Gadget* c = MakePinger(Url("/slow"));
  Tick();
  EXPECT_TRUE(a->pinger->busy);
  EXPECT_TRUE(b->pinger->busy);
  EXPECT_FALSE(c->pinger->busy) << "the third waits";
  EXPECT_EQ(HttpPingsInFlight(), 2);
  EXPECT_EQ(c->pinger->countdown, 0) << "and tries again every tick";
  Tick();
  EXPECT_FALSE(c->pinger->busy);
  release_ = true;
  // The third starts once one of the first two has its answer.
  ASSERT_TRUE(TickUntil([&] { return c->pinger->busy; }));
  // One free gadget is enough, since both may have finished by the time the third starts.
  EXPECT_TRUE(!a->pinger->busy || !b->pinger->busy);
  ASSERT_TRUE(TickUntil([&] { return !a->pinger->busy && !b->pinger->busy && !c->pinger->busy; }));
  for (Gadget* g : {a, b, c}) {
    EXPECT_EQ(g->view.lampOn, kPingLedOk);
    EXPECT_EQ(g->view.hint, "Ping OK");
  }
  EXPECT_EQ(HttpPingsInFlight(), 0);
  for (int i = 0; i < kHttpSlots; ++i) EXPECT_EQ(HttpSlotStateOf(HttpSlotAt(i)), kHttpIdle) << i;
}

TEST_F(PingerHttpTest, RoundTripIsTheTransfersOwnNotTheTicks) {
  Gadget* g = MakePinger(Url("/late"));
  Tick();
  ASSERT_TRUE(g->pinger->busy);
  // Read while the gadget is still busy and holds its slot.
  const int64_t start = HttpSlotRequestStart(g->pinger->slot);
  // The transfer ends long before the tick comes round to it.
  ASSERT_TRUE(WaitHttpTransfers(5000));
  // An upper bound in microseconds, taken before the sleep. If the transfer took 25 ms, a value of
  // 25 gives 25000 and fits, while timing up to the tick would give at least 325000 and fail.
  const int64_t ended = MicroSeconds() - start;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(TickUntil([&] { return !g->pinger->busy; }));
  ASSERT_EQ(g->view.hint, "Ping OK");
  EXPECT_EQ(g->view.signal.unit, "RTT mS");
  EXPECT_GE(g->view.value, kLateMs);
  EXPECT_LE(g->view.value * 1000, double(ended));
}

TEST_F(PingerHttpTest, AnyStatusIsAnAnswerAndNoAnswerFails) {
  Gadget* missing = MakePinger(Url("/missing"));
  Gadget* empty = MakePinger(Url("/empty"));
  // A port on loopback nobody listens on: connections are refused.
  const int dead = ClosedPort();
  Gadget* refused = MakePinger("http://127.0.0.1:" + std::to_string(dead) + "/");
  // A hint stays empty until a ping has a result, so a non-empty one marks success or failure
  // alike.
  ASSERT_TRUE(TickUntil([&] { return missing->view.hint != "" && refused->view.hint != ""; }));
  EXPECT_EQ(missing->view.hint, "Ping OK");
  EXPECT_EQ(missing->view.lampOn, kPingLedOk);
  ASSERT_TRUE(TickUntil([&] { return empty->view.hint != ""; }));
  EXPECT_EQ(empty->view.hint, "Ping OK");
  EXPECT_EQ(refused->view.hint, "Pinged http://127.0.0.1:" + std::to_string(dead) + "/ :- ");
  EXPECT_EQ(refused->view.text + " " + refused->view.signal.unit, "1 Fails");
  EXPECT_EQ(refused->view.lampOn, kPingLedFailing);
}

TEST_F(PingerHttpTest, VirtualFieldhubGoesToTheSimulator) {
  COMMS* n = LiveNode(3);
  ASSERT_TRUE(n && n->fhNode);
  n->fhNode->IP = "10.20.30.40";
  Options.UseVirtualFieldhubs = true;
  SpoofFhUrl = Url("/sim");
  // The bare address equals the IP given to the node above, which is what sends this ping to
  // SpoofFhUrl instead.
  Gadget* g = MakePinger("10.20.30.40");
  ASSERT_TRUE(TickUntil([&] { return g->view.hint != ""; }));
  EXPECT_EQ(g->view.hint, "Ping OK");
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(asked_, "/sim?cmd=99G000 ");
}

TEST_F(PingerHttpTest, DeletedWithItsSlotBusy) {
  Gadget* g = MakePinger(Url("/slow"));
  Tick();
  ASSERT_TRUE(g->pinger->busy);
  EXPECT_EQ(HttpPingsInFlight(), 1);
  g->MarkDeleted();
  Tick();
  // release_ is still false here, so the slot is freed by the deletion and not by an answer from
  // /slow.
  EXPECT_EQ(HttpPingsInFlight(), 0);
  for (int i = 0; i < kHttpSlots; ++i) EXPECT_EQ(HttpSlotStateOf(HttpSlotAt(i)), kHttpIdle) << i;
}
