// The Fieldhub events editor against the emulated Fieldhub over HTTP on
// loopback: what Save puts in the table and what reaches the node.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPushButton>

#include "base/text/datetime.h"
#include "base/messaging/httpslots.h"
#include "base/config/options.h"
#include "event_ui_fixture.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/fieldhub/fh_node.h"
#include "support/python_peer.h"

namespace {

class FhEditorEmulatorTest : public EventUiTest {
 protected:
  void SetUp() override {
    EventUiTest::SetUp();
    ASSERT_TRUE(peer.ok());
    SetHttpTimeouts(1000, 1000);
    MaxConcConns = 10;
    Options.UseVirtualFieldhubs = false;
    node = CreateNode(1, 0, kProtocolFieldhub, nullptr);
    node->fhNode->SetAddress(peer.address());
    node->slowTicks = 0;
  }
  void TearDown() override {
    delete TFastEventsDlg::Open();
    QCoreApplication::processEvents();
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    SetHttpTimeouts(10000, 50000);
    EventUiTest::TearDown();
  }
  static void Tick() {
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    PollNodes();
    WatchHttpSlots();
  }
  // The event frames the node has received.
  std::vector<std::string> EventFrames() const {
    std::vector<std::string> out;
    for (const std::string& f : peer.Frames())
      if (f.size() > 2 && f[2] == 'e') out.push_back(f);
    return out;
  }

  // The editor on the node once it has logged on and settled; none when
  // it does not log on.
  TFastEventsDlg* OpenOnLoggedOnNode() {
    for (int i = 0; i < 32 && !node->fhNode->IsLoggedOn(); ++i) Tick();
    if (!node->fhNode->IsLoggedOn()) {
      ADD_FAILURE() << "no log-on\n" << peer.Log();
      return nullptr;
    }
    for (int i = 0; i < 3; ++i) Tick();
    OpenFieldhubEventsDialog(nullptr);
    TFastEventsDlg* d = TFastEventsDlg::Open();
    EXPECT_TRUE(d && d->SelectedNode() == 1);
    return d;
  }

  PythonPeer peer{PeerScript("fieldhub_emulator.py")};
  COMMS* node = nullptr;
};

TEST_F(FhEditorEmulatorTest, SaveTwiceSendsTwiceAndCommitsOnce) {
  TFastEventsDlg* d = OpenOnLoggedOnNode();
  ASSERT_NE(d, nullptr);
  d->IDEdit(4);
  d->Ename->setText("Door");
  d->EventEnabled->setChecked(true);
  Scratch().cause[0].Logic = kLogicAlways;
  d->Save->click();
  Ev* ev = GetEvent(FhEventBase(1) + 4);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Door");
  ev->force = 0;  // a commit sets it again
  d->Save->click();
  EXPECT_EQ(ev->force, 0) << "the second Save stored nothing";
  EXPECT_TRUE(g_messages.empty());

  std::vector<std::string> frames;
  for (int i = 0; i < 60 && (frames = EventFrames()).size() < 2; ++i) Tick();
  for (int i = 0; i < 15; ++i) Tick();
  frames = EventFrames();
  ASSERT_EQ(frames.size(), 2u) << peer.Log();
  EXPECT_EQ(frames[0].substr(2), frames[1].substr(2)) << "the same record twice";
  EXPECT_NE(frames[0].find("Door"), std::string::npos) << frames[0];
  EXPECT_EQ(CountOf(SystemLogText(), "Remote Event " + std::to_string(FhEventBase(1) + 4) + " Saved"), 2);
}

// The time type set in the editor reaches the node as the record's time item,
// and "Unused" takes it out again.
TEST_F(FhEditorEmulatorTest, TheTimeCauseReachesTheNode) {
  TFastEventsDlg* d = OpenOnLoggedOnNode();
  ASSERT_NE(d, nullptr);
  const struct {
    int number;
    int type;
    const char* item;  // the time item the record holds, or none
  } rows[] = {
      {2, kTimerDate, "019T143000030325000000T"},
      {3, kTimerTime, "019T000000000000143000D"},
      {2, kTimerNone, nullptr},
  };
  for (const auto& r : rows) {
    d->IDEdit(r.number);
    d->Ename->setText("Timed");
    d->EventEnabled->setChecked(true);
    d->TType->setCurrentIndex(r.type);
    d->TTypeChange();
    d->Date->setDate(QDate(2025, 3, 3));
    d->Time->setTime(QTime(14, 30));
    d->Save->click();
    const Ev* ev = GetEvent(FhEventBase(1) + r.number);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->OnTimer.Type, r.type);
    EXPECT_EQ(ev->cause[3].Logic, r.type ? kLogicTime : kLogicUnused);
    EXPECT_NEAR(ev->OnTimer.DTime, EncodeDateTime(2025, 3, 3, 14, 30, 0), 1e-6);
    // The record is built when it is sent: wait for it before the next change.
    const size_t sent = &r - rows + 1;
    std::vector<std::string> frames;
    for (int i = 0; i < 60 && (frames = EventFrames()).size() < sent; ++i) Tick();
    ASSERT_EQ(frames.size(), sent) << peer.Log();
    const std::string& f = frames.back();
    if (r.item) EXPECT_NE(f.find(r.item), std::string::npos) << f;
    else EXPECT_EQ(f.find("019T"), std::string::npos) << f;
    EXPECT_NE(f.find("Timed"), std::string::npos) << f;
  }
  EXPECT_TRUE(g_messages.empty());
}

}  // namespace
