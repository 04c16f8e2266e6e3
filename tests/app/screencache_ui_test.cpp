// The remote screen picture is composed again only after something on the
// screen changed; otherwise the last one is served byte for byte.
#include "app/screen_ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "base/fileutil.h"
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
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
         std::abs(a.blue() - b.blue()) < 24;
}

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
