// An event's e-mail and SMS effects delivered for real: the mail reaches
// aiosmtpd on 127.0.0.1, the SMS reaches a scripted modem behind a
// pseudo-terminal.
#include "base/messaging/email.h"
#include "base/messaging/sms.h"
#include "event_fixture.h"
#include "nodes/serialcom.h"
#include "nodes/sms_sender.h"
#include "peers/mail_peers.h"

namespace {

// Starts the serial ports, the service centre table and the SMS sender on top of the event
// fixture.
class AlarmDeliveryTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    InitSerialPorts();
    SetDefaultSmscTable();
    InstallSmsSender();
  }
  // The mail and SMS workers are stopped before their hooks, settings and serial ports are taken
  // away, so neither is running while these change.
  void TearDown() override {
    StopEmail();
    StopSmsSender();
    SmsWorker() = SmsWorkerHooks{};
    SetEmailSettings(EmailSettingsRec{});
    CloseSerialPorts();
    EventTest::TearDown();
  }
};

TEST_F(AlarmDeliveryTest, AnEventsMailAndSmsReachTheirPeers) {
  const int port = FreePort();
  peers::SmtpPeer smtp(port, home.file("smtp.jsonl"));
  // The peer has to be listening before the event fires.
  ASSERT_TRUE(smtp.ready);
  // Modem number 8 is the port that the SMS effect names below.
  peers::FakeModem modem(home.os(), 8, R"({"echo": true})");
  ASSERT_TRUE(modem.ready);
  EmailSettingsRec settings;
  settings.SMTP = "127.0.0.1:" + std::to_string(port);
  settings.from = "qel@plant.example";
  SetEmailSettings(settings);

  Ev& s = MakeEvent(3, "Tank");
  VarCause(s.cause[0], 1);
  s.effect[0].type = kEffectEmail;
  s.effect[0].message.To_or_Phone = "operator@plant.example";
  s.effect[0].message.body = "Level high";
  s.effect[1].type = kEffectSms;
  s.effect[1].serial = ::serial{8, "Operator", "Tank level high"};
  s.effect[1].sms = ::sms{"O2 UK1", "+447700900123"};
  // Evaluated once at 0 and then at 1, so the second evaluation sees the cause become true.
  SetVar(1, 0);
  Commit();
  EvaluateAllEvents();
  SetVar(1, 1);
  EvaluateAllEvents();

  // Delivery does not finish within the evaluation, so the test waits for the peer's record.
  ASSERT_TRUE(peers::WaitUntil([&] { return smtp.Lines().size() == 1; })) << SystemLogText();
  const std::string data = peers::JsonField(smtp.Lines()[0], "data");
  const std::string head = DateTimeText(CurrentTime) + " Tank";  // the line break is one space in the subject
  EXPECT_NE(data.find("Subject: " + head + "  Alarm\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("Level high"), std::string::npos);
  EXPECT_NE(smtp.Lines()[0].find("\"to\": [\"operator@plant.example\"]"), std::string::npos);

  // The service centre number comes from the table entry "O2 UK1". \x1A ends the message text; the
  // literal is split after it because the A of the next AT would otherwise be read as part of the
  // hex escape.
  const std::string expected =
      "AT+CNMI=0,0,0,0,0\rAT+CSMP=17,169,0,0\rAT+CMGF=1\rAT+CSCA=\"+447802092035\"\r"
      "AT+CMGS=\"+447700900123\"\rTank level high\x1A"
      "AT+CFUN=1\r";
  // Waits for enough bytes and then compares exactly, so surplus commands that have arrived fail
  // too.
  ASSERT_TRUE(peers::WaitUntil([&] { return modem.Received().size() >= expected.size(); })) << SystemLogText();
  EXPECT_EQ(modem.Received(), expected);
  const std::string log = SystemLogText();
  EXPECT_NE(log.find("Event (3) \"Tank\" Email sent to operator@plant.example"), std::string::npos) << log;
  EXPECT_NE(log.find("Event (3) \"Tank\" SMS sent to Operator"), std::string::npos);
  // The confirmation names the number, while the event's own line names the recipient. It may come
  // later, so it gets its own wait.
  EXPECT_TRUE(peers::WaitUntil(
      [&] { return SystemLogText().find("SMS: message sent to +447700900123") != std::string::npos; }));
}

}  // namespace
