// The controls of labels, pictures, the operating point graph and the panels
// of the special instruments (web page, web cam, ping monitor).
#pragma once
#include <QWidget>

class Gadget;
class InstrumentWidget;

// The control of a label, picture or special kind (any kind not made by the
// meter, input and trend families gets a plain panel).
InstrumentWidget* MakePanelControl(Gadget& gadget, QWidget* parent);
// A TransLabel that is not transparent: its background becomes the mean of
// ten page samples around it (five above, five below).
void UpdateSampledBackground(InstrumentWidget& control, const Gadget& gadget);
