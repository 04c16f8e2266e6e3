// The stored fields of causes and effects, each listed once with its file
// key, for the QEL file and for the copies between the table and the edit
// copy.
//
// CauseKeys and EffectKeys call keys.Int, keys.Bool, ... once per key, in
// file order, with the field of each record they are given: one record to
// save or load (SaveKeys, LoadKeys), a target and a source to copy
// (CopyKeys). Defaults are the ones a load uses.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "base/text/numbers.h"
#include "events/events.h"
#include "events/evrecord.h"

namespace fieldkeys {

inline uint16_t ToU16(int v) { return uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
inline uint8_t ToU8(int v) { return uint8_t(v < 0 || v > 0xFF ? 0 : v); }
inline double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

inline const char* ValueTypeWord(const EVEFFECT& e) {
  if (e.inc) return "inc";
  if (e.dec) return "dec";
  return "set";
}

// The record the defaults come from: the one being loaded (its earlier keys
// already read), or a copy's source.
template <class... R>
const auto& Last(const R&... r) {
  return std::get<sizeof...(R) - 1>(std::tie(r...));
}

struct SaveKeys {
  Db& db;
  static constexpr bool kWhole = false;
  static constexpr bool kReads = false;
  void Int(const char* key, int, int v) { db.PutInt(key, v); }
  void Bool(const char* key, uint8_t v) { db.PutBool(key, v != 0); }
  void Double(const char* key, double, double v) { db.PutDouble(key, v); }
  void Text(const char* key, const std::string& v) { db.PutString(key, v); }
  void Path(const char* key, const std::string& v) { db.PutPath(key, v); }
  void Step(const char* key, const EVEFFECT& e) { db.PutString(key, ValueTypeWord(e)); }
  // A Fieldhub node keeps whole numbers and no re-arm band.
  void FieldhubBands(const EVCAUSE& c) {
    db.PutInt("Cupper", TruncValue(c.Cupper));
    db.PutInt("Clower", TruncValue(c.Clower));
    db.PutInt("Rupper", 0);
    db.PutInt("Rlower", 0);
  }
};

struct LoadKeys {
  Db& db;
  static constexpr bool kWhole = false;
  static constexpr bool kReads = true;
  void Int(const char* key, int def, uint16_t& v) { v = ToU16(db.GetInt(key, def)); }
  void Int(const char* key, int def, uint8_t& v) { v = ToU8(db.GetInt(key, def)); }
  void Int(const char* key, int def, int32_t& v) { v = db.GetInt(key, def); }
  void Bool(const char* key, uint8_t& v) { v = db.GetBool(key, false) ? 1 : 0; }
  void Double(const char* key, double def, double& v) { v = Finite(db.GetDouble(key, def), def); }
  void Text(const char* key, std::string& v) { v = db.GetString(key); }
  void Path(const char* key, std::string& v) { v = db.GetString(key); }
  void Step(const char* key, EVEFFECT& e) {
    const std::string word = LowerCase(db.GetString(key));
    e.inc = word == "inc";
    e.dec = word == "dec";
  }
  void FieldhubBands(EVCAUSE& c) {
    c.range = ScaleRange{0, PortRawMax(c.point), 0.0, 5.0};
    c.Cupper = db.GetInt("Cupper", 2867);
    c.Clower = Finite(db.GetDouble("Clower", 2539), 2539);
    c.Rupper = 0.0;
    c.Rlower = 0.0;
  }
};

struct CopyKeys {
  static constexpr bool kWhole = true;  // every field, whatever the logic code
  static constexpr bool kReads = false;
  template <class T>
  void Int(const char*, int, T& t, const T& s) {
    t = s;
  }
  void Bool(const char*, uint8_t& t, const uint8_t& s) { t = s; }
  void Double(const char*, double, double& t, const double& s) { t = s; }
  void Text(const char*, std::string& t, const std::string& s) { t = s; }
  void Path(const char*, std::string& t, const std::string& s) { t = s; }
  void Step(const char*, EVEFFECT& t, const EVEFFECT& s) {
    t.inc = s.inc;
    t.dec = s.dec;
  }
  void FieldhubBands(EVCAUSE& t, const EVCAUSE& s) {
    t.range = s.range;
    t.Cupper = s.Cupper;
    t.Clower = s.Clower;
    t.Rupper = s.Rupper;
    t.Rlower = s.Rlower;
  }
};

// The keys of a cause (prefix "c<i>"); Fieldhub causes (local false) keep
// whole-number limits and no ranges. A save or load stops after Logic when
// it is 0 and after name when it is 6.
template <class Keys, class... C>
void CauseKeys(Keys& keys, bool local, C&... c) {
  keys.Int("Logic", 0, c.Logic...);
  if (!Keys::kWhole && Last(c...).Logic == kLogicUnused) return;
  keys.Text("name", c.name...);
  if (!Keys::kWhole && Last(c...).Logic == kLogicTime) return;
  keys.Path("Scaler", c.Scaler...);
  keys.Int("box", 0, c.point.node...);
  keys.Int("port", 0, c.point.index...);
  keys.Int("ptype", 0, c.point.type...);
  keys.Bool("volts", c.volts...);
  if (!local) return keys.FieldhubBands(c...);
  // Only a load asks the node: the look-up takes the list lock.
  const int32_t rawMax = Keys::kReads ? PortRawMax(Last(c...).point) : 0;
  keys.Int("raw_max", rawMax, c.range.raw_max...);
  keys.Int("raw_min", 0, c.range.raw_min...);
  keys.Double("scale_max", 5.0, c.range.scale_max...);
  keys.Double("scale_min", 0.0, c.range.scale_min...);
  keys.Double("Cupper", 3.5, c.Cupper...);
  keys.Double("Clower", 3.1, c.Clower...);
  keys.Double("Rupper", Last(c...).Cupper + 0.2, c.Rupper...);
  keys.Double("Rlower", Last(c...).Clower - 0.2, c.Rlower...);
}

// A Fieldhub node's e-mail, serial and SMS effects name one of its presets.
inline bool UsesPreset(int kind, bool local) {
  return !local && (kind == kEffectEmail || kind == kEffectSerial || kind == kEffectSms);
}

template <class Keys, class... S>
void SerialKeys(Keys& keys, S&... s) {
  keys.Text("name", s.name...);
  keys.Int("com", 1, s.COM...);
  keys.Text("msg", s.msg...);
}

// The keys of an effect of the kind after its kind key; local false is the
// Fieldhub key set (presets by number, the node is the event's own).
template <class Keys, class... E>
void EffectKeys(Keys& keys, int kind, bool local, E&... e) {
  if (UsesPreset(kind, local)) return keys.Int("id", kind == kEffectEmail ? 6 : 0, e.on_id...);
  switch (kind) {
    case kEffectOutput:
      if (local) keys.Int("box", 0, e.point.node...);
      keys.Int("port", 0, e.point.index...);
      keys.Int("ptype", 1, e.point.type...);
      keys.Int("on_value", 0, e.on_value...);
      keys.Step("vtype", e...);
      if (local) {
        keys.Int("off_value", 0, e.off_value...);
        keys.Bool("off_enabled", e.off_enabled...);
      }
      break;
    case kEffectEmail:
      keys.Text("to", e.message.To_or_Phone...);
      keys.Text("from", e.message.From_or_SMSC...);
      keys.Text("subject", e.message.subject...);
      keys.Text("msg", e.message.body...);
      break;
    case kEffectEndis:
      keys.Int("on_id", 0, e.on_id...);
      keys.Int("off_id", 0, e.off_id...);
      break;
    case kEffectSerial: SerialKeys(keys, e.serial...); break;
    case kEffectAlarm:
      keys.Path("soundfile", e.sound_file...);
      keys.Text("msg", e.alarm_text...);
      break;
    case kEffectScript: keys.Path("scriptfile", e.script_file...); break;
    case kEffectSms:
      SerialKeys(keys, e.serial...);
      keys.Text("SMSC", e.sms.SMSC...);
      keys.Text("Dest", e.sms.Dest...);
      break;
    case kEffectCamPosn:
      keys.Int("camera", 1, e.on_id...);
      keys.Int("position", 1, e.off_id...);
      break;
    case kEffectLogVal:
      keys.Int("port", 0, e.point.index...);
      keys.Int("ptype", 0, e.point.type...);
      break;
    default: break;
  }
}

}  // namespace fieldkeys
