// The QEL file: load, save, open, reopen, close and backups.
#include "base/config.h"
#include "base/datetime.h"
#include "base/db.h"
#include "base/email.h"
#include "base/fileutil.h"
#include "base/httpslots.h"
#include "base/locks.h"
#include "base/logs.h"
#include "base/options.h"
#include "base/clock.h"
#include "base/appstate.h"

#include <cstdio>

const ConfigSectionHooks& ConfigSection(int order);

namespace {

// Without a window the screen of a typical installation.
constexpr int kNoScreenWidth = 1280;
constexpr int kNoScreenHeight = 1024;

int ScreenW() { return GetConfigHost() ? GetConfigHost()->ScreenWidth() : kNoScreenWidth; }
int ScreenH() { return GetConfigHost() ? GetConfigHost()->ScreenHeight() : kNoScreenHeight; }

void SaveQelSection(Db& db) {
  ConfigHost* host = GetConfigHost();
  // Without a host, the bounds written are the whole fallback screen, 1280 by 1024 at 0, 0.
  const WindowBounds b = host ? host->GetWindowBounds() : WindowBounds{0, 0, ScreenW(), ScreenH()};
  db.SelectSection("QEL");
  db.PutString("Revision", VersionText);
  // Written as false because LoadQelSection adds 24 to the height when it reads true; keeping true
  // would add them again at the next load.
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
  if (host) host->HoldLayout(true);
  db.SelectSection("QEL");
  // The result is dropped: the revision has no influence on how this section is read.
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
  // The upper limit matches the ten HTTP slots. A value out of range is not clamped to the nearer
  // end: both 0 and 25 become 10.
  if (conns < 1 || conns > 10) conns = 10;
  MaxConcConns = conns;
  PageCycleTime = db.GetInt("PageCycleTime", 5);
  // The current value serves as the default, so a file without this key leaves the alarm sound as
  // it was.
  AlarmSound = db.GetStringDefault("AlarmSound", AlarmSound);
  StartUpScript = db.GetString("StartUpScript");
  SpoofFhUrl = db.GetStringDefault("SpoofFH_URL", DefaultSpoofFhUrl);
  if (skim && host) {
    b.height += 24;
    host->SetWindowBounds(b);
  }
  // Both SetWindowBounds calls lie inside the hold, so the window is laid out once, with the final
  // bounds.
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
  // A file without this section leaves the port, the active flag and the quality alone and
  // restarts nothing.
  if (!db.SelectSection("Server")) return;
  ServerPort = db.GetInt("ServerPort", 4321);
  ServerActive = db.GetBool("ServerActive", false);
  ServerQuality = db.GetInt("ServerQuality", 50);
  // Comes after all three values are stored, so the restarted server finds the new ones.
  if (ConfigServices().restartWebServer) ConfigServices().restartWebServer();
}

// An older file may still carry the e-mail settings; they move to qel.ini.
void LoadOldEmailSection(Db& db) {
  // Settings that already name an SMTP server win, so opening an older file cannot overwrite them.
  if (!GetEmailSettings().SMTP.empty()) return;
  if (!db.SelectSection("Email")) return;
  LoadSaveEmailSettings(Direction::Load, db);
  LoadSaveIni(Direction::Save);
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

bool LoadSaveConfig(Direction direction) {
  const bool load = direction == Direction::Load;
  // A copy keeps the log text and the backup name on one file even if QelFilePath changes during
  // the call.
  const std::string path = QelFilePath;
  if (load) RemoveStaleSaveFiles(path);
  Db db(path, load);
  // Node sections may hold device passwords.
  if (!load) db.SetSecretFile();
  const std::string prefix = (load ? "Loading " : "Saveing ") + path;
  if (db.OpenFailed()) {
    if (load) {
      LogSystem(prefix + " File not found");
      QelFilePath.clear();
    } else {
      LogSystem(prefix + " File creation error ");
    }
    return false;
  }
  LoadSaveIni(Direction::Save);

  ConfigHost* host = GetConfigHost();
  // The redraw hook is tested last, so ResetScroll runs on each save that has a host, even when no
  // hook is installed.
  if (!load && host && host->ResetScroll() && ConfigServices().redrawPage) ConfigServices().redrawPage();

  LogSystem(prefix + " Started");
  const int64_t started = MicroSeconds();

  if (load) {
    LoadQelSection(db);
    RunSection(CONFIG_PAGES, true, db);
    LoadServerSection(db);
    LoadOldEmailSection(db);
    // Saving below walks the sections in this same order. The old e-mail section is the exception:
    // it is read here but not written back.
    for (int order : {CONFIG_NODES, CONFIG_GADGETS, CONFIG_EVENTS, CONFIG_LINES, CONFIG_VARNAMES})
      RunSection(order, true, db);
  } else {
    SaveQelSection(db);
    RunSection(CONFIG_PAGES, false, db);
    SaveServerSection(db);
    for (int order : {CONFIG_NODES, CONFIG_GADGETS, CONFIG_EVENTS, CONFIG_LINES, CONFIG_VARNAMES})
      RunSection(order, false, db);
    db.Flush(true);
  }

  // A failed write must return here, before the configuration is marked saved and before
  // KeepDatedBackup renames the "~" file.
  if (!db.WriteOk()) {
    LogSystem(prefix + " Failed");
    return false;
  }
  if (!load) {
    MarkConfigSaved();
    if (Options.MultiLevelBackups.load()) KeepDatedBackup(path);
  }
  const long long ms = (MicroSeconds() - started) / 1000;
  char tail[48];
  std::snprintf(tail, sizeof tail, " Completed in %lld mS", ms);
  LogSystem(prefix + tail);
  return true;
}

void LoadCurrentConfig() {
  SetBusy(true);
  ConfigHost* host = GetConfigHost();
  if (host) host->HoldLayout(true);
  LoadSaveConfig(Direction::Load);
  if (host) host->HoldLayout(false);
  if (ConfigServices().redrawPage) ConfigServices().redrawPage();
  // LoadSaveConfig clears QelFilePath when the file cannot be opened, so the start-up script does
  // not run after such a failure.
  if (!QelFilePath.empty() && IsScriptFile(StartUpScript, true)) {
    LogSystem("Start Up Script " + StartUpScript + " starting");
    if (ConfigServices().runScript) ConfigServices().runScript(StartUpScript);
  }
  // Marked after the sections and the script call, so changes made by them up to this point do not
  // count as unsaved.
  MarkConfigSaved();
  SetBusy(false);
}

void OpenConfig(const std::string& path) {
  SetBusy(true);
  const std::string target = path;  // the caller's text may be QelFilePath itself
  CloseConfig();
  // CloseConfig saved qel.ini before the target was set, so a changed path needs a second save. An
  // empty target stops after this, with nothing loaded.
  if (QelFilePath != target) {
    QelFilePath = target;
    LoadSaveIni(Direction::Save);
  }
  if (!target.empty()) LoadCurrentConfig();
  SetBusy(false);
}

void ReopenConfig() {
  if (QelFilePath.empty()) return;
  const std::string path = QelFilePath;
  LogSystem("Re-Opening QEL File: " + path);
  OpenConfig(path);
}

void CloseConfig() {
  SetBusy(true);
  LoadSaveIni(Direction::Save);
  const std::string path = QelFilePath;
  ConfigServiceHooks& services = ConfigServices();
  if (services.closeAllScriptors) services.closeAllScriptors();
  // The wait runs pending messages, so it comes after the scriptors are closed and before anything
  // is cleared. It ends after 0.9 s at the latest, and a slot may still be busy then.
  WaitHttpSlotsIdle();
  // Nodes load before these other sections and are cleared after them, so the other clear hooks
  // run while the nodes still exist.
  for (int order : {CONFIG_GADGETS, CONFIG_EVENTS, CONFIG_LINES, CONFIG_NODES}) {
    const ConfigSectionHooks& s = ConfigSection(order);
    if (s.clear) s.clear();
  }
  ResetDefaults();
  if (services.closeChartInfo) services.closeChartInfo();
  if (services.clearAnnotations) services.clearAnnotations();
  if (services.clearPicCache) services.clearPicCache();
  if (ConfigSection(CONFIG_VARNAMES).clear) ConfigSection(CONFIG_VARNAMES).clear();
  LogSystem(path.empty() ? std::string("QEL reset") : "Closed QEL File: " + path);
  MarkConfigSaved();
  SetBusy(false);
}

// Puts the time between stem and extension: month 3, day 7, 09:05 end the stem of "site.qel" with
// "_m03_d07_0905" after the year.
std::string DatedBackupName(const std::string& path, double t) {
  const std::string ext = FileExtension(path);
  const std::string stem = path.substr(0, path.size() - ext.size());
  // Cut from the path by length, so the extension keeps its exact spelling whatever form
  // FileExtension returns.
  const std::string extText = path.substr(path.size() - ext.size());
  const DateTimeParts p = DecodeDateTime(t);
  char text[64];
  std::snprintf(text, sizeof text, "_Backup_%4d_m%02d_d%02d_%02d%02d", p.year, p.month, p.day,
                p.hour, p.minute);
  return stem + text + extText;
}

bool KeepDatedBackup(const std::string& path) {
  const std::string backup = path + "~";
  if (!FileExistsApp(backup)) return false;
  // The name carries the time the "~" file was last modified, not the time of this call. Without a
  // usable time the file stays where it is.
  const double t = FileModifiedTime(backup);
  if (t <= 0) return false;
  const std::string dated = DatedBackupName(path, t);
  // Names are exact only to the minute, so two backups from the same minute share one; the earlier
  // file is deleted to make way for the rename.
  if (FileExistsApp(dated)) DeleteFileForced(dated);
  return RenameFileApp(backup, dated);
}
