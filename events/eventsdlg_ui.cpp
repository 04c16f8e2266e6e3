/*
 * Runs the editor window for local events and the small form that sets an event's on and off
 * timers. Choosing an event loads it into the shared edit copy returned by Scratch() and fills the
 * controls from it; a half-second tick then writes most controls back, evaluates the copy and
 * redraws the lamps, values and countdown. Effect kinds and timers enter the copy through their
 * own handlers. Applying commits the copy to the event table. Changing event or closing first
 * passes through the save question, while deleting acts without it.
 */
#include "events/eventsdlg_ui.h"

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
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "base/text/datetime.h"
#include "base/system/logs.h"
#include "base/text/numbers.h"
#include "base/widgets/formkit_ui.h"
#include "base/widgets/picklists_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"

namespace {

// Set by the constructor and cleared by the destructor, so Open() gives null whenever no editor
// exists.
TEventsDlg* g_open = nullptr;
const QDate kEpoch(1899, 12, 30);

// Black stands for unlit, so the colour passed in shows only while lit is true.
void SetLamp(QLabel* lamp, bool lit, const char* colour) {
  lamp->setStyleSheet(QString("background:%1; color:white; padding:2px;").arg(lit ? colour : "black"));
}

QLabel* Lamp(const char* text) {
  QLabel* l = MakeLabel(nullptr, text);
  l->setMinimumWidth(14);
  l->setAlignment(Qt::AlignCenter);
  // The colour has no effect here, since the lamp starts unlit; later SetLamp calls bring their
  // own.
  SetLamp(l, false, "red");
  return l;
}

}  // namespace

// The whole part counts days and the fraction is the time of day: 31 Dec 1899 at 06:00 gives 1 +
// 21600000 / 86400000 = 1.25.
double PickerTime(const QDateEdit* date, const QTimeEdit* time) {
  const double days = static_cast<double>(kEpoch.daysTo(date->date()));
  return days + time->time().msecsSinceStartOfDay() / 86400000.0;
}

// Undoes PickerTime: 2.75 splits into day 2, which is 1 Jan 1900, and 0.75 of a day, which is
// 18:00. Floor rather than truncation keeps the fraction positive for times before the epoch, so
// -0.25 is 18:00 on 29 Dec 1899.
void SetPickers(QDateEdit* date, QTimeEdit* time, double t) {
  const double whole = std::floor(t);
  date->setDate(kEpoch.addDays(static_cast<qint64>(whole)));
  time->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround((t - whole) * 86400000.0)) % 86400000));
}

// ---- timer form ----

TTimerForm::TTimerForm(QWidget* owner) : QDialog(owner) {
  setObjectName("TTimerForm");
  auto* lay = new QVBoxLayout(this);
  OnDate = MakeRadio(nullptr, "", "On Date");
  AtTime = MakeRadio(nullptr, "", "At Time");
  Period = MakeRadio(nullptr, "", "Periodical");
  Disable = MakeRadio(nullptr, "", "Disable Timer");
  for (QRadioButton* r : {OnDate, AtTime, Period, Disable}) {
    lay->addWidget(r);
    // CheckBoxClick uses Date and Time, which are created further down, so no button may be
    // toggled until both exist.
    connect(r, &QRadioButton::toggled, this, [this] { CheckBoxClick(); });
  }
  Date = MakeNamed<QDateEdit>(nullptr, "");
  Date->setCalendarPopup(true);
  Date->setDisplayFormat("dd/MM/yyyy");
  Time = MakeNamed<QTimeEdit>(nullptr, "");
  Time->setDisplayFormat("HH:mm:ss");
  lay->addWidget(Date);
  lay->addWidget(Time);
  auto* buttons = new QHBoxLayout;
  Ok = MakeDialogButton(nullptr, "", "OK");
  Reset = MakeDialogButton(nullptr, "", "Reset");
  buttons->addWidget(Ok);
  buttons->addWidget(Reset);
  lay->addLayout(buttons);
  // Both buttons end exec(), and the result code tells EditTimer which one it was. Reset changes
  // nothing here; EditTimer refills the pickers and opens the form again.
  connect(Ok, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(Reset, &QPushButton::clicked, this, [this] { done(kResultReset); });
  StyleDialog(this);
  // No button is checked yet and so no toggle has fired; this call sets the first enabled state.
  CheckBoxClick();
}

void TTimerForm::CheckBoxClick() {
  // With no kind chosen both pickers stay usable. Otherwise the date counts for On Date alone, and
  // the time for everything except Disable.
  const bool none = !OnDate->isChecked() && !AtTime->isChecked() && !Period->isChecked() && !Disable->isChecked();
  Date->setEnabled(OnDate->isChecked() || none);
  Time->setEnabled(!Disable->isChecked());
}

// ---- events editor ----

TEventsDlg* TEventsDlg::Open() { return g_open; }

TEventsDlg::TEventsDlg(QWidget* owner) : QDialog(owner, Qt::Window) {
  setObjectName("TEventsDlg");
  setWindowTitle("Events Dialogue");
  // An accepted close deletes the window, so the destructor does the final cleanup and
  // OpenEventsDialog keeps no pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  // Both marks are set before any control is built; the second is what makes OpenEventsDialog
  // refuse another editor.
  g_open = this;
  SetEventsDialogOpen(true);

  auto* top = new QVBoxLayout(this);
  auto* head = new QGridLayout;
  Event_ID = MakeCombo(nullptr, "Event_ID");
  Ename = MakeEdit(nullptr, "Ename");
  EventEnabled = MakeCheck(nullptr, "", "Enable");
  Log = MakeCheck(nullptr, "", "Log");
  EvLED = Lamp("Trigerred");
  ActiveLED = Lamp("Active");
  head->addWidget(Event_ID, 0, 0, 1, 2);
  head->addWidget(EvLED, 0, 2);
  head->addWidget(ActiveLED, 0, 3);
  head->addWidget(MakeLabel(nullptr, "Name"), 1, 0);
  head->addWidget(Ename, 1, 1);
  head->addWidget(EventEnabled, 1, 2);
  head->addWidget(Log, 1, 3);
  top->addLayout(head);

  QGroupBox* causes = MakeGroup(nullptr, "", "Causes");
  auto* grid = new QGridLayout(causes);
  for (int i = 0; i < kEventCauses; ++i) {
    LED[i] = Lamp("");
    T[i] = Lamp("");
    Cname[i] = MakeEdit(nullptr, "");
    Cname[i]->setReadOnly(true);
    V[i] = MakeEdit(nullptr, "");
    V[i]->setReadOnly(true);
    V[i]->setMaximumWidth(90);
    NEG[i] = MakeCheck(nullptr, "", "NEG");
    AND[i] = MakeCheck(nullptr, "", "AND");
    OR[i] = MakeCheck(nullptr, "", "OR");
    // Object names count from 1 while the arrays and OpenCauseForm count from 0.
    EditCause[i] = MakeDialogButton(nullptr, qPrintable(QString("EditCause%1").arg(i + 1)), "Edit/View");
    int col = 0;
    for (QWidget* w : {static_cast<QWidget*>(LED[i]), static_cast<QWidget*>(T[i]), static_cast<QWidget*>(Cname[i]),
                       static_cast<QWidget*>(V[i]), static_cast<QWidget*>(NEG[i]), static_cast<QWidget*>(AND[i]),
                       static_cast<QWidget*>(OR[i]), static_cast<QWidget*>(EditCause[i])})
      grid->addWidget(w, i, col++);
    connect(EditCause[i], &QPushButton::clicked, this, [this, i] { OpenCauseForm(i, this); });
  }
  top->addWidget(causes);

  QGroupBox* effects = MakeGroup(nullptr, "", "Effects");
  auto* eff = new QGridLayout(effects);
  for (int j = 0; j < kEventEffects; ++j) {
    EffectType[j] = MakeCombo(nullptr, qPrintable(QString("EffectType%1").arg(j + 1)));
    // Local events offer the kinds up to SMS; the later ones belong to Fieldhub nodes. A list
    // position must equal its kind code, because the handler below stores the position as the
    // type.
    for (int k = 0; k <= kEffectSms; ++k) EffectType[j]->addItem(EffectTypeNames[k]);
    EffectEdit[j] = MakeDialogButton(nullptr, "", "Edit");
    // Two effects share a row, each with a list and a button: j = 3 lands in row 1, columns 2 and
    // 3.
    eff->addWidget(EffectType[j], j / 2, (j % 2) * 2);
    eff->addWidget(EffectEdit[j], j / 2, (j % 2) * 2 + 1);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the list in ShowEvent does not write to the copy.
    connect(EffectType[j], &QComboBox::activated, this,
            [this, j](int k) { Scratch().effect[j].type = static_cast<uint8_t>(k); });
    connect(EffectEdit[j], &QPushButton::clicked, this, [this, j] { EditEffect(Scratch().effect[j], this); });
  }
  top->addWidget(effects);

  top->addWidget(MakeDayBoxes(Day));

  TimeBox = MakeGroup(nullptr, "", "Timer Control");
  auto* tl = new QHBoxLayout(TimeBox);
  TOn = Lamp("On");
  TOff = Lamp("Off");
  OnTimer = MakeDialogButton(nullptr, "", "On Timer");
  OffTimer = MakeDialogButton(nullptr, "", "Off Timer");
  CountDown = MakeNamedLabel(nullptr, "CountDown", "Not Running");
  for (QWidget* w : {static_cast<QWidget*>(TOn), static_cast<QWidget*>(OnTimer), static_cast<QWidget*>(CountDown),
                     static_cast<QWidget*>(OffTimer), static_cast<QWidget*>(TOff)})
    tl->addWidget(w);
  top->addWidget(TimeBox);
  connect(OnTimer, &QPushButton::clicked, this, [this] { EditTimer(true); });
  connect(OffTimer, &QPushButton::clicked, this, [this] { EditTimer(false); });

  auto* buttons = new QHBoxLayout;
  Apply = MakeDialogButton(nullptr, "", "Apply Event");
  Delete = MakeDialogButton(nullptr, "", "Delete Event");
  Close = MakeDialogButton(nullptr, "", "Close Form");
  buttons->addWidget(Apply);
  buttons->addWidget(Delete);
  buttons->addWidget(Close);
  top->addLayout(buttons);
  connect(Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteEvent(); });
  connect(Close, &QPushButton::clicked, this, [this] { CloseEventForm(); });
  connect(Event_ID, &QComboBox::activated, this, [this](int i) { IDEdit(i); });

  PlaceDialogNear(this, nullptr, 10);
  // The window's close button stays: its close asks to save, as Close does.
  ShowEvent(0);
  // Every tick stores the controls into the copy, so they must already show an event; that is why
  // the first ShowEvent comes before the timer.
  Refresh = new QTimer(this);
  connect(Refresh, &QTimer::timeout, this, [this] { RefreshTimer(); });
  Refresh->start(500);
}

// The tick works on the copy, so it stops first. The open mark is dropped so that a new editor can
// be opened, and the copy's parsers are freed last.
TEventsDlg::~TEventsDlg() {
  Refresh->stop();
  CloseCauseForm();
  if (g_open == this) g_open = nullptr;
  SetEventsDialogOpen(false);
  Scratch().FreeParsers();
}

void TEventsDlg::FillEventList() {
  // Clearing and refilling a combo changes its current index, and the block keeps those passing
  // changes from being signalled.
  Event_ID->blockSignals(true);
  Event_ID->clear();
  for (int i = 0; i < kLocalEvents; ++i) Event_ID->addItem(Q(EventListText(i, GetEvent(i))));
  // The event being edited stays chosen.
  Event_ID->setCurrentIndex(editing_);
  Event_ID->blockSignals(false);
}

// Loads an event into the copy and shows it, replacing whatever the copy held; callers that must
// keep edits ask EditWarn first. An index outside the local events reloads the one being edited.
void TEventsDlg::ShowEvent(int index) {
  if (index < 0 || index >= kLocalEvents) index = editing_;
  LoadScratchEvent(index);
  // Must be set before FillEventList, which selects this entry.
  editing_ = index;
  FillEventList();
  Ev& s = Scratch();
  // The fields, day boxes and logic boxes must be filled before RefreshTimer below, because it
  // starts by storing them back into the copy.
  EventEnabled->setChecked(s.enabled);
  Log->setChecked(s.log);
  Ename->setText(Q(s.name));
  ShowEventDays(true);
  for (int i = 0; i < kEventCauses; ++i) {
    const EVCAUSE& c = s.cause[i];
    SetLamp(LED[i], c.active, "red");
    SetLamp(T[i], !c.latched && c.Logic != kLogicUnused, "yellow");
    Cname[i]->setText(Q(c.name));
    const LogicBoxes b = BoxesFromLogic(c.Logic);
    NEG[i]->setChecked(b.neg);
    AND[i]->setChecked(b.andBox);
    OR[i]->setChecked(b.orBox);
  }
  for (int j = 0; j < kEventEffects; ++j) {
    const int k = s.effect[j].type;
    // A kind beyond the list shows as None, yet the copy keeps its type until the user picks
    // another.
    EffectType[j]->setCurrentIndex(k <= kEffectSms ? k : 0);
  }
  RefreshTimer();
}

// Fills the caller's array with the boxes, which the returned group owns through its layout. The
// caller has to place the group.
QGroupBox* MakeDayBoxes(QCheckBox* boxes[7]) {
  QGroupBox* group = MakeGroup(nullptr, "", "Event Enabled on these Days");
  auto* row = new QHBoxLayout(group);
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int d = 0; d < 7; ++d) {
    boxes[d] = MakeCheck(nullptr, "", kDays[d]);
    row->addWidget(boxes[d]);
  }
  return group;
}

// With fill false the ticks stay as the user left them, so the half-second refresh can move the
// red mark past midnight without undoing edits.
void ShowDayBoxes(QCheckBox* const boxes[7], const char* days, bool fill, bool onDate) {
  const int today = TodayIndex();
  for (int d = 0; d < 7; ++d) {
    if (fill) boxes[d]->setChecked(days[d] == '1');
    boxes[d]->setStyleSheet(d == today ? "QCheckBox { color: red; }" : "");
    boxes[d]->setEnabled(!onDate);
  }
}

// Writes eight characters, seven digits and the terminator, so days needs that much room. Monday
// to Friday gives 0111110.
void ReadDayBoxes(QCheckBox* const boxes[7], char* days) {
  for (int d = 0; d < 7; ++d) days[d] = boxes[d]->isChecked() ? '1' : '0';
  days[7] = '\0';
}

void TEventsDlg::ShowEventDays(bool fill) {
  ShowDayBoxes(Day, Scratch().days, fill, Scratch().OnTimer.Type == kTimerDate);
}

void TEventsDlg::ReadEventDays() { ReadDayBoxes(Day, Scratch().days); }

// Brings the copy level with the controls. Effect kinds and timers are absent here because their
// handlers write to the copy directly.
void TEventsDlg::StoreControls() {
  Ev& s = Scratch();
  s.enabled = EventEnabled->isChecked();
  s.log = Log->isChecked();
  s.name = Ename->text().toStdString();
  ReadEventDays();
  for (int i = 0; i < kEventCauses; ++i) {
    LogicBoxes b{NEG[i]->isChecked(), AND[i]->isChecked(), OR[i]->isChecked()};
    // LogicFromBoxes gets the previous logic too and may alter b; the boxes are then set to match.
    // NEG is corrected only when the result is kLogicAlways, otherwise the user's tick stays.
    s.cause[i].Logic = static_cast<uint8_t>(LogicFromBoxes(b, s.cause[i].Logic));
    if (AND[i]->isChecked() != b.andBox) AND[i]->setChecked(b.andBox);
    if (OR[i]->isChecked() != b.orBox) OR[i]->setChecked(b.orBox);
    if (NEG[i]->isChecked() != b.neg && s.cause[i].Logic == kLogicAlways) NEG[i]->setChecked(b.neg);
  }
}

// The controls are stored before the evaluation, so the lamps and values answer to what is on
// screen, saved or not.
void TEventsDlg::RefreshTimer() {
  StoreControls();
  Ev& s = Scratch();
  // The table event fires the effects; the copy only drives the lamps.
  s.Evaluate(false);
  SetLamp(EvLED, s.state.load(), "red");
  const int today = TodayIndex();
  // The range test guards the index into the day mask.
  const bool dayOn = today >= 0 && today < 7 && s.days[today] == '1';
  SetLamp(ActiveLED, s.enabled && s.run_enable && s.timer_phase && dayOn, "lime");
  ShowEventDays(false);
  for (int i = 0; i < kEventCauses; ++i) {
    EVCAUSE& c = s.cause[i];
    Cname[i]->setText(Q(c.name));
    SetLamp(LED[i], c.active, "red");
    SetLamp(T[i], !c.latched, "yellow");
    if (c.Logic == kLogicUnused) {
      // A filled cause without AND or OR is dropped from the event: said
      // where its value would stand, not left looking like a working cause.
      const bool filled = CauseFilledButUnused(c);
      V[i]->setText(filled ? QString(kUnusedCauseText) : QString());
      V[i]->setToolTip(filled ? QString("Tick AND or OR to use this cause") : QString());
      continue;
    }
    V[i]->setToolTip(QString());
    // Value reports failure through err, and the number is shown only if it stays false.
    bool err = false;
    const double v = c.Value(err);
    V[i]->setText(err ? QString("ERROR") : Q(FormatValue(static_cast<float>(v))));
  }
  for (int j = 0; j < kEventEffects; ++j) EffectEdit[j]->setEnabled(EffectType[j]->currentText().toLower() != "none");
  const bool timer = s.OnTimer.Type != kTimerNone;
  // Both times are in days, so 0.25 means six hours to the next switch. A negative difference
  // counts as not running and leaves both timer lamps dark.
  const double d = s.next_switch - CurrentTime;
  CountDown->setText(Q(CountdownText(timer, d, s.timer_phase)));
  const bool running = timer && d >= 0;
  SetLamp(TOn, running && s.timer_phase, "lime");
  SetLamp(TOff, running && !s.timer_phase, "red");
  TimeBox->setTitle(running ? Q(EventTimerText(s)) : QString("Timer Control"));
}

void TEventsDlg::EditTimer(bool on) {
  Ev& s = Scratch();
  EventTimer& timer = on ? s.OnTimer : s.OffTimer;
  TTimerForm form(this);
  if (on) {
    form.setWindowTitle("On Timer Form");
    form.Period->setText("Every");
  } else {
    form.setWindowTitle("Off Timer Form");
    form.Period->setText("Delay");
    // The off timer has no kind of its own: it takes the on timer's, and the disabled buttons
    // merely show it.
    timer.Type = s.OnTimer.Type;
    for (QRadioButton* r : {form.OnDate, form.AtTime, form.Period, form.Disable}) r->setEnabled(false);
  }
  // The order must follow the timer type codes, since a type is used as an index here and an index
  // is stored as the type below. A type beyond the last one shows as Disable.
  QRadioButton* const kinds[4] = {form.Disable, form.OnDate, form.AtTime, form.Period};
  kinds[timer.Type <= kTimerPeriodic ? timer.Type : 0]->setChecked(true);
  SetPickers(form.Date, form.Time, timer.DTime);
  for (;;) {
    const int r = form.exec();
    if (r == TTimerForm::kResultReset) {
      // Reset puts the current time into the pickers, keeps the chosen kind and shows the form
      // again.
      SetPickers(form.Date, form.Time, CurrentTime);
      continue;
    }
    if (r != TTimerForm::kResultOk) return;
    if (form.Disable->isChecked()) {
      timer = EventTimer{kTimerNone, 0.0};
    } else {
      for (int k = 1; k < 4; ++k)
        if (kinds[k]->isChecked()) timer.Type = static_cast<uint8_t>(k);
      timer.DTime = PickerTime(form.Date, form.Time);
    }
    // Choosing or leaving an on-date timer changes whether the day boxes are enabled; their ticks
    // are kept.
    ShowEventDays(false);
    s.StartTimers();
    return;
  }
}

bool TEventsDlg::ApplyClick() {
  // Edits made since the last tick are not in the copy yet.
  StoreControls();
  const Ev& s = Scratch();
  if (s.id >= kLocalEvents || !s.InUse()) return false;
  CommitScratchEvent();
  // The list text is built from the table, so it is rebuilt once the table has changed.
  FillEventList();
  LogSystem("Local Event " + s.name + " saved");
  return true;
}

bool TEventsDlg::EditWarn() {
  // The controls are stored first so that the question also covers edits made since the last tick.
  StoreControls();
  return LeaveScratch("Event not saved!\nSave it now?", [this] { return ApplyClick(); });
}

void TEventsDlg::IDEdit(int index) {
  // Choosing the event already being edited must not reload it, which would drop unsaved edits.
  if (index == Scratch().id) return;
  if (!EditWarn()) {
    const QSignalBlocker block(Event_ID);
    // The combo already shows the new choice, so it goes back to the event that stays open.
    Event_ID->setCurrentIndex(editing_);
    return;
  }
  ShowEvent(index);
}

// Loading event 0 afterwards replaces the copy, so pending edits of the removed event go with it.
void TEventsDlg::DeleteEvent() {
  RemoveEvent(editing_);
  ShowEvent(0);
}

void TEventsDlg::CloseEventForm() { close(); }

void TEventsDlg::reject() { close(); }

// The base handler is not called, because it would call reject(), which here leads back to
// close(). The purge waits until leaving is settled.
void TEventsDlg::closeEvent(QCloseEvent* event) {
  if (!EditWarn()) {
    event->ignore();
    return;
  }
  PurgeUnusedEvents();
  event->accept();
}

void OpenEventsDialog(QWidget* owner) {
  if (EventsDialogOpen()) return;
  auto* dlg = new TEventsDlg(owner ? owner : DialogHomeWindow());
  dlg->show();
}
