// The settings file and the QEL file: open, save, close, defaults.
#pragma once
#include <string>

extern std::string QelFilePath;  // the QEL file of the configuration ('\' form)

void ResetDefaults();
// Reads (save false) or writes (save true) qel.ini.
void LoadSaveIni(bool save);
// Opens QelFilePath and runs its start-up script.
void LoadCurrentConfig();
// Saves qel.ini, stops scripts, empties the configuration, resets defaults.
void CloseConfig();
void MarkConfigModified();
