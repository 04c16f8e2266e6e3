// The properties editor's controls, one builder per group or row, and their
// handlers.
#include "pages/editors/properties_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <filesystem>

#include "base/config/config.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "events/eventforms_ui.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/editors/properties_parts_ui.h"

using propform::EditFont;
using propform::kGroupWidth;
using propform::kMargin;
using propform::PaintSwatch;
using propform::PlacedOf;
using propform::TakeFont;

// The order of the builders is also Qt's default tab order and stacking order, as both follow
// creation. Connect comes last because it uses the control pointers that the builders fill.
void TPropertiesForm::Build() {
  BuildCaptionGroup();
  BuildNodeGroup();
  BuildUrlRow();
  BuildPingerGroup();
  BuildScaleGroup();
  BuildScaleGroup2();
  BuildGraphGroup();
  BuildCheckRow();
  BuildFileRows();
  BuildClickRow();
  BuildSectorGroup();
  BuildRemarkRow();
  BuildAlarmGroup();
  BuildTrackingRow();
  BuildBottomRow();
  Connect();
}

// Nothing is moved here. The entry records the widget's row, its x, its offset from the row's top
// and the control it belongs to, since the row's top is only known once the unused rows are closed
// up. Controls inside a group box need no entry, because they move with their parent.
void TPropertiesForm::Place(QWidget* w, int row, int x, int dy, int width, int height, int control) {
  PlacedOf(this).push_back({w, row, x, dy, width, height, control});
}

// The caption and its font
void TPropertiesForm::BuildCaptionGroup() {
  CaptionGBox = MakeGroup(this, "CaptionGBox", "Instrument Caption");
  ICaption = MakeEdit(CaptionGBox, "ICaption", 8, 14, 300);
  // The limit counts characters as typed, so an escape such as "&#10;" uses five of the 127.
  // QLineEdit also cuts a longer text that code puts into the field.
  ICaption->setMaxLength(127);
  FontButton = MakeButton(CaptionGBox, "Font", "Font", 316, 13, 60);
  FontColour = MakeButton(CaptionGBox, "Colour", "Colour", 380, 13, 60);
  MyFont = MakeNamedLabel(CaptionGBox, "MyFont", "Aa", 448, 10, 80, 28);
  // Only the group is placed. The positions given to its children above are relative to the group
  // and hold wherever its row ends up.
  Place(CaptionGBox, prCaption, kMargin, 0, kGroupWidth, 41, pcCaptionGBox);
}

// The port, its name and value, and the spoof ticks
void TPropertiesForm::BuildNodeGroup() {
  NodeGBox = MakeGroup(this, "NodeGBox", "Node Selection");
  MakeLabel(NodeGBox, "Node", 8, 18, 40);
  Node = MakeCombo(NodeGBox, "Node", 50, 18, 220);
  MakeLabel(NodeGBox, "Port Type", 282, 18, 60);
  Type = MakeCombo(NodeGBox, "Type", 346, 18, 180);
  MakeLabel(NodeGBox, "Port", 8, 44, 40);
  // Ports are numbered from 1 here, as they are shown to the user.
  Port = MakeSpin(NodeGBox, "Port", {1, 10100}, 50, 44, 80);
  MakeLabel(NodeGBox, "Name", 140, 44, 40);
  PortName = MakeEdit(NodeGBox, "PortName", 184, 44, 342);
  MakeLabel(NodeGBox, "Value", 8, 70, 40);
  Value = MakeEdit(NodeGBox, "Value", 50, 70, 100);
  SpoofValue = MakeCheck(NodeGBox, "SpoofValue", "Spoof Value", 170, 71, 110);
  SpoofJitter = MakeCheck(NodeGBox, "SpoofJitter", "Spoof Jitter", 290, 71, 110);
  Place(NodeGBox, prNode, kMargin, 0, kGroupWidth, 97, pcNodeGBox);
}

// The web page or ping address
void TPropertiesForm::BuildUrlRow() {
  UrlLabel = MakeLabel(this, "URL", 0, 0, 40);
  // Controls that stand directly on the window are made with position and width 0. Their real
  // geometry is what Place records below, so a control left out of Place would stay in the corner
  // without a size.
  URL = MakeEdit(this, "URL", 0, 0, 0);
  Internet = MakeButton(this, "Internet", "Internet", 0, 0, 0);
  // The Internet options of another system; nothing to open here.
  Internet->setToolTip("Internet settings are made in the system's own network settings");
  Place(UrlLabel, prUrl, kMargin, 0, 40, 21, pcURL);
  Place(URL, prUrl, 52, 0, 400, 21, pcURL);
  // The button is 23 high beside a 21 high field, so it starts 1 pixel above the row: it spans -1
  // to 22 and the field 0 to 21, which centres them on each other. The Browse and Edit buttons of
  // the file rows do the same.
  Place(Internet, prUrl, 458, -1, 94, 23, pcURL);
}

void TPropertiesForm::BuildPingerGroup() {
  PingerGBox = MakeGroup(this, "PingerGBox", "Pinger Configuration");
  MakeLabel(PingerGBox, "Rate", 8, 17, 40);
  Ping_Rate = MakeCombo(PingerGBox, "Ping_Rate", 50, 16, 200);
  HTTP = MakeCheck(PingerGBox, "HTTP", "HTTP", 270, 17, 80);
  Place(PingerGBox, prPinger, kMargin, 0, kGroupWidth, 44, pcPingerGBox);
}

// The scaling preset, script and range
void TPropertiesForm::BuildScaleGroup() {
  ScaleGBox = MakeGroup(this, "ScaleGBox", "Scaling");
  MakeLabel(ScaleGBox, "Config Select", 8, 17, 80);
  ConfigSelect = MakeCombo(ScaleGBox, "ConfigSelect", 90, 16, 300);
  ScaleSave = MakeButton(ScaleGBox, "ScaleSave", "ScaleSave", 396, 15, 80);
  MakeLabel(ScaleGBox, "Scale Script", 8, 43, 80);
  ParserFile = MakeEdit(ScaleGBox, "ParserFile", 90, 42, 240);
  ParserBrowse = MakeButton(ScaleGBox, "ParserBrowse", "Browse", 334, 41, 60);
  ParserEdit = MakeButton(ScaleGBox, "ParserEdit", "Edit", 396, 41, 50);
  // The label stays in a member since its text reports the state of the script; "Script OK" is
  // just the starting text.
  ScriptError = MakeNamedLabel(ScaleGBox, "ScriptError", "Script OK", 452, 42, 80, 22);
  ScriptError->setAlignment(Qt::AlignCenter);
  // A QLabel does not paint its palette's background by itself; without this a background colour
  // set on the label would not be seen.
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
  // This field only shows a result. PropertyEdits has no member for it, so nothing may rely on a
  // number typed here.
  Scaled->setReadOnly(true);
  // Precision, Units and the script field are controls of their own in PropControl but lie inside
  // this group, so they get no Place entry. Their use by a kind has to be handled apart from the
  // group's.
  PrecisionLabel = MakeLabel(ScaleGBox, "Precision", 8, 121, 60);
  Precision = MakeSpin(ScaleGBox, "Precision", {0, 9}, 70, 120, 60);
  UnitsLabel = MakeLabel(ScaleGBox, "Units", 170, 121, 60);
  Units = MakeEdit(ScaleGBox, "Units", 232, 120, 248);
  Place(ScaleGBox, prScale, kMargin, 0, kGroupWidth, 147 - 4, pcScaleGBox);
}

// The operating point's X range
void TPropertiesForm::BuildScaleGroup2() {
  // This second range has just its four fields. The preset list, the script, the Volts tick and
  // the Default button exist once, in the first scaling group.
  ScaleGBox2 = MakeGroup(this, "ScaleGBox2", "OpPoint X Scaling");
  MakeLabel(ScaleGBox2, "Raw Min", 8, 19, 60);
  RMin2 = MakeEdit(ScaleGBox2, "RMin2", 70, 18, 90);
  MakeLabel(ScaleGBox2, "Raw Max", 170, 19, 60);
  RMax2 = MakeEdit(ScaleGBox2, "RMax2", 232, 18, 90);
  MakeLabel(ScaleGBox2, "Scale Min", 8, 45, 60);
  SMin2 = MakeEdit(ScaleGBox2, "SMin2", 70, 44, 90);
  MakeLabel(ScaleGBox2, "Scale Max", 170, 45, 60);
  SMax2 = MakeEdit(ScaleGBox2, "SMax2", 232, 44, 90);
  Place(ScaleGBox2, prScale2, kMargin, 0, kGroupWidth, 75 - 4, pcScaleGBox2);
}

// The chart's log, interval, zoom and channels
void TPropertiesForm::BuildGraphGroup() {
  GraphGBox = MakeGroup(this, "GraphGBox", "Graph Configuration");
  MakeLabel(GraphGBox, "Log File", 8, 17, 60);
  LogName = MakeEdit(GraphGBox, "LogName", 70, 16, 200);
  LogDefault = MakeButton(GraphGBox, "LogDefault", "Default", 274, 15, 60);
  MakeLabel(GraphGBox, "Log Cycle", 344, 17, 60);
  LogCycle = MakeCombo(GraphGBox, "LogCycle", 410, 16, 110);
  MakeLabel(GraphGBox, "X Interval", 8, 43, 60);
  Interval = MakeCombo(GraphGBox, "Interval", 70, 42, 200);
  MakeLabel(GraphGBox, "Zoom%", 344, 43, 60);
  Zoom = MakeSpin(GraphGBox, "Zoom", {10, 1000}, 410, 42, 80);
  // The arrows move by 10, but a typed number between the steps, such as 125, is still accepted.
  Zoom->setSingleStep(10);
  MakeLabel(GraphGBox, "Channels", 8, 69, 60);
  // The upper limit of 8 matches the eight channel colours of PropertyEdits and the clamping in
  // the colour handlers. Raising it means changing them all together.
  NumPorts = MakeSpin(GraphGBox, "NumPorts", {1, 8}, 70, 68, 50);
  Alternate = MakeCheck(GraphGBox, "Alternate", "Alternate", 128, 69, 100);
  MakeLabel(GraphGBox, "Fill", 234, 69, 24);
  // Fill accepts 0 as well, which is outside the channel numbers 1 to 8 that ColourSel uses.
  Fill = MakeSpin(GraphGBox, "Fill", {0, 8}, 258, 68, 50);
  MakeLabel(GraphGBox, "Colours", 316, 69, 50);
  ColourSel = MakeSpin(GraphGBox, "ColourSel", {1, 8}, 366, 68, 44);
  // The label has no text because it only serves as a colour swatch; the ColourSel handler paints
  // it with the colour of the selected channel.
  ChanSwatch = MakeLabel(GraphGBox, "", 414, 69, 20, 20);
  ChangeColour = MakeButton(GraphGBox, "ChangeColour", "Change Colour", 438, 67, 92);
  Place(GraphGBox, prGraph, kMargin, 0, kGroupWidth, 103 - 4, pcGraphGBox);
}

void TPropertiesForm::BuildCheckRow() {
  Transparent = MakeCheck(this, "Transparent", "Transparent", 0, 0, 0);
  Centered = MakeCheck(this, "Centered", "Centered", 0, 0, 0);
  SysLog = MakeCheck(this, "SysLog", "SysLog", 0, 0, 0);
  Editable = MakeCheck(this, "Editable", "Editable", 0, 0, 0);
  // Each tick has its own control and a fixed x. Only whole rows are closed up, so a tick that a
  // kind does not use leaves a gap and its neighbours stay where they are.
  Place(Transparent, prChecks, kMargin, -2, 120, 20, pcTransparent);
  Place(Centered, prChecks, 140, -2, 120, 20, pcCentered);
  Place(SysLog, prChecks, 270, -2, 120, 20, pcSysLog);
  Place(Editable, prChecks, 400, -2, 120, 20, pcEditable);
}

// The glyph, image and refresh rows
void TPropertiesForm::BuildFileRows() {
  // A local pointer is enough: the window owns the label as its parent, and the Place list keeps
  // the pointer for the layout.
  QLabel* glyphLabel = MakeLabel(this, "GlyphFile", 0, 0, 80);
  GlyphFile = MakeEdit(this, "GlyphFile", 0, 0, 0);
  GlyphBrowse = MakeButton(this, "GlyphBrowse", "Browse", 0, 0, 0);
  Place(glyphLabel, prGlyph, kMargin, 0, 80, 21, pcGlyphFile);
  Place(GlyphFile, prGlyph, 96, 0, 360, 21, pcGlyphFile);
  Place(GlyphBrowse, prGlyph, 462, -1, 60, 23, pcGlyphFile);
  // Unlike the glyph label, this one is kept in a member, as its caption depends on the kind:
  // "Image File", "Menu File" or "Control Script" from PropertyCaption.
  ImageLabel = MakeLabel(this, "Image File", 0, 0, 80);
  Image_or_script_file = MakeEdit(this, "Image_or_script_file", 0, 0, 0);
  ImageBrowse = MakeButton(this, "ImageBrowse", "Browse", 0, 0, 0);
  ImageEdit = MakeButton(this, "ImageEdit", "Edit", 0, 0, 0);
  Place(ImageLabel, prImage, kMargin, 0, 88, 21, pcImageFile);
  Place(Image_or_script_file, prImage, 96, 0, 330, 21, pcImageFile);
  Place(ImageBrowse, prImage, 430, -1, 60, 23, pcImageFile);
  Place(ImageEdit, prImage, 494, -1, 50, 23, pcImageFile);
  QLabel* refreshLabel = MakeLabel(this, "Refresh", 0, 0, 80);
  Refresh = MakeCombo(this, "Refresh", 0, 0, 0);
  Place(refreshLabel, prRefresh, kMargin, 0, 80, 21, pcRefresh);
  Place(Refresh, prRefresh, 96, 0, 200, 21, pcRefresh);
}

// The click page and the round meter's needle and sectors
void TPropertiesForm::BuildClickRow() {
  QLabel* clickLabel = MakeLabel(this, "Click Page", 0, 0, 80);
  // The click page may be 0, while the page an instrument stands on (Page, in the remark row)
  // starts at 1.
  ClickScreen = MakeSpin(this, "ClickScreen", {0, 100}, 0, 0, 0);
  Place(clickLabel, prClick, kMargin, 0, 64, 22, pcClickScreen);
  Place(ClickScreen, prClick, 72, 0, 52, 22, pcClickScreen);
  NeedleColourButton = MakeButton(this, "NeedleColour", "Needle Colour", 0, 0, 0);
  QLabel* shapeLabel = MakeLabel(this, "Needle\nShape", 0, 0, 80);
  NeedleShape = MakeSpin(this, "NeedleShape", {1, 7}, 0, 0, 0);
  QLabel* offsetLabel = MakeLabel(this, "Sector\nOffset", 0, 0, 80);
  SectorOffset = MakeSpin(this, "SectorOffset", {0, 99}, 0, 0, 0);
  QLabel* widthLabel = MakeLabel(this, "Sector\nWidth", 0, 0, 80);
  // The number in this field need not be the stored one: PropertyEdits holds the width as the
  // instrument keeps it, so any conversion belongs between the two.
  SectorWidth = MakeSpin(this, "SectorWidth", {15, 99}, 0, 0, 0);
  // These captions are broken into two lines, and the small font lets both fit into the 28 pixels
  // that Place gives them.
  for (QLabel* l : {shapeLabel, offsetLabel, widthLabel}) {
    QFont f = l->font();
    f.setPointSize(7);
    l->setFont(f);
  }
  Place(NeedleColourButton, prClick, 132, -1, 100, 24, pcNeedle);
  Place(shapeLabel, prClick, 238, -3, 44, 28, pcNeedle);
  Place(NeedleShape, prClick, 282, 0, 46, 22, pcNeedle);
  Place(offsetLabel, prClick, 336, -3, 44, 28, pcNeedle);
  Place(SectorOffset, prClick, 380, 0, 50, 22, pcNeedle);
  Place(widthLabel, prClick, 438, -3, 44, 28, pcNeedle);
  Place(SectorWidth, prClick, 482, 0, 50, 22, pcNeedle);
}

void TPropertiesForm::BuildSectorGroup() {
  SectorGBox = MakeGroup(this, "SectorGBox", "Sector Thresholds and Colours");
  // The group box owns the preview as its parent, so it is deleted along with the group.
  Preview = new SectorPreview(SectorGBox);
  Preview->setObjectName("SectorPreview");
  Preview->setGeometry(8, 18, 180, 160);
  MakeLabel(SectorGBox, "Sec High", 200, 24, 60);
  SecH = MakeNamed<QSlider>(SectorGBox, "SecH");
  SecH->setOrientation(Qt::Horizontal);
  // Both thresholds run from 0 to 1000 over the scale. The defaults 333 and 666 therefore split it
  // into three nearly equal sectors.
  SecH->setRange(0, 1000);
  SecH->setGeometry(262, 24, 260, 22);
  MakeLabel(SectorGBox, "Sec Mid", 200, 58, 60);
  SecM = MakeNamed<QSlider>(SectorGBox, "SecM");
  SecM->setOrientation(Qt::Horizontal);
  SecM->setRange(0, 1000);
  SecM->setGeometry(262, 58, 260, 22);
  SetColourH = MakeButton(SectorGBox, "SetColourH", "SetColourH", 200, 96, 104);
  SetColourM = MakeButton(SectorGBox, "SetColourM", "SetColourM", 310, 96, 104);
  SetColourL = MakeButton(SectorGBox, "SetColourL", "SetColourL", 420, 96, 104);
  SectorShow = MakeCheck(SectorGBox, "SectorShow", "Show", 200, 136, 100);
  Place(SectorGBox, prSector, kMargin, 0, kGroupWidth, 185 - 4, pcSectorGBox);
}

// The remark and the page
void TPropertiesForm::BuildRemarkRow() {
  QLabel* remarkLabel = MakeLabel(this, "Remark", 0, 0, 80);
  Remark = MakeEdit(this, "Remark", 0, 0, 0);
  QLabel* pageLabel = MakeLabel(this, "Page", 0, 0, 80);
  Page = MakeSpin(this, "Page", {1, 100}, 0, 0, 0);
  // Remark, Page, Apply and Close all hang on pcRemark. A kind without that control would lose the
  // Apply and Close buttons too.
  Place(remarkLabel, prRemark, kMargin, 0, 60, 21, pcRemark);
  Place(Remark, prRemark, 70, 0, 350, 21, pcRemark);
  Place(pageLabel, prRemark, 430, 0, 40, 21, pcRemark);
  Place(Page, prRemark, 470, 0, 70, 21, pcRemark);
}

void TPropertiesForm::BuildAlarmGroup() {
  AlarmGBox = MakeGroup(this, "AlarmGBox", "Alarms");
  MakeLabel(AlarmGBox, "Action", 8, 16, 44);
  Effect = MakeCombo(AlarmGBox, "Effect", 52, 15, 100);
  Configure = MakeButton(AlarmGBox, "Configure", "Configure", 156, 14, 76);
  AlarmSectorsLabel = MakeLabel(AlarmGBox, "Alarm Sector(s)", 240, 16, 96);
  // The three ticks are stored as two sector values by AlarmSectorsFromBoxes. All three ticked at
  // once is not kept: ClearAllAlarmBoxes then unticks them all.
  AlarmL = MakeCheck(AlarmGBox, "L", "L", 338, 16, 36);
  AlarmM = MakeCheck(AlarmGBox, "M", "M", 376, 16, 36);
  AlarmH = MakeCheck(AlarmGBox, "H", "H", 414, 16, 36);
  // The starting text is the one ReArmCountdownText gives when there is no countdown to show.
  ReArm = MakeNamedLabel(AlarmGBox, "ReArm", "NoAlm.", 462, 16, 70, 20);
  Place(AlarmGBox, prAlarm, kMargin, 0, kGroupWidth, 41, pcAlarmGBox);
}

void TPropertiesForm::BuildTrackingRow() {
  TrackSector = MakeCheck(this, "TrackSector", "Background tracks Sector Colour", 0, 0, 0);
  TrackLed = MakeCheck(this, "TrackLed", "Caption tracks LED colour", 0, 0, 0);
  LedFlash = MakeCheck(this, "LedFlash", "LED Flash on Alarm", 0, 0, 0);
  // TrackSector and TrackLed are placed on the same spot, and TrackSector, 260 wide, also reaches
  // under LedFlash at 220. A kind may therefore use pcTrackSector or pcTrackLed but not both, or
  // the ticks would overlap.
  Place(TrackSector, prTracking, kMargin, -2, 260, 20, pcTrackSector);
  Place(TrackLed, prTracking, kMargin, -2, 200, 20, pcTrackLed);
  Place(LedFlash, prTracking, 220, -2, 200, 20, pcTrackLed);
}

// Apply, Close and the colours
void TPropertiesForm::BuildBottomRow() {
  Apply = MakeButton(this, "Apply", "Apply", 0, 0, 0);
  CloseButton = MakeButton(this, "Close", "Close", 0, 0, 0);
  VideoSrc = MakeButton(this, "VideoSrc", "Video Src", 0, 0, 0);
  // The texts of Beveled, InnerColour and SetColour are only starting captions; PropertyCaption
  // has others by kind, such as "Square", "Plot Colour" or "Bevel Colour".
  Beveled = MakeCheck(this, "Beveled", "Beveled", 0, 0, 0);
  InnerColour = MakeButton(this, "InnerColour", "Inner Colour", 0, 0, 0);
  InnerSwatch = MakeLabel(this, "");
  SetColour = MakeButton(this, "SetColour", "Set Colour", 0, 0, 0);
  SetSwatch = MakeLabel(this, "");
  Place(Apply, prBottom, kMargin, 0, 66, 25, pcRemark);
  Place(CloseButton, prBottom, 78, 0, 66, 25, pcRemark);
  Place(VideoSrc, prBottom, 148, 0, 74, 25, pcVideoSrc);
  Place(Beveled, prBottom, 228, 2, 80, 20, pcBeveled);
  Place(InnerColour, prBottom, 310, 0, 92, 25, pcInnerColour);
  Place(InnerSwatch, prBottom, 404, 2, 20, 20, pcInnerColour);
  Place(SetColour, prBottom, 432, 0, 92, 25, pcSetColour);
  Place(SetSwatch, prBottom, 526, 2, 20, 20, pcSetColour);
}

// The signals are chosen with care. clicked and activated come from the user alone, so code can
// fill those controls without running a handler, whereas valueChanged also fires when code sets a
// spin box. The form is the context object of each connection, so no handler runs after it is
// destroyed.
void TPropertiesForm::Connect() {
  connect(Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseClick(); });
  connect(DefaultButton, &QPushButton::clicked, this, [this] { DefaultClick(); });
  // As clicked is used and not toggled, a Volts tick set by code, for example from the defaults,
  // does not run VoltsClick.
  connect(Volts, &QCheckBox::clicked, this, [this] { VoltsClick(); });
  connect(LogDefault, &QPushButton::clicked, this, [this] { LogDefaultClick(); });
  // activated fires even when the entry already selected is chosen again, so a preset can be
  // loaded a second time over changed fields.
  connect(ConfigSelect, QOverload<int>::of(&QComboBox::activated), this, [this](int) { PresetChosen(); });
  // The preset is written from the instrument, not from the fields, so the edits are applied
  // first. The instrument is looked up only after that, and nothing is saved if it no longer
  // validates.
  connect(ScaleSave, &QPushButton::clicked, this, [this] {
    ApplyClick();
    Gadget* g = ValidateGadget(gadget_);
    if (!g) return;
    // The dialog starts at the selected preset, or at a default name when the list has no
    // selection (index -1).
    const std::string start =
        ConfigSelect->currentIndex() >= 0 ? S(ConfigSelect->currentText()) : std::string("gadgetscales\\tmp.gsc");
    const std::string file = BrowseForSaveFile(this, start, "Scaling Files (*.gsc)|*.GSC", "gsc");
    // An empty name means that no file was chosen, so nothing is written and no message appears.
    // The preset list is filled again afterwards, which brings in a newly saved file.
    if (!file.empty() && !SaveScalePreset(*g, file)) ShowMessageBox("Cannot write " + file, kMbStyleOk);
    FillPresets();
  });
  connect(FontButton, &QPushButton::clicked, this, [this] {
    QFont f = EditFont(font_);
    // The dialog works on a copy, so font_ changes only when a font was really picked.
    if (PickFont(f)) TakeFont(font_, f);
    UpdateFontSample();
  });
  connect(FontColour, &QPushButton::clicked, this, [this] {
    font_.colour = uint32_t(PickColour(int(font_.colour)));
    // On label kinds the inner colour and the font colour are one and the same. This handler and
    // the one of InnerColour each copy the new colour to the other, and a change to one must keep
    // the other in step.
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
    // The charts share the inner colour, captioned "Plot Colour", with the middle sector colour.
    // The SetColourM handler copies the other way and also repaints the swatch.
    if (kind_ == gkGraph || kind_ == gkGraphOpPoint) colourM_ = inner_;
  });
  connect(SetColour, &QPushButton::clicked, this, [this] { Pick(outer_, SetSwatch); });
  // A null swatch is passed for colours that have no sample square beside their button.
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
  connect(ParserBrowse, &QPushButton::clicked, this,
          [this] { Browse(ParserFile, "scripts", "QEL Scaling Algorithms (*.qsa)|*.QSA", "QSA"); });
  connect(ImageBrowse, &QPushButton::clicked, this, [this] {
    // The field holds a control script, a menu file or a picture depending on the kind, so the
    // folder, filter and default extension are chosen to match.
    if (Gadget::IsButton(kind_)) Browse(Image_or_script_file, "scripts", "QEL Control Scripts (*.qcs)|*.QCS", "QCS");
    else if (kind_ == gkDropMenu)
      Browse(Image_or_script_file, "Menu File", "Menu Files (*.dmi,*.txt)|*.DMI;*.TXT", "DMI");
    else Browse(Image_or_script_file, "Media", "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG");
  });
  connect(GlyphBrowse, &QPushButton::clicked, this,
          [this] { Browse(GlyphFile, "Media", "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG"); });
  // The file named in the field right now is opened, whether or not that name has been applied.
  connect(ParserEdit, &QPushButton::clicked, this, [this] { EditTextFile(S(ParserFile->text())); });
  connect(ImageEdit, &QPushButton::clicked, this, [this] { EditTextFile(S(Image_or_script_file->text())); });
  connect(VideoSrc, &QPushButton::clicked, this, [this] {
    QStringList sources;
    std::error_code ec;
    // Only /dev/video0 to /dev/video9 are tried. The error_code form of exists reports a failed
    // check as false and does not throw out of the handler.
    for (int i = 0; i < 10; ++i)
      if (std::filesystem::exists("/dev/video" + std::to_string(i), ec)) sources << QString("/dev/video%1").arg(i);
    if (sources.isEmpty()) {
      ShowMessageBox("No video source found", kMbStyleOk);
      return;
    }
    bool ok = false;
    // The preselected row is capped to the list: with two sources and a videoIndex_ of 5 it is row
    // 1. The false makes the list not editable, so the chosen text is one of the paths built
    // above.
    const QString chosen =
        QInputDialog::getItem(this, "Video Src", "Video source", sources,
                              std::min(videoIndex_, static_cast<int>(sources.size() - 1)), false, &ok);
    // "/dev/video" is ten characters long, so mid(10) leaves the number: "/dev/video3" gives 3.
    // The device number is kept, not the row in the list, and Cancel leaves it unchanged.
    if (ok) videoIndex_ = chosen.mid(10).toInt();
  });
  // Channels are numbered from 1 and chan_ from 0, so channel 3 is chan_[2]; the clamp keeps the
  // index within 0 to 7.
  connect(ColourSel, QOverload<int>::of(&QSpinBox::valueChanged), this,
          [this](int n) { PaintSwatch(ChanSwatch, chan_[std::clamp(n, 1, 8) - 1]); });
  // The array element itself is handed to Pick, so the new colour lands in the form's copy and
  // reaches the instrument only with Apply.
  connect(ChangeColour, &QPushButton::clicked, this,
          [this] { Pick(chan_[std::clamp(ColourSel->value(), 1, 8) - 1], ChanSwatch); });
  // Zoom acts on the chart at once, without Apply. editingFinished waits for Enter or the loss of
  // focus, so a half-typed number does not redraw it. The percentage is stored whole and as a
  // factor: 150 gives Zoom 150 and a view zoom of 1.5.
  connect(Zoom, &QSpinBox::editingFinished, this, [this] {
    ValidateSpinEdit(Zoom, 100);
    Gadget* g = ValidateGadget(gadget_);
    if (!g || kind_ != gkGraph) return;
    g->Zoom = uint16_t(Zoom->value());
    g->view.chart.zoom = Zoom->value() / 100.0;
    g->DoAction(gaRedraw);
  });
  connect(Node, QOverload<int>::of(&QComboBox::activated), this, [this](int) { NodeChanged(); });
  // valueChanged also fires when code sets the port, so PortChanged must cope with being called
  // while the form is being filled.
  connect(Port, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { PortChanged(); });
  connect(Type, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    // Whether Volts applies depends on the port type (VoltsShown), so the tick is brought up to
    // date before the new port is handled.
    UpdateVolts();
    PortChanged();
  });
  connect(SpoofValue, &QCheckBox::clicked, this, [this](bool on) {
    MarkConfigModified();
    // Ticking the box brings the instrument's stored spoof value into the field; unticking leaves
    // the text as it is.
    if (on)
      if (Gadget* g = ValidateGadget(gadget_)) Value->setText(QString::number(g->SpoofValue));
  });
  connect(SpoofJitter, &QCheckBox::clicked, this, [] { MarkConfigModified(); });
  // The row number is stored as the effect type, so the list must be filled in the order of the
  // type values. An index of -1 becomes 0 and does not wrap round to 255.
  connect(Effect, QOverload<int>::of(&QComboBox::activated), this,
          [this](int i) { effect_.type = uint8_t(std::max(0, i)); });
  // The editor changes the form's own effect_, which is passed on as the effect of PropertyEdits
  // at Apply.
  connect(Configure, &QPushButton::clicked, this, [this] { EditEffect(effect_, this); });
}
