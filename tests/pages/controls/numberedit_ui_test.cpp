// The number editor and spinner hand the instrument its clicks: a right click
// opens the instrument menu, Shift and Alt + right drags move the instrument
// and draw a line, and a left click starts the hold-off and marks a user
// action while the text box still takes the typing. Mouse events go through
// the page's window as the window system (and a remote click) delivers them.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <memory>

#include "pages/gadget_fixture.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/gadgetmenu_ui.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/controls/instrument_ui.h"

namespace {

// Drives the number editor and spinner through a shown page, from raw window events to the state
// they leave behind. A test builds its instrument with Make, which leaves the control synced, then
// aims at a child widget through At and sends the event to the page's window. Results are read
// from the gadget's fields, the global GadgetDrag, the active popup or the text box. The gadgets
// are deleted before the page that holds their controls.
class NumberEditMouse : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    page_ = std::make_unique<QWidget>();
    page_->resize(400, 300);
    InstallGadgetControls(page_.get());
    InstallGadgetMouse();
    page_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // A failed assertion can leave a menu open, and it would be the active popup for the next
    // test.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QApplication::processEvents();
    DeleteAllGadgets();
    RemoveGadgetMouse();
    RemoveGadgetControls();
    page_.reset();
    // processEvents does not run deferred deletions outside an event loop, so they are flushed by
    // hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GadgetTest::TearDown();
  }

  Gadget* Make(int kind) {
    Gadget* g = NewGadget(kind, 1, "");
    g->port = PortAddress{0, 4, QELVAR};
    // Raw and scaled ranges both run from 0 to 1000, so a typed 42 stands for raw 42.
    g->range = ScaleRange{0, 1000, 0.0, 1000.0};
    g->caption = "Set";
    g->view.left = 40;
    g->view.top = 30;
    g->DoAction(gaApply);
    g->DoAction(gaUpdate);
    GadgetControl(g)->Sync(*g);
    QApplication::processEvents();
    return g;
  }
  static QLineEdit* EditOf(const Gadget* g) { return GadgetControl(g)->findChild<QLineEdit*>(); }
  // A point of the child in the page window's coordinates.
  QPoint At(const QWidget* child, QPoint p = QPoint(5, 5)) const { return child->mapTo(page_.get(), p); }
  // Null until the page has a native window, which show() in SetUp creates.
  QWindow* Window() const { return page_->windowHandle(); }

  std::unique_ptr<QWidget> page_;
};

TEST_F(NumberEditMouse, RightClickOnTheTextOpensTheInstrumentMenu) {
  for (int kind : {gkNumberEdit, gkNumberSpin}) {
    SCOPED_TRACE(KindName(kind));
    Gadget* g = Make(kind);
    std::vector<QWidget*> parts{EditOf(g)};
    if (kind == gkNumberSpin) parts.push_back(GadgetControl(g)->findChild<QToolButton*>());
    for (QWidget* part : parts) {
      ASSERT_NE(part, nullptr);
      QTest::mouseClick(Window(), Qt::RightButton, {}, At(part));
      QApplication::processEvents();
      QWidget* popup = QApplication::activePopupWidget();
      ASSERT_NE(popup, nullptr);
      // A QLineEdit opens a context menu of its own on a right click, so a popup alone proves
      // little.
      EXPECT_EQ(popup, ShownGadgetMenu()) << "not the text box's own menu";
      ASSERT_FALSE(static_cast<QMenu*>(popup)->actions().isEmpty());
      EXPECT_EQ(static_cast<QMenu*>(popup)->actions().front()->text(), QString("Properties of ") + KindName(kind));
      popup->close();
      QApplication::processEvents();
    }
    // Both kinds are placed at 40, 30, so the first goes before the second is made there.
    g->MarkDeleted();
    SweepDeletedGadgets();
  }
}

TEST_F(NumberEditMouse, ShiftRightDragMovesAndAltRightDrawsALine) {
  Gadget* g = Make(gkNumberEdit);
  QLineEdit* edit = EditOf(g);
  const QPoint from = At(edit), to = from + QPoint(25, 10);
  QTest::mousePress(Window(), Qt::RightButton, Qt::ShiftModifier, from);
  EXPECT_EQ(GadgetDrag, gdMove);
  QTest::mouseMove(Window(), to);
  QTest::mouseRelease(Window(), Qt::RightButton, Qt::ShiftModifier, to);
  // The drag of 25, 10 is added to the start at 40, 30, which gives 65 and 40.
  EXPECT_EQ(g->view.left, 65);
  EXPECT_EQ(g->view.top, 40);
  EXPECT_EQ(GadgetDrag, gdNone);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // The point is worked out anew because the instrument has just moved.
  QTest::mousePress(Window(), Qt::RightButton, Qt::AltModifier, At(EditOf(g)));
  EXPECT_EQ(GadgetDrag, gdLine);
  QTest::mouseRelease(Window(), Qt::RightButton, Qt::AltModifier, At(EditOf(g)));
  EXPECT_EQ(GadgetDrag, gdNone);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(NumberEditMouse, LeftClickStartsTheHoldOffAndTheTextBoxTakesTheTyping) {
  Gadget* g = Make(gkNumberEdit);
  QLineEdit* edit = EditOf(g);
  QTest::mouseClick(Window(), Qt::LeftButton, {}, At(edit));
  EXPECT_EQ(g->HoldOff, kHoldOffQelvarTicks);
  EXPECT_TRUE(g->Has(gsClickPending));
  EXPECT_TRUE(edit->hasFocus());
  // Ctrl+A selects the old text, so the typed 42 replaces it instead of joining it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, "42");
  EXPECT_EQ(edit->text(), "42");
  EXPECT_TRUE(g->view.editing);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(g->view.editing);
}

TEST_F(NumberEditMouse, AViewerTypingAValueIsRefused) {
  // Viewing rights only: the click makes the write a user action, refused aloud.
  UserTable[2] = USER{"viewer", "", 1, 0};
  LogOnUser(2);
  Gadget* g = Make(gkNumberEdit);
  QLineEdit* edit = EditOf(g);
  QTest::mouseClick(Window(), Qt::LeftButton, {}, At(edit));
  edit->selectAll();
  QTest::keyClicks(edit, "42");
  QTest::keyClick(edit, Qt::Key_Return);
  // Runs past the hold-off, so a write that was merely delayed would show in variable 4, the port
  // Make sets.
  Ticks(kHoldOffTicks + 20);
  EXPECT_EQ(GetQelVariable(4), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find(" privileges\nrequired for that operation"), std::string::npos) << Boxes()[0];
}

}  // namespace
