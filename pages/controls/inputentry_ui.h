// The input controls with inner widgets: the number editor and spinner (a
// text box, arrow buttons) and the drop menu (a combo box).
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The controls of the number editor and drop menu families.
InstrumentWidget* MakeNumberControl(Gadget& gadget, QWidget* parent);
InstrumentWidget* MakeDropMenuControl(Gadget& gadget, QWidget* parent);
