// What tells a QEL file cut short or of random bytes from one that is merely
// sparse, old or edited by hand.
#include "base/dbcheck.h"

#include <gtest/gtest.h>

#include <random>

// Feeds literal and generated texts to CheckDbText and compares the verdict it returns. Damage has
// two independent signs, a text cut short at its end and lines that cannot be read, and either one
// is enough for Damaged(). Why() puts the finding into words.
TEST(DbTextCheck, WholeFilesAreNotDamaged) {
  // The string with \xb0 is split in two because a hex escape would take the C after it as another
  // digit.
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
  EXPECT_FALSE(CheckDbText("").Damaged());
}

TEST(DbTextCheck, CutShortAndUnreadableLines) {
  using namespace std::string_literals;
  const struct {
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
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(200 + round * 500, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    const DbTextCheck c = CheckDbText(bytes);
    EXPECT_TRUE(c.Damaged()) << round;
    // Damaged() alone could be met by a missing final line break; this demands unreadable lines
    // too.
    EXPECT_GT(c.badLines, 0) << round;
  }
}
