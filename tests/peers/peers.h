// Outside programs and scripted peers for the node tests: a child process
// stopped by its process id (and killed with the test program if that dies),
// socat pseudo-terminal pairs behind <program folder>/dev/comN, the far end
// of such a pair, and a TCP listener on 127.0.0.1 that the test scripts byte
// by byte.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace peers {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

inline std::string SourceDir() { return QEL_TEST_SOURCE_DIR; }

// Folder of the running test program.
inline std::string BinaryDir() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

inline std::string ModbusSlavePath() { return BinaryDir() + "/peers/modbus_slave"; }
inline std::string PymodbusPeerPath() { return SourceDir() + "/tests/peers/pymodbus_peer.py"; }

// A child process whose output (stdout and stderr together) the test reads.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { Stop(); }

  bool Start(const std::vector<std::string>& argv) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return false;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
    pid_ = child;
    return true;
  }

  // Reads output until a line holds `text`; that line, or "" after the time
  // or when the program ends first.
  std::string WaitFor(const std::string& text, int timeoutMs = 10000) {
    const int64_t deadline = NowMs() + timeoutMs;
    std::string line;
    while (NextLine(line, static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0)))) {
      output_ += line + "\n";
      if (line.find(text) != std::string::npos) return line;
    }
    return "";
  }

  // A line to the program's standard input.
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    ::signal(SIGPIPE, SIG_IGN);  // a program that has ended fails the write instead
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return done == text.size();
  }

  // The next line of output, false after the time or when the program ends.
  // Only WaitFor keeps the lines in output(): a peer that prints a line per
  // frame would fill it.
  bool NextLine(std::string& line, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const int64_t left = deadline - NowMs();
      if (left <= 0 || out_ < 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        return false;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      bool gone = false;
      for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!gone) SleepMs(5);
      }
      if (!gone) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buffer_, output_;
};

// A socat pseudo-terminal pair: `ours` is what COM n opens, `theirs` the far end.
class PtyPair {
 public:
  PtyPair(const std::string& home, int com) {
    ::mkdir((home + "/dev").c_str(), 0700);
    ours = home + "/dev/com" + std::to_string(com);
    theirs = home + "/dev/peer" + std::to_string(com);
    if (!Executable("/usr/bin/socat")) return;
    socat_.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    ready = !socat_.WaitFor("starting data transfer loop", 10000).empty();
  }
  std::string ours, theirs;
  bool ready = false;

 private:
  Process socat_;
};

// The far end of a pseudo-terminal pair, scripted by the test.
class SerialPeer {
 public:
  explicit SerialPeer(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~SerialPeer() {
    if (fd >= 0) ::close(fd);
  }
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (!Wait(POLLOUT, 1000)) return false;
    }
    return true;
  }
  // Exactly n bytes, or what came within the time.
  std::string Read(size_t n, int timeoutMs = 3000) {
    std::string got;
    const int64_t deadline = NowMs() + timeoutMs;
    while (got.size() < n) {
      char chunk[512];
      const ssize_t r = ::read(fd, chunk, std::min(sizeof chunk, n - got.size()));
      if (r > 0) {
        got.append(chunk, static_cast<size_t>(r));
        continue;
      }
      const int64_t left = deadline - NowMs();
      if (left <= 0 || !Wait(POLLIN, static_cast<int>(left))) break;
    }
    return got;
  }
  // Whatever is there after a short settling time.
  std::string Drain(int settleMs = 50) {
    std::string got;
    for (;;) {
      if (!Wait(POLLIN, settleMs)) return got;
      char chunk[512];
      const ssize_t r = ::read(fd, chunk, sizeof chunk);
      if (r <= 0) return got;
      got.append(chunk, static_cast<size_t>(r));
    }
  }
  bool Wait(short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  int fd = -1;
};

// A TCP listener on 127.0.0.1 and the one connection it accepts.
class TcpPeer {
 public:
  TcpPeer() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 8);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~TcpPeer() {
    if (client >= 0) ::close(client);
    if (listener >= 0) ::close(listener);
  }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
  // Takes a waiting connection (a new one replaces the old).
  bool Accept(int timeoutMs = 2000) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return false;
    if (client >= 0) ::close(client);
    client = c;
    return true;
  }
  bool Pending(int timeoutMs = 0) {
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }
  std::string Read(size_t n, int timeoutMs = 2000) {
    std::string got;
    const int64_t deadline = NowMs() + timeoutMs;
    while (got.size() < n && client >= 0) {
      const int64_t left = deadline - NowMs();
      pollfd p{client, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[512];
      const ssize_t r = ::recv(client, chunk, std::min(sizeof chunk, n - got.size()), 0);
      if (r <= 0) break;
      got.append(chunk, static_cast<size_t>(r));
    }
    return got;
  }
  bool Write(const std::string& bytes) {
    return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void CloseClient() {
    if (client >= 0) ::close(client);
    client = -1;
  }
  int listener = -1, client = -1, port = 0;
};

// Waits until a descriptor has something to read (bytes relayed by socat or
// sent over loopback arrive a moment later).
inline bool Readable(int fd, int timeoutMs = 3000) {
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&p, 1, timeoutMs) > 0;
}

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace peers
