/*
 * Gives the process-wide flags, options and folder paths their definitions, both flags starting
 * false.
 */
#include "base/system/appstate.h"
#include "base/config/options.h"

const char* const VersionText = "1.168";
const char* const AgentText = "QEL_1.168";
std::atomic<bool> AppStarted{false};
std::atomic<bool> ShuttingDown{false};
OptionFlags Options;
std::string TempFolder;
std::string ServerFolder;
