/*
 * Gives EditEffect an empty body, so a call changes nothing.
 */
#include "events/eventforms_ui.h"

void EditEffect(EVEFFECT&, QWidget*) {}
