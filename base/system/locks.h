// The program's synchronisation means: the two program-wide locks, the locked
// queue through which items pass between threads, the alarm pop-up queue and
// the busy counter behind the hourglass cursor.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

// ListLock guards every locked queue, the instrument list, the alarm queue and
// the SMS queue; LogFileLock guards chart log appends and reads. Both are
// re-entrant. They live for the whole process, so a late worker can never
// reach a freed lock; CreateLocks and FreeLocks mark the start-up and
// shut-down steps.
void CreateLocks();
void FreeLocks();
void LockLists();
void UnlockLists();
void LockLogFiles();
void UnlockLogFiles();

class ListLockGuard {
 public:
  ListLockGuard() { LockLists(); }
  ~ListLockGuard() { UnlockLists(); }
  ListLockGuard(const ListLockGuard&) = delete;
  ListLockGuard& operator=(const ListLockGuard&) = delete;
};

class LogFileLockGuard {
 public:
  LogFileLockGuard() { LockLogFiles(); }
  ~LogFileLockGuard() { UnlockLogFiles(); }
  LogFileLockGuard(const LogFileLockGuard&) = delete;
  LogFileLockGuard& operator=(const LogFileLockGuard&) = delete;
};

// First-in first-out queue of caller-owned items, kept as a circular list by
// its tail (whose link is the head); a null tail is an empty queue. An item is
// a struct whose first base is QueueItem. The queue never allocates or frees:
// the producer allocates an item, whoever pops it owns it. Every call holds
// ListLock.
struct QueueItem {
  QueueItem* link = nullptr;
};
struct LockedQueue {
  QueueItem* tail = nullptr;
};

void QueuePush(LockedQueue& queue, QueueItem* item);
QueueItem* QueuePop(LockedQueue& queue);         // the head, removed; nullptr when empty
QueueItem* QueuePeek(const LockedQueue& queue);  // the head, left queued; nullptr when empty
int QueueLength(const LockedQueue& queue);

template <class T>
T* QueuePopAs(LockedQueue& queue) {
  return static_cast<T*>(QueuePop(queue));
}
template <class T>
T* QueuePeekAs(LockedQueue& queue) {
  return static_cast<T*>(QueuePeek(queue));
}

// Alarm pop-ups asked for by any thread and shown by the main thread, one per
// tick, from 8 slots. The answer cell belongs to the requester; the queue and
// the pop-up hold it only weakly, so a requester that drops its cell withdraws
// it and nothing writes into it afterwards. The pop-up writes -1 when shown,
// 1 on OK and 0 on Cancel.
using AlarmAnswer = std::shared_ptr<std::atomic<int>>;
using AlarmAnswerRef = std::weak_ptr<std::atomic<int>>;

constexpr int AlarmQueueSlots = 8;
extern const char* const AlarmSoundFile;  // "media/Sounds/Ding.wav"

// Queues the alarm in the first free slot. An empty text queues nothing (and
// gives false). A full queue drops the alarm, sets its answer to 0 at once and
// gives false.
bool QueueAlarmPopup(const std::string& text, const AlarmAnswer& answer = nullptr);
// Main thread, once per tick: takes the head entry, moves the others up and
// hands it to the pop-up handler outside the lock. Without a handler the entry
// is dropped and its answer set to 0.
void ShowNextAlarmPopup();
// The forms layer's pop-up, installed with the main window.
struct AlarmPopupHooks {
  std::function<void(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile)> show;
};
AlarmPopupHooks& AlarmPopups();
// Writes the answer only into a cell whose requester still holds it.
void SetAlarmAnswer(const AlarmAnswerRef& cell, int value);
int AlarmQueueLength();
// Drops every waiting alarm, answering 0 (shut-down, tests).
void ClearAlarmQueue();

// Busy counter: raised and lowered in pairs around long operations; the cursor
// is the hourglass while it is not 0. A lower without a raise is ignored.
void SetBusy(bool busy);
bool IsBusy();
