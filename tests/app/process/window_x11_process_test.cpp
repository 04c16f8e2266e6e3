// The real program on a virtual X screen under a window manager, started
// again and again: each time its main window is mapped and managed, wholly on
// the screen, where the QEL file put it, and a save writes where it stood.
#include "support/process.h"
#include "support/test_support.h"
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// An X server of its own (the display number it chose) with openbox on it.
class VirtualScreen {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string geometry = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (!spawned) {
      close(fds[0]);
      return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    wm_ = Spawn("/usr/bin/openbox", {"--sm-disable"}, {"DISPLAY=" + display_}, {"DISPLAY"});
    // Managing once the window manager names itself on the root window.
    return wm_ > 0 && PollUntil(30, [&] {
             return X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
           });
  }
  ~VirtualScreen() {
    for (pid_t p : {wm_, server_})
      if (p > 0) {
        kill(p, SIGTERM);
        if (WaitExit(p, 10) < 0) KillIfRunning(p);
      }
  }
  std::string X(const std::string& command) const { return Output("DISPLAY=" + display_ + " " + command); }
  const std::string& Display() const { return display_; }

 private:
  pid_t server_ = -1, wm_ = -1;
  std::string display_;
};

// The main window of the process as the X server and the window manager see
// it: mapped or not, its manager's state, the inside and the frame.
struct Seen {
  std::string id, title;
  bool viewable = false;
  std::string state;  // WM_STATE: "Normal", "Iconic" or "" (not managed)
  int x = 0, y = 0, width = 0, height = 0;
  int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
  int FrameX() const { return x - frameLeft; }
  int FrameY() const { return y - frameTop; }
  int FrameWidth() const { return width + frameLeft + frameRight; }
  int FrameHeight() const { return height + frameTop + frameBottom; }
  std::string Text() const {
    std::ostringstream s;
    s << "window " << id << (viewable ? " viewable" : " not viewable") << " state '" << state << "' inside " << width
      << "x" << height << "+" << x << "+" << y << " frame " << frameLeft << "," << frameRight << "," << frameTop << ","
      << frameBottom;
    return s.str();
  }
};

int Field(const std::string& text, const std::string& label) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(label + ":\\s*(-?\\d+)"))) return std::stoi(m[1]);
  return 0;
}

Seen Look(const VirtualScreen& x, pid_t pid) {
  Seen s;
  std::stringstream ids(x.X("xdotool search --pid " + std::to_string(pid) + " --name 'QEL_'"));
  for (std::string id; ids >> id;) {
    const std::string info = x.X("xwininfo -id " + id);
    if (info.find("Map State: IsViewable") == std::string::npos && !s.id.empty()) continue;
    s = Seen{};
    s.id = id;
    s.title = x.X("xdotool getwindowname " + id);
    s.viewable = info.find("Map State: IsViewable") != std::string::npos;
    s.x = Field(info, "Absolute upper-left X");
    s.y = Field(info, "Absolute upper-left Y");
    s.width = Field(info, "Width");
    s.height = Field(info, "Height");
    std::smatch m;
    const std::string state = x.X("xprop -id " + id + " WM_STATE");
    if (std::regex_search(state, m, std::regex("window state: (\\w+)"))) s.state = m[1];
    const std::string extents = x.X("xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (std::regex_search(extents, m, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
      s.frameLeft = std::stoi(m[1]);
      s.frameRight = std::stoi(m[2]);
      s.frameTop = std::stoi(m[3]);
      s.frameBottom = std::stoi(m[4]);
    }
    if (s.viewable) break;
  }
  return s;
}

struct Bounds {
  int top, left, width, height;
};

Bounds SavedBounds(const std::string& file) {
  const std::string text = ReadOsFile(file);
  auto key = [&](const char* k) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(std::string("\r\n") + k + "=(-?\\d+)")) ? std::stoi(m[1]) : -9999;
  };
  return Bounds{key("top"), key("left"), key("width"), key("height")};
}

std::string QelText(const Bounds& b) {
  return "[QEL]\r\nRevision=1.168\r\nSkim=0\r\ntop=" + std::to_string(b.top) + "\r\nleft=" + std::to_string(b.left) +
         "\r\nmax_width=1280\r\nmax_height=1024\r\nwidth=" + std::to_string(b.width) +
         "\r\nheight=" + std::to_string(b.height) + "\r\nMaxConcConns=10\r\nPageCycleTime=5\r\n";
}

// Settled: started (the caption names the file, which the run loop writes
// only once the start-up has ended), and the same look twice, half a second
// apart, managed and viewable.
Seen Settled(const VirtualScreen& x, pid_t pid, const std::string& file, int seconds) {
  Seen last;
  PollUntil(seconds, [&] {
    Seen now = Look(x, pid);
    const bool same = now.title.find(" " + file + ":") != std::string::npos && now.viewable && now.state == "Normal" &&
                      now.id == last.id && now.x == last.x && now.y == last.y && now.width == last.width &&
                      now.height == last.height && now.frameTop == last.frameTop && now.frameLeft == last.frameLeft;
    last = now;
    if (!same) usleep(400000);
    return same;
  });
  return last;
}

class WindowUnderWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (tools/deps.sh lists it)";
    ASSERT_TRUE(screen_.Start()) << "no X server with a window manager";
    home_ = MakeTempFolder("qel-x11");
    runtime_ = MakeTempFolder("qel-x11-rt");
    fs::create_directories(home_ + "/configs");
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
    if (!runtime_.empty()) fs::remove_all(runtime_, ec);
  }
  pid_t Start(const std::string& file) {
    return Spawn(QEL_BINARY, {file},
                 {"QEL_HOME=" + home_, "QEL_INSTANCE=qel-x11-" + std::to_string(getpid()),
                  "XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=xcb", "DISPLAY=" + screen_.Display()},
                 {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "DISPLAY"});
  }
  // File > Save and File > Exit from the keyboard, as an operator gives them.
  void SaveAndExit(const Seen& w, pid_t pid, const std::string& file) {
    const auto before = fs::exists(file) ? fs::last_write_time(file) : fs::file_time_type{};
    screen_.X("xdotool windowactivate --sync " + w.id);
    PollUntil(60, [&] {
      if (fs::exists(file) && fs::last_write_time(file) != before) return true;
      screen_.X("xdotool windowactivate --sync " + w.id + " key --clearmodifiers alt+f");
      usleep(500000);
      screen_.X("xdotool key s");
      usleep(1500000);
      return false;
    });
    screen_.X("xdotool windowactivate --sync " + w.id + " key --clearmodifiers alt+f");
    usleep(500000);
    screen_.X("xdotool key e");
    if (WaitExit(pid, 30) < 0) {
      kill(pid, SIGTERM);
      EXPECT_EQ(WaitExit(pid, 60), 0);
    }
  }

  VirtualScreen screen_;
  std::string home_, runtime_;
};

// Two files: a window larger than the screen at its corner (the shipped
// demonstration's 1280 x 800), and one that fits. Each start shows the
// window managed and whole on the screen; a fitting one stands where the
// file said, frame at top and left; what the save writes is where it stood,
// so the next start shows it at the same place, with no creep.
TEST_F(WindowUnderWindowManager, ShownWholeWhereSavedAtEveryStart) {
  const int kStarts = 6;
  const Bounds files[] = {{0, 0, 1280, 800}, {60, 30, 960, 450}};
  for (int f = 0; f < 2; ++f) {
    const std::string rel = "configs/win" + std::to_string(f) + ".qel";
    const std::string path = home_ + "/" + rel;
    WriteOsFile(path, QelText(files[f]));
    Seen first;
    for (int run = 0; run < kStarts; ++run) {
      SCOPED_TRACE("file " + std::to_string(f) + " start " + std::to_string(run + 1));
      const Bounds saved = SavedBounds(path);
      const pid_t pid = Start("configs\\win" + std::to_string(f) + ".qel");
      ASSERT_GT(pid, 0);
      const Seen w = Settled(screen_, pid, "win" + std::to_string(f), 90);
      EXPECT_TRUE(w.viewable && w.state == "Normal") << w.Text();
      EXPECT_GE(w.FrameX(), 0) << w.Text();
      EXPECT_GE(w.FrameY(), 0) << w.Text();
      EXPECT_LE(w.FrameX() + w.FrameWidth(), kScreenWidth) << w.Text();
      EXPECT_LE(w.FrameY() + w.FrameHeight(), kScreenHeight) << w.Text();
      if (files[f].width < kScreenWidth) {
        EXPECT_EQ(w.FrameX(), saved.left) << w.Text();
        EXPECT_EQ(w.FrameY(), saved.top) << w.Text();
        EXPECT_EQ(w.width, saved.width) << w.Text();
        EXPECT_EQ(w.height, saved.height) << w.Text();
      } else {
        // Too large: the frame goes to the screen's edges.
        EXPECT_EQ(w.FrameX(), 0) << w.Text();
        EXPECT_EQ(w.FrameY(), 0) << w.Text();
        EXPECT_EQ(w.FrameWidth(), kScreenWidth) << w.Text();
        EXPECT_EQ(w.FrameHeight(), kScreenHeight) << w.Text();
      }
      if (run == 0) first = w;
      EXPECT_EQ(w.x, first.x) << w.Text();
      EXPECT_EQ(w.y, first.y) << w.Text();
      if (w.id.empty()) {
        KillIfRunning(pid);
        continue;
      }
      SaveAndExit(w, pid, path);
      const Bounds now = SavedBounds(path);
      EXPECT_EQ(now.left, w.FrameX()) << w.Text();
      EXPECT_EQ(now.top, w.FrameY()) << w.Text();
      EXPECT_EQ(now.width, w.width) << w.Text();
      EXPECT_EQ(now.height, w.height) << w.Text();
    }
  }
}

}  // namespace
