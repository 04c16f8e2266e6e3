/*
 * Gives an instrument's value from its raw port or from a script object kept in the caller's slot;
 * a failed make leaves the slot empty, so the next call tries again.
 */
#include "pages/instruments/scaler.h"

#include <cmath>

#include "base/files/fileutil.h"

ScalerHooks& Scalers() {
  static ScalerHooks hooks;
  return hooks;
}

double EvaluateGadgetScaler(const std::string& fileName, std::unique_ptr<ScalerScript>& slot, const PortAddress& point,
                            Gadget* owner) {
  if (!IsScriptFile(fileName, true)) return ReadPort(point, true);
  if (!slot) {
    if (const auto& make = Scalers().make) slot = make(fileName, point, owner);
  }
  if (!slot) return std::nan("");
  return slot->Run(0);
}
