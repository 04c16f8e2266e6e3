// The page dialog on an offscreen window: what it shows, Apply, Delete,
// zoom, the duplicate with its shuffle, the rights checks and the typing
// limits of its edits.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "pages/gadget_fixture.h"
#include "pages/editors/pagenames_ui.h"
#include "pages/pagetable.h"
#include "support/file_dialog.h"

namespace {

// Clicks through TPageNames as a user would and checks what reaches the page table, the
// instruments, the log and the page's surroundings. The fixture puts recorders in place of the
// zoom and redraw callbacks and of the message box, so a test sees each request and picks the
// reply through g_answer. CurrentPage and its PageTable row are set before Open, because the
// dialog shows the page that is current then. Typing goes through real key events, as the limits
// on the edits apply to keys and not to setText.
int g_answer = kMbResultYes;
std::vector<std::string> g_asked;
// Stands in for the message box: it keeps the text and returns the reply at once, so no test waits
// for a click. A plain function has no captures, hence the two globals, which SetUp resets for
// each test.
int Answer(const std::string& text, int) {
  g_asked.push_back(text);
  return g_answer;
}

class PageNamesTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ResetAllPageData();
    PageEnv() = PageEnvironment{};
    // Both callbacks capture the fixture, so they must not outlive it; TearDown replaces the whole
    // environment.
    PageEnv().zoomPage = [this](double f) { zooms.push_back(f); };
    PageEnv().redrawPage = [this] { ++redraws; };
    g_answer = kMbResultYes;
    g_asked.clear();
    MessageBoxes().show = &Answer;
    // Starts from a saved configuration, so that ConfigModified after Apply can only come from
    // what the test did.
    MarkConfigSaved();
  }
  void TearDown() override {
    // The dialog goes first, while the environment and the page table it works with are still as
    // the test left them.
    dialog.reset();
    PageEnv() = PageEnvironment{};
    ResetAllPageData();
    GadgetTest::TearDown();
  }
  TPageNames& Open() {
    dialog = std::make_unique<TPageNames>(nullptr);
    dialog->show();
    return *dialog;
  }
  static void Type(QLineEdit* edit, const QString& text) {
    // The cursor goes to the end with nothing selected, so the characters are appended and replace
    // nothing.
    edit->setFocus();
    edit->end(false);
    for (QChar c : text) {
      // The key code is 0 because a line edit inserts the event's text, not its code.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  }
  // Deletes at the cursor, so it takes the last character when it follows Type.
  static void Backspace(QLineEdit* edit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
  }
  std::unique_ptr<TPageNames> dialog;
  std::vector<double> zooms;
  int redraws = 0;
};

TEST_F(PageNamesTest, ShowsThePageOnShow) {
  CurrentPage = 4;
  PageTable[4] = PAGEDATA{"Pumps", "media\\p.jpg", 0x0000FF, true, false, true, true};
  TPageNames& d = Open();
  EXPECT_EQ(d.windowTitle(), "Page Configuration");
  EXPECT_EQ(d.PageName->text(), "Pumps");
  EXPECT_EQ(d.FileName->text(), "media\\p.jpg");
  EXPECT_TRUE(d.Tile->isChecked());
  EXPECT_FALSE(d.HStretch->isChecked());
  EXPECT_TRUE(d.VStretch->isChecked());
  EXPECT_TRUE(d.ExcludeCycle->isChecked());
  // Colours are in Windows order with red in the low byte: 0x0000FF is pure red, which the colour
  // box must show as QColor(255, 0, 0).
  EXPECT_EQ(d.Colour(), 0x0000FF);
  EXPECT_EQ(d.ColourBox->palette().color(QPalette::Base), QColor(255, 0, 0));
  EXPECT_EQ(d.DuplTo->minimum(), 1);
  EXPECT_EQ(d.DuplTo->maximum(), 99);
  EXPECT_EQ(d.DuplTo->value(), 1);
  EXPECT_EQ(d.HStretch->text(), "Horizontal Stretch");
  EXPECT_EQ(d.ExcludeCycle->text(), "Exclude From Page Cycle");
  EXPECT_EQ(d.DuplButton->text(), "Dupl.To >");
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PageNamesTest, ApplyStoresTheFields) {
  CurrentPage = 2;
  TPageNames& d = Open();
  d.PageName->setText("Yard");
  d.FileName->setText("none");
  d.Tile->setChecked(true);
  d.HStretch->setChecked(false);
  d.VStretch->setChecked(true);
  d.ExcludeCycle->setChecked(true);
  d.SetColour(0x00FF00);
  d.Apply->click();
  const PAGEDATA& r = PageTable[2];
  EXPECT_EQ(r.name, "Yard");
  EXPECT_EQ(r.background, "none");
  EXPECT_EQ(r.colour, 0x00FF00u);
  EXPECT_TRUE(r.tile);
  // The names cross over: the HStretch box is stored in wStretch and the VStretch box in hStretch.
  // The two are set differently here so that a swap would show.
  EXPECT_FALSE(r.wStretch);
  EXPECT_TRUE(r.hStretch);
  EXPECT_TRUE(r.excludeCycle);
  EXPECT_TRUE(ConfigModified());
  EXPECT_EQ(redraws, 1);

  // A missing background refuses the whole Apply, not just the file: the new name is not stored
  // either, and the row keeps "Yard". The word "none" above passes without any such file.
  d.FileName->setText("media\\nothing.jpg");
  d.PageName->setText("Changed");
  d.Apply->click();
  EXPECT_EQ(g_asked.back(), "Background file\nDoes not exist!");
  EXPECT_EQ(PageTable[2].name, "Yard");
}

// Either Browse opens in the backgrounds folder while the File box names no
// picture ("none" in any case, or nothing), in the picture's own folder
// otherwise; Cancel leaves the File box as it was.
TEST_F(PageNamesTest, BrowseStartsInTheBackgroundsFolderWithoutAPicture) {
  // The pictures only have to exist, since the dialog is asked for folders and names; their
  // content is never looked at here.
  home.write("media/backgrounds/yard.jpg", "x");
  home.write("media/pictures/pump.jpg", "x");
  const struct {
    const char* file;
    const char* folder;
  } rows[] = {
      {"none", "media/backgrounds"},
      {"NONE", "media/backgrounds"},
      {"", "media/backgrounds"},
      {"media\\pictures\\pump.jpg", "media/pictures"},
  };
  TPageNames& d = Open();
  for (QPushButton* browse : {d.Browse, d.Browse2}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(browse->objectName().toStdString() + " on \"" + r.file + "\"");
      d.FileName->setText(r.file);
      QString opened;
      // The handler is set before the click that opens the dialog. It notes the folder and
      // rejects, which is the user's Cancel.
      WhenDialogShows([&](QFileDialog* dlg) {
        opened = dlg->directory().absolutePath();
        dlg->reject();
      });
      browse->click();
      EXPECT_EQ(opened.toStdString(), home.file(r.folder));
      // Compared with the row's own text, so "NONE" must stay in capitals and an empty box must
      // stay empty.
      EXPECT_EQ(d.FileName->text().toStdString(), r.file);
    }
  }
  // A picture chosen there goes into the File box.
  d.FileName->setText("none");
  const std::string yard = home.file("media/backgrounds/yard.jpg");
  WhenDialogShows([yard](QFileDialog* dlg) { ChooseInFileDialog(dlg, yard); });
  d.Browse->click();
  // The chosen absolute path comes back relative to the program's folder and with backslashes, the
  // form the page table's backgrounds use.
  EXPECT_EQ(d.FileName->text().toStdString(), "media\\backgrounds\\yard.jpg");
}

TEST_F(PageNamesTest, DeleteAsksFirst) {
  CurrentPage = 3;
  PageTable[3].name = "Old";
  NewGadget(gkHBar, 3, "");
  TPageNames& d = Open();
  // One dialog gets both replies: after No the instrument must still be there, and the second
  // click must ask again before anything goes.
  g_answer = kMbResultNo;
  d.Delete->click();
  EXPECT_EQ(g_asked.back(), "Delete All Instruments\non this page\nAre You Sure?");
  EXPECT_TRUE(PageHasGadgets(3));
  g_answer = kMbResultYes;
  d.Delete->click();
  EXPECT_FALSE(PageHasGadgets(3));
  EXPECT_EQ(PageTable[3].name, "");
  EXPECT_EQ(d.PageName->text(), "");
  // The log line carries the old name although the row's name is empty by now, so it has to be
  // taken before the row is cleared.
  EXPECT_EQ(LogCount("Page3 (Old) Deleted"), 1);
}

TEST_F(PageNamesTest, ZoomButtons) {
  TPageNames& d = Open();
  d.ZoomOut->click();
  d.ZoomIn->click();
  ASSERT_EQ(zooms.size(), 2u);
  // Zooming out is 1 / 1.05, the exact inverse of zooming in, so one click of each brings the page
  // back to its size.
  EXPECT_DOUBLE_EQ(zooms[0], 0.9523809523809523);
  EXPECT_DOUBLE_EQ(zooms[1], 1.05);
}

TEST_F(PageNamesTest, DuplicateShufflesAndCloses) {
  CurrentPage = 1;
  PageTable[1].name = "Main";
  NewGadget(gkHBar, 1, "");
  // Makes the target page occupied, which is what brings up the shuffle question.
  NewGadget(gkLED, 6, "");
  TPageNames& d = Open();
  d.DuplTo->setValue(6);
  d.DuplButton->click();
  EXPECT_FALSE(d.isVisible());
  // The whole list is compared, so this must be the only question asked. After Yes, pages 6 and 7
  // both hold instruments, and page 6 has page 1's name and is the one on show.
  EXPECT_EQ(g_asked, (std::vector<std::string>{"Dest. Page (6)\nIs not Empty\nShuffle to make space?"}));
  EXPECT_TRUE(PageHasGadgets(6));
  EXPECT_TRUE(PageHasGadgets(7));
  EXPECT_EQ(PageTable[6].name, "Main");
  EXPECT_EQ(CurrentPage, 6);
}

TEST_F(PageNamesTest, ChangingButtonsNeedTheConfigureRight) {
  CurrentPage = 2;
  NewGadget(gkHBar, 2, "");
  TPageNames& d = Open();
  // The user changes after the dialog is open, so the rights must be checked at each click and not
  // just when it opens.
  LogOnUser(1);  // the default viewer
  d.PageName->setText("Nope");
  d.Apply->click();
  d.ZoomIn->click();
  d.Delete->click();
  EXPECT_EQ(PageTable[2].name, "");
  EXPECT_TRUE(zooms.empty());
  EXPECT_TRUE(PageHasGadgets(2));
  // One refusal for each of the three clicks: Apply, ZoomIn and Delete.
  ASSERT_EQ(g_asked.size(), 3u);
  EXPECT_NE(g_asked[0].find(" privileges\nrequired for that operation"), std::string::npos);
  // The duplicate is refused too, and the dialog closes all the same.
  d.DuplTo->setValue(9);
  // Page 9 is empty, so no shuffle question comes into it; only the missing right keeps the copy
  // from being made.
  d.DuplButton->click();
  EXPECT_FALSE(PageHasGadgets(9));
  EXPECT_FALSE(d.isVisible());
  ResetUsers();
}

TEST_F(PageNamesTest, TypingLimits) {
  CurrentPage = 5;
  PageTable[5].background = "media\\backgrounds\\a_rather_long_name.jpg";  // 40 characters
  TPageNames& d = Open();
  Type(d.PageName, QString(30, 'n'));
  // Of the 30 characters typed, the last four are dropped.
  EXPECT_EQ(d.PageName->text().size(), 26);
  Type(d.FileName, "x");
  // The stored name has 40 characters, twice what typing allows. It must be shown whole: a key may
  // not lengthen it, nor may the limit cut it down to 20.
  EXPECT_EQ(d.FileName->text(), "media\\backgrounds\\a_rather_long_name.jpg");  // kept, not lengthened
  Backspace(d.FileName);
  // At 39 characters it is still over the limit, yet the deletion goes through: only growth is
  // barred.
  EXPECT_EQ(d.FileName->text(), "media\\backgrounds\\a_rather_long_name.jp");  // may shorten
  d.FileName->setText("");
  Type(d.FileName, QString(25, 'f'));
  EXPECT_EQ(d.FileName->text().size(), 20);
}

}  // namespace
