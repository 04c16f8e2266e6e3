/*
 * Edits one cause of the scratch event in a window that does not block the others. The constructor
 * builds the groups, fills them from the cause, connects the signals and starts a 500 ms timer
 * that keeps the live value and the re-trigger edits current. What the user changes stays in the
 * widgets, and an imported scaling in range_, until OKClick writes to cause_, a reference into the
 * scratch event. With a fast-events dialog open (fh_) the node is fixed, the scaling is display
 * only and the limits are whole raw numbers. The free functions at the end reach the one open form
 * through g_cause.
 */
#include "events/causeform_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/formkit_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/widgets/picklists_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "events/events.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/ports.h"

namespace {

// The open form, or null. The constructor sets it; closeEvent and the destructor clear it, and
// OpenCauseForm refuses a second form while it is set.
TCauseForm* g_cause = nullptr;

// Narrowing to float first limits the text to float precision, about seven significant digits.
QString Num(double v) { return Q(FormatValue(static_cast<float>(v))); }

bool Digital(uint8_t type) { return type == DIGITAL_OUT || type == DIGITAL_IN; }

// The number an edit holds, without a message; NaN when it holds none.
double Quiet(QLineEdit* e) {
  bool ok = false;
  const double v = e->text().trimmed().toDouble(&ok);
  return ok ? v : std::nan("");
}

void Paint(QLineEdit* e, bool bad) { e->setStyleSheet(bad ? "background:#FF0000;" : "background:white;"); }

}  // namespace

TCauseForm* TCauseForm::Open() { return g_cause; }

// The index is not checked here; OpenCauseForm does that. cause_ refers into the scratch event
// while range_ is a copy, so an import can change the scaling shown without touching the event.
TCauseForm::TCauseForm(int cause, QWidget* owner)
    : QDialog(owner, Qt::Window), cause_(Scratch().cause[cause]), range_(cause_.range), fh_(TFastEventsDlg::Open()) {
  setObjectName("TCauseForm");
  setWindowTitle("Event Cause Configuration");
  // Qt deletes the form after it closes, so it must be created with new and not be used after
  // Release.
  setAttribute(Qt::WA_DeleteOnClose);
  setToolTip("Click on an instrument to import data");
  g_cause = this;

  auto* top = new QVBoxLayout(this);
  BuildNameRow(top);
  BuildDataGroup(top);
  BuildScaleGroup(top);
  BuildSetPointGroup(top);
  BuildButtonRow(top);

  // Filled before the signals are connected, because setting the port number emits valueChanged
  // and would run ShowRanges on half-filled controls.
  ShowCause();
  Connect();
  PlaceDialogNear(this, owner, 10);
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, [this] { RefreshTimer(); });
  Timer1->start(500);
  // Shows the first value at once instead of after the first half second.
  RefreshTimer();
}

// The name and "Always True"
void TCauseForm::BuildNameRow(QVBoxLayout* top) {
  auto* head = new QHBoxLayout;
  CName = MakeEdit(nullptr, "");
  AlwaysTrue = MakeCheck(nullptr, "", "Always True");
  head->addWidget(MakeLabel(nullptr, "Name"));
  head->addWidget(CName);
  head->addWidget(AlwaysTrue);
  top->addLayout(head);
}

// The port the cause reads
void TCauseForm::BuildDataGroup(QVBoxLayout* top) {
  DataGBox = MakeGroup(nullptr, "", "Data Source");
  auto* dl = new QFormLayout(DataGBox);
  Node = MakeCombo(nullptr, "");
  Type = MakeCombo(nullptr, "");
  // Ports are numbered from 1 on screen and from 0 in the address: 1..99 stands for index 0..98.
  Port = MakeSpin(nullptr, "", 1, 99);
  Value = MakeEdit(nullptr, "");
  Value->setReadOnly(true);
  dl->addRow("Node", Node);
  dl->addRow("Type", Type);
  dl->addRow("Port", Port);
  dl->addRow("Value", Value);
  top->addWidget(DataGBox);
}

// The port's scaling
void TCauseForm::BuildScaleGroup(QVBoxLayout* top) {
  ScaleGBox = MakeGroup(nullptr, "", "Scaling");
  auto* sl = new QGridLayout(ScaleGBox);
  RMin = MakeEdit(nullptr, "RMin");
  RMax = MakeEdit(nullptr, "RMax");
  SMin = MakeEdit(nullptr, "SMin");
  SMax = MakeEdit(nullptr, "SMax");
  Scaler = MakeEdit(nullptr, "");
  Browse = MakeDialogButton(nullptr, "", "Browse");
  Volts = MakeCheck(nullptr, "", "Volts");
  Units = MakeEdit(nullptr, "");
  Units->setReadOnly(true);
  sl->addWidget(MakeLabel(nullptr, "Raw Min"), 0, 0);
  sl->addWidget(RMin, 0, 1);
  sl->addWidget(MakeLabel(nullptr, "Raw Max"), 0, 2);
  sl->addWidget(RMax, 0, 3);
  sl->addWidget(MakeLabel(nullptr, "Scale Min"), 1, 0);
  sl->addWidget(SMin, 1, 1);
  sl->addWidget(MakeLabel(nullptr, "Scale Max"), 1, 2);
  sl->addWidget(SMax, 1, 3);
  sl->addWidget(MakeLabel(nullptr, "Scaler"), 2, 0);
  sl->addWidget(Scaler, 2, 1, 1, 2);
  sl->addWidget(Browse, 2, 3);
  sl->addWidget(Volts, 3, 0);
  sl->addWidget(Units, 3, 1);
  top->addWidget(ScaleGBox);
}

// The limits and their re-trigger values
void TCauseForm::BuildSetPointGroup(QVBoxLayout* top) {
  SetGBox = MakeGroup(nullptr, "", "SetPoints");
  SetGBox->setToolTip("Click on an Instrument to import sector settings");
  auto* pl = new QGridLayout(SetGBox);
  Lower = MakeEdit(nullptr, "Lower");
  Upper = MakeEdit(nullptr, "Upper");
  RLower = MakeEdit(nullptr, "RLower");
  RUpper = MakeEdit(nullptr, "RUpper");
  // QLineEdit applies this limit to setText as well, so values written by the program are also cut
  // to five characters.
  RLower->setMaxLength(5);
  RUpper->setMaxLength(5);
  SetPointSource = MakeCombo(nullptr, "");
  // The rows must stay in the order of the SectorSource values, since the row index is passed to
  // SectorSetPoints.
  SetPointSource->addItems({"Low Sector", "Mid Sector", "High Sector"});
  SetPointSource->setCurrentIndex(kSectorHigh);
  Hysteresis = MakeCombo(nullptr, "");
  Hysteresis->addItem("No Hysteresis");
  // The row index is the percentage itself: row 0 is none, row 5 is 5%. RefreshTimer passes it
  // straight to ReArmBand.
  for (int p = 1; p <= 33; ++p) Hysteresis->addItem(QString::asprintf("%2d%% Hysteresis", p));
  Hysteresis->setCurrentIndex(5);
  pl->addWidget(MakeLabel(nullptr, "Lower Setpoint"), 0, 0);
  pl->addWidget(Lower, 0, 1);
  pl->addWidget(MakeLabel(nullptr, "Upper Setpoint"), 0, 2);
  pl->addWidget(Upper, 0, 3);
  pl->addWidget(MakeLabel(nullptr, "Lower ReTrig."), 1, 0);
  pl->addWidget(RLower, 1, 1);
  pl->addWidget(MakeLabel(nullptr, "Upper ReTrig."), 1, 2);
  pl->addWidget(RUpper, 1, 3);
  pl->addWidget(SetPointSource, 2, 0, 1, 2);
  pl->addWidget(Hysteresis, 2, 2, 1, 2);
  top->addWidget(SetGBox);
}

void TCauseForm::BuildButtonRow(QVBoxLayout* top) {
  auto* buttons = new QHBoxLayout;
  OK = MakeDialogButton(nullptr, "", "OK");
  Close = MakeDialogButton(nullptr, "", "Close");
  Delete = MakeDialogButton(nullptr, "", "Delete");
  buttons->addWidget(OK);
  buttons->addWidget(Close);
  buttons->addWidget(Delete);
  top->addLayout(buttons);
}

// The edit copy's cause in the controls
void TCauseForm::ShowCause() {
  FillNodeCombo(Node, 99, "");
  // The row index serves as the node number. A node beyond the list falls back to row 0, and the
  // type list is filled afterwards because it depends on the node.
  Node->setCurrentIndex(cause_.point.node < Node->count() ? cause_.point.node : 0);
  FillPortTypeCombo(Type, Node->currentIndex(), false);
  Type->setCurrentIndex(cause_.point.type < Type->count() ? cause_.point.type : 0);
  Port->setValue(cause_.point.index + 1);
  Volts->setChecked(cause_.volts);
  CName->setText(Q(cause_.name));
  Scaler->setText(Q(cause_.Scaler));
  if (fh_) {
    // Fieldhub limits are the node's whole raw numbers, shown and read so.
    Node->setCurrentIndex(fh_->SelectedNode());
    // Filled a second time because the node has just been replaced by the dialog's own.
    FillPortTypeCombo(Type, Node->currentIndex(), false);
    Type->setCurrentIndex(cause_.point.type < Type->count() ? cause_.point.type : 0);
    Node->setEnabled(false);
    CName->setVisible(false);
    Lower->setText(QString::number(FhCauseLimit(cause_.Clower)));
    Upper->setText(QString::number(FhCauseLimit(cause_.Cupper)));
  } else {
    Lower->setText(Num(cause_.Clower));
    Upper->setText(Num(cause_.Cupper));
  }
  RLower->setText(Num(cause_.Rlower));
  RUpper->setText(Num(cause_.Rupper));
  AlwaysTrue->setChecked(cause_.Logic == kLogicAlways);
  // Needs the node, type, port, Volts and Always True controls set already, as it reads them all.
  ShowRanges();
  AlwaysTrueClick();
}

// The clicked and activated signals used here are not emitted by setChecked or setCurrentIndex, so
// filling those controls from code runs no handler. The port's valueChanged does fire on setValue,
// which is why Import blocks it.
void TCauseForm::Connect() {
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { Release(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Volts, &QCheckBox::clicked, this, [this] { VoltsClick(); });
  connect(AlwaysTrue, &QCheckBox::clicked, this, [this] { AlwaysTrueClick(); });
  connect(SetPointSource, &QComboBox::activated, this, [this] { SetPointSourceChange(); });
  connect(Node, &QComboBox::activated, this, [this] {
    // The type list must be refilled first, because ShowRanges reads the type from it.
    FillPortTypeCombo(Type, Node->currentIndex(), false);
    ShowRanges();
  });
  connect(Type, &QComboBox::activated, this, [this] { ShowRanges(); });
  connect(Port, &QSpinBox::valueChanged, this, [this] { ShowRanges(); });
  connect(Browse, &QPushButton::clicked, this, [this] {
    const std::string f =
        BrowseForFile(this, "scripts", Scaler->text().toStdString(), "QEL Scaling Algorithms (*.qsa)|*.QSA", "QSA");
    // An empty result leaves the script name as it was.
    if (!f.empty()) Scaler->setText(Q(f));
  });
}

void TCauseForm::Release() { close(); }

void TCauseForm::closeEvent(QCloseEvent* event) {
  // Gone for the other windows at once; Qt deletes it later, which may be
  // after the edit copy it points into has changed: no refresh till then.
  if (g_cause == this) g_cause = nullptr;
  Timer1->stop();
  QDialog::closeEvent(event);
}

// Covers deletion without a close, as by CloseCauseForm. The comparison matters after a close: a
// new form may already be open when Qt deletes this one, and its pointer must stay.
TCauseForm::~TCauseForm() {
  if (g_cause == this) g_cause = nullptr;
}

// Combo rows are used directly as node and type numbers. An empty combo has index -1, which counts
// as 0, and port 1 on screen becomes index 0.
PortAddress TCauseForm::Chosen() const {
  return PortAddress{static_cast<uint16_t>(std::max(0, Node->currentIndex())), static_cast<uint16_t>(Port->value() - 1),
                     static_cast<uint8_t>(std::max(0, Type->currentIndex()))};
}

// Refills the scaling edits for the chosen port and sets which groups can be edited. For a local
// analogue port the text comes from range_, so anything typed there is replaced when the node,
// type or port changes.
void TCauseForm::ShowRanges() {
  const PortAddress p = Chosen();
  const bool always = AlwaysTrue->isChecked();
  if (fh_) {
    // The node's own conversion applies: shown, not edited.
    const FhCauseScaling sc = FhScalingOf(p, Volts->isChecked());
    RMin->setText(Q(sc.rawMin));
    RMax->setText(Q(sc.rawMax));
    SMin->setText(Q(sc.scaleMin));
    SMax->setText(Q(sc.scaleMax));
    Units->setText(Q(sc.units));
    ScaleGBox->setEnabled(false);
    Hysteresis->setEnabled(false);
    RLower->setEnabled(false);
    RUpper->setEnabled(false);
  } else if (Digital(p.type)) {
    // A digital port has just the values 0 and 1, so scaling, limits and re-trigger values are all
    // fixed to that span, without hysteresis.
    Hysteresis->setCurrentIndex(0);
    for (QLineEdit* e : {SMin, RMin, RLower, Lower}) e->setText("0");
    for (QLineEdit* e : {SMax, RMax, Upper, RUpper}) e->setText("1");
    ScaleGBox->setEnabled(false);
    SetGBox->setEnabled(!always);
    Hysteresis->setEnabled(false);
  } else {
    const ScaleRange& r = range_;
    if (Volts->isChecked()) {
      RMin->setText(Num(RawToVolts(p.type, p.node, r.raw_min)));
      RMax->setText(Num(RawToVolts(p.type, p.node, r.raw_max)));
    } else {
      RMin->setText(QString::number(r.raw_min));
      RMax->setText(QString::number(r.raw_max));
    }
    SMin->setText(Num(r.scale_min));
    SMax->setText(Num(r.scale_max));
    ScaleGBox->setEnabled(!always);
    SetGBox->setEnabled(!always);
    Hysteresis->setEnabled(true);
  }
  // In the Fieldhub case the units were already set from the node's conversion.
  if (!fh_) Units->setText(Q(PortUnits(p)));
}

// Converts the text now in the edits instead of reloading range_, so numbers the user typed
// survive the switch. The box already has its new state here: ticked means the text still holds
// raw numbers.
void TCauseForm::VoltsClick() {
  const PortAddress p = Chosen();
  for (QLineEdit* e : {RMin, RMax}) {
    const double v = Quiet(e);
    // Text that is no number stays as it is.
    if (std::isnan(v)) continue;
    e->setText(Volts->isChecked() ? Num(RawToVolts(p.type, p.node, static_cast<int32_t>(v)))
                                  : QString::number(VoltsToRaw(p.type, p.node, v)));
  }
}

// An always-true cause needs no port, scaling or limits, so their groups are hidden. The resize
// comes last because the layout counts only visible groups.
void TCauseForm::AlwaysTrueClick() {
  const bool on = AlwaysTrue->isChecked();
  DataGBox->setVisible(!on);
  ScaleGBox->setVisible(!on);
  SetGBox->setVisible(!on);
  adjustSize();
}

// Runs on each timer tick, and also from the constructor and Import. For a Fieldhub cause it only
// renews the node list and the value text.
void TCauseForm::RefreshTimer() {
  RenewNodeCombo(Node, 99, false);
  if (fh_) {
    Value->setText(Q(PortValueText(Chosen(), true)));
    return;
  }
  bool err = false;
  const double v = Shown().Value(err);
  Value->setText(err ? QString("ERROR") : Num(v));
  // Sectors come from an imported instrument, so there is nothing to choose before one was
  // clicked.
  SetPointSource->setEnabled(imported_);
  // Digital ports keep the 0 and 1 that ShowRanges wrote.
  if (Digital(Chosen().type)) return;
  const double smin = Quiet(SMin), smax = Quiet(SMax), lo = Quiet(Lower), hi = Quiet(Upper);
  // While a number is half typed, the colours and re-trigger values stay as they were.
  if (std::isnan(smin) || std::isnan(smax) || std::isnan(lo) || std::isnan(hi)) return;
  // Ordered first, so a scale running from high to low is checked the same way. Limits equal to
  // either end are accepted.
  const double a = std::min(smin, smax), b = std::max(smin, smax);
  const bool badLo = lo < a || lo > b, badHi = hi < a || hi > b;
  Paint(Lower, badLo);
  // The re-trigger edit takes the colour of its limit; its own value is not checked.
  Paint(RLower, badLo);
  Paint(Upper, badHi);
  Paint(RUpper, badHi);
  double rlo = 0, rhi = 0;
  ReArmBand(smin, smax, lo, hi, Hysteresis->currentIndex(), rlo, rhi);
  // Rewritten on each tick, so for analogue ports the hysteresis list, not typing, decides the
  // re-trigger values.
  RLower->setText(Num(rlo));
  RUpper->setText(Num(rhi));
}

EVCAUSE& TCauseForm::Shown() {
  const PortAddress p = Chosen();
  const std::string scaler = Scaler->text().toStdString();
  // The ranges are compared with range_, not with the text of the scaling edits.
  auto same = [&](const EVCAUSE& c) {
    return c.point.node == p.node && c.point.index == p.index && c.point.type == p.type && c.Scaler == scaler &&
           c.range.raw_min == range_.raw_min && c.range.raw_max == range_.raw_max &&
           c.range.scale_min == range_.scale_min && c.range.scale_max == range_.scale_max;
  };
  if (same(cause_)) return cause_;
  // The copy is kept between ticks while nothing changes, so its script need not be loaded again
  // every half second.
  if (!preview_ || !same(*preview_)) {
    // A fresh copy: its own script parser, loaded on its first value.
    preview_ = std::make_unique<EVCAUSE>();
    preview_->point = p;
    preview_->Scaler = scaler;
    preview_->range = range_;
  }
  return *preview_;
}

void TCauseForm::SetPointSourceChange() {
  if (!imported_ || !import_.hasAlarm) return;
  double lo = 0, hi = 0;
  // Works from the imported scale, not from the edits. With a scale of 0..5 and the default 333
  // and 666, the high sector gives limits of 3.33 and 5.
  SectorSetPoints(import_.range.scale_min, import_.range.scale_max, import_.secM, import_.secH,
                  SetPointSource->currentIndex(), lo, hi);
  Lower->setText(Num(lo));
  Upper->setText(Num(hi));
}

// Loads a clicked instrument into the controls; cause_ stays unchanged until OK. The order counts:
// node before type list, type list before type, and range_ before ShowRanges.
void TCauseForm::Import(const CauseImport& from) {
  imported_ = true;
  import_ = from;
  if (fh_ && from.point.node != Node->currentIndex()) {
    ShowMessageBox("Selected Instrument\nNot on this Node", kMbStyleOk);
  } else if (!fh_) {
    if (from.point.node < Node->count()) Node->setCurrentIndex(from.point.node);
    CName->setText(Q(from.caption));
  }
  FillPortTypeCombo(Type, Node->currentIndex(), false);
  Type->setCurrentIndex(from.point.type < Type->count() ? from.point.type : 0);
  // Blocked because valueChanged would run ShowRanges while range_ still holds the previous
  // scaling.
  Port->blockSignals(true);
  Port->setValue(from.point.index + 1);
  Port->blockSignals(false);
  Scaler->setText(Q(from.scaler));
  Volts->setChecked(from.volts);
  range_ = from.range;  // stored only by OK
  ShowRanges();
  // Follows ShowRanges, which sets limits of its own for digital ports; sector limits, where the
  // instrument has them, replace those.
  SetPointSourceChange();
  RefreshTimer();  // the imported port's value at once
}

// Writes the controls into the scratch cause and closes. Only an invalid port keeps the form open;
// the range messages further down come after the values are stored and undo nothing.
void TCauseForm::OKClick() {
  EVCAUSE& c = cause_;
  if (!fh_) c.name = CName->text().toStdString();
  if (AlwaysTrue->isChecked()) {
    c.Logic = kLogicAlways;
  } else {
    // An invalid port is refused before anything is stored.
    if (!PortValid(Chosen())) {
      ShowMessageBox(kInvalidPortMessage, kMbStyleOk);
      return;
    }
    c.point = Chosen();
    c.volts = Volts->isChecked();
  }
  if (fh_ && !AlwaysTrue->isChecked()) {
    const double lo = ValidateNumberEdit(Lower, -1e12, 1e12, true);
    const double hi = ValidateNumberEdit(Upper, -1e12, 1e12, true);
    // A limit that does not read as a number leaves the stored one in place.
    if (!std::isnan(lo)) c.Clower = FhCauseLimit(lo);
    if (!std::isnan(hi)) c.Cupper = FhCauseLimit(hi);
    c.Logic = kLogicAnd;
    // The re-trigger edits are disabled for Fieldhub causes, so their text is not read.
    c.Rlower = c.Rupper = 0;
  } else if (!AlwaysTrue->isChecked()) {
    c.Scaler = Scaler->text().toStdString();
    // The largest int32_t, so that the cast in raw cannot overflow.
    const double big = 2147483647.0;
    const double rmin = ValidateNumberEdit(RMin, -big, big, true);
    const double rmax = ValidateNumberEdit(RMax, -big, big, true);
    // Uses c.point, already set to the chosen port above, so volts are converted for the new port
    // and not the former one.
    auto raw = [&](double v) {
      return Volts->isChecked() ? VoltsToRaw(c.point.type, c.point.node, v) : static_cast<int32_t>(v);
    };
    if (!std::isnan(rmin)) c.range.raw_min = raw(rmin);
    if (!std::isnan(rmax)) c.range.raw_max = raw(rmax);
    // Just below the largest float, about 3.4028e38, so stored values stay finite when Num narrows
    // them.
    const double lim = 3.4e38;
    auto read = [&](QLineEdit* e, double& into) {
      const double v = ValidateNumberEdit(e, -lim, lim, true);
      if (!std::isnan(v)) into = v;
    };
    read(SMin, c.range.scale_min);
    read(SMax, c.range.scale_max);
    read(Lower, c.Clower);
    read(Upper, c.Cupper);
    read(RLower, c.Rlower);
    read(RUpper, c.Rupper);
  }
  if (c.point.type != DIGITAL_OUT && c.Clower >= c.Cupper) ShowMessageBox("Cause Min >= Cause Max!", kMbStyleOk);
  if (c.point.type != DIGITAL_OUT && !fh_) {
    if (c.range.raw_min >= c.range.raw_max) ShowMessageBox("Raw Min >= Raw Max!", kMbStyleOk);
    if (c.range.scale_min >= c.range.scale_max) ShowMessageBox("Scale Min >= Scale Max!", kMbStyleOk);
    if (c.Rupper < c.Cupper) ShowMessageBox("Retrigger Upper < Cause Max!", kMbStyleOk);
    if (c.Rlower > c.Clower) ShowMessageBox("Retrigger Lower > Cause Min!", kMbStyleOk);
  }
  // Redraws the rows of the dialog from the cause just stored.
  if (fh_) fh_->ShowCauses();
  Release();
}

// Takes effect in the scratch event at once, without OK. The port, ranges and limits keep their
// values; the logic code is what marks the cause unused.
void TCauseForm::DeleteClick() {
  cause_.name.clear();
  cause_.Scaler.clear();
  cause_.Logic = kLogicUnused;
  Release();
}

// Returns 0 when no form is open, so the caller can tell that the click was not taken.
int PickInstrumentForCause(const CauseImport& from) {
  if (!g_cause) return 0;
  g_cause->Import(from);
  return 1;
}

// Beeps and opens nothing when a form is already open or the index lies outside 0..kEventCauses-1.
void OpenCauseForm(int cause, QWidget* owner) {
  if (g_cause || cause < 0 || cause >= kEventCauses) {
    QApplication::beep();
    return;
  }
  (new TCauseForm(cause, owner))->show();
}

// Deletes at once, without closeEvent and without storing; the destructor clears g_cause. With no
// form open, deleting null does nothing.
void CloseCauseForm() { delete g_cause; }
