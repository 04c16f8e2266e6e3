// The QEL file: load, save, open, reopen, close and backups.
#include "base/config/qelpath.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/db.h"
#include "base/files/dbcheck.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/clock.h"
#include "base/system/appstate.h"
#include "platform/home.h"

#include <cstdio>
#include <vector>
#include <unistd.h>

// Gives the hooks of one section for a kConfig constant. A hook can be unset, so each is tested
// before it is called.
const ConfigSectionHooks& ConfigSection(int order);

namespace {

// Without a window the screen of a typical installation.
constexpr int kNoScreenWidth = 1280;
constexpr int kNoScreenHeight = 1024;

int ScreenW() { return GetConfigHost() ? GetConfigHost()->ScreenWidth() : kNoScreenWidth; }
int ScreenH() { return GetConfigHost() ? GetConfigHost()->ScreenHeight() : kNoScreenHeight; }

void SaveQelSection(Db& db) {
  ConfigHost* host = GetConfigHost();
  const WindowBounds b = host ? host->GetWindowBounds() : WindowBounds{0, 0, ScreenW(), ScreenH()};
  db.SelectSection("QEL");
  db.PutString("Revision", VersionText);
  // The height written below is already the full one. A true Skim would make LoadQelSection add 24
  // to it on the next load.
  db.PutBool("Skim", false);
  db.PutInt("top", b.top);
  db.PutInt("left", b.left);
  db.PutInt("max_width", max_width);
  db.PutInt("max_height", max_height);
  db.PutInt("width", b.width);
  db.PutInt("height", b.height);
  db.PutInt("MaxConcConns", MaxConcConns.load());
  db.PutInt("PageCycleTime", PageCycleTime);
  db.PutPath("AlarmSound", AlarmSound);
  db.PutPath("StartUpScript", StartUpScript);
  db.PutString("SpoofFH_URL", SpoofFhUrl);
}

void LoadQelSection(Db& db) {
  ConfigHost* host = GetConfigHost();
  // The layout is held while bounds and limits change, then done once at the end.
  if (host) host->HoldLayout(true);
  db.SelectSection("QEL");
  db.GetString("Revision");
  const bool skim = db.GetBool("Skim", false);
  WindowBounds b;
  b.top = db.GetInt("top", 0);
  b.left = db.GetInt("left", 0);
  max_width = db.GetInt("max_width", ScreenW());
  max_height = db.GetInt("max_height", ScreenH());
  b.width = db.GetInt("width", ScreenW());
  b.height = db.GetInt("height", ScreenH());
  if (host) host->SetWindowBounds(b);
  int conns = db.GetInt("MaxConcConns", 10);
  // Checked on a local, so that no other thread sees a number outside 1 to 10. Both 0 and 50
  // become 10.
  if (conns < 1 || conns > 10) conns = 10;
  MaxConcConns = conns;
  PageCycleTime = db.GetInt("PageCycleTime", 5);
  // A missing key keeps the sound now set, while SpoofFH_URL below goes back to its built-in
  // default.
  AlarmSound = db.GetStringDefault("AlarmSound", AlarmSound);
  StartUpScript = db.GetString("StartUpScript");
  SpoofFhUrl = db.GetStringDefault("SpoofFH_URL", DefaultSpoofFhUrl);
  // A file with Skim set holds a height without 24 pixels: 600 in the file becomes 624 here.
  if (skim && host) {
    b.height += 24;
    host->SetWindowBounds(b);
  }
  if (host) {
    host->HoldLayout(false);
    host->LayoutWindow();
  }
}

void SaveServerSection(Db& db) {
  db.SelectSection("Server");
  db.PutInt("ServerPort", ServerPort.load());
  db.PutBool("ServerActive", ServerActive.load());
  db.PutInt("ServerQuality", ServerQuality.load());
}

void LoadServerSection(Db& db) {
  // Without the section the port, state and quality stay as they are and the web server is not
  // restarted.
  if (!db.SelectSection("Server")) return;
  ServerPort = db.GetInt("ServerPort", 4321);
  ServerActive = db.GetBool("ServerActive", false);
  ServerQuality = db.GetInt("ServerQuality", 50);
  // Comes after all three values are stored, so that the restart finds the new ones.
  if (ConfigServices().restartWebServer) ConfigServices().restartWebServer();
}

// An older file may still carry the e-mail settings; they move to qel.ini.
void LoadOldEmailSection(Db& db) {
  if (!db.SelectSection("Email")) return;
  // Settings already in use win over the old file's. The section has been selected by now, so
  // ReportNotRead does not list it as unread.
  if (!GetEmailSettings().SMTP.empty()) return;
  LoadSaveEmailSettings(Direction::Load, db);
  LoadSaveIni(Direction::Save);
}

// The file that was damaged when it was read, or held more than was kept,
// as AbsolutePath gives it; why, for the question before a save over it.
std::string g_damagedFile;
// True while the only complaint about g_damagedFile is that it held too much. It picks the wording
// of the refusal and the question, and "Whole" instead of "Damaged" in the copy's name.
bool g_leftOutOnly = false;
// What the loaders left out of the file being read.
std::vector<std::string> g_leftOut;
// Records of the file being read that no loader could take.
std::vector<std::string> g_notRead;

bool IsDamagedFile(const std::string& path) {
  // Both sides are absolute paths, so a relative and a full spelling of one file match.
  return !g_damagedFile.empty() && !path.empty() && AbsolutePath(path) == g_damagedFile;
}

// Case is ignored. With numbered set, "Page12" fits the stem "Page" but "Page" and "Pages" do not;
// without it the name must equal the stem.
bool NameIs(const std::string& section, const char* stem, bool numbered) {
  const size_t n = std::char_traits<char>::length(stem);
  if (section.size() < n || LowerCase(section.substr(0, n)) != LowerCase(stem)) return false;
  if (!numbered) return section.size() == n;
  if (section.size() == n) return false;
  for (size_t i = n; i < section.size(); ++i)
    if (section[i] < '0' || section[i] > '9') return false;
  return true;
}

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the sections of a damaged file gave: "the [QEL] section, 100 pages, 2
// nodes, 57 instruments, 0 events, the lines, 1 block of variable names; the
// last section is [Ins56]".
std::string ReadSummary(const DbTextCheck& check) {
  bool qel = false, lines = false;
  int pages = 0, nodes = 0, instruments = 0, events = 0, names = 0;
  for (const std::string& s : check.sections) {
    qel |= NameIs(s, "QEL", false);
    lines |= NameIs(s, "Lines", false);
    // NameIs gives a bool, which adds 1 for a match and 0 otherwise.
    pages += NameIs(s, "Page", true);
    nodes += NameIs(s, "Box", true);
    instruments += NameIs(s, "Ins", true);
    events += NameIs(s, "event", true);
    names += NameIs(s, "QELVarNames", true);
  }
  if (check.sections.empty()) return "no section";
  std::string text = qel ? "the [QEL] section, " : "no [QEL] section, ";
  text += Counted(pages, "page", "pages") + ", " + Counted(nodes, "node", "nodes") + ", " +
          Counted(instruments, "instrument", "instruments") + ", " + Counted(events, "event", "events");
  if (lines) text += ", the lines";
  if (names > 0) text += ", " + Counted(names, "block", "blocks") + " of variable names";
  return text + "; the last section is [" + check.sections.back() + "]";
}

// The load goes on with what could be read; the user hears of it, and no
// save replaces the file unless the user asks for one.
void ReportDamage(const std::string& path, const std::string& prefix, const DbTextCheck& check) {
  // This mark is what makes LoadSaveConfig refuse a later save to the path and SaveConfigByUser
  // ask first.
  g_damagedFile = AbsolutePath(path);
  const std::string why = check.Why();
  const std::string summary = ReadSummary(check);
  LogSystem(prefix + " Damaged: " + why + "; read " + summary);
  ShowMessageBox("QEL file " + path + " is damaged:\n" + why + ".\nRead " + summary +
                     ".\nQEL runs with what was read; the file is saved over only by File > Save.",
                 kMbStyleOk);
}

void ReportLeftOut(const std::string& path, const std::string& prefix) {
  std::string what;
  for (const std::string& w : g_leftOut) what += (what.empty() ? "" : ", ") + w;
  // ReportDamage runs before this. If it has marked the file, the flag stays false and the file
  // goes on being called damaged.
  if (g_damagedFile.empty()) g_leftOutOnly = true;
  g_damagedFile = AbsolutePath(path);
  LogSystem(prefix + " Left out: " + what + " (more than QEL keeps)");
  ShowMessageBox("QEL file " + path + " holds more than QEL keeps:\n" + what +
                     " were left out.\nQEL runs with what was read; the file is saved over only by File > Save.",
                 kMbStyleOk);
}

// Every record the load could not take is named, some at length and the
// rest counted, so that a file that lost its records says so.
// A file already reported damaged gets the names in its log line only.
void ReportNotRead(const std::string& path, const std::string& prefix, const std::vector<std::string>& sections,
                   bool box) {
  // Joins the records the loaders named with the sections none of them selected. Of 14 in all, 12
  // are named and "and 2 more" follows.
  std::vector<std::string> all = g_notRead;
  for (const std::string& s : sections) all.push_back("[" + s + "]");
  constexpr size_t kNamed = 12;
  std::string what;
  for (size_t i = 0; i < all.size() && i < kNamed; ++i) what += (i ? ", " : "") + all[i];
  if (all.size() > kNamed) what += " and " + std::to_string(all.size() - kNamed) + " more";
  g_damagedFile = AbsolutePath(path);
  // Records that could not be read weigh more than a surplus, so this undoes what ReportLeftOut
  // may have set just before.
  g_leftOutOnly = false;
  const std::string count = std::to_string(all.size()) + (all.size() == 1 ? " record" : " records");
  LogSystem(prefix + " Not read: " + count + ": " + what);
  if (!box) return;
  ShowMessageBox("QEL file " + path + " holds " + count + " QEL could not read:\n" + what +
                     ".\nQEL runs with what was read; the file is saved over only by File > Save.",
                 kMbStyleOk);
}

// "%s_<word>_%4d_m%02d_d%02d_%02d%02d%s": the path without its extension, the
// local date and time t and the extension; a number n above 1 goes before the
// extension as "_n".
std::string DatedName(const std::string& path, double t, const char* word, int n) {
  const std::string ext = FileExtension(path);
  const std::string stem = path.substr(0, path.size() - ext.size());
  const std::string extText = path.substr(path.size() - ext.size());
  const DateTimeParts p = DecodeDateTime(t);
  // The name goes down to the minute only: 14:07 gives "_1407", and a second name for the same
  // minute needs n, where 2 adds "_2" and 1 adds nothing.
  char text[80];
  std::snprintf(text, sizeof text, "_%s_%4d_m%02d_d%02d_%02d%02d", word, p.year, p.month, p.day, p.hour, p.minute);
  return stem + text + (n > 1 ? "_" + std::to_string(n) : std::string()) + extText;
}

// A new file below the program folder is made with its name in lower case;
// a box names it as it is there.
std::string OnDiskName(const std::string& name) {
  if (!IsBelowProgramFolder(name)) return name;
  const size_t cut = name.find_last_of("\\/");
  // Only the part after the last separator is put in lower case; the folders stay as given.
  const size_t from = cut == std::string::npos ? 0 : cut + 1;
  return name.substr(0, from) + LowerCase(name.substr(from));
}

// Named by the damaged file's last-write time, never over an earlier copy.
std::string DamagedCopyName(const std::string& path, const char* word) {
  double t = FileModifiedTime(path);
  // A file without a usable time, such as one that has gone, is named by the present time.
  if (t <= 0) t = LocalNow();
  std::string name = OnDiskName(DatedName(path, t, word, 1));
  for (int n = 2; FileExistsApp(name) && n < 1000; ++n) name = OnDiskName(DatedName(path, t, word, n));
  return name;
}

// The damaged bytes under the copy's name: a second link to the same file
// where the file system allows it (mode and owner kept), else a copy.
bool KeepDamagedCopy(const std::string& path, const std::string& copy) {
  // A link shares the file's data, so it holds the old bytes only because the save that follows
  // puts a new file in place of path. Writing into the old file would change the copy too.
  if (link(OsPath(AbsolutePath(path)).c_str(), OsPath(AbsolutePath(copy)).c_str()) == 0) return true;
  const std::string bytes = ReadWholeFile(path);
  // An empty read counts as a failure, so the caller stops before it saves over the file.
  return !bytes.empty() && WriteBufferToFile(bytes.data(), copy, long(bytes.size()), "wb");
}

void RunSection(int order, bool load, Db& db) {
  const ConfigSectionHooks& s = ConfigSection(order);
  if (load) {
    if (s.load) s.load(db);
  } else {
    if (s.save) s.save(db);
  }
}

}  // namespace

// Loads or saves the whole QEL file, section by section, through one Db. A load that finds damage
// still returns true, since the program goes on with what was read; false means that the file did
// not open, the save was refused or the writing failed.
bool LoadSaveConfig(Direction direction) {
  const bool load = direction == Direction::Load;
  const std::string path = QelFilePath;
  const std::string prefix = (load ? "Loading " : "Saveing ") + path;
  // Tested before the disk is touched. SaveConfigByUser gets past it by clearing the mark first,
  // once the user has agreed and any old file has been kept.
  if (!load && IsDamagedFile(path)) {
    LogSystem(prefix + " refused: the file " + (g_leftOutOnly ? "held more than QEL keeps" : "was damaged") +
              " when it was read; File > Save asks first");
    return false;
  }
  // What a save killed in flight left beside the file goes first.
  RemoveStaleSaveFiles(path);
  if (load) {
    // Marks and lists belong to one read. Left from an earlier file, they would be reported
    // against this one or block its saves.
    g_damagedFile.clear();
    g_leftOutOnly = false;
    g_leftOut.clear();
    g_notRead.clear();
  }
  Db db(path, direction);
  // Node sections may hold device passwords.
  if (!load) db.SetSecretFile();
  if (db.OpenFailed()) {
    if (load) {
      LogSystem(prefix + (FileExistsApp(path) && FileSizeOf(path) == 0 ? " File is empty" : " File not found"));
      // LoadCurrentConfig takes the empty path as the sign of a failed load and then runs no
      // start-up script.
      QelFilePath.clear();
    } else {
      LogSystem(prefix + " File creation error ");
      TellIfCannotSave(path, db.Error());
    }
    return false;
  }
  // Stores QelFilePath with the other settings, on loads as well as saves, but not when the file
  // failed to open.
  LoadSaveIni(Direction::Save);

  ConfigHost* host = GetConfigHost();
  if (!load && host && host->ResetScroll() && ConfigServices().redrawPage) ConfigServices().redrawPage();

  LogSystem(prefix + " Started");
  const int64_t started = MicroSeconds();
  const DbTextCheck& check = db.TextCheck();

  if (load) {
    // Nodes are read before gadgets, events and lines, and the save below writes them in that
    // order; CloseConfig clears the nodes after those three.
    LoadQelSection(db);
    RunSection(kConfigPages, true, db);
    LoadServerSection(db);
    LoadOldEmailSection(db);
    for (int order : {kConfigNodes, kConfigGadgets, kConfigEvents, kConfigLines, kConfigVarnames})
      RunSection(order, true, db);
  } else {
    SaveQelSection(db);
    RunSection(kConfigPages, false, db);
    SaveServerSection(db);
    for (int order : {kConfigNodes, kConfigGadgets, kConfigEvents, kConfigLines, kConfigVarnames})
      RunSection(order, false, db);
    // Must come before WriteOk is asked, so that an error in this last write counts as a failed
    // save.
    db.Flush(true);
  }

  if (!db.WriteOk()) {
    LogSystem(prefix + " Failed");
    if (!load) TellIfCannotSave(path, db.Error());
    return false;
  }
  if (!load) {
    // Forgets the failure boxes already shown for this file, so that a new failure is shown again.
    NoteSaved(path);
    MarkConfigSaved();
    // Runs only after a good save, and moves the "~" file out of the way under a dated name. Its
    // result is not used: the save stands even if the backup could not be renamed.
    if (Options.MultiLevelBackups.load()) KeepDatedBackup(path);
  }
  const long long ms = (MicroSeconds() - started) / 1000;
  // Room enough for any value: 14 characters before the number, at most 20 for it, 3 after and the
  // end make 38.
  char tail[48];
  std::snprintf(tail, sizeof tail, " Completed in %lld mS", ms);
  LogSystem(prefix + tail);
  // Damage is reported first because the two reports after it depend on that: ReportLeftOut looks
  // at the mark, and ReportNotRead shows no second box.
  if (check.Damaged()) ReportDamage(path, prefix, check);
  if (load && !g_leftOut.empty()) ReportLeftOut(path, prefix);
  if (load) {
    // Asked only after every loader has run; earlier, sections still waiting for their loader
    // would be listed as unread.
    const std::vector<std::string> unread = db.UnselectedSections();
    if (!g_notRead.empty() || !unread.empty()) ReportNotRead(path, prefix, unread, !check.Damaged());
  }
  g_leftOut.clear();
  g_notRead.clear();
  return true;
}

bool SaveConfigByUser() {
  const std::string path = QelFilePath;
  // A file without a mark is saved with no question.
  if (!IsDamagedFile(path)) return LoadSaveConfig(Direction::Save);
  const bool leftOut = g_leftOutOnly;
  // Worked out before the question, because the box tells the user the name of the copy.
  const std::string copy = DamagedCopyName(path, leftOut ? "Whole" : "Damaged");
  const char* what = leftOut ? "held more than QEL keeps" : "was damaged";
  const int answer =
      ShowMessageBox("QEL file " + path + " " + what +
                         " when it was read.\n"
                         "Save over it with what was read?\n" +
                         (leftOut ? "The whole file is kept as " : "The damaged file is kept as ") + copy + ".",
                     kMbStyleYesno);
  if (answer != kMbResultYes) {
    LogSystem("Saveing " + path + " cancelled: the file " + what + " when it was read");
    return false;
  }
  // If the file has gone since it was read there is nothing to keep, and the save goes ahead.
  if (FileExistsApp(path)) {
    if (!KeepDamagedCopy(path, copy)) {
      LogAndShowMessage("Saveing " + path + " cancelled: cannot keep the file as it was as " + copy, kMbStyleOk);
      // The mark is still set here, so later saves go on being refused.
      return false;
    }
    LogSystem(std::string(leftOut ? "QEL file as it was" : "Damaged QEL file") + " kept as " + copy);
  }
  // Without this LoadSaveConfig would refuse the save the user has just agreed to.
  g_damagedFile.clear();
  g_leftOutOnly = false;
  if (LoadSaveConfig(Direction::Save)) return true;
  // Both marks come back, so the next File > Save asks again instead of writing over the file
  // unasked.
  g_damagedFile = AbsolutePath(path);  // still the file as it was
  g_leftOutOnly = leftOut;
  return false;
}

// Names one thing a loader dropped as too much. Only names added during a load are told, as the
// list is emptied when a load starts and again when it has finished.
void ConfigLeftOut(const std::string& what) { g_leftOut.push_back(what); }

void ConfigNotRead(const std::string& what) { g_notRead.push_back(what); }

bool QelFileDamaged() { return IsDamagedFile(QelFilePath); }

void LoadCurrentConfig() {
  SetBusy(true);
  ConfigHost* host = GetConfigHost();
  if (host) host->HoldLayout(true);
  // The result shows in QelFilePath, which a failed open leaves empty.
  LoadSaveConfig(Direction::Load);
  if (host) host->HoldLayout(false);
  if (ConfigServices().redrawPage) ConfigServices().redrawPage();
  if (!QelFilePath.empty() && IsScriptFile(StartUpScript, true)) {
    LogSystem("Start Up Script " + StartUpScript + " starting");
    if (ConfigServices().runScript) ConfigServices().runScript(StartUpScript);
  }
  // Comes after the load and the script call, so that changes marked up to here do not count as
  // unsaved work.
  MarkConfigSaved();
  SetBusy(false);
}

void OpenConfig(const std::string& path) {
  SetBusy(true);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's text may be QelFilePath itself
  const std::string target = path;
  // Comes before the new path is set, because closing writes qel.ini and logs the old file's name.
  CloseConfig();
  if (QelFilePath != target) {
    SetQelFilePath(target);
    LoadSaveIni(Direction::Save);
  }
  // An empty path only closes: the defaults stay and nothing is loaded.
  if (!target.empty()) LoadCurrentConfig();
  SetBusy(false);
}

void ReopenConfig() {
  if (QelFilePath.empty()) return;
  const std::string path = QelFilePath;
  LogSystem("Re-Opening QEL File: " + path);
  // The QEL file is not saved on the way, so the state on disk replaces changes made since the
  // last save.
  OpenConfig(path);
}

void CloseConfig() {
  SetBusy(true);
  // Saved before ResetDefaults, so that qel.ini gets the values in use and not the defaults.
  LoadSaveIni(Direction::Save);
  const std::string path = QelFilePath;
  ConfigServiceHooks& services = ConfigServices();
  if (services.closeAllScriptors) services.closeAllScriptors();
  // Scripts are closed and running requests waited for before anything is cleared, so that a
  // request can finish while its node still exists.
  WaitHttpSlotsIdle();
  for (int order : {kConfigGadgets, kConfigEvents, kConfigLines, kConfigNodes}) {
    const ConfigSectionHooks& s = ConfigSection(order);
    if (s.clear) s.clear();
  }
  ResetDefaults();
  g_leftOutOnly = false;
  if (services.closeChartInfo) services.closeChartInfo();
  if (services.clearAnnotations) services.clearAnnotations();
  if (services.clearPicCache) services.clearPicCache();
  if (ConfigSection(kConfigVarnames).clear) ConfigSection(kConfigVarnames).clear();
  // The mark goes with the closed file; loading the same file again sets it anew if it is still
  // damaged.
  g_damagedFile.clear();
  LogSystem(path.empty() ? std::string("QEL reset") : "Closed QEL File: " + path);
  MarkConfigSaved();
  SetBusy(false);
}

std::string DatedBackupName(const std::string& path, double t) { return DatedName(path, t, "Backup", 1); }

bool KeepDatedBackup(const std::string& path) {
  const std::string backup = path + "~";
  if (!FileExistsApp(backup)) return false;
  const double t = FileModifiedTime(backup);
  // Without a time there is no name to give, so the "~" file stays where it is.
  if (t <= 0) return false;
  const std::string dated = DatedBackupName(path, t);
  // Two backups with the same minute share a name, and the later one replaces the earlier.
  if (FileExistsApp(dated)) DeleteFileForced(dated);
  return RenameFileApp(backup, dated);
}
