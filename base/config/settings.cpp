// qel.ini: [Init] (start-up options and the Options ticks), [Email], [SMS],
// [Users] and [Web], in that order.
#include "base/config/qelpath.h"
#include "base/config/config.h"
#include "platform/home.h"
#include "platform/textio.h"
#include "base/text/datetime.h"
#include "base/users/devicekey.h"
#include "base/files/db.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/messaging/sms.h"
#include "base/users/users.h"
#include "base/config/inicheck.h"

#include <algorithm>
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
  int cycle = db.GetInt("cycle", kLogCycleWeekly);
  if (cycle < kLogCycleNone || cycle > kLogCycleMonthly) cycle = kLogCycleWeekly;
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
// Set at start-up when neither qel.ini nor qel.ini~ read whole and either may
// have held users: nothing is written (it would lose them), and nobody is
// more than Default Viewer without a login.
std::atomic<bool> g_iniDamaged{false};
// Nothing is written this run (qel.ini did not read whole and could not be
// kept).
bool g_noWrite = false;
// qel.ini did not read whole and qel.ini~ did: the next write replaces
// qel.ini and leaves qel.ini~ as it is.
bool g_keepBackup = false;
std::string g_keptCopy;

// Lines of the file read that this version does not use, written back with it.
struct KeptLines {
  std::string header;  // the section's name; empty before the first header
  bool used = false;   // the occurrence of its name whose keys were read
  std::vector<std::string> lines;
};
std::vector<KeptLines> g_kept;

void PutKept(Db& db, const char* section) {
  for (const KeptLines& k : g_kept)
    if (k.used && LowerCase(k.header) == LowerCase(section))
      for (const std::string& line : k.lines) db.PutLine(line);
}

void PutOtherKept(Db& db) {
  static const char* const known[] = {"", "init", "email", "sms", "users", "web"};
  for (const KeptLines& k : g_kept) {
    bool ours = false;
    for (const char* name : known) ours = ours || (k.used && LowerCase(k.header) == name);
    if (ours || k.lines.empty()) continue;
    db.SelectSection(k.header);
    for (const std::string& line : k.lines) db.PutLine(line);
  }
}

// The digests of the users each file holds as this run knows them; empty
// when not known. A save that would leave qel.ini~ with other users than the
// new qel.ini writes qel.ini~ first.
std::string g_fileUsers, g_backupUsers;

// The settings written into one file; false (and the errno) when they did
// not take its place.
bool WriteIniTo(const std::string& path, bool keepBackup, const std::vector<USER>& users, int& error) {
  Db db(path, Direction::Save);
  db.SetSecretFile();
  if (keepBackup) db.SetKeepBackup();
  PutIniMarker(db, static_cast<int>(users.size()));
  db.SelectSection("");
  PutKept(db, "");
  WriteInit(db);
  PutKept(db, "Init");
  LoadSaveEmailSettings(Direction::Save, db);
  PutKept(db, "Email");
  LoadSaveSmsSettings(Direction::Save, db);
  PutKept(db, "SMS");
  LoadSaveUsers(Direction::Save, db);
  PutKept(db, "Users");
  LoadSaveDeviceKey(Direction::Save, db);
  db.SelectSection("Web");
  PutKept(db, "Web");
  PutOtherKept(db);
  PutIniCheck(db, users);
  db.Flush(true);
  error = db.Error();
  return db.WriteOk();
}

bool WriteIniFile() {
  // Writing would replace the users and settings the file still holds.
  if (g_iniUnreadable.load() || g_iniDamaged.load() || g_noWrite) return false;
  const std::vector<USER> users = RealUsers();
  const std::string digest = UsersDigest(users);
  const std::string backup = std::string(kIniPath) + "~";
  int error = 0;
  bool ok = true;
  // What qel.ini~ holds after a plain save: the file it replaces, or itself.
  if (digest != (g_keepBackup ? g_backupUsers : g_fileUsers)) {
    // Other users: qel.ini~ takes them first and qel.ini then, so that at
    // every moment one file is whole, and after the save both hold them.
    ok = WriteIniTo(backup, true, users, error);
    if (ok) {
      g_backupUsers = digest;
      g_keepBackup = true;
    }
  }
  if (ok) ok = WriteIniTo(kIniPath, g_keepBackup, users, error);
  if (ok) {
    if (!g_keepBackup) g_backupUsers = g_fileUsers;
    g_fileUsers = digest;
    g_keepBackup = false;
  }
  KeepPrivate(kIniPath);
  KeepPrivate(backup);
  if (ok) {
    NoteSaved(kIniPath);
  } else {
    LogSystem(std::string("Saveing ") + kIniPath + " Failed");
    TellIfCannotSave(kIniPath, error);
  }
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
    std::string name = std::string(stem) + (n > 1 ? "_" + std::to_string(n) : "") + ".ini";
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

std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text;
}

const USER* FindUser(const std::vector<USER>& users, const std::string& name) {
  for (const USER& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

// A key the user table writes itself (U2_name .. U49_time): one left over
// would come back as part of another user.
bool IsUserKey(const std::string& line) {
  if (line.size() < 3 || line[0] != 'U' || line[1] < '0' || line[1] > '9') return false;
  size_t i = 1;
  int n = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000) n = n * 10 + (line[i++] - '0');
  if (n < kFirstRealUser || n >= kMaxUsers || i >= line.size() || line[i] != '_') return false;
  for (const char* field : {"name=", "pass=", "PrivIndex=", "time="})
    if (line.compare(i + 1, std::strlen(field), field) == 0) return true;
  return false;
}

// The line with the blanks around its first "=" taken out.
std::string Tightened(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return line;
  size_t key = eq, value = eq + 1;
  while (key > 0 && (line[key - 1] == ' ' || line[key - 1] == '\t')) --key;
  while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
  return line.substr(0, key) + "=" + line.substr(value);
}

// The user number of a user key ("U12_..." gives 12).
int UserNumber(const std::string& line) { return std::atoi(line.c_str() + 1); }

// A user key that the reader did not take for blanks around its "=": the
// user it belongs to was read without it.
struct SpacedLine {
  int line, user;
};

// Sorts the lines no lookup took into what is kept for the next write and
// what is left out; gives the numbers of each.
void GatherUnused(const std::string& text, std::vector<int> untaken, int markerLine, std::vector<int>& kept,
                  std::vector<int>& dropped, std::vector<SpacedLine>& spaced) {
  g_kept.clear();
  g_kept.push_back(KeptLines{});
  g_kept.back().used = true;
  std::sort(untaken.begin(), untaken.end());
  std::vector<bool> takenIn;  // per group: a line of it was taken
  takenIn.push_back(true);
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int number = 1;
  while (p < text.size()) {
    size_t end = p;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string line = text.substr(p, end - p);
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      if (line != "[]" && close != std::string::npos) {
        g_kept.push_back(KeptLines{line.substr(1, close - 1), false, {}});
        takenIn.push_back(false);
      }
    } else if (!line.empty()) {
      const bool unused = std::binary_search(untaken.begin(), untaken.end(), number);
      if (!unused) takenIn.back() = true;
      else if (number != markerLine && !IsIniMarker(line)) {
        const bool check = LowerCase(g_kept.back().header) == "check";
        const bool inUsers = LowerCase(g_kept.back().header) == "users";
        const bool users = inUsers && IsUserKey(line);
        if (check || users) {
          dropped.push_back(number);
        } else if (inUsers && IsUserKey(Tightened(line))) {
          spaced.push_back(SpacedLine{number, UserNumber(line)});
        } else {
          g_kept.back().lines.push_back(line);
          kept.push_back(number);
        }
      }
    }
    p = end;
    if (p < text.size()) {
      p += text.compare(p, 2, "\r\n") == 0 ? 2 : 1;
      ++number;
    }
  }
  // The first occurrence of a name that had keys read is the one written.
  std::vector<std::string> seen;
  for (size_t i = 1; i < g_kept.size(); ++i) {
    const std::string name = LowerCase(g_kept[i].header);
    if (!takenIn[i] || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    // A known section whose keys were all defaults still takes its own lines.
    g_kept[i].used = true;
    seen.push_back(name);
  }
  for (size_t i = 1; i < g_kept.size(); ++i) {
    const std::string name = LowerCase(g_kept[i].header);
    if (g_kept[i].used || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    for (const char* known : {"init", "email", "sms", "users"})
      if (name == known) {
        g_kept[i].used = true;
        seen.push_back(name);
        break;
      }
  }
}

enum class IniRun {
  Normal,     // qel.ini read whole (or a first start)
  Restored,   // qel.ini did not, qel.ini~ did: the latter's settings and users
  Renewed,    // neither read whole, neither held users: told and written anew
  LockedDown  // neither read whole, users may be lost: nothing written, no door
};

// User lines not read for blanks around "=": each user read without his
// line is named, and the line is left out when the file is next written.
void TellSpaced(const IniLook& look, const std::vector<SpacedLine>& spaced) {
  if (spaced.empty()) return;
  std::vector<int> lines;
  std::vector<std::string> names;
  for (const SpacedLine& s : spaced) {
    lines.push_back(s.line);
    const size_t at = static_cast<size_t>(s.user - kFirstRealUser);
    const std::string name =
        s.user >= kFirstRealUser && at < look.users.size() ? look.users[at].name : "U" + std::to_string(s.user);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const std::string where = look.path + (lines.size() == 1 ? " line " : " lines ") + LineList(lines);
  LogSystem("Settings: " + where +
            " not read (blanks around \"=\"), left out when it is next written; taken "
            "without " +
            (lines.size() == 1 ? "it: " : "them: ") + NameList(names));
  ShowMessageBox(where + (lines.size() == 1 ? " is" : " are") +
                     " not read (blanks around \"=\")\nand left out "
                     "when it is next written.\nTaken without " +
                     (lines.size() == 1 ? "it: " : "them: ") + NameList(names) + ".",
                 kMbStyleOk);
}

// Reads the settings of one file; its users are those given.
void ReadSettingsFrom(const IniLook& look, const std::vector<USER>& users, bool keepUnused) {
  Db db(look.path, Direction::Load);
  ReadInit(db);
  LoadSaveEmailSettings(Direction::Load, db);
  LoadSaveSmsSettings(Direction::Load, db);
  db.SelectSection("");
  ReadUsers(db);
  TakeIniCheck(db);
  InstallUsers(users);
  LoadSaveDeviceKey(Direction::Load, db);
  g_kept.clear();
  if (!keepUnused) return;
  std::vector<int> kept, dropped;
  std::vector<SpacedLine> spaced;
  GatherUnused(look.text, db.UntakenLines(), IniMarkerLine(look.text), kept, dropped, spaced);
  TellSpaced(look, spaced);
  if (!kept.empty())
    LogSystem("Settings: " + look.path + (kept.size() == 1 ? " line " : " lines ") + LineList(kept) +
              (kept.size() == 1 ? " is" : " are") + " not used by this version and kept as " +
              (kept.size() == 1 ? "it is" : "they are"));
  if (!dropped.empty())
    LogSystem("Settings: " + look.path + " user " + (dropped.size() == 1 ? "line " : "lines ") + LineList(dropped) +
              " not read (a repeat, or after a gap) left out when it is next written");
}

bool SameUser(const USER& a, const USER& b) {
  return a.pass == b.pass && a.PrivIndex == b.PrivIndex && a.time == b.time;
}

// How the users in use differ from what one file shows of its own.
struct UserDiff {
  std::vector<std::string> notInFile;  // in use, but not in the file
  std::vector<std::string> otherwise;  // in both, held otherwise there
  std::vector<std::string> unused;     // in the file, not in use
  int unread = 0;                      // held by it (its own count) but not readable
};

UserDiff DiffAgainst(const std::vector<USER>& used, const IniLook& file) {
  UserDiff d;
  // Missing or empty, it holds none of them; unreadable, it shows nothing.
  if (file.unreadable) return d;
  for (const USER& u : used) {
    const USER* w = FindUser(file.users, u.name);
    if (!w) d.notInFile.push_back(u.name);
    else if (!SameUser(u, *w)) d.otherwise.push_back(u.name);
  }
  for (const USER& w : file.users)
    if (!FindUser(used, w.name)) d.unused.push_back(w.name);
  d.unread = std::max(0, file.ClaimedUsers() - static_cast<int>(file.users.size()));
  return d;
}

// Every user who is not as the file holds him, named in the log and the box.
void TellUserDiff(const UserDiff& d, const std::string& path, bool source, std::string& log, std::string& box) {
  auto add = [&log, &box](const std::string& head, const std::vector<std::string>& names) {
    if (names.empty()) return;
    log += "; " + head + ": " + NameList(names);
    box += "\n" + head + ": " + NameList(names) + ".";
  };
  // The source's own words are those the restore has always used.
  add(source ? "Not in it" : "Not in use", d.unused);
  add(source ? "Held otherwise there" : "Held otherwise in " + path, d.otherwise);
  add("Not in " + path, d.notInFile);
  if (d.unread > 0) {
    const std::string text =
        "Unreadable in " + path + ": " + std::to_string(d.unread) + (d.unread == 1 ? " user" : " users");
    log += "; " + text;
    box += "\n" + text + ".";
  }
}

// The users in use as a file that does not read whole holds them: any of
// their values may be what a damage made of it.
void TellTakenFromDamaged(const std::vector<USER>& used, const IniLook& file, std::string& log, std::string& box) {
  if (file.Good() || file.empty || file.unreadable) return;
  std::vector<std::string> names;
  for (const USER& u : used)
    if (const USER* w = FindUser(file.users, u.name); w && SameUser(*w, u)) names.push_back(u.name);
  if (names.empty()) return;
  log += "; as " + file.path + " holds them: " + NameList(names);
  box += "\nAs " + file.path + " holds them: " + NameList(names) + ".";
}

void TellDamaged(IniRun run, const std::string& why, const IniLook& a, const IniLook& b) {
  const std::string kept = g_keptCopy.empty() ? std::string() : "kept whole as " + g_keptCopy;
  std::string log = "Settings: " + std::string(kIniPath) + " " + why;
  std::string box = std::string(kIniPath) + " " + why + ".\n";
  if (!kept.empty()) {
    log += "; " + kept;
    box += "Kept as " + g_keptCopy + ".\n";
  } else if (a.exists && !a.text.empty()) {
    log += "; no copy could be kept";
    box += "No copy of it could be kept.\n";
  }
  const std::vector<USER> now = RealUsers();
  switch (run) {
    case IniRun::Restored: {
      log +=
          "; the settings and the " + std::to_string(now.size()) + " users of " + b.path + ", which is whole, are used";
      box +=
          "The settings and the " + std::to_string(now.size()) + " users of\n" + b.path + ", which is whole, are used.";
      TellUserDiff(DiffAgainst(now, a), std::string(kIniPath), true, log, box);
      if (g_noWrite) {
        log += "; nothing is written this run";
        box += "\nNothing is saved to it this run.";
      }
      break;
    }
    case IniRun::Renewed:
      log += "; it held no users, and it is written anew";
      box += "It held no users; it is written anew.";
      break;
    case IniRun::LockedDown: {
      const std::string whole =
          b.usersVerified ? "holds fewer users than " + a.path + " gave" : std::string("carries no check of its users");
      const std::string other = b.path + " " + (b.Good() ? whole : b.Why());
      log += "; " + other + "; " + std::to_string(now.size()) + " users could be read; " + kIniPath +
             " is not written and, until it is mended, no one is more than Default Viewer without a "
             "login, at the desk or through the web server";
      box += other +
             ".\nNothing is saved to it. Without a login\nthe desk is Default Viewer and the web\n"
             "server lets no one in, until it is mended.";
      TellUserDiff(DiffAgainst(now, a), a.path, false, log, box);
      TellUserDiff(DiffAgainst(now, b), b.path, false, log, box);
      TellTakenFromDamaged(now, a, log, box);
      TellTakenFromDamaged(now, b, log, box);
      break;
    }
    case IniRun::Normal: return;
  }
  LogSystem(log);
  ShowMessageBox(box, kMbStyleOk);
}

// The users of a run that cannot trust either file: those of both, each at
// the lower level of the two where both hold him.
std::vector<USER> CautiousUsers(const IniLook& first, const IniLook& second) {
  std::vector<USER> users = first.users;
  for (USER& u : users)
    if (const USER* w = FindUser(second.users, u.name)) u.PrivIndex = std::min(u.PrivIndex, w->PrivIndex);
  for (const USER& w : second.users)
    if (!FindUser(users, w.name) && users.size() < static_cast<size_t>(kMaxUsers - kFirstRealUser)) users.push_back(w);
  return users;
}

// Why a qel.ini that reads whole still cannot stand for its users: it holds
// none where qel.ini~ may, or it has lost both the program's first line and
// its [Check] section (so that it looks made by hand) and with them users
// that a whole qel.ini~ of the program's holds. Empty when it can stand.
std::string Undercut(const IniLook& a, const IniLook& b) {
  if (!a.Good()) return a.Why();
  if (a.users.empty() && b.MayHoldUsers()) return "holds no users, where " + b.path + " shows that users were set up";
  if (a.marker || a.check || !b.Good() || !b.marker || !b.usersVerified) return "";
  for (const USER& w : b.users) {
    const USER* u = FindUser(a.users, w.name);
    if (!u || !SameUser(*u, w))
      return "has neither its first line nor its [Check] section, and does not hold the users of " + b.path;
  }
  return "";
}

// qel.ini~ can stand for a qel.ini that cannot: it reads whole, shows no
// fewer users than qel.ini held, and a file merely missing gives way only
// to users.
bool Restorable(const IniLook& a, const IniLook& b) {
  if (!b.Good() || !(b.usersVerified || !a.MayHoldUsers()) || !(a.exists || b.MayHoldUsers())) return false;
  if (a.ClaimedUsers() > static_cast<int>(b.users.size())) return false;
  return !(b.users.empty() && a.MayHoldUsers());
}

IniRun ChooseRun(const IniLook& a, const IniLook& b, bool trusted, const IniLook*& source) {
  source = &a;
  if (trusted) return IniRun::Normal;
  if (Restorable(a, b)) {
    source = &b;
    return IniRun::Restored;
  }
  if (a.empty && !b.MayHoldUsers()) return IniRun::Normal;  // a first start; nothing else is there to lose
  if (a.empty || b.Good()) source = &b;
  if (!a.MayHoldUsers() && !b.MayHoldUsers()) return IniRun::Renewed;
  return IniRun::LockedDown;
}

void ReadUnreadable(const IniLook& a) {
  IniLook none;
  none.path = kIniPath;
  ReadSettingsFrom(none, {}, false);  // reads as empty: the defaults
  // A file that could not be read may have held users: nobody gets more
  // than Default Viewer without a login. Logged once the log's own
  // setting is in place.
  LogOnUser(1);
  LogSystem(std::string("Settings: cannot read ") + kIniPath + " (" + a.why +
            "); running on built-in defaults as Default Viewer, the file is left alone and the web server "
            "stays closed");
}

}  // namespace

bool LoadSaveIni(Direction direction) {
  if (direction == Direction::Save) return WriteIniFile();
  const std::string backup = std::string(kIniPath) + "~";
  // Left by a save that was killed half-way.
  RemoveStaleSaveFiles(kIniPath);
  RemoveStaleSaveFiles(backup);
  // Both hold password hashes and the device key, whoever made them.
  KeepPrivate(kIniPath);
  KeepPrivate(backup);
  g_iniDamaged = false;
  g_noWrite = false;
  g_keepBackup = false;
  g_keptCopy.clear();
  g_kept.clear();
  g_fileUsers.clear();
  g_backupUsers.clear();
  const IniLook a = LookAtIni(kIniPath);
  g_iniUnreadable = a.unreadable;
  if (a.unreadable) {
    ReadUnreadable(a);
    return true;
  }
  const IniLook b = LookAtIni(backup);
  const std::string why = Undercut(a, b);
  const IniLook* source = &a;
  const IniRun run = ChooseRun(a, b, why.empty(), source);
  // A plain save makes the old qel.ini the new qel.ini~; where there is no
  // qel.ini, qel.ini~ stays as it is.
  if (b.Good()) g_backupUsers = UsersDigest(b.users);
  else if (!b.exists) g_backupUsers = UsersDigest({});
  if (why.empty()) g_fileUsers = UsersDigest(a.users);
  else if (!a.exists) g_fileUsers = g_backupUsers;
  if (run != IniRun::Normal && a.exists && !a.text.empty()) g_keptCopy = KeepWholeCopy(a.text);
  switch (run) {
    case IniRun::Normal: ReadSettingsFrom(*source, source->users, source->Good()); break;
    case IniRun::Restored:
      ReadSettingsFrom(*source, source->users, true);
      // The damaged file goes only where a copy of it stays.
      g_keepBackup = true;
      g_noWrite = a.exists && !a.text.empty() && g_keptCopy.empty();
      break;
    case IniRun::Renewed:
      if (!b.text.empty()) KeepWholeCopy(b.text);
      ReadSettingsFrom(*source, {}, false);
      g_noWrite = a.exists && !a.text.empty() && g_keptCopy.empty();
      break;
    case IniRun::LockedDown:
      ReadSettingsFrom(*source, CautiousUsers(*source, source == &a ? b : a), false);
      g_iniDamaged = true;
      LogOnUser(1);
      break;
  }
  TellDamaged(run, why, a, b);
  // No old scramble stays in the file: each becomes a salted hash of itself.
  WrapOldScrambles();
  // Written back at once: a missing file is created, every key present.
  WriteIniFile();
  return true;
}

bool SettingsUnreadable() { return g_iniUnreadable.load(); }

bool SettingsNotReadWhole() { return g_iniUnreadable.load() || g_iniDamaged.load(); }

std::string SettingsKeptCopy() { return g_keptCopy; }

namespace {

// The nearest folder of the OS path that exists.
std::string ExistingFolder(std::string folder) {
  struct stat st;
  while (folder.size() > 1 && stat(folder.c_str(), &st) != 0) {
    const size_t cut = folder.find_last_of('/');
    folder = cut == std::string::npos || cut == 0 ? std::string("/") : folder.substr(0, cut);
  }
  return folder;
}

// 0 when a file with data in it can be made in the folder, else the errno
// of the step that failed. A block is written and synced: a full disk still
// gives the inode of an empty file.
int ProbeFolder(const std::string& folder) {
  if (folder.empty()) return ENOENT;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  std::string probe;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files here: a named one, gone at the end.
    probe = folder + "/.qelprobeXXXXXX";
    fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) probe.clear();
  }
  if (fd < 0) return errno;
  static const std::string block(4096, '\0');
  int error = 0;
  if (!WriteAllFd(fd, block.data(), block.size()) || fsync(fd) != 0) error = errno ? errno : EIO;
  close(fd);
  if (!probe.empty()) unlink(probe.c_str());
  return error;
}

bool FolderRefuses(int error) { return error == EROFS || error == EACCES || error == EPERM; }
bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

std::mutex g_toldLock;
// The boxes on record: a folder that refuses files, or a file and the kind
// of its failure. Each is shown once, until a save of the file works again.
std::set<std::string> g_told;

std::string FolderKey(const std::string& folder) { return "folder\n" + folder; }
std::string FileKey(const std::string& file, const char* kind) { return std::string(kind) + "\n" + file; }

}  // namespace

void TellIfCannotSave(const std::string& path, int error) {
  const std::string file = OsPath(AbsolutePath(path));
  const std::string folder = ExistingFolder(OsPath(FileDirectory(AbsolutePath(path))));
  // What the save gave, else what the folder gives now.
  if (error == 0 || !(FolderRefuses(error) || DiskFull(error))) {
    const int probed = ProbeFolder(folder);
    if (probed != 0 || error == 0) error = probed;
  }
  std::string key, box;
  const std::string why = error ? std::strerror(error) : std::string("the file system gave no reason");
  if (FolderRefuses(error)) {
    key = FolderKey(folder);
    box = "Settings and files cannot be saved in\n" + folder + "\n(" + why + ")";
  } else if (DiskFull(error)) {
    key = FileKey(file, "full");
    box = "The disk is full: " + file + "\nwas not saved.\n(" + why + ")";
  } else {
    key = FileKey(file, "failed");
    box = file + "\nwas not saved.\n(" + why + ")";
  }
  bool show;
  {
    std::lock_guard<std::mutex> guard(g_toldLock);
    show = g_told.insert(key).second;
  }
  // Each failure has its line; the box once, not one more for every retry.
  if (show) {
    LogAndShowMessage(box, kMbStyleOk);
  } else {
    LogSystem("Not saved: " + file + " (" + why + ")");
  }
}

void NoteSaved(const std::string& path) {
  const std::string file = OsPath(AbsolutePath(path));
  const std::string folder = ExistingFolder(OsPath(FileDirectory(AbsolutePath(path))));
  std::lock_guard<std::mutex> guard(g_toldLock);
  if (g_told.empty()) return;
  g_told.erase(FolderKey(folder));
  g_told.erase(FileKey(file, "full"));
  g_told.erase(FileKey(file, "failed"));
}

namespace {

std::atomic<bool>* OptionFlag(OptionCommand which) {
  switch (which) {
    case kOptCheckUpdates: return &Options.CheckUpdates;
    case kOptShowExitForm: return &Options.ShowExitForm;
    case kOptAllowSpoofData: return &Options.AllowSpoofData;
    case kOptTransparent: return &Options.Transparent;
    case kOptLogTcp: return &Options.LogTcpErrors;
    case kOptPrePopulate: return &Options.PrePopulateCharts;
    case kOptBaselineOnCommsFail: return &Options.BaselineOnCommsFail;
    case kOptMultiLevelBackups: return &Options.MultiLevelBackups;
    case kOptChangePageOnAlarm: return &Options.ChangePageOnAlarm;
    case kOptStartInFullScreen: return &Options.StartInFullScreen;
    case kOptStartWithWindows: return &Options.StartWithWindows;
    case kOptDebugLog: return &Options.DebugLog;
    case kOptUseVirtualFieldhubs: return &Options.UseVirtualFieldhubs;
    case kOptTouchScreen: return &Options.TouchScreen;
    default: return nullptr;
  }
}

}  // namespace

int OptionRightsMask(OptionCommand which) { return which == kOptTransparent ? 7 : 15; }

bool OptionTick(OptionCommand which) {
  std::atomic<bool>* flag = OptionFlag(which);
  return flag && flag->load();
}

bool OptionCommandClick(OptionCommand which, bool on) {
  std::atomic<bool>* flag = OptionFlag(which);
  if (!flag || !RequirePrivilege(OptionRightsMask(which))) return false;
  switch (which) {
    case kOptStartWithWindows:
      // The tick mirrors the autostart entry, whatever the write gave.
      SetAutoStart(on);
      *flag = IsAutoStart();
      return true;
    case kOptTouchScreen: *flag = on; return true;
    case kOptCheckUpdates:
      *flag = on;
      UpdateRequest = on;
      break;
    default: *flag = on; break;
  }
  LoadSaveIni(Direction::Save);
  return true;
}
