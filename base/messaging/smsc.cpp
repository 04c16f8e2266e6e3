/*
 * Edits the shared service-centre table under ListLock, matching entries by exact name. Deleting
 * closes the gap and adding takes the first blank entry, so used entries stay together at the
 * front.
 */
#include "base/messaging/smsc.h"

#include "base/system/locks.h"
#include "base/system/ossvc.h"
#include "base/messaging/sms.h"

bool SmscTableFull() {
  ListLockGuard lock;
  for (const smsc& e : SmscTable.entries)
    if (e.name.empty()) return false;
  return true;
}

bool EditSmscEntry(const std::string& name, const std::string& number, int operation) {
  if (name.empty()) return false;
  if (operation == kSmscDelete) {
    ListLockGuard lock;
    for (int i = 0; i < kSmscEntries; ++i) {
      if (SmscTable.entries[i].name != name) continue;
      for (int k = i; k + 1 < kSmscEntries; ++k) SmscTable.entries[k] = SmscTable.entries[k + 1];
      // Deleting entry 5 copies 6 to 5 and 7 to 6; entry 7 would then appear twice if it were not
      // blanked.
      SmscTable.entries[kSmscEntries - 1] = smsc{};
      return true;
    }
    return false;
  }
  // The check may show a message box: not while the lock is held.
  if (!CheckPhoneNumber(number)) return false;
  ListLockGuard lock;
  for (smsc& e : SmscTable.entries) {
    const bool named = e.name == name;
    // As used entries come before blank ones, adding a name already present reaches its entry
    // first and only updates the number.
    if (named || (operation == kSmscAdd && e.name.empty())) {
      e.name = name;
      e.number = number;
      return true;
    }
  }
  return false;
}
