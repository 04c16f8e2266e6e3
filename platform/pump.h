// Hooks through which model code reaches the window system without linking it.
#pragma once
#include <functional>

// What the forms layer gives the platform layer, filled in once at start-up
// before any other thread runs; an empty member does nothing.
struct PumpHooks {
  // Runs pending window messages (timers, painting) but no user input.
  std::function<void()> pump;
  // Shows or clears the busy (hourglass) cursor; called from any thread.
  std::function<void(bool busy)> busyCursor;
};
PumpHooks& PumpServices();

void ProcessPendingMessages();
void ApplyBusyCursor(bool busy);
