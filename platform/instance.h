// One running copy per user and machine, held by an abstract Unix socket
// that the kernel frees when the process dies.
#pragma once
#include <string>

// "QEL_Multiple_Instance_Mutex" + uid, or $QEL_INSTANCE when set.
std::string InstanceName();
// True when this process now holds the instance; false when another does.
bool AcquireSingleInstance();
void ReleaseSingleInstance();
