// The meters that show a level: bars and tanks.
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of an HBar, VBar or one of the tanks; none for other kinds.
InstrumentWidget* MakeLevelMeter(Gadget& gadget, QWidget* parent);
