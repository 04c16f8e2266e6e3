// Shared set-up of the web server tests: a seeded program folder, a private
// folder for the server's own files, a free port, a curl client and a test
// thread that plays the main thread (posted calls run there while a client
// thread waits for its answer).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/home.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/ledbar.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/users/users.h"
#include "app/web/webserver.h"
#include "support/http_get.h"
#include "support/process.h"
#include "support/test_support.h"

// The test thread as the program's main thread: calls that connection
// threads post are run by Serve while a client works on another thread.
class TestMainThread {
 public:
  void Install() {
    MarkMainThread();
    WebWindow().post = [this](std::function<void()> call) {
      std::lock_guard<std::mutex> lock(m_);
      calls_.push_back(std::move(call));
      cv_.notify_all();
    };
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
    InstallWindow();
    port = FreePort();
    ServerPort = port;
    ServerActive = true;
    CreateWebServer();
    ASSERT_EQ(WebServerPort(), port);
  }
  void TearDown() override {
    DestroyWebServer();
    ServerActive = false;
    WebWindow() = WebWindowHooks{};
    ResetUsers();
    ServerFolder.clear();
  }

  // What the window gives the server, before it starts: its connection
  // threads read it while it runs.
  virtual void InstallWindow() { main.Install(); }

  // A GET while the test thread serves the main thread's part.
  Reply Get(const std::string& target, const std::string& user = "", const std::string& pass = "",
            const std::string& extraHeader = "") {
    Reply r;
    main.Serve([&] { r = HttpGet(port, target, user, pass, extraHeader); });
    return r;
  }

  TempHome home;
  TestMainThread main;
  std::string serverOs;
  int port = 0;
};
