// The script loader and interpreter: the input is a script (and, after a
// 0xFF byte, the file it may include), loaded and run in both modes with a
// small statement budget, so that no input can run for long.
#include "fuzz_support.h"

#include "script/script_fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHome();
  const std::string all = FuzzBytes(data, size);
  const size_t cut = all.find('\xFF');
  const std::string text = all.substr(0, cut);
  const std::string include = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  FUZZ_CHECK(RunInBothModes(text, include) <= 1);  // one error report per script at most
  return 0;
}
