// A re-arm band through the whole program: a QEL file with a Modbus TCP
// node (a pymodbus slave on loopback), an instrument and an event's cause on
// the same input register, the event's output on a coil. The run loop polls
// and evaluates; the test changes the register and watches the coil and the
// system log.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/modbus_control.h"
#include "support/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLevel = 7;  // input register
constexpr int kCoil = 4;

bool WaitUntil(int seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Band 40..60 of the scale 0..100 over the raw 0..1000, no re-arm band
// written (the loader gives 39.8..60.2); a value instrument on the same
// register on the page shown.
std::string LevelFile(int modbus, const std::string& rearm) {
  std::string t;
  auto add = [&t](const std::string& line) { t += line + "\r\n"; };
  add("[QEL]");
  add("Revision=1.168");
  add("[Page9]");
  add("PageName=Tank");
  add("[Boxes]");
  add("max_box=0");
  add("[Box0]");
  add("Protocol=2");
  add("COM=0");
  add("name=Tank slave");
  add("poll=0.5");
  add("Addr=#1");
  add("TCP_IP=127.0.0.1:" + std::to_string(modbus));
  add("[Ins0]");
  add("type=ValueInd");
  add("vscreen=9");
  add("left=40");
  add("top=40");
  add("width=120");
  add("height=30");
  add("caption=Level");
  add("raw_max=1000");
  add("raw_min=0");
  add("scale_max=100");
  add("scale_min=0");
  add("box=0");
  add("port=" + std::to_string(kLevel));
  add("ptype=0");
  add("[event0]");
  add("id=0");
  add("name=Level");
  add("enabled=1");
  add("log=1");
  add("c0_Logic=1");
  add("c0_name=level");
  add("c0_box=0");
  add("c0_port=" + std::to_string(kLevel));
  add("c0_ptype=0");
  add("c0_raw_max=1000");
  add("c0_raw_min=0");
  add("c0_scale_max=100");
  add("c0_scale_min=0");
  add("c0_Cupper=60");
  add("c0_Clower=40");
  t += rearm;
  add("e0_type=1");
  add("e0_box=0");
  add("e0_port=" + std::to_string(kCoil));
  add("e0_ptype=3");
  add("e0_on_value=1");
  add("e0_vtype=set");
  add("e0_off_value=0");
  add("e0_off_enabled=1");
  return t;
}

class RearmProgramTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_GT(modbus_.port(), 0) << modbus_.output();
    ASSERT_TRUE(modbus_.Set("ir", kLevel, 500));
    ASSERT_TRUE(modbus_.Set("co", kCoil, 0));
    home_ = MakeTempFolder("qelrearmhome");
    runtime_ = MakeTempFolder("qelrearmrun");
    qel_ = runtime_ + "/level.qel";
    WriteOsFile(qel_, LevelFile(modbus_.port(), GetParam()));
    pid_ = Spawn(QEL_BINARY, {qel_},
                 {"QEL_HOME=" + home_, "QEL_INSTANCE=qel-rearm-test-" + std::to_string(getpid()),
                  "XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=offscreen"},
                 {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"});
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_, 60);
    }
    KillIfRunning(pid_);
    if (!home_.empty()) fs::remove_all(home_);
    if (!runtime_.empty()) fs::remove_all(runtime_);
  }
  std::string SystemLog() const {
    std::string all;
    if (!fs::exists(home_ + "/log_files")) return all;
    for (const auto& e : fs::directory_iterator(home_ + "/log_files"))
      if (e.path().filename().string().rfind("qel", 0) == 0) all += ReadOsFile(e.path().string());
    return all;
  }

  ModbusSlave modbus_;
  std::string home_, runtime_, qel_;
  pid_t pid_ = -1;
};

TEST_P(RearmProgramTest, TheCauseFiresAgainAfterLeavingTheRearmBand) {
  // 50: on.
  ASSERT_TRUE(WaitUntil(60, [&] { return modbus_.Get("co", kCoil) == 1; })) << SystemLog();
  // 60.1: out of the band, inside the re-arm band: off.
  ASSERT_TRUE(modbus_.Set("ir", kLevel, 601));
  ASSERT_TRUE(WaitUntil(20, [&] { return modbus_.Get("co", kCoil) == 0; })) << SystemLog();
  // 50: still latched, nothing; 70: out of the re-arm band, nothing.
  for (int raw : {500, 700}) {
    ASSERT_TRUE(modbus_.Set("ir", kLevel, raw));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(modbus_.Get("co", kCoil), 0) << raw << "\n" << SystemLog();
  }
  // 50 again: on.
  ASSERT_TRUE(modbus_.Set("ir", kLevel, 500));
  EXPECT_TRUE(WaitUntil(20, [&] { return modbus_.Get("co", kCoil) == 1; })) << SystemLog();
  const std::string log = SystemLog();
  EXPECT_EQ(Count(log, "Event (0) \"Level\" On"), 2u) << log;
  EXPECT_EQ(Count(log, "Event (0) \"Level\" Off"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Bands, RearmProgramTest,
                         ::testing::Values("", "c0_Rupper=65\r\nc0_Rlower=35\r\n"));

}  // namespace
