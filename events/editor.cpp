/*
 * Converts events, causes and timers into the text, boxes and limits that the editors show, and
 * turns the user's choices back into stored codes and numbers. The functions keep no state of
 * their own. Two depend on shared data: LeaveScratch compares the scratch event with its table
 * entry, and FhScalingOf reads a port's conversion under the list lock. BoxesFromLogic and
 * LogicFromBoxes form a pair and must change together.
 */
#include "events/editor.h"

#include <cmath>
#include <cstdio>

#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/text/hex.h"
#include "base/system/locks.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include "nodes/scaling.h"

bool LeaveScratch(const std::string& question, const std::function<bool()>& save) {
  const Ev& s = Scratch();
  if (!s.InUse()) return true;
  // Without a table event to compare with, a scratch event in use counts as changed and the
  // question is asked.
  Ev* ev = GetEvent(s.id);
  if (ev && ev->SameAsScratch()) return true;
  switch (ShowMessageBox(question, kMbStyleYesno)) {
    case kMbResultYes: return save();
    case kMbResultNo: return true;
    // A shut-down shows no box and waits for no one.
    default: return ShuttingDown.load();
  }
}

// ALWAYS shows as OR, so the boxes alone cannot tell the two apart; LogicFromBoxes needs the
// current code for that. Codes not listed, such as unused and time, tick nothing.
LogicBoxes BoxesFromLogic(int logic) {
  LogicBoxes b;
  switch (logic) {
    case kLogicAnd: b.andBox = true; break;
    case kLogicNand: b.neg = b.andBox = true; break;
    case kLogicOr:
    case kLogicAlways: b.orBox = true; break;
    case kLogicNor: b.neg = b.orBox = true; break;
    default: break;
  }
  return b;
}

int LogicFromBoxes(LogicBoxes& boxes, int current) {
  if (current == kLogicAlways) {
    boxes = BoxesFromLogic(kLogicAlways);
    return kLogicAlways;
  }
  // OR wins over AND: with all three boxes ticked, AND is cleared and the result is NOR. NEG alone
  // falls through to unused.
  if (boxes.andBox && boxes.orBox) boxes.andBox = false;
  if (boxes.orBox) return boxes.neg ? kLogicNor : kLogicOr;
  if (boxes.andBox) return boxes.neg ? kLogicNand : kLogicAnd;
  return kLogicUnused;
}

bool CauseFilledButUnused(const EVCAUSE& c) {
  if (c.Logic != kLogicUnused) return false;
  // An address of all zeros is also the untouched state, so a cause with only that port does not
  // count as filled in.
  const bool port = c.point.node != 0 || c.point.index != 0 || c.point.type != 0;
  return !c.name.empty() || !c.Scaler.empty() || port;
}

namespace {
std::string ListText(const char* prefix, int number, const Ev* ev) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02d : ", prefix, number);
  std::string s = buf;
  if (!ev || !ev->InUse()) return s + "Unused";
  return s + (ev->name.empty() ? std::string("Un-named") : ev->name);
}
}  // namespace

// Indexes start at 0 and the list at 1, so index 4 reads "QEL Event 05 : ".
std::string EventListText(int index, const Ev* ev) { return ListText("QEL Event", index + 1, ev); }
std::string FhEventListText(int number, const Ev* ev) { return ListText("FH Event", number + 1, ev); }

// From 1000 days on the time of day is dropped. The arrow side gives the phase: 1200.4 days reads
// "1200 days ->" in a nonzero phase and "<- 1200 days" in phase 0.
std::string CountdownText(bool hasTimer, double d, int phase) {
  if (!hasTimer || d < 0) return "Not Running";
  const int n = static_cast<int>(std::floor(d));
  char buf[64];
  std::string s;
  if (n >= 1000) {
    std::snprintf(buf, sizeof buf, "%d days", n);
    s = buf;
  } else if (n >= 1) {
    std::snprintf(buf, sizeof buf, "%3d Days %s", n, TimeText(d, false).c_str());
    s = buf;
  } else {
    s = "   " + TimeText(d, false);
  }
  return phase ? s + " ->" : "<- " + s;
}

// The on timer's type alone decides how both times are worded; the off timer's type is not looked
// at.
std::string EventTimerText(const Ev& ev) {
  switch (ev.OnTimer.Type) {
    case kTimerDate:
      return "On at: " + LongDateTimeText(ev.OnTimer.DTime, false) +
             " Off at: " + LongDateTimeText(ev.OffTimer.DTime, false);
    case kTimerPeriodic:
      return "On for: " + TimeText(ev.OnTimer.DTime, false) + " then Off for: " + TimeText(ev.OffTimer.DTime, false);
    case kTimerTime:
      return "On at: " + TimeText(ev.OnTimer.DTime, false) + " Off at: " + TimeText(ev.OffTimer.DTime, false);
    default: return "Timer Control";
  }
}

// The percentage is of the whole scale, not of the band. Scale 0..200, limits 50 and 150 and 5%
// give h = 10, so 40 and 160. The absolute value makes the band widen on a reversed scale too.
void ReArmBand(double smin, double smax, double lower, double upper, int percent, double& rlower, double& rupper) {
  const double h = percent * 0.01 * std::fabs(smax - smin);
  rupper = upper + h;
  rlower = lower - h;
}

void SectorSetPoints(double smin, double smax, int secM, int secH, int source, double& lower, double& upper) {
  // One thousandth of the scale. For 0..5 with 333 and 666 the sectors meet at 1.665 and 3.33.
  const double x = (smax - smin) * 0.001;
  const double lo = secM * x + smin, hi = secH * x + smin;
  switch (source) {
    case kSectorLow:
      lower = smin;
      upper = lo;
      break;
    case kSectorMid:
      lower = lo;
      upper = hi;
      break;
    // Any other source reads as the high sector, including the -1 of a combo with no selection.
    default:
      lower = hi;
      upper = smax;
      break;
  }
}

std::string HexToAscii(const std::string& hex) {
  std::string out;
  // Stops before an unpaired last digit: "414G5" gives "A?".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int byte = HexPair(hex[i], hex[i + 1]);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::string AsciiToHex(const std::string& text) { return HexText(text); }

std::string FhCauseText(const EVCAUSE& c) {
  switch (c.Logic) {
    case kLogicTime: return "Time Cause (See below)";
    case kLogicUnused: return "UNUSED";
    case kLogicAlways: return "Always";
    default: break;
  }
  // Fractions are dropped, as Fieldhub limits are whole raw numbers.
  const int lo = static_cast<int>(c.Clower), hi = static_cast<int>(c.Cupper);
  const int port = c.point.index + 1;
  char buf[160];
  switch (c.point.type) {
    case ANALOGUE_IN:
    case ANALOGUE_OUT:
      std::snprintf(buf, sizeof buf, "%s %d %s..%s %s", c.point.type == ANALOGUE_IN ? "Input" : "Output", port,
                    FormatPortValue(c.point, lo).c_str(), FormatPortValue(c.point, hi).c_str(),
                    PortUnits(c.point).c_str());
      return buf;
    // Only the lower limit counts for a switch: nonzero means On.
    case DIGITAL_OUT: std::snprintf(buf, sizeof buf, "Switch %d %s", port, lo ? "On" : "Off"); return buf;
    case STATE: std::snprintf(buf, sizeof buf, "State %d %d..%d", port, lo, hi); return buf;
    default: return "";
  }
}

const char* FhCauseButtonText(const EVCAUSE& c) { return c.Logic == kLogicUnused ? "Create" : "Edit/View"; }

const char* FhEffectListName(int kind) {
  if (kind == kEffectEmail) return "Email/SMS";
  if (kind == kEffectScript || kind == kEffectSms) return "N/A";
  // Checked before the table is indexed, so an unknown kind gives an empty name.
  if (kind < 0 || kind >= kEffectKinds) return "";
  return EffectTypeNames[kind];
}

// The test is written as a negation so that NaN also gives 0. Fractions are cut: 42.9 becomes 42.
uint32_t FhCauseLimit(double typed) {
  // The node keeps five digits; a negative value would wrap.
  if (!(typed > 0)) return 0;
  if (typed > 99999) return 99999;
  return static_cast<uint32_t>(typed);
}

void PlaceFhTimeCause(Ev& ev) {
  const bool timed = ev.OnTimer.Type != kTimerNone;
  bool placed = false;
  for (int i = 0; i < kFhEventCauses; ++i) {
    EVCAUSE& c = ev.cause[i];
    if (c.Logic != kLogicTime) continue;
    // The first time cause found stays in its row. Later ones are reset, and without an on timer
    // all of them are.
    if (timed && !placed) placed = true;
    else c.Reset();
  }
  if (timed && !placed) {
    EVCAUSE& c = ev.cause[kFhEventCauses - 1];
    // The last row is taken over whatever it held, so a port cause there is lost.
    c.Reset();
    c.Logic = kLogicTime;
  }
}

FhCauseScaling FhScalingOf(const PortAddress& port, bool volts) {
  ScaleRange range;
  std::string units;
  bool found = false;
  {
    // The lock covers only the lookup and the copying; the pointer must not be used after this
    // block, so the text below is made from the copies.
    ListLockGuard lock;
    const conversion* c = PortConversion(port.type, port.node, port.index);
    // An unused slot (no name) is no conversion, as in the port's value text.
    if (c && !c->name.empty()) {
      range = c->range;
      units = c->units;
      found = true;
    }
  }
  // The fallback is the same whether volts is set or not.
  if (!found) return {"0", "4095", "0.0", "5.0", "Volts"};
  auto raw = [&](int32_t r) {
    return volts ? FormatValue(static_cast<float>(RawToVolts(port.type, port.node, r))) : std::to_string(r);
  };
  return {raw(range.raw_min), raw(range.raw_max), FormatValue(static_cast<float>(range.scale_min)),
          FormatValue(static_cast<float>(range.scale_max)), units};
}

int OutputTypeOn(int node, int type) {
  // Inputs are never offered, and a type counts only when the node has at least one port of it.
  auto offered = [node](int t) {
    return t != ANALOGUE_IN && t != DIGITAL_IN &&
           PortCount(PortAddress{static_cast<uint16_t>(node), 0, static_cast<uint8_t>(t)}) > 0;
  };
  if (type >= 0 && type < kPortTypes && offered(type)) return type;
  // Takes the lowest type number the node offers; a node with no outputs gives QELVAR.
  for (int t = 0; t < kPortTypes; ++t)
    if (offered(t)) return t;
  return QELVAR;
}
