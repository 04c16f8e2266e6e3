// The HTTP client slots and the update check, against a loopback peer.
#include "base/messaging/httpslots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/ledbar.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "support/python_peer.h"
#include "support/test_support.h"

namespace {

// Drives the slots from the test thread against a scripted peer: a test starts a request, and
// Settle waits for it and applies the result. Slots, LEDs, options and flags are process-wide, so
// SetUp gives them known values and TearDown puts them back for the next test.
class HttpSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(peer.ok());
    SetSystemLogPath("");
    SetHttpTimeouts(2000, 3000);
    MaxConcConns = 10;
    Options.LogTcpErrors = true;
    ResetLedBar();
    BindHttpSlots();
  }
  void TearDown() override {
    // The update thread goes first, so that it cannot start a request while the slots below are
    // being released.
    StopUpdateCheckThread();
    SetUpdateSite("");
    for (int i = 0; i < kHttpSlots; ++i) ReleaseHttpSlot(HttpSlotAt(i));
    // A released slot still counts as busy until its abort is through. Without this wait and the
    // servicing after it, the next test could start with slots still taken.
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    Options.LogTcpErrors = false;
    MaxConcConns = 10;
    ShuttingDown = false;
    UpdateRequest = false;
    NewerVersionFound = false;
    SetHttpTimeouts(10000, 50000);
  }
  // Waits for the transfer and applies its completion as the tick would.
  static HttpSlotState Settle(HttpSlot* slot) {
    // Waiting alone does not change a slot's state; ServiceHttpSlots does that on the calling
    // thread. The wait is longer than both timeouts from SetUp, so a transfer that times out is
    // also seen to its end.
    WaitHttpTransfers(4000);
    ServiceHttpSlots();
    return HttpSlotStateOf(slot);
  }
  static std::string Log() { return ReadWholeFile(SystemLogFile()); }

  // Members are built in this order and destroyed in reverse, so the temporary home outlives the
  // peer.
  TempHome home;
  PythonPeer peer{PeerScript("fieldhub_emulator.py")};
};

TEST_F(HttpSlotTest, GetAndPostReachThePeerAsAskedFor) {
  // No scheme: the HTTP one is put in front.
  HttpSlot* get = HttpGet(peer.address() + "/FH?cmd=00P0012", 0);
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(HttpSlotIndex(get), 0);
  EXPECT_EQ(HttpSlotUrl(get), peer.base() + "/FH?cmd=00P0012");
  // This cannot race with a quick reply: the slot stays busy until ServiceHttpSlots applies the
  // completion, which first happens in Settle.
  EXPECT_EQ(HttpSlotStateOf(get), kHttpBusy);
  EXPECT_EQ(HttpLedColour(0), kHttpLedBusy);
  EXPECT_EQ(Settle(get), kHttpDone);
  EXPECT_EQ(HttpLedColour(0), kHttpLedDone);
  EXPECT_EQ(HttpSlotResponse(get), "00P001A\r\n");
  // Seven characters plus CR and LF; the line end is kept as part of the response.
  EXPECT_EQ(HttpSlotResponseLength(get), 9);
  EXPECT_GE(HttpSlotLastActivity(get), HttpSlotRequestStart(get));
  ReleaseHttpSlot(get);
  EXPECT_EQ(HttpSlotStateOf(get), kHttpIdle);
  EXPECT_EQ(HttpLedColour(0), kHttpLedIdle);
  // Releasing drops the response, so an owner must read it before giving the slot back.
  EXPECT_EQ(HttpSlotResponse(get), "");

  HttpSlot* post = HttpPost(peer.base() + "//p", "07G000", 0);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(Settle(post), kHttpDone);
  EXPECT_EQ(HttpSlotResponse(post).substr(0, 3), "07G");
  ReleaseHttpSlot(post);

  // The GET was settled before the POST began, so the order of the two requests is fixed.
  const std::vector<PeerRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "GET /FH?cmd=00P0012 HTTP/1.1");
  // The double slash must reach the peer as written, not folded into one.
  EXPECT_EQ(requests[1].requestLine, "POST //p HTTP/1.1");
  EXPECT_EQ(requests[1].frame, "07G000");
  EXPECT_EQ(requests[1].agent, AgentText);
}

TEST_F(HttpSlotTest, SchemePrefixes) {
  // An HTTPS address in capitals is kept for GET and, unlike before, for POST;
  // any other scheme gets the HTTP prefix for POST and then cannot be parsed.
  const struct {
    bool post;
    const char* url;
    const char* kept;
  } cases[] = {
      {false, "HTTPS://127.0.0.1:1/x", "HTTPS://127.0.0.1:1/x"},
      {false, "File:///nonexistent/qel", "File:///nonexistent/qel"},
      {false, "127.0.0.1:1/x", "http://127.0.0.1:1/x"},
      {true, "https://127.0.0.1:1//p", "https://127.0.0.1:1//p"},
      {true, "HTTP://127.0.0.1:1//p", "HTTP://127.0.0.1:1//p"},
      {true, "127.0.0.1:1//p", "http://127.0.0.1:1//p"},
  };
  for (const auto& c : cases) {
    HttpSlot* slot = c.post ? HttpPost(c.url, "x", 0) : HttpGet(c.url, 0);
    ASSERT_NE(slot, nullptr) << c.url;
    // The slot keeps the address after any prefix was added, with the capitals of a given scheme
    // unchanged.
    EXPECT_EQ(HttpSlotUrl(slot), c.kept);
    EXPECT_EQ(Settle(slot), kHttpFault) << c.url;  // nobody listens there
    ReleaseHttpSlot(slot);
  }
  // An address that cannot be parsed, here for the space in the host, is refused at once: the
  // caller gets null and the log a line. The cases above differ, as they get a slot and fail only
  // in the transfer.
  EXPECT_EQ(HttpPost("http://bad host//p", "x", 0), nullptr);
  EXPECT_EQ(CountOf(Log(), "WinHTTP Post() failed: "), 1);
  EXPECT_EQ(CountOf(Log(), " http://bad host//p"), 1);
  EXPECT_EQ(HttpGet("http:////p", 0), nullptr);
  EXPECT_EQ(CountOf(Log(), "WinHTTP GET() failed: "), 1);
  // Neither refused call may leave a slot taken.
  EXPECT_EQ(BusyHttpSlots(), 0);
}

TEST_F(HttpSlotTest, EmptyAndFailedRepliesAreFaults) {
  peer.Control(R"({"mode": "empty"})");
  const std::string url = peer.base() + "//p";
  HttpSlot* slot = HttpPost(url, "00G000", 0);
  ASSERT_NE(slot, nullptr);
  // A reply without data is a fault too, so kHttpDone implies there is something to read.
  EXPECT_EQ(Settle(slot), kHttpFault);
  EXPECT_EQ(HttpLedColour(HttpSlotIndex(slot)), kHttpLedFault);
  EXPECT_EQ(HttpSlotResponse(slot), "");
  ReleaseHttpSlot(slot);
  EXPECT_EQ(CountOf(Log(), "HTTP No Data! " + url), 1);

  // A refused connection: the error text only while Log TCP Errors is ticked.
  Options.LogTcpErrors = false;
  slot = HttpGet("http://127.0.0.1:1/", 0);
  EXPECT_EQ(Settle(slot), kHttpFault);
  ReleaseHttpSlot(slot);
  // The log holds everything since the test began, but the earlier "HTTP No Data! " line has no
  // colon after HTTP and is not counted.
  EXPECT_EQ(CountOf(Log(), "HTTP: "), 0);
  Options.LogTcpErrors = true;
  slot = HttpGet("http://127.0.0.1:1/", 0);
  EXPECT_EQ(Settle(slot), kHttpFault);
  ReleaseHttpSlot(slot);
  EXPECT_EQ(CountOf(Log(), "HTTP: "), 1);
  // Two requests went to this address, yet it is logged once, because the first ran with the
  // option off.
  EXPECT_EQ(CountOf(Log(), " http://127.0.0.1:1/"), 1);
}

TEST_F(HttpSlotTest, ASilentPeerTimesOut) {
  // Set before the request, and short enough for the timeout to strike well within Settle's wait.
  SetHttpTimeouts(200, 300);
  peer.Control(R"({"mode": "silent"})");
  HttpSlot* slot = HttpPost(peer.base() + "//p", "00G000", 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Settle(slot), kHttpFault);
  ReleaseHttpSlot(slot);
  EXPECT_EQ(CountOf(Log(), "HTTP: "), 1);
}

TEST_F(HttpSlotTest, OnlyMaxConcConnsSlotsAreHandedOut) {
  MaxConcConns = 3;
  // Without replies the three transfers stay open, which keeps their slots busy for the checks
  // below.
  peer.Control(R"({"mode": "silent"})");
  HttpSlot* slots[3];
  for (HttpSlot*& s : slots) {
    s = HttpPost(peer.base() + "//p", "00G000", 0);
    ASSERT_NE(s, nullptr);
  }
  // Each of the three requests found its slot before the search got this far, so LED 5 is still
  // grey. Only the fourth request, finding 0 to 2 busy, goes on through the rest.
  EXPECT_EQ(HttpLedColour(5), kLedGrey);
  EXPECT_EQ(HttpPost(peer.base() + "//p", "00G000", 0), nullptr);
  // The search has passed the slots from 3 on.
  for (int i = 3; i < kHttpSlots; ++i) EXPECT_EQ(HttpLedColour(i), kLedBlack);
  EXPECT_EQ(BusyHttpSlots(), 3);
  // A busy slot released is idle at once and aborted; it counts as busy
  // until the abort is through.
  ReleaseHttpSlot(slots[1]);
  EXPECT_EQ(HttpSlotStateOf(slots[1]), kHttpIdle);
  EXPECT_EQ(HttpLedColour(1), kHttpLedIdle);
  EXPECT_EQ(BusyHttpSlots(), 3);
  // The other two transfers are still hanging, so the wait may well run out; it is there to give
  // the abort time to finish.
  EXPECT_TRUE(WaitHttpTransfers(1000) || BusyHttpSlots() >= 2);
  ServiceHttpSlots();
  EXPECT_EQ(HttpSlotStateOf(slots[1]), kHttpIdle);  // the late abort changes nothing
  // At most two, not exactly two, since the remaining transfers may reach their own timeout
  // meanwhile.
  EXPECT_LE(BusyHttpSlots(), 2);
}

TEST_F(HttpSlotTest, ShutDownAbortsTransfersAtOnce) {
  peer.Control(R"({"mode": "silent"})");
  const std::string url = peer.base() + "//p";
  HttpSlot* slot = HttpPost(url, "00G000", 0);
  ASSERT_NE(slot, nullptr);
  const auto start = std::chrono::steady_clock::now();
  ShuttingDown = true;
  EXPECT_EQ(Settle(slot), kHttpFault);
  // The limit lies below both timeouts from SetUp, 2000 and 3000, so only the abort can end the
  // transfer in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ShuttingDown = false;
  ReleaseHttpSlot(slot);
  EXPECT_EQ(CountOf(Log(), "HTTP Abort complete " + url), 1);
}

TEST_F(HttpSlotTest, TheWatchdogReleasesAnOrphanAfterSixtySeconds) {
  HttpSlot* slot = HttpGet(peer.base() + "/FH?cmd=01G000", 0);
  ASSERT_EQ(Settle(slot), kHttpDone);
  // One call is one tick. All but the last leave the finished slot to its owner; the next call
  // releases it.
  for (int i = 0; i < kHttpOrphanTicks - 1; ++i) WatchHttpSlots();
  EXPECT_EQ(HttpSlotStateOf(slot), kHttpDone);
  WatchHttpSlots();
  EXPECT_EQ(HttpSlotStateOf(slot), kHttpIdle);
  EXPECT_EQ(HttpLedColour(HttpSlotIndex(slot)), kHttpLedIdle);
  EXPECT_EQ(CountOf(Log(), "HTTP Orphaned! " + peer.base() + "/FH?cmd=01G000"), 1);
  // The owner can tell: its ticket no longer matches once handed out again.
  const uint32_t ticket = HttpSlotTicket(slot);
  HttpSlot* again = HttpGet(peer.base() + "/FH?cmd=02G000", 0);
  // The same pointer comes back, so a pointer alone cannot tell an old owner from the new one; the
  // ticket can.
  EXPECT_EQ(again, slot);
  EXPECT_NE(HttpSlotTicket(again), ticket);
  Settle(again);
  ReleaseHttpSlot(again);
}

TEST_F(HttpSlotTest, WaitHttpSlotsIdleReturnsOnceAllAreIdle) {
  HttpSlot* slot = HttpGet(peer.base() + "/FH?cmd=01G000", 0);
  ASSERT_NE(slot, nullptr);
  Settle(slot);
  ReleaseHttpSlot(slot);
  const auto start = std::chrono::steady_clock::now();
  WaitHttpSlotsIdle();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(BusyHttpSlots(), 0);
}

// ---- the update check ----

TEST(UpdateCheck, VersionsCompareAsNumbers) {
  // Each part is compared as a whole number: 1.17 is older than 1.168 because 17 is less than 168,
  // although as text or as a decimal it would rank higher. In 0.999 the first part already
  // decides.
  const struct {
    const char* reply;
    bool known;
    bool newer;
  } cases[] = {{"***1.169", true, true},
               {"x***2.0***", true, true},
               {"***1.168", true, false},
               {"***1.100", true, false},
               {"***1.17", true, false},
               {"***0.999", true, false},
               {"no stars here 1.169", false, false},
               {"***garbage", false, false},
               {"", false, false}};
  for (const auto& c : cases) {
    // Starts as true so that the unknown cases prove the function clears it.
    bool known = true;
    EXPECT_EQ(OfferedVersionIsNewer(c.reply, "1.168", known), c.newer) << c.reply;
    EXPECT_EQ(known, c.known) << c.reply;
  }
}

TEST(UpdateCheck, NoSiteMeansNoRequest) {
  SetUpdateSite("");
  EXPECT_EQ(UpdateCheckUrl(), "");
  EXPECT_EQ(DownloadPage(), "");
  // This site ends in a slash, while peer.base() below has none; both must give a single slash
  // before "qel".
  SetUpdateSite("https://updates.example.org/");
  EXPECT_EQ(UpdateCheckUrl(), std::string("https://updates.example.org/qel/Setup/QELV.php?ver=") + AgentText);
  EXPECT_EQ(DownloadPage(), "https://updates.example.org/qel/Setup/");
  SetUpdateSite("");
}

class UpdateCheckTest : public HttpSlotTest {
 protected:
  // Sets the request and runs the main thread's part until it is answered.
  void Check() {
    const size_t before = peer.Requests().size();
    UpdateRequest = true;
    for (int i = 0; i < 400; ++i) {
      ServiceHttpSlots();
      // The request must be taken, no transfer left and a new one seen by the peer. A site that
      // the peer does not serve would therefore never satisfy this loop, which gives up after some
      // two seconds.
      if (!UpdateRequest.load() && BusyHttpSlots() == 0 && peer.Requests().size() > before) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the update check did not finish";
  }
};

TEST_F(UpdateCheckTest, AsksTheSiteAndComparesTheVersion) {
  SetUpdateSite(peer.base());
  StartUpdateCheckThread();
  StartUpdateCheckThread();  // once only
  NewerVersionFound = false;
  Check();
  EXPECT_TRUE(NewerVersionFound.load());
  const std::vector<PeerRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, std::string("GET /qel/Setup/QELV.php?ver=") + AgentText + " HTTP/1.1");
  EXPECT_EQ(requests[0].agent, AgentText);

  // A reply without "***" changes nothing, either way.
  peer.Control(R"({"update_reply": "Service unavailable"})");
  // Tried with the flag true and then false, so a check that wrote either value would show.
  Check();
  EXPECT_TRUE(NewerVersionFound.load());
  NewerVersionFound = false;
  Check();
  EXPECT_FALSE(NewerVersionFound.load());

  peer.Control(R"({"update_reply": "***1.168"})");
  // Preset to the opposite, so the false below can only come from this check.
  NewerVersionFound = true;
  Check();
  EXPECT_FALSE(NewerVersionFound.load());
  peer.Control(R"({"update_reply": "***2.0"})");
  Check();
  EXPECT_TRUE(NewerVersionFound.load());

  const auto start = std::chrono::steady_clock::now();
  StopUpdateCheckThread();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(UpdateCheckTest, WithoutASiteTheRequestIsDroppedQuietly) {
  SetUpdateSite("");
  StartUpdateCheckThread();
  UpdateRequest = true;
  // ServiceHttpSlots is not called here: the update thread has to drop the request by itself.
  for (int i = 0; i < 200 && UpdateRequest.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(UpdateRequest.load());
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_EQ(BusyHttpSlots(), 0);
}

TEST_F(UpdateCheckTest, AFailedCheckWaitsForTheNextRequest) {
  // This pause is not reset by TearDown, so the test puts back 5000 at its end.
  SetUpdateRetryPause(50);
  SetUpdateSite("http://127.0.0.1:1");
  StartUpdateCheckThread();
  UpdateRequest = true;
  // Check() cannot be used, as it waits for a request to arrive at the peer and this one goes to a
  // closed port.
  for (int i = 0; i < 400; ++i) {
    ServiceHttpSlots();
    if (!UpdateRequest.load() && BusyHttpSlots() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(UpdateRequest.load());
  EXPECT_FALSE(NewerVersionFound.load());
  SetUpdateRetryPause(5000);
}

}  // namespace
