/*
 * Slows password guessing by counting failed logins and refusing further attempts until a wait is
 * over. Begin tests the wait and counts a failure under one hold of lock_, and End later takes
 * that failure back or has it logged; MayTry, Failed and Passed do the same work in separate
 * calls. The tables are shared by all callers and touched only under lock_. Log lines are gathered
 * under the lock and written after it is released, so writing them holds up no other login.
 */
#include "app/web/webguard.h"

#include "base/text/datetime.h"
#include "base/system/logs.h"

#include <algorithm>

namespace {

constexpr size_t kMostEntries = 4096;                    // hostile clients cannot grow it further
constexpr int64_t kForgetAfterMs = int64_t{15} * 60000;  // quiet this long: a fresh start

// Kept in each stamp so that Find can reach the same count again when the attempt ends.
enum CountKind { kByUser, kByPair, kByDevice };

// The wait after a count's last failure: none while it has free ones left.
int64_t WaitAfter(int failures, int freeFailures) {
  // With 5 free failures the fifth brings 1000 ms, the sixth 2000, the tenth 32000, and the
  // eleventh 64000, cut to 60000. The loop stops once the longest wait is reached, so a large
  // count cannot overflow it.
  if (failures < freeFailures) return 0;
  int64_t wait = kLoginFirstWaitMs;
  for (int i = freeFailures; i < failures && wait < kLoginLongestWaitMs; ++i) wait *= 2;
  return wait > kLoginLongestWaitMs ? kLoginLongestWaitMs : wait;
}

}  // namespace

// A count quiet for over 15 minutes starts again from zero but keeps its seq, so a stamp taken
// before the reset cannot match it by chance.
void LoginGuard::Add(Count& c, int freeFailures, int64_t nowMs) {
  if (c.failures > 0 && nowMs - c.last > kForgetAfterMs) c = Count{0, 0, 0, c.seq};
  ++c.seq;
  ++c.failures;
  c.last = nowMs;
  const int64_t wait = WaitAfter(c.failures, freeFailures);
  if (wait > 0) c.until = nowMs + wait;
}

// A null count, one Find did not have, means no wait; at until itself the attempt may go on.
bool LoginGuard::Waiting(const Count* c, int64_t nowMs) { return c && nowMs < c->until; }

void LoginGuard::Trim(int64_t nowMs) {
  // Full: the quiet go first, then those with fewest failures, down to
  // three quarters; made-up names cannot flush a guessed name's count.
  auto trimCounts = [nowMs](auto& table) {
    if (table.size() < kMostEntries) return;
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - it->second.last > kForgetAfterMs ? table.erase(it) : std::next(it);
    if (table.size() < kMostEntries) return;
    std::vector<int> failures;
    failures.reserve(table.size());
    for (const auto& e : table) failures.push_back(e.second.failures);
    // A table of 4096 recent entries drops 1024, leaving 3072, so the next trim is some way off.
    const size_t drop = table.size() - kMostEntries * 3 / 4;
    std::nth_element(failures.begin(), failures.begin() + static_cast<long>(drop), failures.end());
    const int below = failures[drop];
    size_t dropped = 0;
    // The first pass removes the entries below the threshold, the second those equal to it until
    // enough are gone. In a single pass, equal ones early in the map could use up the number
    // before lower ones were reached.
    for (const bool equalToo : {false, true})
      for (auto it = table.begin(); it != table.end() && dropped < drop;) {
        const bool go = it->second.failures < below || (equalToo && it->second.failures == below);
        it = go ? (++dropped, table.erase(it)) : std::next(it);
      }
  };
  auto trimTimes = [nowMs](auto& table, int64_t keepMs) {
    if (table.size() < kMostEntries) return;
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - it->second > keepMs ? table.erase(it) : std::next(it);
    // Forgetting known_ only sends addresses back to the name's count until their next login;
    // forgetting logged_ only lets a line come sooner.
    if (table.size() >= kMostEntries) table.clear();
  };
  trimCounts(byUser_);
  trimCounts(byPair_);
  trimCounts(byDevice_);
  trimTimes(known_, kLoginKnownForMs);
  trimTimes(logged_, kForgetAfterMs);
}

// Looks without inserting, so asking about made-up names adds no entries. The pointer holds only
// under lock_ and until the entry is erased.
LoginGuard::Count* LoginGuard::Find(int kind, const std::string& a, const std::string& b) {
  auto in = [](auto& table, const auto& key) -> Count* {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
  };
  switch (kind) {
    case kByUser: return in(byUser_, a);
    case kByPair: return in(byPair_, Pair{a, b});
    default: return in(byDevice_, a);
  }
}

bool LoginGuard::MayTryLocked(const std::string& address, const std::string& user, const std::string& device,
                              int64_t nowMs) {
  // A browser of the name's own: only what was failed with its cookie.
  if (!device.empty()) return !Waiting(Find(kByDevice, device, ""), nowMs);
  const Pair pair{address, user};
  const auto k = known_.find(pair);
  if (k != known_.end() && nowMs - k->second <= kLoginKnownForMs) return !Waiting(Find(kByPair, address, user), nowMs);
  // Every other attempt waits for its name's count alone, whether the name
  // is a user's or not (so the answer tells nothing of that), wherever it
  // comes from: guessing at other names, real or made up, holds back no one.
  return !Waiting(Find(kByUser, user, ""), nowMs);
}

void LoginGuard::FailedLocked(const std::string& address, const std::string& user, const std::string& device,
                              int64_t nowMs, std::vector<LoginTry::Stamp>* stamps) {
  // Trimming comes before the counts are added, so it cannot remove those this attempt is about to
  // change.
  Trim(nowMs);
  auto add = [&](int kind, const std::string& a, const std::string& b, Count& c) {
    // Copied before Add overwrites it: the stamp needs the old values to restore and the new seq
    // to tell whether anyone else has changed the count since.
    const Count before = c;
    Add(c, kLoginFreeFailures, nowMs);
    if (stamps) stamps->push_back(LoginTry::Stamp{kind, a, b, before.failures, before.until, before.last, c.seq});
  };
  if (!device.empty()) {
    add(kByDevice, device, "", byDevice_[device]);
    return;
  }
  // Both are counted though MayTryLocked judges by one, so the pair's failures are already there
  // if the address becomes known.
  add(kByUser, user, "", byUser_[user]);
  add(kByPair, address, user, byPair_[Pair{address, user}]);
}

// The time moves only when a line is granted, so steady guessing still gets one line a minute.
bool LoginGuard::LogDue(const std::string& address, const std::string& user, int64_t nowMs) {
  auto [it, fresh] = logged_.try_emplace({address, user}, nowMs);
  if (!fresh && nowMs - it->second < kLoginLogEveryMs) return false;
  it->second = nowMs;
  return true;
}

namespace {

// The name comes from the client: no line breaks of its own in the log.
std::string Shown(const std::string& user) {
  std::string shown = user;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and turn into
  // question marks.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

constexpr size_t kUnloggedAddressesShown = 8;
constexpr size_t kUnloggedNamesKept = 1024;

}  // namespace

void LoginGuard::LogFailure(const std::string& address, const std::string& user) {
  LogSystem("Webserver: failed login for " + Shown(user) + " from " + address);
}

void LoginGuard::NoteUnlogged(const std::string& address, const std::string& user, int64_t nowMs) {
  if (unlogged_.size() >= kUnloggedNamesKept && !unlogged_.count(user)) return;  // told by those already kept
  Unlogged& u = unlogged_[user];
  const double at = ClockTime();
  // nowMs measures when the line is due; ClockTime supplies the times it prints.
  if (u.count++ == 0) {
    u.firstMs = nowMs;
    u.firstAt = at;
  }
  u.lastAt = at;
  if (u.addresses.count(address) == 0) {
    if (u.addresses.size() < kUnloggedAddressesShown) u.addresses.insert(address);
    else ++u.more;
  }
}

// A name's minute runs from its first unlogged attempt. Its entry is erased once told, so the next
// attempt starts a new one.
std::vector<std::string> LoginGuard::DueLines(int64_t nowMs) {
  std::vector<std::string> lines;
  for (auto it = unlogged_.begin(); it != unlogged_.end();) {
    const Unlogged& u = it->second;
    if (nowMs - u.firstMs < kLoginLogEveryMs) {
      ++it;
      continue;
    }
    std::string from;
    for (const std::string& a : u.addresses) from += (from.empty() ? "" : ", ") + a;
    if (u.more > 0) from += " and " + std::to_string(u.more) + " more";
    lines.push_back("Webserver: " + std::to_string(u.count) + " more failed or refused logins for " + Shown(it->first) +
                    " from " + from + " between " + TimeText(u.firstAt, false) + " and " + TimeText(u.lastAt, false));
    it = unlogged_.erase(it);
  }
  return lines;
}

void LoginGuard::Log(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) LogSystem(l);
}

// Without this, a name's last attempts would stay untold until another login came.
void LoginGuard::FlushLog(int64_t nowMs) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines = DueLines(nowMs);
  }
  Log(lines);
}

void LoginGuard::PassedLocked(const std::string& address, const std::string& user, int64_t nowMs) {
  Trim(nowMs);
  // The name's count and the pair's stay: a browser logged in sends its
  // credentials with every request, and would clear them for a guesser many
  // times a minute.
  known_[Pair{address, user}] = nowMs;
}

// Only asks and counts nothing; the caller reports the outcome through Failed or Passed.
bool LoginGuard::MayTry(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  return MayTryLocked(address, user, "", nowMs);
}

void LoginGuard::Failed(const std::string& address, const std::string& user, int64_t nowMs) {
  bool log;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    FailedLocked(address, user, "", nowMs, nullptr);
    log = LogDue(address, user, nowMs);
    if (!log) NoteUnlogged(address, user, nowMs);
    lines = DueLines(nowMs);
  }
  if (log) LogFailure(address, user);
  Log(lines);
}

void LoginGuard::Passed(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  PassedLocked(address, user, nowMs);
}

LoginTry LoginGuard::Begin(const std::string& address, const std::string& user, const std::string& device,
                           int64_t nowMs, bool knownGood) {
  LoginTry t;
  t.address = address;
  t.user = user;
  t.device = device;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With four failures counted and two attempts arriving together, the first makes it five and
    // sets a 1000 ms wait, so the second is refused. A refused attempt is only noted for the log
    // and does not lengthen the wait.
    t.allowed = MayTryLocked(address, user, device, nowMs);
    if (!t.allowed) NoteUnlogged(address, user, nowMs);
    else if (knownGood) PassedLocked(address, user, nowMs);
    else FailedLocked(address, user, device, nowMs, &t.stamps);
    lines = DueLines(nowMs);
  }
  Log(lines);
  return t;
}

void LoginGuard::End(const LoginTry& attempt, bool passed, int64_t nowMs) {
  // Refused and known-good attempts carry no stamps, so nothing is left to settle.
  if (!attempt.allowed || attempt.stamps.empty()) return;
  bool log = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (passed) {
      // The count as it was, unless another attempt has counted since:
      // then only this one's failure comes off.
      for (const LoginTry::Stamp& s : attempt.stamps) {
        Count* c = Find(s.kind, s.a, s.b);
        // The count may have been trimmed or cleared while the password was checked.
        if (!c) continue;
        if (c->seq == s.seq) {
          c->failures = s.failures;
          c->until = s.until;
          c->last = s.last;
        } else if (c->failures > 0) {
          // The wait is worked out again from the last failure: seven going down to six leaves
          // 2000 ms after it.
          --c->failures;
          const int64_t wait = WaitAfter(c->failures, kLoginFreeFailures);
          c->until = wait > 0 ? c->last + wait : 0;
        }
        // Makes other open stamps stale. If A takes a count from 2 to 3 and B to 4, A's pass
        // leaves 3; B's pass must then subtract to 2, not restore the 3 it saw.
        ++c->seq;
      }
      PassedLocked(attempt.address, attempt.user, nowMs);
    } else {
      // Begin has already counted this failure, so only the logging remains.
      log = LogDue(attempt.address, attempt.user, nowMs);
      if (!log) NoteUnlogged(attempt.address, attempt.user, nowMs);
    }
  }
  if (log) LogFailure(attempt.address, attempt.user);
}

// Attempts noted but not yet told are dropped without a line.
void LoginGuard::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  byUser_.clear();
  byPair_.clear();
  byDevice_.clear();
  known_.clear();
  logged_.clear();
  unlogged_.clear();
}

// Built at the first call, which C++ makes safe between threads, and shared by all callers.
LoginGuard& WebLoginGuard() {
  static LoginGuard guard;
  return guard;
}
