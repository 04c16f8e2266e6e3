#include "events/effects.h"

// Outputs, e-mail, serial messages, pop-ups, scripts and SMS are not joined
// up yet: an instrument's alarm effect does nothing beyond the alarm's own
// log line.
void EVEFFECT::Fire() {}
