/*
 * Shows port values and names in raw data windows and traced frames in one comms monitor, both
 * driven by 100 ms timers on the main thread. A raw data window reads the node table afresh in
 * Refresh, which also loads and saves port names, with lastStart_ and saveRequest_ deciding
 * whether edits may be overwritten. The monitor steers tracing through the global selection, stop
 * and log switches, and its timer moves the queued lines to the screen. ShowCommsWindow must set
 * the selection after creating the monitor, as the constructor leaves it alone.
 */
#include "nodes/monitor_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/widgets/number_edits_ui.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/nodetable.h"

namespace {

std::vector<TViewData*> g_viewData;  // newest first
// Becomes null by itself when the closed window deletes itself, so the next ShowCommsWindow makes
// a new one.
QPointer<TViewMsg> g_monitor;

void Paint(QRadioButton* b, bool enabled) {
  b->setEnabled(enabled);
  QPalette p = b->palette();
  p.setColor(QPalette::WindowText, enabled ? QColor(0, 0, 0) : QColor(0x80, 0x80, 0x80));
  b->setPalette(p);
}

}  // namespace

void ResetViewDataList() { g_viewData.clear(); }
const std::vector<TViewData*>& ViewDataWindows() { return g_viewData; }

// ---- raw data window ----

TViewData::TViewData(QWidget* owner, int node) : QDialog(owner) {
  setWindowTitle("View Data");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* main = new QVBoxLayout(this);
  Box = MakeCombo(this, "Box");
  main->addWidget(Box);
  auto* types = new QGridLayout;
  // Pairs each member pointer with its object name and caption, so one loop can create, place and
  // connect the buttons.
  const struct {
    QRadioButton** button;
    const char* name;
    const char* caption;
  } buttons[] = {{&Inputs, "Inputs", "Inputs"},       {&Outputs, "Outputs", "Outputs"},
                 {&Switches, "Switches", "Switches"}, {&Binaries, "Binaries", "Binaries"},
                 {&States, "States", "Node States"},  {&Internal, "Internal", "QEL States"},
                 {&QEL_Var, "QEL_Var", "QEL Var"}};
  int i = 0;
  for (const auto& b : buttons) {
    *b.button = MakeRadio(this, b.name, b.caption);
    // Rows of four: the fifth button (i = 4) goes to row 1, column 0.
    types->addWidget(*b.button, i / 4, i % 4);
    // Switching type toggles two buttons, one off and one on; only the one going on forces the
    // refresh, which edit mode would otherwise skip.
    connect(*b.button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) lastStart_ = 0;
    });
    ++i;
  }
  main->addLayout(types);
  auto* start = new QHBoxLayout;
  LReg = MakeNamedLabel(this, "LReg", "Start Reg");
  Reg = MakeSpin(this, "Reg", 1, 100000);
  start->addWidget(LReg);
  start->addWidget(Reg);
  start->addStretch();
  main->addLayout(start);
  auto* values = new QGridLayout;
  for (int k = 0; k < 16; ++k) {
    L[k] = MakeLabel(this, "");
    V[k] = MakeEdit(this, qPrintable(QString("V%1").arg(k + 1)));
    V[k]->setMinimumWidth(140);
    // Two blocks of eight rows: k = 10 puts its label in row 2, column 2 and its edit in column 3.
    values->addWidget(L[k], k % 8, (k / 8) * 2);
    values->addWidget(V[k], k % 8, (k / 8) * 2 + 1);
  }
  main->addLayout(values);
  auto* bottom = new QHBoxLayout;
  RawData = MakeCheck(this, "RawData", "Raw Data");
  RawData->setChecked(true);
  EditNames = MakeCheck(this, "EditNames", "Edit Names");
  Save = MakeDialogButton(this, "Save", "Save");
  Close = MakeDialogButton(this, "Close", "Close");
  bottom->addWidget(RawData);
  bottom->addWidget(EditNames);
  bottom->addStretch();
  bottom->addWidget(Save);
  bottom->addWidget(Close);
  main->addLayout(bottom);
  Timer = new QTimer(this);
  Timer->setInterval(100);

  PlaceDialogNear(this, nullptr, 10);
  Inputs->setChecked(true);
  FillNodeCombo(Box, 99, "");
  // Set before the change signal is connected below, so Refresh first runs at the end of the
  // constructor, with all controls in place.
  Box->setCurrentIndex(std::clamp(node, 0, kMaxNodes - 1));
  connect(Box, &QComboBox::currentIndexChanged, this, [this] {
    Reg->setValue(1);
    lastStart_ = 0;
    Refresh();
  });
  connect(Reg, &QSpinBox::editingFinished, this, [this] { ValidateSpinEdit(Reg, 1); });
  // Forces one refresh, which fills the edits with names when the box is ticked; after that they
  // are left alone for typing.
  connect(EditNames, &QCheckBox::clicked, this, [this] { lastStart_ = 0; });
  connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { close(); });
  connect(Timer, &QTimer::timeout, this, [this] { Refresh(); });
  g_viewData.insert(g_viewData.begin(), this);
  Timer->start();
  Refresh();
}

TViewData::~TViewData() {
  // The window leaves the list here, so ViewDataWindows never hands out a deleted one. If
  // ResetViewDataList has already emptied the list, the erase finds nothing.
  Timer->stop();
  g_viewData.erase(std::remove(g_viewData.begin(), g_viewData.end(), this), g_viewData.end());
}

uint8_t TViewData::SelectedType() const {
  if (Outputs->isChecked()) return ANALOGUE_OUT;
  if (Switches->isChecked()) return DIGITAL_OUT;
  if (Binaries->isChecked()) return DIGITAL_IN;
  if (States->isChecked()) return STATE;
  if (Internal->isChecked()) return NODE_VAR;
  if (QEL_Var->isChecked()) return QELVAR;
  // Inputs is the fallback, so it needs no test of its own.
  return ANALOGUE_IN;
}

void TViewData::SaveClick() {
  // Refresh does the saving: the request gets it past the early return of edit mode. If it finds
  // another node in the slot, or the variable names cleared, it drops the request and loads names
  // instead.
  saveRequest_ = true;
  lastStart_ = 0;
  Refresh();
  MarkConfigModified();
}

void TViewData::Refresh() {
  // Works in steps: bring the node list up to date, see which node object is in the slot, adapt
  // the buttons to its protocol, then fill or save sixteen rows from the start register on. With
  // no node in the slot it stops early.
  RenewNodeCombo(Box, 99, false);
  const int node = Box->currentIndex();
  if (node < 0 || node >= kMaxNodes) return;
  int protocol;
  uint64_t serial;
  {
    // The pointer is used only inside this block; the rest works on the copied serial and protocol
    // and on port addresses. A serial of 0 stands for an empty slot.
    const COMMS* n = GetNode(static_cast<uint16_t>(node));
    serial = n ? n->serial : 0;
    protocol = n ? int(n->Protocol.load()) : int(kProtocolFieldhub);
  }
  if (!serial) {
    // The node has gone: what it showed goes with it.
    if (namesOf_)
      for (int k = 0; k < 16; ++k) {
        V[k]->clear();
        L[k]->clear();
      }
    // With 0 stored, the clearing above is done once and not on each tick, and a node placed here
    // later counts as new.
    namesOf_ = 0;
    return;
  }
  // Names typed for a node that has gone (a closed configuration, a node
  // removed) are never shown for, nor saved into, the one in its place.
  if (serial != namesOf_ || VariableNamesCleared() != namesCleared_) {
    namesOf_ = serial;
    namesCleared_ = VariableNamesCleared();
    lastStart_ = 0;
    saveRequest_ = false;
  }
  const uint8_t type = SelectedType();
  const bool crestron = protocol == kProtocolCrestron;
  LReg->setText(type == DIGITAL_OUT || type == DIGITAL_IN ? "Start Bit" : "Start Reg");
  RawDataButtons look;
  if (RawDataButtonsFor(protocol, look)) {
    QRadioButton* first[4] = {Inputs, Outputs, Switches, Binaries};
    for (int k = 0; k < 4; ++k) first[k]->setText(look.captions[k]);
    Paint(Binaries, look.binaries);
    Paint(States, look.states);
    Paint(Internal, look.internal);
    Paint(QEL_Var, look.qelVar);
  }
  Save->setEnabled(EditNames->isChecked());

  const int start0 = Reg->value();
  // While names are edited the timer must not overwrite what is being typed. The rows are renewed
  // only for a new start, a forced refresh (lastStart_ is 0, which Reg never holds) or a save.
  if (EditNames->isChecked() && start0 == lastStart_ && !saveRequest_) return;

  PortAddress a;
  a.node = static_cast<uint16_t>(node);
  a.type = type;
  const int count = PortCount(a);
  int start = 1;
  {
    const QSignalBlocker block(Reg);
    Reg->setRange(1, std::max(1, count));
    // With 15 ports or fewer the list starts at 1 whatever was entered. With 100 ports and a start
    // of 95, indexes 94 to 99 fill the first six rows.
    if (count > 15) start = std::clamp(start0, 1, count);
    Reg->setValue(start);
  }
  RawData->setEnabled(type == ANALOGUE_IN || type == ANALOGUE_OUT || (crestron && type == DIGITAL_OUT));
  // The tick counts only while the box is enabled, so a type without a raw choice is shown
  // formatted even though the box stays ticked.
  const bool raw = RawData->isEnabled() && RawData->isChecked();
  for (int k = 0; k < 16; ++k) {
    const int index = start - 1 + k;
    if (index >= count) {
      L[k]->clear();
      continue;
    }
    a.index = static_cast<uint16_t>(index);
    if (EditNames->isChecked()) {
      if (saveRequest_) {
        const std::string text = V[k]->text().toStdString();
        // Only names that differ from the stored one are written.
        if (text != ReadPortName(a)) StorePortName(a, text, true);
      } else {
        V[k]->setText(Q(ReadPortName(a)));
      }
    } else {
      V[k]->setText(Q(RawDataValue(a, crestron, raw)));
    }
    L[k]->setText(Q(RawDataLabel(a)));
  }
  // Keeps the adjusted start, not start0: Reg now shows it too, so the next tick in edit mode sees
  // no change and leaves the edits alone.
  lastStart_ = start;
  saveRequest_ = false;
}

// ---- comms monitor ----

TViewMsg::TViewMsg(QWidget* owner) : QDialog(owner) {
  // The button row gets a layout, but the row and the screen are placed by hand, so resizeEvent
  // has to size the screen.
  setWindowTitle("ViewMsg");
  setAttribute(Qt::WA_DeleteOnClose);
  Node = MakeCombo(this, "Node");
  Node->setMinimumWidth(180);
  Stop = MakeDialogButton(this, "Stop", "Stop");
  Clear = MakeDialogButton(this, "Clear", "Clear");
  Close = MakeDialogButton(this, "Close", "Close");
  Log = MakeCheck(this, "Log", "Log");
  TXQLen = MakeEdit(this, "TXQLen");
  TXQLen->setReadOnly(true);
  TXQLen->setFixedWidth(60);
  Socks = MakeEdit(this, "Socks");
  Socks->setReadOnly(true);
  Socks->setFixedWidth(40);
  auto* row = new QHBoxLayout;
  row->addWidget(Node);
  row->addWidget(Stop);
  row->addWidget(Clear);
  row->addWidget(Log);
  row->addWidget(MakeLabel(nullptr, "TXQ"));
  row->addWidget(TXQLen);
  row->addWidget(MakeLabel(nullptr, "Socks"));
  row->addWidget(Socks);
  row->addWidget(Close);
  auto* top = new QWidget(this);
  top->setLayout(row);
  top->move(0, 0);
  top->adjustSize();
  Screen = MakeNamed<QTextEdit>(this, "Screen");
  Screen->setReadOnly(true);
  Screen->setLineWrapMode(QTextEdit::NoWrap);
  Screen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Screen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Needs the row's final height, hence after adjustSize.
  Screen->move(8, top->height() + 4);
  resize(std::max(640, top->width()), 400);
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);

  PlaceDialogNear(this, nullptr, 10);
  FillNodeCombo(Node, 99, " 0: All Nodes");
  // Item indexes match the selection's coding: item 0 is all nodes, item n is node index n - 1. A
  // combo without a current item reports -1, which would mean that no monitor is open, so it is
  // raised to 0.
  connect(Node, &QComboBox::currentIndexChanged, this, [](int index) { SetMonitorSelection(std::max(index, 0)); });
  connect(Stop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(Clear, &QPushButton::clicked, this, [this] { ClearClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { close(); });
  connect(Log, &QCheckBox::toggled, this, [](bool on) { SetMonitorLogging(on); });
  connect(Timer1, &QTimer::timeout, this, [this] {
    RenewNodeCombo(Node, 99, true);
    DrainQueue();
    UpdateSocksAndQueueLength();
  });
  // The switches are global and outlast a window, so they are set to match the unticked Log box
  // and the running state of a new one.
  SetMonitorLogging(false);
  SetMonitorStopped(false);
  InstallMonitorTraceHooks();
  UpdateSocksAndQueueLength();
  Timer1->start();
}

TViewMsg::~TViewMsg() {
  // The trace hooks stay installed; it is the selection of -1 that makes them ignore frames and
  // that empties the queue.
  SetMonitorSelection(-1);
  SetMonitorLogging(false);
  SetMonitorStopped(false);
}

void TViewMsg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The margins leave a 617 pixel wide screen in a 640 pixel wide window (640 - 15 - 8); it never
  // gets smaller than 50 by 50.
  Screen->resize(std::max(50, width() - 15 - Screen->x()), std::max(50, height() - 20 - Screen->y()));
}

void TViewMsg::DrainQueue() {
  // Lines traced while stopped were never queued.
  const std::vector<MonitorLineItem> items = TakeMonitorLines();
  if (items.empty()) return;
  // When the batch does not fit, the whole screen is emptied rather than trimmed: 9990 lines and
  // 20 new ones leave just the 20. A batch alone always fits, as the queue has the same limit.
  if (lines_ + static_cast<int>(items.size()) > static_cast<int>(kMonitorMaxLines)) ClearClick();
  QTextCursor cursor(Screen->document());
  cursor.movePosition(QTextCursor::End);
  // One edit block makes the whole batch a single change to the document.
  cursor.beginEditBlock();
  QTextCharFormat rx, tx;
  rx.setForeground(QColor(0x00, 0x80, 0x00));
  tx.setForeground(QColor(0xFF, 0x00, 0x00));
  for (const MonitorLineItem& item : items) {
    // The break goes before a line, not after it, so there is no blank line at either end. This
    // relies on lines_ being 0 exactly when the screen is empty.
    if (lines_ > 0) cursor.insertBlock();
    cursor.insertText(Q(item.text), item.received ? rx : tx);
    ++lines_;
  }
  cursor.endEditBlock();
  Screen->verticalScrollBar()->setValue(Screen->verticalScrollBar()->maximum());
}

void TViewMsg::UpdateSocksAndQueueLength() {
  // Item 0 passes -1 for all nodes; item 5 passes node index 4.
  TXQLen->setText(QString::number(TotalQueueLength(Node->currentIndex() - 1)));
  Socks->setText(QString::number(BusyHttpSlots()));
}

void TViewMsg::StopClick() {
  stopped_ = !stopped_;
  SetMonitorStopped(stopped_);
  // The caption names what the next click does.
  Stop->setText(stopped_ ? "Start" : "Stop");
}

void TViewMsg::Reset() {
  ClearClick();
  // Drops lines still queued, which the next timer tick would otherwise put on the cleared screen.
  TakeMonitorLines();
  if (stopped_) StopClick();
}

void TViewMsg::ClearClick() {
  Screen->clear();
  // Must go with the clearing, since DrainQueue relies on the count for its limit and its line
  // breaks.
  lines_ = 0;
}

TViewMsg* ShowCommsWindow(QWidget* owner, int node, bool all) {
  if (!g_monitor) g_monitor = new TViewMsg(owner);
  TViewMsg* m = g_monitor;
  // A monitor already open is reused: it is emptied and set running before it turns to the new
  // node.
  m->Reset();
  const int index = all ? 0 : std::clamp(node, 0, kMaxNodes - 1) + 1;
  m->Node->setCurrentIndex(index);
  // Set directly as well, because the combo signals only a change: a new monitor already stands on
  // item 0, so opening it on all nodes would leave the selection at -1.
  SetMonitorSelection(index);
  m->show();
  m->raise();
  return m;
}

// Null while no monitor is open.
TViewMsg* CommsWindow() { return g_monitor; }
