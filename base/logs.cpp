/*
 * Writes the system log and the debug log, and holds the path of the former. LogSystem cleans and
 * stamps a message, appends it to the current period's file and passes the message on to LogDebug,
 * which writes only while its option is on. One non-recursive mutex covers the path and the
 * appends, so functions that take it must be called without holding it.
 */
#include "base/logs.h"
#include "base/datetime.h"
#include "base/fileutil.h"
#include "base/options.h"
#include "base/users.h"

#include <cstdio>
#include <mutex>

std::atomic<int> SystemLogCycle{LOG_CYCLE_WEEKLY};
const char* const DebugLogPath = "log_files\\Debug.log";

namespace {

constexpr long long kDebugLogLimit = 104857600;  // 100 MB

// Serialises appends to both logs and guards the log path, which the
// settings dialog may change while other threads log.
std::mutex g_logLock;
std::string g_logFolder = "log_files";
std::string g_logName = "qel.log";
int g_debugLines = 0;

std::string JoinLogPath(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name; a leading backslash would point at the root.
  return folder.empty() ? name : folder + "\\" + name;
}

void AppendDebugLineLocked(const std::string& line) {
  // The size is checked on every tenth line only, so the file can pass the limit by a few lines
  // before it is deleted and begun anew with a note.
  if (++g_debugLines >= 10) {
    g_debugLines = 0;
    if (FileSizeOf(DebugLogPath) > kDebugLogLimit) {
      DeleteFileForced(DebugLogPath);
      AppendFile(std::string("Debug Log Deleted as >100Mb\r\n"), DebugLogPath, true);
    }
  }
  AppendFile(line, DebugLogPath, true);
}

}  // namespace

std::string SetSystemLogPath(const std::string& path) {
  std::string p = path.empty() ? std::string("log_files\\QEL.log") : ToBackslashes(path);
  // A path without an extension is taken as a folder: "D:\logs" becomes "D:\logs\qel.log".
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
  // Dropped, not replaced: "a\r\nb" becomes "ab", which keeps a message on one line. Bytes above
  // 127 go too.
  for (unsigned char c : text)
    if (c >= 32 && c <= 127) out += static_cast<char>(c);
  return out;
}

void LogSystem(const std::string& message) {
  // Before the program folder is known a relative log path would land in
  // the root folder.
  if (AppPaths.ProgramFolder.empty()) return;
  const std::string clean = RemoveControlChars(message);
  const std::string stamp = DateTimeText(ClockTime());
  const std::string user = CurrentUserName();
  // "%s<%-16s> ": the name padded to 16, a longer one in full
  std::string line = stamp + "<" + user;
  if (user.size() < 16) line.append(16 - user.size(), ' ');
  line += "> ";
  line += " " + clean + "\r\n";
  // Fetched before locking, because SystemLogFile takes g_logLock itself and would deadlock inside
  // the block.
  const std::string file = SystemLogFile();
  {
    std::lock_guard<std::mutex> lock(g_logLock);
    AppendFile(line, file, true);
  }
  // Called after the block has released the lock, which LogDebug takes again.
  LogDebug(message);
}

void LogDebug(const std::string& message) {
  if (!Options.DebugLog.load() || AppPaths.ProgramFolder.empty()) return;
  const std::string line = DateTimeText(ClockTime()) + " " + RemoveControlChars(message) + "\r\n";
  std::lock_guard<std::mutex> lock(g_logLock);
  AppendDebugLineLocked(line);
}
