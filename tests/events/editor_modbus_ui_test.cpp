// An event built in the events editor the way a user builds it (two causes
// through the cause editor, a timer through the timer form, an output
// through the output editor), run against a Modbus TCP slave on loopback
// while the editor stays open, then saved, loaded again as at a restart,
// and run once more. The slave counts the writes to the output's coil.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <chrono>
#include <thread>

#include "base/files/db.h"
#include "event_ui_fixture.h"
#include "events/causeform_ui.h"
#include "events/editor.h"
#include "events/eventfile.h"
#include "events/eventforms_ui.h"
#include "events/eventsdlg_ui.h"
#include "modal_steps.h"
#include "nodes/com/com_node.h"
#include "support/modbus_control.h"
#include "support/modbus_replies.h"

namespace {

constexpr int kLevel = 7, kPermit = 8;  // input registers
constexpr int kCoil = 4;

class EditorModbusTest : public EventUiTest {
 protected:
  void TearDown() override {
    CloseCauseForm();
    delete TEventsDlg::Open();
    QCoreApplication::processEvents();
    EventUiTest::TearDown();
  }
  // One tick of the run loop as far as nodes and events go, and the
  // editor's own refresh when it is open; first the replies of the requests
  // in flight, as the slave has the time for them at the real tick.
  static void Tick() {
    AwaitModbusReplyBytes();
    PollNodes();
    EvaluateAllEvents();
    if (TEventsDlg* d = TEventsDlg::Open()) d->RefreshTimer();
  }
  // Ticks until the node holds the raw value, then a few more.
  static bool TickUntil(int index, int32_t raw) {
    const PortAddress port{0, static_cast<uint16_t>(index), ANALOGUE_IN};
    for (int i = 0; i < 400; ++i) {
      Tick();
      if ((ReadPort(port, false) & ~STALE_FLAG) == raw) {
        for (int k = 0; k < 3; ++k) Tick();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Ticks until the slave has seen the count of writes to the coil, then
  // twenty more to see that no other comes; the count at the end.
  int SettleWrites(int expected) {
    for (int i = 0; i < 200 && slave.Writes("co", kCoil) < expected; ++i) {
      Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 20; ++i) {
      Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return slave.Writes("co", kCoil);
  }
  // The level goes in and out of its band; one write per edge, each with
  // the edge's value. writes: the count so far.
  void RunEdges(int& writes) {
    const struct {
      int32_t raw;
      int coil;
    } steps[] = {{700, 0}, {500, 1}, {700, 0}, {500, 1}};
    for (const auto& s : steps) {
      ASSERT_TRUE(slave.Set("ir", kLevel, s.raw));
      ASSERT_TRUE(TickUntil(kLevel, s.raw));
      ++writes;
      EXPECT_EQ(SettleWrites(writes), writes) << "level " << s.raw;
      EXPECT_EQ(slave.Get("co", kCoil), s.coil) << "level " << s.raw;
    }
  }

  // The cause editor for row i filled as a user types it; OK.
  static void BuildCause(TEventsDlg& d, int row, int reg, const char* lower, const char* upper) {
    d.EditCause[row]->click();
    TCauseForm* f = TCauseForm::Open();
    ASSERT_NE(f, nullptr);
    f->CName->setText(row == 0 ? "level" : "permit");
    f->Node->setCurrentIndex(0);
    f->Type->setCurrentIndex(ANALOGUE_IN);
    f->Port->setValue(reg + 1);
    f->RMin->setText("0");
    f->RMax->setText("1000");
    f->SMin->setText("0");
    f->SMax->setText("100");
    f->Lower->setText(lower);
    f->Upper->setText(upper);
    f->RefreshTimer();  // the re-arm band of the chosen hysteresis (5 %)
    f->OK->click();
    EXPECT_EQ(TCauseForm::Open(), nullptr);
    d.AND[row]->setChecked(true);
  }
  static void BuildTimer(TEventsDlg& d, bool on, int hour) {
    Steps({[hour, on](QDialog& dlg) {
      auto* t = dynamic_cast<TTimerForm*>(&dlg);
      ASSERT_NE(t, nullptr);
      if (t->AtTime->isEnabled()) t->AtTime->setChecked(true);
      t->Time->setTime(QTime(hour, 0));
      if (on) Shot(dlg, "screenshot-timer-form");
      Press(dlg, "OK");
    }});
    (on ? d.OnTimer : d.OffTimer)->click();
  }
  static void BuildOutput(TEventsDlg& d) {
    d.EffectType[0]->setCurrentIndex(kEffectOutput);
    emit d.EffectType[0]->activated(kEffectOutput);
    Steps({[](QDialog& dlg) {
      EXPECT_EQ(dlg.windowTitle(), "Output Dialogue");
      auto combos = dlg.findChildren<QComboBox*>();
      ASSERT_EQ(combos.size(), 2);
      combos[1]->setCurrentIndex(DIGITAL_OUT);
      dlg.findChild<QSpinBox*>()->setValue(kCoil + 1);
      for (QCheckBox* c : dlg.findChildren<QCheckBox*>())
        if (c->text() == "Enable") c->setChecked(true);
      Press(dlg, "OK");
    }});
    d.RefreshTimer();
    d.EffectEdit[0]->click();
  }

  ModbusSlave slave;
};

TEST_F(EditorModbusTest, AnEventBuiltInTheEditorFiresOncePerEdgeAndSurvivesARestart) {
  ASSERT_GT(slave.port(), 0) << slave.output();
  ASSERT_TRUE(slave.Set("ir", kLevel, 500));   // 50.0: in the band
  ASSERT_TRUE(slave.Set("ir", kPermit, 500));  // 50.0: permitted
  ASSERT_TRUE(slave.Set("co", kCoil, 0));
  COMMS* node = CreateNode(0, 0, kProtocolModbusTcp, nullptr);
  ASSERT_NE(node, nullptr);
  node->comNode->Addr = 1;
  node->comNode->SetTcpAddress("127.0.0.1:" + std::to_string(slave.port()));
  // The ports are known once polled: the cause editor checks them.
  ReadPort(PortAddress{0, kLevel, ANALOGUE_IN}, true);
  ASSERT_TRUE(TickUntil(kLevel, 500));

  OpenEventsDialog(nullptr);
  TEventsDlg* d = TEventsDlg::Open();
  ASSERT_NE(d, nullptr);
  d->IDEdit(3);
  d->Ename->setText("Tank level");
  d->EventEnabled->setChecked(true);
  d->Log->setChecked(true);
  BuildCause(*d, 0, kLevel, "40", "60");
  BuildCause(*d, 1, kPermit, "10", "90");
  BuildTimer(*d, true, 8);    // on at 08:00
  BuildTimer(*d, false, 18);  // off at 18:00; the test's clock says 12:00
  BuildOutput(*d);
  d->Apply->click();
  ASSERT_TRUE(g_messages.empty()) << g_messages.front();

  Ev* ev = GetEvent(3);
  ASSERT_NE(ev, nullptr);
  EXPECT_DOUBLE_EQ(ev->cause[0].Rlower, 35.0);
  EXPECT_DOUBLE_EQ(ev->cause[0].Rupper, 65.0);
  EXPECT_EQ(ev->cause[1].Logic, kLogicAnd);
  EXPECT_EQ(ev->OnTimer.Type, kTimerTime);
  EXPECT_EQ(ev->effect[0].point.type, DIGITAL_OUT);
  EXPECT_EQ(ev->effect[0].point.index, kCoil);
  EXPECT_TRUE(ev->effect[0].off_enabled);
  EXPECT_EQ(ev->timer_phase, 1);

  // Applied with the level in its band: on at the first evaluation.
  int writes = 1;
  EXPECT_EQ(SettleWrites(writes), writes);
  EXPECT_EQ(slave.Get("co", kCoil), 1);
  RunEdges(writes);

  // Saved; the editor closed without a question; loaded again as at a start.
  const std::string file = "configs\\tank.qel";
  {
    Db db(file, Direction::Save);
    SaveEvents(db);
    ASSERT_TRUE(db.Flush(true));
  }
  d->Close->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(TEventsDlg::Open(), nullptr);
  EXPECT_TRUE(g_messages.empty());
  DeleteAllEvents();
  ASSERT_TRUE(slave.Set("co", kCoil, 0));
  {
    Db db(file, Direction::Load);
    LoadEvents(db);
  }
  ev = GetEvent(3);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Tank level");
  EXPECT_DOUBLE_EQ(ev->cause[0].Rupper, 65.0);
  // A loaded event fires its present state once.
  ++writes;
  EXPECT_EQ(SettleWrites(writes), writes);
  EXPECT_EQ(slave.Get("co", kCoil), 1);
  RunEdges(writes);

  // The editor open on the event again, its copy evaluated beside it: the
  // level leaves the band but not the re-arm band (off), comes back (still
  // latched: nothing), leaves the re-arm band (nothing) and comes back (on).
  OpenEventsDialog(nullptr);
  d = TEventsDlg::Open();
  ASSERT_NE(d, nullptr);
  d->IDEdit(3);
  const struct {
    int32_t raw;
    int coil, more;
  } steps[] = {{601, 0, 1}, {500, 0, 0}, {700, 0, 0}, {500, 1, 1}};
  for (const auto& s : steps) {
    ASSERT_TRUE(slave.Set("ir", kLevel, s.raw));
    ASSERT_TRUE(TickUntil(kLevel, s.raw));
    writes += s.more;
    EXPECT_EQ(SettleWrites(writes), writes) << "level " << s.raw;
    EXPECT_EQ(slave.Get("co", kCoil), s.coil) << "level " << s.raw;
  }
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Event (3) \"Tank level\" On"), 7) << log;
  EXPECT_EQ(CountOf(log, "Event (3) \"Tank level\" Off"), 5) << log;
}

}  // namespace
