#include "base/widgets/busy_cursor_ui.h"
#include "platform/pump.h"
#include "base/system/locks.h"
#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QThread>

namespace {

// Main thread only. The hook is called on every change of the counter, so
// push the override cursor once when busy starts and pop it once when it ends.
bool g_shown = false;

void ApplyOnMainThread(bool busy) {
  if (busy == g_shown) return;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
  g_shown = busy;
}

void BusyCursorHook(bool busy) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) ApplyOnMainThread(busy);
  else
    // Read the counter when the call arrives: a late post must not undo a
    // newer change made on the main thread meanwhile.
    QMetaObject::invokeMethod(
        app, [] { ApplyOnMainThread(IsBusy()); }, Qt::QueuedConnection);
}

}  // namespace

void InstallBusyCursor() { PumpServices().busyCursor = BusyCursorHook; }
