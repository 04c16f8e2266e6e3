#include "nodes/serialcom.h"

// Placeholders until the shared serial ports exist.
void InitSerialPorts() {}
void CloseSerialPorts() {}
