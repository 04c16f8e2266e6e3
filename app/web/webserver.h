// The built-in web server: an index page, a page of node data, the live
// picture of the main window and clicks sent on it, log tails and the files
// of the scripts, media, server and configs folders.
//
// It listens on ServerPort (all interfaces) while ServerActive is set. A
// bounded pool of threads answers requests whose head is complete (see
// webconn.h for the deadlines and limits of the connections); every answer body is built in
// memory for its own request. Anything that belongs to the main thread (the
// node table, the user table, clicks on the window) is handed over through
// the main-thread poster that the forms layer installs, never read from a
// connection thread.
//
// When real users exist in qel.ini, every request must carry HTTP Basic
// credentials of one of them: rights mask 1 to view, 3 for remote clicks.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "base/config/config.h"

extern std::atomic<bool> CaptureRequest;  // a fresh screen.jpg is wanted
extern std::atomic<int> ServerPeakConnections;

constexpr int kWebPoolThreads = 16;      // threads answering complete requests
constexpr int kWebIoTimeoutSeconds = 5;  // read and write time-outs
constexpr long kLogTailLength = 102400;  // whole 24-byte records of it: 102384 bytes
constexpr int kWebRightsView = 1;
constexpr int kWebRightsClick = 3;

// Start-up (main thread): the server exists from now on, listening when
// ServerActive is set, and the configuration's restart hook points at
// RestartWebServer.
void CreateWebServer();
// Main thread: stops listening, then listens again on ServerPort when
// ServerActive is set. Before CreateWebServer it does nothing. A port that
// cannot be opened is logged once and tried again by WebServerEverySecond.
void RestartWebServer();
// Main thread, once a second: a port that could not be opened is tried
// again (the failure was logged once), and the login counts due are logged.
void WebServerEverySecond();
// Shut-down (main thread): stops listening and waits for the connections.
void DestroyWebServer();
// The port listened on now; 0 when not listening.
int WebServerPort();
// Connections open now.
int WebServerConnections();

// ---- the forms layer's part ----

// What the forms layer gives the server, filled in before CreateWebServer
// and emptied only after DestroyWebServer: the connection threads call them.
struct WebWindowHooks {
  // Queues a call into the main thread's event loop (never runs it at once).
  std::function<void(std::function<void()> call)> post;
  // Clicks on the main window at window position x, y (main thread), with
  // at most the rights of rightsMask; false when nothing was clicked.
  std::function<bool(bool rightButton, int x, int y, int rightsMask)> click;
};
WebWindowHooks& WebWindow();
// Runs the call on the main thread (at once when called there) and waits at
// most timeoutMs for it; false when it did not run in time or there is no
// poster. The call must keep everything it writes alive by itself.
bool CallOnMainThread(const std::function<void()>& call, int timeoutMs);

// ---- the parts of an answer ----

// The request's query parameters as the router hands them to the click: each
// decoded, joined as lines.
std::string QueryParamText(const std::string& rawQuery);
// "M=L" or "M=R", one separator character, then "X=%d,Y=%d" of the picture;
// 9 is taken off each coordinate for the picture's margin. The click is done
// by the handler on the main thread, with at most the web user's rights
// (rightsMask); true when it clicked something.
bool RemoteMouseClick(const std::string& paramText, int rightsMask);
// The node data page; any thread (it walks the node table under ListLock).
std::string NodeDataPage();
// The copy of a settings text in which every key ending in "pass" or
// "password" (any case), and every key of a [Check] section, keeps its "="
// but loses its value.
std::string ProtectedCopy(const std::string& stored);
// Main thread: takes a fresh copy of the user table for the credential check.
void WebServerUsersChanged();
// The answer bytes to a request's bytes as a client at address would get
// them, through the same parsing and router, without a socket (fuzz tests).
std::string AnswerRequestBytes(const std::string& request, const std::string& address);
