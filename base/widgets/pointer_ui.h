// Where the mouse pointer is. A click sent on the web server's picture of
// the screen moves no real pointer: headless there is none, and at a desk
// the user's own stays where it is. Until the real pointer moves, the last
// such click is where the pointer is, so menus and drags follow that click
// as they would a mouse's. Main thread only.
#pragma once

class QPoint;

// The screen position of the pointer.
QPoint PointerPosition();
// A remote click at the screen position.
void NoteRemotePointer(const QPoint& global);
