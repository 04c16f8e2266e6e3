// The remote screen picture is composed again only after something on the
// screen changed; otherwise the last one is served byte for byte.
#include "app/screen_ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/web_fixture.h"
#include "base/files/fileutil.h"
#include "platform/jpeg.h"
#include "support/test_support.h"

namespace {

// A plain window of one colour that counts its paintings.
class Plain : public QWidget {
 public:
  explicit Plain(QColor colour) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Paint(colour);
    setAutoFillBackground(true);
  }
  void Paint(QColor colour) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
  }
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Events run until the window painted once more than before.
void WaitForPaint(Plain& w, int before) {
  QElapsedTimer t;
  t.start();
  while (w.paints <= before && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Shot {
  std::string bytes;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  QColor at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return QColor(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
};

Shot Take(const TempHome& home) {
  Shot s;
  EXPECT_TRUE(CaptureScreenToJpeg("shots\\screen.jpg", false, 90));
  s.bytes = home.read("shots/screen.jpg");
  EXPECT_TRUE(DecodeJpeg(std::vector<uint8_t>(s.bytes.begin(), s.bytes.end()), s.rgb, s.w, s.h));
  return s;
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

// The colour at a point of a served picture; black for no picture.
QColor ServedAt(const Reply& r, int x, int y) {
  Shot s;
  if (r.status != 200 || !DecodeJpeg(std::vector<uint8_t>(r.body.begin(), r.body.end()), s.rgb, s.w, s.h) || x >= s.w ||
      y >= s.h)
    return QColor(Qt::black);
  return s.at(x, y);
}

// Holds the capture thread before its encodes until released.
class EncodeGate {
 public:
  EncodeGate() {
    ScreenCaptureServices().beforeEncode = [this] {
      std::unique_lock<std::mutex> lock(m_);
      ++held_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    };
  }
  ~EncodeGate() {
    Open();
    WaitForScreenCapture();
    ScreenCaptureServices().beforeEncode = nullptr;
  }
  bool WaitHeld(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int held_ = 0;
  bool open_ = false;
};

class ScreenWhileEncoding : public WebFixture {};

}  // namespace

TEST(ScreenPicture, ServedAgainUntilSomethingRepaints) {
  TempHome home;
  InstallScreenStacking();
  Plain w(QColor(200, 30, 30));
  w.setGeometry(40, 60, 160, 100);
  w.show();
  WaitForPaint(w, 0);

  const Shot first = Take(home);
  ASSERT_GT(first.w, 200);
  EXPECT_TRUE(Near(first.at(120, 110), QColor(200, 30, 30)));
  // Nothing repainted: the same picture, not a new encode of the same screen.
  const Shot again = Take(home);
  EXPECT_EQ(again.bytes, first.bytes);

  // A repaint gives a new picture showing it.
  const int paints = w.paints;
  w.Paint(QColor(30, 30, 200));
  w.update();
  WaitForPaint(w, paints);
  const Shot repainted = Take(home);
  EXPECT_NE(repainted.bytes, first.bytes);
  EXPECT_TRUE(Near(repainted.at(120, 110), QColor(30, 30, 200)));

  // So does a window that moved, though nothing in it was painted again.
  w.move(300, 200);
  QApplication::processEvents();
  const Shot moved = Take(home);
  EXPECT_TRUE(Near(moved.at(380, 250), QColor(30, 30, 200)));
  EXPECT_FALSE(Near(moved.at(120, 110), QColor(30, 30, 200)));
}

TEST(ScreenPicture, WindowNotPaintedYetIsDrawnForThePicture) {
  TempHome home;
  InstallScreenStacking();
  Plain w(QColor(20, 180, 40));
  w.setGeometry(500, 20, 120, 80);
  w.show();  // no event loop between: nothing painted into its store yet
  const Shot s = Take(home);
  EXPECT_TRUE(Near(s.at(560, 60), QColor(20, 180, 40)));
}

TEST_F(ScreenWhileEncoding, ARequestGetsTheLastWholePictureAndThenTheNewOne) {
  InstallScreenStacking();
  Plain w(QColor(200, 30, 30));
  w.setGeometry(40, 60, 160, 100);
  w.show();
  WaitForPaint(w, 0);
  const std::string path = ServerFolder + "\\screen.jpg";
  ASSERT_TRUE(CaptureScreenToJpeg(path, false, 90));

  EncodeGate gate;
  const auto repaint = [&w](QColor colour) {
    const int paints = w.paints;
    w.Paint(colour);
    w.update();
    WaitForPaint(w, paints);
  };
  repaint(QColor(30, 30, 200));
  // As the tick does: the picture before moves aside, the new one starts.
  ASSERT_TRUE(RenameFileApp(path, path + "~"));
  ASSERT_TRUE(StartScreenCapture(path, false, 90));
  ASSERT_TRUE(gate.WaitHeld(1));
  // Encoding: the request gets the last whole picture.
  EXPECT_TRUE(Near(ServedAt(Get("/screen.jpg"), 120, 110), QColor(200, 30, 30)));

  // A change meanwhile is composed into the other kept picture; one more
  // waits for the capture thread rather than draw over a picture it reads.
  repaint(QColor(20, 180, 40));
  EXPECT_TRUE(StartScreenCapture(path, false, 90));
  repaint(QColor(250, 210, 20));
  EXPECT_FALSE(StartScreenCapture(path, false, 90));
  EXPECT_TRUE(Near(ServedAt(Get("/screen.jpg"), 120, 110), QColor(200, 30, 30)));

  // Let go: the picture follows the changes.
  gate.Open();
  ASSERT_TRUE(WaitForScreenCapture());
  EXPECT_TRUE(Near(ServedAt(Get("/screen.jpg"), 120, 110), QColor(20, 180, 40)));
  ASSERT_TRUE(StartScreenCapture(path, false, 90));
  ASSERT_TRUE(WaitForScreenCapture());
  EXPECT_TRUE(Near(ServedAt(Get("/screen.jpg"), 120, 110), QColor(250, 210, 20)));
}
