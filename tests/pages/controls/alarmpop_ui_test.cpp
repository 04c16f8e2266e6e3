// The alarm pop-ups and the instrument menu as windows, offscreen: the
// limit, the sound hold-off, rights, answer cells, the owner instrument.
#include "pages/gadget_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <cstdlib>
#include <thread>

#include "base/system/locks.h"
#include "base/system/ossvc.h"
#include "events/effects.h"
#include "pages/instruments/alarmpop.h"
#include "pages/controls/alarmpop_ui.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/controls/gadgetmenu_ui.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include <QMouseEvent>

namespace {

// Drives real pop-up and menu widgets against shared global state: the pop-up count and mute flag,
// the user table, the dragged instrument. Tests open pop-ups directly, through the alarm queue or
// through an effect, click their buttons, then read the answer cell, the system log and the shared
// counters. The later tests send mouse events to instruments and follow DragGadget and GadgetDrag
// from press to menu or move and back to idle. Because that state outlives a test, the fixture
// resets the alarm part, and tests that install the mouse or the controls remove them again
// themselves.
int g_played = 0;
// Counts plays in place of making a sound; the path is ignored, so tests check how often a sound
// starts, not which one.
bool FakePlayer(const std::string&) {
  ++g_played;
  return true;
}

// QEL_SHOTS=folder keeps a PNG of the window.
void Keep(QWidget* w, const char* name) {
  const char* dir = std::getenv("QEL_SHOTS");
  if (!dir || !*dir) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

class AlarmPopTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    CloseAllAlarmPops();
    // Replaced only after the old pop-ups are closed, so that closing them cannot alter the fresh
    // count, countdown and mute flag.
    AlarmPops() = AlarmPopShared{};
    g_played = 0;
    SoundPlayer().play = FakePlayer;
    home.write("media/Sounds/Ding.wav", "RIFF");
    InstallAlarmPopups(nullptr);
    UserTable[2] = USER{};
  }
  // Pop-ups go before the service, and the queue and user slot 2 are emptied so that an unshown
  // alarm or a granted right does not reach the next test.
  void TearDown() override {
    CloseAllAlarmPops();
    RemoveAlarmPopups();
    SoundPlayer().play = nullptr;
    ClearAlarmQueue();
    UserTable[2] = USER{};
    GadgetTest::TearDown();
  }
  // Starts at 99, a value no test expects from a pop-up (-1 waiting or refused, 0 cancelled, 1
  // acknowledged), so an untouched cell stands out.
  static AlarmAnswer Cell() { return std::make_shared<std::atomic<int>>(99); }
};

TEST_F(AlarmPopTest, NineteenOpenTheTwentiethAnsweredMinusOne) {
  std::vector<AlarmAnswer> cells;
  for (int i = 0; i < 20; ++i) {
    cells.push_back(Cell());
    OpenAlarmPop("Alarm " + std::to_string(i), cells.back(), "");
  }
  ASSERT_EQ(OpenAlarmPops().size(), 19u);
  EXPECT_EQ(AlarmPops().openCount, 19);
  // All twenty read -1: nineteen because they wait for an answer, the last because it was refused.
  // The cell alone does not tell the two apart; the open count does.
  for (const auto& c : cells) EXPECT_EQ(c->load(), -1);
  // Cascaded: no two pop-ups in one place.
  EXPECT_NE(OpenAlarmPops()[0]->pos(), OpenAlarmPops()[1]->pos());
  TAlarmPop* first = OpenAlarmPops()[0];
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_NE(first->ShownText().find("\n\nAlarm 0"), std::string::npos);
  first->OK->click();
  QApplication::processEvents();
  EXPECT_EQ(cells[0]->load(), 1);
  EXPECT_EQ(AlarmPops().openCount, 18);
  // The answered pop-up has left the list, so index 0 is now Alarm 1 and its answer lands in
  // cells[1].
  OpenAlarmPops()[0]->Cancel->click();
  EXPECT_EQ(cells[1]->load(), 0);
  EXPECT_EQ(LogCount("Alarm 0 Acknowledged"), 1);
  EXPECT_EQ(LogCount("Alarm 1 Cancelled"), 1);
}

// The pop-ups still open when the program ends are freed with the service,
// and a later alarm shows none.
TEST_F(AlarmPopTest, RemovingTheServiceFreesThePopUpsStillOpen) {
  // A QPointer turns null only when its object is destroyed, so this proves the pop-ups are freed
  // and not merely hidden.
  std::vector<QPointer<TAlarmPop>> pops;
  for (int i = 0; i < 12; ++i) pops.emplace_back(OpenAlarmPop("Alarm " + std::to_string(i), {}, ""));
  ASSERT_EQ(OpenAlarmPops().size(), 12u);
  RemoveAlarmPopups();
  for (const QPointer<TAlarmPop>& p : pops) EXPECT_TRUE(p.isNull());
  EXPECT_TRUE(OpenAlarmPops().empty());
  EXPECT_EQ(AlarmPops().openCount, 0);
  QueueAlarmPopup("late", Cell());
  ShowNextAlarmPopup();
  EXPECT_TRUE(OpenAlarmPops().empty());
  InstallAlarmPopups(nullptr);  // as the fixture left it
}

TEST_F(AlarmPopTest, QueuedAlarmsAreShown) {
  AlarmAnswer cell = Cell();
  ASSERT_TRUE(QueueAlarmPopup("Pump stopped", cell));
  ShowNextAlarmPopup();
  ASSERT_EQ(OpenAlarmPops().size(), 1u);
  EXPECT_EQ(cell->load(), -1);
  EXPECT_EQ(g_played, 1);  // the queue's sound
  TAlarmPop* pop = OpenAlarmPops()[0];
  EXPECT_EQ(pop->OK->text(), "Acknowledge");
  EXPECT_EQ(pop->PlaySound->text(), "Play Sound In Future ?");
  Keep(pop, "alarm-popup");
  pop->OK->click();
  EXPECT_EQ(cell->load(), 1);
}

TEST_F(AlarmPopTest, SoundHoldOffAndMute) {
  const std::string ding = "media\\Sounds\\Ding.wav";
  OpenAlarmPop("one", {}, ding);
  OpenAlarmPop("two", {}, ding);  // within the hold-off
  EXPECT_EQ(g_played, 1);
  // Three timer steps (two pop-ups open run it down faster).
  OpenAlarmPops()[0]->Timer1Timer();
  OpenAlarmPops()[1]->Timer1Timer();
  OpenAlarmPops()[0]->Timer1Timer();
  OpenAlarmPop("three", {}, ding);
  EXPECT_EQ(g_played, 2);

  // Answered with the box unticked: later pop-ups stay silent, box unticked.
  TAlarmPop* p = OpenAlarmPops()[0];
  p->PlaySound->setChecked(false);
  p->OK->click();
  // Ends the hold-off by hand, so the silence of "four" can only come from the mute.
  AlarmPops().soundCountdown = 0;
  TAlarmPop* silent = OpenAlarmPop("four", {}, ding);
  EXPECT_EQ(g_played, 2);
  EXPECT_FALSE(silent->PlaySound->isChecked());
  silent->PlaySound->setChecked(true);
  silent->OK->click();
  // "four" made no sound and so started no new hold-off; ticking its box before answering is
  // enough for "five" to play.
  OpenAlarmPop("five", {}, ding);
  EXPECT_EQ(g_played, 3);

  // No sound file: the box is unticked and disabled; answering mutes.
  TAlarmPop* none = OpenAlarmPop("six", {}, "");
  EXPECT_FALSE(none->PlaySound->isChecked());
  EXPECT_FALSE(none->PlaySound->isEnabled());
  none->Cancel->click();
  EXPECT_TRUE(AlarmPops().muted);
}

TEST_F(AlarmPopTest, ViewerWithoutRightsCannotAnswer) {
  LogOnUser(1);  // the default viewer: no rights
  AlarmAnswer cell = Cell();
  TAlarmPop* pop = OpenAlarmPop("Door open", cell, "");
  pop->OK->click();
  pop->Cancel->click();
  EXPECT_EQ(cell->load(), -1);
  EXPECT_EQ(OpenAlarmPops().size(), 1u);
  EXPECT_EQ(Boxes().size(), 2u);  // the refusal each time
  // Level 1 is enough to answer. The same pop-up is clicked again after the log-on, which shows
  // that rights are checked at the click and not when it opens.
  UserTable[2] = USER{"viewer", "", 1, 0};
  LogOnUser(2);
  pop->OK->click();
  EXPECT_EQ(cell->load(), 1);
  EXPECT_TRUE(OpenAlarmPops().empty());
}

TEST_F(AlarmPopTest, ExpiredAnswerCellIsNotWritten) {
  AlarmAnswer cell = Cell();
  std::weak_ptr<std::atomic<int>> watch = cell;
  // Valid only while a strong reference lives, so it is read before keep is reset and not after.
  std::atomic<int>* raw = cell.get();
  // The requester keeps a second reference only to look at the memory.
  AlarmAnswer keep = cell;
  TAlarmPop* pop = OpenAlarmPop("Late", cell, "");
  cell.reset();
  EXPECT_EQ(raw->load(), -1);
  // The requester withdraws: the last strong reference goes.
  keep.reset();
  // Expiry with the pop-up still open proves that it holds no strong reference of its own.
  EXPECT_TRUE(watch.expired());
  pop->OK->click();  // writes nothing and does not crash
  EXPECT_TRUE(OpenAlarmPops().empty());
}

TEST_F(AlarmPopTest, OwnerInstrumentReArmAndAnswer) {
  Gadget* g = OnVariable(gkValueInd, 3);
  g->caption = "Tank";
  g->AlarmCountdown = 754;
  // The pop-up takes its owner from this global while opening. It is cleared straight afterwards,
  // yet the answer still reaches the instrument, so the pop-up keeps its own reference.
  AlarmGadget = GadgetRef(g);
  TAlarmPop* pop = OpenAlarmPop("High", {}, "");
  AlarmGadget = nullptr;
  // 754 / 10 gives 75 whole seconds, shown as 1:15.
  EXPECT_EQ(pop->AutoReArm->text(), "1:15");
  pop->OK->click();
  EXPECT_EQ(g->AlarmCountdown, 0);
  EXPECT_EQ(LogCount("Alarm Acknowledged on Page 1 Instrument Tank"), 1);

  // An owner deleted meanwhile is neither shown nor told.
  g->AlarmCountdown = 600;
  AlarmGadget = GadgetRef(g);
  pop = OpenAlarmPop("High again", {}, "");
  AlarmGadget = nullptr;
  g->MarkDeleted();
  SweepDeletedGadgets();
  pop->Timer1Timer();
  pop->Cancel->click();
  EXPECT_EQ(LogCount("Alarm Cancelled on Page 1 Instrument Tank"), 0);
}

TEST_F(AlarmPopTest, AlarmEffectPopsUp) {
  ShowAlarmEffect("Effect text", "");
  ASSERT_EQ(OpenAlarmPops().size(), 1u);
  EXPECT_NE(OpenAlarmPops()[0]->ShownText().find("Effect text"), std::string::npos);
}

TEST_F(AlarmPopTest, ReArmTextAndOffsets) {
  EXPECT_EQ(ReArmText(754), "1:15");
  EXPECT_EQ(ReArmText(0), "0:00");
  EXPECT_EQ(ReArmText(36000), "60:00");
  EXPECT_EQ(AlarmPopOffset(1, 200, 1000), 60);
  EXPECT_EQ(AlarmPopOffset(3, 200, 1000), 80);
  // An offset of 80 would reach 950 + 80 = 1030, past 1000; 50 ends exactly at the edge.
  EXPECT_EQ(AlarmPopOffset(3, 950, 1000), 50);
}

// ---- the instrument menu ----

TEST_F(AlarmPopTest, MenuBuiltAfreshAndReleased) {
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->LogFile = "log_files\\flow";
  QMenu* menu = BuildGadgetMenu(*g);
  QStringList captions;
  for (QAction* a : menu->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"Properties of Graph", "Nudge ", "Clone ", "Change Face", "Delete ", "Logger Tool",
                                   "Tariff Tool", "Annotate Log", "Cancel"}));
  EXPECT_TRUE(menu->isWindow());
  Keep(menu, "instrument-menu");
  // The instrument goes while the menu is up: its items do nothing.
  g->MarkDeleted();
  SweepDeletedGadgets();
  // Index 4 is "Delete " in the list above.
  menu->actions()[4]->trigger();
  EXPECT_EQ(LogCount("Instrument deleted"), 0);
  delete menu;

  Gadget* h = NewGadget(gkLabel, 1, "");
  h->caption = "Name";
  InstallGadgetMouse();
  GadgetMouseDown(*h, gmbRight, 0, 1, 1);
  QPointer<QMenu> shown = ShownGadgetMenu();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(DragGadget.Is(h));
  EXPECT_EQ(GadgetDrag, gdMenu);
  QAction* del = nullptr;
  for (QAction* a : shown->actions())
    if (a->text() == "Delete ") del = a;
  ASSERT_NE(del, nullptr);
  // Hidden before the action fires, as Qt does when an item is picked, so hiding must not yet drop
  // the instrument the action needs.
  shown->hide();
  del->trigger();
  EXPECT_EQ(DragGadget, nullptr);
  EXPECT_EQ(LogCount("Instrument deleted Name"), 1);
  // Delivers the pending deleteLater; without it the menu would still exist at the next check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(shown);  // released
  RemoveGadgetMouse();
}

TEST_F(AlarmPopTest, CancelDragFromAnotherThreadIsQueued) {
  InstallGadgetMouse();
  Ticks(1);  // the tick's thread is this one
  Gadget* g = NewGadget(gkLabel, 1, "");
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMove;
  // Joined before the check, so an unchanged drag means the cancel was queued, not that the thread
  // was still to run.
  std::thread([] { CancelDrag(); }).join();
  EXPECT_TRUE(DragGadget.Is(g));  // not from the other thread
  QApplication::processEvents();
  EXPECT_EQ(DragGadget, nullptr);
  EXPECT_EQ(GadgetDrag, gdNone);
  RemoveGadgetMouse();
}

}  // namespace

namespace {

// Sent synchronously, so the effects can be checked on the next line. The last two arguments
// before the modifiers are the button that changed and the buttons now held.
void Press(QWidget* w, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), b, b, m);
  QApplication::sendEvent(w, &e);
}
// A move changes no button, hence NoButton, but reports the held one so that it counts as a drag.
void MoveTo(QWidget* w, Qt::MouseButton b, QPoint at) {
  QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, b, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// The reverse of a press: the button is named as changed and none is left held.
void Release(QWidget* w, Qt::MouseButton b, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), b, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(AlarmPopTest, ControlsTakeRightClicksAndDrags) {
  QWidget page;
  page.resize(600, 400);
  InstallGadgetControls(&page);
  InstallGadgetMouse();
  Gadget* g = NewGadget(gkHBar, 1, "");
  g->DoAction(gaCreate);
  g->DoAction(gaShow);
  InstrumentWidget* w = GadgetControl(g);
  ASSERT_NE(w, nullptr);
  Press(w, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  QMenu* menu = ShownGadgetMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().front()->text(), "Properties of HBar");
  menu->close();
  // The drag state is checked only after events have run, since closing the menu may finish
  // through the event loop.
  QApplication::processEvents();
  EXPECT_EQ(DragGadget, nullptr);

  const int left = g->view.left, top = g->view.top;
  // With Shift the same right press starts a move instead of the menu. From (5,5) to (25,15) the
  // instrument shifts by 20 and 10.
  Press(w, Qt::RightButton, Qt::ShiftModifier, QPoint(5, 5));
  MoveTo(w, Qt::RightButton, QPoint(25, 15));
  EXPECT_EQ(g->view.left, left + 20);
  EXPECT_EQ(g->view.top, top + 10);
  Release(w, Qt::RightButton, QPoint(25, 15));
  EXPECT_EQ(DragGadget, nullptr);
  EXPECT_EQ(GadgetDrag, gdNone);
  RemoveGadgetMouse();
  // Runs while the page is still alive; the page is a local and is destroyed when the test
  // returns.
  RemoveGadgetControls();
}

}  // namespace
