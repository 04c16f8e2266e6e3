/*
 * Checks the life of nodes in the global table and what a timer tick does to them. Tests create
 * nodes by index, advance time with Ticks and then read the node's counters, queue, LED colour and
 * the system log. A received reply starts a countdown that keeps the node alive; when it runs out,
 * the queue is dropped and the LED turns red. A hook on the LED bar lets tests count repaints or
 * start a tick from inside another.
 */
#include "nodes/nodetable.h"

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/vel_node.h"
#include "node_fixture.h"

namespace {

class NodeTableTest : public NodeTest {};

int g_nestedCalls = 0;
// Hooked to the LED bar, this calls PollNodes while an outer PollNodes is still running.
void NestedTick() {
  ++g_nestedCalls;
  PollNodes();
}

}  // namespace

TEST_F(NodeTableTest, HighestNodeFollowsCreationAndDeletion) {
  EXPECT_EQ(max_box, 0);
  Ticks(1);  // visits only the empty slot 0
  CreateNode(4, 0, kProtocolFieldhub, nullptr);
  CreateNode(17, 0, kProtocolModbusTcp, nullptr);
  EXPECT_EQ(max_box, 17);
  // The highest index falls to the next node that exists, 4, and not just by one to 16.
  DestroyNode(17);
  EXPECT_EQ(max_box, 4);
  EXPECT_EQ(GetNode(17), nullptr);
  EXPECT_EQ(GetNode(100), nullptr);
  // Valid indexes end at 99; creation beyond that returns null.
  EXPECT_EQ(CreateNode(100, 0, kProtocolFieldhub, nullptr), nullptr);
  DeleteAllNodes();
  EXPECT_EQ(max_box, 0);
  EXPECT_EQ(GetNode(4), nullptr);
}

// Exactly one of the three driver pointers is set for a given protocol. The table also fixes the
// default poll period: 10 ticks for Fieldhub and 30 for the others.
TEST_F(NodeTableTest, CreateNodeMakesOneDriverByProtocol) {
  struct Case {
    uint8_t protocol;
    bool fh, com, vel;
    int poll;
  } cases[] = {
      {kProtocolFieldhub, true, false, false, 10},    {kProtocolK8055, false, false, true, 30},
      {kProtocolModbusTcp, false, true, false, 30},   {kProtocolModbusRtu, false, true, false, 30},
      {kProtocolModbusAscii, false, true, false, 30}, {kProtocolCrestron, false, true, false, 30},
  };
  for (const auto& c : cases) {
    // Slot 8 is reused in each round, so from the second case on a node is already there. The
    // driver count of 0 after the loop shows that the K8055 driver was released.
    COMMS* n = CreateNode(8, 3, c.protocol, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Protocol, c.protocol);
    EXPECT_EQ(n->fhNode != nullptr, c.fh);
    EXPECT_EQ(n->comNode != nullptr, c.com);
    EXPECT_EQ(n->velNode != nullptr, c.vel);
    EXPECT_EQ(n->poll, c.poll);
    // The slow counter starts 50 ticks short of 36000, so a new node's first clock check comes
    // soon after it is made and not an hour later.
    EXPECT_EQ(n->slowTicks, 35950);
    EXPECT_EQ(n->ledColour, kNodeLedNone);
    if (c.com) {
      EXPECT_EQ(n->comNode->COM, 3);
    }
    if (c.vel) {
      EXPECT_EQ(n->velNode->address, 3);
    }
  }
  EXPECT_EQ(Vel_DriverCount(), 0);
  // An existing node gets the new driver in place of the old one.
  COMMS* n = CreateNode(9, 2, kProtocolK8055, nullptr);
  EXPECT_EQ(Vel_DriverCount(), 1);
  EXPECT_EQ(CreateNode(9, 2, kProtocolModbusRtu, n), n);
  EXPECT_EQ(Vel_DriverCount(), 0);
  EXPECT_TRUE(n->comNode && !n->velNode);
  // 6 is not a known protocol; the call returns null and leaves no half-made node in the slot.
  EXPECT_EQ(CreateNode(10, 0, 6, nullptr), nullptr);
  EXPECT_EQ(GetNode(10), nullptr);
}

TEST_F(NodeTableTest, LedHoldsTwoTicksThenIdle) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  COMMS* n = GetNode(0);
  Ticks(1);
  EXPECT_EQ(n->ledColour, kNodeLedFault);  // not alive yet
  EXPECT_EQ(NodeLedColour(0), kLedRed);
  NodeLedReceive(0);
  // The countdown is ten poll periods plus 100 ticks. With a period of 10 ticks that makes 200.
  EXPECT_EQ(n->aliveCountdown, 10 * 10 + 100);
  EXPECT_EQ(NodeLedColour(0), kLedGreen);
  Ticks(1);
  EXPECT_EQ(NodeLedColour(0), kLedGreen);
  Ticks(1);
  EXPECT_EQ(NodeLedColour(0), kLedGrey);
  // Blue and red events are held the same way.
  for (uint32_t colour : {kNodeLedTx, kNodeLedFault}) {
    SetNodeLed(0, colour);
    // A new colour restarts the hold at 0. The first tick keeps the colour and the second lets it
    // fall back to idle.
    EXPECT_EQ(n->ledHoldTicks, 0);
    Ticks(1);
    EXPECT_EQ(n->ledColour, colour);
    Ticks(1);
    EXPECT_EQ(n->ledColour, kNodeLedIdle);
  }
  // The same colour again changes nothing, not even the hold.
  Ticks(3);
  const int hold = n->ledHoldTicks;
  NodeLedIdle(0);
  EXPECT_EQ(n->ledHoldTicks, hold);
}

TEST_F(NodeTableTest, GreyShowsRedWhileNotAlive) {
  COMMS* n = CreateNode(3, 0, kProtocolModbusTcp, nullptr);
  // Asking for idle on a node that is not alive gives the fault colour, so a dead node cannot look
  // merely quiet. After a reply the same call gives idle.
  NodeLedIdle(3);
  EXPECT_EQ(n->ledColour, kNodeLedFault);
  NodeLedReceive(3);
  NodeLedIdle(3);
  EXPECT_EQ(n->ledColour, kNodeLedIdle);
  SetNodeLed(42, kNodeLedRx);  // no node: nothing
  EXPECT_EQ(NodeLedColour(42), kLedBlack);
}

TEST_F(NodeTableTest, ReplyTimeoutLogsOnceAndStaysRed) {
  COMMS* n = CreateNode(6, 0, kProtocolModbusTcp, nullptr);
  n->poll = 3;
  WritePort(PortAddress{6, 1, ANALOGUE_OUT}, 5);
  NodeLedReceive(6);
  EXPECT_EQ(n->aliveCountdown, 130);
  EXPECT_EQ(n->queueLength, 1);
  // The countdown of 130 is 3 * 10 + 100. After 129 ticks one is left, so the node is still alive;
  // the next tick ends it.
  Ticks(129);
  EXPECT_TRUE(n->IsAlive());
  EXPECT_EQ(CountOf(SystemLogText(), "reply timeout Node"), 0);
  Ticks(1);
  EXPECT_FALSE(n->IsAlive());
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->QueueHead(), nullptr);
  // One tick short of the period, so the node is polled again on the next tick.
  EXPECT_EQ(n->ticksSincePoll, n->poll - 1);
  EXPECT_EQ(n->ledColour, kNodeLedFault);
  Ticks(50);
  EXPECT_EQ(n->ledColour, kNodeLedFault);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "reply timeout Node"), 1);
  // The log numbers nodes from 1, so index 6 appears as node 7.
  EXPECT_EQ(CountOf(log, "reply timeout Node 7\r\n"), 1);
}

TEST_F(NodeTableTest, ClockCommandOnlyWhenLoggedOn) {
  COMMS* a = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  COMMS* b = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  b->fhNode->SetLoggedOn();
  // 35950 + 50 is 36000, which is not yet past the limit. The 51st tick passes it and resets both
  // counters, but only the node that is logged on gets a clock command.
  Ticks(50);
  EXPECT_EQ(b->queueLength, 0);
  Ticks(1);  // slowTicks passes 36000
  EXPECT_EQ(a->slowTicks, 0);
  EXPECT_EQ(b->slowTicks, 0);
  EXPECT_EQ(a->queueLength, 0);
  ASSERT_EQ(b->queueLength, 1);
  EXPECT_EQ(static_cast<FhTxToken*>(b->QueueHead())->command, kFhSetClock);
  FlushAllQueues();
  EXPECT_EQ(TotalQueueLength(-1), 0);
  // Flushing the queues also ends the login.
  EXPECT_FALSE(b->fhNode->IsLoggedOn());
}

TEST_F(NodeTableTest, NestedTickSkipsTheNodeStep) {
  COMMS* n = CreateNode(0, 0, kProtocolModbusTcp, nullptr);
  n->ticksSincePoll = 0;
  g_nestedCalls = 0;
  // The first tick paints the LED red, which runs the hook inside the tick.
  LedBarView().changed = NestedTick;
  Ticks(1);
  LedBarView().changed = nullptr;
  EXPECT_EQ(g_nestedCalls, 1);
  // Two calls of PollNodes ran, but the counter moved by one. Without the guard, the inner call
  // would have counted the same tick twice.
  EXPECT_EQ(n->ticksSincePoll, 1);
  EXPECT_EQ(n->slowTicks, 35951);
  Ticks(1);
  EXPECT_EQ(n->ticksSincePoll, 2);
}

TEST_F(NodeTableTest, DestroyedNodeGoesBlack) {
  COMMS* n = CreateNode(2, 0, kProtocolModbusTcp, nullptr);
  WritePort(PortAddress{2, 0, DIGITAL_OUT}, 1);
  NodeLedReceive(2);
  EXPECT_EQ(NodeLedColour(2), kLedGreen);
  EXPECT_EQ(n->queueLength, 1);
  DestroyNode(2);
  EXPECT_EQ(NodeLedColour(2), kLedBlack);
  // The argument -1 adds up the queues of all nodes, so 0 shows that the pending write went with
  // the destroyed node.
  EXPECT_EQ(TotalQueueLength(-1), 0);
  // A node outside the bank on show keeps its colour without a repaint.
  CreateNode(50, 0, kProtocolFieldhub, nullptr);
  int calls = 0;
  // A lambda without captures cannot see the local count, so it goes through a static pointer.
  static int* counter = nullptr;
  counter = &calls;
  LedBarView().changed = [] { ++*counter; };
  NodeLedFault(50);
  LedBarView().changed = nullptr;
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(NodeLedColour(50), kLedRed);
  EXPECT_FALSE(NodeLedShown(50));
}

TEST_F(NodeTableTest, SummaryTable) {
  COMMS* fh = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  fh->SetName("Plant <1>");
  fh->fhNode->SetAddress("10.0.0.7:8080");
  CreateNode(1, 0, kProtocolFieldhub, nullptr)->fhNode->SetAddress("hub");
  COMMS* tcp = CreateNode(2, 0, kProtocolModbusTcp, nullptr);
  tcp->comNode->SetTcpAddress("192.168.0.9");
  CreateNode(3, 4, kProtocolModbusAscii, nullptr)->comNode->Addr = 0x1F;
  CreateNode(4, 4, kProtocolModbusRtu, nullptr)->comNode->Addr = 10;
  CreateNode(5, 4, kProtocolCrestron, nullptr);
  CreateNode(7, 0, kProtocolK8055, nullptr)->SetName("Board");
  // The text already in the string must stay, since the table is appended to it.
  std::string html = "x";
  NodesHtmlTable(html);
  // Covers an escaped name, the default ports 80 and 502 for addresses given without one, and
  // slave addresses in hexadecimal: 10 is shown as A. Index 6 is empty and gets no row.
  EXPECT_EQ(html,
            "x<H2>Monitoring Nodes</H2>\n<TABLE BORDER=1 COLS=5>\n<TR><TH WIDTH=60>Node</TH><TH "
            "WIDTH=150>Name</TH><TH WIDTH=150>Address</TH><TH WIDTH=60>Port</TH><TH "
            "WIDTH=150>Type</TH>\n</TR>\n"
            "<TR>\n<TD>0</TD>\n<TD>Plant &lt;1&gt;&nbsp;</TD>\n<TD>10.0.0.7&nbsp;</TD>\n<TD>8080</TD>\n"
            "<TD>Fieldhub;</TD>\n</TR>\n"
            "<TR>\n<TD>1</TD>\n<TD>&nbsp;</TD>\n<TD>hub&nbsp;</TD>\n<TD>80</TD>\n<TD>Fieldhub;</TD>\n</TR>\n"
            "<TR>\n<TD>2</TD>\n<TD>&nbsp;</TD>\n<TD>192.168.0.9&nbsp;</TD>\n<TD>502</TD>\n"
            "<TD>ModBus TCP</TD>\n</TR>\n"
            "<TR>\n<TD>3</TD>\n<TD>&nbsp;</TD>\n<TD>1F</TD><TD>&nbsp;</TD><TD>ModBus ASCII</TD>\n</TR>\n"
            "<TR>\n<TD>4</TD>\n<TD>&nbsp;</TD>\n<TD>A</TD><TD>&nbsp;</TD><TD>ModBus RTU</TD>\n</TR>\n"
            "<TR>\n<TD>5</TD>\n<TD>&nbsp;</TD>\n<TD>CRESTRON</TD><TD>&nbsp;</TD><TD>Crestron</TD>\n</TR>\n"
            "<TR>\n<TD>7</TD>\n<TD>Board&nbsp;</TD>\n</TR>\n"
            "</TABLE><BR><HR>\n");
}

TEST_F(NodeTableTest, QueueHelpers) {
  COMMS* n = CreateNode(0, 0, kProtocolModbusTcp, nullptr);
  for (uint16_t i = 0; i < 3; ++i) n->comNode->QueueRequest(ANALOGUE_IN, i, NO_VALUE, 1);
  EXPECT_EQ(n->queueLength, 3);
  EXPECT_EQ(static_cast<ModbusTxToken*>(n->QueueHead())->start, 0);
  n->retries = 2;
  // Removes the oldest request, so start 1 is next, and clears the retry count, which belonged to
  // the request that has gone.
  n->PopQueue();
  EXPECT_EQ(n->retries, 0);
  EXPECT_EQ(n->queueLength, 2);
  EXPECT_EQ(static_cast<ModbusTxToken*>(n->QueueHead())->start, 1);
  n->PopQueue();
  n->PopQueue();
  n->PopQueue();  // empty: only retries reset
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(n->QueueHead(), nullptr);
}
