// Screenshots of the node windows: written into docs/ when
// QEL_WRITE_SCREENSHOTS is set, else only rendered.
#pragma once
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

inline void SaveShot(QWidget* w, const std::string& name) {
  QApplication::processEvents();
  const QImage image = w->grab().toImage();
  EXPECT_FALSE(image.isNull());
  if (std::getenv("QEL_WRITE_SCREENSHOTS")) {
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(QEL_TEST_SOURCE_DIR) + "/docs/" + name)));
  }
}

// Runs the event loop (timers fire meanwhile) until done() or 10 s.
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
