// The page display without a main window: painting, page changes, stepping,
// zoom, the selector's rights, the page menu and the mouse routing.
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/editors/pagenames_ui.h"
#include "pages/pagetable.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "app/pagedisplay_ui.h"
#include "base/widgets/piccache_ui.h"
#include "app/runloop.h"
#include "base/users/users.h"
#include "support/message_box.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// The lowest byte is red and the third is blue, so 0x0080FF gives red 255, green 128, blue 0, and
// 0x00FF8040 gives red 64, green 128, blue 255.
QColor Rgb(uint32_t win) { return QColor(win & 0xFF, (win >> 8) & 0xFF, (win >> 16) & 0xFF); }

// Sets up a selector and a paint box as the page display's widgets and drives the display through
// its free functions. Pages, gadgets, users, hooks and flags are globals, so they are put back
// around every test; state left by one test would otherwise reach the next.
class PageDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    DeleteAllGadgets();
    ResetAllPageData();
    ResetUsers();
    ClearPicCache();
    g_messages.clear();
    // Messages are recorded instead of shown, so no box waits for an answer and a test can count
    // them in g_messages.
    MessageBoxes().show = &RecordMessage;
    select_ = std::make_unique<QComboBox>();
    box_ = std::make_unique<PagePaintBox>();
    // The probe points and the tile count in the tests below depend on this size; change them
    // together.
    box_->resize(950, 420);
    InstallGadgetControls(box_.get());
    // No line tools of a main window tested before.
    PageLines() = PageLineHooks{};
    InstallPageDisplay(select_.get(), box_.get());
    beeps_ = 0;
    // The hook holds this fixture's address, so TearDown has to replace PageMenu() before the
    // fixture goes.
    PageMenu().beep = [this] { ++beeps_; };
    CurrentPage = 1;
    PageCycling = false;
    AppStarted = true;
    FillPageList();
  }
  // The order matters: gadgets go while their controls are still installed, and the display and
  // the hooks let go of the box and the selector before these are destroyed. The home goes last,
  // after everything that may still use its files.
  void TearDown() override {
    DeleteAllGadgets();
    RemovePageDisplay();
    RemoveGadgetControls();
    PageMenu() = PageMenuHooks{};
    PageLines() = PageLineHooks{};
    box_.reset();
    select_.reset();
    // Objects given to deleteLater wait for an event loop, which these tests do not run; this
    // deletes them now rather than during a later test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes().show = nullptr;
    ResetAllPageData();
    ClearPicCache();
    AppStarted = false;
    home_.reset();
  }

  // A picture of two colours: the top half and the bottom half.
  void Picture(const std::string& rel, int w, int h, QColor top, QColor bottom) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(top);
    // The lower part takes h - h / 2 rows, so an odd height is covered to the last row: with h =
    // 50 rows 25 to 49 get the bottom colour, with h = 51 rows 25 to 50.
    QPainter(&image).fillRect(0, h / 2, w, h - h / 2, bottom);
    std::filesystem::create_directories(std::filesystem::path(home_->file(rel)).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(home_->file(rel)), "BMP"));
  }
  // Hands the event straight to the page's handler, past Qt's own delivery, so the box need not be
  // visible. The default point lies inside the 950 x 420 box.
  static void Press(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at = QPoint(400, 300)) {
    QMouseEvent e(QEvent::MouseButtonPress, at, at, button, button, mods);
    PageMouseDown(&e);
  }

  std::unique_ptr<TempHome> home_;
  std::unique_ptr<QComboBox> select_;
  std::unique_ptr<PagePaintBox> box_;
  int beeps_ = 0;
};

TEST_F(PageDisplay, TiledBackgroundCopiesCoverThePaintBox) {
  Picture("media/tile.bmp", 100, 50, QColor(200, 0, 0), QColor(0, 0, 200));
  PageTable[1].background = "media\\tile.bmp";
  PageTable[1].tile = true;
  const QImage image = box_->Render();
  // Covering 950 x 420 with 100 x 50 tiles takes 10 columns and 9 rows; the expected count has one
  // more of each.
  EXPECT_EQ(box_->TileCopies(), 11 * 10);
  // x = 940 falls in the tenth column, 900 to 999, which the box's right edge cuts at 950.
  EXPECT_EQ(image.pixelColor(940, 10), QColor(200, 0, 0));  // a tile's top half
  EXPECT_EQ(image.pixelColor(940, 40), QColor(0, 0, 200));  // the first row's bottom half
}

TEST_F(PageDisplay, StretchedBackgroundFollowsTheFlags) {
  // Both halves have the same green, so a probe tells just picture from page, however the picture
  // is scaled.
  Picture("media/band.bmp", 100, 50, QColor(0, 160, 0), QColor(0, 160, 0));
  PageTable[1].background = "media\\band.bmp";
  PageTable[1].colour = 0x00FFFF;  // yellow page
  const struct {
    bool w, h;
    QPoint probe;
    // The picture is 100 x 50 unstretched. Width alone makes it 950 x 50, so (900, 25) hits it and
    // (900, 100) falls below it; height alone makes it 100 x 420, so (50, 400) hits it.
    bool picture;
  } cases[] = {
      {true, false, {900, 25}, true}, {true, false, {900, 100}, false}, {false, false, {150, 25}, false},
      {false, false, {50, 25}, true}, {false, true, {50, 400}, true},   {true, true, {940, 410}, true},
  };
  for (const auto& c : cases) {
    PageTable[1].wStretch = c.w;
    PageTable[1].hStretch = c.h;
    const QImage image = box_->Render();
    const QColor at = image.pixelColor(c.probe);
    EXPECT_EQ(at, c.picture ? QColor(0, 160, 0) : QColor(255, 255, 0))
        << c.w << c.h << " at " << c.probe.x() << "," << c.probe.y();
  }
}

TEST_F(PageDisplay, EmptyPageShowsTheHeaderPictureAndNoneShowsTheColour) {
  std::filesystem::create_directories(home_->file("media/backgrounds"));
  std::filesystem::copy_file(std::string(QEL_TEST_SOURCE_DIR) + "/home/media/backgrounds/Fieldhub_Header.jpg",
                             home_->file("media/backgrounds/Fieldhub_Header.jpg"));
  // On a white page, a pixel of another colour at the probe must come from the header picture.
  PageTable[1].colour = 0xFFFFFF;
  QImage image = box_->Render();
  EXPECT_NE(image.pixelColor(20, 20), QColor(255, 255, 255)) << "the header is drawn";
  PageTable[1].background = "NONE";
  image = box_->Render();
  EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 255, 255));
  // A page with an instrument and no background shows only its colour.
  PageTable[1].background.clear();
  NewGadget(gkLED, 1, "");
  image = box_->Render();
  EXPECT_EQ(image.pixelColor(700, 300), QColor(255, 255, 255));
}

// A page deleted (its record reset), one never used, and one read from a
// file with the default colour look the same: the silver the stored
// button-face colour reads as, whatever the style's own button face is.
TEST_F(PageDisplay, ADeletedPageIsColouredAsOneNeverUsed) {
  NewGadget(gkLED, 1, "");  // no header picture: the colour alone
  PageTable[1].background = "none";
  // Paints the box anew at each call, so it sees a changed page record without a redraw being
  // asked for.
  const auto colourAt = [this] { return box_->Render().pixelColor(700, 300); };
  const QColor fresh = colourAt();
  EXPECT_EQ(fresh, QColor(0xC0, 0xC0, 0xC0));
  PageTable[1].colour = 0x00FF8040;
  EXPECT_EQ(colourAt(), Rgb(0x00FF8040));
  ResetPageData(PageTable[1]);
  // The reset also clears the background name, so it is set again to leave the colour as the one
  // thing compared.
  PageTable[1].background = "none";
  EXPECT_EQ(colourAt(), fresh);
  {
    // The section gets a background but no colour, so loading has to supply the default. The
    // braces end the saving Db before the loading one opens the same file.
    Db db("configs\\pages.qel", Direction::Save);
    db.SelectSectionN("Page", 1);
    db.PutValue("BackGround", "none");
    ASSERT_TRUE(db.Flush(true));
  }
  {
    Db db("configs\\pages.qel", Direction::Load);
    LoadPageSettings(db);
  }
  EXPECT_EQ(colourAt(), fresh);
}

TEST_F(PageDisplay, ShowPageLimitsAndSelectorText) {
  PageTable[3].name = "Boiler";
  ShowPage(0);
  EXPECT_EQ(CurrentPage, 1);
  // Page numbers are limited to 1 to 100: 0 gives page 1 and 250 gives page 100.
  ShowPage(250);
  EXPECT_EQ(CurrentPage, 100);
  ShowPage(3);
  EXPECT_EQ(CurrentPage, 3);
  EXPECT_EQ(select_->currentText(), QStringLiteral("03: Boiler"));
  EXPECT_EQ(PageSelectText(42), "42: ");
  EXPECT_EQ(select_->count(), 100);
}

TEST_F(PageDisplay, PageChangeHidesTheOldAndShowsTheNewInstruments) {
  Gadget* one = NewGadget(gkValueInd, 1, "");
  Gadget* two = NewGadget(gkValueInd, 2, "");
  // The box is never shown, so isVisible() would be false for both controls; isVisibleTo() tells
  // whether a control would appear if the box did.
  EXPECT_TRUE(GadgetControl(one)->isVisibleTo(box_.get()));
  EXPECT_FALSE(GadgetControl(two)->isVisibleTo(box_.get()));
  ShowPage(2);
  EXPECT_FALSE(GadgetControl(one)->isVisibleTo(box_.get()));
  EXPECT_TRUE(GadgetControl(two)->isVisibleTo(box_.get()));
  EXPECT_TRUE(box_->attached);
}

TEST_F(PageDisplay, PageChangesAreLoggedWhenAsked) {
  SysLogPage = true;
  PageTable[4].name = "Pumps";
  ShowPage(4);
  // Switched off before the check, because the fixture does not do it and later tests would go on
  // logging page changes.
  SysLogPage = false;
  EXPECT_NE(ReadWholeFile(SystemLogFile()).find("Changed to Screen: 4 Pumps"), std::string::npos);
}

TEST_F(PageDisplay, StepPageSkipsEmptyAndExcludedPages) {
  NewGadget(gkLED, 3, "");
  NewGadget(gkLED, 7, "");
  ShowPage(7);
  // With two pages in use, either direction leads from one to the other, so these steps test the
  // skipping and the wrap, not which way false or true goes.
  StepPage(false);
  EXPECT_EQ(CurrentPage, 3);
  StepPage(true);
  EXPECT_EQ(CurrentPage, 7);
  PageTable[7].excludeCycle = true;
  PageCycling = true;
  ShowPage(3);
  StepPage(false);
  // Page 7 is the sole other page with an instrument and is excluded while cycling, so the step
  // finds nowhere to go and stays.
  EXPECT_EQ(CurrentPage, 3);
  PageCycling = false;
  StepPage(false);
  EXPECT_EQ(CurrentPage, 7) << "without cycling the exclusion does not count";
}

// With no instrument on any page the search has to end by itself and leave the current page alone.
TEST_F(PageDisplay, StepPageWithoutInstrumentsChangesNothing) {
  ShowPage(5);
  StepPage(false);
  StepPage(true);
  EXPECT_EQ(CurrentPage, 5);
}

TEST_F(PageDisplay, ZoomHalvesAllButIndicatorsAndLeds) {
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  Gadget* led = NewGadget(gkLED, 1, "");
  Gadget* other = NewGadget(gkMeter270, 2, "");
  // The odd values show that halves are cut, not rounded: height 301 becomes 150, and the LED's
  // 101 and 51 become 50 and 25.
  meter->view.left = 100, meter->view.top = 60, meter->view.width = 300, meter->view.height = 301;
  led->view.left = 101, led->view.top = 51;
  const int ledW = led->view.width, ledH = led->view.height;
  ZoomPage(0.5);
  EXPECT_EQ(meter->view.left, 50);
  EXPECT_EQ(meter->view.top, 30);
  EXPECT_EQ(meter->view.width, 150);
  EXPECT_EQ(meter->view.height, 150);
  EXPECT_EQ(led->view.left, 50);
  EXPECT_EQ(led->view.top, 25);
  EXPECT_EQ(led->view.width, ledW);
  EXPECT_EQ(led->view.height, ledH);
  // The meter on page 2 is halved as well although page 1 is on show: zooming is not limited to
  // the current page.
  EXPECT_EQ(other->view.left, 30);
  EXPECT_EQ(GadgetControl(meter)->geometry(), QRect(50, 30, 150, 150));
}

TEST_F(PageDisplay, ViewerWithoutRightsCannotChangeThePage) {
  UserTable[2] = USER{"looker", "", 0, 60};  // Basic Viewer: no rights
  LogOnUser(2);
  ShowPage(2);
  // Moves the selector as a user's choice would, then calls the handler. Index 5 stands for page
  // 6, so after the refusal the selector must return to index 1, the page 2 still on show.
  select_->setCurrentIndex(5);
  PageSelectChange(5);
  EXPECT_EQ(CurrentPage, 2);
  EXPECT_EQ(select_->currentIndex(), 1);
  EXPECT_EQ(g_messages.size(), 1u);
  ResetUsers();
  PageCycling = true;
  PageSelectChange(5);
  EXPECT_EQ(CurrentPage, 6);
  EXPECT_FALSE(PageCycling);
}

TEST_F(PageDisplay, PageMenuByRights) {
  QStringList shown;
  // Stands in for the popup menu: it receives the entries offered and returns the text of the one
  // picked. "Close" runs no command, so the test can look at the entries alone.
  PageMenu().choose = [&](const QStringList& items) {
    shown = items;
    return QStringLiteral("Close");
  };
  Press(Qt::RightButton, Qt::NoModifier);
  EXPECT_EQ(shown, (QStringList{"Add Instrument", "Move Instruments", "Page Configuration", "Close"}));
  EXPECT_TRUE(g_messages.empty());
  UserTable[2] = USER{"viewer", "", 1, 60};
  LogOnUser(2);
  Press(Qt::RightButton, Qt::NoModifier);
  EXPECT_EQ(shown, (QStringList{"No Options Available", "Close"}));
  EXPECT_EQ(g_messages.size(), 1u) << "the rights message";
}

TEST_F(PageDisplay, PageMenuCommands) {
  int added = 0, moved = 0;
  QPoint where;
  PageMenu().addInstrument = [&](int x, int y) {
    ++added;
    where = QPoint(x, y);
  };
  PageMenu().moveInstruments = [&] { ++moved; };
  PageMenu().choose = [](const QStringList&) { return QStringLiteral("Add Instrument"); };
  Press(Qt::RightButton, Qt::NoModifier, QPoint(120, 80));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(where, QPoint(120, 80));
  PageMenu().choose = [](const QStringList&) { return QStringLiteral("Move Instruments"); };
  Press(Qt::RightButton, Qt::NoModifier);
  EXPECT_EQ(moved, 1);
  PageMenu().choose = [](const QStringList&) { return QStringLiteral("Page Configuration"); };
  Press(Qt::RightButton, Qt::NoModifier);
  TPageNames* dialog = nullptr;
  // The press returns with the dialog still open and gives no pointer to it, so it is looked up
  // among the top-level windows. The test deletes it so that it does not stay open for later
  // tests.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<TPageNames*>(w)) dialog = d;
  ASSERT_NE(dialog, nullptr);
  delete dialog;
}

TEST_F(PageDisplay, MouseRouting) {
  PageCycling = true;
  // No nudgePickPoint hook is set yet, so a plain left press does nothing but stop the cycling,
  // without a beep.
  Press(Qt::LeftButton, Qt::NoModifier);
  EXPECT_FALSE(PageCycling) << "any press stops cycling";
  EXPECT_EQ(beeps_, 0);
  Press(Qt::MiddleButton, Qt::NoModifier);
  EXPECT_EQ(beeps_, 1);
  Press(Qt::RightButton, Qt::ControlModifier);
  EXPECT_EQ(beeps_, 2);
  // Without lines there is no end to grab and no line to start.
  Press(Qt::RightButton, Qt::ShiftModifier);
  EXPECT_EQ(beeps_, 3);
  Press(Qt::RightButton, Qt::AltModifier);
  EXPECT_EQ(beeps_, 4);
  int picked = 0;
  PageMenu().nudgePickPoint = [&](int x, int y) { picked += x + y; };
  Press(Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  EXPECT_EQ(picked, 7);
}

// A line on the page: grabbed with Shift, dragged, finished on release.
TEST_F(PageDisplay, LineGestures) {
  // A made-up address, never dereferenced: the hooks below replace the functions that would use a
  // line, and the display just passes the pointer along.
  auto* line = reinterpret_cast<QelLine*>(0x10);
  QPoint dragged, finished;
  int dialogs = 0;
  PageLines().grabLineEnd = [&](int, int) { return line; };
  // A line is found left of x = 50, so the later plain right press at (10, 10) hits it and opens
  // its properties instead of the page menu.
  PageLines().lineAt = [&](int x, int) { return x < 50 ? line : nullptr; };
  PageLines().dragTo = [&](QelLine*, int x, int y) { dragged = QPoint(x, y); };
  PageLines().finish = [&](QelLine*, int x, int y) { finished = QPoint(x, y); };
  PageLines().properties = [&](QelLine*) { ++dialogs; };
  Press(Qt::RightButton, Qt::ShiftModifier, QPoint(10, 10));
  // Moves with the right button held but Shift no longer down: the modifier counts when the line
  // is grabbed, not during the drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), QPointF(30, 40), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  PageMouseMove(&move);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(35, 45), QPointF(35, 45), Qt::RightButton, Qt::NoButton,
                 Qt::NoModifier);
  PageMouseUp(&up);
  // Still the point of the move: the release goes to finish and not to dragTo as well.
  EXPECT_EQ(dragged, QPoint(30, 40));
  EXPECT_EQ(finished, QPoint(35, 45));
  Press(Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(dialogs, 1);
  // The hooks refer to this test's local variables, so they go before those do; TearDown deletes
  // gadgets and removes the display before it clears the hooks.
  PageLines() = PageLineHooks{};
}

TEST_F(PageDisplay, TransLabelTakesThePageColourAround) {
  PageTable[1].colour = 0x0080FF;  // orange
  // The colour was written straight into the table, so the display is told to redraw before the
  // label is made.
  RedrawPage();
  Gadget* g = NewGadget(gkTransLabel, 1, "");
  g->transparent = false;
  g->DoAction(gaApply);
  InstrumentWidget* w = GadgetControl(g);
  // Brings the control up to date with the gadget by hand; grab() then paints it although it was
  // never shown. The probe at (1, 1) is in the corner, outside the label's own shape.
  w->Sync(*g);
  const QImage shot = w->grab().toImage();
  EXPECT_EQ(shot.pixelColor(1, 1), Rgb(0x0080FF));
}

}  // namespace
