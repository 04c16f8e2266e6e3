// Everything a script reaches outside its own Parser goes through one host:
// logs, the console of its runner window, alarm pop-ups, files, clocks and
// waits, points of the nodes, pages, events, e-mail, serial ports, sounds and
// commands, persistent variables. The program uses ProgramScriptHost; tests
// give a Parser a fake host, so the language runs without the program.
#pragma once
#include <cstdint>
#include <string>
#include "shell/locks.h"

class Parser;
class Gadget;

// A point of a node as scripts address it: node index (0..99), port index
// (from 0) and PortType code.
struct ScriptPoint {
  int node = 0;
  int port = 0;
  int type = 0;
};

// The raw value of a point that has no value (holds the stale bit too).
constexpr int32_t ScriptNoValue = 0x0FFFFFFF;

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Logs, console, pop-ups. Print goes to the console of the runner window
  // whose top-level Parser is given (nothing for a script without window);
  // error lines are those issued while the Parser's error flag is set.
  virtual void LogSystem(const std::string& line) {}
  virtual void Print(Parser& top, const std::string& line, bool error) {}
  virtual bool QueueAlarm(const std::string& text, AlarmAnswer answer) { return false; }

  // Files, relative to the program folder unless absolute. ReadScriptText
  // gives "" for a file that is missing, unreadable or empty.
  virtual std::string ReadScriptText(const std::string& name) { return ""; }
  virtual bool IsScriptFile(const std::string& name) { return false; }
  virtual bool AppendToFile(const std::string& name, const std::string& text) { return false; }
  virtual bool WriteWholeFile(const std::string& name, const std::string& text) { return false; }

  // Clocks (TDateTime values) and waits. WaitStep waits up to ms
  // milliseconds and may return early once the Parser's stop flag is set.
  virtual double LocalNow() { return 0; }
  virtual double StandardTime() { return 0; }
  virtual double ClockTime() { return 0; }
  virtual void WaitStep(Parser& top, int ms) {}

  // Points and nodes. ReadPort gives the raw value with its flag bits.
  // FindNode gives the node index of a node address or name, or -1.
  virtual int32_t ReadPort(const ScriptPoint& point, bool mark) { return ScriptNoValue; }
  virtual bool WritePort(const ScriptPoint& point, int32_t value) { return false; }
  virtual int FindNode(const std::string& addressOrName) { return -1; }

  // Pages, events, messages, outputs. EventState: 1 on, 0 off, -1 no such
  // event. SendCrestron: 0 sent, -1 not.
  virtual bool ShowPage(int page) { return false; }
  virtual int EventState(const std::string& identifier) { return -1; }
  virtual bool QueueEmail(const std::string& body, const std::string& subject,
                          const std::string& from, const std::string& to) { return false; }
  virtual bool SendToSerialPort(int com, const std::string& text) { return false; }
  virtual int SendCrestron(bool knob, int id, double value) { return -1; }
  virtual bool PlaySoundFile(const std::string& file) { return false; }
  virtual bool RunCommand(const std::string& commandLine) { return false; }
  virtual double VersionNumber() { return 0; }

  // Persistent variables of a Parser (its NvsFile): the declaration of a
  // persistent variable asks for its stored value; clearing a Parser and
  // flush_nvs() save them.
  virtual void LoadNonVolatile(Parser& parser, int symbol) {}
  virtual void SaveNonVolatiles(Parser& parser) {}
};

// The program's host: system log, alarm queue, files below the program
// folder, the clocks. The runner window derives its own to print to its
// console; the parts not yet joined to the program answer "not done".
class ProgramScriptHost : public ScriptHost {
 public:
  void LogSystem(const std::string& line) override;
  bool QueueAlarm(const std::string& text, AlarmAnswer answer) override;
  std::string ReadScriptText(const std::string& name) override;
  bool IsScriptFile(const std::string& name) override;
  bool AppendToFile(const std::string& name, const std::string& text) override;
  bool WriteWholeFile(const std::string& name, const std::string& text) override;
  double LocalNow() override;
  double StandardTime() override;
  double ClockTime() override;
  void WaitStep(Parser& top, int ms) override;
};

// The one program host, used by Parsers created without a host.
ScriptHost& DefaultScriptHost();
