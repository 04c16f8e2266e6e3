/*
 * Tests the helpers between the program and the operating system: checking hosts, ports and phone
 * numbers, error texts, starting programs, opening documents, sounds, autostart, closing
 * descriptors and process figures. Message boxes and the sound player are replaced by recorders,
 * so a test reads from g_shown or g_played what the user would have met. Started programs run on
 * their own, so tests wait for their effects with Eventually instead of checking at once. Tests
 * that change environment variables put them back or unset them before they end.
 */
#include "base/system/ossvc.h"
#include "platform/home.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every message box shown, answered with OK.
std::vector<std::pair<std::string, int>> g_shown;
int RecordBox(const std::string& text, int style) {
  g_shown.emplace_back(text, style);
  return kMbResultOk;
}

std::vector<std::string> g_played;
bool g_playResult = true;
bool RecordSound(const std::string& osPath) {
  g_played.push_back(osPath);
  return g_playResult;
}

class OsSvcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this mark the test's thread could count as a background one, and messages would go
    // to the log instead of to RecordBox.
    MarkMainThread();
    SetSystemLogPath("");
    g_shown.clear();
    MessageBoxes().show = RecordBox;
  }
  void TearDown() override {
    MessageBoxes().show = nullptr;
    SoundPlayer().play = nullptr;
  }
  std::string LogText() const { return home.logs(); }
  TempHome home;
};

// Waits (bounded) for something a started program does.
template <class F>
bool Eventually(F done) {
  // Up to 1000 waits of 10 ms, about ten seconds, then one last look. A condition that already
  // holds costs no wait.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Children of this process that have ended but were never collected.
int ZombieChildren() {
  int count = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    // Entries of /proc that are not processes have no such file; their text comes back without a
    // bracket and is skipped below.
    const std::string stat = ReadOsFile(e.path().string() + "/stat");
    // The program name stands in brackets and may itself hold spaces or brackets, so state and
    // parent are read after the last closing one.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z')
      ++count;
  }
  return count;
}

TEST_F(OsSvcTest, PortOfAndHostOf) {
  // The highest port taken is 65534. A number out of range brings the message and the default of
  // 80, while text with no number gives the default silently. Reading stops at the first other
  // character, so " 503/x" is 503, and the first colon counts, so "a:1:2" has port 1.
  struct Case {
    const char* text;
    int port;
    bool message;
  } cases[] = {
      {"plc1:502", 502, false}, {"plc1", 80, false},
      {"plc1:65535", 80, true}, {"plc1:65534", 65534, false},
      {"plc1:0", 0, false},     {"plc1: 503/x", 503, false},
      {"plc1:", 80, false},     {"plc1:abc", 80, false},
      {"plc1:-1", 80, true},    {"plc1:99999999999999999999", 80, true},
      {"a:1:2", 1, false},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the count below belongs to this text alone.
    g_shown.clear();
    EXPECT_EQ(PortOf(c.text, 80), c.port) << c.text;
    if (c.message) {
      ASSERT_EQ(g_shown.size(), 1u) << c.text;
      EXPECT_EQ(g_shown[0].first, "Bad port number\nin IP address");
      EXPECT_EQ(g_shown[0].second, kMbStyleOk);
    } else {
      EXPECT_TRUE(g_shown.empty()) << c.text;
    }
  }
  EXPECT_EQ(HostOf("10.0.0.5:8080"), "10.0.0.5");
  EXPECT_EQ(HostOf("plc1"), "plc1");
  EXPECT_EQ(HostOf(":80"), "");
  EXPECT_EQ(HostOf("a:1:2"), "a");
}

TEST_F(OsSvcTest, BadPortOffTheMainThreadIsLoggedNotShown) {
  int port = 0;
  std::thread([&] { port = PortOf("mail:70000", 25); }).join();
  EXPECT_EQ(port, 25);
  EXPECT_TRUE(g_shown.empty());
  // The box text has a line break after "number"; the log joins the two parts with a space.
  EXPECT_NE(LogText().find(">  Bad port number in IP address\r\n"), std::string::npos) << LogText();
}

// The checks differ in their message: no leading "+", too short, or something other than digits. A
// bare "+44" passes although it is far below the 11 digits otherwise needed.
TEST_F(OsSvcTest, CheckPhoneNumber) {
  const std::string mustBe = "Must be international\nformat number\neg. +447700900123";
  const std::string tooShort = "Number too short\neg. +447700900123";
  const std::string digits = "Phone Number should\nbe all digits";
  struct Case {
    const char* text;
    bool ok;
    std::string message;
  } cases[] = {
      {"", true, ""},
      {"+44", true, ""},
      {"+44770090012", true, ""},        // "+" and 11 digits
      {"+4477009001", false, tooShort},  // "+" and 10 digits
      {"447700900123", false, mustBe},
      {"0", false, mustBe},
      {"+44 770090012", false, digits},
      {"+4477009001x", false, digits},
      {ExamplePhoneNumber, true, ""},
  };
  for (const Case& c : cases) {
    g_shown.clear();
    EXPECT_EQ(CheckPhoneNumber(c.text), c.ok) << c.text;
    if (c.message.empty()) {
      EXPECT_TRUE(g_shown.empty()) << c.text;
    } else {
      ASSERT_EQ(g_shown.size(), 1u) << c.text;
      EXPECT_EQ(g_shown[0].first, c.message);
      EXPECT_EQ(g_shown[0].second, kMbStyleOk);
    }
  }
}

TEST_F(OsSvcTest, CheckPhoneList) {
  const std::string good = "+447700900123";
  const std::string bad = "+4477";
  // Puts the bad number in the eleventh field, one past the last that is looked at.
  std::string tenGoodThenBad;
  for (int i = 0; i < 10; ++i) tenGoodThenBad += good + ";";
  tenGoodThenBad += bad;
  struct Case {
    std::string text;
    bool ok;
    size_t messages;
  } cases[] = {
      {good + ";" + good + ";" + good, true, 0},
      {good + ";" + bad + ";" + good, false, 1},
      {good + ";" + bad + ";" + bad, false, 1},
      {good, true, 0},
      {bad, false, 1},
      {"", true, 0},
      {good + ";;" + bad, true, 0},  // an empty field ends the list
      {good + ";", true, 0},
      {tenGoodThenBad, true, 0},  // only the first 10 are looked at
  };
  for (const Case& c : cases) {
    g_shown.clear();
    EXPECT_EQ(CheckPhoneList(c.text), c.ok) << c.text;
    // Checking stops at the first bad number, so a list with two of them still brings one message.
    EXPECT_EQ(g_shown.size(), c.messages) << c.text;
  }
}

// Codes up to 32 are failures, as with ShellExecute on Windows, and those without a text of their
// own give "Error N:". From 33 on there is nothing to report.
TEST(OsSvcTexts, ShellErrorText) {
  const std::pair<int, const char*> table[] = {
      {0, "Not enough memory\n"},
      {1, "Error 1:\n"},
      {2, "File was not found\n"},
      {3, "File path was not found\n"},
      {4, "Error 4:\n"},
      {5, "Windows denied access\n"},
      {8, "Not enough memory\n"},
      {11, "File is invalid\n"},
      {25, "Error 25:\n"},
      {26, "Sharing violation occurred\n"},
      {27, "File association is incomplete or invalid\n"},
      {28, "DDE timed out\n"},
      {29, "DDE transaction failed\n"},
      {30, "DDE Busy\n"},
      {31, "No application association\n"},
      {32, "DLL was not found\n"},
      {33, ""},
      {42, ""},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(ShellErrorText(code), text) << code;
}

TEST(OsSvcTexts, ErrorText) {
  EXPECT_EQ(ErrorText(2), std::string(" Sys Error: ") + std::strerror(2));
  EXPECT_EQ(ErrorText(2), " Sys Error: No such file or directory");
  EXPECT_EQ(ErrorText(48).rfind(" Sys Error: ", 0), 0u);
  // Codes just outside the table, such as 0 and 49, give no text, and so does 10000, while the
  // unknown 10999 is named by its number.
  for (int n : {0, -1, 49, 500, 10000}) EXPECT_EQ(ErrorText(n), "") << n;
  // Windows socket codes are recognised as numbers although Linux uses others for the same errors.
  EXPECT_EQ(ErrorText(10061), " Socket Error: Connection refused\n");
  EXPECT_EQ(ErrorText(10060), " Socket Error: Connection timed out\n");
  EXPECT_EQ(ErrorText(10999), "Error: 10999");
  // On Linux this value is 111, beyond the range that ErrorText takes for system errors, so errno
  // values need this function of their own.
  EXPECT_EQ(ErrorTextErrno(ECONNREFUSED), " Sys Error: Connection refused");
  EXPECT_EQ(ErrorTextErrno(0), "");
}

TEST(OsSvcTexts, BrowserAddress) {
  const std::pair<std::string, std::string> table[] = {
      {"example.com/x", "http://example.com/x"},
      {"http://example.com", "http://example.com"},
      {"HTTP://Example.com", "HTTP://Example.com"},
      {"https://example.com", "https://example.com"},
      {"HtTpS://example.com", "HtTpS://example.com"},
      {"file:///srv/qel/a.html", "file:///srv/qel/a.html"},
      {"httpx", "http://httpx"},
      {"ftp://host", "http://ftp://host"},
      {"", "http://"},
  };
  for (const auto& [in, out] : table) EXPECT_EQ(BrowserAddress(in), out) << in;

  const std::string longUrl = "https://" + std::string(3000, 'a');
  EXPECT_EQ(BrowserAddress(longUrl), longUrl.substr(0, 2048));
  // A two-byte character across the limit is dropped whole.
  const std::string cut = "http://" + std::string(2040, 'a') + "\xc3\xa9";
  // 7 + 2040 = 2047 bytes come before the character, whose two bytes would make 2049. Cutting at
  // 2048 would leave half of it.
  EXPECT_EQ(BrowserAddress(cut).size(), 2047u);
}

TEST_F(OsSvcTest, RunCommandPassesArgumentsVerbatim) {
  // Every special character here means something to a shell. If one were involved, a file called
  // pwned would appear and the full name would not.
  const std::string name = home.file("a;b $(touch pwned) `x` * 'q'");
  ASSERT_TRUE(RunCommand({"touch", name}));
  EXPECT_TRUE(Eventually([&] { return fs::exists(name); }));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(home.file("pwned")));
  // The started program is collected when it ends.
  EXPECT_TRUE(Eventually([] { return ZombieChildren() == 0; }));

  EXPECT_FALSE(RunCommand({}));
  EXPECT_FALSE(RunCommand({""}));
  // A program that cannot be started is reported to the caller as false.
  EXPECT_FALSE(RunCommand({"/nonexistent/program", "x"}));
}

TEST_F(OsSvcTest, RunCommandDoesNotHandDescriptorsOn) {
  const int fd = ::open(home.file("held").c_str(), O_WRONLY | O_CREAT, 0600);  // no O_CLOEXEC
  // Numbers 0 to 2 are the standard streams, which a child may rightly have, so the descriptor
  // must lie above them.
  ASSERT_GE(fd, 3);
  // The script gets this path as $0. It writes to a .tmp file and renames it, so once the file
  // exists its content is complete.
  const std::string out = home.file("fds.txt");
  // The shell only lists the started process's own descriptors.
  ASSERT_TRUE(RunCommand({"/bin/sh", "-c", "ls /proc/$$/fd > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out}));
  ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
  ::close(fd);
  // With a line break on both sides the number matches a whole line: 3 is not found in 13.
  const std::string listing = "\n" + ReadOsFile(out);
  EXPECT_EQ(listing.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listing;
}

TEST_F(OsSvcTest, ViewAndEditUseTheConfiguredProgram) {
  fs::create_directories(home.file("log_files"));
  fs::create_directories(home.file("configs"));
  setenv("QEL_VIEWER", "touch", 1);
  setenv("QEL_EDITOR", "touch", 1);
  EXPECT_TRUE(ViewTextFile("log_files\\viewed.log"));
  EXPECT_TRUE(EditTextFile("configs\\edited.qel"));
  // Can be unset before the files appear, because the program was chosen during the calls.
  unsetenv("QEL_VIEWER");
  unsetenv("QEL_EDITOR");
  EXPECT_TRUE(Eventually([&] { return home.exists("log_files/viewed.log"); }));
  EXPECT_TRUE(Eventually([&] { return home.exists("configs/edited.qel"); }));
}

// The desktop's opener says whether it opened the file: a stand-in for it
// exits with the status its argument's file name names (only the name: the
// random folder's may hold anything).
TEST_F(OsSvcTest, OpenDocumentThenHandsOnTheOpenersStatus) {
  fs::create_directories(home.file("bin"));
  // Notes its first argument in the file "given" beside itself, then exits with 0 for a name
  // starting with "ok." and with 3 for others.
  home.write(
      "bin/xdg-open",
      "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/given\"\ncase \"${1##*/}\" in ok.*) exit 0;; esac\nexit 3\n");
  fs::permissions(home.file("bin/xdg-open"), fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (home.file("bin") + ":" + path).c_str(), 1);
  // Starts at -2 because -1 is a real result, the one for an opener that could not be started. The
  // test just sleeps while it waits, so the callbacks must arrive without its help.
  std::atomic<int> a{-2}, b{-2};
  OpenDocumentThen("log_files\\ok.csv", false, [&a](int status) { a = status; });
  OpenDocumentThen("log_files\\chart.jpg", true, [&b](int status) { b = status; });
  EXPECT_TRUE(Eventually([&] { return a != -2 && b != -2; }));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 3);
  setenv("PATH", "/nonexistent", 1);
  std::atomic<int> c{-2};
  OpenDocumentThen("log_files\\ok.csv", false, [&c](int status) { c = status; });
  // Restored before the wait, so the search for the opener has to happen within the call.
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(Eventually([&] { return c != -2; }));
  EXPECT_EQ(c, -1);
  const std::string given = home.read("bin/given");
  EXPECT_NE(given.find(home.file("log_files/ok.csv") + "\n"), std::string::npos) << given;
  EXPECT_NE(given.find("file://" + home.file("log_files/chart.jpg")), std::string::npos) << given;
}

TEST_F(OsSvcTest, OpenWithShellOfMissingFileTellsTheUser) {
  EXPECT_FALSE(OpenWithShell("exports\\missing.csv"));
  ASSERT_EQ(g_shown.size(), 1u);
  // The middle line is the text that ShellErrorText gives for code 2, and the path is shown in
  // full.
  EXPECT_EQ(g_shown[0].first, "Unable to open\nFile was not found\n" + AbsolutePath("exports\\missing.csv"));
  EXPECT_EQ(g_shown[0].second, kMbStyleOk);
  EXPECT_NE(LogText().find("Unable to open File was not found"), std::string::npos);
}

TEST_F(OsSvcTest, PlaySoundFileForwardsExistingFiles) {
  home.write("media/ding.wav", "RIFF");
  g_played.clear();
  EXPECT_FALSE(PlaySoundFile(""));
  EXPECT_FALSE(PlaySoundFile("media\\ding.wav"));  // no player installed
  SoundPlayer().play = RecordSound;
  g_playResult = true;
  EXPECT_FALSE(PlaySoundFile(""));
  EXPECT_FALSE(PlaySoundFile("media\\none.wav"));
  // An existing folder is not enough; it has to be a file.
  EXPECT_FALSE(PlaySoundFile("media"));
  // Backslashes and capitals still lead to media/ding.wav, as the recorded path shows.
  EXPECT_TRUE(PlaySoundFile("MEDIA\\Ding.wav"));
  g_playResult = false;
  EXPECT_FALSE(PlaySoundFile("media\\ding.wav"));
  // Two calls reached the player, the accepted one and the one it refused. The others were stopped
  // before it.
  ASSERT_EQ(g_played.size(), 2u);
  EXPECT_EQ(g_played[0], home.file("media/ding.wav"));
}

TEST_F(OsSvcTest, AutoStartEntry) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards old just tells
  // whether the variable was set.
  const std::string saved = old ? old : "";
  const std::string config = home.file("xdg config");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string entry = config + "/autostart/qel.desktop";
  EXPECT_EQ(AutoStartEntryPath(), entry);
  EXPECT_FALSE(IsAutoStart());

  ASSERT_TRUE(SetAutoStart(true));
  EXPECT_EQ(ReadOsFile(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=QEL\n"
            "Exec=\"" +
                ExecutablePath() +
                "\" -A\n"
                "Terminal=false\n");
  EXPECT_TRUE(IsAutoStart());

  // An entry for another program, or one switched off, is not ours.
  WriteOsFile(entry, "[Desktop Entry]\nExec=\"/opt/other/qel\" -A\n");
  EXPECT_FALSE(IsAutoStart());
  // The program is ours here, so Hidden=true alone makes the answer false. Line ends with a
  // carriage return are read as well.
  WriteOsFile(entry, "[Desktop Entry]\r\nExec=\"" + ExecutablePath() + "\" -A\r\nHidden=true\r\n");
  EXPECT_FALSE(IsAutoStart());
  // The path counts as ours without quotes too.
  WriteOsFile(entry, "[Desktop Entry]\r\nExec=" + ExecutablePath() + " -A\r\n");
  EXPECT_TRUE(IsAutoStart());

  ASSERT_TRUE(SetAutoStart(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(IsAutoStart());
  // Switching off what is already off is a success, not an error.
  EXPECT_TRUE(SetAutoStart(false));

  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_NE(AutoStartEntryPath().rfind("relative", 0), 0u);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(OsSvcTest, SafeCloseHandle) {
  EXPECT_FALSE(SafeCloseHandle(-1));
  EXPECT_NE(LogText().find(">  CloseHandle() bad handle parameter\r\n"), std::string::npos);
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(SafeCloseHandle(fd));
  // fcntl fails on a number that is not open, so the descriptor is really closed.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  const std::string before = LogText();
  // The number must still be free: a file opened in between could have been given it, and this
  // call would close that file.
  EXPECT_FALSE(SafeCloseHandle(fd));  // already closed
  EXPECT_GT(LogText().size(), before.size());
}

TEST(OsSvcProcess, WindowsUserName) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // The name comes from the user database and is cut to 127 bytes.
  EXPECT_EQ(WindowsUserName(), std::string(pw->pw_name).substr(0, 127));
}

TEST(OsSvcProcess, ReadProcessStats) {
  // Filled with ones so that the 8 MB are really in memory, which gives the size checks below a
  // known lower limit.
  std::vector<char> touched(8 << 20, 1);  // fault in some pages
  // Volatile, so the compiler cannot drop the loop that reads one byte in every 4096.
  volatile unsigned sum = 0;
  for (size_t i = 0; i < touched.size(); i += 4096) sum = sum + touched[i];
  const ProcessStats a = ReadProcessStats();
  EXPECT_GT(a.PageFaultCount, 0u);
  EXPECT_GT(a.WorkingSetSize, 8u << 20);
  EXPECT_GE(a.PeakWorkingSetSize, a.WorkingSetSize);
  EXPECT_GT(a.PagefileUsage, 8u << 20);
  EXPECT_GE(a.PeakPagefileUsage, a.PagefileUsage);
  // Checked as a sum, since either part alone may still be 0 in a short run.
  EXPECT_GT(a.KernelTime + a.UserTime, 0u);
  EXPECT_GE(a.GdiObjects, 1u);
  EXPECT_GE(a.UserObjects, 1u);

  // One more descriptor and one more thread show up.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The second reading waits for started, so the thread surely exists, and stop is set after it,
  // so the thread is still there.
  std::atomic<bool> stop{false}, started{false};
  std::thread t([&] {
    started = true;
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!started) std::this_thread::yield();
  const ProcessStats b = ReadProcessStats();
  stop = true;
  t.join();
  ::close(fd);
  // GdiObjects counts open descriptors and UserObjects threads. The exact difference of 1 holds as
  // long as nothing else opens a file or starts a thread between the two readings.
  EXPECT_EQ(b.GdiObjects, a.GdiObjects + 1);
  EXPECT_EQ(b.UserObjects, a.UserObjects + 1);
}

TEST_F(OsSvcTest, LogAndShowMessage) {
  // Hands back the result of the box. The box keeps the line break, while the log gets a space for
  // it.
  EXPECT_EQ(LogAndShowMessage("Saved\nall", kMbStyleOkcancel), kMbResultOk);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].first, "Saved\nall");
  EXPECT_NE(LogText().find(">  Saved all\r\n"), std::string::npos);
}

}  // namespace
