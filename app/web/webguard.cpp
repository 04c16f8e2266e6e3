#include "app/web/webguard.h"

#include "base/system/logs.h"

namespace {

constexpr size_t kMostEntries = 4096;                    // hostile clients cannot grow it further
constexpr int64_t kForgetAfterMs = int64_t{15} * 60000;  // quiet this long: a fresh start

enum CountKind { BY_ADDRESS, BY_USER, BY_PAIR, BY_DEVICE, BY_ALL };

// The wait after a count's last failure: none while it has free ones left.
int64_t WaitAfter(int failures, int freeFailures) {
  if (failures < freeFailures) return 0;
  int64_t wait = kLoginFirstWaitMs;
  for (int i = freeFailures; i < failures && wait < kLoginLongestWaitMs; ++i) wait *= 2;
  return wait > kLoginLongestWaitMs ? kLoginLongestWaitMs : wait;
}

int FreeFailuresOf(int kind) { return kind == BY_ALL ? kLoginFreeFailuresAll : kLoginFreeFailures; }

}  // namespace

void LoginGuard::Add(Count& c, int freeFailures, int64_t nowMs) {
  if (c.failures > 0 && nowMs - c.last > kForgetAfterMs) c = Count{0, 0, 0, c.seq};
  ++c.seq;
  ++c.failures;
  c.last = nowMs;
  const int64_t wait = WaitAfter(c.failures, freeFailures);
  if (wait > 0) c.until = nowMs + wait;
}

bool LoginGuard::Waiting(const Count* c, int64_t nowMs) { return c && nowMs < c->until; }

void LoginGuard::Trim(int64_t nowMs) {
  auto trim = [nowMs](auto& table, auto lastOf, int64_t keepMs) {
    if (table.size() < kMostEntries) return;
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - lastOf(it->second) > keepMs ? table.erase(it) : std::next(it);
    if (table.size() >= kMostEntries) table.clear();
  };
  const auto lastFailure = [](const Count& c) { return c.last; };
  trim(byAddress_, lastFailure, kForgetAfterMs);
  trim(byUser_, lastFailure, kForgetAfterMs);
  trim(byPair_, lastFailure, kForgetAfterMs);
  trim(byDevice_, lastFailure, kForgetAfterMs);
  trim(
      known_, [](int64_t t) { return t; }, kLoginKnownForMs);
  trim(
      logged_, [](int64_t t) { return t; }, kForgetAfterMs);
}

LoginGuard::Count* LoginGuard::Find(int kind, const std::string& a, const std::string& b) {
  auto in = [](auto& table, const auto& key) -> Count* {
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
  };
  switch (kind) {
    case BY_ADDRESS: return in(byAddress_, a);
    case BY_USER: return in(byUser_, a);
    case BY_PAIR: return in(byPair_, Pair{a, b});
    case BY_DEVICE: return in(byDevice_, a);
    default: return &all_;
  }
}

bool LoginGuard::MayTryLocked(const std::string& address, const std::string& user, const std::string& device,
                              int64_t nowMs) {
  // A browser of the name's own: only what was failed with its cookie.
  if (!device.empty()) return !Waiting(Find(BY_DEVICE, device, ""), nowMs);
  const Pair pair{address, user};
  const auto k = known_.find(pair);
  if (k != known_.end() && nowMs - k->second <= kLoginKnownForMs) return !Waiting(Find(BY_PAIR, address, user), nowMs);
  // Every other attempt waits for its address, for the name's count and for
  // that of all failures, so fresh addresses guess no faster than one.
  return !Waiting(Find(BY_ADDRESS, address, ""), nowMs) && !Waiting(Find(BY_USER, user, ""), nowMs) &&
         !Waiting(&all_, nowMs);
}

void LoginGuard::FailedLocked(const std::string& address, const std::string& user, const std::string& device,
                              int64_t nowMs, std::vector<LoginTry::Stamp>* stamps) {
  Trim(nowMs);
  auto add = [&](int kind, const std::string& a, const std::string& b, Count& c, int freeFailures) {
    const Count before = c;
    Add(c, freeFailures, nowMs);
    if (stamps) stamps->push_back(LoginTry::Stamp{kind, a, b, before.failures, before.until, before.last, c.seq});
  };
  if (!device.empty()) {
    add(BY_DEVICE, device, "", byDevice_[device], kLoginFreeFailures);
    return;
  }
  add(BY_ADDRESS, address, "", byAddress_[address], kLoginFreeFailures);
  add(BY_USER, user, "", byUser_[user], kLoginFreeFailures);
  add(BY_PAIR, address, user, byPair_[Pair{address, user}], kLoginFreeFailures);
  add(BY_ALL, "", "", all_, kLoginFreeFailuresAll);
}

bool LoginGuard::LogDue(const std::string& address, const std::string& user, int64_t nowMs) {
  auto [it, fresh] = logged_.try_emplace({address, user}, nowMs);
  if (!fresh && nowMs - it->second < kLoginLogEveryMs) return false;
  it->second = nowMs;
  return true;
}

void LoginGuard::LogFailure(const std::string& address, const std::string& user) {
  // The name comes from the client: no line breaks of its own in the log.
  std::string shown = user;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  LogSystem("Webserver: failed login for " + shown + " from " + address);
}

void LoginGuard::PassedLocked(const std::string& address, const std::string& user, int64_t nowMs) {
  Trim(nowMs);
  // The address's count holds only the attempts of others from it now. The
  // name's count and the pair's stay: a browser logged in sends its
  // credentials with every request, and would clear them for a guesser many
  // times a minute.
  byAddress_.erase(address);
  known_[Pair{address, user}] = nowMs;
}

bool LoginGuard::MayTry(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  return MayTryLocked(address, user, "", nowMs);
}

void LoginGuard::Failed(const std::string& address, const std::string& user, int64_t nowMs) {
  bool log;
  {
    std::lock_guard<std::mutex> guard(lock_);
    FailedLocked(address, user, "", nowMs, nullptr);
    log = LogDue(address, user, nowMs);
  }
  if (log) LogFailure(address, user);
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
  std::lock_guard<std::mutex> guard(lock_);
  t.allowed = MayTryLocked(address, user, device, nowMs);
  if (!t.allowed) return t;
  if (knownGood) PassedLocked(address, user, nowMs);
  else FailedLocked(address, user, device, nowMs, &t.stamps);
  return t;
}

void LoginGuard::End(const LoginTry& attempt, bool passed, int64_t nowMs) {
  if (!attempt.allowed || attempt.stamps.empty()) return;
  bool log = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (passed) {
      // The count as it was, unless another attempt has counted since:
      // then only this one's failure comes off.
      for (const LoginTry::Stamp& s : attempt.stamps) {
        Count* c = Find(s.kind, s.a, s.b);
        if (!c) continue;
        if (c->seq == s.seq) {
          c->failures = s.failures;
          c->until = s.until;
          c->last = s.last;
        } else if (c->failures > 0) {
          --c->failures;
          const int64_t wait = WaitAfter(c->failures, FreeFailuresOf(s.kind));
          c->until = wait > 0 ? c->last + wait : 0;
        }
        ++c->seq;
      }
      PassedLocked(attempt.address, attempt.user, nowMs);
    } else {
      log = LogDue(attempt.address, attempt.user, nowMs);
    }
  }
  if (log) LogFailure(attempt.address, attempt.user);
}

void LoginGuard::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  byAddress_.clear();
  byUser_.clear();
  byPair_.clear();
  byDevice_.clear();
  all_ = Count{};
  known_.clear();
  logged_.clear();
}

LoginGuard& WebLoginGuard() {
  static LoginGuard guard;
  return guard;
}
