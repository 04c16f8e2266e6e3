// The instrument kinds in one table: one row a kind, asked by everything
// that differs between kinds only in data (name, palette hint, port type
// and default range, sizes).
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
constexpr int GADGET_KINDS = 38;

// One row of the kind table. portType -1 leaves the port type as it is;
// scale < 0: no default range is set on create. A new control has the
// starting size; redraws and loads never leave it below the minimum.
struct GadgetKindInfo {
  const char* name;
  const char* hint;  // the palette's text for the kind's icon
  int portType;
  double scale;
  int minWidth, minHeight;
  int startWidth, startHeight;
};
// The row of a kind; codes above 37 give a row named "" with no minimum.
const GadgetKindInfo& KindInfo(int kind);
// "Meter270" .. "FlexVMeter"; "" for a code above 37.
const char* KindName(int kind);
// The kind of a name (exact, case-sensitive); -1 when none.
int FindKindByName(const std::string& name);
