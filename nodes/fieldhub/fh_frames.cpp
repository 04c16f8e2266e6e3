// Fieldhub request frames built from queued requests, and the checking and
// decoding of the node's replies.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nodes/fieldhub/fh_events.h"
#include "nodes/fieldhub/fh_node.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "nodes/porttypes.h"
#include "base/messaging/sms.h"

namespace {

// The format must hold exactly one int conversion; a result longer than 31 characters is cut.
std::string Fmt(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A centre of that name gets the number, or the first empty entry takes both;
// a full table changes nothing. The number has been checked.
void AddSmsc(const std::string& name, const std::string& number) {
  ListLockGuard lock;
  for (smsc& e : SmscTable.entries) {
    if (e.name.empty() || e.name == name) {
      e.name = name;
      e.number = number;
      return;
    }
  }
}

}  // namespace

// ---- requests ----

std::string FH_Node::BuildCommand(const FhTxToken& item) const {
  const int i = item.address.index;
  const int v = item.value;
  std::string t;
  switch (item.command) {
    case kFhSetOutput:
      switch (item.address.type) {
        case ANALOGUE_OUT: t = "oLLL" + Digits5(i + 1) + Digits5(v); break;
        case DIGITAL_OUT: t = "bLLL" + Digits5(i + 1) + (v != 0 ? "1" : "0"); break;
        case STATE: t = "sLLL" + Digits5(i + 1) + Digits5(v); break;
        default: break;
      }
      break;
    case kFhSetClock: {
      DateTimeParts p;
      DecodeDateTime(CurrentTime + timezone / 24.0, p);
      char text[40];
      // Hour, minute, second, day, month and two-digit year: 14:05:09 on 3 July 2024 becomes
      // "T140509030724".
      std::snprintf(text, sizeof text, "cLLLT%02d%02d%02d%02d%02d%02d", p.hour, p.minute, p.second, p.day, p.month,
                    p.year % 100);
      t = text;
      break;
    }
    case kFhPoll: t = "G000"; break;
    case kFhGetSettings: t = "CLLL"; break;
    case kFhGetConversions: t = "TLLLC" + Fmt("%02d", Clamp(v, 0, 99)); break;
    case kFhSetConversion: {
      if (v < 0 || v >= kFhConversions) break;
      const conversion& c = conversions[v];
      std::string flags = c.alarm_flags.substr(0, 2);
      while (flags.size() < 2) flags += '0';
      // DecodeConversions reads the fields back in this same order, so the two must change
      // together. The range numbers, the kind and the two flags have no tags and are found by
      // width alone, which is why short flags are filled up with '0'.
      t = "tLLLC" + Fmt("%02d", v) + Digits5(c.range.raw_min) + Digits5(c.range.raw_max) +
          FormatFixedPoint(c.range.scale_min) + FormatFixedPoint(c.range.scale_max) + "N" + LengthPrefixedText(c.name) +
          "U" + LengthPrefixedText(c.units) + (c.port_types.empty() ? 'B' : c.port_types[0]) + flags;
      break;
    }
    case kFhGetPortNames: t = "TLLLD"; break;
    case kFhSetPortName: {
      std::string name = ReadPortName(item.address);
      if (name.size() > 999) name.resize(999);
      const std::string named = Fmt("%03d", static_cast<int>(name.size())) + name;
      // The two analogue types also carry a conversion number, looked up by port index. An index
      // of kFhPortmap or more would read past the map, so it builds no frame.
      switch (item.address.type) {
        case ANALOGUE_IN:
          if (i < kFhPortmap) t = "tLLLDI" + Digits5(i + 1) + Fmt("%02d", Clamp(input_portconv[i], 0, 99)) + named;
          break;
        case ANALOGUE_OUT:
          if (i < kFhPortmap) t = "tLLLDO" + Digits5(i + 1) + Fmt("%02d", Clamp(output_portconv[i], 0, 99)) + named;
          break;
        case DIGITAL_OUT: t = "tLLLDB" + Digits5(i + 1) + named; break;
        case STATE: t = "tLLLDS" + Digits5(i + 1) + named; break;
        default: break;
      }
      break;
    }
    case kFhGetEvents: t = "ELLL" + Fmt("%03d", Clamp(v, 0, 999)) + "D"; break;
    case kFhGetMessage: t = "MLLL" + Fmt("%02d", Clamp(v, 0, 99)); break;
    case kFhGetSerial: t = "XLLL" + Fmt("%03d", Clamp(v, 0, 999)); break;
    case kFhSetNetwork:
      t = "cLLLM" + LengthPrefixedText(SMTP) + "N" + LengthPrefixedText(NTP) + "B" + std::to_string(BST) + "F" +
          LengthPrefixedText(FTP) + "U" + LengthPrefixedText(FTP_User) + "P" + LengthPrefixedText(FTP_Password) + "R" +
          LengthPrefixedText(FTP_Dir) + "M" + std::to_string(FTP_Active);
      break;
    case kFhGetSubnodes: t = "DLLL"; break;
    case kFhSetNodeName: t = "cLLLN" + LengthPrefixedText(owner.name); break;
    case kFhSetSubnode:
      if (v < 0 || v >= kFhSubnodes) break;
      t = "cLLLS" + Fmt("%02d", v) + LengthPrefixedText(subNodes[v].Name) + LengthPrefixedText(subNodes[v].IP) +
          subNodes[v].Type;
      break;
    case kFhSetMessage: {
      if (v < 0 || v >= kFhPresets) break;
      const em& m = messages[v];
      t = "mLLL" + Fmt("%02d", v);
      // An SMS preset travels in the mail fields with "service:" and "modem:" before the numbers
      // and an empty subject: phone 0123 is sent as "T010modem:0123". DecodeMessagePreset tells
      // the two kinds apart by the "service:" prefix.
      if (m.SMS)
        t += "F" + LengthPrefixedText("service:" + SmscNumberOf(m.From_or_SMSC)) + "T" +
             LengthPrefixedText("modem:" + m.To_or_Phone) + "S000B" + LengthPrefixedText(m.body);
      else
        t += "F" + LengthPrefixedText(m.From_or_SMSC) + "T" + LengthPrefixedText(m.To_or_Phone) + "S" +
             LengthPrefixedText(m.subject) + "B" + LengthPrefixedText(m.body);
      t += m.attach_event ? "E1" : "E0";
      t += m.attach_image ? "A1" : "A0";
      break;
    }
    case kFhSetSerial:
      if (v < 0 || v >= kFhPresets) break;
      t = "xLLL" + Fmt("%03d", v) + "N" + LengthPrefixedText(serials[v].name) + "S" +
          LengthPrefixedText(serials[v].msg);
      break;
    case kFhSetEvent:
      if (v < 0 || v >= kFhEvents) break;
      t = EncodeNodeEvent(owner.index, v);
      break;
    default: break;
  }
  // The test also keeps size() - 4 from wrapping, since size() is unsigned.
  if (t.size() < 4) return "";
  WriteThreeDigits(t, 1, static_cast<int>(t.size() - 4));
  return t;
}

// ---- replies ----

namespace {

// The command a reply letter answers; -1 for an unknown letter, -2 for a
// letter that cannot answer the head.
int AnsweredCommand(char letter, const FhTxToken& head, const TextCursor& body) {
  switch (letter) {
    case '?':
    case 'a': return head.command;
    case 'o':
    case 'b':
    case 's': return kFhSetOutput;
    case 'c':
      return head.command == kFhSetClock || head.command == kFhSetNetwork || head.command == kFhSetNodeName ||
                     head.command == kFhSetSubnode
                 ? head.command
                 : -2;
    case 't': return head.command == kFhSetConversion || head.command == kFhSetPortName ? head.command : -2;
    case 'e': return kFhSetEvent;
    case 'm': return kFhSetMessage;
    case 'x': return kFhSetSerial;
    case 'G': return kFhPoll;
    case 'C': return kFhGetSettings;
    case 'D': return kFhGetSubnodes;
    case 'E': return kFhGetEvents;
    case 'M': return kFhGetMessage;
    case 'T': return body.Peek() == 'C' ? kFhGetConversions : kFhGetPortNames;
    case 'X': return kFhGetSerial;
    default: return -1;
  }
}

}  // namespace

// The received name may be a shortened form of the stored one: "Pump" leaves "Pump house" as it
// is, while "Pump house 2" replaces it.
void FH_Node::ApplyNodeName(const std::string& received) {
  // An empty name never counts as a beginning, so it clears the node's name.
  if (received.empty() || owner.name.compare(0, received.size(), received) != 0) owner.SetName(received);
}

// After one skipped character the body is a series of runs: a letter sets the port type and
// restarts the index at 0, and the values follow without separators. "I0010000200B10" gives inputs
// 1 and 2 the values 100 and 200, and digital outputs 1 and 2 the values 1 and 0. The result is
// empty on success, otherwise the error text.
std::string FH_Node::DecodeIoValues(TextCursor& c) {
  c.Skip(1);
  // The whole frame is read before anything is stored: a damaged field shows
  // itself only later (a letter in place of a digit starts a run of its own,
  // and the digits after it fall on the wrong ports), so a frame with one
  // field that is not what it says stores nothing.
  struct Value {
    uint16_t index;
    uint8_t type;
    int32_t value;
  };
  std::vector<Value> values;
  values.reserve(64);
  unsigned seen = 0;  // the run letters met, each allowed once
  int type = -1;
  int index = 0;
  while (!c.AtEnd()) {
    const char ch = *c.p;
    if (ch >= 'A') {
      const char* const kRuns = "IOSBT";
      const char* run = std::strchr(kRuns, ch);
      if (!run) return "Unexpected type code";
      // The place of the letter in kRuns is its bit in seen: 'S' is at 2, so its bit is 4.
      const unsigned bit = 1u << (run - kRuns);
      if (seen & bit) return "Unexpected type code";
      seen |= bit;
      ++c.p;
      index = 0;
      switch (ch) {
        case 'I': type = ANALOGUE_IN; break;
        case 'O': type = ANALOGUE_OUT; break;
        case 'S': type = STATE; break;
        case 'B': type = DIGITAL_OUT; break;
        default:
          // The T run is 12 characters that are skipped. With type at -1 afterwards, a value that
          // follows without a new run letter is an error.
          if (c.Left() < 12) return "Unexpected type code";
          c.Skip(12);
          type = -1;
          break;
      }
      continue;
    }
    // A value outside a run, or one that is not a whole number, ends the
    // decoding.
    int value = 0;
    // Digital values are one character wide, the others five. All five are checked first, because
    // ReadDigits would stop quietly at a non-digit and return a shorter number.
    if (type == DIGITAL_OUT && (ch == '0' || ch == '1')) {
      value = ch - '0';
      ++c.p;
    } else if (type >= 0 && type != DIGITAL_OUT && c.Left() >= 5 && std::all_of(c.p, c.p + 5, IsDigit)) {
      value = ReadDigits(5, c);
    } else {
      return "Unexpected type code";
    }
    values.push_back(Value{static_cast<uint16_t>(index), static_cast<uint8_t>(type), value});
    // The index stops at 0xFFFF, as wrapping to 0 would put later values on the first ports.
    if (index < 0xFFFF) ++index;
  }
  for (const Value& v : values) {
    const PortAddress address{owner.index, v.index, v.type};
    // Values for ports the node does not have are dropped without an error.
    if (v.index < PortCount(address)) StorePort(address, v.value, true);
  }
  return "";
}

// Tags such as N, S and M occur more than once, so a field gets its meaning from its place in this
// order, not from its letter: the first S is Num_SMS, the next Num_States. A field whose tag is
// not next is passed over without moving the cursor, and its member keeps the value it had.
void FH_Node::DecodeSettings(TextCursor& c) {
  auto text = [&c](char tag, std::string& out) {
    if (c.Next(tag)) out = ReadTaggedText(c);
  };
  auto number = [&c](char tag, int digits, int32_t& out) {
    if (c.Next(tag)) out = ReadTaggedNumber(c, digits);
  };
  // Takes the fields that are not kept; they must still be read so that the cursor reaches the
  // next tag.
  int32_t unused = 0;
  std::string received;
  // The tag and 12 characters, the same width as the T field of the clock command.
  if (c.Next('T')) c.Skip(13);
  text('N', received);
  text('M', SMTP);
  text('V', SW_Version);
  number('E', 2, Num_Emails);
  number('S', 2, Num_SMS);
  number('C', 2, Num_Conversions);
  number('I', 2, Num_Inputs);
  number('O', 2, Num_Outputs);
  number('B', 2, unused);
  number('S', 2, Num_States);
  number('E', 3, Num_Events);
  number('L', 4, unused);
  number('S', 4, Num_Serials);
  number('S', 2, unused);
  text('N', NTP);
  number('B', 1, BST);
  text('F', FTP);
  text('U', FTP_User);
  text('P', FTP_Password);
  text('R', FTP_Dir);
  number('M', 1, FTP_Active);
  number('S', 2, unused);
  if (c.Next('M')) c.Skip(13);
  if (SW_Version.empty()) SW_Version = "Undefined";
  ApplyNodeName(received);
  MarkConfigModified();
}

// Every entry is overwritten: a body that ends early leaves the remaining ones empty. Entry 0 also
// supplies the name of the node itself.
void FH_Node::DecodeSubNodes(TextCursor& c) {
  for (NODE& s : subNodes) {
    s.IP = ReadCountedText(c);
    s.Name = ReadCountedText(c);
    s.Type = c.AtEnd() ? std::string() : std::string(1, *c.p++);
  }
  ApplyNodeName(subNodes[0].Name);
  MarkConfigModified();
}

// The preset is emptied before its fields are read, so texts missing from the reply do not keep
// old contents. A "service:" sender marks an SMS preset, and that must be known before the 'T'
// field, whose prefix is cut only for SMS.
void FH_Node::DecodeMessagePreset(TextCursor& c) {
  const int slot = ReadDigits(2, c);
  if (slot >= kFhPresets) return;
  em& m = messages[slot];
  ResetMessagePreset(m);
  if (c.Next('F')) {
    const std::string from = ReadTaggedText(c);
    if (from.compare(0, 8, "service:") == 0) {
      m.SMS = 1;
      const std::string number = from.substr(8);
      // From_or_SMSC holds the name of a centre, not its number. A number without a name gets one
      // made from the slot, "FH_SMSC1" for slot 0. From slot 5 on, or with a number that fails the
      // check, the sender stays empty and the preset is cleared at the end.
      if (slot < 5 && !number.empty() && CheckPhoneNumber(number)) {
        std::string name = SmscNameOf(number);
        if (name.empty()) {
          name = Fmt("FH_SMSC%d", slot + 1);
          KeepCentres();
          AddSmsc(name, number);
        }
        m.From_or_SMSC = name;
      }
    } else {
      m.From_or_SMSC = from;
    }
  }
  if (c.Next('T')) {
    const std::string to = ReadTaggedText(c);
    // Cuts the six characters of "modem:"; a text with nothing after them gives an empty phone.
    m.To_or_Phone = !m.SMS ? to : to.size() > 6 ? to.substr(6) : std::string();
  }
  if (c.Next('S')) m.subject = ReadTaggedText(c);
  if (c.Next('B')) m.body = ReadTaggedText(c);
  if (c.Next('E')) {
    c.Skip(1);
    m.attach_event = c.Peek() == '1';
    c.Skip(1);
  }
  if (c.Next('A')) {
    c.Skip(1);
    m.attach_image = c.Peek() == '1';
    c.Skip(1);
  }
  // A preset needs both a sender and a recipient; with one missing, SMS and the texts are cleared.
  if (m.To_or_Phone.empty() || m.From_or_SMSC.empty()) ResetMessagePreset(m);
  MarkConfigModified();
}

// Reads records until the text ends. "000000001023+0000000000+0000500000N005VoltsU001VI00" sets
// slot 0 to raw 0..1023, scale 0..5, name "Volts", units "V", kind "Inputs" and flags "00".
void FH_Node::DecodeConversions(TextCursor& c) {
  c.Skip(1);  // the 'C'
  while (!c.AtEnd()) {
    const char* start = c.p;
    const int slot = ReadDigits(2, c);
    // Without this exit a character that is not a digit would never be consumed and the loop would
    // not end.
    if (c.p == start) break;  // not a record: nothing more to read
    // A slot the node cannot have is read all the same, so the next record
    // starts in its place.
    conversion scratch;
    conversion& cv = slot < kFhConversions ? conversions[slot] : scratch;
    cv.range.raw_min = ReadDigits(5, c);
    cv.range.raw_max = ReadDigits(5, c);
    cv.range.scale_min = ReadFixedPoint(c);
    cv.range.scale_max = ReadFixedPoint(c);
    if (c.Next('N')) cv.name = ReadTaggedText(c);
    if (cv.name.empty()) cv.name = "Un-Named";
    if (c.Next('U')) cv.units = ReadTaggedText(c);
    const char kind = c.Peek();
    cv.port_types = kind == 'I' ? "Inputs" : kind == 'O' ? "Outputs" : "Both";
    cv.alarm_flags.clear();
    // Flags cut off by the end of the text are filled with '0'.
    for (int k = 0; k < 2; ++k) cv.alarm_flags += c.AtEnd() ? '0' : *c.p++;
  }
}

// The sections are looked for in the order I, O, B, S, and one that is absent is passed over.
// Entries carry no port number: their place in the section is the port index. An analogue entry
// starts with two conversion digits, so "I01005Tank1" gives input 1 conversion 1 and the name
// "Tank1".
void FH_Node::DecodePortNames(TextCursor& c) {
  if (c.Next('D')) c.Skip(1);
  struct Section {
    char letter;
    uint8_t type;
    uint8_t* map;
  };
  const Section sections[] = {{'I', ANALOGUE_IN, input_portconv},
                              {'O', ANALOGUE_OUT, output_portconv},
                              {'B', DIGITAL_OUT, nullptr},
                              {'S', STATE, nullptr}};
  for (const Section& s : sections) {
    if (!c.Next(s.letter)) continue;
    c.Skip(1);
    for (int e = 0; e < kFhPortmap && IsDigit(c.Peek()); ++e) {
      int conv = 0;
      if (s.map) conv = ReadDigits(2, c);
      const std::string name = ReadCountedText(c);
      // A conversion number out of range leaves the old mapping in place, but the name is still
      // used.
      if (s.map && conv < kFhConversions) s.map[e] = static_cast<uint8_t>(conv);
      const PortAddress address{owner.index, static_cast<uint16_t>(e), s.type};
      if (e < PortCount(address)) FillPortName(address, name);
    }
  }
}

// A preset is kept only with both a name and a message; otherwise both are cleared.
void FH_Node::DecodeSerialPreset(TextCursor& c) {
  const int slot = ReadDigits(3, c);
  if (slot < kFhPresets) {
    serial& s = serials[slot];
    s.name.clear();
    s.msg.clear();
    if (c.Next('N')) {
      s.name = ReadTaggedText(c);
      if (c.Next('S')) s.msg = ReadTaggedText(c);
    }
    if (s.name.empty() || s.msg.empty()) {
      s.name.clear();
      s.msg.clear();
    }
  }
  MarkConfigModified();
}

// A frame is two sequence digits, a letter, the length digits and the body. Length and sequence
// are checked first, then whether the letter answers the head of the queue. A frame that fails one
// of these checks returns its error text and leaves the head queued; after them the body is
// decoded and the head removed. 'P' and 'p' replies concern the logon and are handled without
// looking at the head.
std::string FH_Node::ParseReply(const std::string& reply) {
  size_t size = reply.size();
  while (size > 0 && (reply[size - 1] == '\r' || reply[size - 1] == '\n')) --size;
  const std::string frame = reply.substr(0, size);
  if (frame.size() <= 2) return "Message too short";
  const int sequence = IsDigit(frame[0]) && IsDigit(frame[1]) ? (frame[0] - '0') * 10 + (frame[1] - '0') : -1;
  const char letter = frame[2];
  // A bare 'P' has no length digits, so it must be taken before the length check, which would
  // reject it.
  if (letter == 'P' && frame.size() == 3) {
    LogOff();
    TraceFhFrame(owner.index, true, frame);
    return "";
  }

  const bool events = letter == 'E';
  const size_t digits = events ? 5 : 3;
  const size_t bodyAt = 3 + digits;
  TextCursor c(frame);
  c.p += 3;
  const char* lengthAt = c.p;
  const size_t length = static_cast<size_t>(ReadDigits(static_cast<int>(digits), c));
  const bool whole = static_cast<size_t>(c.p - lengthAt) == digits;
  // The length of an 'E' frame counts its own five digits, the others count the body alone. A body
  // of 10 characters has length 00015 in an 'E' frame of 18 characters, and 010 in another frame
  // of 16.
  if (!whole || frame.size() != length + (events ? 3 : 6))
    return events ? "RX Event details message length error" : "RX message length error";
  TraceFhFrame(owner.index, true, frame);
  if (sequence != owner.sequence.load()) return "RX message sequence error";

  TextCursor body(frame.data() + bodyAt, frame.data() + frame.size());
  if (letter == 'P') {
    if (length > 0 && body.Peek() == 'A') {
      SetLoggedOn();
      // Each accepted logon queues a clock command for the node.
      QueueCommand(kFhSetClock, 0);
    } else {
      LogOff();
    }
    return "";
  }
  if (letter == 'p') {
    if (length == 1) LogOff();
    return "";
  }

  auto* headItem = static_cast<FhTxToken*>(owner.QueueHead());
  if (!headItem) return "No Command token for response received";
  // A copy, because the queue may change during the decoding and the token may be gone by then;
  // headItem is afterwards only compared.
  const FhTxToken head = *headItem;
  const int code = AnsweredCommand(letter, head, body);
  if (code == -1) return "Unknown received message type";
  if (code != head.command) return "Unexpected TX command type at head of list";

  // Decoded only as the answer to the head, so a reply to something else
  // changes nothing.
  std::string error;
  switch (letter) {
    case 'o':
    case 'b':
    case 's':
      LogSystem("Port " + std::to_string(head.address.index + 1) + " acknowledged command " +
                PortTypeName(head.address));
      // The value stored is the one that was sent, taken from the token; the body of the
      // acknowledgement is not read.
      StorePort(head.address, head.value, true);
      break;
    case 'G':
      // An error in a poll reply is returned, yet the head is still removed below, so the same
      // poll is not repeated for it.
      if (length <= 5) error = "Global data message too short";
      else error = DecodeIoValues(body);
      break;
    case 'C': DecodeSettings(body); break;
    case 'D': DecodeSubNodes(body); break;
    case 'E': {
      const int first = head.value;
      if (Num_Events >= first) {
        const std::string records(body.p, body.end);
        const int next = DecodeNodeEvents(owner.index, records, first);
        // Only a reply that brought events asks for more, so an empty one
        // cannot ask for the same events again and again.
        const int count = Num_Events < kFhEvents ? Num_Events : kFhEvents;
        // The events arrive in parts. With 20 events, a reply that starts at 0 and ends before 8
        // queues a request from 8 on; once next reaches 20 no more are asked for.
        if (next > first && next < count) QueueCommand(kFhGetEvents, next);
      }
      MarkConfigModified();
      break;
    }
    case 'M': DecodeMessagePreset(body); break;
    case 'T':
      if (body.Peek() == 'C') DecodeConversions(body);
      else DecodePortNames(body);
      MarkConfigModified();
      break;
    case 'X': DecodeSerialPreset(body); break;
    default: break;
  }
  // A message box during the decoding may have let the queue change.
  if (owner.QueueHead() == headItem) owner.PopQueue();
  return error;
}
