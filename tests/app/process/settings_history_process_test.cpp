// Users set up in the login window's way, the settings files then damaged
// or cut as a crash or a disk leaves them, and the real program started on
// them: its web server lets nobody in without a login while a file tells of
// users, and nobody with a password that is not his latest (or as a user
// removed) unless the log names him. The copy of qel.ini it gives out holds
// nothing made from a password.
#include "base/files/db.h"
#include "tests/base/config_fixture.h"

#include "support/http_get.h"
#include "support/ini_damage.h"
#include "support/process.h"

#include <filesystem>
#include <random>
#include <regex>

namespace {

namespace fs = std::filesystem;
using ini_damage::NamedIn;

struct Known {
  std::string name, password;
  std::vector<std::string> older;
};

class SettingsHistoryProgram : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    rounds_ = PasswordHashRounds();
    PasswordHashRounds() = 10;
    runtime_ = MakeTempFolder("qelhistrun");
    port_ = FreePort();
    qel_ = runtime_ + "/web.qel";
    WriteOsFile(qel_, "[QEL]\r\nRevision=1.168\r\n[Server]\r\nServerPort=" + std::to_string(port_) +
                          "\r\nServerActive=1\r\nServerQuality=50\r\n");
  }
  void TearDown() override {
    KillIfRunning(pid_);
    fs::remove_all(runtime_);
    PasswordHashRounds() = rounds_;
    ConfigFixture::TearDown();
  }
  void Start(int index) {
    const std::string instance = "qel-history-test-" + std::to_string(getpid()) + "-" + std::to_string(index);
    pid_ = Spawn(QEL_BINARY, {qel_},
                 {"QEL_HOME=" + home.os(), "QEL_INSTANCE=" + instance, "XDG_RUNTIME_DIR=" + runtime_,
                  "QT_QPA_PLATFORM=offscreen", "QEL_MBOX_SECONDS=1"},
                 {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "QEL_MBOX_SECONDS"});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(PollUntil(60, [&] { return HttpGet(port_, "/").status != 0; }));
  }
  void Stop() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid_, 60), 0);
    pid_ = -1;
  }
  long Status(const std::string& path, const std::string& name, const std::string& password) {
    return HttpGet(port_, path, name, password).status;
  }
  int rounds_ = 0;
  std::string runtime_, qel_;
  int port_ = 0;
  pid_t pid_ = -1;
};

const char* const kNames[] = {"ann", "bert", "cleo", "dov"};

}  // namespace

TEST_F(SettingsHistoryProgram, GeneratedHistoriesOpenNoDoorAndLetNoStalePasswordIn) {
  const unsigned kSeed = 7303;
  const int kCases = 12;
  std::mt19937 rng(kSeed);
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int letIn = 0, lockedDown = 0;
  for (int index = 0; index < kCases; ++index) {
    for (const auto& e : fs::directory_iterator(home.os()))
      if (e.path().filename().string().rfind("qel", 0) == 0) fs::remove_all(e.path());
    ResetUsers();
    ASSERT_TRUE(LoadSaveIni(Direction::Load));
    // The history, in the window's way, as an Administrator.
    std::vector<Known> users{{"chief", "chief-" + std::to_string(index), {}}}, removed;
    std::string history = "add chief";
    ASSERT_TRUE(ApplyUserChange("chief", users[0].password, users[0].password, users[0].password, 4, 30));
    const int steps = 2 + pick(4);
    for (int step = 0; step < steps; ++step) {
      LogOnUser(FindNamedUser("chief"));
      const int kind = pick(3);
      if (kind == 0 && users.size() < 4) {
        Known k{kNames[users.size() - 1], "pw-" + std::to_string(index) + "-" + std::to_string(step), {}};
        ASSERT_TRUE(ApplyUserChange(k.name, k.password, k.password, k.password, pick(5), 5));
        history += ", add " + k.name;
        users.push_back(k);
      } else if (kind == 1) {
        Known& k = users[static_cast<size_t>(pick(static_cast<int>(users.size())))];
        const std::string fresh = k.password + "x";
        const int level = k.name == "chief" ? 4 : pick(5);
        ASSERT_TRUE(ApplyUserChange(k.name, k.password, fresh, fresh, level, 10));
        history += ", password " + k.name;
        k.older.push_back(k.password);
        k.password = fresh;
      } else if (users.size() > 1) {
        const Known k = users.back();
        ASSERT_TRUE(DeleteNamedUser(k.name, k.password));
        history += ", remove " + k.name;
        removed.push_back(k);
        users.pop_back();
      }
    }
    // What a crash or the disk then does to the files.
    const int damage = index % 5;
    const std::string a = home.read("qel.ini"), b = home.read("qel.ini~");
    std::string what = "none";
    if (damage == 1) {
      what = "qel.ini cut before [Users]";
      home.write("qel.ini", a.substr(0, a.find("[Users]")));
    } else if (damage == 2) {
      what = "qel.ini 0 bytes";
      home.write("qel.ini", "");
    }
    if (damage >= 3) {
      const auto kind = static_cast<ini_damage::Damage>(1 + pick(ini_damage::kDamages - 1));
      home.write("qel.ini", ini_damage::Damaged(a, kind, rng, what));
    }
    if (damage == 4) {
      std::string other;
      home.write("qel.ini~", ini_damage::Damaged(b, static_cast<ini_damage::Damage>(1 + pick(5)), rng, other));
      what += " and qel.ini~ " + other;
    }
    const bool shows = ini_damage::ShowsUsers(home.read("qel.ini")) || ini_damage::ShowsUsers(home.read("qel.ini~"));
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": " + history + "; " + what);
    fs::remove_all(home.file("log_files"));
    Start(index);
    const std::string log = ProgramLogText(home.os());
    lockedDown += log.find("until it is mended") != std::string::npos ? 1 : 0;
    // Each user with his latest password first, before the failures below
    // make the server wait.
    for (const Known& k : users) {
      const long status = Status("/nodedata", k.name, k.password);
      letIn += status == 200 ? 1 : 0;
      if (!NamedIn(log, k.name)) {
        EXPECT_NE(status, 401) << k.name;
      }
    }
    if (shows) {
      for (const char* route : {"/", "/screen.jpg", "/nodedata", "/qel.ini"}) {
        EXPECT_EQ(HttpGet(port_, route).status, 401) << route;
      }
    }
    // Replaced passwords and removed users next, while the failures are
    // still few enough to reach the check.
    for (const Known& k : users)
      for (const std::string& old : k.older)
        if (!NamedIn(log, k.name)) {
          EXPECT_EQ(Status("/nodedata", k.name, old), 401) << k.name << " with " << old;
        }
    for (const Known& k : removed)
      if (!NamedIn(log, k.name)) {
        EXPECT_EQ(Status("/nodedata", k.name, k.password), 401) << k.name;
      }
    for (const Known& k : users) {
      EXPECT_EQ(Status("/nodedata", k.name, ""), 401) << k.name;
      EXPECT_EQ(Status("/nodedata", k.name, k.password + "?"), 401) << k.name;
    }
    // The copy of qel.ini given out: no digest, no hash, no key.
    const Reply ini = HttpGet(port_, "/qel.ini", "chief", users[0].password);
    if (ini.status == 200) {
      EXPECT_FALSE(std::regex_search(ini.body, std::regex("[0-9a-f]{64}"))) << ini.body;
      if (ini.body.find("[Check]\r\n") != std::string::npos) {
        EXPECT_NE(ini.body.find("[Check]\r\nUsers=\r\n"), std::string::npos) << ini.body;
      }
    }
    Stop();
  }
  std::printf("[          ] %d cases, %d logins let in, %d locked down\n", kCases, letIn, lockedDown);
}
