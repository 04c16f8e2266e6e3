/*
 * Holds the file helpers to exact results: path texts, file names, line reading, opening and
 * moving, folder search, deletion and zip archives. The path and name tests compare texts alone.
 * The tests that need files make a TempHome, then go at the same file by two routes, through the
 * helpers with backslashes and mixed case, and through h.file, h.read or std::filesystem with the
 * name as it is on disk, so a wrong folder or case shows. TempDir gives a second place outside
 * that home, and files put there must outlive whatever is done to links leading to them.
 */
#include "base/files/fileutil.h"

#include "platform/home.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Path texts alone: a program folder that need not exist, with capitals to
// show that its own case is kept.
class PathText : public ::testing::Test {
 protected:
  // AppPaths is shared state and outlives a test, so it is set again before each one.
  void SetUp() override { InitPaths("/tmp/Plant/HMI"); }
};

struct Row {
  std::string in, out;
};

// Owns a fresh folder from construction to destruction. Don't copy one: the copy's destructor
// would remove the folder while the first still names it.
struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qelout-XXXXXX").string();
    // mkdtemp writes the chosen letters over the six X in place, so it needs the string's own
    // bytes and not a constant.
    path = mkdtemp(t.data()) ? t : "";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A zip with the given raw entry names, written without any of our checks.
void RawZip(const std::string& os, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(os.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    zipWriteInFileInZip(zf, bytes.data(), unsigned(bytes.size()));
    zipCloseFileInZip(zf);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::vector<std::string> EntryNames(const std::string& os) {
  std::vector<std::string> names;
  unzFile uf = unzOpen64(os.c_str());
  if (!uf) return names;
  for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf)) {
    char name[512];
    unz_file_info64 fi;
    if (unzGetCurrentFileInfo64(uf, &fi, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) names.push_back(name);
  }
  unzClose(uf);
  return names;
}

std::vector<std::string> ReadAllLines(const std::string& bytes) {
  std::vector<std::string> lines;
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!f) return lines;
  for (int guard = 0; guard < 100; ++guard) {
    std::string l = ReadLine(f);
    // An empty string is how ReadLine tells the end of the file, which works because it passes
    // over blank lines itself. The guard of 100 ends the loop should that ever change.
    if (l.empty()) break;
    lines.push_back(l);
  }
  fclose(f);
  return lines;
}

std::vector<std::string> Found(const std::string& wildcard) {
  std::vector<std::string> names;
  FindState s;
  // The search lives in s, so each call must get the same object: the first starts it and the
  // later ones go on from there.
  for (bool more = FindFiles(s, wildcard); more && names.size() < 100; more = FindFiles(s, wildcard))
    names.push_back(s.name);
  return names;
}

}  // namespace

TEST_F(PathText, StartUpPaths) {
  EXPECT_EQ(AppPaths.ProgramFolder, "\\tmp\\Plant\\HMI\\");
  EXPECT_EQ(AppPaths.ProgramFolderName, "HMI\\");
  EXPECT_EQ(AppPaths.ProgramDrive, "");
  EXPECT_EQ(OsProgramHome(), "/tmp/Plant/HMI");
  EXPECT_FALSE(AppPaths.ProgramPath.empty());
  EXPECT_EQ(AppPaths.ProgramPath[0], '\\');
  InitPaths("/tmp/Plant/HMI/");
  EXPECT_EQ(AppPaths.ProgramFolder, "\\tmp\\Plant\\HMI\\");
}

TEST_F(PathText, AbsolutePath) {
  const Row rows[] = {
      {"media/null.bmp", "\\tmp\\Plant\\HMI\\media\\null.bmp"},
      {"Media\\Null.BMP", "\\tmp\\Plant\\HMI\\media\\null.bmp"},
      {".\\A.txt", "\\tmp\\Plant\\HMI\\a.txt"},
      {"", "\\tmp\\Plant\\HMI\\"},
      // out of the program folder the case is kept: Linux names differ by case
      {"..\\data\\x.txt", "\\tmp\\Plant\\data\\x.txt"},
      {"..\\Data\\X.txt", "\\tmp\\Plant\\Data\\X.txt"},
      {"..\\..\\..\\..\\..\\etc\\X", "\\etc\\X"},
      {"..\\HMI\\Configs\\A.QEL", "\\tmp\\Plant\\HMI\\configs\\a.qel"},
      // absolute texts come back as they are
      {"D:\\Logs\\A.LOG", "D:\\Logs\\A.LOG"},
      {"d:/Logs/A.LOG", "d:\\Logs\\A.LOG"},
      {"\\Var\\Log\\X", "\\Var\\Log\\X"},
      {"/var/Log/X", "\\var\\Log\\X"},
      {"\\tmp\\Plant\\HMI\\Configs\\A.qel", "\\tmp\\Plant\\HMI\\Configs\\A.qel"},
      // only leading "..\" and one leading ".\" are taken
      {"..x", "\\tmp\\Plant\\HMI\\..x"},
      {"a..b\\C", "\\tmp\\Plant\\HMI\\a..b\\c"},
      {"..", "\\tmp\\Plant\\HMI\\.."},
      {".\\.\\a", "\\tmp\\Plant\\HMI\\.\\a"},
  };
  for (const Row& r : rows) EXPECT_EQ(AbsolutePath(r.in), r.out) << r.in;
  // The limit is 4095 bytes and holds for the text given, not for the result, which is longer by
  // the 15 characters of the program folder. Too long a text gives an empty string.
  EXPECT_EQ(AbsolutePath(std::string(4096, 'a')), "");
  EXPECT_EQ(AbsolutePath(std::string(4095, 'a')).size(), 4095u + AppPaths.ProgramFolder.size());
}

TEST_F(PathText, RelativePath) {
  // The prefix counts only up to a whole folder name, so HMIX isn't taken for HMI with something
  // after it. An empty result can mean the program folder itself as well as empty input.
  const Row rows[] = {
      {"\\tmp\\Plant\\HMI\\Configs\\A.qel", "configs\\a.qel"},
      {"/tmp/Plant/HMI/Configs/A.qel", "configs\\a.qel"},
      {"\\TMP\\plant\\hmi\\Configs\\A.qel", "configs\\a.qel"},  // prefix in any case
      {"\\tmp\\Plant\\HMI", ""},
      {"\\tmp\\Plant\\HMI\\", ""},
      {"Configs\\A.QEL", "configs\\a.qel"},
      {".\\Configs\\A.QEL", "configs\\a.qel"},
      // elsewhere the path stays absolute with its case
      {"\\tmp\\Plant\\other\\X.txt", "\\tmp\\Plant\\other\\X.txt"},
      {"..\\Other\\X.txt", "\\tmp\\Plant\\Other\\X.txt"},
      {"\\tmp\\Plant\\HMIX\\a", "\\tmp\\Plant\\HMIX\\a"},
      {"e:\\x.txt", "e:\\x.txt"},
      {"E:\\X.txt", "E:\\X.txt"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(RelativePath(r.in), r.out) << r.in;
}

TEST_F(PathText, NormalisePath) {
  // Unlike RelativePath, the program folder comes back whole here and not as an empty string, so
  // it can be told from an unset path.
  const Row rows[] = {
      {"\\tmp\\Plant\\HMI\\Media\\X.bmp", "media\\x.bmp"},
      {"/tmp/Plant/HMI/media/x.bmp", "media\\x.bmp"},
      {"Media/X.BMP", "media\\x.bmp"},
      {"\\tmp\\Other\\F.txt", "\\tmp\\Other\\F.txt"},
      {"D:\\Data\\F.txt", "D:\\Data\\F.txt"},
      {"\\tmp\\Plant\\HMI\\", "\\tmp\\Plant\\HMI\\"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(NormalisePath(r.in), r.out) << r.in;
  // the stored form leads back to the same absolute path
  for (const char* p : {"Media\\X.bmp", "..\\Other\\Y", "\\srv\\Z"})
    EXPECT_EQ(AbsolutePath(NormalisePath(p)), AbsolutePath(p)) << p;
}

// Inner .. parts are worked out before judging: a\..\..\x goes into a, back, and then one above,
// so it is outside, while a\..\b stays in. The prefix must match in case here, though RelativePath
// takes it in any case.
TEST_F(PathText, BelowTheProgramFolder) {
  struct {
    const char* in;
    bool below;
  } rows[] = {
      {"media\\x", true},
      {"", true},
      {"\\tmp\\Plant\\HMI\\x", true},
      {"\\tmp\\Plant\\HMI", true},
      {"..\\x", false},
      {"a\\..\\..\\x", false},
      {"a\\..\\b", true},
      {"\\tmp\\plant\\hmi\\x", false},
      {"\\etc\\passwd", false},
      {"C:\\x", false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsBelowProgramFolder(r.in), r.below) << r.in;
  EXPECT_EQ(LowerBelowProgramFolder("\\tmp\\Plant\\HMI\\Media\\A.BMP"), "\\tmp\\Plant\\HMI\\media\\a.bmp");
  EXPECT_EQ(LowerBelowProgramFolder("\\tmp\\Other\\A.BMP"), "\\tmp\\Other\\A.BMP");
}

TEST(FileNames, Extension) {
  // Some limits here are easy to lose in a rewrite. abcd.zip, eight characters, gives nothing, but
  // ABCDE.ZIP with nine gives .zip; a single letter after the dot, or as many as eight, gives
  // nothing; .clg.zip is taken as one extension.
  const Row rows[] = {
      {"trend.clg", ".clg"}, {"trend.clg.zip", ".clg.zip"}, {"x.clg.zip", ".clg.zip"},   {"abcd.zip", ""},
      {"ABCDE.ZIP", ".zip"}, {"a.html", ".html"},           {"a.jpeg2000", ""},          {"data", ""},
      {"a.b", ""},           {"LOGS\\A.CLG", ".clg"},       {"log.clg.zip", ".clg.zip"}, {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(FileExtension(r.in), r.out) << r.in;
  EXPECT_TRUE(HasExtension("A.QEL", ".QEL"));
  EXPECT_FALSE(HasExtension("a.qel", ".qcs"));
  EXPECT_TRUE(IsZipFile("x.ZIP"));
  EXPECT_FALSE(IsZipFile("zip"));
}

TEST(FileNames, Parts) {
  // The base name ends at the first dot, so temp.2020.clg gives temp, and a name without a dot has
  // none.
  const Row base[] = {
      {"temp.2020.clg", "temp"}, {"readme", ""}, {"logs\\Log.clg.zip", "log"}, {"a.b\\c", ""}, {"/x/Y.Txt", "y"},
  };
  for (const Row& r : base) EXPECT_EQ(FileBaseName(r.in), r.out) << r.in;
  const Row name[] = {{"A/B/C.TXT", "c.txt"}, {"", ""}, {"Name", "name"}, {"a\\", ""}};
  for (const Row& r : name) EXPECT_EQ(FileNameOnly(r.in), r.out) << r.in;
  const Row dir[] = {{"a\\B\\c.txt", "a\\B"}, {"x", ""}, {"a/B/c", "a\\B"}, {"\\x", ""}};
  for (const Row& r : dir) EXPECT_EQ(FileDirectory(r.in), r.out) << r.in;
  EXPECT_EQ(ReplaceFileSuffix("logs\\temp_2020_m01.clg", ".zip"), "logs\\temp_2020_m01.zip");
  EXPECT_EQ(ReplaceFileSuffix("Temp.clg", ".zip"), "temp.zip");
  EXPECT_EQ(ReplaceFileSuffix("\\Temp.clg", ".zip"), "\\temp.zip");
}

TEST(FileNames, ValidAndSafeNames) {
  struct {
    std::string in;
    bool ok;
  } rows[] = {
      {"a>b", true},          {"a<b", false},    {"it's", false},  {"plain name.txt", true},
      {"a*b", false},         {"a\\b", false},   {"a/b", false},   {"c:", false},
      {"a?", false},          {"a|b", false},    {"\"q\"", false}, {"tab\t", false},
      {"caf\xc3\xa9", false}, {"del\x7f", true}, {"", true},
  };
  // The character rule has its surprises: > and DEL pass while < and bytes above 127 do not, and
  // an empty name counts as valid, so emptiness has to be tested apart.
  for (const auto& r : rows) EXPECT_EQ(IsValidFileName(r.in), r.ok) << r.in;
  // One underscore stands for each replaced character, not one for a run: - and % at the end give
  // two.
  EXPECT_EQ(SafeName("Tank 1/Level-%", 40), "Tank_1_Level__");
  EXPECT_EQ(SafeName("abcdef", 3), "abc");
  EXPECT_EQ(SafeName("abc", -1), "");
  EXPECT_EQ(SafeName(std::string(300, 'x'), 300).size(), 254u);
  EXPECT_TRUE(IsNoneText(""));
  EXPECT_TRUE(IsNoneText("NoNe"));
  EXPECT_FALSE(IsNoneText("none.bmp"));
}

TEST(FileNames, Environment) {
  setenv("QEL_TEST_VAR", "value", 1);
  EXPECT_EQ(ExpandEnvironmentName("QEL_TEST_VAR"), "value");
  unsetenv("QEL_TEST_VAR");
  EXPECT_EQ(ExpandEnvironmentName("QEL_TEST_VAR"), "");
  EXPECT_EQ(ExpandEnvironmentName(""), "");
  EXPECT_EQ(ToForwardSlashes("a\\b/c"), "a/b/c");
  EXPECT_EQ(ToBackslashes("a\\b/c"), "a\\b\\c");
}

TEST(ReadLine, BlankLinesNeverComeBack) {
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } rows[] = {
      {"a\r\n\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r\r", {"a", "b"}},
      {"\r\n\r\nfirst\r\nsecond", {"first", "second"}},  // a leading blank line loses nothing
      {"", {}},
      {"\n\n", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(ReadAllLines(r.bytes), r.lines) << r.bytes;
  EXPECT_EQ(ReadLine(nullptr), "");
}

TEST(ReadLine, FixedBufferNeverOverflows) {
  std::string bytes = "abc\ndefghij\nk";
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(f, nullptr);
  // One byte more than the size passed on, so the # in buf[5] shows a write just past the end.
  char buf[6];
  buf[5] = '#';
  ASSERT_TRUE(ReadLineFixed(buf, 5, f));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(ReadLineFixed(buf, 5, f));  // full after four bytes
  EXPECT_STREQ(buf, "defg");
  EXPECT_EQ(buf[5], '#');
  EXPECT_TRUE(ReadLineFixed(buf, 5, f));  // the rest of that line
  EXPECT_STREQ(buf, "hij");
  // False means that no line break was reached, not that nothing was read: k is in the buffer all
  // the same.
  EXPECT_FALSE(ReadLineFixed(buf, 5, f));  // end of file
  EXPECT_STREQ(buf, "k");
  fclose(f);
  std::string zero("ab\0cd\n", 6);
  f = fmemopen(zero.data(), zero.size(), "rb");
  EXPECT_FALSE(ReadLineFixed(buf, 5, f));
  EXPECT_STREQ(buf, "ab");
  fclose(f);
}

TEST(Files, OpenCreatesMissingFoldersAndReusesOtherCase) {
  TempHome h;
  FILE* f = OpenFileCreatingDirs("new1\\new2\\f.txt", "w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  EXPECT_TRUE(fs::is_directory(h.file("new1/new2")));
  EXPECT_EQ(h.read("new1/new2/f.txt"), "x");

  // The folder on disk has a capital. Opening configs/Sub/A.qel must find it and not make a second
  // one, while the parts that don't exist yet are made in lower case.
  fs::create_directories(h.file("Configs"));
  f = OpenFileCreatingDirs("configs/Sub/A.qel", "wt");
  ASSERT_NE(f, nullptr);
  fputs("a\r\n", f);  // text mode writes the bytes as given
  fclose(f);
  EXPECT_EQ(h.read("Configs/sub/a.qel"), "a\r\n");
  EXPECT_FALSE(fs::exists(h.file("configs")));

  EXPECT_EQ(OpenFileCreatingDirs("missing.txt", "r"), nullptr);
  EXPECT_EQ(OpenFileCreatingDirs("new1", "rb"), nullptr);  // a folder is not a file
  EXPECT_EQ(OpenFileCreatingDirs("", "w"), nullptr);
  EXPECT_EQ(OpenFileCreatingDirs("C:\\x.txt", "w"), nullptr);
  f = OpenFileCreatingDirs("CONFIGS\\SUB\\A.QEL", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadLine(f), "a");
  fclose(f);
}

TEST(Files, WholeFilesAndAppends) {
  TempHome h;
  const std::string bin("a\0b\r\n", 5);
  EXPECT_TRUE(WriteBufferToFile(bin.data(), "d\\bin.dat", long(bin.size()), "wb"));
  EXPECT_EQ(ReadWholeFile("d\\bin.dat"), bin);
  EXPECT_EQ(FileSizeOf("D/BIN.DAT"), 5);
  EXPECT_FALSE(WriteBufferToFile(bin.data(), "d\\zero.dat", 0, "wb"));
  EXPECT_FALSE(fs::exists(h.file("d/zero.dat")));
  EXPECT_TRUE(AppendFile(std::string("one\r\n"), "logs\\x.log", false));
  EXPECT_TRUE(AppendFile(std::string("two\r\n"), "logs\\x.log", true));
  EXPECT_EQ(h.read("logs/x.log"), "one\r\ntwo\r\n");
  EXPECT_FALSE(AppendFile(std::string("x"), "", true));
  // A missing file looks like an empty one to both of these calls; FileExistsApp is what tells
  // them apart.
  EXPECT_EQ(ReadWholeFile("none.txt"), "");
  EXPECT_EQ(FileSizeOf("none.txt"), 0);
  EXPECT_TRUE(FileExistsApp("LOGS\\X.LOG"));
  EXPECT_FALSE(FileExistsApp("logs"));
  EXPECT_TRUE(DirectoryExistsApp("Logs"));
  EXPECT_FALSE(DirectoryExistsApp("logs\\x.log"));
  FILE* f = OpenFileCreatingDirs("w.txt", "wb");
  WriteString("ab", f);
  WriteText("cd", f);
  fclose(f);
  EXPECT_EQ(h.read("w.txt"), "abcd");
}

TEST(Files, ModifiedTimeIsLocal) {
  TempHome h;
  h.write("t.txt", "x");
  const time_t when = 1600000000;  // 2020-09-13 12:26:40 UTC
  timespec ts[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, h.file("t.txt").c_str(), ts, 0), 0);
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  // The result is in days, with the time as a fraction: 12:26:40 is 44800 seconds, or about 0.5185
  // of a day.
  EXPECT_NEAR(FileModifiedTime("t.txt"), 44087.0 + (12 * 3600 + 26 * 60 + 40) / 86400.0, 1e-9);
  // In a TZ text the sign is turned round: -2 means ahead of UTC. tzset has to follow each setenv,
  // or the C library may go on with the old zone.
  setenv("TZ", "XYZ-2", 1);  // two hours east
  tzset();
  EXPECT_NEAR(FileModifiedTime("t.txt"), 44087.0 + (14 * 3600 + 26 * 60 + 40) / 86400.0, 1e-9);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(FileModifiedTime("missing.txt"), 0);
}

TEST(Files, MoveRenameAndForcedDelete) {
  TempHome h;
  h.write("old/a.txt", "a");
  h.write("busy/b.txt", "b");
  EXPECT_FALSE(MoveFolder("old", "busy"));
  EXPECT_FALSE(MoveFolder("none", "new"));
  EXPECT_TRUE(MoveFolder("OLD", "new"));
  EXPECT_EQ(h.read("new/a.txt"), "a");
  EXPECT_FALSE(h.exists("old"));

  EXPECT_TRUE(RenameFileApp("new\\a.txt", "new\\c.txt"));
  EXPECT_EQ(h.read("new/c.txt"), "a");

  chmod(h.file("new/c.txt").c_str(), 0444);
  DeleteFileForced("new\\c.txt");
  EXPECT_FALSE(h.exists("new/c.txt"));

  TempDir outside;
  WriteOsFile(outside.path + "/keep.txt", "keep");
  ASSERT_EQ(symlink((outside.path + "/keep.txt").c_str(), h.file("link.txt").c_str()), 0);
  DeleteFileForced("link.txt");
  struct stat st;
  // lstat asks about the link itself; stat would answer for its target.
  EXPECT_NE(lstat(h.file("link.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadOsFile(outside.path + "/keep.txt"), "keep");
}

TEST(FindFiles, DeliversDotsThenFilesInOrder) {
  TempHome h;
  h.write("one/only.txt", "x");
  EXPECT_EQ(Found("one\\*"), (std::vector<std::string>{".", "..", "only.txt"}));
  EXPECT_EQ(Found("one\\*.*"), (std::vector<std::string>{".", "..", "only.txt"}));

  h.write("tariffs/b.TRF", "");
  h.write("tariffs/A.trf", "");
  h.write("tariffs/c.txt", "");
  // b.TRF was made first, so the order doesn't follow creation. The dots are missing since they
  // don't match *.trf.
  EXPECT_EQ(Found("tariffs\\*.trf"), (std::vector<std::string>{"A.trf", "b.TRF"}));
  EXPECT_EQ(Found("Tariffs/?.TRF"), (std::vector<std::string>{"A.trf", "b.TRF"}));
  EXPECT_TRUE(Found("tariffs\\*.zzz").empty());
  EXPECT_TRUE(Found("missing\\*").empty());
  h.write("br/[x].txt", "");
  // Brackets are plain characters in a wildcard. Read as a set, as in a shell, [x].txt would match
  // x.txt and miss this name.
  EXPECT_EQ(Found("br\\[x].txt"), (std::vector<std::string>{"[x].txt"}));
}

TEST(FindFiles, FolderFlagIgnoresLinks) {
  TempHome h;
  TempDir outside;
  fs::create_directories(h.file("f/sub"));
  h.write("f/file", "");
  ASSERT_EQ(symlink(outside.path.c_str(), h.file("f/link").c_str()), 0);
  FindState s;
  std::set<std::string> folders, links, files;
  while (FindFiles(s, "f\\*")) {
    // isFolder is asked first, so a link with both flags set would land in folders and fail the
    // test. A walk that goes down wherever isFolder is set thus stays out of links.
    if (s.isFolder) folders.insert(s.name);
    else if (s.isLink) links.insert(s.name);
    else files.insert(s.name);
  }
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "sub"}));
  EXPECT_EQ(links, (std::set<std::string>{"link"}));
  EXPECT_EQ(files, (std::set<std::string>{"file"}));
  EXPECT_EQ(s.handle, nullptr);
}

TEST(DeleteTree, NeverFollowsLinks) {
  TempHome h;
  TempDir outside;
  WriteOsFile(outside.path + "/keep.txt", "keep");
  fs::create_directories(outside.path + "/inner");
  WriteOsFile(outside.path + "/inner/deep.txt", "deep");
  h.write("tmp/a.txt", "a");
  h.write("tmp/sub/b.txt", "b");
  h.write("tmp/ro/c.txt", "c");
  // Without write permission on ro, c.txt can't be removed until the mode is changed; root isn't
  // held back by this.
  chmod(h.file("tmp/ro").c_str(), 0500);
  ASSERT_EQ(symlink(outside.path.c_str(), h.file("tmp/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(outside.path.c_str(), h.file("tmp/sub/dirlink2").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/keep.txt").c_str(), h.file("tmp/filelink").c_str()), 0);

  DeleteTree("tmp", false);
  EXPECT_TRUE(fs::is_directory(h.file("tmp")));
  EXPECT_TRUE(fs::is_empty(h.file("tmp")));
  DeleteTree("TMP", true);
  EXPECT_FALSE(h.exists("tmp"));
  EXPECT_EQ(ReadOsFile(outside.path + "/keep.txt"), "keep");
  EXPECT_EQ(ReadOsFile(outside.path + "/inner/deep.txt"), "deep");
}

TEST(DeleteTree, ALinkAsTheFolderIsRemovedNotEmptied) {
  TempHome h;
  TempDir outside;
  WriteOsFile(outside.path + "/keep.txt", "keep");
  ASSERT_EQ(symlink(outside.path.c_str(), h.file("lnk").c_str()), 0);
  // With false the folder is to be emptied but kept; for a link that must mean doing nothing to
  // the files behind it. With true just the link goes.
  DeleteTree("lnk", false);
  EXPECT_EQ(ReadOsFile(outside.path + "/keep.txt"), "keep");
  DeleteTree("lnk", true);
  struct stat st;
  EXPECT_NE(lstat(h.file("lnk").c_str(), &st), 0);
  EXPECT_EQ(ReadOsFile(outside.path + "/keep.txt"), "keep");
}

TEST(DeleteTree, RefusesTheProgramFolderItself) {
  TempHome h;
  h.write("qel.ini", "keep");
  // An empty path resolves to the program folder, as the AbsolutePath rows show, so carrying this
  // out would wipe the whole home. The next two name the same folder in full and by going up and
  // back in.
  DeleteTree("", true);  // an unset folder setting
  DeleteTree(AppPaths.ProgramFolder, true);
  DeleteTree("..\\" + AppPaths.ProgramFolderName, true);
  // Past 4095 bytes AbsolutePath returns an empty string, which must not then be taken for the
  // program folder.
  DeleteTree(std::string(5000, 'x'), true);  // too long to name anything
  EXPECT_EQ(h.read("qel.ini"), "keep");
}

TEST(Zip, SkipsMissingFilesAndLeavesNoEmptyArchive) {
  TempHome h;
  h.write("logs/Temp_2020.CLG", "records");
  // Files are parted by semicolons. One found file is enough for true here; the missing one is
  // passed over. The entry loses its folder and is stored in lower case.
  EXPECT_TRUE(ZipFiles("logs\\temp_2020.clg;logs\\missing.clg", "logs\\t.zip"));
  EXPECT_EQ(EntryNames(h.file("logs/t.zip")), (std::vector<std::string>{"temp_2020.clg"}));
  std::string bytes;
  EXPECT_TRUE(ReadZipEntry("logs\\t.zip", "TEMP_2020.clg", bytes));
  EXPECT_EQ(bytes, "records");
  EXPECT_FALSE(ReadZipEntry("logs\\t.zip", "other.clg", bytes));

  EXPECT_FALSE(ZipFiles("logs\\missing.clg;;none", "logs\\empty.zip"));
  EXPECT_FALSE(h.exists("logs/empty.zip"));
}

TEST(Zip, RoundTripReplacesExistingFiles) {
  TempHome h;
  h.write("a.clg", "first");
  h.write("b/b.clg", std::string(100000, 'b'));
  ASSERT_TRUE(ZipFiles("a.clg;b\\b.clg", "out\\ab.zip"));
  // Longer than the new contents, so leftover bytes would show if the file were overwritten
  // without being cut.
  h.write("unz/a.clg", "old contents");
  TempDir outside;
  WriteOsFile(outside.path + "/target", "outside");
  ASSERT_EQ(symlink((outside.path + "/target").c_str(), h.file("unz/b.clg").c_str()), 0);
  ASSERT_TRUE(UnzipAll("unz", "out\\ab.zip"));
  EXPECT_EQ(h.read("unz/a.clg"), "first");
  EXPECT_EQ(h.read("unz/b.clg"), std::string(100000, 'b'));
  struct stat st;
  // stat would follow a link and report a regular file either way.
  ASSERT_EQ(lstat(h.file("unz/b.clg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // the planted link was replaced, not written through
  EXPECT_EQ(ReadOsFile(outside.path + "/target"), "outside");
}

TEST(Zip, EmptyOrMissingArchivesFail) {
  TempHome h;
  RawZip(h.file("empty.zip"), {});
  EXPECT_FALSE(UnzipAll("unz", "empty.zip"));
  EXPECT_FALSE(UnzipAll("unz", "missing.zip"));
  h.write("junk.zip", "not a zip");
  EXPECT_FALSE(UnzipAll("unz", "junk.zip"));
}

TEST(Zip, HostileNamesExtractNothingOutside) {
  TempHome h;
  const std::string absName = "/tmp/qel-zip-slip-" + std::to_string(getpid());
  RawZip(h.file("evil.zip"), {
                                 {"../evil.txt", "x"},
                                 {"..\\evil2.txt", "x"},
                                 {absName, "x"},
                                 {"sub/x.txt", "x"},
                                 {"C:evil", "x"},
                                 {"good.txt", "good"},
                             });
  // False doesn't mean that nothing was unpacked: refused names are passed over and good.txt, the
  // last entry, still comes out.
  EXPECT_FALSE(UnzipAll("out", "evil.zip"));
  EXPECT_EQ(h.read("out/good.txt"), "good");
  EXPECT_FALSE(h.exists("evil.txt"));
  EXPECT_FALSE(h.exists("evil2.txt"));
  // Two levels are checked for evil.txt, the home and its parent, for ../ could be taken from out
  // or from the home.
  EXPECT_FALSE(fs::exists(fs::path(h.os()).parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists(absName));
  EXPECT_FALSE(h.exists("out/sub"));
  // One file in out proves that no refused entry was stored there under a shortened name either,
  // such as x.txt for sub/x.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.file("out")), fs::directory_iterator()), 1);
}

// Generated entry names, ASCII and not: the general purpose bit 11 is set
// exactly for a name that is not plain ASCII, so another zip tool (Python's
// zipfile here) reads the name as it was written.
TEST(Zip, NamesThatAreNotAsciiCarryTheUtf8Flag) {
  constexpr unsigned kSeed = 53052;
  constexpr int kCases = 200;
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  TempHome h;
  std::mt19937 random(kSeed);
  // Eight of the nineteen pieces are ASCII, so names of both kinds can arise. None has a capital,
  // because ZipFiles stores names lowered and the comparison below is exact.
  const std::vector<std::string> pieces = {"n", "rd", "tank", "_", "1", "ö", "ä", "ü", "é", "ç",
                                           "ø", "å",  "日本", "ß", "π", "x", "-", "€", "a"};
  std::vector<std::string> names, archives;
  for (int k = 0; k < kCases; ++k) {
    std::string name;
    for (int n = 1 + int(random() % 4); n > 0; --n) name += pieces[random() % pieces.size()];
    name += "_" + std::to_string(k) + ".clg";
    h.write("src/" + name, "records " + std::to_string(k));
    const std::string archive = "zips\\z" + std::to_string(k) + ".zip";
    ASSERT_TRUE(ZipFiles("src\\" + name, archive)) << "seed " << kSeed << " case " << k << " " << name;
    names.push_back(name);
    archives.push_back(h.file("zips/z" + std::to_string(k) + ".zip"));
  }
  const std::string out = h.file("names.txt");
  // One Python process reads all the archives and writes a line for each in the order of its
  // arguments, so line k belongs to case k; 0x800 is bit 11.
  std::vector<std::string> args = {"-c",
                                   "import sys, zipfile\n"
                                   "with open(sys.argv[1], 'w', encoding='utf-8') as out:\n"
                                   "    for p in sys.argv[2:]:\n"
                                   "        i = zipfile.ZipFile(p).infolist()[0]\n"
                                   "        out.write('%d %s\\n' % (1 if i.flag_bits & 0x800 else 0, i.filename))\n",
                                   out};
  args.insert(args.end(), archives.begin(), archives.end());
  std::vector<std::string> argv = {"/usr/bin/python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // These pointers lead into the strings of argv, so argv must stay unchanged until the spawn. The
  // list ends with a null, and as no shell is involved the names need no quoting.
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(ReadOsFile(out));
  std::string line;
  for (int k = 0; k < kCases; ++k) {
    ASSERT_TRUE(std::getline(lines, line)) << "case " << k;
    bool ascii = true;
    // unsigned char matters: where char is signed, a byte such as 0xC3 is negative and would pass
    // as ASCII.
    for (unsigned char c : names[size_t(k)]) ascii = ascii && c < 0x80;
    EXPECT_EQ(line, std::string(ascii ? "0 " : "1 ") + names[size_t(k)]) << "seed " << kSeed << " case " << k;
    // And it unpacks under the same name.
    EXPECT_TRUE(UnzipAll("unz", "zips\\z" + std::to_string(k) + ".zip")) << k;
    EXPECT_EQ(h.read("unz/" + names[size_t(k)]), "records " + std::to_string(k)) << k;
  }
}
