// qel.ini: [Init] (start-up options and the Options ticks), [Email], [SMS]
// and [Users], in that order.
#include "base/qelpath.h"
#include "base/config.h"
#include "platform/home.h"
#include "platform/textio.h"
#include "base/datetime.h"
#include "base/db.h"
#include "base/messaging/email.h"
#include "base/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/logs.h"
#include "base/msgbox.h"
#include "base/options.h"
#include "base/ossvc.h"
#include "base/messaging/sms.h"
#include "base/users.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
  SetQelFilePath(NormalisePath(db.GetStringDefault("QELfile", kExampleConfig)));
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
// Set at start-up when lines of qel.ini could not be read: a write would
// lose them (the users among them, which is what keeps the doors shut).
std::atomic<bool> g_iniDamaged{false};
std::string g_keptCopy;

bool WriteIniFile() {
  // Writing would replace the users and settings the file still holds.
  if (g_iniUnreadable.load() || g_iniDamaged.load()) return false;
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
  if (!ok) TellIfCannotSave(kIniPath);
  return ok;
}

bool WriteWholeNewFile(const std::string& name, const std::string& bytes) {
  const std::string os = OsPath(AbsolutePath(name));
  if (os.empty()) return false;
  // Never over anything: a name taken is the caller's to step past.
  const int fd = open(os.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAllFd(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(os.c_str());
  return ok;
}

// The file as it was read, under a name no save writes. A copy of the same
// bytes kept by an earlier start is used again. Empty when none could be made.
std::string KeepWholeCopy(const std::string& bytes) {
  {
    FindState find;
    while (FindFiles(find, "qel_damaged_*.ini"))
      if (!find.isFolder && !find.isLink && FileSizeOf(find.name) == static_cast<long long>(bytes.size()) &&
          ReadWholeFile(find.name) == bytes)
        return find.name;
  }
  const DateTimeParts t = DecodeDateTime(LocalNow());
  char stem[64];
  std::snprintf(stem, sizeof stem, "qel_damaged_%04d%02d%02d_%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
  for (int n = 1; n < 100; ++n) {
    const std::string name = std::string(stem) + (n > 1 ? "_" + std::to_string(n) : "") + ".ini";
    if (FileExistsApp(name)) continue;
    if (WriteWholeNewFile(name, bytes)) return name;
    if (!FileExistsApp(name)) return "";
  }
  return "";
}

std::string LineList(const std::vector<int>& lines) {
  constexpr size_t kShown = 5;
  std::string text;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) text += (i ? ", " : "") + std::to_string(lines[i]);
  if (lines.size() > kShown) text += " and " + std::to_string(lines.size() - kShown) + " more";
  return text;
}

void TellDamaged(const std::vector<int>& lines) {
  const std::string kept = g_keptCopy.empty() ? std::string("no copy could be kept") : "kept whole as " + g_keptCopy;
  LogSystem(std::string("Settings: ") + kIniPath + (lines.size() == 1 ? " line " : " lines ") + LineList(lines) +
            " could not be read; " + kept + "; " + kIniPath +
            " is not written and, until it is mended, no one is more than Default Viewer without a "
            "login, at the desk or through the web server");
  ShowMessageBox(std::string("Lines of ") + kIniPath + " could not be read.\n" +
                     (g_keptCopy.empty() ? std::string("No copy of it could be kept.") : "Kept as " + g_keptCopy) +
                     "\nNothing is saved to it. Without a login\nthe desk is Default Viewer and the web\n"
                     "server lets no one in, until it is mended.",
                 MB_STYLE_OK);
}

}  // namespace

bool LoadSaveIni(Direction direction) {
  if (direction == Direction::Save) return WriteIniFile();
  {
    // Left by a save that was killed half-way.
    RemoveStaleSaveFiles(kIniPath);
    std::string text, why;
    g_iniUnreadable = ReadInputFile(kIniPath, text, why) == FileRead::Unreadable;
    g_iniDamaged = false;
    g_keptCopy.clear();
    Db db(kIniPath, true);  // an unreadable file reads as empty: the defaults
    ReadInit(db);
    LoadSaveEmailSettings(Direction::Load, db);
    LoadSaveSmsSettings(Direction::Load, db);
    LoadSaveUsers(Direction::Load, db);
    const std::vector<int> untaken = db.UntakenLines();
    if (!untaken.empty()) {
      g_iniDamaged = true;
      g_keptCopy = KeepWholeCopy(text);
    }
    // A file that did not read whole may have held users: nobody gets more
    // than Default Viewer without a login.
    if (SettingsNotReadWhole() && CurrentUserIndex() == 0) LogOnUser(1);
    // Logged once the log's own setting is in place.
    if (g_iniUnreadable.load())
      LogSystem(
          std::string("Settings: cannot read ") + kIniPath + " (" + why +
          "); running on built-in defaults as Default Viewer, the file is left alone and the web server stays closed");
    if (g_iniDamaged.load()) TellDamaged(untaken);
  }
  // Written back at once: a missing file is created, every key present.
  WriteIniFile();
  return true;
}

bool SettingsUnreadable() { return g_iniUnreadable.load(); }

bool SettingsNotReadWhole() { return g_iniUnreadable.load() || g_iniDamaged.load(); }

std::string SettingsKeptCopy() { return g_keptCopy; }

namespace {

// Why nothing can be created in the folder of the path (its nearest folder
// that exists); empty when something can.
std::string WhyFolderRefuses(std::string folder) {
  struct stat st;
  while (folder.size() > 1 && stat(folder.c_str(), &st) != 0) {
    const size_t cut = folder.find_last_of('/');
    folder = cut == std::string::npos || cut == 0 ? std::string("/") : folder.substr(0, cut);
  }
  if (folder.empty()) return "no such folder";
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a named one, gone at once.
    std::string probe = folder + "/.qelprobeXXXXXX";
    fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd >= 0) unlink(probe.c_str());
  }
  if (fd >= 0) {
    close(fd);
    return "";
  }
  return std::strerror(errno);
}

}  // namespace

void TellIfCannotSave(const std::string& path) {
  static std::mutex lock;
  static std::set<std::string> told;
  const std::string folder = OsPath(FileDirectory(AbsolutePath(path)));
  const std::string why = WhyFolderRefuses(folder);
  if (why.empty()) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(folder).second) return;
  }
  LogAndShowMessage("Settings and files cannot be saved in\n" + folder + "\n(" + why + ")", MB_STYLE_OK);
}

namespace {

std::atomic<bool>* OptionFlag(OptionCommand which) {
  switch (which) {
    case OPT_CHECK_UPDATES:
      return &Options.CheckUpdates;
    case OPT_SHOW_EXIT_FORM:
      return &Options.ShowExitForm;
    case OPT_ALLOW_SPOOF_DATA:
      return &Options.AllowSpoofData;
    case OPT_TRANSPARENT:
      return &Options.Transparent;
    case OPT_LOG_TCP:
      return &Options.LogTcpErrors;
    case OPT_PRE_POPULATE:
      return &Options.PrePopulateCharts;
    case OPT_BASELINE_ON_COMMS_FAIL:
      return &Options.BaselineOnCommsFail;
    case OPT_MULTI_LEVEL_BACKUPS:
      return &Options.MultiLevelBackups;
    case OPT_CHANGE_PAGE_ON_ALARM:
      return &Options.ChangePageOnAlarm;
    case OPT_START_IN_FULL_SCREEN:
      return &Options.StartInFullScreen;
    case OPT_START_WITH_WINDOWS:
      return &Options.StartWithWindows;
    case OPT_DEBUG_LOG:
      return &Options.DebugLog;
    case OPT_USE_VIRTUAL_FIELDHUBS:
      return &Options.UseVirtualFieldhubs;
    case OPT_TOUCH_SCREEN:
      return &Options.TouchScreen;
    default:
      return nullptr;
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
