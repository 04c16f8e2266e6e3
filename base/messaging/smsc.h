// Looking up and editing the table of SMS service centres (SmscTable).
// Main thread, except the look-ups, which any thread may call.
#pragma once
#include <string>

#include "base/messaging/sms.h"  // SmscNumberOf, SmscNameOf

// No entry has an empty name.
bool SmscTableFull();

enum SmscEdit { SMSC_ADD = 0, SMSC_CHANGE = 1, SMSC_DELETE = 2 };
// Nothing for an empty name. SMSC_DELETE removes the first entry of that
// name, moving the later ones up. SMSC_ADD and SMSC_CHANGE check the number
// first (a bad one shows its message and changes nothing); SMSC_ADD then puts
// name and number into the first entry that is empty or has the name,
// SMSC_CHANGE only into an entry that has the name. True when the table changed.
bool EditSmscEntry(const std::string& name, const std::string& number, int operation);
