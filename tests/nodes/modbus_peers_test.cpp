// The Modbus master against slaves that nobody here wrote: pymodbus (TCP,
// RTU, ASCII) and libmodbus (TCP, RTU). Each test starts its own slave and
// stops it by its process id.
#include "modbus_fixture.h"

namespace {

// One slave to run the whole exchange against. The name becomes part of the test's name, so it
// must be unique and hold only letters and digits.
struct PeerCase {
  const char* name;
  bool pymodbus;
  uint8_t protocol;
};

// libmodbus has no ASCII mode, so only pymodbus covers that protocol.
const PeerCase kPeers[] = {
    {"PymodbusTcp", true, PROTOCOL_MODBUS_TCP},  {"PymodbusRtu", true, PROTOCOL_MODBUS_RTU},
    {"PymodbusAscii", true, PROTOCOL_MODBUS_ASCII}, {"LibmodbusTcp", false, PROTOCOL_MODBUS_TCP},
    {"LibmodbusRtu", false, PROTOCOL_MODBUS_RTU},
};

// Runs the master against a slave in a process of its own. StartSlave has to come first, because
// it makes the serial line or yields the TCP port that MakeNode then connects to; TickUntil drives
// the exchange.
class ModbusPeerTest : public ComTest {
 protected:
  // Starts the slave; for a serial slave the line is COM 3. Gives the TCP port.
  int StartSlave(bool pymodbus, uint8_t protocol, const std::string& units = "1") {
    const bool tcp = protocol == PROTOCOL_MODBUS_TCP;
    std::vector<std::string> argv;
    if (!tcp) {
      // The slave gets the far end of the pair as its device, while the node opens the near end as
      // COM 3.
      pty = std::make_unique<peers::PtyPair>(home.os(), 3);
      if (!pty->ready) return -1;
    }
    if (pymodbus) {
      if (!peers::Executable("/usr/bin/python3")) return -1;
      argv = {"/usr/bin/python3", peers::PymodbusPeerPath(), "--units", units, "--mode",
              tcp ? "tcp" : protocol == PROTOCOL_MODBUS_RTU ? "rtu" : "ascii"};
      if (!tcp) argv.insert(argv.end(), {"--device", pty->theirs});
    } else {
      if (!peers::Executable(peers::ModbusSlavePath())) return -1;
      argv = {peers::ModbusSlavePath(), tcp ? "tcp" : "rtu"};
      if (!tcp) argv.push_back(pty->theirs);
    }
    if (!slave.Start(argv)) return -1;
    // Waits up to 15 seconds for the slave to report itself ready, so no request goes out before
    // that.
    const std::string ready = slave.WaitFor("READY", 15000);
    if (ready.empty()) return -1;
    // For "READY 5020" the offset of 6 skips the word and the space, and atoi gives 5020. Text
    // without a number gives 0, which still passes the callers' check for at least 0.
    return std::atoi(ready.c_str() + ready.find("READY") + 6);
  }
  // The port counts only for TCP. Serial nodes are fixed to COM 3, which must stay the number
  // StartSlave gives the pty pair.
  COMMS* MakeNode(uint16_t number, uint8_t protocol, int port, uint8_t address) {
    if (protocol == PROTOCOL_MODBUS_TCP) return TcpNode(number, "127.0.0.1:" + std::to_string(port), address);
    return SerialNode(number, 3, protocol, address);
  }
  // Ticks (marking the ports each time, as instruments do) until done() or
  // about ten seconds.
  template <class Done>
  bool TickUntil(const std::vector<PortAddress>& wanted, Done done) {
    for (int i = 0; i < 2000; ++i) {
      for (const PortAddress& a : wanted) ReadPort(a, true);
      Tick();
      // Asked after the tick, so at least one tick runs even if the condition holds from the
      // start.
      if (done()) return true;
      peers::SleepMs(5);
    }
    return false;
  }
  // Declared before the slave and therefore destroyed after it, so the line outlives the process
  // object that uses it.
  std::unique_ptr<peers::PtyPair> pty;
  peers::Process slave;
};

class ModbusPeerCaseTest : public ModbusPeerTest, public ::testing::WithParamInterface<PeerCase> {};

}  // namespace

// Goes through reading all four port types, writing and reading back, and a refused address, all
// on one connection to one slave.
TEST_P(ModbusPeerCaseTest, ReadsWritesAndExceptions) {
  const PeerCase& c = GetParam();
  const int port = StartSlave(c.pymodbus, c.protocol);
  ASSERT_GE(port, 0) << slave.output();
  COMMS* n = MakeNode(0, c.protocol, port, 1);
  ASSERT_NE(n, nullptr);

  std::vector<PortAddress> wanted;
  for (uint16_t i = 10; i <= 12; ++i) wanted.push_back({0, i, ANALOGUE_OUT});
  wanted.push_back({0, 5, ANALOGUE_IN});
  for (uint16_t i = 0; i < 4; ++i) {
    wanted.push_back({0, i, DIGITAL_OUT});
    wanted.push_back({0, i, DIGITAL_IN});
  }
  ASSERT_TRUE(TickUntil(wanted, [&] {
    // Any of the twelve ports still without a value keeps the ticks going.
    for (const PortAddress& a : wanted)
      if (Value(0, a.index, a.type) == kNoValue) return false;
    return true;
  })) << SystemLogText() << slave.output();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1010);
  EXPECT_EQ(Value(0, 11, ANALOGUE_OUT), 1011);
  EXPECT_EQ(Value(0, 12, ANALOGUE_OUT), 1012);
  // Input registers hold 1500 + i and holding registers 1000 + i, so reading the wrong table would
  // give 1005 here.
  EXPECT_EQ(Value(0, 5, ANALOGUE_IN), 1505);
  // The two patterns differ at indices 0 and 1, which shows up coils and inputs being swapped.
  const int coils[4] = {1, 0, 0, 1}, inputs[4] = {0, 1, 0, 1};
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Value(0, i, DIGITAL_OUT), coils[i]) << i;
    EXPECT_EQ(Value(0, i, DIGITAL_IN), inputs[i]) << i;
  }
  EXPECT_GT(n->aliveCountdown, 0);

  // Writes, then read back from the slave over a local mark.
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 4321);
  WritePort(PortAddress{0, 5, DIGITAL_OUT}, 1);
  // Both writes must have left the queue and been answered before the local values are
  // overwritten; a retries count above zero means a request is in flight.
  ASSERT_TRUE(TickUntil({}, [&] { return n->queueLength == 0 && n->retries == 0; })) << SystemLogText();
  StorePort(PortAddress{0, 20, ANALOGUE_OUT}, 0, false);
  StorePort(PortAddress{0, 5, DIGITAL_OUT}, 0, false);
  const std::vector<PortAddress> written = {{0, 20, ANALOGUE_OUT}, {0, 5, DIGITAL_OUT}};
  // Zero is the mark just stored, and neither written value is zero, so a change away from it
  // shows that a read has replaced the mark.
  ASSERT_TRUE(TickUntil(written, [&] { return Value(0, 20, ANALOGUE_OUT) != 0 && Value(0, 5, DIGITAL_OUT) != 0; }));
  EXPECT_EQ(Value(0, 20, ANALOGUE_OUT), 4321);

  // A register the slave does not have.
  ASSERT_TRUE(TickUntil({{0, 400, ANALOGUE_OUT}}, [&] {
    return SystemLogText().find("Error Illegal Data Address Node 1 (ModBus)") != std::string::npos;
  })) << SystemLogText();
  // The log covers the whole run, so a sequencing or checksum complaint from any earlier step also
  // fails here.
  const std::string log = SystemLogText();
  EXPECT_EQ(log.find("sequencing"), std::string::npos) << log;
  EXPECT_EQ(log.find("Checksum"), std::string::npos) << log;
  EXPECT_GT(ModbusTxByteCount, 0u);
  EXPECT_GT(ModbusRxByteCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Slaves, ModbusPeerCaseTest, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

class ModbusSharedLineTest : public ModbusPeerTest, public ::testing::WithParamInterface<bool> {};

// One slave process answers as units 1 and 2 on a single line. The parameter chooses full duplex.
TEST_P(ModbusSharedLineTest, TwoNodesOnOneComEachGetTheirSlave) {
  const bool fullDuplex = GetParam();
  ASSERT_GE(StartSlave(true, PROTOCOL_MODBUS_RTU, "1,2"), 0) << slave.output();
  COMMS* a = MakeNode(0, PROTOCOL_MODBUS_RTU, 0, 1);
  COMMS* b = MakeNode(1, PROTOCOL_MODBUS_RTU, 0, 2);
  ASSERT_TRUE(a && b);
  // Without a shared port the nodes could not get in each other's way, and the checks below would
  // pass for nothing.
  ASSERT_EQ(a->comNode->port, b->comNode->port);
  a->comNode->FullDuplex = b->comNode->FullDuplex = fullDuplex ? 1 : 0;
  b->ticksSincePoll = a->ticksSincePoll;  // both due in the same tick
  const std::vector<PortAddress> wanted = {{0, 10, ANALOGUE_OUT}, {1, 10, ANALOGUE_OUT}, {1, 11, ANALOGUE_OUT}};
  bool bothInFlight = false;
  ASSERT_TRUE(TickUntil(wanted, [&] {
    // Looked at after each tick and kept once true, so a single overlap is enough to be noticed.
    bothInFlight = bothInFlight || (a->retries > 0 && b->retries > 0);
    return Value(0, 10, ANALOGUE_OUT) != kNoValue && Value(1, 10, ANALOGUE_OUT) != kNoValue &&
           Value(1, 11, ANALOGUE_OUT) != kNoValue;
  })) << SystemLogText() << slave.output();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1010);
  // Unit 2 holds 2000 + i, so a reply given to the wrong node shows in the value.
  EXPECT_EQ(Value(1, 10, ANALOGUE_OUT), 2010);
  EXPECT_EQ(Value(1, 11, ANALOGUE_OUT), 2011);
  // Half duplex: never two requests on the line at once.
  if (!fullDuplex) {
    // Only half duplex is held to this; in full duplex an overlap is allowed but not demanded.
    EXPECT_FALSE(bothInFlight);
  }
  EXPECT_EQ(SystemLogText().find("Unexpected address"), std::string::npos) << SystemLogText();
}

INSTANTIATE_TEST_SUITE_P(Duplex, ModbusSharedLineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FullDuplex") : std::string("HalfDuplex");
                         });
