/*
 * Turns port types and node slots into display text. Which driver object a node holds decides the
 * wording, and ListLock is held while the node is read.
 */
#include "nodes/porttypes.h"

#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "base/system/locks.h"

#include <cstdio>

namespace {

// Rows follow PortNameTable and columns PortType, so reordering either enum would shift the names.
constexpr const char* kNames[3][7] = {
    {"Analogue Input", "Analogue Output", "Node counter/State", "Digital Output", "Digital Input", "QEL Node Variable",
     "QEL Variable"},
    {"Input Register", "Holding Register", "Node counter/State", "Coil", "Status Input", "QEL Node Variable",
     "QEL Variable"},
    {"Fans", "Knobs", "Node counter/State", "Stats", "N/A", "QEL Node Variable", "QEL Variable"},
};

}  // namespace

const char* PortTypeNameIn(int table, int type) {
  if (type < 0 || type > 6) return "???";
  // An unknown table falls back to the default names, unlike an unknown type.
  if (table < 0 || table > 2) table = kPortNamesDefault;
  return kNames[table][type];
}

std::string PortTypeName(const PortAddress& address) {
  if (address.type > 6) return "???";
  ListLockGuard lock;
  COMMS* node = GetNode(address.node);
  if (node && node->fhNode) {
    // The other types of a Fieldhub node take the default names below, as do K8055 nodes and empty
    // slots.
    if (address.type == DIGITAL_IN) return "N/A";
  } else if (node && node->comNode) {
    return PortTypeNameIn(node->IsModbus() ? kPortNamesModbus : kPortNamesCrestron, address.type);
  }
  return PortTypeNameIn(kPortNamesDefault, address.type);
}

namespace {

// "%2d: " of the node's number as shown.
std::string NodePrefix(int shown) {
  char text[16];
  std::snprintf(text, sizeof text, "%2d: ", shown);
  return text;
}

}  // namespace

std::string NodeListText(int slot, int mode, bool& listed) {
  listed = false;
  const int shown = slot + 1;
  ListLockGuard lock;
  // A slot number outside the table is treated like an empty slot: the line reads "Unused" and
  // listed stays false.
  COMMS* node = slot >= 0 && slot < kMaxNodes ? NodeTable[slot] : nullptr;
  const std::string prefix = NodePrefix(shown);
  if (!node) return prefix + "Unused";
  const std::string name = node->name.empty() ? std::string() : "(" + node->name + ")";
  if (node->fhNode) {
    listed = true;
    return prefix + node->fhNode->IP + " " + name;
  }
  if (node->comNode || (node->velNode && (mode == 1 || mode == 99))) {
    listed = true;
    return prefix + name;
  }
  return prefix + "! Node Unavailable";
}
