/*
 * Starts a configuration transfer on the logged-on Fieldhub nodes. Both functions hand their
 * action to one loop, which walks NodeTable up to and including max_box, passes over empty slots,
 * other node types and logged-off nodes, and counts the calls made, not the transfers completed.
 */
#include "nodes/fieldhub/fh_allconfigs.h"

#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"

namespace {

template <typename Action>
int ForEachLoggedOnFieldhub(Action action) {
  int n = 0;
  for (int i = 0; i <= max_box.load() && i < kMaxNodes; ++i) {
    COMMS* node = NodeTable[i];
    if (!node || !node->fhNode || !node->fhNode->IsLoggedOn()) continue;
    action(*node->fhNode);
    ++n;
  }
  return n;
}

}  // namespace

int GetAllFieldhubConfigs() {
  LogSystem("GetAllConfigsClick");
  return ForEachLoggedOnFieldhub([](FH_Node& fh) { fh.GetConfig(); });
}

int SetAllFieldhubConfigs() {
  if (ShowMessageBox("Send stored Config\nto ALL Fieldhubs,\nare you sure?", kMbStyleOkcancel) != kMbResultOk) return 0;
  LogSystem("SetAllConfigsClick");
  return ForEachLoggedOnFieldhub([](FH_Node& fh) { fh.SetConfig(); });
}
