/*
 * Translates events between the shared event records and the text that Fieldhub nodes exchange. A
 * record has N, C, E and S blocks in that order: the name, causes and effects, each behind a
 * three-digit length, then the enabled digit. A cause or effect is an item made of a length, a
 * letter and fixed-width fields. Encoding reads the event table; decoding builds each event in the
 * shared Scratch() copy and commits it only if the text was not cut short. The functions are
 * handed out through a hook table.
 */
#include "events/fh_codec.h"
#include "nodes/fieldhub/fh_events.h"

#include <cmath>
#include <cstdio>

#include "events/events.h"
#include "nodes/fieldhub/fh_fields.h"
#include "base/text/datetime.h"
#include "base/text/numbers.h"

namespace {

// The decoder accepts nodes 0 to 99.
constexpr int kNodes = 100;

// The letters of the node's own four port kinds, by port type (analogue in,
// analogue out, state, digital out).
constexpr char kPortLetters[4] = {'I', 'O', 'S', 'B'};

// The port type of a letter; -1 for none.
int PortTypeOfLetter(char letter) {
  // The position found is itself the port type, so the letters must stay in the order of the type
  // codes.
  for (int t = 0; t < 4; ++t)
    if (kPortLetters[t] == letter) return t;
  return -1;
}

// ---- writing ----

// n kept inside 0..10^width - 1, zero-padded, so a field keeps its width.
std::string Digits(long long n, int width) {
  // For width 3, top becomes 1000: 7 is written as 007 and 1234 as 999. A longer number would
  // shift the fields behind it, since the reader counts characters.
  long long top = 1;
  for (int i = 0; i < width; ++i) top *= 10;
  if (n < 0) n = 0;
  if (n >= top) n = top - 1;
  char text[24];
  std::snprintf(text, sizeof text, "%0*lld", width, n);
  return text;
}

// A port number on the wire: 1-based.
std::string WirePort(const PortAddress& p) { return Digits5(static_cast<long long>(p.index) + 1); }
std::string Limit(double v) { return Digits5(TruncValue(v)); }

std::string HhMmSs(double t) {
  const DateTimeParts p = DecodeDateTime(t);
  return Digits(p.hour, 2) + Digits(p.minute, 2) + Digits(p.second, 2);
}

// Gives one cause as an item, or an empty string for what the format cannot carry; an empty result
// leaves no gap, so later causes move up. And, Nand, Or and Nor give the same text, because the
// item has no field for the logic.
std::string CauseItem(const Ev& ev, const EVCAUSE& c) {
  switch (c.Logic) {
    case kLogicAlways: return "001A";
    case kLogicAnd:
    case kLogicNand:
    case kLogicOr:
    case kLogicNor:
      switch (c.point.type) {
        case ANALOGUE_IN:
        case ANALOGUE_OUT:
        case STATE:
          // The length counts the letter and three five-digit fields, 1 + 15 = 16. The cases above
          // also keep the index inside the letter table.
          return std::string("016") + kPortLetters[c.point.type] + WirePort(c.point) + Limit(c.Clower) +
                 Limit(c.Cupper);
        // For a digital port the lower limit holds the state to match, and any non-zero value goes
        // out as 1.
        case DIGITAL_OUT: return "007B" + WirePort(c.point) + (c.Clower != 0 ? "1" : "0");
        default: return "";
      }
    case kLogicTime: {
      // A time cause takes its settings from the event's on timer, not from the cause.
      const EventTimer& t = ev.OnTimer;
      switch (t.Type) {
        case kTimerDate: {
          const DateTimeParts p = DecodeDateTime(t.DTime);
          // 5 March 2024 at 14:30:00 becomes 019T143000050324000000T: time, day, month, two-digit
          // year, an unused second time and the kind letter.
          return "019T" + HhMmSs(t.DTime) + Digits(p.day, 2) + Digits(p.month, 2) + Digits(p.year % 100, 2) + "000000T";
        }
        // Daily and periodic timers leave the first time and the date at zero and use the second
        // time. The last character tells them apart.
        case kTimerTime: return "019T000000000000" + HhMmSs(t.DTime) + "D";
        case kTimerPeriodic: return "019T000000000000" + HhMmSs(t.DTime) + FhDayCode(ev.days);
        default: return "";
      }
    }
    default: return "";
  }
}

// Gives one effect as an item, or an empty string, which adds nothing to the block.
std::string EffectItem(const EVEFFECT& e) {
  switch (e.type) {
    case kEffectOutput:
      switch (e.point.type) {
        case ANALOGUE_OUT: return "012O" + WirePort(e.point) + "A" + Digits5(e.on_value);
        case DIGITAL_OUT: return "007B" + WirePort(e.point) + (e.on_value != 0 ? "1" : "0");
        case STATE:
          // A step up or down carries no value, and inc wins if both are set.
          if (e.inc) return "007CI" + WirePort(e.point);
          if (e.dec) return "007CD" + WirePort(e.point);
          return "012S" + WirePort(e.point) + "A" + Digits5(e.on_value);
        default: return "";
      }
    // The lowest bit of on_id is the action and the rest the number it applies to: 25 splits into
    // 12 and 1, giving 004A0121.
    case kEffectEndis: return "004A" + Digits(e.on_id >> 1, 3) + static_cast<char>('0' + (e.on_id & 1));
    case kEffectEmail:
    case kEffectSms: return "003E" + Digits(e.on_id, 2);
    case kEffectSerial: return "003X" + Digits(e.on_id, 2);
    case kEffectAlarm:
      // An alarm without a level goes out at the lowest one.
      return std::string("002*") + (e.alarm_text.empty() ? '1' : e.alarm_text[0]);
    case kEffectPhoto: return "004P001";
    case kEffectCamPosn: return "006G" + Digits(e.on_id, 3) + Digits(e.off_id, 3);
    case kEffectLogVal: {
      // The node logs only its own four port kinds.
      if (e.point.type > DIGITAL_OUT) return "";
      // This index goes out as it is, without the 1-based shift of the other port items, and
      // DecodeEffect reads it back the same way.
      return std::string("010LV00") + kPortLetters[e.point.type] + Digits5(e.point.index);
    }
    case kEffectLogFtp: return "002LF";
    case kEffectLogRst: return "002LR";
    default: return "";
  }
}

// ---- reading ----

// A cursor over the reply body that never reads past its end; any read that
// would marks the record as cut short.
struct Reader {
  // Held by reference, so the body must outlive the reader.
  const std::string& text;
  size_t pos;
  bool cut = false;

  bool Is(char c) const { return pos < text.size() && text[pos] == c; }
  char Take() {
    if (pos >= text.size()) {
      // The zero character returned here matches no letter or kind, so callers may go on and test
      // cut later.
      cut = true;
      return '\0';
    }
    return text[pos++];
  }
  // Up to n digits, stopping at the first non-digit; the end counts as cut.
  int Digits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= text.size()) {
        cut = true;
        break;
      }
      const char c = text[pos];
      // The non-digit is left unread for the next call. Callers ask for at most five digits, so v
      // cannot overflow.
      if (c < '0' || c > '9') break;
      v = v * 10 + (c - '0');
      ++pos;
    }
    return v;
  }
  void Skip(size_t n) {
    // Since pos never passes the end, the subtraction cannot wrap round.
    if (n > text.size() - pos) {
      cut = true;
      pos = text.size();
    } else {
      pos += n;
    }
  }
  void MoveTo(size_t p) {
    if (p > text.size()) {
      cut = true;
      pos = text.size();
    } else if (p > pos) {
      // Moves forward only; a target already passed leaves the position alone.
      pos = p;
    }
  }
};

// Turns a 1-based wire number into an index: 3 gives 2, and 0 gives 0 instead of wrapping round.
uint16_t WireIndex(int n) { return static_cast<uint16_t>(n > 0 ? n - 1 : 0); }

// A port, one character (the value's kind), the value.
void ReadPortAndValue(Reader& r, EVEFFECT& e) {
  // For 00003A00100 the index becomes 2, the A is skipped and the value is 100.
  e.point.index = WireIndex(r.Digits(5));
  r.Skip(1);
  e.on_value = r.Digits(5);
}

// Fills the cause from the fields after its letter. A time item writes to the event's timers and
// days as well, which is why the event is passed in.
void DecodeCause(Reader& r, Ev& ev, EVCAUSE& c, char letter) {
  switch (letter) {
    case 'A': c.Logic = kLogicAlways; break;
    case 'T': {
      c.Logic = kLogicTime;
      int f[9];
      // The nine pairs are hour, minute, second, then day, month, year, then a second hour,
      // minute, second.
      for (int& v : f) v = r.Digits(2);
      const char kind = r.Take();
      const bool time1 = f[0] < 24 && f[1] < 60 && f[2] < 60;
      const bool time3 = f[6] < 24 && f[7] < 60 && f[8] < 60;
      // The second time as a fraction of a day: 06:00:00 gives 21600 / 86400 = 0.25.
      const double dayPart = (f[6] * 3600.0 + f[7] * 60.0 + f[8]) / 86400.0;
      if (kind == 'T') {
        const int year = 2000 + f[5];
        // An impossible date leaves the timer as it was.
        if (time1 && f[4] >= 1 && f[4] <= 12 && f[3] >= 1 && f[3] <= DaysInMonth(year, f[4])) {
          ev.OnTimer.Type = kTimerDate;
          ev.OnTimer.DTime = EncodeDateTime(year, f[4], f[3], f[0], f[1], f[2]);
        }
      } else if (kind == 'D') {
        if (time3) ev.OnTimer = EventTimer{kTimerTime, dayPart};
      } else if ((kind >= '0' && kind <= '6') || kind == 'E') {
        if (time3) {
          ev.OnTimer = EventTimer{kTimerPeriodic, dayPart};
          ev.SetDays(kind == 'E' ? 7 : kind - '0');
        }
      }
      // The item describes a single timer, so the off timer is switched off whatever kind arrived.
      ev.OffTimer.Type = kTimerNone;
      break;
    }
    case 'I':
    case 'O':
    case 'S':
      // The item carries no logic, so port causes come back as And.
      c.Logic = kLogicAnd;
      c.point.type = static_cast<uint8_t>(PortTypeOfLetter(letter));
      c.point.index = WireIndex(r.Digits(5));
      c.Clower = r.Digits(5);
      c.Cupper = r.Digits(5);
      break;
    case 'B':
      c.Logic = kLogicAnd;
      c.point.type = DIGITAL_OUT;
      c.point.index = WireIndex(r.Digits(5));
      c.Clower = r.Digits(1);
      c.Cupper = 0.0;
      break;
    default: c.Logic = kLogicAnd; break;
  }
}

// Sets the kind from the letter and then reads that kind's fields in wire order. An unknown letter
// leaves the effect as none, and ReadItem steps over its fields.
void DecodeEffect(Reader& r, EVEFFECT& e, char letter) {
  switch (letter) {
    case '*': {
      e.type = kEffectAlarm;
      const char level = r.Take();
      // Anything but a digit leaves the level empty, which EffectItem writes as 1.
      e.alarm_text = level >= '0' && level <= '9' ? std::string(1, level) : std::string();
      break;
    }
    case 'A': {
      e.type = kEffectEndis;
      const int n = r.Digits(3);
      // Rebuilds the id that EffectItem split: number 12 with action 1 gives 12 * 2 + 1 = 25.
      e.on_id = static_cast<uint16_t>(n * 2 + (r.Take() == '1' ? 1 : 0));
      break;
    }
    case 'B':
      e.type = kEffectOutput;
      e.point.type = DIGITAL_OUT;
      e.point.index = WireIndex(r.Digits(5));
      e.on_value = r.Digits(1);
      break;
    case 'C': {
      e.type = kEffectOutput;
      e.point.type = STATE;
      const char how = r.Take();
      if (how == 'I' || how == 'D') {
        e.inc = how == 'I';
        e.dec = how == 'D';
        e.point.index = WireIndex(r.Digits(5));
      } else if (how == 'S') {
        ReadPortAndValue(r, e);
      }
      break;
    }
    case 'E':
      e.type = kEffectEmail;
      e.on_id = static_cast<uint16_t>(r.Digits(2));
      break;
    case 'G':
      e.type = kEffectCamPosn;
      e.on_id = static_cast<uint16_t>(r.Digits(3));
      e.off_id = static_cast<uint16_t>(r.Digits(3));
      break;
    case 'L': {
      e.type = kEffectLogVal;
      const char what = r.Take();
      if (what == 'V') {
        r.Skip(2);
        const int portType = PortTypeOfLetter(r.Take());
        // An unknown letter keeps the port type set before decoding, but the index is still read.
        if (portType >= 0) e.point.type = static_cast<uint8_t>(portType);
        e.point.index = static_cast<uint16_t>(r.Digits(5));
      } else if (what == 'F') {
        e.type = kEffectLogFtp;
      } else if (what == 'R') {
        e.type = kEffectLogRst;
      }
      break;
    }
    case 'O':
      e.type = kEffectOutput;
      e.point.type = ANALOGUE_OUT;
      ReadPortAndValue(r, e);
      break;
    case 'P':
      e.type = kEffectPhoto;
      e.on_id = static_cast<uint16_t>(r.Digits(3));
      break;
    case 'S':
      e.type = kEffectSerial;
      e.on_id = static_cast<uint16_t>(r.Digits(2));
      break;
    default: break;
  }
}

// One item: its length d, the letter, the fields. The next item begins d
// characters after the letter, and never inside what the fields took (the
// node's own lengths of the EnDis, Cam Posn and time items are one short).
// Gives the characters the item took.
template <class Decode>
long ReadItem(Reader& r, Decode decode) {
  // For 007B000031 the letter is at offset 3, so the next item starts at 3 + 7 = 10. For 004A0121
  // the length points to 7, but the fields ended at 8 and the reader stays there.
  const size_t start = r.pos;
  const int d = r.Digits(3);
  const size_t letterAt = r.pos;
  const char letter = r.Take();
  // Without a whole length and letter there is nothing to decode; the caller sees cut and stops.
  if (r.cut) return static_cast<long>(r.pos - start);
  decode(letter);
  // Also steps over fields the decoder did not read, so an unknown item does not disturb the next
  // one.
  r.MoveTo(letterAt + static_cast<size_t>(d));
  return static_cast<long>(r.pos - start);
}

}  // namespace

// Seven days give E and a single day its digit, with Sunday as 0. Any other mix gives an
// exclamation mark, as does an empty mask: 0111110 counts five days.
char FhDayCode(const char* days) {
  int count = 0, day = -1;
  for (int i = 0; i < 7; ++i)
    if (days[i] == '1') {
      ++count;
      day = i;
    }
  if (count == 7) return 'E';
  if (count == 1) return static_cast<char>('0' + day);
  return '!';
}

// Writes the message for one of a node's 32 events. A number out of range, or an event that is
// absent or not in use, gives a complete record with empty blocks and S0, so the message keeps its
// form.
std::string EncodeFieldhubEvent(int node, int number) {
  const std::string head = "eLLL" + Digits(number, 3) + "D";
  const Ev* ev =
      node >= 0 && node < kFhEventNodes && number >= 0 && number < 32 ? GetEvent(FhEventBase(node) + number) : nullptr;
  if (!ev || !ev->InUse()) return head + "N000C000E000S0";
  std::string causes;
  // Unused causes are left out, so an event's causes may come back in earlier slots than they had.
  for (const EVCAUSE& c : ev->cause)
    if (c.Logic != kLogicUnused) causes += CauseItem(*ev, c);
  std::string effects;
  for (const EVEFFECT& e : ev->effect) effects += EffectItem(e);
  // The blocks stay far below 1000 characters: at most 8 causes and 4 effects.
  return head + "N" + LengthPrefixedText(ev->name) + "C" + LengthPrefixedText(causes) + "E" +
         LengthPrefixedText(effects) + (ev->enabled ? "S1" : "S0");
}

// Reads consecutive records from body into the node's events, starting at number first, and
// returns the number after the last one stored. It stops at event 32, at text that does not start
// with N, or at a cut record. Bad arguments return first unchanged.
int DecodeFieldhubEvents(int node, const std::string& body, int first) {
  if (node < 0 || node >= kNodes) return first;
  if (first < 0) return first;
  Reader r{body, 0};
  int n = first;
  while (n < 32 && r.Is('N')) {
    Ev& ev = Scratch();
    // The table slot is fixed here, as CommitScratchEvent is later called without one.
    ev.Reset(FhEventBase(node) + n);
    r.Skip(1);
    {
      const int count = r.Digits(3);
      const size_t take = static_cast<size_t>(count);
      // Compared with what remains before copying, because substr would quietly return a shorter
      // name.
      if (take > body.size() - r.pos) {
        r.cut = true;
      } else {
        ev.name = body.substr(r.pos, take);
        r.pos += take;
      }
    }
    if (!r.cut && r.Is('C')) {
      r.Skip(1);
      long left = r.Digits(3);
      // The loop visits the slots left over too, so they are marked unused and get their node.
      // With a length of 10 and the item 007B000031, left falls to 0 after the first slot.
      for (int i = 0; i < kFhEventCauses && !r.cut; ++i) {
        EVCAUSE& c = ev.cause[i];
        c.Logic = kLogicUnused;
        c.point.node = static_cast<uint16_t>(node);
        // An item needs three length digits and a letter, so three characters or fewer cannot hold
        // one.
        if (left <= 3) continue;
        left -= ReadItem(r, [&](char letter) { DecodeCause(r, ev, c, letter); });
      }
    }
    if (!r.cut && r.Is('E')) {
      r.Skip(1);
      long left = r.Digits(3);
      for (int j = 0; j < kEventEffects && !r.cut; ++j) {
        EVEFFECT& e = ev.effect[j];
        // Cleared before decoding, so a slot without an item or with an unknown letter stays at
        // none.
        e.type = kEffectNone;
        e.point = PortAddress{static_cast<uint16_t>(node), 0, 0};
        if (left <= 0) continue;
        left -= ReadItem(r, [&](char letter) { DecodeEffect(r, e, letter); });
      }
    }
    if (!r.cut && r.Is('S')) {
      r.Skip(1);
      ev.enabled = r.Take() == '1' ? 1 : 0;
    }
    // A record cut short by the end of the body would replace a good copy
    // with half an event: the run ends before it.
    if (r.cut) break;
    CommitScratchEvent();
    ++n;
  }
  return n;
}

// The decoder overwrites the same Scratch() copy the open editor works on. It does not ask this
// itself, so the question belongs before the call.
bool FieldhubEventsLocked() { return EventsDialogOpen(); }

void ForgetFieldhubEvents(int node) { DeleteNodeEvents(node); }

// The table is filled locally and assigned in one step, replacing the previous hooks together.
void InstallFieldhubEventCodec() {
  FieldhubEventHooks hooks;
  hooks.decode = DecodeFieldhubEvents;
  hooks.encode = EncodeFieldhubEvent;
  hooks.locked = FieldhubEventsLocked;
  hooks.forget = ForgetFieldhubEvents;
  hooks.park = ParkNodeEvents;
  hooks.unpark = UnparkNodeEvents;
  FieldhubEvents() = hooks;
}
