/*
 * Shows the tariff calculator as a window beside or near a chart and keeps its edits, the chosen
 * period and the costs in step. The chart is reached through the callbacks in chart_, which report
 * failure once the chart has gone, so the window holds no bare pointer to it. Loading a file,
 * clicking the chart and pressing the button end in Calculate(), which reads the edits, has
 * JobOfControls() gather a bill or chart samples, and shows the costs. A search for the cheapest
 * tariff runs one file per timer tick and borrows the same fields to show each result.
 * TariffWindow allows one such window at a time.
 */
#include "pages/charts/tariff_ui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/system/appstate.h"
#include "base/text/datetime.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"
#include "pages/charts/trend_ui.h"

// A QPointer goes null by itself when the window is destroyed, so nothing has to reset it before
// the next window may open.
QPointer<TTariff> TariffWindow;

namespace {

// Chart clicks set the period only from the first of these days up to, but not including, the
// second. GraphCursorTime() gives 0 for an empty chart, which falls below the range and leaves the
// pickers alone.
constexpr double kFirstClickDay = 36526.0;        // 1 January 2000
constexpr double kLastClickDay = 73050.99999999;  // 31 December 2099 23:59:59
constexpr int kSearchStepMs = 300;                // each tariff of a search stays in view this long
const QColor kFuchsia(255, 0, 255);

std::string Text(const QLineEdit* e) { return S(e->text()); }
std::string Text(const QComboBox* c) { return S(c->currentText()); }
void SetText(QLineEdit* e, const std::string& s) { e->setText(Q(s)); }

// An exact match selects the list entry. Any other text goes into the edit part as it stands, so a
// tariff file's odd time such as 00:10 is still shown; a combo that is not editable keeps its old
// selection.
void SetCombo(QComboBox* c, const std::string& s) {
  const int i = c->findText(Q(s));
  if (i >= 0) c->setCurrentIndex(i);
  else if (c->isEditable()) c->setEditText(Q(s));
}

// The bands' and the costs' fields keep their width as the window grows.
QLineEdit* FixedEdit(QWidget* parent, const char* name, int width = 70) {
  QLineEdit* e = MakeEdit(parent, name);
  e->setFixedWidth(width);
  return e;
}

// A result: red text on the window colour, not typable.
void ShowAsResult(QLineEdit* e) {
  e->setReadOnly(true);
  QPalette p = e->palette();
  p.setColor(QPalette::Base, e->parentWidget()->palette().color(QPalette::Window));
  p.setColor(QPalette::Text, Qt::red);
  e->setPalette(p);
}

// Typable on fuchsia (the bill's units, the months).
void ShowAsBillInput(QWidget* w) {
  // The months are a spin box, for which the cast gives null, so only their colours change here.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(false);
  QPalette p = w->palette();
  p.setColor(QPalette::Base, kFuchsia);
  p.setColor(QPalette::Text, w->parentWidget()->palette().color(QPalette::WindowText));
  w->setPalette(p);
}

QComboBox* MakeHalfHours(QWidget* parent, const char* name) {
  QComboBox* c = MakeCombo(parent, name);
  FillHalfHourCombo(c);
  return c;
}

// UTC has no daylight saving, so each wall clock time of the chart exists exactly once and comes
// back unchanged from the pickers.
QDateTime ToQDateTime(double t) {
  const DateTimeParts p = DecodeDateTime(t);
  return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second), Qt::UTC);
}

// Only whole seconds survive the pickers: a record at 10:00:05.7 comes back as 10:00:05.
double FromQDateTime(const QDateTime& q) {
  const QDate d = q.date();
  const QTime t = q.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

}  // namespace

// The order matters. The groups create the controls that the styling and SetSettings() write to;
// signals are connected after the defaults are in, so filling them in triggers no handler; and
// ShowStart() comes last because it loads a file and calculates, which needs everything before it.
TTariff::TTariff(QWidget* owner, TariffChartSource chart) : QDialog(owner), chart_(std::move(chart)), owner_(owner) {
  setObjectName("Tariff");
  setWindowTitle("Tariff");
  setModal(false);
  GadgetFont face;
  face.bold = true;
  setFont(GadgetQFont(face));

  QHBoxLayout* top = BuildFileRow();
  BuildBandsGroup();
  BuildCostsGroup();
  BuildPeriodGroup();
  BuildPlotsGroup();
  auto* grid = new QGridLayout(this);
  grid->addLayout(top, 0, 0, 1, 2);
  grid->addWidget(Bands, 1, 0);
  grid->addWidget(Costs, 1, 1, 2, 1);
  grid->addWidget(Period, 2, 0);
  grid->addWidget(Plots, 3, 0, 1, 2);

  for (QLineEdit* e : {TotalNightUnits, TotalNightCost, TotalOffPeakUnits, TotalOffPeakCost, TotalDayUnits,
                       TotalDayCost, cPrimary, cStanding, cCarbonLevy, cVAT, GrandTotalUnits, GrandTotalCost})
    ShowAsResult(e);
  SetSettings(TariffSettings{});

  StartTimers();
  Connect();
  ShowStart();
}

// The tariff file and its buttons
QHBoxLayout* TTariff::BuildFileRow() {
  auto* top = new QHBoxLayout;
  TariffFile = MakeCombo(this, "TariffFile");
  TariffFile->setEditable(true);
  TariffFile->setMinimumWidth(220);
  Browse = MakeButton(this, "Browse", "Browse");
  Load = MakeButton(this, "Load", "Load");
  Save = MakeButton(this, "Save", "Save Tariff");
  Export = MakeButton(this, "Export", "Export Cost");
  top->addWidget(TariffFile, 1);
  // Enter presses the button that has the focus, as in any dialog.
  for (QPushButton* b : {Browse, Load, Save, Export}) {
    b->setAutoDefault(true);
    top->addWidget(b);
  }
  return top;
}

// The tariff bands and charges
void TTariff::BuildBandsGroup() {
  Bands = MakeGroup(this, "Bands", "Tariff Bands");
  auto* bg = new QGridLayout(Bands);
  NightStart = MakeHalfHours(Bands, "NightStart");
  NightEnd = MakeHalfHours(Bands, "NightEnd");
  OffPeakStart = MakeHalfHours(Bands, "OffPeakStart");
  OffPeakEnd = MakeHalfHours(Bands, "OffPeakEnd");
  NightCost = FixedEdit(Bands, "NightCost");
  OffPeakCost = FixedEdit(Bands, "OffPeakCost");
  DayCost = FixedEdit(Bands, "DayCost");
  Weekends = MakeCheck(Bands, "Weekends", "Weekends");
  Primary = FixedEdit(Bands, "Primary");
  NumPrimary = FixedEdit(Bands, "NumPrimary");
  Standing = FixedEdit(Bands, "Standing");
  CarbonLevy = FixedEdit(Bands, "CarbonLevy");
  VAT = FixedEdit(Bands, "VAT");
  Units = FixedEdit(Bands, "Units");
  LCarbonLevy = MakeLabel(Bands, "Carbon Levy/Unit");
  bg->addWidget(MakeLabel(Bands, "Start"), 0, 1);
  bg->addWidget(MakeLabel(Bands, "End"), 0, 2);
  bg->addWidget(MakeLabel(Bands, "Rate"), 0, 3);
  bg->addWidget(MakeLabel(Bands, "Night"), 1, 0);
  bg->addWidget(NightStart, 1, 1);
  bg->addWidget(NightEnd, 1, 2);
  bg->addWidget(NightCost, 1, 3);
  bg->addWidget(MakeLabel(Bands, "Off Peak"), 2, 0);
  bg->addWidget(OffPeakStart, 2, 1);
  bg->addWidget(OffPeakEnd, 2, 2);
  bg->addWidget(OffPeakCost, 2, 3);
  bg->addWidget(Weekends, 3, 1, 1, 2);
  bg->addWidget(MakeLabel(Bands, "Rest of day tariff"), 4, 0, 1, 3);
  bg->addWidget(DayCost, 4, 3);
  bg->addWidget(MakeLabel(Bands, "Primary Unit Rate"), 5, 0, 1, 3);
  bg->addWidget(Primary, 5, 3);
  bg->addWidget(MakeLabel(Bands, "Primary Units/Month"), 6, 0, 1, 3);
  bg->addWidget(NumPrimary, 6, 3);
  bg->addWidget(MakeLabel(Bands, "Stand Chg/Month"), 7, 0, 1, 3);
  bg->addWidget(Standing, 7, 3);
  bg->addWidget(LCarbonLevy, 8, 0, 1, 3);
  bg->addWidget(CarbonLevy, 8, 3);
  bg->addWidget(MakeLabel(Bands, " VAT %"), 9, 0, 1, 3);
  bg->addWidget(VAT, 9, 3);
  bg->addWidget(MakeLabel(Bands, "   Units"), 10, 0, 1, 3);
  bg->addWidget(Units, 10, 3);
}

// The costs of the period, and the bill
void TTariff::BuildCostsGroup() {
  Costs = MakeGroup(this, "Costs", "Cost Calculation");
  auto* cg = new QGridLayout(Costs);
  TotalNightUnits = FixedEdit(Costs, "TotalNightUnits", 90);
  TotalNightCost = FixedEdit(Costs, "TotalNightCost", 80);
  TotalOffPeakUnits = FixedEdit(Costs, "TotalOffPeakUnits", 90);
  TotalOffPeakCost = FixedEdit(Costs, "TotalOffPeakCost", 80);
  TotalDayUnits = FixedEdit(Costs, "TotalDayUnits", 90);
  TotalDayCost = FixedEdit(Costs, "TotalDayCost", 80);
  cPrimary = FixedEdit(Costs, "cPrimary", 80);
  cStanding = FixedEdit(Costs, "cStanding", 80);
  cCarbonLevy = FixedEdit(Costs, "cCarbonLevy", 80);
  cVAT = FixedEdit(Costs, "cVAT", 80);
  GrandTotalUnits = FixedEdit(Costs, "GrandTotalUnits", 90);
  GrandTotalCost = FixedEdit(Costs, "GrandTotalCost", 80);
  LUnits = MakeLabel(Costs, "kW/h");
  LGrandTotalUnits = MakeLabel(Costs, "Total Units");
  FromBill = MakeCheck(Costs, "FromBill", "From a bill");
  Months = MakeSpin(Costs, "Months", 1, 12);
  Months->setValue(3);
  CalcButton = MakeButton(Costs, "CalcButton", "Calculate");
  Cheapest = MakeButton(Costs, "Cheapest", "Find Cheapest");
  Close = MakeButton(Costs, "Close", "Close");
  for (QPushButton* b : {CalcButton, Cheapest, Close}) b->setAutoDefault(true);
  cg->addWidget(LUnits, 0, 1);
  cg->addWidget(MakeLabel(Costs, "Cost"), 0, 2);
  cg->addWidget(MakeLabel(Costs, "Night"), 1, 0);
  cg->addWidget(TotalNightUnits, 1, 1);
  cg->addWidget(TotalNightCost, 1, 2);
  cg->addWidget(MakeLabel(Costs, "Off Peak"), 2, 0);
  cg->addWidget(TotalOffPeakUnits, 2, 1);
  cg->addWidget(TotalOffPeakCost, 2, 2);
  cg->addWidget(MakeLabel(Costs, "Day"), 3, 0);
  cg->addWidget(TotalDayUnits, 3, 1);
  cg->addWidget(TotalDayCost, 3, 2);
  cg->addWidget(MakeLabel(Costs, "Primary Chg."), 4, 0, 1, 2);
  cg->addWidget(cPrimary, 4, 2);
  cg->addWidget(MakeLabel(Costs, "Stand. Chg."), 5, 0, 1, 2);
  cg->addWidget(cStanding, 5, 2);
  cg->addWidget(MakeLabel(Costs, "Carbon Levy"), 6, 0, 1, 2);
  cg->addWidget(cCarbonLevy, 6, 2);
  cg->addWidget(MakeLabel(Costs, "VAT"), 7, 0, 1, 2);
  cg->addWidget(cVAT, 7, 2);
  cg->addWidget(LGrandTotalUnits, 8, 0);
  cg->addWidget(GrandTotalUnits, 8, 1);
  cg->addWidget(MakeLabel(Costs, "Total Cost"), 9, 0, 1, 2);
  cg->addWidget(GrandTotalCost, 9, 2);
  cg->addWidget(FromBill, 10, 0, 1, 2);
  cg->addWidget(Months, 10, 2);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {CalcButton, Cheapest, Close}) buttons->addWidget(b);
  cg->addLayout(buttons, 11, 0, 1, 3);
  cg->setRowStretch(12, 1);
}

// The period's start and end
void TTariff::BuildPeriodGroup() {
  Period = MakeGroup(this, "Period", "Period Selection");
  auto* pg = new QGridLayout(Period);
  Start = MakeNamed<QDateTimeEdit>(Period, "Start");
  End = MakeNamed<QDateTimeEdit>(Period, "End");
  for (QDateTimeEdit* d : {Start, End}) {
    // Must agree with the UTC times that ToQDateTime() makes; a local time spec could shift them
    // by the zone's offset.
    d->setTimeSpec(Qt::UTC);
    d->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
    d->setCalendarPopup(true);
  }
  StartRadio = MakeRadio(Period, "StartRadio", "Set Start Time");
  // A radio button that is exclusive cannot be unticked by clicking it. This one stands alone as a
  // switch: ticked, the next chart click sets the start; unticked, the end.
  StartRadio->setAutoExclusive(false);
  StartRadio->setChecked(true);
  LStartClick = MakeLabel(Period, "");
  LStartClick->setObjectName("LStartClick");
  pg->addWidget(MakeLabel(Period, "Start"), 0, 0);
  pg->addWidget(Start, 0, 1);
  pg->addWidget(MakeLabel(Period, "End"), 1, 0);
  pg->addWidget(End, 1, 1);
  pg->addWidget(StartRadio, 2, 0, 1, 2);
  pg->addWidget(LStartClick, 3, 0, 1, 2);
}

// The channels of the chart that count
void TTariff::BuildPlotsGroup() {
  Plots = MakeGroup(this, "Plots", "Plots to Include In Calculation");
  auto* plots = new QHBoxLayout(Plots);
  for (int i = 0; i < kLogChannels; ++i) {
    const std::string n = std::to_string(i + 1);
    P[i] = MakeCheck(Plots, ("P" + n).c_str(), n.c_str());
    plots->addWidget(P[i]);
  }
}

void TTariff::StartTimers() {
  searchTimer_ = new QTimer(this);
  // Single shot: SearchStep() starts it again after each file, so a file that takes longer than
  // the interval cannot pile up further steps.
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchStepMs);
  connect(searchTimer_, &QTimer::timeout, this, &TTariff::SearchStep);
  // The chart's owner may go at any time (an instrument deleted).
  ownerCheck_ = new QTimer(this);
  ownerCheck_->setInterval(200);
  // The view callback returns false once its chart is gone, and that closes the window within
  // about 200 ms. A source without a view callback never closes it.
  connect(ownerCheck_, &QTimer::timeout, this, [this] {
    TariffChartView v;
    if (chart_.view && !chart_.view(v)) close();
  });
  ownerCheck_->start();
}

void TTariff::Connect() {
  connect(Browse, &QPushButton::clicked, this, &TTariff::BrowseClick);
  connect(Load, &QPushButton::clicked, this, &TTariff::LoadClick);
  connect(Save, &QPushButton::clicked, this, &TTariff::SaveClick);
  connect(Export, &QPushButton::clicked, this, &TTariff::ExportClick);
  connect(CalcButton, &QPushButton::clicked, this, [this] { Calculate(); });
  connect(Cheapest, &QPushButton::clicked, this, &TTariff::CheapestClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::close);
  // clicked comes from the user only. Code that calls setChecked() gets no signal and has to call
  // the handler itself, as BrowseClick() and ChartClicked() do.
  connect(FromBill, &QCheckBox::clicked, this, &TTariff::FromBillClick);
  connect(StartRadio, &QRadioButton::clicked, this, &TTariff::StartRadioClick);
  connect(Units, &QLineEdit::textChanged, this, &TTariff::UnitsChange);
  connect(TariffFile, &QComboBox::editTextChanged, this,
          [this](const QString& text) { Load->setEnabled(!text.isEmpty()); });
  // activated is not sent when code changes the text, so the names a search writes into the box do
  // not load a file through this path.
  connect(TariffFile, &QComboBox::activated, this, [this] {
    Load->setEnabled(!TariffFile->currentText().isEmpty());
    LoadClick();
  });
}

// The chart's period and channels, and the first tariff file
void TTariff::ShowStart() {
  // The pickers start on the last day; the chart's period replaces it.
  SetStartTime(CurrentTime - 1.0);
  SetEndTime(CurrentTime);
  ListFiles(TARIFF_FOLDER, ".trf", "", TariffFile);
  Load->setEnabled(!TariffFile->currentText().isEmpty());
  PeriodFromChart();
  TariffChartView v;
  // The result is not tested: without a chart v keeps its defaults, and the boxes follow those.
  if (chart_.view) chart_.view(v);
  for (int i = 0; i < kLogChannels; ++i) {
    // A channel hidden on the chart gets a box that is both hidden and unticked, so it cannot
    // count unseen.
    P[i]->setVisible(v.visible[i]);
    P[i]->setChecked(v.visible[i]);
    QPalette p = P[i]->palette();
    p.setColor(QPalette::WindowText, WinColour(v.colour[i]));
    P[i]->setPalette(p);
  }
  // No reload here, as LoadClick() follows at once and would otherwise run twice.
  ApplyBillMode(false);
  LoadClick();
  StyleDialog(this);
}

TTariff::~TTariff() {
  // Controls going with the window must not call back into it.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  searchTimer_->stop();
  // Lets the instrument forget this window, so its pointer does not outlive the form.
  if (unbind) unbind();
}

// Gathers the texts as typed, without checks, so saving and exporting use what is on the form even
// if it was never saved or calculated.
TariffSettings TTariff::Settings() const {
  TariffSettings s;
  s.Units = Text(Units);
  s.DayCost = Text(DayCost);
  s.NightStart = Text(NightStart);
  s.NightEnd = Text(NightEnd);
  s.NightCost = Text(NightCost);
  s.OffPeakStart = Text(OffPeakStart);
  s.OffPeakEnd = Text(OffPeakEnd);
  s.OffPeakCost = Text(OffPeakCost);
  s.OffPeakWeekends = Weekends->isChecked();
  s.Primary = Text(Primary);
  s.NumPrimary = Text(NumPrimary);
  s.Standing = Text(Standing);
  s.CarbonLevy = Text(CarbonLevy);
  s.VAT = Text(VAT);
  return s;
}

void TTariff::SetSettings(const TariffSettings& s) {
  SetText(Units, s.Units);
  SetText(DayCost, s.DayCost);
  SetCombo(NightStart, s.NightStart);
  SetCombo(NightEnd, s.NightEnd);
  SetText(NightCost, s.NightCost);
  SetCombo(OffPeakStart, s.OffPeakStart);
  SetCombo(OffPeakEnd, s.OffPeakEnd);
  SetText(OffPeakCost, s.OffPeakCost);
  Weekends->setChecked(s.OffPeakWeekends);
  SetText(Primary, s.Primary);
  SetText(NumPrimary, s.NumPrimary);
  SetText(Standing, s.Standing);
  SetText(CarbonLevy, s.CarbonLevy);
  SetText(VAT, s.VAT);
  // Called directly because textChanged is not sent when the unit stays the same, and is not yet
  // connected when the constructor fills in the defaults.
  UnitsChange();
}

// Loading a name that does not exist puts the default tariff on the form, since LoadTariffFile()
// returns defaults for a missing file. Saving with an empty name goes straight to the message
// without trying to write.
void TTariff::LoadSave(Direction direction) {
  const std::string file = Text(TariffFile);
  if (direction == Direction::Load) {
    SetSettings(LoadTariffFile(file));
  } else if (file.empty() || !SaveTariffFile(file, Settings(), CurrentTime)) {
    LogAndShowMessage("Tariff not saved\n" + file, kMbStyleOk);
  }
}

double TTariff::StartTime() const { return FromQDateTime(Start->dateTime()); }
double TTariff::EndTime() const { return FromQDateTime(End->dateTime()); }
void TTariff::SetStartTime(double t) { Start->setDateTime(ToQDateTime(t)); }
void TTariff::SetEndTime(double t) { End->setDateTime(ToQDateTime(t)); }

void TTariff::PeriodFromChart() {
  TariffChartView v;
  // With no chart or no records the pickers keep the period they have, which at the start is the
  // last day.
  if (!chart_.view || !chart_.view(v) || v.empty) return;
  SetStartTime(v.first);
  SetEndTime(v.last);
}

// Takes a snapshot of what is to be priced. In bill mode the units come from the three edits and
// the chart is not asked. In chart mode a missing chart leaves the samples empty, which
// ChartTariffUsage() turns into zero units over the period.
TariffJob TTariff::JobOfControls() {
  TariffJob job;
  job.bill = FromBill->isChecked();
  job.months = Months->value();
  job.start = StartTime();
  job.end = EndTime();
  if (job.bill) {
    QLineEdit* units[3] = {TotalNightUnits, TotalOffPeakUnits, TotalDayUnits};
    // The upper limit is close to the largest double, so in effect only negative numbers are out
    // of range.
    for (int i = 0; i < 3; ++i) job.billUnits[i] = ValidateNumberEdit(units[i], 0, 1.7e308, true);
    return job;
  }
  TariffChartView v;
  if (!chart_.view || !chart_.view(v) || !chart_.samples) return job;
  bool include[kLogChannels];
  // The visibility is read afresh from the chart, so a channel hidden since the window opened
  // stops counting even though its box is still ticked.
  for (int i = 0; i < kLogChannels; ++i) include[i] = v.visible[i] && P[i]->isChecked();
  job.samples = chart_.samples(job.start, job.end, v.scale, include);
  return job;
}

void TTariff::ShowResult(const TariffResult& r) {
  // In bill mode these three fields are the user's input; writing them back would round what was
  // typed to two decimals.
  if (!FromBill->isChecked()) {
    SetText(TotalNightUnits, TariffMoney(r.usage.units[tbNight]));
    SetText(TotalOffPeakUnits, TariffMoney(r.usage.units[tbOffPeak]));
    SetText(TotalDayUnits, TariffMoney(r.usage.units[tbDay]));
  }
  SetText(TotalNightCost, TariffMoney(r.costs.band[tbNight]));
  SetText(TotalOffPeakCost, TariffMoney(r.costs.band[tbOffPeak]));
  SetText(TotalDayCost, TariffMoney(r.costs.band[tbDay]));
  SetText(cPrimary, TariffMoney(r.costs.primary));
  SetText(cStanding, TariffMoney(r.costs.standing));
  SetText(cCarbonLevy, TariffMoney(r.costs.levy));
  SetText(cVAT, TariffMoney(r.costs.vat));
  SetText(GrandTotalUnits, TariffMoney(r.costs.totalUnits));
  SetText(GrandTotalCost, TariffMoney(r.costs.total));
}

// Prices the form as it stands, not the file, so unsaved edits count. The rates go through the
// checked edits, the usage comes from the job, CostTariff() combines the two, and the report is
// returned as well as the fields being filled.
std::string TTariff::Calculate() {
  TariffResult r;
  r.rates.night = ValidateNumberEdit(NightCost, 0, 1000, true);
  r.rates.offPeak = ValidateNumberEdit(OffPeakCost, 0, 1000, true);
  r.rates.day = ValidateNumberEdit(DayCost, 0, 1000, true);
  r.rates.standing = ValidateNumberEdit(Standing, 0, 1000, true);
  r.rates.primary = ValidateNumberEdit(Primary, 0, 1000, true);
  r.rates.levy = ValidateNumberEdit(CarbonLevy, 0, 1000, true);
  r.rates.vat = ValidateNumberEdit(VAT, 0, 50, true);
  // With a primary rate of zero the number of units stays 0 and its edit is not checked.
  if (r.rates.primary != 0) r.rates.numPrimary = ValidateIntEdit(NumPrimary, 0, 1000000);
  const TariffJob job = JobOfControls();
  // A bill already has its units split by band, so the band times are needed only to sort chart
  // samples.
  r.usage = job.bill ? BillTariffUsage(job.months, job.billUnits)
                     : ChartTariffUsage(job.samples, TariffBandsOf(Settings()), job.start, job.end);
  r.costs = CostTariff(r.usage, r.rates);
  r.report = TariffReport(Text(TariffFile), r.usage, r.rates, r.costs);
  ShowResult(r);
  return r.report;
}

// Clicks set the start and the end in turn. From a ticked radio button, the first click sets the
// start and unticks it, the second sets the end and ticks it again. The switch flips even when the
// time is out of range and the pickers stay as they are. An end placed before the start does no
// harm to the sum, as ChartTariffUsage() swaps the two.
void TTariff::ChartClicked(double cursorTime) {
  const bool start = StartRadio->isChecked();
  StartRadio->setChecked(!start);
  if (cursorTime >= kFirstClickDay && cursorTime < kLastClickDay) {
    if (start) SetStartTime(cursorTime);
    else SetEndTime(cursorTime);
  }
  // setChecked() sends no clicked signal, so the hint under the radio button is refreshed by hand.
  StartRadioClick();
  Calculate();
}

// Recalculates straight after loading, so the costs shown belong to the tariff now in the edits.
void TTariff::LoadClick() {
  LoadSave(Direction::Load);
  Calculate();
}

void TTariff::SaveClick() { LoadSave(Direction::Save); }

void TTariff::BrowseClick() {
  const std::string current = Text(TariffFile);
  const std::string chosen = BrowseForFile(this, TARIFF_FOLDER, current, "Tariff Files (*.trf)|*.TRF", "TRF");
  // Cancelling, or choosing the file already named, leaves the edits untouched, unsaved changes
  // included. The chosen path is compared with the absolute form of the current one, because the
  // box may hold a relative name.
  if (chosen.empty() || chosen == AbsolutePath(current)) return;
  TariffFile->setEditText(Q(NormalisePath(chosen)));
  if (FromBill->isChecked()) {
    // Choosing a file leaves bill mode. ApplyBillMode(true) then loads the file itself, so each
    // branch loads exactly once.
    FromBill->setChecked(false);
    ApplyBillMode(true);
  } else {
    LoadClick();
  }
}

void TTariff::ExportClick() {
  std::string failure;
  if (!ExportTariffScript(Text(TariffFile), Settings(), failure)) ShowMessageBox(failure, kMbStyleOk);
}

void TTariff::CheapestClick() {
  // A non-null search_ marks a search in progress; it is reset only when the last step is done.
  if (search_) return;
  // The job is taken once, so every tariff of the folder is priced on the same usage, whatever is
  // edited while the search runs.
  search_ = std::make_unique<CheapestTariffSearch>(Text(TariffFile), JobOfControls());
  for (QWidget* w : {static_cast<QWidget*>(Cheapest), static_cast<QWidget*>(Load), static_cast<QWidget*>(Browse),
                     static_cast<QWidget*>(CalcButton)})
    w->setEnabled(false);
  // The first file is priced at once; the timer paces only the later ones.
  SearchStep();
}

// Runs one step of the search. With three files, three calls each price a file, show it and start
// the timer; the fourth gets false from Step(), restores the buttons, loads the cheapest tariff
// and opens the report.
void TTariff::SearchStep() {
  if (!search_) return;
  if (search_->Step()) {
    // The window may have been closed while the step ran; not starting the timer ends the search
    // here.
    if (!isVisible()) return;
    // Each tariff in view while the next waits.
    TariffFile->setEditText(Q(search_->Current()));
    SetSettings(LoadTariffFile(search_->Current()));
    // These are the search's own figures; calling Calculate() instead would read the controls and
    // gather the samples again for each file.
    ShowResult(search_->LastResult());
    searchTimer_->start();
    return;
  }
  // Moving the search into a local clears search_ before the load and the message box below, which
  // may let events run, so a step or a new search started then does not meet the finished one.
  const std::unique_ptr<CheapestTariffSearch> done = std::move(search_);
  for (QWidget* w : {static_cast<QWidget*>(Cheapest), static_cast<QWidget*>(Browse), static_cast<QWidget*>(CalcButton)})
    w->setEnabled(true);
  // The name must be in the box first, as LoadClick() reads it from there. When no tariff
  // qualifies, the last one priced stays in view.
  if (!done->BestFile().empty()) TariffFile->setEditText(Q(done->BestFile()));
  Load->setEnabled(!TariffFile->currentText().isEmpty());
  if (!done->BestFile().empty()) LoadClick();
  if (done->ReportWritten()) OpenWithShell(done->ReportPath());
  else ShowMessageBox("Unable to write " + done->ReportPath(), kMbStyleOk);
}

void TTariff::FromBillClick() { ApplyBillMode(true); }

// Switches the form between a bill and the chart. reload matters only on the way back to the
// chart: loading the file recalculates, which replaces the units typed from the bill with those of
// the samples.
void TTariff::ApplyBillMode(bool reload) {
  const bool bill = FromBill->isChecked();
  Period->setVisible(!bill);
  Plots->setVisible(!bill);
  // The band times only sort samples by time of day, so they have no effect on a bill.
  for (QComboBox* c : {NightStart, NightEnd, OffPeakStart, OffPeakEnd}) c->setEnabled(!bill);
  Months->setEnabled(bill);
  for (QLineEdit* e : {TotalNightUnits, TotalOffPeakUnits, TotalDayUnits}) {
    if (bill) ShowAsBillInput(e);
    else ShowAsResult(e);
  }
  if (bill) {
    ShowAsBillInput(Months);
  } else {
    // Takes the group's colours again, which removes the fuchsia of bill mode.
    Months->setPalette(Costs->palette());
  }
  StartRadioClick();
  if (!bill && reload) LoadClick();
}

void TTariff::StartRadioClick() {
  if (FromBill->isChecked()) LStartClick->clear();
  else
    LStartClick->setText(StartRadio->isChecked() ? "Click on chart to set START time"
                                                 : "Click on chart to set  END  time");
}

// An empty unit reads as "Unit", giving "Carbon Levy/Unit" and "Total Unit"; "kWh" gives "Carbon
// Levy/kWh" and "Total kWh".
void TTariff::UnitsChange() {
  const QString unit = Units->text().isEmpty() ? QStringLiteral("Unit") : Units->text();
  LCarbonLevy->setText("Carbon Levy/" + unit);
  LUnits->setText(unit);
  LGrandTotalUnits->setText("Total " + unit);
}

void TTariff::closeEvent(QCloseEvent* event) {
  // A search step may be on the stack (a load lets events run): the
  // search goes with the window.
  searchTimer_->stop();
  // Undoes the dimming by OpenTariffOnChart(), with the same exception for the home window, which
  // is not dimmed there.
  if (owner_ && owner_ != DialogHomeWindow()) owner_->setWindowOpacity(1.0);
  QDialog::closeEvent(event);
}

namespace {

// Tells the user and returns true when a window exists, so callers only have to give up. A closed
// window still counts until Qt has deleted it, which happens back in the event loop.
bool OneAlready() {
  if (!TariffWindow) return false;
  ShowMessageBox("Cannot have more than one\nTariff form open", kMbStyleOk);
  return true;
}

// beside: the window must leave the chart free for the clicks that set
// its period.
void ShowTariff(TTariff* form, QWidget* near, bool beside) {
  form->setAttribute(Qt::WA_DeleteOnClose);
  TariffWindow = form;
  if (beside) PlaceDialogBeside(form, near);
  else PlaceDialogNear(form, near, 10);
  form->show();
}

}  // namespace

// Opens the window for an instrument's chart; null when the instrument is no longer live or a
// window is already open. The callbacks hold a GadgetRef and validate it on each call, because the
// instrument may be deleted while the window is open.
TTariff* OpenTariff(Gadget& gadget) {
  Gadget* live = LiveGadget(&gadget);
  if (!live || OneAlready()) return nullptr;
  const GadgetRef ref(live);
  TariffChartSource source;
  source.view = [ref](TariffChartView& v) {
    const Gadget* g = ValidateGadget(ref);
    if (!g) return false;
    const ChartView& c = g->view.chart;
    for (int i = 0; i < kLogChannels; ++i) {
      v.colour[i] = c.channels[i].colour;
      v.visible[i] = c.channels[i].visible;
    }
    const ChartChannelView& one = c.channels[0];
    v.scale = {double(one.digitalFrom), double(one.digitalTo), one.valueFrom, one.valueTo};
    v.empty = c.records.empty();
    if (!v.empty) {
      v.first = c.records.front().time;
      v.last = c.records.back().time;
    }
    return true;
  };
  // What the chart shows is priced, as on the logger's chart.
  source.samples = [ref](double, double, const TariffScale& scale, const bool include[kLogChannels]) {
    const Gadget* g = ValidateGadget(ref);
    return g ? TariffSamplesOf(g->view.chart.records, scale, include) : std::vector<TariffSample>();
  };
  auto* form = new TTariff(DialogHomeWindow(), std::move(source));
  // This link lets the mouse hook tell which instrument's clicks belong to the window.
  live->tariffWindow = form;
  // Clears the link only if it still points to this form, so a later window's link is left alone.
  form->unbind = [ref, form] {
    if (Gadget* g = ValidateGadget(ref))
      if (g->tariffWindow == form) g->tariffWindow = nullptr;
  };
  ShowTariff(form, GadgetControl(live), true);
  return form;
}

// The same window for a trend chart control. The QPointer goes null when the chart is destroyed;
// the view callback then returns false and the window closes.
TTariff* OpenTariffOnChart(QWidget* owner, TrendChart* chart) {
  if (OneAlready()) return nullptr;
  QPointer<TrendChart> held(chart);
  TariffChartSource source;
  source.view = [held](TariffChartView& v) {
    if (!held) return false;
    for (int i = 0; i < kLogChannels; ++i) {
      v.colour[i] = held->look.channels[i].colour;
      v.visible[i] = held->look.channels[i].visible;
    }
    // The look gives only the value range of channel 1, so the digital range is fixed at 0 to 1000
    // here, whereas an instrument supplies its own.
    v.scale = {0, 1000, held->look.channels[0].from, held->look.channels[0].to};
    v.empty = held->records.empty();
    if (!v.empty) {
      v.first = held->records.front().time;
      v.last = held->records.back().time;
    }
    return true;
  };
  source.samples = [held](double, double, const TariffScale& scale, const bool include[kLogChannels]) {
    return held ? TariffSamplesOf(held->records, scale, include) : std::vector<TariffSample>();
  };
  auto* form = new TTariff(owner, std::move(source));
  if (owner && owner != DialogHomeWindow()) owner->setWindowOpacity(210 / 255.0);
  ShowTariff(form, chart, false);
  return form;
}

// Turns a pixel column into a record's time, counting one record per pixel back from the newest at
// the plot's right edge. With 500 records, a right edge at 400.6 and x = 380, back is 20 and the
// index 479. A click right of the plot gives the newest record, one left of the oldest gives the
// oldest.
double GraphCursorTime(const Gadget& g, int x) {
  const ChartView& c = g.view.chart;
  if (c.records.empty()) return 0;
  // What the chart's layout depends on, as the Graph's control paints it.
  TrendLook look;
  look.caption = g.view.caption;
  look.font = GadgetQFont(g.font);
  look.bevelWidth = c.bevelWidth;
  look.showCaption = g.view.options & coCaption;
  look.date = g.view.options & coDate;
  look.time = g.view.options & coTime;
  look.rightScale = g.view.options & coRightScale;
  look.zoom = c.zoom;
  for (int i = 0; i < kLogChannels; ++i) {
    look.channels[i].visible = c.channels[i].visible;
    look.channels[i].from = c.channels[i].valueFrom;
    look.channels[i].to = c.channels[i].valueTo;
  }
  // The look has to match what is painted: a caption, scale or font that differs would move the
  // right edge and so pick a neighbouring record.
  const QRectF plot = TrendPlotArea(QRectF(0, 0, g.view.width, g.view.height), look);
  const long count = long(c.records.size());
  const long back = long(std::floor(plot.right())) - x;
  const long index = std::clamp(count - 1 - back, 0L, count - 1);
  return c.records[size_t(index)].time;
}

// Hooks the window into the instruments' menu and mouse handling. A click counts only if the
// clicked instrument's own window is the one open, so clicks on other graphs do not change the
// period.
void InstallTariffWindow() {
  GadgetWindows().tariff = [](Gadget& g) { OpenTariff(g); };
  GadgetMouse().chartClicked = [](const Gadget& g, int x, int) {
    if (TariffWindow && g.tariffWindow == TariffWindow.data()) TariffWindow->ChartClicked(GraphCursorTime(g, x));
  };
}
