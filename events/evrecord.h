// The effect record shared by events and instruments: what an event does when
// its state changes, and what an instrument does when its alarm is raised.
#pragma once
#include <cstdint>
#include <string>

#include "base/files/direction.h"
#include "base/messaging/presets.h"
#include "nodes/ports.h"
#include "base/messaging/sms.h"  // the sms record

class Db;

enum EffectKind : uint8_t {
  kEffectNone = 0,
  kEffectOutput = 1,
  kEffectEmail = 2,
  kEffectEndis = 3,
  kEffectSerial = 4,
  kEffectAlarm = 5,
  kEffectScript = 6,
  kEffectSms = 7,
  kEffectPhoto = 8,    // Fieldhub nodes only
  kEffectCamPosn = 9,  // Fieldhub nodes only
  kEffectLogVal = 10,  // Fieldhub nodes only
  kEffectLogFtp = 11,  // Fieldhub nodes only
  kEffectLogRst = 12,  // Fieldhub nodes only
};
constexpr int kEffectKinds = 13;

// "None", "Output", ... "Log Rst", indexed by the kind code.
inline const char* const EffectTypeNames[kEffectKinds] = {"None",    "Output",  "Email",  "EnDis", "Serial",
                                                          "Alarm",   "Script",  "SMS",    "Photo", "Cam Posn",
                                                          "Log Val", "Log FTP", "Log Rst"};

class EVEFFECT {
 public:
  uint8_t type = kEffectNone;
  uint16_t on_id = 0;   // EnDis: On action id; Fieldhub presets; Photo count; camera
  uint16_t off_id = 0;  // EnDis: Off action id; camera position
  em message;
  ::serial serial{1, "", ""};
  ::sms sms;
  std::string alarm_text;  // Fieldhub: the alert level digit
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
    type = kEffectNone;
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
  static void Assign(EVEFFECT& target, const EVEFFECT& source);
  // Compares what the kind uses; local false compares as a Fieldhub effect
  // (presets by number, no node).
  static bool Equals(const EVEFFECT& a, const EVEFFECT& b, bool local);

  // Runs the On action of an instrument's alarm effect; logs straight to the
  // system log. Main thread.
  void Fire();

  // Reads or writes the effect's keys at the Db's current section
  // and key prefix, the kind key first (kind 0 has no other keys). kindKey is
  // "type" in event sections and "EffectType" in instrument sections; local
  // false uses the Fieldhub key set (presets by number, the node is the
  // event's own). A kind above 12 reads as none.
  void LoadSave(Db& db, bool local, Direction direction, const std::string& kindKey);
  void Save(Db& db, bool local, const std::string& kindKey) const;
  // Reads the keys in the order Save writes them, so that repeated key names
  // in one section are found in turn.
  void Load(Db& db, bool local, const std::string& kindKey);
  // One row of the summary sheet's effect table. node is the Fieldhub node of
  // the event (-1 for a local event): its e-mail and serial rows show the
  // node's preset.
  void WriteHtml(std::string& html, int node) const;
};
