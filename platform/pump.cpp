#include "platform/pump.h"

PumpHooks& PumpServices() {
  static PumpHooks hooks;
  return hooks;
}

void ProcessPendingMessages() {
  if (auto& pump = PumpServices().pump) pump();
}

void ApplyBusyCursor(bool busy) {
  if (auto& hook = PumpServices().busyCursor) hook(busy);
}
