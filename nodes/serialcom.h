// Shared serial ports.
#pragma once

void InitSerialPorts();
void CloseSerialPorts();
