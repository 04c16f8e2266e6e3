#include "app/web/webguard.h"

#include "base/logs.h"

namespace {

constexpr size_t kMostEntries = 4096;           // hostile clients cannot grow it further
constexpr int64_t kForgetAfterMs = 15 * 60000;  // quiet this long: a fresh start

}  // namespace

void LoginGuard::Add(Count& c, int freeFailures, int64_t nowMs) {
  if (c.failures > 0 && nowMs - c.last > kForgetAfterMs) c = Count{};
  ++c.failures;
  c.last = nowMs;
  if (c.failures < freeFailures) return;
  int64_t wait = LOGIN_FIRST_WAIT_MS;
  for (int i = freeFailures; i < c.failures && wait < LOGIN_LONGEST_WAIT_MS; ++i) wait *= 2;
  if (wait > LOGIN_LONGEST_WAIT_MS) wait = LOGIN_LONGEST_WAIT_MS;
  c.until = nowMs + wait;
}

bool LoginGuard::Waiting(const Count* c, int64_t nowMs) { return c && nowMs < c->until; }

void LoginGuard::Trim(int64_t nowMs) {
  auto trim = [nowMs](auto& table, auto lastOf, int64_t keepMs) {
    if (table.size() < kMostEntries) return;
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - lastOf(it->second) > keepMs ? table.erase(it) : std::next(it);
    if (table.size() >= kMostEntries) table.clear();
  };
  trim(
      byAddress_, [](const Count& c) { return c.last; }, kForgetAfterMs);
  trim(
      byUser_, [](const Count& c) { return c.last; }, kForgetAfterMs);
  trim(
      byPair_, [](const Count& c) { return c.last; }, kForgetAfterMs);
  trim(
      known_, [](int64_t t) { return t; }, LOGIN_KNOWN_FOR_MS);
  trim(
      logged_, [](int64_t t) { return t; }, kForgetAfterMs);
}

bool LoginGuard::MayTry(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  const Pair pair{address, user};
  const auto k = known_.find(pair);
  if (k != known_.end() && nowMs - k->second <= LOGIN_KNOWN_FOR_MS) {
    const auto p = byPair_.find(pair);
    return !Waiting(p == byPair_.end() ? nullptr : &p->second, nowMs);
  }
  // Every other attempt waits for its address, for the name's count and for
  // that of all failures, so fresh addresses guess no faster than one.
  const auto a = byAddress_.find(address);
  const auto u = byUser_.find(user);
  return !Waiting(a == byAddress_.end() ? nullptr : &a->second, nowMs) &&
         !Waiting(u == byUser_.end() ? nullptr : &u->second, nowMs) && !Waiting(&all_, nowMs);
}

void LoginGuard::Failed(const std::string& address, const std::string& user, int64_t nowMs) {
  bool log = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Trim(nowMs);
    Add(byAddress_[address], LOGIN_FREE_FAILURES, nowMs);
    Add(byUser_[user], LOGIN_FREE_FAILURES, nowMs);
    Add(byPair_[Pair{address, user}], LOGIN_FREE_FAILURES, nowMs);
    Add(all_, LOGIN_FREE_FAILURES_ALL, nowMs);
    auto [it, fresh] = logged_.try_emplace({address, user}, nowMs);
    if (fresh || nowMs - it->second >= LOGIN_LOG_EVERY_MS) {
      it->second = nowMs;
      log = true;
    }
  }
  if (!log) return;
  // The name comes from the client: no line breaks of its own in the log.
  std::string shown = user;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  LogSystem("Webserver: failed login for " + shown + " from " + address);
}

void LoginGuard::Passed(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  Trim(nowMs);
  // The address's count holds only the attempts of others from it now. The
  // name's count and the pair's stay: a browser logged in sends its
  // credentials with every request, and would clear them for a guesser many
  // times a minute.
  byAddress_.erase(address);
  known_[Pair{address, user}] = nowMs;
}

void LoginGuard::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  byAddress_.clear();
  byUser_.clear();
  byPair_.clear();
  all_ = Count{};
  known_.clear();
  logged_.clear();
}

LoginGuard& WebLoginGuard() {
  static LoginGuard guard;
  return guard;
}
