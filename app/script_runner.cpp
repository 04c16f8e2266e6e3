/*
 * Runs control scripts on threads of their own and wraps scaling scripts as objects that
 * instruments can call. A started run goes into g_runs; its thread builds, registers, executes and
 * deletes the Parser, then marks the run ended, and ReapScriptRuns later joins the thread and
 * drops the run from the list. The window side reaches a run's Parser through parser_ under the
 * run's mutex, and its printed lines through the console, which has a lock of its own. InitScripts
 * belongs before the first script, as it sets the default host, the built-ins and the scaler
 * maker.
 */
#include "app/script_runner.h"

#include <chrono>
#include <thread>

#include "script/script_builtins.h"
#include "script/script_calls.h"
#include "pages/instruments/gadget.h"
#include "base/config/config.h"
#include "base/system/logs.h"

namespace {

std::mutex g_runsMutex;
std::vector<std::shared_ptr<ScriptRun>> g_runs;

class ParserScaler : public ScalerScript {
 public:
  ParserScaler(const std::string& fileName, Gadget* owner) : fileName_(fileName) {
    parser_.SetOwner(owner, owner ? owner->id : 0);
    parser_.Load(fileName, smEmbedded);
  }
  double Run(int channel) override { return parser_.Run(channel); }
  void SaveNonVolatiles() override { parser_.SaveNonVolatiles(); }
  const std::string& FileName() const override { return fileName_; }
  // '|' can be in no file name, so no instrument's file matches it.
  void ForgetFileName() override { fileName_ = "|"; }

 private:
  std::string fileName_;
  Parser parser_;
};

}  // namespace

// ---------------------------------------------------------------- console

void ScriptConsole::Push(const std::string& text, bool error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested under the same lock Release takes, so once Release has returned no line can slip into
  // the queue.
  if (released_) return;
  // The newest line goes in first and the oldest make room: with 2000 waiting, one more drops the
  // line at the front.
  lines_.push_back(ScriptConsoleLine{text, error});
  while (lines_.size() > kMaxQueued) lines_.pop_front();
}

std::vector<ScriptConsoleLine> ScriptConsole::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ScriptConsoleLine> out(lines_.begin(), lines_.end());
  lines_.clear();
  return out;
}

void ScriptConsole::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  lines_.clear();
}

void ConsoleScriptHost::Print(Parser&, const std::string& line, bool error) {
  if (console_) console_->Push(line, error);
}

void ConsoleScriptHost::WindowModeError(Parser& top, const std::string& message) {
  LogSystem("Script " + top.ScriptName() + " ERROR: " + message);
}

// ---------------------------------------------------------------- runs

ScriptRun::ScriptRun(const std::string& fileName)
    : fileName_(fileName), console_(std::make_shared<ScriptConsole>()), host_(console_) {
  host_.FixQelFile(QelFilePath);
}

ScriptRun::~ScriptRun() {
  // Detached, not joined: the thread's lambda holds a reference to the run, and if that is the
  // last one this runs on the very thread, which cannot join itself.
  if (thread_.joinable()) thread_.detach();
}

std::shared_ptr<ScriptRun> ScriptRun::Start(const std::string& fileName) {
  std::shared_ptr<ScriptRun> run(new ScriptRun(fileName));
  std::lock_guard<std::mutex> lock(g_runsMutex);
  // The lambda's copy of the pointer keeps the run, its host and its console alive as long as the
  // thread needs them. The list stays locked until the run is in it, so a stop cannot miss a
  // thread just started.
  if (!run->thread_.Start(kStackBytes, [run] { Body(run); })) {
    LogSystem("Failed to create Parser thread");
    return nullptr;
  }
  g_runs.push_back(run);
  return run;
}

void ScriptRun::Body(const std::shared_ptr<ScriptRun>& run) {
  MarkScriptThread();
  {
    auto parser = std::make_unique<Parser>(&run->host_);
    {
      std::lock_guard<std::mutex> lock(run->mutex_);
      run->parser_ = parser.get();
      // A stop asked for before the Parser existed was only noted in stopRequested_; it is handed
      // on here, or the script would run regardless.
      if (run->stopRequested_) parser->SetFlags(sfStop);
    }
    try {
      parser->Load(run->fileName_, smWindow);
      parser->Execute();
    } catch (...) {
      parser->SetFlags(sfError);
    }
    {
      std::lock_guard<std::mutex> lock(run->mutex_);
      // Cleared under the lock before the Parser is deleted, so a flag call from the window finds
      // null and not a dying object.
      run->parser_ = nullptr;
    }
    try {
      parser.reset();  // saves the persistent variables
    } catch (...) {
    }
  }
  std::lock_guard<std::mutex> lock(run->mutex_);
  // Set last, after the Parser is gone, so a join that follows Ended() has next to nothing to wait
  // for.
  run->ended_ = true;
}

bool ScriptRun::HasParser() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parser_ != nullptr;
}

bool ScriptRun::Ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

uint32_t ScriptRun::Flags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parser_ ? parser_->Flags() : 0;
}

void ScriptRun::SetFlags(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parser_) parser_->SetFlags(bits);
}

void ScriptRun::ClearFlags(uint32_t bits) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (parser_) parser_->ClearFlags(bits);
}

void ScriptRun::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  if (parser_) parser_->SetFlags(sfStop);
}

void ReapScriptRuns() {
  std::vector<std::shared_ptr<ScriptRun>> ended;
  {
    std::lock_guard<std::mutex> lock(g_runsMutex);
    for (auto it = g_runs.begin(); it != g_runs.end();) {
      if ((*it)->Ended()) {
        ended.push_back(*it);
        it = g_runs.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined with the list unlocked, so other users of g_runs are not held up by a thread's last
  // steps.
  for (const auto& run : ended)
    if (run->thread_.joinable()) run->thread_.join();
}

bool StopAllScriptRuns(int timeoutMs) {
  std::vector<std::shared_ptr<ScriptRun>> runs;
  {
    std::lock_guard<std::mutex> lock(g_runsMutex);
    runs = g_runs;
  }
  for (auto& run : runs) run->RequestStop();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A script may be waiting for the main thread to carry out a call; without this it could not
    // get on to its stop.
    RunScriptCalls();
    ReapScriptRuns();
    if (ActiveScriptRuns() == 0) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::shared_ptr<ScriptRun>> left;
  {
    std::lock_guard<std::mutex> lock(g_runsMutex);
    left.swap(g_runs);
  }
  for (const auto& run : left) {
    LogSystem("Script " + run->FileName() + " did not stop");
    run->console_->Release();
    if (run->thread_.joinable()) run->thread_.detach();
  }
  return false;
}

int ActiveScriptRuns() {
  std::lock_guard<std::mutex> lock(g_runsMutex);
  return static_cast<int>(g_runs.size());
}

// ---------------------------------------------------------------- scaling scripts

std::unique_ptr<ScalerScript> MakeParserScaler(const std::string& fileName, const PortAddress&, Gadget* owner) {
  return std::make_unique<ParserScaler>(fileName, owner);
}

void InitScripts() {
  static ProgramScriptHost host;
  SetDefaultScriptHost(&host);
  InstallProgramScriptBuiltins();
  Scalers().make = MakeParserScaler;
}
