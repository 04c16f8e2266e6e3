// Running scripts in the program: control scripts on threads of their own
// (one thread per run, owning its Parser), the console lines they hand to
// their runner window, and the scaling scripts of instruments.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stack.h"
#include "script/parser.h"
#include "app/script_bindings.h"
#include "pages/instruments/scaler.h"

// One console line of a runner window; red when the Parser was in error.
struct ScriptConsoleLine {
  std::string text;
  bool error = false;
};

// The lines a script hands over to its window. Any thread pushes; the main
// thread takes them. Once released (the window let the script go) lines are
// dropped.
class ScriptConsole {
 public:
  static constexpr size_t kMaxQueued = 2000;  // a window keeps fewer anyway
  void Push(const std::string& text, bool error);
  std::vector<ScriptConsoleLine> Take();
  void Release();

 private:
  mutable std::mutex mutex_;
  std::deque<ScriptConsoleLine> lines_;
  bool released_ = false;
};

// The program's host with a console: print lines go to it, and an error of
// a control script goes to the system log as well.
class ConsoleScriptHost : public ProgramScriptHost {
 public:
  explicit ConsoleScriptHost(std::shared_ptr<ScriptConsole> console) : console_(std::move(console)) {}
  void Print(Parser& top, const std::string& line, bool error) override;
  void WindowModeError(Parser& top, const std::string& message) override;

 private:
  std::shared_ptr<ScriptConsole> console_;
};

// A control script running on its own thread. The thread creates the
// Parser, registers it here, loads the file in window mode, executes it,
// takes the Parser out again and deletes it (which saves its persistent
// variables). The window reaches the Parser only through this object.
class ScriptRun {
 public:
  // The stack of a script thread: ample for the deepest nesting of calls
  // the symbol table allows, in any build; only what is used is taken.
  static constexpr size_t kStackBytes = 16u << 20;
  // Starts the thread; none when it cannot be made.
  // The QEL file for the NvsFile name is taken now, on the calling thread.
  static std::shared_ptr<ScriptRun> Start(const std::string& fileName);
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  const std::string& FileName() const { return fileName_; }
  const std::shared_ptr<ScriptConsole>& Console() const { return console_; }
  // The thread still holds its Parser here.
  bool HasParser() const;
  // The thread has finished (Parser deleted).
  bool Ended() const;
  // Flags of the running Parser; 0 when there is none.
  uint32_t Flags() const;
  void SetFlags(uint32_t bits);
  void ClearFlags(uint32_t bits);
  void RequestStop();

 private:
  explicit ScriptRun(const std::string& fileName);
  static void Body(const std::shared_ptr<ScriptRun>& run);

  const std::string fileName_;
  std::shared_ptr<ScriptConsole> console_;
  ConsoleScriptHost host_;
  mutable std::mutex mutex_;
  Parser* parser_ = nullptr;
  bool stopRequested_ = false;
  bool ended_ = false;
  SizedThread thread_;
  friend void ReapScriptRuns();
  friend bool StopAllScriptRuns(int timeoutMs);
};

// Joins the threads of runs that have ended (main thread).
void ReapScriptRuns();
// Asks every run to stop and waits, running the calls script threads hand
// to the main thread meanwhile, until all have ended or the time is up;
// threads still running then are let go with a log line. True when all
// ended.
bool StopAllScriptRuns(int timeoutMs);
int ActiveScriptRuns();

// The scaling script object of instruments: a Parser in embedded mode with
// the instrument as owner.
std::unique_ptr<ScalerScript> MakeParserScaler(const std::string& fileName, const PortAddress& point, Gadget* owner);

// Start-up: the built-in library and the instruments' scaling scripts.
void InitScripts();
