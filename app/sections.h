// Hands each section of the QEL file to the subsystem that owns it.
#pragma once

void RegisterConfigSections();
