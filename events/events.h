// The event table and its evaluation.
#pragma once

void InitEvents();
void FreeEvents();
// Once per tick: every local event, at most four passes.
void EvaluateAllEvents();
