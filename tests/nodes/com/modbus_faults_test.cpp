// Line faults against scripted peers: the far end of a pseudo-terminal and a
// TCP listener, both driven byte by byte between ticks.
#include "nodes/modbus_fixture.h"

namespace {

class ModbusFaultTest : public ComTest {
 protected:
  // An RTU or ASCII node (address 1, poll 3) on COM 3 wanting holding register 10.
  COMMS* SerialReader(uint8_t protocol, uint8_t address = 1) {
    COMMS* n = SerialNode(0, 3, protocol, address);
    if (n) Want(0, 10, ANALOGUE_OUT);
    return n;
  }
  void Answer(peers::SerialPeer& peer, COMMS* n, const std::string& bytes) {
    ASSERT_TRUE(peer.Write(bytes));
    ASSERT_TRUE(WaitInput(n, static_cast<int>(bytes.size())));
  }
  // The TCP node's socket has something to read.
  static bool TcpReadable(COMMS* n) { return peers::Readable(n->comNode->tcp->fd); }
  // A TCP node (unit 1, poll 3) wanting holding register 10, its first request
  // read by the peer.
  COMMS* TcpReader(peers::TcpPeer& peer, std::string& request) {
    COMMS* n = TcpNode(0, peer.Address(), 1);
    Want(0, 10, ANALOGUE_OUT);
    if (!TickUntilSent(n) || !peer.Accept()) return nullptr;
    for (int i = 0; i < 3 && request.size() < 12; ++i) {
      request += peer.Read(12 - request.size(), 300);
      if (request.size() < 12) Tick();
    }
    return n;
  }
};

}  // namespace

TEST_F(ModbusFaultTest, UnansweredRequestIsSentThreeTimesFourTicksApart) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_NE(n, nullptr);
  Tick(16);
  std::vector<int> sendTicks;
  for (const TraceLine& t : g_traces) sendTicks.push_back(t.tick);
  EXPECT_EQ(sendTicks, (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(Hex(peer.Read(24)),
            "0103000A0001A408"
            "0103000A0001A408"
            "0103000A0001A408");
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Retransmission1 Node 1 (ModBus) COM 3 Address 0x01"), 1);
  EXPECT_EQ(CountOf(log, "Retransmission2 Node 1 (ModBus) COM 3 Address 0x01"), 1);
  EXPECT_EQ(CountOf(log, "Retries Exceeded Node 1 (ModBus) COM 3 Address 0x01"), 1);
  EXPECT_LT(log.find("Retransmission2"), log.find("Retries Exceeded"));
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->retries, 0);
  EXPECT_EQ(n->ledColour, kNodeLedFault);
  // The port is still wanted: the next poll follows four ticks later.
  Tick(4);
  EXPECT_EQ(g_traces.back().tick, 20);
  EXPECT_EQ(n->retries, 1);
}

TEST_F(ModbusFaultTest, TheRequestAfterRetriesExceededIsCountedAndAnswered) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 5);  // queued behind the read
  Tick(12);                                        // two more sends of the read, then the write goes out in its place
  EXPECT_EQ(Sent().back(), "01060014000509CD");
  EXPECT_EQ(n->retries, 1);
  peer.Drain();
  Answer(peer, n, Unhex("01060014000509CD"));
  Tick();
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->ledColour, kNodeLedRx);
}

// An outage is logged request by request; its end once, at the first good
// reply, and not again while the node goes on answering.
TEST_F(ModbusFaultTest, ANodeAnsweringAgainAfterLostContactIsSaidOnce) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_NE(n, nullptr);
  Tick(16);
  ASSERT_EQ(CountOf(SystemLogText(), "Retries Exceeded Node 1"), 1);
  EXPECT_EQ(CountOf(SystemLogText(), "answers again"), 0);
  const std::string reply = Unhex("010302002A399B");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(TickUntilSent(n));
    peer.Drain();
    Answer(peer, n, reply);
    Tick();
    EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
    EXPECT_EQ(CountOf(SystemLogText(), "Node 1 answers again"), 1) << "round " << round;
  }
  EXPECT_LT(SystemLogText().find("Retries Exceeded"), SystemLogText().find("Node 1 answers again"));
}

TEST_F(ModbusFaultTest, RtuBadCrcIsLoggedAndTheRequestRetried) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(8);
  Answer(peer, n, Unhex("010302002A0000"));
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Checksum error COM 3"), 1);
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  EXPECT_EQ(n->queueLength, 1);
  // Received bytes push the retransmission back: due 4 ticks after the reply.
  Tick(4);
  EXPECT_EQ(CountOf(SystemLogText(), "Retransmission1"), 1);
  peer.Read(8);
  const uint8_t reply[] = {0x01, 0x03, 0x02, 0x00, 0x2A};
  const uint16_t crc = ModbusCrc16(reply, 5);
  Answer(peer, n, Unhex("010302002A") + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
  EXPECT_EQ(ModbusRxByteCount, 14u);
}

TEST_F(ModbusFaultTest, RtuReplySplitAcrossTicks) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(8);
  const std::string reply = Unhex("010302002A") + Unhex("399B");
  ASSERT_EQ(ModbusCrc16(reinterpret_cast<const uint8_t*>(reply.data()), 7), 0);
  Answer(peer, n, reply.substr(0, 2));
  Tick();
  EXPECT_EQ(n->comNode->port->rxLength, 2);
  Answer(peer, n, reply.substr(2, 3));
  Tick();
  Answer(peer, n, reply.substr(5));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(g_traces.back().text, "010302002A399B");  // with its CRC
}

TEST_F(ModbusFaultTest, RtuForeignAddressOnAHalfDuplexLine) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(8);
  const uint8_t reply[] = {0x09, 0x03, 0x02, 0x00, 0x2A};
  const uint16_t crc = ModbusCrc16(reply, 5);
  Answer(peer, n, Unhex("090302002A") + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8));
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Unexpected address COM 3"), 1);
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  EXPECT_EQ(n->queueLength, 1);
}

TEST_F(ModbusFaultTest, RtuImpossibleLengthsAndFunctionsAreDropped) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(8);
  Answer(peer, n, Unhex("0103FF"));
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Expected Length greater than MAX_RTU_SIZE COM 3"), 1);
  Answer(peer, n, Unhex("012B0102"));
  Tick();
  EXPECT_EQ(n->queueLength, 1);
  // The noise is passed over: a whole reply after it is taken.
  Answer(peer, n, Unhex("010302002A399B"));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->comNode->port->rxLength, 0);
}

TEST_F(ModbusFaultTest, RtuStaleReplyIsDiscardedBeforeTheNextSend) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusRtu);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(8);
  Answer(peer, n, Unhex("010302002A399B"));
  Tick();
  ASSERT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
  // The same reply once more, late: it lies in the driver while the node is idle.
  Answer(peer, n, Unhex("010302002A399B"));
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 5);
  ASSERT_TRUE(TickUntilSent(n));
  EXPECT_EQ(Hex(peer.Read(8)), "01060014000509CD");
  Tick();
  EXPECT_EQ(SystemLogText().find("sequencing"), std::string::npos) << SystemLogText();
  Answer(peer, n, Unhex("01060014000509CD"));
  Tick();
  // The write had waited a poll period for its turn: the reads due by then
  // went in behind it and follow it now.
  EXPECT_EQ(n->queuedWrites, 0);
  EXPECT_EQ(Hex(peer.Read(8)).substr(0, 12), "0103000A0001");
  Answer(peer, n, Unhex("010302002BF85B"));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 43);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(SystemLogText().find("sequencing"), std::string::npos);
}

TEST_F(ModbusFaultTest, AsciiBadLrcAndGoodFrame) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusAscii);
  ASSERT_TRUE(TickUntilSent(n));
  EXPECT_EQ(peer.Read(17), ":0103000A0001F1\r\n");
  Answer(peer, n, "\n:010302002A00\r\n");
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Checksum error COM 3"), 1);
  EXPECT_EQ(g_traces.back().text, ":010302002A00  << Checksum error");
  EXPECT_TRUE(g_traces.back().received);
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  // Noise before the colon is skipped; the LF after a frame too.
  Answer(peer, n, "xy:010302002AD0\r\n");
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 42);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(g_traces.back().text, "010302002AD0");
}

TEST_F(ModbusFaultTest, AsciiOverrunAndOddDigits) {
  peers::PtyPair pty(home.os(), 3);
  ASSERT_TRUE(pty.ready);
  peers::SerialPeer peer(pty.theirs);
  COMMS* n = SerialReader(kProtocolModbusAscii);
  ASSERT_TRUE(TickUntilSent(n));
  peer.Read(17);
  Answer(peer, n, ":" + std::string(520, '0'));
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "RX Overrun COM 3"), 1);
  Tick();  // the rest of the noise, skipped while no frame has begun
  EXPECT_EQ(n->comNode->port->InQueue(), 0);
  Answer(peer, n, ":010302002AD\r");
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Checksum error COM 3"), 1);
}

TEST_F(ModbusFaultTest, TcpReplyWithAnotherTransactionIdIsDroppedAsLate) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(Hex(request), "0000000000060103000A0001");
  // The slave echoes: its first reply carries the request's identifier.
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020001")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  ASSERT_EQ(Value(0, 10, ANALOGUE_OUT), 1);
  ASSERT_TRUE(TickUntilSent(n));
  ASSERT_EQ(Hex(peer.Read(12)), "0001000000060103000A0001");
  ASSERT_TRUE(peer.Write(Unhex("7777000000050103020102")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 1);
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response Node 1 (ModBus) COM 0 Address 0x01"), 1);
  // The right answer still comes through afterwards.
  ASSERT_TRUE(peer.Write(Unhex("0001000000050103020304")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0304);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(ModbusRxByteCount, 33u);
}

TEST_F(ModbusFaultTest, TcpEchoIsJudgedOnEachConnectionFromItsReplies) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(Hex(request), "0000000000060103000A0001");
  // Request 0 goes unanswered until the reply watchdog drops it; request 1
  // goes out on the same connection.
  n->aliveCountdown = 1;
  ASSERT_TRUE(TickUntilSent(n));
  ASSERT_EQ(CountOf(SystemLogText(), "reply timeout Node 1"), 1);
  ASSERT_EQ(Hex(peer.Read(12)), "0001000000060103000A0001");
  // Nothing is known of the slave yet, but identifier 0 went out on this
  // connection: a reply carrying it is late.
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020999")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response Node 1 (ModBus) COM 0 Address 0x01"), 1);
  ASSERT_TRUE(peer.Write(Unhex("0001000000050103020102")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0102);

  // The device hangs up; behind the next connection is one that does not
  // echo (a gateway restarted with other settings): it is read.
  peer.CloseClient();
  for (int i = 0; i < 20 && !peer.Pending(); ++i) Tick();
  ASSERT_TRUE(peer.Accept());
  request.clear();
  for (int i = 0; i < 5 && request.size() < 12; ++i) {
    request += peer.Read(12 - request.size(), 300);
    if (request.size() < 12) Tick();
  }
  ASSERT_EQ(Hex(request), "0002000000060103000A0001");
  ASSERT_TRUE(peer.Write(Unhex("4444000000050103020203")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0203);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response"), 1);
}

TEST_F(ModbusFaultTest, TcpReplyCutShortIsDroppedWhenTheRequestGoesOutAgain) {
  peers::TcpPeer peer;
  COMMS* n = TcpNode(0, peer.Address(), 1);
  n->sequence = 0x01E3;
  for (uint16_t i = 0; i < 3; ++i) Want(0, i, ANALOGUE_IN);
  ASSERT_TRUE(TickUntilSent(n));
  ASSERT_TRUE(peer.Accept());
  const std::string request =
      "01E3000000060104000000"
      "03";
  std::string seen;
  for (int i = 0; i < 5 && seen.size() < 12; ++i) {
    seen += peer.Read(12 - seen.size(), 300);
    if (seen.size() < 12) Tick();
  }
  ASSERT_EQ(Hex(seen), request);
  // Only the head of the reply: header, unit, function and byte count.
  const std::string reply = Unhex(
      "01E30000000901040"
      "64E204E214E22");
  ASSERT_TRUE(peer.Write(reply.substr(0, 9)));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  ASSERT_EQ(n->comNode->tcp->rx.size(), 9u);
  seen.clear();
  for (int i = 0; i < 8 && seen.size() < 12; ++i) {
    Tick();
    seen += peer.Read(12 - seen.size(), 20);
  }
  ASSERT_EQ(Hex(seen), request);  // sent again
  ASSERT_TRUE(peer.Write(reply));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 0, ANALOGUE_IN), 20000);
  EXPECT_EQ(Value(0, 1, ANALOGUE_IN), 20001);
  EXPECT_EQ(Value(0, 2, ANALOGUE_IN), 20002);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_TRUE(n->comNode->tcp->rx.empty());
}

// The slave is slower than the retransmission and answers both sends of the
// first request: its second answer is not taken for the next request of the
// same function and count, whether it echoes the transaction identifier or
// numbers its replies its own way.
TEST_F(ModbusFaultTest, SlowSlaveSecondReplyIsNotTakenForTheNextRegister) {
  int late = 0;  // late lines so far
  for (const char* ids : {"", "4444"}) {
    SCOPED_TRACE(ids);
    peers::TcpPeer peer;
    COMMS* n = TcpNode(0, peer.Address(), 1);
    Want(0, 10, ANALOGUE_OUT);
    Want(0, 200, ANALOGUE_OUT);  // another page: a request of its own
    ASSERT_TRUE(TickUntilSent(n));
    ASSERT_TRUE(peer.Accept());
    // Register 10's request goes out twice before its first answer arrives.
    const std::string first = "0000000000060103000A0001";
    std::string seen;
    for (int i = 0; i < 8 && Hex(seen) != first + first; ++i) {
      Tick();
      seen += peer.Read(24 - seen.size(), 20);
    }
    ASSERT_EQ(Hex(seen), first + first);
    auto reply = [&](const char* echoed, const char* rest) { return Unhex(std::string(*ids ? ids : echoed) + rest); };
    ASSERT_TRUE(peer.Write(reply("0000", "000000050103020A0A")));
    ASSERT_TRUE(TcpReadable(n));
    Tick();
    ASSERT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0A0A);
    // Register 200's request, of the same function and count, waits for the
    // answer to the retransmission; that one is late, and then it goes.
    EXPECT_EQ(Hex(peer.Read(12, 20)), "");
    ASSERT_TRUE(peer.Write(reply("0000", "000000050103020A0A")));
    ASSERT_TRUE(TcpReadable(n));
    Tick();
    EXPECT_EQ(Value(0, 200, ANALOGUE_OUT), kNoValue);
    std::string next;
    for (int i = 0; i < 8 && next.size() < 12; ++i) {
      if (i > 0) Tick();
      next += peer.Read(12 - next.size(), 20);
    }
    ASSERT_EQ(Hex(next),
              "0001000000060103"
              "00C8"
              "0001");
    const int lines = CountOf(SystemLogText(), "Unsolicted/late response Node 1 (ModBus) COM 0 Address 0x01");
    EXPECT_EQ(lines - late, 1);
    late = lines;
    ASSERT_TRUE(peer.Write(reply("0001", "000000050103020C0C")));
    ASSERT_TRUE(TcpReadable(n));
    Tick();
    EXPECT_EQ(Value(0, 200, ANALOGUE_OUT), 0x0C0C);
    DestroyNode(0);
  }
}

// The head of a reply cut short comes after the retransmission, and the
// answer to the retransmission right behind it: the cut reply's length
// would take the next reply's header for values.
TEST_F(ModbusFaultTest, TcpCutReplyAfterTheResendDoesNotSwallowTheNextHeader) {
  peers::TcpPeer peer;
  COMMS* n = TcpNode(0, peer.Address(), 1);
  for (uint16_t i = 0; i < 3; ++i) Want(0, i, ANALOGUE_OUT);
  ASSERT_TRUE(TickUntilSent(n));
  ASSERT_TRUE(peer.Accept());
  const std::string request = "000000000006010300000003";
  std::string seen;
  for (int i = 0; i < 8 && Hex(seen) != request + request; ++i) {
    Tick();
    seen += peer.Read(24 - seen.size(), 20);
  }
  ASSERT_EQ(Hex(seen), request + request);
  std::string id = "0000";  // of the request in flight
  for (size_t cut : {size_t{3}, size_t{9}, size_t{12}}) {
    SCOPED_TRACE(cut);
    const std::string whole = Unhex(id + "0000000901030600010002" + "0003");
    ASSERT_TRUE(peer.Write(whole.substr(0, cut) + whole));
    ASSERT_TRUE(TcpReadable(n));
    Tick();
    EXPECT_EQ(Value(0, 0, ANALOGUE_OUT), 1);
    EXPECT_EQ(Value(0, 1, ANALOGUE_OUT), 2);
    EXPECT_EQ(Value(0, 2, ANALOGUE_OUT), 3);
    for (uint16_t i = 0; i < 3; ++i) StorePort(PortAddress{0, i, ANALOGUE_OUT}, 0, false);
    ASSERT_TRUE(TickUntilSent(n, 40));
    const std::string next = Hex(peer.Read(12));
    ASSERT_EQ(next.substr(4), request.substr(4));
    id = next.substr(0, 4);
  }
}

TEST_F(ModbusFaultTest, TcpSplitHeaderIsJoinedAcrossTicks) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  const std::string reply = Unhex("0000000000050103020102");
  ASSERT_TRUE(peer.Write(reply.substr(0, 3)));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  ASSERT_TRUE(peer.Write(reply.substr(3, 5)));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  ASSERT_TRUE(peer.Write(reply.substr(8)));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0102);
}

TEST_F(ModbusFaultTest, TcpTwoFramesInOneReadAreBothWalked) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 5);
  // The write's echo rides behind the read's reply; the write is sent at once
  // when the read is answered, so its echo is taken in the same walk.
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020102") + Unhex("000100000006010600140005")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0102);
  EXPECT_EQ(n->queueLength, 0);
}

TEST_F(ModbusFaultTest, TcpWrongUnitIdIsNotTaken) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(peer.Write(Unhex("0000000000050903020102")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_TRUE(n->comNode->tcp->rx.empty());
  Tick(4);
  EXPECT_EQ(Hex(peer.Read(12)), "0000000000060103000A0001");  // sent again
}

TEST_F(ModbusFaultTest, TcpLateReplyWhileIdleIsLogged) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020102")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  ASSERT_EQ(n->retries, 0);
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020999")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(CountOf(SystemLogText(), "Unsolicted/late response Node 1 (ModBus) COM 0 Address 0x01"), 1);
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0102);
}

TEST_F(ModbusFaultTest, TcpGarbageStreamIsDropped) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  ASSERT_TRUE(peer.Write(Unhex("000000010005010302010200")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  // Only the last bytes are kept, as they may start the next frame.
  EXPECT_LT(n->comNode->tcp->rx.size(), 8u);
  EXPECT_EQ(n->queueLength, 1);
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), kNoValue);
  ASSERT_TRUE(peer.Write(Unhex("0000000000050103020102")));
  ASSERT_TRUE(TcpReadable(n));
  Tick();
  EXPECT_EQ(Value(0, 10, ANALOGUE_OUT), 0x0102);
  EXPECT_TRUE(n->comNode->tcp->rx.empty());
}

TEST_F(ModbusFaultTest, TcpPeerThatHangsUpDoesNotKillTheProgram) {
  peers::TcpPeer peer;
  std::string request;
  COMMS* n = TcpReader(peer, request);
  ASSERT_NE(n, nullptr);
  peer.CloseClient();
  peers::SleepMs(20);
  // The first send after the hang-up is answered by a reset; the second
  // meets a broken connection, which must not raise SIGPIPE.
  ASSERT_TRUE(n->comNode->SendHead());
  peers::SleepMs(20);
  ASSERT_TRUE(n->comNode->SendHead());
  EXPECT_FALSE(n->comNode->tcp->Active());
  // The third send is one too many; the write behind it connects anew.
  WritePort(PortAddress{0, 20, ANALOGUE_OUT}, 5);
  ASSERT_TRUE(n->comNode->SendHead());
  ASSERT_TRUE(peer.Accept());
  std::string again;
  for (int i = 0; i < 5 && again.size() < 12; ++i) {
    Tick();
    again += peer.Read(12 - again.size(), 100);
  }
  EXPECT_EQ(Hex(again), "000100000006010600140005");
  EXPECT_EQ(CountOf(SystemLogText(), "Retries Exceeded"), 1);
}

TEST_F(ModbusFaultTest, TcpConnectInProgressNeverHoldsTheTick) {
  // A listener whose backlog is full leaves a new connect pending.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
  }
  peers::SleepMs(50);
  COMMS* n = TcpNode(0, "127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 1);
  Want(0, 10, ANALOGUE_OUT);
  ASSERT_TRUE(TickUntilSent(n));
  Tick(2);
  EXPECT_TRUE(n->comNode->tcp->Active());
  EXPECT_FALSE(n->comNode->tcp->connected);
  EXPECT_EQ(n->comNode->tcp->tx.size(), 12u);  // waits for the connection
  EXPECT_EQ(ModbusTxByteCount, 0u);
  for (int s : fillers) ::close(s);
  ::close(listener);
}

TEST_F(ModbusFaultTest, RefusedConnectsAreLoggedOnlyWithLogTcpErrors) {
  int port;
  {
    peers::TcpPeer closed;  // a port that was free a moment ago
    port = closed.port;
  }
  for (bool logged : {false, true}) {
    Options.LogTcpErrors = logged;
    COMMS* n = TcpNode(0, "127.0.0.1:" + std::to_string(port), 1);
    Want(0, 10, ANALOGUE_OUT);
    ASSERT_TRUE(TickUntilSent(n));
    Tick(9);  // two retransmissions, each a new connect
    const std::string line = "Modbus TCP 127.0.0.1:" + std::to_string(port) + " Sys Error: Connection refused Node 1";
    EXPECT_EQ(CountOf(SystemLogText(), line), logged ? 3 : 0) << SystemLogText();
    DestroyNode(0);
  }
}
