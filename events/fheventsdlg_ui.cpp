/*
 * Shows the 32 event slots of one node and lets the user change them in a shared edit copy,
 * Scratch(), before they reach the event table. ShowEvent loads a slot into that copy and the
 * controls; a chosen effect type is written to the copy at once, while the name, enable, days and
 * time cause wait for StoreControls. Saving commits the copy and queues the slot for the node.
 * Changing event or node and closing go through EditWarn, which must run while the old node is
 * still selected, since the slot range comes from the selected node.
 */
#include "events/fheventsdlg_ui.h"

#include <QAbstractItemView>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/text/datetime.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/system/ossvc.h"
#include "base/widgets/formkit_ui.h"
#include "base/widgets/picklists_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "events/eventsdlg_ui.h"
#include "events/fh_codec.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/nodetable.h"
#include "nodes/scaling.h"

namespace {

TFastEventsDlg* g_fh = nullptr;

// A Fieldhub node; it holds event slots only below kFhEventNodes.
bool Selectable(int node) {
  // The range check comes before the cast: -1, the index of a list without a choice, would become
  // 65535 as uint16_t.
  if (node < 0 || node >= kFhEventNodes) return false;
  const COMMS* n = GetNode(static_cast<uint16_t>(node));
  return n && n->fhNode;
}

bool AnySelectable() {
  for (int n = 0; n < kFhEventNodes; ++n)
    if (Selectable(n)) return true;
  return false;
}

// Only the nodes that hold event slots can be chosen in the list; the first
// of them, or -1.
int EnableSelectable(QComboBox* list) {
  // The row number is taken as the node number, so the list must hold the nodes in order from 0.
  auto* model = qobject_cast<QStandardItemModel*>(list->model());
  int first = -1;
  for (int i = 0; i < list->count(); ++i) {
    const bool ok = Selectable(i);
    if (model && model->item(i) && model->item(i)->isEnabled() != ok) model->item(i)->setEnabled(ok);
    if (ok && first < 0) first = i;
  }
  return first;
}

}  // namespace

TFastEventsDlg* TFastEventsDlg::Open() { return g_fh; }

// The lists are connected by activated, which Qt sends only for a user's choice, so the
// setCurrentIndex calls here and in ShowEvent do not set off the handlers.
TFastEventsDlg::TFastEventsDlg(QWidget* owner) : QDialog(owner, Qt::Window) {
  setObjectName("TFastEventsDlg");
  setWindowTitle("Fieldhub Events");
  setAttribute(Qt::WA_DeleteOnClose);
  g_fh = this;
  SetEventsDialogOpen(true);

  auto* top = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  Node = MakeCombo(nullptr, "");
  Event_ID = MakeCombo(nullptr, "");
  // Wide enough for "FH Event 32 : " and a name of some length; the open
  // list as wide as its widest item.
  Event_ID->setMinimumContentsLength(32);
  Event_ID->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Ename = MakeEdit(nullptr, "");
  EventEnabled = MakeCheck(nullptr, "", "Event Enable");
  head->addWidget(Node, 0, 0);
  head->addWidget(Event_ID, 0, 1);
  head->addWidget(MakeLabel(nullptr, "Edit Name"), 1, 0);
  head->addWidget(Ename, 1, 1);
  head->addWidget(EventEnabled, 1, 2);
  top->addLayout(head);

  QGroupBox* causes = MakeGroup(nullptr, "", "Causes");
  auto* cl = new QGridLayout(causes);
  for (int i = 0; i < kFhEventCauses; ++i) {
    Cname[i] = MakeEdit(nullptr, "");
    Cname[i]->setReadOnly(true);
    V[i] = MakeEdit(nullptr, "");
    V[i]->setReadOnly(true);
    EditCause[i] = MakeDialogButton(nullptr, "", "Edit/View");
    cl->addWidget(Cname[i], i, 0);
    cl->addWidget(V[i], i, 1);
    cl->addWidget(EditCause[i], i, 2);
    connect(EditCause[i], &QPushButton::clicked, this, [this, i] { OpenCauseForm(i, this); });
  }
  top->addWidget(causes);

  QGroupBox* effects = MakeGroup(nullptr, "", "Effects");
  auto* el = new QGridLayout(effects);
  for (int j = 0; j < kEventEffects; ++j) {
    EffectType[j] = MakeCombo(nullptr, "");
    for (int k = 0; k < kEffectKinds; ++k) EffectType[j]->addItem(FhEffectListName(k));
    EffectEdit[j] = MakeDialogButton(nullptr, "", "Edit");
    // Two effects a row, two columns each: effect 3 goes to row 1, columns 2 and 3.
    el->addWidget(EffectType[j], j / 2, (j % 2) * 2);
    el->addWidget(EffectEdit[j], j / 2, (j % 2) * 2 + 1);
    connect(EffectType[j], &QComboBox::activated, this,
            [j](int k) { Scratch().effect[j].type = static_cast<uint8_t>(k); });
    connect(EffectEdit[j], &QPushButton::clicked, this, [this, j] {
      if (Driver()) EditFhEffect(this, SelectedNode(), Scratch().effect[j]);
    });
  }
  top->addWidget(effects);

  QGroupBox* time = MakeGroup(nullptr, "", "Time Cause");
  auto* tl = new QHBoxLayout(time);
  TType = MakeCombo(nullptr, "");
  // The row number is stored as OnTimer.Type, so the order must match the kTimer codes.
  TType->addItems({"Unused", "Date", "Time", "Periodic"});
  Date = MakeNamed<QDateEdit>(nullptr, "");
  Date->setCalendarPopup(true);
  Date->setDisplayFormat("dd/MM/yyyy");
  Time = MakeNamed<QTimeEdit>(nullptr, "");
  Time->setDisplayFormat("HH:mm:ss");
  tl->addWidget(TType);
  tl->addWidget(Date);
  tl->addWidget(Time);
  top->addWidget(time);

  QGroupBox* days = MakeDayBoxes(Day);
  top->addWidget(days);

  auto* buttons = new QHBoxLayout;
  Save = MakeDialogButton(nullptr, "", "Save");
  Delete = MakeDialogButton(nullptr, "", "Delete");
  WebMgr = MakeDialogButton(nullptr, "", "Web Mgr");
  Close = MakeDialogButton(nullptr, "", "Close");
  for (QPushButton* b : {Save, Delete, WebMgr, Close}) buttons->addWidget(b);
  top->addLayout(buttons);

  connect(Save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteEvent(); });
  connect(Close, &QPushButton::clicked, this, [this] { CloseEventForm(); });
  connect(WebMgr, &QPushButton::clicked, this, [this] {
    if (FH_Node* fh = Driver()) OpenUrl("http://" + fh->IP);
  });
  connect(Event_ID, &QComboBox::activated, this, [this](int i) { IDEdit(i); });
  connect(Node, &QComboBox::activated, this, [this] { BoxEdit(); });
  connect(TType, &QComboBox::activated, this, [this] { TTypeChange(); });

  FillNodeCombo(Node, 0, "");
  const int first = EnableSelectable(Node);
  Node->setCurrentIndex(first);
  // Nothing to edit without a node that holds event slots.
  for (QWidget* w : {static_cast<QWidget*>(Node), static_cast<QWidget*>(Event_ID), static_cast<QWidget*>(Ename),
                     static_cast<QWidget*>(EventEnabled), static_cast<QWidget*>(causes), static_cast<QWidget*>(effects),
                     static_cast<QWidget*>(time), static_cast<QWidget*>(days), static_cast<QWidget*>(Save),
                     static_cast<QWidget*>(Delete), static_cast<QWidget*>(WebMgr)})
    w->setEnabled(first >= 0);

  PlaceDialogNear(this, nullptr, 10);
  if (first >= 0) ShowEvent(Base());
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, [this] { RefreshTimer(); });
  // The cause values stay blank until the first tick, because only RefreshTimer fills them.
  Timer1->start(500);
}

TFastEventsDlg::~TFastEventsDlg() {
  Timer1->stop();
  CloseCauseForm();
  if (g_fh == this) g_fh = nullptr;
  SetEventsDialogOpen(false);
  Scratch().FreeParsers();
}

int TFastEventsDlg::SelectedNode() const {
  const int n = Node->currentIndex();
  return Selectable(n) ? n : -1;
}

FH_Node* TFastEventsDlg::Driver() const {
  const int n = SelectedNode();
  if (n < 0) return nullptr;
  COMMS* node = GetNode(static_cast<uint16_t>(n));
  return node ? node->fhNode.get() : nullptr;
}

// Index of the node's first slot in the event table. Without a chosen node it falls back to node
// 0, so code that stores or sends must check SelectedNode itself.
int TFastEventsDlg::Base() const { return FhEventBase(std::max(0, SelectedNode())); }

void TFastEventsDlg::FillEventList() {
  Event_ID->blockSignals(true);
  Event_ID->clear();
  const int base = Base();
  for (int n = 0; n < 32; ++n) Event_ID->addItem(Q(FhEventListText(n, GetEvent(base + n))));
  // editing_ is a table index and the row is relative: with a base of 64, event 70 selects row 6.
  // An event of another node selects row 0.
  Event_ID->setCurrentIndex(editing_ >= base && editing_ < base + 32 ? editing_ - base : 0);
  Event_ID->view()->setMinimumWidth(Event_ID->view()->sizeHintForColumn(0) + 24);
  Event_ID->blockSignals(false);
}

// An index outside the node's 32 slots falls back to the event being edited, then to the first
// slot. The edit copy is replaced without a question, so EditWarn has to come before this where
// changes matter.
void TFastEventsDlg::ShowEvent(int index) {
  if (SelectedNode() < 0) return;
  const int base = Base();
  if (index < base || index >= base + 32) index = editing_;
  if (index < base || index >= base + 32) index = base;
  LoadScratchEvent(index);
  // BoxEdit returns to this node to ask about unsaved changes.
  shownNode_ = SelectedNode();
  Ev& s = Scratch();
  Ename->setText(Q(s.name));
  ShowCauses();
  editing_ = index;
  FillEventList();
  EventEnabled->setChecked(s.enabled);
  for (int j = 0; j < kEventEffects; ++j) {
    EffectType[j]->setCurrentIndex(s.effect[j].type < kEffectKinds ? s.effect[j].type : 0);
    s.effect[j].point.node = static_cast<uint16_t>(SelectedNode());
  }
  TType->setCurrentIndex(s.OnTimer.Type <= kTimerPeriodic ? s.OnTimer.Type : 0);
  SetPickers(Date, Time, s.OnTimer.DTime);
  ShowEventDays(true);
  TTypeChange();
}

void TFastEventsDlg::ShowEventDays(bool fill) {
  ShowDayBoxes(Day, Scratch().days, fill, TType->currentIndex() == kTimerDate);
}

void TFastEventsDlg::ReadEventDays() { ReadDayBoxes(Day, Scratch().days); }

// A date uses both pickers, the other time types only the time. The fourth cause can be edited
// only while the time cause is Unused.
void TFastEventsDlg::TTypeChange() {
  const int k = TType->currentIndex();
  ShowEventDays(false);
  Date->setEnabled(k == kTimerDate);
  Time->setEnabled(k != kTimerNone);
  V[3]->setEnabled(k == kTimerNone);
  EditCause[3]->setEnabled(k == kTimerNone);
}

void TFastEventsDlg::ShowCauses() {
  const int node = SelectedNode();
  for (int i = 0; i < kFhEventCauses; ++i) {
    EVCAUSE& c = Scratch().cause[i];
    if (node >= 0) c.point.node = static_cast<uint16_t>(node);
    Cname[i]->setText(Q(FhCauseText(c)));
    EditCause[i]->setText(FhCauseButtonText(c));
  }
}

void TFastEventsDlg::RefreshTimer() {
  // Nodes made, renamed or removed meanwhile; the node chosen stays chosen.
  RenewNodeCombo(Node, 0, false);
  EnableSelectable(Node);
  for (int i = 0; i < kFhEventCauses; ++i) {
    const EVCAUSE& c = Scratch().cause[i];
    if (c.Logic == kLogicUnused) V[i]->setText("UNUSED");
    else if (c.Logic == kLogicAlways) V[i]->setText("Always");
    else if (c.Logic == kLogicTime) V[i]->clear();
    else V[i]->setText(Q(PortValueText(c.point, true) + " " + PortUnits(c.point)));
  }
  // Goes by the shown word, so FhEffectListName must keep "none", in any letter case, as the text
  // of the empty kind.
  for (int j = 0; j < kEventEffects; ++j) EffectEdit[j]->setEnabled(EffectType[j]->currentText().toLower() != "none");
}

void TFastEventsDlg::StoreControls() {
  Ev& s = Scratch();
  s.enabled = EventEnabled->isChecked();
  s.name = Ename->text().toStdString();
  ReadEventDays();
  s.OnTimer.Type = static_cast<uint8_t>(std::max(0, TType->currentIndex()));
  s.OnTimer.DTime = PickerTime(Date, Time);
  PlaceFhTimeCause(s);
}

// False leaves the table and the node untouched, though the edit copy may already hold the
// controls' values. An event not in use is refused without a message.
bool TFastEventsDlg::SaveClick() {
  Ev& s = Scratch();
  const int base = Base();
  // The copy must belong to the node shown, or index - base below would leave the range 0..31 of a
  // slot number.
  if (SelectedNode() < 0 || s.id < base || s.id >= base + 32) return false;
  // The name, the enable and the time cause count towards being in use.
  StoreControls();
  if (!s.InUse()) return false;
  // A mask with no day at all is refused as well.
  if (FhDayCode(s.days) == '!') {
    ShowMessageBox("You can only specify\nEvery day or a single day\nFor Fieldhub events", kMbStyleOk);
    return false;
  }
  const int index = s.id;
  CommitScratchEvent();
  ShowCauses();
  FillEventList();
  // The command takes the slot number within the node: with a base of 64, event 70 is queued as 6.
  if (FH_Node* fh = Driver()) fh->QueueCommand(kFhSetEvent, index - base);
  LogSystem("Remote Event " + std::to_string(index) + " Saved");
  return true;
}

// The slot is emptied first and then queued with the same command as a save; there is no separate
// delete command here.
void TFastEventsDlg::DeleteEvent() {
  if (SelectedNode() < 0) return;
  const int index = editing_;
  RemoveEvent(index);
  ShowEvent(index);
  if (FH_Node* fh = Driver()) fh->QueueCommand(kFhSetEvent, index - Base());
}

// The controls are stored first so that typed changes count when LeaveScratch decides whether to
// ask. Without a node there is nothing to save, and leaving is allowed.
bool TFastEventsDlg::EditWarn() {
  if (SelectedNode() < 0) return true;
  StoreControls();
  return LeaveScratch("Not saved!\nSave now?", [this] { return SaveClick(); });
}

void TFastEventsDlg::IDEdit(int item) {
  const int index = Base() + item;
  if (index == Scratch().id) return;
  // The user's pick has already moved the list; refilling it puts the row back to the event being
  // edited.
  if (!EditWarn()) {
    FillEventList();
    return;
  }
  ShowEvent(index);
}

// Picking node 5 while node 2 is shown sets the list back to 2, asks and saves there, and only
// then moves to 5. If the answer is to stay, the list remains on 2.
void TFastEventsDlg::BoxEdit() {
  const int chosen = Node->currentIndex();
  if (chosen == shownNode_) return;
  if (shownNode_ >= 0) {
    // The question and its save are about the node shown until now.
    const QSignalBlocker block(Node);
    Node->setCurrentIndex(shownNode_);
    if (!Selectable(chosen) || !EditWarn()) return;
    Node->setCurrentIndex(chosen);
  }
  if (SelectedNode() < 0) return;
  editing_ = -1;
  ShowEvent(Base());
}

void TFastEventsDlg::CloseEventForm() { close(); }

// Does not pass the event on to QDialog, whose own handler calls reject(), which here calls
// close() again. Once accepted, WA_DeleteOnClose deletes the dialog.
void TFastEventsDlg::closeEvent(QCloseEvent* event) {
  if (!EditWarn()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TFastEventsDlg::reject() { close(); }

void OpenFieldhubEventsDialog(QWidget* owner) {
  // One events editor at a time, as the edit copy is shared.
  if (EventsDialogOpen()) return;
  if (!AnySelectable()) {
    ShowMessageBox("No Fieldhub node configured", kMbStyleOk);
    return;
  }
  (new TFastEventsDlg(owner ? owner : DialogHomeWindow()))->show();
}
