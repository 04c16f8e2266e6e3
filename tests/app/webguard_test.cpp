// Failed web logins: waits per address and per user, the log line's rate.
#include "app/webguard.h"
#include "base/logs.h"
#include "platform/home.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// The time is passed to the guard as an argument, so the tests step through the waits by adding to
// t and never sleep.
class WebGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemLogPath("");
  }
  TempHome home;
  LoginGuard guard;
};

TEST_F(WebGuard, WaitsGrowAfterFiveFailuresAndAnotherAddressStillGetsIn) {
  int64_t t = 1000000;
  for (int i = 0; i < LOGIN_FREE_FAILURES - 1; ++i) {
    ASSERT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
    guard.Failed("10.0.0.1", "alice", t);
  }
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t));
  guard.Failed("10.0.0.1", "alice", t);  // the fifth
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t));
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "bob", t));  // the address waits, whatever the name
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));  // the owner elsewhere is not locked out
  // With W for the first wait: the fifth failure at t blocks until t + W, and that instant itself
  // is allowed. The sixth at t + W blocks for 2W, so t + 2W is refused and t + 3W let in.
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + LOGIN_FIRST_WAIT_MS));
  guard.Failed("10.0.0.1", "alice", t + LOGIN_FIRST_WAIT_MS);  // the sixth: twice the wait
  EXPECT_FALSE(guard.MayTry("10.0.0.1", "alice", t + 2 * LOGIN_FIRST_WAIT_MS));
  EXPECT_TRUE(guard.MayTry("10.0.0.1", "alice", t + 3 * LOGIN_FIRST_WAIT_MS));
  guard.Passed("10.0.0.2", "alice");
  EXPECT_TRUE(guard.MayTry("10.0.0.2", "alice", t));
}

TEST_F(WebGuard, ManyAddressesGuessingOneUserAllWait) {
  const int64_t t = 5000000;
  for (int i = 0; i < 10; ++i) guard.Failed("10.0.1." + std::to_string(i), "alice", t);
  EXPECT_FALSE(guard.MayTry("10.0.1.3", "alice", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.1.3", "bob", t + 10));
  EXPECT_TRUE(guard.MayTry("10.0.9.9", "alice", t + 10));
}

TEST_F(WebGuard, OneLogLineAMinutePerPairAndNoBreaksFromTheName) {
  const int64_t t = 9000000;
  // These span 19 seconds and share one line; the failure LOGIN_LOG_EVERY_MS after the first adds
  // the second.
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
