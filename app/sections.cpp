/*
 * Ties six section names of the configuration to the load, save and clearing functions of their
 * subsystems, so that the configuration code reaches them through its registry.
 */
#include "app/sections.h"
#include "events/eventfile.h"
#include "events/events.h"
#include "nodes/nodefile.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/lines.h"
#include "pages/pagetable.h"
#include "base/config/config.h"

void RegisterConfigSections() {
  // Pages pass null as fifth argument and ResetAllPageData as sixth; "Boxes" fills both places,
  // and the other sections leave the sixth at its default.
  RegisterConfigSection(kConfigPages, "Page", LoadPageSettings, SavePageSettings, nullptr, ResetAllPageData);
  RegisterConfigSection(kConfigNodes, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
  RegisterConfigSection(kConfigGadgets, "Ins", LoadGadgets, SaveGadgets, DeleteAllGadgets);
  RegisterConfigSection(kConfigEvents, "event", LoadEvents, SaveEvents, DeleteAllEvents);
  RegisterConfigSection(kConfigLines, "Lines", LoadLines, SaveLines, ClearLines);
  RegisterConfigSection(kConfigVarnames, "QELVarNames", LoadVariableNames, SaveVariableNames, ClearVariableNames);
}
