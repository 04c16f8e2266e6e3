#include "events/effectfile.h"

#include "shell/db.h"
#include "shell/fileutil.h"

namespace {

const char* ValueTypeWord(const EVEFFECT& e) {
  if (e.inc) return "inc";
  if (e.dec) return "dec";
  return "set";
}

uint16_t ToU16(int v) { return uint16_t(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
uint8_t ToPortType(int v) { return uint8_t(v < 0 || v > 0xFF ? 0 : v); }

}  // namespace

void SaveEffect(Db& db, const EVEFFECT& e, bool local, const std::string& kindKey) {
  db.PutInt(kindKey, e.type);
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
      if (local) {
        db.PutString("to", e.message.To_or_Phone);
        db.PutString("from", e.message.From_or_SMSC);
        db.PutString("subject", e.message.subject);
        db.PutString("msg", e.message.body);
      } else {
        db.PutInt("id", e.on_id);
      }
      break;
    case EFFECT_ENDIS:
      db.PutInt("on_id", e.on_id);
      db.PutInt("off_id", e.off_id);
      break;
    case EFFECT_SERIAL:
      if (local) {
        db.PutString("name", e.serial.name);
        db.PutInt("com", e.serial.COM);
        db.PutString("msg", e.serial.msg);
      } else {
        db.PutInt("id", e.on_id);
      }
      break;
    case EFFECT_ALARM:
      db.PutPath("soundfile", e.sound_file);
      db.PutString("msg", e.alarm_text);
      break;
    case EFFECT_SCRIPT:
      db.PutPath("scriptfile", e.script_file);
      break;
    case EFFECT_SMS:
      if (local) {
        db.PutString("name", e.serial.name);
        db.PutInt("com", e.serial.COM);
        db.PutString("msg", e.serial.msg);
        db.PutString("SMSC", e.sms.SMSC);
        db.PutString("Dest", e.sms.Dest);
      } else {
        db.PutInt("id", e.on_id);
      }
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

void LoadEffect(Db& db, EVEFFECT& e, bool local, const std::string& kindKey) {
  const uint16_t node = e.point.node;  // a Fieldhub effect keeps its event's node
  int kind = db.GetInt(kindKey, EFFECT_NONE);
  if (kind < 0 || kind >= EFFECT_KINDS) kind = EFFECT_NONE;
  e.Reset();
  e.type = uint8_t(kind);
  if (!local) e.point.node = node;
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
      if (local) {
        e.message.To_or_Phone = db.GetString("to");
        e.message.From_or_SMSC = db.GetString("from");
        e.message.subject = db.GetString("subject");
        e.message.body = db.GetString("msg");
        e.on_id = 6;
      } else {
        e.on_id = ToU16(db.GetInt("id", 6));
      }
      break;
    case EFFECT_ENDIS:
      e.on_id = ToU16(db.GetInt("on_id", 0));
      e.off_id = ToU16(db.GetInt("off_id", 0));
      break;
    case EFFECT_SERIAL:
      if (local) {
        e.serial.name = db.GetString("name");
        e.serial.COM = ToU16(db.GetInt("com", 1));
        e.serial.msg = db.GetString("msg");
        e.on_id = 0;
      } else {
        e.on_id = ToU16(db.GetInt("id", 0));
      }
      break;
    case EFFECT_ALARM:
      e.sound_file = db.GetString("soundfile");
      e.alarm_text = db.GetString("msg");
      break;
    case EFFECT_SCRIPT:
      e.script_file = db.GetString("scriptfile");
      break;
    case EFFECT_SMS:
      if (local) {
        e.serial.name = db.GetString("name");
        e.serial.COM = ToU16(db.GetInt("com", 1));
        e.serial.msg = db.GetString("msg");
        e.sms.SMSC = db.GetString("SMSC");
        e.sms.Dest = db.GetString("Dest");
        e.on_id = 0;
      } else {
        e.on_id = ToU16(db.GetInt("id", 0));
      }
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
    LoadEffect(db, *this, local, kindKey);
  else
    SaveEffect(db, *this, local, kindKey);
}
