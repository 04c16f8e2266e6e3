// Setting the open QEL file's path (QelFilePath, config.h).
#pragma once
#include <string>

// Written on the main thread only, through this: under ListLock, so a web
// connection thread holding that lock reads it whole.
void SetQelFilePath(const std::string& path);
