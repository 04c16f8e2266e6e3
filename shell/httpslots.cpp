#include "shell/httpslots.h"

std::atomic<bool> UpdateRequest{false};
std::atomic<bool> NewerVersionFound{false};

// Placeholders until the HTTP client pool exists.
void BindHttpSlots() {}
void WatchHttpSlots() {}
int BusyHttpSlots() { return 0; }
void WaitHttpSlotsIdle() {}
void StartUpdateCheckThread() {}
void StopUpdateCheckThread() {}
