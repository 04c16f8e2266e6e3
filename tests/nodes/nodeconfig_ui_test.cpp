// The node configuration dialog and the conversions editor, driven through
// their controls; the RTU case talks to a pymodbus slave over socat.
#include "nodes/nodeconfig_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include "base/messaging/httpslots.h"
#include "modbus_fixture.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/monitor_ui.h"
#include "nodes/vel_node.h"
#include "nodes/k8055.h"
#include "support/simulated_k8055.h"
#include "support/message_box.h"
#include "support/python_peer.h"
#include "ui_shots.h"

namespace {

// Owns the dialog under test and records message boxes in g_messages, so a click that would stop
// for an answer returns at once and the test can check the text.
class NodeDialogTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // The list is global, so messages left by an earlier test must go before the first count.
    g_messages.clear();
    MessageBoxes().show = RecordMessage;
  }
  void TearDown() override {
    // The dialog goes before the base fixture is torn down, so it cannot outlive what that fixture
    // set up. A test that deletes it early must set dlg to a new form or to null, or this would
    // delete it twice.
    delete dlg;
    MessageBoxes().show = nullptr;
    ComTest::TearDown();
  }
  TFH_DlgForm* Open(int node) {
    dlg = new TFH_DlgForm(nullptr);
    // The tests delete the form themselves; with delete on close, a call of close() would leave
    // dlg dangling.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->Box->setValue(node);
    return dlg;
  }
  // A serial Modbus node filled in and OK clicked.
  void MakeSerial(int node, int protocol, int com, const char* address) {
    // The node number comes first, because stepping to a node loads its stored settings into the
    // other controls and would overwrite what was already entered.
    dlg->Box->setValue(node);
    dlg->Prot->setCurrentIndex(protocol);
    dlg->NodeName->setText(QString("Pump %1").arg(node));
    dlg->COM->setValue(com);
    dlg->ModBusAddr->setText(address);
    dlg->Baud->setCurrentIndex(BaudRateIndex(19200));
    dlg->Parity->setCurrentIndex(0);
    dlg->Poll->setText("0.5");
    dlg->OK->click();
  }
  TFH_DlgForm* dlg = nullptr;
};

}  // namespace

TEST_F(NodeDialogTest, EmptySlotShowsTheFieldhubDefaults) {
  Open(7);
  EXPECT_EQ(dlg->windowTitle(), "Node Configuration");
  EXPECT_EQ(dlg->Prot->currentText(), "Fieldhub");
  EXPECT_EQ(dlg->Poll->text(), "1");
  EXPECT_EQ(dlg->InFSDV->text(), "64.0");
  EXPECT_EQ(dlg->Parity->currentText(), "Even");
  EXPECT_EQ(dlg->Baud->currentText(), "38400");
  EXPECT_EQ(dlg->TimeZone->currentText(), " Same");
  EXPECT_EQ(dlg->TimeZone->itemText(0), "-12 Hours");
  // The offset in hours is the item index minus 12: item 0 is -12, item 12 is the same zone and
  // item 13 is +1.
  EXPECT_EQ(dlg->TimeZone->itemText(13), "+ 1 Hours");
  // The dialog is not on screen, and in Qt isVisible() is false for every child of a hidden
  // window. isHidden() tells which boxes were switched off explicitly.
  EXPECT_FALSE(dlg->FieldhubBox->isHidden());
  EXPECT_TRUE(dlg->ModBusBox->isHidden());
  // Crestron shares the box used for Modbus under another title. It needs the serial settings but
  // not the Modbus ones, while Modbus TCP swaps the serial settings for an IP address.
  dlg->Prot->setCurrentIndex(kProtocolCrestron);
  EXPECT_EQ(dlg->ModBusBox->title(), "Crestron Configuration");
  EXPECT_FALSE(dlg->SerialBox->isHidden());
  EXPECT_TRUE(dlg->ModBusConfigBox->isHidden());
  dlg->Prot->setCurrentIndex(kProtocolModbusTcp);
  EXPECT_TRUE(dlg->SerialBox->isHidden());
  EXPECT_FALSE(dlg->ModBus_IPBox->isHidden());
}

// Follows one node through creation, reopening, a change of port and a poll period below the
// minimum. The dialog's node 2 is entry 1 of the table.
TEST_F(NodeDialogTest, OkCreatesTheNodeAndLogsEachStep) {
  Open(2);
  MakeSerial(2, kProtocolModbusRtu, 2, "5");
  COMMS* n = GetNode(1);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->comNode, nullptr);
  EXPECT_EQ(n->name, "Pump 2");
  EXPECT_EQ(n->Protocol, kProtocolModbusRtu);
  // 0.5 s is five ticks of 0.1 s.
  EXPECT_EQ(n->poll, 5);
  EXPECT_EQ(n->comNode->Addr, 5);
  EXPECT_EQ(n->comNode->COM, 2);
  EXPECT_EQ(n->comNode->Baudrate, 19200);
  EXPECT_EQ(n->comNode->Parity, 'N');
  EXPECT_EQ(SerialPortReferences(2), 1);
  const std::string log = SystemLogText();
  EXPECT_NE(log.find("Node 2: Created"), std::string::npos) << log;
  EXPECT_NE(log.find("Node 2: Config Changed"), std::string::npos) << log;
  // Filling an empty slot replaces nothing, so no removal may be logged.
  EXPECT_EQ(log.find("Removed from Config"), std::string::npos) << log;

  // Reopened on that node, the dialog shows what was stored.
  delete dlg;
  dlg = nullptr;
  Open(1);
  dlg->Box->setValue(2);
  EXPECT_EQ(dlg->Prot->currentText(), "ModBus-RTU");
  EXPECT_EQ(dlg->ModBusAddr->text(), "5");
  EXPECT_EQ(dlg->Poll->text(), "0.5");
  EXPECT_EQ(dlg->Parity->currentText(), "None");

  // Same protocol, other COM: the driver stays, the old port is let go.
  const COM_Node* driver = n->comNode.get();
  dlg->COM->setValue(4);
  dlg->OK->click();
  EXPECT_EQ(n->comNode.get(), driver);
  EXPECT_EQ(n->comNode->COM, 4);
  // References are counted per COM port. A count left on port 2 would mean that the move to port 4
  // opened the new port without giving up the old one.
  EXPECT_EQ(SerialPortReferences(2), 0);
  EXPECT_EQ(SerialPortReferences(4), 1);

  // Poll periods are kept inside 0.3 s .. one day.
  dlg->Poll->setText("0.1");
  dlg->OK->click();
  EXPECT_EQ(n->poll, 3);
}

// Two nodes may share a serial line or a slave address, but not both, since a reply on the line
// could not be told apart.
TEST_F(NodeDialogTest, SlaveAddressIsUniquePerLine) {
  Open(1);
  MakeSerial(1, kProtocolModbusRtu, 2, "5");
  ASSERT_TRUE(g_messages.empty());
  MakeSerial(2, kProtocolModbusRtu, 2, "5");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "COM 2 Modbus Address must be unique");
  EXPECT_EQ(SystemLogText().find("Node 2: Config Changed"), std::string::npos);
  // The refused OK leaves node 2 in the table with a driver, but the clashing address was not
  // stored in it.
  EXPECT_NE(GetNode(1)->comNode->Addr, 5);
  // The same address on COM 3 is another line, so it is accepted and the message count stays at
  // one.
  MakeSerial(2, kProtocolModbusRtu, 3, "5");
  EXPECT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(GetNode(1)->comNode->Addr, 5);
  EXPECT_EQ(GetNode(1)->comNode->COM, 3);
}

// Takes one node through four kinds of driver and checks after each change that the resources of
// the old driver were released.
TEST_F(NodeDialogTest, ProtocolChangeMakesANewDriver) {
  Open(3);
  MakeSerial(3, kProtocolModbusRtu, 2, "1");
  ASSERT_EQ(SerialPortReferences(2), 1);
  const COMMS* before = GetNode(2);
  dlg->Prot->setCurrentIndex(kProtocolCrestron);
  dlg->OK->click();
  COMMS* n = GetNode(2);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Protocol, kProtocolCrestron);
  EXPECT_EQ(SerialPortReferences(2), 1);  // the old reference went with the old driver
  (void)before;
  EXPECT_NE(SystemLogText().find("Node 3: Removed from Config"), std::string::npos);

  // Off to Modbus TCP: no serial reference is left, the client connects
  // without the dialog waiting.
  dlg->Prot->setCurrentIndex(kProtocolModbusTcp);
  dlg->ModBusIP->setText("127.0.0.1:1502");
  dlg->OK->click();
  n = GetNode(2);
  EXPECT_EQ(SerialPortReferences(2), 0);
  ASSERT_NE(n->comNode->tcp, nullptr);
  EXPECT_EQ(n->comNode->TcpAddress(), "127.0.0.1:1502");
  EXPECT_TRUE(n->comNode->tcp->Active());

  // And to a K8055 board: the driver count stays at one.
  auto board = std::make_unique<SimulatedK8055>();
  board->presentMask = 0x2;
  SetK8055Board(std::move(board));
  dlg->Prot->setCurrentIndex(kProtocolK8055);
  dlg->VAddr->setValue(1);
  dlg->OK->click();
  EXPECT_EQ(Vel_DriverCount(), 1);
  // A second OK with the same protocol and address must not add another driver to the count.
  dlg->VAddr->setValue(1);
  dlg->OK->click();
  EXPECT_EQ(Vel_DriverCount(), 1);
  dlg->Prot->setCurrentIndex(kProtocolFieldhub);
  dlg->OK->click();
  EXPECT_EQ(Vel_DriverCount(), 0);
  ASSERT_NE(GetNode(2)->fhNode, nullptr);
  SetK8055Board(nullptr);
}

TEST_F(NodeDialogTest, DeleteAsksThenRemoves) {
  Open(4);
  MakeSerial(4, kProtocolModbusAscii, 5, "9");
  dlg->Delete->click();
  // The recorder's answer lets the deletion go ahead, so one question is recorded and the node is
  // gone. The dialog then steps back to node 1.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Remove node 4?\nAre you sure?");
  EXPECT_EQ(GetNode(3), nullptr);
  EXPECT_EQ(SerialPortReferences(5), 0);
  EXPECT_EQ(dlg->Box->value(), 1);
  EXPECT_NE(SystemLogText().find("Node 4: Removed from Config"), std::string::npos);
}

TEST_F(NodeDialogTest, FieldhubSettingsAndConfigButtons) {
  Open(1);
  dlg->Prot->setCurrentIndex(kProtocolFieldhub);
  dlg->FieldhubIP->setText("127.0.0.1:8080");
  dlg->SMTP->setText("127.0.0.2");
  // Item 14 is two hours ahead: 14 - 12 = 2.
  dlg->TimeZone->setCurrentIndex(14);
  dlg->OK->click();
  COMMS* n = GetNode(0);
  ASSERT_NE(n->fhNode, nullptr);
  FH_Node& fh = *n->fhNode;
  EXPECT_EQ(fh.IP, "127.0.0.1:8080");
  EXPECT_EQ(fh.SMTP, "127.0.0.2");
  EXPECT_EQ(fh.timezone, 2);

  // Calling the timer handler directly updates the buttons from the login state without waiting
  // for the real timer.
  dlg->Timer1Timer();
  EXPECT_FALSE(dlg->GetConfig->isEnabled());
  EXPECT_FALSE(dlg->SetConfig->isEnabled());
  const std::vector<std::string> offline = {"Not logged on to\nFieldhub 1", "Not logged on\n to Fieldhub 1"};
  // click() does nothing on a disabled button, so the handlers are called directly to reach their
  // own login check. Login can end between two timer runs, which is why that check matters.
  dlg->GetConfigClick();
  dlg->SetConfigClick();
  EXPECT_EQ(g_messages, offline);

  // Logged on without a firmware version: two questions, then the transfer.
  g_messages.clear();
  fh.SetLoggedOn();
  dlg->Timer1Timer();
  EXPECT_TRUE(dlg->SetConfig->isEnabled());
  dlg->SetConfig->click();
  const std::vector<std::string> asked = {"Config is Incomplete\nSend to Fieldhub 1\nAre you sure?",
                                          "Send stored Config\nSend to Fieldhub 1\nAre you sure?"};
  EXPECT_EQ(g_messages, asked);
  EXPECT_TRUE(fh.setConfigBusy);

  // An unchanged OK keeps the driver and its mirror.
  fh.LogOff();
  // The name is put straight into the live driver as a marker. It would be lost if OK built a new
  // driver for settings that had not changed.
  fh.conversions[2].name = "Flow";
  dlg->OK->click();
  EXPECT_EQ(n->fhNode.get(), &fh);
  EXPECT_EQ(fh.conversions[2].name, "Flow");
}

// Node 1 is logged on, node 2 is a Fieldhub node without a login, node 3 is Modbus TCP and node 5
// is empty. The buttons must follow the node in the table, not the protocol picked in the dialog.
TEST_F(NodeDialogTest, ConfigTransfersOnlyForALoggedOnFieldhubNode) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr)->fhNode->SetLoggedOn();
  CreateNode(1, 0, kProtocolFieldhub, nullptr);
  CreateNode(2, 0, kProtocolModbusTcp, nullptr);
  Open(1);
  struct {
    int node;
    bool enabled;
  } const cases[] = {{1, true}, {5, false}, {1, true}, {2, false}, {1, true}, {3, false}};
  for (const auto& c : cases) {
    dlg->Box->setValue(c.node);
    dlg->Prot->setCurrentIndex(kProtocolFieldhub);  // the buttons on show
    EXPECT_EQ(dlg->GetConfig->isEnabled(), c.enabled) << c.node;
    EXPECT_EQ(dlg->SetConfig->isEnabled(), c.enabled) << c.node;
  }
  // Opened on an empty slot.
  dlg->Box->setValue(5);
  // Closing on node 5 makes the next form start there, so the empty slot is loaded by the
  // constructor and not by a step of the number box.
  dlg->close();
  delete dlg;
  dlg = new TFH_DlgForm(nullptr);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_EQ(dlg->Box->value(), 5);
  EXPECT_FALSE(dlg->GetConfig->isEnabled());
  EXPECT_FALSE(dlg->SetConfig->isEnabled());
}

// The dialog on a node of the Fieldhub emulator, logged on.
class NodeDialogFieldhubTest : public NodeDialogTest {
 protected:
  void SetUp() override {
    NodeDialogTest::SetUp();
    ASSERT_TRUE(peer.ok());
    // Short timeouts keep a lost answer from holding up the test; TearDown puts the longer ones
    // back for the tests that follow.
    SetHttpTimeouts(1000, 1000);
    node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
    fh = node->fhNode.get();
    fh->SetAddress(peer.address());
    node->slowTicks = 0;  // no hourly clock request in the way
    // Logging on takes several exchanges, so the loop ticks until it is done. The limit of 40
    // turns a failed login into a test failure instead of an endless loop.
    for (int i = 0; i < 40 && !fh->IsLoggedOn(); ++i) HttpTick();
    ASSERT_TRUE(fh->IsLoggedOn());
  }
  void TearDown() override {
    // The dialog goes first. Transfers still in flight are then waited for and their slots
    // serviced, so that none is left over for the next test.
    NodeDialogTest::TearDown();
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    SetHttpTimeouts(10000, 50000);
  }
  // One tick once the request in flight has had its answer.
  static void HttpTick() {
    // The order matters: the answer must have arrived before the slots are serviced, and the slots
    // must be serviced before PollNodes runs, so that the node sees the result in the same tick.
    WaitHttpTransfers(3000);
    ServiceHttpSlots();
    PollNodes();
    WatchHttpSlots();
  }
  // As a member, the emulator is started before SetUp and ends after TearDown, so it can still
  // answer while the last transfers are waited for.
  PythonPeer peer{PeerScript("fieldhub_emulator.py")};
  COMMS* node = nullptr;
  FH_Node* fh = nullptr;
};

TEST_F(NodeDialogFieldhubTest, GetConfigShowsWhatCameBack) {
  // The old values differ from the emulator's, so finding the new ones in the dialog proves that
  // the transfer replaced them.
  node->SetName("Old name");
  fh->SMTP = "old.mail";
  Open(1);
  EXPECT_EQ(dlg->SMTP->text().toStdString(), "old.mail");
  dlg->Poll->setText("2.5");  // typed, not yet OK'd
  dlg->GetConfig->click();
  ASSERT_TRUE(fh->getConfigBusy);
  for (int i = 0; i < 60 && fh->getConfigBusy; ++i) HttpTick();
  ASSERT_FALSE(fh->getConfigBusy);
  ASSERT_EQ(g_messages, std::vector<std::string>{"Get Fieldhub config\nComplete."});
  // The dialog's own timer shows the device's settings, without a step away.
  EXPECT_TRUE(WaitUntil([&] { return dlg->SW_Version->text() == "FH 2.07"; }));
  EXPECT_EQ(dlg->Box->value(), 1);
  EXPECT_EQ(dlg->NodeName->text().toStdString(), "Pump House");
  EXPECT_EQ(dlg->SMTP->text().toStdString(), "mail.example.net");
  EXPECT_EQ(dlg->NTP_IP->text().toStdString(), "ntp.example.net");
  EXPECT_EQ(dlg->FTP_IP->text().toStdString(), "ftp.example.net");
  EXPECT_EQ(dlg->FTP_User->text().toStdString(), "hub");
  EXPECT_EQ(dlg->FTP_Pass->text().toStdString(), "pw");
  EXPECT_EQ(dlg->FTP_Dir->text().toStdString(), "/logs");
  EXPECT_EQ(dlg->FieldhubIP->text().toStdString(), peer.address());
  // The poll period does not come from the device, so the refresh must leave the typed 2.5 alone
  // even though OK was not clicked.
  EXPECT_EQ(dlg->Poll->text().toStdString(), "2.5");
}

// Covers the whole path from the dialog's fields through a real serial device to a slave and back
// into the monitor and raw data windows. It is skipped where socat or python3 is not installed.
TEST_F(NodeDialogTest, RtuNodeMadeInTheDialogReadsAPymodbusSlave) {
  // The pair gives COM 3 a device at this end, while the slave opens the other end.
  peers::PtyPair pty(home.os(), 3);
  if (!pty.ready) GTEST_SKIP() << "socat missing";
  if (!peers::Executable("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  peers::Process slave;
  ASSERT_TRUE(slave.Start(
      {"/usr/bin/python3", peers::PymodbusPeerPath(), "--units", "1", "--mode", "rtu", "--device", pty.theirs}));
  // Polling starts only once the slave reports that it is ready, so the first requests are not
  // lost while Python starts up.
  ASSERT_FALSE(slave.WaitFor("READY", 15000).empty()) << slave.output();
  ComTrace().traced = nullptr;
  ComTrace().trace = nullptr;
  // Debug logging is on before the node exists, so its first frames reach the file as well. The
  // option is global and is turned off again at the end.
  Options.DebugLog = true;

  Open(1);
  dlg->Prot->setCurrentIndex(kProtocolModbusRtu);
  dlg->COM->setValue(3);
  dlg->ModBusAddr->setText("1");
  dlg->Baud->setCurrentIndex(BaudRateIndex(38400));
  dlg->Parity->setCurrentIndex(0);
  dlg->Poll->setText("0.3");
  dlg->OK->click();
  ASSERT_TRUE(g_messages.empty());

  // The monitor shows the node's frames and logs them; a raw data window
  // shows the value without asking for it, so the port is marked here.
  TViewMsg* monitor = ShowCommsWindow(nullptr, 0, false);
  monitor->Log->setChecked(true);
  TViewData* view = new TViewData(nullptr, 0);
  const PortAddress port{0, 5, ANALOGUE_IN};
  bool seen = false;
  // Each pass marks the port as wanted, runs a tick and refreshes the view. With a 5 ms pause the
  // loop allows at least 10 s for an answer and stops as soon as the value is shown.
  for (int i = 0; i < 2000 && !seen; ++i) {
    ReadPort(port, true);
    Tick();
    view->Refresh();
    seen = view->V[5]->text() == "1505";
    peers::SleepMs(5);
  }
  EXPECT_TRUE(seen) << SystemLogText() << slave.output();
  // Lines still waiting in the monitor's queue must reach the screen before its text is read.
  monitor->DrainQueue();
  const QString screen = monitor->Screen->toPlainText();
  EXPECT_TRUE(screen.contains("  N01: TX 01"));
  EXPECT_TRUE(screen.contains("  N01: RX 01"));
  const std::string debug = ReadWholeFile(DebugLogPath);
  EXPECT_NE(debug.find("  N01: TX 01"), std::string::npos) << debug;
  EXPECT_NE(debug.find("  N01: RX 01"), std::string::npos) << debug;
  // Both windows look at node 0 and have no parent to delete them, so they go before the fixture
  // is torn down.
  delete view;
  delete monitor;
  Options.DebugLog = false;
}

// ---- conversions ----

namespace {

// Gives one node 8 inputs and 4 outputs, with ports shared out between two slots. Slot 2 has
// inputs 0, 3, 6, 9, 12 and 15 and output 1; slot 3 has input 4.
class ConversionsTest : public NodeDialogTest {
 protected:
  void SetUp() override {
    NodeDialogTest::SetUp();
    node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
    fh = node->fhNode.get();
    fh->Num_Inputs = 8;
    fh->Num_Outputs = 4;
    for (int i = 0; i < 16; ++i) {
      fh->input_portconv[i] = static_cast<uint8_t>(i % 3 == 0 ? 2 : 0);
      fh->output_portconv[i] = static_cast<uint8_t>(i == 1 ? 2 : 0);
    }
    fh->conversions[2] = {"Level", "m", "Both", {0, 4095, 0.0, 10.0}, "00"};
    fh->input_portconv[4] = 3;
    // The form comes last because it shows the driver's state as it is when the form is made.
    form = new TConversions(nullptr, *fh);
  }
  void TearDown() override {
    // The form holds a reference to the node's driver, so it must go first.
    delete form;
    NodeDialogTest::TearDown();
  }
  COMMS* node = nullptr;
  FH_Node* fh = nullptr;
  TConversions* form = nullptr;
};

}  // namespace

TEST_F(ConversionsTest, ListAndSlotDisplay) {
  EXPECT_EQ(form->windowTitle(), "Conversions");
  EXPECT_EQ(form->Select->count(), 10);
  EXPECT_EQ(form->Select->itemText(0), " 0: Unused");
  EXPECT_EQ(form->Select->itemText(2), " 2: Level (10 m)");
  // Slot 0 is the one first selected. Though unused, it shows the default range of 4095 raw and 5
  // scaled.
  EXPECT_EQ(form->RMax->text(), "4095");
  EXPECT_EQ(form->SMax->text(), "5");
  form->Select->setCurrentIndex(2);
  // The port type "Both" ticks the two boxes together.
  EXPECT_TRUE(form->Inputs->isChecked());
  EXPECT_TRUE(form->Outputs->isChecked());
  EXPECT_TRUE(form->IP[0]->isChecked());
  EXPECT_TRUE(form->IP[3]->isChecked());
  EXPECT_FALSE(form->IP[1]->isChecked());
  // Input 9 is entered for slot 2 in the table, but the node has 8 inputs, numbered 0 to 7. Its
  // box is therefore disabled and left unticked.
  EXPECT_FALSE(form->IP[9]->isEnabled());
  EXPECT_FALSE(form->IP[9]->isChecked());  // beyond the node's inputs
  EXPECT_TRUE(form->OP[1]->isChecked());
}

TEST_F(ConversionsTest, OkOnOneSlotKeepsThePortsOfTheOthers) {
  form->Select->setCurrentIndex(3);
  form->Name->setText("Temp");
  form->Units->setText("C");
  form->RMin->setText("100");
  form->RMax->setText("50");
  form->SMin->setText("0");
  form->SMax->setText("100");
  form->Inputs->setChecked(true);
  form->Outputs->setChecked(false);
  // Ticks inputs 1 and 2 and clears the rest, among them input 4 of this slot and inputs 0 and 3
  // of slot 2. The first must be freed and the others kept.
  for (int i = 0; i < 16; ++i) form->IP[i]->setChecked(i == 1 || i == 2);
  form->OK->click();
  const conversion& c = fh->conversions[3];
  EXPECT_EQ(c.name, "Temp");
  EXPECT_EQ(c.port_types, "Inputs");
  EXPECT_EQ(c.range.raw_min, 100);
  EXPECT_EQ(c.range.raw_max, 100);  // raised to the minimum
  EXPECT_EQ(fh->input_portconv[1], 3);
  EXPECT_EQ(fh->input_portconv[2], 3);
  EXPECT_EQ(fh->input_portconv[4], 0);  // was this slot's, no longer ticked
  EXPECT_EQ(fh->input_portconv[0], 2);  // slot 2 keeps its ports
  EXPECT_EQ(fh->input_portconv[3], 2);
  EXPECT_EQ(fh->output_portconv[1], 2);
  EXPECT_EQ(form->Select->itemText(3), " 3: Temp (100 C)");

  // Delete empties the slot and frees its ports, and only its ports.
  form->Delete->click();
  EXPECT_EQ(form->Select->itemText(3), " 3: Unused");
  EXPECT_EQ(fh->input_portconv[1], 0);
  EXPECT_EQ(fh->input_portconv[0], 2);
}

// Input is checked before anything is stored, so the name X must not reach slot 5 in either case.
// The first case lacks a scale minimum; the second has one but neither port type.
TEST_F(ConversionsTest, RefusedInput) {
  const struct {
    const char* smin;
    bool inputs, outputs;
    const char* message;
  } cases[] = {
      {"", true, false, "Missing scaling data"},
      {"1", false, false, "Either \"Inputs\" or \"Outputs\"\n(or Both) must be checked"},
  };
  for (const auto& c : cases) {
    g_messages.clear();
    form->Select->setCurrentIndex(5);
    form->Name->setText("X");
    form->SMin->setText(c.smin);
    form->Inputs->setChecked(c.inputs);
    form->Outputs->setChecked(c.outputs);
    // Calls the handler directly. The newest message is compared, so earlier ones do not matter.
    form->OKClick();
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back(), c.message);
    EXPECT_TRUE(fh->conversions[5].name.empty());
  }
}

// Entry 5 is node 6 in the dialog. The second form is given no number, so the 6 it shows was
// remembered from the closed one.
TEST_F(NodeDialogTest, ReopensOnTheNodeLastShown) {
  CreateNode(5, 0, kProtocolFieldhub, nullptr)->fhNode->IP = "127.0.0.1:8080";
  Open(6);
  dlg->close();
  delete dlg;
  dlg = new TFH_DlgForm(nullptr);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(dlg->Box->value(), 6);
  EXPECT_EQ(dlg->FieldhubIP->text(), "127.0.0.1:8080");
}

// Has no expectations of its own; it fills the forms with sample settings and saves a picture of
// each.
TEST_F(NodeDialogTest, Screenshots) {
  Open(3);
  dlg->Prot->setCurrentIndex(kProtocolFieldhub);
  dlg->NodeName->setText("Boiler house");
  dlg->FieldhubIP->setText("127.0.0.1:8080");
  dlg->show();
  SaveShot(dlg, "node_configuration_fieldhub.png");
  Open(1);
  MakeSerial(1, kProtocolModbusRtu, 2, "1");
  dlg->show();
  SaveShot(dlg, "node_configuration.png");
  COMMS* n = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  n->SetName("Boiler house");
  n->fhNode->Num_Inputs = 8;
  n->fhNode->conversions[1] = {"Pressure", "bar", "Inputs", {0, 4095, 0.0, 6.0}, "00"};
  for (int i = 0; i < 4; ++i) n->fhNode->input_portconv[i] = 1;
  // Being local, this form ends with the test body, while the driver it refers to still exists.
  TConversions conv(nullptr, *n->fhNode);
  conv.Select->setCurrentIndex(1);
  conv.show();
  SaveShot(&conv, "conversions.png");
}
