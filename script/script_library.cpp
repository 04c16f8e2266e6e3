// The built-in functions and statements of the script library: points of
// the nodes and QEL variables, instruments, pages, events, alarm pop-ups,
// e-mail, serial ports, Crestron devices, log files, sounds, commands, time,
// mathematics and texts. Each reads its own arguments at the cursor and
// reaches the program only through the Parser's host.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "script/parser.h"
#include "script/script_builtins.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/text/numbers.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Point type of the QEL variables, which scripts address by number alone; the other types need a
// node as well.
constexpr int kQelVar = 6;
// Counts the format itself, so 15 texts may follow it.
constexpr int kMaxFormatArgs = 16;
// One byte of the print buffer is kept for the terminating zero.
constexpr size_t kMaxText = Parser::kPrintBufferSize - 1;

// The cast keeps a char above 127 from becoming a negative table index where char is signed.
inline bool IsIdent(char c) { return (CharClasses[static_cast<uint8_t>(c)] & ccIdent) != 0; }

ScriptHost& H(const Parser& p) { return p.Host(); }

// The balance of parentheses in the text from `from` to the cursor, strings
// passed over; a call is finished when it is 0.
int OpenParens(Parser& p, int from) {
  // A text argument may or may not have swallowed the call's closing parenthesis, and the reader
  // does not tell. Recounting the source between the call's start and the cursor settles it.
  const std::string_view t = p.Text();
  const int to = std::min<int>(p.Cursor(), static_cast<int>(t.size()));
  int depth = 0;
  for (int i = std::max(from, 0); i < to; ++i) {
    const char c = t[static_cast<size_t>(i)];
    if (c == '"') {
      // Parentheses inside a string do not count: ("a)b" has depth 1. The character after a
      // backslash is skipped, so \" does not end the string.
      for (++i; i < to && t[static_cast<size_t>(i)] != '"'; ++i)
        if (t[static_cast<size_t>(i)] == '\\') ++i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return depth;
}

// Consumes the call's closing ")" unless a text argument already did.
void Finish(Parser& p, int open) {
  // Depth 1 means the ")" is still ahead; depth 0 means it is consumed, and a ")" at the cursor
  // then belongs to an enclosing call and must stay there.
  if (OpenParens(p, open) > 0) p.Accept(')');
}

bool Open(Parser& p) {
  if (p.Accept('(')) return true;
  p.ReportError("Bad syntax");
  return false;
}

bool NoArguments(Parser& p) {
  if (p.AcceptText("()")) return true;
  p.ReportError("Bad syntax");
  return false;
}

bool Comma(Parser& p) {
  if (p.Accept(',')) return true;
  p.ReportError("Bad syntax");
  return false;
}

// A call whose one argument is a text; false after an error.
bool SoleText(Parser& p, std::string& text) {
  // Taken before TextArgument consumes the "(", because Finish must see that parenthesis in its
  // count.
  const int open = p.Cursor();
  text = p.TextArgument();
  if (p.HasError()) return false;
  Finish(p, open);
  return true;
}

// The formatter's arguments that end the call opened at `open`; false
// after an error.
bool FormattedRest(Parser& p, int open, std::string& text) {
  // The caller passes open from the start of the whole call; by now earlier arguments may have
  // moved the cursor past its "(".
  text = FormatScriptText(p);
  if (p.HasError()) return false;
  Finish(p, open);
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A node identifier: a Fieldhub address, a node name, or a node number
// 1..100; anything else is reported and gives node index 0.
int NodeIndex(Parser& p, const std::string& text) {
  // Names and addresses come first, so a node that is named "5" wins over node number 5.
  const int found = H(p).FindNode(text);
  if (found >= 0) return found;
  const std::string trimmed = Trim(text);
  const double v = ParseNumber(trimmed);
  // "7" gives index 6, while "0", "7.5" and "101" fall through to the error. A NaN fails the
  // comparison with its own truncation.
  if (!trimmed.empty() && v == std::trunc(v) && v >= 1 && v <= 100) return static_cast<int>(v) - 1;
  p.ReportError("bad node identifier");
  return 0;
}

// A node identifier argument; false after an error.
bool NodeArgument(Parser& p, int& node) {
  const std::string id = p.TextArgument();
  if (p.HasError()) return false;
  node = NodeIndex(p, id);
  // NodeIndex answers 0 for a bad identifier too, which is also the first node's index, so the
  // error flag has to decide.
  return !p.HasError();
}

void AddChannelOffset(const Parser& p, ScriptPoint& point) {
  // Channel 0 or a Parser without an owner leaves the port as it is. The base ScriptHost answers
  // the channel itself as the offset, so there port index 4 on channel 3 becomes 7.
  if (p.Channel() > 0 && p.OwnerHandle()) point.port += H(p).ChannelOffset(p.Top(), p.OwnerHandle(), p.Channel());
}

// -1 when the point holds no live value; any other value as it is.
double MarkedRead(Parser& p, const ScriptPoint& point) {
  // ReadPoint keeps the state apart from the value. ReadPort would not do here, because a QEL
  // variable may really hold the number that ScriptNoValue stands for.
  const ScriptReading r = H(p).ReadPoint(point, true);
  return r.Live() ? static_cast<double>(r.value) : -1.0;
}

// get_input(node, port) .. get_qelvar(n)
double ReadPoint(Parser& p, int type) {
  ScriptPoint point;
  point.type = type;
  if (type == kQelVar) {
    // ParenArgument reads both parentheses, so this branch needs no Finish.
    const double n = p.ParenArgument();
    if (p.HasError()) return kNaN;
    // Scripts count from 1 and the host from 0: get_qelvar(1) reads port index 0.
    point.port = WrapToInt32(n) - 1;
  } else {
    const int open = p.Cursor();
    if (!NodeArgument(p, point.node) || !Comma(p)) return kNaN;
    const double port = p.Expression();
    if (p.HasError()) return kNaN;
    Finish(p, open);
    point.port = WrapToInt32(port) - 1;
  }
  AddChannelOffset(p, point);
  return MarkedRead(p, point);
}

// set_input(node, port, n) .. set_qelvar(index, n)
double WritePoint(Parser& p, int type) {
  ScriptPoint point;
  point.type = type;
  const int open = p.Cursor();
  if (type == kQelVar) {
    // With no node text to consume the "(", the parenthesis must be read here before the first
    // number.
    if (!Open(p)) return kNaN;
  } else if (!NodeArgument(p, point.node) || !Comma(p)) {
    return kNaN;
  }
  const double port = p.Expression();
  if (p.HasError() || !Comma(p)) return kNaN;
  const double value = p.Expression();
  if (p.HasError()) return kNaN;
  Finish(p, open);
  // Nothing is written until the whole call has been parsed, so a syntax error in a later argument
  // leaves the point unchanged.
  point.port = WrapToInt32(port) - 1;
  AddChannelOffset(p, point);
  // The script gets 1 once its arguments were readable; whether the host took the value is not
  // passed on.
  H(p).WritePort(point, WrapToInt32(value));
  return 1;
}

// ---------------------------------------------------------------- mathematics and time

double BiAbs(Parser& p) { return std::fabs(p.ParenArgument()); }
double BiExp(Parser& p) { return std::exp(p.ParenArgument()); }
// Natural logarithm. A negative argument gives NaN, which makes the expression fail.
double BiLogn(Parser& p) { return std::log(p.ParenArgument()); }
// The argument is in degrees: sin(90) gives 1.
double BiSin(Parser& p) { return std::sin(p.ParenArgument() * 3.141592653589793 / 180.0); }
double BiInt(Parser& p) { return WrapToInt32(p.ParenArgument()); }
double BiFraction(Parser& p) { return FractionOf(p.ParenArgument()); }

double BiRand(Parser& p) {
  double n = 1000;
  // The empty form is tried first because ParenArgument expects a number. rand() then uses 1000
  // and gives 0 to 999.
  if (!p.AcceptText("()")) {
    n = p.ParenArgument();
    if (p.HasError()) return kNaN;
  }
  const int32_t m = WrapToInt32(n);
  // The remainder by zero below would be undefined, so rand(0) answers 0.
  if (m == 0) return 0;
  // One generator per thread, seeded at its first use, so scripts on different threads share no
  // state and need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  // Masking to 31 bits keeps r from being negative. The remainder takes the sign of r, so
  // rand(-10) also gives 0 to 9.
  const int32_t r = static_cast<int32_t>(engine() & 0x7FFFFFFF);
  return r % m;
}

// One clock reading is split into parts, so the fields used within one built-in belong to the same
// moment. Two built-ins in one expression read the clock twice.
DateTimeParts NowParts(const Parser& p) { return DecodeDateTime(H(p).LocalNow()); }

double BiGetDate(Parser& p) { return NoArguments(p) ? H(p).LocalNow() : kNaN; }

double BiGetTime(Parser& p) {
  if (!NoArguments(p)) return kNaN;
  const DateTimeParts t = NowParts(p);
  const int tenths = t.millisecond / 100;  // whole tenths of the second
  // The digits read as hours, minutes, seconds, tenths: 13:45:07.890 gives 1300000 + 45000 + 70 +
  // 8 = 1345078.
  return t.hour * 100000.0 + t.minute * 1000.0 + t.second * 10.0 + tenths;
}

double BiGetMs(Parser& p) {
  if (!NoArguments(p)) return kNaN;
  const DateTimeParts t = NowParts(p);
  // Milliseconds since midnight: 01:00:00.250 gives 3600 * 1000 + 250 = 3600250.
  return ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
}

double BiGetDay(Parser& p) { return NoArguments(p) ? DayIndex(H(p).LocalNow()) : kNaN; }
double BiGetMonthDay(Parser& p) { return NoArguments(p) ? NowParts(p).day : kNaN; }
double BiGetMonth(Parser& p) { return NoArguments(p) ? NowParts(p).month : kNaN; }
double BiGetYear(Parser& p) { return NoArguments(p) ? NowParts(p).year : kNaN; }

// "d/m/y h:m:s" (the time, or its seconds, may be left out; a year below
// 100 is in this century).
bool ParseDateTime(const std::string& text, double& out) {
  // Order is day, month, year, hour, minute, second; parts left out of the text stay 0.
  int v[6] = {0, 0, 0, 0, 0, 0};
  const char* s = text.c_str();
  // Reads one unsigned number after optional blanks. It takes at most five digits and fails when a
  // sixth follows, so n cannot overflow. The cursor s is shared with the checks between the
  // numbers.
  auto number = [&](int& n) {
    while (*s == ' ') ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    n = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*s)) && digits < 5) n = n * 10 + (*s++ - '0'), ++digits;
    return !std::isdigit(static_cast<unsigned char>(*s));
  };
  // The short-circuit order matters: each separator is tested and stepped over only after the
  // number before it was read.
  if (!number(v[0]) || *s++ != '/' || !number(v[1]) || *s++ != '/' || !number(v[2])) return false;
  while (*s == ' ') ++s;
  if (*s) {
    if (!number(v[3]) || *s++ != ':' || !number(v[4])) return false;
    if (*s == ':') {
      ++s;
      if (!number(v[5])) return false;
    }
    while (*s == ' ') ++s;
    if (*s) return false;
  }
  // Done before the range check, because the length of February depends on the full year: 24 must
  // already be 2024 for 29/2 to pass.
  if (v[2] < 100) v[2] += 2000;
  if (v[1] < 1 || v[1] > 12 || v[0] < 1 || v[0] > DaysInMonth(v[2], v[1]) || v[3] > 23 || v[4] > 59 || v[5] > 59)
    return false;
  out = EncodeDateTime(v[2], v[1], v[0], v[3], v[4], v[5]);
  return true;
}

double BiConvertDate(Parser& p) {
  std::string text;
  if (!SoleText(p, text)) return kNaN;
  double t = 0;
  if (!ParseDateTime(Trim(text), t)) {
    p.ReportError("Error in time format \"DD/MM/YY HH:MM:SS\" required");
    return kNaN;
  }
  return t;
}

// ---------------------------------------------------------------- points and nodes

double BiGetInput(Parser& p) { return ReadPoint(p, 0); }
double BiGetOutput(Parser& p) { return ReadPoint(p, 1); }
double BiGetState(Parser& p) { return ReadPoint(p, 2); }
double BiGetSwitch(Parser& p) { return ReadPoint(p, 3); }
double BiGetBinary(Parser& p) { return ReadPoint(p, 4); }
double BiGetNodeQelvar(Parser& p) { return ReadPoint(p, 5); }
double BiGetQelvar(Parser& p) { return ReadPoint(p, kQelVar); }
double BiSetInput(Parser& p) { return WritePoint(p, 0); }
double BiSetOutput(Parser& p) { return WritePoint(p, 1); }
double BiSetState(Parser& p) { return WritePoint(p, 2); }
double BiSetSwitch(Parser& p) { return WritePoint(p, 3); }
double BiSetBinary(Parser& p) { return WritePoint(p, 4); }
double BiSetNodeQelvar(Parser& p) { return WritePoint(p, 5); }
double BiSetQelvar(Parser& p) { return WritePoint(p, kQelVar); }

double OwnerRead(Parser& p, bool relative) {
  const double n = p.ParenArgument();
  if (p.HasError()) return kNaN;
  ScriptInstrument owner;
  // An owner that is missing or no longer live answers -1, the same as a point without a live
  // value.
  if (!p.OwnerHandle() || !H(p).Instrument(p.Top(), p.OwnerHandle(), owner)) return -1;
  // Here n counts from 0 and nothing is subtracted. For an owner at port index 4, input_rel(2)
  // reads index 6 and input_abs(2) reads index 2, both with the owner's node and type.
  ScriptPoint point{owner.node, WrapToInt32(n) + (relative ? owner.port : 0), owner.type};
  AddChannelOffset(p, point);
  return MarkedRead(p, point);
}

double BiInputAbs(Parser& p) { return OwnerRead(p, false); }
double BiInputRel(Parser& p) { return OwnerRead(p, true); }

double BiInputScaled(Parser& p) {
  if (!NoArguments(p)) return kNaN;
  ScriptInstrument owner;
  // Without a live owner this gives 0, unlike input_abs and input_rel, which give -1.
  if (!p.OwnerHandle() || !H(p).Instrument(p.Top(), p.OwnerHandle(), owner)) return 0;
  return owner.value;
}

double BiGetChannel(Parser& p) { return NoArguments(p) ? p.Channel() : kNaN; }

double BiGetFsd(Parser& p) {
  const int open = p.Cursor();
  int node = 0;
  if (!NodeArgument(p, node)) return kNaN;
  Finish(p, open);
  return H(p).PortRawMax(node);
}

double BiGetBoxIp(Parser& p) {
  const double n = p.ParenArgument();
  if (p.HasError()) return kNaN;
  // Numbers outside 1..100, fractions and NaN give 0 without an error, just as a node without an
  // address does.
  if (n != std::trunc(n) || n < 1 || n > 100) return 0;
  return H(p).NodeIpAddress(static_cast<int>(n) - 1);
}

// ---------------------------------------------------------------- instruments

// The last handle argument, the cursor after "(" or ","; an empty one is
// the Parser's owner.
ScriptGadget HandleArgument(Parser& p, bool ownerWhenEmpty) {
  // The ")" is looked at but not consumed, so the caller's Finish still finds it. This is how
  // get_gadget_screen() asks about the script's own instrument.
  if (p.Peek() == ')') return ownerWhenEmpty ? p.OwnerHandle() : 0;
  const double h = p.Expression();
  if (p.HasError()) return 0;
  return ScriptGadgetOf(h);
}

// get_gadget_screen(h) and the other single-handle reads.
template <class F>
double InstrumentValue(Parser& p, double none, F&& value) {
  const int open = p.Cursor();
  if (!Open(p)) return kNaN;
  const ScriptGadget g = HandleArgument(p, true);
  // HandleArgument answers 0 both for an error and for no instrument; the flag must be tested
  // first, or a syntax error would return the none value.
  if (p.HasError()) return kNaN;
  Finish(p, open);
  ScriptInstrument r;
  // The handle may name an instrument that has gone. The host's false answer covers that, and
  // value() sees only a filled record.
  if (!g || !H(p).Instrument(p.Top(), g, r)) return none;
  return value(r);
}

double BiGadgetScreen(Parser& p) {
  return InstrumentValue(p, 0, [](const ScriptInstrument& r) { return r.page; });
}
double BiGadgetBox(Parser& p) {
  // The record counts nodes from 0, scripts from 1, so 0 remains free to mean no instrument.
  return InstrumentValue(p, 0, [](const ScriptInstrument& r) { return r.node + 1; });
}
double BiGadgetPort(Parser& p) {
  return InstrumentValue(p, 0, [](const ScriptInstrument& r) { return r.port + 1; });
}
double BiGadgetPortType(Parser& p) {
  // The none value is -1 here because 0 is itself a port type, the one get_input reads.
  return InstrumentValue(p, -1, [](const ScriptInstrument& r) { return r.type; });
}
double BiGadgetResult(Parser& p) {
  return InstrumentValue(p, -1, [](const ScriptInstrument& r) { return r.value; });
}

ScriptSymbol* CharArray(Parser& p, double reference) {
  // Arrays reach a built-in as a number. One that names no array, or an array of another type,
  // gives nullptr, and InstrumentText then answers 0 instead of an error.
  ScriptSymbol* s = p.ArrayByReference(reference);
  return s && s->type == stCharArray ? s : nullptr;
}

// get_gadget_units(dest, h) and the other texts into a char array.
enum class GadgetText { units, caption, remark, combo };

double InstrumentText(Parser& p, GadgetText which) {
  const int open = p.Cursor();
  if (!Open(p)) return kNaN;
  const double dest = p.Expression();
  if (p.HasError()) return kNaN;
  ScriptGadget g = 0;
  // The handle may be left out. Units, caption and remark then fall back to the owner; a combo
  // text has no such default and ends with 0.
  if (p.Accept(',')) {
    g = HandleArgument(p, which != GadgetText::combo);
  } else if (which != GadgetText::combo) {
    g = p.OwnerHandle();
  }
  if (p.HasError()) return kNaN;
  Finish(p, open);
  ScriptSymbol* s = CharArray(p, dest);
  if (!s || !g) return 0;
  std::string text;
  if (which == GadgetText::combo) {
    if (!H(p).ComboSelectionText(p.Top(), g, text)) return 0;
  } else {
    ScriptInstrument r;
    if (!H(p).Instrument(p.Top(), g, r)) return 0;
    text = which == GadgetText::units ? r.units : which == GadgetText::caption ? r.caption : r.remark;
  }
  // Reached only after the host has delivered the text, so a failed read leaves the destination
  // array as it was.
  p.AssignElement(*s, 0, 0);
  p.StoreText(*s, text);
  // An empty selection counts as failure for the script, although the array has been emptied by
  // then.
  if (which == GadgetText::combo) return text.empty() ? 0 : 1;
  return 1;
}

double BiGadgetUnits(Parser& p) { return InstrumentText(p, GadgetText::units); }
double BiGadgetCaption(Parser& p) { return InstrumentText(p, GadgetText::caption); }
double BiGadgetRemark(Parser& p) { return InstrumentText(p, GadgetText::remark); }
double BiGadgetComboText(Parser& p) { return InstrumentText(p, GadgetText::combo); }

double BiInstrumentsStart(Parser& p) {
  if (!NoArguments(p)) return kNaN;
  // 0 stands for "before the first instrument", so the next get_instruments searches from the
  // start of the list.
  p.InstrumentCursor() = 0;
  return 1;
}

double BiInstruments(Parser& p) {
  // Each call gives the next match after the Parser's cursor, so a script loops on it until it
  // answers 0. The cursor lives in the Parser and carries over from call to call.
  const int open = p.Cursor();
  if (!Open(p)) return kNaN;
  const double page = p.Expression();
  if (p.HasError() || !Comma(p)) return kNaN;
  const double dest = p.Expression();
  if (p.HasError()) return kNaN;
  // No Comma() calls are needed between the texts: TextArgument consumes the leading comma itself.
  const std::string caption = p.TextArgument();
  if (p.HasError()) return kNaN;
  const std::string units = p.TextArgument();
  if (p.HasError()) return kNaN;
  const std::string remark = p.TextArgument();
  if (p.HasError()) return kNaN;
  Finish(p, open);

  ScriptGadget& cursor = p.InstrumentCursor();
  const int wanted = WrapToInt32(page);
  bool found = false;
  ScriptInstrument match;
  // The list is in the file's order, not in page order: the whole of it is
  // searched.
  const bool valid = H(p).ForEachInstrument(p.Top(), cursor, [&](const ScriptInstrument& r) {
    // A page below 1 matches instruments on any page; the three patterns must all match as well.
    if ((wanted < 1 || r.page == wanted) && MatchScriptPattern(caption, r.caption) &&
        MatchScriptPattern(units, r.units) && MatchScriptPattern(remark, r.remark)) {
      match = r;
      found = true;
      // Answering true ends the host's walk at this instrument, so the first match in list order
      // is the one returned.
      return true;
    }
    return false;
  });
  if (!valid || !found) {
    // Both the end of the list and a cursor whose instrument has gone rewind, so the next call
    // starts a new search.
    cursor = 0;
    return 0;
  }
  ScriptSymbol* s = p.ArrayByReference(dest);
  // The cursor has not moved yet: after a call with a wrong or too short array, the next call
  // finds the same instrument again.
  if (!s || s->type != stDoubleArray || p.ElementCount(*s) < 7) return 0;
  // The order of these seven elements is what scripts index by: page, kind, node and port from 1,
  // type, value, handle.
  const double values[7] = {static_cast<double>(match.page),     static_cast<double>(match.kind),
                            static_cast<double>(match.node + 1), static_cast<double>(match.port + 1),
                            static_cast<double>(match.type),     match.value,
                            ScriptHandleOf(match.handle)};
  for (int i = 0; i < 7; ++i) p.AssignElement(*s, i, values[i]);
  // Also selects the instrument that set_instrument_caption changes.
  cursor = match.handle;
  return 1;
}

double BiSetInstrumentCaption(Parser& p) {
  std::string caption;
  // The "()" form sets an empty caption.
  if (!p.AcceptText("()") && !SoleText(p, caption)) return kNaN;
  // The target is the instrument get_instruments found last, not the script's owner. Before a
  // match, or after the search has run out, there is none and the call gives 0.
  const ScriptGadget g = p.InstrumentCursor();
  if (!g) return 0;
  return H(p).SetInstrumentCaption(p.Top(), g, caption) ? 1 : 0;
}

// ---------------------------------------------------------------- events and pages

double BiEventSet(Parser& p) {
  std::string text;
  if (!SoleText(p, text)) return kNaN;
  const int state = H(p).EventState(Trim(text));
  // An unknown event is an error rather than "off", so a misspelt name does not pass as an event
  // that is not set.
  if (state < 0) {
    p.ReportError("event_set(): Invalid event identifier");
    return kNaN;
  }
  return state ? 1 : 0;
}

double BiSetPage(Parser& p) {
  const double n = p.ParenArgument();
  if (p.HasError()) return kNaN;
  // Written as a negation so that NaN is refused too. Fractions are cut afterwards: 100.9 shows
  // page 100.
  if (!(n >= 1 && n < 101)) {
    p.ReportError("Set_Page(): page number out of range");
    return 0;
  }
  H(p).ShowPage(p.Top(), static_cast<int>(n));
  return 1;
}

// ---------------------------------------------------------------- messages and outputs

double BiAlarm(Parser& p) {
  std::string text;
  if (!FormattedRest(p, p.Cursor(), text)) return kNaN;
  // The pop-up puts its own date and time above the text.
  H(p).QueueAlarm(text, nullptr);
  return 0;
}

double BiMbox(Parser& p) {
  std::string text;
  if (!FormattedRest(p, p.Cursor(), text)) return kNaN;
  // An embedded script does not wait for an answer and gets -1, the same value as a wait ended by
  // a stop.
  if (p.Mode() == smEmbedded) {
    // The main thread shows the pop-up; it cannot wait for it.
    H(p).QueueAlarm(text, nullptr);
    return -1;
  }
  Parser& top = p.Top();
  // -1 means not answered yet, and the wait below goes on while the cell is negative.
  AlarmAnswer cell = std::make_shared<std::atomic<int>>(-1);
  p.AnswerCell() = cell;
  // However the wait ends, the pop-up never writes into the cell again.
  struct Withdraw {
    Parser& parser;
    AlarmAnswer& cell;
    // Runs on each way out of the function, including an exception from the host, and clears the
    // Parser's reference as well as the local one.
    ~Withdraw() {
      parser.AnswerCell().reset();
      cell.reset();
    }
  } withdraw{p, cell};
  H(p).QueueAlarm(text, cell);
  while (cell->load() < 0 && !(top.Flags() & sfStop)) H(p).WaitStep(top, 100);
  // Copied out before Withdraw lets go of the cell. It is still -1 when the stop flag ended the
  // wait.
  const int answer = cell->load();
  if (answer < 0) return -1;
  return answer ? 1 : 0;
}

double BiEmail(Parser& p) {
  const int open = p.Cursor();
  std::string texts[4];
  for (std::string& t : texts) {
    t = p.TextArgument();
    if (p.HasError()) return kNaN;
  }
  Finish(p, open);
  // Script and host share the argument order: body, subject, sender, recipient.
  H(p).QueueEmail(texts[0], texts[1], texts[2], texts[3]);
  return 1;
}

double Crestron(Parser& p, bool knob) {
  const int open = p.Cursor();
  if (!Open(p)) return kNaN;
  const double id = p.Expression();
  if (p.HasError() || !Comma(p)) return kNaN;
  const double value = p.Expression();
  if (p.HasError()) return kNaN;
  Finish(p, open);
  // The host's answer goes through unchanged, so 0 means sent and -1 not sent, unlike the
  // built-ins here that give 1 for success.
  return H(p).SendCrestron(knob, WrapToInt32(id), value);
}

double BiCrestronSnsr(Parser& p) { return Crestron(p, false); }
double BiCrestronKnob(Parser& p) { return Crestron(p, true); }

double BiSound(Parser& p) {
  std::string file;
  if (!SoleText(p, file)) return kNaN;
  return H(p).PlaySoundFile(p.Top(), file) ? 1 : 0;
}

double BiSyscommand(Parser& p) {
  std::string line;
  if (!SoleText(p, line)) return kNaN;
  // The program is started without a shell, so the line must be split here, and signs such as | or
  // > arrive as plain arguments.
  const std::vector<std::string> argv = SplitCommandLine(line);
  return !argv.empty() && H(p).RunCommand(argv) ? 1 : 0;
}

double BiRevision(Parser& p) {
  const double n = p.ParenArgument();
  if (p.HasError()) return kNaN;
  // A program older than n gets an error report, which stops the script's expression even though n
  // is returned.
  if (H(p).VersionNumber() < n) {
    char text[96];
    // snprintf cuts the text to the buffer when n is huge, since "%1.3f" sets no upper limit on
    // the digits.
    std::snprintf(text, sizeof text, "This script needs\nQEL revision %1.3f\nor later", n);
    p.ReportError(text);
  }
  return n;
}

double BiFlushNvs(Parser& p) {
  if (!NoArguments(p)) return kNaN;
  p.SaveNonVolatiles();
  return 1;
}

double BiFlushLogs(Parser& p) { return NoArguments(p) ? 1 : kNaN; }

// ---------------------------------------------------------------- texts

double BiStrcpy(Parser& p) {
  const int open = p.Cursor();
  if (!Open(p)) return kNaN;
  ScriptSymbol* s = p.FindSymbol();
  // An unknown name is stepped over letter by letter, so the rest of the call still parses and the
  // result is 0 instead of a syntax error at the comma.
  if (!s)
    while (IsIdent(p.Peek())) p.SetCursor(p.Cursor() + 1);
  if (!Comma(p)) return kNaN;
  const std::string text = p.TextArgument();
  if (p.HasError()) return kNaN;
  Finish(p, open);
  // The text must be shorter than dim2: 10 elements take 9 characters. A longer text is refused
  // whole, not cut, and the array keeps its contents.
  if (!s || s->type != stCharArray || static_cast<int64_t>(text.size()) >= s->dim2) return 0;
  p.StoreText(*s, text);
  return static_cast<double>(text.size());
}

double BiStrcmp(Parser& p) {
  const int open = p.Cursor();
  const std::string a = p.TextArgument();
  if (p.HasError()) return kNaN;
  const std::string b = p.TextArgument();
  if (p.HasError()) return kNaN;
  Finish(p, open);
  // Tells equal from different only; there is no -1 for "sorts before" as in C.
  return a == b ? 0 : 1;
}

// ---------------------------------------------------------------- statements

void StPrint(Parser& p) {
  std::string text;
  if (!FormattedRest(p, p.Cursor(), text)) return;
  p.Print(text);
}

void StSyslog(Parser& p) {
  std::string text;
  if (!FormattedRest(p, p.Cursor(), text)) return;
  H(p).LogSystem(text);
}

void LogLine(Parser& p, int cycle) {
  const int open = p.Cursor();
  const std::string file = p.TextArgument();
  std::string text;
  // FormattedRest must get the open from the start of the statement: the file name argument has
  // already consumed the "(".
  if (p.HasError() || !Comma(p) || !FormattedRest(p, open, text)) return;
  const DateTimeParts t = DecodeDateTime(H(p).ClockTime());
  char stamp[64];
  // The stamp ends with a comma, so date, time and text form three fields. A text "7" is written
  // as "07" and an empty one as "00".
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d,%02d:%02d:%02d,", t.day, t.month, t.year, t.hour, t.minute,
                t.second);
  // The text is at least two characters wide, padded with zeros.
  const std::string field = text.size() < 2 ? std::string(2 - text.size(), '0') + text : text;
  // Cycle 0 means the plain name; the daily, weekly and monthly forms take their file name from
  // PeriodFileNameNow.
  const std::string target = cycle ? PeriodFileNameNow(file, cycle) : file;
  H(p).AppendToFile(target, stamp + field + "\r\n");
}

void StLog(Parser& p) { LogLine(p, 0); }
void StLogDaily(Parser& p) { LogLine(p, kLogCycleDaily); }
void StLogWeekly(Parser& p) { LogLine(p, kLogCycleWeekly); }
void StLogMonthly(Parser& p) { LogLine(p, kLogCycleMonthly); }

void StWritefile(Parser& p) {
  const int open = p.Cursor();
  const std::string file = p.TextArgument();
  std::string text;
  if (p.HasError() || !Comma(p) || !FormattedRest(p, open, text)) return;
  // The text goes out alone, without the time stamp or line end that the log statements add.
  H(p).WriteWholeFile(file, text);
}

void StCom(Parser& p) {
  const int open = p.Cursor();
  if (!Open(p)) return;
  const double com = p.Expression();
  if (p.HasError()) return;
  // Accept is used instead of Comma so that the report names the statement.
  if (!p.Accept(',')) {
    p.ReportError("COM() Bad syntax");
    return;
  }
  std::string text;
  if (!FormattedRest(p, open, text)) return;
  H(p).SendToSerialPort(WrapToInt32(com), text);
}

void StSleep(Parser& p) {
  // Read before the mode is looked at, so the cursor stands behind the argument even when an
  // embedded script skips the wait.
  const double ms = p.ParenArgument();
  if (p.HasError()) return;
  // A scaling script runs on the main thread, which must never stall.
  if (p.Mode() == smEmbedded) return;
  const int32_t wait = WrapToInt32(ms);
  // Zero and negative times do nothing. The top Parser is passed because its stop flag can end the
  // wait early.
  if (wait > 0) H(p).WaitStep(p.Top(), wait);
}

const ScriptBuiltin kFunctions[] = {
    {"abs", BiAbs},
    {"exp", BiExp},
    {"logn", BiLogn},
    {"sin", BiSin},
    {"int", BiInt},
    {"fraction", BiFraction},
    {"rand", BiRand},
    {"get_date", BiGetDate},
    {"get_time", BiGetTime},
    {"get_ms", BiGetMs},
    {"get_day", BiGetDay},
    {"get_month_day", BiGetMonthDay},
    {"get_month", BiGetMonth},
    {"get_year", BiGetYear},
    {"convert_date", BiConvertDate},
    {"get_input", BiGetInput},
    {"get_output", BiGetOutput},
    {"get_state", BiGetState},
    {"get_switch", BiGetSwitch},
    {"get_binary", BiGetBinary},
    {"get_node_qelvar", BiGetNodeQelvar},
    {"get_qelvar", BiGetQelvar},
    {"set_input", BiSetInput},
    {"set_output", BiSetOutput},
    {"set_state", BiSetState},
    {"set_switch", BiSetSwitch},
    {"set_binary", BiSetBinary},
    {"set_node_qelvar", BiSetNodeQelvar},
    {"set_qelvar", BiSetQelvar},
    {"input_abs", BiInputAbs},
    {"input_rel", BiInputRel},
    {"input_scaled", BiInputScaled},
    {"get_channel", BiGetChannel},
    {"get_FSD", BiGetFsd},
    {"get_box_ip", BiGetBoxIp},
    {"get_gadget_screen", BiGadgetScreen},
    {"get_gadget_box", BiGadgetBox},
    {"get_gadget_port", BiGadgetPort},
    {"get_gadget_port_type", BiGadgetPortType},
    {"get_gadget_result", BiGadgetResult},
    {"get_gadget_units", BiGadgetUnits},
    {"get_gadget_caption", BiGadgetCaption},
    {"get_gadget_remark", BiGadgetRemark},
    {"get_gadget_ComboSelectionText", BiGadgetComboText},
    {"get_instruments_start", BiInstrumentsStart},
    {"get_instruments", BiInstruments},
    {"set_instrument_caption", BiSetInstrumentCaption},
    {"event_set", BiEventSet},
    {"set_page", BiSetPage},
    {"alarm", BiAlarm},
    {"mbox", BiMbox},
    {"email", BiEmail},
    {"set_Crestron_SNSR", BiCrestronSnsr},
    {"set_Crestron_KNOB", BiCrestronKnob},
    {"sound", BiSound},
    {"syscommand", BiSyscommand},
    {"revision", BiRevision},
    {"flush_nvs", BiFlushNvs},
    {"flush_logs", BiFlushLogs},
    {"strcpy", BiStrcpy},
    {"strcmp", BiStrcmp},
};

const ScriptStatement kStatements[] = {
    {"print", StPrint},
    {"syslog", StSyslog},
    {"log", StLog},
    {"log_daily", StLogDaily},
    {"log_weekly", StLogWeekly},
    {"log_monthly", StLogMonthly},
    {"writefile", StWritefile},
    {"com", StCom},
    {"sleep", StSleep},
};

// Counts come from the arrays, so a new row needs no other change. The set has static storage
// because InstallScriptBuiltins keeps only the pointer.
const ScriptBuiltinSet kProgramSet{kFunctions, sizeof kFunctions / sizeof kFunctions[0], kStatements,
                                   sizeof kStatements / sizeof kStatements[0]};

// ---------------------------------------------------------------- the formatter

std::string Printf(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n <= 0) return "";
  // vsnprintf returns the length the whole text would need, not what it stored. "%.999f" of 1e308
  // needs 309 + 1 + 999 = 1309 characters, so the length is held to the 1023 in the buffer.
  return std::string(buf, static_cast<size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)));
}

// The format's arguments as texts, the format first. False after a report.
bool ReadFormatArguments(Parser& p, std::vector<std::string>& args) {
  for (;;) {
    args.push_back(p.TextArgument());
    if (p.HasError()) return false;
    // The comma is left in place, because TextArgument consumes it at the start of the next round.
    if (p.Peek() != ',') return true;
    // Tested only when another comma follows, so exactly 16 texts pass and the 17th is reported.
    if (static_cast<int>(args.size()) == kMaxFormatArgs) {
      p.ReportError("To many args to print formatter");
      return false;
    }
  }
}

// Flag, width and precision of one conversion, kept within what a line can show.
struct FormatSpec {
  std::string flag, width, precision;
  bool point = false;
  // Without the precision, for texts made here: with "%.1f" a precision would cut "NaN" to "N".
  std::string WidthSpec() const { return "%" + flag + width; }
  // "%6.2f" gives "%6.2" and "%.f" gives "%.0"; AppendConversion adds the letter.
  std::string FullSpec() const {
    return WidthSpec() + (point ? "." + (precision.empty() ? std::string("0") : precision) : "");
  }
};

// The spec from i, just past the '%'; i is left after it.
FormatSpec ReadFormatSpec(const std::string& format, size_t& i) {
  FormatSpec spec;
  size_t collected = 0;
  if (i < format.size() && format[i] == '-') {
    spec.flag = "-";
    ++i;
    ++collected;
  }
  // At most 35 characters are taken, the flag included. The next one is then read as the
  // conversion letter, even if it is a digit.
  while (i < format.size() && collected < 35 &&
         (std::isdigit(static_cast<unsigned char>(format[i])) || format[i] == '.')) {
    const char c = format[i++];
    ++collected;
    if (c == '.') {
      spec.point = true;
    } else if (spec.point) {
      // Further digits are consumed but dropped: "%12345d" works as "%123d". This bounds the size
      // of the output and keeps std::stoi in range.
      if (spec.precision.size() < 3) spec.precision += c;
    } else if (spec.width.size() < 3) {
      // A leading zero is kept as part of the width, so "%05d" still pads with zeros.
      spec.width += c;
    }
  }
  return spec;
}

// Appends one conversion, taking its argument (if any) from args[next].
// False after the report of an unknown conversion.
bool AppendConversion(Parser& p, char conversion, const FormatSpec& spec, const std::vector<std::string>& args,
                      size_t& next, std::string& out) {
  // The script's own format does not reach vsnprintf. Each spec is rebuilt from checked digits,
  // and the letter is paired with an argument of the matching C type; a mismatch would be
  // undefined behaviour.
  const std::string widthSpec = spec.WidthSpec();
  const std::string fullSpec = spec.FullSpec();
  // Arguments arrive as texts and are scanned for a number here. A missing argument and one that
  // is no number both give false, which the conversions print as "NaN".
  auto takeNumber = [&](double& v) {
    if (next >= args.size()) {
      ++next;
      return false;
    }
    const char* s = args[next++].c_str();
    v = ScanNumber(s);
    return !std::isnan(v);
  };
  double v = 0;
  switch (conversion) {
    case '%': out += '%'; break;
    case 's': {
      // A missing argument prints as empty text. The precision limits the length: "%.3s" of
      // "abcdef" gives "abc".
      const std::string text = next < args.size() ? args[next] : std::string();
      ++next;
      out += Printf((fullSpec + "s").c_str(), text.c_str());
      break;
    }
    case 'd':
    case 'i':
      if (takeNumber(v)) out += Printf((fullSpec + "d").c_str(), WrapToInt32(v));
      else out += Printf((widthSpec + "s").c_str(), "NaN");
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      // The value passes through a signed 32-bit integer first, so -1 prints as ffffffff with %x.
      if (takeNumber(v)) out += Printf((fullSpec + conversion).c_str(), static_cast<unsigned>(WrapToInt32(v)));
      else out += Printf((widthSpec + "s").c_str(), "NaN");
      break;
    case 'b':
      // Binary digits of the 32-bit integer.
      if (takeNumber(v)) {
        uint32_t bits = static_cast<uint32_t>(WrapToInt32(v));
        std::string digits;
        // Digits are put in front, lowest bit first: 5 gives 1, 01, 101. The test comes after the
        // body so that 0 prints as "0".
        do {
          digits.insert(digits.begin(), static_cast<char>('0' + (bits & 1)));
          bits >>= 1;
        } while (bits);
        out += Printf((widthSpec + "s").c_str(), digits.c_str());
      } else {
        out += Printf((widthSpec + "s").c_str(), "NaN");
      }
      break;
    case 'f':
    case 'e':
    case 'E':
      if (takeNumber(v)) out += Printf((fullSpec + conversion).c_str(), v);
      else out += Printf((widthSpec + "s").c_str(), "NaN");
      break;
    case 'c':
      if (takeNumber(v)) {
        const char c = static_cast<char>(WrapToInt32(v) & 0xFF);
        // At least 1, so that the pad length w - 1 cannot wrap for a width of 0. "%3c" of 65 gives
        // two blanks and A, "%-3c" gives A and two blanks.
        const int w = spec.width.empty() ? 1 : std::max(1, std::stoi(spec.width));
        const std::string pad(static_cast<size_t>(w - 1), ' ');
        out += spec.flag.empty() ? pad + c : std::string(1, c) + pad;
      } else {
        out += Printf((widthSpec + "s").c_str(), "NaN");
      }
      break;
    default: p.ReportError("Unknown conversion character"); return false;
  }
  return true;
}

}  // namespace

std::string FormatScriptText(Parser& p) {
  std::vector<std::string> args;
  // All arguments are read before any formatting, so the cursor passes the whole list even when
  // the format uses fewer. After an error here the print buffer keeps its old text.
  if (!ReadFormatArguments(p, args)) return "";
  const std::string& format = args[0];
  std::string out;
  size_t next = 1;
  // Stops once 255 characters are reached; the rest of the format is then not looked at.
  for (size_t i = 0; i < format.size() && out.size() < kMaxText; ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    ++i;
    // Leaves i on the conversion letter, which the loop's own ++i steps over afterwards.
    const FormatSpec spec = ReadFormatSpec(format, i);
    // Reached for a format such as "50%", where nothing follows the sign; "%%" prints one.
    if (i >= format.size()) {
      p.ReportError("Unexpected end of format string");
      break;
    }
    if (!AppendConversion(p, format[i], spec, args, next, out)) break;
  }
  // One conversion can overshoot the limit checked by the loop: 250 characters plus "%20d" make
  // 270, cut here to 255 so that the copy and its zero fit the buffer.
  if (out.size() > kMaxText) out.resize(kMaxText);
  char* buffer = p.PrintBuffer();
  std::copy(out.begin(), out.end(), buffer);
  buffer[out.size()] = '\0';
  // After a bad conversion the buffer holds the text made so far, while the caller gets "".
  return p.HasError() ? std::string() : out;
}

bool MatchScriptPattern(const std::string& pattern, const std::string& text) {
  const std::string pat = LowerCase(pattern);
  const std::string t = LowerCase(text);
  if (pat.empty() || pat == "*" || pat == "**") return true;
  // A star has a meaning only at either end; one in the middle must appear in the text itself.
  // "*pump*" finds "Main Pump 2".
  const bool starts = pat.front() == '*';
  const bool ends = pat.back() == '*';
  if (starts && ends) return t.find(pat.substr(1, pat.size() - 2)) != std::string::npos;
  if (starts) {
    const std::string tail = pat.substr(1);
    // The length is tested first: with a tail longer than the text the subtraction would wrap, and
    // compare would throw.
    return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
  }
  if (ends) {
    const std::string head = pat.substr(0, pat.size() - 1);
    // A text shorter than head compares as different, so no length test is needed here.
    return t.compare(0, head.size(), head) == 0;
  }
  return t == pat;
}

// A double holds whole numbers exactly up to 2^53; a larger id would not survive the way to a
// script and back.
double ScriptHandleOf(ScriptGadget gadget) { return static_cast<double>(gadget); }

ScriptGadget ScriptGadgetOf(double handle) {
  // The negated test also refuses NaN. 12 gives handle 12; 12.5, 0, -3 and numbers above 2^53 give
  // 0, before a cast that would be undefined for negative or huge values.
  if (!(handle > 0) || handle != std::trunc(handle) || handle > 9007199254740992.0) return 0;
  return static_cast<ScriptGadget>(handle);
}

void InstallProgramScriptBuiltins() { InstallScriptBuiltins(&kProgramSet); }
