// The Fieldhub events editor against a Fieldhub node's queue, offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimeEdit>
#include <functional>
#include <iterator>

#include "events/editor.h"
#include "events/causeform_ui.h"
#include "events/eventforms_ui.h"
#include "events/fheventsdlg_ui.h"
#include "event_ui_fixture.h"
#include "nodes/fieldhub/fh_node.h"
#include "support/node_list.h"

namespace {

// Runs the editor in-process against Fieldhub nodes that exist only in the node table. A test
// creates the nodes first, opens the editor, picks an event, changes widgets or the scratch event,
// and saves or leaves. The result is then read from the event table, the node's queue length and
// the recorded message boxes. No test here polls a node, so a send is judged by the queue growing
// and not by a frame. Open() finds the one current editor, which is why teardown and several tests
// delete or reopen it through that call.
class FhEventsDlgTest : public EventUiTest {
 protected:
  void TearDown() override {
    // The cause form goes first because it is opened from the editor. Deleting the editor is
    // harmless when a test has already closed it, as Open() then gives null.
    CloseCauseForm();
    delete TFastEventsDlg::Open();
    EventUiTest::TearDown();
  }
  // Goes through the menu's own entry point, so a usable Fieldhub node must exist beforehand;
  // without one that call only shows a message. The reference is not owned by the caller.
  static TFastEventsDlg& OpenDlg() {
    OpenFieldhubEventsDialog(nullptr);
    TFastEventsDlg* d = TFastEventsDlg::Open();
    EXPECT_NE(d, nullptr);
    return *d;
  }
  // Node numbers count from 0 here, while the list shows them from 1: node 2 is listed as " 3:".
  static COMMS* FhNode(uint16_t n) { return CreateNode(n, 0, kProtocolFieldhub, nullptr); }
};

TEST_F(FhEventsDlgTest, WithoutAUsableNodeNothingCanBeEdited) {
  FhNode(60);  // no event slots there
  LiveNode(0);
  // The menu says so and opens nothing; built anyway, it offers nothing.
  OpenFieldhubEventsDialog(nullptr);
  EXPECT_EQ(TFastEventsDlg::Open(), nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "No Fieldhub node configured");
  EXPECT_FALSE(EventsDialogOpen());
  // Constructed directly to get past the check in the menu call, so the editor itself has to cope
  // with having no node.
  TFastEventsDlg& d = *new TFastEventsDlg(nullptr);
  EXPECT_EQ(d.windowTitle(), "Fieldhub Events");
  EXPECT_EQ(d.SelectedNode(), -1);
  EXPECT_FALSE(d.Save->isEnabled());
  EXPECT_FALSE(d.Node->isEnabled());
  // Called as methods because a click on a disabled button does nothing in Qt; the handlers must
  // hold back on their own.
  d.SaveClick();
  d.DeleteEvent();
  // Covers the slots after the local events, so an event stored for whichever node would be
  // noticed.
  for (int i = kLocalEvents; i < kEventSlots; ++i) EXPECT_EQ(GetEvent(i), nullptr);
}

TEST_F(FhEventsDlgTest, SaveTwiceSendsTwiceAndCommitsOnce) {
  COMMS* node = FhNode(3);
  FhNode(70);
  TFastEventsDlg& d = OpenDlg();
  ASSERT_EQ(d.SelectedNode(), 3);
  auto* model = qobject_cast<QStandardItemModel*>(d.Node->model());
  ASSERT_NE(model, nullptr);
  // Rows of the node list are node numbers. Being a Fieldhub node is not enough to be selectable:
  // node 70 is one and its row is still disabled.
  EXPECT_FALSE(model->item(70)->isEnabled());
  EXPECT_EQ(d.EffectType[0]->itemText(kEffectEmail), "Email/SMS");
  EXPECT_EQ(d.EffectType[0]->itemText(kEffectSms), "N/A");
  d.IDEdit(4);
  // IDEdit takes the number within the node, 0 to 31, while Editing() gives the slot in the whole
  // event table, here the base of node 3 plus 4.
  ASSERT_EQ(d.Editing(), FhEventBase(3) + 4);
  d.Ename->setText("Door");
  // The cause is written straight into the scratch event, bypassing the cause form, so the labels
  // are stale until ShowCauses runs.
  Scratch().cause[0].Logic = kLogicAlways;
  d.ShowCauses();
  EXPECT_EQ(d.Cname[0]->text(), "Always");
  EXPECT_EQ(d.Cname[1]->text(), "UNUSED");
  EXPECT_EQ(d.EditCause[1]->text(), "Create");
  // Later checks use the difference from this value, so anything the node had queued already does
  // not count.
  const int before = node->queueLength.load();
  d.Save->click();
  Ev* ev = GetEvent(FhEventBase(3) + 4);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Door");
  // A commit sets this field again, so clearing it turns it into a marker for whether the next
  // Save stores anything.
  ev->force = 0;
  d.Save->click();
  EXPECT_EQ(node->queueLength.load() - before, 2);
  EXPECT_EQ(ev->force, 0);  // nothing new stored the second time
  EXPECT_EQ(d.Event_ID->itemText(4), "FH Event 05 : Door");
  EXPECT_EQ(d.Event_ID->currentIndex(), 4);
  Shot(d, "screenshot-fieldhub-events");

  // Two days: refused, nothing sent.
  for (int i = 0; i < 7; ++i) d.Day[i]->setChecked(i == 1 || i == 5);
  d.Save->click();
  // Exactly one message also proves that the two earlier saves raised none.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "You can only specify\nEvery day or a single day\nFor Fieldhub events");
  EXPECT_EQ(node->queueLength.load() - before, 2);

  // Delete sends the unused record.
  d.DeleteEvent();
  EXPECT_EQ(node->queueLength.load() - before, 3);
  EXPECT_EQ(d.Event_ID->itemText(4), "FH Event 05 : Unused");
}

TEST_F(FhEventsDlgTest, OpensOnTheFirstFieldhubNode) {
  LiveNode(0);
  LiveNode(1);
  FhNode(4);
  FhNode(6);
  TFastEventsDlg& d = OpenDlg();
  // Nodes 0 and 1 come earlier but are not Fieldhub nodes, and of 4 and 6 the lower one wins.
  EXPECT_EQ(d.SelectedNode(), 4);
  auto* model = qobject_cast<QStandardItemModel*>(d.Node->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled()) << "a Modbus node holds no Fieldhub events";
  EXPECT_TRUE(model->item(6)->isEnabled());
  EXPECT_EQ(d.Editing(), FhEventBase(4));
  EXPECT_TRUE(g_messages.empty());
}

// Every item of the event list reads whole in the closed list, names
// included.
TEST_F(FhEventsDlgTest, EventListTextsAreNotCut) {
  FhNode(0);
  TFastEventsDlg& d = OpenDlg();
  d.Ename->setText("Boiler room door");
  Scratch().cause[0].Logic = kLogicAlways;
  d.Save->click();
  // The list needs its real laid-out size before its text field can be measured, hence showing the
  // editor and processing the pending events.
  d.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(d.Event_ID->count(), 32);
  QStyleOptionComboBox opt;
  // Copies the widget's size, font and state into the option, from which the style works out the
  // rectangle left for text once frame and arrow are taken off.
  opt.initFrom(d.Event_ID);
  opt.editable = false;
  const QRect field =
      d.Event_ID->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, d.Event_ID);
  const QFontMetrics fm(d.Event_ID->font());
  for (int i = 0; i < d.Event_ID->count(); ++i)
    EXPECT_LE(fm.horizontalAdvance(d.Event_ID->itemText(i)), field.width()) << d.Event_ID->itemText(i).toStdString();
  EXPECT_EQ(d.Event_ID->itemText(0).toStdString(), "FH Event 01 : Boiler room door");
}

// The node list follows the node table while the editor is open: a
// Fieldhub node made meanwhile can be chosen at once, one removed cannot be
// chosen any more, and the node chosen stays chosen throughout.
TEST_F(FhEventsDlgTest, NodeListFollowsTheNodeTable) {
  FhNode(0)->fhNode->SetAddress("127.0.0.1:8080");
  TFastEventsDlg& d = OpenDlg();
  ASSERT_EQ(d.SelectedNode(), 0);
  ExpectNodeListFollowsTheTable(d.Node, 0, CallingOnce([&d] { d.RefreshTimer(); }));
  auto* model = qobject_cast<QStandardItemModel*>(d.Node->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(2)->isEnabled());
  // Counts index changes during a refresh. Updating the rows must leave the current index alone;
  // clearing and refilling the list would show up here.
  int changes = 0;
  QObject::connect(d.Node, &QComboBox::currentIndexChanged, [&changes] { ++changes; });

  COMMS* made = FhNode(2);
  made->fhNode->SetAddress("127.0.0.1:8082");
  made->SetName("Annex");
  d.RefreshTimer();
  EXPECT_EQ(d.Node->itemText(2).toStdString(), " 3: 127.0.0.1:8082 (Annex)");
  EXPECT_TRUE(model->item(2)->isEnabled());
  EXPECT_EQ(d.SelectedNode(), 0);
  EXPECT_EQ(changes, 0);
  d.Node->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, so the test emits it after setting the
  // index in code.
  emit d.Node->activated(2);
  EXPECT_EQ(d.SelectedNode(), 2);
  EXPECT_EQ(d.Editing(), FhEventBase(2));

  d.Node->setCurrentIndex(0);
  emit d.Node->activated(0);
  ASSERT_EQ(d.SelectedNode(), 0);
  // Going back to node 0 changed the index and was counted, so the count restarts before the
  // removal is tested.
  changes = 0;
  DestroyNode(2);
  d.RefreshTimer();
  EXPECT_EQ(d.Node->itemText(2).toStdString(), " 3: Unused");
  EXPECT_FALSE(model->item(2)->isEnabled());
  EXPECT_EQ(d.SelectedNode(), 0);
  EXPECT_EQ(d.Editing(), FhEventBase(0));
  EXPECT_EQ(changes, 0);
}

// Leaving an event asks to save whatever was changed in it; an unchanged
// event is left without a question, by the list, Close, the window or Escape.
TEST_F(FhEventsDlgTest, LeavingAChangedEventAsks) {
  FhNode(3);
  const struct {
    const char* change;
    std::function<void(TFastEventsDlg&)> make;
  } rows[] = {
      {"nothing", [](TFastEventsDlg&) {}},
      {"name", [](TFastEventsDlg& d) { d.Ename->setText("Gate"); }},
      {"enable", [](TFastEventsDlg& d) { d.EventEnabled->setChecked(false); }},
      {"day boxes",
       [](TFastEventsDlg& d) {
         // Box 0 is left as it was; clearing the other six is enough to differ from the saved
         // event.
         for (int i = 1; i < 7; ++i) d.Day[i]->setChecked(false);
       }},
      {"time type",
       [](TFastEventsDlg& d) {
         d.TType->setCurrentIndex(kTimerTime);
         // Called by hand, as in the emulator test, to follow the index set in code.
         d.TTypeChange();
       }},
      {"date", [](TFastEventsDlg& d) { d.Date->setDate(d.Date->date().addDays(3)); }},
      {"time", [](TFastEventsDlg& d) { d.Time->setTime(d.Time->time().addSecs(3600)); }},
  };
  // The order matters to the check below: way 0 only moves to another event and keeps the editor
  // open, ways 1 to 3 close it.
  const std::function<void(TFastEventsDlg&)> leave[] = {
      [](TFastEventsDlg& d) { d.IDEdit(5); },
      [](TFastEventsDlg& d) { d.Close->click(); },
      [](TFastEventsDlg& d) { d.close(); },
      [](TFastEventsDlg& d) { d.reject(); },
  };
  // Answers No to each question, so the change is dropped and leaving goes ahead.
  MessageBoxes().show = [](const std::string& text, int style) {
    RecordMessage(text, style);
    return static_cast<int>(kMbResultNo);
  };
  for (const auto& r : rows) {
    for (size_t way = 0; way < std::size(leave); ++way) {
      TFastEventsDlg* d = TFastEventsDlg::Open();
      // After way 0 the previous editor is still open and is reused; after the other ways a new
      // one is needed.
      if (!d) d = &OpenDlg();
      d->IDEdit(4);
      d->Ename->setText("Door");
      d->EventEnabled->setChecked(true);
      Scratch().cause[0].Logic = kLogicAlways;
      // Saving first makes the stored event equal to what is on screen, so only the change made
      // next can cause a question.
      d->Save->click();
      g_messages.clear();
      r.make(*d);
      leave[way](*d);
      const bool changed = std::string(r.change) != "nothing";
      ASSERT_EQ(g_messages.size(), changed ? 1u : 0u) << r.change << ", leaving way " << way;
      if (changed) {
        EXPECT_EQ(g_messages[0], "Not saved!\nSave now?");
      }
      // The closed editor is deleted through a posted event, and no event loop runs here to
      // deliver it. Without this call Open() could still find the old editor.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(TFastEventsDlg::Open() != nullptr, way == 0) << r.change << ", leaving way " << way;
      DeleteAllEvents();
    }
  }
}

// Leaving a changed event (Close, the window, Escape, another event, another
// node) asks to save it. NO drops it and YES sends it, unless its days are
// refused: then, as when nobody answers, the editor stays on the event, open,
// with the change as it was and nothing sent.
TEST_F(FhEventsDlgTest, ARefusedOrUnansweredSaveKeepsTheChange) {
  COMMS* node = FhNode(3);
  FhNode(5);
  const int base = FhEventBase(3);
  const struct {
    const char* way;
    std::function<void(TFastEventsDlg&)> leave;
    int node, index;  // where the editor is once it went on, or -1 when it closes
  } ways[] = {
      {"Close", [](TFastEventsDlg& d) { d.Close->click(); }, -1, -1},
      {"close", [](TFastEventsDlg& d) { d.close(); }, -1, -1},
      {"Escape",
       [](TFastEventsDlg& d) {
         // Sent as a real key press, so the dialog's own Escape handling is exercised and not just
         // reject().
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&d, &key);
       },
       -1, -1},
      {"list", [](TFastEventsDlg& d) { d.IDEdit(5); }, 3, FhEventBase(3) + 5},
      {"node",
       [](TFastEventsDlg& d) {
         d.Node->setCurrentIndex(5);
         emit d.Node->activated(5);
       },
       5, FhEventBase(5)},
  };
  const struct {
    int answer;
    bool oneDay;  // else Monday and Friday, which a Fieldhub event cannot hold
    // The name the table holds afterwards: "Door" is the first save, "Gate" the change made after
    // it.
    const char* stored;
    bool stays;
  } answers[] = {
      {kMbResultYes, false, "Door", true},
      {kMbResultYes, true, "Gate", false},
      {kMbResultNo, false, "Door", false},
      {kMbResultTimeout, false, "Door", true},
  };
  MessageBoxes().show = RecordAndAnswer;
  for (const auto& w : ways) {
    for (const auto& a : answers) {
      const std::string row =
          std::string(w.way) + ", answer " + std::to_string(a.answer) + (a.oneDay ? ", one day" : ", two days");
      // The round before may have left the editor open on another node or with an unsaved change,
      // so each combination of way and answer starts from an empty event table and a new editor.
      delete TFastEventsDlg::Open();
      DeleteAllEvents();
      TFastEventsDlg* d = &OpenDlg();
      d->IDEdit(4);
      d->Ename->setText("Door");
      Scratch().cause[0].Logic = kLogicAlways;
      d->Save->click();
      d->Ename->setText("Gate");
      for (int i = 0; i < 7; ++i) d->Day[i]->setChecked(a.oneDay ? i == 2 : i == 1 || i == 5);
      // Taken after the save of "Door", so only a send caused by leaving is counted.
      const int sent = node->queueLength.load();
      g_messages.clear();
      g_boxAnswer = a.answer;
      w.leave(*d);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_FALSE(g_messages.empty()) << row;
      EXPECT_EQ(g_messages[0], "Not saved!\nSave now?") << row;
      // Yes with two days gives a second box, the refusal of the days; otherwise the question
      // stands alone.
      EXPECT_EQ(g_messages.size(), a.answer == kMbResultYes && !a.oneDay ? 2u : 1u) << row;
      ASSERT_NE(GetEvent(base + 4), nullptr) << row;
      EXPECT_EQ(GetEvent(base + 4)->name, a.stored) << row;
      EXPECT_EQ(node->queueLength.load() - sent, std::string(a.stored) == "Gate" ? 1 : 0) << row;
      // The editor is open either because it refused to leave or because the way leads to another
      // event or node, which a non-negative index marks.
      const bool open = a.stays || w.index >= 0;
      ASSERT_EQ(TFastEventsDlg::Open() != nullptr, open) << row;
      // The editor has been deleted by now, so d must not be used below.
      if (!open) continue;
      EXPECT_EQ(d->SelectedNode(), a.stays ? 3 : w.node) << row;
      EXPECT_EQ(d->Editing(), a.stays ? base + 4 : w.index) << row;
      // The list row is relative to the node: slot base + 4 on node 3 must show as row 4.
      EXPECT_EQ(d->Event_ID->currentIndex(), d->Editing() - FhEventBase(d->SelectedNode())) << row;
      if (a.stays) {
        EXPECT_EQ(d->Ename->text(), "Gate") << row;
        EXPECT_TRUE(d->Day[1]->isChecked() && d->Day[5]->isChecked() && !d->Day[2]->isChecked()) << row;
      }
    }
  }
}

// The scaling group shows the conversion the node applies to the port.
TEST_F(FhEventsDlgTest, CauseScalingIsTheNodesConversion) {
  FH_Node& fh = *FhNode(2)->fhNode;
  // The four numbers are raw minimum, raw maximum, scaled minimum and scaled maximum, as the first
  // expected row below shows.
  fh.conversions[3] = conversion{"Tank", "litres", "Inputs", {100, 4000, 0.0, 250.0}, "00"};
  // The empty name is what makes the slot unused; its "bar" range must not appear for port 2.
  fh.conversions[4] = conversion{"", "bar", "Inputs", {0, 4095, 0.0, 100.0}, "00"};
  fh.input_portconv[0] = 3;
  fh.input_portconv[1] = 10;  // none
  fh.input_portconv[2] = 4;   // an unused slot
  fh.output_portconv[0] = 3;
  TFastEventsDlg& d = OpenDlg();
  // A port without a usable conversion falls back to 0..4095 as 0.0..5.0 Volts. With volts set,
  // the raw limits are converted by 5/4095: 100 gives .12210 and 4000 gives 4.8840, while the
  // scaled side stays the same.
  const struct {
    PortAddress point;
    bool volts;
    const char *rmin, *rmax, *smin, *smax, *units;
  } rows[] = {
      {{2, 0, ANALOGUE_IN}, false, "100", "4000", "0", "250", "litres"},
      {{2, 0, ANALOGUE_IN}, true, ".12210", "4.8840", "0", "250", "litres"},
      {{2, 0, ANALOGUE_OUT}, false, "100", "4000", "0", "250", "litres"},
      {{2, 1, ANALOGUE_IN}, false, "0", "4095", "0.0", "5.0", "Volts"},
      {{2, 2, ANALOGUE_IN}, false, "0", "4095", "0.0", "5.0", "Volts"},
      {{2, 0, STATE}, false, "0", "4095", "0.0", "5.0", "Volts"},
  };
  for (const auto& r : rows) {
    EVCAUSE& c = Scratch().cause[0];
    c.Logic = kLogicAnd;
    c.point = r.point;
    c.volts = r.volts;
    // The scratch cause has to be filled before this call, since the form shows the cause as it is
    // on opening. Closing it at the end of each pass makes the next row start anew.
    OpenCauseForm(0, &d);
    TCauseForm* f = TCauseForm::Open();
    ASSERT_NE(f, nullptr);
    const std::string row = std::to_string(r.point.type) + "/" + std::to_string(r.point.index);
    EXPECT_EQ(f->RMin->text().toStdString(), r.rmin) << row;
    EXPECT_EQ(f->RMax->text().toStdString(), r.rmax) << row;
    EXPECT_EQ(f->SMin->text().toStdString(), r.smin) << row;
    EXPECT_EQ(f->SMax->text().toStdString(), r.smax) << row;
    EXPECT_EQ(f->Units->text().toStdString(), r.units) << row;
    EXPECT_FALSE(f->ScaleGBox->isEnabled());
    CloseCauseForm();
  }
  // Another port chosen in the editor shows its own.
  OpenCauseForm(0, &d);
  TCauseForm* f = TCauseForm::Open();
  f->Type->setCurrentIndex(ANALOGUE_IN);
  // The port box counts from 1, so 1 is port index 0 with the "Tank" conversion, and 2 below is
  // index 1, which has none.
  f->Port->setValue(1);
  f->Volts->setChecked(false);
  f->ShowRanges();
  EXPECT_EQ(f->Units->text(), "litres");
  // No ShowRanges call follows: changing the port must refresh the ranges by itself.
  f->Port->setValue(2);
  EXPECT_EQ(f->Units->text(), "Volts");
  EXPECT_EQ(f->RMax->text(), "4095");
}

TEST_F(FhEventsDlgTest, CauseLimitsClampedAndABadPortRefused) {
  FhNode(2);
  TFastEventsDlg& d = OpenDlg();
  OpenCauseForm(0, &d);
  TCauseForm* f = TCauseForm::Open();
  ASSERT_NE(f, nullptr);
  // The cause is tied to the node chosen in the editor, so the form shows node 2 and does not let
  // it be changed.
  EXPECT_FALSE(f->Node->isEnabled());
  EXPECT_EQ(f->Node->currentIndex(), 2);
  f->Type->setCurrentIndex(ANALOGUE_IN);
  f->Port->setValue(99);  // more than the node offers
  // Kept to show that a refused OK leaves the port in the scratch cause untouched. The value 99 in
  // the box stands for index 98.
  const PortAddress before = Scratch().cause[0].point;
  f->OK->click();
  if (!PortValid(PortAddress{2, 98, ANALOGUE_IN})) {
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), kInvalidPortMessage);
    EXPECT_EQ(Scratch().cause[0].point.index, before.index);
    // A valid port is needed again, or the next OK would be refused before the limits are looked
    // at.
    f->Port->setValue(1);
  }
  f->Lower->setText("-5");
  f->Upper->setText("250000");
  f->OK->click();
  const EVCAUSE& c = Scratch().cause[0];
  // Limits are held to 0..99999 without a message: -5 becomes 0 and 250000 becomes 99999.
  EXPECT_EQ(c.Clower, 0);
  EXPECT_EQ(c.Cupper, 99999);
  EXPECT_EQ(c.Logic, kLogicAnd);
  EXPECT_EQ(c.Rupper, 0);
  // Only the start is compared, as the label goes on after the port name. Port index 0 reads as
  // "Input 1".
  EXPECT_EQ(d.Cname[0]->text().left(7), "Input 1");
}

}  // namespace
