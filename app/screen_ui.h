// The screen as a user at the machine would see it: every visible top-level
// window of the program at its place, topmost last. Headless, this picture
// and the clicks sent on it (app/web/remoteclick_ui.h) are the only screen.
#pragma once
#include <functional>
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
// included), hints aside; none outside them all.
QWidget* ScreenWindowAt(const QPoint& global);

// The screen picture, 32-bit, as large as the primary screen: the screen
// itself on a display of its own, otherwise the windows drawn in their
// stacking order over an empty desktop. The picture is kept (two of them,
// taking turns) and redrawn by a later call. Null when there is no screen.
// Main thread.
const QImage* ComposeScreen();

// The screen picture saved as a JPEG at the path text (replacing any file
// there, which is renamed into place whole). The main thread composes it; a
// capture thread of the screen encodes and writes it meanwhile, so a reader
// of the file finds the previous whole picture until the new one is in.
// While nothing on screen changed the picture written last is written again
// unencoded. False when the picture could not be composed, or when both kept
// pictures are still wanted by the capture thread (a later call succeeds).
bool StartScreenCapture(const std::string& path, bool progressive, int quality);
// Waits until every capture started is written; false when the last failed.
bool WaitForScreenCapture();
// Start and wait together: the file is there when it returns true.
bool CaptureScreenToJpeg(const std::string& path, bool progressive, int quality);
// Shut-down: every capture started is written and the capture thread joined.
// A later capture starts it again.
void StopScreenCapture();
// What a test gives the capture thread, filled in while no capture is
// outstanding (none by default).
struct ScreenCaptureHooks {
  // Called on the capture thread before each encode (tests hold an encode
  // there).
  std::function<void()> beforeEncode;
};
ScreenCaptureHooks& ScreenCaptureServices();
