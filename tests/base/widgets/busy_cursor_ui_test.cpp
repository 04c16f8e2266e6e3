/*
 * Checks a counted wait cursor: the override cursor is there while raises outnumber drops, and one
 * is pushed however deep the nesting. Each test installs the hook first, balances its raises and
 * ends by clearing PumpServices().busyCursor, which the whole process shares.
 */
#include "platform/pump.h"
#include "base/widgets/busy_cursor_ui.h"
#include "base/system/locks.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <thread>

namespace {

bool Hourglass() {
  const QCursor* c = QApplication::overrideCursor();
  return c && c->shape() == Qt::WaitCursor;
}

TEST(BusyCursor, HourglassWhileCounterIsRaised) {
  InstallBusyCursor();
  SetBusy(true);
  SetBusy(true);
  EXPECT_TRUE(Hourglass());
  SetBusy(false);
  EXPECT_TRUE(Hourglass());
  SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // pushed once, popped once
  PumpServices().busyCursor = nullptr;
}

TEST(BusyCursor, OnlyOneOverrideForNestedRaises) {
  InstallBusyCursor();
  for (int i = 0; i < 3; ++i) SetBusy(true);
  SetBusy(false);
  SetBusy(false);
  EXPECT_TRUE(Hourglass());
  SetBusy(false);
  // Each change calls the hook; had every raise pushed a cursor, some would remain.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  PumpServices().busyCursor = nullptr;
}

TEST(BusyCursor, CallsFromOtherThreadsArePosted) {
  InstallBusyCursor();
  std::thread([] { SetBusy(true); }).join();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // not touched off the main thread
  // The worker's call only queued the change. It takes effect when the main thread handles its
  // events, so this has to run before the cursor is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Hourglass());
  std::thread([] { SetBusy(false); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  PumpServices().busyCursor = nullptr;
}

}  // namespace
