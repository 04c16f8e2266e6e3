// The drop menu's item file and history, and its mouse routing.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/users/users.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/gadgetmenu_ui.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/controls/inputs_ui.h"
#include "pages/controls/instrument_ui.h"
#include "nodes/ports.h"
#include "nodes/scaling.h"
#include "support/message_box.h"
#include "support/test_support.h"

namespace {

class DropMenuUi : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteAllGadgets();
    ResetUsers();
    page_ = std::make_unique<QWidget>();
    page_->resize(600, 400);
    InstallGadgetControls(page_.get());
    CurrentPage = 1;
    AppStarted = true;
    GadgetTicks = 1000;
  }
  void TearDown() override {
    DeleteAllGadgets();
    RemoveGadgetMouse();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppStarted = false;
  }

  Gadget* Make(const std::string& file, bool editable) {
    Gadget* g = NewGadget(gkDropMenu, 1, file);
    g->editable = editable;
    g->port = PortAddress{0, 5, QELVAR};
    g->view.width = 120;
    g->view.height = 50;
    g->DoAction(gaApply);
    g->DoAction(gaUpdate);
    combo_ = GadgetControl(g)->findChild<QComboBox*>();
    return g;
  }
  // A list of three items on QEL variable 6, which holds 1, logged as
  // "Mode", for a user of that level.
  Gadget* MakeModeList(int level) {
    DeleteAllGadgets();
    home_.write("configs/list.dmi", "One\r\nTwo\r\nThree\r\n");
    SetQelVariable(5, 1);
    Gadget* g = Make("configs\\list.dmi", false);
    g->SysLog = true;
    g->caption = "Mode";
    UserTable[2] = USER{"user", "", level, 0};
    LogOnUser(2);
    return g;
  }
  // The user types or picks the text; the delayed write saves the history.
  void Enter(Gadget* g, const std::string& text) {
    combo_->setEditText(QString::fromStdString(text));
    g->DropMenuSelected(0);
    ++g->view.historySaves;
    GadgetControl(g)->Sync(*g);
  }
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < combo_->count(); ++i) items << combo_->itemText(i);
    return items;
  }

  TempHome home_;
  std::unique_ptr<QWidget> page_;
  QComboBox* combo_ = nullptr;
};

}  // namespace

TEST_F(DropMenuUi, ItemFileWithoutBlankLines) {
  home_.write("configs/menu.dmi", "First\r\n\r\nSecond\n\n\nThird\r\n");
  Make("configs\\menu.dmi", false);
  EXPECT_EQ(Items(), (QStringList{"First", "Second", "Third"}));
  EXPECT_EQ(combo_->currentIndex(), 0);
}

TEST_F(DropMenuUi, HistoryMovesAnEntryToTheFront) {
  home_.write("configs/h.txt", "A\r\nB\r\nC\r\n");
  Gadget* g = Make("configs\\h.txt", true);
  ASSERT_TRUE(combo_->isEditable());
  Enter(g, "B");
  EXPECT_EQ(home_.read("configs/h.txt"), "B\r\nA\r\nC\r\n");
  EXPECT_EQ(Items(), (QStringList{"B", "A", "C", ""})) << "one empty item after a history that is not full";
  EXPECT_EQ(combo_->currentIndex(), 0);
  Enter(g, "");
  EXPECT_EQ(home_.read("configs/h.txt"), "<BLANK>\r\nB\r\nA\r\nC\r\n");
  EXPECT_EQ(ComboText(*g), "<BLANK>");
}

TEST_F(DropMenuUi, FullHistoryDropsTheOldest) {
  std::string file;
  for (int i = 1; i <= 50; ++i) file += "e" + std::to_string(i) + "\r\n";
  home_.write("configs/full.dmi", file);
  Gadget* g = Make("configs\\full.dmi", true);
  Enter(g, "new");
  const std::string saved = home_.read("configs/full.dmi");
  EXPECT_EQ(saved.rfind("new\r\ne1\r\ne2\r\n", 0), 0u);
  EXPECT_EQ(CountOf(saved, "\r\n"), 50);
  EXPECT_EQ(saved.find("e50"), std::string::npos);
  EXPECT_EQ(combo_->count(), 50);
}

TEST_F(DropMenuUi, ListStyleNeverWritesTheFile) {
  home_.write("configs/list.dmi", "One\r\nTwo\r\n");
  Gadget* g = Make("configs\\list.dmi", false);
  combo_->setCurrentIndex(1);
  g->view.selected = 1;
  g->DropMenuSelected(1);
  ++g->view.historySaves;
  GadgetControl(g)->Sync(*g);
  EXPECT_EQ(home_.read("configs/list.dmi"), "One\r\nTwo\r\n");
  EXPECT_EQ(ComboText(*g), "Two");
  Gadget* other = NewGadget(gkValueInd, 1, "");
  EXPECT_EQ(ComboText(*other), "");
}

// A pick is a user action as any other input's: written (and logged) for a
// user with the control right, refused aloud for one without, once the
// pick's hold-off has run out.
TEST_F(DropMenuUi, APickIsWrittenOrRefusedAloud) {
  struct Row {
    int level;  // 1 Advanced Viewer, 2 Controller
    bool written;
  };
  MessageBoxes().show = RecordMessage;
  for (const Row& r : {Row{1, false}, Row{2, true}}) {
    SCOPED_TRACE(r.level);
    Gadget* g = MakeModeList(r.level);
    g_messages.clear();
    emit combo_->activated(2);
    for (int i = 0; i < 105; ++i) g->DoAction(gaUpdate);
    EXPECT_EQ(GetQelVariable(5), r.written ? InverseInterpolate(g->range, 3) : 1);
    if (r.written) {
      EXPECT_TRUE(g_messages.empty()) << g_messages[0];
      EXPECT_EQ(CountOf(SystemLogText(), "Control Mode (QEL Variable    6)"), 1) << SystemLogText();
    } else {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_NE(g_messages[0].find(" privileges\nrequired for that operation"), std::string::npos) << g_messages[0];
      EXPECT_EQ(SystemLogText().find("Control Mode"), std::string::npos);
    }
  }
  MessageBoxes().show = nullptr;
}

// The right is asked for when the item is picked: a viewer's pick is
// refused there and then, aloud, the list goes back to the item the port
// gives and never turns lime, and nothing is written when the pick's
// hold-off would have run out. A Controller's pick turns lime, asks
// nothing, and is written after its hold-off.
TEST_F(DropMenuUi, APickIsRefusedWhenPickedNotWhenWritten) {
  struct Row {
    int level;  // 1 Advanced Viewer, 2 Controller
    bool allowed;
  };
  MessageBoxes().show = RecordMessage;
  for (const Row& r : {Row{1, false}, Row{2, true}}) {
    SCOPED_TRACE(r.level);
    Gadget* g = MakeModeList(r.level);
    for (int i = 0; i < 60; ++i) g->DoAction(gaUpdate);  // the first item's lime has gone
    ASSERT_EQ(g->view.colour, clWhite);
    g_messages.clear();
    combo_->setCurrentIndex(2);
    emit combo_->activated(2);
    if (r.allowed) {
      EXPECT_TRUE(g_messages.empty());
      EXPECT_EQ(g->view.colour, clLime);
      EXPECT_EQ(combo_->currentIndex(), 2);
    } else {
      ASSERT_EQ(g_messages.size(), 1u) << "refused when picked";
      EXPECT_EQ(g_messages[0], "Controller privileges\nrequired for that operation");
      EXPECT_NE(SystemLogText().find("Controller privileges required for that operation"), std::string::npos);
      EXPECT_NE(g->view.colour, clLime);
      EXPECT_EQ(combo_->currentIndex(), 0) << "the list shows the port's item again";
    }
    for (int i = 0; i < 105; ++i) g->DoAction(gaUpdate);
    EXPECT_EQ(GetQelVariable(5), r.allowed ? InverseInterpolate(g->range, 3) : 1);
    EXPECT_EQ(g_messages.size(), r.allowed ? 0u : 1u) << "asked once";
    EXPECT_EQ(CountOf(SystemLogText(), "Control Mode"), r.allowed ? 1 : 0) << SystemLogText();
    EXPECT_EQ(combo_->currentIndex(), r.allowed ? 2 : 0);
  }
  MessageBoxes().show = nullptr;
}

TEST_F(DropMenuUi, RightClickOnTheBoxOpensTheInstrumentMenu) {
  InstallGadgetMouse();
  const Gadget* shown = nullptr;
  GadgetMouse().showMenu = [&](Gadget& g) {
    shown = &g;
    GadgetPopupMenuClosed(&g);
  };
  home_.write("configs/menu.dmi", "One\r\n");
  Gadget* g = Make("configs\\menu.dmi", true);
  QWidget* target = combo_->lineEdit() ? static_cast<QWidget*>(combo_->lineEdit()) : combo_;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  EXPECT_EQ(shown, g);
}

TEST_F(DropMenuUi, RightClickOnTheTypedTextShowsOnlyTheInstrumentMenu) {
  // Through the window: the text box's own Undo/Cut/Paste menu stays shut.
  InstallGadgetMouse();
  home_.write("configs/menu.dmi", "One\r\n");
  Make("configs\\menu.dmi", true);
  ASSERT_NE(combo_->lineEdit(), nullptr);
  page_->show();
  QApplication::processEvents();
  QTest::mouseClick(page_->windowHandle(), Qt::RightButton, {}, combo_->lineEdit()->mapTo(page_.get(), QPoint(5, 5)));
  QApplication::processEvents();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup, ShownGadgetMenu());
  popup->close();
  QApplication::processEvents();
}
