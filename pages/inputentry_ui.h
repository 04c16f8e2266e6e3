// The input controls with inner widgets: the number editor and spinner (a
// text box, arrow buttons) and the drop menu (a combo box).
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a NumberEdit, NumberSpin or DropMenu; none for other kinds.
InstrumentWidget* MakeEntryControl(Gadget& gadget, QWidget* parent);
