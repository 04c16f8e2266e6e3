/*
 * Tests a linked queue shared by threads, two re-entrant locks, the queue of alarm pop-ups and the
 * busy counter. The linked queue is a ring held by its tail, so its tests look at the pointers as
 * well as at what comes out. An alarm travels from QueueAlarmPopup through ShowNextAlarmPopup to a
 * recording handler, which appends to g_shown; the answer comes back through a shared cell that
 * the requester owns. The handlers and the alarm queue are process-wide, so tests that install a
 * handler take it out again when done.
 */
#include "base/system/locks.h"
#include "platform/pump.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The link sits in the item itself, through QueueItem, so an item must stay alive while it is
// queued.
struct Item : QueueItem {
  explicit Item(int p = 0, int s = 0) : producer(p), seq(s) {}
  int producer;
  int seq;
};

TEST(LockedQueue, PushThreePopInOrderThenEmpty) {
  LockedQueue q;
  Item a(0, 1), b(0, 2), c(0, 3);
  QueuePush(q, &a);
  QueuePush(q, &b);
  QueuePush(q, &c);
  EXPECT_EQ(QueueLength(q), 3);
  EXPECT_EQ(q.tail, &c);
  EXPECT_EQ(c.link, &a);  // the tail links to the head
  EXPECT_EQ(QueuePop(q), &a);
  EXPECT_EQ(QueuePop(q), &b);
  EXPECT_EQ(QueuePop(q), &c);
  EXPECT_EQ(QueuePop(q), nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(QueueLength(q), 0);
}

// With one item the ring closes on itself, as that item is both head and tail. Popping it has to
// clear the tail, or the next push would link to an item already handed back.
TEST(LockedQueue, SingleItemLinksToItself) {
  LockedQueue q;
  Item a;
  QueuePush(q, &a);
  EXPECT_EQ(a.link, &a);
  EXPECT_EQ(q.tail, &a);
  EXPECT_EQ(QueueLength(q), 1);
  EXPECT_EQ(QueuePop(q), &a);
  EXPECT_EQ(q.tail, nullptr);
}

TEST(LockedQueue, PeekLeavesTheHeadQueued) {
  LockedQueue q;
  EXPECT_EQ(QueuePeek(q), nullptr);
  Item a(0, 1), b(0, 2);
  QueuePush(q, &a);
  QueuePush(q, &b);
  EXPECT_EQ(QueuePeekAs<Item>(q), &a);
  EXPECT_EQ(QueuePeek(q), &a);
  EXPECT_EQ(QueueLength(q), 2);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 1);
  EXPECT_EQ(QueuePeekAs<Item>(q)->seq, 2);
  // b has to leave as well: both items were declared after q, so they are destroyed before it.
  QueuePop(q);
}

TEST(LockedQueue, InterleavedPushAndPopKeepOrder) {
  LockedQueue q;
  Item items[5];
  for (int i = 0; i < 5; ++i) items[i].seq = i;
  QueuePush(q, &items[0]);
  QueuePush(q, &items[1]);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 0);
  QueuePush(q, &items[2]);
  QueuePush(q, &items[3]);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 1);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 2);
  QueuePush(q, &items[4]);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 3);
  EXPECT_EQ(QueuePopAs<Item>(q)->seq, 4);
  EXPECT_EQ(QueuePop(q), nullptr);
}

// Order holds per producer, not across them: items of two threads may mix, but one thread's seq
// must rise by one. The push hands a heap item over, and the consumer deletes it after the pop.
TEST(LockedQueue, ManyProducersOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kItems = 5000;
  LockedQueue q;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&q, p] {
      for (int s = 0; s < kItems; ++s) QueuePush(q, new Item(p, s));
    });

  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool inOrder = true;
  std::thread consumer([&] {
    // Ends on the count, 4 * 5000 = 20000, because an empty queue may just mean that the producers
    // are behind. A lost item would keep this loop running.
    while (received < kProducers * kItems) {
      Item* item = QueuePopAs<Item>(q);
      if (!item) {
        QueuePeek(q);  // peeks race with pushes too
        std::this_thread::yield();
        continue;
      }
      if (item->seq != next[item->producer]) inOrder = false;
      next[item->producer] = item->seq + 1;
      ++received;
      delete item;
    }
  });
  // Both joins come before the checks, since the consumer writes next and inOrder without a lock.
  for (auto& t : producers) t.join();
  consumer.join();
  EXPECT_TRUE(inOrder);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kItems);
  EXPECT_EQ(QueuePop(q), nullptr);
}

TEST(Locks, ReentrantAndUsableAroundCreateAndFree) {
  CreateLocks();
  LockLists();
  LockLists();  // the holder may take it again
  {
    ListLockGuard again;
    LockedQueue q;
    Item a;
    QueuePush(q, &a);  // a push while the scan holds the lock
    EXPECT_EQ(QueuePop(q), &a);
  }
  // The guard has released its own hold by now; these two calls pair with the two LockLists calls
  // above.
  UnlockLists();
  UnlockLists();
  {
    LogFileLockGuard g;
    LockLogFiles();
    UnlockLogFiles();
  }
  // Another thread can take both once released.
  std::thread([] {
    // This needs another thread: the first one could take a re-entrant lock again even if a
    // release had been forgotten. Here a forgotten release would block the join.
    ListLockGuard a;
    LogFileLockGuard b;
  }).join();
  FreeLocks();
  ListLockGuard late;  // a late user never finds a freed lock
}

// Alarm pop-up queue -------------------------------------------------------

struct Shown {
  std::string text;
  // A weak reference, so keeping it in g_shown does not keep the requester's cell alive.
  AlarmAnswerRef answer;
  std::string sound;
};
std::vector<Shown> g_shown;

// Writing -1 lets the tests tell a pop-up that was shown from one still queued, whose cell holds
// its starting 99.
void RecordPopup(const std::string& text, AlarmAnswerRef answer, const std::string& sound) {
  g_shown.push_back({text, answer, sound});
  SetAlarmAnswer(answer, -1);  // as the pop-up does when shown
}

class AlarmQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearAlarmQueue();
    g_shown.clear();
    AlarmPopups().show = RecordPopup;
  }
  void TearDown() override {
    AlarmPopups().show = nullptr;
    ClearAlarmQueue();
    g_shown.clear();
  }
};

TEST_F(AlarmQueueTest, EightQueuedShowEachOnceInOrderNinthDropped) {
  std::vector<AlarmAnswer> answers;
  for (int i = 0; i < 8; ++i) {
    answers.push_back(std::make_shared<std::atomic<int>>(99));
    EXPECT_TRUE(QueueAlarmPopup("alarm " + std::to_string(i), answers.back()));
  }
  EXPECT_EQ(AlarmQueueLength(), 8);
  auto ninth = std::make_shared<std::atomic<int>>(99);
  EXPECT_FALSE(QueueAlarmPopup("alarm 8", ninth));
  EXPECT_EQ(ninth->load(), 0);  // answered at once, as Cancel
  EXPECT_FALSE(QueueAlarmPopup("no answer cell"));

  for (int tick = 0; tick < 8; ++tick) {
    ShowNextAlarmPopup();
    ASSERT_EQ(g_shown.size(), static_cast<size_t>(tick + 1));
    EXPECT_EQ(g_shown.back().text, "alarm " + std::to_string(tick));
    EXPECT_EQ(g_shown.back().sound, "media/Sounds/Ding.wav");
    EXPECT_EQ(g_shown.back().answer.lock(), answers[tick]);
    EXPECT_EQ(answers[tick]->load(), -1);
    // The first tick takes the queue from 8 to 7, the last from 1 to 0.
    EXPECT_EQ(AlarmQueueLength(), 7 - tick);
  }
  ShowNextAlarmPopup();
  EXPECT_EQ(g_shown.size(), 8u);
  EXPECT_EQ(AlarmQueueLength(), 0);

  SetAlarmAnswer(g_shown[2].answer, 1);  // OK
  EXPECT_EQ(answers[2]->load(), 1);
}

TEST_F(AlarmQueueTest, EmptyTextQueuesNothing) {
  auto answer = std::make_shared<std::atomic<int>>(99);
  EXPECT_FALSE(QueueAlarmPopup("", answer));
  EXPECT_EQ(AlarmQueueLength(), 0);
  // Unlike the refusal by a full queue, which writes 0, this one leaves the cell as it was.
  EXPECT_EQ(answer->load(), 99);
  ShowNextAlarmPopup();
  EXPECT_TRUE(g_shown.empty());
}

TEST_F(AlarmQueueTest, QueueingWhileShowingFillsFromTheFront) {
  QueueAlarmPopup("a");
  QueueAlarmPopup("b");
  ShowNextAlarmPopup();
  QueueAlarmPopup("c");
  ShowNextAlarmPopup();
  ShowNextAlarmPopup();
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0].text, "a");
  EXPECT_EQ(g_shown[1].text, "b");
  EXPECT_EQ(g_shown[2].text, "c");
  EXPECT_TRUE(g_shown[0].answer.expired());  // no cell given
}

TEST_F(AlarmQueueTest, RequesterThatLeavesBeforeTheAnswerIsNotWrittenTo) {
  auto answer = std::make_shared<std::atomic<int>>(99);
  std::weak_ptr<std::atomic<int>> watch = answer;
  QueueAlarmPopup("while queued", answer);
  answer.reset();  // gone while still queued
  // The test held the sole strong reference, so this proves that the queue took none.
  EXPECT_TRUE(watch.expired());
  ShowNextAlarmPopup();
  ASSERT_EQ(g_shown.size(), 1u);

  auto second = std::make_shared<std::atomic<int>>(99);
  QueueAlarmPopup("while shown", second);
  ShowNextAlarmPopup();
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(second->load(), -1);
  second.reset();  // gone while the pop-up is open
  // Both cells are gone, so these calls must write nothing. The queued pop-up was still shown
  // although its requester had left.
  SetAlarmAnswer(g_shown[1].answer, 1);
  SetAlarmAnswer(g_shown[0].answer, 0);
  EXPECT_TRUE(g_shown[1].answer.expired());
}

TEST_F(AlarmQueueTest, WithoutHandlerEntryIsDroppedAnsweringZero) {
  AlarmPopups().show = nullptr;
  auto answer = std::make_shared<std::atomic<int>>(99);
  QueueAlarmPopup("x", answer);
  ShowNextAlarmPopup();
  EXPECT_EQ(answer->load(), 0);
  EXPECT_EQ(AlarmQueueLength(), 0);
}

// Up to 200 requests meet a queue of 8, so some may be refused. A request counts as accepted, or
// as refused with the answer 0; the two counts must add up to 200.
TEST_F(AlarmQueueTest, ScriptThreadsQueueWhileTheMainThreadShows) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  std::atomic<int> refusedAnswered{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto cell = std::make_shared<std::atomic<int>>(99);
        if (QueueAlarmPopup("t" + std::to_string(t), cell)) ++accepted;
        else if (cell->load() == 0) ++refusedAnswered;
        // the cell is dropped here, mostly before the pop-up answers
      }
    });
  int shownCount = 0;
  while (shownCount < kThreads * kEach) {
    // The queue may be empty at this moment, so growth of g_shown tells whether a pop-up was
    // really shown.
    size_t before = g_shown.size();
    ShowNextAlarmPopup();
    if (g_shown.size() > before) {
      SetAlarmAnswer(g_shown.back().answer, 1);
      ++shownCount;
    }
    // The sum is tested first: once it reaches 200 no thread will queue again, so an empty queue
    // then stays empty.
    if (accepted + refusedAnswered == kThreads * kEach && AlarmQueueLength() == 0) break;
  }
  for (auto& t : threads) t.join();
  while (AlarmQueueLength() > 0) ShowNextAlarmPopup();
  EXPECT_EQ(accepted + refusedAnswered, kThreads * kEach);
  EXPECT_EQ(static_cast<int>(g_shown.size()), accepted.load());
}

// Busy counter ----------------------------------------------------------------

std::vector<bool> g_cursor;
void RecordCursor(bool busy) { g_cursor.push_back(busy); }

TEST(Busy, CountsRaisesAndLowers) {
  g_cursor.clear();
  PumpServices().busyCursor = RecordCursor;
  EXPECT_FALSE(IsBusy());
  SetBusy(true);
  SetBusy(true);
  SetBusy(false);
  EXPECT_TRUE(IsBusy());  // one raise still open: hourglass stays
  SetBusy(false);
  EXPECT_FALSE(IsBusy());
  // The handler gets the state after each change: true for both raises, true as the count falls
  // from 2 to 1, false at 0.
  EXPECT_EQ(g_cursor, (std::vector<bool>{true, true, true, false}));

  SetBusy(false);  // unpaired lower: ignored
  EXPECT_FALSE(IsBusy());
  SetBusy(true);
  EXPECT_TRUE(IsBusy());
  SetBusy(false);
  EXPECT_FALSE(IsBusy());
  // The unpaired lower added no entry, and it did not take the count below zero, or the next raise
  // would not have made it busy.
  EXPECT_EQ(g_cursor, (std::vector<bool>{true, true, true, false, true, false}));
  PumpServices().busyCursor = nullptr;
}

}  // namespace
