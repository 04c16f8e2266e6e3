// The real program started as a process: start-up, single instance, SIGTERM.
#include "support/process.h"
#include "support/test_support.h"
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Env {
  std::string home, runtime, instance;
  std::string boxSeconds;  // QEL_MBOX_SECONDS when not empty
  std::string defaults;    // QEL_DEFAULTS when not empty
};

pid_t StartQel(const Env& env, std::vector<std::string> args) {
  std::vector<std::string> set = {"QEL_HOME=" + env.home, "QEL_INSTANCE=" + env.instance,
                                  "XDG_RUNTIME_DIR=" + env.runtime, "QT_QPA_PLATFORM=offscreen"};
  if (!env.boxSeconds.empty()) set.push_back("QEL_MBOX_SECONDS=" + env.boxSeconds);
  if (!env.defaults.empty()) set.push_back("QEL_DEFAULTS=" + env.defaults);
  return Spawn(QEL_BINARY, std::move(args), set,
               {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "QEL_MBOX_SECONDS", "QEL_DEFAULTS"});
}

// The shipped home in a folder of its own, its example's web port and Modbus
// peer on free ports: other copies of the suite run the example at once.
std::string ShippedHomeWithFreePorts(const std::string& folder) {
  fs::copy(std::string(QEL_TEST_SOURCE_DIR) + "/home", folder,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string qel = folder + "/configs/examples/example.qel";
  std::string text = ReadOsFile(qel);
  text = std::regex_replace(text, std::regex("ServerPort=\\d+"), "ServerPort=" + std::to_string(FreePort()));
  text = std::regex_replace(text, std::regex("TCP_IP=127\\.0\\.0\\.1:5020"),
                            "TCP_IP=127.0.0.1:" + std::to_string(FreePort()));
  WriteOsFile(qel, text);
  return folder;
}

std::string SystemLogText(const std::string& home) {
  std::string all;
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

// Newest write below the folder, leaving out what the running copy itself
// keeps writing: its logs and the scripts' persistent variables.
fs::file_time_type NewestWrite(const std::string& folder) {
  fs::file_time_type newest{};
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "log_files" || name == "nvs" || name == "NVS")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) newest = std::max(newest, it->last_write_time());
  }
  return newest;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeTempFolder("qelhome");
    env_.home = home_;
    env_.runtime = MakeTempFolder("qelrun");
    env_.instance = "qel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++);
  }
  void TearDown() override {
    KillIfRunning(pid_);
    fs::remove_all(home_);
    fs::remove_all(env_.runtime);
    if (!env_.defaults.empty()) fs::remove_all(env_.defaults);
  }
  static inline int counter_ = 0;
  std::string home_;
  Env env_;
  pid_t pid_ = -1;
};

}  // namespace

TEST_F(ProgramTest, StartsSeedsLogsArgumentsAndStopsOnSigterm) {
  pid_ = StartQel(env_, {"x", "y.QEL"});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_, "Started QEL_1.168xy.QEL", 90)) << SystemLogText(home_);
  EXPECT_TRUE(fs::exists(home_ + "/server/index.html"));
  EXPECT_TRUE(fs::exists(home_ + "/media/sounds/ding.wav"));
  EXPECT_TRUE(fs::exists(home_ + "/configs/examples/example.qel"));
  const std::string temp = env_.runtime + "/qeltmp";
  EXPECT_TRUE(fs::is_directory(temp + "/qelserver"));
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid_, 60), 0);
  pid_ = -1;
  const std::string log = SystemLogText(home_);
  EXPECT_NE(log.find("QEL_1.168 shutdown"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ProgramTest, SecondInstanceIsRefusedAndTouchesNothing) {
  env_.defaults = ShippedHomeWithFreePorts(MakeTempFolder("qeldefaults"));
  pid_ = StartQel(env_, {});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_, "Started QEL_1.168", 90));
  // The running copy goes on logging (loading, node retries); the refused
  // copy must add nothing of its own.
  ASSERT_TRUE(WaitForLog(home_, "Completed", 90));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int started = CountOf(SystemLogText(home_), "Started QEL_1.168");
  const auto written = NewestWrite(home_);

  // The refusal box closes itself, here after 1 s; the second copy then ends.
  Env quick = env_;
  quick.boxSeconds = "1";
  const auto asked = std::chrono::steady_clock::now();
  const pid_t second = StartQel(quick, {"other.qel"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 60), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15)) << "the box waited its 20 s";
  const std::string after = SystemLogText(home_);
  EXPECT_EQ(CountOf(after, "Started QEL_1.168"), started);
  EXPECT_EQ(after.find("other.qel"), std::string::npos);
  EXPECT_EQ(NewestWrite(home_), written);
  EXPECT_EQ(WaitExit(pid_, 0), -1) << "the first copy must still run";

  kill(pid_, SIGINT);
  EXPECT_EQ(WaitExit(pid_, 60), 0);
  pid_ = -1;
}

// The start-up script of the QEL file that qel.ini names, in the running
// program: what it reports reaches the system log, and the program goes on.
class StartUpScriptTest : public ProgramTest {
 protected:
  void WriteConfig(const std::string& script, const std::string& text) {
    fs::create_directories(home_ + "/configs");
    fs::create_directories(home_ + "/scripts");
    WriteOsFile(home_ + "/qel.ini", "[Init]\r\nQELfile=configs\\plant.qel\r\n");
    WriteOsFile(home_ + "/configs/plant.qel",
                "[QEL]\r\nRevision=1.168\r\nStartUpScript=scripts\\" + script + "\r\n[Server]\r\nServerActive=0\r\n");
    WriteOsFile(home_ + "/scripts/" + script, text);
  }
  // SIGTERM ends the program in order.
  void Stop() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid_, 60), 0);
    pid_ = -1;
  }
};

TEST_F(StartUpScriptTest, ErrorFoundWhileLoadingIsLoggedAndWaitsForExit) {
  WriteConfig("start.qcs", "int x;\r\nif x > 3 { x = 1; }\r\n");
  pid_ = StartQel(env_, {});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_,
                         "Script scripts\\start.qcs ERROR: no opening LEFT_ROUND whilst pre-processing conditional "
                         "statement",
                         90))
      << SystemLogText(home_);
  EXPECT_EQ(SystemLogText(home_).find("Script scripts\\start.qcs exited"), std::string::npos);
  Stop();
  EXPECT_EQ(CountOf(SystemLogText(home_), "Script scripts\\start.qcs exited"), 1);
}

// A scaling script runs on the main thread, under the run loop.
TEST_F(StartUpScriptTest, DeepRecursionOnTheMainThreadAndARunawayOne) {
  WriteConfig("deep.qsa",
              "int f(int n) { if (n == 0) { return(0); } return(1 + f(n - 1)); }\r\n"
              "double h() { return(h()); }\r\n"
              "syslog(\"depth %d\", f(400));\r\n"
              "result = h();\r\n");
  pid_ = StartQel(env_, {});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_, "Script scripts\\deep.qsa ERROR", 90)) << SystemLogText(home_);
  const std::string log = SystemLogText(home_);
  EXPECT_NE(log.find("depth 400"), std::string::npos) << log;
  EXPECT_NE(log.find("Subroutine calls nested too deep"), std::string::npos) << log;
  EXPECT_EQ(WaitExit(pid_, 0), -1) << "the program must still run";
  Stop();
}

// sound() in the start-up script gives what happened: 0 when the program
// found no audio output device (and says so in its log), 1 when the sound
// started; 0 for a file that does not exist.
TEST_F(StartUpScriptTest, SoundSaysWhetherItPlayed) {
  WriteConfig("sound.qcs",
              "syslog(\"wave file: %d\", sound(\"media\\\\ding.wav\"));\r\n"
              "syslog(\"missing file: %d\", sound(\"media\\\\none.wav\"));\r\n");
  fs::create_directories(home_ + "/media");
  // A short silent wave file: 8 kHz, 8 bits, mono, 8 samples.
  std::string wav = "RIFF";
  const auto le32 = [&wav](uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto le16 = [&wav](uint16_t v) {
    wav += static_cast<char>(v & 0xFF);
    wav += static_cast<char>(v >> 8);
  };
  le32(36 + 8);
  wav += "WAVEfmt ";
  le32(16);
  le16(1);
  le16(1);
  le32(8000);
  le32(8000);
  le16(1);
  le16(8);
  wav += "data";
  le32(8);
  wav += std::string(8, '\x80');
  WriteOsFile(home_ + "/media/ding.wav", wav);
  pid_ = StartQel(env_, {});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(WaitForLog(home_, "missing file: ", 90)) << SystemLogText(home_);
  // Read once the program has ended, so a device found missing after the
  // script's answer would show too.
  Stop();
  const std::string log = SystemLogText(home_);
  const bool noDevice = log.find("No audio output device") != std::string::npos;
  EXPECT_NE(log.find(noDevice ? "wave file: 0" : "wave file: 1"), std::string::npos) << log;
  EXPECT_NE(log.find("missing file: 0"), std::string::npos) << log;
}
