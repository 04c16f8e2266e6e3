// Screenshots of the node windows: written into docs/ when
// QEL_WRITE_SCREENSHOTS is set, else only rendered.
#pragma once
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "support/wait_until.h"

inline void SaveShot(QWidget* w, const std::string& name) {
  QApplication::processEvents();
  const QImage image = w->grab().toImage();
  EXPECT_FALSE(image.isNull());
  if (std::getenv("QEL_WRITE_SCREENSHOTS")) {
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(QEL_TEST_SOURCE_DIR) + "/docs/" + name)));
  }
}
