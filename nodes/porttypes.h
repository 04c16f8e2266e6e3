// The names of the seven port types as each kind of node calls them.
#pragma once
#include <string>

struct PortAddress;

enum PortNameTable { kPortNamesDefault = 0, kPortNamesModbus = 1, kPortNamesCrestron = 2 };

// The name of a port type 0..6 in one table; "???" for any other type.
const char* PortTypeNameIn(int table, int type);

// The name of the address's port type as its node calls it: Modbus and
// Crestron nodes have names of their own, a Fieldhub node has no type 4.
// Any thread (the node is looked up under ListLock).
std::string PortTypeName(const PortAddress& address);

// The node list's line for node slot 0..99 (shown 1-based): "Unused" for an
// empty slot, the address and "(name)" of a Fieldhub node, the "(name)" of
// the others; a node without a driver, and a K8055 node unless mode is 1 or
// 99, is "! Node Unavailable". listed tells whether the node is listed under
// its name. Main thread.
std::string NodeListText(int slot, int mode, bool& listed);
