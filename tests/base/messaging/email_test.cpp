// The e-mail sender against aiosmtpd and a web mail stub on 127.0.0.1.
#include "base/messaging/email.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "peers/mail_peers.h"
#include "support/test_support.h"

namespace {

using peers::JsonField;
using peers::SmtpPeer;
using peers::WaitUntil;

// Gives a test a free port, an empty queue, short waits and a record file in which the peer writes
// one JSON object per line. Nothing listens on the port until the test starts a peer, so mail can
// be queued against an absent server. Queueing a mail is enough to set the sender going.
class EmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
    // Stopping puts the mail in hand back into the queue, so the queue is cleared after the stop
    // and not before. TearDown keeps the same order.
    StopEmail();
    ClearEmailQueue();
    SetEmailTimings(Fast());
    port = FreePort();
    record = home.file("smtp.jsonl");
  }
  void TearDown() override {
    StopEmail();
    ClearEmailQueue();
    SetEmailSettings(EmailSettingsRec{});
    SetEmailTimings(EmailTimings{});
    SetEmailCaFile("");
  }
  // Also serves as a click on Apply: giving the same settings again ends a running back-off. The
  // user name is filled in even when no login is asked for.
  void UseSmtp(bool authenticate = false, const std::string& password = "") {
    EmailSettingsRec s;
    s.SMTP = "127.0.0.1:" + std::to_string(port);
    s.from = "qel@plant.example";
    s.authenticate = authenticate;
    s.username = "alice";
    s.password = password;
    SetEmailSettings(s);
  }
  static std::string Log() { return ReadWholeFile(SystemLogFile()); }
  // Back-off after a failed connect runs 100, 200, 400, 400 ms; a recipient refused for now is
  // tried again after 50 to 100 ms. Tests that need a wait to outlast them raise these values.
  static EmailTimings Fast() {
    EmailTimings t;
    t.connectMs = 3000;
    t.messageMs = 8000;
    t.backoffFirstMs = 100;
    t.backoffMaxMs = 400;
    t.refusedFirstMs = 50;
    t.refusedMaxMs = 100;
    t.noSlotMs = 50;
    t.webRetryMs = 100;
    return t;
  }

  TempHome home;
  int port = 0;
  std::string record;
};

struct TextCase {
  const char* in;
  const char* out;
};

TEST(EmailTexts, HeadersCannotBeInjectedAndNonAsciiIsEncoded) {
  // Each run of line ends is one space: no header line is started, no words run together.
  const TextCase headers[] = {{"Alarm\r\nBcc: x@y\n", "Alarm Bcc: x@y "},
                              {"subject\r\n\r\nBcc", "subject Bcc"},
                              {"a\rb\nc", "a b c"},
                              {"plain", "plain"}};
  for (const auto& c : headers) EXPECT_EQ(HeaderSafe(c.in), c.out) << c.in;
  EXPECT_EQ(EncodeHeaderText("Tank 3 high"), "Tank 3 high");
  EXPECT_EQ(EncodeHeaderText("Temp\xC3\xA9rature"), "=?UTF-8?B?VGVtcMOpcmF0dXJl?=");
  EXPECT_EQ(EncodeHeaderText("caf\xE9"), "=?UTF-8?B?Y2Fmw6k=?=");  // Latin-1 read as such
  // Long texts fold into several words, never cutting a character.
  std::string longText;
  // 60 bytes make 80 base64 characters, and with the 12 of "=?UTF-8?B?" and "?=" that is 92, past
  // the 76 allowed on a line, so the text has to fold.
  for (int i = 0; i < 30; ++i) longText += "\xC3\xA9";
  const std::string folded = EncodeHeaderText(longText);
  EXPECT_NE(folded.find("?=\r\n =?UTF-8?B?"), std::string::npos);
  // Walks the folded lines; a = b + 2 steps over the line end. The last line has none, so b
  // becomes the size and the next a ends the loop.
  for (size_t a = 0, b; a < folded.size(); a = b + 2) {
    b = folded.find("\r\n", a);
    if (b == std::string::npos) b = folded.size();
    EXPECT_LE(b - a, 76u);
  }

  const TextCase addresses[] = {
      {"bob@x.org", "bob@x.org"}, {" Bob <bob@x.org> ", "bob@x.org"}, {"bob@x.org\r\nDATA", "bob@x.orgDATA"}, {"", ""}};
  for (const auto& c : addresses) EXPECT_EQ(EnvelopeAddress(c.in), c.out) << c.in;

  Email_Q_Item item;
  item.to = "bob@x.org";
  item.from = "qel@x.org";
  item.subject = "S";
  // One body with all three kinds of line end. They all leave as CR LF, and the missing one at the
  // end is added.
  item.body = "one\ntwo\r\nthree\rfour";
  const std::string m = BuildEmailMessage(item, "Wed, 16 Dec 2026 04:00:00 +0000");
  EXPECT_NE(m.find("\r\n\r\none\r\ntwo\r\nthree\r\nfour\r\n"), std::string::npos) << m;
  EXPECT_NE(m.find(std::string("X-Mailer: ") + AgentText + "\r\n"), std::string::npos);
  EXPECT_NE(m.find("Content-Transfer-Encoding: 7bit"), std::string::npos);
  // Mail allows at most 998 characters on a line, so a single line of 1200 cannot go as 7bit and
  // is encoded to be broken up.
  item.body = std::string(1200, 'a');
  EXPECT_NE(BuildEmailMessage(item, "d").find("quoted-printable"), std::string::npos);

  // The & and = inside a value have to arrive as %26 and %3D, or the service would read a second
  // "to" parameter out of the address.
  item.to = "a&to=evil@x.org";
  item.body = "level=5&x";
  // The blank and the slash at the end of the site are trimmed, so the path is joined with a
  // single slash. An empty site gives an empty address, not a relative one.
  EXPECT_EQ(WebMailUrl("http://127.0.0.1:9/ ", item),
            "http://127.0.0.1:9/qel/mail.php?to=a%26to%3Devil%40x.org&from=qel%40x.org&subject=S&body=level%3D5%26x");
  EXPECT_EQ(WebMailUrl("", item), "");
}

TEST(EmailTexts, TheDateHeaderForm) {
  const char* zone = std::getenv("TZ");
  // Copied because setenv may overwrite the text zone points to. After that zone serves just to
  // tell an unset TZ from an empty one, which are restored differently.
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(RfcDate(1797417823), "Wed, 16 Dec 2026 10:43:43 +0000");
  if (zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(EmailTest, OneConnectionCarriesEveryQueuedItem) {
  SmtpPeer peer(port, record);
  ASSERT_TRUE(peer.ready);
  UseSmtp();
  // The list is split at the semicolons into one mail per recipient, and the result is the number
  // queued. The empty sender is replaced by the one in the settings, as the "from" check shows.
  EXPECT_EQ(QueueEmail("a@x.org;b@x.org;c@x.org", "", "Level\r\nBcc: evil@x.org", "Tank\n3"), 3);
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 3; })) << Log();
  // A wait of its own, since the peer records a message before it answers and the sender counts
  // the mail until then.
  EXPECT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }));
  const std::vector<std::string> lines = peer.Lines();
  const char* const to[] = {"a@x.org", "b@x.org", "c@x.org"};
  for (int i = 0; i < 3; ++i) {
    const std::string data = JsonField(lines[i], "data");
    EXPECT_NE(lines[i].find(std::string("\"to\": [\"") + to[i] + "\"]"), std::string::npos) << lines[i];
    EXPECT_EQ(JsonField(lines[i], "from"), "qel@plant.example");
    EXPECT_NE(data.find("Subject: Level Bcc: evil@x.org\r\n"), std::string::npos) << data;
    EXPECT_EQ(data.find("\nBcc:"), std::string::npos);
    EXPECT_NE(data.find("Tank\r\n3"), std::string::npos);
    EXPECT_EQ(JsonField(lines[i], "peer"), JsonField(lines[0], "peer"));  // the same connection
    EXPECT_EQ(JsonField(lines[i], "tls"), "false");
  }
  EXPECT_EQ(Log().find("SMTP"), std::string::npos) << Log();
}

TEST_F(EmailTest, AuthLoginAndAWrongPasswordKeepsTheMail) {
  SmtpPeer peer(port, record, {"--auth", "alice:s3cret"});
  ASSERT_TRUE(peer.ready);
  UseSmtp(true, "wrong-pass");
  QueueEmail("bob@x.org", "", "Pump", "stopped");
  // Two failures show that a refused login is tried again and not taken as final. The mail still
  // counts as waiting and the peer has recorded no message.
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), "SMTP Connect failed ") >= 2; })) << Log();
  EXPECT_EQ(EmailsWaiting(), 1);
  EXPECT_TRUE(peer.Lines().empty());
  UseSmtp(true, "s3cret");
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 1; }, 8000)) << Log();
  EXPECT_EQ(JsonField(peer.Lines()[0], "login"), "alice");
  // The record holds the failed logins too, so the last one is the login with the right password.
  EXPECT_EQ(JsonField(peer.Lines("\"auth\"").back(), "auth"), "LOGIN");
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
  EXPECT_EQ(Log().find("wrong-pass"), std::string::npos);
}

TEST_F(EmailTest, AnAbsentServerIsAskedLessAndLessOftenAndNothingIsLost) {
  UseSmtp();  // nothing listens on the port yet
  QueueEmail("a@x.org;b@x.org", "", "S", "B");
  peers::SleepMs(1500);
  // Back-off of 100, 200, 400, 400 ms: a handful of passes, not 150.
  const int failed = CountOf(Log(), "SMTP Connect failed ");
  // Passes fall at about 0, 100, 300, 700, 1100 and 1500 ms, so about six are expected. The lower
  // limit leaves room for a slow machine. Two mails wait, yet a pass logs one failure, not one for
  // each mail.
  EXPECT_GE(failed, 2) << Log();
  EXPECT_LE(failed, 7) << Log();
  EXPECT_EQ(EmailsWaiting(), 2);
  SmtpPeer peer(port, record);
  ASSERT_TRUE(peer.ready);
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 2; })) << Log();
}

TEST_F(EmailTest, AServerRestartedMidQueueLosesNothing) {
  UseSmtp();
  {
    // The peer leaves after two messages. The inner block ends its object before the second peer
    // takes the same port.
    SmtpPeer first(port, record, {"--exit-after", "2"});
    ASSERT_TRUE(first.ready);
    QueueEmail("1@x.org;2@x.org;3@x.org;4@x.org;5@x.org", "", "S", "B");
    ASSERT_TRUE(WaitUntil([&] { return first.Lines().size() == 2; })) << Log();
    // A failed connect proves that the sender has noticed the loss, so the count of 3 below no
    // longer changes.
    ASSERT_TRUE(WaitUntil([] { return CountOf(ReadWholeFile(SystemLogFile()), "SMTP Connect failed ") >= 1; }))
        << Log() << "\n"
        << EmailsWaiting();
  }
  EXPECT_EQ(EmailsWaiting(), 3);
  SmtpPeer second(port, record);
  ASSERT_TRUE(second.ready);
  // Both peers add to the same record file, so 2 messages from the first and 3 from the second
  // make 5. The loop checks that they kept their queue order with no doubles.
  ASSERT_TRUE(WaitUntil([&] { return second.Lines().size() == 5; })) << Log();
  const std::vector<std::string> lines = second.Lines();
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(lines[i].find("\"to\": [\"" + std::to_string(i + 1) + "@x.org\"]"), std::string::npos) << lines[i];
  EXPECT_EQ(Log().find("lost Email"), std::string::npos);
}

TEST_F(EmailTest, ARefusedRecipientIsLostAloneWithItsLine) {
  SmtpPeer peer(port, record, {"--refuse", "nobody@x.org"});
  ASSERT_TRUE(peer.ready);
  UseSmtp();
  // The refused address comes first, so the delivery to bob shows that the pass went on after the
  // refusal.
  QueueEmail("nobody@x.org;bob@x.org", "", "Level", "B");
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 1; })) << Log();
  EXPECT_NE(peer.Lines()[0].find("bob@x.org"), std::string::npos);
  EXPECT_EQ(CountOf(Log(), " lost Email to: nobody@x.org Subject: Level"), 1) << Log();
  EXPECT_NE(Log().find("SMTP Send error "), std::string::npos);
}

TEST_F(EmailTest, ARecipientRefusedForNowHoldsBackNoOneAndIsGivenUpAtTheLimit) {
  // The first case is refused twice and then delivered. The second ends at the refusal count. The
  // third ends by time: its second try comes after about 500 ms, past the 250 ms allowed, so it is
  // lost well before the count is reached.
  const struct {
    const char* busy;  // the peer's --busy: refused twice, or always
    int64_t refusedForMs;
    int minRefusals, maxRefusals;
    bool lost;
  } cases[] = {{"busy@x.org:2", 86400000, 2, 2, false},
               {"busy@x.org", 86400000, kEmailRefusalLimit, kEmailRefusalLimit, true},
               {"busy@x.org", 250, 2, kEmailRefusalLimit - 1, true}};
  for (const auto& c : cases) {
    // The peer adds to an existing record, and the checks below count from the start of the file.
    std::remove(record.c_str());
    EmailTimings t = Fast();
    t.refusedForMs = c.refusedForMs;
    // Long enough that busy is not due again before the sender, slowed by a
    // busy machine, has taken free in the same pass.
    t.refusedFirstMs = t.refusedMaxMs = 500;
    SetEmailTimings(t);
    SmtpPeer peer(port, record, {"--busy", c.busy});
    ASSERT_TRUE(peer.ready);
    UseSmtp();
    QueueEmail("busy@x.org;free@x.org", "", "Level", "B");
    ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }, 60000)) << Log();
    // free went out in the pass that found busy busy.
    const std::vector<std::string> all = peer.Lines("{");
    ASSERT_GE(all.size(), 2u);
    EXPECT_NE(all[0].find("\"refused\": \"busy@x.org\""), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("\"to\": [\"free@x.org\"]"), std::string::npos) << all[1];
    const int refusals = static_cast<int>(peer.Lines("\"refused\"").size());
    EXPECT_GE(refusals, c.minRefusals) << c.busy;
    EXPECT_LE(refusals, c.maxRefusals) << c.busy;
    EXPECT_EQ(peer.Lines().size(), c.lost ? 1u : 2u) << c.busy;
    EXPECT_EQ(CountOf(Log(), " lost Email to: busy@x.org Subject: Level"), c.lost ? 1 : 0) << Log();
    // The refusal that gives a mail up is logged as lost instead of kept, so a lost mail has one
    // kept line fewer than refusals.
    EXPECT_EQ(CountOf(Log(), " kept Email to: busy@x.org Subject: Level"), c.lost ? refusals - 1 : refusals);
    // The sender stops before its peer, so no failed connect gets logged for the next case. The
    // log is deleted because its lines are counted anew.
    StopEmail();
    peer.Stop();
    DeleteFileForced(SystemLogFile());
  }
}

// Apply and Test try a recipient refused for now at once, but those tries
// do not use up its refusals: twenty-five clicks lose nothing.
TEST_F(EmailTest, ApplyAndTestClicksDoNotCountTowardTheRefusalLimit) {
  EmailTimings t = Fast();
  t.refusedFirstMs = t.refusedMaxMs = 120000;  // no try at its own time during the test
  SetEmailTimings(t);
  SmtpPeer peer(port, record, {"--busy", "busy@x.org"});
  ASSERT_TRUE(peer.ready);
  UseSmtp();
  QueueEmail("busy@x.org", "", "Level", "B");
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines("\"refused\"").size() == 1; })) << Log();
  // Five more than the limit: if clicks counted as refusals, the mail would be lost before the
  // loop ends.
  const int clicks = kEmailRefusalLimit + 5;
  for (int i = 1; i <= clicks; ++i) {
    if (i % 2) {
      UseSmtp();  // Apply
    } else {
      QueueTestEmail("ops@x.org", "", "Test", "Hi");  // Test
    }
    // The first refusal plus one for each click so far. Waiting inside the loop keeps two clicks
    // from being met by a single try.
    ASSERT_TRUE(WaitUntil([&] { return peer.Lines("\"refused\"").size() == static_cast<size_t>(i) + 1; }))
        << "click " << i << "\n"
        << Log();
  }
  // Even clicks are test mails, so 25 clicks deliver 12 of them.
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == clicks / 2u; })) << Log();
  // The peer records a refusal before it answers: the sender's log line for
  // the last one may still be on its way.
  const std::string kept = " kept Email to: busy@x.org Subject: Level";
  // The result is not looked at here: if the line does not come, the exact count below fails and
  // prints the log.
  WaitUntil([&] { return CountOf(Log(), kept) >= clicks + 1; });
  EXPECT_EQ(EmailsWaiting(), 1);
  EXPECT_EQ(CountOf(Log(), " lost Email to: busy@x.org"), 0) << Log();
  EXPECT_EQ(CountOf(Log(), kept), clicks + 1) << Log();
}

TEST_F(EmailTest, NewSettingsAndATestEmailEndTheBackOffAtOnce) {
  // With new settings just bob's mail goes out. A test mail goes out together with the waiting
  // one, which makes two.
  const struct {
    const char* how;
    size_t sent;
  } cases[] = {{"settings", 1}, {"test", 2}};
  for (const auto& c : cases) {
    std::remove(record.c_str());
    EmailTimings t = Fast();
    // Two minutes, so a delivery within the 8 seconds allowed below can come just from the
    // back-off being cut short.
    t.backoffFirstMs = t.backoffMaxMs = 120000;
    SetEmailTimings(t);
    UseSmtp();  // nothing listens yet
    QueueEmail("bob@x.org", "", "S", "B");
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), "SMTP Connect failed ") >= 1; })) << Log();
    SmtpPeer peer(port, record);
    ASSERT_TRUE(peer.ready);
    peers::SleepMs(300);
    EXPECT_TRUE(peer.Lines().empty());  // the back-off runs
    if (std::string(c.how) == "settings") {
      UseSmtp();  // the same settings again, as Apply gives them
    } else {
      EXPECT_EQ(QueueTestEmail("ops@x.org", "", "Test", "Hi"), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return peer.Lines().size() == c.sent; }, 8000)) << c.how << "\n" << Log();
    // The peer records a message before it answers; stopped before the
    // answer, the sender keeps the mail for its next start, as it must.
    EXPECT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }, 8000)) << c.how;
    StopEmail();
    peer.Stop();
    DeleteFileForced(SystemLogFile());
  }
}

TEST_F(EmailTest, TheDateIsWhenTheMailWasQueued) {
  UseSmtp();  // the server is away when the mail is queued
  // Queueing may run over the edge of a second, so the times before and after it are both
  // accepted.
  const time_t before = time(nullptr);
  QueueEmail("bob@x.org", "", "S", "B");
  const time_t after = time(nullptr);
  // The header counts whole seconds. More than two seconds of delay keeps the time of sending
  // apart from both accepted dates.
  peers::SleepMs(2200);
  SmtpPeer peer(port, record);
  ASSERT_TRUE(peer.ready);
  UseSmtp();
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 1; })) << Log();
  const std::string data = JsonField(peer.Lines()[0], "data");
  const size_t at = data.find("Date: ");
  ASSERT_NE(at, std::string::npos) << data;
  // "Date: " has six characters; the length runs from after them to the line end.
  const std::string date = data.substr(at + 6, data.find("\r\n", at) - at - 6);
  EXPECT_TRUE(date == RfcDate(before) || date == RfcDate(after)) << date << " queued " << RfcDate(before);
}

TEST_F(EmailTest, AuthWithoutTlsStillLogsInAndSaysSoOncePerRun) {
  SmtpPeer peer(port, record, {"--auth", "alice:s3cret"});
  ASSERT_TRUE(peer.ready);
  UseSmtp(true, "s3cret");
  QueueEmail("a@x.org", "", "S", "B");
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 1; })) << Log();
  // A new connection for the next one: a mail queued while a pass is still
  // open would go over the same connection.
  StopEmail();
  StartEmail();
  QueueEmail("b@x.org", "", "S", "B");
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 2; })) << Log();
  // Two connections with a login each, but a single notice: the stop and start in between does not
  // make it be said again.
  EXPECT_EQ(peer.Lines("\"auth\"").size(), 2u);
  const std::string line =
      "SMTP: 127.0.0.1:" + std::to_string(port) + " offers no TLS, the password is sent unencrypted";
  EXPECT_EQ(CountOf(Log(), line), 1) << Log();
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
}

TEST_F(EmailTest, StartTlsIsUsedWhenOfferedAndNoPasswordGoesInTheClear) {
  const std::string cert = home.file("cert.pem"), key = home.file("key.pem");
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SmtpPeer peer(port, record, {"--auth", "alice:s3cret", "--tls", cert, key});
  ASSERT_TRUE(peer.ready);
  UseSmtp(true, "s3cret");
  // An untrusted certificate: the attempt ends before any login.
  QueueEmail("bob@x.org", "", "S", "B");
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), "SMTP Connect failed ") >= 1; })) << Log();
  EXPECT_TRUE(peer.Lines("\"auth\"").empty());
  StopEmail();
  // Giving the certificate as the CA file makes it trusted. The sender is stopped and started
  // around the change, and the mail kept from the failed attempt is the one delivered.
  SetEmailCaFile(cert);
  StartEmail();
  ASSERT_TRUE(WaitUntil([&] { return peer.Lines().size() == 1; })) << Log();
  EXPECT_EQ(JsonField(peer.Lines()[0], "tls"), "true");
  for (const std::string& a : peer.Lines("\"auth\"")) EXPECT_EQ(JsonField(a, "tls"), "true") << a;
  EXPECT_EQ(Log().find("offers no TLS"), std::string::npos) << Log();
}

// A server that offers STARTTLS and then fails it (refused with a code,
// a broken handshake, a certificate not trusted) never sees AUTH or the
// password in clear; the failure is logged and the mail kept and tried
// again. A server that offers no STARTTLS gets the login after one probe,
// told once per run; one whose TLS comes up gets it under TLS.
TEST_F(EmailTest, GeneratedStartTlsFailuresNeverGetThePassword) {
  // With a fixed seed a failing case comes up again on the next run; the messages name seed, case
  // and mode.
  const unsigned kSeed = 61004;
  const int kCases = 200;
  std::mt19937 rng(kSeed);
  // Both certificates carry the same subject and address. Just "good" becomes the CA file below,
  // so "bad" fails for want of trust and not for a wrong name.
  auto makeCert = [&](const std::string& name) {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        home.file(name + ".key") + " -out " + home.file(name + ".pem") + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(makeCert("good") && makeCert("bad"));
  static const char* const kModes[] = {"refuse", "handshake", "badcert", "good", "none"};
  // 454 is listed twice and so comes up about twice as often as the other codes.
  static const char* const kCodes[] = {"454", "454", "501", "554", "403", "220x"};
  struct Case {
    std::string mode, line;
  };
  std::vector<Case> cases;
  std::string caseFile;
  for (int i = 0; i < kCases; ++i) {
    const std::string mode = kModes[rng() % 5];
    const std::string line = mode + " " + std::to_string(rng() % 5) + " " + kCodes[rng() % 6] + "\n";
    cases.push_back(Case{mode, line});
    caseFile += line;
  }
  // The unnamed stream closes at the end of the statement, so the list is complete on disk before
  // the peer starts and reads it.
  std::ofstream(home.file("cases.txt")) << caseFile;
  peers::Process peer;
  ASSERT_TRUE(peer.Start({"/usr/bin/python3", "-u", peers::SourceDir() + "/tests/peers/smtp_starttls_peer.py",
                          std::to_string(port), record, home.file("cases.txt"), home.file("good.pem"),
                          home.file("good.key"), home.file("bad.pem"), home.file("bad.key")}));
  ASSERT_FALSE(peer.WaitFor("PORT ", 15000).empty());
  EmailTimings t = Fast();
  // Failed cases follow one another at the pace of the back-off, so a few milliseconds keep 200 of
  // them short.
  t.backoffFirstMs = 1;
  t.backoffMaxMs = 5;
  SetEmailTimings(t);
  SetEmailCaFile(home.file("good.pem"));
  const std::string password = "pw-" + std::to_string(rng());
  UseSmtp(true, password);
  // Gives the record line of connection n, or an empty text while there is none, which the waits
  // below poll for. The comma in the search text keeps connection 1 from matching 10.
  auto connection = [&](size_t n) {
    const std::string text = peers::ReadFileBytes(record);
    const std::string head = "{\"conn\": " + std::to_string(n) + ",";
    const size_t at = text.find(head);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  auto clearPart = [](const std::string& l) {
    const size_t a = l.find("\"clear\": [");
    return a == std::string::npos ? std::string() : l.substr(a, l.find(']', a) - a);
  };
  QueueEmail("a@x.org", "", "S", "B");
  // Counts connections, while i counts cases. The two drift apart because a probe uses a
  // connection of its own within the same case.
  size_t conn = 0;
  int failures = 0;
  bool anyClear = false;
  // Stops at the first failure, since connections and cases would no longer match up after it.
  for (int i = 0; i < kCases && !HasFailure(); ++i) {
    const Case& c = cases[static_cast<size_t>(i)];
    const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(i) + ": " + c.line;
    std::string l;
    ASSERT_TRUE(WaitUntil([&] { return !(l = connection(conn)).empty(); }, 20000)) << where << Log();
    ++conn;
    // A server that takes mail may first be probed: no login on a probe.
    for (int probes = 0; (c.mode == "none" || c.mode == "good") && JsonField(l, "delivered") == "false"; ++probes) {
      EXPECT_EQ(clearPart(l).find("AUTH"), std::string::npos) << "a probe logs in: " << where << l;
      EXPECT_EQ(JsonField(l, "password_clear"), "false") << where << l;
      // Ends the test if a third connection in a row is still a probe, so the loop cannot run on.
      ASSERT_LT(probes, 2) << where << l;
      ASSERT_TRUE(WaitUntil([&] { return !(l = connection(conn)).empty(); }, 20000)) << where << Log();
      ++conn;
    }
    if (c.mode == "none") {
      EXPECT_EQ(JsonField(l, "password_clear"), "true") << where << l;
      anyClear = true;
    } else if (c.mode == "good") {
      EXPECT_EQ(JsonField(l, "password_clear"), "false") << where << l;
      EXPECT_EQ(clearPart(l).find("AUTH"), std::string::npos) << where << l;
      EXPECT_EQ(JsonField(l, "password"), password) << where << l;
    } else {
      EXPECT_EQ(JsonField(l, "password_clear"), "false") << where << l;
      EXPECT_EQ(clearPart(l).find("AUTH"), std::string::npos) << where << l;
      EXPECT_EQ(l.find("\"password\""), std::string::npos) << where << l;
      EXPECT_EQ(JsonField(l, "delivered"), "false") << where << l;
      // The log is not cleared between cases, so the expected number of failed connects grows with
      // them.
      ++failures;
      EXPECT_TRUE(WaitUntil([&] { return CountOf(Log(), "SMTP Connect failed ") >= failures; }))
          << "not logged: " << where << Log();
      // The mail was not delivered and stays for the next case, so no new one is queued. That
      // keeps a single mail under way at a time.
      continue;
    }
    EXPECT_EQ(JsonField(l, "delivered"), "true") << where << l;
    // The delivered mail has to be off the queue before the next is added, or that one could
    // travel over the same connection and the next case would get none.
    ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; })) << where;
    QueueEmail("a" + std::to_string(i) + "@x.org", "", "S", "B");
  }
  const std::string log = Log();
  // Expected once however many cases had no STARTTLS, and not at all if none came up.
  EXPECT_EQ(CountOf(log, "offers no TLS, the password is sent unencrypted"), anyClear ? 1 : 0) << log;
  EXPECT_EQ(log.find(password), std::string::npos);
  StopEmail();
  peer.Stop();
}

TEST_F(EmailTest, TheQueueKeepsItsNewestThousand) {
  // No server set: everything waits, announced once.
  for (int i = 0; i < kEmailQueueLimit + 3; ++i) QueueEmail(std::to_string(i) + "@x.org", "", "S", "B");
  // Three more than fit were queued, so the oldest, 0 to 2, were dropped with a line each and 3 is
  // now at the head.
  EXPECT_EQ(EmailsWaiting(), kEmailQueueLimit);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "Email queue full: dropped Email to: "), 3);
  EXPECT_NE(log.find("dropped Email to: 0@x.org Subject: S"), std::string::npos);
  EXPECT_NE(log.find("dropped Email to: 2@x.org Subject: S"), std::string::npos);
  EXPECT_EQ(QueuePeekAs<Email_Q_Item>(EmailQueue)->to, "3@x.org");
  peers::SleepMs(100);
  EXPECT_EQ(CountOf(Log(), "SMTP Connect failed no SMTP server set"), 1);
}

TEST_F(EmailTest, StopEndsAPassAtOnceAndKeepsTheItem) {
  // A listener that never answers: the connect hangs until stopped.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one and getsockname reads it back.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  port = ntohs(a.sin_port);
  UseSmtp();
  QueueEmail("bob@x.org", "", "S", "B");
  // The sender has taken the mail out of the queue, yet it still counts as waiting. Stopping
  // before this point would not test the return of a mail in hand.
  ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 1 && QueueLength(EmailQueue) == 0; }));
  peers::SleepMs(200);
  const int64_t start = peers::NowMs();
  StopEmail();
  // Less than the 3000 ms connect limit, so the stop cannot have just waited for the attempt to
  // time out.
  EXPECT_LT(peers::NowMs() - start, 2500);
  EXPECT_FALSE(EmailSenderRunning());
  EXPECT_EQ(QueueLength(EmailQueue), 1);  // back in the queue for the next sender
  close(s);
}

class WebMailTest : public EmailTest {
 protected:
  // Starts a stub that gives the same reply to all requests and points the settings at the port it
  // prints; "PORT " is five characters long. A second call puts a new stub in place of the earlier
  // one.
  void Serve(const std::string& reply) {
    peer_ = std::make_unique<Process>();
    ASSERT_TRUE(peer_->Start(
        {"/usr/bin/python3", "-u", peers::SourceDir() + "/tests/peers/webmail_peer.py", reply, home.file("web.log")}));
    const std::string line = peer_->WaitFor("PORT ", 10000);
    ASSERT_FALSE(line.empty());
    EmailSettingsRec s;
    s.WebService = true;
    s.WebServiceSite = "http://127.0.0.1:" + line.substr(5);
    s.from = "qel@x.org";
    SetEmailSettings(s);
    BindHttpSlots();
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    const std::string text = peers::ReadFileBytes(home.file("web.log"));
    // Takes whole lines only, so a request the stub is still writing is not counted yet.
    for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
      out.push_back(text.substr(a, b - a));
    return out;
  }
  // The sender stops first so that it takes no new slot. Then the slots are released and running
  // transfers get up to 3 seconds to end, before the base class resets the settings.
  void TearDown() override {
    StopEmail();
    for (int i = 0; i < kHttpSlots; ++i) ReleaseHttpSlot(HttpSlotAt(i));
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    EmailTest::TearDown();
  }
  using Process = peers::Process;
  std::unique_ptr<Process> peer_;
};

// Every parameter is encoded whole; line ends in the header texts (to, from,
// subject) reach the service as one space each, the body keeps its own.
TEST_F(WebMailTest, AnOkReplySendsOnceWithEveryParameterEncodedWhole) {
  const struct {
    const char *to, *from, *subject, *body, *query, *logged;
  } cases[] = {
      {"bob@x.org", "", "Tank & pump", "level=5&alarm",
       "to=bob%40x.org&from=qel%40x.org&subject=Tank%20%26%20pump&body=level%3D5%26alarm",
       "To: bob%40x.org Sub: Tank%20%26%20pump Body: level%3D5%26alarm"},
      {"bob@x.org\r\nBcc: eve@x.org", "qel@x.org\n", "Level\r\n\r\nhigh", "one\r\ntwo",
       "to=bob%40x.org%20Bcc%3A%20eve%40x.org&from=qel%40x.org%20&subject=Level%20high&body=one%0D%0Atwo",
       "To: bob%40x.org%20Bcc%3A%20eve%40x.org Sub: Level%20high Body: one%0D%0Atwo"},
  };
  Serve("***OK***");
  for (const auto& c : cases) {
    std::remove(home.file("web.log").c_str());
    QueueEmail(c.to, c.from, c.subject, c.body);
    // The second function services the HTTP slots while the wait polls, because the test has no
    // main loop to do it.
    ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }, [] { ServiceHttpSlots(); })) << Log();
    const std::vector<std::string> r = Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], std::string("GET /qel/mail.php?") + c.query + " HTTP/1.1");
    EXPECT_NE(Log().find(std::string("Web Email sent: ") + c.logged), std::string::npos) << Log();
  }
}

TEST_F(WebMailTest, FailuresAreTriedThreeTimesWithOneLine) {
  // A reply of ***FAIL*** is logged as error 1, and a text that is neither that nor ***OK*** as
  // error 2.
  const struct {
    const char* reply;
    int code;
  } cases[] = {{"***FAIL***", 1}, {"Service unavailable", 2}};
  for (const auto& c : cases) {
    std::remove(home.file("web.log").c_str());
    Serve(c.reply);
    QueueEmail("bob@x.org", "", "S", "B");
    ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }, [] { ServiceHttpSlots(); })) << Log();
    // The first try and two more, after which the mail is given up with a single line for all
    // three.
    EXPECT_EQ(Requests().size(), 3u) << c.reply;
    EXPECT_EQ(CountOf(Log(), "Web Email error: " + std::to_string(c.code) + " To: bob%40x.org Sub: S Body: B"), 1)
        << Log();
    StopEmail();
  }
  EXPECT_EQ(Log().find("Web Email sent"), std::string::npos);
}

// No site contacts no one and loses nothing: the mail waits, said once, and
// goes out when a site is set.
TEST_F(WebMailTest, WithoutASiteNothingIsContactedAndTheMailWaits) {
  const std::string said = "Email: WebService is ticked but no site is set";
  EmailSettingsRec s;
  s.WebService = true;
  // Trimmed of blanks and the slash this leaves nothing, so it counts as no site although the text
  // is not empty.
  s.WebServiceSite = " / ";
  SetEmailSettings(s);
  QueueEmail("a@x.org;b@x.org", "", "S", "B");
  ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), said) == 1; })) << Log();
  // Twice the retry time of 100 ms, long enough for a repeated notice to show up.
  peers::SleepMs(200);
  EXPECT_EQ(CountOf(Log(), said), 1) << Log();
  EXPECT_EQ(EmailsWaiting(), 2);
  EXPECT_EQ(BusyHttpSlots(), 0);
  Serve("***OK***");
  ASSERT_TRUE(WaitUntil([] { return EmailsWaiting() == 0; }, [] { ServiceHttpSlots(); })) << Log();
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(CountOf(Log(), "Web Email sent: To: "), 2) << Log();
  EXPECT_EQ(Log().find("lost Email"), std::string::npos) << Log();
}

// A program that exits without stopping the sender: it is stopped by an exit
// handler, ahead of the static objects it logs through. The handler set up
// before it starts runs after it (the last registered runs first), and finds
// it gone; a sender left to a static object's destructor would still be
// running there.
TEST(EmailExitTest, TheSenderIsStoppedBeforeStaticObjectsAreTornDown) {
  // This style starts the test program afresh for the child, so the sender's thread is created in
  // a process that did not inherit a fork of running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 3 means that the sender was still running in the handler, 4 that it did not start.
  // Just 0 passes.
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(EmailSenderRunning() ? 3 : 0); });
        if (!StartEmail()) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
