/*
 * Checks the conversion between int colours and QColor in both directions, and that system colours
 * come from the application palette where it has a matching role.
 */
#include "platform/colours_ui.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(ColoursUi, PlainColoursBothWays) {
  EXPECT_EQ(ColourToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(ColourToQColor(0xF0CAA6), QColor(166, 202, 240));
  EXPECT_EQ(QColorToColour(QColor(166, 202, 240)), 0xF0CAA6);
  // A QColor kept as hue, saturation and value must give its RGB parts; hue 0 at full strength is
  // pure red.
  EXPECT_EQ(QColorToColour(QColor::fromHsv(0, 255, 255)), 0x0000FF);
  for (int c : {0x000000, 0xFFFFFF, 0x123456, 0xABCDEF}) EXPECT_EQ(QColorToColour(ColourToQColor(c)), c);
}

TEST(ColoursUi, SystemColoursFollowThePalette) {
  const QPalette p = QApplication::palette();
  EXPECT_EQ(ColourToQColor(clBtnFace), p.color(QPalette::Active, QPalette::Button));
  EXPECT_EQ(ColourToQColor(clWindow), p.color(QPalette::Active, QPalette::Base));
  EXPECT_EQ(ColourToQColor(clWindowText), p.color(QPalette::Active, QPalette::Text));
  // Grey text is the ordinary Text role taken from the Disabled group.
  EXPECT_EQ(ColourToQColor(kSystemColourFlag | kColourGraytext), p.color(QPalette::Disabled, QPalette::Text));
  // No palette role: the standard scheme's value.
  EXPECT_EQ(ColourToQColor(kSystemColourFlag | kColourBackground), QColor(0, 0, 0));
  EXPECT_EQ(ColourToQColor(kSystemColourFlag | kColourGradientactivecaption), QColor(185, 209, 234));
}
