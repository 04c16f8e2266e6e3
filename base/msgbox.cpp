#include "base/msgbox.h"
#include "base/appstate.h"
#include "base/logs.h"
#include <atomic>

namespace {
std::atomic<int (*)(const std::string&, int)> g_handler{nullptr};
}

void SetMessageBoxHandler(int (*handler)(const std::string&, int)) { g_handler.store(handler); }

namespace {
std::atomic<void (*)()> g_beforeShow{nullptr};
}

void SetMessageBoxBeforeShow(void (*beforeShow)()) { g_beforeShow.store(beforeShow); }

int ShowMessageBox(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  if (auto before = g_beforeShow.load()) before();
  if (auto handler = g_handler.load()) return handler(text, style);
  LogSystem("Message: " + text);
  return MB_RESULT_TIMEOUT;
}

int LogAndShowMessage(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  LogSystem(text);
  return ShowMessageBox(text, style);
}
