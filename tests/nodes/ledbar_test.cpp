/*
 * Checks the stored LED colours and the callback that asks for a repaint. Colours are set and read
 * back through free functions over global state, so the fixture resets that state around each test
 * and unhooks the callback before the last reset. Ticks age the www LED, while the selected bank
 * decides which node LEDs count as shown.
 */
#include "base/system/ledbar.h"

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
      {kLedGreen, kLedGreen, kLedBlack},
      {kLedBlue, kLedBlue, kLedBlack},
      {kLedRed, kLedRed, kLedRed},
      {kLedBlack, kLedBlack, kLedBlack},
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
  SetWwwLed(kLedGreen);
  SetWwwLed(kLedRed);
  WwwLedTick();
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), kLedRed);
  // One tick uses up half the hold. Without a restart by the second set, the next tick would
  // already turn the LED black.
  SetWwwLed(kLedGreen);
  WwwLedTick();
  SetWwwLed(kLedGreen);  // lit again: the hold starts over
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), kLedGreen);
  WwwLedTick();
  EXPECT_EQ(WwwLedColour(), kLedBlack);
}

TEST_F(LedStoreTest, OnlyShownChangesAskForARepaint) {
  PaintNodeLed(3, kLedGreen);
  EXPECT_EQ(g_changes, 1);
  PaintNodeLed(3, kLedGreen);  // same colour
  EXPECT_EQ(g_changes, 1);
  PaintNodeLed(50, kLedRed);  // stored, not shown in bank 1
  EXPECT_EQ(g_changes, 1);
  EXPECT_EQ(NodeLedColour(50), kLedRed);
  SetLedBank(2);
  EXPECT_EQ(LedBankFirstNode(), 50);
  EXPECT_EQ(g_changes, 2);
  // Bank 2 shows nodes 50 to 99, so this is its last LED and needs a repaint.
  PaintNodeLed(99, kLedBlue);
  EXPECT_EQ(g_changes, 3);
  PaintNodeLed(100, kLedBlue);  // no such LED
  EXPECT_EQ(NodeLedColour(100), kLedBlack);
  SetHttpLed(9, kLedGrey);
  SetHttpLed(10, kLedGrey);
  EXPECT_EQ(HttpLedColour(9), kLedGrey);
  EXPECT_EQ(HttpLedColour(10), kLedBlack);
  EXPECT_EQ(g_changes, 4);
  // There is no bank 7, so the request is ignored and bank 2 stays selected.
  SetLedBank(7);
  EXPECT_EQ(LedBankFirstNode(), 50);
}
