/*
 * Replays a browser's click as Qt mouse events on the widget under the point. Installing gives the
 * web server a way to queue calls to the main thread and a handler bound to the window.
 */
#include "app/remoteclick_ui.h"

#include "pages/drag.h"
#include "app/webserver.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> g_window;
}

void InstallRemoteClick(QWidget* window) {
  g_window = window;
  SetWebMainThreadPoster([](std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Queued, so the call runs later from the main thread's event loop and the posting thread does
    // not wait.
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
  });
  SetRemoteClickHandler([](bool right, int x, int y) { return RemoteClickAt(g_window.data(), right, x, y); });
}

bool RemoteClickAt(QWidget* window, bool rightButton, int x, int y) {
  if (!window || x < 0 || y < 0 || x >= window->width() || y >= window->height()) return false;
  // Comes before the modal check, so even a blocked click ends a drag.
  CancelDrag();
  // A real click would not get past a modal window either.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->window() != window->window())
    return false;
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return true;
  }
  const QPoint at(x, y);
  QWidget* target = window->childAt(at);
  if (!target) target = window;
  const QPointF local = target->mapFrom(window, at);
  const QPointF scene = window->window() == window ? QPointF(at) : QPointF(window->mapTo(window->window(), at));
  const QPointF global = window->mapToGlobal(at);
  const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
  // The press may run code that destroys the target. The guard then turns null and the remaining
  // events are skipped, yet the click still counts as done.
  QPointer<QWidget> guard(target);

  QMouseEvent press(QEvent::MouseButtonPress, local, scene, global, button, button, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (rightButton && guard) {
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global.toPoint(), Qt::NoModifier);
    QApplication::sendEvent(guard.data(), &menu);
  }
  if (guard) {
    // The button state is already empty on a release, as Qt reports it for real clicks.
    QMouseEvent release(QEvent::MouseButtonRelease, local, scene, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(guard.data(), &release);
  }
  return true;
}
