// Guessing at web logins through the real server: guesses that arrive
// together reach the password check only as the back-off allows, and a
// user's earlier browser (its device cookie) gets in at the first try from
// any address while a stranger guesses at the name.
#include "app/web_fixture.h"
#include "app/web/webdevice.h"
#include "app/web/webguard.h"
#include "base/users/devicekey.h"
#include "app/web/backoff.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class WebLoginTest : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    WebLoginGuard().Clear();
    UserTable[2] = USER{"alice", HashPassword("alice-pw"), 4, 0};
    UserTable[3] = USER{"bob", HashPassword("bob-pw"), 1, 0};
    WebServerUsersChanged();
  }
  void TearDown() override {
    WebLoginGuard().Clear();
    WebFixture::TearDown();
  }
  // The device cookie ("name=token") a login that passes gives.
  std::string CookieOf(const Reply& r) {
    const std::string v = r.Header("Set-Cookie");
    return v.substr(0, v.find(';'));
  }
};

}  // namespace

// Many clients at once, each guess from an address of its own: every
// checked guess is logged once (one line per address and name), so the
// lines count the checks.
TEST_F(WebLoginTest, GuessesArrivingTogetherReachTheCheckOnlyAsTheBackOffAllows) {
  const unsigned kSeed = 53006;
  std::mt19937 rng(kSeed);
  const int clients = 16 + static_cast<int>(rng() % 17);
  const auto runFor = std::chrono::milliseconds(6000 + rng() % 3000);
  std::atomic<int> sent{0};
  const auto start = Clock::now();
  main.Serve([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; Clock::now() - start < runFor; ++i) {
          HttpGet(port, "/", "alice", "guess" + std::to_string(i), "",
                  "127.5." + std::to_string(t) + "." + std::to_string(1 + i % 250));
          ++sent;
        }
      });
    for (auto& t : threads) t.join();
  });
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const int checked = CountOf(SystemLogText(), "Webserver: failed login for alice from 127.5.");
  EXPECT_GE(checked, kLoginFreeFailures) << sent.load() << " guesses";
  EXPECT_LE(checked, ChecksAllowed(kLoginFreeFailures, elapsed))
      << "seed " << kSeed << ": " << clients << " clients, " << sent.load() << " guesses in " << elapsed << " ms";
}

TEST_F(WebLoginTest, GeneratedGuessingNeverKeepsTheUsersEarlierBrowserOut) {
  const unsigned kSeed = 53003;
  const int kCases = 200;
  std::mt19937 rng(kSeed);
  Reply r;
  auto get = [&](const std::string& user, const std::string& pass, const std::string& cookie, const std::string& from) {
    main.Serve([&] { r = HttpGet(port, "/", user, pass, cookie.empty() ? "" : "Cookie: " + cookie, from); });
    return r;
  };
  // Alice's own browser logs in once; so do another browser of hers that
  // will be used for wrong passwords, and bob's.
  const std::string mine = CookieOf(get("alice", "alice-pw", "", "127.6.0.1"));
  ASSERT_EQ(r.status, 200);
  ASSERT_NE(r.Header("Set-Cookie").find("; Max-Age="), std::string::npos);
  ASSERT_NE(r.Header("Set-Cookie").find("; HttpOnly"), std::string::npos);
  const std::string careless = CookieOf(get("alice", "alice-pw", "", "127.6.0.2"));
  const std::string bobs = CookieOf(get("bob", "bob-pw", "", "127.6.0.3"));
  ASSERT_EQ(mine.rfind(DeviceCookieName(port) + "=", 0), 0u) << mine;
  ASSERT_NE(mine, careless);
  // A logged-in browser that keeps its cookie is not given one anew.
  EXPECT_EQ(get("alice", "alice-pw", mine, "127.6.0.1").Header("Set-Cookie"), "");
  // The name is locked before the cases begin, and stays so while they run.
  for (int i = 0; i < kLoginFreeFailures; ++i)
    get("alice", "x" + std::to_string(i), "", "127.6.1." + std::to_string(i));
  ASSERT_FALSE(WebLoginGuard().MayTry(
      "127.6.9.9", "alice",
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count()));

  auto tampered = [&](std::string c) {
    const size_t at = c.find('=') + 1 + rng() % (c.size() - c.find('=') - 1);
    c[at] = c[at] == 'a' ? 'b' : 'a';
    return c;
  };
  int served = 0, address = 0;
  for (int n = 0; n < kCases; ++n) {
    const int guesses = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < guesses; ++k) {
      const int kind = static_cast<int>(rng() % 6);
      const int a = ++address;
      const std::string from = rng() % 3 ? "127.8." + std::to_string(a / 250 % 250) + "." + std::to_string(1 + a % 250)
                                         : "127.8.250." + std::to_string(1 + rng() % 4);
      const std::string user = kind == 5 ? "user" + std::to_string(rng() % 1000) : "alice";
      const std::string cookie = kind == 1   ? tampered(mine)
                                 : kind == 2 ? bobs
                                 : kind == 3 ? careless
                                 : kind == 4 ? DeviceCookieName(port) + "=" + std::to_string(rng())
                                             : "";
      get(user, "guess" + std::to_string(rng() % 100000), cookie, from);
      EXPECT_EQ(r.status, 401) << "seed " << kSeed << " case " << n << " guess " << k;
    }
    // Alice's browser, from an address it never used, with her password:
    // in at the first try, whatever else the Cookie line holds.
    const std::string at = "127.9." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
    std::string line;
    switch (rng() % 4) {
      case 0: line = mine; break;
      case 1: line = "theme=dark; " + mine + "; lang=en"; break;
      case 2:
        line = DeviceCookieName(port + 1) + "=" + mine.substr(mine.find('=') + 1) + "; " + tampered(mine) + "; " + mine;
        break;
      case 3: line = bobs + ";" + mine; break;
    }
    if (get("alice", "alice-pw", line, at).status == 200) ++served;
    else ADD_FAILURE() << "seed " << kSeed << " case " << n << ": refused (" << r.status << ") with " << line;
  }
  EXPECT_EQ(served, kCases);
  // Still locked for anyone else (a few more guesses first, so that no wait
  // can have just run out); the desk's login window knows nothing of it.
  for (int i = 0; i < 3; ++i) {
    get("alice", "more" + std::to_string(i), "", "127.6.8." + std::to_string(i));
    get("alice", "more" + std::to_string(i), careless, "127.6.8." + std::to_string(i));
  }
  EXPECT_EQ(get("alice", "alice-pw", "", "127.6.9.9").status, 401);
  EXPECT_EQ(get("alice", "alice-pw", careless, "127.6.9.8").status, 401) << "its own failures hold it";
  EXPECT_EQ(LoginNamedUser("alice", "alice-pw"), kLoginDone);
}

TEST(WebDeviceToken, OnlyAWholeSignedTokenOfTheNameCounts) {
  const std::string key(32, 'k'), other(32, 'o');
  const int64_t now = 1800000000;
  const std::string token = MakeDeviceToken("alice", now, key);
  ASSERT_FALSE(token.empty());
  int64_t issued = 0;
  EXPECT_EQ(DeviceTokenId(token, "alice", now + 5, key, &issued).size(), 32u);
  EXPECT_EQ(issued, now);
  EXPECT_NE(MakeDeviceToken("alice", now, key), token) << "every login gets a token of its own";
  std::string changed = token;
  changed[changed.size() / 2] ^= 1;
  const struct {
    std::string token, user;
    int64_t at;
    const std::string* key;
  } refused[] = {
      {token, "Alice", now, &key},
      {token, "bob", now, &key},
      {token, "alice", now, &other},
      {changed, "alice", now, &key},
      {token + "0", "alice", now, &key},
      {token.substr(0, token.size() - 1), "alice", now, &key},
      {token, "alice", now + kWebDeviceDays * 86400 + 1, &key},
      {token, "alice", now - 2 * 86400, &key},
      {"", "alice", now, &key},
      {"...", "alice", now, &key},
      {MakeDeviceToken("bob", now, key), "alice", now, &key},
  };
  for (const auto& c : refused) EXPECT_EQ(DeviceTokenId(c.token, c.user, c.at, *c.key), "") << c.token << " " << c.user;
  EXPECT_EQ(CookieValues("a=1; QEL_Device_80=x;QEL_Device_80=\"y\" ; QEL_Device_8080=z", "QEL_Device_80"),
            (std::vector<std::string>{"x", "y"}));
}

// The key that signs the cookies stays in qel.ini across a start, which the
// server never gives out.
TEST_F(WebLoginTest, TheCookieKeyIsKeptInTheSettingsFileAndNeverServed) {
  ASSERT_TRUE(LoadSaveIni(Direction::Save));
  const std::string ini = home.read("qel.ini");
  const size_t at = ini.find("[Web]\r\nDeviceKeyPass=");
  ASSERT_NE(at, std::string::npos) << ini;
  const std::string hex = ini.substr(at + 21, 64);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  struct stat st {};
  ASSERT_EQ(stat(home.file("qel.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  const std::string before = DeviceCookieKey();
  ASSERT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_EQ(DeviceCookieKey(), before);
  WebServerUsersChanged();
  const Reply r = Get("/qel.ini", "alice", "alice-pw");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("DeviceKeyPass=\r\n"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find(hex), std::string::npos);
}

namespace {

// The answer's headers without the lines that differ by the moment.
std::string HeadersWithoutDate(const std::string& headers) {
  std::string out;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    if (LowerCase(line).rfind("date:", 0) != 0) out += line + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace

// Made-up names guessed from ever new addresses, all the time, while users
// log in with their right passwords from browsers and addresses never
// used before: each user gets in at the first try.
TEST_F(WebLoginTest, GeneratedMadeUpNamesNeverKeepAUserOut) {
  const unsigned kSeed = 61001;
  const int kCases = 120;
  const int kGuessers = 4;
  std::mt19937 rng(kSeed);
  std::atomic<bool> stop{false};
  std::atomic<int> guesses{0};
  static const char* const kLookAlike[] = {"Alice", "ALICE", "alice ", " bob", "Bob", "bob2", "admin", "nosuch1"};
  Reply r;
  main.Serve([&] {
    std::vector<std::thread> threads;
    for (int g = 0; g < kGuessers; ++g)
      threads.emplace_back([&, g] {
        std::mt19937 own(kSeed + 1 + static_cast<unsigned>(g));
        for (int i = 0; !stop.load(); ++i) {
          const std::string name =
              own() % 3 ? "made" + std::to_string(own() % 100000) : std::string(kLookAlike[own() % 8]);
          HttpGet(port, "/", name, "guess" + std::to_string(own()), "",
                  "127.12." + std::to_string(g * 60 + i / 250 % 60) + "." + std::to_string(1 + i % 250));
          ++guesses;
        }
      });
    for (int n = 0; n < kCases && !HasFailure(); ++n) {
      const bool alice = rng() % 2;
      const std::string from = "127.13." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
      const std::string cookie = rng() % 2 ? "" : "Cookie: theme=dark; lang=" + std::to_string(rng() % 100);
      // Let some guesses in before each login.
      const int before = guesses.load();
      while (guesses.load() < before + 1 + static_cast<int>(rng() % 4) && !stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      r = HttpGet(port, "/", alice ? "alice" : "bob", alice ? "alice-pw" : "bob-pw", cookie, from);
      EXPECT_EQ(r.status, 200) << "seed " << kSeed << " case " << n << ": " << (alice ? "alice" : "bob") << " from "
                               << from << " after " << guesses.load() << " made-up guesses";
    }
    stop = true;
    for (auto& t : threads) t.join();
  });
  EXPECT_GT(guesses.load(), kCases);
}

// A wrong password for a user and any password for a name that is no
// user's get the same answer after the same work (a hash of the same cost).
TEST_F(WebLoginTest, GeneratedFailedLoginsTellNothingOfWhichNamesExist) {
  const unsigned kSeed = 61002;
  const int kCases = 200;
  const int kClients = 4;  // at once, so that the cases take less time
  std::mt19937 rng(kSeed);
  static const char* const kNoUsers[] = {"nosuch1", "Alice", "ALICE", "Admin", "ADMIN", "alice ", "bobby", "vic"};
  struct Seen {
    bool real;
    std::string name, pass, from;
    int64_t us = 0;
    Reply reply;
  };
  std::vector<Seen> seen;
  for (int n = 0; n < kCases; ++n) {
    const bool real = rng() % 2;
    const std::string name =
        real ? (rng() % 2 ? "alice" : "bob")
             : (rng() % 2 ? std::string(kNoUsers[rng() % 8]) : "u" + std::to_string(rng() % 1000000));
    // A user's own password given with another name, or a guess.
    const std::string pass = rng() % 4 || real ? "guess" + std::to_string(rng()) : (rng() % 2 ? "alice-pw" : "bob-pw");
    seen.push_back(
        Seen{real, name, pass, "127.14." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250), 0, Reply{}});
  }
  main.Serve([&] {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (size_t i = static_cast<size_t>(c); i < seen.size(); i += kClients) {
          // The back-off is not what is looked at here: no count reaches
          // its free failures with this few at once.
          WebLoginGuard().Clear();
          Seen& s = seen[i];
          const auto start = Clock::now();
          s.reply = HttpGet(port, "/", s.name, s.pass, "", s.from);
          s.us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        }
      });
    for (auto& t : clients) t.join();
  });
  int64_t fastest[2] = {INT64_MAX, INT64_MAX};
  for (const Seen& s : seen) fastest[s.real] = std::min(fastest[s.real], s.us);
  ASSERT_LT(fastest[0], INT64_MAX);
  ASSERT_LT(fastest[1], INT64_MAX);
  const Seen& first = seen.front();
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(i) + " (" + s.name +
                              (s.real ? ", a user" : ", no user") + ")";
    EXPECT_EQ(s.reply.status, 401) << where;
    EXPECT_EQ(s.reply.body, first.reply.body) << where;
    EXPECT_EQ(HeadersWithoutDate(s.reply.headers), HeadersWithoutDate(first.reply.headers)) << where;
    // Load only slows a check down: none takes under half the fastest check
    // of the other kind when both run the same hash.
    EXPECT_GE(2 * s.us, fastest[!s.real])
        << where << ": " << s.us << " us, the other kind's fastest " << fastest[!s.real] << " us";
  }
}
