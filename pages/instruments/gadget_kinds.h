// The instrument kinds in one table: one row a kind, asked by everything
// that differs between kinds only in data (name, palette hint, family,
// groups, the editor's fields, port type and default range, sizes). A new
// kind of an existing family is a row here and its painting.
#pragma once
#include <cstdint>
#include <string>

enum GadgetKind : uint8_t {
  gkMeter270 = 0,
  gkMeter180 = 1,
  gkMeter120 = 2,
  gkVMeter = 3,
  gkHMeter = 4,
  gkHBar = 5,
  gkVBar = 6,
  gkTankC = 7,
  gkTankE = 8,
  gkTankH = 9,
  gkTankR = 10,
  gkTankRR = 11,
  gkTankV = 12,
  gkThermometer = 13,
  gkValueInd = 14,
  gkGraph = 15,
  gkGraphOpPoint = 16,
  gkLabel = 17,
  gkTransLabel = 18,
  gkLED = 19,
  gkDGraphic = 20,
  gkDial = 21,
  gkGearDial = 22,
  gkHSlider = 23,
  gkVSlider = 24,
  gkNumberEdit = 25,
  gkNumberSpin = 26,
  gkDropMenu = 27,
  gkBitButton = 28,
  gkPushButton = 29,
  gkRockerSwitch = 30,
  gkToggleSwitch = 31,
  gkSGraphic = 32,
  gkWGraphic = 33,
  gkWebCam = 34,
  gkPinger = 35,
  gkFlexHMeter = 36,
  gkFlexVMeter = 37,
};
// One past the last kind: every table sized by kinds takes it from here.
constexpr int kGadgetKinds = gkFlexVMeter + 1;

// The control family of a kind: kinds of one family share one control
// class (its maker is registered in the control layer) and the model's
// family step; the row's style tells the kinds of a family apart where
// only the painting differs.
enum GadgetFamily : uint8_t {
  gfRoundMeter,
  gfLinearMeter,
  gfBar,
  gfTank,
  gfThermometer,
  gfValueInd,
  gfTrend,
  gfOpPoint,
  gfLabel,
  gfLed,
  gfPicture,
  gfDial,
  gfSlider,
  gfNumber,
  gfDropMenu,
  gfButton,
  gfRocker,
  gfToggle,
  gfWebPage,
  gfWebCam,
  gfPinger,
  gfFlexMeter,
};
constexpr int kGadgetFamilies = 22;

// Kind groups the rest of the program branches on (Gadget::IsTank and
// friends read them).
enum KindGroup : uint32_t {
  kgLabel = 1u << 0,
  kgPicture = 1u << 1,
  kgTank = 1u << 2,
  kgButton = 1u << 3,
  kgSwitch = 1u << 4,
  kgInput = 1u << 5,
  kgScript = 1u << 6,  // may keep a scaling script
  kgRoundMeter = 1u << 7,
  kgIndicator = 1u << 8,  // shows its value as text or light: saved and redrawn after the rest
  kgAnalog = 1u << 9,
  kgRefreshable = 1u << 10,
  kgOwnSource = 1u << 11,  // shows what it fetches itself (a web page, a camera, a ping), not a port
  kgSectors = 1u << 12,
  kgRanges = 1u << 13,
  kgAlarmEffect = 1u << 14,
  kgChartLog = 1u << 15,    // writes a chart log file
  kgWholeRange = 1u << 16,  // a number input: its raw range is the scale itself
};

// The properties editor's fields that a kind shows beyond those its groups
// decide (ranges, script, sectors, alarm, the inputs' SysLog).
enum KindField : uint32_t {
  kfCaption = 1u << 0,
  kfNode = 1u << 1,
  kfUrl = 1u << 2,
  kfPinger = 1u << 3,
  kfPrecision = 1u << 4,
  kfScale2 = 1u << 5,
  kfGraph = 1u << 6,
  kfTransparent = 1u << 7,
  kfCentered = 1u << 8,
  kfEditable = 1u << 9,
  kfGlyph = 1u << 10,
  kfImage = 1u << 11,  // picture, menu or control script file
  kfRefresh = 1u << 12,
  kfClickPage = 1u << 13,
  kfNeedle = 1u << 14,
  kfTrackSector = 1u << 15,
  kfTrackLed = 1u << 16,
  kfBevel = 1u << 17,
  kfSetColour = 1u << 18,
  kfInnerColour = 1u << 19,
  kfVideoSrc = 1u << 20,
};

// One row of the kind table. portType -1 leaves the port type as it is;
// scale < 0: no default range is set on create. A new control has the
// starting size; redraws and loads never leave it below the minimum. A
// face size of 0 keeps the old instrument's size when another face takes
// its place.
// The row of kind k stands at index k (the build checks it).
struct GadgetKindInfo {
  GadgetKind kind;
  const char* name;
  const char* hint;  // the palette's text for the kind's icon
  GadgetFamily family;
  uint8_t style = 0;    // within the family: a tank's TankStyle; else 0
  uint32_t groups = 0;  // KindGroup bits
  uint32_t fields = 0;  // KindField bits
  int portType = 0;
  double scale = -1.0;
  int minWidth = 0, minHeight = 0;
  int startWidth = 0, startHeight = 0;
  int faceWidth = 0, faceHeight = 0;
  const char* startCaption = "";  // a new instrument's caption from the palette
};
// The row of a kind; a code outside the table gives a row named "" with no minimum.
const GadgetKindInfo& KindInfo(int kind);
// "Meter270" .. "FlexVMeter"; "" for a code outside the table.
const char* KindName(int kind);
// The kind of a name (exact, case-sensitive); -1 when none.
int FindKindByName(const std::string& name);
