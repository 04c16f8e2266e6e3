// The input controls that flip their instrument's state: the bit and push
// buttons, the rocker switch and the toggle switch.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the button, rocker and toggle families.
InstrumentWidget* MakeButtonControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeRockerControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeToggleControl(Gadget& gadget, QWidget* parent);
