// What each effect kind does: ports written, items queued with their own
// copies, pop-ups, scripts, serial bytes and log lines.
#include <vector>

#include "event_fixture.h"
#include "nodes/serialcom.h"
#include "peers/peers.h"

namespace {

// Fires effects and then looks at what they leave behind in ports, queues, hooks and the system
// log. EffectEvent stores event 2 with its cause on variable 1; On and Off write that variable and
// evaluate all events, so the effect fires on the change of state. Other tests set the state
// themselves and call FireEffect, or call Fire on an effect that belongs to no event. Recorder
// functions take the place of the alarm windows and append to globals that SetUp empties. Emails
// and QueuedAlarms drain their queues, so what they return is no longer there for a later check.
struct PopupCall {
  std::string text, sound;
};
std::vector<PopupCall> g_popups;
void RecordPopup(const std::string& text, const std::string& sound) { g_popups.push_back({text, sound}); }

std::vector<std::string> g_queued;
void RecordQueued(const std::string& text, AlarmAnswerRef, const std::string&) { g_queued.push_back(text); }

class EffectsTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    g_popups.clear();
    g_queued.clear();
  }
  void TearDown() override {
    AlarmPopups().show = nullptr;
    EventTest::TearDown();
  }
  // An event with one cause on variable 1 and the effect in slot 0; the test
  // drives it On and Off through variable 1.
  Ev& EffectEvent(const EVEFFECT& effect, const std::string& name = "Tank") {
    Ev& s = MakeEvent(2, name);
    VarCause(s.cause[0], 1);
    s.effect[0] = effect;
    // Must be 0 before the first evaluation. A loop that calls this again has left the variable at
    // 1; the new event would then start On and the next On() would bring no edge.
    SetVar(1, 0);
    Ev& ev = Commit();
    EvaluateAllEvents();  // forced first evaluation: Off
    return ev;
  }
  static void On() {
    SetVar(1, 1);
    EvaluateAllEvents();
  }
  static void Off() {
    SetVar(1, 0);
    EvaluateAllEvents();
  }
  // Texts of the queued alarms, in order.
  static std::vector<std::string> QueuedAlarms() {
    // The recorder receives each text as ShowNextAlarmPopup works through the queue, so no window
    // opens.
    AlarmPopups().show = RecordQueued;
    while (AlarmQueueLength() > 0) ShowNextAlarmPopup();
    AlarmPopups().show = nullptr;
    // The list is emptied only in SetUp, so a second call in the same test would return the
    // earlier texts too.
    return g_queued;
  }
  static std::vector<Email_Q_Item> Emails() {
    std::vector<Email_Q_Item> out;
    // The popped item belongs to the caller. It is copied, then deleted as the Email_Q_Item it is,
    // and a null pointer marks the end of the queue.
    while (QueueItem* item = QueuePop(EmailQueue)) {
      out.push_back(*static_cast<Email_Q_Item*>(item));
      delete static_cast<Email_Q_Item*>(item);
    }
    return out;
  }
};

TEST_F(EffectsTest, OutputSetsAndSteps) {
  // A step adds or subtracts the value on On and undoes it on Off: 10 + 5 = 15 and back to 10, or
  // 10 - 4 = 6 and back to 10. Without an Off action the 7 written by On stays.
  const struct {
    uint8_t inc, dec, offEnabled;
    int32_t start, onValue, offValue;
    int32_t afterOn, afterOff;
  } cases[] = {
      {0, 0, 1, 3, 7, 2, 7, 2},     // set
      {1, 0, 1, 10, 5, 5, 15, 10},  // inc: Off reverses the step
      {0, 1, 1, 10, 4, 4, 6, 10},   // dec
      {0, 0, 0, 3, 7, 2, 7, 7},     // no Off action
  };
  for (const auto& k : cases) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = Var(20);
    e.inc = k.inc;
    e.dec = k.dec;
    e.off_enabled = k.offEnabled;
    e.on_value = k.onValue;
    e.off_value = k.offValue;
    EffectEvent(e);  // its forced first evaluation is an Off edge
    // Set only now because that edge has already acted on the variable: in the second row it would
    // take 5 from a start of 10, and On would then end at 10 instead of 15.
    SetVar(20, k.start);
    On();
    EXPECT_EQ(GetQelVariable(20), k.afterOn) << int(k.inc) << int(k.dec);
    Off();
    EXPECT_EQ(GetQelVariable(20), k.afterOff) << int(k.inc) << int(k.dec);
  }
  const std::string log = SystemLogText();
  // The log gives the value reached, 15, not the step of 5. On writes "output" and Off writes
  // "Output", so the two searches cannot match each other's lines.
  EXPECT_NE(log.find("Event (2) \"Tank\" Control output (node  0 port 20 type QEL Variable) to 15"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Event (2) \"Tank\" Control Output (node  0 port 20 type QEL Variable) to 10"), std::string::npos);
}

TEST_F(EffectsTest, OutputReachesTheNode) {
  LiveNode(4);
  EVEFFECT e;
  e.type = kEffectOutput;
  e.point = PortAddress{4, 3, ANALOGUE_OUT};
  e.on_value = 1234;
  EffectEvent(e);
  On();
  EXPECT_EQ(ReadPort(e.point, false), 1234);
  // Exactly one, although the first evaluation was an Off edge: with off_enabled left at its
  // default that edge queued nothing.
  EXPECT_EQ(TotalQueueLength(4), 1);  // the write is queued to the node
}

TEST_F(EffectsTest, StepFromNoValueWritesNothing) {
  COMMS* n = LiveNode(4);
  const PortAddress state{4, 1, STATE};
  EVEFFECT e;
  e.type = kEffectOutput;
  e.point = state;
  e.inc = 1;
  e.on_value = 5;
  EffectEvent(e);
  On();  // never received a value
  EXPECT_EQ(ReadPort(state, false), NO_VALUE);
  EXPECT_EQ(TotalQueueLength(4), 0);
  // Needed to make the next On() an edge; it adds no log line of its own, as the count of two
  // below shows.
  Off();
  StorePort(state, 100, true);
  n->aliveCountdown = 0;  // stale
  On();
  // A stale reading carries STALE_FLAG beside the value, so the flag is masked off before
  // comparing. The result is still 100, not 105.
  EXPECT_EQ(ReadPort(state, false) & ~STALE_FLAG, 100);
  EXPECT_EQ(TotalQueueLength(4), 0);
  EXPECT_EQ(CountOf(SystemLogText(),
                    "Event (2) \"Tank\" Control output (node  4 port  1 type Node counter/State) not changed: no "
                    "current value to step from"),
            2)
      << SystemLogText();
}

TEST_F(EffectsTest, EmailIsQueuedWithItsOwnCopies) {
  // The clock is fixed because the date and time become part of the subject and body.
  SetTime(2024, 5, 15, 9, 30, 5);
  EVEFFECT e;
  e.type = kEffectEmail;
  e.message.To_or_Phone = "a@x.org;b@x.org";
  e.message.From_or_SMSC = "qel@x.org";
  e.message.body = "Level high";
  EffectEvent(e, "Tank");
  On();
  RemoveEvent(2);  // the queued mail does not depend on the event
  const auto mails = Emails();
  ASSERT_EQ(mails.size(), 2u);
  // The head is the time, a line break and the event name. Without a subject of its own, the mail
  // uses the head followed by "  Alarm".
  const std::string head = "15/05/2024 09:30:05.0 \nTank";
  EXPECT_EQ(mails[0].to, "a@x.org");
  EXPECT_EQ(mails[1].to, "b@x.org");
  EXPECT_EQ(mails[0].from, "qel@x.org");
  EXPECT_EQ(mails[0].subject, head + "  Alarm");
  EXPECT_EQ(mails[0].body, head + "\r\n\r\nLevel high");
  // One log line carries the whole recipient list, though each address got its own mail.
  EXPECT_NE(SystemLogText().find("Event (2) \"Tank\" Email sent to a@x.org;b@x.org"), std::string::npos);

  // With a subject the head goes into the body only.
  e.message.subject = "Check";
  EffectEvent(e, "Tank");
  On();
  const auto more = Emails();
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].subject, "Check");
  EXPECT_EQ(more[0].body, head + "\r\n\r\nLevel high");
}

TEST_F(EffectsTest, QueueEmailFillsTheBlanks) {
  EmailSettingsRec settings = GetEmailSettings();
  settings.from = "default@x.org";
  SetEmailSettings(settings);
  // Empty entries between or after semicolons are skipped, so only a and b are queued. The result
  // is the number of mails.
  EXPECT_EQ(QueueEmail("a;;b;", "", "", ""), 2);
  const auto mails = Emails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].to, "b");
  EXPECT_EQ(mails[0].from, "default@x.org");
  EXPECT_EQ(mails[0].subject, "QEL");
  EXPECT_EQ(mails[0].body, "QEL");
  EXPECT_EQ(QueueEmail("", "f", "s", "b"), 0);
  // The settings outlive the event and the queue, so the sender is put back to its default for
  // later tests.
  SetEmailSettings(EmailSettingsRec{});
}

TEST_F(EffectsTest, SmsIsQueuedWithItsOwnCopies) {
  EVEFFECT e;
  e.type = kEffectSms;
  e.serial = ::serial{7, "Modem", "Pump failed"};
  e.sms = ::sms{"O2 UK1", "+447700900001;+447700900002"};
  Ev& ev = EffectEvent(e);
  On();
  ev.effect[0].serial.msg = "changed";  // the event changes after queueing
  RemoveEvent(2);
  SmsRequest r;
  ASSERT_TRUE(TakeSmsRequest(r));
  EXPECT_EQ(r.serial.COM, 7);
  EXPECT_EQ(r.serial.name, "Modem");
  EXPECT_EQ(r.serial.msg, "Pump failed");
  EXPECT_EQ(r.sms.SMSC, "O2 UK1");
  EXPECT_EQ(r.sms.Dest, "+447700900001;+447700900002");
  // Two numbers still make one request, with the list kept whole; e-mail instead queues one item
  // per address.
  EXPECT_FALSE(TakeSmsRequest(r));
  EXPECT_NE(SystemLogText().find("Event (2) \"Tank\" SMS sent to Modem"), std::string::npos);
}

TEST_F(EffectsTest, SmsQueueHoldsTen) {
  // The last two calls are refused and push nothing out: "0" is still the first request taken
  // below.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(QueueSms(::serial{1, std::to_string(i), "m"}, ::sms{"c", "d"}), i < 10);
  EXPECT_EQ(SmsQueueLength(), 10);
  SmsRequest r;
  ASSERT_TRUE(TakeSmsRequest(r));
  EXPECT_EQ(r.serial.name, "0");
  // Index 0 is the oldest request still waiting, and peeking leaves it there: the length stays at
  // 9.
  ASSERT_TRUE(PeekSmsRequest(0, r));
  EXPECT_EQ(r.serial.name, "1");
  EXPECT_EQ(SmsQueueLength(), 9);
}

TEST_F(EffectsTest, AlarmGoesThroughTheQueueOrThePopup) {
  EVEFFECT e;
  e.type = kEffectAlarm;
  e.alarm_text = "Too hot";
  e.sound_file = "media\\sounds\\siren.wav";
  EffectEvent(e, "Boiler");
  On();
  EXPECT_EQ(QueuedAlarms(), std::vector<std::string>{"Boiler\n\nToo hot"});
  EXPECT_NE(SystemLogText().find("Event (2) \"Boiler\" Alarm Too hot"), std::string::npos);

  // With this hook set the alarm goes straight to it, sound file included, and the queue stays
  // empty. Off then On gives one pop-up, so the Off edge raises none.
  AlarmEffects().popup = RecordPopup;
  Off();
  On();
  ASSERT_EQ(g_popups.size(), 1u);
  EXPECT_EQ(g_popups[0].text, "Boiler\n\nToo hot");
  EXPECT_EQ(g_popups[0].sound, "media\\sounds\\siren.wav");
  EXPECT_EQ(AlarmQueueLength(), 0);
}

TEST_F(EffectsTest, ScriptStartsOnlyForAnExistingScriptFile) {
  std::vector<std::string> started;
  ConfigServices().runScript = [&started](const std::string& s) { started.push_back(s); };
  home.write("scripts/pump.qcs", "exit(0);\n");
  home.write("scripts/notes.txt", "x\n");
  // Only the first file meets both conditions: the second exists but is no .qcs script, and the
  // third has the right ending but does not exist.
  const char* files[] = {"scripts\\pump.qcs", "scripts\\notes.txt", "scripts\\gone.qcs"};
  for (const char* f : files) {
    EVEFFECT e;
    e.type = kEffectScript;
    e.script_file = f;
    EffectEvent(e);
    On();
  }
  EXPECT_EQ(started, std::vector<std::string>{"scripts\\pump.qcs"});
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Script scripts\\pump.qcs started"), 1);
  EXPECT_EQ(CountOf(log, "notes.txt"), 0);
}

TEST_F(EffectsTest, EnDisIds) {
  // The constructor enters the event in the table under its index, which is how GetEvent finds it
  // below.
  Ev& target = *new Ev(0);
  target.name = "target";
  target.enabled = 1;
  Ev& last = *new Ev(499);
  last.name = "last";
  last.run_enable = 0;
  // An id is 2 * (index + 1) to disable and one more to enable, so index 499 is enabled by 2 * 500
  // + 1 = 1001, and 1 names no event. The rows run in order on the same events: the second finds
  // the first one's work already done.
  const struct {
    uint16_t id;
    int index, runEnable, result;
  } cases[] = {
      {2, 0, 0, 1},       // disable event index 0
      {2, 0, 0, 0},       // already disabled: nothing
      {3, 0, 1, 1},       // enable it
      {1, 0, 1, 0},       // no action
      {1001, 499, 1, 0},  // enable index 499: its own enable flag is clear, no new pass
      {4001, -1, 0, 0},   // no such event
  };
  Ev firing(-1);
  firing.name = "f";
  firing.state = 1;
  firing.effect[0].type = kEffectEndis;
  for (const auto& k : cases) {
    firing.effect[0].on_id = k.id;
    EXPECT_EQ(firing.FireEffect(0), k.result) << k.id;
    if (k.index >= 0) {
      EXPECT_EQ(GetEvent(k.index)->run_enable, k.runEnable) << k.id;
    }
  }
  // The Off edge uses off_id; 0 does nothing.
  firing.state = 0;
  // This id would disable the target, so the flag staying at 1 shows that on_id is not read while
  // the state is 0.
  firing.effect[0].on_id = 2;
  firing.effect[0].off_id = 0;
  EXPECT_EQ(firing.FireEffect(0), 0);
  EXPECT_EQ(target.run_enable, 1);
  firing.effect[0].off_id = 2;
  EXPECT_EQ(firing.FireEffect(0), 1);
  EXPECT_EQ(target.run_enable, 0);
  const std::string log = SystemLogText();
  // The two are the first row and the last Off edge; disabling an event already disabled logs
  // nothing. Event 499 is logged although its call returned 0.
  EXPECT_EQ(CountOf(log, "\"f\" Event 0 Disabled"), 2);
  EXPECT_EQ(CountOf(log, "\"f\" Event 0 Enabled"), 1);
  EXPECT_EQ(CountOf(log, "\"f\" Event 499 Enabled"), 1);
}

TEST_F(EffectsTest, SerialSendsTheHexPairs) {
  peers::PtyPair pty(home.os(), 5);
  if (!pty.ready) GTEST_SKIP() << "socat missing";
  peers::SerialPeer peer(pty.theirs);
  ASSERT_GE(peer.fd, 0);
  // Hex pairs are sent until a 00 pair, so 41420043 sends only AB and 0041 sends nothing. A single
  // digit after a full pair is taken as the high half, making 414 the bytes 41 and 40, but a lone
  // digit sends nothing.
  const struct {
    const char* hex;
    const char* bytes;
  } cases[] = {{"41420043", "AB"}, {"414", "A@"}, {"4a6B", "Jk"}, {"4", ""}, {"0041", ""}};
  for (const auto& k : cases) {
    EVEFFECT e;
    e.type = kEffectSerial;
    e.serial = ::serial{5, "Lamp", k.hex};
    EffectEvent(e);
    On();
    const std::string expected = k.bytes;
    if (!expected.empty()) {
      EXPECT_EQ(peer.Read(expected.size()), expected) << k.hex;
    }
  }
  // Rows that expect no bytes skip their read, so anything they sent by mistake would turn up
  // here.
  EXPECT_EQ(peer.Read(1, 200), "");  // nothing else came
  // The log shows the whole hex text, including the part after 00 that was not sent.
  EXPECT_NE(SystemLogText().find("Event (2) \"Tank\" Serial Msg sent: 41420043"), std::string::npos);
}

TEST_F(EffectsTest, FieldhubOnlyKindsDoNothing) {
  // Needs the kinds from Photo to LogRst to be consecutive. The point is a real variable, so a
  // stray write would show in the check after the loop.
  for (uint8_t kind = kEffectPhoto; kind <= kEffectLogRst; ++kind) {
    Ev ev(-1);
    ev.state = 1;
    ev.effect[0].type = kind;
    ev.effect[0].point = Var(30);
    EXPECT_EQ(ev.FireEffect(0), 0);
  }
  EXPECT_EQ(GetQelVariable(30), 0);
  EXPECT_EQ(AlarmQueueLength(), 0);
}

// ---- the instrument variant ----

TEST_F(EffectsTest, InstrumentAlarmEffects) {
  EVEFFECT out;
  out.type = kEffectOutput;
  out.point = Var(40);
  out.on_value = 3;
  out.inc = 1;
  SetVar(40, 10);
  // Fire has no event and no edge to wait for: it acts as On at once, and 10 + 3 gives 13.
  out.Fire();
  EXPECT_EQ(GetQelVariable(40), 13);

  EVEFFECT mail;
  mail.type = kEffectEmail;
  mail.message.To_or_Phone = "ops@x.org";
  mail.message.body = "Hot";
  SetTime(2024, 5, 15, 9, 30, 5);
  mail.Fire();
  const auto mails = Emails();
  ASSERT_EQ(mails.size(), 1u);
  // With no event there is no name or line break after the time. The body loses its head
  // altogether and starts with the blank line.
  EXPECT_EQ(mails[0].subject, "15/05/2024 09:30:05.0   Alarm");
  EXPECT_EQ(mails[0].body, "\r\n\r\nHot");

  EVEFFECT alarm;
  alarm.type = kEffectAlarm;
  alarm.alarm_text = "Level";
  alarm.Fire();
  EXPECT_EQ(QueuedAlarms(), std::vector<std::string>{"Level"});

  EVEFFECT sms;
  sms.type = kEffectSms;
  sms.serial = ::serial{2, "M", "txt"};
  sms.Fire();
  EXPECT_EQ(SmsQueueLength(), 1);

  Ev& target = *new Ev(3);
  target.enabled = 1;
  target.run_enable = 0;
  EVEFFECT endis;
  endis.type = kEffectEndis;
  // The enable id for index 3: 2 * (3 + 1) + 1 = 9, written here as 2 * 4 + 1.
  endis.on_id = 2 * 4 + 1;
  endis.Fire();
  EXPECT_EQ(target.run_enable, 1);

  const std::string log = SystemLogText();
  EXPECT_NE(log.find("Control output (node  0 port 40 type QEL Variable) to 13"), std::string::npos) << log;
  EXPECT_NE(log.find("Email sent to ops@x.org"), std::string::npos);
  EXPECT_NE(log.find("Alarm Level"), std::string::npos);
  EXPECT_NE(log.find("SMS sent to to M"), std::string::npos);
  EXPECT_NE(log.find("Event 3 Enabled"), std::string::npos);
  EXPECT_EQ(log.find("Event ("), std::string::npos);  // straight to the log, not as an event
}

TEST_F(EffectsTest, InstrumentSerialLogLine) {
  EVEFFECT e;
  e.type = kEffectSerial;
  e.serial = ::serial{42, "x", "4142"};
  e.Fire();  // COM42 does not exist: the line is logged all the same
  // The line names the port by its number, 42, while the SMS line above uses the serial record's
  // name.
  EXPECT_NE(SystemLogText().find("Serial Action \"4142\" sent to to 42"), std::string::npos);
}

}  // namespace
