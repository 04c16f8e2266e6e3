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

#include <atomic>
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
  EXPECT_EQ(LoginNamedUser("alice", "alice-pw"), LOGIN_DONE);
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
