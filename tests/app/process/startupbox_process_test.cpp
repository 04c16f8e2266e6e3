// The real program started on a damaged QEL file: the box that tells of it
// is on the web server's screen picture while it waits, and a remote click
// answers it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/jpeg.h"
#include "support/http_get.h"
#include "support/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
};

struct Rect {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
};

class StartUpBoxProcessTest : public ::testing::Test {
 protected:
  struct Run {
    std::string home;
    int port = 0;
    pid_t pid = -1;
  };
  void TearDown() override {
    for (Run& r : runs_) {
      KillIfRunning(r.pid);
      fs::remove_all(r.home);
    }
    for (const std::string& f : extra_) fs::remove_all(f);
    fs::remove_all(runtime_);
  }
  // The program on a QEL file of its own holding text, web server on.
  Run& Start(const std::string& name, const std::string& tail) {
    if (runtime_.empty()) runtime_ = MakeTempFolder("qelboxrun");
    Run r;
    r.home = MakeTempFolder("qelboxhome");
    r.port = FreePort();
    const std::string qel = r.home + "-" + name;
    fs::create_directories(qel);
    WriteOsFile(qel + "/plant.qel", "[QEL]\r\nRevision=1.168\r\n[Server]\r\nServerPort=" + std::to_string(r.port) +
                                        "\r\nServerActive=1\r\nServerQuality=95\r\n" + tail);
    static int counter = 0;
    const std::string runtime = runtime_ + "/" + name;
    fs::create_directories(runtime);
    r.pid = Spawn(QEL_BINARY, {qel + "/plant.qel"},
                  {"QEL_HOME=" + r.home,
                   "QEL_INSTANCE=qel-box-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++),
                   "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"},
                  {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "QEL_MBOX_SECONDS"});
    runs_.push_back(r);
    extra_.push_back(qel);
    return runs_.back();
  }
  static bool Fetch(int port, Picture& p) {
    const Reply jpg = HttpGet(port, "/screen.jpg");
    return jpg.status == 200 && DecodeJpeg(std::vector<uint8_t>(jpg.body.begin(), jpg.body.end()), p.rgb, p.w, p.h) &&
           p.w > 200;
  }
  // The first picture, waiting (generously) for the server to answer.
  static bool FirstPicture(int port, Picture& p) {
    for (int i = 0; i < 1800; ++i) {
      if (Fetch(port, p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // How many pixels of the rectangle differ clearly between the pictures.
  static int Differences(const Picture& a, const Picture& b, const Rect& r) {
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (int y = std::max(r.top, 0); y <= std::min(r.bottom, a.h - 1); ++y)
      for (int x = std::max(r.left, 0); x <= std::min(r.right, a.w - 1); ++x) {
        const size_t i = (size_t(y) * a.w + x) * 3;
        const int d = std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                      std::abs(a.rgb[i + 2] - b.rgb[i + 2]);
        if (d >= 120) ++n;
      }
    return n;
  }
  std::string runtime_;
  std::vector<Run> runs_;
  std::vector<std::string> extra_;
};

}  // namespace

TEST_F(StartUpBoxProcessTest, TheDamagedFileBoxIsOnTheScreenPictureAndAnsweredByARemoteClick) {
  // The same plant whole, and cut inside its last line: only the second
  // raises the box, which waits its full time unless answered.
  Run whole = Start("whole", "[Page1]\r\nPageName=A\r\n");
  Run cut = Start("cut", "[Page1]\r\nPageName=A");
  ASSERT_GT(whole.pid, 0);
  ASSERT_GT(cut.pid, 0);
  Picture reference, boxed;
  ASSERT_TRUE(FirstPicture(whole.port, reference)) << "the program never answered on port " << whole.port;
  ASSERT_TRUE(FirstPicture(cut.port, boxed)) << "the program never answered on port " << cut.port;
  // Both answer: the box must be on the damaged one's picture. A new box
  // stands at the screen's top left; its lowest row that differs from the
  // whole file's picture is its bottom edge (the page below is the same).
  int bottom = -1;
  for (int y = 0; y < 700; ++y)
    if (Differences(reference, boxed, Rect{30, y, 380, y}) >= 40) bottom = y;
  ASSERT_GT(bottom, 100) << "no box on the screen picture of the damaged file's start";
  // The box grows wider with its text (its OK button keeps the middle of the
  // pair of buttons): its columns that differ give its edges.
  int left = -1, right = -1;
  for (int x = 0; x < boxed.w; ++x)
    if (Differences(reference, boxed, Rect{x, 30, x, bottom - 10}) >= 10) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GT(right - left, 300) << "no box on the screen picture of the damaged file's start";
  const Rect box{0, 0, right, bottom};
  const int boxPixels = Differences(reference, boxed, box);
  const int okLeft = left + 76 + std::max(0, (right - left + 1 - 402) / 2);

  // Clicks over the box's OK button, low on its lower left, until one
  // answers it; clicks elsewhere reach nothing while it is modal.
  bool gone = false;
  for (int y = bottom - 6; !gone && y > bottom - 60; y -= 6)
    for (int x : {okLeft + 12, okLeft + 37, okLeft + 62}) {
      if (gone) break;
      const Reply r = HttpGet(cut.port, "/mouse.jpg?M=L,X=" + std::to_string(x + 9) + ",Y=" + std::to_string(y + 9));
      ASSERT_TRUE(r.ok);
      // A fresh picture after the click: the box's pixels are the window's
      // again once it is answered.
      for (int i = 0; i < 3 && !gone; ++i) {
        Picture now;
        for (int t = 0; t < 50 && !Fetch(cut.port, now); ++t)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gone = Differences(reference, now, box) < boxPixels / 3;
      }
    }
  EXPECT_TRUE(gone) << "no remote click answered the box found at columns " << left << "-" << right << ", bottom "
                    << bottom << " (OK taken at " << okLeft << ")";
}
