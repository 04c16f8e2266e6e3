// Runs a piece of a test in a network namespace of its own (the tests run as
// root): a forked child leaves the machine's network, runs the set-up
// commands (argument vectors, never a shell) and the body, and hands the
// body's text back through a pipe. Nothing the child sends can leave it:
// the namespace has only the devices the set-up makes.
#pragma once
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/forked.h"

#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace netns {

inline int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Loopback up only.
inline std::vector<std::vector<std::string>> LoopbackOnly() { return {{"ip", "link", "set", "lo", "up"}}; }
// Loopback, and 203.0.113.0/24 refused at once by an unreachable route.
inline std::vector<std::vector<std::string>> WithUnreachableRoute() {
  return {{"ip", "link", "set", "lo", "up"}, {"ip", "route", "add", "unreachable", "203.0.113.0/24"}};
}
// Loopback, and 198.51.100.0/24 behind a tun device nobody reads: sent,
// never answered.
inline std::vector<std::vector<std::string>> WithSilentTun() {
  return {{"ip", "link", "set", "lo", "up"},
          {"ip", "tuntap", "add", "t0", "mode", "tun"},
          {"ip", "addr", "add", "198.51.100.1/24", "dev", "t0"},
          {"ip", "link", "set", "t0", "up"}};
}

// The body's text, or "netns: ..." when the child could not run it.
inline std::string Run(const std::vector<std::vector<std::string>>& setup, const std::function<std::string()>& body) {
  return forked::Run(
      [&]() -> std::string {
        if (unshare(CLONE_NEWNET) != 0) return "netns: unshare failed";
        for (const auto& cmd : setup)
          if (RunCommand(cmd) != 0) return "netns: set-up failed: " + cmd[0] + " " + cmd[1] + " " + cmd[2];
        return body();
      },
      "netns: ");
}

}  // namespace netns
