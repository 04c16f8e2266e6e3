// The settings of the System Configuration dialog as plain values: read
// from the program's settings, and Apply's steps back into them. The three
// typed numbers (server port, quality, low-balance threshold) come as texts
// and go through the caller's checks at their step, so that their messages
// come in Apply's order.
#pragma once
#include <string>

#include "base/messaging/email.h"

struct SysConfigFields {
  std::string SysLogPath;  // "Log File": log folder + "\" + file name
  int SysLogCycle = 2;     // 0 none, 1 daily, 2 weekly, 3 monthly
  bool SysLogStandardTime = true;
  bool SysLogPage = false;
  int PageCycle = 5;          // seconds, 5..600 in steps of 5
  int MaxConnections = 10;    // 1..10
  std::string TargetSize;     // "<width>x<height>"
  std::string ServerPort;     // 1..65535
  std::string ServerQuality;  // 5..100
  bool ServerActive = false;
  EmailSettingsRec Email;
  std::string SMSC;  // the chosen centre's name
  std::string SMSC_Number;
  std::string Balance;      // low-balance threshold, >= 0
  std::string SoundD;       // default alarm sound
  std::string BackGroundD;  // default page background
  std::string StartUpScript;
  std::string SpoofFH;  // shown only
};

constexpr int kPageCycleMin = 5, PAGE_CYCLE_MAX = 600, PAGE_CYCLE_STEP = 5;
constexpr int kMaxConnectionsMin = 1, MAX_CONNECTIONS_MAX = 10;

// The current settings as the dialog shows them on opening (the first SMS
// centre selected).
SysConfigFields ReadSysConfig();

// The number checks of the dialog's edits, named by the edit's name
// ("ServerPort", "ServerQuality", "Balance"); each reports and clamps as the
// shared validators do.
class SysConfigChecks {
 public:
  virtual ~SysConfigChecks() = default;
  virtual int IntField(const char* name, int lowest, int highest) = 0;
  // NaN for text that is not a number.
  virtual double NumberField(const char* name, double minimum, double maximum) = 0;
};

// Apply, in order: the log path (fields.SysLogPath takes the full path it
// gives), the log cycle, standard time, page-change logging, page cycle and
// connection limit; the web server (restarted at once); e-mail (WebService
// ticked without a site is stored as it is, and shows "Email: WebService is
// ticked but no site is set"); the alarm sound and default background; the
// start-up script (a name that is not a ".qsa" or ".qcs" shows "Not a valid
// Script file name\n" + name and keeps the old one; empty keeps it too); the
// chosen SMS centre's number; the low-balance threshold; the full-screen
// size. Then the configuration is marked modified, the page redrawn, the
// window laid out and qel.ini written.
void ApplySysConfig(SysConfigFields& fields, SysConfigChecks& checks);

// "<w>x<h>" read into width and height; false (both untouched) otherwise.
bool ParseTargetSize(const std::string& text, int& width, int& height);
