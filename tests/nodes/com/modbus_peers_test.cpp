// The Modbus master against slaves that nobody here wrote: pymodbus (TCP,
// RTU, ASCII) and libmodbus (TCP, RTU). Each test starts its own slave and
// stops it by its process id.
#include <poll.h>
#include <signal.h>

#include "nodes/modbus_fixture.h"

namespace {

struct PeerCase {
  const char* name;
  bool pymodbus;
  uint8_t protocol;
};

const PeerCase kPeers[] = {
    {"PymodbusTcp", true, kProtocolModbusTcp},     {"PymodbusRtu", true, kProtocolModbusRtu},
    {"PymodbusAscii", true, kProtocolModbusAscii}, {"LibmodbusTcp", false, kProtocolModbusTcp},
    {"LibmodbusRtu", false, kProtocolModbusRtu},
};

class ModbusPeerTest : public ComTest {
 protected:
  // Starts the slave; for a serial slave the line is COM 3. Gives the TCP port.
  int StartSlave(bool pymodbus, uint8_t protocol, const std::string& units = "1") {
    const bool tcp = protocol == kProtocolModbusTcp;
    std::vector<std::string> argv;
    if (!tcp) {
      pty = std::make_unique<peers::PtyPair>(home.os(), 3);
      if (!pty->ready) return -1;
    }
    if (pymodbus) {
      if (!peers::Executable("/usr/bin/python3")) return -1;
      argv = {"/usr/bin/python3", peers::PymodbusPeerPath(),
              "--units",          units,
              "--mode",           tcp ? "tcp" : protocol == kProtocolModbusRtu ? "rtu" : "ascii"};
      if (!tcp) argv.insert(argv.end(), {"--device", pty->theirs});
    } else {
      if (!peers::Executable(peers::ModbusSlavePath())) return -1;
      argv = {peers::ModbusSlavePath(), tcp ? "tcp" : "rtu"};
      if (!tcp) argv.push_back(pty->theirs);
    }
    if (!slave.Start(argv)) return -1;
    const std::string ready = slave.WaitFor("READY", 15000);
    if (ready.empty()) return -1;
    return std::atoi(ready.c_str() + ready.find("READY") + 6);
  }
  COMMS* MakeNode(uint16_t number, uint8_t protocol, int port, uint8_t address) {
    if (protocol == kProtocolModbusTcp) return TcpNode(number, "127.0.0.1:" + std::to_string(port), address);
    return SerialNode(number, 3, protocol, address);
  }
  // Ticks (marking the ports each time, as instruments do) until done() or
  // 2000 ticks, about ten seconds while the slave keeps up.
  template <class Done>
  bool TickUntil(const std::vector<PortAddress>& wanted, Done done) {
    for (int i = 0; i < 2000; ++i) {
      for (const PortAddress& a : wanted) ReadPort(a, true);
      Tick();
      if (done()) return true;
      peers::SleepMs(5);
      AwaitReplyBytes();
    }
    return false;
  }
  std::unique_ptr<peers::PtyPair> pty;
  peers::Process slave;
};

class ModbusPeerCaseTest : public ModbusPeerTest, public ::testing::WithParamInterface<PeerCase> {
 protected:
  // The case's slave and node 0 on it (slave address 1); none on failure.
  COMMS* StartCase() {
    const PeerCase& c = GetParam();
    const int port = StartSlave(c.pymodbus, c.protocol);
    EXPECT_GE(port, 0) << slave.output();
    return port < 0 ? nullptr : MakeNode(0, c.protocol, port, 1);
  }
};

}  // namespace

TEST_P(ModbusPeerCaseTest, ReadsWritesAndExceptions) {
  COMMS* n = StartCase();
  ASSERT_NE(n, nullptr);

  std::vector<PortAddress> wanted;
  for (uint16_t i = 10; i <= 12; ++i) wanted.push_back({0, i, ANALOGUE_OUT});
  wanted.push_back({0, 5, ANALOGUE_IN});
  for (uint16_t i = 0; i < 4; ++i) {
    wanted.push_back({0, i, DIGITAL_OUT});
    wanted.push_back({0, i, DIGITAL_IN});
  }
  ASSERT_TRUE(TickUntil(wanted,
                        [&] {
                          for (const PortAddress& a : wanted)
                            if (Value(0, a.index, a.type) == kNoValue) return false;
                          return true;
                        }))
      << SystemLogText() << slave.output();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1010);
  EXPECT_EQ(Value(0, 11, ANALOGUE_OUT), 1011);
  EXPECT_EQ(Value(0, 12, ANALOGUE_OUT), 1012);
  EXPECT_EQ(Value(0, 5, ANALOGUE_IN), 1505);
  const int coils[4] = {1, 0, 0, 1}, inputs[4] = {0, 1, 0, 1};
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Value(0, i, DIGITAL_OUT), coils[i]) << i;
    EXPECT_EQ(Value(0, i, DIGITAL_IN), inputs[i]) << i;
  }
  EXPECT_GT(n->aliveCountdown, 0);

  // Writes, then read back from the slave over a local mark.
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 4321);
  WritePort(PortAddress{0, 5, DIGITAL_OUT}, 1);
  ASSERT_TRUE(TickUntil({}, [&] { return n->queueLength == 0 && n->retries == 0; })) << SystemLogText();
  StorePort(PortAddress{0, 20, ANALOGUE_OUT}, 0, false);
  StorePort(PortAddress{0, 5, DIGITAL_OUT}, 0, false);
  const std::vector<PortAddress> written = {{0, 20, ANALOGUE_OUT}, {0, 5, DIGITAL_OUT}};
  ASSERT_TRUE(TickUntil(written, [&] { return Value(0, 20, ANALOGUE_OUT) != 0 && Value(0, 5, DIGITAL_OUT) != 0; }));
  EXPECT_EQ(Value(0, 20, ANALOGUE_OUT), 4321);

  // A register the slave does not have.
  ASSERT_TRUE(TickUntil({{0, 400, ANALOGUE_OUT}}, [&] {
    return SystemLogText().find("Error Illegal Data Address Node 1 (ModBus)") != std::string::npos;
  })) << SystemLogText();
  const std::string log = SystemLogText();
  EXPECT_EQ(log.find("sequencing"), std::string::npos) << log;
  EXPECT_EQ(log.find("Checksum"), std::string::npos) << log;
  EXPECT_GT(ModbusTxByteCount, 0u);
  EXPECT_GT(ModbusRxByteCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Slaves, ModbusPeerCaseTest, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

class ModbusSharedLineTest : public ModbusPeerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ModbusSharedLineTest, TwoNodesOnOneComEachGetTheirSlave) {
  const bool fullDuplex = GetParam();
  ASSERT_GE(StartSlave(true, kProtocolModbusRtu, "1,2"), 0) << slave.output();
  COMMS* a = MakeNode(0, kProtocolModbusRtu, 0, 1);
  COMMS* b = MakeNode(1, kProtocolModbusRtu, 0, 2);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->comNode->port, b->comNode->port);
  a->comNode->FullDuplex = b->comNode->FullDuplex = fullDuplex ? 1 : 0;
  b->ticksSincePoll = a->ticksSincePoll;  // both due in the same tick
  const std::vector<PortAddress> wanted = {{0, 10, ANALOGUE_OUT}, {1, 10, ANALOGUE_OUT}, {1, 11, ANALOGUE_OUT}};
  bool bothInFlight = false;
  ASSERT_TRUE(TickUntil(wanted,
                        [&] {
                          bothInFlight = bothInFlight || (a->retries > 0 && b->retries > 0);
                          return Value(0, 10, ANALOGUE_OUT) != kNoValue && Value(1, 10, ANALOGUE_OUT) != kNoValue &&
                                 Value(1, 11, ANALOGUE_OUT) != kNoValue;
                        }))
      << SystemLogText() << slave.output();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1010);
  EXPECT_EQ(Value(1, 10, ANALOGUE_OUT), 2010);
  EXPECT_EQ(Value(1, 11, ANALOGUE_OUT), 2011);
  // Half duplex: never two requests on the line at once.
  if (!fullDuplex) {
    EXPECT_FALSE(bothInFlight);
  }
  EXPECT_EQ(SystemLogText().find("Unexpected address"), std::string::npos) << SystemLogText();
}

INSTANTIATE_TEST_SUITE_P(Duplex, ModbusSharedLineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FullDuplex") : std::string("HalfDuplex");
                         });

namespace {

// The function code and start address of a traced request (TCP: the PDU,
// RTU: with its CRC, ASCII: after the ':').
bool IsRequest(const std::string& text, const char* function, const char* start) {
  const size_t at = !text.empty() && text[0] == ':' ? 1 : 0;
  return text.compare(at + 2, 2, function) == 0 && text.compare(at + 4, 4, start) == 0;
}

// With a request in flight, waits (a second at most) until its whole reply is
// there, so that a slave slowed by a busy machine still answers within the
// tick, as it does at the program's real tick of 100 ms.
void AwaitReply(COMMS* n) {
  const auto* head = static_cast<const ModbusTxToken*>(n->QueueHead());
  if (n->retries == 0 || !head) return;
  COM_Node& c = *n->comNode;
  // Reply bytes: function 6 echoes 6 bytes and function 3 gives 3 + 2 per
  // register, each with the address; RTU adds the CRC, ASCII writes them as
  // hexadecimal pairs with ':', the LRC and CR LF.
  const int body = head->function == 6 ? 6 : 3 + 2 * head->count;
  const int expected = n->Protocol == kProtocolModbusAscii ? 1 + 2 * (body + 1) + 2 : body + 2;
  const int64_t deadline = peers::NowMs() + 1000;
  while (peers::NowMs() < deadline) {
    if (c.port) {
      if (c.port->InQueue() >= expected) return;
      peers::SleepMs(1);
    } else if (c.tcp && c.tcp->fd >= 0) {
      pollfd p{c.tcp->fd, POLLIN, 0};
      if (::poll(&p, 1, 1) > 0) return;
    } else {
      return;
    }
  }
}

}  // namespace

// An alarm's output written every tick: the node still reads, at least once
// in two poll periods, and what it reads still comes in.
TEST_P(ModbusPeerCaseTest, ReadsGoOnWhileAnOutputIsWrittenEveryTick) {
  COMMS* n = StartCase();
  ASSERT_NE(n, nullptr);
  const PortAddress level{0, 10, ANALOGUE_OUT}, output{0, 20, ANALOGUE_OUT};
  ASSERT_TRUE(TickUntil({level}, [&] { return Value(0, 10, ANALOGUE_OUT) == 1010; }))
      << SystemLogText() << slave.output();

  StorePort(level, 0, false);
  g_traces.clear();
  const int first = g_tick;
  constexpr int kTicks = 120;
  for (int i = 0; i < kTicks; ++i) {
    ReadPort(level, true);
    WritePort(output, 77);
    Tick();
    AwaitReply(n);
  }
  std::vector<int> reads;
  int writes = 0;
  for (const TraceLine& t : g_traces) {
    if (t.received) continue;
    if (IsRequest(t.text, "03", "000A")) reads.push_back(t.tick);
    if (IsRequest(t.text, "06", "0014")) ++writes;
  }
  EXPECT_GT(writes, 0);
  ExpectGapsAtMost(reads, first, first + kTicks, 2 * (n->poll + 1));
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1010);
}

// A write equal to the one in flight queues nothing; a write of another value
// is queued, and the last value written is the one the slave keeps. The slave
// is held stopped so that the first write stays in flight.
class ModbusInFlightTest : public ModbusPeerCaseTest {};

TEST_P(ModbusInFlightTest, AWriteEqualToTheOneInFlightQueuesNothing) {
  COMMS* n = StartCase();
  ASSERT_NE(n, nullptr);
  const PortAddress output{0, 20, ANALOGUE_OUT};
  ASSERT_TRUE(TickUntil({output}, [&] { return Value(0, 20, ANALOGUE_OUT) == 1020; })) << SystemLogText();
  ASSERT_TRUE(TickUntil({}, [&] { return n->queueLength == 0 && n->retries == 0; }));

  ASSERT_EQ(kill(slave.pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{slave.pid()};
  WritePort(output, 77);
  ASSERT_TRUE(TickUntilSent(n));
  auto* head = static_cast<ModbusTxToken*>(n->QueueHead());
  ASSERT_TRUE(head && head->value == 77 && head->start == 20);

  struct Step {
    int32_t value;
    int queued;  // requests added
  };
  const Step steps[] = {{77, 0}, {88, 1}, {88, 0}, {77, 0}};
  for (const Step& s : steps) {
    const int before = n->queueLength;
    WritePort(output, s.value);
    EXPECT_EQ(n->queueLength - before, s.queued) << s.value;
  }
  kill(slave.pid(), SIGCONT);
  ASSERT_TRUE(TickUntil({}, [&] { return n->queueLength == 0 && n->retries == 0; })) << SystemLogText();
  StorePort(output, 0, false);
  ASSERT_TRUE(TickUntil({output}, [&] { return Value(0, 20, ANALOGUE_OUT) != 0; }));
  EXPECT_EQ(Value(0, 20, ANALOGUE_OUT), 77);
}

const PeerCase kTcpPeers[] = {kPeers[0], kPeers[3]};
INSTANTIATE_TEST_SUITE_P(TcpSlaves, ModbusInFlightTest, ::testing::ValuesIn(kTcpPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });
