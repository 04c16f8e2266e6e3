// Editing the table of SMS service centres.
#include "base/messaging/smsc.h"

#include "base/dialogs/msgbox.h"
#include "base/messaging/sms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_shown;
// Takes the place of the message box: it keeps the text for the test and answers OK at once, so
// nothing waits for a user.
int Record(const std::string& text, int) {
  g_shown.push_back(text);
  return kMbResultOk;
}

// The table and the message hook are shared by the whole process, so both are reset before and
// after each test.
class SmscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_shown.clear();
    MessageBoxes().show = &Record;
    SetDefaultSmscTable();
  }
  void TearDown() override {
    MessageBoxes().show = nullptr;
    SetDefaultSmscTable();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const smsc& e : SmscTable.entries) names.push_back(e.name);
    return names;
  }
};

TEST_F(SmscTest, LookUps) {
  EXPECT_EQ(SmscNumberOf("Orange UK"), "+44973100973");
  // An unknown name yields the bare prefix, whereas an unknown number yields an empty name.
  EXPECT_EQ(SmscNumberOf("Nobody"), "+44");
  EXPECT_EQ(SmscNameOf("+447958879890"), "Virgin UK");
  EXPECT_EQ(SmscNameOf("+1"), "");
  EXPECT_FALSE(SmscTableFull());
  // Seven of the eight entries are filled by default, so a single addition fills the table.
  EXPECT_TRUE(EditSmscEntry("Extra", "+491711234567", kSmscAdd));
  EXPECT_TRUE(SmscTableFull());
}

TEST_F(SmscTest, DeleteMovesTheLaterEntriesUp) {
  EXPECT_TRUE(EditSmscEntry("Virgin UK", "", kSmscDelete));
  // Airtel Nigeria moves from entry 6 to 5, and 6 is emptied rather than left as a second copy.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Vodafone UK", "T-Mobile UK", "Orange UK", "O2 UK1", "O2 UK2",
                                               "Airtel Nigeria", "", ""}));
  EXPECT_EQ(SmscTable.entries[7].number, "");
  EXPECT_FALSE(EditSmscEntry("Virgin UK", "", kSmscDelete));
  // Two entries now have empty names, yet an empty name must not match them.
  EXPECT_FALSE(EditSmscEntry("", "", kSmscDelete));
}

TEST_F(SmscTest, AddChangeAndTheirChecks) {
  // A new name goes into the first empty entry; a known name gets the number.
  EXPECT_TRUE(EditSmscEntry("Telia SE", "+46705008999", kSmscAdd));
  EXPECT_EQ(SmscTable.entries[7].name, "Telia SE");
  // Adding under a known name overwrites its number in place, so it needs no free entry and works
  // on a full table.
  EXPECT_TRUE(EditSmscEntry("O2 UK1", "+447802092036", kSmscAdd));
  EXPECT_EQ(SmscTable.entries[4].number, "+447802092036");
  // The table is full: a ninth centre changes nothing.
  const SmscTableRec before = SmscTable;
  EXPECT_FALSE(EditSmscEntry("Ninth", "+46705008998", kSmscAdd));
  // Change never makes a new entry.
  EXPECT_FALSE(EditSmscEntry("Ninth", "+46705008998", kSmscChange));
  for (int i = 0; i < kSmscEntries; ++i) EXPECT_EQ(SmscTable.entries[i].name, before.entries[i].name);
  // These refusals are reported by the return value alone, without a message.
  EXPECT_TRUE(g_shown.empty());
  EXPECT_TRUE(EditSmscEntry("Telia SE", "+46705008990", kSmscChange));
  EXPECT_EQ(SmscTable.entries[7].number, "+46705008990");
  // A bad number shows the phone-number message and changes nothing.
  EXPECT_FALSE(EditSmscEntry("Telia SE", "+4670", kSmscChange));
  ASSERT_EQ(g_shown.size(), 1u);
  // rfind from position 0 tests for a prefix; the example number after it is left open.
  EXPECT_EQ(g_shown[0].rfind("Number too short\neg. ", 0), 0u);
  EXPECT_EQ(SmscTable.entries[7].number, "+46705008990");
  EXPECT_FALSE(EditSmscEntry("", "+46705008990", kSmscAdd));
}

}  // namespace
