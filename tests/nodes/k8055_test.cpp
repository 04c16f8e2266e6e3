// The K8055 driver on the simulated board, and the hidraw back end on a
// stand-in sysfs tree.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "node_fixture.h"
#include "nodes/k8055.h"
#include "nodes/vel_node.h"
#include "support/simulated_k8055.h"

namespace {

// The driver owns the simulated board, while the fixture keeps a raw pointer to it. Tests use that
// pointer to set up inputs beforehand and to read the recorded calls afterwards.
class K8055Test : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    auto sim = std::make_unique<SimulatedK8055>();
    // Taken before the move, because `sim` is null once the driver has the board.
    board = sim.get();
    SetK8055Board(std::move(sim));
  }
  void TearDown() override {
    // The base teardown runs while the simulated board is still installed. After the board is
    // taken away, `board` must not be used.
    NodeTest::TearDown();
    SetK8055Board(nullptr);
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) PollNodes();
  }
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(board->calls.begin(), board->calls.end(), call));
  }
  static int32_t Value(uint16_t node, uint16_t index, uint8_t type) {
    // Masking the flag lets a stale value compare equal to a fresh one, so this helper cannot show
    // whether a port is stale.
    return ReadPort(PortAddress{node, index, type}, false) & ~STALE_FLAG;
  }
  COMMS* Node(uint16_t number, int address, int poll = 3) {
    COMMS* n = CreateNode(number, static_cast<uint16_t>(address), kProtocolK8055, nullptr);
    n->poll = poll;
    return n;
  }
  SimulatedK8055* board = nullptr;
};

}  // namespace

TEST_F(K8055Test, EachNodeReadsItsOwnBoard) {
  // Bit n of the mask stands for the board at address n, so 0b11 provides boards 0 and 1.
  board->presentMask = 0b11;
  board->boards[0] = {{10, 20}, {1, 0, 1, 0, 1, 0, 0, 0}, {}, {}};
  board->boards[1] = {{30, 40}, {0, 1, 0, 1, 0, 0, 0, 1}, {}, {}};
  COMMS* a = Node(0, 0);
  COMMS* b = Node(1, 1);
  EXPECT_TRUE(a->velNode->present && b->velNode->present);
  // Selected and set up once each when made.
  EXPECT_EQ(board->calls,
            (std::vector<std::string>{"search", "select 0", "setupA", "setupB", "select 1", "setupA", "setupB"}));
  // Drops the setup calls, so that the order and counts below cover polling alone.
  board->calls.clear();
  // With the default poll of 3, three ticks poll each node exactly once, hence the two "read A1"
  // calls for two boards.
  Ticks(3);
  EXPECT_EQ(a->ledColour, kNodeLedTx);
  EXPECT_EQ(Value(0, 0, ANALOGUE_IN), 10);
  EXPECT_EQ(Value(0, 1, ANALOGUE_IN), 20);
  EXPECT_EQ(Value(1, 0, ANALOGUE_IN), 30);
  EXPECT_EQ(Value(1, 1, ANALOGUE_IN), 40);
  const int a_inputs[8] = {1, 0, 1, 0, 1, 0, 0, 0};
  const int b_inputs[8] = {0, 1, 0, 1, 0, 0, 0, 1};
  for (uint16_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Value(0, i, DIGITAL_IN), a_inputs[i]) << i;
    EXPECT_EQ(Value(1, i, DIGITAL_IN), b_inputs[i]) << i;
  }
  // Every access of a poll comes after the selection of its board.
  ASSERT_GE(board->calls.size(), 2u);
  EXPECT_EQ(board->calls[0], "select 0");
  // The search starts one past the first entry to find board 0's second selection. It must come
  // before board 1 is first selected; if there were none, `second` would be end() and the
  // comparison would fail.
  const auto second = std::find(board->calls.begin() + 1, board->calls.end(), "select 0");
  const auto selectB = std::find(board->calls.begin(), board->calls.end(), "select 1");
  ASSERT_NE(selectB, board->calls.end());
  EXPECT_LT(second, selectB);
  EXPECT_EQ(Count("read A1"), 2);
  EXPECT_EQ(Count("read D8"), 2);
}

TEST_F(K8055Test, BetweenPollsTheBoardStaysGreenWithoutCalls) {
  board->presentMask = 1;
  COMMS* n = Node(0, 0, 5);
  board->calls.clear();
  PollNodes();
  EXPECT_EQ(n->ledColour, kNodeLedRx);
  EXPECT_GT(n->aliveCountdown, 0);
  EXPECT_TRUE(board->calls.empty());
}

TEST_F(K8055Test, OutputWritesGoAtOnceAndAtEveryPoll) {
  board->presentMask = 1;
  COMMS* n = Node(0, 0);
  Ticks(2);  // alive
  board->calls.clear();
  WritePort(PortAddress{0, 2, DIGITAL_OUT}, 1);
  // Port indexes count from 0 and board channels from 1, so digital port 2 is channel 3 and
  // analogue port 1 is A2.
  EXPECT_EQ(board->calls, (std::vector<std::string>{"select 0", "set 3"}));
  WritePort(PortAddress{0, 1, ANALOGUE_OUT}, 200);
  EXPECT_EQ(board->calls.back(), "write A2 200");
  EXPECT_EQ(board->boards[0].analogOut[1], 200);
  for (int poll = 0; poll < 3; ++poll) {
    // One tick short of the interval, so the next PollNodes() is a poll.
    n->ticksSincePoll = n->poll - 1;
    PollNodes();
  }
  // One immediate write plus three polls make 4. Channel 1 had no immediate write, so it is
  // counted only for the polls.
  EXPECT_EQ(Count("set 3"), 4);
  EXPECT_EQ(Count("write A2 200"), 4);
  EXPECT_EQ(Count("clear 1"), 3);  // never written: stale, so 0
  EXPECT_EQ(Count("write A1 0"), 3);
  WritePort(PortAddress{0, 2, DIGITAL_OUT}, 0);
  EXPECT_EQ(board->calls.back(), "clear 3");
  EXPECT_EQ(board->boards[0].digitalOut[2], 0);
  // Inputs and node variables send nothing.
  board->calls.clear();
  WritePort(PortAddress{0, 0, NODE_VAR}, 1);
  WritePort(PortAddress{0, 0, DIGITAL_IN}, 1);
  EXPECT_TRUE(board->calls.empty());
}

TEST_F(K8055Test, WriteBeforeTheNodeIsAliveStillSendsItsValue) {
  board->presentMask = 1;
  Node(0, 0);
  // No tick has run yet, and the value is 0. It must still go out rather than be dropped as no
  // change.
  WritePort(PortAddress{0, 0, DIGITAL_OUT}, 0);
  EXPECT_EQ(board->calls.back(), "clear 1");
  WritePort(PortAddress{0, 0, ANALOGUE_OUT}, 17);
  EXPECT_EQ(board->calls.back(), "write A1 17");
}

TEST_F(K8055Test, AbsentBoardIsRedAndNeverCalled) {
  board->presentMask = 0b1;
  COMMS* n = Node(0, 5);
  EXPECT_FALSE(n->velNode->present);
  board->calls.clear();
  // Ten ticks cover several intervals of 3, so the LED must stay red both on poll ticks and
  // between them.
  for (int i = 0; i < 10; ++i) {
    PollNodes();
    EXPECT_EQ(n->ledColour, kNodeLedFault);
  }
  WritePort(PortAddress{0, 0, DIGITAL_OUT}, 1);
  EXPECT_TRUE(board->calls.empty());
  // Address 33 is board 1 of the mask (modulo 32).
  board->presentMask = 0b10;
  // Destroying the only node closes the driver, so the next node searches again and sees the new
  // mask.
  DestroyNode(0);
  COMMS* m = Node(0, 33);
  EXPECT_TRUE(m->velNode->present);
}

TEST_F(K8055Test, SearchOnceCloseOnce) {
  board->presentMask = 0b11;
  Node(0, 0);
  Node(1, 1);
  EXPECT_EQ(board->searches, 1);
  // The nodes share one search and one close: the count goes 2, 1, 0, and only the last node to go
  // closes the board.
  EXPECT_EQ(Vel_DriverCount(), 2);
  DestroyNode(0);
  EXPECT_EQ(board->closes, 0);
  DestroyNode(1);
  EXPECT_EQ(board->closes, 1);
  EXPECT_EQ(Vel_DriverCount(), 0);
  board->presentMask = 0b100;  // plugged in meanwhile: seen by the next search
  COMMS* n = Node(2, 2);
  EXPECT_EQ(board->searches, 2);
  EXPECT_TRUE(n->velNode->present);
}

TEST_F(K8055Test, ScriptWritesMeetTheTickSafely) {
  board->presentMask = 1;
  COMMS* n = Node(0, 0);
  Ticks(2);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Port and value share the parity of `i`, so even ports are only ever sent 0 and odd ports
    // only 1.
    for (int i = 0; !stop; ++i) WritePort(PortAddress{0, static_cast<uint16_t>(i % 8), DIGITAL_OUT}, i & 1);
  });
  for (int i = 0; i < 200; ++i) {
    // Makes every PollNodes() a real poll, so that board accesses overlap the writer's as often as
    // possible.
    n->ticksSincePoll = n->poll;
    PollNodes();
  }
  stop = true;
  writer.join();
  // The thread only wrote 0 to port 4, so the 1 read back below can come only from this write,
  // made after the join.
  WritePort(PortAddress{0, 4, DIGITAL_OUT}, 1);
  n->ticksSincePoll = n->poll;
  PollNodes();
  EXPECT_EQ(board->boards[0].digitalOut[4], 1);
}

TEST_F(K8055Test, HidrawBackEndFindsBoardsAndSpeaksTheirReports) {
  const std::string sys = home.os() + "/sys";
  const std::string dev = home.os() + "/devices";
  home.write("sys/hidraw3/device/uevent", "DRIVER=hid-generic\nHID_ID=0003:000010CF:00005501\nHID_NAME=K8055\n");
  home.write("sys/hidraw0/device/uevent", "HID_ID=0003:0000046D:0000C52B\n");
  // The address comes from the last digit of the product number, not from the hidraw number: 5501
  // is board 1 and 5503 is board 3, giving 0b1010. The search needs no device file, as none is
  // written for hidraw5, and hidraw0 is passed over for its different vendor.
  home.write("sys/hidraw5/device/uevent", "HID_ID=0003:000010CF:00005503\n");
  // Input report: inputs 1 and 3 on (bits 0x10, 0x01), analogue 0x40 and 0xC8.
  const std::string report = {0x11, 0x02, 0x40, static_cast<char>(0xC8), 0, 0, 0, 0};
  home.write("devices/hidraw3", report);
  HidrawK8055 hid(sys, dev);
  EXPECT_EQ(hid.SearchDevices(), 0b1010u);
  hid.SetCurrentDevice(1);
  hid.SetupA();
  hid.SetCurrentDevice(1);
  EXPECT_EQ(hid.ReadAnalogChannel(1), 0x40);
  EXPECT_EQ(hid.ReadAnalogChannel(2), 0xC8);
  const int inputs[8] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(hid.ReadDigitalChannel(c), inputs[c - 1]) << c;
  hid.SetDigitalChannel(3);
  hid.SetDigitalChannel(3);  // unchanged: nothing more goes out
  // 300 does not fit in the output byte and is limited to 255; plain truncation would have sent
  // 44.
  hid.OutputAnalogChannel(2, 300);
  hid.CloseDevice();
  // The file begins with the 8-byte input report, and what the back end wrote follows it.
  const std::string written = home.read("devices/hidraw3").substr(8);
  // Two reports of 9 bytes, each led by report number 0. Channel 3 is bit 2, hence 0x04, and the
  // second report repeats it because each carries the state of all outputs. The setup and the
  // repeated set add no report.
  const std::string expected = {0, 5, 0x04, 0, 0, 0, 0, 0, 0, 0, 5, 0x04, 0, static_cast<char>(0xFF), 0, 0, 0, 0};
  EXPECT_EQ(written, expected);
  // An absent board is quietly nothing.
  hid.SetCurrentDevice(0);
  EXPECT_EQ(hid.ReadAnalogChannel(1), 0);
  hid.SetDigitalChannel(1);
}
