/*
 * Lets a user edit one instrument's settings in a non-modal window that copies them into controls
 * and writes them back on Apply. OpenProperties makes the form; its constructor builds, fills and
 * lays out the controls, then starts a 100 ms timer that refreshes the live readings and the
 * sector preview. ApplyClick gathers the controls into a PropertyEdits for ApplyPropertyEdits,
 * while spoofing and scale presets reach the instrument at once. The instrument can vanish while
 * the window is open, so the handlers that touch it go through ValidateGadget. Scaling fields
 * remember the exact value behind their text, so an untouched field loses no digits.
 */
#include "pages/editors/properties_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>
#include <limits>
#include <set>

#include "base/config/config.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/nodetable.h"
#include "pages/instruments/drag.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/controls/instrument_ui.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties_parts_ui.h"

using propform::EditFont;
using propform::kMargin;
using propform::kWidth;
using propform::PaintSwatch;
using propform::Placed;
using propform::PlacedOf;

// The sector preview: a round scale with the three sectors in their colours.
void SectorPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::white);
  const double side = std::min(width(), height()) - 30.0;
  const QRectF arc((width() - side) / 2, 10, side, side);
  // Sector limits are in thousandths of the sweep, which runs 270 degrees clockwise from 225
  // (lower left) to -45 (lower right). With mid 400 and high 700 the borders fall at 117 and 36
  // degrees.
  const int ends[4] = {0, mid, high, 1000};
  for (int s = 0; s < 3; ++s) {
    const double a0 = 225 - 270.0 * ends[s] / 1000;
    const double a1 = 225 - 270.0 * ends[s + 1] / 1000;
    QPen pen(WinColour(colour[s]), 10, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise positive, so the clockwise
    // sweep comes out as a negative span.
    p.drawArc(arc.adjusted(8, 8, -8, -8), int(a0 * 16), int((a1 - a0) * 16));
  }
  p.setPen(Qt::black);
  QFont f = font();
  f.setPixelSize(10);
  p.setFont(f);
  const QPointF c = arc.center();
  // At least one step, as the label loop divides by n.
  const int n = std::max(1, steps);
  for (int i = 0; i <= n; ++i) {
    const double a = Radians(225 - 270.0 * i / n);
    // The sine is subtracted because screen y grows downwards. The radius is cut by 26 to keep the
    // numbers inside the coloured ring.
    const QPointF at(c.x() + std::cos(a) * (side / 2 - 26), c.y() - std::sin(a) * (side / 2 - 26));
    // Labels are spread evenly over the scale: 0 to 100 in 5 steps puts 20 at i = 1, at 171
    // degrees.
    const double v = scaleMin + (scaleMax - scaleMin) * i / n;
    p.drawText(QRectF(at.x() - 20, at.y() - 7, 40, 14), Qt::AlignCenter, Q(FormatValue(float(v))));
  }
  p.drawText(QRectF(0, height() - 22, width(), 18), Qt::AlignCenter, units);
}

namespace {

// The forms now alive: the constructor inserts, the destructor erases, and OpenPropertiesCount
// reports the size.
std::set<TPropertiesForm*>& Forms() {
  static std::set<TPropertiesForm*> forms;
  return forms;
}

// A red edit as the number checks paint it; its colour comes back at the next
// good check.
void MarkRed(QLineEdit* e) {
  QPalette p = e->palette();
  // The old colour is saved only while the edit is not yet red; a second failure in a row would
  // otherwise save red as the colour to go back to.
  if (p.color(QPalette::Base) != QColor(255, 0, 0)) e->setProperty("Tag", p.color(QPalette::Base));
  p.setColor(QPalette::Base, QColor(255, 0, 0));
  e->setPalette(p);
}

void SetBase(QWidget* w, QPalette::ColorRole role) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, qApp->palette().color(role));
  w->setPalette(p);
}

// Reads a number with no limits on either side; FieldAbove is the same with a lower limit.
double Field(QLineEdit* e) {
  return ValidateNumberEdit(e, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            false);
}
double FieldAbove(QLineEdit* e, double lowest) {
  return ValidateNumberEdit(e, lowest, std::numeric_limits<double>::infinity(), false);
}

}  // namespace

namespace propform {

void PaintSwatch(QLabel* l, uint32_t colour) {
  // A label does not paint its Window colour by itself, so without this the swatch would stay
  // blank.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, WinColour(colour));
  l->setPalette(p);
  l->setFrameShape(QFrame::Box);
}

QFont EditFont(const GadgetFont& f) {
  QFont q(Q(f.name));
  // Qt rejects point sizes of zero or less, hence the floor of 1. The font's colour has no place
  // in a QFont; UpdateFontSample sets it through the palette.
  q.setPointSize(std::max(1, f.size));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setStrikeOut(f.strikeOut);
  q.setUnderline(f.underline);
  return q;
}

void TakeFont(GadgetFont& f, const QFont& q) {
  f.name = S(q.family());
  // A QFont sized in pixels reports a point size of -1; the old size is kept then. The colour in f
  // is left as it was.
  if (q.pointSize() > 0) f.size = q.pointSize();
  f.bold = q.bold();
  f.italic = q.italic();
  f.strikeOut = q.strikeOut();
  f.underline = q.underline();
}

// The placed widgets of each form, keyed by its address and created empty on first use. The
// destructor empties the list, so a later form at the same address does not inherit dangling
// widget pointers.
std::vector<Placed>& PlacedOf(TPropertiesForm* f) {
  static std::unordered_map<TPropertiesForm*, std::vector<Placed>> all;
  return all[f];
}

}  // namespace propform

TPropertiesForm::TPropertiesForm(QWidget* owner, Gadget& g) : QDialog(owner), gadget_(&g), kind_(g.kind) {
  // Closing the window frees the form, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TPropertiesForm");
  setModal(false);
  Forms().insert(this);
  // The order matters: Build makes the controls that FillFrom fills, LayOut reads the chosen port
  // type through UpdateVolts, and the timer starts only when TimerTick has everything it touches.
  Build();
  FillFrom(g);
  LayOut();
  Timer = new QTimer(this);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTick(); });
  Timer->start();
  built_ = true;
}

TPropertiesForm::~TPropertiesForm() {
  Forms().erase(this);
  PlacedOf(this).clear();
}

bool TPropertiesForm::Shown(int control) const { return PropertyShown(kind_, control); }

void TPropertiesForm::Browse(QLineEdit* field, const char* folder, const char* filter, const char* ext) {
  field->setText(Q(BrowseForFile(this, folder, S(field->text()), filter, ext)));
}

// Changes the caller's colour variable and repaints its swatch; with a null swatch only the
// variable changes.
void TPropertiesForm::Pick(uint32_t& colour, QLabel* swatch) {
  colour = uint32_t(PickColour(int(colour)));
  if (swatch) PaintSwatch(swatch, colour);
}

void TPropertiesForm::UpdateFontSample() {
  MyFont->setFont(EditFont(font_));
  QPalette p = MyFont->palette();
  p.setColor(QPalette::WindowText, WinColour(font_.colour));
  MyFont->setPalette(p);
}

PortAddress TPropertiesForm::ChosenPort() const {
  PortAddress a;
  // An empty combo choice is -1 and becomes 0. The port box counts from 1 and the address from 0,
  // so a 5 on screen gives index 4.
  a.node = uint16_t(std::max(0, Node->currentIndex()));
  a.index = uint16_t(std::max(0, Port->value() - 1));
  a.type = uint8_t(std::max(0, Type->currentIndex()));
  return a;
}

void TPropertiesForm::NodeChanged() {
  // The type index is read before the list is refilled for the new node, then put back. Volts and
  // the port name follow last because both depend on the node and type now chosen.
  const int type = Type->currentIndex();
  FillPortTypeCombo(Type, std::max(0, Node->currentIndex()), Gadget::IsInput(kind_));
  Type->setCurrentIndex(std::max(0, type));
  UpdateVolts();
  PortChanged();
}

void TPropertiesForm::PortChanged() { PortName->setText(Q(ReadPortName(ChosenPort()))); }

void TPropertiesForm::UpdateVolts() {
  const bool shown = VoltsShown(kind_, Type->currentIndex());
  if (!shown && Volts->isChecked()) {
    // The raw fields go back to counts with the box.
    Volts->setChecked(false);
    // Called directly, as setChecked does not emit clicked().
    VoltsClick();
  }
  Volts->setVisible(shown);
  Volts->setEnabled(shown);
}

void TPropertiesForm::VoltsClick() {
  // Volts back to counts on the port they were shown for (the type may
  // just have changed); counts to volts on the port chosen now.
  const bool ticked = Volts->isChecked();
  // The port is recorded only on ticking. On unticking, the one stored earlier is used, so volts
  // are turned back with the same node and type that produced them.
  if (ticked) voltsPort_ = ChosenPort();
  const PortAddress a = voltsPort_;
  for (QLineEdit* e : {RMin, RMax}) {
    // A count left as shown goes over exactly; only a typed text is read.
    double raw = 0;
    if (Unchanged(e, raw)) {
      const int32_t count = TruncToInt(raw);
      // The remembered value stays the count whichever way the text goes, so ticking the box on
      // and off repeatedly cannot drift by rounding.
      ShowNumber(e, ticked ? Q(FormatValue(float(RawToVolts(a.type, a.node, count)))) : QString::number(count), raw);
      continue;
    }
    const double v =
        ValidateNumberEdit(e, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), true);
    // A text that gives no number is left as typed.
    if (std::isnan(v)) continue;
    // Plain setText, not ShowNumber: a typed number has no stored value behind it and goes on
    // being read from its text.
    if (ticked) e->setText(Q(FormatValue(float(RawToVolts(a.type, a.node, TruncToInt(v))))));
    else e->setText(QString::number(VoltsToRaw(a.type, a.node, v)));
  }
  RMinLabel->setText(ticked ? "Raw Min" : "Dig. Min");
  RMaxLabel->setText(ticked ? "Raw Max" : "Dig. Max");
}

void TPropertiesForm::FillPresets() {
  // Filling the list must not emit signals that look like a user choosing a preset.
  const QSignalBlocker block(ConfigSelect);
  ConfigSelect->clear();
  ListFiles("GadgetScales", ".gsc", "", ConfigSelect);
  // With no entry selected, picking even the first preset is a change of index.
  ConfigSelect->setCurrentIndex(-1);
}

// Writes the text and remembers it with the exact value it stands for. Field text set by plain
// setText counts as typed by the user, unless it happens to match the remembered text.
void TPropertiesForm::ShowNumber(QLineEdit* field, const QString& text, double value) {
  field->setText(text);
  shown_[field] = {text, value};
}

// True when the text is still what ShowNumber wrote, with the exact value in value; otherwise
// value is untouched. If 3.14159 were shown as 3.14, the field would still give 3.14159 until the
// text differs. Typing the same text again also counts as unchanged.
bool TPropertiesForm::Unchanged(QLineEdit* field, double& value) const {
  const auto it = shown_.find(field);
  if (it == shown_.end() || field->text() != it->second.first) return false;
  value = it->second.second;
  return true;
}

void TPropertiesForm::FillScaling(const Gadget& g) {
  auto count = [this](QLineEdit* e, int32_t raw) { ShowNumber(e, QString::number(raw), raw); };
  auto scaled = [this](QLineEdit* e, double v) { ShowNumber(e, Q(FormatValue(float(v))), v); };
  count(RMin, g.range.raw_min);
  count(RMax, g.range.raw_max);
  scaled(SMin, g.range.scale_min);
  scaled(SMax, g.range.scale_max);
  count(RMin2, g.range2.raw_min);
  count(RMax2, g.range2.raw_max);
  scaled(SMin2, g.range2.scale_min);
  scaled(SMax2, g.range2.scale_max);
  Precision->setValue(g.Precision);
  // Ticked only where it shows: a hidden tick would convert counts as volts.
  Volts->setChecked(g.Volts && VoltsShown(kind_, g.port.type));
  if (Volts->isChecked()) {
    // The raw fields are shown again as volts, but the value remembered beside the text is still
    // the count; ReadScaling and VoltsClick rely on that.
    voltsPort_ = g.port;
    ShowNumber(RMin, Q(FormatValue(float(RawToVolts(g.port.type, g.port.node, g.range.raw_min)))), g.range.raw_min);
    ShowNumber(RMax, Q(FormatValue(float(RawToVolts(g.port.type, g.port.node, g.range.raw_max)))), g.range.raw_max);
    RMinLabel->setText("Raw Min");
    RMaxLabel->setText("Raw Max");
  }
  Scaled->setText(Q(FormatValue(float(g.value))));
}

void TPropertiesForm::FillFrom(Gadget& g) {
  setWindowTitle(QString("Properties of %1").arg(KindName(g.kind)));
  font_ = g.font;
  UpdateFontSample();
  FillNodeCombo(Node, 99, "");
  // A node or port type outside the known range selects the first entry rather than leaving the
  // combo empty.
  Node->setCurrentIndex(g.port.node < kMaxNodes ? g.port.node : 0);
  FillPortTypeCombo(Type, Node->currentIndex(), Gadget::IsInput(g.kind));
  Type->setCurrentIndex(g.port.type < kPortTypes ? g.port.type : 0);
  FillSpanCombo(Interval, 1, g.interval, "");
  FillSpanCombo(Refresh, 0, g.refresh, "");
  FillPresets();
  Zoom->setValue(g.Zoom);
  inner_ = g.colour_Inner;
  outer_ = g.colour;
  PaintSwatch(InnerSwatch, inner_);
  PaintSwatch(SetSwatch, outer_);
  TrackSector->setChecked(g.sectorBevel);
  TrackLed->setChecked(g.ledSectorCaption);
  LedFlash->setChecked(g.flash);
  Beveled->setChecked(g.bevel);
  Transparent->setChecked(g.transparent);
  Centered->setChecked(g.centred);
  Editable->setChecked(g.editable);
  SysLog->setChecked(g.SysLog);
  ICaption->setText(Q(EncodeCaptionEscapes(g.caption)));
  {
    // Keeps setValue from signalling a port change while the form is half filled; the port name is
    // read below from the instrument's own port.
    const QSignalBlocker block(Port);
    Port->setValue(g.port.index + 1);
  }
  Remark->setText(Q(g.rem));
  Page->setValue(g.page);
  PortName->setText(Q(ReadPortName(g.port)));
  NeedleShape->setValue(g.NeedleShape);
  needle_ = g.NeedleColour;
  SectorShow->setChecked(g.SectorShow);
  SectorOffset->setValue(g.SectorOffset);
  // The stored width is relative to 15: a stored 0 shows as 15, and ReadEdits takes the 15 off
  // again.
  SectorWidth->setValue(g.SectorWidth + 15);
  Value->setText(QString::number(TruncToInt(g.value)));
  SpoofValue->setChecked(g.Spoofing);
  SpoofJitter->setChecked(g.SpoofingJitter);
  // While spoofing, the field holds the spoofed raw value instead of the instrument's current one.
  if (g.Spoofing) Value->setText(QString::number(g.SpoofValue));
  FillPeriodCombo(LogCycle);
  LogCycle->setCurrentIndex(std::min<int>(g.LogCycle, 3));
  LogName->setText(Q(g.LogFile));
  // One stored string serves as units text, URL and image or script file, so all three fields get
  // it; only the units field shows it with caption escapes.
  Units->setText(Q(EncodeCaptionEscapes(g.units_image_URL)));
  URL->setText(Q(g.units_image_URL));
  Image_or_script_file->setText(Q(g.units_image_URL));
  ParserFile->setText(Q(g.ParserFile));
  GlyphFile->setText(Q(g.GlyphFile));
  if (g.effect) {
    FillSpanCombo(Ping_Rate, 0, g.Ping_Rate, "");
    HTTP->setChecked(g.httpPing);
    // Edits work on the form's own copy, so the instrument's effect does not change before Apply.
    // Instruments without an effect have a null pointer here.
    EVEFFECT::Assign(effect_, *g.effect);
  }
  FillScaling(g);
  SecH->setValue(g.SecH);
  SecM->setValue(g.SecM);
  colourL_ = g.CSecL;
  colourM_ = g.CSecM;
  colourH_ = g.CSecH;
  bool l, m, h;
  BoxesFromAlarmSectors(g.AlarmSec, g.AlarmSec2, l, m, h);
  AlarmL->setChecked(l);
  AlarmM->setChecked(m);
  AlarmH->setChecked(h);
  ClickScreen->setValue(std::clamp(g.ClickScreen, 0, 100));
  videoIndex_ = g.VideoIndex;

  for (int i = 0; i < 8; ++i) Effect->addItem(EffectTypeNames[i]);
  Effect->setCurrentIndex(g.effect && g.effect->type < 8 ? g.effect->type : 0);
  if (g.kind == gkGraph) {
    NumPorts->setValue(std::clamp<int>(g.NumPorts, 1, 8));
    Fill->setValue(std::clamp<int>(g.FillChannelNo, 0, 8));
    Alternate->setChecked(g.alternatePorts);
    for (int i = 0; i < 8; ++i) chan_[i] = g.ChanColour[i];
    PaintSwatch(ChanSwatch, chan_[0]);
  }
  if (!Shown(pcParserFile)) {
    // TimerTick takes any text in this field for a script: it would show a script status and stop
    // mapping raw values to the scale.
    if (kind_ == gkSGraphic || kind_ == gkWGraphic || kind_ == gkWebCam || kind_ == gkPinger) ParserFile->clear();
  }
  Beveled->setText(Q(PropertyCaption(kind_, pcBeveled)));
  SetColour->setText(Q(PropertyCaption(kind_, pcSetColour)));
  InnerColour->setText(Q(PropertyCaption(kind_, pcInnerColour)));
  ImageLabel->setText(Q(PropertyCaption(kind_, pcImageFile)));
}

void TPropertiesForm::LayOut() {
  const PropLayout layout = LayoutProperties(kind_);
  for (const Placed& p : PlacedOf(this)) {
    const bool shown = Shown(p.control);
    // A widget's top is the margin, the top of its row for this kind, and its own offset within
    // the row. Beveled has a separate top in the layout.
    const int top = kMargin + (p.widget == Beveled ? layout.beveledTop : layout.top[p.row]) + p.dy;
    p.widget->setGeometry(p.x, top, p.w, p.h);
    p.widget->setEnabled(shown);
    p.widget->setVisible(shown);
  }
  // Parts of the groups that some kinds do without.
  for (QWidget* w : std::initializer_list<QWidget*>{Precision, PrecisionLabel}) w->setVisible(Shown(pcPrecision));
  for (QWidget* w : std::initializer_list<QWidget*>{Units, UnitsLabel}) w->setVisible(Shown(pcUnits));
  for (QWidget* w : std::initializer_list<QWidget*>{ParserFile, ParserBrowse, ParserEdit}) {
    w->setEnabled(Shown(pcParserFile));
    w->setVisible(Shown(pcParserFile));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{AlarmSectorsLabel, AlarmL, AlarmM, AlarmH}) {
    w->setVisible(Shown(pcAlarmSectors));
    w->setEnabled(Shown(pcAlarmSectors));
  }
  // No Internet options dialog on this system.
  Internet->setEnabled(false);
  // Comes after the visibility loops because Volts depends on the port type as well as on the
  // kind.
  UpdateVolts();
  const int height = kMargin + layout.windowHeight;
  setFixedSize(kWidth, height);
}

// Reads the scaling fields into range and range2, marking bad ones red and returning false. With
// the scale group disabled it returns true and leaves both ranges alone, so callers pass in the
// instrument's present ranges.
bool TPropertiesForm::ReadScaling(ScaleRange& range, ScaleRange& range2) {
  if (!ScaleGBox->isEnabled()) return true;
  const PortAddress a = ChosenPort();
  const bool volts = Volts->isEnabled() && Volts->isChecked();
  auto read = [&](QLineEdit* rmin, QLineEdit* rmax, QLineEdit* smin, QLineEdit* smax, bool v, ScaleRange& out) {
    // A field left as shown is its stored value, not its few digits read
    // back; in volts, such a raw field is already the count.
    ScaleFields f;
    const bool keptMin = Unchanged(rmin, f.rawMin), keptMax = Unchanged(rmax, f.rawMax);
    if (!keptMin) f.rawMin = Field(rmin);
    // A kept count is no lower limit for volts typed beside it.
    if (!keptMax) f.rawMax = v && keptMin ? Field(rmax) : FieldAbove(rmax, f.rawMin - 1e-12);
    if (v) {
      // Only typed volts are converted; a kept field is already a count and would be converted
      // twice. From here on f holds counts in both modes.
      if (!keptMin && std::isfinite(f.rawMin)) f.rawMin = VoltsToRaw(a.type, a.node, f.rawMin);
      if (!keptMax && std::isfinite(f.rawMax)) f.rawMax = VoltsToRaw(a.type, a.node, f.rawMax);
    }
    if (!Unchanged(smin, f.scaleMin)) f.scaleMin = Field(smin);
    if (!Unchanged(smax, f.scaleMax)) f.scaleMax = FieldAbove(smax, f.scaleMin - 1e-12);
    bool rawBad = false, scaleBad = false;
    if (ReadScaleFields(f, false, a.type, a.node, out, rawBad, scaleBad)) return true;
    if (rawBad) {
      MarkRed(rmin);
      MarkRed(rmax);
    }
    if (scaleBad) {
      MarkRed(smin);
      MarkRed(smax);
    }
    return false;
  };
  if (!read(RMin, RMax, SMin, SMax, volts, range)) return false;
  // The second range is read only once the first is good, so its errors turn red after those of
  // the first are mended.
  if (ScaleGBox2->isEnabled() && !read(RMin2, RMax2, SMin2, SMax2, Volts->isChecked(), range2)) return false;
  return true;
}

void TPropertiesForm::TimerTick() {
  // May be null if the instrument was deleted meanwhile; the parts below that need it test for
  // that.
  Gadget* g = ValidateGadget(gadget_);
  if (NodeGBox->isEnabled()) RenewNodeCombo(Node, 99, false);
  if (NodeGBox->isEnabled() && g) {
    if (ParserFile->text().isEmpty()) {
      ScriptError->hide();
    } else {
      ScriptError->show();
      const bool fault = g->Has(gsScriptError);
      ScriptError->setText(fault ? "Sctipt Fault" : "Script OK");
      QPalette p = ScriptError->palette();
      p.setColor(QPalette::Window, fault ? QColor(255, 0, 0) : QColor(0, 160, 0));
      p.setColor(QPalette::WindowText, Qt::white);
      ScriptError->setPalette(p);
    }
    // The spoof settings go straight into the instrument on each tick, without waiting for Apply.
    g->Spoofing = SpoofValue->isChecked();
    g->SpoofingJitter = SpoofJitter->isChecked();
    // Copies, so trying out half-edited scaling for the reading does not alter the instrument.
    ScaleRange r = g->range, r2 = g->range2;
    // An empty field is being typed into: reading it would put a "0" there.
    bool typing = false;
    for (QLineEdit* e : {RMin, RMax, SMin, SMax, RMin2, RMax2, SMin2, SMax2}) typing |= e->text().isEmpty();
    // ReadScaling stands last because it can repaint fields; the cheaper tests keep it from
    // running during typing or when a script is set.
    const bool mappable = ScaleGBox->isEnabled() && ParserFile->text().isEmpty() && !typing && ReadScaling(r, r2);
    if (g->Spoofing) {
      const double typed = ParseNumber(S(Value->text()));
      if (std::isfinite(typed)) {
        const int32_t v = TruncToInt(typed);
        // Only a real change marks the configuration as modified, else the timer would do so ten
        // times a second. Text that is no finite number leaves the last spoofed value in force.
        if (v != g->SpoofValue) {
          g->SpoofValue = v;
          MarkConfigModified();
        }
      }
      SetBase(Value, QPalette::Base);
      // If the raw value cannot be mapped, the instrument's own value is shown.
      double scaled = g->value;
      if (mappable) MapRawToScale(r, g->SpoofValue, scaled);
      Scaled->setText(Q(FormatValue(float(scaled))));
    } else {
      SetBase(Value, QPalette::Button);
      const PortReading reading = ReadPortValue(ChosenPort(), false);
      // A port without a live reading shows as raw 0. Unlike in spoofing, the Value field is
      // overwritten on each tick here.
      const int32_t raw = reading.Live() ? reading.value : 0;
      double scaled = 0;
      if (!(mappable && MapRawToScale(r, raw, scaled))) scaled = 0;
      Scaled->setText(Q(FormatValue(float(scaled))));
      Value->setText(QString::number(raw));
    }
    if (kind_ == gkGraph) Alternate->setText(Q(AlternateText(Port->value())));
  }
  if (SectorGBox->isEnabled()) {
    // The middle limit may not pass the high one: with 700 and 600 it drops to 600, with a beep.
    // The preview needs them in order to draw its arcs.
    if (SecM->value() > SecH->value()) {
      SecM->setValue(SecH->value());
      QApplication::beep();
    }
    Preview->mid = SecM->value();
    Preview->high = SecH->value();
    Preview->colour[0] = colourL_;
    Preview->colour[1] = colourM_;
    Preview->colour[2] = colourH_;
    // ParseNumber rather than the field checks, which could mark an edit red. While either text is
    // no finite number, the preview keeps its last scale.
    const double smin = ParseNumber(S(SMin->text())), smax = ParseNumber(S(SMax->text()));
    if (std::isfinite(smin) && std::isfinite(smax)) {
      Preview->scaleMin = smin;
      Preview->scaleMax = smax;
      SignalView s;
      s.valueFrom = smin;
      s.valueTo = smax;
      Preview->steps = RoundScaleSteps(s);
    }
    Preview->units = Units->text();
    Preview->update();
  }
  if (AlarmGBox->isEnabled()) {
    bool l = AlarmL->isChecked(), m = AlarmM->isChecked(), h = AlarmH->isChecked();
    if (ClearAllAlarmBoxes(l, m, h)) {
      AlarmL->setChecked(false);
      AlarmM->setChecked(false);
      AlarmH->setChecked(false);
    }
    ReArm->setText(Q(ReArmCountdownText(g ? g->AlarmCountdown : 0)));
  }
}

void TPropertiesForm::DefaultClick() {
  const ScaleDefaults d = DefaultScaling(Type->currentIndex(), GetNode(uint16_t(std::max(0, Node->currentIndex()))));
  if (d.setVolts) Volts->setChecked(d.volts && Volts->isEnabled());
  // Set as plain text, so ReadScaling parses these as if typed. The instrument itself gets them on
  // Apply.
  RMin->setText(Q(d.rawMin));
  RMax->setText(Q(d.rawMax));
  SMin->setText(Q(d.scaleMin));
  SMax->setText(Q(d.scaleMax));
  SecM->setValue(d.secM);
  SecH->setValue(d.secH);
  colourL_ = d.colourL;
  colourM_ = d.colourM;
  colourH_ = d.colourH;
}

void TPropertiesForm::LogDefaultClick() {
  const std::string name = DefaultLogName(DecodeCaptionEscapes(S(ICaption->text())));
  // The log name already in the field is kept when the caption yields none.
  if (name.empty()) ShowMessageBox("Invalid Log File Name", kMbStyleOk);
  else LogName->setText(Q(name));
}

void TPropertiesForm::PresetChosen() {
  Gadget* g = ValidateGadget(gadget_);
  const std::string file = S(ConfigSelect->currentText());
  // LoadScalePreset stands last because it changes the instrument; the other conditions must hold
  // first.
  if (!g || !ScaleGBox->isEnabled() || file.empty() || !FileExistsApp(file) || !LoadScalePreset(*g, file)) {
    QApplication::beep();
    return;
  }
  g->DoAction(gaApply);
  // The preset is already in the instrument, so the fields are refilled from it. Otherwise a later
  // Apply would write the old scaling back.
  FillScaling(*g);
}

void TPropertiesForm::ApplyClick() {
  if (!RequirePrivilege(7)) return;
  Gadget* g = ValidateGadget(gadget_);
  if (!g) {
    ShowMessageBox("Instrument no longer exists!", kMbStyleOk);
    return;
  }
  try {
    CheckFiles();
    PropertyEdits e = ReadEdits(*g);
    PropertyApplyHooks hooks;
    hooks.tell = [](const std::string& m) { ShowMessageBox(m, kMbStyleOk); };
    hooks.ask = [](const std::string& q) { return ShowMessageBox(q, kMbStyleYesno) == kMbResultYes; };
    // When the applied scale limits are adjusted, the fields show the new ones and remember their
    // exact values, so the next Apply does not read back rounded text.
    hooks.scaleFixed = [this](double smin, double smax) {
      ShowNumber(SMin, Q(FormatValue(float(smin))), smin);
      ShowNumber(SMax, Q(FormatValue(float(smax))), smax);
    };
    ApplyPropertyEdits(*g, e, hooks);
  } catch (...) {
    CancelDrag();
    ShowMessageBox("Error on Properties form", kMbStyleOk);
  }
  // Always.
  if (!(g = ValidateGadget(gadget_))) return;
  g->DoAction(gaApply);
  g->DoAction(gaShow);
  // From now on the instrument outlives the window: EndEditing deletes only those that still carry
  // this flag.
  g->Clear(gsFromPalette);
  StorePortName(g->port, g->caption, false);
  MarkConfigModified();
}

// The file fields: messages only, the values are taken with the others. A
// button's control script sits in the image field.
void TPropertiesForm::CheckFiles() {
  // The script is in the parser field if the scale group is enabled, in the image field for a
  // button, and otherwise nowhere. A bad file only brings a message; Apply goes on.
  QLineEdit* script = ScaleGBox->isEnabled() ? ParserFile : Gadget::IsButton(kind_) ? Image_or_script_file : nullptr;
  if (script && script->isEnabled() && !script->text().isEmpty()) {
    script->setText(Q(NormalisePath(S(script->text()))));
    if (!IsScriptFile(S(script->text()), true))
      ShowMessageBox(
          "Invalid Parser File speci"
          "fication\n" +
              S(script->text()),
          kMbStyleOk);
  }
  auto checkFile = [&](QLineEdit* e, const char* what) {
    // The script field was already checked as a script, so a button's script is not reported a
    // second time as an image.
    if (e == script || !e->isEnabled() || e->text().isEmpty()) return;
    e->setText(Q(NormalisePath(S(e->text()))));
    if (!FileExistsApp(S(e->text())))
      ShowMessageBox(std::string("Invalid ") + what +
                         " File speci"
                         "fication\n" +
                         S(e->text()),
                     kMbStyleOk);
  };
  checkFile(Image_or_script_file, "Image");
  checkFile(GlyphFile, "Glyph");
}

// The controls as the instrument's settings; the spin boxes and the scaling
// fields checked (the bad ones red), the caption shown as it will be kept.
PropertyEdits TPropertiesForm::ReadEdits(const Gadget& g) {
  PropertyEdits e;
  e.kind = kind_;
  e.nodeShown = NodeGBox->isEnabled();
  e.port = ChosenPort();
  e.portName = S(PortName->text());
  ValidateSpinEdit(ClickScreen, 0);
  e.clickScreen = ClickScreen->value();
  e.needleShape = NeedleShape->value();
  e.needleColour = needle_;
  e.sectorShow = SectorShow->isChecked();
  e.sectorOffset = SectorOffset->value();
  e.sectorWidth = SectorWidth->value() - 15;
  e.volts = Volts->isEnabled() && Volts->isChecked();
  e.precision = Precision->value();
  e.bevel = Beveled->isChecked();
  e.numPorts = NumPorts->value();
  e.fillChannel = Fill->value();
  for (int i = 0; i < 8; ++i) e.chanColour[i] = chan_[i];
  e.caption = DecodeCaptionEscapes(S(ICaption->text()));
  ICaption->setText(Q(EncodeCaptionEscapes(e.caption)));
  e.font = font_;
  e.remark = S(Remark->text());
  e.page = Page->value();
  e.transparent = Transparent->isChecked();
  e.centred = Centered->isChecked();
  e.editable = Editable->isChecked();
  e.videoShown = VideoSrc->isEnabled();
  e.videoIndex = videoIndex_;
  e.glyphShown = GlyphFile->isEnabled();
  e.glyphFile = S(GlyphFile->text());
  e.imageShown = Image_or_script_file->isEnabled();
  e.imageFile = S(Image_or_script_file->text());
  e.urlShown = URL->isEnabled();
  e.url = S(URL->text());
  e.units = DecodeCaptionEscapes(S(Units->text()));
  if (kind_ == gkPinger) e.pingRate = SpanSeconds(Ping_Rate);
  e.httpPing = HTTP->isChecked();
  // Points into the form, so the edits must be used while the form is alive.
  e.effect = &effect_;
  e.parserFile = S(ParserFile->text());
  e.scaleShown = ScaleGBox->isEnabled();
  e.scale2Shown = ScaleGBox2->isEnabled();
  // Starts from the instrument's own ranges, since ReadScaling leaves untouched whatever group is
  // disabled. scalingRead carries its verdict on to ApplyPropertyEdits.
  e.range = g.range;
  e.range2 = g.range2;
  e.scalingRead = ReadScaling(e.range, e.range2);
  ValidateSpinEdit(Zoom, 100);
  e.zoom = Zoom->value();
  e.outer = outer_;
  e.inner = inner_;
  e.trackSector = TrackSector->isChecked();
  e.trackLed = TrackLed->isChecked();
  e.flash = LedFlash->isChecked();
  e.alternate = Alternate->isChecked();
  e.secM = SecM->value();
  e.secH = SecH->value();
  e.colourL = colourL_;
  e.colourM = colourM_;
  e.colourH = colourH_;
  e.sysLog = SysLog->isChecked();
  e.alarmL = AlarmL->isChecked();
  e.alarmM = AlarmM->isChecked();
  e.alarmH = AlarmH->isChecked();
  e.logCycle = LogCycle->currentIndex();
  e.logName = S(LogName->text());
  e.interval = SpanSeconds(Interval);
  e.refresh = Refresh->isEnabled() ? SpanSeconds(Refresh) : 0;
  return e;
}

void TPropertiesForm::EndEditing() {
  // CloseClick gets here twice, once directly and once through close() and closeEvent; the flag
  // makes the ending run once.
  if (left_) return;
  left_ = true;
  // Stopped first, so no further tick writes to an instrument that is about to be marked deleted.
  Timer->stop();
  if (Gadget* g = ValidateGadget(gadget_)) {
    // A new instrument never applied goes with its window.
    if (g->Has(gsFromPalette)) g->MarkDeleted();
    else g->CheckPortClash();
  }
}

void TPropertiesForm::CloseClick() {
  EndEditing();
  close();
}

void TPropertiesForm::closeEvent(QCloseEvent* event) {
  // Covers closing by the window frame, which does not pass through CloseClick.
  EndEditing();
  QDialog::closeEvent(event);
}

// Opens a form for a live instrument on the current page and returns null otherwise. The form
// deletes itself when closed, so the caller must not delete it or keep the pointer beyond that.
TPropertiesForm* OpenProperties(Gadget* gadget) {
  Gadget* g = LiveGadget(gadget);
  if (!g) return nullptr;
  if (g->page != CurrentPage) {
    ShowMessageBox("Visibility Error!", kMbStyleOk);
    return nullptr;
  }
  auto* form = new TPropertiesForm(DialogHomeWindow(), *g);
  PlaceDialogNear(form, nullptr, 100);
  form->show();
  return form;
}

int OpenPropertiesCount() { return int(Forms().size()); }

void InstallPropertiesEditor() {
  // Hooks the editors into the instrument windows, which then open them without depending on these
  // forms. The returned form is dropped because it manages its own lifetime.
  GadgetWindows().properties = [](Gadget& g) { OpenProperties(&g); };
  GadgetWindows().changeFace = [](Gadget& g) { OpenPalette(g.view.top, g.view.left, true, &g); };
}
