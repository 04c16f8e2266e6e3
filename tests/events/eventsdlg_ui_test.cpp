// The events editor over the edit copy, offscreen.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <iterator>

#include "events/editor.h"
#include "events/eventfile.h"
#include "events/eventsdlg_ui.h"
#include "base/files/db.h"
#include "event_ui_fixture.h"

namespace {

// The window system's close request (the close button, Alt+F4) as Qt's
// platform layer delivers it: to the widget's window, which closes the
// widget with a spontaneous close event.
void CloseFromWindowSystem(QWidget& w) {
  ASSERT_NE(w.windowHandle(), nullptr);
  QCloseEvent close;
  QCoreApplication::sendEvent(w.windowHandle(), &close);
}

class EventsDlgTest : public EventUiTest {
 protected:
  void TearDown() override {
    delete TEventsDlg::Open();
    EventUiTest::TearDown();
  }
  static TEventsDlg& OpenDlg() {
    OpenEventsDialog(nullptr);
    TEventsDlg* d = TEventsDlg::Open();
    EXPECT_NE(d, nullptr);
    return *d;
  }
};

TEST_F(EventsDlgTest, OneEditorAtATimeAndTheDriverSeesIt) {
  TEventsDlg& d = OpenDlg();
  EXPECT_TRUE(EventsDialogOpen());
  EXPECT_EQ(d.windowTitle(), "Events Dialogue");
  OpenEventsDialog(nullptr);
  EXPECT_EQ(TEventsDlg::Open(), &d);
  EXPECT_EQ(d.Event_ID->count(), kLocalEvents);
  EXPECT_EQ(d.Event_ID->itemText(0), "QEL Event 01 : Unused");
  EXPECT_EQ(d.EffectType[0]->count(), 8);
  EXPECT_EQ(d.EffectType[0]->itemText(7), "SMS");
  delete &d;
  EXPECT_FALSE(EventsDialogOpen());
  // Refused while the other editor holds the flag.
  SetEventsDialogOpen(true);
  OpenEventsDialog(nullptr);
  EXPECT_EQ(TEventsDlg::Open(), nullptr);
  SetEventsDialogOpen(false);
}

TEST_F(EventsDlgTest, AnEventBuiltAppliedSavedAndLoadedBackIsEqual) {
  TEventsDlg& d = OpenDlg();
  d.IDEdit(4);
  ASSERT_EQ(d.Editing(), 4);
  d.Ename->setText("Pump on");
  d.EventEnabled->setChecked(true);
  d.Day[0]->setChecked(false);
  // Two causes as the cause editor leaves them; their logic from the boxes.
  VarCause(Scratch().cause[0], 1, kLogicUnused);
  VarCause(Scratch().cause[1], 2, kLogicUnused);
  d.AND[0]->setChecked(true);
  d.AND[1]->setChecked(true);
  d.OR[1]->setChecked(true);  // AND and OR: becomes OR
  d.NEG[1]->setChecked(true);
  d.EffectType[0]->setCurrentIndex(kEffectOutput);
  emit d.EffectType[0]->activated(kEffectOutput);
  Scratch().effect[0].point = Var(900);
  Scratch().OnTimer = {kTimerTime, Clock(8, 0)};
  Scratch().OffTimer = {kTimerTime, Clock(17, 0)};
  d.Apply->click();
  d.RefreshTimer();
  Shot(d, "screenshot-events-dialogue");
  EXPECT_FALSE(d.AND[1]->isChecked());
  EXPECT_EQ(d.Event_ID->currentIndex(), 4);  // the edited event stays chosen
  EXPECT_EQ(d.Event_ID->itemText(4), "QEL Event 05 : Pump on");
  Ev* ev = GetEvent(4);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->cause[0].Logic, kLogicAnd);
  EXPECT_EQ(ev->cause[1].Logic, kLogicNor);
  EXPECT_STREQ(ev->days, "0111111");
  EXPECT_EQ(ev->effect[0].type, kEffectOutput);

  const std::string file = "configs\\ed.qel";
  {
    Db db(file, Direction::Save);
    SaveEvents(db);
    ASSERT_TRUE(db.Flush(true));
  }
  DeleteAllEvents();
  {
    Db db(file, Direction::Load);
    LoadEvents(db);
  }
  ASSERT_NE(GetEvent(4), nullptr);
  d.ShowEvent(4);
  EXPECT_EQ(d.Ename->text(), "Pump on");
  EXPECT_TRUE(GetEvent(4)->SameAsScratch());
  EXPECT_EQ(GetEvent(4)->cause[1].Logic, kLogicNor);
  EXPECT_EQ(GetEvent(4)->OnTimer.Type, kTimerTime);
  EXPECT_TRUE(d.OR[1]->isChecked() && d.NEG[1]->isChecked() && !d.AND[1]->isChecked());
  EXPECT_TRUE(g_messages.empty());
}

// A cause filled in and OK'd in the cause editor but given neither AND nor
// OR takes no part in the event: its row says so instead of showing its name
// like a working cause; ticking AND makes it show its value.
TEST_F(EventsDlgTest, AFilledCauseWithoutAndOrOrIsShownUnused) {
  TEventsDlg& d = OpenDlg();
  SetVar(7, 1);
  EVCAUSE& filled = Scratch().cause[0];
  VarCause(filled, 7, kLogicUnused);
  filled.name = "Pump running";
  d.RefreshTimer();
  EXPECT_EQ(d.Cname[0]->text(), "Pump running");
  EXPECT_EQ(d.V[0]->text(), kUnusedCauseText);
  EXPECT_FALSE(d.V[0]->toolTip().isEmpty());
  EXPECT_EQ(d.V[1]->text(), "");  // a cause never filled stays blank
  Shot(d, "screenshot-events-unused-cause");
  EXPECT_EQ(Scratch().cause[0].Logic, kLogicUnused);
  d.NEG[0]->setChecked(true);  // NEG alone leaves it unused
  d.RefreshTimer();
  EXPECT_EQ(d.V[0]->text(), kUnusedCauseText);
  d.NEG[0]->setChecked(false);
  d.AND[0]->setChecked(true);
  d.RefreshTimer();
  EXPECT_EQ(Scratch().cause[0].Logic, kLogicAnd);
  EXPECT_EQ(d.V[0]->text(), "1");
  EXPECT_TRUE(d.V[0]->toolTip().isEmpty());
}

TEST_F(EventsDlgTest, LeavingAChangedEventAsksAndNoDiscards) {
  Ev& s = MakeEvent(2, "first");
  s.cause[0].Logic = kLogicAlways;
  Commit();
  TEventsDlg& d = OpenDlg();
  d.IDEdit(2);
  d.Ename->setText("changed");
  MessageBoxes().show = [](const std::string& text, int style) {
    RecordMessage(text, style);
    return static_cast<int>(kMbResultNo);
  };
  d.IDEdit(3);
  EXPECT_EQ(d.Editing(), 3);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Event not saved!\nSave it now?");
  EXPECT_EQ(GetEvent(2)->name, "first");
  // Unchanged: no question.
  d.IDEdit(2);
  d.IDEdit(3);
  EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(EventsDlgTest, YesToTheSaveQuestionAppliesTheChange) {
  Ev& s = MakeEvent(2, "first");
  s.cause[0].Logic = kLogicAlways;
  Commit();
  TEventsDlg& d = OpenDlg();
  d.IDEdit(2);
  d.Ename->setText("second");
  MessageBoxes().show = [](const std::string& text, int style) {
    RecordMessage(text, style);
    return static_cast<int>(kMbResultYes);
  };
  d.Close->click();
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Event not saved!\nSave it now?");
  ASSERT_NE(GetEvent(2), nullptr);
  EXPECT_EQ(GetEvent(2)->name, "second");
  QCoreApplication::processEvents();
}

// Every way of leaving a changed event asks, the window's own close button
// too; YES stores it, NO drops it, and then a close runs what Close runs (the
// unused events go). A question nobody answered leaves the editor where it
// was, with the change.
TEST_F(EventsDlgTest, LeavingAChangedEventNeverDropsItSilently) {
  const struct {
    const char* way;
    std::function<void(TEventsDlg&)> leave;
    bool closes;
  } ways[] = {
      {"Close", [](TEventsDlg& d) { d.Close->click(); }, true},
      {"close", [](TEventsDlg& d) { d.close(); }, true},
      {"Escape",
       [](TEventsDlg& d) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&d, &key);
       },
       true},
      {"window system",
       [](TEventsDlg& d) {
         // The window manager is given a close button to offer.
         const Qt::WindowFlags f = d.windowFlags();
         EXPECT_TRUE(!f.testFlag(Qt::CustomizeWindowHint) || f.testFlag(Qt::WindowCloseButtonHint));
         CloseFromWindowSystem(d);
       },
       true},
      {"list", [](TEventsDlg& d) { d.IDEdit(3); }, false},
  };
  const struct {
    int answer;
    const char* stored;
    bool stays;
  } answers[] = {
      {kMbResultYes, "second", false},
      {kMbResultNo, "first", false},
      {kMbResultTimeout, "first", true},
  };
  MessageBoxes().show = RecordAndAnswer;
  for (const auto& w : ways) {
    for (const auto& a : answers) {
      const std::string row = std::string(w.way) + ", answer " + std::to_string(a.answer);
      delete TEventsDlg::Open();
      DeleteAllEvents();
      MakeEvent(2, "first").cause[0].Logic = kLogicAlways;
      Commit();
      new Ev(7);  // unused
      TEventsDlg* d = &OpenDlg();
      d->IDEdit(2);
      d->Ename->setText("second");
      g_messages.clear();
      g_boxAnswer = a.answer;
      w.leave(*d);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_EQ(g_messages.size(), 1u) << row;
      EXPECT_EQ(g_messages[0], "Event not saved!\nSave it now?") << row;
      ASSERT_NE(GetEvent(2), nullptr) << row;
      EXPECT_EQ(GetEvent(2)->name, a.stored) << row;
      const bool open = a.stays || !w.closes;
      ASSERT_EQ(TEventsDlg::Open() != nullptr, open) << row;
      EXPECT_EQ(GetEvent(7) == nullptr, !open) << row;
      if (open) {
        EXPECT_EQ(d->Editing(), a.stays ? 2 : 3) << row;
        EXPECT_EQ(d->Event_ID->currentIndex(), d->Editing()) << row;
        EXPECT_EQ(d->Ename->text() == "second", a.stays) << row;
      }
    }
  }
}

TEST_F(EventsDlgTest, TheEditorsCopyFiresNoEffect) {
  Ev& s = MakeEvent(0);
  s.cause[0].Logic = kLogicAlways;
  s.effect[0].type = kEffectOutput;
  s.effect[0].point = Var(900);
  s.effect[0].inc = 1;
  SetVar(900, 0);
  Commit();
  TEventsDlg& d = OpenDlg();
  for (int i = 0; i < 4; ++i) {
    EvaluateAllEvents();
    d.RefreshTimer();
  }
  EXPECT_EQ(GetQelVariable(900), 1);
  EXPECT_EQ(d.CountDown->text(), "Not Running");
}

TEST_F(EventsDlgTest, CloseRemovesUnusedEvents) {
  new Ev(7);
  TEventsDlg& d = OpenDlg();
  d.Close->click();
  EXPECT_EQ(GetEvent(7), nullptr);
  QCoreApplication::processEvents();
}

}  // namespace
