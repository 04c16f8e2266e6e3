/*
 * Checks the conversion of raw port counts to volts, scaled values and display text, and back.
 * Interpolate and InverseInterpolate do the linear arithmetic on a ScaleRange; the volts functions
 * take their range from the node, and the text functions use a port's named conversion where there
 * is one and volts otherwise. A raw count turned into volts text and parsed again must give the
 * same count. Nodes are created first, because the protocol decides the raw maximum.
 */
#include "nodes/scaling.h"

#include <cmath>

#include "base/text/numbers.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/monitor.h"
#include "node_fixture.h"

namespace {

class ScalingTest : public NodeTest {};

}  // namespace

// Nothing is clamped: for {0, -1}, x = 2 gives 2 / -1 = -2. The full int32 range has a span of
// 4294967295, so the subtraction must not be done in 32-bit integers.
TEST(Scaling, InterpolateTable) {
  struct Case {
    ScaleRange range;
    double x, want;
  } cases[] = {
      {{0, 4095, 0.0, 5.0}, 4095, 5.0},
      {{0, 4095, 0.0, 5.0}, 0, 0.0},
      {{100, 100, 3.5, 9.0}, 12345, 3.5},  // empty raw range: scale_min
      {{100, 200, 10.0, 0.0}, 150, 5.0},   // falling scale
      {{-100, 100, -1.0, 1.0}, 50, 0.5},
      {{0, -1, 0.0, 1.0}, 2, -2.0},  // raw_max below raw_min
      {{INT32_MIN, INT32_MAX, 0.0, 1.0}, 0, 0.5000000001164153},
  };
  for (const auto& c : cases) EXPECT_NEAR(Interpolate(c.range, c.x), c.want, 1e-9) << c.x;
}

// 2.5 / 5 * 4095 = 2047.5 gives 2048. A falling scale has a negative span and so falls under the
// small-span rule, which returns raw_min, although Interpolate accepts falling scales.
TEST(Scaling, InverseInterpolateTable) {
  struct Case {
    ScaleRange range;
    double x;
    int32_t want;
  } cases[] = {
      {{0, 4095, 0.0, 5.0}, 2.5, 2048},                                  // 2047.5 rounded away from zero
      {{0, 4095, 0.0, 0.5}, 0.25, 0},                                    // span 0.99999 or less: raw_min
      {{7, 4095, 0.0, 0.99999}, 0.5, 7}, {{0, 4095, 5.0, 0.0}, 2.5, 0},  // falling range
      {{0, 100, 0.0, 10.0}, -0.05, -1},                                  // -0.5 rounded away from zero
      {{10, 20, 0.0, 1.0}, 0.5, 15},
  };
  for (const auto& c : cases) EXPECT_EQ(InverseInterpolate(c.range, c.x), c.want) << c.x;
}

TEST_F(ScalingTest, VoltsByNode) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  CreateNode(1, 0, kProtocolCrestron, nullptr);
  COMMS* k = CreateNode(2, 0, kProtocolK8055, nullptr);
  k->InFSDV = 10.0;
  const double v = RawToVolts(ANALOGUE_IN, 0, 2047);
  EXPECT_NEAR(v, 2.4994, 1e-4);
  // The same voltage on another raw scale: the Crestron node tops out at 255, and 2.4994 / 5 * 255
  // = 127.47 rounds to 127.
  EXPECT_EQ(VoltsToRaw(ANALOGUE_IN, 1, v), 127);
  EXPECT_EQ(VoltsToRaw(ANALOGUE_OUT, 0, 2.5), 2048);
  // InFSDV gives the volts at the raw maximum, for this output as well, so 0xFFFF reads 10 instead
  // of 5.
  EXPECT_NEAR(RawToVolts(ANALOGUE_OUT, 2, 0xFFFF), 10.0, 1e-9);
  EXPECT_NEAR(RawToVolts(ANALOGUE_IN, 55, 4095), 5.0, 1e-9);  // no node: 0..4095 -> 0..5
  // Other types pass through; digital types are 0 or 1.
  EXPECT_EQ(RawToVolts(STATE, 0, 123), 123);
  EXPECT_EQ(RawToVolts(QELVAR, 0, -7), -7);
  EXPECT_EQ(RawToVolts(DIGITAL_IN, 0, 9), 1);
  EXPECT_EQ(VoltsToRaw(DIGITAL_OUT, 0, 0.0), 0);
  // Single precision: large raw values lose their low bits.
  EXPECT_EQ(ConvertVolts(QELVAR, 0, static_cast<float>(16777217), true), 16777216.0);
}

// Every raw value of an analogue output comes back from its volts text.
TEST_F(ScalingTest, VoltsTextReadsBackToItsRawValue) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);   // 0..4095
  CreateNode(1, 0, kProtocolModbusTcp, nullptr);  // 0..65535
  for (uint16_t node : {0, 1}) {
    const int32_t top = PortRawMax(PortAddress{node, 0, ANALOGUE_OUT});
    // Mismatches are counted rather than checked one by one, so a broken conversion reports one
    // failure per node instead of thousands.
    int wrong = 0;
    for (int32_t raw = 0; raw <= top; ++raw)
      if (VoltsToRaw(ANALOGUE_OUT, node, ParseNumber(VoltsText(ANALOGUE_OUT, node, raw))) != raw) ++wrong;
    EXPECT_EQ(wrong, 0) << "node " << node;
  }
  EXPECT_EQ(VoltsText(ANALOGUE_OUT, 0, 2048), "2.5006");  // the short text where it is enough
  // One count is about .0000763 V. The text .00008 reads back as 1.05 counts, which still rounds
  // to 1.
  EXPECT_EQ(VoltsText(ANALOGUE_OUT, 1, 1), ".00008");
}

// Negative counts as well: the volts text of each raw value reads back to it,
// and volts go to the nearest count, half a count away from zero.
TEST_F(ScalingTest, VoltsRoundToTheNearestCountOnBothSides) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);   // 0..4095 -> 0..5 V
  CreateNode(1, 0, kProtocolModbusTcp, nullptr);  // 0..65535 -> 0..5 V
  // Counts such as -5000 and 5000 lie outside node 0's range of 0 to 4095 and must still come
  // back, so neither direction may clamp.
  const struct {
    uint16_t node;
    int32_t raw;
  } texts[] = {{0, -5},    {0, -2},     {0, -1},    {0, 0},      {0, 1},     {0, 2},    {0, 5},
               {0, -2048}, {0, 2048},   {0, -4095}, {0, 4095},   {0, -5000}, {0, 5000}, {1, -1},
               {1, -2},    {1, -32768}, {1, 32768}, {1, -65535}, {1, 65535}};
  for (const auto& c : texts) {
    const std::string text = VoltsText(ANALOGUE_OUT, c.node, c.raw);
    EXPECT_EQ(VoltsToRaw(ANALOGUE_OUT, c.node, ParseNumber(text)), c.raw) << c.node << " " << c.raw << " " << text;
  }
  const double count = 5.0 / 4095;  // one count of node 0 in volts
  // The pairs tell rounding methods apart: plain truncation would turn -1.6 into -1, and adding
  // 0.5 before truncating would turn -5 into -4.
  const struct {
    uint8_t type;
    double volts;
    int32_t raw;
  } values[] = {
      {ANALOGUE_IN, -5 * count, -5},
      {ANALOGUE_IN, 5 * count, 5},
      {ANALOGUE_IN, -1.4 * count, -1},
      {ANALOGUE_IN, 1.4 * count, 1},
      {ANALOGUE_IN, -1.6 * count, -2},
      {ANALOGUE_IN, 1.6 * count, 2},
      {ANALOGUE_IN, -2.5, -2048},
      {ANALOGUE_IN, 2.5, 2048},  // 2047.5 half away from zero
      {QELVAR, -2.6, -3},
      {QELVAR, 2.6, 3},
      {QELVAR, -2.4, -2},
      {QELVAR, 2.4, 2},
      {STATE, -7, -7},
  };
  for (const auto& c : values) EXPECT_EQ(VoltsToRaw(c.type, 0, c.volts), c.raw) << int(c.type) << " " << c.volts;
}

TEST_F(ScalingTest, PortValueTexts) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  FH_Node& fh = *n->fhNode;
  fh.conversions[2] = conversion{"Temp", "degC", "Inputs", {0, 4095, 0.0, 100.0}, "00"};
  fh.conversions[3] = conversion{"", "bar", "Inputs", {0, 4095, 0.0, 100.0}, "00"};
  fh.input_portconv[0] = 2;
  // Slot 3 has units and a range but no name, which makes it count as unset: input 1 shows volts
  // and its "bar" does not appear.
  fh.input_portconv[1] = 3;
  fh.input_portconv[4] = 10;  // none
  fh.output_portconv[0] = 2;
  struct Case {
    PortAddress port;
    int32_t raw;
    const char* text;
    const char* units;
  } cases[] = {
      {{0, 0, DIGITAL_OUT}, 0, "Open", ""},
      {{0, 0, DIGITAL_OUT}, 1, "Closed", ""},
      {{0, 0, DIGITAL_IN}, 1, "On", ""},
      {{0, 0, DIGITAL_IN}, 0, "Off", ""},
      {{0, 0, STATE}, 65535, "65535", ""},
      {{0, 0, NODE_VAR}, 7, "7", ""},
      {{0, 0, STATE}, NO_VALUE, "", ""},
      {{0, 0, ANALOGUE_IN}, 1234 | STALE_FLAG, "", "degC"},
      {{0, 0, ANALOGUE_IN}, 2048, "50.012", "degC"},  // named conversion
      {{0, 0, ANALOGUE_OUT}, 4095, "100", "degC"},    // outputs use their own map
      {{0, 1, ANALOGUE_IN}, 4095, "5", ""},           // unnamed slot: volts, no units
      {{0, 4, ANALOGUE_IN}, 2047, "2.4994", ""},
      {{0, 0, QELVAR}, NO_VALUE, "", ""},
      {{0, 0, QELVAR}, -5, "-5", ""},
      {{0, 0, QELVAR}, STALE_FLAG | 1, "134217729", ""},
      {{0, 0, QELVAR}, 0, "0", ""},
  };
  for (const auto& c : cases) {
    // Slot 2 turns 2048 into 2048 / 4095 * 100 = 50.012. A stale reading gives an empty text, but
    // the units remain, since PortUnits looks at the port and not at the value.
    EXPECT_EQ(FormatPortValue(c.port, c.raw), c.text) << int(c.port.type) << " " << c.raw;
    EXPECT_EQ(PortUnits(c.port), c.units) << int(c.port.type) << " " << c.raw;
  }
  EXPECT_EQ(PortConversion(ANALOGUE_IN, 0, 0), &fh.conversions[2]);
  // The port map ends at index 15, so 16 must give null rather than read past it.
  EXPECT_EQ(PortConversion(ANALOGUE_IN, 0, 16), nullptr);
  EXPECT_EQ(PortConversion(STATE, 0, 0), nullptr);

  NodeLedReceive(0);
  StorePort(PortAddress{0, 3, DIGITAL_OUT}, 1, true);
  EXPECT_EQ(PortValueText(PortAddress{0, 3, DIGITAL_OUT}, true), "Closed");
  // The stored 1 is still there, but with the node no longer alive it reads as stale and so has no
  // text.
  n->aliveCountdown = 0;
  EXPECT_EQ(PortValueText(PortAddress{0, 3, DIGITAL_OUT}, true), "");
  SetQelVariable(3, -1);
  EXPECT_EQ(PortValueText(PortAddress{0, 3, QELVAR}, false), "-1");
  // A QEL variable holds any 32-bit value; only an index beyond them has none.
  for (const int32_t v : {NO_VALUE, STALE_FLAG | 1, INT32_MIN, -500}) {
    SetQelVariable(3, v);
    // FormatPortValue gives an empty text for NO_VALUE, yet a variable may really hold that
    // number, so here the index and not the value must decide whether there is something to show.
    EXPECT_EQ(PortValueText(PortAddress{0, 3, QELVAR}, false), std::to_string(v));
    EXPECT_EQ(RawDataValue(PortAddress{0, 3, QELVAR}, false, true), std::to_string(v));
    EXPECT_EQ(RawDataValue(PortAddress{0, 3, QELVAR}, false, false), std::to_string(v) + " ");
  }
  EXPECT_EQ(PortValueText(PortAddress{0, 10100, QELVAR}, false), "");
  // With the last argument false a value is followed by a space, but a missing one gives neither
  // digits nor space.
  EXPECT_EQ(RawDataValue(PortAddress{0, 10100, QELVAR}, false, false), "");
  // The fraction is cut off toward zero; rounding or flooring would give -3.
  EXPECT_EQ(TruncToInt(-2.7), -2);
}
