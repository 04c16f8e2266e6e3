#include "events/events.h"

// Placeholders until the event engine exists.
void InitEvents() {}
void FreeEvents() {}
void EvaluateAllEvents() {}
