// Event sections of the QEL file and the events part of the summary sheet.
#include "events/eventfile.h"

#include "event_fixture.h"
#include "base/files/db.h"
#include "nodes/porttypes.h"

namespace {

// Writes events to a file, compares the text exactly, reads it back, and renders the same events
// as the HTML summary. Events are filled in through the edit copy from MakeEvent and reach the
// event table only with Commit, so Commit has to come before Save or WriteEventHtml. Save and Load
// pass the table through a Db on a file in the fixture's private folder, while WriteFile puts
// hand-written text there to try input that Save would not produce.
class EventFileTest : public EventTest {
 protected:
  // A failed ASSERT_TRUE leaves only this helper; the calling test carries on and then compares a
  // file that may be absent or old.
  void Save(const std::string& file = "configs\\t.qel") {
    Db db(file, Direction::Save);
    SaveEvents(db);
    ASSERT_TRUE(db.Flush(true));
  }
  void Load(const std::string& file = "configs\\t.qel") {
    Db db(file, Direction::Load);
    LoadEvents(db);
  }
  void WriteFile(const std::string& text) { home.write("configs/t.qel", text); }
};

// Section numbers count the saved events and are not slot numbers: the event in slot 5 goes out as
// [event0] and keeps its slot in the id key.
TEST_F(EventFileTest, SectionKeysInOrder) {
  Ev& s = MakeEvent(5, "Pump");
  s.log = 0;
  EVCAUSE& c = s.cause[0];
  c.Logic = kLogicOr;
  c.name = "level";
  c.point = PortAddress{2, 3, ANALOGUE_IN};
  c.range = ScaleRange{0, 4095, 0.0, 5.0};
  c.Cupper = 3.5;
  c.Clower = 2.25;
  c.Rupper = 3.6;
  c.Rlower = 2;
  s.days[0] = '0';
  s.OnTimer = EventTimer{kTimerTime, 0.25};
  EVEFFECT& e = s.effect[0];
  e.type = kEffectOutput;
  e.point = PortAddress{2, 1, DIGITAL_OUT};
  e.on_value = 1;
  e.dec = 1;
  Commit();
  Save();
  std::string expected =
      "[event0]\r\nid=5\r\nname=Pump\r\nenabled=1\r\nlog=0\r\n"
      "c0_Logic=3\r\nc0_name=level\r\nc0_Scaler=\r\nc0_box=2\r\nc0_port=3\r\nc0_ptype=0\r\nc0_volts=0\r\n"
      "c0_raw_max=4095\r\nc0_raw_min=0\r\nc0_scale_max=5\r\nc0_scale_min=0\r\n"
      "c0_Cupper=3.5\r\nc0_Clower=2.25\r\nc0_Rupper=3.6\r\nc0_Rlower=2\r\n";
  // An unused cause writes its Logic key alone, and an unused effect likewise only its type.
  for (int i = 1; i < 8; ++i) expected += "c" + std::to_string(i) + "_Logic=0\r\n";
  expected +=
      "OnTimer_days=0111111\r\nOnTimer_Type=2\r\nOnTimer_DTime=0.25\r\nOffTimer_Type=0\r\nOffTimer_DTime=0\r\n"
      "e0_type=1\r\ne0_box=2\r\ne0_port=1\r\ne0_ptype=3\r\ne0_on_value=1\r\ne0_vtype=dec\r\ne0_off_value=0\r\n"
      "e0_off_enabled=0\r\ne1_type=0\r\ne2_type=0\r\ne3_type=0\r\n";
  // Compares the whole file, so an added key, a changed order or a different line ending fails
  // here.
  EXPECT_EQ(home.read("configs/t.qel"), expected);
}

TEST_F(EventFileTest, RoundTripOfEveryKind) {
  home.write("scripts/s.qsa", "result=1;\n");
  Ev& a = MakeEvent(0, "All local");
  a.log = 1;
  VarCause(a.cause[0], 7, kLogicNand);
  a.cause[0].Scaler = "scripts\\s.qsa";
  // VarCause set both upper limits to 1.5. A different re-arm limit shows that Rupper is read from
  // its own key and not copied from Cupper.
  a.cause[0].Rupper = 2.5;
  a.cause[1].Logic = kLogicAlways;
  a.cause[1].name = "always";
  a.OnTimer = EventTimer{kTimerPeriodic, 0.125};
  a.OffTimer = EventTimer{kTimerDate, 45500.5};
  a.SetDays(3);
  a.effect[0].type = kEffectEmail;
  a.effect[0].message = em{0, 0, 0, "to@x", "from@x", "subj", "body"};
  a.effect[1].type = kEffectSms;
  // An SMS effect uses two records: serial holds the COM port and the message text, sms holds the
  // destination.
  a.effect[1].serial = ::serial{4, "Modem", "hello"};
  a.effect[1].sms = ::sms{"O2 UK1", "+4471;+4472"};
  a.effect[2].type = kEffectAlarm;
  a.effect[2].alarm_text = "Hot";
  a.effect[2].sound_file = "media\\sounds\\a.wav";
  a.effect[3].type = kEffectScript;
  a.effect[3].script_file = "scripts\\run.qcs";
  Commit();
  Ev& b = MakeEvent(1, "More");
  b.effect[0].type = kEffectSerial;
  b.effect[0].serial = ::serial{9, "Lamp", "4142"};
  b.effect[1].type = kEffectEndis;
  // The id is twice the one-based event number, plus 1 to enable. 7 is 2 * 3 + 1, which enables
  // event 3 (index 2); 6 names the same event without the enable bit.
  b.effect[1].on_id = 7;
  b.effect[1].off_id = 6;
  b.effect[2].type = kEffectOutput;
  b.effect[2].point = PortAddress{3, 4, STATE};
  b.effect[2].inc = 1;
  b.effect[2].on_value = 2;
  b.effect[2].off_value = 3;
  b.effect[2].off_enabled = 1;
  Commit();
  // A slot in the range that belongs to node 1, so the points below all use that node.
  const int fh = FhEventBase(1) + 2;
  Ev& f = MakeEvent(fh, "Remote");
  f.cause[0].Logic = kLogicAnd;
  f.cause[0].point = PortAddress{1, 2, ANALOGUE_IN};
  f.cause[0].Cupper = 2000;
  f.cause[0].Clower = 1000;
  f.cause[1].Logic = kLogicTime;
  f.OnTimer = EventTimer{kTimerPeriodic, 0.5};
  f.effect[0].type = kEffectCamPosn;
  f.effect[0].on_id = 2;
  f.effect[0].off_id = 5;
  f.effect[1].type = kEffectLogVal;
  f.effect[1].point = PortAddress{1, 6, STATE};
  f.effect[2].type = kEffectEmail;
  f.effect[2].on_id = 3;
  f.effect[3].type = kEffectOutput;
  f.effect[3].point = PortAddress{1, 2, DIGITAL_OUT};
  f.effect[3].on_value = 1;
  Commit();

  Save();
  // What was saved must read back as the very same events.
  std::string before[3];
  const int ids[3] = {0, 1, fh};
  // Equal HTML proves only what the summary prints, so single fields are checked as well after the
  // load.
  for (int i = 0; i < 3; ++i) WriteEventHtml(*GetEvent(ids[i]), before[i]);
  Load();
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(GetEvent(ids[i]), nullptr) << ids[i];
    std::string after;
    WriteEventHtml(*GetEvent(ids[i]), after);
    EXPECT_EQ(after, before[i]) << ids[i];
  }
  Ev& la = *GetEvent(0);
  EXPECT_EQ(la.cause[0].Rupper, 2.5);
  EXPECT_EQ(la.cause[0].Scaler, "scripts\\s.qsa");
  // SetDays(3) leaves only index 3 set. Index 0 is Sunday, so this is Wednesday.
  EXPECT_STREQ(la.days, "0001000");
  EXPECT_EQ(la.OffTimer.Type, kTimerDate);
  EXPECT_EQ(la.OffTimer.DTime, 45500.5);
  EXPECT_EQ(la.effect[0].message.subject, "subj");
  // The test never sets this id; the 6 is supplied by the event code.
  EXPECT_EQ(la.effect[0].on_id, 6);
  EXPECT_EQ(la.effect[1].serial.name, "Modem");  // the SMS effect's name survives
  EXPECT_EQ(la.effect[1].serial.COM, 4);
  EXPECT_EQ(la.effect[1].sms.Dest, "+4471;+4472");
  EXPECT_EQ(la.effect[2].sound_file, "media\\sounds\\a.wav");
  // A loaded event still has force set, as one that no pass has evaluated yet.
  EXPECT_EQ(la.force, 1);
  Ev& lb = *GetEvent(1);
  EXPECT_EQ(lb.effect[1].off_id, 6);
  EXPECT_EQ(lb.effect[2].inc, 1);
  EXPECT_EQ(lb.effect[2].off_enabled, 1);
  Ev& lf = *GetEvent(fh);
  EXPECT_EQ(lf.cause[1].Logic, kLogicTime);
  EXPECT_EQ(lf.effect[0].off_id, 5);
  EXPECT_EQ(lf.effect[1].point.index, 6);
  EXPECT_EQ(lf.effect[2].on_id, 3);
  EXPECT_EQ(lf.effect[3].point.node, 1);  // the node is the event's own
  EXPECT_EQ(lf.OffTimer.Type, kTimerNone);
  // Saved and loaded again: the same bytes.
  const std::string first = home.read("configs/t.qel");
  Save();
  EXPECT_EQ(home.read("configs/t.qel"), first);
}

// Timers and cause ranges come back from the file as they went in: a date
// timer at 13:45 still fires at 13:45, not at 14:24.
TEST_F(EventFileTest, TimersAndRangesKeepTheirValuesThroughTheFile) {
  // 825 of 1440 minutes is 0.5729 of a day. Cut to one decimal it would be 0.6, which is 14:24.
  const double at1345 = (13 * 60 + 45) / 1440.0;
  Ev& a = MakeEvent(0, "Dated");
  a.OnTimer = EventTimer{kTimerDate, 46000.5729166667};
  a.OffTimer = EventTimer{kTimerTime, at1345};
  EVCAUSE& c = a.cause[0];
  c.Logic = kLogicAnd;
  c.point = PortAddress{1, 2, ANALOGUE_IN};
  c.range = ScaleRange{0, 4095, -12.345678, 1234.56789};
  // Thirds and sevenths have no finite decimal form. The checks below use exact equality, so the
  // file must carry enough digits to give back the very same double.
  c.Cupper = 1000.0 / 3;
  c.Clower = 2.0 / 7;
  c.Rupper = 333.4567891;
  c.Rlower = 0.2857;
  Commit();
  Ev& b = MakeEvent(1, "Periodic");
  b.OnTimer = EventTimer{kTimerPeriodic, 7.3 / 86400};
  // 23:59:59 is just under 1.0; rounding it up would turn it into a full day.
  b.OffTimer = EventTimer{kTimerTime, 23 / 24.0 + 59 / 1440.0 + 59 / 86400.0};
  Commit();

  Save();
  const std::string first = home.read("configs/t.qel");
  // A value that is already exact in short form must be written that way, without extra digits
  // from its binary form.
  EXPECT_NE(first.find("OnTimer_DTime=46000.5729166667\r\n"), std::string::npos) << first;
  // Empties the table so that the values checked below can only come from the file.
  DeleteAllEvents();
  Load();
  const Ev* la = GetEvent(0);
  const Ev* lb = GetEvent(1);
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(la->OnTimer.DTime, 46000.5729166667);
  EXPECT_EQ(la->OffTimer.DTime, at1345);
  EXPECT_EQ(la->cause[0].range.scale_min, -12.345678);
  EXPECT_EQ(la->cause[0].range.scale_max, 1234.56789);
  EXPECT_EQ(la->cause[0].Cupper, 1000.0 / 3);
  EXPECT_EQ(la->cause[0].Clower, 2.0 / 7);
  EXPECT_EQ(la->cause[0].Rupper, 333.4567891);
  EXPECT_EQ(la->cause[0].Rlower, 0.2857);
  EXPECT_EQ(lb->OnTimer.DTime, 7.3 / 86400);
  EXPECT_EQ(lb->OffTimer.DTime, 23 / 24.0 + 59 / 1440.0 + 59 / 86400.0);
  Save();
  EXPECT_EQ(home.read("configs/t.qel"), first);
}

// Sections are looked up as event0, event1 and so on until a number is missing. Without event2,
// event3 is never reached, so a saved file must number its sections without gaps.
TEST_F(EventFileTest, ReadingStopsAtTheFirstMissingSection) {
  WriteFile("[event0]\r\nid=0\r\nname=a\r\n[event1]\r\nid=1\r\nname=b\r\n[event3]\r\nid=3\r\nname=d\r\n");
  Load();
  EXPECT_NE(GetEvent(0), nullptr);
  EXPECT_NE(GetEvent(1), nullptr);
  EXPECT_EQ(GetEvent(3), nullptr);
}

// Each section leaves out or spoils something different. A section that yields no event, such as
// event3 or event4, does not end the reading: event5 is still loaded.
TEST_F(EventFileTest, DefaultsOfMissingKeys) {
  WriteFile(
      "[event0]\r\nid=9\r\nc0_Logic=1\r\nc0_Cupper=4\r\nc0_Clower=3\r\n"
      "e0_type=1\r\ne0_vtype=INC\r\n"
      "[event1]\r\nid=700\r\nc0_Logic=1\r\nc0_Cupper=2867.9\r\n"
      "[event2]\r\nid=20\r\nname=only\r\n"
      "[event3]\r\nid=21\r\nenabled=1\r\n"
      "[event4]\r\nid=5000\r\nname=too far\r\n"
      "[event5]\r\nid=22\r\nname=days\r\nOnTimer_days=0101010111\r\ne0_type=77\r\n");
  Load();
  Ev* a = GetEvent(9);
  ASSERT_NE(a, nullptr);
  // The missing re-arm limits are placed outside the trigger band: 3..4 gets 2.8..4.2.
  EXPECT_DOUBLE_EQ(a->cause[0].Rupper, 4.2);
  EXPECT_DOUBLE_EQ(a->cause[0].Rlower, 2.8);
  EXPECT_EQ(a->enabled, 1);
  EXPECT_EQ(a->log, 0);
  // The file says INC, so the value is matched without regard to case; Save writes these words in
  // lower case.
  EXPECT_EQ(a->effect[0].inc, 1);
  EXPECT_EQ(a->effect[0].point.type, ANALOGUE_OUT);
  Ev* f = GetEvent(700);
  ASSERT_NE(f, nullptr);
  // This slot keeps whole-number limits, and the fraction is cut off, not rounded: 2867.9 becomes
  // 2867.
  EXPECT_EQ(f->cause[0].Cupper, 2867.0);
  EXPECT_EQ(f->cause[0].Clower, 2539.0);
  EXPECT_NE(GetEvent(20), nullptr);  // its name makes it in use
  EXPECT_EQ(GetEvent(21), nullptr);  // nothing in use
  Ev* d = GetEvent(22);
  ASSERT_NE(d, nullptr);
  // Ten digits were given; only the first seven, one for each day, are kept.
  EXPECT_STREQ(d->days, "0101010");
  // An unknown effect type is read as no effect.
  EXPECT_EQ(d->effect[0].type, kEffectNone);
  // Looks through the whole table, as id 5000 must not turn up in some other slot either.
  for (int i = 0; i < kEventSlots; ++i)
    if (Ev* ev = GetEvent(i)) {
      EXPECT_LT(ev->id, 2100);
    }

  // The Fieldhub limit goes out as a whole number and reads back so.
  Save();
  EXPECT_NE(home.read("configs/t.qel").find("c0_Cupper=2867\r\n"), std::string::npos);
}

// A single effect can be stored outside an event: the caller selects the section and names the
// type key, and the other keys carry no e0_ prefix.
TEST_F(EventFileTest, InstrumentEffectKeys) {
  EVEFFECT e;
  e.type = kEffectAlarm;
  e.alarm_text = "Low";
  e.sound_file = "media\\sounds\\ding.wav";
  {
    // The block ends the saving Db before the same file is opened for loading.
    Db db("configs\\g.qel", Direction::Save);
    db.SelectSection("Ins0");
    e.LoadSave(db, true, Direction::Save, "EffectType");
    db.Flush(true);
  }
  EXPECT_EQ(home.read("configs/g.qel"), "[Ins0]\r\nEffectType=5\r\nsoundfile=media\\sounds\\ding.wav\r\nmsg=Low\r\n");
  EVEFFECT back;
  Db db("configs\\g.qel", Direction::Load);
  db.SelectSection("Ins0");
  back.LoadSave(db, true, Direction::Load, "EffectType");
  EXPECT_TRUE(EVEFFECT::Equals(back, e, true));
}

TEST_F(EventFileTest, SummaryDaysAndEscaping) {
  Ev& s = MakeEvent(3, "<b>&\"x\"");
  s.SetDays(0);  // Sunday only
  s.effect[0].type = kEffectAlarm;
  s.effect[0].alarm_text = "<script>";
  s.effect[1].type = kEffectEndis;
  s.effect[1].on_id = 5;
  s.effect[1].off_id = 1;
  s.OnTimer = EventTimer{kTimerTime, 0.5};
  Commit();
  std::string html;
  WriteEventsHtml(html);
  EXPECT_EQ(html.find("<b>&"), std::string::npos);
  EXPECT_NE(html.find("<H3>Event 3 (&lt;b&gt;&amp;&quot;x&quot;)</H3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<TD>" + std::string(24, ' ') + "&lt;script&gt;&nbsp;</TD>"), std::string::npos) << html;
  // The days are stored from Sunday but printed from Monday, so index 0 fills the seventh cell.
  EXPECT_NE(html.find("<TR><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD><TD>&nbsp;</TD>"
                      "<TD>X</TD></TR></TABLE>"),
            std::string::npos)
      << html;
  // 5 is 2 * 2 + 1 and enables event 2. 1 is 2 * 0 + 1, which names no event and is shown as no
  // action.
  EXPECT_NE(html.find("<TD>On= 2 ENA</TD><TD>Off=NO ACT</TD>"), std::string::npos);
  EXPECT_NE(html.find("<BR>Event enabled&nbsp; at Time 12:00:00.0 \n"), std::string::npos);
  // Searching backwards from position 0 can only match at the very start, so this checks how the
  // text begins.
  EXPECT_EQ(html.rfind("<H2>Events System</H2>\n", 0), 0u);
  EXPECT_EQ(html.substr(html.size() - 9), "<BR><BR>\n");
}

TEST_F(EventFileTest, SummaryRows) {
  Ev& s = MakeEvent(0, "rows");
  s.cause[0].Logic = kLogicAnd;
  s.cause[0].point = PortAddress{1, 2, QELVAR};
  s.cause[0].Scaler = "scripts\\a.qsa";
  s.effect[0].type = kEffectOutput;
  s.effect[0].point = PortAddress{4, 6, QELVAR};
  s.effect[0].on_value = 9;
  s.effect[0].inc = 1;
  s.effect[1].type = kEffectSms;
  s.effect[1].serial = ::serial{3, "m", "hi"};
  s.effect[1].sms = ::sms{"c", "d"};
  Commit();
  std::string html;
  WriteEventHtml(*GetEvent(0), html);
  // The rows below contain this name, so a changed name stops the test here rather than in a long
  // HTML mismatch.
  ASSERT_EQ(PortTypeName(PortAddress{1, 2, QELVAR}), "QEL Variable");
  // The test sets no ranges or limits, so 0..4095, 0..5 and 2..3.5000 are the defaults of a reset
  // cause.
  EXPECT_NE(html.find("<TR><TD>1</TD><TD>2</TD><TD>QEL Variable&nbsp;</TD><TD>scripts\\a.qsa&nbsp;</TD>"
                      "<TD>0..4095</TD><TD>0..5</TD><TD>2..3.5000</TD><TD>AND&nbsp;</TD></TR>\n"),
            std::string::npos)
      << html;
  // The port index is printed counting from one, so 6 appears as 7.
  EXPECT_NE(html.find("<TR><TD>Output</TD><TD>4</TD><TD>7</TD><TD>QEL Variable&nbsp;</TD><TD>9</TD>"
                      "<TD>inc&nbsp;</TD></TR>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<TR><TD>SMS</TD><TD>COM</TD><TD>3</TD><TD>" + std::string(30, ' ') +
                      "hi&nbsp;</TD><TD>c&nbsp;</TD><TD>d&nbsp;</TD></TR>\n"),
            std::string::npos);
  // One of the eight causes is in use, which leaves seven. Cause rows end with the word Unused and
  // effect rows begin with it, so the two counts stay apart; two of the four effects are unused.
  EXPECT_EQ(CountOf(html, "<TD>Unused&nbsp;</TD></TR>"), 7);  // every cause row is written
  EXPECT_EQ(CountOf(html, "<TR><TD>Unused</TD>"), 2);
}

}  // namespace
