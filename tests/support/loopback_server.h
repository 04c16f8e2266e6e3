// A test's own web server on loopback, run on a thread of its own.
#pragma once
#include <httplib.h>

#include <chrono>
#include <thread>

// Starts the loop of a server already bound and waits until it runs: a
// stop() before the loop has started is lost, and the join would wait for ever.
inline std::thread ServeInBackground(httplib::Server& server) {
  std::thread t([&server] { server.listen_after_bind(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return t;
}
