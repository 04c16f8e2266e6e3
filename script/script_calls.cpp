/*
 * Hands closures from script threads to the main thread through one queue under one mutex. A
 * waiting script thread shares a record with RunScriptCalls, and the record's flags, changed under
 * that mutex, settle whether the call was taken first or dropped first. On a thread not marked by
 * MarkScriptThread a call runs directly, unless it is posted for later.
 */
#include "script/script_calls.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct PendingCall {
  std::function<void()> call;
  bool taken = false;  // the main thread runs or ran it
  bool done = false;
  bool dropped = false;  // the caller gave up before it was taken
};

std::mutex g_mutex;
std::condition_variable g_done;
std::deque<std::shared_ptr<PendingCall>> g_queue;
thread_local bool t_scriptThread = false;

std::shared_ptr<PendingCall> Enqueue(const std::function<void()>& call) {
  auto pending = std::make_shared<PendingCall>();
  pending->call = call;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(pending);
  }
  // The lock is already released here, so a wake hook that enters RunScriptCalls directly does not
  // block on g_mutex.
  if (const auto& wake = ScriptCalls().wake) wake();
  return pending;
}

}  // namespace

void MarkScriptThread() { t_scriptThread = true; }

bool CallOnMainThread(const std::function<void()>& call, const std::function<bool()>& stopped) {
  if (!t_scriptThread) {
    call();
    return true;
  }
  const std::shared_ptr<PendingCall> pending = Enqueue(call);
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    if (pending->done) return true;
    // Once taken, the call may be using its caller's locals, so a stop request no longer ends the
    // wait.
    if (!pending->taken && stopped && stopped()) {
      pending->dropped = true;
      return false;
    }
    // Only a finished call notifies g_done; the timeout gets stopped() asked again.
    g_done.wait_for(lock, std::chrono::milliseconds(10));
  }
}

int RunScriptCalls() {
  int ran = 0;
  for (;;) {
    std::shared_ptr<PendingCall> next;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      while (!g_queue.empty() && g_queue.front()->dropped) g_queue.pop_front();
      if (g_queue.empty()) break;
      next = g_queue.front();
      g_queue.pop_front();
      next->taken = true;
    }
    try {
      next->call();
    } catch (...) {
      // A failed call still ends its caller's wait.
    }
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      next->done = true;
    }
    g_done.notify_all();
    ++ran;
  }
  return ran;
}

int PendingScriptCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  int n = 0;
  for (const auto& p : g_queue)
    if (!p->dropped) ++n;
  return n;
}

ScriptCallHooks& ScriptCalls() {
  static ScriptCallHooks hooks;
  return hooks;
}

void PostToMainThread(const std::function<void()>& call, bool later) {
  if (!t_scriptThread && !later) {
    call();
    return;
  }
  Enqueue(call);
}
