#include "app/webguard.h"

#include "base/logs.h"

namespace {

constexpr size_t kMostEntries = 4096;          // hostile clients cannot grow it further
constexpr int64_t kForgetAfterMs = 15 * 60000;  // quiet this long: a fresh start

}  // namespace

void LoginGuard::Add(Count& c, int64_t nowMs) {
  ++c.failures;
  c.last = nowMs;
  if (c.failures < LOGIN_FREE_FAILURES) return;
  int64_t wait = LOGIN_FIRST_WAIT_MS;
  for (int i = LOGIN_FREE_FAILURES; i < c.failures && wait < LOGIN_LONGEST_WAIT_MS; ++i) wait *= 2;
  if (wait > LOGIN_LONGEST_WAIT_MS) wait = LOGIN_LONGEST_WAIT_MS;
  c.until = nowMs + wait;
}

void LoginGuard::Trim(int64_t nowMs) {
  auto trim = [nowMs](auto& table, auto lastOf) {
    if (table.size() < kMostEntries) return;
    for (auto it = table.begin(); it != table.end();)
      it = nowMs - lastOf(it->second) > kForgetAfterMs ? table.erase(it) : std::next(it);
    if (table.size() >= kMostEntries) table.clear();
  };
  trim(byAddress_, [](const Count& c) { return c.last; });
  trim(byUser_, [](const Count& c) { return c.last; });
  trim(logged_, [](int64_t t) { return t; });
}

bool LoginGuard::MayTry(const std::string& address, const std::string& user, int64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto a = byAddress_.find(address);
  if (a == byAddress_.end()) return true;  // the owner from a fresh address
  if (nowMs < a->second.until) return false;
  // An address that has failed before also waits for the user's own count,
  // so guessing one password from many addresses slows down as well.
  const auto u = byUser_.find(user);
  return u == byUser_.end() || nowMs >= u->second.until;
}

void LoginGuard::Failed(const std::string& address, const std::string& user, int64_t nowMs) {
  bool log = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    Trim(nowMs);
    Add(byAddress_[address], nowMs);
    Add(byUser_[user], nowMs);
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

void LoginGuard::Passed(const std::string& address, const std::string& user) {
  std::lock_guard<std::mutex> guard(lock_);
  byAddress_.erase(address);
  byUser_.erase(user);
}

void LoginGuard::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  byAddress_.clear();
  byUser_.clear();
  logged_.clear();
}

LoginGuard& WebLoginGuard() {
  static LoginGuard guard;
  return guard;
}
