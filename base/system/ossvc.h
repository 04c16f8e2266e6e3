// Operating-system services used from many places: starting programs and
// documents, web addresses, sounds, the autostart entry, error texts, the
// host:port and phone-number checks, and process statistics.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Has stop() run when the program exits, before its static objects are torn
// down: a worker stopped only by a static object's destructor could still be
// using objects of other files that were destroyed before it (the order
// between files is not fixed). Call it when the worker starts; once per
// function however often it is called.
void StopAtExit(void (*stop)());

// The main thread is recorded once at start-up; message boxes are shown only
// there, other threads log instead.
void MarkMainThread();
bool IsMainThread();

// Starting things. Programs get an argument vector and never go through a
// shell; they are not waited for (a reaper collects them). True when started.
bool RunCommand(const std::vector<std::string>& argv);
// Opens the document with the desktop's default application (xdg-open).
bool OpenWithShell(const std::string& path);
// The address as handed to the browser: "http://", "https://" and "file://"
// (any case) are kept, anything else gets "http://" in front; at most 2048
// bytes, never cut inside a UTF-8 sequence.
std::string BrowserAddress(const std::string& address);
bool OpenUrl(const std::string& address);
// "file://" + the percent-encoded OS path of the file.
bool OpenFileInBrowser(const std::string& path);
std::string FileAddress(const std::string& path);
// Opens the file with the desktop's default application (with browser: its
// file:// address in the browser) and hands xdg-open's exit status to ended,
// on a thread of its own: 0 when it opened the file, -1 when it could not be
// started or a signal ended it.
void OpenDocumentThen(const std::string& path, bool browser, const std::function<void(int status)>& ended);
// $QEL_VIEWER / $QEL_EDITOR (one program name) when set, else xdg-open.
bool ViewTextFile(const std::string& path);
bool EditTextFile(const std::string& path);
// Plays a WAV file asynchronously; a new sound replaces one still playing.
// False for an empty path, a missing file or when no player is installed.
bool PlaySoundFile(const std::string& path);
// What the forms layer gives the sounds, filled in once at start-up.
struct SoundPlayerHooks {
  // Plays an existing OS path.
  std::function<bool(const std::string& osPath)> play;
};
SoundPlayerHooks& SoundPlayer();

// Texts of errors
std::string ShellErrorText(int code);
// Numbers as stored by the program: 1..48 runtime errors, above 10000 socket
// errors (Winsock numbering); the rest give "".
std::string ErrorText(int number);
// A Linux errno value: " Sys Error: " + its message; "" for 0 or negative.
std::string ErrorTextErrno(int err);

// Settings texts
extern const char* const ExamplePhoneNumber;  // "+447700900123"
std::string HostOf(const std::string& text);
int PortOf(const std::string& text, int defaultPort);
bool CheckPhoneNumber(const std::string& text);
bool CheckPhoneList(const std::string& text);

// Start at log-in: the per-user autostart entry
// $XDG_CONFIG_HOME/autostart/qel.desktop (default ~/.config/autostart).
std::string AutoStartEntryPath();
bool SetAutoStart(bool on);
// The entry exists and its Exec names this program.
bool IsAutoStart();

// The logged-on user's name (at most 127 characters), "" on failure.
std::string WindowsUserName();
// Closes a file descriptor after checking it is open. A bad descriptor logs
// "CloseHandle() bad handle parameter", a failed close "CloseHandle() failed".
bool SafeCloseHandle(int fd);

// Process figures for the statistics variables, named after the Windows
// figures they stand for.
struct ProcessStats {
  uint64_t PageFaultCount = 0;      // minor + major faults (/proc/self/stat)
  uint64_t WorkingSetSize = 0;      // VmRSS, bytes
  uint64_t PeakWorkingSetSize = 0;  // VmHWM, bytes
  uint64_t PagefileUsage = 0;       // VmData (private data and stack), bytes
  uint64_t PeakPagefileUsage = 0;   // VmPeak (peak virtual size), bytes
  uint64_t KernelTime = 0;          // system CPU time, 100 ns units (getrusage)
  uint64_t UserTime = 0;            // user CPU time, 100 ns units (getrusage)
  uint64_t GdiObjects = 0;          // stands for GDI objects: open file descriptors
  uint64_t UserObjects = 0;         // stands for User objects: threads
};
ProcessStats ReadProcessStats();
