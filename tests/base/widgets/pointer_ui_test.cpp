#include "base/widgets/pointer_ui.h"

#include <QCursor>
#include <QPoint>

#include <gtest/gtest.h>

// A remote click is where the pointer is until the real pointer moves.
TEST(Pointer, TheLastRemoteClickUntilTheRealPointerMoves) {
  QCursor::setPos(300, 200);
  EXPECT_EQ(PointerPosition(), QCursor::pos());
  NoteRemotePointer(QPoint(420, 310));
  EXPECT_EQ(PointerPosition(), QPoint(420, 310));
  EXPECT_EQ(PointerPosition(), QPoint(420, 310));
  QCursor::setPos(50, 60);
  EXPECT_EQ(PointerPosition(), QCursor::pos());
  // Once the real pointer has moved, the click is history, even back there.
  QCursor::setPos(300, 200);
  EXPECT_EQ(PointerPosition(), QCursor::pos());
}
