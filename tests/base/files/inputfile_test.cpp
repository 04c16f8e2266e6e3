// Files read as configuration, scripts, pictures or pages: only regular files
// of bounded size, and never a wait on a FIFO.
#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "tests/base/config_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

class InputFile : public ConfigFixture {};

TEST_F(InputFile, OnlyRegularFilesWithinTheLimitAreRead) {
  home.write("plain.txt", "abc");
  home.write("big.txt", std::string(100, 'x'));
  ASSERT_EQ(mkfifo(home.file("pipe.qel").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", home.file("zero.qel").c_str()), 0);
  ASSERT_EQ(mkdir(home.file("folder.qel").c_str(), 0700), 0);
  struct Case {
    const char* name;
    FileRead result;
    const char* why;
  };
  const Case cases[] = {
      {"plain.txt", FileRead::Ok, ""},
      {"nothing.txt", FileRead::Missing, ""},
      {"big.txt", FileRead::Unreadable, "larger than 64 bytes"},
      {"pipe.qel", FileRead::Unreadable, "not a regular file"},
      {"zero.qel", FileRead::Unreadable, "not a regular file"},
      {"folder.qel", FileRead::Unreadable, "not a regular file"},
  };
  for (const Case& c : cases) {
    std::string out = "stale", why;
    EXPECT_EQ(ReadInputFile(c.name, out, why, 64), c.result) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_EQ(out, c.result == FileRead::Ok ? "abc" : "") << c.name;
  }
  // The whole-file read and the line readers log it and go on.
  EXPECT_EQ(ReadWholeFile("pipe.qel"), "");
  EXPECT_EQ(ReadWholeFile("zero.qel"), "");
  EXPECT_EQ(OpenFileCreatingDirs("pipe.qel", "rb"), nullptr);
  const std::string log = SystemLogText();
  EXPECT_EQ(CountOf(log, "Cannot read pipe.qel: not a regular file"), 2);
  EXPECT_EQ(CountOf(log, "Cannot read zero.qel: not a regular file"), 1);
  FILE* f = OpenFileCreatingDirs("plain.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'a');
  std::fclose(f);
}

TEST_F(InputFile, FifoAsSettingsOrQelFileDoesNotHangStartUp) {
  ASSERT_EQ(mkfifo(home.file("qel.ini").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(home.file("plant.qel").c_str(), 0600), 0);
  EXPECT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_TRUE(SettingsUnreadable());
  Db db("plant.qel", Direction::Load);
  EXPECT_TRUE(db.OpenFailed());
  struct stat st;
  ASSERT_EQ(lstat(home.file("qel.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not written over
  // The unreadable mark lasts for the run: a start on a plain file clears it
  // for the tests that follow in this program.
  ASSERT_EQ(unlink(home.file("qel.ini").c_str()), 0);
  EXPECT_TRUE(LoadSaveIni(Direction::Load));
  EXPECT_FALSE(SettingsUnreadable());
}

}  // namespace
