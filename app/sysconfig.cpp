#include "app/sysconfig.h"

#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include "base/config/options.h"
#include "base/messaging/sms.h"
#include "base/messaging/smsc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

SysConfigFields ReadSysConfig() {
  SysConfigFields f;
  f.SysLogPath = SystemLogPath();
  f.SysLogCycle = SystemLogCycle.load();
  f.SysLogStandardTime = Options.StdTime.load();
  f.SysLogPage = SysLogPage.load();
  f.PageCycle = PageCycleTime;
  f.MaxConnections = MaxConcConns.load();
  f.TargetSize = std::to_string(max_width) + "x" + std::to_string(max_height);
  f.ServerPort = std::to_string(ServerPort.load());
  f.ServerQuality = std::to_string(ServerQuality.load());
  f.ServerActive = ServerActive.load();
  f.Email = GetEmailSettings();
  double threshold = 0;
  {
    ListLockGuard lock;
    f.SMSC = SmscTable.entries[0].name;
    threshold = SmscTable.LowBalanceThreshold;
  }
  f.SMSC_Number = SmscNumberOf(f.SMSC);
  f.Balance = FormatTwoDecimals(static_cast<float>(threshold));
  f.SoundD = AlarmSound;
  f.BackGroundD = DefaultBackgroundImage;
  f.StartUpScript = StartUpScript;
  f.SpoofFH = SpoofFhUrl;
  return f;
}

bool ParseTargetSize(const std::string& text, int& width, int& height) {
  int w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

void ApplySysConfig(SysConfigFields& f, SysConfigChecks& checks) {
  // 1-2: the system log and the page settings
  f.SysLogPath = SetSystemLogPath(f.SysLogPath);
  if (f.SysLogCycle >= kLogCycleNone && f.SysLogCycle <= kLogCycleMonthly) SystemLogCycle = f.SysLogCycle;
  Options.StdTime = f.SysLogStandardTime;
  SysLogPage = f.SysLogPage;
  PageCycleTime = std::clamp(f.PageCycle, kPageCycleMin, PAGE_CYCLE_MAX);
  MaxConcConns = std::clamp(f.MaxConnections, kMaxConnectionsMin, MAX_CONNECTIONS_MAX);

  // 3: the web server listens on the new port at once
  ServerPort = checks.IntField("ServerPort", 1, 65535);
  ServerActive = f.ServerActive;
  ServerQuality = checks.IntField("ServerQuality", 5, 100);
  if (ConfigServices().restartWebServer) ConfigServices().restartWebServer();

  // 4-5: stored as chosen; mail waits while web mail has no site
  SetEmailSettings(f.Email);
  if (f.Email.WebService && WebMailSite(f.Email.WebServiceSite).empty()) ShowMessageBox(EMAIL_NO_WEB_SITE, kMbStyleOk);
  AlarmSound = f.SoundD;
  DefaultBackgroundImage = f.BackGroundD;

  // 6: only a script name is taken; the file may be written later
  if (!f.StartUpScript.empty()) {
    if (IsScriptFile(f.StartUpScript, false)) StartUpScript = f.StartUpScript;
    else ShowMessageBox("Not a valid Script file name\n" + f.StartUpScript, kMbStyleOk);
  }

  // 7: a new number for an existing centre (New and Add make new ones)
  EditSmscEntry(f.SMSC, f.SMSC_Number, kSmscChange);

  // 8: a text that is not a number keeps the threshold
  const double balance = checks.NumberField("Balance", 0, std::numeric_limits<double>::infinity());
  if (!std::isnan(balance)) {
    ListLockGuard lock;
    SmscTable.LowBalanceThreshold = balance;
  }

  // 9
  ParseTargetSize(f.TargetSize, max_width, max_height);

  // 10
  MarkConfigModified();
  if (ConfigServices().redrawPage) ConfigServices().redrawPage();
  if (ConfigHost* host = GetConfigHost()) host->LayoutWindow();
  LoadSaveIni(Direction::Save);
}
