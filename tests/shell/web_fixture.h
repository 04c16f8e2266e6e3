// Shared set-up of the web server tests: a seeded program folder, a private
// folder for the server's own files, a free port, a curl client and a test
// thread that plays the main thread (posted calls run there while a client
// thread waits for its answer).
#pragma once
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/home.h"
#include "shell/appstate.h"
#include "shell/config.h"
#include "shell/fileutil.h"
#include "shell/ledbar.h"
#include "shell/logs.h"
#include "shell/options.h"
#include "shell/ossvc.h"
#include "shell/users.h"
#include "shell/webserver.h"
#include "support/test_support.h"

// A port nobody listens on now.
inline int FreeTcpPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

struct Reply {
  long status = 0;
  std::string headers, body;
  bool ok = false;  // the transfer itself worked
  std::string Header(const std::string& name) const {
    const std::string lower = LowerCase(headers);
    const size_t p = lower.find("\n" + LowerCase(name) + ":");
    if (p == std::string::npos) return std::string();
    size_t b = p + name.size() + 2;
    while (b < headers.size() && headers[b] == ' ') ++b;
    const size_t e = headers.find_first_of("\r\n", b);
    return headers.substr(b, e - b);
  }
};

inline size_t CollectText(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One GET on 127.0.0.1, the target sent as it is.
inline Reply HttpGet(int port, const std::string& target, const std::string& user = "",
                     const std::string& pass = "", const std::string& extraHeader = "") {
  Reply r;
  CURL* c = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectText);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectText);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  if (!user.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
  }
  curl_slist* list = nullptr;
  if (!extraHeader.empty()) {
    list = curl_slist_append(list, extraHeader.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  }
  r.ok = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return r;
}

// The test thread as the program's main thread: calls that connection
// threads post are run by Serve while a client works on another thread.
class TestMainThread {
 public:
  void Install() {
    MarkMainThread();
    SetWebMainThreadPoster([this](std::function<void()> call) {
      std::lock_guard<std::mutex> lock(m_);
      calls_.push_back(std::move(call));
      cv_.notify_all();
    });
  }
  void Serve(const std::function<void()>& client) {
    std::mutex doneLock;
    bool done = false;
    std::thread t([&] {
      client();
      std::lock_guard<std::mutex> lock(m_);
      done = true;
      cv_.notify_all();
    });
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done || !calls_.empty(); });
        if (calls_.empty()) break;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
    t.join();
    (void)doneLock;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
};

class WebFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SeedProgramHome(home.os(), std::string(QEL_TEST_SOURCE_DIR) + "/home"));
    SetSystemLogPath("");
    serverOs = home.os() + "/tmp/qelserver";
    ASSERT_TRUE(CreateFolders(ToBackslashes(serverOs)));
    ServerFolder = ToBackslashes(serverOs);
    ResetUsers();
    ResetLedBar();
    CaptureRequest = false;
    ServerPeakConnections = 0;
    main.Install();
    port = FreeTcpPort();
    ServerPort = port;
    ServerActive = true;
    CreateWebServer();
    ASSERT_EQ(WebServerPort(), port);
  }
  void TearDown() override {
    DestroyWebServer();
    ServerActive = false;
    SetWebMainThreadPoster(nullptr);
    SetRemoteClickHandler(nullptr);
    ResetUsers();
    ServerFolder.clear();
  }

  // A GET while the test thread serves the main thread's part.
  Reply Get(const std::string& target, const std::string& user = "", const std::string& pass = "",
            const std::string& extraHeader = "") {
    Reply r;
    main.Serve([&] { r = HttpGet(port, target, user, pass, extraHeader); });
    return r;
  }
  std::string SystemLogText() { return ReadWholeFile(SystemLogFile()); }

  TempHome home;
  TestMainThread main;
  std::string serverOs;
  int port = 0;
};
