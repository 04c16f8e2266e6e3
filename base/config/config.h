// The settings file (qel.ini) and the QEL file: open, save, close, defaults
// and backups.
//
// A QEL file's sections are written and read in a fixed order; each owner
// (pages, nodes, instruments, events, lines, QEL variable names) plugs its
// load, save and clear routines into the section table, so this unit never
// needs to know them. The window side (geometry, layout, Save button) is
// reached through a ConfigHost that the forms layer installs.
// Main thread only, except where a value is atomic.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "base/files/direction.h"

class Db;

// ---- configuration-level settings ----
extern std::string QelFilePath;    // the open QEL file ('\' form); empty = none
extern std::string AlarmSound;     // [QEL] AlarmSound
extern std::string StartUpScript;  // [QEL] StartUpScript, run after every load
extern std::string SpoofFhUrl;     // [QEL] SpoofFH_URL: the Fieldhub simulator
extern const char* const DefaultSpoofFhUrl;
extern std::atomic<int> ServerPort;     // [Server] ServerPort (80 after a reset)
extern std::atomic<bool> ServerActive;  // [Server] ServerActive
extern std::atomic<int> ServerQuality;  // [Server] ServerQuality: JPEG quality of screen captures
extern bool PageCycling;                // page display: cycling on
extern int PageCycleTime;               // [QEL] PageCycleTime, seconds
extern std::atomic<int> MaxConcConns;   // [QEL] MaxConcConns: HTTP slots handed out
extern int max_width, max_height;       // [QEL] full-screen size
extern int CurrentPage;                 // page on show (qel.ini Tab)
extern int WindowColour;                // main window colour (Windows colour integer)

// ---- program settings of qel.ini [Init] ----
extern std::string DefaultBackgroundImage;
extern std::atomic<bool> SysLogPage;  // page changes go to the system log

// ---- qel.ini ----
// Reads or writes qel.ini; the result is the write's outcome (true for a read).
bool LoadSaveIni(Direction direction);
// qel.ini exists but could not be read at start-up: this run uses the
// built-in defaults, never writes the file, and keeps the web server closed.
bool SettingsUnreadable();
// Neither qel.ini nor qel.ini~ could be trusted at start-up and either may
// have held users (or qel.ini could not be read at all). Such a run never
// writes the file, logs on no one above "Default Viewer" and lets no one use
// the web server without a login. A qel.ini that did not read whole beside a
// qel.ini~ that did is not such a run: the latter is used.
bool SettingsNotReadWhole();
// Where start-up kept a qel.ini that did not read whole; empty when it made
// no copy.
std::string SettingsKeptCopy();
// After a failed save of the path (error: the errno the save gave, 0 when
// not known): a log line and a box that says why. A folder that takes no
// files is one box for the folder, a full disk or another failure one for
// the file; each is not shown again until a save of the file works (the
// line is still written), so retries do not pile boxes up.
void TellIfCannotSave(const std::string& path, int error = 0);
// After a save of the path that worked: its failures may be told again.
void NoteSaved(const std::string& path);

// The Options menu commands. Each needs its rights mask (Transparent Forms
// 7, the rest 15); a refused command changes nothing and gives false, so the
// menu puts the tick back. Most write qel.ini at once; Touch Screen Mode waits
// for the next write (the window lays itself out again); Start With Windows
// writes the autostart entry instead.
enum OptionCommand {
  kOptCheckUpdates,
  kOptShowExitForm,
  kOptAllowSpoofData,
  kOptTransparent,
  kOptLogTcp,
  kOptPrePopulate,
  kOptBaselineOnCommsFail,
  kOptMultiLevelBackups,
  kOptChangePageOnAlarm,
  kOptStartInFullScreen,
  kOptStartWithWindows,
  kOptDebugLog,
  kOptUseVirtualFieldhubs,
  kOptTouchScreen,
  kOptCommands
};
int OptionRightsMask(OptionCommand which);
bool OptionCommandClick(OptionCommand which, bool on);
bool OptionTick(OptionCommand which);

// ---- QEL file ----
// Loads or saves the file at QelFilePath. True when a save reached the disk
// whole (always for a load).
bool LoadSaveConfig(Direction direction);
// The user's own save (File > Save, Save As). Over a file that was damaged
// when it was read it asks first and keeps the damaged file beside it under
// a dated "_Damaged_" name; any answer but Yes saves nothing. True when
// saved. LoadSaveConfig itself never saves over such a file.
bool SaveConfigByUser();
// QelFilePath was damaged when it was read (cut short, or unreadable lines),
// or held more than is kept, and has not been saved over since.
bool QelFileDamaged();
// A section loader that leaves out part of what the file holds (more than
// the program keeps) says what: "25000 instruments after the first 5000".
// The load tells the user, and no save replaces the file unasked.
void ConfigLeftOut(const std::string& what);
// A section loader that could not read a record says which and why:
// "[Ins5] (unknown type XTransLabel)". Sections no loader selected are found
// by the load itself. The load tells the user, and no save replaces the file
// unasked.
void ConfigNotRead(const std::string& what);
// Opens QelFilePath and runs its start-up script.
void LoadCurrentConfig();
// Closes the open file and opens the path (an empty path only closes).
void OpenConfig(const std::string& path);
void ReopenConfig();
// Saves qel.ini, stops scripts, empties the configuration, resets defaults.
void CloseConfig();
void ResetDefaults();
// Enables the Save button once AppStarted is set.
void MarkConfigModified();
void MarkConfigSaved();
bool ConfigModified();

// "%s_Backup_%4d_m%02d_d%02d_%02d%02d%s" from the path without its extension,
// the local date and time t (TDateTime) and the extension.
std::string DatedBackupName(const std::string& path, double t);
// Moves path + "~" to the dated name of its last-write time. True when moved.
bool KeepDatedBackup(const std::string& path);

// ---- the section table ----
enum ConfigSectionOrder {
  kConfigQel = 1,       // this unit
  kConfigPages = 2,     // [Page1] .. [Page100]
  kConfigServer = 3,    // this unit
  kConfigEmail = 4,     // read only, from older files (this unit)
  kConfigNodes = 5,     // [Boxes] and the node sections
  kConfigGadgets = 6,   // [Ins0], [Ins1], ...
  kConfigEvents = 7,    // [event0], [event1], ...
  kConfigLines = 8,     // [Lines]
  kConfigVarnames = 9,  // [QELVarNames0] .. [QELVarNames100]
  kConfigSections = 10,
};

struct ConfigSectionHooks {
  std::string name;
  std::function<void(Db&)> load;
  std::function<void(Db&)> save;
  // CloseConfig: instruments, events, lines and nodes are deleted in that
  // order, the variable names after the reset.
  std::function<void()> clear;
  // ResetDefaults: the page records and the node tables.
  std::function<void()> reset;
};

// Owners register once at start-up; a later call for the same order replaces
// the earlier one. Orders 1, 3 and 4 are this unit's own and cannot be taken.
// The names slot (9) starts with the QEL variable names (nodes/ports.h);
// unregistering it gives it back to them.
bool RegisterConfigSection(int order, const std::string& name, std::function<void(Db&)> load,
                           std::function<void(Db&)> save, std::function<void()> clear,
                           std::function<void()> reset = nullptr);
void UnregisterConfigSection(int order);

// Other subsystems' steps of load and close; each may stay empty.
struct ConfigServiceHooks {
  std::function<void()> closeAllScriptors;            // stop and close every script window
  std::function<void(const std::string&)> runScript;  // start a control script ("" = empty window)
  std::function<void()> restartWebServer;             // with ServerPort, ServerActive, ServerQuality
  std::function<void()> closeChartInfo;
  std::function<void()> clearAnnotations;
  std::function<void()> clearPicCache;
  std::function<void()> redrawPage;
};
ConfigServiceHooks& ConfigServices();

// ---- the window side ----
struct WindowBounds {
  int top = 0, left = 0, width = 0, height = 0;
};

class ConfigHost {
 public:
  virtual ~ConfigHost() = default;
  virtual WindowBounds GetWindowBounds() = 0;
  // Sets the bounds with layout held off (window resizes are not changes).
  virtual void SetWindowBounds(const WindowBounds& bounds) = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  // LayoutBusy up (true) or down (false).
  virtual void HoldLayout(bool hold) = 0;
  virtual void LayoutWindow() = 0;
  // Scrolls the page area back to the top left; true when it was scrolled.
  virtual bool ResetScroll() = 0;
  virtual void ClearPageSelector() = 0;
  virtual void ApplyWindowColour(int colour) = 0;
  virtual void SetSaveButton(bool enabled) = 0;
};
// The forms layer installs its host; none gives the defaults of a screen of
// 1280 x 1024 and no window.
void SetConfigHost(ConfigHost* host);
ConfigHost* GetConfigHost();
