// Everything a script reaches outside its own Parser goes through one host:
// logs, the console of its runner window, alarm pop-ups, files, clocks and
// waits, points of the nodes, instruments, pages, events, e-mail, serial
// ports, sounds and commands, persistent variables. The program uses
// ProgramScriptHost; tests give a Parser a fake host, so the language runs
// without the program.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "base/system/locks.h"

class Parser;
class Gadget;

// A point of a node as scripts address it: node index (0..99), port index
// (from 0) and PortType code.
struct ScriptPoint {
  int node = 0;
  int port = 0;
  int type = 0;
};

// The raw value of a point that has no value (holds the stale bit too), and
// the bit a point of a quiet node carries, where both share one integer.
constexpr int32_t ScriptNoValue = 0x0FFFFFFF;
constexpr int32_t ScriptStaleFlag = 0x08000000;

// A point's raw value with what is known of it kept beside it: a QEL
// variable may hold any 32-bit value, so no bit of it can be a flag.
struct ScriptReading {
  int32_t value = 0;
  bool none = true;    // no such point, or no value received
  bool stale = false;  // held from before its node stopped answering
  bool Live() const { return !none && !stale; }
};

// An instrument as scripts hold it: its id, which no other instrument of
// the run gets (so a handle kept after its instrument went names nothing);
// 0 is none. The host checks it before every use.
using ScriptGadget = uint64_t;

// What a script may learn of one instrument.
struct ScriptInstrument {
  ScriptGadget handle = 0;
  int page = 0;
  int kind = 0;
  int node = 0;      // index 0..99
  int port = 0;      // index from 0
  int type = 0;      // PortType
  double value = 0;  // engineering units
  std::string caption, units, remark;
};

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // Logs, console, pop-ups. Print goes to the console of the runner window
  // whose top-level Parser is given (nothing for a script without window);
  // error lines are those issued while the Parser's error flag is set.
  virtual void LogSystem(const std::string& line) {}
  virtual void Print(Parser& top, const std::string& line, bool error) {}
  // A window-mode error, after its report went to the console.
  virtual void WindowModeError(Parser& top, const std::string& message) {}
  virtual bool QueueAlarm(const std::string& text, const AlarmAnswer& answer) { return false; }

  // Files, relative to the program folder unless absolute. ReadScriptText
  // gives "" for a file that is missing, unreadable or empty.
  virtual std::string ReadScriptText(const std::string& name) { return ""; }
  virtual bool IsScriptFile(const std::string& name) { return false; }
  virtual bool AppendToFile(const std::string& name, const std::string& text) { return false; }
  virtual bool WriteWholeFile(const std::string& name, const std::string& text) { return false; }

  // Clocks (TDateTime values) and waits. WaitStep waits up to ms
  // milliseconds and may return early once the Parser's stop flag is set.
  virtual double LocalNow() { return 0; }
  virtual double ClockTime() { return 0; }
  virtual void WaitStep(Parser& top, int ms) {}

  // Points and nodes. ReadPoint gives the raw value and its state apart;
  // ReadPort the same in one integer as the port cache's ReadPort has it
  // (ScriptNoValue, or the stale bit ORed in; a QEL variable as it is).
  // FindNode gives the node index of a node address or name, or -1.
  virtual ScriptReading ReadPoint(const ScriptPoint& point, bool mark) { return ScriptReading{}; }
  int32_t ReadPort(const ScriptPoint& point, bool mark);
  virtual bool WritePort(const ScriptPoint& point, int32_t value) { return false; }
  virtual int FindNode(const std::string& addressOrName) { return -1; }
  // Raw full scale of the node's analogue inputs.
  virtual int32_t PortRawMax(int node) { return 0; }
  // IPv4 address of a Fieldhub node (index), low byte the first octet; 0
  // when there is none.
  virtual uint32_t NodeIpAddress(int node) { return 0; }

  // Instruments. Every call checks the handle; a handle that names no live
  // instrument gives false. ForEachInstrument hands the instruments after
  // `after` (from the first when none) in list order to visit until it
  // answers true; false when `after` is no longer a live instrument.
  virtual bool Instrument(Parser& top, ScriptGadget handle, ScriptInstrument& out) { return false; }
  virtual int ChannelOffset(Parser& top, ScriptGadget handle, int channel) { return channel; }
  virtual bool ForEachInstrument(Parser& top, ScriptGadget after,
                                 const std::function<bool(const ScriptInstrument&)>& visit) {
    return after == 0;
  }
  virtual bool SetInstrumentCaption(Parser& top, ScriptGadget handle, const std::string& caption) { return false; }
  virtual bool ComboSelectionText(Parser& top, ScriptGadget handle, std::string& text) { return false; }

  // Pages, events, messages, outputs. EventState: 1 on, 0 off, -1 no such
  // event; an identifier that begins with a digit is the event's index
  // (from 0), any other its name (any case). SendCrestron: 0 sent, -1 not.
  virtual bool ShowPage(Parser& top, int page) { return false; }
  virtual int EventState(const std::string& identifier) { return -1; }
  virtual bool QueueEmail(const std::string& body, const std::string& subject, const std::string& from,
                          const std::string& to) {
    return false;
  }
  virtual bool SendToSerialPort(int com, const std::string& text) { return false; }
  virtual int SendCrestron(bool knob, int id, double value) { return -1; }
  // True when the sound started playing.
  virtual bool PlaySoundFile(Parser& top, const std::string& file) { return false; }
  // A program and its arguments, started without a shell.
  virtual bool RunCommand(const std::vector<std::string>& argv) { return false; }
  virtual double VersionNumber() { return 0; }

  // Persistent variables of a Parser (its NvsFile): the declaration of a
  // persistent variable asks for its stored value; clearing a Parser and
  // flush_nvs() save them.
  virtual void LoadNonVolatile(Parser& parser, int symbol) {}
  virtual void SaveNonVolatiles(Parser& parser) {}
};

// The shared services alone: system log, alarm queue, files below the
// program folder, the clocks, e-mail, sounds and commands. Parsers created
// without a host use it until the application installs its own.
class ServiceScriptHost : public ScriptHost {
 public:
  void LogSystem(const std::string& line) override;
  bool QueueAlarm(const std::string& text, const AlarmAnswer& answer) override;
  std::string ReadScriptText(const std::string& name) override;
  bool IsScriptFile(const std::string& name) override;
  bool AppendToFile(const std::string& name, const std::string& text) override;
  bool WriteWholeFile(const std::string& name, const std::string& text) override;
  double LocalNow() override;
  double ClockTime() override;
  void WaitStep(Parser& top, int ms) override;
  bool QueueEmail(const std::string& body, const std::string& subject, const std::string& from,
                  const std::string& to) override;
  bool PlaySoundFile(Parser& top, const std::string& file) override;
  bool RunCommand(const std::vector<std::string>& argv) override;
  double VersionNumber() override;
};

// The host of Parsers created without one: the one the application
// installs, else a host that does nothing.
ScriptHost& DefaultScriptHost();
void SetDefaultScriptHost(ScriptHost* host);

// ---- persistent variables ----
// "NVS\%s_%s_%08X.nvs" of the QEL file's and the script's base names (cut at
// the first '.', lower case) and the owner key; "" when a base name is empty.
std::string NvsFileName(const std::string& qelFile, const std::string& scriptName, uint32_t ownerKey);
// page << 24 | node << 16 | port of the owning instrument; 0 for none.
uint32_t NvsOwnerKey(int page, int node, int port);
// The file's lines for the Parser's persistent variables, newest first, each
// ended by CR LF ("" when it has none).
std::string NvsFileText(Parser& parser);
// Stores the values the buffer holds for the persistent symbol (lines
// ended by CR LF, LF or CR; a value that is no number is passed over).
void ApplyNvsValues(Parser& parser, int symbol, const std::string& buffer);
// A value as the file holds it: "%.10f" without trailing zeros and point.
std::string NvsValueText(double value);

// ---- command lines and texts ----
// Splits a command line into a program and its arguments: blanks separate,
// double quotes group (a backslash before a quote keeps the quote).
std::vector<std::string> SplitCommandLine(const std::string& line);
// Lone LF becomes CR LF.
std::string WithCrLf(const std::string& text);
