// The node dialog's and the monitors' logic without a window.
#include "nodes/nodeconfig.h"

#include <cmath>

#include "modbus_fixture.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/monitor.h"
#include "support/message_box.h"

namespace {

using NodeConfigTest = ComTest;

}  // namespace

// Seconds become ticks of 0.1 s, cut to a whole number and held between 3 and 864000: 1.07 s gives
// 10, 0.1 s gives 3 and 1e9 s gives one day. NAN yields the second argument, 20.
TEST(NodeConfigText, PollTicksAndTimeZones) {
  const struct {
    double seconds;
    int32_t ticks;
  } polls[] = {{0.1, 3}, {0.3, 3}, {2.5, 25}, {1.07, 10}, {86400.0, 864000}, {1e9, 864000}, {NAN, 20}};
  for (const auto& p : polls) EXPECT_EQ(PollTicks(p.seconds, 20), p.ticks) << p.seconds;
  EXPECT_EQ(TimeZoneItem(-12), "-12 Hours");
  EXPECT_EQ(TimeZoneItem(0), " Same");
  EXPECT_EQ(TimeZoneItem(5), "+ 5 Hours");
  // The time is a fraction of a day, so 0.25 prints as 06:00. Node indexes count from 0 and labels
  // from 1: index 41 prints as N42.
  EXPECT_EQ(MonitorLine(0.5, 0, false, "05G000"), "12:00:00.000  N01: TX 05G000");
  EXPECT_EQ(MonitorLine(0.25, 41, true, "0103"), "06:00:00.000  N42: RX 0103");
}

TEST_F(NodeConfigTest, ConversionSlotZeroAndReset) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  FH_Node& fh = *n->fhNode;
  fh.conversions[0] = {"Level", "m", "Inputs", {0, 4095, 0.0, 2.0}, "00"};
  // Each entry holds the number of the conversion slot that the port uses. Assigning slot 0 must
  // not clear the entries of slot 1, although those ports are not ticked here.
  for (int i = 0; i < 16; ++i) fh.input_portconv[i] = static_cast<uint8_t>(i < 4 ? 1 : 0);
  bool inputs[16] = {}, outputs[16] = {};
  inputs[5] = true;
  AssignConversionPorts(fh, 0, inputs, outputs, true, false);
  EXPECT_EQ(fh.input_portconv[0], 1);  // slot 1's port stays
  EXPECT_EQ(fh.input_portconv[5], 0);
  EXPECT_EQ(ConversionListItem(fh, 0), " 0: Level (2 m)");
  // A reset goes back to the default range, not to zeros: scale_max returns from 2.0 to 5.0.
  ResetConversionSlot(fh, 0);
  EXPECT_EQ(ConversionListItem(fh, 0), " 0: Unused");
  EXPECT_EQ(fh.conversions[0].port_types, "Inputs");
  EXPECT_EQ(fh.conversions[0].range.raw_max, 4095);
  EXPECT_EQ(fh.conversions[0].range.scale_max, 5.0);
}

TEST_F(NodeConfigTest, RawValuesWithoutAValueAreEmpty) {
  COMMS* n = CreateNode(0, 0, kProtocolModbusTcp, nullptr);
  EXPECT_EQ(RawDataValue({0, 3, ANALOGUE_IN}, false, true), "");
  StorePort({0, 3, ANALOGUE_IN}, 42, true);
  EXPECT_EQ(RawDataValue({0, 3, ANALOGUE_IN}, false, true), "42");  // held while not alive
  EXPECT_EQ(RawDataValue({0, 4, ANALOGUE_IN}, false, true), "");
  // Showing a raw value must not queue a request to the node.
  EXPECT_EQ(n->queueLength, 0);
}

// A Modbus TCP node made by OK starts connecting at once and does not wait.
TEST_F(NodeConfigTest, TcpNodeConnectsWithoutWaiting) {
  peers::TcpPeer peer;
  ASSERT_GT(peer.port, 0);
  NodeDialogFields f;
  f.node = 6;
  f.protocol = kProtocolModbusTcp;
  f.modbusIP = "127.0.0.1:" + std::to_string(peer.port);
  NodeDialogNumbers v;
  ASSERT_EQ(ApplyNodeFields(f, v), NodeApplyResult::Applied);
  // The dialog numbers nodes from 1 and the table from 0, so node 6 is entry 5.
  COMMS* n = GetNode(5);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->comNode->Addr, 1);
  EXPECT_TRUE(n->comNode->tcp->Active());
  EXPECT_TRUE(peer.Accept(5000));
  // The same OK again replaces the client: one connection at a time.
  ASSERT_EQ(ApplyNodeFields(f, v), NodeApplyResult::Applied);
  EXPECT_EQ(GetNode(5), n);
  EXPECT_TRUE(n->comNode->tcp->Active());
}
