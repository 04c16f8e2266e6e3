#include "base/system/logs.h"

#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/config/options.h"
#include "base/users/users.h"
#include "platform/home.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

std::atomic<int> SystemLogCycle{kLogCycleWeekly};
const char* const DebugLogPath = "log_files\\Debug.log";

namespace {

constexpr long long kDebugLogLimit = 104857600;  // 100 MB

// Serialises appends to both logs and guards the log path, which the
// settings dialog may change while other threads log.
std::mutex g_logLock;
std::string g_logFolder = "log_files";
std::string g_logName = "qel.log";
int g_debugLines = 0;
std::atomic<bool> g_off{false};

std::string JoinLogPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "\\" + name;
}

// Writes the whole text or, when the disk takes only part of it, takes that
// part back off the end: a line is in the file whole or not at all.
// errno tells why on false.
bool WriteWhole(int fd, const std::string& data, bool& torn) {
  struct stat st {};
  const bool sized = fstat(fd, &st) == 0;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int why = n == 0 ? ENOSPC : errno;
      if (done > 0 && !(sized && ftruncate(fd, st.st_size) == 0)) torn = true;
      errno = why;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "17/12/2026 09:16:48.1" without the blank the time text ends in.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A log file kept open between lines (opening and closing it for each one
// cost more than all the rest of logging). Each line goes out in one write
// to the end of the file, whole and at once. Before each line the name is
// looked at again: when the file written to is no longer the one under the
// name (deleted, moved away, replaced, another period's or another path),
// it is left and the line goes to the file the name gives now.
// Lines that cannot be written (a full disk, a folder that refuses) are
// counted; the first line that can be written again is preceded by one
// that says how many were lost between which times. Under g_logLock.
class LogFile {
 public:
  // start: the line up to its message (time, user), which a gap line
  // shares; stamp: its time text.
  bool Append(const std::string& file, const std::string& stamp, const std::string& start, const std::string& line) {
    std::string text;
    if (torn_) text = "\r\n";  // a cut line that could not be taken back: at least not glued
    if (lost_ > 0) text += start + GapText() + "\r\n";
    text += line;
    if (Write(file, text)) {
      lost_ = 0;
      torn_ = false;
      return true;
    }
    why_ = std::strerror(errno ? errno : EIO);
    if (lost_++ == 0) firstLost_ = Trimmed(stamp);
    lastLost_ = Trimmed(stamp);
    return false;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  std::string GapText() const {
    const std::string count = lost_ == 1 ? std::string("1 line") : std::to_string(lost_) + " lines";
    const std::string when =
        firstLost_ == lastLost_ ? " at " + firstLost_ : " between " + firstLost_ + " and " + lastLost_;
    return "Log: " + count + " of this log lost" + when + " (" + why_ + ")";
  }
  bool Write(const std::string& file, const std::string& text) {
    const std::string abs = AbsolutePath(file);
    errno = ENOENT;
    if (abs.empty()) return false;
    if (fd_ >= 0) {
      struct stat st {};
      if (abs != abs_ || stat(os_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
        Close();
        torn_ = false;  // the cut line is in another file
      }
    }
    if (fd_ < 0 && !Open(abs)) return false;
    if (WriteWhole(fd_, text, torn_)) return true;
    const int why = errno;
    Close();  // the next line opens it again
    errno = why;
    return false;
  }
  bool Open(const std::string& abs) {
    const std::string dir = FileDirectory(abs);
    if (!dir.empty()) CreateFolders(dir);
    const std::string os = OsPath(abs);
    if (os.empty()) return false;
    const int fd = open(os.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      const int why = errno;
      close(fd);
      errno = why;
      return false;
    }
    fd_ = fd;
    abs_ = abs;
    os_ = os;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
  }

  int fd_ = -1;
  std::string abs_, os_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  long long lost_ = 0;
  bool torn_ = false;
  std::string firstLost_, lastLost_, why_;
};

LogFile g_systemLog, g_debugLog;
std::atomic<bool> g_debugOpen{false};

void AppendDebugLineLocked(const std::string& stamp, const std::string& line) {
  if (++g_debugLines >= 10) {
    g_debugLines = 0;
    if (FileSizeOf(DebugLogPath) > kDebugLogLimit) {
      g_debugLog.Close();
      DeleteFileForced(DebugLogPath);
      g_debugLog.Append(DebugLogPath, stamp, stamp + " ", "Debug Log Deleted as >100Mb\r\n");
    }
  }
  g_debugLog.Append(DebugLogPath, stamp, stamp + " ", line);
  g_debugOpen = g_debugLog.IsOpen();
}

}  // namespace

std::string SetSystemLogPath(const std::string& path) {
  std::string p = path.empty() ? std::string("log_files\\QEL.log") : ToBackslashes(path);
  if (FileExtension(p).empty()) p += "\\qel.log";
  std::lock_guard<std::mutex> lock(g_logLock);
  g_logName = FileNameOnly(p);
  g_logFolder = FileDirectory(p);
  return JoinLogPath(g_logFolder, g_logName);
}

std::string SystemLogPath() {
  std::lock_guard<std::mutex> lock(g_logLock);
  return JoinLogPath(g_logFolder, g_logName);
}

std::string SystemLogFolder() {
  std::lock_guard<std::mutex> lock(g_logLock);
  return g_logFolder;
}

std::string SystemLogFile() { return PeriodFileNameNow(SystemLogPath(), SystemLogCycle.load()); }

std::string AnnotationsFolder() { return JoinLogPath(SystemLogFolder(), "Annotations"); }

std::string RemoveControlChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text)
    if (c >= 32 && c <= 127) out += static_cast<char>(c);
  return out;
}

std::string LogLineText(const std::string& message) {
  // A message of several lines (a box's text, a script's report, a modem's
  // answer) is one log line, a space where its lines broke, not its words
  // run together; a break beside a blank, or at either end, adds none.
  std::string joined;
  joined.reserve(message.size());
  bool broke = false;
  for (char c : message) {
    if (c == '\r' || c == '\n') {
      broke = true;
      continue;
    }
    if (broke && c != ' ' && !joined.empty() && joined.back() != ' ') joined += ' ';
    broke = false;
    joined += c;
  }
  return RemoveControlChars(joined);
}

void SetLoggingOff(bool off) {
  g_off = off;
  if (!off) return;
  std::lock_guard<std::mutex> lock(g_logLock);
  g_systemLog.Close();
  g_debugLog.Close();
  g_debugOpen = false;
}

void LogSystem(const std::string& message) {
  // Before the program folder is known a relative log path would land in
  // the root folder.
  if (AppPaths.ProgramFolder.empty() || g_off.load()) return;
  const std::string clean = LogLineText(message);
  const std::string stamp = DateTimeText(ClockTime());
  const std::string user = CurrentUserName();
  // "%s<%-16s> ": the name padded to 16, a longer one in full
  std::string line = stamp + "<" + user;
  if (user.size() < 16) line.append(16 - user.size(), ' ');
  line += ">  ";
  const std::string start = line;
  line += clean + "\r\n";
  const std::string file = SystemLogFile();
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_systemLog.Append(file, stamp, start, line);
  }
  LogDebug(message);
}

void LogDebug(const std::string& message) {
  if (!Options.DebugLog.load() || AppPaths.ProgramFolder.empty() || g_off.load()) {
    // Unticked: the file is let go, so that it can be deleted for good.
    if (g_debugOpen.load() && g_debugOpen.exchange(false)) {
      std::lock_guard<std::mutex> lock(g_logLock);
      g_debugLog.Close();
    }
    return;
  }
  const std::string stamp = DateTimeText(ClockTime());
  const std::string line = stamp + " " + LogLineText(message) + "\r\n";
  std::lock_guard<std::mutex> lock(g_logLock);
  AppendDebugLineLocked(stamp, line);
}
