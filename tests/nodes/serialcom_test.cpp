/*
 * Exercises serial ports that are shared by COM number, from the mapping of number to device path
 * up to nodes that poll through them. Tests that need a working line put a pseudo-terminal pair
 * behind a COM number and play the far end with a peer; the others use COM42 or COM43 and count on
 * the open failing. A port is counted: each acquire or node adds a holder, and the device closes
 * when the last one lets go. A test therefore has to release what it acquired before it can expect
 * the port to be gone.
 */
#include "nodes/serialcom.h"

#include <sys/file.h>

#include "modbus_fixture.h"

namespace {

class SerialComTest : public ComTest {};

}  // namespace

TEST_F(SerialComTest, AcquireTakesOnlyComOneTo99) {
  for (int com : {0, 100, -1, 1000}) EXPECT_EQ(AcquireSerialPort(com), nullptr) << com;
}

TEST_F(SerialComTest, BaudRateIndex) {
  // Rates outside the table, including zero and negative ones, fall back to index 4, the place of
  // 38400.
  const struct {
    int rate, index;
  } cases[] = {{2400, 0}, {38400, 4}, {76800, 6}, {921600, 12}, {14400, 4}, {0, 4}, {-9600, 4}};
  for (const auto& c : cases) EXPECT_EQ(BaudRateIndex(c.rate), c.index) << c.rate;
  // The zero after the thirteen rates at 0 to 12 is the end mark that the loop in the Configure
  // test runs to.
  EXPECT_EQ(BaudRates[13], 0);
}

// COM numbers count from 1 and ttyS devices from 0, so COM3 is ttyS2 unless dev/com3 exists under
// the home folder. The lookup is per number: COM4 keeps its default.
TEST_F(SerialComTest, DevicePathFollowsTheLinkWhenThereIsOne) {
  EXPECT_EQ(SerialDevicePath(3), "/dev/ttyS2");
  home.write("dev/com3", "");
  EXPECT_EQ(SerialDevicePath(3), home.os() + "/dev/com3");
  EXPECT_EQ(SerialDevicePath(4), "/dev/ttyS3");
}

TEST_F(SerialComTest, MissingPortLogsItsFailureOnce) {
  SerialCom* port = AcquireSerialPort(42);
  // A failed open still gives a port object, so callers must ask IsOpen; a null pointer is kept
  // for numbers out of range.
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(port->WriteText("x"));
  EXPECT_EQ(port->ReadByte(), -1);
  char buffer[8];
  EXPECT_EQ(port->Read(buffer, 4), 0);
  port->Release();
  // Acquiring again after the full release must not add a second failure line to the log.
  SerialCom* again = AcquireSerialPort(42);
  again->Release();
  const std::string line = " CreateFile(/dev/ttyS41) Failed:  Sys Error: ";
  EXPECT_EQ(CountOf(SystemLogText(), line), 1) << SystemLogText();
}

TEST_F(SerialComTest, PushBackLimits) {
  SerialCom* port = AcquireSerialPort(42);  // not open: push-back works all the same
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->PushBack(std::string(130, 'a')));
  // 129 characters are taken and 130 are not, so the limit lies exactly between these two calls.
  EXPECT_TRUE(port->PushBack(std::string(128, 'b') + "z"));
  EXPECT_FALSE(port->PushBack("c"));  // the first is still being read
  for (int i = 0; i < 128; ++i) ASSERT_EQ(port->ReadByte(), 'b');
  EXPECT_EQ(port->ReadByte(), 'z');
  EXPECT_EQ(port->ReadByte(), -1);
  // Once the earlier text has been read to its end, push-back is accepted again.
  EXPECT_TRUE(port->PushBack("c"));
  EXPECT_EQ(port->ReadByte(), 'c');
  port->Release();
}

TEST_F(SerialComTest, NodesShareOnePortUntilTheLastGoes) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  COMMS* a = SerialNode(1, 3, kProtocolModbusRtu, 1);
  COMMS* b = SerialNode(2, 3, kProtocolModbusRtu, 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->comNode->port, b->comNode->port);
  EXPECT_TRUE(a->comNode->PortOpen());
  EXPECT_EQ(SerialPortReferences(3), 2);

  // Nobody else can open the line meanwhile.
  const int other = ::open(pty.ours.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  // A flock belongs to one open of the device, so this second descriptor conflicts with the port's
  // lock even inside the same process. LOCK_NB makes the refusal return at once instead of
  // blocking the test.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);

  DestroyNode(1);
  EXPECT_EQ(SerialPortReferences(3), 1);
  EXPECT_TRUE(b->comNode->PortOpen());
  DestroyNode(2);
  EXPECT_EQ(FindSerialPort(3), nullptr);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // closed for real
  ::close(other);
}

TEST_F(SerialComTest, ConfigureTakesEveryListedRateAndRefusesNonsense) {
  peers::PtyPair pty(home.os(), 5);
  ASSERT_TRUE(pty.ready);
  SerialCom* port = AcquireSerialPort(5);
  ASSERT_TRUE(port && port->IsOpen());
  EXPECT_EQ(port->settings.baud, 38400);
  for (int i = 0; BaudRates[i]; ++i) {
    EXPECT_TRUE(port->Configure(BaudRates[i], 'N', 8, 1)) << BaudRates[i];
    EXPECT_EQ(port->settings.baud, BaudRates[i]);
  }
  // A rate missing from the table is still accepted, and a lower-case parity letter is stored in
  // upper case.
  EXPECT_TRUE(port->Configure(12345, 'n', 7, 2));
  EXPECT_EQ(port->settings.parity, 'N');
  EXPECT_EQ(port->settings.dataBits, 7);
  EXPECT_EQ(port->settings.stopBits, 2);
  // Each row breaks a single field, so every refusal can be put down to one cause: rate 0, parity
  // X, 9 or 4 data bits, 3 stop bits.
  const struct {
    int baud, parity, data, stop;
  } bad[] = {{0, 'N', 8, 1}, {9600, 'X', 8, 1}, {9600, 'N', 9, 1}, {9600, 'N', 4, 1}, {9600, 'N', 8, 3}};
  for (const auto& c : bad) EXPECT_FALSE(port->Configure(c.baud, c.parity, c.data, c.stop)) << c.baud;
  port->Release();
}

TEST_F(SerialComTest, BytesBothWaysThroughAPseudoTerminal) {
  peers::PtyPair pty(home.os(), 6);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  SerialCom* port = AcquireSerialPort(6);
  ASSERT_TRUE(port && port->IsOpen());
  EXPECT_TRUE(port->WriteText("hello\r"));
  EXPECT_EQ(peer.Read(6), "hello\r");

  ASSERT_TRUE(peer.Write("abc"));
  // Bytes cross the pseudo-terminal with some delay, so the queue is polled for about three
  // seconds at most.
  for (int i = 0; i < 3000 && port->InQueue() < 3; ++i) peers::SleepMs(1);
  EXPECT_EQ(port->InQueue(), 3);
  EXPECT_EQ(port->ReadByte(), 'a');
  char buffer[16];
  // Ten bytes are asked for but two are left; the timed read returns those two and ends them with
  // a zero, which the string comparison relies on.
  EXPECT_EQ(port->ReadTimed(buffer, 10, 10), 2);
  EXPECT_STREQ(buffer, "bc");
  EXPECT_EQ(port->readInterval, 10u);

  // Purge drops what has been received and the assembly buffer.
  ASSERT_TRUE(peer.Write("xyz"));
  for (int i = 0; i < 3000 && port->InQueue() < 3; ++i) peers::SleepMs(1);
  port->AppendRx('q');
  port->Purge();
  EXPECT_EQ(port->InQueue(), 0);
  EXPECT_EQ(port->rxLength, 0);
  EXPECT_EQ(port->ReadByte(), -1);
  port->Release();
}

// One read call takes what the line holds; the bytes not yet handed out
// still count as waiting, come in order after push-back text, and go with
// a purge.
TEST_F(SerialComTest, BytesReadAtOnceStayWaitingUntilHandedOut) {
  peers::PtyPair pty(home.os(), 6);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  SerialCom* port = AcquireSerialPort(6);
  ASSERT_TRUE(port && port->IsOpen());
  ASSERT_TRUE(peer.Write("abcd"));
  for (int i = 0; i < 3000 && port->InQueue() < 4; ++i) peers::SleepMs(1);
  ASSERT_EQ(port->ReadByte(), 'a');
  EXPECT_EQ(port->InQueue(), 3);
  EXPECT_TRUE(port->PushBack("P"));
  EXPECT_EQ(port->ReadByte(), 'P');
  EXPECT_EQ(port->ReadByte(), 'b');
  ASSERT_TRUE(peer.Write("ef"));
  // The count of 4 is made of c and d, taken from the line earlier but not handed out, plus the
  // newly sent e and f.
  for (int i = 0; i < 3000 && port->InQueue() < 4; ++i) peers::SleepMs(1);
  char buffer[16];
  EXPECT_EQ(port->ReadTimed(buffer, 10, 10), 4);
  EXPECT_STREQ(buffer, "cdef");

  ASSERT_TRUE(peer.Write("xyz"));
  for (int i = 0; i < 3000 && port->InQueue() < 3; ++i) peers::SleepMs(1);
  // Reading x takes y and z off the line as well, so the purge has to clear the port's own store
  // and not just the device queue.
  ASSERT_EQ(port->ReadByte(), 'x');
  port->Purge();
  EXPECT_EQ(port->InQueue(), 0);
  EXPECT_EQ(port->ReadByte(), -1);
  port->Release();
}

TEST_F(SerialComTest, ReleaseDoesNotHangOnALineThatNeverDrains) {
  peers::PtyPair pty(home.os(), 7);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);  // never reads
  SerialCom* port = AcquireSerialPort(7);
  ASSERT_TRUE(port && port->IsOpen());
  const std::string block(4096, 'x');
  // Fills the line with up to 4 MiB directly through the descriptor, stopping as soon as a write
  // takes nothing more.
  for (int i = 0; i < 1024; ++i)
    if (::write(port->fd, block.data(), block.size()) <= 0) break;
  port->Release();  // waits at most its while, then closes
  EXPECT_EQ(FindSerialPort(7), nullptr);
}

TEST_F(SerialComTest, SendToSerialPortWritesAndLetsGo) {
  peers::PtyPair pty(home.os(), 8);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  EXPECT_TRUE(SendToSerialPort(8, "AT\r"));
  EXPECT_EQ(peer.Read(3), "AT\r");
  EXPECT_EQ(FindSerialPort(8), nullptr);
  EXPECT_FALSE(SendToSerialPort(0, "AT\r"));
}

TEST_F(SerialComTest, NodeOnAPortThatFailedIsRedAndNeverPolled) {
  COMMS* n = SerialNode(0, 43, kProtocolModbusRtu, 1);
  ASSERT_NE(n, nullptr);
  // Having a port and having it open are separate states: the node keeps its port object although
  // the device failed to open.
  ASSERT_TRUE(n->comNode->HasSerialPort());
  EXPECT_FALSE(n->comNode->PortOpen());
  // A value is requested so that the node has a reason to poll; the empty queue and the zero byte
  // count then show that the closed port held it back.
  Want(0, 10, ANALOGUE_OUT);
  for (int i = 0; i < 12; ++i) {
    Tick();
    EXPECT_EQ(n->ledColour, kNodeLedFault);
  }
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(ModbusTxByteCount, 0u);
}
