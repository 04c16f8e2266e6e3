// Running effects: the On action of an instrument's alarm effect
// (EVEFFECT::Fire) and, later, the effects of events.
#pragma once
#include "events/evrecord.h"
