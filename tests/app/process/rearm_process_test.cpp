// A re-arm band through the whole program: a QEL file with a Modbus TCP
// node (a pymodbus slave on loopback), an instrument and an event's cause on
// the same input register, the event's output on a coil. The run loop polls
// and evaluates; the test changes the register and watches the coil and the
// system log. The same again while another instrument of the node is in
// alarm and its Output effect writes a holding register every tick.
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
constexpr int kAlarmLevel = 9;    // input register of the instrument in alarm
constexpr int kAlarmOutput = 20;  // holding register its alarm writes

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
// With `alarm`, a second value instrument, on kAlarmLevel, whose middle
// sector is its alarm sector and whose alarm sets kAlarmOutput to 77.
std::string LevelFile(int modbus, const std::string& rearm, bool alarm) {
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
  if (alarm) {
    add("[Ins1]");
    add("type=ValueInd");
    add("vscreen=9");
    add("left=40");
    add("top=100");
    add("width=120");
    add("height=30");
    add("caption=Pressure");
    add("EffectType=1");
    add("box=0");
    add("port=" + std::to_string(kAlarmOutput));
    add("ptype=1");
    add("on_value=77");
    add("vtype=set");
    add("off_value=0");
    add("off_enabled=0");
    add("raw_max=1000");
    add("raw_min=0");
    add("scale_max=100");
    add("scale_min=0");
    add("SecM=333");
    add("SecH=666");
    add("AlarmSec=1");
    add("AlarmSec2=-1");
    add("box=0");
    add("port=" + std::to_string(kAlarmLevel));
    add("ptype=0");
  }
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

class LevelProgramTest : public ::testing::Test {
 protected:
  // The slave's level at the start, then the program on the file.
  void Start(int level, const std::string& rearm, bool alarm) {
    ASSERT_GT(modbus_.port(), 0) << modbus_.output();
    ASSERT_TRUE(modbus_.Set("ir", kLevel, level));
    ASSERT_TRUE(modbus_.Set("ir", kAlarmLevel, 500));
    ASSERT_TRUE(modbus_.Set("co", kCoil, 0));
    home_ = MakeTempFolder("qelrearmhome");
    runtime_ = MakeTempFolder("qelrearmrun");
    qel_ = runtime_ + "/level.qel";
    WriteOsFile(qel_, LevelFile(modbus_.port(), rearm, alarm));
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

class RearmProgramTest : public LevelProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { Start(500, GetParam(), false); }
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

INSTANTIATE_TEST_SUITE_P(Bands, RearmProgramTest, ::testing::Values("", "c0_Rupper=65\r\nc0_Rlower=35\r\n"));

class AlarmWriteProgramTest : public LevelProgramTest {
 protected:
  void SetUp() override { Start(300, "", true); }
};

// The alarm fires on every tick and writes the same value each time; the
// node's reads go on all the same (at least one for every two of its writes,
// which come once a poll period), so the event still sees the level change:
// 50 on, 60.1 off, 50 and 70 nothing, 50 on again.
TEST_F(AlarmWriteProgramTest, TheNodeKeepsReadingWhileAnAlarmWritesEveryTick) {
  // Alarms fire from the 101st tick on.
  ASSERT_TRUE(WaitUntil(60, [&] { return modbus_.Writes("hr", kAlarmOutput) >= 3; })) << SystemLog();
  const int reads = modbus_.Reads("ir", kLevel), writes = modbus_.Writes("hr", kAlarmOutput);
  ASSERT_TRUE(WaitUntil(30, [&] { return modbus_.Writes("hr", kAlarmOutput) >= writes + 6; }));
  EXPECT_GE(modbus_.Reads("ir", kLevel) - reads, 3) << SystemLog();

  const auto level = [&](int raw, int coil) {
    ASSERT_TRUE(modbus_.Set("ir", kLevel, raw));
    ASSERT_TRUE(WaitUntil(20, [&] { return modbus_.Get("co", kCoil) == coil; })) << raw << "\n" << SystemLog();
  };
  level(500, 1);
  if (HasFatalFailure()) return;
  level(601, 0);
  if (HasFatalFailure()) return;
  for (int raw : {500, 700}) {
    ASSERT_TRUE(modbus_.Set("ir", kLevel, raw));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(modbus_.Get("co", kCoil), 0) << raw << "\n" << SystemLog();
  }
  level(500, 1);

  const int written = modbus_.Writes("hr", kAlarmOutput) - writes;
  const int read = modbus_.Reads("ir", kLevel) - reads;
  EXPECT_GE(written, 10);
  EXPECT_GE(2 * read, written) << read << " reads, " << written << " writes";
  EXPECT_EQ(modbus_.Get("hr", kAlarmOutput), 77);
  const std::string log = SystemLog();
  EXPECT_EQ(Count(log, "Event (0) \"Level\" On"), 2u) << log;
  EXPECT_EQ(Count(log, "Event (0) \"Level\" Off"), 2u) << log;  // the first at the start
  EXPECT_GT(Count(log, "Alarm on Page 9 Instrument Pressure"), 10u);
}

}  // namespace
