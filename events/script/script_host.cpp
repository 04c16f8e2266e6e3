#include "events/script/script_host.h"
#include "events/script/parser.h"
#include "shell/datetime.h"
#include "shell/fileutil.h"
#include "shell/logs.h"
#include <chrono>
#include <thread>

void ProgramScriptHost::LogSystem(const std::string& line) { ::LogSystem(line); }

bool ProgramScriptHost::QueueAlarm(const std::string& text, AlarmAnswer answer) {
  return QueueAlarmPopup(text, std::move(answer));
}

std::string ProgramScriptHost::ReadScriptText(const std::string& name) {
  return ReadWholeFile(AbsolutePath(name));
}

bool ProgramScriptHost::IsScriptFile(const std::string& name) { return ::IsScriptFile(name, true); }

bool ProgramScriptHost::AppendToFile(const std::string& name, const std::string& text) {
  return AppendFile(text, name, false);
}

bool ProgramScriptHost::WriteWholeFile(const std::string& name, const std::string& text) {
  return WriteBufferToFile(text.data(), name, static_cast<long>(text.size()), "wt");
}

double ProgramScriptHost::LocalNow() { return ::LocalNow(); }
double ProgramScriptHost::StandardTime() { return ::StandardTime(); }
double ProgramScriptHost::ClockTime() { return ::ClockTime(); }

void ProgramScriptHost::WaitStep(Parser& top, int ms) {
  // Short slices, so a stop request ends the wait at once.
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(ms);
  while (!(top.Flags() & sfStop)) {
    const auto now = steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(10), until - now));
  }
}

ScriptHost& DefaultScriptHost() {
  static ProgramScriptHost host;
  return host;
}
