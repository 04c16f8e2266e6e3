// The pool of ten HTTP client slots and the update check.
#pragma once
#include <atomic>

void BindHttpSlots();
// Once per tick: releases finished slots nobody released.
void WatchHttpSlots();
int BusyHttpSlots();
// Waits (running pending messages) until no slot is busy.
void WaitHttpSlotsIdle();

void StartUpdateCheckThread();
void StopUpdateCheckThread();
extern std::atomic<bool> UpdateRequest;
extern std::atomic<bool> NewerVersionFound;
