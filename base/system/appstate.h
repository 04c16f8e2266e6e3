// Process-wide run state shared by every subsystem.
#pragma once
#include <atomic>
#include <string>

extern const char* const VersionText;  // "1.168"
extern const char* const AgentText;    // "QEL_1.168"
extern std::atomic<bool> AppStarted;
extern std::atomic<bool> ShuttingDown;

// The program's temporary folder (private, emptied at start, removed at
// shut-down) and the folder of files made for the web server, in '\' form.
extern std::string TempFolder;
extern std::string ServerFolder;
