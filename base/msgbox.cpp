/*
 * Sends message boxes to the installed handler and falls back to the system log without one. Both
 * hooks are atomic pointers, so installing one while another thread reads it is no data race.
 */
#include "base/msgbox.h"
#include "base/appstate.h"
#include "base/logs.h"
#include <atomic>

namespace {
std::atomic<int (*)(const std::string&, int)> g_handler{nullptr};
std::atomic<void (*)()> g_opening{nullptr};
}

void SetMessageBoxHandler(int (*handler)(const std::string&, int)) { g_handler.store(handler); }

void SetMessageBoxOpening(void (*opening)()) { g_opening.store(opening); }

int ShowMessageBox(const std::string& text, int style) {
  // Tested before the opening hook, so neither hook runs during shut-down. MB_STYLE_YESNO then
  // comes back as 4, neither yes (6) nor no (7).
  if (ShuttingDown.load()) return style;
  if (auto opening = g_opening.load()) opening();
  if (auto handler = g_handler.load()) return handler(text, style);
  LogSystem("Message: " + text);
  return MB_RESULT_TIMEOUT;
}

int LogAndShowMessage(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  LogSystem(text);
  return ShowMessageBox(text, style);
}
