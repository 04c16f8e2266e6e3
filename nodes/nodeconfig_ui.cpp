/*
 * Builds and runs two Qt dialogs: one edits a node of the node table, the other the scaling slots
 * of a Fieldhub driver. Choosing a node number loads that node's values, or the defaults for an
 * empty slot, into the widgets, and the chosen protocol decides which groups show. OK gathers the
 * widgets into plain fields, checks the numbers and hands both to the node configuration logic,
 * while a timer keeps the LEDs and transfer buttons current. Nodes and drivers are looked up again
 * by index in each handler rather than kept, because a node may go while a window is open. The
 * scaling editor writes straight into the driver's slots.
 */
#include "nodes/nodeconfig_ui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "base/dialogs/picklists.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/serialcom.h"
#include "nodes/vel_node.h"

namespace {

int g_lastNode = 1;  // the node last shown, restored on opening
// Becomes null by itself when the dialog is deleted on closing, which is how OpenNodeConfigDialog
// knows to make a new one.
QPointer<TFH_DlgForm> g_dialog;

// The node's fields hold no more than the node keeps.
QLineEdit* LimitedEdit(QWidget* parent, const char* name, int maxLength) {
  QLineEdit* e = MakeEdit(parent, name);
  // The limit also cuts text set by the program, so a longer stored value is shown, and read back
  // by Fields, at this length.
  e->setMaxLength(maxLength);
  return e;
}

// A labelled edit in a grid row: caption in column col, edit in col + 1.
void Row(QGridLayout* g, int row, int col, const char* caption, QWidget* w) {
  // The caption has no parent yet; the grid gives it to the widget that the layout is installed
  // on.
  g->addWidget(MakeLabel(nullptr, caption), row, col);
  g->addWidget(w, row, col + 1);
}

// The protocols that use a COM port. Modbus TCP is left out, so its serial group stays hidden.
bool IsSerial(int p) { return p == kProtocolModbusRtu || p == kProtocolModbusAscii || p == kProtocolCrestron; }

}  // namespace

// ---- LED ----

TNodeLed::TNodeLed(const QString& caption, QWidget* parent) : QWidget(parent) {
  setToolTip(caption);
  setFixedSize(16, 16);
}

void TNodeLed::SetLit(bool lit) {
  // The timer sets the LEDs every 20 ms; leaving early avoids a repaint when nothing changed.
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void TNodeLed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(lit_ ? QColor(0x00, 0xFF, 0x00) : QColor(0x80, 0x80, 0x80));
  p.setPen(Qt::black);
  // In the 16 by 16 widget this gives a 13 by 13 circle starting at 1,1, so the outline is not
  // clipped at the edges.
  p.drawEllipse(rect().adjusted(1, 1, -2, -2));
}

// ---- node configuration dialog ----

TFH_DlgForm::TFH_DlgForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Node Configuration");
  // Closing destroys the dialog, so each opening starts from a fresh one and only g_lastNode
  // carries over.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* main = new QVBoxLayout(this);
  // The window cannot be resized by the user; ProtChange sets its size whenever other groups are
  // shown.
  main->setSizeConstraint(QLayout::SetFixedSize);

  main->addWidget(BuildSelectionGroup());
  main->addWidget(BuildFieldhubGroup());
  main->addWidget(BuildModBusGroup());
  main->addWidget(BuildVellemanGroup());
  main->addLayout(BuildButtonRow());

  Timer1 = new QTimer(this);
  // Fifty ticks a second. It is started only at the end of ShowStart, when the widgets are filled.
  Timer1->setInterval(20);

  // Connected after every group is built, so filling the combos above calls no handler that would
  // touch widgets not yet made.
  Connect();
  ShowStart();
}

// The node number, protocol, name and LED
QGroupBox* TFH_DlgForm::BuildSelectionGroup() {
  QGroupBox* sel = MakeGroup(this, "", "Node Selection");
  auto* sg = new QGridLayout(sel);
  // Counts from 1, while the node table counts from 0; SelectedNode makes the conversion.
  Box = MakeSpin(sel, "Box", 1, kMaxNodes);
  Prot = MakeCombo(sel, "Prot");
  // Added in protocol order, so the item index is the protocol number; ShowFields and Fields rely
  // on that.
  for (const char* name : NodeProtocolNames) Prot->addItem(name);
  NodeName = LimitedEdit(sel, "NodeName", 64);
  OnLine = new TNodeLed("On Line", sel);
  OnLine->setObjectName("OnLine");
  Row(sg, 0, 0, "Node", Box);
  sg->addWidget(Prot, 0, 2);
  sg->addWidget(OnLine, 0, 3);
  Row(sg, 1, 0, "Name", NodeName);
  sg->setColumnStretch(1, 1);
  return sel;
}

// A Fieldhub node
QGroupBox* TFH_DlgForm::BuildFieldhubGroup() {
  FieldhubBox = MakeGroup(this, "FieldhubBox", "Fieldhub Configuration");
  auto* fv = new QVBoxLayout(FieldhubBox);
  fv->addWidget(BuildFieldhubIpGroup());
  fv->addWidget(BuildFieldhubTransferGroup());
  fv->addWidget(BuildFieldhubMiscGroup());
  return FieldhubBox;
}

QGroupBox* TFH_DlgForm::BuildFieldhubIpGroup() {
  QGroupBox* ipBox = MakeGroup(FieldhubBox, "", "IP Configuration");
  auto* ig = new QGridLayout(ipBox);
  FieldhubIP = LimitedEdit(ipBox, "FieldhubIP", 125);
  Internet = MakeButton(ipBox, "Internet", "Internet");
  Row(ig, 0, 0, "Addr.", FieldhubIP);
  ig->addWidget(Internet, 0, 2);
  return ipBox;
}

QGroupBox* TFH_DlgForm::BuildFieldhubTransferGroup() {
  QGroupBox* upBox = MakeGroup(FieldhubBox, "", "Configuration Upload/Download");
  auto* ug = new QGridLayout(upBox);
  SetConfig = MakeButton(upBox, "SetConfig", "Send Config");
  GetConfig = MakeButton(upBox, "GetConfig", "Get Config from Fieldhub");
  WebMgr = MakeButton(upBox, "WebMgr", "Native Web Manager");
  DelConfig = MakeButton(upBox, "DelConfig", "Delete Config");
  SW_Version = LimitedEdit(upBox, "SW_Version", 64);
  // Shown for information, but its text also matters: SetConfigClick takes an empty version as a
  // sign that the configuration is incomplete.
  SW_Version->setReadOnly(true);
  ug->addWidget(SetConfig, 0, 0);
  ug->addWidget(GetConfig, 0, 1);
  ug->addWidget(WebMgr, 0, 2);
  ug->addWidget(MakeLabel(nullptr, "Fieldhub Firmware Version"), 1, 0);
  ug->addWidget(SW_Version, 1, 1);
  ug->addWidget(DelConfig, 1, 2);
  return upBox;
}

QGroupBox* TFH_DlgForm::BuildFieldhubMiscGroup() {
  QGroupBox* miscBox = MakeGroup(FieldhubBox, "", "Miscellaneous");
  auto* mg = new QGridLayout(miscBox);
  // Left empty here; ShowFields fills in the 25 items from -12 to 12 hours.
  TimeZone = MakeCombo(miscBox, "TimeZone");
  SMTP = LimitedEdit(miscBox, "SMTP", 20);
  NTP_IP = LimitedEdit(miscBox, "NTP_IP", 20);
  FTP_IP = LimitedEdit(miscBox, "FTP_IP", 20);
  FTP_User = LimitedEdit(miscBox, "FTP_User", 20);
  FTP_Pass = LimitedEdit(miscBox, "FTP_Pass", 20);
  FTP_Pass->setEchoMode(QLineEdit::Password);
  FTP_Dir = LimitedEdit(miscBox, "FTP_Dir", 20);
  Scaling = MakeButton(miscBox, "Scaling", "Fieldhub Scaling");
  Row(mg, 0, 0, "Time Zone", TimeZone);
  Row(mg, 0, 2, "SMTP IP", SMTP);
  Row(mg, 1, 0, "NTP IP", NTP_IP);
  Row(mg, 1, 2, "FTP IP", FTP_IP);
  Row(mg, 2, 0, "FTP User", FTP_User);
  Row(mg, 2, 2, "FTP Password", FTP_Pass);
  Row(mg, 3, 0, "FTP Dir", FTP_Dir);
  mg->addWidget(Scaling, 3, 3);
  return miscBox;
}

// A Modbus or Crestron node: its line, address and volts, or its IP address
QGroupBox* TFH_DlgForm::BuildModBusGroup() {
  ModBusBox = MakeGroup(this, "ModBusBox", "ModBus Configuration");
  auto* mv = new QVBoxLayout(ModBusBox);
  mv->addWidget(BuildSerialGroup());
  mv->addWidget(BuildModBusConfigGroup());
  mv->addWidget(BuildModBusTcpGroup());
  return ModBusBox;
}

QGroupBox* TFH_DlgForm::BuildSerialGroup() {
  SerialBox = MakeGroup(ModBusBox, "SerialBox", "Serial Config");
  auto* serg = new QGridLayout(SerialBox);
  Baud = MakeCombo(SerialBox, "Baud");
  // The table ends with a 0 entry. The item index is stored as baudIndex, so the items must keep
  // the table's order.
  for (int i = 0; BaudRates[i] != 0; ++i) Baud->addItem(QString::number(BaudRates[i]));
  Parity = MakeCombo(SerialBox, "Parity");
  // Both order and spelling count: ShowFields selects by position, and Fields stores the first
  // letter, N, E or O.
  Parity->addItems({"None", "Even", "Odd"});
  DataBits = MakeSpin(SerialBox, "DataBits", 7, 8);
  StopBits = MakeSpin(SerialBox, "StopBits", 1, 2);
  COM = MakeSpin(SerialBox, "COM", 1, 99);
  Row(serg, 0, 0, "Baud", Baud);
  Row(serg, 0, 2, "Parity", Parity);
  Row(serg, 1, 0, "Data Bits", DataBits);
  Row(serg, 1, 2, "Stop Bits", StopBits);
  Row(serg, 2, 0, "COM", COM);
  auto* ledRow = new QHBoxLayout;
  // Addresses of the member pointers, so that one loop can create all six LEDs and store each in
  // its own member.
  TNodeLed** leds[6] = {&DSR, &CTS, &RI, &RLSD, &RTS, &DTR};
  const char* names[6] = {"DSR", "CTS", "RI", "RLSD", "RTS", "DTR"};
  for (int i = 0; i < 6; ++i) {
    *leds[i] = new TNodeLed(names[i], SerialBox);
    (*leds[i])->setObjectName(names[i]);
    ledRow->addWidget(MakeLabel(nullptr, names[i]));
    ledRow->addWidget(*leds[i]);
  }
  serg->addLayout(ledRow, 3, 0, 1, 4);
  return SerialBox;
}

QGroupBox* TFH_DlgForm::BuildModBusConfigGroup() {
  ModBusConfigBox = MakeGroup(ModBusBox, "ModBusConfigBox", "  Modbus Config");
  auto* mcg = new QGridLayout(ModBusConfigBox);
  ModBusAddr = LimitedEdit(ModBusConfigBox, "ModBusAddr", 4);
  InFSDV = LimitedEdit(ModBusConfigBox, "InFSDV", 16);
  OutFSDV = LimitedEdit(ModBusConfigBox, "OutFSDV", 16);
  COMs = MakeButton(ModBusConfigBox, "COMs", "COMs");
  FullDuplex = MakeCheck(ModBusConfigBox, "FullDuplex", "Full Duplex");
  Row(mcg, 0, 0, "Address", ModBusAddr);
  mcg->addWidget(COMs, 0, 2);
  Row(mcg, 1, 0, "In FSD V.", InFSDV);
  Row(mcg, 1, 2, "Out FSD V.", OutFSDV);
  mcg->addWidget(FullDuplex, 2, 0, 1, 2);
  return ModBusConfigBox;
}

QGroupBox* TFH_DlgForm::BuildModBusTcpGroup() {
  ModBus_IPBox = MakeGroup(ModBusBox, "ModBus_IPBox", "ModBus TCP Config");
  auto* tg = new QGridLayout(ModBus_IPBox);
  ModBusIP = LimitedEdit(ModBus_IPBox, "ModBusIP", 125);
  Row(tg, 0, 0, "IP", ModBusIP);
  return ModBus_IPBox;
}

// A Velleman board
QGroupBox* TFH_DlgForm::BuildVellemanGroup() {
  VellemanBox = MakeGroup(this, "VellemanBox", "Velleman K8055");
  auto* vg = new QGridLayout(VellemanBox);
  VAddr = MakeSpin(VellemanBox, "VAddr", 0, 3);
  Row(vg, 0, 0, "Board Address", VAddr);
  return VellemanBox;
}

// The poll period, OK, Delete and Close
QHBoxLayout* TFH_DlgForm::BuildButtonRow() {
  auto* buttons = new QHBoxLayout;
  // Five characters are enough for the longest period that OkClick accepts, 86400 seconds.
  Poll = LimitedEdit(this, "Poll", 5);
  buttons->addWidget(MakeLabel(nullptr, "Poll Period"));
  buttons->addWidget(Poll);
  buttons->addWidget(MakeLabel(nullptr, "Seconds (eg. 2.5)"));
  buttons->addStretch();
  OK = MakeButton(this, "OK", "OK");
  Delete = MakeButton(this, "Delete", "Delete");
  Close = MakeButton(this, "Close", "Close");
  buttons->addWidget(OK);
  buttons->addWidget(Delete);
  buttons->addWidget(Close);
  return buttons;
}

void TFH_DlgForm::Connect() {
  // This also fires when the program changes the value, so code that calls BoxChange itself blocks
  // the signal first.
  connect(Box, &QSpinBox::valueChanged, this, [this] { BoxChange(); });
  connect(Prot, &QComboBox::currentIndexChanged, this, [this] { ProtChange(); });
  connect(COM, &QSpinBox::editingFinished, this, [this] { ValidateSpinEdit(COM, 1); });
  connect(VAddr, &QSpinBox::editingFinished, this, [this] { ValidateSpinEdit(VAddr, 1); });
  connect(OK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { close(); });
  connect(GetConfig, &QPushButton::clicked, this, [this] { GetConfigClick(); });
  connect(SetConfig, &QPushButton::clicked, this, [this] { SetConfigClick(); });
  connect(DelConfig, &QPushButton::clicked, this, [this] { DelConfigClick(); });
  connect(WebMgr, &QPushButton::clicked, this, [this] { WebMgrClick(); });
  connect(Internet, &QPushButton::clicked, this, [this] { InternetClick(); });
  connect(COMs, &QPushButton::clicked, this, [this] { COMsClick(); });
  connect(Scaling, &QPushButton::clicked, this, [this] { ScalingClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The node last shown
void TFH_DlgForm::ShowStart() {
  {
    // Blocked because the loading is done explicitly below. If the value is already 1, setting it
    // to 1 would send no signal at all.
    const QSignalBlocker block(Box);
    Box->setValue(g_lastNode);
  }
  if (SelectedNode()) {
    BoxChange();
  } else {
    // An empty slot shows the defaults. ProtChange must follow, since ShowFields keeps the
    // protocol combo from signalling.
    ClearFields();
    ProtChange();
    Timer1Timer();
  }
  // Placed at the size of the node's groups: with every group on show it
  // may not fit below its home position.
  PlaceDialogNear(this, nullptr, 10);
  Timer1->start();
}

TFH_DlgForm::~TFH_DlgForm() {
  // The scaling editor was opened for a node chosen here and is a child of this dialog, so it goes
  // with it.
  if (conversions) conversions->close();
}

void TFH_DlgForm::closeEvent(QCloseEvent* event) {
  // Deletion after closing is deferred to the event loop; stopping the timer keeps ticks from
  // reaching a closed dialog.
  Timer1->stop();
  g_lastNode = Box->value();
  QDialog::closeEvent(event);
}

// Box 1 is table index 0 and box 100 is index 99. An empty slot gives null, which the callers must
// test for.
COMMS* TFH_DlgForm::SelectedNode() const { return GetNode(static_cast<uint16_t>(Box->value() - 1)); }

// Holds just the name and the settings shown again after a finished get. Protocol, address, time
// zone and poll period are not touched, so what the user has typed there survives the refresh.
void TFH_DlgForm::ShowDeviceFields(const NodeDialogFields& f) {
  NodeName->setText(Q(f.name));
  SMTP->setText(Q(f.smtp));
  NTP_IP->setText(Q(f.ntp));
  FTP_IP->setText(Q(f.ftp));
  FTP_User->setText(Q(f.ftpUser));
  FTP_Pass->setText(Q(f.ftpPassword));
  FTP_Dir->setText(Q(f.ftpDir));
  SW_Version->setText(Q(f.swVersion));
}

void TFH_DlgForm::ShowFields(const NodeDialogFields& f) {
  // Keeps ProtChange from running halfway through the filling; callers that need the groups
  // updated call it afterwards.
  const QSignalBlocker block(Prot);
  // A protocol number outside 0..5 is shown as the first item.
  Prot->setCurrentIndex(f.protocol >= 0 && f.protocol < 6 ? f.protocol : 0);
  ShowDeviceFields(f);
  Poll->setText(Q(f.poll));
  FieldhubIP->setText(Q(f.fieldhubIP));
  TimeZone->clear();
  for (int h = -12; h <= 12; ++h) TimeZone->addItem(Q(TimeZoneItem(h)));
  // The index is the hours plus 12: -5 hours selects item 7, and Fields turns 7 back into -5.
  // Values beyond the range are held at the ends, so 13 selects item 24.
  TimeZone->setCurrentIndex(std::clamp(f.timezone, -12, 12) + 12);
  Baud->setCurrentIndex(f.baudIndex);
  // Any letter other than E or O shows as None.
  Parity->setCurrentIndex(f.parity == 'E' ? 1 : f.parity == 'O' ? 2 : 0);
  DataBits->setValue(f.dataBits);
  StopBits->setValue(f.stopBits);
  COM->setValue(f.com);
  ModBusAddr->setText(Q(f.modbusAddress));
  InFSDV->setText(Q(f.inFSDV));
  OutFSDV->setText(Q(f.outFSDV));
  FullDuplex->setChecked(f.fullDuplex);
  ModBusIP->setText(Q(f.modbusIP));
  VAddr->setValue(f.boardAddress);
}

void TFH_DlgForm::ClearFields() {
  ShowFields(DefaultNodeFields(SelectedNode()));
  // Timer1Timer sets the six line LEDs only for a node with a port, so without this they would
  // still show the previous node's lines.
  for (TNodeLed* led : {OnLine, DSR, CTS, RI, RLSD, RTS, DTR}) led->SetLit(false);
}

// The reverse of ShowFields: the number fields that are typed stay as text here, and OkClick
// checks them separately.
NodeDialogFields TFH_DlgForm::Fields() const {
  NodeDialogFields f;
  f.node = Box->value();
  f.protocol = Prot->currentIndex();
  f.name = S(NodeName->text());
  f.poll = S(Poll->text());
  f.fieldhubIP = S(FieldhubIP->text());
  f.smtp = S(SMTP->text());
  f.ntp = S(NTP_IP->text());
  f.ftp = S(FTP_IP->text());
  f.ftpUser = S(FTP_User->text());
  f.ftpPassword = S(FTP_Pass->text());
  f.ftpDir = S(FTP_Dir->text());
  f.swVersion = S(SW_Version->text());
  f.timezone = TimeZone->currentIndex() - 12;
  f.baudIndex = Baud->currentIndex();
  // The first letter of the item is the stored code, so "Even" gives E. With nothing selected it
  // is N.
  f.parity = Parity->currentText().isEmpty() ? 'N' : Parity->currentText().at(0).toLatin1();
  f.dataBits = DataBits->value();
  f.stopBits = StopBits->value();
  f.com = COM->value();
  f.modbusAddress = S(ModBusAddr->text());
  f.inFSDV = S(InFSDV->text());
  f.outFSDV = S(OutFSDV->text());
  f.fullDuplex = FullDuplex->isChecked();
  f.modbusIP = S(ModBusIP->text());
  f.boardAddress = VAddr->value();
  return f;
}

void TFH_DlgForm::BoxChange() {
  ClearFields();
  // The flag belongs to the node shown before. Left set, the next tick would take the new node's
  // idle state for the end of a transfer.
  getConfigSeen_ = false;
  if (COMMS* n = SelectedNode()) ShowFields(NodeFields(*n));
  Timer1Timer();
  // Needed even if the protocol is the same or was changed by ShowFields, because that change sent
  // no signal.
  ProtChange();
}

void TFH_DlgForm::ProtChange() {
  const int p = Prot->currentIndex();
  // Crestron shares the outer group with Modbus and gets its own title below.
  const bool modbus =
      p == kProtocolModbusTcp || p == kProtocolModbusRtu || p == kProtocolModbusAscii || p == kProtocolCrestron;
  FieldhubBox->setVisible(p == kProtocolFieldhub);
  ModBusBox->setVisible(modbus);
  ModBusBox->setTitle(p == kProtocolCrestron ? "Crestron Configuration" : "ModBus Configuration");
  // Within the shared group, RTU and ASCII show the serial and Modbus parts, TCP the Modbus and IP
  // parts, and Crestron the serial part alone.
  SerialBox->setVisible(IsSerial(p));
  ModBusConfigBox->setVisible(modbus && p != kProtocolCrestron);
  ModBus_IPBox->setVisible(p == kProtocolModbusTcp);
  VellemanBox->setVisible(p == kProtocolK8055);
  // The height follows the groups on show.
  layout()->invalidate();
  layout()->activate();
  // The layout must be invalidated and activated first, or the size hint could still be that of
  // the groups shown before.
  setFixedSize(layout()->sizeHint());
}

// Runs on each tick and also directly after a node is loaded, so the LEDs and buttons need not
// wait for the timer.
void TFH_DlgForm::Timer1Timer() {
  const NodeDialogLeds leds = ReadNodeLeds(SelectedNode());
  OnLine->SetLit(leds.online);
  const COMMS* n = SelectedNode();
  // Only a logged-on Fieldhub node takes a transfer; an empty slot none.
  GetConfig->setEnabled(leds.configButtons);
  SetConfig->setEnabled(leds.configButtons);
  // A get sequence that has ended brought the device's settings: show them.
  const bool getting = n && n->fhNode && n->fhNode->getConfigBusy;
  // True on the one tick where the transfer was running last time and is not any more, so the
  // fields are refreshed once and then left to the user.
  if (getConfigSeen_ && !getting && n && n->fhNode) ShowDeviceFields(NodeFields(*n));
  getConfigSeen_ = getting;
  if (n && n->comNode && n->comNode->port) {
    DSR->SetLit(leds.dsr);
    CTS->SetLit(leds.cts);
    RI->SetLit(leds.ri);
    RLSD->SetLit(leds.rlsd);
    RTS->SetLit(leds.rts);
    DTR->SetLit(leds.dtr);
  }
}

void TFH_DlgForm::OkClick() {
  const NodeDialogFields f = Fields();
  NodeDialogNumbers v;
  const COMMS* old = SelectedNode();
  // A tick is a tenth of a second: 2.5 seconds gives 25 ticks. If the check yields NaN, an
  // existing node keeps its period and a new one gets 10 ticks, one second.
  v.pollTicks = PollTicks(ValidateNumberEdit(Poll, 0.3, 86400.0, true), old ? old->poll : 10);
  // The other two protocols have no address or voltages, so their hidden edits are not checked.
  if (f.protocol != kProtocolFieldhub && f.protocol != kProtocolK8055) {
    // Modbus TCP and Crestron keep the default address of 1.
    if (f.protocol == kProtocolModbusRtu || f.protocol == kProtocolModbusAscii)
      v.address = ValidateIntEdit(ModBusAddr, 0, 255);
    const double in = ValidateNumberEdit(InFSDV, 0.0, 1000.0, true);
    const double out = ValidateNumberEdit(OutFSDV, 0.0, 1000.0, true);
    // NaN means no usable number: the node's present voltage is kept, or 64.0 is used when the
    // slot is empty.
    v.inFSDV = std::isnan(in) ? (old ? old->InFSDV : 64.0) : in;
    v.outFSDV = std::isnan(out) ? (old ? old->OutFSDV : 64.0) : out;
  }
  // The result can be ignored, as failures are reported inside the call. The dialog stays open
  // either way.
  ApplyNodeFields(f, v);
}

void TFH_DlgForm::DeleteClick() {
  const int n = Box->value();
  if (!SelectedNode()) return;
  if (ShowMessageBox("Remove node " + std::to_string(n) + "?\nAre you sure?", kMbStyleOkcancel) != kMbResultOk) return;
  RemoveNode(n);
  {
    // Blocked so that BoxChange runs exactly once below, even when node 1 was the one removed and
    // the value does not change.
    const QSignalBlocker block(Box);
    Box->setValue(1);
  }
  BoxChange();
}

void TFH_DlgForm::GetConfigClick() {
  COMMS* n = SelectedNode();
  if (!n || !n->fhNode) return;
  const std::string number = std::to_string(Box->value());
  // The button is disabled while the node is logged off, but only as of the last tick, so the
  // state is checked again.
  if (!n->fhNode->IsLoggedOn()) {
    ShowMessageBox("Not logged on to\nFieldhub " + number, kMbStyleOk);
    return;
  }
  n->fhNode->GetConfig();
  // Set here and not left to the timer, so that a transfer ending before the next tick is still
  // noticed and its settings are shown.
  getConfigSeen_ = n->fhNode->getConfigBusy;
  LogSystem("Node " + number + ": GetConfigClick");
}

void TFH_DlgForm::SetConfigClick() {
  COMMS* n = SelectedNode();
  if (!n || !n->fhNode) return;
  // Begins with a space because it follows "Send" in the questions, giving "Send to Fieldhub 3".
  const std::string t = " to Fieldhub " + std::to_string(Box->value());
  if (!n->fhNode->IsLoggedOn()) {
    ShowMessageBox("Not logged on\n" + t, kMbStyleOk);
    return;
  }
  // An incomplete configuration needs two confirmations, this one and the general one after it;
  // cancelling either sends nothing.
  if (SW_Version->text().isEmpty() &&
      ShowMessageBox("Config is Incomplete\nSend" + t + "\nAre you sure?", kMbStyleOkcancel) != kMbResultOk)
    return;
  if (ShowMessageBox("Send stored Config\nSend" + t + "\nAre you sure?", kMbStyleOkcancel) != kMbResultOk) return;
  // The node may have gone while the questions were open.
  n = SelectedNode();
  if (n && n->fhNode) n->fhNode->SetConfig();
}

void TFH_DlgForm::DelConfigClick() {
  COMMS* n = SelectedNode();
  if (!n || !n->fhNode) return;
  // With the version gone, a later Send Config first asks the question about an incomplete
  // configuration.
  SW_Version->clear();
  n->fhNode->ResetConfig();
}

void TFH_DlgForm::WebMgrClick() {
  COMMS* n = SelectedNode();
  // Opens the address held by the driver, not one typed in the edit that has not been applied with
  // OK.
  if (n && n->fhNode && !n->fhNode->IP.empty()) OpenUrl(n->fhNode->IP);
}

void TFH_DlgForm::InternetClick() {
  // The system's network settings.
  if (!RunCommand({"nm-connection-editor"})) RunCommand({"gnome-control-center", "network"});
}

void TFH_DlgForm::COMsClick() { ShowMessageBox(ListComPorts(), kMbStyleOk); }

void TFH_DlgForm::ScalingClick() {
  COMMS* n = SelectedNode();
  if (!n || !n->fhNode) return;
  // One editor at a time. It stays with the node it was opened for, even if another number is
  // chosen here later, so a new click replaces it.
  if (conversions) conversions->close();
  conversions = new TConversions(this, *n->fhNode);
  conversions->show();
}

TFH_DlgForm* OpenNodeConfigDialog(QWidget* owner) {
  // The owner counts only when a dialog is created; an open one is just shown and raised.
  if (!g_dialog) g_dialog = new TFH_DlgForm(owner);
  g_dialog->show();
  g_dialog->raise();
  return g_dialog;
}

// ---- conversions ----

TConversions::TConversions(QWidget* owner, FH_Node& fh) : QDialog(owner), node(fh.owner.index) {
  setWindowTitle("Conversions");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* main = new QVBoxLayout(this);
  main->setSizeConstraint(QLayout::SetFixedSize);
  Select = MakeCombo(this, "Select");
  main->addWidget(Select);
  auto* g = new QGridLayout;
  Name = LimitedEdit(this, "Name", 64);
  Units = LimitedEdit(this, "Units", 16);
  RMin = LimitedEdit(this, "RMin", 16);
  RMax = LimitedEdit(this, "RMax", 16);
  SMin = LimitedEdit(this, "SMin", 16);
  SMax = LimitedEdit(this, "SMax", 16);
  Row(g, 0, 0, "Name", Name);
  Row(g, 0, 2, "Units", Units);
  Row(g, 1, 0, "Raw Minimum", RMin);
  Row(g, 1, 2, "Raw Maximum", RMax);
  Row(g, 2, 0, "Scale Minimum", SMin);
  Row(g, 2, 2, "Scale Maximum", SMax);
  Inputs = MakeCheck(this, "Inputs", "Inputs");
  Outputs = MakeCheck(this, "Outputs", "Outputs");
  g->addWidget(Inputs, 3, 0);
  g->addWidget(Outputs, 3, 2);
  main->addLayout(g);
  // Adds a caption and sixteen check boxes in two rows of eight, and stores them in the given
  // array. Port 10 has i = 9, so it lands in row 1, column 1.
  auto ports = [&](const char* caption, const char* prefix, QCheckBox** boxes) {
    main->addWidget(MakeLabel(nullptr, caption));
    auto* row = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
      const std::string n = std::to_string(i + 1);
      boxes[i] = MakeCheck(this, (prefix + n).c_str(), n.c_str());
      row->addWidget(boxes[i], i / 8, i % 8);
    }
    main->addLayout(row);
  };
  ports("conversion applies to these INPUT Ports", "IP", IP);
  ports("Conversion applies to these OUTPUT Ports", "OP", OP);
  auto* buttons = new QHBoxLayout;
  OK = MakeButton(this, "OK", "OK");
  Delete = MakeButton(this, "Delete", "Delete");
  Close = MakeButton(this, "Close", "Close");
  buttons->addStretch();
  buttons->addWidget(OK);
  buttons->addWidget(Delete);
  buttons->addWidget(Close);
  main->addLayout(buttons);

  connect(Select, &QComboBox::currentIndexChanged, this, [this] { SelectChange(); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { close(); });

  PlaceDialogNear(this, owner, 10);
  FillConversionList(Select, fh);
  Select->setCurrentIndex(0);
  // Called directly because the list already stands at item 0 after filling, so selecting 0 again
  // sends no signal.
  ShowSlot();
}

void FillConversionList(QComboBox* combo, const FH_Node& fh) {
  // Clearing and refilling would otherwise run SelectChange and overwrite the edits with slot
  // values.
  const QSignalBlocker block(combo);
  const int current = combo->currentIndex();
  combo->clear();
  for (int i = 0; i < kFhConversions; ++i) combo->addItem(Q(ConversionListItem(fh, i)));
  // Keeps the selected slot across a refill; on the first fill there is none, so slot 0 is taken.
  combo->setCurrentIndex(current < 0 ? 0 : current);
}

// Gives null when the node has gone or has no Fieldhub driver; the handlers then do nothing.
FH_Node* TConversions::Driver() const {
  COMMS* n = GetNode(node);
  return n ? n->fhNode.get() : nullptr;
}

// No selection is -1 and becomes 0, so the result can always index the driver's conversions.
int TConversions::SelectedSlot() const { return std::clamp(Select->currentIndex(), 0, kFhConversions - 1); }

void TConversions::ShowSlot() {
  FH_Node* fh = Driver();
  if (!fh) return;
  const int s = SelectedSlot();
  conversion& c = fh->conversions[s];
  // An empty name marks an unused slot. Merely showing one writes the defaults into the driver,
  // and c, referring to the same entry, then supplies them below.
  if (c.name.empty()) ResetConversionSlot(*fh, s);
  RMin->setText(QString::number(c.range.raw_min));
  RMax->setText(QString::number(c.range.raw_max));
  SMin->setText(Q(FormatValue(static_cast<float>(c.range.scale_min))));
  SMax->setText(Q(FormatValue(static_cast<float>(c.range.scale_max))));
  Units->setText(Q(c.units));
  Name->setText(Q(c.name));
  Inputs->setChecked(c.port_types == "Inputs" || c.port_types == "Both");
  Outputs->setChecked(c.port_types == "Outputs" || c.port_types == "Both");
  for (int i = 0; i < 16; ++i) {
    IP[i]->setEnabled(i < fh->Num_Inputs);
    // The count is tested first, so ports the device lacks are neither looked up nor ticked.
    // Inputs must already be set above. Released ports go back to 0, so slot 0 also shows those
    // that no other slot has claimed.
    IP[i]->setChecked(i < fh->Num_Inputs && fh->input_portconv[i] == s && Inputs->isChecked());
    OP[i]->setEnabled(i < fh->Num_Outputs);
    OP[i]->setChecked(i < fh->Num_Outputs && fh->output_portconv[i] == s && Outputs->isChecked());
  }
}

void TConversions::SelectChange() {
  if (Select->currentIndex() > kFhConversions - 1) Select->setCurrentIndex(kFhConversions - 1);
  ShowSlot();
}

// All checks come before the first write to the slot, so a rejected entry leaves the driver
// unchanged.
void TConversions::OKClick() {
  FH_Node* fh = Driver();
  if (!fh) return;
  const int s = SelectedSlot();
  PortAddress a;
  a.node = node;
  // The raw top is taken from one kind of port; with both kinds ticked it is that of the inputs.
  a.type = Inputs->isChecked() ? ANALOGUE_IN : ANALOGUE_OUT;
  const int top = PortRawMax(a);
  if (RMin->text().isEmpty() || RMax->text().isEmpty() || SMin->text().isEmpty() || SMax->text().isEmpty()) {
    ShowMessageBox("Missing scaling data", kMbStyleOk);
    return;
  }
  // Stopping one below the top leaves room for a larger maximum. If the top were 1023, the minimum
  // could reach 1022, and a minimum of 200 would leave 200..1023 for the maximum.
  const int rawMin = ValidateIntEdit(RMin, 0, top - 1);
  const int rawMax = ValidateIntEdit(RMax, rawMin, top);
  const double scaleMin = ValidateNumberEdit(SMin, -HUGE_VAL, HUGE_VAL, true);
  // Checked only with a usable minimum, since that is its lower limit. HUGE_VAL leaves the other
  // end open.
  const double scaleMax = std::isnan(scaleMin) ? NAN : ValidateNumberEdit(SMax, scaleMin, HUGE_VAL, true);
  if (std::isnan(scaleMin) || std::isnan(scaleMax)) {
    ShowMessageBox("Bad scaled value range", kMbStyleOk);
    return;
  }
  if (!Inputs->isChecked() && !Outputs->isChecked()) {
    ShowMessageBox("Either \"Inputs\" or \"Outputs\"\n(or Both) must be checked", kMbStyleOk);
    return;
  }
  conversion& c = fh->conversions[s];
  // Clearing the name and pressing OK frees the slot; the other values typed are dropped in favour
  // of the defaults.
  if (Name->text().isEmpty()) {
    ResetConversionSlot(*fh, s);
  } else {
    c.name = S(Name->text());
    c.units = S(Units->text());
    c.range.raw_min = rawMin;
    c.range.raw_max = rawMax;
    c.range.scale_min = scaleMin;
    c.range.scale_max = scaleMax;
    c.port_types = Inputs->isChecked() && Outputs->isChecked() ? "Both" : Inputs->isChecked() ? "Inputs" : "Outputs";
  }
  bool inputs[16], outputs[16];
  for (int i = 0; i < 16; ++i) {
    inputs[i] = IP[i]->isChecked();
    outputs[i] = OP[i]->isChecked();
  }
  AssignConversionPorts(*fh, s, inputs, outputs, Inputs->isChecked(), Outputs->isChecked());
  // The list items contain the name and units, so they are rebuilt once the slot is written.
  FillConversionList(Select, *fh);
}

void TConversions::DeleteClick() {
  FH_Node* fh = Driver();
  if (!fh) return;
  ResetConversionSlot(*fh, SelectedSlot());
  // Must come before OKClick, which reads the widgets: this empties the name there, so OKClick
  // takes its reset branch. Without it the old name and scaling would be written back.
  ShowSlot();
  OKClick();
}
