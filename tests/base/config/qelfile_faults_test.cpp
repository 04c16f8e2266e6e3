// A QEL file save that never finishes: the process killed half-way, or the
// disk full. Either leaves the previous file and its backup as they were,
// and the next load reads the previous file.
#include "base/files/db.h"
#include "tests/base/config_fixture.h"
#include "support/tmpfs.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;

class QelFileFaults : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSection(
        kConfigLines, "Lines",
        [this](Db& db) {
          db.SelectSection("Lines");
          loaded = db.GetString("data");
        },
        [this](Db& db) {
          db.SelectSection("Lines");
          db.PutString("data", data);
          if (whileSaving) whileSaving();
          db.PutString("more", data);
        },
        [this] { loaded.clear(); }, nullptr);
  }
  void TearDown() override {
    UnregisterConfigSection(kConfigLines);
    ConfigFixture::TearDown();
  }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.file(folder))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string data = "old";
  std::string loaded;
  std::function<void()> whileSaving;
};

}  // namespace

TEST_F(QelFileFaults, KillDuringTheSaveKeepsThePreviousFile) {
  QelFilePath = "configs\\plant.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));  // a backup as well
  const std::string before = home.read("configs/plant.qel");
  const std::string backup = home.read("configs/plant.qel~");
  ASSERT_NE(before.find("data=old"), std::string::npos);

  // The child saves a much longer file and is killed once part of it is on disk.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    data = std::string(200000, 'n');
    whileSaving = [&] {
      const char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(3);
      for (;;) pause();
    };
    LoadSaveConfig(Direction::Save);
    _exit(2);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // Part of the new file has gone out by now: the writer flushes as it goes.
  bool partWritten = false;
  for (const std::string& n : Names("configs"))
    if (n.rfind("plant.qel.tmp", 0) == 0) partWritten = fs::file_size(home.file("configs/" + n)) > 100000;
  EXPECT_TRUE(partWritten);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(home.read("configs/plant.qel"), before);
  EXPECT_EQ(home.read("configs/plant.qel~"), backup);
  // The next load reads the previous file and clears away the half-written one.
  CloseConfig();
  QelFilePath = "configs\\plant.qel";
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(loaded, "old");
  EXPECT_EQ(Names("configs"), (std::vector<std::string>{"plant.qel", "plant.qel~"}));
}

// A real full disk: a small tmpfs of its own in a private mount namespace
// (the tests run as root), filled up before the save.
TEST_F(QelFileFaults, FullDiskDuringTheSaveKeepsThePreviousFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 0 as promised, 10 and up a broken promise, 77 no tmpfs here.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    fs::create_directories(home.file("full"));
    if (mount("tmpfs", home.file("full").c_str(), "tmpfs", 0, "size=256k") != 0) _exit(77);
    QelFilePath = "full\\plant.qel";
    if (!LoadSaveConfig(Direction::Save) || !LoadSaveConfig(Direction::Save)) _exit(10);
    const std::string before = ReadOsFile(home.file("full/plant.qel"));
    const std::string backup = ReadOsFile(home.file("full/plant.qel~"));
    {
      std::ofstream filler(home.file("full/filler"), std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), block.size())) {
      }
    }
    // Room for a few bytes only: the new file cannot fit.
    fs::resize_file(home.file("full/filler"), fs::file_size(home.file("full/filler")) - 8192);
    data = std::string(100000, 'n');
    MarkConfigModified();
    if (LoadSaveConfig(Direction::Save)) _exit(11);  // reported as failed
    if (ReadOsFile(home.file("full/plant.qel")) != before) _exit(12);
    if (ReadOsFile(home.file("full/plant.qel~")) != backup) _exit(13);
    for (const auto& e : fs::directory_iterator(home.file("full"))) {
      const std::string n = e.path().filename().string();
      if (n != "plant.qel" && n != "plant.qel~" && n != "filler") _exit(14);  // no partial file left
    }
    CloseConfig();
    QelFilePath = "full\\plant.qel";
    LoadSaveConfig(Direction::Load);
    if (loaded != "old") _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private tmpfs available";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: saves, 11: reported, 12: file, 13: backup, 14: partial, 15: load";
}

namespace {

// The log lines after the first `from` that hold the text.
int LinesWith(const std::vector<std::string>& lines, size_t from, const std::string& text) {
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
  return n;
}

}  // namespace

// The program folder on a disk of its own, filled at generated points
// before File > Save, an Options change or a write of qel.ini: every save
// that fails is told in a box naming the file and has its log line, the
// file as it was stays, and a save that fails again before one works has
// its line but no second box.
TEST_F(QelFileFaults, GeneratedFullDiskSavesAreEachToldAndLogged) {
  constexpr unsigned kSeed = 5305;
  constexpr int kCases = 150;
  const std::string logs = home.os() + "-logs";
  fs::create_directories(logs);
  const std::string result = tmpfs::Run(home.os(), "size=96k", [&]() -> std::string {
    // A settings file read whole (an earlier test may have left another
    // state), its log beside the full disk, to be read.
    LoadSaveIni(Direction::Load);
    SetSystemLogPath(logs + "/qel.log");
    std::mt19937 random(kSeed);
    const std::string filler = home.file("filler");
    const std::string ini = home.file("qel.ini"), qel = home.file("plant.qel");
    QelFilePath = "plant.qel";
    int failed = 0, repeated = 0;
    for (int c = 0; c < kCases; ++c) {
      const std::string where = "case " + std::to_string(c) + ": ";
      tmpfs::Empty(filler);
      data = std::string(100 + random() % 12000, char('a' + c % 26));
      // With room, both files save and may be told of again.
      if (!LoadSaveConfig(Direction::Save)) return where + "a save with room failed";
      const std::string iniBefore = ReadOsFile(ini), qelBefore = ReadOsFile(qel);
      const int action = int(random() % 3);
      data = std::string(100 + random() % 12000, char('A' + c % 26));
      tmpfs::Fill(filler, static_cast<long long>(random() % 4) * 4096 + static_cast<long long>(random() % 4096));
      for (int attempt = 0; attempt < 2; ++attempt) {
        const size_t boxes = Messages().size(), lines = LogLines().size();
        bool saved = false;
        if (action == 0) saved = SaveConfigByUser();  // File > Save
        else if (action == 1)
          saved = OptionCommandClick(kOptShowExitForm, !Options.ShowExitForm.load()) && ReadOsFile(ini) != iniBefore;
        else saved = LoadSaveIni(Direction::Save);
        const std::vector<std::string> after = LogLines();
        const int iniFailed = LinesWith(after, lines, "Saveing qel.ini Failed");
        const int qelFailed = LinesWith(after, lines, "Saveing plant.qel Failed");
        const int iniTold = LinesWith(after, lines, ini);
        const int qelTold = LinesWith(after, lines, qel);
        if (action != 1 && !saved && iniFailed + qelFailed == 0) return where + "a failed save without its line";
        if (iniFailed > 0 && iniTold < iniFailed) return where + "qel.ini failed with no line naming it";
        if (qelFailed > 0 && qelTold < qelFailed) return where + "plant.qel failed with no line naming it";
        int boxesNamed = 0;
        for (size_t b = boxes; b < Messages().size(); ++b)
          boxesNamed += (iniFailed && Messages()[b].find(ini) != std::string::npos) +
                        (qelFailed && Messages()[b].find(qel) != std::string::npos);
        const int expected = attempt == 0 ? (iniFailed > 0) + (qelFailed > 0) : 0;
        if (boxesNamed != expected || Messages().size() - boxes != size_t(expected))
          return where + "attempt " + std::to_string(attempt) + ": " + std::to_string(Messages().size() - boxes) +
                 " boxes, " + std::to_string(expected) + " expected" +
                 (Messages().empty() ? std::string() : ", the last: " + Messages().back());
        if (qelFailed && ReadOsFile(qel) != qelBefore) return where + "plant.qel not as it was";
        if (iniFailed && ReadOsFile(ini) != iniBefore) return where + "qel.ini not as it was";
        if (iniFailed + qelFailed == 0) break;
        (attempt == 0 ? failed : repeated) += 1;
      }
    }
    tmpfs::Empty(filler);
    if (failed < kCases / 3 || repeated < kCases / 3)
      return "too few failures: " + std::to_string(failed) + ", again " + std::to_string(repeated);
    return "ok " + std::to_string(failed);
  });
  fs::remove_all(logs);
  if (result == tmpfs::kUnavailable) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(result.rfind("ok ", 0), 0u) << "seed " << kSeed << ": " << result;
}
