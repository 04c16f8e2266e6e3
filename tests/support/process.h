// Child processes and ports for the tests and benchmarks that run the real
// program or a real peer.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A port nobody listens on just now (bound once, then let go). Taken below
// the kernel's range for outgoing connections, so that another test's client
// socket cannot take it before the caller listens on it; the kernel's own
// choice where none there is free.
inline int FreePort() {
  const auto bindable = [](int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    int got = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      socklen_t n = sizeof a;
      if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) got = ntohs(a.sin_port);
    }
    close(s);
    return got;
  };
  int low = 32768;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d", &low) != 1) low = 32768;
    std::fclose(f);
  }
  const int from = 10000, to = std::min(low, 65536);
  if (to - from >= 1000) {
    thread_local std::mt19937 pick(std::random_device{}() ^ uint32_t(getpid()));
    std::uniform_int_distribution<int> any(from, to - 1);
    for (int i = 0; i < 64; ++i)
      if (const int port = bindable(any(pick)); port > 0) return port;
  }
  return bindable(0);
}

// This environment less the names in dropEnv plus setEnv ("NAME=value").
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& setEnv,
                                                 const std::vector<std::string>& dropEnv) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool drop = false;
    for (const auto& d : dropEnv) drop = drop || v.rfind(d + "=", 0) == 0;
    if (!drop) vars.push_back(v);
  }
  vars.insert(vars.end(), setEnv.begin(), setEnv.end());
  return vars;
}

// Starts the program with the ChildEnvironment of setEnv and dropEnv; its
// output goes to /dev/null. -1 when it cannot start.
inline pid_t Spawn(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& setEnv,
                   const std::vector<std::string>& dropEnv) {
  std::vector<std::string> vars = ChildEnvironment(setEnv, dropEnv);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process to end: its exit code, 128 + signal, or -1 when it
// still runs after the time.
inline int WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Kills a process that is still running and waits for it.
inline void KillIfRunning(pid_t pid) {
  if (pid > 0 && WaitExit(pid, 0) < 0) {
    kill(pid, SIGKILL);
    WaitExit(pid, 10);
  }
}

// Waits until done(), looking every 100 ms, for at most the seconds.
inline bool PollUntil(int seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The system log of a program folder running as a process: its log files
// (qel*) joined.
inline std::string ProgramLogText(const std::string& home) {
  std::string all;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(home + "/log_files", error)) {
    if (e.path().filename().string().rfind("qel", 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// A fresh folder below the temporary folder, named stem-XXXXXX.
inline std::string MakeTempFolder(const std::string& stem) {
  std::string t = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  return mkdtemp(t.data()) ? t : std::string();
}
