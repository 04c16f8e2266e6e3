#include "pages/instruments/gadgetkinds.h"

namespace {

// Minimum and starting sizes: a new instrument starts where its texts and
// scale read in the default font; no redraw makes it smaller than its minimum.
const GadgetKindInfo kKinds[GADGET_KINDS] = {
    {"Meter270", "270 degree\nRound meter", 0, 5.0, 150, 150, 160, 160},
    {"Meter180", "180 degree\nRound meter", 0, 5.0, 150, 150, 160, 160},
    {"Meter120", "120 degree\nRound meter", 0, 5.0, 150, 150, 160, 160},
    {"VMeter", "Vertical\nlinear meter", 0, 5.0, 50, 150, 80, 180},
    {"HMeter", "Horizontal\nlinear meter", 0, 5.0, 150, 50, 180, 80},
    {"HBar", "Horizontal linear\nbar indicator", 0, 100.0, 100, 20, 160, 40},
    {"VBar", "Vertical linear\nbar indicator", 0, 100.0, 20, 100, 60, 160},
    {"TankC", "Tank orConical hopper", 0, 100.0, 100, 100, 100, 130},
    {"TankE", "Tank Elliptical", 0, 100.0, 100, 100, 120, 120},
    {"TankH", "Tank Horizontal", 0, 100.0, 100, 100, 150, 100},
    {"TankR", "Tank Rectangular", 0, 100.0, 100, 100, 100, 130},
    {"TankRR", "Tank Rectangular\nRounded", 0, 100.0, 100, 100, 100, 130},
    {"TankV", "Tank Vertical", 0, 100.0, 100, 100, 100, 150},
    {"Thermometer", "Thermometer", 0, 100.0, 50, 150, 70, 180},
    {"ValueInd", "Numerical Value\nindicator", 0, 5000.0, 30, 20, 100, 30},
    {"Graph", "Graphing instrument", 0, 5.0, 100, 100, 300, 180},
    {"GraphOpPoint", "Operating point", 0, 1.9999, 50, 50, 250, 250},
    {"Label", "Text Label", 0, 2.9999, 20, 20, 100, 20},
    {"TransLabel", "Transparent Text Label", 0, 2.9999, 20, 20, 100, 20},
    {"LED", "Light Emitting\nDiode (LED)", 0, 2.9999, 15, 15, 50, 15},
    {"DGraphic", "Dynamic graphic image", 0, 1.9999, 15, 15, 64, 64},
    {"Dial", "Single turn control knob\nwith numeric tellback", 1, 100.0, 50, 50, 150, 150},
    {"GearDial", "Multi-turn control knob", 1, 100.0, 50, 50, 90, 90},
    {"HSlider", "Hortizontal control slider", 1, 100.0, 100, 20, 180, 50},
    {"VSlider", "Vertical control slider", 1, 100.0, 20, 100, 70, 180},
    {"NumberEdit", "Numeric control\nEdit box", 6, 9.0, 30, 20, 34, 22},
    {"NumberSpin", "Numeric control\nSpin box", 6, 9.0, 30, 20, 34, 22},
    {"DropMenu", "Numeric control\nDrop Menu", 6, 10.0, 60, 30, 140, 50},
    {"BitButton", "Momentary action\npush-button", 3, 1.9999, 20, 20, 100, 30},
    {"PushButton", "Push and latch\nbutton", 3, 1.9999, 20, 20, 100, 30},
    {"RockerSwitch", "Rocker\nswitch", 3, 1.9999, 20, 20, 40, 64},
    {"ToggleSwitch", "Toggle\nswitch", 3, 1.9999, 20, 20, 50, 80},
    {"SGraphic", "Static Graphic\nimage", 0, 1.9999, 15, 15, 120, 120},
    {"WGraphic", "Web Browser", -1, -1.0, 50, 50, 300, 300},
    {"WebCam", "USB Webcam\nviewer", -1, -1.0, 30, 30, 320, 240},
    {"Pinger", "IP Host\npinger", 6, -1.0, 50, 40, 160, 60},
    {"FlexHMeter", "Horizontal\nlinear flex meter", 0, 5.0, 100, 50, 200, 70},
    {"FlexVMeter", "Vertical\nlinear flex meter", 0, 5.0, 50, 100, 70, 200},
};
const GadgetKindInfo kNoKind = {"", "", -1, -1.0, 0, 0, 0, 0};

}  // namespace

const GadgetKindInfo& KindInfo(int kind) { return kind >= 0 && kind < GADGET_KINDS ? kKinds[kind] : kNoKind; }
const char* KindName(int kind) { return KindInfo(kind).name; }

int FindKindByName(const std::string& name) {
  for (int k = 0; k < GADGET_KINDS; ++k)
    if (name == kKinds[k].name) return k;
  return -1;
}
