// Binds the instrument controls' mouse events to the click logic and the
// menu hook to the pop-up menu window.
#pragma once

void InstallGadgetMouse();
void RemoveGadgetMouse();
