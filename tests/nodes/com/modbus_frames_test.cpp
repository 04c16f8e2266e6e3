// Request frames byte for byte, the request queue and the poll spans.
#include "nodes/modbus_fixture.h"

namespace {

// Checks what a Modbus master node puts on the wire and what it holds in its queue before sending.
// A table of requests runs over RTU, ASCII and TCP: each row is queued through the port calls,
// ticked until sent, then compared with the bytes a peer received, the logged text and the global
// byte counter. The later tests walk the transmit queue itself to see how writes merge and how
// wanted ports become read spans.
class ModbusFrameTest : public ComTest {};

// One request and its PDU (slave address 1).
struct RequestCase {
  const char* name;
  uint8_t type;
  // Used for writes alone; read rows leave it 0 and take their ports from the wanted list.
  uint16_t index;
  int32_t value;  // NO_VALUE: a read of the wanted ports below
  // The lowest and highest port set the span: 10 and 14 become start 000A and count 0005, since 14
  // - 10 + 1 = 5, so the ports between are read too.
  std::vector<uint16_t> wanted;
  const char* pdu;
  // The PDU followed by its CRC, low byte first.
  const char* rtu;
  // A colon, the PDU as hex text and its LRC. The closing CR LF is left out because the log omits
  // it; the wire check adds it.
  const char* ascii;
};

const RequestCase kRequests[] = {
    {"holding span", ANALOGUE_OUT, 0, NO_VALUE, {10, 14}, "0103000A0005", "0103000A0005A5CB", ":0103000A0005ED"},
    {"holding write", ANALOGUE_OUT, 7, 1234, {}, "0106000704D2", "0106000704D2BA96", ":0106000704D21C"},
    {"coil on", DIGITAL_OUT, 2, 5, {}, "01050002FF00", "01050002FF002DFA", ":01050002FF00F9"},
    {"coil off", DIGITAL_OUT, 2, 0, {}, "010500020000", "0105000200006C0A", ":010500020000F8"},
    {"input register", ANALOGUE_IN, 0, NO_VALUE, {130}, "010400820001", "01040082000191E2", ":01040082000178"},
    {"status inputs", DIGITAL_IN, 0, NO_VALUE, {3, 7}, "010200030005", "0102000300054809", ":010200030005F5"},
    {"coils", DIGITAL_OUT, 0, NO_VALUE, {0, 7}, "010100000008", "0101000000083DCC", ":010100000008F6"},
};

// A write is handed over with its value, while a read only marks ports as wanted. The caller must
// tick afterwards for the request to go out.
void Queue(uint16_t node, const RequestCase& c) {
  if (c.value != NO_VALUE) {
    WritePort(PortAddress{node, c.index, c.type}, c.value);
  } else {
    for (uint16_t w : c.wanted) ReadPort(PortAddress{node, w, c.type}, true);
  }
}

}  // namespace

TEST(ModbusChecks, CrcLrcAndHexText) {
  const uint8_t pdu[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  EXPECT_EQ(ModbusCrc16(pdu, 6), 0xCDC5);  // sent C5 CD
  // The bytes add up to 0x0E, and the LRC is the two's complement of that sum: 0x100 - 0x0E =
  // 0xF2.
  EXPECT_EQ(ModbusLrc(pdu, 6), 0xF2);
  const uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
  // Running the CRC over a frame together with its own CRC leaves 0, which lets a receiver check a
  // whole frame in one pass.
  EXPECT_EQ(ModbusCrc16(frame, 8), 0);
  EXPECT_EQ(HexText(frame, 8), "01030000000AC5CD");
  EXPECT_EQ(HexText(frame, 0), "");
  const struct {
    // Lower case is accepted, and a bad character in either place gives -1, which no real byte
    // value 0 to 255 can equal.
    const char* two;
    int value;
  } hex[] = {{"00", 0}, {"FF", 255}, {"a5", 0xA5}, {"0G", -1}, {"G0", -1}, {": ", -1}};
  for (const auto& h : hex) EXPECT_EQ(HexByte(h.two), h.value) << h.two;
}

// Codes without a text of their own come back as two-digit upper-case hex, so 10 gives 0X0A, while
// 11 has a name.
TEST(ModbusChecks, ExceptionTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{1, "Illegal Function Code"},
               {2, "Illegal Data Address"},
               {3, "Illegal Data Value"},
               {4, "Server Failure"},
               {6, "Server Busy"},
               {11, "Gateway problem"},
               {10, "0X0A"},
               {0x7F, "0X7F"}};
  for (const auto& c : cases) EXPECT_EQ(ModbusExceptionText(c.code), c.text) << c.code;
}

TEST_F(ModbusFrameTest, NodeText) {
  // Node index 6 is shown as Node 7: the text counts from one, and the address is printed in hex.
  COMMS* n = SerialNode(6, 42, kProtocolModbusRtu, 0x1F);
  EXPECT_EQ(ModbusNodeText(*n->comNode, n->comNode->Addr), " Node 7 (ModBus) COM 42 Address 0x1F");
}

TEST_F(ModbusFrameTest, RtuRequestsByteForByte) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    COMMS* n = SerialNode(0, 3, kProtocolModbusRtu, 1);
    ASSERT_TRUE(n && n->comNode->PortOpen());
    Queue(0, c);
    ASSERT_TRUE(TickUntilSent(n));
    EXPECT_EQ(Hex(peer.Read(8)), c.rtu);
    EXPECT_EQ(Sent().back(), c.rtu);
    EXPECT_EQ(ModbusTxByteCount, 8u);
    EXPECT_EQ(n->ledColour, kNodeLedFault);  // RTU sends leave the LED alone
    DestroyNode(0);
    // The counter is global and outlives the node, so without this reset the second row would
    // count 16 instead of 8.
    ModbusTxByteCount = 0;
  }
}

TEST_F(ModbusFrameTest, AsciiRequestsByteForByte) {
  peers::PtyPair pty(home.os(), 4);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    COMMS* n = SerialNode(0, 4, kProtocolModbusAscii, 1);
    ASSERT_TRUE(n && n->comNode->PortOpen());
    Queue(0, c);
    ASSERT_TRUE(TickUntilSent(n));
    // 17 characters: the colon, 12 hex digits for six bytes, two for the LRC, then CR LF.
    EXPECT_EQ(peer.Read(17), std::string(c.ascii) + "\r\n");
    EXPECT_EQ(Sent().back(), c.ascii);
    EXPECT_EQ(ModbusTxByteCount, 17u);
    EXPECT_EQ(n->ledColour, kNodeLedTx);
    DestroyNode(0);
    ModbusTxByteCount = 0;
  }
}

TEST_F(ModbusFrameTest, TcpRequestsByteForByte) {
  peers::TcpPeer peer;
  uint16_t transaction = 0;
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    COMMS* n = TcpNode(0, peer.Address(), 1);
    // Fixes the transaction identifier this request will carry, so the expected header can be
    // built below.
    n->sequence = transaction;
    Queue(0, c);
    ASSERT_TRUE(TickUntilSent(n));
    ASSERT_TRUE(peer.Accept());
    std::string frame = peer.Read(12, 200);
    for (int i = 0; i < 5 && frame.size() < 12; ++i) {  // the connect completes on a later tick
      Tick();
      // Asks just for the bytes still lacking, so a frame arriving in pieces is joined without
      // reading past its 12 bytes.
      frame += peer.Read(12 - frame.size(), 200);
    }
    char head[16];
    // The header is the identifier, a zero protocol identifier and the length 0006, which counts
    // the unit address and the five bytes after it.
    std::snprintf(head, sizeof head, "%04X00000006", transaction);
    EXPECT_EQ(Hex(frame), std::string(head) + c.pdu);
    EXPECT_EQ(Sent().back(), c.pdu);
    EXPECT_EQ(ModbusTxByteCount, 12u);
    DestroyNode(0);
    ModbusTxByteCount = 0;
    transaction = static_cast<uint16_t>(transaction + 0x1111);
  }
}

TEST_F(ModbusFrameTest, WritesToOneRegisterMergeUnlessInFlight) {
  COMMS* n = TcpNode(0, "127.0.0.1:1", 1);
  const PortAddress r7{0, 7, ANALOGUE_OUT};
  WritePort(r7, 1);
  n->retries = 1;  // the head is in flight: a write behind it is queued anew
  WritePort(r7, 2);
  WritePort(r7, 3);                              // replaces the queued 2
  WritePort(PortAddress{0, 7, DIGITAL_OUT}, 1);  // another function code
  EXPECT_EQ(n->queueLength, 3);
  std::vector<std::pair<int, int>> items;
  // The queue is a ring held by its tail, whose link is the oldest item. The walk therefore tests
  // for the head only after stepping, or it would stop at once.
  QueueItem* head = n->txQueue.tail->link;
  QueueItem* item = head;
  do {
    auto* t = static_cast<ModbusTxToken*>(item);
    items.push_back({t->function, t->value});
    item = item->link;
  } while (item != head);
  // The 1 in flight stays untouched, 3 has taken the place of 2, and the coil write stands apart
  // although it has the same index 7.
  EXPECT_EQ(items, (std::vector<std::pair<int, int>>{{6, 1}, {6, 3}, {5, 1}}));
  // Inputs have no write; state ports and node variables no request at all.
  WritePort(PortAddress{0, 1, ANALOGUE_IN}, 9);
  WritePort(PortAddress{0, 1, DIGITAL_IN}, 1);
  WritePort(PortAddress{0, 1, NODE_VAR}, 1);
  n->comNode->QueueRequest(STATE, 1, NO_VALUE, 1);
  EXPECT_EQ(n->queueLength, 3);
}

TEST_F(ModbusFrameTest, OneReadPerCachePageOverItsWantedSpan) {
  peers::TcpPeer peer;
  COMMS* n = TcpNode(0, peer.Address(), 1);
  Want(0, 10, ANALOGUE_OUT);
  Want(0, 14, ANALOGUE_OUT);
  Want(0, 250, ANALOGUE_OUT);  // a page of its own
  Want(0, 130, ANALOGUE_IN);
  Want(0, 3, DIGITAL_OUT);
  Want(0, 4, STATE);  // no function reads these
  Want(0, 5, NODE_VAR);
  Want(0, 32766, DIGITAL_IN);  // the last port a Modbus node has
  ASSERT_TRUE(TickUntilSent(n));
  std::vector<std::tuple<int, int, int>> reads;
  QueueItem* head = n->txQueue.tail->link;
  QueueItem* item = head;
  do {
    auto* t = static_cast<ModbusTxToken*>(item);
    reads.push_back({t->function, t->start, t->count});
    item = item->link;
  } while (item != head);
  // The order goes by port type, not by the order of the wants: input registers come first
  // although they were wanted after the holding registers. The request already sent is still
  // listed, as the head.
  const std::vector<std::tuple<int, int, int>> expected = {
      {4, 130, 1}, {3, 10, 5}, {3, 250, 1}, {1, 3, 1}, {2, 32766, 1}};
  EXPECT_EQ(reads, expected);
}

TEST_F(ModbusFrameTest, CrestronWritesAreStoredButNotQueued) {
  COMMS* n = SerialNode(0, 42, kProtocolCrestron, 1);
  for (int i = 0; i < 500; ++i) WritePort(PortAddress{0, 3, ANALOGUE_OUT}, i);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(TotalQueueLength(-1), 0);
  // The last of the 500 writes is what the port holds, even though none became a request.
  EXPECT_EQ(Value(0, 3, ANALOGUE_OUT), 499);
}
