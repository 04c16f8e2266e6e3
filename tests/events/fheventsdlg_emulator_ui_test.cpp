// The Fieldhub events editor against the emulated Fieldhub over HTTP on
// loopback: what Save puts in the table and what reaches the node.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "base/httpslots.h"
#include "base/options.h"
#include "event_ui_fixture.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/fh_node.h"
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
    node = CreateNode(1, 0, PROTOCOL_FIELDHUB, nullptr);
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

  PythonPeer peer{PeerScript("fieldhub_emulator.py")};
  COMMS* node = nullptr;
};

TEST_F(FhEditorEmulatorTest, SaveTwiceSendsTwiceAndCommitsOnce) {
  for (int i = 0; i < 32 && !node->fhNode->IsLoggedOn(); ++i) Tick();
  ASSERT_TRUE(node->fhNode->IsLoggedOn());
  for (int i = 0; i < 3; ++i) Tick();

  OpenFieldhubEventsDialog(nullptr);
  TFastEventsDlg* d = TFastEventsDlg::Open();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->SelectedNode(), 1);
  d->IDEdit(4);
  d->Ename->setText("Door");
  d->EventEnabled->setChecked(true);
  Scratch().cause[0].Logic = LOGIC_ALWAYS;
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

}  // namespace
