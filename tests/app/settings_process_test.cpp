// The real program with a qel.ini that does not read whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/http_get.h"
#include "support/process.h"
#include "support/test_support.h"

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
  EXPECT_NE(log.find("Settings: qel.ini lines 6, 7, 8, 9 could not be read; kept whole as qel_damaged_"),
            std::string::npos);
  Stop();

  // Neither the start nor the shut-down wrote over the file or its backup;
  // the copy kept beside it holds it byte for byte.
  EXPECT_EQ(ReadOsFile(home_ + "/qel.ini"), ini);
  EXPECT_EQ(ReadOsFile(home_ + "/qel.ini~"), "older");
  const std::vector<std::string> kept = KeptCopies(home_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadOsFile(kept[0]), ini);
  EXPECT_NE(ProgramLogText(home_).find("kept whole as " + fs::path(kept[0]).filename().string()),
            std::string::npos);
}
