// The scaling script of an instrument, as the instrument sees it. The
// interpreter lives in the script subsystem; it plugs in by installing a
// factory that wraps its Parser in a ScalerScript. Until one is installed no
// script object is ever made, and an existing script file yields NaN ("no
// script"), so the instrument reports a script error once and reads its port.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "nodes/ports.h"

class Gadget;

class ScalerScript {
 public:
  virtual ~ScalerScript() = default;
  // Runs the script from the top for the channel; NaN after an error.
  virtual double Run(int channel) = 0;
  // Writes the script's persistent variables (main thread, never while Run
  // is active).
  virtual void SaveNonVolatiles() = 0;
  // The file the script was loaded from; StartScript compares it with the
  // instrument's ParserFile.
  virtual const std::string& FileName() const = 0;
  // "Restart Script " replaces it by a name that matches no script file.
  virtual void ForgetFileName() = 0;
};

// What the script subsystem gives the instruments, filled in once at start-up.
struct ScalerHooks {
  // Makes and loads the script of an existing script file for its owner
  // (none for a script without instrument); none when it cannot be loaded.
  std::function<std::unique_ptr<ScalerScript>(const std::string& fileName, const PortAddress& point, Gadget* owner)>
      make;
};
ScalerHooks& Scalers();

// When fileName is an existing script file: makes the script object in an
// empty slot (through the factory) and gives Run(0); NaN when no object can
// be made. Otherwise the point's raw value as ReadPort gives it, flag bits
// included, marking it wanted. Main thread.
double EvaluateGadgetScaler(const std::string& fileName, std::unique_ptr<ScalerScript>& slot, const PortAddress& point,
                            Gadget* owner);
