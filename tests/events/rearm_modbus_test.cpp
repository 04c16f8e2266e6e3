// A re-arm band end to end: an event loaded from its section, its one cause
// on an input register of a Modbus TCP slave on loopback whose value the
// test changes between polls, its effect on a coil of the same slave; each
// tick polls the node, then evaluates.
#include <chrono>
#include <thread>
#include <vector>

#include "event_fixture.h"
#include "events/eventfile.h"
#include "nodes/com/com_node.h"
#include "base/files/db.h"
#include "support/modbus_control.h"
#include "support/modbus_replies.h"

namespace {

constexpr int kRegister = 7;

class RearmModbus : public EventTest {
 protected:
  // One run-loop tick as far as nodes and events go; first the replies of
  // the requests in flight, as the slave has the time for them at the real
  // tick.
  static void Tick() {
    AwaitModbusReplyBytes();
    PollNodes();
    EvaluateAllEvents();
  }
  // Ticks until the node holds the raw value (bounded), then two more, so
  // the event has seen it at least once.
  static bool TickUntil(int32_t raw) {
    const PortAddress port{0, kRegister, ANALOGUE_IN};
    for (int i = 0; i < 300; ++i) {
      Tick();
      if ((ReadPort(port, false) & ~STALE_FLAG) == raw) {
        Tick();
        Tick();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(RearmModbus, TheCauseFiresAgainAfterLeavingTheRearmBand) {
  ModbusSlave slave;
  ASSERT_GT(slave.port(), 0) << slave.output();
  ASSERT_TRUE(slave.Set("ir", kRegister, 500));

  COMMS* node = CreateNode(0, 0, kProtocolModbusTcp, nullptr);
  ASSERT_NE(node, nullptr);
  node->comNode->Addr = 1;
  node->comNode->SetTcpAddress("127.0.0.1:" + std::to_string(slave.port()));

  // Band 40..60 of 0..100 over the raw 0..1000, no re-arm band written:
  // the loader gives 39.8..60.2.
  home.write(
      "configs/e.qel",
      "[event0]\r\nname=Level\r\nenabled=1\r\nlog=1\r\nc0_Logic=1\r\nc0_box=0\r\nc0_port=" + std::to_string(kRegister) +
          "\r\nc0_ptype=0\r\nc0_raw_max=1000\r\nc0_raw_min=0\r\nc0_scale_max=100\r\nc0_scale_min=0\r\n"
          "c0_Cupper=60\r\nc0_Clower=40\r\n"
          "e0_type=1\r\ne0_box=0\r\ne0_port=4\r\ne0_ptype=3\r\ne0_on_value=1\r\ne0_vtype=set\r\n"
          "e0_off_value=0\r\ne0_off_enabled=1\r\n");
  {
    Db db("configs\\e.qel", Direction::Load);
    LoadEvents(db);
  }
  Ev* ev = GetEvent(0);
  ASSERT_NE(ev, nullptr);
  ASSERT_DOUBLE_EQ(ev->cause[0].Rlower, 39.8);
  ASSERT_DOUBLE_EQ(ev->cause[0].Rupper, 60.2);

  struct Step {
    int32_t raw;
    int state;
  };
  const Step steps[] = {{500, 1}, {601, 0}, {500, 0}, {700, 0}, {500, 1}};
  std::vector<int> states;
  for (const Step& s : steps) {
    ASSERT_TRUE(slave.Set("ir", kRegister, s.raw));
    ASSERT_TRUE(TickUntil(s.raw)) << "the slave's " << s.raw << " never arrived";
    states.push_back(ev->state.load());
  }
  EXPECT_EQ(states, (std::vector<int>{1, 0, 0, 0, 1}));
  for (int i = 0; i < 50 && slave.Get("co", 4) != 1; ++i) Tick();
  EXPECT_EQ(slave.Get("co", 4), 1) << "the On effect reached the slave";
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Event (0) \"Level\" On"), 2) << log;
  EXPECT_EQ(CountOf(log, "Event (0) \"Level\" Off"), 1) << log;
}

}  // namespace
