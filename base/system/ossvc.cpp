/*
 * Starts programs and documents, builds browser addresses, checks settings texts, words error
 * numbers, keeps the log-in entry and reads process figures. Program starts all go through Spawn,
 * which returns an error number at once and leaves the child to a detached reaper thread; that
 * thread passes the exit status to a callback if there is one. State shared between calls is the
 * recorded main thread, the sound hook and the table of exit functions. MarkMainThread has to run
 * before IsMainThread can return true, and a player has to be installed in SoundPlayer before
 * PlaySoundFile can succeed. SetAutoStart and IsAutoStart depend on matching quoting and unquoting
 * of the Exec line.
 */
#include "base/system/ossvc.h"
#include "platform/textio.h"
#include "platform/home.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const char* const ExamplePhoneNumber = "+447700900123";

namespace {

// A default id equals that of no running thread, so nothing matches before MarkMainThread.
std::atomic<std::thread::id> g_mainThread{};
std::atomic<bool> g_mainThreadMarked{false};

// The GNU strerror_r; strerror itself is not thread-safe.
std::string ErrnoMessage(int err) {
  char buffer[256];
  // The GNU variant may return a pointer to a fixed text and leave the buffer untouched, so its
  // return value must be used, not the buffer.
  return strerror_r(err, buffer, sizeof buffer);
}

// The format must take exactly one int; results longer than 63 bytes are cut.
std::string Printf(const char* format, int n) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

// Folds only A to Z, so the result does not depend on the locale and bytes of UTF-8 sequences must
// match exactly.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

// Waits for one child so that it never lingers as a zombie; ended, when
// given, gets its exit status (-1 when a signal ended it).
void ReapLater(pid_t pid, std::function<void(int)> ended = nullptr) {
  // Creating a thread can throw; the child is already running by then, so this is logged and the
  // start still counts as successful.
  try {
    // The thread owns copies of pid and the callback, since it outlives this call. The callback
    // runs on it and must not let an exception out, which would terminate the program.
    std::thread([pid, ended = std::move(ended)] {
      int status = 0;
      pid_t r;
      // A signal handler can interrupt the wait; only EINTR is retried, and other errors end the
      // loop.
      while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      // The status is decoded only when waitpid really returned this child; a failed wait also
      // gives -1.
      if (ended) ended(r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }).detach();
  } catch (...) {
    LogSystem("Unable to watch started program");
  }
}

// Starts argv[0] (searched on PATH); errno-style code, 0 when started.
int Spawn(const std::vector<std::string>& argv, std::function<void(int)> ended = nullptr) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call; the reserve above
  // leaves room for the null that must end the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Closing from descriptor 3 upwards leaves the child standard input, output and error.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The child must not inherit our sockets, serial ports or the instance
  // lock, nor the signal mask and ignored signals of the program.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so these are put back to their default action in the
  // child.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the default set stored in attr would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // The error comes back as the return value, not in errno. The child gets this program's
  // environment.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return rc;
  ReapLater(pid, std::move(ended));
  return 0;
}

// The program named by the environment variable, else xdg-open. The value
// is one program name, never split or handed to a shell.
std::string ToolFor(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) : std::string("xdg-open");
}

bool OpenTextWith(const char* variable, const std::string& path) {
  const std::string os = OsPath(AbsolutePath(path));
  const std::string tool = ToolFor(variable);
  // The second try happens only when the chosen tool could not be started; a tool that starts and
  // then fails is not replaced. If the tool already was xdg-open, it is not tried twice.
  if (RunCommand({tool, os})) return true;
  return tool != "xdg-open" && RunCommand({"xdg-open", os});
}

// Winsock error numbers and the Linux errno of the same meaning.
struct WsaMap {
  int wsa;
  int err;
};
constexpr WsaMap kWsaErrors[] = {
    {10004, EINTR},         {10009, EBADF},        {10013, EACCES},          {10014, EFAULT},
    {10022, EINVAL},        {10024, EMFILE},       {10035, EWOULDBLOCK},     {10036, EINPROGRESS},
    {10037, EALREADY},      {10038, ENOTSOCK},     {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
    {10041, EPROTOTYPE},    {10042, ENOPROTOOPT},  {10043, EPROTONOSUPPORT}, {10044, ESOCKTNOSUPPORT},
    {10045, EOPNOTSUPP},    {10046, EPFNOSUPPORT}, {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},
    {10049, EADDRNOTAVAIL}, {10050, ENETDOWN},     {10051, ENETUNREACH},     {10052, ENETRESET},
    {10053, ECONNABORTED},  {10054, ECONNRESET},   {10055, ENOBUFS},         {10056, EISCONN},
    {10057, ENOTCONN},      {10058, ESHUTDOWN},    {10059, ETOOMANYREFS},    {10060, ETIMEDOUT},
    {10061, ECONNREFUSED},  {10062, ELOOP},        {10063, ENAMETOOLONG},    {10064, EHOSTDOWN},
    {10065, EHOSTUNREACH},  {10066, ENOTEMPTY},    {10068, EUSERS},          {10069, EDQUOT},
    {10070, ESTALE},        {10071, EREMOTE},
};

// Looks the number up in the table, so 10061 becomes ECONNREFUSED and its system text. 11001 to
// 11004 are name lookup failures, which have no errno and take their text from hstrerror. An
// unknown number gives "", which ErrorText replaces with the bare number.
std::string SocketErrorMessage(int number) {
  for (const WsaMap& m : kWsaErrors)
    if (m.wsa == number) return ErrnoMessage(m.err);
  switch (number) {
    case 11001: return hstrerror(HOST_NOT_FOUND);
    case 11002: return hstrerror(TRY_AGAIN);
    case 11003: return hstrerror(NO_RECOVERY);
    case 11004: return hstrerror(NO_DATA);
  }
  return "";
}

// Message boxes belong to the main thread, so a worker that parses a bad port only logs it. Before
// MarkMainThread has run, this logs on every thread.
void ReportBadPort() {
  static const char* const text = "Bad port number\nin IP address";
  if (IsMainThread()) ShowMessageBox(text, kMbStyleOk);
  else LogSystem(text);
}

// Autostart entry texts. In a desktop entry's Exec a quoted argument escapes
// " ` $ \ with a backslash, the value escapes each backslash once more, and
// '%' starts a field code.
std::string QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    // Three here and the character itself below make four. FirstExecArgument turns four into two
    // while undoing the value escapes, then two into one inside the quotes. A dollar sign is
    // written with two backslashes before it, which shrink to one and then to none.
    if (c == '\\') out += "\\\\\\";  // four in the file: one backslash
    else if (c == '"' || c == '`' || c == '$') out += "\\\\";
    else if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Undoes the value escapes, then returns the first Exec argument.
std::string FirstExecArgument(const std::string& value) {
  std::string v;
  for (size_t i = 0; i < value.size(); ++i) {
    // An unknown escape yields the character after the backslash; a lone backslash at the very end
    // is kept.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      v += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      v += value[i];
    }
  }
  std::string arg;
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  if (i < v.size() && v[i] == '"') {
    // Stops at the first quote that is not escaped, so blanks inside the path are kept and later
    // arguments are ignored. With no closing quote, the rest of the text is taken.
    for (++i; i < v.size() && v[i] != '"'; ++i) {
      // An escaped character, or "%%" for one '%'.
      if (i + 1 < v.size() && (v[i] == '\\' || (v[i] == '%' && v[i + 1] == '%'))) ++i;
      arg += v[i];
    }
  } else {
    // Unquoted, the argument ends at the first blank and a backslash is an ordinary character;
    // only "%%" is still folded.
    for (; i < v.size() && v[i] != ' '; ++i) {
      if (v[i] == '%' && i + 1 < v.size() && v[i + 1] == '%') ++i;
      arg += v[i];
    }
  }
  return arg;
}

std::string UserHomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to suggest, hence the fixed size.
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd pw{}, *result = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result) return pw.pw_dir;
  return "";
}

// A number of /proc/self/status ("\nKey:   value ...").
uint64_t StatusNumber(const std::string& status, const char* key) {
  // The leading line break and the colon tie the match to a whole key at the start of a line, so
  // the caller must put a line break before the first line. A missing key gives 0.
  const size_t at = status.find(std::string("\n") + key + ":");
  if (at == std::string::npos) return 0;
  // The 2 skips the line break and the colon; strtoull then passes over blanks and stops at the
  // unit. "VmRSS: 1234 kB" gives 1234, which StatusBytes turns into 1263616.
  return std::strtoull(status.c_str() + at + std::strlen(key) + 2, nullptr, 10);
}
uint64_t StatusBytes(const std::string& status, const char* key) {
  return StatusNumber(status, key) * 1024;  // given in kB
}

// One second is 10,000,000 units and one microsecond is 10, so 2 s and 500,000 us give 25,000,000.
uint64_t ToHundredNs(const timeval& t) { return uint64_t(t.tv_sec) * 10000000ULL + uint64_t(t.tv_usec) * 10ULL; }

}  // namespace

void MarkMainThread() {
  // The id is stored before the flag, so a thread that sees the flag set also sees the id.
  g_mainThread.store(std::this_thread::get_id());
  g_mainThreadMarked.store(true);
}

bool IsMainThread() { return g_mainThreadMarked.load() && g_mainThread.load() == std::this_thread::get_id(); }

// True means only that the program started; its exit status is dropped.
bool RunCommand(const std::vector<std::string>& argv) { return Spawn(argv) == 0; }

bool OpenWithShell(const std::string& path) {
  const std::string shown = AbsolutePath(path);
  const std::string os = OsPath(shown);
  struct stat st {};
  std::string reason;
  // Checked first because xdg-open itself starts even for a missing file, and its later failure
  // would not be seen here.
  if (::stat(os.c_str(), &st) != 0) {
    reason = ShellErrorText(2);
  } else if (const int err = Spawn({"xdg-open", os}); err != 0) {
    reason = Printf("Error %d:\n", err);
  } else {
    return true;
  }
  LogAndShowMessage("Unable to open\n" + reason + shown, kMbStyleOk);
  return false;
}

std::string BrowserAddress(const std::string& address) {
  std::string url = address;
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "file://"))
    url = "http://" + url;
  constexpr size_t kLimit = 2048;
  if (url.size() > kLimit) {
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(url[cut]) & 0xC0) == 0x80) --cut;
    url.resize(cut);
  }
  return url;
}

bool OpenUrl(const std::string& address) { return RunCommand({"xdg-open", BrowserAddress(address)}); }

bool OpenFileInBrowser(const std::string& path) { return OpenUrl(FileAddress(path)); }

std::string FileAddress(const std::string& path) { return "file://" + PercentEncode(OsPath(AbsolutePath(path)), "/"); }

void OpenDocumentThen(const std::string& path, bool browser, const std::function<void(int status)>& ended) {
  const std::string target = browser ? BrowserAddress(FileAddress(path)) : OsPath(AbsolutePath(path));
  // Spawn takes its own copy of ended, so it can still be called here. After a failed start it
  // runs on the caller's thread before this returns; otherwise the reaper thread calls it.
  if (Spawn({"xdg-open", target}, ended) != 0 && ended) ended(-1);
}

bool ViewTextFile(const std::string& path) { return OpenTextWith("QEL_VIEWER", path); }

bool EditTextFile(const std::string& path) { return OpenTextWith("QEL_EDITOR", path); }

SoundPlayerHooks& SoundPlayer() {
  // Built on first use, so the hook can be set from any start-up code whatever the order of static
  // objects.
  static SoundPlayerHooks hooks;
  return hooks;
}

bool PlaySoundFile(const std::string& path) {
  if (path.empty()) return false;
  const std::string os = OsPath(AbsolutePath(path));
  struct stat st {};
  // Folders and devices are refused as well as missing files.
  if (::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto& play = SoundPlayer().play;
  // Calling an empty std::function would throw, so a missing player gives false instead.
  return play && play(os);
}

// Known codes up to 32 have fixed texts, and others there show their number, as in "Error 7:";
// above 32 the result is "". The texts end in a line break because OpenWithShell appends the path
// to them.
std::string ShellErrorText(int code) {
  switch (code) {
    case 0:
    case 8: return "Not enough memory\n";
    case 2: return "File was not found\n";
    case 3: return "File path was not found\n";
    case 5: return "Windows denied access\n";
    case 11: return "File is invalid\n";
    case 26: return "Sharing violation occurred\n";
    case 27: return "File association is incomplete or invalid\n";
    case 28: return "DDE timed out\n";
    case 29: return "DDE transaction failed\n";
    case 30: return "DDE Busy\n";
    case 31: return "No application association\n";
    case 32: return "DLL was not found\n";
  }
  if (code > 32) return "";
  return Printf("Error %d:\n", code);
}

std::string ErrorText(int number) {
  if (number <= 0) return "";
  // Stored numbers in this range are used directly as errno values, so 2 reads as the system's
  // text for ENOENT.
  if (number <= 48) return " Sys Error: " + ErrnoMessage(number);
  if (number <= 10000) return "";
  std::string message = SocketErrorMessage(number);
  // Only this fallback lacks the "Socket Error" lead and the closing line break.
  if (message.empty()) return Printf("Error: %d", number);
  if (message.size() > 255) message.resize(255);
  return " Socket Error: " + message + "\n";
}

std::string ErrorTextErrno(int err) {
  if (err <= 0) return "";
  return " Sys Error: " + ErrnoMessage(err);
}

std::string HostOf(const std::string& text) {
  const size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

// Reads the number after the first colon, allowing blanks and a sign before it and ignoring what
// follows the digits: "host: 80x" gives 80. No colon or no digit gives the default silently; a
// number out of range gives the default and is reported.
int PortOf(const std::string& text, int defaultPort) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return defaultPort;
  size_t i = colon + 1;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return defaultPort;
  long long value = 0;
  // Digits stop being added once the value passes 65535, so a long run cannot overflow: 700000
  // stays at 70000 and is refused below.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value <= 65535) value = value * 10 + (text[i] - '0');  // stays refused once too big
  if (negative && value != 0) value = -value;
  // 0 is accepted, also when written "-0"; 65535 is refused.
  if (value < 0 || value > 65534) {
    ReportBadPort();
    return defaultPort;
  }
  return static_cast<int>(value);
}

bool CheckPhoneNumber(const std::string& text) {
  // An empty text and a bare "+44" pass without a message, before the length check could refuse
  // them.
  if (text.empty() || text == "+44") return true;
  if (text[0] != '+') {
    ShowMessageBox(std::string("Must be international\nformat number\neg. ") + ExamplePhoneNumber, kMbStyleOk);
    return false;
  }
  // The length includes the plus sign, so at least 11 digits are needed. There is no upper limit.
  if (text.size() <= 11) {
    ShowMessageBox(std::string("Number too short\neg. ") + ExamplePhoneNumber, kMbStyleOk);
    return false;
  }
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      ShowMessageBox("Phone Number should\nbe all digits", kMbStyleOk);
      return false;
    }
  }
  return true;
}

bool CheckPhoneList(const std::string& text) {
  size_t start = 0;
  // Checks at most ten fields. A text ending in ';' leaves start equal to its size and yields one
  // last empty field; otherwise start moves past the size and the loop ends.
  for (int n = 0; n < 10 && start <= text.size(); ++n) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string field = text.substr(start, end - start);
    // The first empty field ends the list, so what follows it is not checked.
    if (field.empty()) return true;
    // Stops at the first bad number, so the user sees one message at most.
    if (!CheckPhoneNumber(field)) return false;
    start = end + 1;
  }
  return true;
}

std::string AutoStartEntryPath() {
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') config = x;
  else config = UserHomeFolder() + "/.config";
  return config + "/autostart/qel.desktop";
}

bool SetAutoStart(bool on) {
  const std::string entry = AutoStartEntryPath();
  if (!on) {
    // An entry that does not exist already means off, so that counts as success.
    if (::unlink(entry.c_str()) == 0 || errno == ENOENT) return true;
    LogSystem("Unable to remove " + entry + ErrorTextErrno(errno));
    return false;
  }
  const std::string program = ExecutablePath();
  // A line break in the path would end the Exec line early and let the rest be read as another
  // key.
  if (program.empty() || program.find_first_of("\r\n") != std::string::npos) return false;
  // The desktop reads this file, so it keeps the desktop's own LF lines.
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=QEL\n"
      "Exec=" +
      QuoteExecArgument(program) +
      " -A\n"
      "Terminal=false\n";

  const std::string folder = entry.substr(0, entry.rfind('/'));
  // Creates each missing folder from the top down. Starting at 1 skips the root slash, and the
  // last round, at the full length, makes the autostart folder itself.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      const std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        LogSystem("Unable to create " + part + ErrorTextErrno(errno));
        return false;
      }
    }
  }
  // The text goes to a neighbouring file that is renamed over the entry, so a reader finds either
  // the old entry or the complete new one. Being in the same folder keeps the rename within one
  // file system.
  const std::string temp = entry + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogSystem("Unable to write " + temp + ErrorTextErrno(errno));
    return false;
  }
  // A short write counts as failure; fsync puts the data on disk before the rename makes it
  // visible.
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after a failed
  // write; the rename below is the reverse and runs only if all went well.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), entry.c_str()) == 0;
  if (!ok) {
    LogSystem("Unable to write " + entry + ErrorTextErrno(errno));
    ::unlink(temp.c_str());
  }
  return ok;
}

bool IsAutoStart() {
  std::ifstream in(AutoStartEntryPath(), std::ios::binary);
  if (!in) return false;
  std::string line, exec;
  bool inEntry = false, disabled = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Only keys of this group count; other groups, such as desktop actions, can have an Exec of
      // their own.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") disabled = true;
  }
  if (disabled || exec.empty()) return false;
  const std::string program = ExecutablePath();
  // Compares the program path only, so the "-A" after it does not matter. An entry left by a copy
  // in another folder counts as off.
  return !program.empty() && FirstExecArgument(exec) == program;
}

std::string WindowsUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd pw{}, *result = nullptr;
  int rc;
  // ERANGE means the record did not fit; the buffer doubles until it does or has reached 1 MiB.
  while ((rc = getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (rc != 0 || !result || !pw.pw_name) return "";
  std::string name = pw.pw_name;
  if (name.size() > 127) name.resize(127);
  return name;
}

bool SafeCloseHandle(int fd) {
  // F_GETFD changes nothing and fails for a descriptor that is not open, so it serves as the test.
  if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) {
    LogSystem("CloseHandle() bad handle parameter");
    return false;
  }
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) {
    LogSystem("CloseHandle() failed");
    return false;
  }
  return true;
}

// Each source is read on its own; one that cannot be read leaves its figures at 0.
ProcessStats ReadProcessStats() {
  ProcessStats s;
  {
    // Fields after the command name, which is in parentheses and may hold
    // blanks: state(3) ... minflt(10) cminflt(11) majflt(12).
    std::ifstream in("/proc/self/stat", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last parenthesis is used because the command name may itself contain one.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 1));
      std::string f;
      uint64_t minflt = 0, majflt = 0;
      // Counting starts at 3 because the text after the parenthesis begins with the state field.
      for (int n = 3; n <= 12 && (fields >> f); ++n) {
        if (n == 10) minflt = std::strtoull(f.c_str(), nullptr, 10);
        if (n == 12) majflt = std::strtoull(f.c_str(), nullptr, 10);
      }
      s.PageFaultCount = minflt + majflt;
    }
  }
  {
    std::ifstream in("/proc/self/status", std::ios::binary);
    // The added line break lets StatusNumber match a key on the first line too.
    const std::string status =
        "\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.WorkingSetSize = StatusBytes(status, "VmRSS");
    s.PeakWorkingSetSize = StatusBytes(status, "VmHWM");
    s.PagefileUsage = StatusBytes(status, "VmData");
    s.PeakPagefileUsage = StatusBytes(status, "VmPeak");
    s.UserObjects = StatusNumber(status, "Threads");
  }
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    s.KernelTime = ToHundredNs(usage.ru_stime);
    s.UserTime = ToHundredNs(usage.ru_utime);
  }
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    // Listing the folder opens a descriptor that appears in the list, so it is left out of the
    // count.
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      if (std::atoi(e->d_name) != own) ++s.GdiObjects;
    }
    ::closedir(dir);
  }
  return s;
}

void StopAtExit(void (*stop)()) {
  // A fixed table: nothing here may itself be torn down at exit.
  static std::mutex lock;
  static void (*registered[16])() = {};
  std::lock_guard<std::mutex> guard(lock);
  // Slots fill from the front and are never cleared, so the first empty one proves that stop is
  // not yet registered.
  for (auto*& slot : registered) {
    if (slot == stop) return;
    if (!slot) {
      slot = stop;
      // Registered while the program runs, after the static objects of
      // every file were built, so it runs before any of them is destroyed.
      std::atexit(stop);
      return;
    }
  }
  std::atexit(stop);
}
