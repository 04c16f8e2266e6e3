// The Modbus TCP master against a slave that misbehaves on purpose
// (tests/peers/modbus_hostile.py): replies cut short, replies that do not
// echo the transaction identifier. Each test starts its own slave and stops
// it by its process id.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "nodes/modbus_fixture.h"

namespace {

class ModbusHostileTest : public ComTest {
 protected:
  // Starts the slave with its options; node 0 (unit 1, poll 3) on it. None
  // when the slave does not start.
  COMMS* Start(const std::vector<std::string>& options) {
    if (!peers::Executable("/usr/bin/python3")) return nullptr;
    std::vector<std::string> argv = {"/usr/bin/python3", peers::SourceDir() + "/tests/peers/modbus_hostile.py"};
    argv.insert(argv.end(), options.begin(), options.end());
    answered = answeredBytes = 0;
    if (!slave.Start(argv)) return nullptr;
    const std::string ready = slave.WaitFor("READY", 15000);
    if (ready.empty()) return nullptr;
    return TcpNode(0, "127.0.0.1:" + ready.substr(ready.find("READY") + 6), 1);
  }

  // One tick, then the slave's answers to every request sent so far, until
  // their bytes have reached the node (read or waiting in its socket): what
  // the slave sends always comes before the node's next send, however
  // loaded the machine is.
  void TickSettled(COMMS* n) {
    Tick();
    const ModbusTcpClient* c = n->comNode->tcp.get();
    if (!c || !c->connected || !c->tx.empty()) return;  // goes out in a later tick
    const int64_t deadline = peers::NowMs() + 5000;
    while (answered < static_cast<int>(ModbusTxByteCount / 12)) {
      const std::string line = slave.WaitFor("ANSWER", static_cast<int>(deadline - peers::NowMs()));
      if (line.empty()) return;
      std::sscanf(line.c_str() + line.find("ANSWER") + 6, "%d %d", &answered, &answeredBytes);
    }
    for (;;) {
      int unread = 0;
      if (c->fd < 0 || ::ioctl(c->fd, SIOCINQ, &unread) != 0) return;
      if (static_cast<int>(ModbusRxByteCount) + unread >= answeredBytes || peers::NowMs() > deadline) return;
      peers::SleepMs(1);
    }
  }

  // Ticks, marking the ports each time as instruments do, until each holds
  // its value or 600 ticks have gone. Gives the values seen that were not
  // the slave's, one line each.
  std::string ReadAll(COMMS* n, const std::vector<PortAddress>& wanted) {
    std::string wrong;
    for (int i = 0; i < 600; ++i) {
      for (const PortAddress& a : wanted) ReadPort(a, true);
      TickSettled(n);
      bool all = true;
      for (const PortAddress& a : wanted) {
        const int32_t v = Value(a.node, a.index, a.type);
        if (v == kNoValue) all = false;
        else if (v != SlaveValue(a))
          wrong += "port " + std::to_string(a.index) + " type " + std::to_string(a.type) + " read " +
                   std::to_string(v) + " at tick " + std::to_string(g_tick.load()) + "\n";
      }
      if (all) break;
    }
    return wrong;
  }

  // The slave's own values.
  static int32_t SlaveValue(const PortAddress& a) {
    switch (a.type) {
      case ANALOGUE_IN: return 20000 + a.index;
      case ANALOGUE_OUT: return 10000 + a.index;
      case DIGITAL_OUT: return a.index % 3 == 0;
      default: return a.index % 2 == 1;
    }
  }
  static bool AllRead(const std::vector<PortAddress>& wanted) {
    for (const PortAddress& a : wanted)
      if (Value(a.node, a.index, a.type) != SlaveValue(a)) return false;
    return true;
  }

  peers::Process slave;
  int answered = 0, answeredBytes = 0;
};

}  // namespace

// Input registers 0..2 and 200 (two pages, so two requests a poll) from a
// slave whose first six replies to reads are only their first 9 bytes: the
// node gets its values once the slave answers whole, and never a value made
// of the bytes of two replies.
TEST_F(ModbusHostileTest, RepliesCutShortNeverGiveValues) {
  COMMS* n = Start({"--cut", "6"});
  ASSERT_NE(n, nullptr) << slave.output();
  const std::vector<PortAddress> wanted = {
      {0, 0, ANALOGUE_IN}, {0, 1, ANALOGUE_IN}, {0, 2, ANALOGUE_IN}, {0, 200, ANALOGUE_IN}};
  EXPECT_EQ(ReadAll(n, wanted), "");
  EXPECT_TRUE(AllRead(wanted)) << SystemLogText() << slave.output();
  // Every cut reply was retransmitted: the three sends of each request.
  EXPECT_EQ(CountOf(SystemLogText(), "Retries Exceeded Node 1 (ModBus)"), 2) << SystemLogText();
}

// Slaves and gateways that do not echo the transaction identifier, each way
// of numbering its replies from the first one on: reads and a write go
// through with nothing dropped as late.
TEST_F(ModbusHostileTest, ASlaveThatDoesNotEchoTheTransactionIdIsServed) {
  for (const char* ids : {"next", "own"}) {
    SCOPED_TRACE(ids);
    COMMS* n = Start({"--ids", ids});
    ASSERT_NE(n, nullptr) << slave.output();
    const std::vector<PortAddress> wanted = {{0, 10, ANALOGUE_OUT}, {0, 11, ANALOGUE_OUT}, {0, 5, ANALOGUE_IN},
                                             {0, 3, DIGITAL_OUT},   {0, 4, DIGITAL_OUT},   {0, 3, DIGITAL_IN}};
    EXPECT_EQ(ReadAll(n, wanted), "");
    EXPECT_TRUE(AllRead(wanted)) << SystemLogText() << slave.output();
    WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 4321);
    for (int i = 0; i < 100 && n->queuedWrites > 0; ++i) TickSettled(n);
    EXPECT_EQ(n->queuedWrites, 0);
    EXPECT_EQ(Value(0, 20, ANALOGUE_OUT), 4321);  // the slave's echo
    const std::string log = SystemLogText();
    EXPECT_EQ(CountOf(log, "Unsolicted/late response"), 0) << log;
    EXPECT_EQ(CountOf(log, "Retransmission"), 0) << log;
    DestroyNode(0);
    slave.Stop();
    ModbusTxByteCount = 0;
    ModbusRxByteCount = 0;
  }
}
