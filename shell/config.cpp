#include "shell/config.h"
#include "shell/logs.h"

std::string QelFilePath;

// Placeholders until the configuration files are read and written.
void ResetDefaults() { SetSystemLogPath(""); }
void LoadSaveIni(bool) {}
void LoadCurrentConfig() {}
void CloseConfig() { ResetDefaults(); }
void MarkConfigModified() {}
