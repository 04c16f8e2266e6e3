// The real program as a process with its web server on: the index page, the
// live screen picture, and a headless Chromium showing that picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/jpeg.h"
#include "support/http_get.h"
#include "support/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Enough of PNG for a browser's screenshot: 8-bit RGB or RGBA, not interlaced.
bool DecodePng(const std::string& file, std::vector<uint8_t>& rgb, int& width, int& height) {
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto be32 = [&](size_t p) {
    return (uint32_t(uint8_t(file[p])) << 24) | (uint32_t(uint8_t(file[p + 1])) << 16) |
           (uint32_t(uint8_t(file[p + 2])) << 8) | uint32_t(uint8_t(file[p + 3]));
  };
  std::string idat;
  int channels = 0;
  for (size_t p = 8; p + 8 <= file.size();) {
    const uint32_t len = be32(p);
    const std::string type = file.substr(p + 4, 4);
    if (p + 12 + len > file.size()) return false;
    if (type == "IHDR") {
      width = int(be32(p + 8));
      height = int(be32(p + 12));
      const int depth = uint8_t(file[p + 16]), colour = uint8_t(file[p + 17]), interlace = uint8_t(file[p + 20]);
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return false;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.append(file, p + 8, len);
    }
    p += 12 + len;
  }
  if (!channels || width <= 0 || height <= 0) return false;
  const size_t stride = size_t(width) * channels;
  std::vector<uint8_t> raw((stride + 1) * size_t(height));
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawLen != raw.size())
    return false;
  std::vector<uint8_t> img(stride * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t f = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &img[y * stride];
    const uint8_t* up = y ? &img[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= size_t(channels) ? out[i - channels] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= size_t(channels)) ? up[i - channels] : 0;
      int v = in[i];
      switch (f) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: return false;
      }
      out[i] = uint8_t(v);
    }
  }
  rgb.resize(size_t(width) * height * 3);
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = img[i * channels + k];
  return true;
}

class WebProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = MakeTempFolder("qelwebhome");
    runtime_ = MakeTempFolder("qelwebrun");
    port_ = FreePort();
    // Beside the program folder, which must start empty to be seeded.
    qel_ = runtime_ + "/web.qel";
    WriteOsFile(qel_, "[QEL]\r\nRevision=1.168\r\n[Server]\r\nServerPort=" + std::to_string(port_) +
                          "\r\nServerActive=1\r\nServerQuality=80\r\n");
    static int counter = 0;
    pid_ = Spawn(
        QEL_BINARY, {qel_},
        {"QEL_HOME=" + home_, "QEL_INSTANCE=qel-web-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++),
         "XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=offscreen"},
        {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"});
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    KillIfRunning(pid_);
    fs::remove_all(home_);
    fs::remove_all(runtime_);
  }
  // The live picture, once the program has made one.
  bool ScreenPicture(std::vector<uint8_t>& rgb, int& w, int& h) {
    for (int i = 0; i < 600; ++i) {
      const Reply jpg = HttpGet(port_, "/screen.jpg");
      if (jpg.status == 200 && DecodeJpeg(std::vector<uint8_t>(jpg.body.begin(), jpg.body.end()), rgb, w, h) && w > 200)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string home_, runtime_, qel_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

TEST_F(WebProgramTest, IndexAndLiveScreenOfTheRunningProgram) {
  Reply index;
  for (int i = 0; i < 900 && index.status != 200; ++i) {
    index = HttpGet(port_, "/");
    if (index.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(index.status, 200) << "the program never answered on port " << port_;
  EXPECT_EQ(index.body, ReadOsFile(home_ + "/server/index.html"));

  std::vector<uint8_t> screen;
  int w = 0, h = 0;
  ASSERT_TRUE(ScreenPicture(screen, w, h));
  // Offscreen with no screen of its own, the program gets one as large as
  // the demonstration's pages, not the platform's 800 x 800.
  EXPECT_EQ(w, kHeadlessScreenWidth);
  EXPECT_EQ(h, kHeadlessScreenHeight);

  EXPECT_EQ(HttpGet(port_, "/bin/x").status, 403);

  // The browser's view of the index page shows that picture 9 pixels in
  // from the left, below the page's header bar.
  if (!fs::exists("/usr/bin/chromium")) {
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(pid_, 60), 0);
    pid_ = -1;
    GTEST_SKIP() << "/usr/bin/chromium is not installed";
  }
  const std::string browserHome = MakeTempFolder("qelchrome");
  const std::string shot = browserHome + "/shot.png";
  const pid_t chromium = Spawn(
      "/usr/bin/chromium",
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-dev-shm-usage",
       "--no-first-run", "--hide-scrollbars", "--user-data-dir=" + browserHome + "/profile",
       "--window-size=" + std::to_string(w + 40) + "," + std::to_string(h + 120), "--virtual-time-budget=3000",
       "--screenshot=" + shot, "http://127.0.0.1:" + std::to_string(port_) + "/"},
      {"HOME=" + browserHome, "XDG_RUNTIME_DIR=" + runtime_}, {"HOME", "XDG_RUNTIME_DIR"});
  ASSERT_GT(chromium, 0);
  if (WaitExit(chromium, 120) < 0) {
    KillIfRunning(chromium);
    FAIL() << "chromium did not finish";
  }
  std::vector<uint8_t> page;
  int pw = 0, ph = 0;
  ASSERT_TRUE(DecodePng(ReadOsFile(shot), page, pw, ph)) << "no screenshot";
  fs::remove_all(browserHome);

  // Find the picture: the offset whose sampled pixels differ least.
  std::vector<uint8_t> now;
  int nw = 0, nh = 0;
  ASSERT_TRUE(ScreenPicture(now, nw, nh));
  double best = 1e9;
  int bestY = -1;
  for (int dy = 0; dy < 100; ++dy) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < nh; y += 13)
      for (int x = 0; x < nw; x += 13) {
        const int px = x + 9, py = y + dy;
        if (px >= pw || py >= ph) continue;
        for (int k = 0; k < 3; ++k)
          sum += std::abs(int(page[(size_t(py) * pw + px) * 3 + k]) - int(now[(size_t(y) * nw + x) * 3 + k]));
        ++n;
      }
    if (n > 1000 && sum / (n * 3) < best) {
      best = sum / (n * 3);
      bestY = dy;
    }
  }
  EXPECT_LT(best, 12.0) << "the screenshot does not show the program's window (best offset " << bestY << ")";

  kill(pid_, SIGTERM);
  EXPECT_EQ(WaitExit(pid_, 60), 0);
  pid_ = -1;
}
