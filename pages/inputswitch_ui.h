// The input controls that flip their instrument's state: the bit and push
// buttons, the rocker switch and the toggle switch.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a BitButton, PushButton, RockerSwitch or ToggleSwitch;
// none for other kinds.
InstrumentWidget* MakeSwitchControl(Gadget& gadget, QWidget* parent);
