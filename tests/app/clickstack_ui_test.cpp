// Remote clicks against a changing stack of windows: a main window and
// dialogs kept on top open, close, come forward and open boxes over
// themselves in a seeded order. After every step the click has reached the
// window the screen picture shows under it, and the active window is the one
// a window manager would make active: the window opened, brought forward or
// clicked last; the owner of a box once the box closes; the owner, else the
// window on top, once the active window closes.
#include "app/web/remoteclick_ui.h"
#include "app/screen_ui.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Every press that reaches a widget, as the window it belongs to.
class PressLog : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      // Each press once, at the widget it is first given to.
      if (static_cast<QMouseEvent*>(event)->spontaneous() && !seen.contains(event)) {
        seen.append(event);
        presses.push_back(w->window());
      }
    }
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) ++releases;
    return false;
  }
  void Clear() {
    presses.clear();
    seen.clear();
    releases = 0;
  }
  std::vector<QPointer<QWidget>> presses;
  QList<QEvent*> seen;
  int releases = 0;
};

// The window on top of the stack, pop-ups aside.
QWidget* TopWindow() {
  const std::vector<QWidget*> list = ScreenWindows();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->windowType() != Qt::Popup && (*it)->windowType() != Qt::ToolTip) return *it;
  return nullptr;
}

// The window a user sees under the point: the topmost window there, its
// caption included; a hint takes no click.
QWidget* WindowUnder(const QPoint& at) {
  const std::vector<QWidget*> list = ScreenWindows();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->windowType() != Qt::ToolTip && ((*it)->geometry().contains(at) || CaptionRect(*it).contains(at)))
      return *it;
  return nullptr;
}

std::string Describe(const QWidget* w) { return w ? w->windowTitle().toStdString() : std::string("none"); }

class ClickStack : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScreenStacking();
    qApp->installEventFilter(&log);
    screen = QGuiApplication::primaryScreen()->geometry();
    main = new QWidget;
    main->setWindowTitle(QStringLiteral("Main"));
    main->setGeometry(screen.adjusted(0, 20, 0, 0));
    main->show();
    windows.emplace_back(main);
    WaitUntil([this] { return main->isActiveWindow(); });
  }
  void TearDown() override {
    qApp->removeEventFilter(&log);
    for (const QPointer<QWidget>& w : windows) delete w.data();
    QApplication::processEvents();
  }

  // A window of buttons, some kept on top, some owned by another window.
  QWidget* Open(std::mt19937& rng, int n) {
    QWidget* owner = nullptr;
    std::vector<QWidget*> open = Showing();
    owner = open.empty() || rng() % 3 != 0 ? main : open[rng() % open.size()];
    auto* w = new QDialog(owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QString("Window %1").arg(n));
    // The program's dialogs are all kept on top.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(w);
    for (int i = 0; i < 3; ++i) layout->addWidget(new QPushButton(QString("Button %1").arg(i)));
    w->resize(120 + int(rng() % 300), 90 + int(rng() % 200));
    w->move(int(rng() % uint32_t(screen.width() - 100)), 20 + int(rng() % uint32_t(screen.height() - 100)));
    w->show();
    windows.emplace_back(w);
    return w;
  }
  std::vector<QWidget*> Showing() const {
    std::vector<QWidget*> out;
    for (const QPointer<QWidget>& w : windows)
      if (w && w->isVisible()) out.push_back(w.data());
    return out;
  }

  PressLog log;
  QRect screen;
  QWidget* main = nullptr;
  std::vector<QPointer<QWidget>> windows;
};

}  // namespace

TEST_F(ClickStack, EveryClickReachesTheWindowUnderItAndTheTopWindowIsActive) {
  const unsigned seed = 54054;
  const int count = 300;
  std::mt19937 rng(seed);
  int opened = 0;
  QPointer<QWidget> expected = main;
  QPoint hint;
  for (int step = 0; step < count; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    // Windows closed before are gone, with the dialogs they owned.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (expected && !expected->isVisible()) expected = TopWindow();
    std::vector<QWidget*> open = Showing();
    std::vector<QWidget*> dialogs;
    for (QWidget* w : open)
      if (w != main) dialogs.push_back(w);
    const int op = dialogs.empty() ? 0 : int(rng() % 10);
    std::string what;
    if (op == 0 || (op == 1 && dialogs.size() < 5)) {
      QWidget* w = Open(rng, ++opened);
      what = "open " + Describe(w);
      expected = w;
    } else if (op == 1 || op == 2) {
      QWidget* w = dialogs[rng() % dialogs.size()];
      what = "close " + Describe(w);
      const bool wasActive = w->isActiveWindow();
      QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
      // Its own dialogs go with it.
      w->close();
      if (wasActive || !expected || !expected->isVisible())
        expected = owner && owner->isVisible() ? owner : TopWindow();
    } else if (op == 3) {
      QWidget* w = open[rng() % open.size()];
      what = "front " + Describe(w);
      BringToFront(w);
      w->activateWindow();
      expected = w;
    } else if (op == 4) {
      // A box over a window, answered at once: its window is active again.
      QWidget* w = open[rng() % open.size()];
      what = "box over " + Describe(w);
      BringToFront(w);
      w->activateWindow();
      auto* box = new QDialog(w);
      box->setWindowTitle(QStringLiteral("Box"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setModal(true);
      box->resize(160, 80);
      box->move(w->pos() + QPoint(20, 20));
      box->show();
      EXPECT_TRUE(WaitUntil([box] { return box->isActiveWindow(); })) << what;
      box->close();
      expected = w;
    } else if (op == 5) {
      // A hint shows where the pointer rests, over whatever lies there.
      QWidget* w = open[rng() % open.size()];
      const QRect g = w->geometry() & screen;
      if (g.isEmpty()) continue;
      const QPoint at = g.topLeft() + QPoint(int(rng() % uint32_t(g.width())), int(rng() % uint32_t(g.height())));
      what = "hint over " + Describe(w);
      QToolTip::showText(at, QStringLiteral("A hint long enough to cover a button or two"), w);
      hint = at + QPoint(10, 20);
    } else {
      // A click somewhere on the screen, mostly on a window, now and then
      // on a hint that shows.
      QPoint at(int(rng() % uint32_t(screen.width())), int(rng() % uint32_t(screen.height())));
      if (rng() % 4 != 0) {
        QWidget* w = open[rng() % open.size()];
        const QRect g = w->geometry() & screen;
        if (!g.isEmpty())
          at = g.topLeft() + QPoint(int(rng() % uint32_t(g.width())), int(rng() % uint32_t(g.height())));
      }
      if (QToolTip::isVisible() && rng() % 2 == 0 && screen.contains(hint)) at = hint;
      QWidget* under = WindowUnder(at);
      what = "click " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " on " + Describe(under);
      EXPECT_EQ(ScreenWindowAt(at), under) << what;
      log.Clear();
      const bool took = RemoteClickAt(false, at.x() - screen.x(), at.y() - screen.y(), 15);
      ASSERT_EQ(took, under != nullptr) << what;
      if (under && under->geometry().contains(at)) {
        ASSERT_TRUE(WaitUntil([&] { return log.releases > 0 && !log.presses.empty(); })) << what << ": nothing came";
        EXPECT_EQ(Describe(log.presses.front()), Describe(under)) << what;
        EXPECT_EQ(log.presses.size(), 1u) << what;
      }
      if (under) expected = under;
    }
    // Settled: the window a window manager would make active is.
    const bool settled = WaitUntil([&] { return QApplication::activeWindow() == expected.data(); });
    EXPECT_TRUE(settled) << "after " << what << ": active " << Describe(QApplication::activeWindow()) << ", expected "
                         << Describe(expected);
    if (!settled || HasFatalFailure()) break;
  }
}
