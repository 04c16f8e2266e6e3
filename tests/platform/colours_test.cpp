/*
 * Checks the helpers for colours held as an int with red in the low byte, and the system colours,
 * which carry a flag in the top bit and are resolved through a fixed scheme.
 */
#include "platform/colours.h"

#include <gtest/gtest.h>

TEST(Colours, RedIsTheLowByte) {
  EXPECT_EQ(MakeColour(166, 202, 240), kDialogFaceColour);
  EXPECT_EQ(ColourRed(0xF0CAA6), 166);
  EXPECT_EQ(ColourGreen(0xF0CAA6), 202);
  EXPECT_EQ(ColourBlue(0xF0CAA6), 240);
  EXPECT_EQ(ColourHtml(0x0000FF), "#FF0000");
  EXPECT_EQ(ColourHtml(0xF0CAA6), "#A6CAF0");
}

TEST(Colours, SystemColoursResolveByTheStandardScheme) {
  EXPECT_EQ(clBtnFace, int(0x8000000Fu));
  EXPECT_TRUE(IsSystemColour(clBtnFace));
  EXPECT_FALSE(IsSystemColour(0xFFFFFF));
  EXPECT_EQ(ResolveColour(clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ResolveColour(clWindow), 0xFFFFFF);
  EXPECT_EQ(ResolveColour(int(0x80000000u) | 13), 0xFF9933);  // highlight: RGB 51,153,255
  EXPECT_EQ(ResolveColour(int(0x80000000u) | 200), 0);
  // Top byte 0x12 lacks the system flag 0x80, so it is dropped and the low 24 bits remain.
  EXPECT_EQ(ResolveColour(0x12345678), 0x345678);
}
