// The entry point through which effects start a control script.
#pragma once
#include <string>

// Opens a script runner window and starts the script (".qcs" or ".qsa");
// false when it could not be started. Main thread.
bool StartScript(const std::string& path);
