// Generated mixes of a misbehaving slave (tests/peers/modbus_mixed.py) on
// Modbus TCP, RTU and ASCII: each reply of a mix is whole, split, late, cut
// short, left out, an exception, with noise around it or a bad checksum, and
// carries its transaction identifier in the mix's way. After every tick each
// value in the node's port cache must be one the slave sent, whole, for that
// port. A slave whose every reply comes only after the resend must still be
// read.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "nodes/modbus_fixture.h"

namespace {

constexpr int kSpan = 140;  // ports looked at per type: the wanted ones lie below 130
const uint8_t kTypes[] = {ANALOGUE_IN, ANALOGUE_OUT, DIGITAL_OUT, DIGITAL_IN};

struct Transport {
  const char* name;
  uint8_t protocol;
  const char* mode;
  int requestBytes;  // of one request on the wire
  int behaviours;    // weights the slave takes, in its order
};

const Transport kTransports[] = {
    {"Tcp", kProtocolModbusTcp, "tcp", 12, 7},
    {"Rtu", kProtocolModbusRtu, "rtu", 8, 10},
    {"Ascii", kProtocolModbusAscii, "ascii", 17, 10},
};

const char* const kIds[] = {"echo", "const", "random", "next", "own", "changing"};
constexpr size_t kSlow = 7;  // the TCP slave's "slow" behaviour

class ModbusMixedTest : public ComTest, public ::testing::WithParamInterface<Transport> {
 protected:
  bool StartSlave() {
    const Transport& t = GetParam();
    if (!peers::Executable("/usr/bin/python3")) return false;
    std::vector<std::string> argv = {"/usr/bin/python3", peers::SourceDir() + "/tests/peers/modbus_mixed.py", "--mode",
                                     t.mode};
    if (t.protocol != kProtocolModbusTcp) {
      pty = std::make_unique<peers::PtyPair>(home.os(), 3);
      if (!pty->ready) return false;
      argv.insert(argv.end(), {"--device", pty->theirs});
    }
    if (!slave.Start(argv)) return false;
    const std::string ready = slave.WaitFor("READY", 15000);
    if (ready.empty()) return false;
    address = "127.0.0.1:" + ready.substr(ready.find("READY") + 6);
    return true;
  }

  // A new mix on the slave and a fresh node 0 (address 1, poll 3) on it.
  COMMS* StartMix(uint32_t seed, const std::string& ids, const std::vector<int>& weights) {
    std::string line = "MIX " + std::to_string(seed) + " " + ids;
    for (int w : weights) line += " " + std::to_string(w);
    sent.clear();
    requests = slaveBytes = lost = 0;
    ModbusTxByteCount = 0;
    ModbusRxByteCount = 0;
    if (!slave.Send(line) || !WaitLine("MIXED")) return nullptr;
    const Transport& t = GetParam();
    if (t.protocol == kProtocolModbusTcp) return TcpNode(0, address, 1);
    COMMS* n = SerialNode(0, 3, t.protocol, 1);
    if (n) n->comNode->port->Purge();
    return n;
  }

  // Reads the slave's lines until one starts with `word`, taking the values
  // it reports on the way.
  bool WaitLine(const std::string& word, int timeoutMs = 5000) {
    const int64_t deadline = peers::NowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - peers::NowMs();
      if (left <= 0) return false;
      std::string line;
      if (!slave.NextLine(line, static_cast<int>(left))) return false;
      Take(line);
      if (line.compare(0, word.size(), word) == 0) return true;
    }
  }
  void Take(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "DONE") {
      in >> requests >> slaveBytes;
    } else if (word == "SENT") {
      int function = 0, start = 0, value = 0;
      in >> function >> start;
      const uint8_t type = function == 1   ? DIGITAL_OUT
                           : function == 2 ? DIGITAL_IN
                           : function == 3 ? ANALOGUE_OUT
                                           : ANALOGUE_IN;
      for (int i = start; in >> value; ++i) sent[{type, i}].insert(value);
    }
  }

  // One tick, then until the slave has done all it does for the requests sent
  // so far and its bytes have reached the node: a busy machine changes which
  // replies come in which tick, never what the slave sends.
  void TickSettled(COMMS* n) {
    Tick();
    const int asked = static_cast<int>(ModbusTxByteCount) / GetParam().requestBytes;
    const int64_t deadline = peers::NowMs() + 3000;
    while (requests < asked && peers::NowMs() < deadline)
      if (!WaitLine("DONE", static_cast<int>(deadline - peers::NowMs()))) break;
    // A serial line is cleared before each send, so some bytes are never
    // read: there the wait ends once nothing more comes in. A connection that
    // went loses what it held: that wait ends after a while, and the count
    // goes on from there.
    const int64_t settle = peers::NowMs() + 300;
    if (n->comNode->port) {
      int before = -1, same = 0;
      while (same < 3 && peers::NowMs() < settle) {
        const int now = Unread(n);
        same = now == before ? same + 1 : 0;
        before = now;
        peers::SleepMs(2);
      }
      return;
    }
    for (;;) {
      const int64_t seen = static_cast<int64_t>(ModbusRxByteCount) + Unread(n);
      if (seen >= slaveBytes - lost) break;
      if (peers::NowMs() > settle) {
        lost = slaveBytes - seen;
        break;
      }
      peers::SleepMs(1);
    }
  }
  static int Unread(COMMS* n) {
    const COM_Node& c = *n->comNode;
    if (c.port) return c.port->InQueue();
    int unread = 0;
    if (!c.tcp || c.tcp->fd < 0 || ::ioctl(c.tcp->fd, SIOCINQ, &unread) != 0) return 0;
    return unread;
  }

  // Every value in the cache is one the slave sent for its port; "" or the
  // first that is not.
  std::string Check() const {
    for (uint8_t type : kTypes) {
      for (int i = 0; i < kSpan; ++i) {
        const int32_t v = Value(0, static_cast<uint16_t>(i), type);
        if (v == kNoValue) continue;
        const auto it = sent.find({type, i});
        if (it != sent.end() && it->second.count(v)) continue;
        std::string text = "type " + std::to_string(type) + " port " + std::to_string(i) + " holds " +
                           std::to_string(v) + "; the slave sent:";
        if (it != sent.end())
          for (int s : it->second) text += " " + std::to_string(s);
        return text;
      }
    }
    return "";
  }

  std::unique_ptr<peers::PtyPair> pty;
  peers::Process slave;
  std::string address;
  std::map<std::pair<uint8_t, int>, std::set<int>> sent;
  int requests = 0;
  int64_t slaveBytes = 0, lost = 0;
};

}  // namespace

// Seeded mixes: the behaviours' weights, the way of the transaction
// identifiers and the ports wanted are drawn per mix; the cache is checked
// after every tick of the mix.
TEST_P(ModbusMixedTest, NoValueTheSlaveDidNotSendWhole) {
  ASSERT_TRUE(StartSlave()) << slave.output();
  const Transport& t = GetParam();
  const uint32_t seed = 0x5EED0000u + t.protocol;
  const bool tcp = t.protocol == kProtocolModbusTcp;
  const int drawn = tcp ? 160 : 60;
  // Then, on TCP, slaves that answer every send seven ticks late, resends
  // too, with identifiers that tell nothing: the reply to the resend would
  // come after the next request went out.
  const int mixes = drawn + (tcp ? 24 : 0);
  const int ticks = tcp ? 50 : 40;
  std::mt19937 rng(seed);
  int failed = 0, values = 0;
  std::string first;
  for (int m = 0; m < mixes; ++m) {
    std::vector<int> weights(static_cast<size_t>(t.behaviours));
    weights[0] = 1 + static_cast<int>(rng() % 3);
    for (size_t b = 1; b < weights.size(); ++b) weights[b] = rng() % 2 ? static_cast<int>(rng() % 4) : 0;
    std::string ids = kIds[rng() % 6];
    const bool slow = m >= drawn;
    if (slow) {
      const char* const kinds[] = {"random", "const", "next", "own", "changing"};
      ids = kinds[m % 5];
      weights.assign(kSlow + 1, 0);
      weights[kSlow] = 1;  // every reply 7 ticks late, after the resend
    }
    const uint32_t slaveSeed = rng();
    std::vector<PortAddress> wanted;
    for (uint8_t type : kTypes)
      for (uint32_t k = rng() % 4; k > 0; --k) wanted.push_back({0, static_cast<uint16_t>(rng() % 130), type});
    if (wanted.empty()) wanted.push_back({0, static_cast<uint16_t>(rng() % 130), ANALOGUE_OUT});
    if (m >= drawn) {
      // One port on each of two pages: two requests of one function and count.
      const uint8_t type = m % 2 ? ANALOGUE_OUT : ANALOGUE_IN;
      wanted = {{0, static_cast<uint16_t>(rng() % 120), type}, {0, static_cast<uint16_t>(120 + rng() % 10), type}};
    }
    // QEL_MODBUS_MIX=<index> runs that mix alone.
    if (const char* only = std::getenv("QEL_MODBUS_MIX"); only && std::atoi(only) != m) continue;
    COMMS* n = StartMix(slaveSeed, ids, weights);
    ASSERT_NE(n, nullptr) << "mix " << m;
    g_traces.clear();
    std::string wrong;
    for (int tick = 0; tick < (slow ? 3 * ticks : ticks) && wrong.empty(); ++tick) {
      for (const PortAddress& a : wanted) ReadPort(a, true);
      // The slow slave's clock: what is due goes out before the tick.
      if (slow) {
        ASSERT_TRUE(slave.Send("TICK " + std::to_string(tick)) && WaitLine("DONE")) << "mix " << m;
      }
      TickSettled(n);
      wrong = Check();
      if (!wrong.empty()) wrong = "tick " + std::to_string(tick) + ": " + wrong;
    }
    for (const auto& s : sent) values += static_cast<int>(s.second.size());
    if (!wrong.empty()) {
      ++failed;
      if (first.empty()) {
        std::string w;
        for (int x : weights) w += " " + std::to_string(x);
        first = "seed " + std::to_string(seed) + " mix " + std::to_string(m) + " (ids " + ids + ", weights" + w + ") " +
                wrong + "\nlast frames:";
        const size_t from = g_traces.size() > 24 ? g_traces.size() - 24 : 0;
        for (size_t i = from; i < g_traces.size(); ++i)
          first +=
              "\n  " + std::to_string(g_traces[i].tick) + (g_traces[i].received ? " < " : " > ") + g_traces[i].text;
      }
    }
    DestroyNode(0);
  }
  EXPECT_EQ(failed, 0) << failed << " of " << mixes << " mixes stored a value the slave did not send; first: " << first;
  EXPECT_GT(values, mixes * 5);  // the slave's values did come through
}

// A slave whose every answer comes only after the request went out again
// still reads: the answer to the first send is taken, the one to the resend
// is known as late, and the next request is answered in its turn.
TEST_P(ModbusMixedTest, ASlaveSlowerThanTheResendStillReads) {
  ASSERT_TRUE(StartSlave()) << slave.output();
  const Transport& t = GetParam();
  std::vector<int> weights(static_cast<size_t>(t.behaviours), 0);
  weights[2] = 1;  // late, every reply
  for (const char* ids : {"echo", "own", "random"}) {
    if (t.protocol != kProtocolModbusTcp && std::string(ids) != "echo") continue;
    SCOPED_TRACE(ids);
    COMMS* n = StartMix(7, ids, weights);
    ASSERT_NE(n, nullptr);
    const PortAddress level{0, 10, ANALOGUE_OUT}, other{0, 200, ANALOGUE_OUT};
    int changes = 0, last = kNoValue;
    std::string wrong;
    for (int tick = 0; tick < 600 && changes < 12 && wrong.empty(); ++tick) {
      ReadPort(level, true);
      ReadPort(other, true);
      TickSettled(n);
      const int32_t v = Value(0, 10, ANALOGUE_OUT);
      if (v != kNoValue && v != last) ++changes;
      last = v;
      wrong = Check();
    }
    EXPECT_EQ(wrong, "");
    EXPECT_GE(changes, 12) << SystemLogText();
    DestroyNode(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ModbusMixedTest, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });
