// The round meters: 270, 180 and 120 degree scales with a needle.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of the round meter family.
InstrumentWidget* MakeRoundMeterControl(Gadget& gadget, QWidget* parent);
