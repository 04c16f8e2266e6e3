// The display instruments' controls: round meters, linear meters, flex
// meters, bars, tanks, the thermometer, the value indicator and the LED.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the value indicator and LED families (the other meters'
// are in meterround_ui.h, meterlinear_ui.h and meterlevel_ui.h).
InstrumentWidget* MakeValueIndControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeLedControl(Gadget& gadget, QWidget* parent);

// Where a round meter's needle points for a value fraction 0..1 of its
// scale: the angle in degrees, counter-clockwise from the positive x axis.
double RoundMeterAngle(int kind, double fraction);
