// The screen as a user at the machine would see it: every visible top-level
// window of the program at its place, topmost last. Headless, this picture
// and the clicks sent on it (app/remoteclick_ui.h) are the only screen.
#pragma once
#include <string>
#include <vector>

#include <QEvent>

class QImage;
class QObject;
class QPoint;
class QRect;
class QWidget;

// What every program-wide event filter may ask of any object or event, the
// browser engine's included (whose classes carry no type information).
QEvent::Type EventTypeOf(const QEvent* event);
bool IsWidgetObject(const QObject* object);

// Main thread, once: from now on the order in which windows are shown,
// activated and clicked is followed, so the picture stacks them as a window
// manager would.
void InstallScreenStacking();

// Brings the window to the top of the stacking, on the display too where the
// platform has one.
void BringToFront(QWidget* window);

// The visible top-level windows on the screen, bottom first: ordinary
// windows, then those kept on top, then pop-ups (menus, lists, tips); a
// dialog always lies above the window that owns it.
std::vector<QWidget*> ScreenWindows();
// Headless no window manager frames the windows: the picture draws a caption
// bar with the title above every window but pop-ups, and this is where it
// lies on the screen. Empty where the picture is the display's own.
QRect CaptionRect(const QWidget* window);
// The topmost visible window holding the screen point (its caption bar
// included); none outside them all.
QWidget* ScreenWindowAt(const QPoint& global);

// The screen picture, 32-bit, as large as the primary screen: the screen
// itself on a display of its own, otherwise the windows drawn in their
// stacking order over an empty desktop. The picture is kept and redrawn in
// place by the next call. Null when there is no screen.
const QImage* ComposeScreen();
// ComposeScreen saved as a JPEG at the path text (replacing any file there).
bool CaptureScreenToJpeg(const std::string& path, bool progressive, int quality);
