// Running effects: outputs, e-mail, EnDis, serial messages, alarm pop-ups,
// scripts and SMS, for events and for instrument alarms.
#include "events/effects.h"
#include "nodes/fieldhub/fh_fields.h"

#include <cstdint>
#include <cstdio>

#include "events/events.h"
#include "events/fieldkeys.h"
#include "events/scriptstart.h"
#include "nodes/serialcom.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "nodes/porttypes.h"
#include "base/messaging/sms.h"

namespace {

// Starts the log line of an output. The port is the stored index counted from 0, so port 5 of the
// dialog is logged as 4. The type name is appended outside the buffer and cannot be cut off by its
// size.
std::string OutputHead(const char* word, const PortAddress& p) {
  char text[96];
  std::snprintf(text, sizeof text, "Control %s (node %2d port %2d type ", word, p.node, p.index);
  return text + PortTypeName(p) + ")";
}

// The value an Output effect writes on the edge. A step (inc or dec) needs
// the port's live value: from a stale or missing one it would write garbage
// to real equipment, so it gives false instead.
bool OutputValue(const EVEFFECT& e, bool on, int32_t& x) {
  // Each edge has its own amount; without inc or dec it is the value to write, and the port need
  // not be readable.
  const int32_t step = on ? e.on_value : e.off_value;
  if (!e.inc && !e.dec) {
    x = step;
    return true;
  }
  const PortReading r = ReadPortValue(e.point, true);
  if (!r.Live()) return false;
  const int32_t current = r.value;
  // On adds for inc and subtracts for dec; Off reverses it.
  const bool add = on ? e.inc != 0 : e.inc == 0;
  // With current 100, on_value 10 and off_value 4, inc gives 110 on the On edge and a later Off
  // takes 4 from the value then read, giving 106. The sum is formed in long long because two
  // int32_t can overflow; 2147483640 + 10 is held at INT32_MAX.
  long long v = add ? static_cast<long long>(current) + step : static_cast<long long>(current) - step;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  x = static_cast<int32_t>(v);
  return true;
}

// Runs an Output edge; log is the event's log or the system log.
template <class LogFn>
void RunOutput(const EVEFFECT& e, bool on, const char* word, LogFn log) {
  int32_t x = 0;
  // Without a live value for a step, the port is not written and the log says why.
  if (!OutputValue(e, on, x)) {
    log(OutputHead(word, e.point) + " not changed: no current value to step from");
    return;
  }
  log(OutputHead(word, e.point) + " to " + std::to_string(x));
  WritePort(e.point, x);
}

// What an EnDis id asks for: event id / 2 - 1 gets run enable id & 1. No
// target when the id names no event or the event has that run enable already.
struct EnDisStep {
  // Null means there is nothing to do, whatever the other fields hold. index counts from 0, so
  // LogText gives 4 for the dialog's "Event 5".
  Ev* target = nullptr;
  int index = -1;
  uint8_t enable = 0;
  std::string LogText() const { return "Event " + std::to_string(index) + (enable ? " Enabled" : " Disabled"); }
};

EnDisStep EnDisOf(unsigned id) {
  EnDisStep step;
  // Ids 0 and 1 are the two "No Action" entries. For id 10 the steps below give index 4 with
  // enable 0, for id 11 index 4 with enable 1.
  if (id < 2) return step;
  step.index = static_cast<int>(id >> 1) - 1;
  step.enable = id & 1;
  step.target = GetEvent(step.index);
  if (step.target && step.target->run_enable == step.enable) step.target = nullptr;
  return step;
}

}  // namespace

// ---- the record ----

void EVEFFECT::Assign(EVEFFECT& target, const EVEFFECT& source) {
  // type and on_id are copied for every kind of effect, since on_id can be a preset index or an
  // event id depending on the type. The other fields go through EffectKeys, which is given the
  // source's type.
  target.type = source.type;
  target.on_id = source.on_id;
  fieldkeys::CopyKeys keys;
  fieldkeys::EffectKeys(keys, source.type, true, target, source);
}

// Compares only the fields that count for the type, so leftovers from an earlier type do not make
// two effects differ. With local false the Fieldhub's view applies: e-mail, serial and SMS effects
// are equal when their preset index on_id is, whatever the texts hold, and an output's node is
// ignored because the node is given. Types without a case are equal as soon as the types match.
bool EVEFFECT::Equals(const EVEFFECT& a, const EVEFFECT& b, bool local) {
  if (a.type != b.type) return false;
  const auto sameSerial = [&] {
    return a.serial.name == b.serial.name && a.serial.COM == b.serial.COM && a.serial.msg == b.serial.msg;
  };
  switch (a.type) {
    case kEffectOutput:
      return (!local || a.point.node == b.point.node) && a.point.index == b.point.index &&
             a.point.type == b.point.type && a.on_value == b.on_value && a.off_value == b.off_value &&
             a.off_enabled == b.off_enabled && a.inc == b.inc && a.dec == b.dec;
    case kEffectEmail:
      if (!local) return a.on_id == b.on_id;
      return a.message.To_or_Phone == b.message.To_or_Phone && a.message.From_or_SMSC == b.message.From_or_SMSC &&
             a.message.subject == b.message.subject && a.message.body == b.message.body;
    case kEffectEndis: return a.on_id == b.on_id && (!local || a.off_id == b.off_id);
    case kEffectSerial: return local ? sameSerial() : a.on_id == b.on_id;
    case kEffectAlarm:
      if (!local) return a.alarm_text.substr(0, 1) == b.alarm_text.substr(0, 1);
      return a.sound_file == b.sound_file && a.alarm_text == b.alarm_text;
    case kEffectScript: return a.script_file == b.script_file;
    case kEffectSms:
      if (!local) return a.on_id == b.on_id;
      return a.sms.SMSC == b.sms.SMSC && a.sms.Dest == b.sms.Dest && sameSerial();
    case kEffectCamPosn: return a.on_id == b.on_id && a.off_id == b.off_id;
    case kEffectLogVal: return a.point.index == b.point.index && a.point.type == b.point.type;
    default: return true;
  }
}

// ---- shared actions ----

bool SendHexToPort(int com, const std::string& hexText) {
  if (hexText.size() < 2) return false;
  std::string bytes;
  for (size_t i = 0; i < hexText.size(); i += 2) {
    const char high = hexText[i];
    // A last digit without a partner is paired with a zero character, which keeps the index inside
    // the text.
    const char low = i + 1 < hexText.size() ? hexText[i + 1] : '\0';
    const uint8_t byte = HexByte(high, low);
    // "410042" therefore sends the single byte 41 hex, and a text starting with "00" sends nothing
    // and gives false.
    if (byte == 0) break;  // the text ends at the first zero byte
    bytes += static_cast<char>(byte);
  }
  if (bytes.empty()) return false;
  return SendToSerialPort(com, bytes);
}

AlarmEffectHooks& AlarmEffects() {
  static AlarmEffectHooks hooks;
  return hooks;
}

void ShowAlarmEffect(const std::string& text, const std::string& soundFile) {
  // A copy: the pop-up may be removed while it runs.
  if (const auto popup = AlarmEffects().popup) {
    // The pop-up gets the sound file as well; the queue below carries the text alone.
    popup(text, soundFile);
    return;
  }
  QueueAlarmPopup(text);
}

// ---- effects of events ----

int Ev::FireEffect(int index) {
  // The result is 1 only when an EnDis effect really switched another event on or off.
  // Ev::Evaluate passes it up and EvaluateAllEvents starts its scan again; all other effects and a
  // bad index give 0.
  if (index < 0 || index >= kEventEffects) return 0;
  const EVEFFECT& e = effect[index];
  // The edge is read from state, so Evaluate has to store the new state before it calls this.
  const bool on = state.load(std::memory_order_relaxed) != 0;
  const auto logLine = [this](const std::string& text) { Log(text); };

  // Handled ahead of the Off check because EnDis acts on both edges, with on_id for one and off_id
  // for the other.
  if (e.type == kEffectEndis) {
    const EnDisStep step = EnDisOf(on ? e.on_id : e.off_id);
    Ev* target = step.target;
    if (!target) return 0;
    // An event runs only with both flags set. Changing run_enable on one whose enabled is off is
    // stored and logged, but the combined state stays off, so before equals after and no new scan
    // is asked for.
    const bool before = target->enabled && target->run_enable;
    Log(step.LogText());
    target->run_enable = step.enable;
    const bool after = target->enabled && step.enable;
    return after != before ? 1 : 0;
  }

  // On the Off edge only an output with off_enabled does anything.
  if (!on) {
    if (e.type == kEffectOutput && e.off_enabled) RunOutput(e, false, "Output", logLine);
    return 0;
  }

  switch (e.type) {
    case kEffectOutput: RunOutput(e, true, "output", logLine); break;
    case kEffectEmail: {
      const std::string head = DateTimeText(CurrentTime) + "\n" + name;
      // An empty subject is replaced by the time, the event's name and "Alarm"; the body starts
      // with the same head in either case.
      const std::string subject = e.message.subject.empty() ? head + "  Alarm" : e.message.subject;
      // "sent" means handed to the sender, which logs how the sending went.
      if (QueueEmail(e.message.To_or_Phone, e.message.From_or_SMSC, subject, head + "\r\n\r\n" + e.message.body) > 0)
        Log("Email sent to " + e.message.To_or_Phone);
      break;
    }
    case kEffectSerial:
      Log("Serial Msg sent: " + e.serial.msg);
      SendHexToPort(e.serial.COM, e.serial.msg);
      break;
    case kEffectAlarm:
      Log("Alarm " + e.alarm_text);
      ShowAlarmEffect(name + "\n\n" + e.alarm_text, e.sound_file);
      break;
    case kEffectScript:
      if (IsScriptFile(e.script_file, true)) {
        Log("Script " + e.script_file + " started");
        StartScript(e.script_file);
      }
      break;
    case kEffectSms:
      if (QueueSms(e.serial, e.sms)) Log("SMS sent to " + e.serial.name);  // the request keeps its own copies
      break;
    default: break;
  }
  return 0;
}

// ---- an instrument's alarm effect ----

void EVEFFECT::Fire() {
  // The counterpart of FireEffect for an effect that belongs to no event: On action only, lines in
  // the system log, no event name in the texts. It returns nothing, so an EnDis here does not
  // restart a scan of the events.
  switch (type) {
    case kEffectOutput: RunOutput(*this, true, "output", [](const std::string& text) { LogSystem(text); }); break;
    case kEffectEmail: {
      const std::string subject = message.subject.empty() ? DateTimeText(CurrentTime) + "  Alarm" : message.subject;
      if (QueueEmail(message.To_or_Phone, message.From_or_SMSC, subject, "\r\n\r\n" + message.body) > 0)
        LogSystem("Email sent to " + message.To_or_Phone);
      break;
    }
    case kEffectEndis: {
      const EnDisStep step = EnDisOf(on_id);
      Ev* target = step.target;
      // EnDisOf has already dropped targets whose run_enable matches. What this adds is the case
      // of disabling an event whose enabled is off: it is not running anyway, so its run_enable
      // stays set.
      if (!target || (target->enabled && target->run_enable) == (step.enable != 0)) break;
      LogSystem(step.LogText());
      target->run_enable = step.enable;
      break;
    }
    case kEffectSerial:
      LogSystem("Serial Action \"" + serial.msg + "\" sent to to " + std::to_string(serial.COM));
      SendHexToPort(serial.COM, serial.msg);
      break;
    case kEffectAlarm:
      LogSystem("Alarm " + alarm_text);
      ShowAlarmEffect(alarm_text, sound_file);
      break;
    case kEffectScript:
      // A name that is no script file is passed over without a log line.
      if (IsScriptFile(script_file, true)) {
        LogSystem("Script " + script_file + " started");
        StartScript(script_file);
      }
      break;
    case kEffectSms:
      if (QueueSms(serial, sms)) LogSystem("SMS sent to to " + serial.name);
      break;
    default: break;
  }
}
