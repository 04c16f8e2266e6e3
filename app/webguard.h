// Failed web logins, counted per client address and per user name, so that
// guessing passwords gets slower the longer it goes on. A blocked attempt is
// refused before its password is checked (hashing is what costs the time).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

constexpr int LOGIN_FREE_FAILURES = 5;         // failures before any wait
constexpr int64_t LOGIN_FIRST_WAIT_MS = 1000;  // doubled with every further failure
constexpr int64_t LOGIN_LONGEST_WAIT_MS = 60000;
constexpr int64_t LOGIN_LOG_EVERY_MS = 60000;  // one log line a minute per pair

class LoginGuard {
 public:
  // True when an attempt by user from address may be checked at nowMs.
  bool MayTry(const std::string& address, const std::string& user, int64_t nowMs);
  // The outcome of a checked attempt. A failure is logged as
  // "Webserver: failed login for <user> from <address>", at most once a
  // minute for each pair.
  void Failed(const std::string& address, const std::string& user, int64_t nowMs);
  void Passed(const std::string& address, const std::string& user);
  void Clear();

 private:
  struct Count {
    int failures = 0;
    int64_t until = 0;  // no check before this time
    int64_t last = 0;   // last failure
  };
  static void Add(Count& c, int64_t nowMs);
  void Trim(int64_t nowMs);

  std::mutex lock_;
  std::map<std::string, Count> byAddress_;
  std::map<std::string, Count> byUser_;
  std::map<std::pair<std::string, std::string>, int64_t> logged_;
};

// The web server's guard.
LoginGuard& WebLoginGuard();
