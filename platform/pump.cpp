/*
 * Reaches the hooks through one object made on first use; an empty hook is skipped.
 */
#include "platform/pump.h"

PumpHooks& PumpServices() {
  static PumpHooks hooks;
  return hooks;
}

void ProcessPendingMessages() {
  if (const auto& pump = PumpServices().pump) pump();
}

void ApplyBusyCursor(bool busy) {
  if (const auto& hook = PumpServices().busyCursor) hook(busy);
}
