/*
 * Gives the pointer's position, preferring a remote click's point until the real pointer is found
 * elsewhere than at that click, which then drops the click.
 */
#include "base/widgets/pointer_ui.h"

#include <QCursor>
#include <QPoint>

namespace {
bool g_remote = false;
QPoint g_remoteAt;
QPoint g_realAtRemote;  // the real pointer when that click came
}  // namespace

QPoint PointerPosition() {
  const QPoint real = QCursor::pos();
  if (g_remote && real == g_realAtRemote) return g_remoteAt;
  g_remote = false;
  return real;
}

void NoteRemotePointer(const QPoint& global) {
  g_remote = true;
  g_remoteAt = global;
  g_realAtRemote = QCursor::pos();
}
