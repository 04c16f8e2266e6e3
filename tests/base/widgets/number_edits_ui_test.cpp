/*
 * Checks how typed text becomes a number within limits. The line edit checks return a value,
 * report faults through the message box hook and can mark them with a red background; the spin box
 * check writes its result back into the control. The fixture replaces the hook with a recorder, so
 * no dialog opens and the tests can compare the exact texts in g_boxes, which SetUp empties for
 * each test.
 */
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Box {
  std::string text;
  int style;
};
std::vector<Box> g_boxes;

int RecordBox(const std::string& text, int style) {
  g_boxes.push_back({text, style});
  return kMbResultOk;
}

const QColor kRed(255, 0, 0);
const QColor kNormal(250, 250, 240);

QColor Colour(QWidget* w) { return w->palette().color(QPalette::Base); }

class NumberEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    MessageBoxes().show = RecordBox;
    // The messages name the control by its object name, so the expected texts depend on this one.
    edit.setObjectName("SetPointEdit");
    QPalette p = edit.palette();
    p.setColor(QPalette::Base, kNormal);
    edit.setPalette(p);
  }
  void TearDown() override { MessageBoxes().show = nullptr; }
  QLineEdit edit;
};

TEST_F(NumberEdits, ControlValue) {
  EXPECT_EQ(ControlValue(&edit), 0);
  // Reading an empty edit also writes 0 into it.
  EXPECT_EQ(edit.text(), "0");
  edit.setText("0x10");
  EXPECT_EQ(ControlValue(&edit), 16);
  edit.setText("1,5");
  EXPECT_TRUE(std::isnan(ControlValue(&edit)));
}

TEST_F(NumberEdits, EmptyEditIsZero) {
  EXPECT_EQ(ValidateNumberEdit(&edit, 0, 100, true), 0);
  EXPECT_EQ(edit.text(), "0");
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(Colour(&edit), kNormal);
}

TEST_F(NumberEdits, InvalidTextTurnsRedAndValidTextRestoresColour) {
  edit.setText("abc");
  EXPECT_TRUE(std::isnan(ValidateNumberEdit(&edit, 0, 100, true)));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Invalid numeric input\nSetPointEdit = (\"abc\")");
  EXPECT_EQ(g_boxes[0].style, 0);
  EXPECT_EQ(Colour(&edit), kRed);
  // The normal colour is kept in the edit's Tag property until valid text brings it back.
  EXPECT_EQ(edit.property("Tag").value<QColor>(), kNormal);

  // Checked again while still red: the saved colour is kept, not overwritten by red.
  EXPECT_TRUE(std::isnan(ValidateNumberEdit(&edit, 0, 100, false)));
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(edit.property("Tag").value<QColor>(), kNormal);

  edit.setText("50");
  EXPECT_EQ(ValidateNumberEdit(&edit, 0, 100, true), 50);
  EXPECT_EQ(Colour(&edit), kNormal);
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(NumberEdits, OutOfRangeIsClampedAndRed) {
  const struct {
    const char* text;
    bool show;
    double result;
    const char* message;  // nullptr: no box
  } cases[] = {
      {"150", true, 100, "SetPointEdit Numeric 150 > 100.000000"},
      {"-2.5", true, 0, "SetPointEdit Numeric -2.5 < 0.000000"},
      {"150", false, 100, nullptr},
      {"1e3", true, 100, "SetPointEdit Numeric 1e3 > 100.000000"},
  };
  // The edit stays red from row to row, so the return to kNormal after the loop also shows that
  // repeated faults did not overwrite the saved colour.
  for (const auto& c : cases) {
    g_boxes.clear();
    edit.setText(c.text);
    EXPECT_EQ(ValidateNumberEdit(&edit, 0, 100, c.show), c.result) << c.text;
    EXPECT_EQ(edit.text(), c.text);  // left as typed
    EXPECT_EQ(Colour(&edit), kRed);
    if (c.message) {
      ASSERT_EQ(g_boxes.size(), 1u) << c.text;
      // The text is quoted as typed, 1e3 and not 1000, while the limit is printed with six
      // decimals.
      EXPECT_EQ(g_boxes[0].text, c.message);
      EXPECT_EQ(g_boxes[0].style, 0);
    } else {
      EXPECT_TRUE(g_boxes.empty());
    }
  }
  edit.setText("100");
  EXPECT_EQ(ValidateNumberEdit(&edit, 0, 100, true), 100);  // the limits are inside
  EXPECT_EQ(Colour(&edit), kNormal);
}

TEST_F(NumberEdits, RealLimitsShowSixDecimals) {
  edit.setText("0.1");
  EXPECT_DOUBLE_EQ(ValidateNumberEdit(&edit, 0.25, 2.5, true), 0.25);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "SetPointEdit Numeric 0.1 < 0.250000");
}

TEST_F(NumberEdits, ValidateIntEditTable) {
  const struct {
    const char* text;
    int result;
    std::vector<std::string> boxes;
  } cases[] = {
      {"7", 7, {}},
      {"7.5", 7, {"Invalid numeric input\nSetPointEdit = (\"7.5\")\nInteger expected"}},
      {"x", 5, {"Invalid numeric input\nSetPointEdit = (\"x\")"}},
      {"-3", 1, {"SetPointEdit Numeric -3 < 1"}},
      {"12", 10, {"SetPointEdit Numeric 12 > 10"}},
      {"10.5", 10, {"Invalid numeric input\nSetPointEdit = (\"10.5\")\nInteger expected"}},
      {"11.5",
       10,
       {"Invalid numeric input\nSetPointEdit = (\"11.5\")\nInteger expected", "SetPointEdit Numeric 11.5 > 10"}},
      {"1e30", 10, {"SetPointEdit Numeric 1e30 > 10"}},
      {"", 1, {"SetPointEdit Numeric 0 < 1"}},
  };
  for (const auto& c : cases) {
    g_boxes.clear();
    edit.setText(c.text);
    // Text that is not a number gives the middle, 1 + 9 / 2 = 5. A fraction is reported and cut,
    // and the typed value is held to the limits: 10.5 gives 10 with one box, while 11.5 also
    // breaks the upper limit and gets two. An empty edit counts as 0 and so falls below 1.
    EXPECT_EQ(ValidateIntEdit(&edit, 1, 10), c.result) << c.text;
    ASSERT_EQ(g_boxes.size(), c.boxes.size()) << c.text;
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(g_boxes[i].text, c.boxes[i]) << c.text;
      EXPECT_EQ(g_boxes[i].style, 0);
    }
  }
}

TEST_F(NumberEdits, ValidateIntEditColour) {
  edit.setText("x");
  ValidateIntEdit(&edit, 1, 10);
  EXPECT_EQ(Colour(&edit), kRed);
  edit.setText("-3");
  ValidateIntEdit(&edit, 1, 10);  // range faults do not colour
  EXPECT_EQ(Colour(&edit), kNormal);
}

TEST_F(NumberEdits, ValidateIntEditMiddleOfWholeRange) {
  edit.setText("x");
  const int lo = std::numeric_limits<int>::min();
  const int hi = std::numeric_limits<int>::max();
  EXPECT_EQ(ValidateIntEdit(&edit, lo, hi), -1);  // (hi - lo) would overflow an int
  // Half the width is added to the low end: -7 + 7 / 2 = -4, where (-7 + 0) / 2 would give -3. The
  // whole range above gives -2147483648 + 2147483647 = -1.
  EXPECT_EQ(ValidateIntEdit(&edit, -7, 0), -4);
}

class SpinEdits : public NumberEdits {
 protected:
  void SetUp() override {
    // Without the base call the recorder would not be installed and g_boxes would keep the last
    // test's entries.
    NumberEdits::SetUp();
    spin.setObjectName("CountSpin");
    spin.setRange(1, 20);
    spin.setValue(5);
  }
  // Text that the spin box's own validator would refuse to take from the keyboard.
  void SetRawText(const QString& text) { spin.findChild<QLineEdit*>()->setText(text); }
  QSpinBox spin;
};

TEST_F(SpinEdits, ValidTextSetsValue) {
  SetRawText("12");
  ValidateSpinEdit(&spin, 3);
  EXPECT_EQ(spin.value(), 12);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SpinEdits, TextThatIsNotANumberTakesFallback) {
  SetRawText("abc");
  ValidateSpinEdit(&spin, 3);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Invalid numeric input\nCountSpin = (\"abc\")\nInteger expected 1..20");
  EXPECT_EQ(g_boxes[0].style, 0);
  EXPECT_EQ(spin.value(), 3);
  EXPECT_EQ(spin.text(), "3");
}

TEST_F(SpinEdits, FallbackEqualToValueStillRewritesText) {
  SetRawText("zz");
  // The value is 5 already, so only the text can show that the check acted: the box must not go on
  // displaying zz.
  ValidateSpinEdit(&spin, 5);
  EXPECT_EQ(spin.value(), 5);
  EXPECT_EQ(spin.text(), "5");
}

TEST_F(SpinEdits, FractionTruncatesAndRangeIsKept) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"7.9", 7}, {"-7.9", 1}, {"99", 20}, {"0x10", 16}, {"", 1}, {"1e30", 20}};
  for (const auto& c : cases) {
    SetRawText(c.text);
    // The fraction is cut and the result held to 1..20 without a message, unlike ValidateIntEdit:
    // -7.9 becomes -7 and then 1, and empty text counts as 0 and becomes 1.
    ValidateSpinEdit(&spin, 3);
    EXPECT_EQ(spin.value(), c.value) << c.text;
    EXPECT_EQ(spin.text(), QString::number(c.value)) << c.text;
  }
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SpinEdits, PrefixAndSuffixAreNotPartOfTheNumber) {
  spin.setSuffix(" s");
  spin.setValue(4);
  EXPECT_EQ(spin.text(), "4 s");
  // Taken whole, "4 s" is not a number and would bring in the fallback 3, so the suffix has to be
  // left out first.
  ValidateSpinEdit(&spin, 3);
  EXPECT_EQ(spin.value(), 4);
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace
