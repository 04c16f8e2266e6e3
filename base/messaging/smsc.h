// Looking up and editing the table of SMS service centres (SmscTable).
// Main thread, except the look-ups, which any thread may call.
#pragma once
#include <string>

#include "base/messaging/sms.h"  // SmscNumberOf, SmscNameOf

// No entry has an empty name.
bool SmscTableFull();

enum SmscEdit { kSmscAdd = 0, kSmscChange = 1, kSmscDelete = 2 };
// Nothing for an empty name. kSmscDelete removes the first entry of that
// name, moving the later ones up. kSmscAdd and kSmscChange check the number
// first (a bad one shows its message and changes nothing); kSmscAdd then puts
// name and number into the first entry that is empty or has the name,
// kSmscChange only into an entry that has the name. True when the table changed.
bool EditSmscEntry(const std::string& name, const std::string& number, int operation);
