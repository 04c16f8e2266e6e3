// What tells a QEL file cut short or of random bytes from one that is merely
// sparse, old or edited by hand.
#include "base/files/dbcheck.h"
#include "base/files/db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

// What these texts share is that the last line that is not blank is a key line closed by a break.
// The odd things all come before it or are harmless: an empty name, an empty section, comments,
// lines of blanks, high bytes after the equals sign.
TEST(DbTextCheck, WholeFilesAreNotDamaged) {
  const char* const cases[] = {
      "[QEL]\r\nRevision=1.0\r\nwidth=800\r\n[Page1]\r\nname=A\r\n",
      "[]\r\n[QEL]\r\ntop=0\r\n",                      // the leading empty header
      "[QEL]\nwidth=800\n\n\n[Ins0]\ntype=Label\n",    // LF only, blank lines
      "[QEL]\rwidth=800\r[Server]\r[Boxes]\rnum=0\r",  // CR only, an empty section
      "[Ins0]\r\ncaption=\xb0"
      "C & \"x\"\r\nrem=a\tb\r\n",  // high bytes, a typed TAB
      "; kept by hand\r\n[QEL]\r\nwidth=800\r\n  \r\n",
      "[QEL]\r\nStartUpScript=\r\nN5=&#010;\r\n",
  };
  for (const char* text : cases) {
    const DbTextCheck c = CheckDbText(text);
    EXPECT_FALSE(c.Damaged()) << text << ": " << c.Why();
  }
  // Empty text has no last byte to judge, so it must count as whole.
  EXPECT_FALSE(CheckDbText("").Damaged());
}

TEST(DbTextCheck, CutShortAndUnreadableLines) {
  using namespace std::string_literals;
  const struct {
    // A std::string and not a char pointer, because one row holds a zero byte that would end a C
    // string early; the s suffix on that row keeps its full length.
    std::string text;
    bool cut;
    int badLines, firstBad;
  } cases[] = {
      {"[QEL]\r\nwidth=800\r\n[Ins0]\r\ncaption=Pum", true, 0, 0},
      {"[QEL]\r\nwidth=800\r\n[Ins0]\r\nClickSc", true, 0, 0},
      {"[QEL]\r\nwidth=800\r\n[Ins0]\r\n", true, 0, 0},
      {"[QEL]\r\nwidth=800\r\n[Ins0]\r\n\r\n", true, 0, 0},
      {"[QEL]\r\nwidth=800\r\n[Ins", true, 0, 0},
      {"[QEL]\r\nwidth 800\r\nheight=600\r\n", false, 1, 2},
      {"[QEL]\r\n\r\n=800\r\n[Page1\r\nname=a\r\n", false, 2, 3},
      {"[QEL]\r\nw\0dth=8\r\nx=\x01\r\n"s, false, 2, 2},
      {"[QEL]\r\nkey value\r\nname=a\r\n[Ins0]\r\n", true, 1, 2},
      {"[QEL]\r\nwidth = 800\r\n = 1\r\n\theight=600\r\n", false, 2, 3},
  };
  for (const auto& k : cases) {
    const DbTextCheck c = CheckDbText(k.text);
    EXPECT_EQ(c.CutShort(), k.cut) << k.text;
    EXPECT_EQ(c.badLines, k.badLines) << k.text;
    EXPECT_EQ(c.firstBadLine, k.firstBad) << k.text;
    EXPECT_TRUE(c.Damaged()) << k.text;
  }
  EXPECT_EQ(CheckDbText("[A]\r\nx=1\r\n[B]\r\ny").Why(), "cut short (its last line is incomplete)");
  EXPECT_EQ(CheckDbText("[A]\r\nx=1\r\n[B]\r\n").Why(), "cut short (its last section ends at its header)");
  EXPECT_EQ(CheckDbText("[A]\r\nx\r\ny\r\nz=1\r\n").Why(), "2 unreadable lines (the first is line 2)");
  EXPECT_EQ(CheckDbText("[A]\r\nx=1\r\n[B]\r\ny=2\r\n").sections, (std::vector<std::string>{"A", "B"}));
}

TEST(DbTextCheck, RandomBytesAreUnreadable) {
  // A fixed seed gives the same bytes in each run. Of 256 byte values 29 are control characters
  // other than TAB, CR and LF, so even the shortest text, 200 bytes, holds about 23 on average and
  // a bad line is all but certain.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(200 + round * 500, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    const DbTextCheck c = CheckDbText(bytes);
    EXPECT_TRUE(c.Damaged()) << round;
    EXPECT_GT(c.badLines, 0) << round;
  }
}

namespace {

// The check as a second pass of its own over the text, line by line, kept
// here to hold the one walk of the reader to the same findings.
DbTextCheck CheckedApart(const std::string& data) {
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  auto isKeyByte = [](unsigned char c) { return c > 32 && c < 127 && c != '='; };
  enum Kind { Blank, Header, Key, Bad };
  auto classify = [&](size_t begin, size_t end) {
    // Control characters are looked for first, so one of them spoils a line that would otherwise
    // be a comment, a header or blank.
    for (size_t i = begin; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      if (c < 32 && c != '\t') return Bad;
    }
    size_t first = begin;
    while (first < end && (data[first] == ' ' || data[first] == '\t')) ++first;
    // A semicolon makes a comment only in the first column. Blanks before it lead on to the key
    // test, which fails as no key byte stands at the start.
    if (first == end || data[begin] == ';') return Blank;
    if (data[begin] == '[') {
      for (size_t i = begin + 1; i < end; ++i)
        if (data[i] == ']') return Header;
      return Bad;
    }
    size_t i = begin;
    while (i < end && isKeyByte(static_cast<unsigned char>(data[i]))) ++i;
    // For width = 800 the key ends at the first blank, the blanks are passed and the equals sign
    // is found. For a line starting with a blank keyBytes stays at begin, so it is Bad.
    const size_t keyBytes = i;
    while (i < end && (data[i] == ' ' || data[i] == '\t')) ++i;
    return keyBytes > begin && i < end && data[i] == '=' ? Key : Bad;
  };
  DbTextCheck check;
  if (data.empty()) return check;
  check.lastLineOpen = !isBreak(data.back());
  // A closing CR is half of a CRLF only if an LF occurs elsewhere; in a text that breaks its lines
  // with CR alone it is a whole break.
  check.endsInHalfBreak = data.back() == '\r' && data.find('\n') != std::string::npos;
  Kind last = Blank;
  for (size_t p = 0; p < data.size();) {
    ++check.lines;
    size_t end = p;
    while (end < data.size() && !isBreak(data[end])) ++end;
    Kind kind = classify(p, end);
    // An unreadable last line without a break is incomplete, not bad. Calling it Key keeps it out
    // of badLines and makes last forget a header before it.
    if (end == data.size() && check.lastLineOpen && kind == Bad) kind = Key;
    if (kind != Blank) last = kind;
    if (kind == Bad && check.badLines++ == 0) check.firstBadLine = check.lines;
    size_t next = end;
    // CR, LF and CRLF each end one line, but LF CR ends two: the CR is left over and makes an
    // empty line, which counts in lines.
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n') ++next;
    if (kind == Header) {
      size_t more = next;
      while (more < data.size() && isBreak(data[more])) ++more;
      // A header followed by nothing but breaks is not listed. The name stops at the first closing
      // bracket, so [A]extra[B0] gives A.
      if (more < data.size()) check.sections.push_back(data.substr(p + 1, data.find(']', p) - p - 1));
    }
    p = next;
  }
  check.endsInHeader = last == Header && !check.lastLineOpen;
  return check;
}

// A QEL-like text: sections of keys, and now and then what a hand, a disk
// or a cut leaves in one.
std::string MadeText(std::mt19937& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
  const int breakKind = pick(6);  // 5: mixed
  auto lineBreak = [&]() -> std::string { return breaks[breakKind == 5 ? pick(5) : breakKind]; };
  std::string text = pick(8) == 0 ? "\xEF\xBB\xBF" : "";
  if (pick(6) == 0) text += "[]" + lineBreak();
  const int sections = 1 + pick(6);
  for (int s = 0; s < sections; ++s) {
    switch (pick(12)) {
      case 0: text += "[Page" + std::to_string(s); break;             // no "]"
      case 1: text += "[A]extra[B" + std::to_string(s) + "]"; break;  // two names
      case 2: text += "[" + std::string(40, 'n') + "]"; break;        // beyond the name limit
      default: text += "[Ins" + std::to_string(s) + "]"; break;
    }
    text += lineBreak();
    const int keys = pick(7);
    for (int k = 0; k < keys; ++k) {
      std::string line;
      switch (pick(14)) {
        case 0: line = ""; break;
        case 1: line = "; kept by hand"; break;
        case 2: line = " \t "; break;
        case 3: line = "key value"; break;
        case 4: line = "=800"; break;
        case 5: line = "x=a\tb"; break;
        // Codes 1 to 31 include TAB, LF and CR, so this line can also stay readable or fall into
        // two.
        case 6: line = "v=" + std::string(1, static_cast<char>(1 + pick(31))); break;
        case 7:
          line =
              "caption=\xb0"
              "C";
          break;
        case 8: line = "[x"; break;
        case 9: line = "k\xe9y=1"; break;
        default: line = "key" + std::to_string(k) + "=" + std::to_string(random() % 100000); break;
      }
      text += line + lineBreak();
    }
  }
  // Cut anywhere, or a random byte put in, or whole.
  switch (pick(4)) {
    case 0: text.resize(random() % (text.size() + 1)); break;
    case 1:
      if (!text.empty()) text[random() % text.size()] = static_cast<char>(random() & 0xFF);
      break;
    default: break;
  }
  return text;
}

}  // namespace

// Generated: a reader finds, in the one walk that indexes its sections,
// what the check on its own finds, field by field, and CheckDbText agrees.
TEST(DbTextCheck, TheReadersWalkFindsWhatTheCheckApartFinds) {
  constexpr unsigned kSeed = 20261217;
  constexpr int kCases = 600;
  std::mt19937 random(kSeed);
  TempHome home;
  for (int i = 0; i < kCases; ++i) {
    // One generator runs through all cases, so case 40 can be made again only by making the 40
    // before it.
    const std::string text = MadeText(random);
    home.write("walk.qel", text);
    Db db("walk.qel", Direction::Load);
    const DbTextCheck want = CheckedApart(text);
    for (const DbTextCheck& got : {db.TextCheck(), CheckDbText(text)}) {
      const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(i);
      ASSERT_EQ(got.lastLineOpen, want.lastLineOpen) << where;
      ASSERT_EQ(got.endsInHeader, want.endsInHeader) << where;
      ASSERT_EQ(got.endsInHalfBreak, want.endsInHalfBreak) << where;
      ASSERT_EQ(got.badLines, want.badLines) << where;
      ASSERT_EQ(got.firstBadLine, want.firstBadLine) << where;
      ASSERT_EQ(got.lines, want.lines) << where;
      ASSERT_EQ(got.sections, want.sections) << where;
      ASSERT_EQ(got.Why(), want.Why()) << where;
    }
  }
}

TEST(DbTextCheck, AWriterFindsNothing) {
  TempHome home;
  // Loaded, this text would have a bad line and an open last line; opened for Save it must yield
  // no finding.
  home.write("w.qel", "[A]\r\nbroken\r\n[B");
  Db db("w.qel", Direction::Save);
  EXPECT_FALSE(db.TextCheck().Damaged());
}
