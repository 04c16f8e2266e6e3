// The keys of one effect in a Db section: an event's effects (key prefix
// "e<j>", kind key "type") and an instrument's alarm effect (no prefix, kind
// key "EffectType"). The kind key comes first; kind 0 writes nothing more.
#pragma once
#include <string>

#include "events/evrecord.h"

class Db;

// local: the key set of local events and instruments; otherwise that of a
// Fieldhub node's events (presets by number, the node is the event's own).
void SaveEffect(Db& db, const EVEFFECT& effect, bool local = true,
                const std::string& kindKey = "EffectType");
// Reads the keys in the order SaveEffect writes them, so that repeated key
// names in one section are found in turn. A kind above 12 reads as none.
void LoadEffect(Db& db, EVEFFECT& effect, bool local = true,
                const std::string& kindKey = "EffectType");
