// The real program started as a process: start-up, single instance, SIGTERM.
#include "support/test_support.h"
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Launches the built program as a child process with a throwaway home and runtime folder, then
// judges it from outside by its log text, its files and its exit code. The fixture makes the
// folders and an instance name, StartQel spawns the program with them, and WaitForLog must succeed
// before a test looks at files or sends a signal. WaitExit also reaps the child, so a test that
// has stopped the program sets pid_ back to -1.
extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Env {
  std::string home, runtime, instance;
};

// The four variables the test sets are first dropped from the inherited environment, so none
// appears twice. Returns -1 when the spawn fails.
pid_t StartQel(const Env& env, std::vector<std::string> args) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("QEL_HOME=", 0) == 0 || v.rfind("QEL_INSTANCE=", 0) == 0 ||
        v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    vars.push_back(v);
  }
  vars.push_back("QEL_HOME=" + env.home);
  vars.push_back("QEL_INSTANCE=" + env.instance);
  vars.push_back("XDG_RUNTIME_DIR=" + env.runtime);
  vars.push_back("QT_QPA_PLATFORM=offscreen");
  // The pointers refer into the strings of vars, so vars must be complete by here: a later
  // push_back could move the strings and leave envp dangling. The same holds for args and argv
  // below.
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), QEL_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, QEL_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process to end; -1 when it is still running after the time.
int WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    // A normal exit gives its own code, an end by signal gives 128 plus the signal number: SIGKILL
    // (9) becomes 137.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

std::string SystemLogText(const std::string& home) {
  std::string all;
  // The program may not have made its log folder yet while WaitForLog polls; that counts as empty
  // text.
  if (!fs::exists(home + "/log_files")) return all;
  for (const auto& e : fs::directory_iterator(home + "/log_files"))
    if (e.path().filename().string().rfind("qel", 0) == 0) all += ReadOsFile(e.path().string());
  return all;
}

bool WaitForLog(const std::string& home, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (SystemLogText(home).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

fs::file_time_type NewestWrite(const std::string& folder) {
  fs::file_time_type newest{};
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) newest = std::max(newest, e.last_write_time());
  return newest;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeTemp("qelhome");
    env_.home = home_;
    env_.runtime = MakeTemp("qelrun");
    // The process id keeps parallel test programs apart, the counter keeps the tests within one
    // apart.
    env_.instance = "qel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
  }
  void TearDown() override {
    if (pid_ > 0 && WaitExit(pid_, 0) < 0) {
      // The child must be gone before its folders are removed, or it could still write into them.
      kill(pid_, SIGKILL);
      WaitExit(pid_, 10);
    }
    fs::remove_all(home_);
    fs::remove_all(env_.runtime);
  }
  static std::string MakeTemp(const char* stem) {
    std::string t = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, hence the writable copy in t.
    return mkdtemp(t.data());
  }
  // Static because googletest builds a new fixture object for each test; a plain member would
  // restart at 0.
  static inline int counter_ = 0;
  std::string home_;
  Env env_;
  pid_t pid_ = -1;
};

}  // namespace

TEST_F(ProgramTest, StartsSeedsLogsArgumentsAndStopsOnSigterm) {
  pid_ = StartQel(env_, {"x", "y.QEL"});
  ASSERT_GT(pid_, 0);
  // The arguments are expected joined without a separator: "x" and "y.QEL" appear as "xy.QEL".
  ASSERT_TRUE(WaitForLog(home_, "Started QEL_1.168xy.QEL", 90)) << SystemLogText(home_);
  EXPECT_TRUE(fs::exists(home_ + "/server/index.html"));
  EXPECT_TRUE(fs::exists(home_ + "/media/sounds/ding.wav"));
  EXPECT_TRUE(fs::exists(home_ + "/configs/examples/example.qel"));
  const std::string temp = env_.runtime + "/qeltmp";
  EXPECT_TRUE(fs::is_directory(temp + "/qelserver"));
  // Exactly owner read, write and execute (0700); a bit for group or others fails the comparison.
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  // Exit code 0 shows that the program handled the signal; death by SIGTERM (15) would give 143.
  EXPECT_EQ(WaitExit(pid_, 60), 0);
  pid_ = -1;
  const std::string log = SystemLogText(home_);
  EXPECT_NE(log.find("QEL_1.168 shutdown"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(temp));
}

// Both copies get the same env_, so they share the home, the runtime folder and the instance name.
TEST_F(ProgramTest, SecondInstanceIsRefusedAndTouchesNothing) {
  pid_ = StartQel(env_, {});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_, "Started QEL_1.168", 90));
  // Leaves the first copy time to finish writing after its start line, so that its own output does
  // not differ from the snapshot taken next.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string before = SystemLogText(home_);
  const auto written = NewestWrite(home_);

  // The refusal box closes itself after 20 s; the second copy then ends.
  const pid_t second = StartQel(env_, {"other.qel"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 60), 0);
  EXPECT_EQ(SystemLogText(home_), before);
  EXPECT_EQ(NewestWrite(home_), written);
  EXPECT_EQ(WaitExit(pid_, 0), -1) << "the first copy must still run";

  // SIGINT must also lead to an orderly end with code 0, not to 130.
  kill(pid_, SIGINT);
  EXPECT_EQ(WaitExit(pid_, 60), 0);
  pid_ = -1;
}
