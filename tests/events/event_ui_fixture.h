// The event fixture for the editors: message boxes recorded, and pictures of
// the windows saved to the folder QEL_SCREENSHOTS names, when it is set.
#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>

#include "event_fixture.h"
#include "support/message_box.h"

class EventUiTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    g_messages.clear();
    MessageBoxes().show = RecordMessage;
  }
  void TearDown() override {
    MessageBoxes().show = nullptr;
    EventTest::TearDown();
  }
  static void Shot(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("QEL_SCREENSHOTS")) w.grab().save(QString("%1/%2.png").arg(dir, name));
  }
};
