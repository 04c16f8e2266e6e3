// Work that script threads hand to the main thread: showing a page, reading
// and changing instruments, reading the event table. A script thread waits
// for its call, but never past a stop request, so a stopped script never
// hangs on a main thread that is busy stopping it.
#pragma once
#include <functional>

// Marks the calling thread as a script thread (the runner's threads do).
void MarkScriptThread();

// Runs the call on the main thread and waits for it. On any thread that is
// not a script thread the call runs at once. Gives false, without the call
// having run, when `stopped` answers true before the main thread took it;
// the call is then dropped.
bool CallOnMainThread(const std::function<void()>& call, const std::function<bool()>& stopped);

// Main thread: runs every call queued so far; gives how many ran.
int RunScriptCalls();
int PendingScriptCalls();
// What the forms layer gives the queue, filled in once at start-up.
struct ScriptCallHooks {
  // Called (from the queuing thread) after each new call, so the main thread
  // can be woken at once; the forms layer posts RunScriptCalls to its loop.
  std::function<void()> wake;
};
ScriptCallHooks& ScriptCalls();

// Queues the call for the main thread without waiting. On a thread that is
// not a script thread it runs at once, unless `later` is set: then it waits
// for the next RunScriptCalls there too (work that must not run inside the
// caller, such as re-applying an instrument during its own update).
void PostToMainThread(const std::function<void()>& call, bool later = false);
