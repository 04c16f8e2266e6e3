#include "base/messaging/sms.h"

#include <atomic>

#include "base/logs.h"
#include "base/messaging/sms_worker.h"

namespace {
std::atomic<void (*)()> g_start{nullptr};
std::atomic<void (*)()> g_stop{nullptr};
}  // namespace

void SetSmsWorker(void (*start)(), void (*stop)()) {
  g_start = start;
  g_stop = stop;
}

void StartSmsWorker() {
  if (auto start = g_start.load()) start();
}

void StopSms() {
  if (auto stop = g_stop.load()) stop();
}

void SmsLog(const std::string& text, bool toSystemLog) {
  if (toSystemLog) {
    LogSystem("SMS: " + text);
  } else {
    LogDebug("SMS: " + text);
  }
}

bool ValidSmsNumber(const std::string& number) {
  if (number.size() < 2 || number[0] != '+') return false;
  for (size_t i = 1; i < number.size(); ++i)
    if (number[i] < '0' || number[i] > '9') return false;
  return true;
}
