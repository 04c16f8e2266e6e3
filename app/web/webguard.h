// Failed web logins, so that guessing passwords gets slower the longer it
// goes on, from one address or from many. Failures are counted per user
// name (whatever the address and whether or not the name is a user's), per
// address and name, and per device cookie. A blocked attempt is refused
// before its password is checked (hashing is what costs the time).
//
// An attempt waits only for the count of the name it gives: guessing at
// other names, real or made up, from any address, holds back no one, and
// a name that is no user's is held back exactly as a user's would be.
//
// An address from which a user has logged in before is known for that user:
// only the failures of that address with that name hold it back, so a
// stranger guessing from elsewhere cannot lock the owner's own browser out;
// and its logins, which come with every request of a browser, clear none of
// the counts that hold a guesser.
//
// A browser that presents a device cookie of the name it logs in as (given
// at an earlier login, see webdevice.h) waits for no name count, wherever it
// comes from: only for the failures made with that cookie, which count
// against it alone.
//
// An attempt is let through and counted as a failure in one step (Begin),
// before the password is hashed; one that passes gives its count back
// (End). So attempts that arrive while a check runs find it counted.
// The login window at the desk has no part in any of this.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

constexpr int kLoginFreeFailures = 5;        // failures of a name before any wait
constexpr int64_t kLoginFirstWaitMs = 1000;  // doubled with every further failure
constexpr int64_t kLoginLongestWaitMs = 60000;
constexpr int64_t kLoginLogEveryMs = 60000;  // one log line a minute per pair
constexpr int64_t kLoginKnownForMs =
    int64_t{7} * 24 * 3600000;  // a login that passed makes its address known this long

// An attempt let through to the password check, counted as failed until
// End says otherwise.
struct LoginTry {
  bool allowed = false;
  std::string address, user, device;
  struct Stamp {
    int kind;  // which count: name, pair or device
    std::string a, b;
    int failures;
    int64_t until, last;
    uint64_t seq;  // the count's change number after this attempt's
  };
  std::vector<Stamp> stamps;
};

class LoginGuard {
 public:
  // Whether the attempt may be checked now and, when it may, counted as a
  // failure at once. device: the id of a valid device cookie for user, or
  // empty. knownGood: the credentials already passed a check (no hash to
  // wait for): an allowed attempt passes on the spot and counts nothing.
  LoginTry Begin(const std::string& address, const std::string& user, const std::string& device, int64_t nowMs,
                 bool knownGood = false);
  // The outcome of the check Begin let through: a pass gives its count back.
  void End(const LoginTry& attempt, bool passed, int64_t nowMs);

  // True when an attempt by user from address may be checked at nowMs.
  bool MayTry(const std::string& address, const std::string& user, int64_t nowMs);
  // The outcome of a checked attempt. A failure is logged as
  // "Webserver: failed login for <user> from <address>", at most once a
  // minute for each pair.
  void Failed(const std::string& address, const std::string& user, int64_t nowMs);
  void Passed(const std::string& address, const std::string& user, int64_t nowMs);
  // Failed and refused attempts that got no line of their own are told as a
  // count, "Webserver: N more failed or refused logins for <user> from
  // <addresses> between T1 and T2", once a minute's worth has gathered for
  // the name; attempts log what is due, and so does this (once a second).
  void FlushLog(int64_t nowMs);
  void Clear();

 private:
  struct Count {
    int failures = 0;
    int64_t until = 0;  // no check before this time
    int64_t last = 0;   // last failure
    uint64_t seq = 0;   // changes so far
  };
  using Pair = std::pair<std::string, std::string>;  // address, user
  static void Add(Count& c, int freeFailures, int64_t nowMs);
  static bool Waiting(const Count* c, int64_t nowMs);
  void Trim(int64_t nowMs);
  // Under lock_.
  bool MayTryLocked(const std::string& address, const std::string& user, const std::string& device, int64_t nowMs);
  void FailedLocked(const std::string& address, const std::string& user, const std::string& device, int64_t nowMs,
                    std::vector<LoginTry::Stamp>* stamps);
  void PassedLocked(const std::string& address, const std::string& user, int64_t nowMs);
  Count* Find(int kind, const std::string& a, const std::string& b);
  bool LogDue(const std::string& address, const std::string& user, int64_t nowMs);
  static void LogFailure(const std::string& address, const std::string& user);
  struct Unlogged {
    int count = 0;
    std::set<std::string> addresses;
    int more = 0;  // addresses beyond those kept
    int64_t firstMs = 0;
    double firstAt = 0, lastAt = 0;  // clock times
  };
  // Under lock_: one more attempt with no line; the lines due now.
  void NoteUnlogged(const std::string& address, const std::string& user, int64_t nowMs);
  std::vector<std::string> DueLines(int64_t nowMs);
  void Log(const std::vector<std::string>& lines);

  std::mutex lock_;
  std::map<std::string, Count> byUser_;
  std::map<Pair, Count> byPair_;
  std::map<std::string, Count> byDevice_;
  std::map<Pair, int64_t> known_;  // the last login that passed
  std::map<Pair, int64_t> logged_;
  std::map<std::string, Unlogged> unlogged_;
};

// The web server's guard.
LoginGuard& WebLoginGuard();
