/*
 * Holds the fixed data that sets one instrument kind apart from another, one constant row a kind,
 * and answers look-ups in it. A kind code is the index of its row, so KindInfo reaches the row
 * directly, while FindKindByName scans the names and gives the code back. Callers branch on the
 * row instead of on the kind: the input update switches on the family, and a copy between
 * different kinds takes its size from the face columns. Nothing here changes at run time, so the
 * look-ups need no lock and no order of calls.
 */
#include "pages/instruments/gadgetkinds.h"

#include "pages/instruments/gadgetview.h"

namespace {

// Groups and fields that whole families share.
constexpr uint32_t kRanged = kgScript | kgRangedDisplay | kgSectors | kgRanges | kgAlarmEffect;
// Builds on kRanged, so a bit added there reaches the meters and bars as well. The tanks and
// ValueInd take kRanged without kgAnalog, so a test for that bit leaves them out.
constexpr uint32_t kAnalog = kRanged | kgAnalog;
// The flex meters stay on kAnalog and therefore fail a test for kgMeter, unlike the round and
// linear ones.
constexpr uint32_t kMeter = kAnalog | kgMeter;
// Differs from kRanged only in lacking kgRangedDisplay: labels, the LED and DGraphic have sectors
// and ranges but do not match a test for a ranged display.
constexpr uint32_t kSectored = kgScript | kgSectors | kgRanges | kgAlarmEffect;
// Ranges are needed here because the update of these controls converts between raw and scaled
// values through them.
constexpr uint32_t kInputs = kgInput | kgScript | kgRanges;
// No kgRanges: a switch writes 0 or one fixed "on" value, so there is nothing to scale.
constexpr uint32_t kSwitches = kgInput | kgSwitch | kgScript;
// Bits can be added to this set in a row but not taken away, so a row that lacks one of them, such
// as GearDial without the two colours, spells out its own set.
constexpr uint32_t kFace = kfCaption | kfNode | kfBevel | kfSetColour | kfInnerColour;

// Minimum and starting sizes: a new instrument starts where its texts and
// scale read in the default font; no redraw makes it smaller than its minimum.
// name, hint, family, style, groups,
//   fields,
//   port type, scale, minimum, start, face size, start caption
const GadgetKindInfo kKinds[kGadgetKinds] = {
    {"Meter270", "270 degree\nRound meter", gfRoundMeter, 0, kMeter | kgRoundMeter,
     kFace | kfClickPage | kfNeedle | kfTrackSector, 0, 5.0, 150, 150, 160, 160, 0, 0, ""},
    {"Meter180", "180 degree\nRound meter", gfRoundMeter, 0, kMeter | kgRoundMeter,
     kFace | kfClickPage | kfNeedle | kfTrackSector, 0, 5.0, 150, 150, 160, 160, 0, 0, ""},
    {"Meter120", "120 degree\nRound meter", gfRoundMeter, 0, kMeter | kgRoundMeter,
     kFace | kfClickPage | kfNeedle | kfTrackSector, 0, 5.0, 150, 150, 160, 160, 0, 0, ""},
    {"VMeter", "Vertical\nlinear meter", gfLinearMeter, 0, kMeter, kFace | kfClickPage | kfTrackSector, 0, 5.0, 50, 150,
     80, 180, 0, 0, ""},
    {"HMeter", "Horizontal\nlinear meter", gfLinearMeter, 0, kMeter, kFace | kfClickPage | kfTrackSector, 0, 5.0, 150,
     50, 180, 80, 0, 0, ""},
    {"HBar", "Horizontal linear\nbar indicator", gfBar, 0, kAnalog, kFace | kfPrecision | kfClickPage, 0, 100.0, 100,
     20, 160, 40, 0, 0, ""},
    {"VBar", "Vertical linear\nbar indicator", gfBar, 0, kAnalog, kFace | kfPrecision | kfClickPage, 0, 100.0, 20, 100,
     60, 160, 0, 0, ""},
    {"TankC", "Tank orConical hopper", gfTank, tsCrater, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100, 100, 100,
     130, 0, 0, ""},
    {"TankE", "Tank Elliptical", gfTank, tsEllipse, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100, 100, 120, 120,
     0, 0, ""},
    {"TankH", "Tank Horizontal", gfTank, tsHorizontal, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100, 100, 150,
     100, 0, 0, ""},
    {"TankR", "Tank Rectangular", gfTank, tsRectangle, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100, 100, 100,
     130, 0, 0, ""},
    {"TankRR", "Tank Rectangular\nRounded", gfTank, tsRoundRect, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100,
     100, 100, 130, 0, 0, ""},
    {"TankV", "Tank Vertical", gfTank, tsVertical, kRanged | kgTank, kfCaption | kfNode, 0, 100.0, 100, 100, 100, 150,
     0, 0, ""},
    {"Thermometer", "Thermometer", gfThermometer, 0, kAnalog, kFace | kfClickPage | kfTrackSector, 0, 100.0, 50, 150,
     70, 180, 0, 0, ""},
    {"ValueInd", "Numerical Value\nindicator", gfValueInd, 0, kRanged, kFace | kfPrecision | kfClickPage, 0, 5000.0, 30,
     20, 100, 30, 40, 20, ""},
    {"Graph", "Graphing instrument", gfTrend, 0, kAnalog | kgChartLog, kFace | kfGraph, 0, 5.0, 100, 100, 300, 180, 0,
     0, ""},
    {"GraphOpPoint", "Operating point", gfOpPoint, 0, kgScript | kgRanges | kgPicture | kgRefreshable,
     kfNode | kfScale2 | kfImage | kfRefresh | kfBevel | kfSetColour | kfInnerColour, 0, 1.9999, 50, 50, 250, 250, 0, 0,
     ""},
    {"Label", "Text Label", gfLabel, 0, kSectored | kgLabel,
     kfCaption | kfNode | kfPrecision | kfCentered | kfClickPage | kfBevel | kfInnerColour, 0, 2.9999, 20, 20, 100, 20,
     80, 20, ""},
    {"TransLabel", "Transparent Text Label", gfLabel, 0, kSectored | kgLabel,
     kfCaption | kfNode | kfPrecision | kfTransparent | kfCentered | kfClickPage, 0, 2.9999, 20, 20, 100, 20, 80, 20,
     ""},
    {"LED", "Light Emitting\nDiode (LED)", gfLed, 0, kSectored,
     kfCaption | kfNode | kfPrecision | kfClickPage | kfTrackLed | kfBevel, 0, 2.9999, 15, 15, 50, 15, 20, 20, ""},
    {"DGraphic", "Dynamic graphic image", gfPicture, 0, kSectored | kgPicture | kgRefreshable,
     kfCaption | kfNode | kfTransparent | kfImage | kfRefresh | kfBevel, 0, 1.9999, 15, 15, 64, 64, 0, 0, ""},
    {"Dial", "Single turn control knob\nwith numeric tellback", gfDial, 0, kInputs, kFace | kfPrecision, 1, 100.0, 50,
     50, 150, 150, 0, 0, ""},
    {"GearDial", "Multi-turn control knob", gfDial, 0, kInputs, kfCaption | kfNode | kfBevel, 1, 100.0, 50, 50, 90, 90,
     0, 0, ""},
    {"HSlider", "Hortizontal control slider", gfSlider, 0, kInputs, kfCaption | kfNode | kfBevel, 1, 100.0, 100, 20,
     180, 50, 0, 0, ""},
    {"VSlider", "Vertical control slider", gfSlider, 0, kInputs, kfCaption | kfNode | kfBevel, 1, 100.0, 20, 100, 70,
     180, 0, 0, ""},
    {"NumberEdit", "Numeric control\nEdit box", gfNumber, 0, kInputs, kfCaption | kfNode | kfBevel | kfInnerColour, 6,
     9.0, 30, 20, 34, 22, 0, 0, ""},
    {"NumberSpin", "Numeric control\nSpin box", gfNumber, 0, kInputs, kfCaption | kfNode | kfBevel | kfInnerColour, 6,
     9.0, 30, 20, 34, 22, 0, 0, ""},
    {"DropMenu", "Numeric control\nDrop Menu", gfDropMenu, 0, kInputs, kFace | kfEditable | kfImage, 6, 10.0, 60, 30,
     140, 50, 0, 0, ""},
    {"BitButton", "Momentary action\npush-button", gfButton, 0, kSwitches | kgButton,
     kFace | kfTransparent | kfGlyph | kfImage, 3, 1.9999, 20, 20, 100, 30, 0, 0, "Press"},
    {"PushButton", "Push and latch\nbutton", gfButton, 0, kSwitches | kgButton,
     kFace | kfTransparent | kfGlyph | kfImage, 3, 1.9999, 20, 20, 100, 30, 0, 0, "Off;On"},
    {"RockerSwitch", "Rocker\nswitch", gfRocker, 0, kSwitches, kFace, 3, 1.9999, 20, 20, 40, 64, 0, 0, ""},
    {"ToggleSwitch", "Toggle\nswitch", gfToggle, 0, kSwitches, kFace, 3, 1.9999, 20, 20, 50, 80, 0, 0, ""},
    {"SGraphic", "Static Graphic\nimage", gfPicture, 0, kgSectors | kgAlarmEffect | kgPicture | kgRefreshable,
     kfCaption | kfTransparent | kfImage | kfRefresh | kfBevel | kfSetColour | kfInnerColour, 0, 1.9999, 15, 15, 120,
     120, 0, 0, ""},
    {"WGraphic", "Web Browser", gfWebPage, 0, kgRefreshable, kfCaption | kfUrl | kfRefresh | kfSetColour, -1, -1.0, 50,
     50, 300, 300, 0, 0, ""},
    {"WebCam", "USB Webcam\nviewer", gfWebCam, 0, 0, kfCaption | kfRefresh | kfSetColour | kfVideoSrc, -1, -1.0, 30, 30,
     320, 240, 0, 0, ""},
    {"Pinger", "IP Host\npinger", gfPinger, 0, kgAlarmEffect, kfCaption | kfUrl | kfPinger | kfBevel | kfSetColour, 6,
     -1.0, 50, 40, 160, 60, 40, 20, ""},
    {"FlexHMeter", "Horizontal\nlinear flex meter", gfFlexMeter, 0, kAnalog,
     kfNode | kfClickPage | kfTrackSector | kfBevel | kfSetColour | kfInnerColour, 0, 5.0, 100, 50, 200, 70, 0, 0, ""},
    {"FlexVMeter", "Vertical\nlinear flex meter", gfFlexMeter, 0, kAnalog,
     kfNode | kfClickPage | kfTrackSector | kfBevel | kfSetColour | kfInnerColour, 0, 5.0, 50, 100, 70, 200, 0, 0, ""},
};
// The row for codes outside the table. No group or field bit is set, so every bit test on it
// fails, and the negative port type and scale mean that neither is to be set. The name is empty
// and not null, so it can go straight into a std::string. The family reads gfPinger, so a switch
// on the family alone does not tell an unknown kind from a pinger.
const GadgetKindInfo kNoKind = {"", "", gfPinger, 0, 0, 0, -1, -1.0, 0, 0, 0, 0, 0, 0, ""};

}  // namespace

// Both ends are checked because the code is signed: the -1 of a failed FindKindByName lands on
// kNoKind just as a code past the last row does. The reference is to static data and stays valid.
const GadgetKindInfo& KindInfo(int kind) { return kind >= 0 && kind < kGadgetKinds ? kKinds[kind] : kNoKind; }
// Never null, and not the caller's to free.
const char* KindName(int kind) { return KindInfo(kind).name; }

// The inverse of KindName: "LED" is found in row 19, and KindName(19) gives "LED" again. An empty
// name gives -1, since no row of the table has one.
int FindKindByName(const std::string& name) {
  // The index itself is the answer, so the rows must stand in the order of the GadgetKind enum. A
  // row too few would leave a null name at the end, which this comparison cannot take.
  for (int k = 0; k < kGadgetKinds; ++k)
    if (name == kKinds[k].name) return k;
  // Not 0, which is a real kind (Meter270).
  return -1;
}
