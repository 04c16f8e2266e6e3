#include "nodes/vel_node.h"

namespace {
int g_drivers = 0;  // main thread
}

int Vel_DriverCount() { return g_drivers; }

VEL_Node::VEL_Node(COMMS& node, int32_t boardAddress) : owner(node), address(boardAddress) {
  ++g_drivers;
}

VEL_Node::~VEL_Node() { --g_drivers; }

void VEL_Node::WritePort(const PortAddress& port) {}

void VEL_Node::Poll() {
  if (!present) {
    NodeLedFault(owner.index);
    return;
  }
}
