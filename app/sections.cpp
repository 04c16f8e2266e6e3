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
  RegisterConfigSection(CONFIG_PAGES, "Page", LoadPageSettings, SavePageSettings, nullptr, ResetAllPageData);
  RegisterConfigSection(CONFIG_NODES, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
  RegisterConfigSection(CONFIG_GADGETS, "Ins", LoadGadgets, SaveGadgets, DeleteAllGadgets);
  RegisterConfigSection(CONFIG_EVENTS, "event", LoadEvents, SaveEvents, DeleteAllEvents);
  RegisterConfigSection(CONFIG_LINES, "Lines", LoadLines, SaveLines, ClearLines);
  RegisterConfigSection(CONFIG_VARNAMES, "QELVarNames", LoadVariableNames, SaveVariableNames, ClearVariableNames);
}
