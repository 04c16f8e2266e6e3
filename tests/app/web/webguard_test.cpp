// Failed web logins: waits per address, per user and of all together, known
// addresses, the log line's rate.
#include "app/web/webguard.h"
#include "base/logs.h"
#include "platform/home.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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
  for (int i = 0; i < LOGIN_FREE_FAILURES - 1; ++i) {
    ASSERT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
    guard.Failed("10.0.0.1", "alice", t);
  }
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
  guard.Failed("10.0.0.1", "alice", t);  // the fifth
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t));
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "bob", t));    // the address waits, whatever the name
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));   // the owner's own address is not locked out
  EXPECT_FALSE(guard.MayTry("10.0.0.3", "alice", t));  // a fresh address waits for the name
  EXPECT_TRUE(guard.MayTry("10.0.0.3", "bob", t));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + LOGIN_FIRST_WAIT_MS));
  guard.Failed("10.0.0.1", "alice", t + LOGIN_FIRST_WAIT_MS);  // the sixth: twice the wait
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t + 2 * LOGIN_FIRST_WAIT_MS));
  EXPECT_FALSE(guard.MayTry("10.0.0.3", "alice", t + 2 * LOGIN_FIRST_WAIT_MS));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + 3 * LOGIN_FIRST_WAIT_MS));
  EXPECT_TRUE(guard.MayTry("10.0.0.3", "alice", t + 3 * LOGIN_FIRST_WAIT_MS));
  guard.Passed("10.0.0.2", "alice", t);
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));
  // Known for a week after its last login, then a stranger again.
  const int64_t week = t + LOGIN_KNOWN_FOR_MS + 10;
  for (int i = 0; i < LOGIN_FREE_FAILURES; ++i) guard.Failed("10.0.0.9", "alice", week);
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
  EXPECT_TRUE(guard.MayTry("10.0.9.9", "alice", t + LOGIN_LONGEST_WAIT_MS));
}

TEST_F(WebGuard, FailuresOfAllAddressesTogetherSlowGuessingManyNames) {
  const int64_t t = 7000000;
  guard.Passed("10.0.5.5", "carol", t - 1000);
  for (int i = 0; i < LOGIN_FREE_FAILURES_ALL - 1; ++i)
    guard.Failed("10.0.2." + std::to_string(i), "name" + std::to_string(i), t);
  EXPECT_TRUE(guard.MayTry("10.0.3.1", "dave", t));
  guard.Failed("10.0.2.99", "name99", t);
  EXPECT_FALSE(guard.MayTry("10.0.3.1", "dave", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.5.5", "carol", t + 10));  // known
  EXPECT_TRUE(guard.MayTry("10.0.3.1", "dave", t + LOGIN_FIRST_WAIT_MS));
}

TEST_F(WebGuard, ALoginThatPassesLeavesTheNamesCountAndQuietCountsStartAfresh) {
  const int64_t t = 9000000;
  for (int i = 0; i < LOGIN_FREE_FAILURES; ++i) guard.Failed("10.0.0.1", "alice", t);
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
  for (int i = 0; i < LOGIN_FREE_FAILURES; ++i) guard.Failed("10.0.0.5", "bob", t);
  EXPECT_FALSE(guard.MayTry("10.0.0.5", "bob", t + 1));   // the address waits
  EXPECT_TRUE(guard.MayTry("10.0.0.5", "alice", t + 1));  // the owner's browser does not
  for (int i = 0; i < LOGIN_FREE_FAILURES; ++i) guard.Failed("10.0.0.5", "alice", t + 2);
  guard.Passed("10.0.0.5", "alice", t + 3);  // her browser's next request
  EXPECT_FALSE(guard.MayTry("10.0.0.5", "alice", t + 4));
  EXPECT_TRUE(guard.MayTry("10.0.0.5", "alice", t + 2 + LOGIN_FIRST_WAIT_MS));
}

TEST_F(WebGuard, OneLogLineAMinutePerPairAndNoBreaksFromTheName) {
  const int64_t t = 9000000;
  for (int i = 0; i < 20; ++i) guard.Failed("10.0.0.1", "alice", t + i * 1000);
  guard.Failed("10.0.0.1", "alice", t + LOGIN_LOG_EVERY_MS);
  guard.Failed("10.0.0.2", "alice", t);
  guard.Failed("10.0.0.1", "eve\r\nforged", t);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Webserver: failed login for alice from 10.0.0.1"), 2);
  EXPECT_EQ(CountOf(log, "Webserver: failed login for alice from 10.0.0.2"), 1);
  EXPECT_EQ(CountOf(log, "Webserver: failed login for eve??forged from 10.0.0.1"), 1);
}

}  // namespace
