#include "events/fh_codec.h"

#include <cstdio>
#include <mutex>

namespace {
constexpr int kNodes = 100;
std::mutex g_lock;
std::string g_bodies[kNodes];
}  // namespace

// Placeholder until the event table exists: keeps the body, reads no event.
int DecodeFieldhubEvents(int node, const std::string& body, int first) {
  if (node >= 0 && node < kNodes) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_bodies[node] = body;
  }
  return first;
}

// Placeholder: every event is sent as not in use.
std::string EncodeFieldhubEvent(int node, int number) {
  (void)node;
  char text[40];
  std::snprintf(text, sizeof text, "eLLL%03dDN000C000E000S0", number < 0 ? 0 : number % 1000);
  return text;
}

bool FieldhubEventsLocked() { return false; }

void ForgetFieldhubEvents(int node) {
  if (node < 0 || node >= kNodes) return;
  std::lock_guard<std::mutex> lock(g_lock);
  g_bodies[node].clear();
}

std::string LastFieldhubEventBody(int node) {
  if (node < 0 || node >= kNodes) return "";
  std::lock_guard<std::mutex> lock(g_lock);
  return g_bodies[node];
}
