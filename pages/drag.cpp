#include "pages/drag.h"

// Placeholder until instruments can be dragged.
void CancelDrag() {}
