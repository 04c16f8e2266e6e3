// Failed web logins: waits per name, known addresses and devices, the log
// lines' rate.
#include "app/web/webguard.h"
#include "base/system/logs.h"
#include "platform/home.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

class WebGuard : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemLogPath(""); }
  TempHome home;
  LoginGuard guard;
};

TEST_F(WebGuard, WaitsGrowAfterFiveFailuresAndTheOwnersKnownAddressStillGetsIn) {
  int64_t t = 1000000;
  guard.Passed("10.0.0.2", "alice", t - 60000);  // the owner's browser, logged in before
  for (int i = 0; i < kLoginFreeFailures - 1; ++i) {
    ASSERT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
    guard.Failed("10.0.0.1", "alice", t);
  }
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
  guard.Failed("10.0.0.1", "alice", t);  // the fifth
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "bob", t));     // another name from that address does not wait
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));   // the owner's own address is not locked out
  EXPECT_FALSE(guard.MayTry("10.0.0.3", "alice", t));  // a fresh address waits for the name
  EXPECT_TRUE(guard.MayTry("10.0.0.3", "bob", t));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + kLoginFirstWaitMs));
  guard.Failed("10.0.0.1", "alice", t + kLoginFirstWaitMs);  // the sixth: twice the wait
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t + 2 * kLoginFirstWaitMs));
  EXPECT_FALSE(guard.MayTry("10.0.0.3", "alice", t + 2 * kLoginFirstWaitMs));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + 3 * kLoginFirstWaitMs));
  EXPECT_TRUE(guard.MayTry("10.0.0.3", "alice", t + 3 * kLoginFirstWaitMs));
  guard.Passed("10.0.0.2", "alice", t);
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));
  // Known for a week after its last login, then a stranger again.
  const int64_t week = t + kLoginKnownForMs + 10;
  for (int i = 0; i < kLoginFreeFailures; ++i) guard.Failed("10.0.0.9", "alice", week);
  EXPECT_FALSE(guard.MayTry("10.0.0.2", "alice", week));
}

TEST_F(WebGuard, ManyAddressesGuessingOneUserAllWait) {
  const int64_t t = 5000000;
  guard.Passed("10.0.7.7", "alice", t - 1000);
  for (int i = 0; i < 10; ++i) guard.Failed("10.0.1." + std::to_string(i), "alice", t);
  EXPECT_FALSE(guard.MayTry("10.0.1.3", "alice", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.1.3", "bob", t + 10));
  EXPECT_FALSE(guard.MayTry("10.0.9.9", "alice", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.7.7", "alice", t + 10));
  // The wait never grows beyond its longest.
  EXPECT_TRUE(guard.MayTry("10.0.9.9", "alice", t + kLoginLongestWaitMs));
}

TEST_F(WebGuard, FailuresOfManyNamesHoldBackNoOtherName) {
  const int64_t t = 7000000;
  for (int i = 0; i < 200; ++i) guard.Failed("10.0.2." + std::to_string(i % 250), "name" + std::to_string(i), t);
  for (int i = 0; i < 40; ++i) guard.Failed("10.0.3.1", "name7", t);
  EXPECT_TRUE(guard.MayTry("10.0.3.1", "dave", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.2.9", "dave", t + 10));
  EXPECT_FALSE(guard.MayTry("10.0.9.9", "name7", t + 10));
  // A full table drops the names with fewest failures first.
  for (int i = 0; i < 5000; ++i) guard.Failed("10.0.4.1", "filler" + std::to_string(i), t + 20);
  EXPECT_FALSE(guard.MayTry("10.0.9.9", "name7", t + 30));
}

TEST_F(WebGuard, ALoginThatPassesLeavesTheNamesCountAndQuietCountsStartAfresh) {
  const int64_t t = 9000000;
  for (int i = 0; i < kLoginFreeFailures; ++i) guard.Failed("10.0.0.1", "alice", t);
  guard.Passed("10.0.0.7", "alice", t + 1);  // the owner, from her own browser
  EXPECT_FALSE(guard.MayTry("10.0.0.8", "alice", t + 2));
  EXPECT_TRUE(guard.MayTry("10.0.0.7", "alice", t + 2));
  // A quarter of an hour without failures: the next one is a first again.
  const int64_t later = t + 16 * 60000;
  guard.Failed("10.0.0.1", "alice", later);
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", later));
  EXPECT_TRUE(guard.MayTry("10.0.0.8", "alice", later));
}

TEST_F(WebGuard, AGuesserAtTheOwnersAddressNeitherHoldsHerBrowserNorIsClearedByIt) {
  const int64_t t = 11000000;
  guard.Passed("10.0.0.5", "alice", t);
  for (int i = 0; i < kLoginFreeFailures; ++i) guard.Failed("10.0.0.5", "bob", t);
  EXPECT_FALSE(guard.MayTry("10.0.0.5", "bob", t + 1));   // the name waits
  EXPECT_TRUE(guard.MayTry("10.0.0.5", "alice", t + 1));  // the owner's browser does not
  for (int i = 0; i < kLoginFreeFailures; ++i) guard.Failed("10.0.0.5", "alice", t + 2);
  guard.Passed("10.0.0.5", "alice", t + 3);  // her browser's next request
  EXPECT_FALSE(guard.MayTry("10.0.0.5", "alice", t + 4));
  EXPECT_TRUE(guard.MayTry("10.0.0.5", "alice", t + 2 + kLoginFirstWaitMs));
}

TEST_F(WebGuard, OneLogLineAMinutePerPairAndNoBreaksFromTheName) {
  const int64_t t = 9000000;
  for (int i = 0; i < 20; ++i) guard.Failed("10.0.0.1", "alice", t + i * 1000);
  guard.Failed("10.0.0.1", "alice", t + kLoginLogEveryMs);
  guard.Failed("10.0.0.2", "alice", t);
  guard.Failed("10.0.0.1", "eve\r\nforged", t);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Webserver: failed login for alice from 10.0.0.1"), 2);
  EXPECT_EQ(CountOf(log, "Webserver: failed login for alice from 10.0.0.2"), 1);
  EXPECT_EQ(CountOf(log, "Webserver: failed login for eve??forged from 10.0.0.1"), 1);
}

}  // namespace

namespace {

// The back-off of one count as the rule states it: the attempts of a batch
// (all at one instant) that are let through.
struct BackOff {
  int freeFailures;
  int failures = 0;
  int64_t until = 0, last = 0;
  int Batch(int64_t now, int attempts) {
    if (failures > 0 && now - last > 15 * 60000) failures = 0, until = 0;
    int allowed = 0;
    for (int i = 0; i < attempts; ++i) {
      if (now < until) break;
      ++allowed;
      ++failures;
      last = now;
      if (failures >= freeFailures) {
        int64_t wait = kLoginFirstWaitMs;
        for (int k = freeFailures; k < failures && wait < kLoginLongestWaitMs; ++k) wait *= 2;
        until = now + std::min(wait, kLoginLongestWaitMs);
      }
    }
    return allowed;
  }
};

}  // namespace

// Guesses that arrive together, each on a thread of its own, all let
// through before any of their checks ends (as while the hashes run): as
// many reach the check as the back-off allows, never more. One name from
// fresh addresses (the name's count holds them), or fresh names from fresh
// addresses (each its own count, so none holds back another).
TEST_F(WebGuard, GeneratedConcurrentGuessesReachTheCheckOnlyAsTheBackOffAllows) {
  const unsigned kSeed = 53002;
  const int kCases = 300;
  const int kThreads = 4;
  std::mt19937 rng(kSeed);
  int address = 0;
  // The batch the threads work on: each begins its share of the attempts,
  // and ends them only once every attempt has begun.
  std::unique_ptr<LoginGuard> g;
  int64_t now = 0;
  std::vector<std::pair<std::string, std::string>> who;  // address, name
  std::vector<LoginTry> tries;
  bool done = false;
  std::barrier sync(kThreads + 1);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      for (;;) {
        sync.arrive_and_wait();  // a batch is ready
        if (done) return;
        for (size_t i = static_cast<size_t>(k); i < who.size(); i += kThreads)
          tries[i] = g->Begin(who[i].first, who[i].second, "", now);
        sync.arrive_and_wait();  // all begun
        for (size_t i = static_cast<size_t>(k); i < who.size(); i += kThreads) g->End(tries[i], false, now);
        sync.arrive_and_wait();  // all ended
      }
    });
  for (int n = 0; n < kCases && !HasFailure(); ++n) {
    g = std::make_unique<LoginGuard>();
    const bool manyNames = n % 3 == 2;
    BackOff model{kLoginFreeFailures};
    now = 1000000;
    const int batches = 3 + static_cast<int>(rng() % 10);
    for (int b = 0; b < batches; ++b) {
      // Now and then a quiet quarter of an hour, else up to a few waits.
      now += rng() % 20 == 0 ? 16 * 60000 : static_cast<int64_t>(rng() % 9000);
      const int attempts = 2 + static_cast<int>(rng() % 30);
      who.clear();
      for (int i = 0; i < attempts; ++i) {
        const int a = ++address;
        who.emplace_back(
            "10." + std::to_string(a / 60000) + "." + std::to_string(a / 250 % 240) + "." + std::to_string(a % 250),
            manyNames ? "name" + std::to_string(a) : "alice");
      }
      tries.assign(who.size(), LoginTry{});
      sync.arrive_and_wait();
      sync.arrive_and_wait();
      sync.arrive_and_wait();
      int allowed = 0;
      for (const LoginTry& t : tries) allowed += t.allowed;
      // Fresh names each count alone: every one is let through.
      const int expected = manyNames ? attempts : model.Batch(now, attempts);
      EXPECT_EQ(allowed, expected) << "seed " << kSeed << " case " << n << " batch " << b << " at " << now << " of "
                                   << attempts << (manyNames ? " (many names)" : " (one name)");
    }
  }
  done = true;
  sync.arrive_and_wait();
  for (auto& t : threads) t.join();
}

// A check that passes gives its count back; one still running counts.
TEST_F(WebGuard, ATryThatPassesGivesItsCountBackAndOneRunningStillCounts) {
  const int64_t t = 2000000;
  std::vector<LoginTry> running;
  for (int i = 0; i < kLoginFreeFailures; ++i) {
    running.push_back(guard.Begin("10.0.0." + std::to_string(i), "alice", "", t));
    ASSERT_TRUE(running.back().allowed);
  }
  EXPECT_FALSE(guard.Begin("10.0.0.99", "alice", "", t).allowed) << "five checks running count as five failures";
  for (const LoginTry& r : running) guard.End(r, true, t);
  EXPECT_TRUE(guard.Begin("10.0.0.99", "alice", "", t).allowed) << "the passes gave their counts back";
  // A device of the name's own waits only for its own failures.
  for (int i = 0; i < 10; ++i) guard.Failed("10.0.1." + std::to_string(i), "alice", t);
  EXPECT_FALSE(guard.MayTry("10.0.2.1", "alice", t));
  for (int i = 0; i < kLoginFreeFailures; ++i) guard.End(guard.Begin("10.0.2.1", "alice", "dev-lost", t), false, t);
  EXPECT_FALSE(guard.Begin("10.0.2.2", "alice", "dev-lost", t).allowed);
  EXPECT_TRUE(guard.Begin("10.0.2.3", "alice", "dev-mine", t).allowed);
  EXPECT_TRUE(guard.MayTry("10.0.2.1", "bob", t + 1)) << "device failures are not the address's";
}

// Every failed or refused attempt is told: by a line of its own (the first
// of its address and name in a minute) or within a count for its name, and
// a name's counts come at most once a minute.
TEST_F(WebGuard, GeneratedFailedAndRefusedAttemptsAreAllToldAtMostOnceAMinutePerName) {
  const unsigned kSeed = 61005;
  const int kSteps = 600;
  std::mt19937 rng(kSeed);
  static const char* const kNames[] = {"alice", "bob", "made1", "made2"};
  std::map<std::string, int> attempts, told;
  std::map<std::string, int64_t> lastCount;
  int64_t t = 50000000;
  size_t seen = 0;
  // The new lines since the last look: each "failed login" line tells one
  // attempt, each count line its number.
  auto look = [&](int step) {
    const std::string log = SystemLogText();
    size_t at = seen;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = log.substr(at, end - at);
      for (const char* name : kNames) {
        if (line.find(std::string("failed login for ") + name + " from ") != std::string::npos) ++told[name];
        const size_t c = line.find(std::string(" more failed or refused logins for ") + name + " from ");
        if (c == std::string::npos) continue;
        const size_t n = line.rfind(' ', c - 1);
        told[name] += std::atoi(line.c_str() + n + 1);
        EXPECT_TRUE(!lastCount.count(name) || t - lastCount[name] >= kLoginLogEveryMs)
            << "seed " << kSeed << " step " << step << ": " << line;
        lastCount[name] = t;
      }
    }
    seen = at;
  };
  for (int step = 0; step < kSteps && !HasFailure(); ++step) {
    t += rng() % 10 == 0 ? 30000 + rng() % 60000 : rng() % 3000;
    const std::string name = kNames[rng() % 4];
    const std::string from = "10.1.0." + std::to_string(rng() % 6);
    const LoginTry a = guard.Begin(from, name, "", t);
    ++attempts[name];
    if (a.allowed) guard.End(a, false, t);
    if (rng() % 5 == 0) guard.FlushLog(t);
    look(step);
  }
  t += 2 * kLoginLogEveryMs;
  guard.FlushLog(t);
  look(kSteps);
  for (const char* name : kNames)
    EXPECT_EQ(told[name], attempts[name]) << "seed " << kSeed << ": " << name << "\n" << SystemLogText();
}
