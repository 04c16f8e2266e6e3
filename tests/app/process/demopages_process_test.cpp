// The demonstration's pages shown by the real program. Page 5 holds a web page
// instrument, whose browser engine brings objects and events built without
// type information into every program-wide event filter.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/http_get.h"
#include "support/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(DemoPages, ThePageWithAWebPageInstrumentRunsAndStops) {
  const std::string home = MakeTempFolder("qeldemohome");
  const std::string runtime = MakeTempFolder("qeldemorun");
  fs::copy(std::string(QEL_TEST_SOURCE_DIR) + "/home", home,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  WriteOsFile(home + "/qel.ini", "[Init]\r\nTab=5\r\n");
  // A web port of its own, and a Modbus peer that refuses at once.
  const int port = FreePort();
  const std::string qel = home + "/configs/examples/example.qel";
  std::string text = ReadOsFile(qel);
  text = std::regex_replace(text, std::regex("ServerPort=\\d+"), "ServerPort=" + std::to_string(port));
  text = std::regex_replace(text, std::regex("TCP_IP=127\\.0\\.0\\.1:5020"),
                            "TCP_IP=127.0.0.1:" + std::to_string(FreePort()));
  WriteOsFile(qel, text);

  const pid_t pid = Spawn(QEL_BINARY, {"configs/examples/example.qel"},
                          {"QEL_HOME=" + home, "QEL_INSTANCE=qel-demo-test-" + std::to_string(getpid()),
                           "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1"},
                          {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"});
  ASSERT_GT(pid, 0);
  Reply screen;
  for (int i = 0; i < 600 && screen.status != 200; ++i) {
    screen = HttpGet(port, "/screen.jpg");
    if (screen.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(screen.status, 200) << "the program never showed its screen";
  // Long enough for the browser engine to start and load the page.
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(WaitExit(pid, 0), -1) << "the program ended while showing page 5";
    EXPECT_EQ(HttpGet(port, "/screen.jpg").status, 200);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid, 60), 0);
  KillIfRunning(pid);
  fs::remove_all(home);
  fs::remove_all(runtime);
}

}  // namespace
