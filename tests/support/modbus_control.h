// The pymodbus slave with its control lines on stdin, on 127.0.0.1: a test
// changes its registers while the program polls them, and reads coils back
// from the slave's own data set. Stopped by its process id.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/python_peer.h"

class ModbusSlave {
 public:
  ModbusSlave() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      const std::string script = PeerScript("pymodbus_peer.py");
      execl("/usr/bin/python3", "python3", "-u", script.c_str(), "--mode", "tcp", "--units", "1", "--control",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    const std::string ready = Line("READY", 30000);
    if (!ready.empty()) port_ = std::atoi(ready.c_str() + ready.find("READY") + 6);
  }
  ~ModbusSlave() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  ModbusSlave(const ModbusSlave&) = delete;
  ModbusSlave& operator=(const ModbusSlave&) = delete;

  int port() const { return port_; }
  const std::string& output() const { return output_; }

  // "get co 1 4" -> the value, -1 when the slave does not answer so.
  int Get(const std::string& table, int address) {
    const std::string ask = table + " 1 " + std::to_string(address);
    if (!Send("get " + ask)) return -1;
    const std::string line = Line(ask + " ", 5000);
    return line.empty() ? -1 : std::atoi(line.c_str() + ask.size() + 1);
  }
  // How often a master wrote the address, -1 when the slave does not say.
  int Writes(const std::string& table, int address) { return Count("writes", table, address); }
  // How often a master read the address (a write's echo counts), -1 likewise.
  int Reads(const std::string& table, int address) { return Count("reads", table, address); }
  bool Set(const std::string& table, int address, int value) {
    return Send("set " + table + " 1 " + std::to_string(address) + " " + std::to_string(value)) &&
           Line("ok", 5000) == "ok";
  }

 private:
  int Count(const std::string& verb, const std::string& table, int address) {
    const std::string ask = verb + " " + table + " 1 " + std::to_string(address);
    if (!Send(ask)) return -1;
    const std::string line = Line(ask + " ", 5000);
    return line.empty() ? -1 : std::atoi(line.c_str() + ask.size() + 1);
  }
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    return to_ >= 0 && write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // The next output line holding text, "" after the time.
  std::string Line(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl;
      while ((nl = buffer_.find('\n')) != std::string::npos) {
        const std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        output_ += line + "\n";
        if (line.find(text) != std::string::npos) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || from_ < 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) {
        close(from_);
        from_ = -1;
        return "";
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1, port_ = 0;
  std::string buffer_, output_;
};
