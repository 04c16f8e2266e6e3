// The meters that show a level: bars and tanks.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the bar and tank families.
InstrumentWidget* MakeBarControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeTankControl(Gadget& gadget, QWidget* parent);
