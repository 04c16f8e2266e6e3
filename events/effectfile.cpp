// The keys of one effect in a Db section: an event's effects (key prefix
// "e<j>", kind key "type") and an instrument's alarm effect (no prefix, kind
// key "EffectType"). The kind key comes first; kind 0 writes nothing more.
#include "events/evrecord.h"
#include "base/files/db.h"
#include "events/fieldkeys.h"

using fieldkeys::EffectKeys;

void EVEFFECT::Save(Db& db, bool local, const std::string& kindKey) const {
  db.PutInt(kindKey, type);
  fieldkeys::SaveKeys keys{db};
  EffectKeys(keys, type, local, *this);
}

void EVEFFECT::Load(Db& db, bool local, const std::string& kindKey) {
  const uint16_t node = point.node;  // a Fieldhub effect keeps its event's node
  int kind = db.GetInt(kindKey, kEffectNone);
  if (kind < 0 || kind >= kEffectKinds) kind = kEffectNone;
  Reset();
  type = uint8_t(kind);
  if (!local) point.node = node;
  fieldkeys::LoadKeys keys{db};
  EffectKeys(keys, kind, local, *this);
  if (kind == kEffectEmail && local) on_id = 6;
}

void EVEFFECT::LoadSave(Db& db, bool local, Direction direction, const std::string& kindKey) {
  if (direction == Direction::Load) Load(db, local, kindKey);
  else Save(db, local, kindKey);
}
