// Shared set-up of the fuzz harnesses: one private program folder for the
// whole run, seeded with the shipped files, the calling thread as the main
// thread, no logs, message boxes answered at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/home.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/system/ossvc.h"
#include "support/test_support.h"

inline int FuzzMessageBox(const std::string&, int) { return kMbResultOk; }

inline TempHome& FuzzHome() {
  static TempHome home;
  static const bool ready = [] {
    SeedProgramHome(home.os(), QEL_TEST_SOURCE_DIR "/home");
    MarkMainThread();
    SetLoggingOff(true);  // logging bad input would be most of each run
    MessageBoxes().show = &FuzzMessageBox;
    return true;
  }();
  (void)ready;
  return home;
}

inline std::string FuzzBytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A broken promise of the code under test: reported like a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
