// Generated mixes of a hostile Fieldhub node (tests/peers/fieldhub_hostile.py)
// through the real driver and the real HTTP slots: every poll answer carries
// fresh values and is whole, a redirect, garbled, cut, late in sequence, an
// error status, reset, chunked and so on. After every tick each value in the
// node's port cache must be one the node sent whole, as a 2xx answer, for that
// port; a calm node beside it keeps its pace.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nodes/fieldhub/fh_node.h"
#include "nodes/node_fixture.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "support/python_peer.h"

namespace {

constexpr uint32_t kSeed = 0x0F15EED5u;
constexpr int kMixes = 10;
constexpr int kTicksPerMix = 330;
constexpr int kBehaviours = 15;  // BEHAVIOURS of the peer, in its order
constexpr int kRedirect = 1, kGarble = 2;

struct PortRun {
  uint8_t type;
  int count;
};
const PortRun kRuns[] = {{ANALOGUE_IN, 16}, {ANALOGUE_OUT, 16}, {STATE, 8}, {DIGITAL_OUT, 16}};

std::map<int, int> g_polls;  // node -> polls sent

void Trace(uint16_t node, bool received, const std::string& frame) {
  if (!received && frame.size() > 2 && frame.substr(2) == "G000") ++g_polls[node];
}

int NoBox(const std::string&, int) { return kMbResultOk; }

using Key = std::pair<uint8_t, int>;

class FhHostileTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    ASSERT_TRUE(hostile.ok());
    ASSERT_TRUE(calm.ok());
    SetHttpTimeouts(2000, 2000);
    MaxConcConns = 10;
    Options.UseVirtualFieldhubs = false;
    Options.LogTcpErrors = true;
    g_polls.clear();
    FhTrace().trace = Trace;
    MessageBoxes().show = NoBox;
    bad = CreateNode(0, 0, kProtocolFieldhub, nullptr);
    good = CreateNode(1, 0, kProtocolFieldhub, nullptr);
    bad->fhNode->SetAddress(hostile.address());
    good->fhNode->SetAddress(calm.address());
    bad->slowTicks = good->slowTicks = 0;
  }
  void TearDown() override {
    FhTrace().trace = nullptr;
    MessageBoxes().show = nullptr;
    Options.LogTcpErrors = false;
    NodeTest::TearDown();
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    SetHttpTimeouts(10000, 50000);
  }
  void Tick() {
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    PollNodes();
    WatchHttpSlots();
  }
  // The values the node sent whole so far, added to `sent`; the behaviours'
  // counts of the mix.
  std::string TakeWhole(std::map<Key, std::set<int>>& sent) const {
    std::istringstream in(hostile.Http("/__whole"));
    std::string line, answers;
    while (std::getline(in, line)) {
      if (line.rfind("ANSWERS", 0) == 0) {
        answers = line.substr(7);
        continue;
      }
      std::istringstream values(line);
      for (const PortRun& r : kRuns)
        for (int i = 0; i < r.count; ++i) {
          int v = 0;
          values >> v;
          sent[{r.type, i}].insert(v);
        }
    }
    return answers;
  }

  PythonPeer hostile{PeerScript("fieldhub_hostile.py")};
  PythonPeer calm{PeerScript("fieldhub_emulator.py")};
  COMMS* bad = nullptr;
  COMMS* good = nullptr;
};

}  // namespace

TEST_F(FhHostileTest, NoValueTheNodeDidNotSendWhole) {
  for (int i = 0; i < 32; ++i) Tick();
  ASSERT_TRUE(bad->fhNode->IsLoggedOn());
  ASSERT_TRUE(good->fhNode->IsLoggedOn());
  bad->poll = 1;  // a poll every few ticks: many answers per mix
  std::mt19937 rng(kSeed);
  std::map<Key, std::set<int>> sent;
  int failed = 0, stored = 0, answers = 0;
  std::string first;
  for (int m = 0; m < kMixes; ++m) {
    std::vector<int> weights(kBehaviours, 0);
    weights[0] = 1 + static_cast<int>(rng() % 3);
    if (m == 0) {
      weights[kRedirect] = 3;  // redirects alone beside whole answers
    } else if (m == 1) {
      weights[kGarble] = 3;  // garbled values alone
    } else {
      for (int b = 1; b < kBehaviours; ++b) weights[b] = rng() % 2 ? static_cast<int>(rng() % 4) : 0;
    }
    const uint32_t peerSeed = rng();
    std::string w, list;
    for (int x : weights) {
      w += " " + std::to_string(x);
      list += (list.empty() ? "" : ",") + std::to_string(x);
    }
    // QEL_FH_MIX=<index> runs that mix alone.
    if (const char* only = std::getenv("QEL_FH_MIX"); only && std::atoi(only) != m) continue;
    WaitHttpTransfers(3000);
    hostile.Http("/__mix", true, "{\"seed\": " + std::to_string(peerSeed) + ", \"weights\": [" + list + "]}");
    g_polls.clear();
    std::map<Key, std::map<int, int>> seen;  // value -> first tick
    for (int tick = 0; tick < kTicksPerMix; ++tick) {
      Tick();
      for (const PortRun& r : kRuns)
        for (int i = 0; i < r.count; ++i) {
          const int32_t v = ReadPort(PortAddress{0, static_cast<uint16_t>(i), r.type}, false);
          if (v != NO_VALUE) seen[{r.type, i}].emplace(v & 0xFFFF, tick);
        }
    }
    WaitHttpTransfers(3000);
    const std::string mix = TakeWhole(sent);
    std::string wrong;
    for (const auto& [key, values] : seen)
      for (const auto& [v, tick] : values) {
        ++stored;
        if (wrong.empty() && !sent[key].count(v))
          wrong = "tick " + std::to_string(tick) + ": type " + std::to_string(key.first) + " port " +
                  std::to_string(key.second) + " holds " + std::to_string(v) + ", never sent whole";
      }
    std::istringstream counts(mix);
    for (std::string kv; counts >> kv;) answers += std::atoi(kv.c_str() + kv.find('=') + 1);
    if (!wrong.empty()) {
      ++failed;
      if (first.empty())
        first = "seed " + std::to_string(kSeed) + " mix " + std::to_string(m) + " (weights" + w + "; answers" + mix +
                ") " + wrong;
    }
    // The calm node polled every eleven ticks throughout.
    EXPECT_GE(g_polls[1], kTicksPerMix / 11 - 2) << "seed " << kSeed << " mix " << m;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kMixes
                       << " mixes stored a value the node did not send whole; first: " << first;
  EXPECT_GT(answers, kMixes * 60);                                        // hundreds of poll answers
  EXPECT_GT(stored, kMixes * 100);                                        // and values did come through
  EXPECT_NE(SystemLogText().find("HTTP: status 30"), std::string::npos);  // a redirect is a logged fault
  std::printf("%d poll answers, %d distinct values stored\n", answers, stored);
}
