// The event sections of the QEL file and the events part of the summary sheet.
#include "events/eventfile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "events/events.h"
#include "events/fieldkeys.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/db.h"
#include "base/text/htmltext.h"
#include "base/text/numbers.h"
#include "nodes/porttypes.h"

namespace {

using fieldkeys::Finite;
using fieldkeys::ToU8;

// The printf attribute makes the compiler check each call's arguments against its format. Output
// beyond 511 characters is cut off, so names and other free text are joined with + instead.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// "%32s" of the text, then escaped.
std::string Html32(const std::string& text) {
  // The padding counts characters before escaping: "abc" gets 29 spaces in front, and a text of 32
  // or more is kept whole.
  return HtmlEscape(text.size() < 32 ? std::string(32 - text.size(), ' ') + text : text);
}

std::string Num(double v) { return FormatValue(static_cast<float>(v)); }

// SaveCause and ReadCause run the same CauseKeys list with a different helper, so a field added
// there is both written and read. The caller must have set the cause's key prefix first.
void SaveCause(Db& db, const EVCAUSE& c, bool local) {
  fieldkeys::SaveKeys keys{db};
  fieldkeys::CauseKeys(keys, local, c);
}

void ReadCause(Db& db, EVCAUSE& c, bool local) {
  fieldkeys::LoadKeys keys{db};
  fieldkeys::CauseKeys(keys, local, c);
}

}  // namespace

// ---- sections ----

void Ev::Save(Db& db) const {
  const bool local = IsLocal();
  db.SetKeyPrefix("");
  db.PutInt("id", id);
  db.PutString("name", name);
  db.PutBool("enabled", enabled != 0);
  db.PutBool("log", log != 0);
  // A Fieldhub event stores only its first four causes and no off timer; ReadEventSection relies
  // on the same split.
  const int causes = local ? kEventCauses : kFhEventCauses;
  for (int i = 0; i < causes; ++i) {
    db.SetKeyPrefixN("c", i);
    SaveCause(db, cause[i], local);
  }
  db.SetKeyPrefix("OnTimer");
  db.PutString("days", std::string(days, 7));
  db.PutInt("Type", OnTimer.Type);
  db.PutDouble("DTime", OnTimer.DTime);
  if (local) {
    db.SetKeyPrefix("OffTimer");
    db.PutInt("Type", OffTimer.Type);
    db.PutDouble("DTime", OffTimer.DTime);
  }
  for (int j = 0; j < kEventEffects; ++j) {
    db.SetKeyPrefixN("e", j);
    effect[j].Save(db, local, "type");
  }
  db.SetKeyPrefix("");
}

void SaveEvents(Db& db) {
  // k numbers the sections written, not the slots: events in slots 0, 5 and 500 become event0,
  // event1 and event2. LoadEvents stops at the first missing section, so the numbers must have no
  // gap; the slot survives in the id key.
  int k = 0;
  for (int i = 0; i < kEventSlots; ++i) {
    const Ev* ev = GetEvent(i);
    if (!ev) continue;
    db.SelectSectionN("event", k++);
    ev->Save(db);
  }
}

void ReadEventSection(Db& db, int k) {
  db.SetKeyPrefix("");
  // Without an id key the section number serves as the slot. The range check below matters because
  // Reset narrows to 16 bits, where 65536 would turn into slot 0.
  const int id = db.GetInt("id", k);
  Ev& s = Scratch();
  // An id that does not fit is no slot at all, so the commit refuses it.
  s.Reset(id < 0 || id > 0xFFFF ? kNoEventId : id);
  const bool local = s.IsLocal();
  s.name = db.GetString("name");
  // A missing key means enabled and not logged, the opposite of what Reset has just set.
  s.enabled = db.GetBool("enabled", true) ? 1 : 0;
  s.log = db.GetBool("log", false) ? 1 : 0;
  const int causes = local ? kEventCauses : kFhEventCauses;
  for (int i = 0; i < causes; ++i) {
    db.SetKeyPrefixN("c", i);
    ReadCause(db, s.cause[i], local);
  }
  db.SetKeyPrefix("OnTimer");
  const std::string days = db.GetString("days");
  // Any character but '0' switches the day on, and days past the end of a short text keep the '1'
  // from Reset: "01" turns off Sunday only.
  for (size_t d = 0; d < 7 && d < days.size(); ++d) s.days[d] = days[d] == '0' ? '0' : '1';
  s.OnTimer.Type = ToU8(db.GetInt("Type", 0));
  s.OnTimer.DTime = Finite(db.GetDouble("DTime", 0.0), 0.0);
  s.OffTimer = EventTimer{};
  if (local) {
    db.SetKeyPrefix("OffTimer");
    s.OffTimer.Type = ToU8(db.GetInt("Type", 0));
    s.OffTimer.DTime = Finite(db.GetDouble("DTime", 0.0), 0.0);
  }
  for (int j = 0; j < kEventEffects; ++j) {
    db.SetKeyPrefixN("e", j);
    s.effect[j].Load(db, local, "type");
  }
  // Cleared before the early returns below, so no exit leaves the last effect's prefix in force.
  db.SetKeyPrefix("");
  if (!s.InUse()) return;
  // An id with no slot, or one an earlier section of the file took, would
  // lose a record: it is named instead.
  const std::string section = "[event" + std::to_string(k) + "]";
  // The report quotes the id as the file gave it, since s.id may already have been replaced by
  // kNoEventId.
  if (s.id >= kEventSlots) {
    ConfigNotRead(section + " (id " + std::to_string(id) + ")");
    return;
  }
  if (GetEvent(s.id)) {
    ConfigNotRead(section + " (id " + std::to_string(id) + " again)");
    return;
  }
  // The check above found the slot empty, so this creates the event there, starts its timers and
  // marks the configuration modified.
  CommitScratchEvent();
}

void LoadEvents(Db& db) {
  // Emptying the table first means that an occupied slot met while reading can only come from an
  // earlier section of this file.
  DeleteAllEvents();
  for (int k = 0; k < kEventSlots; ++k) {
    if (!db.SelectSectionN("event", k)) break;
    ReadEventSection(db, k);
  }
}

// ---- summary sheet ----

void EVEFFECT::WriteHtml(std::string& html, int node) const {
  const char* const blank = "<TD>&nbsp;</TD>";
  const FH_Node* fh = nullptr;
  // A node of -1, which local events pass, or a node without Fieldhub data leaves fh null, and the
  // effect's own message and serial settings are shown.
  if (node >= 0 && node < kMaxNodes && NodeTable[node]) fh = NodeTable[node]->fhNode.get();
  // Rows must fill the six columns WriteEventHtml heads, so a label is followed by five blank
  // cells.
  const auto labelOnly = [&html, blank](const char* label) {
    html += std::string("<TR><TD>") + label + "</TD>";
    for (int i = 0; i < 5; ++i) html += blank;
    html += "</TR>\n";
  };
  switch (type) {
    case kEffectNone: labelOnly("Unused"); break;
    case kEffectOutput:
      // The stored port index counts from 0 and is shown from 1; inc wins when inc and dec are
      // both set.
      html += "<TR><TD>Output</TD><TD>" + std::to_string(point.node) + "</TD><TD>" + std::to_string(point.index + 1) +
              "</TD><TD>" + HtmlEscape(PortTypeName(point)) + "&nbsp;</TD><TD>" + std::to_string(on_value) +
              "</TD><TD>" +
              (inc   ? "inc"
               : dec ? "dec"
                     : "set") +
              "&nbsp;</TD></TR>\n";
      break;
    case kEffectEmail: {
      const em* m = &message;
      // On a Fieldhub node an on_id below kFhPresets picks one of the node's preset messages;
      // otherwise the text stored in the effect is used.
      if (fh && on_id < kFhPresets) m = &fh->messages[on_id];
      html += "<TR><TD>Email</TD><TD>" + Html32(m->To_or_Phone) + "&nbsp;</TD><TD>" + Html32(m->From_or_SMSC) +
              "&nbsp;</TD><TD>" + Html32(m->body) + "&nbsp;</TD>" + blank + blank + "</TR>\n";
      break;
    }
    case kEffectEndis: {
      // The low bit is the action and the remaining bits the number shown: 7 gives 3 ENA, 6 gives
      // 3 DIS. The values 0 and 1 stand for no action.
      const auto idText = [](unsigned id) {
        if (id < 2) return std::string("NO ACT");
        return Fmt("%2u %s", id >> 1, (id & 1) ? "ENA" : "DIS");
      };
      html += "<TR><TD>EnDis</TD><TD>On=" + idText(on_id) + "</TD><TD>Off=" + idText(off_id) + "</TD>" + blank + blank +
              blank + "</TR>\n";
      break;
    }
    case kEffectSerial: {
      // The leading :: names the type, which the member of the same name hides here.
      const ::serial* s = &serial;
      int com = serial.COM;
      if (fh && on_id < kFhPresets) {
        s = &fh->serials[on_id];
        com = on_id;
      }
      html += "<TR><TD>Serial</TD><TD>" + HtmlEscape(s->name) + "&nbsp;</TD><TD>COM</TD><TD>" + std::to_string(com) +
              "</TD><TD>" + Html32(s->msg) + "&nbsp;</TD>" + blank + "</TR>\n";
      break;
    }
    case kEffectAlarm:
      html += "<TR><TD>Alarm</TD><TD>" + Html32(sound_file) + "&nbsp;</TD><TD>" + Html32(alarm_text) + "&nbsp;</TD>" +
              blank + blank + blank + "</TR>\n";
      break;
    case kEffectScript:
      html +=
          "<TR><TD>script</TD><TD>" + Html32(script_file) + "&nbsp;</TD>" + blank + blank + blank + blank + "</TR>\n";
      break;
    // An SMS borrows the COM port and text of the serial settings; only SMSC and Dest come from
    // sms.
    case kEffectSms:
      html += "<TR><TD>SMS</TD><TD>COM</TD><TD>" + std::to_string(serial.COM) + "</TD><TD>" + Html32(serial.msg) +
              "&nbsp;</TD><TD>" + HtmlEscape(sms.SMSC) + "&nbsp;</TD><TD>" + HtmlEscape(sms.Dest) +
              "&nbsp;</TD></TR>\n";
      break;
    case kEffectPhoto: labelOnly("Photo"); break;
    case kEffectCamPosn:
      html += "<TR><TD>CamPosn</TD><TD>Cam:" + std::to_string(on_id) + "</TD><TD>Pos:" + std::to_string(off_id) +
              "</TD>" + blank + blank + blank + "</TR>\n";
      break;
    case kEffectLogVal:
      html += std::string("<TR><TD>Log Value</TD>") + blank + "<TD>" + std::to_string(point.index + 1) + "</TD><TD>" +
              HtmlEscape(PortTypeName(point)) + "&nbsp;</TD>" + blank + blank + "</TR>\n";
      break;
    case kEffectLogFtp: labelOnly("Log FTP"); break;
    case kEffectLogRst: labelOnly("Log Reset"); break;
    default: break;
  }
}

void WriteEventHtml(const Ev& ev, std::string& html) {
  if (!ev.InUse()) return;
  const bool local = ev.IsLocal();
  if (local) {
    html += "<H3>Event " + std::to_string(ev.id) + " (" + HtmlEscape(ev.name) +
            ")</H3>\n<TABLE BORDER=1 COLS=5><TR>\n<TH>Node</TH><TH>Port</TH><TH>Type</TH><TH>Parser</TH><TH>Raw "
            "Range</TH><TH>Scale Range</TH><TH>Active Range</TH><TH>Logic</TH></TR>\n";
  } else {
    // Id 537 shows as Fieldhub 2 Event 5: 37 past the local events is node 1, number 5, and only
    // the node is raised by one.
    html +=
        Fmt("<H3>Fieldhub %d Event %d</H3>\n<TABLE BORDER=1 COLS=4><TR>\n<TH>Port</TH><TH>Type</TH><TH>Active "
            "Range</TH></TR>\n",
            ev.FhNode() + 1, ev.FhNumber());
  }
  for (const EVCAUSE& c : ev.cause) {
    const std::string typeName = HtmlEscape(PortTypeName(c.point));
    if (local) {
      html += "<TR><TD>" + std::to_string(c.point.node) + "</TD><TD>" + std::to_string(c.point.index) + "</TD><TD>" +
              typeName + "&nbsp;</TD><TD>" + HtmlEscape(c.Scaler) + "&nbsp;</TD><TD>" +
              std::to_string(c.range.raw_min) + ".." + std::to_string(c.range.raw_max) + "</TD><TD>" +
              Num(c.range.scale_min) + ".." + Num(c.range.scale_max) + "</TD><TD>" + Num(c.Clower) + ".." +
              Num(c.Cupper) + "</TD><TD>" + CauseLogicName(c.Logic) + "&nbsp;</TD></TR>\n";
    } else {
      html += "<TR><TD>" + std::to_string(c.point.index) + "</TD><TD>" + typeName + "&nbsp;</TD><TD>" + Num(c.Clower) +
              ".." + Num(c.Cupper) + "</TD></TR>\n";
    }
  }
  html +=
      "</TABLE>\n<BR><TABLE BORDER=1 COLS=7><TR><TH>M</TH><TH>T</TH><TH>W</TH><TH>T</TH><TH>F</TH><TH>S</TH>"
      "<TH>S</TH></TR><TR>";
  // days starts with Sunday but the columns start with Monday: k runs from 1 to 7, and k % 7 puts
  // index 0, Sunday, last.
  for (int k = 1; k <= 7; ++k) html += std::string("<TD>") + (ev.days[k % 7] == '1' ? "X" : "&nbsp;") + "</TD>";
  html += "</TR></TABLE>";
  // A timer whose Type is none of these three adds no line.
  const auto timerLine = [&html](const EventTimer& t, const char* word) {
    switch (t.Type) {
      case kTimerDate: {
        const DateTimeParts p = DecodeDateTime(t.DTime);
        html += std::string("<BR>Event ") + word + " at Date " + Fmt("%02d/%02d/%04d", p.day, p.month, p.year) + " " +
                TimeText(t.DTime, false) + "\n";
        break;
      }
      case kTimerTime: html += std::string("<BR>Event ") + word + " at Time " + TimeText(t.DTime, false) + "\n"; break;
      case kTimerPeriodic:
        html += std::string("<BR>Periodic Event ") + word + " for " + TimeText(t.DTime, false) + "\n";
        break;
      default: break;
    }
  };
  timerLine(ev.OnTimer, "enabled&nbsp;");
  if (local) timerLine(ev.OffTimer, "disabled");
  html +=
      "</B><BR>\n<BR><H3>Effects</H3>\n<TABLE BORDER=1 COLS=6>\n<TR><TH>Type</TH><TH>&nbsp;</TH><TH>&nbsp;</TH>"
      "<TH>&nbsp;</TH><TH>&nbsp;</TH><TH>&nbsp;</TH></TR>\n";
  for (const EVEFFECT& e : ev.effect) e.WriteHtml(html, local ? -1 : ev.FhNode());
  html += "</TABLE><BR><HR><BR>\n";
}

void WriteEventsHtml(std::string& html) {
  html += "<H2>Events System</H2>\n";
  for (int i = 0; i < kEventSlots; ++i)
    if (const Ev* ev = GetEvent(i)) WriteEventHtml(*ev, html);
  html += "<BR><BR>\n";
}
