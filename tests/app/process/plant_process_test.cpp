// The real program as a process running a small plant: a Fieldhub node (the
// emulator) and a Modbus TCP node (a pymodbus slave), two local events that
// drive their outputs, and the web server. Everything is checked from the
// outside: what the peers received, what the web server shows, and how the
// program stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/jpeg.h"
#include "base/files/fileutil.h"
#include "support/http_get.h"
#include "support/modbus_control.h"
#include "support/process.h"
#include "support/python_peer.h"
#include "support/qel_sections.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Calls done() every 100 ms until it holds or the time is up.
bool WaitUntil(int seconds, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool PythonHas(const char* module) {
  const pid_t pid = Spawn("/usr/bin/python3", {"-c", std::string("import ") + module}, {}, {});
  return pid > 0 && WaitExit(pid, 60) == 0;
}

// Known values of the peers: Fieldhub analogue input i = 100 * i, Modbus
// input register i = 1500 + i, coil i = (i % 3 == 0).
constexpr int kLevelPort = 5;  // input register 1505, above the level 1500
constexpr int kPumpCoil = 4;   // starts off
constexpr int kValvePort = 2;  // Fieldhub digital output 3, starts off
constexpr int kWindowWidth = 1024, kWindowHeight = 768;
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;  // the picture is the whole screen

std::string PlantFile(int fieldhub, int modbus, int web) {
  std::string t;
  auto add = [&t](const std::string& line) { t += line + "\r\n"; };
  auto value = [&t](int n, const std::string& caption, int node, int port, int full, int y) {
    t += InstrumentSection({.n = n,
                            .type = "ValueInd",
                            .page = 9,
                            .left = 40,
                            .top = y,
                            .width = 120,
                            .height = 30,
                            .caption = caption,
                            .full = full,
                            .node = node,
                            .port = port});
  };
  add("[QEL]");
  add("Revision=1.168");
  add("width=" + std::to_string(kWindowWidth));
  add("height=" + std::to_string(kWindowHeight));
  // A fresh program folder starts on page 9.
  add("[Page9]");
  add("PageName=Plant");
  add("Colour=#E0E0E0");
  add("BackGround=none");
  add("[Server]");
  add("ServerPort=" + std::to_string(web));
  add("ServerActive=1");
  add("ServerQuality=90");
  add("[Boxes]");
  add("max_box=1");
  add("[Box0]");
  add("Protocol=0");
  add("name=Pump house hub");
  add("poll=1");
  add("IP=127.0.0.1:" + std::to_string(fieldhub));
  add("Num_Inputs=16");
  add("Num_Outputs=16");
  add("[Box1]");
  add("Protocol=2");
  add("COM=0");
  add("name=Tank slave");
  add("poll=0.5");
  add("Addr=#1");
  add("TCP_IP=127.0.0.1:" + std::to_string(modbus));
  // The instruments on the page shown keep input registers 2 and 7 polled.
  value(0, "Tank 2", 1, 2, 65535, 40);
  value(1, "Tank 7", 1, 7, 65535, 90);
  value(2, "Hub flow", 0, 1, 4095, 140);
  t += LevelEventSection(0, "High level", 1, kLevelPort, 1500, 65535, 1, kPumpCoil);
  t += LevelEventSection(1, "Hub valve", 0, 3, 250, 4095, 0, kValvePort);
  return t;
}

// One line of the node data page: the page's base and its 120 places, those
// with a value in hex.
std::string DataSetLine(int type, int k, const std::vector<std::pair<int, int>>& values) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "DataSet%d.%d=0", type, k);
  std::string t = buf;
  for (int i = 0; i < 120; ++i) {
    t += ',';
    for (const auto& [index, v] : values)
      if (index == i) {
        std::snprintf(buf, sizeof buf, "%X", v);
        t += buf;
      }
  }
  return t;
}

struct Rgb {
  int r, g, b;
};

// The colour class of one LED: 'G' receive, 'B' transmit, 'R' fault, 'I'
// idle grey, 'K' black (unused), '?' anything else.
char LedClass(const Rgb& c) {
  const int hi = 150, lo = 100;
  if (c.g > hi && c.r < lo && c.b < lo) return 'G';
  if (c.b > hi && c.r < lo && c.g < lo) return 'B';
  if (c.r > hi && c.g < lo && c.b < lo) return 'R';
  const int mean = (c.r + c.g + c.b) / 3;
  if (mean < 50) return 'K';
  if (std::abs(c.r - c.g) < 30 && std::abs(c.g - c.b) < 30 && mean > 90 && mean < 170) return 'I';
  return '?';
}

// The LED bar in a picture of the main window: 50 node LEDs 4 pixels wide
// every 5 pixels, from 30 pixels right of the bar's left edge. With the two
// nodes in use, LEDs 2..49 are black with light gaps between them.
struct LedBarSpot {
  int left = -1, y = -1;
};

class Picture {
 public:
  bool Decode(const std::string& jpg) {
    return DecodeJpeg(std::vector<uint8_t>(jpg.begin(), jpg.end()), rgb_, w_, h_) && w_ > 0 && h_ > 0;
  }
  int width() const { return w_; }
  int height() const { return h_; }
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return {-1, -1, -1};
    const size_t i = (size_t(y) * w_ + x) * 3;
    return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
  }
  int Grey(int x, int y) const {
    const Rgb c = At(x, y);
    return (c.r + c.g + c.b) / 3;
  }
  bool UnusedLedsAt(int left, int y) const {
    for (int i = 2; i < 50; ++i) {
      const int x = left + 30 + 5 * i;
      if (Grey(x + 1, y) > 60 || Grey(x + 2, y) > 60 || Grey(x + 4, y) < 180) return false;
    }
    return true;
  }
  LedBarSpot FindLedBar() const {
    LedBarSpot spot;
    for (int left = 0; left + 300 < w_ && spot.left < 0; ++left) {
      std::vector<int> rows;
      for (int y = 0; y < std::min(h_, 100); ++y)
        if (UnusedLedsAt(left, y)) rows.push_back(y);
      if (!rows.empty()) {
        spot.left = left;
        spot.y = rows[rows.size() / 2];
      }
    }
    return spot;
  }
  // The class of node LED n at the spot: the mean of its two middle columns.
  char Led(const LedBarSpot& spot, int n) const {
    const int x = spot.left + 30 + 5 * n;
    const Rgb a = At(x + 1, spot.y), b = At(x + 2, spot.y);
    return LedClass({(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2});
  }

 private:
  std::vector<uint8_t> rgb_;
  int w_ = 0, h_ = 0;
};

class PlantProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PythonHas("pymodbus")) GTEST_SKIP() << "python3-pymodbus is not installed";
    ASSERT_TRUE(hub_.ok()) << "the Fieldhub emulator did not start";
    modbus_ = std::make_unique<ModbusSlave>();
    ASSERT_GT(modbus_->port(), 0) << modbus_->output();
    home_ = MakeTempFolder("qelplanthome");
    runtime_ = MakeTempFolder("qelplantrun");
    web_ = FreePort();
    // Beside the program folder, which must start empty to be seeded. Its
    // name holds "-A", which is no start option.
    qel_ = runtime_ + "/plant-A.qel";
    WriteOsFile(qel_, PlantFile(hub_.port(), modbus_->port(), web_));
    // The offscreen screen is 800 pixels wide by default; the tool bar then
    // folds the LED bar away. This one holds the whole window.
    const std::string screen = runtime_ + "/screen.json";
    WriteOsFile(screen, "{\"screens\":[{\"name\":\"plant\",\"x\":0,\"y\":0,\"width\":" + std::to_string(kScreenWidth) +
                            ",\"height\":" + std::to_string(kScreenHeight) + ",\"logicalDpi\":96}]}");
    static int counter = 0;
    pid_ = Spawn(QEL_BINARY, {qel_},
                 {"QEL_HOME=" + home_,
                  "QEL_INSTANCE=qel-plant-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++),
                  "XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=offscreen:configfile=" + screen},
                 {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"});
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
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
  bool LogHas(const std::string& text) const { return SystemLog().find(text) != std::string::npos; }

  // SIGTERM: an orderly stop with exit code 0, and a system log free of
  // node faults for the whole run.
  void StopCleanly() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid_, 60), 0);
    pid_ = -1;
    const std::string log = SystemLog();
    EXPECT_NE(log.find("QEL_1.168 shutdown"), std::string::npos) << log;
    EXPECT_NE(log.find("Closed QEL File: " + ToBackslashes(qel_)), std::string::npos) << log;
    for (const char* fault :
         {"Retransmission", "Retries Exceeded", "reply timeout", "Modbus TCP", "Illegal", "sequencing", "Unsolicted",
          "Duff token", "Node: ", "Node : ", "Failed", "aborted", "out of range", "File not found", "rror", "ERROR"})
      EXPECT_EQ(log.find(fault), std::string::npos) << fault << " in\n" << log;
  }

  PythonPeer hub_{PeerScript("fieldhub_emulator.py")};
  std::unique_ptr<ModbusSlave> modbus_;
  std::string home_, runtime_, qel_;
  int web_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

TEST_F(PlantProgramTest, PeersGetTheLogOnPollsAndTheEventsOutputs) {
  // The Fieldhub: the log-on probe first, then the clock, polls and the
  // valve output the "Hub valve" event sends once the hub's input 3 (300)
  // is above 250.
  std::vector<PeerRequest> requests;
  size_t polls = 0;
  std::vector<std::string> outputs;
  const bool seen = WaitUntil(40, [&] {
    requests = hub_.Requests();
    polls = 0;
    outputs.clear();
    for (const PeerRequest& r : requests) {
      if (r.frame.size() == 6 && r.frame.compare(2, 4, "G000") == 0) ++polls;
      if (r.frame.size() > 2 && r.frame[2] == 'b') outputs.push_back(r.frame);
    }
    return polls >= 3 && !outputs.empty();
  });
  ASSERT_TRUE(seen) << polls << " polls, " << outputs.size() << " outputs\n" << hub_.Log() << SystemLog();
  EXPECT_EQ(requests[0].frame, "00P0012");
  for (const PeerRequest& r : requests) {
    EXPECT_EQ(r.requestLine, "POST //p HTTP/1.1") << r.frame;
    EXPECT_EQ(r.agent, "QEL_1.168") << r.frame;
    // Each frame carries a two-digit sequence number.
    EXPECT_TRUE(r.frame.size() > 2 && isdigit(static_cast<unsigned char>(r.frame[0])) &&
                isdigit(static_cast<unsigned char>(r.frame[1])))
        << r.frame;
  }
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].frame.substr(0, 6), "01c013") << "the clock follows the log-on";
  // Digital output 3 (1-based on the wire) set to 1; a repeat would be the
  // same request again.
  for (const std::string& f : outputs) EXPECT_EQ(f.substr(2), "b006000031");
  EXPECT_TRUE(WaitUntil(20, [&] { return LogHas("Port 3 acknowledged command Digital Output"); })) << SystemLog();

  // The Modbus slave: input register 5 (1505) is above 1500, so the
  // "High level" event switches coil 4 on, and its neighbours stay as they were.
  EXPECT_TRUE(WaitUntil(40, [&] { return modbus_->Get("co", kPumpCoil) == 1; })) << modbus_->output() << SystemLog();
  EXPECT_EQ(modbus_->Get("co", kPumpCoil - 1), 1);
  EXPECT_EQ(modbus_->Get("co", kPumpCoil + 1), 0);
  // The level drops below 1500: the event goes off and clears the coil.
  ASSERT_TRUE(modbus_->Set("ir", kLevelPort, 1400)) << modbus_->output();
  EXPECT_TRUE(WaitUntil(40, [&] { return modbus_->Get("co", kPumpCoil) == 0; })) << modbus_->output() << SystemLog();
  const std::string log = SystemLog();
  for (const char* line :
       {"Event (0) \"High level\" On", "Event (0) \"High level\" Off",
        "Event (0) \"High level\" Control output (node  1 port  4 type Coil) to 1", "Event (1) \"Hub valve\" On"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " missing from\n" << log;
  StopCleanly();
}

TEST_F(PlantProgramTest, WebServerShowsBothNodesLiveAndTheScreen) {
  // The node data page: the emulator's analogue inputs (100 * i) on node 0
  // and the input registers the instruments and the event read (1500 + i,
  // 2 to 7) on node 1.
  std::vector<std::pair<int, int>> hubInputs, registers;
  for (int i = 0; i < 16; ++i) hubInputs.push_back({i, 100 * i});
  for (int i = 2; i <= 7; ++i) registers.push_back({i, 1500 + i});
  const std::string hubHead =
      "[Node0]\r\nProtocol=0\r\nCOM_Port=1\r\nNodeName=Pump house hub\r\n" + DataSetLine(0, 0, hubInputs) + "\r\n";
  const std::string slaveHead =
      "[Node1]\r\nProtocol=2\r\nCOM_Port=0\r\nNodeName=Tank slave\r\n" + DataSetLine(0, 0, registers) + "\r\n";
  Reply page;
  const bool shown = WaitUntil(60, [&] {
    page = HttpGet(web_, "/nodedata");
    return page.status == 200 && page.body.find(hubHead) != std::string::npos &&
           page.body.find(slaveHead) != std::string::npos;
  });
  ASSERT_TRUE(shown) << page.status << "\n" << page.body << SystemLog();
  EXPECT_EQ(page.body.rfind("<pre>=\r\nConfig=" + ToBackslashes(qel_) + "\r\n", 0), 0u) << page.body;

  // The page has no node status; the LED bar in the live screen picture
  // does. Both nodes answer, so neither LED ever shows a fault, and each is
  // seen green (a reply received) in some picture. Every picture is checked
  // as a browser gets it.
  const size_t largest = size_t(kScreenWidth) * kScreenHeight * 3 / 4;
  bool green[2] = {false, false};
  std::string leds, faults;
  for (int i = 0; i < 200 && (i < 30 || !(green[0] && green[1])); ++i) {
    const Reply jpg = HttpGet(web_, "/screen.jpg");
    const std::string at = " in picture " + std::to_string(i) + "\n";
    if (jpg.status != 200) {
      faults += "status " + std::to_string(jpg.status) + at;
      continue;
    }
    const std::string& b = jpg.body;
    const std::string type = jpg.Header("Content-Type");
    if (type != "image/jpeg") faults += "type " + type + at;
    if (b.size() < 8000 || b.size() > largest) faults += "size " + std::to_string(b.size()) + at;
    if (b.size() < 4 || b.compare(0, 2, "\xFF\xD8") != 0 || b.compare(b.size() - 2, 2, "\xFF\xD9") != 0)
      faults += "no whole JPEG" + at;
    Picture p;
    if (!p.Decode(b) || p.width() != kScreenWidth || p.height() != kScreenHeight) {
      faults += "picture " + std::to_string(p.width()) + "x" + std::to_string(p.height()) + at;
      continue;
    }
    const LedBarSpot spot = p.FindLedBar();
    if (spot.left < 0) {
      faults += "no LED bar" + at;
      continue;
    }
    // The first pictures may have been made before the nodes answered.
    if (i < 2) continue;
    for (int n = 0; n < 2; ++n) {
      const char c = p.Led(spot, n);
      leds += c;
      if (c != 'G' && c != 'B' && c != 'I') faults += "node " + std::to_string(n) + " LED " + c + at;
      if (c == 'G') green[n] = true;
    }
    leds += ' ';
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(faults, "") << "LEDs (node 0, node 1): " << leds;
  EXPECT_TRUE(green[0] && green[1]) << "LEDs (node 0, node 1): " << leds;
  StopCleanly();
}
