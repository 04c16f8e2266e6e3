#include "pages/gadgetlist.h"

// Placeholders until instruments exist.
void GadgetsTick() {}
void SaveGadgetNonVolatiles() {}
