/*
 * Hands the page, node, gadget and event tables to the configuration code, one call each, with the
 * functions that load, save and clear them.
 */
#include "shell/sections.h"
#include "events/eventfile.h"
#include "events/events.h"
#include "nodes/nodefile.h"
#include "nodes/nodetable.h"
#include "pages/gadgetfile.h"
#include "pages/gadgetlist.h"
#include "pages/pagetable.h"
#include "shell/config.h"

void RegisterConfigSections() {
  // Pages pass null where the other three sections pass a delete-all function.
  RegisterConfigSection(CONFIG_PAGES, "Page", LoadPageSettings, SavePageSettings, nullptr, ResetAllPageData);
  RegisterConfigSection(CONFIG_NODES, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
  RegisterConfigSection(CONFIG_GADGETS, "Ins", LoadGadgets, SaveGadgets, DeleteAllGadgets);
  RegisterConfigSection(CONFIG_EVENTS, "event", LoadEvents, SaveEvents, DeleteAllEvents);
}
