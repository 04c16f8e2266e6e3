/*
 * Runs the floating chart read-out and the window in which operators write notes on a log. The
 * Graph functions find the widget showing a gadget, turn its log record or mouse position into
 * values, and pass these to ShowChartCursorInfo or ShowChartPointInfo, which open, close or refill
 * the window. g_info names the one registered read-out and g_cursorChart the chart whose cursor
 * line has to be switched off with it. The annotate window works apart from these and shares only
 * its last entries between openings.
 */
#include "pages/charts/chartinfo_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "pages/charts/annotations.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/widgets/formkit_ui.h"
#include "base/widgets/picklists_ui.h"
#include "base/users/users.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/charts/trend_ui.h"

namespace {

// Set by the TChartInfo constructor and cleared by whichever comes first of closeEvent,
// CloseChartInfo and the destructor. The later ones then find no match and skip the cleanup.
TChartInfo* g_info = nullptr;
QWidget* g_cursorChart = nullptr;  // the chart whose cursor line the read-out switched on

// The remembered entries of the last Apply.
std::string g_user, g_shift, g_product, g_entry;

// Clears the busy state on every way out of ShowChartCursorInfo, including its early returns.
struct BusyScope {
  BusyScope() { SetBusy(true); }
  ~BusyScope() { SetBusy(false); }
};

// Point read-outs separate their lines with a bare CR, which is turned into a line feed for the
// label. TChartInfo keeps the unconverted text in text_.
QString Shown(const std::string& text) {
  QString s = Q(text);
  s.replace('\r', '\n');
  return s;
}

// The chart may be an instrument's trend control or a TrendChart widget, so both ways of removing
// the line are tried. A null g_cursorChart passes through harmlessly, as qobject_cast gives null
// for it.
void CursorLineOff() {
  if (g_cursorChart) SetTrendControlCursor(g_cursorChart, -1);
  if (auto* chart = qobject_cast<TrendChart*>(g_cursorChart)) {
    chart->look.cursor = -1;
    chart->update();
  }
  g_cursorChart = nullptr;
}

// Opens the window by the control, or closes an open one; false when it is
// now closed.
bool ToggleWindow(QWidget* control, const std::string& firstText) {
  // An open window is only closed, even when the press came from another chart; it takes a further
  // press to open it there.
  if (g_info) {
    g_info->close();
    return false;
  }
  // The pointer is not returned: the constructor registers the window in g_info, and callers reach
  // it through that.
  auto* w = new TChartInfo(nullptr);
  StyleDialog(w);
  if (control) w->move(control->mapToGlobal(QPoint(20, 20)));
  w->SetText(firstText);
  w->show();
  return true;
}

// Searches all widgets of the application for the one bound to this very gadget object, and gives
// null when none shows it.
InstrumentWidget* ControlOf(const Gadget& g) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* iw = dynamic_cast<InstrumentWidget*>(w); iw && iw->gadget() == &g) return iw;
  return nullptr;
}

}  // namespace

TChartInfo::TChartInfo(QWidget* owner) : QWidget(owner, Qt::Window | Qt::Tool) {
  setObjectName("ChartInfo");
  setWindowTitle("Chart Plot Information");
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(8);
  setFont(f);
  Text = MakeNamedLabel(this, "Text", "");
  Text->setTextFormat(Qt::PlainText);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(6, 6, 6, 6);
  lay->addWidget(Text);
  // The window takes its size from the layout, so it grows and shrinks with the label's text.
  lay->setSizeConstraint(QLayout::SetFixedSize);
  // The extra window never enters g_info, so closing it leaves the first one's cursor line and
  // notes alone. The close is queued because the constructor is still running and the caller has
  // yet to use the object.
  if (g_info) {
    // One read-out at a time: a second one goes at once.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  g_info = this;
}

TChartInfo::~TChartInfo() {
  // Covers a window deleted without a close event; after a normal close g_info no longer points
  // here.
  if (g_info == this) {
    g_info = nullptr;
    CursorLineOff();
    ClearAnnotations();
  }
}

void TChartInfo::SetText(const std::string& text) {
  text_ = text;
  Text->setText(Shown(text));
  adjustSize();
  // Paints at once instead of on the next pass of the event loop, so that "Scanning log file" can
  // appear while the notes are loaded on this same thread.
  repaint();
}

void TChartInfo::closeEvent(QCloseEvent* event) {
  event->accept();
  if (g_info == this) {
    g_info = nullptr;
    CursorLineOff();
    ClearAnnotations();
  }
}

TChartInfo* ChartInfoWindow() { return g_info; }

void CloseChartInfo() {
  if (TChartInfo* w = g_info) {
    // Cleared before close(), so closeEvent sees no match and the cursor line has to be switched
    // off here.
    g_info = nullptr;
    CursorLineOff();
    w->close();
  }
}

void ShowChartCursorInfo(QWidget* chart, bool toggle, const std::string& logPath, const ChartCursorReading& reading,
                         int channels, int intervalMs) {
  BusyScope busy;
  if (toggle) {
    if (!ToggleWindow(chart, "Scanning log file\n" + logPath + "\n\n")) return;
    LoadAnnotations();
  }
  // Without toggle this is a cursor move, which refreshes an open read-out but never opens one.
  // The notes are not loaded again for it.
  if (!g_info) return;
  g_cursorChart = chart;
  std::string text = ChartCursorText(reading, channels);
  // An invalid reading has no time to measure nearness from, so no notes are added.
  if (reading.valid) text += AnnotationLinesText(logPath, reading.time, intervalMs);
  g_info->SetText(text);
}

void ShowChartPointInfo(QWidget* control, bool toggle, double x, double y) {
  if (toggle && !ToggleWindow(control, "")) return;
  if (g_info) g_info->SetText(ChartPointText(x, y));
}

namespace {

// The read-out of a Graph's chart at the record (-1: none there); with
// toggle it opens or closes.
void GraphReadOut(const Gadget& g, InstrumentWidget* control, const TrendControlState& st, int record, bool toggle) {
  ChartCursorReading r;
  // A record outside the list leaves the reading invalid, and the window is still updated with it.
  if (record >= 0 && record < int(st.records->size())) {
    const LogRecord& rec = (*st.records)[size_t(record)];
    r.valid = true;
    r.time = rec.time;
    // The log stores per mille of the scale, so each value is converted back through its channel's
    // own range.
    for (int c = 0; c < kLogChannels; ++c) r.values[c] = Interpolate(LoggerChannelRange(g, c), rec.values[c]);
    r.unit1 = st.look->channels[0].unit;
    r.unit2 = st.look->channels[1].unit;
  }
  const std::string log = g.LogFile.empty() ? "" : PeriodFileNameNow(g.LogFile, g.LogCycle);
  ShowChartCursorInfo(control, toggle, log, r, g.NumPorts, st.look->intervalMs);
}

}  // namespace

void ShowGraphCursorInfo(Gadget& gadget) {
  Gadget* g = LiveGadget(&gadget);
  InstrumentWidget* control = g ? ControlOf(*g) : nullptr;
  TrendControlState st;
  if (!control || !TrendControlOf(control, st)) return;
  const int record = TrendRecordAt(QRectF(control->rect()), *st.look, st.records->size(), st.pressX);
  GraphReadOut(*g, control, st, record, true);
  // Only with the window still open: if the toggle closed it, CursorLineOff has just removed the
  // line and setting it here would bring it back.
  if (g_info) SetTrendControlCursor(control, record);
}

void GraphCursorMoved(Gadget& gadget) {
  Gadget* g = LiveGadget(&gadget);
  InstrumentWidget* control = g ? ControlOf(*g) : nullptr;
  TrendControlState st;
  // Moves on any chart other than the one the read-out belongs to are ignored.
  if (!g_info || !control || control != g_cursorChart || !TrendControlOf(control, st)) return;
  GraphReadOut(*g, control, st, st.look->cursor, false);
}

void ShowGraphPointInfo(Gadget& gadget, int mode, int x, int y) {
  Gadget* g = LiveGadget(&gadget);
  InstrumentWidget* control = g ? ControlOf(*g) : nullptr;
  // The width and height are divisors below.
  if (!control || control->width() <= 0 || control->height() <= 0) return;
  QPoint at(x, y);
  if (mode == 0) at = control->mapFromGlobal(QPoint(x, y));
  // Pixels count down from the top while the scale rises, hence the 1.0 minus. A press at 50, 25
  // on a 200 by 100 control gives 0.25 and 0.75; with range2 0..40 and range 0..200 that reads x
  // 10, y 150.
  const double fx = double(at.x()) / control->width(), fy = 1.0 - double(at.y()) / control->height();
  const double px = g->range2.scale_min + fx * (g->range2.scale_max - g->range2.scale_min);
  const double py = g->range.scale_min + fy * (g->range.scale_max - g->range.scale_min);
  ShowChartPointInfo(control, mode == 1, px, py);
}

// ---- Annotate Log ----

TAnnotateForm::TAnnotateForm(QWidget* owner, const std::string& logName) : QWidget(owner, Qt::Window) {
  setObjectName("AnnotateForm");
  setWindowTitle("Annotate Log");
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  LogName = MakeCombo(this, "LogName");
  LogName->setMinimumWidth(320);
  ListFiles(SystemLogFolder(), ".clg;.log", logName, LogName);
  const QString want = Q(NormalisePath(logName));
  int at = -1;
  // Compared without regard to case; if several items match, the last one is selected.
  for (int i = 0; i < LogName->count(); ++i)
    if (LogName->itemText(i).compare(want, Qt::CaseInsensitive) == 0) at = i;
  if (at < 0 && !want.isEmpty()) {
    // A log not written yet is still the one to note on.
    LogName->insertItem(0, want);
    at = 0;
  }
  if (at >= 0) LogName->setCurrentIndex(at);
  auto edit = [this](const char* name, const std::string& text) {
    QLineEdit* e = MakeEdit(this, name);
    e->setText(Q(text));
    return e;
  };
  // The user remembered from the last Apply comes before the current user name, which only fills
  // an empty one.
  UserName = edit("UserName", g_user.empty() ? CurrentUserName() : g_user);
  Shift = edit("Shift", g_shift);
  Product = edit("Product", g_product);
  LogEntry = edit("LogEntry", g_entry);
  LogEntry->setMinimumWidth(320);
  Apply = MakeButton(this, "Apply", "OK");
  Apply->setDefault(true);
  Close = MakeButton(this, "Close", "Close");
  auto* form = new QFormLayout;
  form->addRow("Log", LogName);
  form->addRow("User Name", UserName);
  form->addRow("Shift", Shift);
  form->addRow("Product", Product);
  form->addRow("Log Entry Text", LogEntry);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Apply);
  buttons->addWidget(Close);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addLayout(buttons);
  connect(Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(Close, &QPushButton::clicked, this, &QWidget::close);
  PlaceDialogNear(this, nullptr, 0);
}

void TAnnotateForm::ApplyClick() {
  // The entries are remembered before the write, so they fill the next window even when the note
  // could not be written. The window stays open for further notes.
  g_user = UserName->text().toStdString();
  g_shift = Shift->text().toStdString();
  g_product = Product->text().toStdString();
  g_entry = LogEntry->text().toStdString();
  if (!ApplyAnnotation(LogName->currentText().toStdString(), g_user, g_shift, g_product, g_entry))
    LogSystem("Annotation not written: " + AnnotationsFolder());
}

TAnnotateForm* OpenAnnotateForm(QWidget* owner, const std::string& logName) {
  // The form deletes itself when closed, so the returned pointer holds only until then.
  auto* f = new TAnnotateForm(owner, logName);
  f->show();
  return f;
}
