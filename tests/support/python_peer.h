// A test peer written in Python: started with /usr/bin/python3, listening on
// 127.0.0.1 on the free port it prints ("PORT <n>"), stopped by its process
// id. Plain synchronous HTTP helpers talk to its control pages.
#pragma once
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// One request a peer recorded: its request line, the frame it carried (the
// POST body or the decoded "cmd=" query) and the User-Agent.
struct PeerRequest {
  std::string requestLine;
  std::string frame;
  std::string agent;
};

class PythonPeer {
 public:
  explicit PythonPeer(const std::string& script) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/usr/bin/python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
      char c[64];
      const ssize_t n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  ~PythonPeer() { Stop(); }
  // The peer goes, as a node that dies: its port refuses every connection.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  int port() const { return port_; }
  bool ok() const { return port_ > 0; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // GET (post false) or POST of body to base() + path; the response body.
  std::string Http(const std::string& path, bool post = false, const std::string& body = "") const {
    std::string reply;
    CURL* e = curl_easy_init();
    if (!e) return reply;
    const std::string url = base() + path;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (post) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    curl_easy_setopt(
        e, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
          static_cast<std::string*>(u)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    curl_easy_perform(e);
    curl_easy_cleanup(e);
    return reply;
  }
  void Control(const std::string& json) const { Http("/__control", true, json); }
  void Reset() const { Http("/__reset", true, ""); }
  std::string Log() const { return Http("/__log"); }
  std::vector<PeerRequest> Requests() const {
    std::vector<PeerRequest> out;
    const std::string text = Http("/__lines");
    PeerRequest r;
    std::string field;
    int column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        const char n = text[++i];
        field += n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n;
      } else if (c == '\t' || c == '\n') {
        (column == 0 ? r.requestLine : column == 1 ? r.frame : r.agent) = field;
        field.clear();
        ++column;
        if (c == '\n') {
          out.push_back(r);
          r = PeerRequest();
          column = 0;
        }
      } else {
        field += c;
      }
    }
    return out;
  }
  // The frames received so far, in order.
  std::vector<std::string> Frames() const {
    std::vector<std::string> out;
    for (const PeerRequest& r : Requests()) out.push_back(r.frame);
    return out;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

inline std::string PeerScript(const char* name) { return std::string(QEL_TEST_SOURCE_DIR) + "/tests/peers/" + name; }
