// Clicks that a browser sends on the web server's picture of the screen,
// delivered as a real mouse would deliver them, on the main thread.
#pragma once

class QWidget;

// Main thread, once, before CreateWebServer: the web server's connections
// reach the main thread through queued calls from now on, remote clicks land
// on the screen that /screen.jpg shows, and the window stacking is followed
// (app/screen_ui.h). The window is the program's main window; where a click
// goes is the screen's matter, not that window's.
void InstallRemoteClick(QWidget* window);

// Main thread: a press and a release of the button at the screen picture's
// position (margin already taken off), on the topmost window there: an open
// pop-up, a dialog, a message box or the main window. It acts as a mouse
// click there would: a window blocked by a modal one ignores it, a click
// beside an open pop-up closes it, a right click asks for the context menu.
// The press and release follow through the event loop, so a dialog that the
// click opens does not hold up the caller. The click acts with the lower of
// the desk user's rights and rightsMask (the web user's), and does not count
// as the desk user's activity. False, doing nothing, outside every window.
bool RemoteClickAt(bool rightButton, int x, int y, int rightsMask);
