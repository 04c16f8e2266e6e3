// A QEL file save that never finishes: the process killed half-way, or the
// disk full. Either leaves the previous file and its backup as they were,
// and the next load reads the previous file.
#include "base/db.h"
#include "tests/base/config_fixture.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

class QelFileFaults : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSection(
        CONFIG_LINES, "Lines",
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
    UnregisterConfigSection(CONFIG_LINES);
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
