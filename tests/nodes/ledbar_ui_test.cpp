/*
 * Checks the LED bar and the WWW LED as widgets: which regions repaint after a colour change,
 * where each LED lies, what its pixels show and which node a click names. Colours are set through
 * free functions such as PaintNodeLed that take no widget, so the LED state is shared by the whole
 * process and the fixture resets it around each test. Repaint checks need a shown window and a
 * running event loop, while pixel checks grab the widget and read the image.
 */
#include "base/widgets/ledbar_ui.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSpinBox>
#include <QToolBar>
#include <functional>
#include <thread>
#include <vector>

#include "base/system/ledbar.h"

namespace {

class LedBarUiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLedBar(); }
  void TearDown() override { ResetLedBar(); }
  // Grabbing renders the widget into a pixmap on demand, so this also works on a bar that was
  // never shown.
  static QColor Pixel(QWidget& w, int x, int y) {
    const QImage image = w.grab().toImage();
    return image.pixelColor(x, y);
  }
};

// sendEvent delivers the press before it returns, so a slot connected directly has run by the time
// the caller goes on. No release follows.
void Press(QWidget& w, int x, Qt::MouseButton button) {
  const QPointF at(x, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), button, button, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
}

// The regions a widget painted.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* w) { w->installEventFilter(this); }
  std::vector<QRegion> paints;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints.push_back(static_cast<QPaintEvent*>(e)->region());
    // Returning false passes the event on, so the watched widget still paints itself.
    return false;
  }
};

// Keeps the event loop turning for 100 ms, so that an empty paint log means no repaint came rather
// than that it was still pending.
void Settle() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST_F(LedBarUiTest, AChangeRepaintsOnlyTheLedsThatChangedAndNeverTheToolBar) {
  QMainWindow window;
  QToolBar* toolBar = window.addToolBar(QStringLiteral("ToolBar"));
  LedBar* leds = BuildLedBar(&window);
  toolBar->addWidget(leds);
  auto* www = new WwwLed(&window);
  toolBar->addWidget(www);
  window.resize(640, 120);
  window.setFocusPolicy(Qt::StrongFocus);  // no cursor blinking in the bank selector
  window.show();
  window.setFocus();
  PaintLog toolBarLog(toolBar), ledLog(leds), wwwLog(www);
  Settle();
  // If even the first paint of the shown window were not logged, the empty logs expected below
  // would prove nothing.
  ASSERT_FALSE(ledLog.paints.empty());
  const QRect node3(LedBar::NodeLedLeft(3), 0, LedBar::kLedWidth, leds->height());
  const QRect http2(LedBar::HttpLedLeft(2), 0, LedBar::kLedWidth, leds->height());

  struct Case {
    const char* what;
    std::function<void()> change;
    QRegion leds;  // what the bar repaints; empty: nothing
    bool wwwRepaints;
  };
  // The order matters, because each case starts from the colours the earlier ones left: the second
  // repeats the green of the first, and the last repeats the red before it.
  const Case cases[] = {
      {"a node LED turns green", [] { PaintNodeLed(3, kLedGreen); }, QRegion(node3), false},
      {"the same colour again", [] { PaintNodeLed(3, kLedGreen); }, QRegion(), false},
      {"two LEDs at once",
       [] {
         PaintNodeLed(3, kLedRed);
         SetHttpLed(2, kLedBlue);
       },
       QRegion(node3) + http2, false},
      {"a node of the other bank", [] { PaintNodeLed(53, kLedGreen); }, QRegion(), false},
      {"the WWW LED", [] { SetWwwLed(kLedRed); }, QRegion(), true},
      {"the WWW LED unchanged", [] { SetWwwLed(kLedRed); }, QRegion(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toolBarLog.paints.clear();
    ledLog.paints.clear();
    wwwLog.paints.clear();
    c.change();
    Settle();
    // Two LEDs may arrive as one paint or as two, so the regions are joined before the exact
    // comparison.
    QRegion painted;
    for (const QRegion& r : ledLog.paints) painted += r;
    EXPECT_EQ(painted, c.leds);
    EXPECT_EQ(wwwLog.paints.size(), c.wwwRepaints ? 1u : 0u);
    EXPECT_TRUE(toolBarLog.paints.empty());
  }
  // The LEDs lie on what the tool bar paints beside them.
  const QImage shown = toolBar->grab().toImage();
  const QPoint at = leds->pos();
  // Node 3 is still red from the third case.
  EXPECT_EQ(shown.pixelColor(at + QPoint(LedBar::NodeLedLeft(3) + 1, leds->height() / 2)), QColor(255, 0, 0));
  // Offset 4 is the gap to the right of the LED. Each height is compared with the tool bar's own
  // pixel just left of the bar, since a style may shade its background from top to bottom.
  for (int y : {1, leds->height() / 2, leds->height() - 2})
    EXPECT_EQ(shown.pixelColor(at + QPoint(LedBar::NodeLedLeft(3) + 4, y)), shown.pixelColor(at.x() - 1, at.y() + y));
}

TEST_F(LedBarUiTest, LayoutAndHints) {
  LedBar* bar = BuildLedBar(nullptr);
  EXPECT_EQ(bar->width(), 349);
  EXPECT_EQ(bar->height(), 22);
  bar->SetLedHeight(48);
  EXPECT_EQ(bar->height(), 48);
  EXPECT_EQ(bar->BankSelector()->width(), 30);
  EXPECT_EQ(bar->BankSelector()->minimum(), 1);
  EXPECT_EQ(bar->BankSelector()->maximum(), 2);
  EXPECT_EQ(bar->BankSelector()->toolTip(), "Node LED Bank Select N*50+1");
  // One index runs over both groups: 0 to 49 are the node LEDs, 50 to 59 the HTTP LEDs. Pixel 348
  // is the last one of the 349 wide bar.
  EXPECT_EQ(LedBar::LedAt(QPoint(30, 3)), 0);
  EXPECT_EQ(LedBar::LedAt(QPoint(34, 3)), -1);  // the gap
  EXPECT_EQ(LedBar::LedAt(QPoint(278, 3)), 49);
  EXPECT_EQ(LedBar::LedAt(QPoint(300, 3)), 50);
  EXPECT_EQ(LedBar::LedAt(QPoint(348, 3)), 59);
  // Node hints count from 1, so index 2 reads Node 3, while HTTP hints count from 0, so index 50
  // reads HTTP 0.
  EXPECT_EQ(LedBar::LedHint(2),
            "Node:   3\nGreen: RX\nBlue:   TX\nRed:    Fault\nGrey:   Idle\nBlack:  "
            "Unused\nLeft:   Data\nRight:  Msgs");
  EXPECT_EQ(LedBar::LedHint(50), "HTTP 0\nGreen: RX\nBlue:   TX\nRed:    Fault\nGrey:   Idle\nBlack:  Unused");
  delete bar;
}

TEST_F(LedBarUiTest, PaintsStoredColours) {
  LedBar bar;
  PaintNodeLed(0, kLedGreen);
  PaintNodeLed(2, kLedRed);
  // Node 52 is outside the bank on show, so its colour has to be kept until the bank is switched.
  PaintNodeLed(52, kLedBlue);
  SetHttpLed(1, kLedGrey);
  EXPECT_EQ(Pixel(bar, 31, 10), QColor(0, 255, 0));
  EXPECT_EQ(Pixel(bar, 41, 10), QColor(255, 0, 0));
  EXPECT_EQ(Pixel(bar, 36, 10), QColor(0, 0, 0));  // never painted: black
  EXPECT_EQ(Pixel(bar, 306, 10), QColor(128, 128, 128));
  // Bank 2 shows nodes 51..100.
  bar.BankSelector()->setValue(2);
  EXPECT_EQ(LedBankFirstNode(), 50);
  // The same pixel was red for node 2; with the bank starting at 50 it stands for node 50 + 2 =
  // 52.
  EXPECT_EQ(Pixel(bar, 41, 10), QColor(0, 0, 255));
  EXPECT_TRUE(LedBar::LedHint(2).startsWith("Node:   53\n"));
}

TEST_F(LedBarUiTest, ClicksNameTheNode) {
  LedBar bar;
  std::vector<std::pair<int, Qt::MouseButton>> clicks;
  QObject::connect(&bar, &LedBar::NodeLedClicked, [&](int node, Qt::MouseButton b) { clicks.emplace_back(node, b); });
  Press(bar, LedBar::NodeLedLeft(2) + 1, Qt::LeftButton);
  Press(bar, LedBar::NodeLedLeft(2) + 1, Qt::RightButton);
  Press(bar, LedBar::HttpLedLeft(0) + 1, Qt::LeftButton);  // HTTP LEDs have no click
  bar.BankSelector()->setValue(2);
  Press(bar, LedBar::NodeLedLeft(0), Qt::LeftButton);
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0], std::make_pair(2, Qt::LeftButton));
  EXPECT_EQ(clicks[1], std::make_pair(2, Qt::RightButton));
  // The position is added to the first node of the bank: 50 + 0.
  EXPECT_EQ(clicks[2], std::make_pair(50, Qt::LeftButton));
}

TEST_F(LedBarUiTest, ColoursFromAnotherThreadArePainted) {
  WwwLed www;
  LedBar bar;
  std::thread([] {
    SetWwwLed(kLedGreen);
    PaintNodeLed(1, kLedBlue);
  }).join();
  QCoreApplication::processEvents();
  const QColor lit = Pixel(www, 11, 11);
  // The WWW LED is checked by ranges, for a clearly dominant green, and not for one exact colour
  // as the bar is.
  EXPECT_GT(lit.green(), 200);
  EXPECT_LT(lit.red(), lit.green());
  EXPECT_LT(lit.blue(), lit.green());
  EXPECT_EQ(Pixel(bar, 36, 10), QColor(0, 0, 255));
  // The lowest byte is red: 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
  EXPECT_EQ(LedColour(0x00123456), QColor(0x56, 0x34, 0x12));
}
