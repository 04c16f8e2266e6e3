/*
 * Passes start and stop requests on to the installed worker hooks, does nothing for an unset hook,
 * and holds the unit's logging and number check.
 */
#include "base/messaging/sms.h"

#include "base/system/logs.h"
#include "base/messaging/sms_worker.h"

SmsWorkerHooks& SmsWorker() {
  static SmsWorkerHooks hooks;
  return hooks;
}

void StartSmsWorker() {
  if (const auto& start = SmsWorker().start) start();
}

void StopSms() {
  if (const auto& stop = SmsWorker().stop) stop();
}

void SmsLog(const std::string& text, bool toSystemLog) {
  if (toSystemLog) {
    LogSystem("SMS: " + text);
  } else {
    LogDebug("SMS: " + text);
  }
}

bool ValidSmsNumber(const std::string& number) {
  // The size test rejects a lone "+", which the digit loop below would accept.
  if (number.size() < 2 || number[0] != '+') return false;
  for (size_t i = 1; i < number.size(); ++i)
    if (number[i] < '0' || number[i] > '9') return false;
  return true;
}
