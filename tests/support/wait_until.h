// Runs the event loop (timers fire meanwhile) until done() or 10 s.
#pragma once
#include <QApplication>
#include <QElapsedTimer>

template <class Done>
bool WaitUntil(Done done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}
