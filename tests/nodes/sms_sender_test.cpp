// The SMS worker against a scripted GSM modem behind a socat pseudo-terminal.
#include "nodes/sms_sender.h"

#include "base/system/locks.h"
#include "base/config/options.h"
#include "base/messaging/sms.h"
#include "modbus_fixture.h"
#include "peers/mail_peers.h"

namespace {

using peers::FakeModem;
using peers::WaitUntil;

constexpr int kCom = 7;
const std::string kDest = "+447700900123";

// The bytes one message to dest costs when every command is answered.
std::string Dialogue(const std::string& dest, const std::string& text) {
  // The centre number is fixed, so this string fits only messages queued with the default centre
  // of Queue(). The text ends with 0x1A, and that escape stands in a literal of its own because a
  // following "A" would be read as another hex digit.
  return "AT+CNMI=0,0,0,0,0\rAT+CSMP=17,169,0,0\rAT+CMGF=1\rAT+CSCA=\"+447785016005\"\rAT+CMGS=\"" + dest + "\"\r" +
         text + "\x1A" + "AT+CFUN=1\r";
}

class SmsSenderTest : public ComTest {
 protected:
  // The time scale goes back to 1.0 and both queues are emptied, so nothing set or left by an
  // earlier test affects the worker.
  void SetUp() override {
    ComTest::SetUp();
    Options.DebugLog = false;
    SetDefaultSmscTable();
    ClearSmsQueue();
    ClearAlarmQueue();
    InstallSmsSender();
    SetSmsTimeScale(1.0);
  }
  // The worker is stopped before its hooks and queues are reset, so it cannot be using them while
  // they change. The base fixture goes last.
  void TearDown() override {
    StopSmsSender();
    SmsWorker() = SmsWorkerHooks{};
    SetSmsTimeScale(1.0);
    ClearSmsQueue();
    ClearAlarmQueue();
    SetDefaultSmscTable();
    ComTest::TearDown();
  }
  static bool Queue(const std::string& dests, const std::string& text, const std::string& centre = "Vodafone UK") {
    return QueueSms(::serial{kCom, "Operator", text}, ::sms{centre, dests});
  }
  // Waits for the worker to have taken every request and finished it.
  bool Settled(int lines, const std::string& what, int timeoutMs = 15000) {
    // Polls the system log until the text has appeared at least the given number of times. Counts
    // add up over the whole log, so a test that loops must delete the file between rounds.
    return WaitUntil([&] { return CountOf(SystemLogText(), what) >= lines; }, timeoutMs);
  }
};

TEST_F(SmsSenderTest, EachDestinationGetsTheWholeDialogueOnce) {
  // With or without echo from the modem, the bytes sent must be the same: an echoed command must
  // not pass for an answer.
  const struct { const char* script; } modems[] = {{R"({"echo": true})"}, {R"({"echo": false})"}};
  for (const auto& m : modems) {
    FakeModem modem(home.os(), kCom, m.script);
    ASSERT_TRUE(modem.ready);
    // One request carries two numbers parted by a semicolon, and each gets a complete dialogue of
    // its own.
    ASSERT_TRUE(Queue(kDest + ";+447700900124", "Tank 3 high"));
    ASSERT_TRUE(Settled(1, "SMS: message sent to +447700900124")) << SystemLogText();
    // Both numbers have the same length, so twice one dialogue is the full size. The wait is
    // needed because the log line alone does not show that the closing AT+CFUN has reached the
    // modem.
    ASSERT_TRUE(WaitUntil([&] { return modem.Received().size() >= 2 * Dialogue(kDest, "Tank 3 high").size(); }));
    EXPECT_EQ(modem.Received(), Dialogue(kDest, "Tank 3 high") + Dialogue("+447700900124", "Tank 3 high")) << m.script;
    const std::string log = SystemLogText();
    EXPECT_NE(log.find("SMS:  SVC:Vodafone UK DST:" + kDest + ";+447700900124 MSG: Tank 3 high"), std::string::npos);
    EXPECT_EQ(CountOf(log, "SMS: message sent to " + kDest), 1);
    EXPECT_EQ(log.find("Modem"), std::string::npos) << log;
    // The worker must let go of the port before the ports are closed and set up again for the next
    // modem. Deleting the log makes the next round's counts start from zero.
    StopSmsSender();
    CloseSerialPorts();
    InitSerialPorts();
    DeleteFileForced(SystemLogFile());
  }
}

TEST_F(SmsSenderTest, ErrorsSilenceAndMissingPromptsAreTriedAsTheyShouldBe) {
  // One passing error costs a second try and the message still goes out; an error that keeps
  // coming ends after three tries. A missing text prompt alone does not fail the message: the text
  // is sent after the wait, on the first try.
  const struct {
    const char* script;
    // Factors below 1 shorten the worker's waits, which keeps the rows that run into timeouts
    // quick.
    double scale;
    // AT+CNMI opens each try, so counting it counts the tries.
    int tries;  // AT+CNMI sent
    bool sent;
    const char* line;
    // The silent modem gives four timeouts: one for the first command of each of three tries, and
    // one for the AT+CFUN that is sent even after failure.
    int lines;
  } cases[] = {
      {R"({"errors": {"AT+CSCA": 1}})", 1.0, 2, true, "SMS: < Modem error: ERROR\r\n", 1},
      {R"({"errors": {"AT+CMGF": 9}})", 0.3, 3, false, "SMS: < Modem error: ", 3},
      {R"({"cms_error": true})", 0.3, 3, false, "SMS: < Modem error: +CMS ERROR: 500\r\n", 3},
      {R"({"silent": true})", 0.3, 3, false, "SMS: < Modem response timeout", 4},
      {R"({"prompt": false})", 0.3, 1, true, "SMS: message sent", 1},
  };
  for (const auto& c : cases) {
    SetSmsTimeScale(c.scale);
    FakeModem modem(home.os(), kCom, c.script);
    ASSERT_TRUE(modem.ready);
    // A text holding "OK" on a line of its own is no answer.
    const std::string text = "level\rOK\r";
    ASSERT_TRUE(Queue(kDest, text));
    const std::string result =
        c.sent ? "SMS: message sent to " : "SMS: message to " + kDest + " not sent after 3 tries";
    ASSERT_TRUE(Settled(1, result)) << c.script << SystemLogText();
    ASSERT_TRUE(WaitUntil([&] { return modem.Received().find("AT+CFUN=1\r") != std::string::npos; }));
    const std::string got = modem.Received();
    EXPECT_EQ(CountOf(got, "AT+CNMI=0,0,0,0,0\r"), c.tries) << c.script;
    EXPECT_EQ(CountOf(got, "AT+CFUN=1\r"), 1) << c.script;
    // The result is ignored on purpose, as the next line checks the exact count. The wait lets
    // late lines arrive, such as the timeout of the closing reset.
    WaitUntil([&] { return CountOf(SystemLogText(), c.line) >= c.lines; }, 3000);
    EXPECT_EQ(CountOf(SystemLogText(), c.line), c.lines) << c.script << SystemLogText();
    if (c.sent) {
      // Only the tail is compared, because a failed first try leaves its own commands in front of
      // the complete dialogue.
      EXPECT_EQ(got.substr(got.size() - Dialogue(kDest, text).size()), Dialogue(kDest, text));
    }
    StopSmsSender();
    CloseSerialPorts();
    InitSerialPorts();
    DeleteFileForced(SystemLogFile());
  }
}

TEST_F(SmsSenderTest, NumbersThatCouldCarryCommandsAreRefusedBeforeAnyByte) {
  FakeModem modem(home.os(), kCom, "{}");
  ASSERT_TRUE(modem.ready);
  {
    // The table is shared with the worker, so the entry is replaced under the list lock.
    ListLockGuard lock;
    SmscTable.entries[7] = smsc{"Rogue", "+44\"\rATD123;"};
  }
  // The first request has a quote and a carriage return in the destination, the second has them in
  // the centre number, and the third merely lacks the leading plus.
  ASSERT_TRUE(Queue("+4477\"\rATD999;", "x"));
  ASSERT_TRUE(Queue(kDest, "x", "Rogue"));
  ASSERT_TRUE(Queue("07700900123", "x"));
  // Requests are taken in order, so the refusal of the last one shows that the two before it are
  // finished too.
  ASSERT_TRUE(Settled(1, "SMS: Destination number 07700900123 refused")) << SystemLogText();
  const std::string log = SystemLogText();
  // The carriage return shows as a space in the log. The semicolon is gone here because it parts
  // destinations, while the centre number below keeps its own.
  EXPECT_NE(log.find("SMS: Destination number +4477\" ATD999 refused: \"+\" and digits only"), std::string::npos);
  EXPECT_NE(log.find("SMS: Service centre number +44\" ATD123; refused"), std::string::npos);
  // Gives any stray byte time to arrive before the modem is found to have received nothing.
  peers::SleepMs(100);
  EXPECT_EQ(modem.Received(), "");
}

TEST_F(SmsSenderTest, ControlCharactersLeaveTheTextAndTheBalanceIsWatched) {
  // The last row has bytes that are not ASCII between the minus sign and the digits. If the sign
  // were lost there, the balance would read as 4.50 and raise no alarm, as in the second row.
  const struct {
    const char* balance;
    bool alarm;
  } cases[] = {{"0.00", true},
               {"4.50", false},
               {"-1.20", true},
               {"-\xC2\xA3"
                "4.50",
                true}};
  for (const auto& c : cases) {
    FakeModem modem(home.os(), kCom, std::string(R"({"balance": ")") + c.balance + "\"}");
    ASSERT_TRUE(modem.ready);
    ASSERT_TRUE(Queue(kDest,
                      "stop\x1A"
                      "ATD1;\x1B!"));
    ASSERT_TRUE(Settled(1, "SMS: message sent to ")) << SystemLogText();
    ASSERT_TRUE(WaitUntil([&] { return modem.Received().find("AT+CFUN=1\r") != std::string::npos; }));
    // Only the two control characters are dropped. What followed them stays as plain text, and the
    // single 0x1A left is the one that ends the message.
    EXPECT_EQ(modem.Received(), Dialogue(kDest, "stopATD1;!"));
    EXPECT_EQ(AlarmQueueLength(), c.alarm ? 1 : 0) << c.balance;
    ClearAlarmQueue();
    StopSmsSender();
    CloseSerialPorts();
    InitSerialPorts();
    DeleteFileForced(SystemLogFile());
  }
}

TEST_F(SmsSenderTest, TheBalanceAlarmNamesTheCentreAndThePort) {
  FakeModem modem(home.os(), kCom, R"({"balance": "0.25"})");
  ASSERT_TRUE(modem.ready);
  {
    ListLockGuard lock;
    // The limit is raised to 1.0 so that the modem's 0.25 falls below it.
    SmscTable.LowBalanceThreshold = 1.0;
  }
  // Static, so that the lambda can write to it without capturing anything.
  static std::string shown;
  shown.clear();
  AlarmPopups().show = [](const std::string& t, AlarmAnswerRef, const std::string&) { shown = t; };
  ASSERT_TRUE(Queue(kDest, "hello"));
  ASSERT_TRUE(Settled(1, "SMS: message sent to ")) << SystemLogText();
  ASSERT_TRUE(WaitUntil([] { return AlarmQueueLength() == 1; }));
  ShowNextAlarmPopup();
  // The hook is cleared before the check, so no later test calls this lambda.
  AlarmPopups().show = nullptr;
  EXPECT_EQ(shown, "Account balance\nfor Vodafone UK modem on COM7\nis only 0.25");
}

TEST_F(SmsSenderTest, StopEndsEveryWaitAtOnceAndSkipsTheReset) {
  FakeModem modem(home.os(), kCom, R"({"silent": true})");
  ASSERT_TRUE(modem.ready);
  ASSERT_TRUE(Queue(kDest + ";+447700900124", "x"));
  // Once the first command has arrived, the worker is waiting for an answer that never comes,
  // which is the state the stop has to break.
  ASSERT_TRUE(WaitUntil([&] { return !modem.Received().empty(); }));
  EXPECT_TRUE(SmsSenderRunning());
  const int64_t start = peers::NowMs();
  StopSmsSender();
  EXPECT_LT(peers::NowMs() - start, 500);
  EXPECT_FALSE(SmsSenderRunning());
  EXPECT_EQ(SerialPortReferences(kCom), 0);  // released before the stop returned
  peers::SleepMs(100);
  // Just the first command was sent: no further try, no second destination and no AT+CFUN.
  EXPECT_EQ(modem.Received(), "AT+CNMI=0,0,0,0,0\r");
  // The next request starts a new worker.
  ASSERT_TRUE(Queue(kDest, "y"));
  EXPECT_TRUE(SmsSenderRunning());
}

TEST_F(SmsSenderTest, TenQueuedRequestsAreEachSentOnceAndABlankCentreIsSkipped) {
  SetSmsTimeScale(0.3);
  FakeModem modem(home.os(), kCom, "{}");
  ASSERT_TRUE(modem.ready);
  {
    ListLockGuard lock;
    SmscTable.entries[7] = smsc{"Blank", ""};
  }
  // The request with the blank centre goes in first, so the others also show that a skipped
  // request does not hold up the queue.
  ASSERT_TRUE(Queue(kDest, "m0", "Blank"));
  for (int i = 1; i < kSmsQueueSlots; ++i) ASSERT_TRUE(Queue(kDest, "m" + std::to_string(i)));
  ASSERT_TRUE(Settled(kSmsQueueSlots - 1, "SMS: message sent to ", 30000)) << SystemLogText();
  ASSERT_TRUE(WaitUntil([&] { return CountOf(modem.Received(), "AT+CFUN=1\r") == kSmsQueueSlots - 1; }));
  const std::string got = modem.Received();
  EXPECT_EQ(CountOf(got, "AT+CMGS="), kSmsQueueSlots - 1);
  // The carriage return before and the 0x1A after pin down the whole text, so one message cannot
  // be counted as part of another.
  for (int i = 1; i < kSmsQueueSlots; ++i) EXPECT_EQ(CountOf(got, "\rm" + std::to_string(i) + "\x1A"), 1) << i;
  EXPECT_EQ(CountOf(got, "m0"), 0);
  EXPECT_EQ(CountOf(SystemLogText(), "SMS: Service name: Blank not found"), 1);
}

TEST_F(SmsSenderTest, AFullQueueSaysSo) {
  // With empty hooks the requests stay where they are, so exactly kSmsQueueSlots fit and the next
  // one is refused and logged under the recipient's name.
  SmsWorker() = SmsWorkerHooks{};  // nobody takes the requests
  for (int i = 0; i < kSmsQueueSlots; ++i) EXPECT_TRUE(Queue(kDest, "m"));
  EXPECT_FALSE(Queue(kDest, "m"));
  EXPECT_EQ(CountOf(SystemLogText(), "SMS: queue full, message to Operator dropped"), 1);
}

}  // namespace
