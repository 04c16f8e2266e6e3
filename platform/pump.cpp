#include "platform/pump.h"
#include <atomic>

namespace {
std::atomic<void (*)()> g_pump{nullptr};
std::atomic<void (*)(bool)> g_cursor{nullptr};
}  // namespace

void SetMessagePump(void (*pump)()) { g_pump.store(pump); }

void ProcessPendingMessages() {
  if (auto pump = g_pump.load()) pump();
}

void SetBusyCursorHook(void (*hook)(bool)) { g_cursor.store(hook); }

void ApplyBusyCursor(bool busy) {
  if (auto hook = g_cursor.load()) hook(busy);
}
