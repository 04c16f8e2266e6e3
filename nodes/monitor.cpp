#include "nodes/monitor.h"

// Placeholder until the monitor windows exist.
void ResetViewDataList() {}
