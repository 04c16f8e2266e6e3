#include "base/ledbar.h"

#include <gtest/gtest.h>

namespace {

int g_changes = 0;
void CountChange() { ++g_changes; }

class LedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLedBar();
    g_changes = 0;
    LedBarView().changed = CountChange;
  }
  void TearDown() override {
    LedBarView().changed = nullptr;
    ResetLedBar();
  }
};

}  // namespace

TEST_F(LedStoreTest, WwwLedHoldsGreenAndBlueForTwoTicks) {
  struct Case {
    uint32_t colour;
    uint32_t afterOne, afterTwo;
  } cases[] = {
      {LED_GREEN, LED_GREEN, LED_BLACK},
      {LED_BLUE, LED_BLUE, LED_BLACK},
      {LED_RED, LED_RED, LED_RED},
      {LED_BLACK, LED_BLACK, LED_BLACK},
  };
  for (const auto& c : cases) {
    ResetLedBar();
    SetWwwLed(c.colour);
    EXPECT_EQ(WwwLedColour(), c.colour);
    WwwLedTick();
    EXPECT_EQ(WwwLedColour(), c.afterOne);
    WwwLedTick();
    EXPECT_EQ(WwwLedColour(), c.afterTwo);
    WwwLedTick();
    EXPECT_EQ(WwwLedColour(), c.afterTwo);
  }
  // A failure after a success stays red until the next success.
  SetWwwLed(LED_GREEN);
  SetWwwLed(LED_RED);
  WwwLedTick();
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), LED_RED);
  SetWwwLed(LED_GREEN);
  WwwLedTick();
  SetWwwLed(LED_GREEN);  // lit again: the hold starts over
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), LED_GREEN);
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), LED_BLACK);
}

TEST_F(LedStoreTest, OnlyShownChangesAskForARepaint) {
  PaintNodeLed(3, LED_GREEN);
  EXPECT_EQ(g_changes, 1);
  PaintNodeLed(3, LED_GREEN);  // same colour
  EXPECT_EQ(g_changes, 1);
  PaintNodeLed(50, LED_RED);  // stored, not shown in bank 1
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(NodeLedColour(50), LED_RED);
  SetLedBank(2);
  EXPECT_EQ(LedBankFirstNode(), 50);
  EXPECT_EQ(g_changes, 2);
  PaintNodeLed(99, LED_BLUE);
  EXPECT_EQ(g_changes, 3);
  PaintNodeLed(100, LED_BLUE);  // no such LED
  EXPECT_EQ(NodeLedColour(100), LED_BLACK);
  SetHttpLed(9, LED_GREY);
  SetHttpLed(10, LED_GREY);
  EXPECT_EQ(HttpLedColour(9), LED_GREY);
  EXPECT_EQ(HttpLedColour(10), LED_BLACK);
  EXPECT_EQ(g_changes, 4);
  SetLedBank(7);
  EXPECT_EQ(LedBankFirstNode(), 50);
}
