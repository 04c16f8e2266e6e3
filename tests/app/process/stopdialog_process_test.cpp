// The real program stopped by a signal while a dialog or box that its File
// menu opened waits for an answer. Each is opened as a user of the web page
// does, by clicks on the screen picture. The dialog ends as though left
// unanswered, nothing is written that nobody asked for, and the shut-down
// runs in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/jpeg.h"
#include "support/http_get.h"
#include "support/process.h"
#include "support/qel_sections.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
};

// Pixels that differ clearly between two pictures of the same screen.
int ChangedPixels(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h) return a.w * a.h;
  int n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c]));
    if (d > 60) ++n;
  }
  return n;
}

// Where the headless program (the offscreen screen of 800 x 800, the window
// at its top left under its drawn caption) shows its File menu and that
// menu's items.
const int kCaption = 21;
const int kFileMenuX = 22, kFileMenuY = kCaption + 10;
const int kItemX = 50, kFirstItemY = kCaption + 31, kItemStep = 22;
enum FileItem { kOpen = 0, kScript, kClose, kSaveAs, kSave, kExit, kReOpen };

class StopUnderADialog : public ::testing::Test {
 protected:
  void TearDown() override { Clear(); }
  void Clear() {
    KillIfRunning(pid_);
    pid_ = -1;
    for (const std::string& f : {home_, runtime_, plantFolder_})
      if (!f.empty()) fs::remove_all(f);
    home_ = runtime_ = plantFolder_ = "";
  }

  // A plant whose instruments make a save long enough for the run loop's
  // timers to come in between, on a page not on show.
  void Start(bool showExitForm, int instruments = 400) {
    home_ = MakeTempFolder("qelstophome");
    runtime_ = MakeTempFolder("qelstoprun");
    plantFolder_ = MakeTempFolder("qelstopplant");
    port_ = FreePort();
    std::string t =
        "[QEL]\r\nRevision=1.168\r\ntop=0\r\nleft=0\r\nwidth=800\r\nheight=600\r\n"
        "[Page1]\r\nPageName=Overview\r\n[Page2]\r\nPageName=Store\r\n"
        "[Server]\r\nServerPort=" +
        std::to_string(port_) + "\r\nServerActive=1\r\nServerQuality=90\r\n";
    for (int i = 0; i < instruments; ++i) {
      InstrumentFields f;
      f.n = i;
      f.type = "ValueInd";
      f.page = 2;
      f.left = 10 + (i % 20) * 30;
      f.top = 10 + (i / 20) * 25;
      f.width = 28;
      f.height = 22;
      f.caption = "Tank " + std::to_string(i);
      f.port = i % 100;
      t += InstrumentSection(f);
    }
    plant_ = plantFolder_ + "/plant.qel";
    WriteOsFile(plant_, t);
    fs::copy(std::string(QEL_TEST_SOURCE_DIR) + "/home", home_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    WriteOsFile(home_ + "/qel.ini", std::string("[Init]\r\nShowExitForm=") + (showExitForm ? "1" : "0") + "\r\n");
    static int counter = 0;
    pid_ = Spawn(QEL_BINARY, {plant_},
                 {"QEL_HOME=" + home_,
                  "QEL_INSTANCE=qel-stop-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++),
                  "XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=offscreen"},
                 {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "QEL_MBOX_SECONDS"});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(PollUntil(120, [&] { return Log().find(" Completed in ") != std::string::npos; })) << Log();
    ASSERT_TRUE(PollUntil(120, [&] { return Screen(page_); })) << "no screen picture on port " << port_;
  }

  std::string Log() const { return ProgramLogText(home_); }
  bool Screen(Picture& p) const {
    const Reply r = HttpGet(port_, "/screen.jpg");
    return r.status == 200 && DecodeJpeg(std::vector<uint8_t>(r.body.begin(), r.body.end()), p.rgb, p.w, p.h) &&
           p.w > 200;
  }
  // A click as the web page sends it: 9 pixels of margin around the picture.
  void Click(int x, int y) const {
    const Reply r = HttpGet(port_, "/mouse.jpg?M=L,X=" + std::to_string(x + 9) + ",Y=" + std::to_string(y + 9));
    ASSERT_EQ(r.status, 200);
  }
  // Waits until at least that many pixels differ from the page alone.
  bool ScreenChanges(int pixels) const {
    return PollUntil(60, [&] {
      Picture now;
      return Screen(now) && ChangedPixels(page_, now) >= pixels;
    });
  }
  void OpenFromFileMenu(FileItem item, int pixels) {
    Click(kFileMenuX, kFileMenuY);
    ASSERT_TRUE(ScreenChanges(5000)) << "the File menu never showed";
    Click(kItemX, kFirstItemY + kItemStep * item);
    ASSERT_TRUE(ScreenChanges(pixels)) << "the dialog never showed";
    // Shown is not yet waiting: let the picture settle on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The names in the plant's folder.
  std::vector<std::string> PlantFolder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plantFolder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string home_, runtime_, plantFolder_, plant_;
  int port_ = 0;
  pid_t pid_ = -1;
  Picture page_;
};

}  // namespace

// Save As and Open (its dialog as File > Save gives it too), and the exit
// question: a stop signal while one waits ends the program in order, with
// exit code 0, the QEL file and its folder as they were, no save logged and
// the temporary folder gone.
TEST_F(StopUnderADialog, ASignalEndsTheDialogUnansweredAndTheProgramInOrder) {
  struct Case {
    const char* name;
    FileItem item;
    bool showExitForm;
    int pixels;  // the dialog's share of the screen, at the least
    int signal;
  };
  const Case cases[] = {
      {"Save As", kSaveAs, false, 60000, SIGTERM},
      {"Save As, SIGINT", kSaveAs, false, 60000, SIGINT},
      {"Open", kOpen, false, 60000, SIGTERM},
      {"Exit question", kExit, true, 20000, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.showExitForm);
    if (HasFatalFailure()) return;
    const std::string file = ReadOsFile(plant_);
    OpenFromFileMenu(c.item, c.pixels);
    if (HasFatalFailure()) return;
    ASSERT_EQ(kill(pid_, c.signal), 0);
    EXPECT_EQ(WaitExit(pid_, 120), 0) << Log();
    pid_ = -1;
    const std::string log = Log();
    EXPECT_EQ(log.find("Saveing"), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "QEL_1.168 shutdown"), 1) << log;
    EXPECT_NE(log.find("Closed QEL File: "), std::string::npos) << log;
    EXPECT_EQ(PlantFolder(), std::vector<std::string>{"plant.qel"});
    EXPECT_TRUE(ReadOsFile(plant_) == file) << "the QEL file was written";
    EXPECT_FALSE(fs::exists(runtime_ + "/qeltmp"));
    Clear();
  }
}

// A stop signal while File > Save writes the file: the save's own message
// pump handles the signal, below the save. The shut-down waits for the save
// to finish, then runs in order, and the file saved is whole.
TEST_F(StopUnderADialog, ASignalDuringASaveWaitsForTheSave) {
  Start(false, 3000);
  if (HasFatalFailure()) return;
  // Saved again until the signal comes while a save is under way (a fast
  // machine may finish one between two looks at the log).
  bool during = false;
  for (int attempt = 0; attempt < 30 && !during; ++attempt) {
    const int started = CountOf(Log(), " Started");
    Click(kFileMenuX, kFileMenuY);
    ASSERT_TRUE(ScreenChanges(5000)) << "the File menu never showed";
    Click(kItemX, kFirstItemY + kItemStep * kSave);
    // Looked at often: a save in a Release build is over in some tens of
    // milliseconds, sooner than the usual poll looks again.
    std::string log = Log();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountOf(log, " Started") <= started && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      log = Log();
    }
    ASSERT_GT(CountOf(log, " Started"), started) << log;
    if (CountOf(log, "Saveing ") % 2 == 1) {  // Started, not yet Completed
      ASSERT_EQ(kill(pid_, SIGTERM), 0);
      during = true;
    } else {
      ASSERT_TRUE(PollUntil(60, [&] { return CountOf(Log(), "Saveing ") % 2 == 0; }));
    }
  }
  ASSERT_TRUE(during) << "every save was over before the signal could come\n" << Log();
  EXPECT_EQ(WaitExit(pid_, 120), 0) << Log();
  pid_ = -1;
  const std::string log = Log();
  // The shut-down begins at once (its first line comes inside the save);
  // the configuration closes once the save has completed.
  const size_t completed = log.rfind("Completed in");
  const size_t closed = log.find("Closed QEL File: ");
  ASSERT_NE(log.find("QEL_1.168 shutdown"), std::string::npos) << log;
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(log.rfind("Saveing "), closed) << log;
  EXPECT_LT(completed, closed) << "the configuration closed under the save: " << log;
  EXPECT_EQ(log.find(" Failed"), std::string::npos) << log;
  EXPECT_EQ(CountOf(ReadOsFile(plant_), "[Ins"), 3000);
  EXPECT_EQ(PlantFolder(), (std::vector<std::string>{"plant.qel", "plant.qel~"}));
}
