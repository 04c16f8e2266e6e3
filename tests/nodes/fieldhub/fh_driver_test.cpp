// The Fieldhub driver against the emulated node, over real HTTP on the
// loopback interface, one run-loop tick at a time.
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "nodes/fieldhub/fh_node.h"
#include "nodes/node_fixture.h"
#include "nodes/ports.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/messaging/sms.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/clock.h"
#include "support/python_peer.h"

namespace {

struct Sent {
  int tick;
  std::string frame;
};
std::vector<Sent> g_sent;
std::vector<std::string> g_received;
int g_tick = 0;
std::vector<std::string> g_boxes;

void Trace(uint16_t, bool received, const std::string& frame) {
  if (received) g_received.push_back(frame);
  else g_sent.push_back({g_tick, frame});
}

int RecordBox(const std::string& text, int) {
  g_boxes.push_back(text);
  return kMbResultOk;
}

class FhDriverTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    ASSERT_TRUE(peer.ok());
    SetHttpTimeouts(1000, 1000);
    MaxConcConns = 10;
    Options.UseVirtualFieldhubs = false;
    g_sent.clear();
    g_received.clear();
    g_boxes.clear();
    g_tick = 0;
    FhTrace().trace = Trace;
    MessageBoxes().show = RecordBox;
    node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
    fh = node->fhNode.get();
    fh->SetAddress(peer.address());
    node->slowTicks = 0;  // no hourly clock request in the way
  }
  void TearDown() override {
    FhTrace().trace = nullptr;
    MessageBoxes().show = nullptr;
    Options.UseVirtualFieldhubs = false;
    NodeTest::TearDown();
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    SetHttpTimeouts(10000, 50000);
  }
  // One tick, after the request in flight has had its answer (or failed).
  void Tick() {
    WaitHttpTransfers(3000);
    Step();
  }
  // One tick at once, whatever is in flight.
  void Step() {
    ++g_tick;
    ServiceHttpSlots();
    PollNodes();
    WatchHttpSlots();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  // Logs on (probe at tick 30, answer at 31, clock sent) and lets the clock
  // request be answered.
  void LogOn() {
    Ticks(32);
    ASSERT_TRUE(fh->IsLoggedOn());
    ASSERT_EQ(node->queueLength, 0);
    g_sent.clear();
  }
  std::vector<std::string> SentFrames(bool polls = true) const {
    std::vector<std::string> out;
    for (const Sent& s : g_sent)
      if (polls || s.frame.substr(2) != "G000") out.push_back(s.frame);
    return out;
  }

  PythonPeer peer{PeerScript("fieldhub_emulator.py")};
  COMMS* node = nullptr;
  FH_Node* fh = nullptr;
};

TEST_F(FhDriverTest, LogsOnThenPollsEveryElevenTicks) {
  const uint32_t txBefore = FhTxByteCount.load();
  Ticks(29);
  EXPECT_TRUE(g_sent.empty());
  Tick();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].frame, "00P0012");  // the sequence stays as it is while not logged on
  Tick();
  EXPECT_TRUE(fh->IsLoggedOn());
  EXPECT_EQ(NodeLedColour(0), kLedBlue);  // the clock went out in the same tick
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].frame.substr(0, 6), "01c013");
  Tick();
  EXPECT_EQ(NodeLedColour(0), kLedGreen);
  EXPECT_TRUE(node->IsAlive());
  Ticks(40);
  std::vector<int> polls;
  for (const Sent& s : g_sent)
    if (s.frame.substr(2) == "G000") polls.push_back(s.tick);
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(polls[0], 41);
  EXPECT_EQ(polls[1] - polls[0], 11);
  EXPECT_EQ(polls[2] - polls[1], 11);
  EXPECT_EQ(g_sent[2].frame, "02G000");
  EXPECT_EQ(ReadPort(PortAddress{0, 3, ANALOGUE_IN}, false), 300);
  EXPECT_EQ(ReadPort(PortAddress{0, 1, DIGITAL_OUT}, false), 1);

  const std::vector<PeerRequest> requests = peer.Requests();
  ASSERT_FALSE(requests.empty());
  for (const PeerRequest& r : requests) {
    EXPECT_EQ(r.requestLine, "POST //p HTTP/1.1");
    EXPECT_EQ(r.agent, AgentText);
  }
  EXPECT_EQ(requests[0].frame, "00P0012");
  EXPECT_GE(FhTxByteCount.load() - txBefore, 7u + 17u + 6u);
  EXPECT_FALSE(g_received.empty());
}

TEST_F(FhDriverTest, RefusedLogOnProbesEveryThirtyTicksAndNothingElse) {
  peer.Control(R"({"mode": "refuse"})");
  fh->QueueCommand(kFhGetSettings, 0);
  fh->QueueCommand(kFhGetSubnodes, 0);
  Ticks(95);
  EXPECT_FALSE(fh->IsLoggedOn());
  ASSERT_EQ(g_sent.size(), 3u);
  for (const Sent& s : g_sent) EXPECT_EQ(s.frame, "00P0012");
  EXPECT_EQ(g_sent[0].tick, 30);
  EXPECT_EQ(g_sent[1].tick, 60);
  EXPECT_EQ(g_sent[2].tick, 90);
  EXPECT_EQ(node->queueLength, 2);
}

TEST_F(FhDriverTest, WrongSequenceIsRetriedTenTimesUnderOneNumber) {
  LogOn();
  peer.Control(R"({"mode": "wrongseq"})");
  WritePort(PortAddress{0, 2, ANALOGUE_OUT}, 77);
  Ticks(11);
  const std::vector<std::string> frames = SentFrames(false);
  ASSERT_EQ(frames.size(), 10u);
  for (const std::string& f : frames) EXPECT_EQ(f, frames[0]);
  EXPECT_EQ(frames[0].substr(2), "o0100000300077");
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Node: 1 RX message sequence error"), 10);
  EXPECT_EQ(CountOf(log, "Node 1: 10 Retries Exceeded"), 1);
  // The write is gone; the poll that fell due meanwhile waits behind it.
  EXPECT_EQ(node->queuedWrites, 0);
  ASSERT_EQ(node->queueLength, 1);
  EXPECT_EQ(static_cast<FhTxToken*>(node->QueueHead())->command, kFhPoll);
  EXPECT_EQ(node->retries, 0);
}

TEST_F(FhDriverTest, AFailedPollIsDroppedQuietlyOrCountedBySlowNodes) {
  LogOn();
  // poll 10: the failed poll (its empty reply logged as too short) goes
  // without a Retries Exceeded line, the next one comes when due.
  peer.Control(R"({"mode": "empty", "count": 1})");
  Ticks(22);
  std::vector<std::string> frames = SentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].substr(2), "G000");
  EXPECT_EQ(frames[1].substr(2), "G000");
  EXPECT_NE(frames[0], frames[1]);  // a new poll, a new sequence number
  EXPECT_EQ(CountOf(SystemLogText(), "Retries Exceeded"), 0);
  EXPECT_EQ(CountOf(SystemLogText(), "Node: 1 Message too short\r\n"), 1);

  // poll 150: the same failure is counted.
  node->poll = 150;
  node->ticksSincePoll = 150;
  g_sent.clear();
  peer.Control(R"({"mode": "empty", "count": 1})");
  Ticks(3);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(CountOf(SystemLogText(), "Node 1: 1 Retries Exceeded"), 1);
  EXPECT_EQ(node->queueLength, 0);
}

// An empty body from the node is a reply too short to be a frame: logged as
// such, and the request sent again under its number until it is answered.
TEST_F(FhDriverTest, AnEmptyReplyIsLoggedAsTooShortAndSentAgain) {
  LogOn();
  struct Case {
    const char* name;
    std::function<void()> queue;
    const char* body;
  };
  const Case cases[] = {
      {"output",
       [] {
         WritePort(PortAddress{0, 2, ANALOGUE_OUT}, 77);
       },
       "o0100000300077"},
      {"sub-nodes", [this] { fh->QueueCommand(kFhGetSubnodes, 0); }, "D000"},
  };
  int logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sent.clear();
    peer.Control(R"({"mode": "empty", "count": 1})");
    c.queue();
    Ticks(3);
    EXPECT_EQ(CountOf(SystemLogText(), "Node: 1 Message too short\r\n"), ++logged);
    const std::vector<std::string> frames = SentFrames(false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].substr(2), c.body);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(node->queueLength, 0);
  }
  EXPECT_EQ(fh->subNodes[1].Name, "Annex");
  EXPECT_EQ(CountOf(SystemLogText(), "Retries Exceeded"), 0);
}

TEST_F(FhDriverTest, OutputsAreMergedUntilSent) {
  LogOn();
  const PortAddress valve{0, 4, ANALOGUE_OUT};
  WritePort(valve, 5);
  WritePort(valve, 6);
  EXPECT_EQ(node->queueLength, 1);
  Step();  // sent, in flight
  WritePort(valve, 7);
  EXPECT_EQ(node->queueLength, 2);
  Ticks(3);
  const std::vector<std::string> frames = SentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].substr(2), "o0100000500006");
  EXPECT_EQ(frames[1].substr(2), "o0100000500007");
  EXPECT_EQ(ReadPort(valve, false), 7);
  EXPECT_EQ(CountOf(SystemLogText(), "Port 5 acknowledged command Analogue Output"), 2);
}

// An output written on every tick (an alarm's, with one value, or a run of
// new values): the node is still polled, at least once in two poll periods;
// a write equal to the one in flight is not sent again.
TEST_F(FhDriverTest, PollsGoOnWhileAnOutputIsWrittenEveryTick) {
  LogOn();
  const PortAddress valve{0, 4, ANALOGUE_OUT};
  constexpr int kTicks = 100;
  struct Case {
    bool sameValue;
    int maxWrites;  // every reply comes before the next tick: the same value
                    // again while its write is in flight is not sent again
  };
  for (const Case c : {Case{true, kTicks / 2 + 1}, Case{false, kTicks}}) {
    SCOPED_TRACE(c.sameValue ? "same value" : "new values");
    g_sent.clear();
    const int first = g_tick;
    for (int i = 0; i < kTicks; ++i) {
      WritePort(valve, c.sameValue ? 9 : 100 + i);
      Tick();
    }
    std::vector<int> polls;
    int writes = 0;
    for (const Sent& s : g_sent) {
      if (s.frame.substr(2) == "G000") polls.push_back(s.tick);
      if (s.frame.substr(2, 9) == "o01000005") ++writes;
    }
    EXPECT_LE(writes, c.maxWrites);
    ExpectGapsAtMost(polls, first, first + kTicks, 2 * (node->poll + 1));
    Ticks(3);
    EXPECT_EQ(ReadPort(valve, false), c.sameValue ? 9 : 100 + kTicks - 1);
  }
}

// A node that takes several ticks to answer, its output written on every
// tick: the reads still go out at the poll rate, each behind at most the
// one exchange ahead of it, and the last value written reaches the node.
TEST_F(FhDriverTest, PollsKeepTheirRateOnASlowNodeWrittenEveryTick) {
  LogOn();
  peer.Control(R"({"mode": "hold"})");
  const PortAddress valve{0, 4, ANALOGUE_OUT};
  constexpr int kAnswerTicks = 4;  // each reply is taken this many ticks after its request
  constexpr int kTicks = 120;
  const int first = g_tick;
  for (int i = 0; i < kTicks; ++i) {
    WritePort(valve, 100 + i);
    if (fh->pending && g_tick + 1 - g_sent.back().tick >= kAnswerTicks) {
      peer.Http("/__release", true);
      ASSERT_TRUE(WaitHttpTransfers(10000));
    }
    Step();
  }
  peer.Control(R"({"mode": "normal"})");
  peer.Http("/__release", true);
  std::vector<int> polls;
  for (const Sent& s : g_sent)
    if (s.frame.substr(2) == "G000") polls.push_back(s.tick);
  ASSERT_FALSE(polls.empty());
  EXPECT_LE(polls.front() - first, node->poll + 2 * kAnswerTicks);
  ExpectGapsAtMost(polls, polls.front(), first + kTicks, node->poll + kAnswerTicks);
  Ticks(6);
  EXPECT_EQ(ReadPort(valve, false), 100 + kTicks - 1);
}

TEST_F(FhDriverTest, ASilentNodeTimesOutOnce) {
  LogOn();
  peer.Control(R"({"mode": "silent"})");
  WritePort(PortAddress{0, 0, DIGITAL_OUT}, 1);
  const int countdown = node->aliveCountdown;
  ASSERT_GT(countdown, 100);
  for (int i = 0; i < countdown + 20; ++i) Step();
  EXPECT_FALSE(node->IsAlive());
  EXPECT_EQ(CountOf(SystemLogText(), "reply timeout Node 1\r\n"), 1);
  EXPECT_EQ(node->queueLength, 0);
  EXPECT_EQ(NodeLedColour(0), kLedRed);
}

TEST_F(FhDriverTest, ALateReplyIsSentAgainUnderTheSameNumber) {
  LogOn();
  peer.Control(R"({"mode": "late", "delay_ms": 1500, "count": 1})");
  fh->QueueCommand(kFhGetSettings, 0);
  Ticks(3);
  const std::vector<std::string> frames = SentFrames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].substr(2), "C000");
  EXPECT_EQ(frames[1], frames[0]);
  EXPECT_EQ(fh->SW_Version, "FH 2.07");
  EXPECT_EQ(node->name, "Pump House");
}

TEST_F(FhDriverTest, ShortAndMalformedRepliesAreLoggedAndRetried) {
  LogOn();
  peer.Control(R"({"mode": "short", "count": 1, "raw": ["{seq}G003xI0", "{seq}Q000", "{seq}G005x"]})");
  fh->QueueCommand(kFhGetSubnodes, 0);
  Ticks(6);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Node: 1 RX message length error"), 2);
  EXPECT_EQ(CountOf(log, "Node: 1 Unknown received message type"), 1);
  EXPECT_EQ(fh->subNodes[1].Name, "Annex");
  EXPECT_EQ(node->queueLength, 0);
}

TEST_F(FhDriverTest, VirtualFieldhubGetsTheFramePercentEncoded) {
  Options.UseVirtualFieldhubs = true;
  SpoofFhUrl = peer.base() + "/FH";
  node->SetName("Pump House");
  Ticks(31);
  fh->QueueCommand(kFhSetNodeName, 0);
  Ticks(3);
  const std::vector<PeerRequest> requests = peer.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].requestLine, "GET /FH?cmd=00P0012 HTTP/1.1");
  bool named = false;
  for (const PeerRequest& r : requests)
    if (r.requestLine.find("c014N010Pump%20House HTTP/1.1") != std::string::npos) named = true;
  EXPECT_TRUE(named);
  SpoofFhUrl = DefaultSpoofFhUrl;
}

TEST_F(FhDriverTest, GetConfigFillsTheMirror) {
  LogOn();
  fh->GetConfig();
  for (int i = 0; i < 60 && fh->getConfigBusy; ++i) Tick();
  EXPECT_FALSE(fh->getConfigBusy);
  std::vector<std::string> letters;
  for (const std::string& f : SentFrames(false))
    letters.push_back(f.substr(2, 2) == "T0" ? f.substr(2, 5) : f.substr(2, 1));
  const std::vector<std::string> expected = {"C", "D", "T003C", "T001D", "M", "M", "M", "M", "M", "M", "M", "M", "M",
                                             "M", "X", "X",     "X",     "X", "X", "X", "X", "X", "X", "X", "E"};
  EXPECT_EQ(letters, expected);
  EXPECT_EQ(CountOf(SystemLogText(), "Node 1: Get config complete"), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Get Fieldhub config\nComplete.");
  EXPECT_EQ(fh->SW_Version, "FH 2.07");
  EXPECT_EQ(fh->Num_Events, 2);
  EXPECT_EQ(fh->conversions[0].name, "Temp");
  EXPECT_EQ(fh->input_portconv[0], 2);
  EXPECT_EQ(ReadPortName(PortAddress{0, 0, ANALOGUE_IN}), "Tank level");
  EXPECT_EQ(fh->messages[0].To_or_Phone, "boss@site.org");
  EXPECT_EQ(fh->messages[1].To_or_Phone, "+447700900999");
  EXPECT_EQ(fh->messages[1].SMS, 1);
  EXPECT_EQ(fh->serials[3].name, "Lite");
  EXPECT_EQ(fh->subNodes[1].Name, "Annex");
  // A second one while busy is refused with its message.
  fh->getConfigBusy = 1;
  fh->GetConfig();
  EXPECT_EQ(g_boxes.back(), "Get Fieldhub config\nAlready in progress\nAborted");
  fh->getConfigBusy = 0;
}

namespace {

// What a Get Config fills, as one text.
std::string MirrorText(const FH_Node& fh) {
  std::string t = fh.owner.name + "|" + fh.SW_Version + "|" + fh.SMTP + "|" + fh.NTP + "|" + fh.FTP + "|" +
                  fh.FTP_User + "|" + fh.FTP_Password + "|" + fh.FTP_Dir;
  for (int32_t v : {fh.FTP_Active, fh.BST, fh.Num_Emails, fh.Num_SMS, fh.Num_Serials, fh.Num_Conversions, fh.Num_Events,
                    fh.Num_Inputs, fh.Num_Outputs, fh.Num_States})
    t += "|" + std::to_string(v);
  for (const conversion& c : fh.conversions)
    t += "|" + c.name + "," + c.units + "," + c.port_types + "," + std::to_string(c.range.raw_max);
  for (const serial& x : fh.serials) t += "|" + x.name + "," + x.msg;
  for (const em& m : fh.messages) t += "|" + m.From_or_SMSC + "," + m.To_or_Phone + "," + m.subject + "," + m.body;
  for (const NODE& n : fh.subNodes) t += "|" + n.Name + "," + n.IP + "," + n.Type;
  for (int i = 0; i < kFhPortmap; ++i) t += "," + std::to_string(fh.input_portconv[i] + 100 * fh.output_portconv[i]);
  return t;
}

// What a Get Config fills outside the mirror: the node's port names (it
// fills only the empty ones) and the SMS centres it adds.
std::string NamesText(const FH_Node& fh) {
  std::string t;
  for (uint8_t type : {ANALOGUE_IN, ANALOGUE_OUT, DIGITAL_OUT, STATE})
    for (int i = 0; i < kFhPortmap; ++i)
      t += "," + ReadPortName(PortAddress{fh.owner.index, static_cast<uint16_t>(i), type});
  for (const smsc& e : SmscTable.entries) t += "|" + e.name + "=" + e.number;
  return t;
}

// Empties the names of the ports the emulated node names whose bit is set
// in `mask`, so that the transfer has some to fill.
void ClearSomePortNames(const FH_Node& fh, uint32_t mask) {
  const PortAddress named[] = {{fh.owner.index, 0, ANALOGUE_IN},
                               {fh.owner.index, 1, ANALOGUE_IN},
                               {fh.owner.index, 0, ANALOGUE_OUT},
                               {fh.owner.index, 0, DIGITAL_OUT},
                               {fh.owner.index, 0, STATE}};
  for (size_t k = 0; k < std::size(named); ++k)
    if (mask & (1u << k)) StorePortName(named[k], "", true);
}

}  // namespace

// Seeded cuts of a Get Config at every stage, by the node logging the
// system off or going silent: the mirror after each is the one before it,
// unless the transfer completed.
TEST_F(FhDriverTest, AGetConfigCompletesOrLeavesTheMirrorAsItWas) {
  constexpr uint32_t kSeed = 0x6E7C0F16u;
  constexpr int kCases = 40;
  SetDefaultSmscTable();
  LogOn();
  fh->GetConfig();
  for (int i = 0; i < 60 && fh->getConfigBusy; ++i) Tick();
  ASSERT_FALSE(fh->getConfigBusy);
  std::string kept = MirrorText(*fh);
  std::mt19937 rng(kSeed);
  int aborted = 0, completed = 0;
  for (int c = 0; c < kCases; ++c) {
    const int cut = static_cast<int>(rng() % 34);
    const bool silent = rng() % 5 == 0;
    ClearSomePortNames(*fh, rng());
    const std::string n = std::to_string(c);
    // A centre number of this case only, so that its 'M' answer adds one.
    const std::string centre = "+447700901" + std::to_string(100 + c);
    peer.Control(R"({"mode": "normal", "node": {"name": "Hub )" + n + R"(", "version": "FH 3.)" + n +
                 R"(", "smtp": "m)" + n + R"(.example.net", "num_states": )" + std::to_string(c % 9) +
                 R"(, "input_names": [[2, "Tank )" + n + R"("], [0, "Flow )" + n + R"("]], "messages": {"1": )" +
                 R"("F021service:)" + centre + R"(T019modem:+447700900999S000B004TestE0A1"}}})");
    const std::string namesBefore = NamesText(*fh);
    const int completes = CountOf(SystemLogText(), "Node 1: Get config complete");
    fh->GetConfig();
    ASSERT_TRUE(fh->getConfigBusy);
    for (int i = 0; i < cut && fh->getConfigBusy; ++i) Tick();
    if (silent) {
      // Until the reply watchdog flushes the queue (as in the test above).
      peer.Control(R"({"mode": "silent"})");
      Tick();
      const int countdown = node->aliveCountdown;
      for (int i = 0; i < countdown + 5; ++i) Step();
      Tick();
      Tick();
    } else {
      peer.Control(R"({"mode": "logoff", "count": 1})");
      for (int i = 0; i < 5 && fh->getConfigBusy; ++i) Tick();
    }
    EXPECT_FALSE(fh->getConfigBusy) << "case " << c;
    const bool complete = CountOf(SystemLogText(), "Node 1: Get config complete") > completes;
    const std::string now = MirrorText(*fh);
    if (complete) {
      ++completed;
      EXPECT_NE(now.find("|FH 3." + n + "|"), std::string::npos) << "seed " << kSeed << " case " << c;
      EXPECT_NE(NamesText(*fh).find("|FH_SMSC2=" + centre), std::string::npos) << "seed " << kSeed << " case " << c;
      kept = now;
    } else {
      ++aborted;
      EXPECT_EQ(now, kept) << "seed " << kSeed << " case " << c << " cut after " << cut << " ticks"
                           << (silent ? " by silence" : " by a log-off");
      EXPECT_EQ(NamesText(*fh), namesBefore) << "seed " << kSeed << " case " << c << " cut after " << cut << " ticks"
                                             << (silent ? " by silence" : " by a log-off");
    }
    const std::string namesAfter = NamesText(*fh);
    // Back to a node that answers, logged on again, with nothing left queued.
    peer.Control(R"({"mode": "normal"})");
    for (int i = 0; i < 120 && !(fh->IsLoggedOn() && node->IsAlive() && node->queueLength == 0); ++i) Tick();
    ASSERT_TRUE(fh->IsLoggedOn()) << "case " << c;
    EXPECT_EQ(MirrorText(*fh), kept) << "case " << c << ": nothing came after the end";
    EXPECT_EQ(NamesText(*fh), namesAfter) << "case " << c << ": nothing came after the end";
  }
  EXPECT_GT(aborted, kCases / 2);
  EXPECT_GT(completed, 0);
  SetDefaultSmscTable();
}

TEST_F(FhDriverTest, SetConfigSendsEverythingThenCompletes) {
  LogOn();
  fh->SetConfig();
  EXPECT_EQ(node->queueLength, 4 + 10 + 56 + 9 + 10 + 10 + 32 - 1);
  for (int i = 0; i < 200 && fh->setConfigBusy; ++i) Tick();
  EXPECT_FALSE(fh->setConfigBusy);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Node 1: Set Config"), 1);
  EXPECT_EQ(CountOf(log, "Node 1: Set Form Config"), 1);
  EXPECT_EQ(CountOf(log, "Node 1: Set config complete"), 1);
  EXPECT_EQ(SentFrames(false).size(), 130u);
  ASSERT_FALSE(g_boxes.empty());
  EXPECT_EQ(g_boxes.back(), "Set Fieldhub config\nComplete.");
}

// A transfer whose node stops answering midway is flushed by the reply
// watchdog and ends as aborted, never as complete; a Send Config says so in
// a box.
TEST_F(FhDriverTest, AWatchdogFlushAbortsTheTransfer) {
  LogOn();
  struct Case {
    const char* name;
    bool set;
    const char* aborted;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"get", false, "Node 1: Get config aborted", {}},
      {"set", true, "Node 1: Set config aborted", {"Set Fieldhub config\nAborted."}},
  };
  auto busy = [this](const Case& c) { return (c.set ? fh->setConfigBusy : fh->getConfigBusy) != 0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.Control(R"({"mode": "normal"})");
    for (int i = 0; i < 40 && !(node->IsAlive() && node->queueLength == 0); ++i) Tick();
    ASSERT_TRUE(node->IsAlive());
    ASSERT_EQ(node->queueLength, 0);
    g_boxes.clear();
    if (c.set) fh->SetConfig();
    else fh->GetConfig();
    Ticks(3);  // the first requests answered, the next one sent
    peer.Control(R"({"mode": "silent"})");
    // That request may still be answered, late on a busy machine: its answer
    // (or its failure) is taken now, so that none comes in during the steps,
    // where it would re-arm the watchdog or end the transfer as complete.
    Tick();
    const int countdown = node->aliveCountdown;
    ASSERT_TRUE(busy(c));
    for (int i = 0; i < countdown + 5; ++i) Step();
    Tick();  // the silent request has timed out meanwhile
    Tick();
    EXPECT_FALSE(busy(c));
    const std::string log = SystemLogText();
    EXPECT_EQ(CountOf(log, c.aborted), 1);
    EXPECT_EQ(CountOf(log, "config complete"), 0);
    EXPECT_EQ(g_boxes, c.boxes);
  }
}

TEST_F(FhDriverTest, NoFreeSlotPutsOffOtherPolls) {
  LogOn();
  MaxConcConns = 1;
  peer.Control(R"({"mode": "silent"})");
  COMMS* other = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  other->fhNode->SetAddress(peer.address());
  other->fhNode->SetLoggedOn();
  fh->QueueCommand(kFhGetSettings, 0);
  Step();  // node 0 takes the only slot
  ASSERT_EQ(BusyHttpSlots(), 1);
  other->ticksSincePoll = 50;
  other->fhNode->QueueCommand(kFhGetSubnodes, 0);
  Step();
  EXPECT_EQ(NodeLedColour(1), kLedRed);
  EXPECT_EQ(other->queueLength, 1);  // the request waits at the head
  EXPECT_EQ(other->retries, 1);
  MaxConcConns = 10;
}

}  // namespace
