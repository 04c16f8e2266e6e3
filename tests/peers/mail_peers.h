// The e-mail and SMS peers: an aiosmtpd server, a web mail stub and a
// scripted GSM modem behind a socat pseudo-terminal, each a child process
// stopped by its process id.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "peers/peers.h"
#include "support/process.h"

namespace peers {

inline std::string ReadFileBytes(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
  }
  return out;
}

// Waits until done() holds, calling step() between looks; false after the time.
template <class Done, class Step>
bool WaitUntil(Done done, Step step, int timeoutMs = 10000) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (!done()) {
    if (NowMs() > deadline) return false;
    step();
    SleepMs(5);
  }
  return true;
}
template <class Done>
bool WaitUntil(Done done, int timeoutMs = 10000) {
  return WaitUntil(
      done, [] {}, timeoutMs);
}

// aiosmtpd on 127.0.0.1:port; every message it accepts is one JSON line of
// `record` (see smtp_peer.py).
class SmtpPeer {
 public:
  SmtpPeer(int port, const std::string& record, const std::vector<std::string>& options = {}) : record_(record) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-u", SourceDir() + "/tests/peers/smtp_peer.py",
                                     std::to_string(port), record};
    argv.insert(argv.end(), options.begin(), options.end());
    ready = process_.Start(argv) && !process_.WaitFor("PORT ", 15000).empty();
  }
  void Stop() { process_.Stop(); }
  // The JSON lines recorded so far that hold `what`.
  std::vector<std::string> Lines(const std::string& what = "\"data\"") const {
    std::vector<std::string> out;
    const std::string text = ReadFileBytes(record_);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (line.find(what) != std::string::npos) out.push_back(line);
      start = end + 1;
    }
    return out;
  }
  bool ready = false;

 private:
  std::string record_;
  Process process_;
};

// The value of a JSON string field of one recorded line, unescaped simply.
inline std::string JsonField(const std::string& line, const std::string& key) {
  const std::string head = "\"" + key + "\": ";
  size_t at = line.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  if (line[at] != '"') {
    const size_t end = line.find_first_of(",}", at);
    return line.substr(at, end - at);
  }
  std::string out;
  for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      out += line[i];
    }
  }
  return out;
}

// A GSM modem scripted by a JSON text (see gsm_modem.py) on the far end of
// the pseudo-terminal behind COM com.
class FakeModem {
 public:
  FakeModem(const std::string& home, int com, const std::string& script)
      : pty_(home, com), record_(home + "/modem" + std::to_string(com) + ".bytes") {
    std::remove(record_.c_str());
    if (!pty_.ready) return;
    ready = process_.Start(
                {"/usr/bin/python3", "-u", SourceDir() + "/tests/peers/gsm_modem.py", pty_.theirs, record_, script}) &&
            !process_.WaitFor("READY", 10000).empty();
  }
  std::string Received() const { return ReadFileBytes(record_); }
  bool ready = false;

 private:
  PtyPair pty_;
  std::string record_;
  Process process_;
};

}  // namespace peers
