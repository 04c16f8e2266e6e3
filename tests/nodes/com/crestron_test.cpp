// Crestron lines in and out through a pseudo-terminal.
#include <cmath>

#include "nodes/modbus_fixture.h"
#include "base/text/datetime.h"

namespace {

// Runs a Crestron node on COM 9 against a scripted peer at the other end of a pseudo-terminal.
// Feed pushes text in from the peer and ticks once, after which the tests look at port values,
// traces and the system log; the sending tests read back what the peer received. A line has eleven
// characters: a four-letter word, a two-digit id, a value such as 07.5, and a CR.
class CrestronTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    pty = std::make_unique<peers::PtyPair>(home.os(), 9);
    ASSERT_TRUE(pty->ready);
    peer = std::make_unique<peers::SerialPeer>(pty->theirs);
    node = SerialNode(0, 9, kProtocolCrestron, 1, 30);
    ASSERT_TRUE(node && node->comNode->PortOpen());
    // The clock counts in days from a fixed start, so a test can step it by seconds as parts of
    // 86400.
    CurrentTime = 45000.5;
  }
  // The node goes first, while both ends of the line it has open still exist.
  void TearDown() override {
    DeleteAllNodes();
    peer.reset();
    pty.reset();
    ComTest::TearDown();
  }
  // Waits until the whole text is queued, so that a single tick sees all of it. A failed ASSERT
  // here leaves only Feed, and the calling test goes on.
  void Feed(const std::string& text) {
    ASSERT_TRUE(peer->Write(text));
    ASSERT_TRUE(WaitInput(node, static_cast<int>(text.size())));
    Tick();
  }
  std::unique_ptr<peers::PtyPair> pty;
  std::unique_ptr<peers::SerialPeer> peer;
  COMMS* node = nullptr;
};

}  // namespace

TEST_F(CrestronTest, LinesLandInTheirPorts) {
  // Received ids count from 1 and analogue values are stored in tenths: KNOB1207.5 is id 12 with
  // 07.5, so index 11 holds 75. A STAT value is stored as 0 or 1.
  const struct {
    const char* line;
    uint8_t type;
    uint16_t index;
    int32_t value;
  } cases[] = {
      {"KNOB1207.5\r", ANALOGUE_OUT, 11, 75},  {"FANS0199.9\r", ANALOGUE_IN, 0, 999},
      {"STAT0501.0\r", DIGITAL_OUT, 4, 1},     {"STAT0600.0\r", DIGITAL_OUT, 5, 0},
      {"KNO\nB9900.1\r", ANALOGUE_OUT, 98, 1},  // an LF anywhere does not count
  };
  for (const auto& c : cases) {
    Feed(c.line);
    EXPECT_EQ(Value(0, c.index, c.type), c.value) << c.line;
  }
  EXPECT_EQ(node->ledColour, kNodeLedRx);
  EXPECT_EQ(g_traces.front().text, "KNOB1207.5");
  EXPECT_TRUE(g_traces.front().received);
}

TEST_F(CrestronTest, LinesThatAreNotNumbersStoreNothingButCountAsReplies) {
  const char* lines[] = {"FANS0099.9\r", "KNOB-107.5\r", "KNOB 507.5\r", "KNOB05+7.5\r",
                         "KNOB0507,5\r", "KNOB05 7.5\r", "ABCD0107.5\r"};
  for (const char* line : lines) {
    // Cleared for every line, so that each must raise it by itself and not live on the one before.
    node->aliveCountdown = 0;
    Feed(line);
    EXPECT_GT(node->aliveCountdown, 0) << line;
  }
  for (uint8_t type : {ANALOGUE_IN, ANALOGUE_OUT, DIGITAL_OUT})
    for (uint16_t i = 0; i < 100; ++i) EXPECT_EQ(Value(0, i, type), kNoValue) << int(type) << " " << i;
}

TEST_F(CrestronTest, WrongLengthsOverrunAndStaleAssembly) {
  Feed("KNOB1207.\r");  // nine characters: dropped without a word
  EXPECT_EQ(Value(0, 11, ANALOGUE_OUT), kNoValue);
  Feed("KNOB1207.55");  // eleven without CR
  EXPECT_EQ(CountOf(SystemLogText(), "Crestron RX Buffer Overrun"), 1);
  EXPECT_EQ(node->comNode->port->rxLength, 0);
  Feed("KNOB12");
  // Nine seconds leave the half line waiting; two more, eleven in all, drop it.
  CurrentTime += 9.0 / 86400;
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Crestron RX Assembly timeout"), 0);
  CurrentTime += 2.0 / 86400;
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Crestron RX Assembly timeout"), 1);
  EXPECT_EQ(node->comNode->port->rxLength, 0);
  Feed("KNOB1207.5\r");
  EXPECT_EQ(Value(0, 11, ANALOGUE_OUT), 75);
}

TEST_F(CrestronTest, SendCrestronValueLines) {
  // Values are held to 0 to 99.9 and NAN is sent as 0. Further decimals are cut, not rounded:
  // 99.95 goes out as 99.9, as 100.0 would not fit the four characters. Unlike a received line,
  // the id is the port index itself, so id 5 stores at index 5.
  const struct {
    int id;
    float value;
    bool knob;
    const char* line;
    uint8_t type;
    int32_t stored;
  } cases[] = {
      {5, 12.34f, true, "KNOB0512.3\r", ANALOGUE_OUT, 123}, {7, -3.0f, false, "SNSR0700.0\r", DIGITAL_OUT, 0},
      {1, 150.0f, true, "KNOB0199.9\r", ANALOGUE_OUT, 999}, {2, NAN, true, "KNOB0200.0\r", ANALOGUE_OUT, 0},
      {3, 0.7f, true, "KNOB0300.7\r", ANALOGUE_OUT, 7},     {0, 99.95f, true, "KNOB0099.9\r", ANALOGUE_OUT, 999},
      {99, 42.0f, false, "SNSR9942.0\r", DIGITAL_OUT, 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(SendCrestronValue(c.id, c.value, c.knob)) << c.line;
    EXPECT_EQ(peer->Read(11), c.line);
    EXPECT_EQ(Value(0, static_cast<uint16_t>(c.id), c.type), c.stored) << c.line;
    EXPECT_FALSE(g_traces.back().received);
  }
  // The id has two digits on the line, so 100 and -1 are refused and nothing is written.
  EXPECT_FALSE(SendCrestronValue(100, 1.0f, true));
  EXPECT_FALSE(SendCrestronValue(-1, 1.0f, true));
  EXPECT_EQ(peer->Drain(), "");
}

TEST_F(CrestronTest, SendCrestronValueNeedsACrestronNode) {
  DeleteAllNodes();
  // The same COM port is open again, but under another protocol.
  SerialNode(0, 9, kProtocolModbusRtu, 1);
  EXPECT_FALSE(SendCrestronValue(5, 1.0f, true));
}

TEST_F(CrestronTest, SendCrestronValueFromOtherThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Thread t sends ids t * 25 to t * 25 + 24, so the four together cover 0 to 99 once.
      for (int i = 0; i < 25; ++i) SendCrestronValue(t * 25 + i, 10.0f, true);
    });
  for (int i = 0; i < 20; ++i) Tick();
  for (auto& t : threads) t.join();
  const std::string lines = peer->Read(100 * 11);
  ASSERT_EQ(lines.size(), 1100u);
  // The order among threads is open, so the ids go unchecked; a word or value out of place would
  // mean that two lines had mixed.
  for (size_t i = 0; i < lines.size(); i += 11) {
    EXPECT_EQ(lines.substr(i, 4), "KNOB");
    EXPECT_EQ(lines.substr(i + 6, 5), "10.0\r");
  }
}

TEST_F(CrestronTest, VirtualLinesEveryPollPeriod) {
  Options.UseVirtualFieldhubs = true;
  const int first = CrestronSimulatedId();
  Tick(31);  // due at the 31st tick; the pushed lines are read on the next
  Tick();
  // The id runs from 1 to 26 and starts over: 25 gives 26, and 26 or anything else out of range
  // gives 1.
  const int id = first < 1 || first > 25 ? 1 : first + 1;
  EXPECT_EQ(CrestronSimulatedId(), id);
  const int32_t knob = Value(0, static_cast<uint16_t>(id - 1), ANALOGUE_OUT);
  const int32_t fans = Value(0, static_cast<uint16_t>(id - 1), ANALOGUE_IN);
  EXPECT_GE(knob, 155);
  EXPECT_LE(knob, 165);
  EXPECT_GE(fans, 495);
  EXPECT_LE(fans, 505);
  EXPECT_EQ(Value(0, static_cast<uint16_t>(id - 1), DIGITAL_OUT), kNoValue);  // nine characters
  Tick(31);
  EXPECT_EQ(CrestronSimulatedId(), id < 1 || id > 25 ? 1 : id + 1);
}
