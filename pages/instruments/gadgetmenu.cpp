/*
 * Builds the list of menu entries for an instrument and carries out the entry that was picked. The
 * list is computed from plain settings, while a pick runs against the live instrument after a
 * rights check made at that moment. Windows are reached through one shared set of hooks, so an
 * unset hook ends in a message box. Where work follows a hook that was given an instrument, the
 * pointer is looked up again with LiveGadget before it is used.
 */
#include "pages/instruments/gadgetmenu.h"

#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/users/users.h"
#include "base/text/datetime.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"

// The static is built on the first call and returned by reference, so a hook set once is seen by
// every later caller.
GadgetMenuWindows& GadgetWindows() {
  static GadgetMenuWindows windows;
  return windows;
}

// A click takes its mask from RightsOf, not from the rights stored here, so a change to one must
// be made in the other.
std::vector<GadgetMenuItem> GadgetMenuItems(int kind, bool hasLogFile, int alarmCountdown, bool hasScript) {
  std::vector<GadgetMenuItem> items;
  items.push_back({gmProperties, std::string("Properties of ") + KindName(kind), 1});
  if (hasScript) items.push_back({gmRestartScript, "Restart Script ", 7});
  if (Gadget::IsRefreshable(kind)) items.push_back({gmRefresh, "Refresh", 0});
  items.push_back({gmNudge, "Nudge ", 7});
  items.push_back({gmClone, "Clone ", 7});
  if (kind != gkSGraphic && kind != gkWGraphic && kind != gkWebCam) items.push_back({gmChangeFace, "Change Face", 7});
  if (alarmCountdown != 0) items.push_back({gmAcknowledgeAlarm, "Acknowledge Alarm", 1});
  items.push_back({gmDelete, "Delete ", 7});
  if (kind == gkGraph && hasLogFile) {
    items.push_back({gmLoggerTool, "Logger Tool", 1});
    items.push_back({gmTariffTool, "Tariff Tool", 0});
    items.push_back({gmAnnotateLog, "Annotate Log", 1});
  }
  items.push_back({gmCancel, "Cancel", 0});
  return items;
}

std::vector<GadgetMenuItem> GadgetMenuItems(const Gadget& g) {
  const bool script = !g.ParserFile.empty() && IsScriptFile(g.ParserFile, true);
  return GadgetMenuItems(g.kind, !g.LogFile.empty(), g.AlarmCountdown, script);
}

std::string WindowNotAvailableText(const std::string& window) {
  return "The " + window + " window is not available in this version";
}

namespace {

int RightsOf(int command) {
  switch (command) {
    case gmProperties:
    case gmAcknowledgeAlarm:
    case gmLoggerTool:
    case gmAnnotateLog: return 1;
    case gmRestartScript:
    case gmNudge:
    case gmClone:
    case gmChangeFace:
    case gmDelete: return 7;
    default: return 0;
  }
}

void Open(const std::function<void(Gadget&)>& hook, Gadget& g, const char* window) {
  if (hook) hook(g);
  else ShowMessageBox(WindowNotAvailableText(window), kMbStyleOk);
}

// SaveNonVolatiles runs first because StartScript destroys the present script object before it
// loads the new one.
void RestartScript(Gadget& g) {
  if (!g.script) return;
  g.script->SaveNonVolatiles();
  // A name no script has, so the start below loads the script afresh.
  g.script->ForgetFileName();
  g.StartScript();
}

void Clone(const Gadget& g) {
  Gadget* c = AddGadget(g.kind, g.page);
  if (!c) return;
  Gadget::CopyFrom(*c, g, g.page);
  c->view.left = g.view.left + 20;
  c->view.top = g.view.top + 20;
  Open(GadgetWindows().properties, *c, "properties");
  // The clone is applied however the properties window ended, but only if it still exists by then.
  if (Gadget* live = LiveGadget(c)) live->DoAction(gaApply);
}

void Annotate(Gadget& g) {
  // The system log is tested first, so with neither log set only the first message shows.
  if (SystemLogPath().empty()) {
    ShowMessageBox("No System log configured", kMbStyleOk);
  } else if (g.LogFile.empty()) {
    ShowMessageBox("No Instrument log configured", kMbStyleOk);
  } else if (GadgetWindows().annotate) {
    GadgetWindows().annotate(g, PeriodFileNameNow(g.LogFile, g.LogCycle));
  } else {
    ShowMessageBox(WindowNotAvailableText("Annotate Log"), kMbStyleOk);
  }
}

}  // namespace

void RunGadgetMenuCommand(Gadget* gadget, int command) {
  Gadget* g = LiveGadget(gadget);
  if (!g || command == gmCancel) return;
  // The right is asked after the live check and before any action, so a refusal changes nothing; a
  // mask of 0 skips the question.
  const int rights = RightsOf(command);
  if (rights && !RequirePrivilege(rights)) return;
  GadgetMenuWindows& w = GadgetWindows();
  switch (command) {
    case gmProperties:
      Open(w.properties, *g, "properties");
      if (w.causePickedAgain)
        if (Gadget* live = LiveGadget(g)) w.causePickedAgain(*live);
      break;
    case gmRestartScript: RestartScript(*g); break;
    // A picture counts 1 down to 0 on its next update and reloads there. A web page uses that
    // update to reach 0 and navigates on the one after.
    case gmRefresh: g->Countdown = 1; break;
    case gmNudge: Open(w.nudge, *g, "Nudge"); break;
    case gmClone: Clone(*g); break;
    case gmChangeFace: Open(w.changeFace, *g, "instrument palette"); break;
    case gmAcknowledgeAlarm: g->CancelAlarm(); break;
    case gmDelete:
      LogSystem("Instrument deleted " + g->caption);
      g->MarkDeleted();
      break;
    case gmLoggerTool: Open(w.logger, *g, "Logger Tool"); break;
    case gmTariffTool:
      // One tariff window per instrument.
      if (!g->tariffWindow) Open(w.tariff, *g, "Tariff Tool");
      break;
    case gmAnnotateLog: Annotate(*g); break;
    default: break;
  }
}
