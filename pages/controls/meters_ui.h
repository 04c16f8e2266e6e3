// The display instruments' controls: round meters, linear meters, flex
// meters, bars, tanks, the thermometer, the value indicator and the LED.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a display kind of this family; none for other kinds.
InstrumentWidget* MakeMeterControl(Gadget& gadget, QWidget* parent);

// Where a round meter's needle points for a value fraction 0..1 of its
// scale: the angle in degrees, counter-clockwise from the positive x axis.
double RoundMeterAngle(int kind, double fraction);
