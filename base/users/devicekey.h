// The secret that signs the web server's device cookies. Kept in qel.ini
// ([Web] DeviceKeyPass, hex; the key's "pass" ending keeps it out of the
// copy of qel.ini the web server gives out), made at random the first time
// the file is read or written with real users in it (only logins need it).
#pragma once
#include <string>

#include "base/files/direction.h"

class Db;

// The key's bytes; one made at random (for this run, until qel.ini keeps
// it) when none has been read. Any thread.
std::string DeviceCookieKey();
// Reads the key, or makes one when the file has none and holds real users
// (the write-back after reading keeps it); writes it once there is one.
// Main thread, after the users, in qel.ini's order.
void LoadSaveDeviceKey(Direction direction, Db& db);
