// The program's script host: what scripts reach of the nodes, the
// instruments, the pages, the events and the shared services.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "script/script_host.h"

// The program's host: the shared services, and the port API, the
// instrument list and pages (on the main thread), the event table, serial
// ports, Crestron and the NvsFiles. The runner window derives its own to print to
// its console.
class ProgramScriptHost : public ServiceScriptHost {
 public:
  ScriptReading ReadPoint(const ScriptPoint& point, bool mark) override;
  bool WritePort(const ScriptPoint& point, int32_t value) override;
  int FindNode(const std::string& addressOrName) override;
  int32_t PortRawMax(int node) override;
  uint32_t NodeIpAddress(int node) override;

  bool Instrument(Parser& top, ScriptGadget handle, ScriptInstrument& out) override;
  int ChannelOffset(Parser& top, ScriptGadget handle, int channel) override;
  bool ForEachInstrument(Parser& top, ScriptGadget after,
                         const std::function<bool(const ScriptInstrument&)>& visit) override;
  bool SetInstrumentCaption(Parser& top, ScriptGadget handle, const std::string& caption) override;
  bool ComboSelectionText(Parser& top, ScriptGadget handle, std::string& text) override;

  bool ShowPage(Parser& top, int page) override;
  int EventState(const std::string& identifier) override;
  bool SendToSerialPort(int com, const std::string& text) override;
  int SendCrestron(bool knob, int id, double value) override;
  bool PlaySoundFile(Parser& top, const std::string& file) override;
  static constexpr std::chrono::milliseconds kSoundAnswerWait{5000};

  void LoadNonVolatile(Parser& parser, int symbol) override;
  void SaveNonVolatiles(Parser& parser) override;

  // The QEL file whose base name goes into NvsFile names: the open QEL file
  // unless one was fixed (script threads fix it when they start, on the
  // main thread, so they never read QelFilePath themselves).
  void FixQelFile(const std::string& path);
  std::string QelFile() const;

 private:
  bool fixed_ = false;
  std::string qelFile_;
};

// What the forms give the scripts, filled in once at start-up.
struct ScriptComboHooks {
  // The text a drop menu instrument shows (main thread). Without it the
  // instrument's view text is used.
  std::function<std::string(const Gadget& gadget)> text;
};
ScriptComboHooks& ScriptCombos();
