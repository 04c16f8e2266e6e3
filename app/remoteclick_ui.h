// Clicks that a browser sends on the web server's picture of the main
// window, delivered as Qt mouse events on the main thread.
#pragma once

class QWidget;

// Main thread, once, before CreateWebServer: the web server's connections
// reach the main thread through queued calls from now on, and remote clicks
// land on this window.
void InstallRemoteClick(QWidget* window);

// Main thread: a press and a release of the button at the window position
// (the picture's coordinates, margin already taken off). A right click also
// asks for the context menu there, as the platform does. Nothing happens
// outside the window or while a modal window of another owner blocks it; an
// open pop-up is closed, as a click outside it would. True when it clicked.
bool RemoteClickAt(QWidget* window, bool rightButton, int x, int y);
