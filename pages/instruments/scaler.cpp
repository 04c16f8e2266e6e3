#include "pages/instruments/scaler.h"

#include <atomic>
#include <cmath>

#include "base/fileutil.h"

namespace {
std::atomic<ScalerFactory> g_factory{nullptr};
}

void SetScalerFactory(ScalerFactory factory) { g_factory.store(factory); }

double EvaluateGadgetScaler(const std::string& fileName, std::unique_ptr<ScalerScript>& slot, const PortAddress& point,
                            Gadget* owner) {
  if (!IsScriptFile(fileName, true)) return ReadPort(point, true);
  if (!slot) {
    if (ScalerFactory make = g_factory.load()) slot = make(fileName, point, owner);
  }
  if (!slot) return std::nan("");
  return slot->Run(0);
}
