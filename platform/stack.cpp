/*
 * Finds the low end of the calling thread's stack and starts threads with a stack of a wanted
 * size. Start moves the body to the heap and RunBody, on the new thread, takes it over. started_
 * tells whether handle_ names a thread still to be joined or detached; both clear it, so the
 * thread is given up once.
 */
#include "platform/stack.h"

#include <pthread.h>
#include <memory>

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t is kept in an unsigned long");

uintptr_t StackLowEnd() {
  // For the main thread the C library works the size out from the stack
  // limit and the mapping below the stack, which is costly: once per thread.
  thread_local const uintptr_t low = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* address = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    return ok ? reinterpret_cast<uintptr_t>(address) : uintptr_t{0};
  }();
  return low;
}

namespace {

void* RunBody(void* arg) {
  // Owns the function from here on, so it is freed after the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

SizedThread::~SizedThread() {
  if (started_) detach();
}

bool SizedThread::Start(size_t stackBytes, std::function<void()> body) {
  if (started_) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  size_t size = 0;
  // The size is only raised: with a default of 8 MB, asking for 1 MB changes nothing.
  if (pthread_attr_getstacksize(&attr, &size) == 0 && size < stackBytes) pthread_attr_setstacksize(&attr, stackBytes);
  auto* owned = new std::function<void()>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, RunBody, owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread took the function over, so it is freed here.
    delete owned;
    return false;
  }
  handle_ = static_cast<unsigned long>(thread);
  started_ = true;
  return true;
}

void SizedThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

void SizedThread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}
