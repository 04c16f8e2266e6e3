#include "app/web/remoteclick_ui.h"

#include "pages/instruments/drag.h"
#include "base/widgets/pointer_ui.h"
#include "base/users/users.h"
#include "app/screen_ui.h"
#include "app/web/webserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

// Qt's own entry for a mouse event as the window system reports it (the one
// its test library uses): the event goes through popup grabs, modal blocking,
// hover, double-click and context-menu handling as a real one does.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace {

int Timestamp() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return int(clock.elapsed() & 0x7fffffff);
}

// The window a mouse event at the point reaches now: an open pop-up takes
// every event, as its grab does; otherwise the topmost window there.
QWidget* Receiver(const QPoint& global, QWidget* fallback) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* w = ScreenWindowAt(global)) return w;
  return fallback;
}

bool BlockedByModal(QWidget* w) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p == modal) return false;
  return true;
}

void Deliver(const QPoint& global, const QPointer<QWidget>& pressed, QEvent::Type type, Qt::MouseButton button,
             int rights) {
  const RemoteActionScope scope(rights);  // what the event sets off, a modal loop too
  QWidget* w = Receiver(global, type == QEvent::MouseButtonRelease ? pressed.data() : nullptr);
  if (!w) return;
  QWindow* win = w->windowHandle();
  if (!win) return;
  const Qt::MouseButtons state = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  const QPointF local = QPointF(global) - QPointF(win->geometry().topLeft());
  qt_handleMouseEvent(win, local, QPointF(global), state, type == QEvent::MouseMove ? Qt::NoButton : button, type,
                      Qt::NoModifier, Timestamp());
}

void Queue(std::function<void()> call) { QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection); }

}  // namespace

void InstallRemoteClick(QWidget*) {
  InstallScreenStacking();
  WebWindow().post = [](std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
  };
  WebWindow().click = [](bool right, int x, int y, int rights) { return RemoteClickAt(right, x, y, rights); };
}

bool RemoteClickAt(bool rightButton, int x, int y, int rights) {
  const RemoteActionScope scope(rights);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !qApp || x < 0 || y < 0) return false;
  const QRect geo = screen->geometry();
  const QPoint global = geo.topLeft() + QPoint(x, y);
  if (!geo.contains(global)) return false;
  QWidget* target = Receiver(global, nullptr);
  if (!target) return false;
  // A hint goes at a click, as under a real pointer.
  QToolTip::hideText();
  CancelDrag();
  NoteRemotePointer(global);  // menus and drags start where the click is
  // A click brings its window to the front, as the window manager would.
  if (!QApplication::activePopupWidget() && !BlockedByModal(target) && !target->isActiveWindow()) {
    BringToFront(target);
    target->activateWindow();
  }
  // On the caption bar the click only brings the window forward.
  if (!QApplication::activePopupWidget() && !target->geometry().contains(global)) return true;
  const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
  QPointer<QWidget> pressed(target);
  // Each step on its own turn of the event loop: a press or release that
  // opens a modal window runs that window's loop, which takes the next step.
  Queue([global, pressed, button, rights] { Deliver(global, pressed, QEvent::MouseMove, button, rights); });
  Queue([global, pressed, button, rights] { Deliver(global, pressed, QEvent::MouseButtonPress, button, rights); });
  Queue([global, pressed, button, rights] { Deliver(global, pressed, QEvent::MouseButtonRelease, button, rights); });
  return true;
}
