#include "events/scriptstart.h"

#include "base/config/config.h"

// Scripts run in the script runner of the app layer, which sits above the
// events; the script window installs it as the runScript service at
// start-up (a runner window for each script).
bool StartScript(const std::string& path) {
  const auto& run = ConfigServices().runScript;
  if (!run) return false;
  run(path);
  return true;
}
