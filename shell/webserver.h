// The built-in web server.
#pragma once
#include <atomic>

extern std::atomic<bool> ServerActive;
extern std::atomic<bool> CaptureRequest;  // a fresh screen.jpg is wanted
extern std::atomic<int> ServerQuality;    // JPEG quality of screen captures
extern std::atomic<int> ServerPeakConnections;

void CreateWebServer();
void DestroyWebServer();
