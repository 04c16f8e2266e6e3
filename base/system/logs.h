// The system log and the debug log.
#pragma once
#include <atomic>
#include <string>

// The system log's roll-over: 0 none, 1 daily, 2 weekly (default), 3 monthly.
extern std::atomic<int> SystemLogCycle;

// Sets the system log path ("" gives log_files\qel.log; a path without an
// extension names a folder and gets \qel.log). Returns folder + "\" + name.
std::string SetSystemLogPath(const std::string& path);
std::string SystemLogPath();            // log folder + "\" + log file name
std::string SystemLogFolder();          // the log folder, case kept
std::string SystemLogFile();            // the file written now (period suffix applied)
std::string AnnotationsFolder();        // log folder + "\Annotations"
extern const char* const DebugLogPath;  // "log_files\Debug.log"

// The text without its bytes below 32 and above 127.
std::string RemoveControlChars(const std::string& text);
// The message as a log line holds it: each run of line breaks one space (none
// beside a blank or at either end), then without control characters.
std::string LogLineText(const std::string& message);

// One line each; safe from any thread; never throws or shows anything.
// Each file stays open between lines and follows its name (a new period, a
// new path, the file deleted or moved away).
void LogSystem(const std::string& message);
void LogDebug(const std::string& message);

// With true, neither log writes anything until it is called with false
// (test harnesses that run millions of inputs).
void SetLoggingOff(bool off);
