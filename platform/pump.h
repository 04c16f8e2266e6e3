// Hooks through which model code reaches the window system without linking it.
#pragma once

// Runs pending window messages (timers, painting) but no user input.
// Does nothing until the forms layer installs a pump.
void ProcessPendingMessages();
void SetMessagePump(void (*pump)());

// Shows or clears the busy (hourglass) cursor; installed by the forms layer.
void SetBusyCursorHook(void (*hook)(bool busy));
void ApplyBusyCursor(bool busy);
