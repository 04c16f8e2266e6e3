// Lines and the nudge window on the page display: drawing with the mouse,
// the page menu's line tools, the "Lines" dialog, the nudge window's
// buttons and its selection drawn over the page. With QEL_SCREENSHOTS set
// to a folder, the page with lines, the dialog and the window are saved
// there as PNG files.
#include "app/linetools_ui.h"
#include "app/pagedisplay_ui.h"
#include "app/sections.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/piccache_ui.h"
#include "base/users/users.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/lines.h"
#include "pages/editors/lines_ui.h"
#include "pages/editors/nudge_ui.h"
#include "pages/pagetable.h"
#include "support/message_box.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// The tests send made-up mouse events straight to a PagePaintBox and answer the page menu through
// its choose hook, so no popup or real pointer is needed. What happened is then read from the
// global LineList, the instruments' view fields, the dialog widgets and single pixels. Lines,
// instruments, hooks and the two tool windows are global state, so the fixture clears them around
// each test.
void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("QEL_SCREENSHOTS");
  if (!dir || !*dir) return;
  // The folder must exist, since save does not create it; a failed save is ignored and so cannot
  // fail a test.
  w->grab().save(QString::fromStdString(std::string(dir) + "/" + name), "PNG");
}

// SetUp gives each test an empty page 1 with a white background and no picture, which is why the
// pixel checks can expect plain white beside a line.
class LineTools : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    DeleteAllGadgets();
    ClearLines();
    ResetAllPageData();
    ResetUsers();
    ClearPicCache();
    g_messages.clear();
    MessageBoxes().show = &RecordMessage;
    select_ = std::make_unique<QComboBox>();
    box_ = std::make_unique<PagePaintBox>();
    box_->resize(800, 500);
    InstallGadgetControls(box_.get());
    // The display and the controls get raw pointers, so box_ and select_ must outlive them;
    // TearDown uninstalls both before it resets the two widgets.
    InstallPageDisplay(select_.get(), box_.get());
    InitLines();
    InstallLineTools(nullptr, box_.get());
    PageMenu().beep = [this] { ++beeps_; };
    CurrentPage = 1;
    PageTable[1].background = "none";
    PageTable[1].colour = 0xFFFFFF;
    AppStarted = true;
  }
  void TearDown() override {
    // Tests may end with the window or the dialog still open. They go first, while the lines,
    // instruments and page box they work on still exist.
    if (NudgeWindow) delete NudgeWindow;
    if (TLineProperties* d = OpenedLineProperties()) delete d;
    ArmLineTool(ltNone);
    CancelDrag();
    ClearLines();
    DeleteAllGadgets();
    LineEnv() = LineEnvironment{};
    PageLines() = PageLineHooks{};
    // The beep hook captures this fixture and choose may capture a test's locals, so neither may
    // stay installed for the next test.
    PageMenu() = PageMenuHooks{};
    RemovePageDisplay();
    RemoveGadgetControls();
    box_.reset();
    select_.reset();
    // Windows closed with a deferred delete are destroyed here, as no event loop runs between
    // tests to do it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MessageBoxes().show = nullptr;
    ResetAllPageData();
    AppStarted = false;
    home_.reset();
  }
  // Follows Qt's own rules for mouse events: a move names no button but lists it as held, and a
  // release names its button with none held. sendEvent returns after the event is handled, so a
  // test can check the result on its next line.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(box_.get(), &e);
  }
  // The move goes through the halfway point, so the tool sees a drag in progress and not only its
  // end: from 100,100 to 102,260 it passes 101,180.
  void Drag(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, button, mods, from);
    Mouse(QEvent::MouseMove, button, mods, (from + to) / 2);
    Mouse(QEvent::MouseMove, button, mods, to);
    Mouse(QEvent::MouseButtonRelease, button, mods, to);
  }
  void Click(QPoint at) {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier, at);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier, at);
  }
  QColor PixelAt(int x, int y) { return box_->Painted().pixelColor(x, y); }
  // The order of the ends shows in the text, so the same line drawn from its other end compares as
  // different.
  static std::string Ends(const QelLine* l) {
    return std::to_string(l->x1) + "," + std::to_string(l->y1) + "-" + std::to_string(l->x2) + "," +
           std::to_string(l->y2);
  }

  std::unique_ptr<TempHome> home_;
  std::unique_ptr<QComboBox> select_;
  std::unique_ptr<PagePaintBox> box_;
  int beeps_ = 0;
};

TEST_F(LineTools, AltRightDragDrawsAPaintedLine) {
  Drag(Qt::RightButton, Qt::AltModifier, QPoint(100, 100), QPoint(102, 260));
  ASSERT_EQ(LineCount(), 1);
  EXPECT_EQ(Ends(LineList), "100,100-100,260");  // straightened
  // The release has finished the line, so none is left half drawn.
  EXPECT_EQ(NewLine, nullptr);
  EXPECT_EQ(PixelAt(100, 180), QColor(Qt::black));
  EXPECT_EQ(PixelAt(110, 180), QColor(Qt::white));
  // Shift + right drag moves its end; a right click opens the dialog.
  Drag(Qt::RightButton, Qt::ShiftModifier, QPoint(101, 255), QPoint(300, 255));
  EXPECT_EQ(Ends(LineList), "100,100-300,255");
  // The click must hit the line itself: halfway between 100,100 and 300,255 lies 200,177.5.
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::NoModifier, QPoint(200, 177));
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoModifier, QPoint(200, 177));
  TLineProperties* d = OpenedLineProperties();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Lines");
  EXPECT_EQ(d->WidthSpin->value(), 3);
  EXPECT_EQ(d->SetColour->text(), "Set Colour");
  d->WidthSpin->setValue(9);
  // The spin box writes to the line at once, with no apply step.
  EXPECT_EQ(LineList->width, 9);
  d->Delete->click();
  EXPECT_EQ(LineCount(), 0);
}

TEST_F(LineTools, DialogLeavesALineThatIsGoneAlone) {
  QelLine* l = new QelLine(1, 3, 0, 10, 10, 200, 10);
  TLineProperties* d = OpenLineProperties(nullptr, l);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Line(), l);
  // From here l is only an address. Both the open dialog and a new OpenLineProperties call must
  // find that it is no longer among the lines before reading through it.
  DeleteLine(l);
  EXPECT_EQ(d->Line(), nullptr);
  d->WidthSpin->setValue(20);  // nothing to change, nothing read
  d->DeleteClick();
  EXPECT_EQ(OpenLineProperties(nullptr, l), nullptr);
}

TEST_F(LineTools, PageMenuLineTools) {
  QString offered;
  PageMenu().choose = [&](const QStringList& items) {
    offered = items.join("|");
    return QString(DrawLineItem);
  };
  ShowPageMenu(QPoint(5, 5));
  EXPECT_EQ(offered, "Add Instrument|Move Instruments|Page Configuration|Draw Line|Move Line End|Close");
  // Armed, a left drag draws.
  Drag(Qt::LeftButton, Qt::NoModifier, QPoint(50, 300), QPoint(400, 302));
  ASSERT_EQ(LineCount(), 1);
  // The drag ended at y 302; two pixels off level is straightened to 300.
  EXPECT_EQ(Ends(LineList), "50,300-400,300");
  // Once: the next drag is an ordinary click.
  Drag(Qt::LeftButton, Qt::NoModifier, QPoint(50, 100), QPoint(400, 100));
  EXPECT_EQ(LineCount(), 1);
  // Two clicks give both ends, as a remote screen's clicks do.
  ShowPageMenu(QPoint(5, 5));
  Click(QPoint(400, 300));
  // The first click already adds the line, and the second only places its other end, so the count
  // stays at 2.
  EXPECT_EQ(LineCount(), 2);
  Click(QPoint(400, 450));
  ASSERT_EQ(LineCount(), 2);
  // Snapping to the first line may have swapped its ends.
  EXPECT_TRUE(Ends(LineList) == "400,300-400,450" || Ends(LineList) == "400,450-400,300") << Ends(LineList);
  // Moving the joined end moves both lines.
  PageMenu().choose = [](const QStringList&) { return QString(MoveLineEndItem); };
  ShowPageMenu(QPoint(5, 5));
  Click(QPoint(400, 302));
  Click(QPoint(420, 320));
  // The click at 400,302 takes hold of the shared end at 400,300. The newer line is at the head of
  // LineList, the older one after it.
  EXPECT_EQ(Ends(LineList), "400,450-420,320");
  EXPECT_EQ(Ends(LineList->next), "50,300-420,320");
}

TEST_F(LineTools, NudgeWindowFromThePageMenu) {
  Gadget* a = NewGadget(gkLabel, 1, "");
  Gadget* b = NewGadget(gkLabel, 1, "");
  a->caption = "Pump";
  a->DoAction(gaApply);
  b->DoAction(gaApply);
  a->view.left = 2;
  b->view.left = 10;
  a->view.top = b->view.top = 60;
  // The constructor links the line into LineList itself, so the pointer need not be kept.
  new QelLine(1, 3, 0, 20, 200, 300, 200);
  PageMenu().choose = [](const QStringList&) { return QStringLiteral("Move Instruments"); };
  MarkConfigSaved();
  ShowPageMenu(QPoint(5, 5));
  TNudge* n = NudgeWindow;
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(OpenNudge(a), n);  // one window
  EXPECT_EQ(n->windowTitle(), "Nudge");
  EXPECT_EQ(n->Text->text(), "Fine adjustment of instrument position and size");
  EXPECT_EQ(n->MoveRelBox->title(), "Move all Instrumnets or those inside selection box");
  EXPECT_EQ(n->MoveSelected->text(), "Move Selctd.");
  EXPECT_TRUE(n->MoveAll->isChecked());
  EXPECT_FALSE(n->TopLeft->isEnabled());
  // isVisibleTo asks whether the box would show along with its window, so the check does not
  // depend on the window being on screen.
  EXPECT_FALSE(n->SingleBox->isVisibleTo(n));
  EXPECT_EQ(n->height(), 220);
  // QRect::right() is the last column inside the box, hence the 1 before the margin of 30.
  EXPECT_EQ(n->width(), n->MoveRelBox->geometry().right() + 1 + 30);
  EXPECT_EQ(n->Offset->value(), 4);
  n->LeftButton->click();
  // A step of 4 would take a from 2 to -2, off the page, so it stays where it is, while b goes
  // from 10 to 6 and the line from 20 to 16.
  EXPECT_EQ(a->view.left, 2);
  EXPECT_EQ(b->view.left, 6);
  EXPECT_EQ(LineList->x1, 16);
  EXPECT_TRUE(ConfigModified());
  // A selection picked with two clicks on the page, drawn over it.
  n->MoveSelected->click();
  n->TopLeft->click();
  Click(QPoint(3, 3));
  EXPECT_EQ(n->TopLeft->text(), "Bottom Right");
  // This point lies left of the first corner at x 3, so it is refused and the window goes on
  // asking for the bottom right.
  Click(QPoint(2, 400));
  EXPECT_EQ(n->TopLeft->text(), "Bottom Right");
  EXPECT_EQ(beeps_, 0);  // the window beeps itself
  Click(QPoint(400, 250));
  EXPECT_EQ(n->TopLeft->text(), "Selected");
  EXPECT_EQ(n->S_Left->text(), "6");  // b alone: a at left 2 lies outside
  QImage over(box_->size(), QImage::Format_RGB32);
  box_->render(&over);
  // The selection's top edge runs at y 3, and its pen may land on that row or the one above. Row
  // 8, inside the selection, stays white because only an outline is drawn.
  EXPECT_TRUE(over.pixelColor(200, 3) == QColor(Qt::black) || over.pixelColor(200, 2) == QColor(Qt::black));
  EXPECT_EQ(over.pixelColor(200, 8), QColor(Qt::white));
  n->S_Width->setText("55");
  n->SetWidth->click();
  EXPECT_EQ(b->view.width, 55);
  EXPECT_NE(a->view.width, 55);
  Shot(n, "screenshot-nudge.png");
  n->CloseButton->click();
  // The close button only schedules the deletion; once this runs it, n must not be used again.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(NudgeWindow, nullptr);
}

TEST_F(LineTools, NudgeOnOneInstrument) {
  Gadget* g = NewGadget(gkLabel, 1, "");
  g->DoAction(gaApply);
  g->view.left = 0;
  g->view.top = 30;
  TNudge* n = OpenNudge(g);
  ASSERT_TRUE(n->Model().Single());
  EXPECT_FALSE(n->Offset->isVisibleTo(n));
  EXPECT_FALSE(n->MoveRelBox->isVisibleTo(n));
  EXPECT_EQ(n->Tr->value(), 30);
  n->LeftButton->click();
  // At the page edge the instrument stays at 0 instead of going negative.
  EXPECT_EQ(g->view.left, 0);
  n->DownButton->click();
  // With one instrument the step is a single pixel, 30 to 31, and the spin box follows the move.
  EXPECT_EQ(n->Tr->value(), 31);
  n->Wr->setValue(120);
  EXPECT_EQ(g->view.width, 120);
  EXPECT_EQ(n->Taller->text(), "Taller");
  Shot(n, "screenshot-nudge-single.png");
}

TEST_F(LineTools, DemonstrationPageWithPipes) {
  // The load needs the example configuration and its files, so the test home is copied over the
  // empty one.
  std::filesystem::copy(std::string(QEL_TEST_SOURCE_DIR) + "/home", home_->os(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  RegisterConfigSections();
  box_->resize(1180, 660);
  QelFilePath = "configs\\examples\\example.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  ShowPage(7);
  // Sized again so that the painted area is known, whatever loading and showing the page did to
  // it.
  box_->resize(1180, 660);
  int pipes = 0;
  for (const QelLine* l = LineList; l; l = l->next) pipes += l->page == 7;
  EXPECT_GE(pipes, 7);
  const QelLine* pipe = LineList;
  // Relies on the head of LineList being a pipe on page 7 with nothing drawn over its middle; a
  // changed example file can break this check.
  EXPECT_EQ(PixelAt((pipe->x1 + pipe->x2) / 2, (pipe->y1 + pipe->y2) / 2), QColor(0x46, 0x6E, 0x9A));
  Shot(box_.get(), "screenshot-lines.png");
  TLineProperties* d = OpenLineProperties(nullptr, LineList);
  ASSERT_NE(d, nullptr);
  Shot(d, "screenshot-lines-dialog.png");
  CloseConfig();
  EXPECT_EQ(LineCount(), 0);
  // The section registry outlives the test, so the sections registered above are taken out again,
  // counting from 1.
  for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
}

}  // namespace
