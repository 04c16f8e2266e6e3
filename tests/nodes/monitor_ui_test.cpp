// The raw data windows and the comms monitor.
#include "nodes/monitor_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <regex>
#include <thread>

#include "node_fixture.h"
#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "base/config/options.h"
#include "ui_shots.h"

namespace {

// The trace hooks, the options and the monitor window are global, so each test must leave them
// cleared for the next one.
class MonitorUiTest : public NodeTest {
 protected:
  void TearDown() override {
    // The window goes first, while the nodes and hooks it works with are still there. Deleting a
    // null pointer does nothing, so tests without a monitor need no case of their own.
    delete CommsWindow();
    ComTrace().traced = nullptr;
    ComTrace().trace = nullptr;
    FhTrace().trace = nullptr;
    Options.DebugLog = false;
    NodeTest::TearDown();
  }
  // The colour of a line of the monitor's screen.
  static QColor LineColour(QTextEdit* screen, int line) {
    QTextCursor c(screen->document()->findBlockByNumber(line));
    // charFormat describes the character before the cursor, so from the end of the block it gives
    // the colour of the line's last character.
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
  }
  static std::string DebugLog() { return ReadWholeFile(DebugLogPath); }
};

}  // namespace

TEST_F(MonitorUiTest, RawDataWindowsRefreshOnTheirOwn) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  n->aliveCountdown = 100;
  StorePort({0, 0, ANALOGUE_IN}, 1234, true);
  auto* first = new TViewData(nullptr, 0);
  auto* second = new TViewData(nullptr, 0);
  EXPECT_EQ(first->windowTitle(), "View Data");
  ASSERT_EQ(ViewDataWindows().size(), 2u);
  // The list holds the newest window first.
  EXPECT_EQ(ViewDataWindows()[0], second);
  EXPECT_EQ(second->V[0]->text(), "1234");
  EXPECT_EQ(second->V[1]->text(), "");  // no value yet
  first->close();
  QApplication::processEvents();
  // processEvents does not carry out deferred deletions here, so one posted by close() is sent by
  // hand before the windows are counted.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(ViewDataWindows().size(), 1u);
  StorePort({0, 0, ANALOGUE_IN}, 777, true);
  StorePort({0, 1, ANALOGUE_IN}, 5, true);
  // The window's own timer brings the new values.
  EXPECT_TRUE(WaitUntil([&] { return second->V[0]->text() == "777"; }));
  // Both values were stored before the wait began, so the refresh that brought 777 has to bring
  // this one too.
  EXPECT_EQ(second->V[1]->text(), "5");
  delete second;
  EXPECT_TRUE(ViewDataWindows().empty());
}

TEST_F(MonitorUiTest, NodeListsFollowTheNodeTable) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr)->fhNode->IP = "127.0.0.1:8080";
  TViewData view(nullptr, 0);
  TViewMsg* m = ShowCommsWindow(nullptr, 0, false);
  int viewChanges = 0, monitorChanges = 0;
  // Connected after both windows have filled their lists, so only changes made by later updates
  // are counted.
  QObject::connect(view.Box, &QComboBox::currentIndexChanged, [&] { ++viewChanges; });
  QObject::connect(m->Node, &QComboBox::currentIndexChanged, [&] { ++monitorChanges; });
  // Both lists, the monitor's behind its " 0: All Nodes", show slot 5 as the table has it.
  auto shown = [&](const std::string& text) {
    return view.Box->itemText(4).toStdString() == text && m->Node->itemText(5).toStdString() == text;
  };
  ASSERT_TRUE(shown(" 5: Unused"));
  COMMS* added = CreateNode(4, 0, kProtocolFieldhub, nullptr);
  added->fhNode->IP = "127.0.0.2";
  added->SetName("Annex");
  // Nothing here tells the windows to refresh; they must notice the new node, the new name and the
  // removal by themselves.
  EXPECT_TRUE(WaitUntil([&] { return shown(" 5: 127.0.0.2 (Annex)"); }));
  added->SetName("Boiler");
  EXPECT_TRUE(WaitUntil([&] { return shown(" 5: 127.0.0.2 (Boiler)"); }));
  DestroyNode(4);
  EXPECT_TRUE(WaitUntil([&] { return shown(" 5: Unused"); }));
  // What each window shows stays chosen.
  EXPECT_EQ(view.Box->currentIndex(), 0);
  // Index 1 is node 0, one place further down than in the other list because of the entry for all
  // nodes.
  EXPECT_EQ(m->Node->currentIndex(), 1);
  EXPECT_EQ(m->Node->itemText(0).toStdString(), " 0: All Nodes");
  // Renewing the items must not emit a change of selection, which would look like the user
  // choosing another node.
  EXPECT_EQ(viewChanges, 0);
  EXPECT_EQ(monitorChanges, 0);
  EXPECT_TRUE(IsNodeTraced(0));
}

TEST_F(MonitorUiTest, RawDataLabelsNamesAndTypes) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  n->aliveCountdown = 100;
  StorePortName({0, 1, STATE}, "Door", true);
  TViewData view(nullptr, 0);
  view.States->setChecked(true);
  view.Refresh();
  EXPECT_EQ(view.L[0]->text(), "1");
  // Rows count from 1 while ports count from 0, so the name stored for port 1 stands beside number
  // 2.
  EXPECT_EQ(view.L[1]->text(), "2 (Door)");
  EXPECT_EQ(view.L[7]->text(), "8");
  // A fieldhub node has eight states, so the ninth row stays blank.
  EXPECT_EQ(view.L[8]->text(), "");
  EXPECT_FALSE(view.Binaries->isEnabled());
  EXPECT_EQ(view.LReg->text(), "Start Reg");
  view.Switches->setChecked(true);
  view.Refresh();
  EXPECT_EQ(view.LReg->text(), "Start Bit");
  EXPECT_FALSE(view.RawData->isEnabled());

  // Names are edited in place and saved.
  view.EditNames->setChecked(true);
  view.Refresh();
  EXPECT_TRUE(view.Save->isEnabled());
  view.V[2]->setText("Fan");
  // A refresh in the middle of an edit must leave the typed text alone; only SaveClick stores it.
  view.Refresh();
  EXPECT_EQ(view.V[2]->text(), "Fan");  // not overwritten while typing
  view.SaveClick();
  // The third row belongs to port 2 of the type chosen by Switches, which is DIGITAL_OUT.
  EXPECT_EQ(ReadPortName({0, 2, DIGITAL_OUT}), "Fan");
  EXPECT_EQ(view.L[2]->text(), "3 (Fan)");
}

TEST_F(MonitorUiTest, CrestronValuesAndCaptions) {
  COMMS* n = CreateNode(0, 7, kProtocolCrestron, nullptr);
  n->aliveCountdown = 100;
  // Raw values are in tenths: 215 is shown as 21.5 degrees and 500 as 50.0 %.
  StorePort({0, 0, ANALOGUE_OUT}, 215, true);
  StorePort({0, 0, ANALOGUE_IN}, 500, true);
  TViewData view(nullptr, 0);
  EXPECT_EQ(view.Inputs->text(), "Fans");
  EXPECT_EQ(view.Outputs->text(), "Knobs");
  EXPECT_EQ(view.V[0]->text(), "50.0 %");
  view.Outputs->setChecked(true);
  view.Refresh();
  // The expected text is split before the C, because a hex escape takes in every hex digit that
  // follows and would swallow it.
  EXPECT_EQ(view.V[0]->text().toUtf8().toStdString(),
            "21.5 \xC2\xB0"
            "C");
}

// Looking at a port must not mark it as wanted. Otherwise an open window would by itself make the
// Modbus node build pages and queue requests.
TEST_F(MonitorUiTest, OpenWindowNeverAsksForPorts) {
  COMMS* n = CreateNode(0, 7, kProtocolModbusRtu, nullptr);
  TViewData view(nullptr, 0);
  for (int i = 0; i < 5; ++i) view.Refresh();
  EXPECT_EQ(n->PageCount(), 0);
  EXPECT_EQ(n->queueLength, 0);
  EXPECT_EQ(view.V[0]->text(), "");
}

TEST_F(MonitorUiTest, MonitorLinesInTheirColours) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  TViewMsg* m = ShowCommsWindow(nullptr, 0, true);
  EXPECT_EQ(m->windowTitle(), "ViewMsg");
  EXPECT_EQ(m->Node->itemText(0), " 0: All Nodes");
  TraceFhFrame(0, false, "05G000");
  TraceFhFrame(0, true, "05A1234");
  // Traced frames wait in a queue; draining it by hand puts them on the screen at once, without
  // waiting for the event loop.
  m->DrainQueue();
  ASSERT_EQ(m->LineCount(), 2);
  const QStringList lines = m->Screen->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2);
  // The node is printed counting from 1, so node 0 appears as N01, after a time of day with
  // milliseconds.
  const std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d  N01: TX 05G000)");
  EXPECT_TRUE(std::regex_match(lines[0].toStdString(), line)) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith("  N01: RX 05A1234"));
  // Sent lines are red and received lines green.
  EXPECT_EQ(LineColour(m->Screen, 0), QColor(255, 0, 0));
  EXPECT_EQ(LineColour(m->Screen, 1), QColor(0, 128, 0));
  m->ClearClick();
  EXPECT_TRUE(m->Screen->toPlainText().isEmpty());
}

TEST_F(MonitorUiTest, OnlyTheChosenNodeIsTracedAndLogged) {
  Options.DebugLog = true;
  TViewMsg* m = ShowCommsWindow(nullptr, 2, false);
  // This test sets both the global option and the window's own Log box before it expects lines in
  // the file.
  m->Log->setChecked(true);
  EXPECT_TRUE(IsNodeTraced(2));
  EXPECT_FALSE(IsNodeTraced(3));
  TraceNodeMessage(3, false, "OTHER");
  TraceNodeMessage(2, false, "MINE");
  // Stopped: nothing more on screen, still in the debug log.
  m->Stop->click();
  EXPECT_EQ(m->Stop->text(), "Start");
  TraceNodeMessage(2, true, "LATER");
  // MINE was queued before Stop but is drained after it, and still has to appear; LATER was traced
  // while stopped and must not.
  m->DrainQueue();
  const QString screen = m->Screen->toPlainText();
  EXPECT_TRUE(screen.contains("N03: TX MINE"));
  EXPECT_FALSE(screen.contains("OTHER"));
  EXPECT_FALSE(screen.contains("LATER"));
  const std::string log = DebugLog();
  EXPECT_NE(log.find("N03: TX MINE"), std::string::npos) << log;
  EXPECT_NE(log.find("N03: RX LATER"), std::string::npos) << log;
  // The choice of node holds for the file as well as for the screen.
  EXPECT_EQ(log.find("OTHER"), std::string::npos) << log;
  m->Stop->click();
  EXPECT_EQ(m->Stop->text(), "Stop");
}

TEST_F(MonitorUiTest, TracesFromOtherThreadsWaitForTheMainThread) {
  // With true as the last argument the monitor takes all nodes, so lines of node 4 arrive although
  // 0 is passed.
  TViewMsg* m = ShowCommsWindow(nullptr, 0, true);
  std::thread worker([] {
    for (int i = 0; i < 12000; ++i) TraceNodeMessage(4, false, "T" + std::to_string(i));
  });
  worker.join();
  // Widgets may be touched only from the main thread, so the worker's lines must still be waiting
  // in the queue.
  EXPECT_EQ(m->LineCount(), 0);  // nothing touched the screen yet
  m->DrainQueue();
  EXPECT_LE(m->LineCount(), static_cast<int>(kMonitorMaxLines));
  // Whatever the line limit drops, the newest of the 12000 lines must survive.
  EXPECT_TRUE(m->Screen->toPlainText().endsWith("N05: TX T11999"));
  m->UpdateSocksAndQueueLength();
  EXPECT_EQ(m->TXQLen->text(), "0");
  EXPECT_EQ(m->Socks->text(), "0");
  delete m;
  // Closing the monitor must also end the tracing, or nodes would go on producing lines for
  // nobody.
  EXPECT_FALSE(IsNodeTraced(4));
}

// Produces pictures to look at and compares nothing. The values run from 17 to 2817 in steps of
// 400, so each row differs.
TEST_F(MonitorUiTest, Screenshots) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  n->SetName("Boiler house");
  n->aliveCountdown = 100;
  for (uint16_t i = 0; i < 8; ++i) StorePort({0, i, ANALOGUE_IN}, 400 * i + 17, true);
  TViewData view(nullptr, 0);
  view.show();
  SaveShot(&view, "raw_data_window.png");
  TViewMsg* m = ShowCommsWindow(nullptr, 0, true);
  TraceFhFrame(0, false, "05G000");
  TraceFhFrame(0, true, "05A0123,0456,0789,1011");
  TraceFhFrame(0, false, "06G000");
  TraceFhFrame(0, true, "06A0124,0455,0790,1012");
  m->DrainQueue();
  SaveShot(m, "comms_monitor.png");
}
