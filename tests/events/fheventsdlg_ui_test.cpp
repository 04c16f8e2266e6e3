// The Fieldhub events editor against a Fieldhub node's queue, offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include "events/editor.h"
#include "events/causeform_ui.h"
#include "events/eventforms_ui.h"
#include "events/fheventsdlg_ui.h"
#include "event_ui_fixture.h"
#include "nodes/fh_node.h"

namespace {

class FhEventsDlgTest : public EventUiTest {
 protected:
  void TearDown() override {
    CloseCauseForm();
    delete TFastEventsDlg::Open();
    EventUiTest::TearDown();
  }
  static TFastEventsDlg& OpenDlg() {
    OpenFieldhubEventsDialog(nullptr);
    TFastEventsDlg* d = TFastEventsDlg::Open();
    EXPECT_NE(d, nullptr);
    return *d;
  }
  static COMMS* FhNode(uint16_t n) { return CreateNode(n, 0, PROTOCOL_FIELDHUB, nullptr); }
};

TEST_F(FhEventsDlgTest, WithoutAUsableNodeNothingCanBeEdited) {
  FhNode(60);  // no event slots there
  TFastEventsDlg& d = OpenDlg();
  EXPECT_EQ(d.windowTitle(), "Fieldhub Events");
  EXPECT_EQ(d.SelectedNode(), -1);
  EXPECT_FALSE(d.Save->isEnabled());
  EXPECT_FALSE(d.Node->isEnabled());
  d.SaveClick();
  d.DeleteEvent();
  for (int i = LOCAL_EVENTS; i < EVENT_SLOTS; ++i) EXPECT_EQ(GetEvent(i), nullptr);
}

TEST_F(FhEventsDlgTest, SaveTwiceSendsTwiceAndCommitsOnce) {
  COMMS* node = FhNode(3);
  FhNode(70);
  TFastEventsDlg& d = OpenDlg();
  ASSERT_EQ(d.SelectedNode(), 3);
  auto* model = qobject_cast<QStandardItemModel*>(d.Node->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(70)->isEnabled());
  EXPECT_EQ(d.EffectType[0]->itemText(EFFECT_EMAIL), "Email/SMS");
  EXPECT_EQ(d.EffectType[0]->itemText(EFFECT_SMS), "N/A");
  d.IDEdit(4);
  ASSERT_EQ(d.Editing(), FhEventBase(3) + 4);
  d.Ename->setText("Door");
  Scratch().cause[0].Logic = LOGIC_ALWAYS;
  d.ShowCauses();
  EXPECT_EQ(d.Cname[0]->text(), "Always");
  EXPECT_EQ(d.Cname[1]->text(), "UNUSED");
  EXPECT_EQ(d.EditCause[1]->text(), "Create");
  const int before = node->queueLength.load();
  d.Save->click();
  Ev* ev = GetEvent(FhEventBase(3) + 4);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Door");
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
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "You can only specify\nEvery day or a single day\nFor Fieldhub events");
  EXPECT_EQ(node->queueLength.load() - before, 2);

  // Delete sends the unused record.
  d.DeleteEvent();
  EXPECT_EQ(node->queueLength.load() - before, 3);
  EXPECT_EQ(d.Event_ID->itemText(4), "FH Event 05 : Unused");
}

TEST_F(FhEventsDlgTest, CauseLimitsClampedAndABadPortRefused) {
  FhNode(2);
  TFastEventsDlg& d = OpenDlg();
  OpenCauseForm(0, &d);
  TCauseForm* f = TCauseForm::Open();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->Node->isEnabled());
  EXPECT_EQ(f->Node->currentIndex(), 2);
  f->Type->setCurrentIndex(ANALOGUE_IN);
  f->Port->setValue(99);  // more than the node offers
  const PortAddress before = Scratch().cause[0].point;
  f->OK->click();
  if (!PortValid(PortAddress{2, 98, ANALOGUE_IN})) {
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), kInvalidPortMessage);
    EXPECT_EQ(Scratch().cause[0].point.index, before.index);
    f->Port->setValue(1);
  }
  f->Lower->setText("-5");
  f->Upper->setText("250000");
  f->OK->click();
  const EVCAUSE& c = Scratch().cause[0];
  EXPECT_EQ(c.Clower, 0);
  EXPECT_EQ(c.Cupper, 99999);
  EXPECT_EQ(c.Logic, LOGIC_AND);
  EXPECT_EQ(c.Rupper, 0);
  EXPECT_EQ(d.Cname[0]->text().left(7), "Input 1");
}

}  // namespace
