// The round meters: 270, 180 and 120 degree scales with a needle.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a Meter270, Meter180 or Meter120; none for other kinds.
InstrumentWidget* MakeRoundMeter(Gadget& gadget, QWidget* parent);
