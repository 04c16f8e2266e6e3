// The real program with a qel.ini that does not read whole, and in a program
// folder that takes no files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/http_get.h"
#include "support/ini_damage.h"
#include "support/process.h"
#include "support/test_support.h"
#include "support/tmpfs.h"

namespace fs = std::filesystem;

namespace {

class SettingsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeTempFolder("qelsethome");
    runtime_ = MakeTempFolder("qelsetrun");
    port_ = FreePort();
    static int counter = 0;
    instance_ = "qel-settings-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    // Outside the program folder: read by the command line.
    qel_ = runtime_ + "/web.qel";
    WriteOsFile(qel_, "[QEL]\r\nRevision=1.168\r\n[Server]\r\nServerPort=" + std::to_string(port_) +
                          "\r\nServerActive=1\r\nServerQuality=50\r\n");
  }
  void TearDown() override {
    KillIfRunning(pid_);
    fs::remove_all(home_);
    fs::remove_all(runtime_);
  }
  std::vector<std::string> Environment() const {
    return {"QEL_HOME=" + home_, "QEL_INSTANCE=" + instance_, "XDG_RUNTIME_DIR=" + runtime_,
            "QT_QPA_PLATFORM=offscreen", "QEL_MBOX_SECONDS=1"};
  }
  static std::vector<std::string> Dropped() {
    return {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "QEL_MBOX_SECONDS"};
  }
  // The status of a GET without a login, once the server answers.
  long FirstAnswer() {
    long status = 0;
    PollUntil(60, [&] {
      status = HttpGet(port_, "/").status;
      return status != 0;
    });
    return status;
  }
  void Stop() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid_, 60), 0);
    pid_ = -1;
  }
  std::string home_, runtime_, qel_, instance_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The user stamped into the log line that holds the text ("%s<%-16s> ").
std::string UserOfLine(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return "?";
  const size_t close = log.rfind('>', at), open = log.rfind('<', at);
  if (open == std::string::npos || close == std::string::npos || close < open) return "?";
  std::string user = log.substr(open + 1, close - open - 1);
  while (!user.empty() && user.back() == ' ') user.pop_back();
  return user;
}

std::vector<std::string> KeptCopies(const std::string& home) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home))
    if (e.path().filename().string().rfind("qel_damaged_", 0) == 0) names.push_back(e.path().string());
  return names;
}

// Starts the program in a mount namespace of its own, after the mounts
// that prepare makes there (false: it could not). -1 when this machine
// cannot do that.
pid_t SpawnInOwnMounts(const std::function<bool()>& prepare, const std::vector<std::string>& setEnv,
                       const std::vector<std::string>& dropEnv, std::vector<std::string> args) {
  std::vector<std::string> vars = ChildEnvironment(setEnv, dropEnv);
  std::vector<char*> envp, argv;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = QEL_BINARY;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(ready[0]);
    char failed = 1;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !prepare()) {
      (void)!write(ready[1], &failed, 1);
      _exit(127);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(ready[1]);
  char failed = 0;
  const bool refused = read(ready[0], &failed, 1) == 1;  // nothing to read once exec ran
  close(ready[0]);
  if (refused) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// The program with the folder mounted read-only for it alone.
pid_t SpawnOnReadOnlyFolder(const std::string& folder, const std::vector<std::string>& setEnv,
                            const std::vector<std::string>& dropEnv, std::vector<std::string> args) {
  return SpawnInOwnMounts(
      [&] {
        return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      },
      setEnv, dropEnv, std::move(args));
}

}  // namespace

TEST_F(SettingsProgramTest, DamagedUsersHeaderLosesNothingAndOpensNoDoor) {
  const std::string ini =
      "[Init]\r\nSYSLOG=log_files\\qel.log\r\ncycle=0\r\nTab=1\r\n"
      "[U\x9c\xff\x01rs]\r\nU2_name=alice\r\nU2_pass=pbkdf2-sha256$100000$00$11\r\nU2_PrivIndex=4\r\n"
      "U2_time=30\r\n";
  WriteOsFile(home_ + "/qel.ini", ini);
  WriteOsFile(home_ + "/qel.ini~", "older");
  pid_ = Spawn(QEL_BINARY, {qel_}, Environment(), Dropped());
  ASSERT_GT(pid_, 0);

  // The web server answers nobody without a login.
  EXPECT_EQ(FirstAnswer(), 401);
  const std::string log = ProgramLogText(home_);
  // The desk runs as Default Viewer from the start on.
  EXPECT_EQ(UserOfLine(log, "Started "), "Default Viewer");
  // Only the header is damaged; the keys after it are merely not read.
  EXPECT_NE(log.find("Settings: qel.ini line 5 could not be read; kept whole as qel_damaged_"), std::string::npos);
  Stop();

  // Neither the start nor the shut-down wrote over the file or its backup;
  // the copy kept beside it holds it byte for byte.
  EXPECT_EQ(ReadOsFile(home_ + "/qel.ini"), ini);
  EXPECT_EQ(ReadOsFile(home_ + "/qel.ini~"), "older");
  const std::vector<std::string> kept = KeptCopies(home_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadOsFile(kept[0]), ini);
  EXPECT_NE(ProgramLogText(home_).find("kept whole as " + fs::path(kept[0]).filename().string()), std::string::npos);
}

TEST_F(SettingsProgramTest, ReadOnlyProgramFolderIsToldOnceInABox) {
  // The system log lives outside so that the test can read what was said.
  const std::string logs = runtime_ + "/logs";
  const std::string ini = "[Init]\r\nSYSLOG=" + logs + "/qel.log\r\ncycle=0\r\nTab=1\r\n";
  WriteOsFile(home_ + "/qel.ini", ini);
  // A real read-only mount where this machine allows one; otherwise the same
  // refusal through the folder's mode, with the right of root to ignore it
  // taken from the program.
  pid_ = SpawnOnReadOnlyFolder(home_, Environment(), Dropped(), {qel_});
  std::string why = "(Read-only file system)";
  if (pid_ < 0) {
    ASSERT_EQ(chmod(home_.c_str(), 0555), 0);
    pid_ = Spawn("/usr/bin/setpriv",
                 {"--bounding-set", "-dac_override,-dac_read_search", "--inh-caps", "-dac_override,-dac_read_search",
                  QEL_BINARY, qel_},
                 Environment(), Dropped());
    why = "(Permission denied)";
  }
  ASSERT_GT(pid_, 0);
  EXPECT_NE(FirstAnswer(), 0);  // it runs
  const std::string told = "Settings and files cannot be saved in " + home_ + " " + why;
  ASSERT_TRUE(PollUntil(30, [&] { return ReadOsFile(logs + "/qel.log").find(told) != std::string::npos; }));
  Stop();
  chmod(home_.c_str(), 0755);
  // Every save of qel.ini failed (at start, at the QEL file's load, at the
  // shut-down); the user heard of it once.
  const std::string log = ReadOsFile(logs + "/qel.log");
  EXPECT_EQ(CountOf(log, "cannot be saved in"), 1);
  EXPECT_EQ(ReadOsFile(home_ + "/qel.ini"), ini);
  EXPECT_FALSE(fs::exists(home_ + "/qel.ini~"));
}

namespace {

// The three users as the program writes them for them: the stored forms of
// their passwords, one line each.
std::string UsersSection() {
  std::string text = "[Users]\r\n";
  for (size_t i = 0; i < std::size(ini_damage::kAccounts); ++i) {
    const ini_damage::Account& a = ini_damage::kAccounts[i];
    const std::string n = "U" + std::to_string(2 + i) + "_";
    text += n + "name=" + a.name + "\r\n" + n +
            "pass=" + ini_damage::QuickHash(a.password, static_cast<unsigned char>(1 + 16 * i)) + "\r\n" + n +
            "PrivIndex=" + std::to_string(a.level) + "\r\n" + n + "time=" + std::to_string(a.time) + "\r\n";
  }
  return text;
}

// The program with the folder on a small tmpfs of its own, holding the files
// given and filled up to the last byte before the program starts.
pid_t SpawnOnFullFolder(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::vector<std::string>& setEnv, const std::vector<std::string>& dropEnv,
                        std::vector<std::string> args) {
  return SpawnInOwnMounts(
      [&] {
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
        for (const auto& [name, bytes] : files) {
          const fs::path path = folder + "/" + name;
          std::error_code ec;
          fs::create_directories(path.parent_path(), ec);
          WriteOsFile(path.string(), bytes);
        }
        tmpfs::Fill(folder + "/filler");
        return true;
      },
      setEnv, dropEnv, std::move(args));
}

}  // namespace

TEST_F(SettingsProgramTest, GeneratedDamageStartsTheProgramWithNoDoorOpenAndNoUserLost) {
  const unsigned kSeed = 53103;
  const int kCases = 9;
  // The program writes the file it reads: qel.ini and qel.ini~ as it leaves them.
  const std::string users = UsersSection();
  WriteOsFile(home_ + "/qel.ini", "[Init]\r\nSYSLOG=log_files\\qel.log\r\ncycle=0\r\nTab=1\r\n" + users);
  pid_ = Spawn(QEL_BINARY, {qel_}, Environment(), Dropped());
  ASSERT_GT(pid_, 0);
  ASSERT_EQ(FirstAnswer(), 401);
  Stop();
  const std::string a0 = ReadOsFile(home_ + "/qel.ini"), b0 = ReadOsFile(home_ + "/qel.ini~");
  ASSERT_NE(a0.find("[Check]"), std::string::npos);
  ASSERT_NE(b0.find("[Check]"), std::string::npos);

  std::mt19937 rng(kSeed);
  for (int index = 0; index < kCases; ++index) {
    // In turn: qel.ini damaged, qel.ini~ damaged, both.
    auto damage = [&rng] {
      return static_cast<ini_damage::Damage>(std::uniform_int_distribution<int>(1, ini_damage::kDamages - 1)(rng));
    };
    const ini_damage::Damage da = index % 3 != 1 ? damage() : ini_damage::kNone;
    const ini_damage::Damage db = index % 3 != 0 ? damage() : ini_damage::kNone;
    std::string whatA, whatB;
    const std::string a = ini_damage::Damaged(a0, da, rng, whatA), b = ini_damage::Damaged(b0, db, rng, whatB);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": qel.ini " + whatA +
                 ", qel.ini~ " + whatB);
    for (const auto& e : fs::directory_iterator(home_))
      if (e.path().filename().string().rfind("qel", 0) == 0 && e.path().extension() != ".log") fs::remove(e.path());
    fs::remove_all(home_ + "/log_files");
    WriteOsFile(home_ + "/qel.ini", a);
    WriteOsFile(home_ + "/qel.ini~", b);
    pid_ = Spawn(QEL_BINARY, {qel_}, Environment(), Dropped());
    ASSERT_GT(pid_, 0);

    // No door: without a login, or with a user's name and no password,
    // the web server lets nobody in.
    EXPECT_EQ(FirstAnswer(), 401);
    const bool whole = da == ini_damage::kNone || db == ini_damage::kNone;
    // With one whole copy, its Administrator logs in with his password
    // (before the failures below make the server wait).
    if (whole) {
      const long status = HttpGet(port_, "/", "alice", "alice-secret").status;
      EXPECT_TRUE(status == 200 || status == 404) << status;  // let in; the folder serves no page
    }
    for (const char* name : {"alice", "bob", "carol", "Default Admin"})
      EXPECT_EQ(HttpGet(port_, "/", name, "").status, 401) << name;
    const std::string log = ProgramLogText(home_);
    EXPECT_EQ(UserOfLine(log, "Started "), "Default Viewer");
    Stop();

    const std::string ini = ReadOsFile(home_ + "/qel.ini"), kept = ReadOsFile(home_ + "/qel.ini~");
    if (whole) {
      // Nobody lost: every user as written is in the file the next start reads.
      EXPECT_NE(ini.find(users), std::string::npos);
      EXPECT_NE(ini.find("[Check]"), std::string::npos);
    } else if (log.find("until it is mended") != std::string::npos) {
      // Neither read whole: both left as they are.
      EXPECT_TRUE(ini == a);
      EXPECT_TRUE(kept == b);
    } else {
      // Neither was needed for its users: both held them whole.
      EXPECT_NE(ini.find(users), std::string::npos);
    }
  }
}

TEST_F(SettingsProgramTest, AStartOnAFullDiskIsToldInABox) {
  const std::string logs = runtime_ + "/logs";
  const std::string ini = "[Init]\r\nSYSLOG=" + logs + "/qel.log\r\ncycle=0\r\nTab=1\r\n";
  const std::string example = ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/home/configs/examples/example.qel");
  ASSERT_FALSE(example.empty());
  pid_ = SpawnOnFullFolder(home_, {{"qel.ini", ini}, {"configs/examples/example.qel", example}}, Environment(),
                           Dropped(), {qel_});
  if (pid_ < 0) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_NE(FirstAnswer(), 0);  // it runs
  // The start-up write of qel.ini found the disk full: a box, in the log.
  const std::string told = "The disk is full: " + home_ + "/qel.ini was not saved. (No space left on device)";
  EXPECT_TRUE(PollUntil(30, [&] { return ReadOsFile(logs + "/qel.log").find(told) != std::string::npos; }))
      << ReadOsFile(logs + "/qel.log");
  Stop();
  // Told once; each later failed write has its line.
  const std::string log = ReadOsFile(logs + "/qel.log");
  EXPECT_EQ(CountOf(log, "The disk is full: "), 1);
  EXPECT_GE(CountOf(log, "Saveing qel.ini Failed"), 2);
}
