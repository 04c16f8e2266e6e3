#include "shell/webserver.h"

std::atomic<bool> ServerActive{false};
std::atomic<bool> CaptureRequest{false};
std::atomic<int> ServerQuality{50};
std::atomic<int> ServerPeakConnections{0};

// Placeholders until the web server exists.
void CreateWebServer() {}
void DestroyWebServer() {}
