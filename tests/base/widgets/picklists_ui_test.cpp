/*
 * Tests the helpers that fill combo boxes and lists, place and style dialogs, and run the colour
 * and font pickers. The list tests fill a widget and compare its rows and its selected row, with
 * files taken from a temporary home. The placement tests set up a shown main window as the dialog
 * home and compare frames in screen coordinates, after the event loop has handled the show. The
 * picker tests queue an answer before they open the modal dialog. The dialog home and the
 * transparency option are global, so both have to be back at their defaults when a test ends.
 */
#include "base/widgets/picklists_ui.h"

#include "platform/colours_ui.h"
#include "base/widgets/mbox_ui.h"
#include "base/config/options.h"
#include "support/test_support.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Gives the rows in display order, so one comparison covers text, order and count.
std::vector<std::string> Items(QComboBox& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.count(); ++i) out.push_back(c.itemText(i).toStdString());
  return out;
}
std::vector<std::string> Items(QListWidget& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count(); ++i) out.push_back(l.item(i)->text().toStdString());
  return out;
}

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// What the screen shows of a shown window: its frame and, headless, the
// caption and the edge that the screen picture draws around it.
QRect OnScreen(const QWidget& w) { return w.frameGeometry().united(w.geometry().marginsAdded(DrawnWindowFrame(&w))); }

// A shown main window and its page area, the home of every dialog.
struct MainWindowHome {
  // The area is a child of the window and is deleted with it.
  QWidget window;
  QWidget* area = new QWidget(&window);
  // The window is shown and its events handled before it becomes the dialog home, so that the
  // positions read from it later are settled ones.
  MainWindowHome() {
    window.setGeometry(30, 40, 700, 500);
    area->setGeometry(0, 45, 700, 455);
    window.show();
    QApplication::processEvents();
    SetDialogHome(&window, area);
  }
  // Runs before the window member is destroyed, so the global home never points at a dead widget.
  // The next test's SetUp relies on finding it null.
  ~MainWindowHome() { SetDialogHome(nullptr, nullptr); }
  QPoint AreaCorner() const { return area->mapToGlobal(QPoint(0, 0)); }
};

class PickListsTest : public ::testing::Test {
 protected:
  // A home left over from an earlier test would move every dialog here, so the test stops at once
  // if there is one.
  void SetUp() override {
    ASSERT_EQ(DialogHomeWindow(), nullptr);
    Options.Transparent = false;
  }
  void TearDown() override { Options.Transparent = false; }
  TempHome home;
};

}  // namespace

TEST_F(PickListsTest, SpanComboListsRowsDownToTheMinimum) {
  QComboBox combo;
  // Rows run from the longest span to the shortest, and the minimum cuts them off at the bottom.
  // With 60 the last of the 9 rows is one minute, and 3600 s is row 4.
  FillSpanCombo(&combo, 60, 3600, "");
  ASSERT_EQ(combo.count(), 9);
  EXPECT_EQ(combo.itemText(0), "One Day");
  EXPECT_EQ(combo.itemText(8), "1  Min");
  EXPECT_EQ(combo.currentIndex(), 4);
  EXPECT_EQ(SpanSeconds(&combo), 3600);

  // A minimum of 0 adds the rows below one minute, down to a "None" row that stands for 0 s. The
  // suffix is appended to the row texts.
  FillSpanCombo(&combo, 0, 0, " ago");
  ASSERT_EQ(combo.count(), 14);
  EXPECT_EQ(combo.itemText(13), "None ago");
  EXPECT_EQ(combo.itemText(12), "1  Sec. ago");
  EXPECT_EQ(combo.currentIndex(), 13);

  FillSpanCombo(&combo, 60, 45, "");  // no row of 45 s: nothing selected
  EXPECT_EQ(combo.currentIndex(), -1);
  // Zero is also what the "None" row means, so callers cannot tell it from no selection by this
  // value.
  EXPECT_EQ(SpanSeconds(&combo), 0);
}

TEST_F(PickListsTest, SpanSecondsWithNothingSelectedIsZero) {
  QComboBox combo;
  EXPECT_EQ(SpanSeconds(&combo), 0);
  FillSpanCombo(&combo, 0, 600, "");
  combo.setCurrentIndex(-1);
  EXPECT_EQ(SpanSeconds(&combo), 0);
  // Row 6 is ten minutes: the rows above the cut keep their places whatever the minimum is.
  combo.setCurrentIndex(6);
  EXPECT_EQ(SpanSeconds(&combo), 600);
}

TEST_F(PickListsTest, ScreenSizesSelectTheLastEqualEntry) {
  QComboBox combo;
  struct {
    // Each case is a width, a height and the row expected for them, with -1 for no selection. For
    // example, 640 by 240 is row 0 and 9999 by 9999 is row 25, the last of the 26.
    int w, h, index;
  } cases[] = {{1400, 1050, 18}, {640, 240, 0}, {1289, 960, 11}, {1280, 960, -1}, {9999, 9999, 25}};
  for (const auto& c : cases) {
    FillScreenSizeCombo(&combo, c.w, c.h);
    EXPECT_EQ(combo.count(), 26);
    EXPECT_EQ(combo.currentIndex(), c.index) << c.w << "x" << c.h;
  }
}

TEST_F(PickListsTest, HalfHoursAndPeriods) {
  QComboBox combo;
  // An old row shows that filling replaces the content: 24 hours of two rows each make 48, not 49.
  // Row i is i times 30 minutes, so row 47 is 23:30.
  combo.addItem("old");
  FillHalfHourCombo(&combo);
  ASSERT_EQ(combo.count(), 48);
  EXPECT_EQ(combo.itemText(0), "00:00");
  EXPECT_EQ(combo.itemText(1), "00:30");
  EXPECT_EQ(combo.itemText(47), "23:30");
  EXPECT_EQ(combo.currentIndex(), 0);
  FillPeriodCombo(&combo);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"None", "Daily", "Weekly", "Monthly"}));
}

TEST_F(PickListsTest, FillingDoesNotSignalAChoice) {
  QComboBox combo;
  int changes = 0;
  // Connected before the filling, because a combo box by itself reports a change when its first
  // row arrives. Code that reacts to a user's choice must not be set off by that.
  QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++changes; });
  FillHalfHourCombo(&combo);
  FillSpanCombo(&combo, 0, 60, "");
  EXPECT_EQ(changes, 0);
}

TEST_F(PickListsTest, ListFilesKeepsAtMost200Sorted) {
  // Names written in an order that is neither sorted nor reverse.
  for (int i = 0; i < 250; ++i) {
    char name[64];
    // 37 and 250 have no common factor, so each number from 0 to 249 comes up exactly once: i = 1
    // gives 037 and i = 7 gives 009.
    std::snprintf(name, sizeof name, "scripts/S%03d.QCS", (i * 37) % 250);
    home.write(name, "x");
  }
  home.write("scripts/notes.txt", "x");
  home.write("scripts/sub.qcs/inner.qcs", "x");  // a folder is never listed
  QListWidget list;
  ListFiles("scripts", "qcs", "", &list);
  std::vector<std::string> items = Items(list);
  ASSERT_EQ(items.size(), 200u);
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
  // Entries carry the folder and are put in lower case: the file S000.QCS is listed as
  // scripts\s000.qcs.
  EXPECT_EQ(items.front(), "scripts\\s000.qcs");
  for (const std::string& item : items) EXPECT_EQ(item.find("sub"), std::string::npos);
  EXPECT_EQ(list.currentRow(), 0);
}

TEST_F(PickListsTest, ListFilesSelectsTheCurrentFileAndKeepsAListWithNoMatch) {
  for (const char* name : {"media/b.jpg", "media/A.JPG", "media/pump.bmp", "media/xpump.bmp", "media/c.gif"})
    home.write(name, "x");
  QComboBox combo;
  // Extensions are separated by semicolons and work with or without a dot, in either case. The
  // current file is matched by its name alone, so its other folder and its capital letter do not
  // matter.
  ListFiles("media", ".jpg;BMP", "configs\\Pump.bmp", &combo);
  EXPECT_EQ(Items(combo),
            (std::vector<std::string>{"media\\a.jpg", "media\\b.jpg", "media\\pump.bmp", "media\\xpump.bmp"}));
  EXPECT_EQ(combo.currentIndex(), 3);                       // the last entry containing "pump.bmp"
  // The rows still start at "media", although the folder was given with its full path.
  ListFiles(home.os() + "/media", "jpg", "b.jpg", &combo);  // an absolute folder
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"media\\a.jpg", "media\\b.jpg"}));
  EXPECT_EQ(combo.currentIndex(), 1);
  // No matching file leaves the two old rows in place, and so does the missing folder below.
  ListFiles("media", "wav", "", &combo);
  EXPECT_EQ(combo.count(), 2);
  ListFiles("nowhere", "jpg", "", &combo);
  EXPECT_EQ(combo.count(), 2);
}

TEST_F(PickListsTest, LoadListFileSkipsBlankLinesAndStopsAt100) {
  // Mixes the three kinds of line end, with blank lines between them that must give no rows.
  std::string text = "\r\nfirst\r\n\r\n\nsecond\rthird\n";
  for (int i = 4; i <= 120; ++i) text += "line " + std::to_string(i) + "\r\n";
  home.write("configs/menu.dmi", text);
  home.write("configs/menu.txt", "one\ntwo");
  home.write("configs/menu.csv", "one\ntwo\n");
  QComboBox combo;
  LoadListFile(&combo, "configs\\menu.dmi");
  ASSERT_EQ(combo.count(), 100);
  EXPECT_EQ(combo.itemText(0), "first");
  EXPECT_EQ(combo.itemText(1), "second");
  EXPECT_EQ(combo.itemText(2), "third");
  EXPECT_EQ(combo.itemText(99), "line 100");
  EXPECT_EQ(combo.currentIndex(), 0);

  QListWidget list;
  // The file is found although the case differs, and its last line counts without a line break.
  LoadListFile(&list, "CONFIGS\\MENU.TXT");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(list.currentRow(), 0);
  // An extension that is not accepted empties the list, and a missing file does the same below.
  // ListFiles, by contrast, keeps the old rows.
  LoadListFile(&list, "configs\\menu.csv");
  EXPECT_EQ(list.count(), 0);
  LoadListFile(&combo, "configs\\missing.txt");
  EXPECT_EQ(combo.count(), 0);
}

TEST_F(PickListsTest, StyleDialogGivesTheProgramsLook) {
  QDialog form;
  form.setFixedSize(200, 100);
  StyleDialog(&form);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(166, 202, 240));
  EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);
  // Without a main window: in the screen's corner, caption included.
  form.show();
  QApplication::processEvents();
  EXPECT_TRUE(Available().contains(OnScreen(form)));
  // The frame's top may lie up to 10 pixels below the top of the screen, with 2 more as tolerance.
  EXPECT_LE(OnScreen(form).top(), Available().top() + 10 + 2);

  Options.Transparent = true;
  QDialog red;
  // The colour is set before the styling, which must recognise it as the dialog's own and leave
  // it.
  QPalette p = red.palette();
  p.setColor(QPalette::Window, Qt::red);
  red.setPalette(p);
  StyleDialog(&red);
  EXPECT_NEAR(red.windowOpacity(), 210.0 / 255.0, 0.01);
  EXPECT_EQ(red.palette().color(QPalette::Window), QColor(Qt::red));  // its own colour stays
}

// Every dialog opens with its frame, the caption included, 10 pixels inside
// the main window's page area.
TEST_F(PickListsTest, DialogsOpenWithTheirFrameTenPixelsInsideThePageArea) {
  // This local home hides the fixture's temporary home of the same name.
  MainWindowHome home;
  QDialog form;
  form.setFixedSize(200, 100);
  StyleDialog(&form);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(OnScreen(form).topLeft(), home.AreaCorner() + QPoint(10, 10));
  // Headless the caption is drawn above the client area, inside the area too.
  if (!DrawnWindowFrame(&form).isNull()) {
    // With the inset of 10 pixels this holds only if the drawn caption is more than 10 pixels
    // high.
    EXPECT_GT(form.geometry().top() - 20, home.AreaCorner().y());
  }
}

TEST_F(PickListsTest, PlaceDialogNearKeepsTheDialogOnTheScreen) {
  MainWindowHome home;
  const QRect screen = Available();
  QDialog form;
  form.setFixedSize(300, 200);
  QWidget owner;
  QPushButton button(&owner);
  // So close to the right edge that a dialog 300 wide cannot start at the button and has to be
  // pushed back.
  button.move(screen.width() - 50, 40);
  PlaceDialogNear(&form, &button, 0);
  form.show();
  QApplication::processEvents();
  // QRect's right is the last column inside it, hence the + 1 on both sides. The frame ends 20
  // pixels before the screen does.
  EXPECT_EQ(OnScreen(form).right() + 1 + 20, screen.right() + 1);
  EXPECT_EQ(OnScreen(form).top(), home.AreaCorner().y() + 10 + 40);

  // Without a button only the offset counts: 10 + 30 gives 40 in both directions. The dialog is
  // already visible and has to move.
  PlaceDialogNear(&form, nullptr, 30);  // the offset cascades
  QApplication::processEvents();
  EXPECT_EQ(OnScreen(form).topLeft(), home.AreaCorner() + QPoint(40, 40));

  // Taller than the screen: at its top, caption and frame included, and
  // all of it screen height - 10.
  QDialog tall;
  tall.resize(200, screen.height() + 300);
  PlaceDialogNear(&tall, &button, 0);
  tall.show();
  QApplication::processEvents();
  EXPECT_EQ(OnScreen(tall).top(), screen.top());
  EXPECT_EQ(OnScreen(tall).height(), screen.height() - 10);
}

TEST_F(PickListsTest, MessageBoxOpensAtTheDialogHome) {
  MainWindowHome home;
  // The box gets no placing or styling call here, so it must take both from its own code.
  TMBoxDlg box("Hello", 0);
  box.show();
  QApplication::processEvents();
  EXPECT_EQ(OnScreen(box).topLeft(), home.AreaCorner() + QPoint(10, 10));
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  box.close();
}

TEST_F(PickListsTest, CloseButtonCanBeTakenAway) {
  QDialog form;
  EnableSystemMenuItem(&form, SC_CLOSE, false);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  form.show();
  EXPECT_TRUE(form.close());  // the program itself can still close it
  EnableSystemMenuItem(&form, SC_CLOSE, true);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(PickListsTest, AddMenuItemAppends) {
  QMenu menu;
  menu.addAction("First");
  QAction* item = AddMenuItem(&menu, "Second");
  ASSERT_NE(item, nullptr);
  // The menu is the parent and so deletes the item.
  EXPECT_EQ(item->parent(), &menu);
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().back()->text(), "Second");
}

TEST_F(PickListsTest, PickColourGivesTheChoiceOrTheStartOnCancel) {
  // The picker blocks in its own event loop, so the answer is queued first and runs once the
  // dialog is the active modal widget. The flag is captured by value because the lambda has
  // returned by then.
  auto answer = [](bool ok) {
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->currentColor(), QColor(166, 202, 240));
      dialog->setCurrentColor(QColor(1, 2, 3));
      ok ? dialog->accept() : dialog->reject();
    });
  };
  answer(true);
  // The number holds blue, green, red from the high byte down: 0xF0CAA6 is QColor(166, 202, 240),
  // and the choice of (1, 2, 3) comes back as 0x030201.
  EXPECT_EQ(PickColour(0xF0CAA6), 0x030201);
  answer(false);
  // The dialog's colour was changed before the cancel, and the start value still comes back.
  EXPECT_EQ(PickColour(0xF0CAA6), 0xF0CAA6);
}

TEST_F(PickListsTest, PickFontKeepsTheSizeWithinRange) {
  auto answer = [](bool ok, int size) {
    QTimer::singleShot(0, [ok, size] {
      auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      QFont f = dialog->currentFont();
      f.setPointSize(size);
      dialog->setCurrentFont(f);
      ok ? dialog->accept() : dialog->reject();
    });
  };
  QFont font("DejaVu Sans", 12);
  answer(true, 40);
  EXPECT_TRUE(PickFont(font));
  // Sizes are limited to 8 to 26 points: 40 becomes 26, and 4 becomes 8 below.
  EXPECT_EQ(font.pointSize(), 26);
  answer(true, 4);
  EXPECT_TRUE(PickFont(font));
  EXPECT_EQ(font.pointSize(), 8);
  answer(false, 20);
  EXPECT_FALSE(PickFont(font));
  // A cancel leaves the caller's font untouched, here at the 8 points of the previous choice.
  EXPECT_EQ(font.pointSize(), 8);
}
