// The meters on a straight scale: linear meters, flex meters (a scale tape
// moving under a fixed index) and the thermometer.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the linear meter, flex meter and thermometer families.
InstrumentWidget* MakeLinearMeterControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeFlexMeterControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeThermometerControl(Gadget& gadget, QWidget* parent);
