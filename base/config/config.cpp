// Configuration-level settings, the section table, the host, the modified
// state and ResetDefaults.
#include "base/config/config.h"
#include "base/system/appstate.h"
#include "base/system/locks.h"
#include "base/config/qelpath.h"

std::string QelFilePath;

void SetQelFilePath(const std::string& path) {
  ListLockGuard lock;
  QelFilePath = path;
}
std::string AlarmSound;
std::string StartUpScript;
const char* const DefaultSpoofFhUrl = "http://127.0.0.1:8080/FH";
std::string SpoofFhUrl = DefaultSpoofFhUrl;
std::atomic<int> ServerPort{80};
std::atomic<bool> ServerActive{false};
std::atomic<int> ServerQuality{50};
bool PageCycling = false;
int PageCycleTime = 0;
std::atomic<int> MaxConcConns{10};
int max_width = 1280, max_height = 1024;
int CurrentPage = 1;
int WindowColour = static_cast<int>(0x8000000F);

namespace {

ConfigSectionHooks g_sections[kConfigSections];
ConfigServiceHooks g_services;
ConfigHost* g_host = nullptr;
bool g_modified = false;

bool IsOwnOrder(int order) { return order == kConfigQel || order == kConfigServer || order == kConfigEmail; }

}  // namespace

bool RegisterConfigSection(int order, const std::string& name, std::function<void(Db&)> load,
                           std::function<void(Db&)> save, std::function<void()> clear, std::function<void()> reset) {
  if (order < 1 || order >= kConfigSections || IsOwnOrder(order)) return false;
  ConfigSectionHooks& s = g_sections[order];
  s.name = name;
  s.load = std::move(load);
  s.save = std::move(save);
  s.clear = std::move(clear);
  s.reset = std::move(reset);
  return true;
}

void UnregisterConfigSection(int order) {
  if (order < 1 || order >= kConfigSections) return;
  g_sections[order] = ConfigSectionHooks{};
}

// Used by the load, save and close of the QEL file.
const ConfigSectionHooks& ConfigSection(int order) { return g_sections[order]; }

ConfigServiceHooks& ConfigServices() { return g_services; }

void SetConfigHost(ConfigHost* host) { g_host = host; }
ConfigHost* GetConfigHost() { return g_host; }

void MarkConfigModified() {
  // Changes made while the program starts do not count.
  if (!AppStarted.load()) return;
  g_modified = true;
  if (g_host) g_host->SetSaveButton(true);
}

void MarkConfigSaved() {
  g_modified = false;
  if (g_host) g_host->SetSaveButton(false);
}

bool ConfigModified() { return g_modified; }

void ResetDefaults() {
  AlarmSound.clear();
  // The closed file's start-up script and simulator address are its own: a
  // new configuration starts without them, as after a fresh start.
  StartUpScript.clear();
  SpoofFhUrl = DefaultSpoofFhUrl;
  ServerActive = false;
  ServerPort = 80;
  ServerQuality = 50;
  if (g_services.restartWebServer) g_services.restartWebServer();
  QelFilePath.clear();
  // The system log path is a program setting of qel.ini, not part of a
  // configuration: it is left as it is.
  WindowColour = static_cast<int>(0x8000000F);
  if (g_host) g_host->ApplyWindowColour(WindowColour);
  PageCycling = false;
  PageCycleTime = 5;
  CurrentPage = 1;
  if (g_host) g_host->ClearPageSelector();
  for (int order = 1; order < kConfigSections; ++order)
    if (g_sections[order].reset) g_sections[order].reset();
}
