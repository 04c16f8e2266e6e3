// The QEL file loader with every section owner of the program registered:
// any file loads without harm, then closes to an empty configuration.
#include "fuzz_support.h"

#include "app/sections.h"
#include "base/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TempHome& home = FuzzHome();
  static const bool once = (RegisterConfigSections(), true);
  (void)once;
  if (size > 65536) return 0;
  WriteOsFile(home.file("configs/fuzz.qel"), FuzzBytes(data, size));
  QelFilePath = "configs\\fuzz.qel";
  LoadSaveConfig(Direction::Load);
  CloseConfig();
  return 0;
}
