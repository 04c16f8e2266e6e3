#include "pages/lines.h"

// Placeholder until page lines exist.
void InitLines() {}
