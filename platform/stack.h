// The machine stack of a thread: how far down it reaches, for code that
// recurses on what it reads and must stop before the stack ends, and
// threads started with a stack of a given size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// The lowest address the calling thread's stack may reach (stacks grow
// down), read once per thread; 0 when the system does not tell.
uintptr_t StackLowEnd();

// Like std::thread, with a stack of at least the given bytes (the system's
// default when that is larger). Joined or detached before it goes;
// destroyed while joinable, it detaches.
class SizedThread {
 public:
  SizedThread() = default;
  ~SizedThread();
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;

  // False when the thread cannot be made.
  bool Start(size_t stackBytes, std::function<void()> body);
  bool joinable() const { return started_; }
  void join();
  void detach();

 private:
  unsigned long handle_ = 0;  // pthread_t
  bool started_ = false;
};
