#include "events/scriptstart.h"

#include "base/config.h"

// Until the script runner exists, scripts start through the service the
// forms layer installs for the main window's script command.
bool StartScript(const std::string& path) {
  auto& run = ConfigServices().runScript;
  if (!run) return false;
  run(path);
  return true;
}
