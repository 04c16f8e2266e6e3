// Reply handling: what a reply stores, which replies are taken for the
// request in flight, exceptions and their texts, routing by slave address.
#include "nodes/modbus_fixture.h"

namespace {

// Feeds hand-written Modbus replies straight into HandleReply and checks what the master does with
// them: values stored in ports, queue length, retry count, LED colour and log text. InFlight puts
// a request at the head of a node's queue and marks it as sent, and Reply plays the slave's answer
// to it. A reply is judged against that head, so the request has to be set up first. The later
// tests cover the choice of node by slave address and the sharing of one serial line.
class ModbusReplyTest : public ComTest {
 protected:
  // A TCP node that never connects, with one request in flight.
  COMMS* InFlight(uint8_t type, uint16_t start, int32_t value, uint16_t count) {
    COMMS* n = TcpNode(0, "127.0.0.1:1", 1);
    n->comNode->QueueRequest(type, start, value, count);
    // A retry count above zero is what marks the head as in flight. With 0 the reply would count
    // as late and be ignored.
    n->retries = 1;
    return n;
  }
  // Takes the reply as hex from the slave address on, without TCP header, CRC or LRC: "010302002A"
  // is address 1, function 3, two data bytes, value 42.
  static void Reply(COMMS* n, const std::string& hex) {
    const std::string bytes = Unhex(hex);
    n->comNode->HandleReply(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  }
};

}  // namespace

// The padding bits of the last byte are no values: the ports after those
// asked for keep what they had.
TEST_F(ModbusReplyTest, ThreeCoilsStoreOnlyTheBitsAskedFor) {
  COMMS* n = InFlight(DIGITAL_OUT, 0, NO_VALUE, 3);
  Want(0, 0, DIGITAL_OUT);
  // The data byte 05 is binary 00000101, lowest bit first: coils 0, 1 and 2 become 1, 0, 1. Bits 3
  // to 7 are padding, and storing them would turn kNoValue into 0.
  Reply(n, "01010105");
  const int32_t expected[8] = {1, 0, 1, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
  for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(Value(0, i, DIGITAL_OUT), expected[i]) << i;
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->retries, 0);
  EXPECT_EQ(n->ledColour, kNodeLedRx);
  EXPECT_EQ(g_traces.back().text, "01010105");
  EXPECT_TRUE(g_traces.back().received);
}

TEST_F(ModbusReplyTest, ReadsStoreByType) {
  const struct {
    uint8_t type;
    const char* reply;
    std::vector<int> values;
  } cases[] = {
      {ANALOGUE_OUT, "010304000A8001", {10, 0x8001}},
      {ANALOGUE_IN, "01040412340000", {0x1234, 0}},
      {DIGITAL_IN, "01020102", {0, 1}},
  };
  for (const auto& c : cases) {
    COMMS* n = InFlight(c.type, 20, NO_VALUE, 2);
    Want(0, 20, c.type);
    Reply(n, c.reply);
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(Value(0, static_cast<uint16_t>(20 + i), c.type), c.values[i]) << c.reply;
    EXPECT_EQ(n->queueLength, 0) << c.reply;
    // Each case builds node 0 anew, so the old one goes first, and with it its queue.
    DestroyNode(0);
  }
}

TEST_F(ModbusReplyTest, RepliesToWritesStoreTheEcho) {
  COMMS* n = InFlight(ANALOGUE_OUT, 7, 1234, 1);
  Want(0, 7, ANALOGUE_OUT);
  // A register echo carries address and value: 0007 is port 7 and 04D2 is 1234.
  Reply(n, "0106000704D2");
  EXPECT_EQ(Value(0, 7, ANALOGUE_OUT), 1234);
  DestroyNode(0);
  n = InFlight(DIGITAL_OUT, 2, 1, 1);
  Want(0, 2, DIGITAL_OUT);
  // A coil echo carries FF00 for on, which is stored as 1, not as the raw 65280.
  Reply(n, "01050002FF00");
  EXPECT_EQ(Value(0, 2, DIGITAL_OUT), 1);
  EXPECT_EQ(n->queueLength, 0);
}

TEST_F(ModbusReplyTest, OnlyARepliesThatFitsItsRequestIsTaken) {
  const struct {
    const char* name;
    uint8_t type;
    uint16_t start;
    int32_t value;
    uint16_t count;
    const char* reply;
  } cases[] = {
      {"byte count of another read", ANALOGUE_OUT, 10, NO_VALUE, 1, "010304000A000B"},
      {"byte count beyond the bytes", ANALOGUE_OUT, 10, NO_VALUE, 2, "010304000A"},
      {"coil bytes of another count", DIGITAL_OUT, 0, NO_VALUE, 3, "0101020500"},
      {"write echo of another address", ANALOGUE_OUT, 7, 5, 1, "010600080005"},
      {"coil echo of another address", DIGITAL_OUT, 2, 1, 1, "01050003FF00"},
      {"short write echo", ANALOGUE_OUT, 7, 5, 1, "01060007"},
      {"another function", ANALOGUE_OUT, 10, NO_VALUE, 1, "0104020005"},
      {"no function at all", ANALOGUE_OUT, 10, NO_VALUE, 1, "01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COMMS* n = InFlight(c.type, c.start, c.value, c.count);
    Want(0, c.start, c.type);
    const int32_t before = Value(0, c.start, c.type);
    Reply(n, c.reply);
    EXPECT_EQ(n->queueLength, 1);  // the head stays for its retransmission
    EXPECT_EQ(n->retries, 1);
    EXPECT_EQ(Value(0, c.start, c.type), before);
    // The next port matters too: in the first case a second register, 000B, would land there if
    // the reply were taken.
    EXPECT_EQ(Value(0, static_cast<uint16_t>(c.start + 1), c.type), kNoValue);
    EXPECT_EQ(n->ledColour, kNodeLedFault);
    DestroyNode(0);
  }
  // The log gathers over the whole loop, one line for each of the eight cases. Node 0 is logged as
  // Node 1.
  EXPECT_EQ(CountOf(SystemLogText(), "Command/response sequencing Error Node 1 (ModBus) COM 0 Address 0x01"), 8);
}

TEST_F(ModbusReplyTest, ValuesStopAtTheLastPortOfTheNode) {
  // Seven coils from 32760 end at 32766. The reply's FF has eight bits set, and the eighth would
  // fall on 32767.
  COMMS* n = InFlight(DIGITAL_OUT, 32760, NO_VALUE, 7);
  Want(0, 32760, DIGITAL_OUT);
  ReadPort(PortAddress{0, 32767, DIGITAL_OUT}, true);  // beyond the port count
  Reply(n, "010101FF");
  EXPECT_EQ(Value(0, 32766, DIGITAL_OUT), 1);
  EXPECT_EQ(Value(0, 32767, DIGITAL_OUT), kNoValue);
}

TEST_F(ModbusReplyTest, ExceptionsLogTheirTextAndDropTheRequest) {
  const struct {
    int code;
    const char* text;
  } cases[] = {{1, "Illegal Function Code"},
               {2, "Illegal Data Address"},
               {3, "Illegal Data Value"},
               {4, "Server Failure"},
               {6, "Server Busy"},
               {11, "Gateway problem"},
               {0x0A, "0X0A"}};
  for (const auto& c : cases) {
    COMMS* n = InFlight(ANALOGUE_OUT, 10, NO_VALUE, 1);
    char reply[16];
    // An exception returns the function with its top bit set, so a read by function 03 fails as
    // 83. Code 11 goes out as 0B.
    std::snprintf(reply, sizeof reply, "0183%02X", c.code);
    Reply(n, reply);
    EXPECT_EQ(n->queueLength, 0) << c.code;
    EXPECT_EQ(n->ticksSincePoll, 0);
    EXPECT_EQ(n->ledColour, kNodeLedFault);
    EXPECT_EQ(CountOf(SystemLogText(), std::string("Error ") + c.text + " Node 1 (ModBus) COM 0 Address 0x01"), 1)
        << c.text;
    DestroyNode(0);
  }
}

TEST_F(ModbusReplyTest, AcknowledgeKeepsTheRequest) {
  COMMS* n = InFlight(ANALOGUE_OUT, 10, NO_VALUE, 1);
  n->ticksSincePoll = 2;
  // Code 5 means the slave has accepted the request and needs longer. The request stays in flight
  // and the tick count starts again from 0, so the wait is extended and no error is logged.
  Reply(n, "018305");
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_EQ(n->retries, 1);
  EXPECT_EQ(n->ticksSincePoll, 0);
  EXPECT_EQ(SystemLogText().find("Error"), std::string::npos);
}

TEST_F(ModbusReplyTest, ExceptionOfAnotherFunctionIsASequencingError) {
  COMMS* n = InFlight(ANALOGUE_OUT, 10, NO_VALUE, 1);
  // 84 is the exception to function 4, while the request in flight uses function 3, so it must not
  // drop the head.
  Reply(n, "018402");
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_EQ(CountOf(SystemLogText(), "Command/response sequencing Error"), 1);
}

TEST_F(ModbusReplyTest, ReplyWithNothingInFlightIsLateAndIgnored) {
  COMMS* n = TcpNode(0, "127.0.0.1:1", 1);
  Want(0, 10, ANALOGUE_OUT);
  Reply(n, "010302002A");
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  EXPECT_EQ(n->ledColour, kNodeLedNone);
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response Node 1 (ModBus) COM 0 Address 0x01"), 1);
}

TEST_F(ModbusReplyTest, MoreRequestsWaitingGoOutAtOnce) {
  // This node needs a peer that accepts the connection, because the second request is really sent.
  peers::TcpPeer peer;
  COMMS* n = TcpNode(0, peer.Address(), 1, 30);
  n->comNode->QueueRequest(ANALOGUE_OUT, 10, NO_VALUE, 1);
  n->comNode->QueueRequest(ANALOGUE_OUT, 20, NO_VALUE, 1);
  n->retries = 1;
  Reply(n, "010302002A");
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_EQ(n->retries, 1);  // the second one is in flight
  // Three short of the 30 the node was made with.
  EXPECT_EQ(n->ticksSincePoll, 27);
  // Register 20 is 0014 in the request, so this is the second one and not a repeat of the first.
  EXPECT_EQ(Sent().back(), "010300140001");
}

TEST_F(ModbusReplyTest, SlaveAddressesRouteOnlyOnFullDuplexLines) {
  COMMS* a = SerialNode(0, 44, kProtocolModbusRtu, 1);
  COMMS* b = SerialNode(1, 44, kProtocolModbusRtu, 2);
  COMMS* elsewhere = SerialNode(2, 45, kProtocolModbusRtu, 3);
  ASSERT_TRUE(a && b && elsewhere);
  EXPECT_EQ(a->comNode->FindByAddress(1), a->comNode.get());
  // On a half duplex line a node accepts its own address only, even though node 1 on the same COM
  // has address 2.
  EXPECT_EQ(a->comNode->FindByAddress(2), nullptr);
  EXPECT_EQ(CountOf(SystemLogText(), "Unexpected address COM 44"), 1);
  a->comNode->FullDuplex = 1;
  EXPECT_EQ(a->comNode->FindByAddress(2), b->comNode.get());
  EXPECT_EQ(a->comNode->FindByAddress(3), nullptr);  // another line
  // Only failed lookups are logged: the one that found b left the count at 1.
  EXPECT_EQ(CountOf(SystemLogText(), "Unexpected address COM 44"), 2);
}

TEST_F(ModbusReplyTest, ShareSerialSettingsCopiesToTheNodesOnThePort) {
  COMMS* a = SerialNode(0, 44, kProtocolModbusAscii, 1);
  COMMS* b = SerialNode(1, 44, kProtocolModbusRtu, 2);
  COMMS* c = SerialNode(2, 45, kProtocolModbusRtu, 3);
  a->comNode->Baudrate = 9600;
  a->comNode->Parity = 'E';
  a->comNode->StopBits = 2;
  a->comNode->DataBits = 7;
  a->comNode->FullDuplex = 1;
  a->comNode->ShareSerialSettings();
  // The protocol is held by the COMMS object and not by comNode, yet it is shared with the line
  // settings.
  EXPECT_EQ(b->Protocol, kProtocolModbusAscii);
  EXPECT_EQ(b->comNode->Baudrate, 9600);
  EXPECT_EQ(b->comNode->Parity, 'E');
  EXPECT_EQ(b->comNode->StopBits, 2);
  EXPECT_EQ(b->comNode->DataBits, 7);
  EXPECT_EQ(b->comNode->FullDuplex, 1);
  // Node 2 is on COM 45 and keeps its own protocol and speed.
  EXPECT_EQ(c->Protocol, kProtocolModbusRtu);
  EXPECT_EQ(c->comNode->Baudrate, 38400);
}

TEST_F(ModbusReplyTest, HalfDuplexNodesWaitForTheLine) {
  COMMS* a = SerialNode(0, 44, kProtocolModbusRtu, 1);
  COMMS* b = SerialNode(1, 44, kProtocolModbusRtu, 2);
  COMMS* tcp = TcpNode(2, "127.0.0.1:1", 3);
  EXPECT_FALSE(a->comNode->PortBusy());
  b->retries = 1;
  EXPECT_TRUE(a->comNode->PortBusy());
  // A node's own request does not make the line busy for itself. Only another node's request on
  // the same COM does, and a TCP node shares no line.
  EXPECT_FALSE(b->comNode->PortBusy());
  EXPECT_FALSE(tcp->comNode->PortBusy());
  b->retries = 0;
}
