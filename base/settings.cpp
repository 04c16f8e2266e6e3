// qel.ini: [Init] (start-up options and the Options ticks), [Email], [SMS]
// and [Users], in that order.
#include "base/config.h"
#include "platform/home.h"
#include "base/datetime.h"
#include "base/db.h"
#include "base/email.h"
#include "base/fileutil.h"
#include "base/httpslots.h"
#include "base/logs.h"
#include "base/options.h"
#include "base/ossvc.h"
#include "base/sms.h"
#include "base/users.h"

#include <sys/stat.h>

std::string DefaultBackgroundImage;
std::atomic<bool> SysLogPage{false};

namespace {

const char* const kIniPath = "qel.ini";
const char* const kExampleConfig = "configs\\examples\\example.qel";

struct BoolKey {
  const char* key;
  std::atomic<bool>* flag;
};

// The Options ticks in the order written and read, after LastUser.
const BoolKey kOptionKeys[] = {
    {"Debug", &Options.DebugLog},
    {"Update", &Options.CheckUpdates},
    {"ShowExitForm", &Options.ShowExitForm},
    {"Log_TCP", &Options.LogTcpErrors},
    {"Pre_Populate", &Options.PrePopulateCharts},
    {"BaselineOnCommsFail", &Options.BaselineOnCommsFail},
    {"MultiLevelBackups", &Options.MultiLevelBackups},
    {"AllowSpoofData", &Options.AllowSpoofData},
    {"TransparentForms", &Options.Transparent},
    {"ChangePageOnAlarm", &Options.ChangePageOnAlarm},
    {"StartInFullScreen", &Options.StartInFullScreen},
    {"UseVirtualFieldhubs", &Options.UseVirtualFieldhubs},
    {"TouchScreen", &Options.TouchScreen},
};

// An old file may have been made readable by others; it holds secrets.
void KeepPrivate(const std::string& path) {
  const std::string os = OsPath(AbsolutePath(path));
  struct stat st;
  if (os.empty() || lstat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (st.st_mode & 077) chmod(os.c_str(), st.st_mode & 0700);
}

void ReadInit(Db& db) {
  db.SelectSection("Init");
  QelFilePath = NormalisePath(db.GetStringDefault("QELfile", kExampleConfig));
  DefaultBackgroundImage = db.GetString("DefaultBackgroundImage");
  SetSystemLogPath(db.GetString("SYSLOG"));
  int cycle = db.GetInt("cycle", LOG_CYCLE_WEEKLY);
  if (cycle < LOG_CYCLE_NONE || cycle > LOG_CYCLE_MONTHLY) cycle = LOG_CYCLE_WEEKLY;
  SystemLogCycle = cycle;
  Options.StdTime = db.GetBool("StdTime", true);
  SysLogPage = db.GetBool("SysLogPage", false);
  LastUser = db.GetStringDefault("LastUser", LastUser);
  for (const BoolKey& k : kOptionKeys) *k.flag = db.GetBool(k.key, false);
  const bool example = LowerCase(QelFilePath).find("example.qel") != std::string::npos;
  int page = db.GetInt("Tab", example ? 9 : 1);
  // Page 0 is shown as page 1 anyway.
  if (page < 1 || page > 100) page = 1;
  CurrentPage = page;
  // Empty: the update check never contacts anything.
  SetUpdateSite(db.GetString("UpdateSite"));
}

void WriteInit(Db& db) {
  db.SelectSection("Init");
  db.PutPath("QELfile", QelFilePath);
  db.PutPath("DefaultBackgroundImage", DefaultBackgroundImage);
  db.PutPath("SYSLOG", SystemLogPath());
  db.PutInt("cycle", SystemLogCycle.load());
  db.PutBool("StdTime", Options.StdTime.load());
  db.PutBool("SysLogPage", SysLogPage.load());
  db.PutString("LastUser", LastUser);
  for (const BoolKey& k : kOptionKeys) db.PutBool(k.key, k.flag->load());
  db.PutInt("Tab", CurrentPage);
  db.PutString("UpdateSite", UpdateSite());
}

// Set at start-up when qel.ini is there but cannot be read.
std::atomic<bool> g_iniUnreadable{false};

bool WriteIniFile() {
  // Writing would replace the users and settings the file still holds.
  if (g_iniUnreadable.load()) return false;
  Db db(kIniPath, false);
  db.SetSecretFile();
  WriteInit(db);
  LoadSaveEmailSettings(Direction::Save, db);
  LoadSaveSmsSettings(Direction::Save, db);
  LoadSaveUsers(Direction::Save, db);
  db.Flush(true);
  const bool ok = db.WriteOk();
  KeepPrivate(kIniPath);
  KeepPrivate(std::string(kIniPath) + "~");
  return ok;
}

}  // namespace

bool LoadSaveIni(Direction direction) {
  if (direction == Direction::Save) return WriteIniFile();
  {
    // Left by a save that was killed half-way.
    RemoveStaleSaveFiles(kIniPath);
    std::string text, why;
    g_iniUnreadable = ReadInputFile(kIniPath, text, why) == FileRead::Unreadable;
    Db db(kIniPath, true);  // an unreadable file reads as empty: the defaults
    ReadInit(db);
    LoadSaveEmailSettings(Direction::Load, db);
    LoadSaveSmsSettings(Direction::Load, db);
    LoadSaveUsers(Direction::Load, db);
    // Logged once the log's own setting is in place.
    if (g_iniUnreadable.load())
      LogSystem(std::string("Settings: cannot read ") + kIniPath + " (" + why +
                "); running on built-in defaults, the file is left alone and the web server stays closed");
  }
  // Written back at once: a missing file is created, every key present.
  WriteIniFile();
  return true;
}

bool SettingsUnreadable() { return g_iniUnreadable.load(); }

namespace {

std::atomic<bool>* OptionFlag(OptionCommand which) {
  switch (which) {
    case OPT_CHECK_UPDATES: return &Options.CheckUpdates;
    case OPT_SHOW_EXIT_FORM: return &Options.ShowExitForm;
    case OPT_ALLOW_SPOOF_DATA: return &Options.AllowSpoofData;
    case OPT_TRANSPARENT: return &Options.Transparent;
    case OPT_LOG_TCP: return &Options.LogTcpErrors;
    case OPT_PRE_POPULATE: return &Options.PrePopulateCharts;
    case OPT_BASELINE_ON_COMMS_FAIL: return &Options.BaselineOnCommsFail;
    case OPT_MULTI_LEVEL_BACKUPS: return &Options.MultiLevelBackups;
    case OPT_CHANGE_PAGE_ON_ALARM: return &Options.ChangePageOnAlarm;
    case OPT_START_IN_FULL_SCREEN: return &Options.StartInFullScreen;
    case OPT_START_WITH_WINDOWS: return &Options.StartWithWindows;
    case OPT_DEBUG_LOG: return &Options.DebugLog;
    case OPT_USE_VIRTUAL_FIELDHUBS: return &Options.UseVirtualFieldhubs;
    case OPT_TOUCH_SCREEN: return &Options.TouchScreen;
    default: return nullptr;
  }
}

}  // namespace

int OptionRightsMask(OptionCommand which) { return which == OPT_TRANSPARENT ? 7 : 15; }

bool OptionTick(OptionCommand which) {
  std::atomic<bool>* flag = OptionFlag(which);
  return flag && flag->load();
}

bool OptionCommandClick(OptionCommand which, bool on) {
  std::atomic<bool>* flag = OptionFlag(which);
  if (!flag || !RequirePrivilege(OptionRightsMask(which))) return false;
  switch (which) {
    case OPT_START_WITH_WINDOWS:
      // The tick mirrors the autostart entry, whatever the write gave.
      SetAutoStart(on);
      *flag = IsAutoStart();
      return true;
    case OPT_TOUCH_SCREEN:
      *flag = on;
      return true;
    case OPT_CHECK_UPDATES:
      *flag = on;
      UpdateRequest = on;
      break;
    default:
      *flag = on;
      break;
  }
  LoadSaveIni(Direction::Save);
  return true;
}
