// The meters on a straight scale: linear meters, flex meters (a scale tape
// moving under a fixed index) and the thermometer.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a VMeter, HMeter, FlexHMeter, FlexVMeter or Thermometer;
// none for other kinds.
InstrumentWidget* MakeLinearMeter(Gadget& gadget, QWidget* parent);
