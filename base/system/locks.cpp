/*
 * Holds the two program-wide locks and the queues that the list lock guards. That mutex is
 * recursive, so queue calls may be made between LockLists and UnlockLists. Alarms go from
 * QueueAlarmPopup through a packed array to ShowNextAlarmPopup, which runs the handler after its
 * own guard is released. The busy count is a separate atomic and takes no lock.
 */
#include "base/system/locks.h"
#include "platform/pump.h"
#include <array>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Built on first use and never destroyed: threads that are not joined may
// still take a lock while static objects are torn down at exit.
template <class T>
class Immortal {
 public:
  // The object is built inside raw bytes, so no destructor of T runs at exit.
  Immortal() { new (storage_) T(); }
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

std::recursive_mutex& ListMutex() {
  static Immortal<std::recursive_mutex> m;
  return m.get();
}
std::recursive_mutex& LogFileMutex() {
  static Immortal<std::recursive_mutex> m;
  return m.get();
}

struct AlarmQueueEntry {
  std::string text;  // empty: a free slot
  AlarmAnswerRef answer;
};

// Guarded by ListLock.
std::array<AlarmQueueEntry, AlarmQueueSlots>& AlarmSlots() {
  static Immortal<std::array<AlarmQueueEntry, AlarmQueueSlots>> slots;
  return slots.get();
}

std::atomic<int> g_busy{0};

}  // namespace

const char* const AlarmSoundFile = "media/Sounds/Ding.wav";

// Each call builds its function-local static now instead of at first use.
void CreateLocks() {
  ListMutex();
  LogFileMutex();
  AlarmSlots();
}

void FreeLocks() {}

void LockLists() { ListMutex().lock(); }
void UnlockLists() { ListMutex().unlock(); }
void LockLogFiles() { LogFileMutex().lock(); }
void UnlockLogFiles() { LogFileMutex().unlock(); }

void QueuePush(LockedQueue& queue, QueueItem* item) {
  if (!item) return;
  ListLockGuard lock;
  if (!queue.tail) {
    // A lone item links to itself, being both head and tail.
    item->link = item;
  } else {
    // Pushing C onto A, B links C to A and B to C; C then becomes the tail.
    item->link = queue.tail->link;
    queue.tail->link = item;
  }
  queue.tail = item;
}

QueueItem* QueuePop(LockedQueue& queue) {
  ListLockGuard lock;
  if (!queue.tail) return nullptr;
  QueueItem* head = queue.tail->link;
  if (head == queue.tail) queue.tail = nullptr;
  else queue.tail->link = head->link;
  return head;
}

QueueItem* QueuePeek(const LockedQueue& queue) {
  ListLockGuard lock;
  return queue.tail ? queue.tail->link : nullptr;
}

int QueueLength(const LockedQueue& queue) {
  ListLockGuard lock;
  if (!queue.tail) return 0;
  int n = 1;
  // The tail is already counted by n = 1, so the walk from the head stops there.
  for (QueueItem* i = queue.tail->link; i != queue.tail; i = i->link) ++n;
  return n;
}

void SetAlarmAnswer(const AlarmAnswerRef& cell, int value) {
  if (AlarmAnswer answer = cell.lock()) answer->store(value);
}

bool QueueAlarmPopup(const std::string& text, const AlarmAnswer& answer) {
  if (text.empty()) return false;
  {
    ListLockGuard lock;
    for (auto& slot : AlarmSlots()) {
      if (slot.text.empty()) {
        slot.text = text;
        slot.answer = answer;
        return true;
      }
    }
  }
  // Full: answer as if Cancel had been pressed, so a waiting requester stops.
  if (answer) answer->store(0);
  return false;
}

void ShowNextAlarmPopup() {
  AlarmQueueEntry entry;
  {
    ListLockGuard lock;
    auto& slots = AlarmSlots();
    if (slots[0].text.empty()) return;
    entry = std::move(slots[0]);
    // Used slots stay packed at the front: with A, B, C queued, B and C move to slots 0 and 1,
    // then an empty entry reaches slot 2 and ends the loop.
    for (int i = 0; i + 1 < AlarmQueueSlots; ++i) {
      slots[i] = std::move(slots[i + 1]);
      if (slots[i].text.empty()) break;
    }
    // With all 8 slots full the loop never breaks, and the last slot must be emptied to count as
    // free.
    slots[AlarmQueueSlots - 1] = AlarmQueueEntry{};
  }
  // A copy: the pop-up may be removed while it runs.
  if (const auto handler = AlarmPopups().show) handler(entry.text, entry.answer, AlarmSoundFile);
  else SetAlarmAnswer(entry.answer, 0);
}

AlarmPopupHooks& AlarmPopups() {
  static AlarmPopupHooks hooks;
  return hooks;
}

int AlarmQueueLength() {
  ListLockGuard lock;
  int n = 0;
  for (auto& slot : AlarmSlots())
    if (!slot.text.empty()) ++n;
  return n;
}

void ClearAlarmQueue() {
  std::array<AlarmQueueEntry, AlarmQueueSlots> dropped;
  {
    ListLockGuard lock;
    // Taken out whole under the lock; the answers are written after it is released.
    dropped = std::exchange(AlarmSlots(), {});
  }
  for (const auto& entry : dropped) SetAlarmAnswer(entry.answer, 0);
}

void SetBusy(bool busy) {
  int now;
  if (busy) {
    now = g_busy.fetch_add(1) + 1;
  } else {
    int old = g_busy.load();
    do {
      if (old == 0) return;  // unpaired lower
    } while (!g_busy.compare_exchange_weak(old, old - 1));
    now = old - 1;
  }
  ApplyBusyCursor(now != 0);
}

bool IsBusy() { return g_busy.load() != 0; }
