// The instrument's pop-up menu: which items it shows for an instrument, the
// rights each asks when clicked, and what each does. The windows some items
// open belong to other forms, which fill in the hooks.
#pragma once
#include <functional>
#include <string>
#include <vector>

class Gadget;

enum GadgetMenuCommand : int {
  gmProperties = 1,
  gmRestartScript = 2,
  gmRefresh = 3,
  gmNudge = 4,
  gmClone = 5,
  gmChangeFace = 6,
  gmAcknowledgeAlarm = 7,
  gmDelete = 8,
  gmLoggerTool = 9,
  gmTariffTool = 10,
  gmAnnotateLog = 11,
  gmCancel = 12,
};

struct GadgetMenuItem {
  int command = gmCancel;
  std::string caption;
  int rights = 0;  // RequirePrivilege mask asked at click time; 0: none
  bool operator==(const GadgetMenuItem&) const = default;
};

// The items in menu order for an instrument of the kind; hasLogFile: its
// LogFile is set; alarmCountdown: its alarm repeat countdown; hasScript: its
// ParserFile names an existing script file.
std::vector<GadgetMenuItem> GadgetMenuItems(int kind, bool hasLogFile, int alarmCountdown, bool hasScript);
std::vector<GadgetMenuItem> GadgetMenuItems(const Gadget& gadget);

// The windows the menu opens. An empty hook: the item says the window is not
// available.
struct GadgetMenuWindows {
  std::function<void(Gadget&)> properties;
  std::function<void(Gadget&)> nudge;
  std::function<void(Gadget&)> changeFace;
  std::function<void(Gadget&)> logger;
  std::function<void(Gadget&)> tariff;
  std::function<void(Gadget&, const std::string& logFile)> annotate;
  // The cause editor has this instrument picked: copy its settings again.
  std::function<void(Gadget&)> causePickedAgain;
};
GadgetMenuWindows& GadgetWindows();

// The item clicked on the instrument (validated first; a gone instrument
// does nothing). The item's right is asked now, its refusal shown.
void RunGadgetMenuCommand(Gadget* gadget, int command);
// The text shown for a window that this build does not have.
std::string WindowNotAvailableText(const std::string& window);
