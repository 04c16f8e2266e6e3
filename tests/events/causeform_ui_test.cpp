// The cause editor over a cause of the edit copy, offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <cstdlib>

#include "events/causeform_ui.h"
#include "events/eventforms_ui.h"
#include "event_ui_fixture.h"
#include "support/node_list.h"

namespace {

// Opens the editor on causes of event 0 and drives its fields directly. RefreshTimer is called by
// hand in place of the timer, so computed fields change at a known moment.
class CauseFormTest : public EventUiTest {
 protected:
  void SetUp() override {
    EventUiTest::SetUp();
    MakeEvent(0);
  }
  // The form is closed before the fixture takes the events away from under it.
  void TearDown() override {
    CloseCauseForm();
    EventUiTest::TearDown();
  }
  // The reference is good only while the editor is open: OK and Close end it, and the tests check
  // the stored cause after that.
  static TCauseForm& OpenForm(int cause = 0) {
    OpenCauseForm(cause, nullptr);
    TCauseForm* f = TCauseForm::Open();
    EXPECT_NE(f, nullptr);
    return *f;
  }
  // A QEL variable, which every node offers.
  static void ChooseVariable(TCauseForm& f, int port) {
    // The list index is the port type itself. The port field counts from 1, so 3 is stored as
    // index 2.
    f.Type->setCurrentIndex(QELVAR);
    f.Port->setValue(port);
  }
};

TEST_F(CauseFormTest, NodeListFollowsTheNodeTable) {
  TCauseForm& f = OpenForm();
  ExpectNodeListFollowsTheTable(f.Node, 0, CallingOnce([&f] { f.RefreshTimer(); }));
}

TEST_F(CauseFormTest, HysteresisGivesTheReArmBandAndOkStoresIt) {
  TCauseForm& f = OpenForm();
  EXPECT_EQ(f.windowTitle(), "Event Cause Configuration");
  EXPECT_EQ(f.Hysteresis->currentIndex(), 5);
  EXPECT_EQ(f.Hysteresis->itemText(10), "10% Hysteresis");
  EXPECT_EQ(f.Hysteresis->itemText(1), " 1% Hysteresis");
  ChooseVariable(f, 3);
  f.SMin->setText("0");
  f.SMax->setText("100");
  f.Lower->setText("20");
  f.Upper->setText("80");
  // The row number is the percentage. It is taken from the whole scale, not from the band: 10% of
  // 0 to 100 is 10, so 20 to 80 re-arms at 10 and 90.
  f.Hysteresis->setCurrentIndex(10);
  f.RefreshTimer();
  EXPECT_EQ(f.RLower->text(), "10");
  EXPECT_EQ(f.RUpper->text(), "90");
  Shot(f, "screenshot-cause-editor");
  f.OK->click();
  const EVCAUSE& c = Scratch().cause[0];
  EXPECT_EQ(c.point.type, QELVAR);
  EXPECT_EQ(c.point.index, 2);
  EXPECT_DOUBLE_EQ(c.Rlower, 10);
  EXPECT_DOUBLE_EQ(c.Rupper, 90);
  EXPECT_DOUBLE_EQ(c.Clower, 20);
  EXPECT_EQ(c.Logic, kLogicUnused);  // the events editor's boxes set it
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
}

TEST_F(CauseFormTest, OneEditorAtATime) {
  TCauseForm& f = OpenForm(0);
  OpenCauseForm(1, nullptr);
  // The second request is ignored, and the form for cause 0 stays.
  EXPECT_EQ(TCauseForm::Open(), &f);
}

TEST_F(CauseFormTest, WarningsKeepTheValues) {
  TCauseForm& f = OpenForm();
  ChooseVariable(f, 1);
  f.SMin->setText("0");
  f.SMax->setText("10");
  f.Lower->setText("3");
  f.Upper->setText("2");
  f.Hysteresis->setCurrentIndex(0);
  f.RefreshTimer();
  f.OK->click();
  ASSERT_FALSE(g_messages.empty());
  // The limits are the wrong way round, 3 above 2. The user is told, but both values are stored
  // and the editor closes.
  EXPECT_EQ(g_messages[0], "Cause Min >= Cause Max!");
  EXPECT_DOUBLE_EQ(Scratch().cause[0].Clower, 3);
  EXPECT_DOUBLE_EQ(Scratch().cause[0].Cupper, 2);
  EXPECT_EQ(TCauseForm::Open(), nullptr);
}

TEST_F(CauseFormTest, SectorImportAndAlwaysTrue) {
  TCauseForm& f = OpenForm();
  CauseImport from;
  from.point = PortAddress{0, 4, QELVAR};
  from.caption = "Tank";
  from.range = ScaleRange{0, 4095, 0.0, 50.0};
  from.hasAlarm = true;
  f.SetPointSource->setCurrentIndex(1);
  EXPECT_EQ(PickInstrumentForCause(from), 1);
  // The limits are set at 33.3% and 66.6% of the imported scale: of 0 to 50 that is 16.65 and
  // 33.3.
  EXPECT_NEAR(f.Lower->text().toDouble(), 16.65, 1e-4);
  EXPECT_NEAR(f.Upper->text().toDouble(), 33.3, 1e-4);
  EXPECT_EQ(f.CName->text(), "Tank");
  EXPECT_EQ(Scratch().cause[0].range.scale_max, 5.0);  // nothing stored before OK
  f.AlwaysTrue->click();
  f.OK->click();
  EXPECT_EQ(Scratch().cause[0].Logic, kLogicAlways);
  // With no editor open the click is not taken, and the caller gets 0.
  EXPECT_EQ(PickInstrumentForCause(from), 0);
}

// A clicked instrument's port is what OK would store: the value shown is
// that port's through the imported scaling at once, not the old port's until
// OK; Close leaves the cause as it was.
TEST_F(CauseFormTest, ImportShowsTheImportedPortsValueAtOnce) {
  SetVar(1, 5);
  SetVar(4, 42);
  // Set up before the form opens, so that its first value is the old port's 5.
  VarCause(Scratch().cause[0], 1, kLogicAnd);
  TCauseForm& f = OpenForm();
  EXPECT_EQ(f.Value->text(), "5");
  CauseImport from;
  from.point = PortAddress{0, 4, QELVAR};
  from.caption = "Level";
  from.range = ScaleRange{0, 100, 0.0, 50.0};
  ASSERT_EQ(PickInstrumentForCause(from), 1);
  // The raw 42 of 0 to 100 on a scale of 0 to 50 is 21; the 60 below gives 30.
  EXPECT_EQ(f.Value->text(), "21");
  SetVar(4, 60);
  f.RefreshTimer();
  EXPECT_EQ(f.Value->text(), "30");
  // Field value 2 is variable 1 again, and its 10 shows as 5 on the imported scale.
  f.Port->setValue(2);  // another port by hand: its value, on the same scaling
  SetVar(1, 10);
  f.RefreshTimer();
  EXPECT_EQ(f.Value->text(), "5");
  f.Close->click();
  // Neither the imported port nor its scale of 50 has reached the cause.
  EXPECT_EQ(Scratch().cause[0].point.index, 1);
  EXPECT_EQ(Scratch().cause[0].range.scale_max, 1.0);
}

}  // namespace
