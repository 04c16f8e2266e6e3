// The push side of the SMS queue: ten slots filled from slot 0 upward.
#include <optional>

#include "base/system/locks.h"
#include "base/messaging/sms.h"
#include "base/messaging/sms_worker.h"

namespace {
// Used slots stay together from slot 0 upward: QueueSms fills the first free one and
// TakeSmsRequest moves the rest down. An empty slot 0 therefore means an empty queue.
std::optional<SmsRequest> g_slots[kSmsQueueSlots];
}  // namespace

bool QueueSms(const ::serial& serialRecord, const ::sms& smsRecord) {
  bool queued = false;
  {
    ListLockGuard lock;
    for (auto& slot : g_slots) {
      if (slot) continue;
      slot = SmsRequest{serialRecord, smsRecord};
      queued = true;
      break;
    }
  }
  // From here on ListLock is released, so neither the logging nor the worker's start hook runs
  // under it.
  if (!queued) {
    SmsLog("queue full, message to " + serialRecord.name + " dropped");
    return false;
  }
  StartSmsWorker();
  return true;
}

bool TakeSmsRequest(SmsRequest& request) {
  ListLockGuard lock;
  if (!g_slots[0]) return false;
  request = std::move(*g_slots[0]);
  for (int i = 0; i + 1 < kSmsQueueSlots; ++i) g_slots[i] = std::move(g_slots[i + 1]);
  // Moving from an optional leaves it engaged, so without this reset a full queue would keep a
  // moved-from request in its last slot.
  g_slots[kSmsQueueSlots - 1].reset();
  return true;
}

int SmsQueueLength() {
  ListLockGuard lock;
  int n = 0;
  for (const auto& slot : g_slots)
    if (slot) ++n;
  return n;
}

bool PeekSmsRequest(int slot, SmsRequest& request) {
  if (slot < 0 || slot >= kSmsQueueSlots) return false;
  ListLockGuard lock;
  if (!g_slots[slot]) return false;
  request = *g_slots[slot];
  return true;
}

void ClearSmsQueue() {
  ListLockGuard lock;
  for (auto& slot : g_slots) slot.reset();
}
