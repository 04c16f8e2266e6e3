// Fieldhub request frames and reply decoding, from tables of exact frames.
#include <cmath>
#include <random>
#include <vector>

#include "nodes/fieldhub/fh_events.h"
#include "nodes/fieldhub/fh_fields.h"
#include "nodes/fieldhub/fh_node.h"
#include "platform/textio.h"
#include "nodes/node_fixture.h"
#include "base/text/datetime.h"
#include "base/system/locks.h"
#include "base/dialogs/msgbox.h"
#include "base/messaging/sms.h"

namespace {

// Feeds single frames to a node without any network: it builds requests from tokens and compares
// their text, and parses replies and looks at what they changed. For a reply, the fixture first
// queues the request it answers, because the parser takes the command, port and value from the
// head of the queue. The node is logged on with sequence number 5, which is why the replies begin
// with 05. Tables of cases cover the field readers, the frames, the order of the reply checks and
// the decoders, and random bodies come last.
PortAddress At(uint16_t index, uint8_t type) { return PortAddress{0, index, type}; }

// A reply frame of sequence 05 with its length digits.
std::string R(char letter, const std::string& body) {
  // The three digits count the body alone: the body N999ab has six characters, so the reply
  // becomes 05C006N999ab. A body of 1000 characters or more would widen the field and no longer
  // fit the format.
  char head[16];
  std::snprintf(head, sizeof head, "05%c%03zu", letter, body.size());
  return head + body;
}

// Texts of the boxes shown in the current test, oldest first.
std::vector<std::string> g_boxes;
int RecordBox(const std::string& text, int) {
  g_boxes.push_back(text);
  return kMbResultOk;
}

class FhFrameTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
    fh = node->fhNode.get();
    fh->SetLoggedOn();
    // Must agree with the 05 in the replies. Parsing a reply leaves this number alone, so one test
    // can parse many replies under it.
    node->sequence = 5;
    g_boxes.clear();
    MessageBoxes().show = RecordBox;
    // A message reply can add a centre to this shared table. Starting from the default makes the
    // name of an added one predictable.
    SetDefaultSmscTable();
  }
  void TearDown() override {
    MessageBoxes().show = nullptr;
    NodeTest::TearDown();
  }
  // Makes a token without queueing it, for BuildCommand. The port index counts from 0 and is the
  // last argument, after the type.
  FhTxToken Item(uint16_t command, int32_t value = 0, uint8_t type = 0, uint16_t index = 0) {
    FhTxToken t;
    t.command = command;
    t.value = value;
    t.address = PortAddress{0, index, type};
    return t;
  }
  // Queues one request and parses the reply to it.
  std::string Answer(uint16_t command, const std::string& reply, int32_t value = 0, uint8_t type = 0,
                     uint16_t index = 0) {
    // The request is queued but not sent. It has to be at the head when the reply is parsed, so a
    // request left over from an earlier reply would be matched in its place.
    fh->QueuePortCommand(command, type, index, value);
    return fh->ParseReply(reply);
  }
  COMMS* node = nullptr;
  FH_Node* fh = nullptr;
};

// ---- text fields ----

TEST(FhFields, FixedPointIsRoundedAndKeepsItsWidth) {
  // The text is a sign and ten digits holding the value times 100000. 2.3 has no exact binary
  // form, so cutting off instead of rounding could give 229999. Values too large for ten digits
  // stop at ten nines, NaN becomes zero, and a negative value that rounds to zero gets a plus
  // sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.5, "+0000250000"},   {2.3, "+0000230000"},       {-1.0005, "-0000100050"},     {0.00001, "+0000000001"},
      {0.0, "+0000000000"},   {-0.000001, "+0000000000"}, {99999.99999, "+9999999999"}, {1e12, "+9999999999"},
      {-1e12, "-9999999999"}, {NAN, "+0000000000"},       {123.456, "+0012345600"},     {0.1, "+0000010000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixedPoint(c.value), c.text) << c.value;
  // What is read and written again comes back unchanged.
  for (double v : {2.3, 0.1, 123.456, -7.77777, 4095.0, 1.00001}) {
    // The first text may already be rounded; from then on reading and writing must not change it,
    // or a setting would drift with repeated transfers.
    const std::string once = FormatFixedPoint(v);
    TextCursor c(once);
    EXPECT_EQ(FormatFixedPoint(ReadFixedPoint(c)), once);
  }
}

TEST(FhFields, ReadersStopAtTheEnd) {
  // In the third row a character that is not a plus in the sign's place reads as minus. Short
  // digits are not filled up on the right: +00001 is 1 divided by 100000, not 1.
  const struct {
    const char* text;
    double value;
  } points[] = {{"-0000100050", -1.0005},
                {"+0000000001", 0.00001},
                {"x0000100000", -1.0},
                {"+00001", 0.00001},
                {"+", 0.0},
                {"", 0.0}};
  for (const auto& p : points) {
    const std::string text = p.text;
    TextCursor c(text);
    EXPECT_NEAR(ReadFixedPoint(c), p.value, 1e-9) << p.text;
    EXPECT_TRUE(c.AtEnd());
  }
  std::string text = "12";
  TextCursor c(text);
  // The count is an upper limit: two digits are taken although five are asked for, and at the end
  // of the text the result is 0.
  EXPECT_EQ(ReadDigits(5, c), 12);
  EXPECT_TRUE(c.AtEnd());
  EXPECT_EQ(ReadDigits(5, c), 0);
  text = "0123a5";
  c = TextCursor(text);
  // Reading stops before the first character that is no digit and leaves it for the next reader.
  EXPECT_EQ(ReadDigits(5, c), 123);
  EXPECT_EQ(c.Peek(), 'a');
  text = "010abc";
  c = TextCursor(text);
  // The count says ten but three characters are left, so those three are the text.
  EXPECT_EQ(ReadCountedText(c), "abc");
  EXPECT_TRUE(c.AtEnd());
  text = "N";
  c = TextCursor(text);
  EXPECT_EQ(ReadTaggedText(c), "");
  text = "N004PumpS12";
  // The tag letter is skipped, 004 is the length and Pump the text, which leaves the cursor on S
  // for the number. That number may have up to four digits and has two here.
  c = TextCursor(text);
  EXPECT_EQ(ReadTaggedText(c), "Pump");
  EXPECT_EQ(ReadTaggedNumber(c, 4), 12);
}

TEST(FhFields, SmallHelpers) {
  EXPECT_EQ(LengthPrefixedText("Pump"), "004Pump");
  EXPECT_EQ(LengthPrefixedText(""), "000");
  // Three digits cannot count past 999, so the text is cut to match its prefix.
  EXPECT_EQ(LengthPrefixedText(std::string(1200, 'a')), "999" + std::string(999, 'a'));
  std::string t = "cLLLx";
  // Overwrites the three placeholder letters from position 1 with the last three digits, so 1234
  // becomes 234 and the text keeps its length.
  WriteThreeDigits(t, 1, 1234);
  EXPECT_EQ(t, "c234x");
  EXPECT_TRUE(CharIn('b', "abc"));
  EXPECT_FALSE(CharIn('z', "abc"));
  EXPECT_EQ(HexByte('4', 'F'), 0x4F);
  // A character that is no hex digit counts as 0.
  EXPECT_EQ(HexByte('g', '1'), 0x01);
  // Values are held between 0 and 99999 so that the field stays five digits wide.
  EXPECT_EQ(Digits5(-3), "00000");
  EXPECT_EQ(Digits5(123456), "99999");
  EXPECT_EQ(PercentEncode("01c014N010Pump House"), "01c014N010Pump%20House");
  // An ampersand or equals sign left as it is would be read as part of the query and split the
  // command.
  EXPECT_EQ(PercentEncode("a&b=c/%"), "a%26b%3Dc%2F%25");
}

// ---- requests ----

TEST_F(FhFrameTest, EveryCommandBuildsItsFrame) {
  node->SetName("Pump");
  CurrentTime = EncodeDateTime(2024, 3, 9, 13, 5, 7);
  // Hours added to CurrentTime in the clock frame: 13:05:07 goes out as 150507, followed by day,
  // month and year.
  fh->timezone = 2;
  conversion& cv = fh->conversions[2];
  cv.name = "Temp";
  cv.units = "C";
  cv.range = ScaleRange{0, 4095, 2.3, 100.0};
  cv.port_types = "Outputs";
  cv.alarm_flags = "10";
  StorePortName(At(1, ANALOGUE_IN), "Level", true);
  // The port's frame carries this conversion number as 03, between the port number and the name.
  fh->input_portconv[1] = 3;
  fh->SMTP = "m.x";
  fh->BST = 1;
  fh->FTP = "f";
  fh->FTP_User = "u";
  fh->FTP_Password = "p";
  fh->FTP_Dir = "/";
  fh->subNodes[2] = NODE{"Annex", "10.0.0.6", "S"};
  // The recipient comes before the sender in this initializer, while the frame puts the sender
  // first, after F, and the recipient after T.
  fh->messages[0] = em{0, 1, 0, "c@d", "a@b", "Hi", "Yo"};
  {
    ListLockGuard lock;
    // An SMS preset holds the centre's name. The frame needs its number, which is looked up in
    // this entry and written after service:.
    SmscTable.entries[0] = smsc{"Voda", "+447785016005"};
  }
  fh->messages[1] = em{1, 0, 0, "+447700900999", "Voda", "", "Hi"};
  fh->serials[3].name = "Lite";
  fh->serials[3].msg = "On";

  // These frames have no sequence number yet: a letter, three length digits and the body, so
  // N004Pump gives c008. Ports count from 1 in a frame, index 2 going out as 00003, while
  // conversions, events, messages and sub-nodes keep their index from 0. A digital output sends
  // one digit, so the value 5 becomes 1. An empty frame means that no request can be built, as for
  // an input port, conversion 10, event 32 or an unknown command.
  const struct {
    FhTxToken item;
    const char* frame;
  } cases[] = {
      {Item(kFhPoll), "G000"},
      {Item(kFhSetNodeName), "c008N004Pump"},
      {Item(kFhSetOutput, 1234, ANALOGUE_OUT, 2), "o0100000301234"},
      {Item(kFhSetOutput, 5, DIGITAL_OUT, 0), "b006000011"},
      {Item(kFhSetOutput, 0, DIGITAL_OUT, 15), "b006000160"},
      {Item(kFhSetOutput, 65535, STATE, 7), "s0100000865535"},
      {Item(kFhSetOutput, 5, ANALOGUE_IN, 0), ""},
      {Item(kFhSetOutput, 5, NODE_VAR, 0), ""},
      {Item(kFhSetClock), "c013T150507090324"},
      {Item(kFhGetSettings), "C000"},
      {Item(kFhGetConversions, 3), "T003C03"},
      {Item(kFhSetConversion, 2), "t051C020000004095+0000230000+0010000000N004TempU001CO10"},
      {Item(kFhSetConversion, 10), ""},
      {Item(kFhGetPortNames), "T001D"},
      {Item(kFhSetPortName, 0, ANALOGUE_IN, 1), "t017DI0000203005Level"},
      {Item(kFhSetPortName, 0, ANALOGUE_OUT, 0), "t012DO0000100000"},
      {Item(kFhSetPortName, 0, DIGITAL_OUT, 15), "t010DB00016000"},
      {Item(kFhSetPortName, 0, STATE, 0), "t010DS00001000"},
      {Item(kFhSetPortName, 0, DIGITAL_IN, 0), ""},
      {Item(kFhGetEvents, 5), "E004005D"},
      {Item(kFhGetMessage, 7), "M00207"},
      {Item(kFhGetSerial, 4), "X003004"},
      {Item(kFhSetNetwork), "c035M003m.xN000B1F001fU001uP001pR001/M0"},
      {Item(kFhGetSubnodes), "D000"},
      {Item(kFhSetSubnode, 2), "c023S02005Annex00810.0.0.6S"},
      {Item(kFhSetMessage, 0), "m03200F003a@bT003c@dS002HiB002YoE1A0"},
      {Item(kFhSetMessage, 1), "m06401F021service:+447785016005T019modem:+447700900999S000B002HiE0A0"},
      {Item(kFhSetSerial, 3), "x017003N004LiteS002On"},
      {Item(kFhSetEvent, 4), "e018004DN000C000E000S0"},
      {Item(kFhSetEvent, 32), ""},
      {Item(0), ""},
      {Item(16), ""},
      {Item(20), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fh->BuildCommand(c.item), c.frame) << "command " << c.item.command;

  // The clock crosses midnight with the zone's hours.
  fh->timezone = 12;
  // 13:05:07 plus twelve hours is 01:05:07 on the 10th, so the date has to move with the time.
  EXPECT_EQ(fh->BuildCommand(Item(kFhSetClock)), "c013T010507100324");
}

// ---- replies: checks ----

TEST_F(FhFrameTest, ReplyChecksInOrder) {
  // Where the head stays, the request can be sent again; where it goes, the reply has used it up,
  // even if the data was bad, as with xI001. A line end is removed before the length is checked.
  // The length of an E reply has five digits and includes them, so 00005 is an empty body and
  // 00003 is impossible.
  const struct {
    int head;  // command queued first, 0 none
    const char* reply;
    const char* error;
    bool headStays;
  } cases[] = {
      {kFhPoll, "", "Message too short", true},
      {kFhPoll, "05", "Message too short", true},
      {kFhPoll, "05\r\n", "Message too short", true},
      {kFhPoll, "05G005abc", "RX message length error", true},
      {kFhPoll, "05G0x1", "RX message length error", true},
      {kFhPoll, "05G", "RX message length error", true},
      {kFhGetEvents, "05E00003", "RX Event details message length error", true},
      {kFhPoll, "06G000", "RX message sequence error", true},
      {kFhPoll, "x5G000", "RX message sequence error", true},
      {0, "05G012xI0010000200", "No Command token for response received", false},
      {kFhPoll, "05Z000", "Unknown received message type", true},
      {kFhPoll, "05c000", "Unexpected TX command type at head of list", true},
      {kFhSetClock, "05t000", "Unexpected TX command type at head of list", true},
      {kFhPoll, "05G005xI001", "Global data message too short", false},
      {kFhPoll, "05G012xI0010000200\r\n", "", false},
      {kFhSetClock, "05c000", "", false},
      {kFhSetNetwork, "05a000", "", false},
      {kFhGetSettings, "05?000", "", false},
      {kFhSetConversion, "05t000", "", false},
      {kFhSetEvent, "05e000", "", false},
      {kFhSetMessage, "05m000", "", false},
      {kFhSetSerial, "05x000", "", false},
      {kFhGetEvents, "05E00005", "", false},
  };
  for (const auto& c : cases) {
    // Some rows leave their request in the queue, and the next row would be matched against it.
    node->FlushQueue();
    if (c.head) fh->QueueCommand(static_cast<uint16_t>(c.head), 0);
    EXPECT_EQ(fh->ParseReply(c.reply), c.error) << c.reply;
    EXPECT_EQ(node->QueueHead() != nullptr, c.headStays) << c.reply;
  }
}

TEST_F(FhFrameTest, LogOnAndLogOffReplies) {
  // The bare frame logs off whatever the sequence number.
  EXPECT_EQ(fh->ParseReply("12P"), "");
  EXPECT_FALSE(fh->IsLoggedOn());
  // A accepts the log-on and R, further down, refuses it. Accepting also queues a clock request,
  // which is the one found at the head.
  EXPECT_EQ(fh->ParseReply("05P001A"), "");
  EXPECT_TRUE(fh->IsLoggedOn());
  ASSERT_NE(node->QueueHead(), nullptr);
  EXPECT_EQ(static_cast<FhTxToken*>(node->QueueHead())->command, kFhSetClock);
  EXPECT_EQ(fh->ParseReply("05P001R"), "");
  EXPECT_FALSE(fh->IsLoggedOn());
  fh->SetLoggedOn();
  // An empty body counts as a log-off too.
  EXPECT_EQ(fh->ParseReply("05P000"), "");
  EXPECT_FALSE(fh->IsLoggedOn());
  fh->SetLoggedOn();
  // For the small letter two characters leave the node logged on, and a single one logs it off.
  EXPECT_EQ(fh->ParseReply("05p002xx"), "");
  EXPECT_TRUE(fh->IsLoggedOn());
  EXPECT_EQ(fh->ParseReply("05p001x"), "");
  EXPECT_FALSE(fh->IsLoggedOn());
  // Neither touches the queued clock request.
  EXPECT_EQ(node->queueLength, 1);
}

// ---- replies: decoding ----

TEST_F(FhFrameTest, IoValuesGoToThePortCacheWithinThePortCounts) {
  EXPECT_EQ(Answer(kFhPoll, "05G012xI0010000200"), "");
  // The low 16 bits hold the value compared here. NO_VALUE is compared whole, without the mask.
  EXPECT_EQ(ReadPort(At(0, ANALOGUE_IN), false) & 0xFFFF, 100);
  EXPECT_EQ(ReadPort(At(1, ANALOGUE_IN), false) & 0xFFFF, 200);

  // Seventeen inputs and ten states: the ports past the node's counts are not stored.
  std::string body = "0I";
  // Port i gets i + 1, and state i below gets 50 + i, so a value stored at the wrong port shows
  // up: input 15 must hold 16 and state 7 must hold 57.
  for (int i = 0; i < 17; ++i) body += Digits5(i + 1);
  body += "S";
  for (int i = 0; i < 10; ++i) body += Digits5(50 + i);
  // Digital outputs take one character apiece, so output 1 is on and output 3 off. The twelve
  // digits after T are passed over to reach the analogue output.
  body += "B0110T123456789012O00007";
  char head[8];
  std::snprintf(head, sizeof head, "05G%03zu", body.size());
  EXPECT_EQ(Answer(kFhPoll, head + body), "");
  EXPECT_EQ(ReadPort(At(15, ANALOGUE_IN), false) & 0xFFFF, 16);
  EXPECT_EQ(ReadPort(At(7, STATE), false) & 0xFFFF, 57);
  EXPECT_EQ(ReadPort(At(8, STATE), false), NO_VALUE);
  EXPECT_EQ(ReadPort(At(16, ANALOGUE_IN), false), NO_VALUE);
  EXPECT_EQ(ReadPort(At(1, DIGITAL_OUT), false) & 0xFFFF, 1);
  EXPECT_EQ(ReadPort(At(3, DIGITAL_OUT), false) & 0xFFFF, 0);
  EXPECT_EQ(ReadPort(At(0, ANALOGUE_OUT), false) & 0xFFFF, 7);

  // Values that are no numbers end the decoding; what came before stays.
  const struct {
    // The lengths are right, so the failures come from the values: a letter or sign among digits,
    // too few digits, a 2 as a digital value, an unknown type. The last row is valid and stores
    // the 9 read below, which shows that the failures before it do no lasting harm.
    const char* reply;
    const char* error;
  } bad[] = {{"05G007xI00a12", "Unexpected type code"}, {"05G006x00012", "Unexpected type code"},
             {"05G006xB0120", "Unexpected type code"},  {"05G006xI-001", "Unexpected type code"},
             {"05G006xQ0001", "Unexpected type code"},  {"05G007xI00009", ""}};
  for (const auto& b : bad) EXPECT_EQ(Answer(kFhPoll, b.reply), b.error) << b.reply;
  EXPECT_EQ(ReadPort(At(0, ANALOGUE_IN), false) & 0xFFFF, 9);
  EXPECT_EQ(ReadPort(At(0, DIGITAL_OUT), false) & 0xFFFF, 0);
}

TEST_F(FhFrameTest, OutputAcknowledgementStoresTheValue) {
  // The reply has no body, so port and value come from the request at the head. The log counts
  // ports from 1, hence Port 3 for index 2.
  EXPECT_EQ(Answer(kFhSetOutput, "05o000", 1234, ANALOGUE_OUT, 2), "");
  EXPECT_EQ(ReadPort(At(2, ANALOGUE_OUT), false) & 0xFFFF, 1234);
  EXPECT_EQ(Answer(kFhSetOutput, "05b000", 1, DIGITAL_OUT, 4), "");
  EXPECT_EQ(CountOf(SystemLogText(), "Port 3 acknowledged command Analogue Output"), 1);
  EXPECT_EQ(CountOf(SystemLogText(), "Port 5 acknowledged command Digital Output"), 1);
  EXPECT_EQ(node->queueLength, 0);
}

TEST_F(FhFrameTest, SettingsTagsInTheirFixedOrder) {
  node->SetName("Old");
  // Letters repeat, so a tag's place decides its meaning: E10 counts e-mails and E002 events,
  // while S05 is SMS, S08 states and S0010 serials. Reading the tags in another order would put
  // values in the wrong fields.
  const std::string body =
      "T120000010124N010Pump HouseM016mail.example.netV007FH 2.07E10S05C10I16O16B16S08E002L0100S0010S00"
      "N015ntp.example.netB1F015ftp.example.netU003hubP002pwR005/logsM1S00M001122334455";
  char head[8];
  std::snprintf(head, sizeof head, "05C%03zu", body.size());
  EXPECT_EQ(Answer(kFhGetSettings, head + body), "");
  EXPECT_EQ(node->name, "Pump House");
  EXPECT_EQ(fh->SMTP, "mail.example.net");
  EXPECT_EQ(fh->SW_Version, "FH 2.07");
  EXPECT_EQ(fh->Num_Emails, 10);
  EXPECT_EQ(fh->Num_SMS, 5);
  EXPECT_EQ(fh->Num_Conversions, 10);
  EXPECT_EQ(fh->Num_Inputs, 16);
  EXPECT_EQ(fh->Num_Outputs, 16);
  EXPECT_EQ(fh->Num_States, 8);
  EXPECT_EQ(fh->Num_Events, 2);
  EXPECT_EQ(fh->Num_Serials, 10);
  EXPECT_EQ(fh->NTP, "ntp.example.net");
  EXPECT_EQ(fh->BST, 1);
  EXPECT_EQ(fh->FTP, "ftp.example.net");
  EXPECT_EQ(fh->FTP_User, "hub");
  EXPECT_EQ(fh->FTP_Password, "pw");
  EXPECT_EQ(fh->FTP_Dir, "/logs");
  EXPECT_EQ(fh->FTP_Active, 1);

  // Without the SMS tag the states still come from their own tag; without
  // the four-digit serials tag the two-digit one after it is taken.
  fh->ResetConfig();
  // After B16 the first S is the states, 7, and the next is the serials, 12. The missing version
  // tag leaves the text Undefined.
  EXPECT_EQ(Answer(kFhGetSettings, R('C', "N004PumpC10I16O16B16S07S12")), "");
  EXPECT_EQ(fh->Num_SMS, 0);
  EXPECT_EQ(fh->Num_States, 7);
  EXPECT_EQ(fh->Num_Serials, 12);
  EXPECT_EQ(fh->SW_Version, "Undefined");
  // A name the node's own name begins with is kept.
  node->SetName("Pump House East");
  EXPECT_EQ(Answer(kFhGetSettings, R('C', "N010Pump House")), "");
  EXPECT_EQ(node->name, "Pump House East");
  // No name at all clears it.
  EXPECT_EQ(Answer(kFhGetSettings, "05C000"), "");
  EXPECT_EQ(node->name, "");
  // A cut-off text stops at the end of the frame.
  EXPECT_EQ(Answer(kFhGetSettings, R('C', "N999ab")), "");
  EXPECT_EQ(node->name, "ab");
}

TEST_F(FhFrameTest, SubNodeList) {
  std::string body = "00810.0.0.5010Pump HouseF00810.0.0.6005AnnexS";
  // An unused entry still takes its place in the list: two zero lengths and a type letter. Eight
  // of them fill it up to ten.
  for (int i = 2; i < 10; ++i) body += "000000N";
  char head[8];
  std::snprintf(head, sizeof head, "05D%03zu", body.size());
  EXPECT_EQ(Answer(kFhGetSubnodes, head + body), "");
  EXPECT_EQ(fh->subNodes[0].IP, "10.0.0.5");
  EXPECT_EQ(fh->subNodes[1].Name, "Annex");
  EXPECT_EQ(fh->subNodes[1].Type, "S");
  EXPECT_EQ(fh->subNodes[9].Type, "N");
  // The first entry's name also becomes the name of the node itself.
  EXPECT_EQ(node->name, "Pump House");
  // A list cut short leaves the rest empty.
  EXPECT_EQ(Answer(kFhGetSubnodes, R('D', "0031.2003abc")), "");
  EXPECT_EQ(fh->subNodes[0].Name, "abc");
  EXPECT_EQ(fh->subNodes[1].IP, "");
  EXPECT_EQ(fh->subNodes[1].Type, "");
}

TEST_F(FhFrameTest, MessagePresets) {
  EXPECT_EQ(Answer(kFhGetMessage, R('M', "00F012ops@site.orgT013boss@site.orgS005AlarmB006Alarm!E1A0")), "");
  const em& mail = fh->messages[0];
  EXPECT_EQ(mail.SMS, 0);
  EXPECT_EQ(mail.From_or_SMSC, "ops@site.org");
  EXPECT_EQ(mail.To_or_Phone, "boss@site.org");
  EXPECT_EQ(mail.subject, "Alarm");
  EXPECT_EQ(mail.body, "Alarm!");
  EXPECT_EQ(mail.attach_event, 1);
  EXPECT_EQ(mail.attach_image, 0);

  // An SMS preset names its centre, adding one for a number not yet known.
  EXPECT_EQ(Answer(kFhGetMessage, R('M', "01F021service:+447700900123T019modem:+447700900999S000B004TestE0A1")), "");
  const em& sms = fh->messages[1];
  EXPECT_EQ(sms.SMS, 1);
  EXPECT_EQ(sms.From_or_SMSC, "FH_SMSC2");
  EXPECT_EQ(sms.To_or_Phone, "+447700900999");
  EXPECT_EQ(sms.attach_image, 1);
  {
    // Held while the shared list is walked.
    ListLockGuard lock;
    bool found = false;
    for (const smsc& e : SmscTable.entries) found |= e.name == "FH_SMSC2" && e.number == "+447700900123";
    EXPECT_TRUE(found);
  }
  // A bad number shows the check's message and leaves the preset empty.
  EXPECT_EQ(Answer(kFhGetMessage, R('M', "02F013service:12345T019modem:+447700900999")), "");
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(fh->messages[2].To_or_Phone, "");
  // Slots from 10 on are ignored.
  EXPECT_EQ(Answer(kFhGetMessage, R('M', "12F003a@bT003c@d")), "");
  // The ignored slot still counts as answered, so its request has left the queue.
  EXPECT_EQ(node->queueLength, 0);
}

TEST_F(FhFrameTest, ConversionsAndPortNames) {
  // The letter C stands once, before the first record. A record is a two-digit slot, the raw
  // limits, the scale limits, name, units and a direction letter with its alarm flag. The last
  // record's upper raw limit has four digits, 4000, and ends at the minus sign of the scale that
  // follows.
  const std::string records =
      "C00000000409500000000000+0010000000N004TempU004degCI1"
      "12000000000000000000000+0000000000N000U000O0"  // slot 12: read, not kept
      "01000104000-0000250000+0000230000N000U003barO";
  char head[8];
  std::snprintf(head, sizeof head, "05T%03zu", records.size());
  EXPECT_EQ(Answer(kFhGetConversions, head + records), "");
  const conversion& a = fh->conversions[0];
  EXPECT_EQ(a.name, "Temp");
  EXPECT_EQ(a.units, "degC");
  EXPECT_EQ(a.range.raw_max, 4095);
  EXPECT_DOUBLE_EQ(a.range.scale_max, 100.0);
  EXPECT_EQ(a.port_types, "Inputs");
  EXPECT_EQ(a.alarm_flags, "I1");
  const conversion& b = fh->conversions[1];
  // An empty name in the reply is replaced by this text.
  EXPECT_EQ(b.name, "Un-Named");
  EXPECT_EQ(b.range.raw_min, 10);
  EXPECT_NEAR(b.range.scale_min, -2.5, 1e-9);
  EXPECT_NEAR(b.range.scale_max, 2.3, 1e-9);
  EXPECT_EQ(b.port_types, "Outputs");
  EXPECT_EQ(b.alarm_flags, "O0");  // the flag past the end of the frame reads '0'

  StorePortName(At(1, ANALOGUE_IN), "Mine", true);
  // Inputs and analogue outputs have a two-digit conversion before the counted name: 02, then 010,
  // then Tank level. Digital outputs and states have the name alone. The port follows from the
  // position in the list.
  std::string names = "DI02010Tank level00004Mine12003BadO01005Valve";
  names += "B004Pump";
  names += "S";
  for (int i = 0; i < 10; ++i) names += "002s" + std::to_string(i);
  std::snprintf(head, sizeof head, "05T%03zu", names.size());
  EXPECT_EQ(Answer(kFhGetPortNames, head + names), "");
  EXPECT_EQ(ReadPortName(At(0, ANALOGUE_IN)), "Tank level");
  EXPECT_EQ(ReadPortName(At(1, ANALOGUE_IN)), "Mine");  // named already: kept
  EXPECT_EQ(ReadPortName(At(2, ANALOGUE_IN)), "Bad");
  EXPECT_EQ(fh->input_portconv[0], 2);
  EXPECT_EQ(fh->input_portconv[2], 0);  // conversion 12 does not exist
  EXPECT_EQ(fh->output_portconv[0], 1);
  EXPECT_EQ(ReadPortName(At(0, ANALOGUE_OUT)), "Valve");
  EXPECT_EQ(ReadPortName(At(0, DIGITAL_OUT)), "Pump");
  EXPECT_EQ(ReadPortName(At(7, STATE)), "s7");
  EXPECT_EQ(ReadPortName(At(8, STATE)), "");  // a Fieldhub node has 8 states
}

TEST_F(FhFrameTest, SerialPresets) {
  // The line break inside the message belongs to its six counted characters and must not be taken
  // for the end of the frame.
  EXPECT_EQ(Answer(kFhGetSerial, R('X', "003N004LiteS006On\r\nOk")), "");
  EXPECT_EQ(fh->serials[3].name, "Lite");
  EXPECT_EQ(fh->serials[3].msg, "On\r\nOk");
  // A message without its name, or a name without a message, clears both.
  EXPECT_EQ(Answer(kFhGetSerial, R('X', "003N004Lite")), "");
  EXPECT_EQ(fh->serials[3].name, "");
  EXPECT_EQ(Answer(kFhGetSerial, R('X', "003S003abc")), "");
  EXPECT_EQ(fh->serials[3].msg, "");
}

// A recording stand-in for the codec reads one event from any non-empty
// body, and an events editor may be open.
std::string g_eventBody;
// What the fake reports about an open editor. SetUp does not reset it, so a test that sets it puts
// it back.
bool g_eventsLocked = false;

void InstallFakeEventCodec() {
  FieldhubEventHooks hooks = FakeEventCodec();
  // The result is the index of the next event to fetch. Returning the index it was given says that
  // nothing was read, and this is what ends the fetching.
  hooks.decode = [](int, const std::string& body, int first) {
    g_eventBody = body;
    return body.empty() ? first : first + 1;
  };
  hooks.locked = [] { return g_eventsLocked; };
  FieldhubEvents() = hooks;
}

TEST_F(FhFrameTest, EventRepliesGoToTheCodecAndNeverLoop) {
  InstallFakeEventCodec();
  fh->Num_Events = 5;
  // One event read from 0: the events from 1 on are asked for next.
  EXPECT_EQ(Answer(kFhGetEvents, "05E00027N004PumpC004001AE000S1"), "");
  EXPECT_EQ(g_eventBody, "N004PumpC004001AE000S1");
  ASSERT_EQ(node->queueLength, 1);
  EXPECT_EQ(static_cast<FhTxToken*>(node->QueueHead())->command, kFhGetEvents);
  EXPECT_EQ(static_cast<FhTxToken*>(node->QueueHead())->value, 1);
  // No event read: nothing more is asked for, so an empty reply cannot loop.
  EXPECT_EQ(fh->ParseReply("05E00005"), "");
  EXPECT_EQ(node->queueLength, 0);
  // The node's last event: no request past the count.
  fh->Num_Events = 1;
  // The next index would be 1, which equals the count, so the fetch is finished.
  EXPECT_EQ(Answer(kFhGetEvents, "05E00027N004PumpC004001AE000S1"), "");
  EXPECT_EQ(node->queueLength, 0);
}

TEST_F(FhFrameTest, ARequestWithoutAFrameIsDropped) {
  // Keeps a poll from falling due, which would put a request of its own in the queue.
  node->ticksSincePoll = 0;
  fh->QueueCommand(16, 0);
  // An analogue input cannot be written, so this command is known but still gives an empty frame.
  fh->QueuePortCommand(kFhSetOutput, ANALOGUE_IN, 0, 1);
  fh->Service();
  fh->Service();
  EXPECT_EQ(node->queueLength, 0);
  EXPECT_EQ(CountOf(SystemLogText(), "Node 1: Failed to generate command from TX token"), 2);
  // Nothing was sent, so there is no reply to wait for.
  EXPECT_EQ(fh->pending, nullptr);
}

TEST_F(FhFrameTest, NoConfigurationFetchWhileAnEventsEditorIsOpen) {
  InstallFakeEventCodec();
  g_eventsLocked = true;
  // The refusal has to come before anything is queued or marked busy, as the checks below show.
  fh->GetConfig();
  g_eventsLocked = false;
  EXPECT_EQ(node->queueLength, 0);
  EXPECT_FALSE(fh->getConfigBusy);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "You must close Event dialogues\nbefore retrieving\nFieldhub config.");
  // A set needs the node logged on.
  fh->LogOff();
  fh->SetFormConfig();
  EXPECT_EQ(node->queueLength, 0);
}

// Hostile replies: right length, random body, every letter. Nothing may read
// past the frame or stall (the sanitizers watch).
TEST_F(FhFrameTest, RandomBodiesNeverCrash) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(1234);
  const std::string letters = "?aobscteomxGCDEMTXPpZ";
  // Digits, tag letters and line ends from real frames, so that bodies get past the first checks
  // and deep into the decoders.
  const std::string alphabet = "0123456789NIOBSTCMVELFURPAD+-x \r\n";
  const uint16_t commands[] = {kFhPoll,           kFhGetSettings,  kFhGetSubnodes, kFhGetEvents, kFhGetMessage,
                               kFhGetConversions, kFhGetPortNames, kFhGetSerial,   kFhSetOutput, kFhSetClock};
  for (int round = 0; round < 3000; ++round) {
    const char letter = letters[rng() % letters.size()];
    std::string body;
    const size_t n = rng() % 120;
    for (size_t i = 0; i < n; ++i) body += alphabet[rng() % alphabet.size()];
    char head[16];
    // The length has to be right, or the reply would be turned away before its body is decoded.
    // For E it includes its own five digits.
    if (letter == 'E') std::snprintf(head, sizeof head, "05E%05zu", body.size() + 5);
    else std::snprintf(head, sizeof head, "05%c%03zu", letter, body.size());
    node->FlushQueue();
    // An earlier round may have logged the node off with a P or p reply.
    fh->SetLoggedOn();
    // Goes up to 39, past the last event that has a frame, to try the request for following events
    // with such counts too.
    fh->Num_Events = static_cast<int32_t>(rng() % 40);
    fh->QueuePortCommand(commands[rng() % 10], DIGITAL_OUT, 1, 1);
    // The result is ignored because a random body may be valid or not; what counts is that the
    // call returns.
    fh->ParseReply(head + body);
  }
  SUCCEED();
}

}  // namespace
