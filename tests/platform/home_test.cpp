/*
 * Checks how program paths with backslashes and any letter case are mapped to real files, and how
 * the program folder is found, filled from the shipped defaults and repaired. It also covers the
 * private folder for temporary files. The tests work on real temporary directories. The program
 * home and the environment variables are shared by the whole process, so a fixture or a keeper
 * object puts them back for the tests that follow.
 */
#include "platform/home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh directory, removed with its contents when the object goes; path is empty if it could not
// be made. Do not copy it, since each copy would remove the same directory.
struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qelhome-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so t holds the real name only after the
    // call.
    path = mkdtemp(t.data()) ? t : "";
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Writes a file, making its parent folders first. Binary mode keeps line ends as given, and the
// temporary stream closes at the end of its statement, so the bytes can be read back at once.
void Put(const std::string& p, const std::string& bytes) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file also gives an empty string, so tests of absence ask the file system instead.
std::string Get(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns a real path into the backslash form that OsPath has to take apart.
std::string Back(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Keeps an environment variable and puts it back afterwards.
struct EnvKeep {
  std::string name, value;
  // Tells a variable that was unset from one that was set but empty.
  bool had;
  explicit EnvKeep(const char* n) : name(n) {
    const char* v = getenv(n);
    had = v != nullptr;
    if (v) value = v;
  }
  ~EnvKeep() {
    if (had) setenv(name.c_str(), value.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Makes a temporary directory the program home for one test. The old home is read while the
// fixture is constructed, before SetUp replaces it, and TearDown puts it back before the member
// home deletes its directory.
class OsPathTest : public ::testing::Test {
 protected:
  TempDir home;
  std::string saved = OsProgramHome();
  void SetUp() override { SetOsProgramHome(home.path); }
  void TearDown() override { SetOsProgramHome(saved); }
};

}  // namespace

TEST_F(OsPathTest, MatchesComponentsInAnyCaseBelowTheProgramFolder) {
  // The names on disk mix upper and lower case, so the rows below can only match by ignoring case.
  Put(home.path + "/Configs/Examples/Ex.QEL", "x");
  const std::string h = Back(home.path);
  struct {
    std::string text, os;
  } rows[] = {
      {h + "\\configs\\examples\\ex.qel", home.path + "/Configs/Examples/Ex.QEL"},
      {h + "\\CONFIGS\\Examples\\EX.qel", home.path + "/Configs/Examples/Ex.QEL"},
      {h + "/configs/examples/ex.qel", home.path + "/Configs/Examples/Ex.QEL"},
      // missing parts keep the case given; found parts above them are reused
      {h + "\\configs\\New\\x.txt", home.path + "/Configs/New/x.txt"},
      {h + "\\configs\\", home.path + "/Configs/"},
      {h, home.path},
      // relative texts are below the program folder
      {"configs\\examples", home.path + "/Configs/Examples"},
  };
  for (const auto& r : rows) EXPECT_EQ(OsPath(r.text), r.os) << r.text;
}

TEST_F(OsPathTest, ExactNameWinsAndTheChoiceIsStable) {
  fs::create_directories(home.path + "/media");
  fs::create_directories(home.path + "/Media");
  fs::create_directories(home.path + "/MEDIA");
  const std::string h = Back(home.path);
  EXPECT_EQ(OsPath(h + "\\media"), home.path + "/media");
  EXPECT_EQ(OsPath(h + "\\Media"), home.path + "/Media");
  // No exact name exists here, so all three folders are candidates. 'M' (0x4D) comes before 'm'
  // (0x6D), then 'E' (0x45) before 'e' (0x65), which leaves MEDIA.
  EXPECT_EQ(OsPath(h + "\\mEdIa"), home.path + "/MEDIA");  // smallest by byte order
}

TEST_F(OsPathTest, OutsideTheProgramFolderNothingIsLookedUp) {
  TempDir other;
  Put(other.path + "/Data.txt", "x");
  // Data.txt exists, yet the lower-case name comes back unchanged because the folder lies outside
  // the program home.
  EXPECT_EQ(OsPath(Back(other.path) + "\\data.txt"), other.path + "/data.txt");
  // the program folder's own prefix is never matched in another case
  std::string upper = home.path;
  for (char& c : upper) c = char(toupper(c));
  EXPECT_EQ(OsPath(Back(upper) + "\\x"), upper + "/x");
  // A drive letter followed by a slash or backslash has no place here and gives an empty path.
  EXPECT_EQ(OsPath("C:\\Logs\\a.log"), "");
  EXPECT_EQ(OsPath("d:/x"), "");
  EXPECT_EQ(OsPath("c:x"), home.path + "/c:x");  // no drive: a name below the folder
  EXPECT_EQ(OsPath(""), "");
}

TEST(SeedProgramHome, CopiesDefaultsIntoAMissingFolderWithoutLinks) {
  TempDir defaults, outside, parent;
  Put(defaults.path + "/qel.ini", "[Init]\r\n");
  Put(defaults.path + "/configs/examples/example.qel", "example");
  Put(outside.path + "/secret.txt", "secret");
  // One link leads to a folder and one to a file, as a copy could follow either kind.
  ASSERT_EQ(symlink(outside.path.c_str(), (defaults.path + "/outside").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/secret.txt").c_str(), (defaults.path + "/s.txt").c_str()), 0);
  // Neither a nor qel exists yet, so the parent has to be made as well.
  std::string home = parent.path + "/a/qel";
  ASSERT_TRUE(SeedProgramHome(home, defaults.path));
  EXPECT_EQ(Get(home + "/qel.ini"), "[Init]\r\n");
  EXPECT_EQ(Get(home + "/configs/examples/example.qel"), "example");
  struct stat st;
  // lstat looks at the name itself, so a copied link would be noticed even if its target were
  // gone.
  EXPECT_NE(lstat((home + "/outside").c_str(), &st), 0);
  EXPECT_NE(lstat((home + "/s.txt").c_str(), &st), 0);
}

TEST(SeedProgramHome, FillsAnEmptyFolderButNeverTouchesAUsedOne) {
  TempDir defaults, empty, used;
  Put(defaults.path + "/qel.ini", "default");
  Put(defaults.path + "/media/a.wav", "wav");
  ASSERT_TRUE(SeedProgramHome(empty.path, defaults.path));
  EXPECT_EQ(Get(empty.path + "/media/a.wav"), "wav");

  Put(used.path + "/qel.ini", "mine");
  ASSERT_TRUE(SeedProgramHome(used.path, defaults.path));
  EXPECT_EQ(Get(used.path + "/qel.ini"), "mine");
  // One file of the user's is enough to count the folder as used: the missing media folder is not
  // added either.
  EXPECT_FALSE(fs::exists(used.path + "/media"));
}

TEST(SeedProgramHome, MissingDefaultsStillMakeTheFolder) {
  TempDir parent;
  EXPECT_TRUE(SeedProgramHome(parent.path + "/qel", parent.path + "/none"));
  EXPECT_TRUE(fs::is_directory(parent.path + "/qel"));
}

TEST_F(OsPathTest, RestoresAMissingShippedFileOnlyAndNeverThroughALink) {
  TempDir defaults, outside;
  EnvKeep keep("QEL_DEFAULTS");
  // RestoreShippedFile takes its source files from the folder this variable names.
  setenv("QEL_DEFAULTS", defaults.path.c_str(), 1);
  Put(defaults.path + "/media/pictures/lamp00.jpg", "shipped");
  Put(defaults.path + "/media/pictures/picture.jpg", "shipped");
  Put(outside.path + "/secret.jpg", "secret");
  ASSERT_EQ(symlink((outside.path + "/secret.jpg").c_str(), (defaults.path + "/media/pictures/link.jpg").c_str()), 0);
  // The user's own copy stays; a folder in another case is used as it is.
  Put(home.path + "/Media/pictures/picture.jpg", "mine");
  // The request says media but the home has Media, and the file must land there rather than in a
  // second folder.
  EXPECT_TRUE(RestoreShippedFile("media/pictures/lamp00.jpg"));
  EXPECT_EQ(Get(home.path + "/Media/pictures/lamp00.jpg"), "shipped");
  // True means that the file is in place, not that it was copied: the user's version is kept.
  EXPECT_TRUE(RestoreShippedFile("media/pictures/picture.jpg"));
  EXPECT_EQ(Get(home.path + "/Media/pictures/picture.jpg"), "mine");
  EXPECT_FALSE(RestoreShippedFile("media/pictures/none.jpg"));
  EXPECT_FALSE(RestoreShippedFile("media/pictures/link.jpg"));
  EXPECT_FALSE(RestoreShippedFile("../escape.jpg"));
  EXPECT_FALSE(fs::exists(home.path + "/Media/pictures/link.jpg"));
}

TEST(MakePrivateFolder, CreatesAndTightensARealFolder) {
  TempDir t;
  std::string p = t.path + "/qeltmp";
  ASSERT_TRUE(MakePrivateFolder(p));
  struct stat st;
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Loosens the mode so that the second call has something to tighten.
  chmod(p.c_str(), 0755);
  ASSERT_TRUE(MakePrivateFolder(p));
  ASSERT_EQ(lstat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MakePrivateFolder, RefusesALinkOrAFile) {
  TempDir t, target;
  // mkdtemp makes folders with mode 0700, the very mode MakePrivateFolder sets. With 0755 a change
  // made through the link becomes visible below.
  chmod(target.path.c_str(), 0755);
  std::string link = t.path + "/qeltmp";
  ASSERT_EQ(symlink(target.path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(MakePrivateFolder(link));
  struct stat st;
  ASSERT_EQ(stat(target.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the link's target was left alone
  Put(t.path + "/file", "x");
  EXPECT_FALSE(MakePrivateFolder(t.path + "/file"));
  EXPECT_FALSE(MakePrivateFolder(""));
}

TEST(MakePrivateFolder, RefusesAFolderOfAnotherUser) {
  // Only root may give a folder to another owner.
  if (getuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  TempDir t;
  std::string p = t.path + "/theirs";
  ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
  ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  // The mode given to mkdir is cut down by the umask, so it is set again in full.
  chmod(p.c_str(), 0777);
  EXPECT_FALSE(MakePrivateFolder(p));
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);  // not taken over
}

TEST(TempFolder, FollowsTheRuntimeFolder) {
  EnvKeep keep("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(TempParentFolder(), "/run/user/1234");
  EXPECT_EQ(PrivateTempFolderName(), "qeltmp");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(TempParentFolder(), "/tmp");
  // /tmp is shared by all users, so the name carries the user id to keep their folders apart.
  EXPECT_EQ(PrivateTempFolderName(), "qeltmp-" + std::to_string(getuid()));
}

TEST(FindProgramHome, EnvironmentChoosesTheFolder) {
  EnvKeep a("QEL_HOME"), b("XDG_DATA_HOME"), c("HOME");
  setenv("QEL_HOME", "/srv/Plant/qel/", 1);
  // The trailing slash is dropped, and QEL_HOME is the program folder itself; the other two
  // variables name a parent to which a qel folder is added.
  EXPECT_EQ(FindProgramHome(), "/srv/Plant/qel");
  unsetenv("QEL_HOME");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(FindProgramHome(), "/data/qel");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(FindProgramHome(), "/home/u/.local/share/qel");
}

TEST(ShippedHomeFolder, EnvironmentOverrides) {
  EnvKeep keep("QEL_DEFAULTS");
  setenv("QEL_DEFAULTS", "/opt/qel/defaults", 1);
  EXPECT_EQ(ShippedHomeFolder(), "/opt/qel/defaults");
  unsetenv("QEL_DEFAULTS");
  EXPECT_FALSE(ShippedHomeFolder().empty());
  EXPECT_FALSE(ExecutablePath().empty());
}
