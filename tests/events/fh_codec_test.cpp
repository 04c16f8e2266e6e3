// The Fieldhub event codec: command 19 records and 'E' reply records, from
// tables of exact texts, and through the Fieldhub driver.
#include "events/fh_codec.h"

#include <cstdio>
#include <random>

#include "event_fixture.h"
#include "events/eventfile.h"
#include "nodes/fieldhub/fh_node.h"

namespace {

// Each encoding test fills the event that FhEvent() returns, calls Commit(), then reads the record
// back through Encoded(); changes made after the commit would not reach the table the encoder
// reads. The decoding tests go the other way and look at the table through GetEvent(). Event
// numbers in this fixture count within node 1, so FhEventBase(1) is added for table lookups but
// not for the codec calls.
class FhCodecTest : public EventTest {
 protected:
  // A Fieldhub event of node 1 in the table, built by the test.
  static Ev& FhEvent(int number, const std::string& name = "") {
    Ev& s = MakeEvent(FhEventBase(1) + number, name);
    return s;
  }
  static std::string Encoded(int number) { return EncodeFieldhubEvent(1, number); }
  // A block of items behind its three length digits.
  static std::string Counted(const std::string& items) {
    // Three digits and the terminator fill the buffer exactly, so an items string must stay below
    // 1000 characters. An empty string gives "000", which is how the encoder writes a block
    // without items.
    char length[4];
    std::snprintf(length, sizeof length, "%03zu", items.size());
    return length + items;
  }
};

// The record splits into "eLLL", number 007, 'D', N 004 "Pump", C 004 "001A", E 008 "004A0021" and
// S1. The EnDis target is written as its half in three digits and then the remainder: 5 gives 002
// and 1. That item's own count, 004, is one short of its five characters, while the block count
// 008 covers all that is really there.
TEST_F(FhCodecTest, ThePartsExampleRecord) {
  Ev& s = FhEvent(7, "Pump");
  s.cause[0].Logic = kLogicAlways;
  s.effect[0].type = kEffectEndis;
  s.effect[0].on_id = 5;
  Commit();
  EXPECT_EQ(Encoded(7), "eLLL007DN004PumpC004001AE008004A0021S1");
}

// An empty slot, an event not in use and a node without slots all give the same empty record,
// which still carries the number asked for.
TEST_F(FhCodecTest, UnusedAndMissingEvents) {
  EXPECT_EQ(Encoded(12), "eLLL012DN000C000E000S0");
  // The constructor enters the event in the table under its index, so no pointer is kept here.
  new Ev(FhEventBase(1) + 13);  // present, not in use
  EXPECT_EQ(Encoded(13), "eLLL013DN000C000E000S0");
  EXPECT_EQ(EncodeFieldhubEvent(60, 0), "eLLL000DN000C000E000S0");  // node without slots
}

// An analogue or state item is a letter and three five-digit fields: port plus one, lower limit,
// upper limit. Port 2 with 100 and 2000.9 gives 00003, 00100, 02000, the fraction dropped; limits
// are held within 0 to 99999. A digital output has one final digit instead, 1 for limits 1 and 0,
// and 0 for limits 0 and 1. AND, OR, NAND and NOR items look alike, so the record does not carry
// the logic.
TEST_F(FhCodecTest, CauseItems) {
  const struct {
    uint8_t logic, type;
    uint16_t port;
    double lower, upper;
    const char* item;
  } cases[] = {
      {kLogicAnd, ANALOGUE_IN, 2, 100, 2000.9, "016I000030010002000"},
      {kLogicNor, ANALOGUE_OUT, 0, 0, 4095, "016O000010000004095"},
      {kLogicOr, STATE, 7, 5, 123456, "016S000080000599999"},  // kept to the width
      {kLogicNand, STATE, 7, -5, 3, "016S000080000000003"},
      {kLogicAnd, DIGITAL_OUT, 4, 1, 0, "007B000051"},
      {kLogicAnd, DIGITAL_OUT, 4, 0, 1, "007B000050"},
      {kLogicAnd, DIGITAL_IN, 4, 1, 1, ""},
      {kLogicAnd, NODE_VAR, 4, 1, 1, ""},
      {kLogicAlways, ANALOGUE_IN, 0, 0, 0, "001A"},
  };
  for (const auto& k : cases) {
    Ev& s = FhEvent(0, "c");
    s.cause[0].Logic = k.logic;
    s.cause[0].point = PortAddress{1, k.port, k.type};
    s.cause[0].Clower = k.lower;
    s.cause[0].Cupper = k.upper;
    Commit();
    // A cause that writes no item leaves "C000", and the name alone keeps the event in use.
    EXPECT_EQ(Encoded(0), "eLLL000DN001cC" + Counted(k.item) + "E000S1") << k.item;
  }
}

// The item is 'T', a time, a date as day, month, year, a second time, and a type character. A date
// timer fills the first two groups, so 15 May 2024 08:30:15 gives 083015 150524; the other kinds
// use only the last group. These are 20 characters under a count of 019. A time cause whose timer
// is kTimerNone writes nothing.
TEST_F(FhCodecTest, TimeCauseItems) {
  const struct {
    uint8_t kind;
    double time;
    int dayMask;  // for SetDays
    const char* item;
  } cases[] = {
      {kTimerDate, EncodeDateTime(2024, 5, 15, 8, 30, 15), 7, "019T083015150524000000T"},
      {kTimerTime, Clock(17, 45), 7, "019T000000000000174500D"},
      {kTimerPeriodic, Clock(6, 0, 5), 7, "019T000000000000060005E"},
      {kTimerPeriodic, Clock(6, 0), 3, "019T0000000000000600003"},
      {kTimerPeriodic, Clock(6, 0), 8, "019T000000000000060000!"},  // no day
      {kTimerNone, 0.0, 7, ""},
  };
  for (const auto& k : cases) {
    Ev& s = FhEvent(1, "t");
    s.cause[0].Logic = kLogicTime;
    s.OnTimer = EventTimer{k.kind, k.time};
    s.SetDays(k.dayMask);
    Commit();
    EXPECT_EQ(Encoded(1), "eLLL001DN001tC" + Counted(k.item) + "E000S1") << k.item;
  }
}

// One character can stand for all days or for a single day, whose digit is its position in the
// string. No day and a mix such as "0100010" both become '!'.
TEST_F(FhCodecTest, FhDayCodes) {
  EXPECT_EQ(FhDayCode("1111111"), 'E');
  EXPECT_EQ(FhDayCode("1000000"), '0');
  EXPECT_EQ(FhDayCode("0000001"), '6');
  EXPECT_EQ(FhDayCode("0100010"), '!');
  EXPECT_EQ(FhDayCode("0000000"), '!');
}

// Output items carry the port plus one, but a logged value carries the port as it is: STATE port 6
// gives 00006. Values are fitted to their fields, so -4 becomes 00000, serial preset 250 becomes
// 99, and a digital output of 5 becomes 1. A photo is written as 001 even with on_id 5.
TEST_F(FhCodecTest, EffectItems) {
  // With inc or dec set, a STATE output is written as a count up or down and on_value is left out;
  // with neither, the value is written.
  const auto output = [](uint8_t type, uint16_t port, int32_t value, uint8_t inc, uint8_t dec) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = PortAddress{1, port, type};
    e.on_value = value;
    e.inc = inc;
    e.dec = dec;
    return e;
  };
  const auto kind = [](uint8_t type, uint16_t on, uint16_t off = 0) {
    EVEFFECT e;
    e.type = type;
    e.on_id = on;
    e.off_id = off;
    return e;
  };
  EVEFFECT alarm = kind(kEffectAlarm, 0);
  alarm.alarm_text = "7";
  // The alarm text stays empty here, and the encoder then writes 1.
  EVEFFECT silent = kind(kEffectAlarm, 0);
  EVEFFECT logVal = kind(kEffectLogVal, 0);
  logVal.point = PortAddress{1, 6, STATE};
  EVEFFECT logVar = logVal;
  logVar.point.type = NODE_VAR;
  EVEFFECT script = kind(kEffectScript, 0);
  script.script_file = "scripts\\a.qcs";
  const struct {
    EVEFFECT e;
    const char* item;
  } cases[] = {
      {output(ANALOGUE_OUT, 0, 1234, 0, 0), "012O00001A01234"},
      {output(ANALOGUE_OUT, 0, -4, 0, 0), "012O00001A00000"},
      {output(DIGITAL_OUT, 1, 5, 0, 0), "007B000021"},
      {output(DIGITAL_OUT, 1, 0, 0, 0), "007B000020"},
      {output(STATE, 2, 9, 1, 0), "007CI00003"},
      {output(STATE, 2, 9, 0, 1), "007CD00003"},
      {output(STATE, 3, 7, 0, 0), "012S00004A00007"},
      {output(ANALOGUE_IN, 3, 7, 0, 0), ""},
      {kind(kEffectEndis, 5), "004A0021"},
      {kind(kEffectEndis, 64), "004A0320"},
      {kind(kEffectEmail, 3), "003E03"},
      {kind(kEffectSms, 4), "003E04"},
      {kind(kEffectSerial, 2), "003X02"},
      {kind(kEffectSerial, 250), "003X99"},
      {alarm, "002*7"},
      {silent, "002*1"},
      {kind(kEffectPhoto, 5), "004P001"},
      {kind(kEffectCamPosn, 2, 5), "006G002005"},
      {logVal, "010LV00S00006"},
      {logVar, ""},
      {kind(kEffectLogFtp, 0), "002LF"},
      {kind(kEffectLogRst, 0), "002LR"},
      {script, ""},
  };
  for (const auto& k : cases) {
    Ev& s = FhEvent(2, "x");
    // The effect goes into slot 1 with slot 0 empty, yet its item opens the block: the record does
    // not hold slot positions.
    s.effect[1] = k.e;
    Commit();
    EXPECT_EQ(Encoded(2), "eLLL002DN001xC000E" + Counted(k.item) + "S1") << k.item;
  }
}

// A name is cut to 999 characters, the most its three digits can count. The skipped cause and
// effects add nothing to the block counts either: C004 is just "001A", and E005 is just "002LF"
// from slot 2.
TEST_F(FhCodecTest, BlocksCountOnlyWrittenItemsAndNamesAreCut) {
  Ev& s = FhEvent(3, std::string(1200, 'n'));
  s.enabled = 0;
  s.cause[0].Logic = kLogicAlways;
  s.cause[1].Logic = kLogicAnd;
  s.cause[1].point = PortAddress{1, 0, DIGITAL_IN};  // writes nothing
  s.effect[0].type = kEffectOutput;
  s.effect[0].point = PortAddress{1, 0, ANALOGUE_IN};  // writes nothing
  s.effect[2].type = kEffectLogFtp;
  Commit();
  EXPECT_EQ(Encoded(3), "eLLL003DN999" + std::string(999, 'n') + "C004001AE005002LFS0");
}

// ---- decoding ----

TEST_F(FhCodecTest, DecodesAWholeRecord) {
  // The reply form has full counts, 020 for the time item and 005 for EnDis, where the encoder
  // writes 019 and 004. Block counts include each item's length digits: 19 + 23 = 42 for the
  // causes and 15 + 8 + 6 + 16 = 45 for the effects.
  const std::string body =
      "N004Tank"
      "C042016I000030010002000020T083015150524000000T"
      "E045012O00001A01234005A0021003E06013CS00004A00007"
      "S1";
  // The body holds no event number, so the caller gives the first one, and the result is the
  // number after the last record read.
  EXPECT_EQ(DecodeFieldhubEvents(1, body, 4), 5);
  Ev* ev = GetEvent(FhEventBase(1) + 4);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Tank");
  EXPECT_EQ(ev->enabled, 1);
  const EVCAUSE& c = ev->cause[0];
  EXPECT_EQ(c.Logic, kLogicAnd);
  EXPECT_EQ(c.point.type, ANALOGUE_IN);
  EXPECT_EQ(c.point.index, 2);
  EXPECT_EQ(c.Clower, 100);
  EXPECT_EQ(c.Cupper, 2000);
  EXPECT_EQ(ev->cause[1].Logic, kLogicTime);
  EXPECT_EQ(ev->OnTimer.Type, kTimerDate);
  EXPECT_DOUBLE_EQ(ev->OnTimer.DTime, EncodeDateTime(2024, 5, 15, 8, 30, 15));
  EXPECT_EQ(ev->cause[2].Logic, kLogicUnused);
  const EVEFFECT& o = ev->effect[0];
  EXPECT_EQ(o.type, kEffectOutput);
  EXPECT_EQ(o.point.type, ANALOGUE_OUT);
  EXPECT_EQ(o.point.index, 0);
  EXPECT_EQ(o.point.node, 1);
  EXPECT_EQ(o.on_value, 1234);
  EXPECT_EQ(ev->effect[1].type, kEffectEndis);
  EXPECT_EQ(ev->effect[1].on_id, 5);
  EXPECT_EQ(ev->effect[2].type, kEffectEmail);
  EXPECT_EQ(ev->effect[2].on_id, 6);
  const EVEFFECT& st = ev->effect[3];
  EXPECT_EQ(st.type, kEffectOutput);
  EXPECT_EQ(st.point.type, STATE);
  EXPECT_EQ(st.point.index, 3);
  EXPECT_EQ(st.on_value, 7);
  // Setting a state and counting it share one effect type; inc and dec tell them apart.
  EXPECT_EQ(st.inc + st.dec, 0);
}

// The reader's letters are not quite the encoder's. A serial preset arrives as 'S' but is sent as
// 'X', and setting a state arrives as "CS" but is sent as 'S'. A change to one side's letters must
// not simply be copied to the other.
TEST_F(FhCodecTest, EffectLetters) {
  const struct {
    const char* item;
    uint8_t type;
    int onId, offId;
    uint8_t ptype;
    int port;
  } cases[] = {
      {"002*7", kEffectAlarm, 0, 0, 0, 0},
      {"005A0030", kEffectEndis, 6, 0, 0, 0},
      {"007B000031", kEffectOutput, 0, 0, DIGITAL_OUT, 2},
      {"007CI00005", kEffectOutput, 0, 0, STATE, 4},
      {"007CD00005", kEffectOutput, 0, 0, STATE, 4},
      {"003E09", kEffectEmail, 9, 0, 0, 0},
      {"007G004002", kEffectCamPosn, 4, 2, 0, 0},
      {"010LV00B00012", kEffectLogVal, 0, 0, DIGITAL_OUT, 12},
      {"010LV00I00003", kEffectLogVal, 0, 0, ANALOGUE_IN, 3},
      {"002LF", kEffectLogFtp, 0, 0, 0, 0},
      {"002LR", kEffectLogRst, 0, 0, 0, 0},
      {"004P003", kEffectPhoto, 3, 0, 0, 0},
      {"003S04", kEffectSerial, 4, 0, 0, 0},
      {"003X04", kEffectNone, 0, 0, 0, 0},  // the reader knows no 'X'
  };
  for (const auto& k : cases) {
    const std::string body = "N001xC000E" + Counted(k.item) + "S1";
    ASSERT_EQ(DecodeFieldhubEvents(2, body, 0), 1) << k.item;
    // The effect alone would leave an event in use only when it has a kind;
    // the name keeps it.
    const EVEFFECT& e = GetEvent(FhEventBase(2))->effect[0];
    EXPECT_EQ(e.type, k.type) << k.item;
    EXPECT_EQ(e.on_id, k.onId) << k.item;
    if (k.type == kEffectCamPosn) {
      EXPECT_EQ(e.off_id, k.offId) << k.item;
    }
    // For the other kinds the port columns in the table are only filler and are not compared.
    if (k.type == kEffectOutput || k.type == kEffectLogVal) {
      EXPECT_EQ(e.point.type, k.ptype) << k.item;
      EXPECT_EQ(e.point.index, k.port) << k.item;
    }
  }
  DecodeFieldhubEvents(2, "N001xC000E010007CD00005S1", 0);
  EXPECT_EQ(GetEvent(FhEventBase(2))->effect[0].dec, 1);
  DecodeFieldhubEvents(2, "N001xC000E010007CI00005S1", 0);
  EXPECT_EQ(GetEvent(FhEventBase(2))->effect[0].inc, 1);
  DecodeFieldhubEvents(2, "N001xC000E005002*7S1", 0);
  EXPECT_EQ(GetEvent(FhEventBase(2))->effect[0].alarm_text, "7");
}

// Both time groups are filled with different values, so the result shows which one was read: 'T'
// takes 23:59:58 with the date, and 'D', 'E' and a weekday digit take 06:07:08. An unknown type
// still leaves a time cause, but with no timer.
TEST_F(FhCodecTest, TimeCauseTypes) {
  const struct {
    char type;
    uint8_t kind;
    double time;
    const char* days;
  } cases[] = {
      {'T', kTimerDate, EncodeDateTime(2024, 12, 31, 23, 59, 58), "1111111"},
      {'D', kTimerTime, Clock(6, 7, 8), "1111111"},
      {'3', kTimerPeriodic, Clock(6, 7, 8), "0001000"},
      {'E', kTimerPeriodic, Clock(6, 7, 8), "1111111"},
      {'x', kTimerNone, 0.0, "1111111"},
  };
  for (const auto& k : cases) {
    const std::string body = std::string("N001tC023020T235958311224060708") + k.type + "E000S1";
    ASSERT_EQ(DecodeFieldhubEvents(1, body, 0), 1) << k.type;
    const Ev* ev = GetEvent(FhEventBase(1));
    EXPECT_EQ(ev->cause[0].Logic, kLogicTime);
    EXPECT_EQ(ev->OnTimer.Type, k.kind) << k.type;
    EXPECT_NEAR(ev->OnTimer.DTime, k.time, 1e-9) << k.type;
    EXPECT_STREQ(ev->days, k.days) << k.type;
    EXPECT_EQ(ev->OffTimer.Type, kTimerNone);
  }
}

TEST_F(FhCodecTest, CauseLetters) {
  const std::string causes = std::string("016O") + "00005" + "00001" + "02000" + "007B" + "00004" + "1" + "016S" +
                             "00001" + "00000" + "00009" + "004ZZZZ";
  // Guards the hand-written C055 below: 19 + 10 + 19 + 7 characters.
  ASSERT_EQ(causes.size(), 55u);
  DecodeFieldhubEvents(3, "N001cC055" + causes + "S0", 0);
  const Ev* ev = GetEvent(FhEventBase(3));
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->enabled, 0);
  EXPECT_EQ(ev->cause[0].point.type, ANALOGUE_OUT);
  EXPECT_EQ(ev->cause[0].point.index, 4);
  EXPECT_EQ(ev->cause[0].point.node, 3);
  EXPECT_EQ(ev->cause[0].Clower, 1);
  EXPECT_EQ(ev->cause[0].Cupper, 2000);
  EXPECT_EQ(ev->cause[1].point.type, DIGITAL_OUT);
  EXPECT_EQ(ev->cause[1].point.index, 3);
  // The digit 1 comes back as lower 1 and upper 0, the same pair the encoder turns into 1.
  EXPECT_EQ(ev->cause[1].Clower, 1);
  EXPECT_EQ(ev->cause[1].Cupper, 0.0);
  EXPECT_EQ(ev->cause[2].point.type, STATE);
  EXPECT_EQ(ev->cause[2].Cupper, 9);
  // An unknown letter makes an AND cause with an empty point.
  EXPECT_EQ(ev->cause[3].Logic, kLogicAnd);
  EXPECT_EQ(ev->cause[3].point.index, 0);
}

TEST_F(FhCodecTest, TheEncodersShortLengthsDecodeToo) {
  // EnDis, Cam Posn and time items carry a length one short of their
  // characters; the next item still starts after them.
  DecodeFieldhubEvents(1,
                       "N001aC027019T000000000000101010E001A"
                       "E018004A0071006G001002S1",
                       0);
  const Ev* ev = GetEvent(FhEventBase(1));
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->OnTimer.Type, kTimerPeriodic);
  // This cause is found only if the reader steps over all 20 characters of the time item; going by
  // its 019 would start the next item at the 'E'.
  EXPECT_EQ(ev->cause[1].Logic, kLogicAlways);
  // 0071 is 7 * 2 + 1 = 15.
  EXPECT_EQ(ev->effect[0].on_id, 15);
  EXPECT_EQ(ev->effect[1].type, kEffectCamPosn);
  EXPECT_EQ(ev->effect[1].off_id, 2);
  EXPECT_EQ(ev->enabled, 1);
}

// Only content that survives the record is used: AND logic, whole-number limits, slots filled
// without gaps, and effects whose letters both sides share.
TEST_F(FhCodecTest, RoundTripThroughTheCodec) {
  Ev& s = FhEvent(5, "Round");
  s.cause[0].Logic = kLogicAnd;
  s.cause[0].point = PortAddress{1, 3, ANALOGUE_IN};
  s.cause[0].Clower = 10;
  s.cause[0].Cupper = 4000;
  s.cause[1].Logic = kLogicTime;
  s.OnTimer = EventTimer{kTimerDate, EncodeDateTime(2024, 2, 29, 7, 6, 5)};
  s.cause[2].Logic = kLogicAlways;
  s.cause[3].Logic = kLogicAnd;
  s.cause[3].point = PortAddress{1, 2, DIGITAL_OUT};
  s.cause[3].Clower = 1;
  s.cause[3].Cupper = 0;
  s.effect[0].type = kEffectEndis;
  s.effect[0].on_id = 9;
  s.effect[1].type = kEffectCamPosn;
  s.effect[1].on_id = 1;
  s.effect[1].off_id = 4;
  s.effect[2].type = kEffectOutput;
  s.effect[2].point = PortAddress{1, 0, STATE};
  s.effect[2].dec = 1;
  s.effect[3].type = kEffectAlarm;
  s.effect[3].alarm_text = "4";
  Ev& ev = Commit();
  const std::string record = Encoded(5);
  ASSERT_EQ(record.substr(0, 8), "eLLL005D");
  // The reply form carries no 'e', length, number or 'D'.
  EXPECT_EQ(DecodeFieldhubEvents(1, record.substr(8), 6), 7);
  const Ev* back = GetEvent(FhEventBase(1) + 6);
  ASSERT_NE(back, nullptr);
  std::string a, b;
  WriteEventHtml(ev, a);
  WriteEventHtml(*back, b);
  // Only the text after the heading is compared, since the two events sit at different indexes.
  EXPECT_EQ(b.substr(b.find("</H3>")), a.substr(a.find("</H3>")));
  EXPECT_EQ(back->name, "Round");
  EXPECT_DOUBLE_EQ(back->OnTimer.DTime, ev.OnTimer.DTime);
  // The first eight characters hold the event number, 5 against 6, so they are left out.
  EXPECT_EQ(EncodeFieldhubEvent(1, 6).substr(8), record.substr(8));
}

// However a run ends, the result is the number of the first event not read, so a caller can tell
// how far it came. Starting at 30, three records give 32 and the third is ignored; a cut record at
// 21 gives 21.
TEST_F(FhCodecTest, RunEnds) {
  const std::string one = "N004PumpC004001AE000S1";
  // A record that does not begin with 'N' ends the run.
  EXPECT_EQ(DecodeFieldhubEvents(1, one + " N004PumpC004001AE000S1", 10), 11);
  EXPECT_EQ(GetEvent(FhEventBase(1) + 11), nullptr);
  // After event 31 nothing more is read.
  EXPECT_EQ(DecodeFieldhubEvents(1, one + one + one, 30), 32);
  // A record cut short by the end is not committed.
  EXPECT_EQ(DecodeFieldhubEvents(1, one + "N004Pu", 20), 21);
  EXPECT_EQ(GetEvent(FhEventBase(1) + 21), nullptr);
  // The block claims ten characters but only four follow.
  EXPECT_EQ(DecodeFieldhubEvents(1, "N004PumpC010001A", 22), 22);
  EXPECT_EQ(GetEvent(FhEventBase(1) + 22), nullptr);
  // Nodes 50..99 are read but not kept.
  EXPECT_EQ(DecodeFieldhubEvents(60, one + one, 0), 2);
  EXPECT_EQ(DecodeFieldhubEvents(1, "", 3), 3);
}

TEST_F(FhCodecTest, ANodeEventNoLongerUsedEmptiesTheCopy) {
  EXPECT_EQ(DecodeFieldhubEvents(1, "N004PumpC004001AE000S1", 0), 1);
  Ev* ev = GetEvent(FhEventBase(1));
  ASSERT_NE(ev, nullptr);
  EXPECT_TRUE(ev->InUse());
  // The empty record resets the event but leaves it in its slot, so the lookup below still finds
  // it.
  EXPECT_EQ(DecodeFieldhubEvents(1, "N000C000E000S0", 0), 1);
  EXPECT_FALSE(GetEvent(FhEventBase(1))->InUse());
}

TEST_F(FhCodecTest, NoReadPastTheEnd) {
  const std::string good =
      "N004TankC042016I000030010002000020T083015150524000000TE045012O00001A01234005A0021003E06013CS00004A00007S1"
      "N003TwoC004001AE013010LV00S00003S0";
  // Runs up to and including the full length, so the uncut text of two records is tried as well.
  for (size_t n = 0; n <= good.size(); ++n) {
    // A copy of exactly n bytes, so the sanitizers see any read beyond it.
    const std::string cut(good.data(), n);
    const int read = DecodeFieldhubEvents(4, cut, 0);
    EXPECT_LE(read, 2);
  }
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(99);
  const std::string alphabet = "0123456789NCESITABOLVGPDFRX*!-";
  for (int round = 0; round < 3000; ++round) {
    // The leading 'N' gets the random text past the first check; without it the run would end at
    // once.
    std::string body = "N";
    const size_t len = rng() % 80;
    for (size_t i = 0; i < len; ++i) body += alphabet[rng() % alphabet.size()];
    // Start numbers run from 0 to 32, and 32 is already past the last event, so no result may
    // exceed it.
    const int read = DecodeFieldhubEvents(5, body, static_cast<int>(rng() % 33));
    EXPECT_LE(read, 32);
  }
}

// ---- through the driver ----

TEST_F(FhCodecTest, TheDriverHandsRepliesToTheCodecAndSendsCommand19) {
  COMMS* node = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  FH_Node* fh = node->fhNode.get();
  fh->SetLoggedOn();
  node->sequence = 5;
  fh->Num_Events = 3;
  const std::string body = "N004PumpC004001AE008005A0021S1";
  char head[16];
  // The length counts its own five digits as well: the body has 30 characters, so the head is
  // "05E00035".
  std::snprintf(head, sizeof head, "05E%05zu", body.size() + 5);
  fh->QueuePortCommand(kFhGetEvents, 0, 0, 0);
  EXPECT_EQ(fh->ParseReply(head + body), "");
  const Ev* ev = GetEvent(FhEventBase(1));
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Pump");
  EXPECT_EQ(ev->effect[0].on_id, 5);
  // Event 1 is asked for next.
  EXPECT_EQ(node->queueLength, 1);

  FhTxToken item;
  item.command = kFhSetEvent;
  item.value = 0;
  // The driver has replaced LLL with 034, the number of characters after those three digits. The
  // EnDis item that came in with 005 goes out with the encoder's 004.
  EXPECT_EQ(fh->BuildCommand(item), "e034000DN004PumpC004001AE008004A0021S1");
}

}  // namespace
