// A browser on the web server's remote screen, for the tests of the forms:
// it runs on a thread of its own while the test thread is the program's main
// thread, inside whatever event loop a dialog, a menu or the tick runs.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/web/webserver.h"
#include "platform/jpeg.h"
#include "support/http_get.h"

struct Picture {
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  QColor at(QPoint p) const {
    const size_t i = (size_t(p.y()) * size_t(w) + size_t(p.x())) * 3;
    return QColor(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
  // Mean difference of the channels from another picture over the rectangle.
  double differenceIn(const Picture& o, const QRect& r) const {
    double sum = 0;
    long n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        for (int c = 0; c < 3; ++c) sum += std::abs(int(rgb[i + c]) - int(o.rgb[i + c]));
        n += 3;
      }
    return n ? sum / double(n) : 0;
  }
};

inline QPoint CentreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

class RemoteBrowser {
 public:
  explicit RemoteBrowser(const int& port) : port_(port) {}

  // The script plays the browser on its own thread while this one runs the
  // event loop.
  void Browse(const std::function<void()>& script) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      script();
      // A failed script leaves no dialog behind to hold the loop.
      OnMain([] {
        for (int i = 0; i < 16; ++i) {
          QWidget* m = QApplication::activeModalWidget();
          if (!m) break;
          // The message box takes no close from outside; done() ends any dialog.
          if (auto* d = qobject_cast<QDialog*>(m)) d->done(0);
          else m->close();
        }
      });
      done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
  }
  static void OnMain(const std::function<void()>& call) { ASSERT_TRUE(CallOnMainThread(call, 5000)); }
  template <typename T>
  static T Read(const std::function<T()>& f) {
    T v{};
    OnMain([&] { v = f(); });
    return v;
  }
  static bool WaitFor(const std::function<bool()>& f) {
    for (int i = 0; i < 250; ++i) {
      if (Read<bool>(f)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // A click at the screen point, as the web page sends it (9 pixels of margin).
  int Click(QPoint global, const char* button = "L", const std::string& user = "", const std::string& pass = "") {
    const std::string target = std::string("/mouse.jpg?M=") + button + ",X=" + std::to_string(global.x() + 9) +
                               ",Y=" + std::to_string(global.y() + 9);
    const int status = HttpGet(port_, target, user, pass).status;
    // Let the press and release that follow the answer through.
    OnMain([] {});
    OnMain([] {});
    return status;
  }
  // /screen.jpg as it is served now.
  Picture Fetch() {
    const Reply r = HttpGet(port_, "/screen.jpg");
    Picture p;
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(DecodeJpeg(std::vector<uint8_t>(r.body.begin(), r.body.end()), p.rgb, p.w, p.h));
    return p;
  }

 private:
  const int& port_;
};
