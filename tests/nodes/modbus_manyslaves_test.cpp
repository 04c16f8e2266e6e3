// Many Modbus TCP nodes in one tick against several libmodbus slaves: the
// one poll over all their connections and the shared reply wait still give
// every node its own reply.
#include <memory>

#include "modbus_fixture.h"

namespace {

constexpr int kSlaves = 4;
constexpr int kNodes = 40;

class ModbusManySlavesTest : public ComTest {
 protected:
  std::vector<std::unique_ptr<peers::Process>> slaves;
  std::vector<int> ports;

  bool StartSlaves() {
    if (!peers::Executable(peers::ModbusSlavePath())) return false;
    for (int i = 0; i < kSlaves; ++i) {
      auto slave = std::make_unique<peers::Process>();
      if (!slave->Start({peers::ModbusSlavePath(), "tcp"})) return false;
      const std::string ready = slave->WaitFor("READY", 15000);
      if (ready.empty()) return false;
      ports.push_back(std::atoi(ready.c_str() + ready.find("READY") + 6));
      slaves.push_back(std::move(slave));
    }
    return true;
  }
  void TearDown() override {
    DeleteAllNodes();
    for (auto& s : slaves) s->Stop();
    ComTest::TearDown();
  }
};

TEST_F(ModbusManySlavesTest, EveryNodeGetsItsOwnRegisters) {
  ASSERT_TRUE(StartSlaves());
  // Node k asks for holding register k and then k + 100 (1000 + i in every
  // slave): a reply paired with the wrong node would store another number.
  for (int k = 0; k < kNodes; ++k) {
    COMMS* n = TcpNode(uint16_t(k), "127.0.0.1:" + std::to_string(ports[size_t(k % kSlaves)]), 1, 0);
    ASSERT_NE(n, nullptr);
    n->ticksSincePoll = 1;  // all due in the same tick
  }
  auto want = [](int offset) {
    for (int k = 0; k < kNodes; ++k) Want(uint16_t(k), uint16_t(k + offset), ANALOGUE_OUT);
  };
  auto answered = [](int offset) {
    int good = 0;
    for (int k = 0; k < kNodes; ++k)
      if (Value(uint16_t(k), uint16_t(k + offset), ANALOGUE_OUT) == 1000 + k + offset) ++good;
    return good;
  };
  // Every tick asks them all (over the first ticks the connections are
  // made); a second register follows, so each node has two requests to pair.
  for (int offset : {0, 100}) {
    for (int i = 0; i < 400 && answered(offset) < kNodes; ++i) {
      want(0);
      if (offset) want(offset);
      Tick();
      peers::SleepMs(5);
      AwaitReplyBytes();
    }
    EXPECT_EQ(answered(offset), kNodes) << "registers " << offset;
  }
  EXPECT_EQ(answered(0), kNodes);
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response"), 0);
}

}  // namespace
