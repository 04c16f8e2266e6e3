// The keys of one effect in a Db section: an event's effects (key prefix
// "e<j>", kind key "type") and an instrument's alarm effect (no prefix, kind
// key "EffectType"). The kind key comes first; kind 0 writes nothing more.
#include "events/evrecord.h"
#include "base/db.h"
#include "base/fileutil.h"

namespace {

const char* ValueTypeWord(const EVEFFECT& e) {
  if (e.inc) return "inc";
  if (e.dec) return "dec";
  return "set";
}

uint16_t ToU16(int v) { return uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
uint8_t ToPortType(int v) { return uint8_t(v < 0 || v > 0xFF ? 0 : v); }

// A Fieldhub node's e-mail, serial and SMS effects name one of its presets.
bool UsesPreset(int kind, bool local) {
  return !local && (kind == EFFECT_EMAIL || kind == EFFECT_SERIAL || kind == EFFECT_SMS);
}

void SaveSerial(Db& db, const ::serial& s) {
  db.PutString("name", s.name);
  db.PutInt("com", s.COM);
  db.PutString("msg", s.msg);
}

void LoadSerial(Db& db, ::serial& s) {
  s.name = db.GetString("name");
  s.COM = ToU16(db.GetInt("com", 1));
  s.msg = db.GetString("msg");
}

}  // namespace

void EVEFFECT::Save(Db& db, bool local, const std::string& kindKey) const {
  const EVEFFECT& e = *this;
  db.PutInt(kindKey, e.type);
  if (UsesPreset(e.type, local)) {
    db.PutInt("id", e.on_id);
    return;
  }
  switch (e.type) {
    case EFFECT_OUTPUT:
      if (local) db.PutInt("box", e.point.node);
      db.PutInt("port", e.point.index);
      db.PutInt("ptype", e.point.type);
      db.PutInt("on_value", e.on_value);
      db.PutString("vtype", ValueTypeWord(e));
      if (local) {
        db.PutInt("off_value", e.off_value);
        db.PutBool("off_enabled", e.off_enabled != 0);
      }
      break;
    case EFFECT_EMAIL:
      db.PutString("to", e.message.To_or_Phone);
      db.PutString("from", e.message.From_or_SMSC);
      db.PutString("subject", e.message.subject);
      db.PutString("msg", e.message.body);
      break;
    case EFFECT_ENDIS:
      db.PutInt("on_id", e.on_id);
      db.PutInt("off_id", e.off_id);
      break;
    case EFFECT_SERIAL:
      SaveSerial(db, e.serial);
      break;
    case EFFECT_ALARM:
      db.PutPath("soundfile", e.sound_file);
      db.PutString("msg", e.alarm_text);
      break;
    case EFFECT_SCRIPT:
      db.PutPath("scriptfile", e.script_file);
      break;
    case EFFECT_SMS:
      SaveSerial(db, e.serial);
      db.PutString("SMSC", e.sms.SMSC);
      db.PutString("Dest", e.sms.Dest);
      break;
    case EFFECT_CAM_POSN:
      db.PutInt("camera", e.on_id);
      db.PutInt("position", e.off_id);
      break;
    case EFFECT_LOG_VAL:
      db.PutInt("port", e.point.index);
      db.PutInt("ptype", e.point.type);
      break;
    default:
      break;
  }
}

void EVEFFECT::Load(Db& db, bool local, const std::string& kindKey) {
  EVEFFECT& e = *this;
  const uint16_t node = e.point.node;  // a Fieldhub effect keeps its event's node
  int kind = db.GetInt(kindKey, EFFECT_NONE);
  if (kind < 0 || kind >= EFFECT_KINDS) kind = EFFECT_NONE;
  e.Reset();
  e.type = uint8_t(kind);
  if (!local) e.point.node = node;
  if (UsesPreset(kind, local)) {
    e.on_id = ToU16(db.GetInt("id", kind == EFFECT_EMAIL ? 6 : 0));
    return;
  }
  switch (kind) {
    case EFFECT_OUTPUT: {
      if (local) e.point.node = ToU16(db.GetInt("box", 0));
      e.point.index = ToU16(db.GetInt("port", 0));
      e.point.type = ToPortType(db.GetInt("ptype", 1));
      e.on_value = db.GetInt("on_value", 0);
      const std::string word = LowerCase(db.GetString("vtype"));
      e.inc = word == "inc";
      e.dec = word == "dec";
      if (local) {
        e.off_value = db.GetInt("off_value", 0);
        e.off_enabled = db.GetBool("off_enabled", false) ? 1 : 0;
      }
      break;
    }
    case EFFECT_EMAIL:
      e.message.To_or_Phone = db.GetString("to");
      e.message.From_or_SMSC = db.GetString("from");
      e.message.subject = db.GetString("subject");
      e.message.body = db.GetString("msg");
      e.on_id = 6;
      break;
    case EFFECT_ENDIS:
      e.on_id = ToU16(db.GetInt("on_id", 0));
      e.off_id = ToU16(db.GetInt("off_id", 0));
      break;
    case EFFECT_SERIAL:
      LoadSerial(db, e.serial);
      break;
    case EFFECT_ALARM:
      e.sound_file = db.GetString("soundfile");
      e.alarm_text = db.GetString("msg");
      break;
    case EFFECT_SCRIPT:
      e.script_file = db.GetString("scriptfile");
      break;
    case EFFECT_SMS:
      LoadSerial(db, e.serial);
      e.sms.SMSC = db.GetString("SMSC");
      e.sms.Dest = db.GetString("Dest");
      break;
    case EFFECT_CAM_POSN:
      e.on_id = ToU16(db.GetInt("camera", 1));
      e.off_id = ToU16(db.GetInt("position", 1));
      break;
    case EFFECT_LOG_VAL:
      e.point.index = ToU16(db.GetInt("port", 0));
      e.point.type = ToPortType(db.GetInt("ptype", 0));
      break;
    default:
      break;
  }
}

void EVEFFECT::LoadSave(Db& db, bool local, bool read, const std::string& kindKey) {
  if (read)
    Load(db, local, kindKey);
  else
    Save(db, local, kindKey);
}
