// The effect record shared by events and instruments: what an event does when
// its state changes, and what an instrument does when its alarm is raised.
#pragma once
#include <cstdint>
#include <string>

#include "nodes/fh_node.h"  // the serial and em preset records
#include "nodes/ports.h"

enum EffectKind : uint8_t {
  EFFECT_NONE = 0,
  EFFECT_OUTPUT = 1,
  EFFECT_EMAIL = 2,
  EFFECT_ENDIS = 3,
  EFFECT_SERIAL = 4,
  EFFECT_ALARM = 5,
  EFFECT_SCRIPT = 6,
  EFFECT_SMS = 7,
  EFFECT_PHOTO = 8,     // Fieldhub nodes only
  EFFECT_CAM_POSN = 9,  // Fieldhub nodes only
  EFFECT_LOG_VAL = 10,  // Fieldhub nodes only
  EFFECT_LOG_FTP = 11,  // Fieldhub nodes only
  EFFECT_LOG_RST = 12,  // Fieldhub nodes only
};
constexpr int EFFECT_KINDS = 13;

// "None", "Output", ... "Log Rst", indexed by the kind code.
inline const char* const EffectTypeNames[EFFECT_KINDS] = {
    "None", "Output", "Email", "EnDis", "Serial", "Alarm", "Script",
    "SMS", "Photo", "Cam Posn", "Log Val", "Log FTP", "Log Rst"};

// The SMS part of an effect: the service centre and the destinations
// (';'-separated numbers).
struct sms {
  std::string SMSC;
  std::string Dest;
};

class EVEFFECT {
 public:
  uint8_t type = EFFECT_NONE;
  uint16_t on_id = 0;   // EnDis: On action id; Fieldhub presets; Photo count; camera
  uint16_t off_id = 0;  // EnDis: Off action id; camera position
  em message;
  ::serial serial{1, "", ""};
  ::sms sms;
  std::string alarm_text;
  std::string sound_file;
  PortAddress point{0, 0, ANALOGUE_OUT};
  int32_t on_value = 1;
  int32_t off_value = 0;
  uint8_t off_enabled = 0;
  uint8_t inc = 0;
  uint8_t dec = 0;
  std::string script_file;

  EVEFFECT() { Reset(); }

  void Reset() {
    type = EFFECT_NONE;
    on_id = 0;
    off_id = 0;
    message = em{};
    serial = ::serial{1, "", ""};
    sms = ::sms{};
    alarm_text.clear();
    sound_file.clear();
    point = PortAddress{0, 0, ANALOGUE_OUT};
    on_value = 1;
    off_value = 0;
    off_enabled = 0;
    inc = 0;
    dec = 0;
    script_file.clear();
  }

  // Copies the settings the source's kind uses (type and on_id always).
  static void Assign(EVEFFECT& target, const EVEFFECT& source) {
    target.type = source.type;
    target.on_id = source.on_id;
    switch (source.type) {
      case EFFECT_OUTPUT:
        target.point = source.point;
        target.on_value = source.on_value;
        target.off_value = source.off_value;
        target.off_enabled = source.off_enabled;
        target.inc = source.inc;
        target.dec = source.dec;
        break;
      case EFFECT_EMAIL:
        target.message.To_or_Phone = source.message.To_or_Phone;
        target.message.From_or_SMSC = source.message.From_or_SMSC;
        target.message.subject = source.message.subject;
        target.message.body = source.message.body;
        break;
      case EFFECT_ENDIS:
      case EFFECT_CAM_POSN:
        target.off_id = source.off_id;
        break;
      case EFFECT_SERIAL:
        target.serial = source.serial;
        break;
      case EFFECT_ALARM:
        target.alarm_text = source.alarm_text;
        target.sound_file = source.sound_file;
        break;
      case EFFECT_SCRIPT:
        target.script_file = source.script_file;
        break;
      case EFFECT_SMS:
        target.sms = source.sms;
        target.serial = source.serial;
        break;
      case EFFECT_LOG_VAL:
        target.point.index = source.point.index;
        target.point.type = source.point.type;
        break;
      default:
        break;
    }
  }

  // Runs the On action of an instrument's alarm effect.
  void Fire();
};
