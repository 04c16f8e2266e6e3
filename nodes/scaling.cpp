/*
 * Converts between raw port counts, volts and user units, and formats port values as text.
 * Interpolate and InverseInterpolate do the linear arithmetic; ConvertVolts supplies them with a
 * node's range, and RawToVolts and VoltsToRaw wrap it. For analogue ports FormatPortValue prefers
 * a named Fieldhub conversion and otherwise shows volts.
 */
#include "nodes/scaling.h"

#include <cstdio>

#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "base/system/locks.h"
#include "base/text/numbers.h"

// Linear without clamping: on raw 0 to 4095 and scale 0 to 5, raw 819 gives 1.0 and raw 8190 gives
// 10.0. Equal raw ends would divide by zero, so they give scale_min.
double Interpolate(const ScaleRange& range, double raw) {
  if (range.raw_max == range.raw_min) return range.scale_min;
  return range.scale_min + (range.scale_max - range.scale_min) * (raw - range.raw_min) /
                               (static_cast<double>(range.raw_max) - range.raw_min);
}

int32_t InverseInterpolate(const ScaleRange& range, double value) {
  const double span = range.scale_max - range.scale_min;
  // Falling and (nearly) empty ranges give the bottom of the raw range.
  if (!(span > 0.99999)) return range.raw_min;
  // With raw 0 to 4095 and scale 0 to 5, 1.0 gives 819; a value outside the scale gives a count
  // outside the raw range.
  return RoundValue(range.raw_min +
                    (static_cast<double>(range.raw_max) - range.raw_min) * (value - range.scale_min) / span);
}

// In both directions digital types collapse to 0 or 1, and types that are neither digital nor
// analogue pass unchanged.
double ConvertVolts(uint8_t type, uint16_t node, float value, bool rawToVolts) {
  switch (type) {
    case DIGITAL_OUT:
    case DIGITAL_IN: return value != 0 ? 1.0 : 0.0;
    case ANALOGUE_IN:
    case ANALOGUE_OUT: break;
    default: return value;
  }
  // These ends stand when the node does not exist; a node replaces only the two upper ones.
  ScaleRange range{0, 4095, 0.0, 5.0};
  {
    ListLockGuard lock;
    if (const COMMS* n = GetNode(node)) {
      range.raw_max = PortRawMax(PortAddress{node, 0, type});
      range.scale_max = n->InFSDV;
    }
  }
  if (rawToVolts) return Interpolate(range, TruncToInt(value));
  return InverseInterpolate(range, value);
}

double RawToVolts(uint8_t type, uint16_t node, int32_t raw) {
  return ConvertVolts(type, node, static_cast<float>(raw), true);
}

int32_t VoltsToRaw(uint8_t type, uint16_t node, double volts) {
  // Rounded once, half away from zero: analogue counts come rounded already,
  // and a further half-up truncation would pull negative ones toward zero.
  return RoundValue(ConvertVolts(type, node, static_cast<float>(volts), false));
}

// Looks for the shortest text that VoltsToRaw turns back into the same count. With a full scale of
// 0.5 every text inverts to 0, so any other count gets the short text.
std::string VoltsText(uint8_t type, uint16_t node, int32_t raw) {
  const double volts = RawToVolts(type, node, raw);
  std::string text = FormatValue(static_cast<float>(volts));
  auto back = [&](const std::string& t) { return VoltsToRaw(type, node, ParseNumber(t)) == raw; };
  if (back(text)) return text;
  // A 16-bit range has steps below the short text's last digit.
  for (int decimals = 5; decimals <= 9; ++decimals) {
    std::string longer = FormatFixed(volts, decimals);
    if (back(longer)) return longer;
  }
  return text;
}

// Takes no lock itself: the caller holds ListLock for as long as it uses the result, which points
// into the node's driver.
const conversion* PortConversion(uint8_t type, uint16_t node, uint16_t index) {
  if ((type != ANALOGUE_IN && type != ANALOGUE_OUT) || index >= kFhPortmap) return nullptr;
  const COMMS* n = GetNode(node);
  if (!n || !n->fhNode) return nullptr;
  const uint8_t slot = type == ANALOGUE_OUT ? n->fhNode->output_portconv[index] : n->fhNode->input_portconv[index];
  // A slot number past the table means no conversion, and FormatPortValue then shows volts.
  return slot < kFhConversions ? &n->fhNode->conversions[slot] : nullptr;
}

std::string PortUnits(const PortAddress& address) {
  ListLockGuard lock;
  const conversion* c = PortConversion(address.type, address.node, address.index);
  // An unused slot (no name) shows volts, which its units do not describe.
  return c && !c->name.empty() ? c->units : std::string();
}

std::string FormatPortValue(const PortAddress& address, int32_t raw) {
  char text[32];
  if (address.type == QELVAR) {
    // Any 32-bit value is a real value here, negative ones and those with
    // the stale bit included; only NO_VALUE itself means none.
    if (raw == NO_VALUE) return std::string();
    std::snprintf(text, sizeof text, "%d", raw);
    return text;
  }
  // One test covers stale values and NO_VALUE alike, since both have this bit set.
  if (raw & STALE_FLAG) return std::string();
  switch (address.type) {
    case DIGITAL_OUT: return raw != 0 ? "Closed" : "Open";
    case DIGITAL_IN: return raw != 0 ? "On" : "Off";
    case STATE:
    case NODE_VAR: std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(raw)); return text;
    case ANALOGUE_IN:
    case ANALOGUE_OUT: {
      double value;
      {
        ListLockGuard lock;
        const conversion* c = PortConversion(address.type, address.node, address.index);
        // Both analogue types share one voltage range, so the ANALOGUE_IN passed below serves
        // outputs too.
        if (c && !c->name.empty()) value = Interpolate(c->range, static_cast<double>(static_cast<uint32_t>(raw)));
        else value = RawToVolts(ANALOGUE_IN, address.node, raw);
      }
      return FormatValue(static_cast<float>(value));
    }
    default: return std::string();
  }
}

std::string FormatPortValue(const PortAddress& address, const PortReading& reading) {
  if (!reading.Live()) return std::string();
  // A variable that really holds 0x0FFFFFFF prints as 268435455 here, where the integer overload
  // returns empty text.
  if (address.type == QELVAR) return std::to_string(reading.value);
  return FormatPortValue(address, reading.value);
}

std::string PortValueText(const PortAddress& address, bool mark) {
  return FormatPortValue(address, ReadPortValue(address, mark));
}

int TruncToInt(double value) { return TruncValue(value); }
