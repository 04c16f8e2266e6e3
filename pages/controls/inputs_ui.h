// The input instruments' controls: dials, the gear dial, sliders, the number
// editor and spinner, the drop menu, buttons, rocker and toggle switches.
// User input goes back to the instrument through its input calls.
#pragma once
#include <string>
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the dial and slider families (the other inputs' are in
// inputentry_ui.h and inputswitch_ui.h).
InstrumentWidget* MakeDialControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeSliderControl(Gadget& gadget, QWidget* parent);
// The text of a DropMenu's combo box ("" for another kind or without a
// control); main thread.
std::string ComboText(const Gadget& gadget);

// The angle (degrees, counter-clockwise from +x) of a dial's pointer at a
// value fraction 0..1, and the fraction a pointer angle stands for.
double DialAngle(double fraction);
double DialFraction(double angle);
