#include "events/eventforms_ui.h"

void OpenCauseForm(int, QWidget*) {}
void CloseCauseForm() {}
void EditEffect(EVEFFECT&, QWidget*) {}
