/*
 * Edits one instrument in a window that stays open beside the running program. The constructor
 * creates the controls for all kinds, fills them from the instrument and then shows only the rows
 * its kind uses. Edits stay in the controls and in members such as font_, inner_ and effect_ until
 * ApplyClick copies them over; spoofing, the graph zoom and a chosen scale preset take effect at
 * once. A timer refreshes the live value, the previews and the warnings ten times a second. The
 * instrument can vanish meanwhile, so gadget_ is passed through ValidateGadget before it is used.
 */
#include "pages/properties_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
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
#include <filesystem>
#include <limits>
#include <set>

#include "base/config.h"
#include "base/filedialogs_ui.h"
#include "base/fileutil.h"
#include "base/msgbox.h"
#include "base/number_edits_ui.h"
#include "base/numbers.h"
#include "base/ossvc.h"
#include "base/picklists_ui.h"
#include "base/users.h"
#include "base/widgets/formkit_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/nodetable.h"
#include "pages/drag.h"
#include "pages/gadgetfile.h"
#include "pages/gadgetmenu.h"
#include "pages/instrument_ui.h"
#include "pages/palette_ui.h"

// The sector preview: a round scale with the three sectors in their colours.
class SectorPreview : public QWidget {
 public:
  explicit SectorPreview(QWidget* parent) : QWidget(parent) {}
  // Sector borders in thousandths of the scale, the unit of the SecM and SecH sliders. TimerTick
  // copies the window's state into these fields and then asks for a repaint.
  int mid = 333, high = 666;
  uint32_t colour[3] = {};
  double scaleMin = 0, scaleMax = 100;
  int steps = 5;
  QString units;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    // The 30 pixels kept free are 10 above the arc and 20 below it for the units. In the 180 by
    // 160 pixels given by Build the arc's square is 130 wide and starts at x = 25.
    const double side = std::min(width(), height()) - 30.0;
    const QRectF arc((width() - side) / 2, 10, side, side);
    const int ends[4] = {0, mid, high, 1000};
    // The scale starts at 225 degrees, lower left, and runs 270 degrees clockwise. Qt counts
    // angles anticlockwise in sixteenths of a degree, so the sweeps come out negative: a low
    // sector ending at 333 runs from 225 to 135.09 degrees, a sweep of -89.91 degrees or -1438
    // sixteenths.
    for (int s = 0; s < 3; ++s) {
      const double a0 = 225 - 270.0 * ends[s] / 1000;
      const double a1 = 225 - 270.0 * ends[s + 1] / 1000;
      QPen pen(WinColour(colour[s]), 10, Qt::SolidLine, Qt::FlatCap);
      p.setPen(pen);
      p.drawArc(arc.adjusted(8, 8, -8, -8), int(a0 * 16), int((a1 - a0) * 16));
    }
    p.setPen(Qt::black);
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    const QPointF c = arc.center();
    // At least one step, since the loop divides by n; n steps give n + 1 labels, both scale ends
    // included.
    const int n = std::max(1, steps);
    for (int i = 0; i <= n; ++i) {
      const double a = Radians(225 - 270.0 * i / n);
      // The sine is subtracted because y grows downwards on the screen, while the angles are the
      // anticlockwise ones used for the arcs.
      const QPointF at(c.x() + std::cos(a) * (side / 2 - 26), c.y() - std::sin(a) * (side / 2 - 26));
      const double v = scaleMin + (scaleMax - scaleMin) * i / n;
      p.drawText(QRectF(at.x() - 20, at.y() - 7, 40, 14), Qt::AlignCenter,
                 QString::fromStdString(FormatValue(float(v))));
    }
    p.drawText(QRectF(0, height() - 22, width(), 18), Qt::AlignCenter, units);
  }
};

namespace {

// The open editors: the constructor enters a window and the destructor takes it out. A
// function-local static is built on first use, so it does not depend on the order in which other
// globals are initialised.
std::set<TPropertiesForm*>& Forms() {
  static std::set<TPropertiesForm*> forms;
  return forms;
}

constexpr int kWidth = 560;
constexpr int kMargin = 8;
constexpr int kGroupWidth = kWidth - 2 * kMargin;

void PaintSwatch(QLabel* l, uint32_t colour) {
  // A QLabel does not fill its background by default; without this the Window colour set below
  // would not show.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, WinColour(colour));
  l->setPalette(p);
  l->setFrameShape(QFrame::Box);
}

// A red edit as the number checks paint it; its colour comes back at the next
// good check.
void MarkRed(QLineEdit* e) {
  QPalette p = e->palette();
  // The normal colour is put by in the Tag property only while the field is not yet red. A second
  // failure in a row would otherwise store red as the colour to return to.
  if (p.color(QPalette::Base) != QColor(255, 0, 0)) e->setProperty("Tag", p.color(QPalette::Base));
  p.setColor(QPalette::Base, QColor(255, 0, 0));
  e->setPalette(p);
}

// Takes the colour from the application's palette, not from the widget's own, so it also undoes an
// earlier change. TimerTick uses it to show the value field as an edit while spoofing and as a
// button-grey display otherwise.
void SetBase(QWidget* w, QPalette::ColorRole role) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, qApp->palette().color(role));
  w->setPalette(p);
}

double Field(QLineEdit* e) {
  return ValidateNumberEdit(e, -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(), false);
}
double FieldAbove(QLineEdit* e, double lowest) {
  return ValidateNumberEdit(e, lowest, std::numeric_limits<double>::infinity(), false);
}

QFont EditFont(const GadgetFont& f) {
  QFont q(Q(f.name));
  // Qt accepts only point sizes above zero, so a stored size of 0 or less is raised to 1.
  q.setPointSize(std::max(1, f.size));
  q.setBold(f.bold);
  q.setItalic(f.italic);
  q.setStrikeOut(f.strikeOut);
  q.setUnderline(f.underline);
  return q;
}

void TakeFont(GadgetFont& f, const QFont& q) {
  f.name = S(q.family());
  // pointSize() is -1 for a font whose size was set in pixels; the size held so far is then kept.
  if (q.pointSize() > 0) f.size = q.pointSize();
  f.bold = q.bold();
  f.italic = q.italic();
  f.strikeOut = q.strikeOut();
  f.underline = q.underline();
}

// Where a control of a row sits, and which table entry it follows.
struct Placed {
  QWidget* widget;
  // The row is an index into the layout's row tops and dy a shift against that top, such as -1 for
  // a button slightly taller than the edit beside it. The control is the pc number that decides
  // through Shown whether the widget appears for this kind.
  int row, x, dy, w, h, control;
};
std::vector<Placed>& PlacedOf(TPropertiesForm* f) {
  // Keyed by the window's address. References to the elements of an unordered_map survive the
  // adding of others, so Build may hold on to its list while it fills it.
  static std::unordered_map<TPropertiesForm*, std::vector<Placed>> all;
  return all[f];
}

}  // namespace

// The order matters: FillFrom needs the controls made by Build, and LayOut needs the chosen port
// type, because it ends in UpdateVolts. The timer comes last since its tick touches nearly all
// controls. With WA_DeleteOnClose the window frees itself on closing, so nobody else may delete it
// or keep its pointer past that.
TPropertiesForm::TPropertiesForm(QWidget* owner, Gadget& g)
    : QDialog(owner), gadget_(&g), kind_(g.kind) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TPropertiesForm");
  setModal(false);
  Forms().insert(this);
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
  // Emptied because a later window may be given the same address, and Build appends to whatever
  // the list holds. The old entries would point to widgets that no longer exist.
  PlacedOf(this).clear();
}

// Depends on the kind noted at construction, not on the instrument, so it keeps working after the
// instrument is gone.
bool TPropertiesForm::Shown(int control) const { return PropertyShown(kind_, control); }

// Makes every control whatever the kind, so the other methods can use any of them without a null
// check. Controls inside a group get their fixed place at once, relative to the group; groups and
// loose controls are only noted with place() and positioned by LayOut, hence their zero sizes
// here.
void TPropertiesForm::Build() {
  std::vector<Placed>& placed = PlacedOf(this);
  auto place = [&](QWidget* w, int row, int x, int dy, int width, int height, int control) {
    placed.push_back({w, row, x, dy, width, height, control});
  };

  // Caption group.
  CaptionGBox = MakeGroup(this, "CaptionGBox", "Instrument Caption");
  ICaption = MakeEdit(CaptionGBox, "ICaption", 8, 14, 300);
  ICaption->setMaxLength(127);
  FontButton = MakeButton(CaptionGBox, "Font", "Font", 316, 13, 60);
  FontColour = MakeButton(CaptionGBox, "Colour", "Colour", 380, 13, 60);
  MyFont = new QLabel("Aa", CaptionGBox);
  MyFont->setObjectName("MyFont");
  MyFont->setGeometry(448, 10, 80, 28);
  place(CaptionGBox, prCaption, kMargin, 0, kGroupWidth, 41, pcCaptionGBox);

  // Node group.
  NodeGBox = MakeGroup(this, "NodeGBox", "Node Selection");
  MakeLabel(NodeGBox, "Node", 8, 18, 40);
  Node = MakeCombo(NodeGBox, "Node", 50, 18, 220);
  MakeLabel(NodeGBox, "Port Type", 282, 18, 60);
  Type = MakeCombo(NodeGBox, "Type", 346, 18, 180);
  MakeLabel(NodeGBox, "Port", 8, 44, 40);
  // Counted from 1 for the user; the stored index counts from 0. ChosenPort takes the one off and
  // FillFrom adds it, so 1 to 10100 stands for index 0 to 10099.
  Port = MakeSpin(NodeGBox, "Port", 1, 10100, 50, 44, 80);
  MakeLabel(NodeGBox, "Name", 140, 44, 40);
  PortName = MakeEdit(NodeGBox, "PortName", 184, 44, 342);
  MakeLabel(NodeGBox, "Value", 8, 70, 40);
  Value = MakeEdit(NodeGBox, "Value", 50, 70, 100);
  SpoofValue = MakeCheck(NodeGBox, "SpoofValue", "Spoof Value", 170, 71, 110);
  SpoofJitter = MakeCheck(NodeGBox, "SpoofJitter", "Spoof Jitter", 290, 71, 110);
  place(NodeGBox, prNode, kMargin, 0, kGroupWidth, 97, pcNodeGBox);

  // URL row.
  UrlLabel = MakeLabel(this, "URL", 0, 0, 40);
  URL = MakeEdit(this, "URL", 0, 0, 0);
  Internet = MakeButton(this, "Internet", "Internet", 0, 0, 0);
  // The Internet options of another system; nothing to open here.
  Internet->setToolTip("Internet settings are made in the system's own network settings");
  place(UrlLabel, prUrl, kMargin, 0, 40, 21, pcURL);
  place(URL, prUrl, 52, 0, 400, 21, pcURL);
  place(Internet, prUrl, 458, -1, 94, 23, pcURL);

  // Pinger group.
  PingerGBox = MakeGroup(this, "PingerGBox", "Pinger Configuration");
  MakeLabel(PingerGBox, "Rate", 8, 17, 40);
  Ping_Rate = MakeCombo(PingerGBox, "Ping_Rate", 50, 16, 200);
  HTTP = MakeCheck(PingerGBox, "HTTP", "HTTP", 270, 17, 80);
  place(PingerGBox, prPinger, kMargin, 0, kGroupWidth, 44, pcPingerGBox);

  // Scaling group.
  ScaleGBox = MakeGroup(this, "ScaleGBox", "Scaling");
  MakeLabel(ScaleGBox, "Config Select", 8, 17, 80);
  ConfigSelect = MakeCombo(ScaleGBox, "ConfigSelect", 90, 16, 300);
  ScaleSave = MakeButton(ScaleGBox, "ScaleSave", "ScaleSave", 396, 15, 80);
  MakeLabel(ScaleGBox, "Scale Script", 8, 43, 80);
  ParserFile = MakeEdit(ScaleGBox, "ParserFile", 90, 42, 240);
  ParserBrowse = MakeButton(ScaleGBox, "ParserBrowse", "Browse", 334, 41, 60);
  ParserEdit = MakeButton(ScaleGBox, "ParserEdit", "Edit", 396, 41, 50);
  ScriptError = new QLabel("Script OK", ScaleGBox);
  ScriptError->setObjectName("ScriptError");
  ScriptError->setAlignment(Qt::AlignCenter);
  ScriptError->setGeometry(452, 42, 80, 22);
  ScriptError->setAutoFillBackground(true);
  RMinLabel = MakeLabel(ScaleGBox, "Raw Min", 8, 69, 60);
  RMin = MakeEdit(ScaleGBox, "RMin", 70, 68, 90);
  RMaxLabel = MakeLabel(ScaleGBox, "Raw Max", 170, 69, 60);
  RMax = MakeEdit(ScaleGBox, "RMax", 232, 68, 90);
  Volts = MakeCheck(ScaleGBox, "Volts", "Volts", 334, 69, 70);
  DefaultButton = MakeButton(ScaleGBox, "Default", "Default", 410, 67, 70);
  MakeLabel(ScaleGBox, "Scale Min", 8, 95, 60);
  SMin = MakeEdit(ScaleGBox, "SMin", 70, 94, 90);
  MakeLabel(ScaleGBox, "Scale Max", 170, 95, 60);
  SMax = MakeEdit(ScaleGBox, "SMax", 232, 94, 90);
  MakeLabel(ScaleGBox, "Value", 334, 95, 40);
  Scaled = MakeEdit(ScaleGBox, "Scaled", 376, 94, 104);
  // A result, not an input: TimerTick writes the scaled value here on each tick while the node
  // group is enabled.
  Scaled->setReadOnly(true);
  PrecisionLabel = MakeLabel(ScaleGBox, "Precision", 8, 121, 60);
  Precision = MakeSpin(ScaleGBox, "Precision", 0, 9, 70, 120, 60);
  UnitsLabel = MakeLabel(ScaleGBox, "Units", 170, 121, 60);
  Units = MakeEdit(ScaleGBox, "Units", 232, 120, 248);
  place(ScaleGBox, prScale, kMargin, 0, kGroupWidth, 147 - 4, pcScaleGBox);

  // Second scaling group.
  ScaleGBox2 = MakeGroup(this, "ScaleGBox2", "OpPoint X Scaling");
  MakeLabel(ScaleGBox2, "Raw Min", 8, 19, 60);
  RMin2 = MakeEdit(ScaleGBox2, "RMin2", 70, 18, 90);
  MakeLabel(ScaleGBox2, "Raw Max", 170, 19, 60);
  RMax2 = MakeEdit(ScaleGBox2, "RMax2", 232, 18, 90);
  MakeLabel(ScaleGBox2, "Scale Min", 8, 45, 60);
  SMin2 = MakeEdit(ScaleGBox2, "SMin2", 70, 44, 90);
  MakeLabel(ScaleGBox2, "Scale Max", 170, 45, 60);
  SMax2 = MakeEdit(ScaleGBox2, "SMax2", 232, 44, 90);
  place(ScaleGBox2, prScale2, kMargin, 0, kGroupWidth, 75 - 4, pcScaleGBox2);

  // Graph group.
  GraphGBox = MakeGroup(this, "GraphGBox", "Graph Configuration");
  MakeLabel(GraphGBox, "Log File", 8, 17, 60);
  LogName = MakeEdit(GraphGBox, "LogName", 70, 16, 200);
  LogDefault = MakeButton(GraphGBox, "LogDefault", "Default", 274, 15, 60);
  MakeLabel(GraphGBox, "Log Cycle", 344, 17, 60);
  LogCycle = MakeCombo(GraphGBox, "LogCycle", 410, 16, 110);
  MakeLabel(GraphGBox, "X Interval", 8, 43, 60);
  Interval = MakeCombo(GraphGBox, "Interval", 70, 42, 200);
  MakeLabel(GraphGBox, "Zoom%", 344, 43, 60);
  Zoom = MakeSpin(GraphGBox, "Zoom", 10, 1000, 410, 42, 80);
  Zoom->setSingleStep(10);
  MakeLabel(GraphGBox, "Channels", 8, 69, 60);
  NumPorts = MakeSpin(GraphGBox, "NumPorts", 1, 8, 70, 68, 50);
  Alternate = MakeCheck(GraphGBox, "Alternate", "Alternate", 128, 69, 100);
  MakeLabel(GraphGBox, "Fill", 234, 69, 24);
  Fill = MakeSpin(GraphGBox, "Fill", 0, 8, 258, 68, 50);
  MakeLabel(GraphGBox, "Colours", 316, 69, 50);
  ColourSel = MakeSpin(GraphGBox, "ColourSel", 1, 8, 366, 68, 44);
  ChanSwatch = new QLabel(GraphGBox);
  ChanSwatch->setGeometry(414, 69, 20, 20);
  ChangeColour = MakeButton(GraphGBox, "ChangeColour", "Change Colour", 438, 67, 92);
  place(GraphGBox, prGraph, kMargin, 0, kGroupWidth, 103 - 4, pcGraphGBox);

  // Check box row.
  Transparent = MakeCheck(this, "Transparent", "Transparent", 0, 0, 0);
  Centered = MakeCheck(this, "Centered", "Centered", 0, 0, 0);
  SysLog = MakeCheck(this, "SysLog", "SysLog", 0, 0, 0);
  Editable = MakeCheck(this, "Editable", "Editable", 0, 0, 0);
  place(Transparent, prChecks, kMargin, -2, 120, 20, pcTransparent);
  place(Centered, prChecks, 140, -2, 120, 20, pcCentered);
  place(SysLog, prChecks, 270, -2, 120, 20, pcSysLog);
  place(Editable, prChecks, 400, -2, 120, 20, pcEditable);

  // Glyph, image and refresh rows.
  QLabel* glyphLabel = MakeLabel(this, "GlyphFile", 0, 0, 80);
  GlyphFile = MakeEdit(this, "GlyphFile", 0, 0, 0);
  GlyphBrowse = MakeButton(this, "GlyphBrowse", "Browse", 0, 0, 0);
  place(glyphLabel, prGlyph, kMargin, 0, 80, 21, pcGlyphFile);
  place(GlyphFile, prGlyph, 96, 0, 360, 21, pcGlyphFile);
  place(GlyphBrowse, prGlyph, 462, -1, 60, 23, pcGlyphFile);
  ImageLabel = MakeLabel(this, "Image File", 0, 0, 80);
  Image_or_script_file = MakeEdit(this, "Image_or_script_file", 0, 0, 0);
  ImageBrowse = MakeButton(this, "ImageBrowse", "Browse", 0, 0, 0);
  ImageEdit = MakeButton(this, "ImageEdit", "Edit", 0, 0, 0);
  place(ImageLabel, prImage, kMargin, 0, 88, 21, pcImageFile);
  place(Image_or_script_file, prImage, 96, 0, 330, 21, pcImageFile);
  place(ImageBrowse, prImage, 430, -1, 60, 23, pcImageFile);
  place(ImageEdit, prImage, 494, -1, 50, 23, pcImageFile);
  QLabel* refreshLabel = MakeLabel(this, "Refresh", 0, 0, 80);
  Refresh = MakeCombo(this, "Refresh", 0, 0, 0);
  place(refreshLabel, prRefresh, kMargin, 0, 80, 21, pcRefresh);
  place(Refresh, prRefresh, 96, 0, 200, 21, pcRefresh);

  // Click page and the round meter's needle and sectors.
  QLabel* clickLabel = MakeLabel(this, "Click Page", 0, 0, 80);
  ClickScreen = MakeSpin(this, "ClickScreen", 0, 100, 0, 0, 0);
  place(clickLabel, prClick, kMargin, 0, 64, 22, pcClickScreen);
  place(ClickScreen, prClick, 72, 0, 52, 22, pcClickScreen);
  NeedleColourButton = MakeButton(this, "NeedleColour", "Needle Colour", 0, 0, 0);
  QLabel* shapeLabel = MakeLabel(this, "Needle\nShape", 0, 0, 80);
  NeedleShape = MakeSpin(this, "NeedleShape", 1, 7, 0, 0, 0);
  QLabel* offsetLabel = MakeLabel(this, "Sector\nOffset", 0, 0, 80);
  SectorOffset = MakeSpin(this, "SectorOffset", 0, 99, 0, 0, 0);
  QLabel* widthLabel = MakeLabel(this, "Sector\nWidth", 0, 0, 80);
  // The instrument stores this width less 15: the field's 15 to 99 stands for a stored 0 to 84.
  // FillFrom and ApplyClick must keep using the same offset.
  SectorWidth = MakeSpin(this, "SectorWidth", 15, 99, 0, 0, 0);
  for (QLabel* l : {shapeLabel, offsetLabel, widthLabel}) {
    QFont f = l->font();
    f.setPointSize(7);
    l->setFont(f);
  }
  place(NeedleColourButton, prClick, 132, -1, 100, 24, pcNeedle);
  place(shapeLabel, prClick, 238, -3, 44, 28, pcNeedle);
  place(NeedleShape, prClick, 282, 0, 46, 22, pcNeedle);
  place(offsetLabel, prClick, 336, -3, 44, 28, pcNeedle);
  place(SectorOffset, prClick, 380, 0, 50, 22, pcNeedle);
  place(widthLabel, prClick, 438, -3, 44, 28, pcNeedle);
  place(SectorWidth, prClick, 482, 0, 50, 22, pcNeedle);

  // Sector group.
  SectorGBox = MakeGroup(this, "SectorGBox", "Sector Thresholds and Colours");
  Preview = new SectorPreview(SectorGBox);
  Preview->setObjectName("SectorPreview");
  Preview->setGeometry(8, 18, 180, 160);
  MakeLabel(SectorGBox, "Sec High", 200, 24, 60);
  SecH = new QSlider(Qt::Horizontal, SectorGBox);
  SecH->setObjectName("SecH");
  // Thousandths of the scale, like the preview's mid and high; 333 is about a third of the way up.
  SecH->setRange(0, 1000);
  SecH->setGeometry(262, 24, 260, 22);
  MakeLabel(SectorGBox, "Sec Mid", 200, 58, 60);
  SecM = new QSlider(Qt::Horizontal, SectorGBox);
  SecM->setObjectName("SecM");
  SecM->setRange(0, 1000);
  SecM->setGeometry(262, 58, 260, 22);
  SetColourH = MakeButton(SectorGBox, "SetColourH", "SetColourH", 200, 96, 104);
  SetColourM = MakeButton(SectorGBox, "SetColourM", "SetColourM", 310, 96, 104);
  SetColourL = MakeButton(SectorGBox, "SetColourL", "SetColourL", 420, 96, 104);
  SectorShow = MakeCheck(SectorGBox, "SectorShow", "Show", 200, 136, 100);
  place(SectorGBox, prSector, kMargin, 0, kGroupWidth, 185 - 4, pcSectorGBox);

  // Remark and page.
  QLabel* remarkLabel = MakeLabel(this, "Remark", 0, 0, 80);
  Remark = MakeEdit(this, "Remark", 0, 0, 0);
  QLabel* pageLabel = MakeLabel(this, "Page", 0, 0, 80);
  Page = MakeSpin(this, "Page", 1, 100, 0, 0, 0);
  place(remarkLabel, prRemark, kMargin, 0, 60, 21, pcRemark);
  place(Remark, prRemark, 70, 0, 350, 21, pcRemark);
  place(pageLabel, prRemark, 430, 0, 40, 21, pcRemark);
  place(Page, prRemark, 470, 0, 70, 21, pcRemark);

  // Alarm group.
  AlarmGBox = MakeGroup(this, "AlarmGBox", "Alarms");
  MakeLabel(AlarmGBox, "Action", 8, 16, 44);
  Effect = MakeCombo(AlarmGBox, "Effect", 52, 15, 100);
  Configure = MakeButton(AlarmGBox, "Configure", "Configure", 156, 14, 76);
  AlarmSectorsLabel = MakeLabel(AlarmGBox, "Alarm Sector(s)", 240, 16, 96);
  AlarmL = MakeCheck(AlarmGBox, "L", "L", 338, 16, 36);
  AlarmM = MakeCheck(AlarmGBox, "M", "M", 376, 16, 36);
  AlarmH = MakeCheck(AlarmGBox, "H", "H", 414, 16, 36);
  ReArm = new QLabel("NoAlm.", AlarmGBox);
  ReArm->setObjectName("ReArm");
  ReArm->setGeometry(462, 16, 70, 20);
  place(AlarmGBox, prAlarm, kMargin, 0, kGroupWidth, 41, pcAlarmGBox);

  // Tracking boxes.
  TrackSector = MakeCheck(this, "TrackSector", "Background tracks Sector Colour", 0, 0, 0);
  TrackLed = MakeCheck(this, "TrackLed", "Caption tracks LED colour", 0, 0, 0);
  LedFlash = MakeCheck(this, "LedFlash", "LED Flash on Alarm", 0, 0, 0);
  // TrackSector and TrackLed share the row and its left edge, so they would cover each other on a
  // kind that showed both.
  place(TrackSector, prTracking, kMargin, -2, 260, 20, pcTrackSector);
  place(TrackLed, prTracking, kMargin, -2, 200, 20, pcTrackLed);
  place(LedFlash, prTracking, 220, -2, 200, 20, pcTrackLed);

  // Bottom row.
  Apply = MakeButton(this, "Apply", "Apply", 0, 0, 0);
  CloseButton = MakeButton(this, "Close", "Close", 0, 0, 0);
  VideoSrc = MakeButton(this, "VideoSrc", "Video Src", 0, 0, 0);
  Beveled = MakeCheck(this, "Beveled", "Beveled", 0, 0, 0);
  InnerColour = MakeButton(this, "InnerColour", "Inner Colour", 0, 0, 0);
  InnerSwatch = new QLabel(this);
  SetColour = MakeButton(this, "SetColour", "Set Colour", 0, 0, 0);
  SetSwatch = new QLabel(this);
  place(Apply, prBottom, kMargin, 0, 66, 25, pcRemark);
  place(CloseButton, prBottom, 78, 0, 66, 25, pcRemark);
  place(VideoSrc, prBottom, 148, 0, 74, 25, pcVideoSrc);
  place(Beveled, prBottom, 228, 2, 80, 20, pcBeveled);
  place(InnerColour, prBottom, 310, 0, 92, 25, pcInnerColour);
  place(InnerSwatch, prBottom, 404, 2, 20, 20, pcInnerColour);
  place(SetColour, prBottom, 432, 0, 92, 25, pcSetColour);
  place(SetSwatch, prBottom, 526, 2, 20, 20, pcSetColour);

  // Handlers.
  connect(Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseClick(); });
  connect(DefaultButton, &QPushButton::clicked, this, [this] { DefaultClick(); });
  connect(Volts, &QCheckBox::clicked, this, [this] { VoltsClick(); });
  connect(LogDefault, &QPushButton::clicked, this, [this] { LogDefaultClick(); });
  connect(ConfigSelect, QOverload<int>::of(&QComboBox::activated), this, [this](int) { PresetChosen(); });
  connect(ScaleSave, &QPushButton::clicked, this, [this] {
    // SaveScalePreset reads the instrument, not the window, so the fields are applied first. The
    // instrument is looked up again afterwards, because the messages of ApplyClick can stay open
    // long enough for it to disappear.
    ApplyClick();
    Gadget* g = ValidateGadget(gadget_);
    if (!g) return;
    const std::string start = ConfigSelect->currentIndex() >= 0 ? S(ConfigSelect->currentText())
                                                                : std::string("gadgetscales\\tmp.gsc");
    const std::string file = BrowseForSaveFile(this, start, "Scaling Files (*.gsc)|*.GSC", "gsc");
    if (!file.empty() && !SaveScalePreset(*g, file)) ShowMessageBox("Cannot write " + file, MB_STYLE_OK);
    // Reads the folder again so that a newly saved preset is listed. The selection is empty
    // afterwards.
    FillPresets();
  });
  connect(FontButton, &QPushButton::clicked, this, [this] {
    // The dialog works on a copy, and font_ takes it over only when a font was picked. The
    // instrument's own font is not touched before ApplyClick.
    QFont f = EditFont(font_);
    if (PickFont(f)) TakeFont(font_, f);
    UpdateFontSample();
  });
  connect(FontColour, &QPushButton::clicked, this, [this] {
    font_.colour = uint32_t(PickColour(int(font_.colour)));
    // On labels the font colour and the inner colour are one setting with two buttons. This
    // handler and the one of InnerColour each copy to the other, so that ApplyClick does not store
    // two different colours.
    if (Gadget::IsLabel(kind_)) {
      inner_ = font_.colour;
      PaintSwatch(InnerSwatch, inner_);
    }
    UpdateFontSample();
  });
  connect(InnerColour, &QPushButton::clicked, this, [this] {
    Pick(inner_, InnerSwatch);
    if (Gadget::IsLabel(kind_)) {
      font_.colour = inner_;
      UpdateFontSample();
    }
    // Graphs tie the inner colour to the colour of the middle sector in the same way; SetColourM
    // makes the copy in the other direction.
    if (kind_ == gkGraph || kind_ == gkGraphOpPoint) colourM_ = inner_;
  });
  connect(SetColour, &QPushButton::clicked, this, [this] { Pick(outer_, SetSwatch); });
  connect(NeedleColourButton, &QPushButton::clicked, this, [this] { Pick(needle_, nullptr); });
  connect(SetColourL, &QPushButton::clicked, this, [this] { Pick(colourL_, nullptr); });
  connect(SetColourH, &QPushButton::clicked, this, [this] { Pick(colourH_, nullptr); });
  connect(SetColourM, &QPushButton::clicked, this, [this] {
    Pick(colourM_, nullptr);
    if (kind_ == gkGraph || kind_ == gkGraphOpPoint) {
      inner_ = colourM_;
      PaintSwatch(InnerSwatch, inner_);
    }
  });
  connect(ParserBrowse, &QPushButton::clicked, this, [this] {
    Browse(ParserFile, "scripts", "QEL Scaling Algorithms (*.qsa)|*.QSA", "QSA");
  });
  connect(ImageBrowse, &QPushButton::clicked, this, [this] {
    // One field serves three purposes, so the folder and filter follow the kind: a control script
    // for buttons, a menu file for drop menus and a picture for the rest.
    if (Gadget::IsButton(kind_))
      Browse(Image_or_script_file, "scripts", "QEL Control Scripts (*.qcs)|*.QCS", "QCS");
    else if (kind_ == gkDropMenu)
      Browse(Image_or_script_file, "Menu File", "Menu Files (*.dmi,*.txt)|*.DMI;*.TXT", "DMI");
    else
      Browse(Image_or_script_file, "Media", "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG");
  });
  connect(GlyphBrowse, &QPushButton::clicked, this, [this] {
    Browse(GlyphFile, "Media", "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG");
  });
  connect(ParserEdit, &QPushButton::clicked, this, [this] { EditTextFile(S(ParserFile->text())); });
  connect(ImageEdit, &QPushButton::clicked, this,
          [this] { EditTextFile(S(Image_or_script_file->text())); });
  connect(VideoSrc, &QPushButton::clicked, this, [this] {
    QStringList sources;
    std::error_code ec;
    for (int i = 0; i < 10; ++i)
      if (std::filesystem::exists("/dev/video" + std::to_string(i), ec))
        sources << QString("/dev/video%1").arg(i);
    if (sources.isEmpty()) {
      ShowMessageBox("No video source found", MB_STYLE_OK);
      return;
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, "Video Src", "Video source", sources,
                                                 std::min<int>(videoIndex_, sources.size() - 1), false, &ok);
    // Cuts the ten characters of "/dev/video" off the choice, so "/dev/video2" gives 2. The number
    // is held in videoIndex_ until ApplyClick.
    if (ok) videoIndex_ = chosen.mid(10).toInt();
  });
  connect(ColourSel, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int n) { PaintSwatch(ChanSwatch, chan_[std::clamp(n, 1, 8) - 1]); });
  connect(ChangeColour, &QPushButton::clicked, this,
          [this] { Pick(chan_[std::clamp(ColourSel->value(), 1, 8) - 1], ChanSwatch); });
  connect(Zoom, &QSpinBox::editingFinished, this, [this] {
    // Zoom is the one graph setting that acts without Apply, once editing of the field ends. The
    // instrument keeps it in percent and the chart view as a factor, so 150 becomes 1.5.
    ValidateSpinEdit(Zoom, 100);
    Gadget* g = ValidateGadget(gadget_);
    if (!g || kind_ != gkGraph) return;
    g->Zoom = uint16_t(Zoom->value());
    g->view.chart.zoom = Zoom->value() / 100.0;
    g->DoAction(gaRedraw);
  });
  connect(Node, QOverload<int>::of(&QComboBox::activated), this, [this](int) { NodeChanged(); });
  connect(Port, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { PortChanged(); });
  connect(Type, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    // Volts are settled first: if the new type has none, the raw fields are converted back before
    // anything else uses them.
    UpdateVolts();
    PortChanged();
  });
  // clicked comes only from the user, not from the setChecked calls in FillFrom, so opening the
  // window does not mark the configuration modified.
  connect(SpoofValue, &QCheckBox::clicked, this, [this](bool on) {
    MarkConfigModified();
    if (on)
      if (Gadget* g = ValidateGadget(gadget_)) Value->setText(QString::number(g->SpoofValue));
  });
  connect(SpoofJitter, &QCheckBox::clicked, this, [] { MarkConfigModified(); });
  connect(Effect, QOverload<int>::of(&QComboBox::activated), this,
          [this](int i) { effect_.type = uint8_t(std::max(0, i)); });
  // The dialog is given effect_, the window's own copy; the instrument's effect changes only in
  // ApplyClick.
  connect(Configure, &QPushButton::clicked, this, [this] { EditEffect(effect_, this); });
}

void TPropertiesForm::Browse(QLineEdit* field, const char* folder, const char* filter, const char* ext) {
  field->setText(Q(BrowseForFile(this, folder, S(field->text()), filter, ext)));
}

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

// Builds the address from what is selected in the window, applied or not. A combo without a
// selection reports -1, which becomes 0, and port 5 in the field becomes index 4.
PortAddress TPropertiesForm::ChosenPort() const {
  PortAddress a;
  a.node = uint16_t(std::max(0, Node->currentIndex()));
  a.index = uint16_t(std::max(0, Port->value() - 1));
  a.type = uint8_t(std::max(0, Type->currentIndex()));
  return a;
}

// The list of types depends on the node, so it is filled again and the former index is put back,
// since refilling loses the selection. Only then can UpdateVolts and PortChanged, which both read
// the type, give the right result.
void TPropertiesForm::NodeChanged() {
  const int type = Type->currentIndex();
  FillPortTypeCombo(Type, std::max(0, Node->currentIndex()), Gadget::IsInput(kind_));
  Type->setCurrentIndex(std::max(0, type));
  UpdateVolts();
  PortChanged();
}

// Shows the name stored for the newly chosen port. A name typed but not applied is overwritten.
void TPropertiesForm::PortChanged() { PortName->setText(Q(ReadPortName(ChosenPort()))); }

// Called whenever the node or the port type may have changed, and by LayOut. Volts may not stay
// ticked where the box is hidden, because the raw fields would then still be read as volts.
void TPropertiesForm::UpdateVolts() {
  const bool shown = VoltsShown(kind_, Type->currentIndex());
  if (!shown && Volts->isChecked()) {
    // The raw fields go back to counts with the box.
    Volts->setChecked(false);
    // setChecked raises no clicked signal, so the conversion has to be called by hand.
    VoltsClick();
  }
  Volts->setVisible(shown);
  Volts->setEnabled(shown);
}

void TPropertiesForm::VoltsClick() {
  // Volts back to counts on the port they were shown for (the type may
  // just have changed); counts to volts on the port chosen now.
  const bool ticked = Volts->isChecked();
  // The port is remembered on ticking because the way back needs the same node and type that the
  // volts were worked out with. By the time the box is cleared the combos may already show another
  // port.
  if (ticked) voltsPort_ = ChosenPort();
  const PortAddress a = voltsPort_;
  for (QLineEdit* e : {RMin, RMax}) {
    const double v = ValidateNumberEdit(e, -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::infinity(), true);
    // A field that does not hold a number is left as typed, and the other one is still converted.
    if (std::isnan(v)) continue;
    if (ticked)
      e->setText(Q(FormatValue(float(RawToVolts(a.type, a.node, TruncToInt(v))))));
    else
      e->setText(QString::number(VoltsToRaw(a.type, a.node, v)));
  }
  RMinLabel->setText(ticked ? "Raw Min" : "Dig. Min");
  RMaxLabel->setText(ticked ? "Raw Max" : "Dig. Max");
}

void TPropertiesForm::FillPresets() {
  const QSignalBlocker block(ConfigSelect);
  ConfigSelect->clear();
  ListFiles("GadgetScales", ".gsc", "", ConfigSelect);
  // No preset stays selected, as the instrument does not record which one it came from. ScaleSave
  // then proposes its default file name until the user picks one.
  ConfigSelect->setCurrentIndex(-1);
}

// Shows both ranges as the instrument has them; used when the window opens and again after a
// preset was loaded. The instrument keeps raw limits in counts, so they are written as counts
// first and replaced by volts only where the box is ticked.
void TPropertiesForm::FillScaling(const Gadget& g) {
  RMin->setText(QString::number(g.range.raw_min));
  RMax->setText(QString::number(g.range.raw_max));
  SMin->setText(Q(FormatValue(float(g.range.scale_min))));
  SMax->setText(Q(FormatValue(float(g.range.scale_max))));
  RMin2->setText(QString::number(g.range2.raw_min));
  RMax2->setText(QString::number(g.range2.raw_max));
  SMin2->setText(Q(FormatValue(float(g.range2.scale_min))));
  SMax2->setText(Q(FormatValue(float(g.range2.scale_max))));
  Precision->setValue(g.Precision);
  // Ticked only where it shows: a hidden tick would convert counts as volts.
  Volts->setChecked(g.Volts && VoltsShown(kind_, g.port.type));
  if (Volts->isChecked()) {
    // VoltsClick is not run by setChecked, so the port its way back depends on has to be noted
    // here as well.
    voltsPort_ = g.port;
    RMin->setText(Q(FormatValue(float(RawToVolts(g.port.type, g.port.node, g.range.raw_min)))));
    RMax->setText(Q(FormatValue(float(RawToVolts(g.port.type, g.port.node, g.range.raw_max)))));
    RMinLabel->setText("Raw Min");
    RMaxLabel->setText("Raw Max");
  }
  Scaled->setText(Q(FormatValue(float(g.value))));
}

// Copies the instrument into the controls and the window's colour, font and effect members. The
// node is set before the type list is filled, because that list depends on the node. A stored node
// or type out of range falls back to entry 0.
void TPropertiesForm::FillFrom(Gadget& g) {
  setWindowTitle(QString("Properties of %1").arg(KindName(g.kind)));
  font_ = g.font;
  UpdateFontSample();
  FillNodeCombo(Node, 99, "");
  Node->setCurrentIndex(g.port.node < MAX_NODES ? g.port.node : 0);
  FillPortTypeCombo(Type, Node->currentIndex(), Gadget::IsInput(g.kind));
  Type->setCurrentIndex(g.port.type < PORT_TYPES ? g.port.type : 0);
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
    // Blocked so that setting the number does not run PortChanged; the name is read below from the
    // instrument's own port.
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
  SectorWidth->setValue(g.SectorWidth + 15);
  Value->setText(QString::number(TruncToInt(g.value)));
  SpoofValue->setChecked(g.Spoofing);
  SpoofJitter->setChecked(g.SpoofingJitter);
  // Replaces the live value written above: while spoofing is on, the first tick takes whatever
  // stands here as the spoof value.
  if (g.Spoofing) Value->setText(QString::number(g.SpoofValue));
  FillPeriodCombo(LogCycle);
  LogCycle->setCurrentIndex(std::min<int>(g.LogCycle, 3));
  LogName->setText(Q(g.LogFile));
  // One string of the instrument fills three fields, since it holds units, an address or a file
  // depending on the kind. Only the units are shown with escapes. ApplyClick reads back the one
  // field that belongs to the kind.
  Units->setText(Q(EncodeCaptionEscapes(g.units_image_URL)));
  URL->setText(Q(g.units_image_URL));
  Image_or_script_file->setText(Q(g.units_image_URL));
  ParserFile->setText(Q(g.ParserFile));
  GlyphFile->setText(Q(g.GlyphFile));
  if (g.effect) {
    FillSpanCombo(Ping_Rate, 0, g.Ping_Rate, "");
    HTTP->setChecked(g.httpPing);
    // Copied by value, so that changes made through Configure can be dropped by closing without
    // Apply. An instrument without an effect leaves effect_ at its defaults.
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
  // ApplyClick writes the ParserFile field back even where it is hidden. Clearing it here means
  // that a parser file still stored with one of these kinds goes at the next Apply.
  if (!Shown(pcParserFile)) {
    if (kind_ == gkSGraphic || kind_ == gkWGraphic || kind_ == gkWebCam || kind_ == gkPinger)
      ParserFile->clear();
  }
  Beveled->setText(Q(PropertyCaption(kind_, pcBeveled)));
  SetColour->setText(Q(PropertyCaption(kind_, pcSetColour)));
  InnerColour->setText(Q(PropertyCaption(kind_, pcInnerColour)));
  ImageLabel->setText(Q(PropertyCaption(kind_, pcImageFile)));
}

// Turns the notes made by Build into positions for this kind. A widget's top is the margin, plus
// the top of its row, plus its dy; Beveled alone has a top of its own in the layout.
void TPropertiesForm::LayOut() {
  const PropLayout layout = LayoutProperties(kind_);
  for (const Placed& p : PlacedOf(this)) {
    const bool shown = Shown(p.control);
    const int top = kMargin + (p.widget == Beveled ? layout.beveledTop : layout.top[p.row]) + p.dy;
    p.widget->setGeometry(p.x, top, p.w, p.h);
    // Disabling matters as much as hiding: ReadScaling, TimerTick and ApplyClick test isEnabled()
    // to learn which parts the kind has. Controls inside a disabled group count as disabled too.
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
  // After the loop, because the box's own visibility depends on the port type as well as on the
  // kind.
  UpdateVolts();
  const int height = kMargin + layout.windowHeight;
  setFixedSize(kWidth, height);
}

// Reads the scaling fields into the caller's ranges, and paints the pair at fault red when they
// make no usable range. A kind without scaling returns true with the ranges untouched, so callers
// pass copies of the instrument's present ranges and take them over only on true: the first range
// may already be filled when the second one fails.
bool TPropertiesForm::ReadScaling(ScaleRange& range, ScaleRange& range2) {
  if (!ScaleGBox->isEnabled()) return true;
  const PortAddress a = ChosenPort();
  const bool volts = Volts->isEnabled() && Volts->isChecked();
  auto read = [&](QLineEdit* rmin, QLineEdit* rmax, QLineEdit* smin, QLineEdit* smax, bool v,
                  ScaleRange& out) {
    ScaleFields f;
    f.rawMin = Field(rmin);
    // The bound lies a hair under the minimum, so a maximum equal to the minimum is still within
    // it: for a minimum of 0 it is -1e-12. Which pair is unusable is then for ReadScaleFields to
    // say.
    f.rawMax = FieldAbove(rmax, f.rawMin - 1e-12);
    f.scaleMin = Field(smin);
    f.scaleMax = FieldAbove(smax, f.scaleMin - 1e-12);
    bool rawBad = false, scaleBad = false;
    if (ReadScaleFields(f, v, a.type, a.node, out, rawBad, scaleBad)) return true;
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
  // The second range is read only when the first was good, and is converted with the same port.
  if (ScaleGBox2->isEnabled() && !read(RMin2, RMax2, SMin2, SMax2, Volts->isChecked(), range2)) return false;
  return true;
}

// Runs every 100 ms while the window is open. It goes on without the instrument: the sector
// preview and alarm boxes still work from the controls, while all that needs the instrument is
// skipped.
void TPropertiesForm::TimerTick() {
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
    // Spoofing goes straight to the instrument without Apply, so its effect can be watched while
    // the window is open.
    g->Spoofing = SpoofValue->isChecked();
    g->SpoofingJitter = SpoofJitter->isChecked();
    // Copies, so that trying out half-edited fields never changes the instrument's ranges.
    ScaleRange r = g->range, r2 = g->range2;
    // An empty field is being typed into: reading it would put a "0" there.
    bool typing = false;
    // The second range's fields are checked on all kinds, which does no harm where they are
    // hidden, because FillScaling fills them too.
    for (QLineEdit* e : {RMin, RMax, SMin, SMax, RMin2, RMax2, SMin2, SMax2}) typing |= e->text().isEmpty();
    // The window can work out the scaled value itself only from two plain ranges. With a scale
    // script named it does not try.
    const bool mappable =
        ScaleGBox->isEnabled() && ParserFile->text().isEmpty() && !typing && ReadScaling(r, r2);
    if (g->Spoofing) {
      const double typed = ParseNumber(S(Value->text()));
      // Text that is not a number leaves the last spoof value in force. The configuration is
      // marked only when the number differs, or each tick would mark it again.
      if (std::isfinite(typed)) {
        const int32_t v = TruncToInt(typed);
        if (v != g->SpoofValue) {
          g->SpoofValue = v;
          MarkConfigModified();
        }
      }
      SetBase(Value, QPalette::Base);
      // The instrument's own value is shown when the fields cannot be mapped, for instance while
      // one is empty or a script does the scaling.
      double scaled = g->value;
      if (mappable) MapRawToScale(r, g->SpoofValue, scaled);
      Scaled->setText(Q(FormatValue(float(scaled))));
    } else {
      SetBase(Value, QPalette::Button);
      // Reads the port chosen in the window, so a new choice can be checked before it is applied.
      // A port without a live reading counts as raw 0, and a value that cannot be mapped is shown
      // as 0.
      const PortReading reading = ReadPortValue(ChosenPort(), false);
      const int32_t raw = reading.Live() ? reading.value : 0;
      double scaled = 0;
      if (!(mappable && MapRawToScale(r, raw, scaled))) scaled = 0;
      Scaled->setText(Q(FormatValue(float(scaled))));
      // Overwrites the field on every tick, so typing a value here has a lasting effect only while
      // spoofing is on.
      Value->setText(QString::number(raw));
    }
    if (kind_ == gkGraph) Alternate->setText(Q(AlternateText(Port->value())));
  }
  if (SectorGBox->isEnabled()) {
    // Keeps the middle border at or below the high one, whichever slider was moved: with SecH at
    // 600, dragging SecM to 700 brings it back to 600, and lowering SecH to 500 pulls SecM along.
    if (SecM->value() > SecH->value()) {
      SecM->setValue(SecH->value());
      QApplication::beep();
    }
    Preview->mid = SecM->value();
    Preview->high = SecH->value();
    Preview->colour[0] = colourL_;
    Preview->colour[1] = colourM_;
    Preview->colour[2] = colourH_;
    const double smin = ParseNumber(S(SMin->text())), smax = ParseNumber(S(SMax->text()));
    // While either end is not a number, the preview keeps the last good scale.
    if (std::isfinite(smin) && std::isfinite(smax)) {
      Preview->scaleMin = smin;
      Preview->scaleMax = smax;
      // A passing view holding just the two ends, so the preview is divided by the same
      // RoundScaleSteps rule, here for the ends as typed.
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

// Fills the fields with the defaults for the chosen port type and node. Only the window changes;
// the instrument follows on Apply. The sliders may be set in either order because the next tick
// checks them against each other.
void TPropertiesForm::DefaultClick() {
  const ScaleDefaults d = DefaultScaling(Type->currentIndex(), GetNode(uint16_t(std::max(0, Node->currentIndex()))));
  if (d.setVolts) Volts->setChecked(d.volts && Volts->isEnabled());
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
  // Built from the caption as typed, even if it is not applied yet, with its escapes decoded
  // first. An empty result means no usable name, and the field is then left alone.
  const std::string name = DefaultLogName(DecodeCaptionEscapes(S(ICaption->text())));
  if (name.empty())
    ShowMessageBox("Invalid Log File Name", MB_STYLE_OK);
  else
    LogName->setText(Q(name));
}

// A preset is loaded straight into the instrument and applied at once, so closing the window does
// not take it back. Any obstacle, from a missing file to a failed load, only beeps.
void TPropertiesForm::PresetChosen() {
  Gadget* g = ValidateGadget(gadget_);
  const std::string file = S(ConfigSelect->currentText());
  if (!g || !ScaleGBox->isEnabled() || file.empty() || !FileExistsApp(file) || !LoadScalePreset(*g, file)) {
    QApplication::beep();
    return;
  }
  g->DoAction(gaApply);
  // The fields must show the new ranges, or the next Apply would write the old ones back over the
  // preset.
  FillScaling(*g);
}

// Copies the window to the instrument in fixed steps. A bad field is reported, and as a rule only
// that setting keeps its old value while the rest is still applied. The steps read the controls
// and members directly, so a setting added to the window needs its line here and its counterpart
// in FillFrom.
void TPropertiesForm::ApplyClick() {
  if (!RequirePrivilege(7)) return;
  Gadget* g = ValidateGadget(gadget_);
  if (!g) {
    ShowMessageBox("Instrument no longer exists!", MB_STYLE_OK);
    return;
  }
  try {
    // 1. Files: messages only, the values are taken below. A button's control
    // script sits in the image field.
    QLineEdit* script = ScaleGBox->isEnabled() ? ParserFile
                        : Gadget::IsButton(kind_) ? Image_or_script_file
                                                  : nullptr;
    if (script && script->isEnabled() && !script->text().isEmpty()) {
      script->setText(Q(NormalisePath(S(script->text()))));
      if (!IsScriptFile(S(script->text()), true))
        ShowMessageBox("Invalid Parser File speci" "fication\n" + S(script->text()), MB_STYLE_OK);
    }
    auto checkFile = [&](QLineEdit* e, const char* what) {
      // A button's control script sits in the image field and was checked above; the first test
      // keeps it from being reported a second time as an image.
      if (e == script || !e->isEnabled() || e->text().isEmpty()) return;
      e->setText(Q(NormalisePath(S(e->text()))));
      if (!FileExistsApp(S(e->text())))
        ShowMessageBox(std::string("Invalid ") + what + " File speci" "fication\n" + S(e->text()), MB_STYLE_OK);
    };
    checkFile(Image_or_script_file, "Image");
    checkFile(GlyphFile, "Glyph");

    // 2. The port.
    if (NodeGBox->isEnabled()) {
      // The port is taken even when it turns out invalid: the message tells the user, but does not
      // hold back the change.
      g->port = ChosenPort();
      StorePortName(g->port, S(PortName->text()), true);
      if (PortValid(g->port))
        g->CheckPortClash();
      else
        ShowMessageBox(kInvalidPortMessage, MB_STYLE_OK);
    }

    // 3. The window's settings.
    ValidateSpinEdit(ClickScreen, 0);
    g->ClickScreen = ClickScreen->value();
    g->NeedleShape = NeedleShape->value();
    g->NeedleColour = needle_;
    g->SectorShow = SectorShow->isChecked();
    g->SectorOffset = SectorOffset->value();
    // The counterpart of the 15 added in FillFrom.
    g->SectorWidth = SectorWidth->value() - 15;
    g->Volts = Volts->isEnabled() && Volts->isChecked();
    g->Precision = Precision->value();
    g->bevel = Beveled->isChecked();
    if (kind_ == gkGraph) {
      g->NumPorts = uint8_t(NumPorts->value());
      g->FillChannelNo = uint8_t(Fill->value());
      for (int i = 0; i < 8; ++i) g->ChanColour[i] = chan_[i];
    }
    g->caption = DecodeCaptionEscapes(S(ICaption->text()));
    ICaption->setText(Q(EncodeCaptionEscapes(g->caption)));
    g->font = font_;
    g->rem = S(Remark->text());
    if (Page->value() != g->page) g->page = Page->value();
    g->transparent = Transparent->isChecked();
    g->centred = Centered->isChecked();
    g->editable = Editable->isChecked();
    if (VideoSrc->isEnabled()) g->VideoIndex = videoIndex_;
    if (GlyphFile->isEnabled()) g->GlyphFile = S(GlyphFile->text());
    // The kind's enabled field decides what goes into the shared string: the file, else the
    // address, else the units, which alone are decoded from their escapes.
    if (Image_or_script_file->isEnabled())
      g->units_image_URL = S(Image_or_script_file->text());
    else if (URL->isEnabled())
      g->units_image_URL = S(URL->text());
    else
      g->units_image_URL = DecodeCaptionEscapes(S(Units->text()));
    if (kind_ == gkPinger) {
      g->Ping_Rate = SpanSeconds(Ping_Rate);
      g->httpPing = HTTP->isChecked();
    }
    if (g->effect) EVEFFECT::Assign(*g->effect, effect_);
    if (S(ParserFile->text()) != g->ParserFile) g->ParserFile = S(ParserFile->text());

    // 4. Scaling.
    ScaleRange r = g->range, r2 = g->range2;
    if (ReadScaling(r, r2)) {
      g->range = r;
      if (ScaleGBox2->isEnabled()) g->range2 = r2;
    } else {
      ShowMessageBox("Error in instrument scaling factors", MB_STYLE_OK);
    }

    // 5. Only whole scale ends on the kinds that draw a scale.
    if (ScaleGBox->isEnabled() && !FractionalScaleAllowed(kind_) &&
        FixFractionalRange(g->range.scale_min, g->range.scale_max)) {
      ShowMessageBox("Instrument cannot support\nfractional scaled range\nRecalculate scale factors",
                     MB_STYLE_OK);
      // The ends were adjusted in the instrument itself, so the fields are written again to match;
      // otherwise the next Apply would bring the fractions back.
      SMin->setText(Q(FormatValue(float(g->range.scale_min))));
      SMax->setText(Q(FormatValue(float(g->range.scale_max))));
    }

    // 6. Colours, tracking and sectors.
    ValidateSpinEdit(Zoom, 100);
    g->Zoom = uint16_t(Zoom->value());
    g->colour = outer_;
    g->colour_Inner = inner_;
    g->sectorBevel = TrackSector->isChecked();
    g->ledSectorCaption = TrackLed->isChecked();
    g->flash = LedFlash->isChecked();
    g->alternatePorts = Alternate->isChecked();
    // Tracking the sector colour switches the bevel on, whatever the box says, except on graphs.
    // It has to come after the bevel was taken from its box above.
    if (g->sectorBevel && kind_ != gkGraph) g->bevel = true;
    g->SecM = SecM->value();
    g->SecH = SecH->value();
    g->CSecL = colourL_;
    g->CSecM = colourM_;
    g->CSecH = colourH_;
    g->SysLog = SysLog->isChecked();

    // 7. Alarm sectors.
    AlarmSectorsFromBoxes(AlarmL->isChecked(), AlarmM->isChecked(), AlarmH->isChecked(), g->AlarmSec,
                          g->AlarmSec2);

    // 8. Chart settings.
    const int cycle = std::max(0, LogCycle->currentIndex());
    // Asked before the log name is taken below, so the question concerns the log in use until now.
    // Without a log file there is nothing to truncate and the period changes unasked; any answer
    // but yes keeps the old one.
    if (cycle != g->LogCycle) {
      if (g->LogFile.empty() ||
          ShowMessageBox("Changing the Log Cycle period\nwill truncate the current log\n        Are you sure?",
                         MB_STYLE_YESNO) == MB_RESULT_YES)
        g->LogCycle = uint8_t(cycle);
    }
    const std::string logName = S(LogName->text());
    if (logName != g->LogFile) {
      // Three outcomes: the name is cleared, taken, or refused with a message while the old name
      // stays.
      const LogNameVerdict verdict = CheckLogName(*g, logName);
      if (verdict == lnClear)
        g->LogFile.clear();
      else if (verdict == lnTake)
        g->LogFile = logName;
      else
        ShowMessageBox(LogNameMessage(verdict, logName), MB_STYLE_OK);
    }
    g->interval = SpanSeconds(Interval);
    // Kinds without a refresh row store 0, whatever the hidden combo holds.
    g->refresh = Refresh->isEnabled() ? SpanSeconds(Refresh) : 0;

    // 9, 10. Picture names.
    if (Gadget::IsPicture(kind_))
      for (const std::string& m :
           PictureFileMessages(kind_, g->units_image_URL, [](const std::string& f) { return FileExistsApp(f); }))
        ShowMessageBox(m, MB_STYLE_OK);
  } catch (...) {
    // Nothing is rolled back: settings taken before the exception stay, and the closing steps
    // below still run for them.
    CancelDrag();
    ShowMessageBox("Error on Properties form", MB_STYLE_OK);
  }
  // 12. Always.
  if (!(g = ValidateGadget(gadget_))) return;
  // Reached only after a fresh ValidateGadget, because the message boxes above let the program run
  // on and the instrument may have been deleted meanwhile.
  g->DoAction(gaApply);
  g->DoAction(gaShow);
  // From here on the instrument is kept. While this flag is set, Leave deletes it along with the
  // window.
  g->Clear(gsFromPalette);
  StorePortName(g->port, g->caption, false);
  MarkConfigModified();
}

// Ends the editing exactly once. The Close button arrives here twice, from CloseClick and again
// through closeEvent, and left_ stops the second run. The timer is stopped first so that no
// further tick writes to the instrument.
void TPropertiesForm::Leave() {
  if (left_) return;
  left_ = true;
  Timer->stop();
  if (Gadget* g = ValidateGadget(gadget_)) {
    // A new instrument never applied goes with its window.
    if (g->Has(gsFromPalette))
      g->MarkDeleted();
    else
      g->CheckPortClash();
  }
}

void TPropertiesForm::CloseClick() {
  Leave();
  close();
}

void TPropertiesForm::closeEvent(QCloseEvent* event) {
  // Closing by the window frame comes only this way, so the clean-up cannot be left to CloseClick.
  Leave();
  QDialog::closeEvent(event);
}

// Opens an editor for an instrument that still exists and lies on the page on show, and gives a
// null pointer otherwise. The window belongs to itself and is deleted on closing, so the returned
// pointer is good only until then.
TPropertiesForm* OpenProperties(Gadget* gadget) {
  Gadget* g = LiveGadget(gadget);
  if (!g) return nullptr;
  if (g->page != CurrentPage) {
    ShowMessageBox("Visibility Error!", MB_STYLE_OK);
    return nullptr;
  }
  auto* form = new TPropertiesForm(DialogHomeWindow(), *g);
  PlaceDialogNear(form, nullptr, 100);
  form->show();
  return form;
}

int OpenPropertiesCount() { return int(Forms().size()); }

// Hands the editor and the palette to the instruments' code as callbacks, so that code need not
// know these windows. Until this has run, the two callbacks are not set from here; run it before
// the first instrument menu is used.
void InstallPropertiesEditor() {
  GadgetWindows().properties = [](Gadget& g) { OpenProperties(&g); };
  GadgetWindows().changeFace = [](Gadget& g) { OpenPalette(g.view.top, g.view.left, true, &g); };
}
