#include "shell/users.h"
#include <mutex>

namespace {
std::mutex g_nameLock;
std::string g_name = "Default Admin";
}

std::string CurrentUserName() {
  std::lock_guard<std::mutex> lock(g_nameLock);
  return g_name;
}

void SetCurrentUserName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  g_name = name;
}

// Until the user table exists everybody works as the default administrator.
void ResetUsers() { SetCurrentUserName("Default Admin"); }
void CheckUserTimeout() {}
void NoteUserActivity() {}
void LogOffUser() {}
bool RequirePrivilege(int, bool) { return true; }
