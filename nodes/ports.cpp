/*
 * Serves reads and writes of node ports from each node's cached pages, and keeps port names and
 * the global QEL variables. Received values come in through StorePort or StorePorts; a user's
 * write goes through WritePort, which checks the address, stores the value in the cache and then
 * hands it to the node's driver. Marked reads set a port's age back to the top. QEL variables
 * bypass nodes and drivers and live in an array of atomics, while their names share ListLock with
 * the node table. Functions here call one another while holding that lock, which works because it
 * is re-entrant.
 */
#include "nodes/ports.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/vel_node.h"
#include "base/files/db.h"
#include "base/system/locks.h"

namespace {

std::atomic<int32_t> g_variables[kQelVariables];
std::string g_variableNames[kQelVariables];  // guarded by ListLock

constexpr int kNameBlocks = kQelVariables / 100;  // 101 sections of 100 names

// "N0" .. "N99".
std::string NameKeyText(int k) {
  char key[8];
  std::snprintf(key, sizeof key, "N%d", k);
  return key;
}

bool IsDigital(uint8_t type) { return type == DIGITAL_OUT || type == DIGITAL_IN; }

// Type in the high half, index in the low: type 3, index 5 gives 0x00030005. The node is left out
// because each node has a map of its own.
uint32_t NameKey(const PortAddress& a) { return (static_cast<uint32_t>(a.type) << 16) | a.index; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct StatisticName {
  int index;
  const char* name;
};
constexpr StatisticName kStatisticNames[] = {
    {10000, "PageFaultCount"},      {10001, "WorkingSetSize"},      {10002, "PagefileUsage"},
    {10003, "PeakWorkingSetSize"},  {10004, "PeakPagefileUsage"},   {10010, "GDI Objects"},
    {10011, "User Objects"},        {10012, "Kernel Time uS*10/S"}, {10013, "User Time   uS*10/S"},
    {10014, "Total Time  uS*10/S"}, {10022, "Modbus TX Bytes/Min"}, {10023, "Modbus RX Bytes/Min"},
    {10024, "FH TX Bytes/Min"},     {10025, "FH RX Bytes/Min"},     {10026, "Server Connections"},
};

}  // namespace

// ---- port values ----

PortReading ReadPortValue(const PortAddress& address, bool mark) {
  PortReading r;
  if (address.type == QELVAR) {
    if (address.index < kQelVariables) {
      r.value = GetQelVariable(address.index);
      r.none = false;
    }
    return r;
  }
  if (address.type >= kPortTypes) return r;
  ListLockGuard lock;
  COMMS* n = GetNode(address.node);
  if (!n) return r;
  // A marked read creates a missing page, so that the port has an entry to carry its age; an
  // unmarked read of an uncached port just returns none.
  data_store* page = n->FindPage(address, mark);
  if (!page) return r;
  PortEntry& e = page->entries[address.index - page->base];
  // Sets age 7 and keeps the valid bit: flags 0x03 (valid, age 1) become 0x0F.
  if (mark) e.flags = static_cast<uint8_t>((e.flags & ~kPortAgeMask) | (kPortAgeWanted << 1));
  if (e.flags & kPortValid) {
    r.value = e.raw;
    r.none = false;
  }
  r.stale = n->aliveCountdown.load(std::memory_order_relaxed) == 0;
  return r;
}

int32_t ReadPort(const PortAddress& address, bool mark) {
  const PortReading r = ReadPortValue(address, mark);
  if (address.type == QELVAR) return r.none ? NO_VALUE : r.value;
  if (r.none) return NO_VALUE;
  // A stale 4095 comes back as 0x08000FFF; a 16-bit raw value cannot reach that bit by itself.
  return r.stale ? (r.value | STALE_FLAG) : r.value;
}

void StorePort(const PortAddress& address, int32_t value, bool create) {
  if (address.type == QELVAR) {
    SetQelVariable(address.index, value);
    return;
  }
  if (address.type >= kPortTypes) return;
  ListLockGuard lock;
  COMMS* n = GetNode(address.node);
  if (!n) return;
  data_store* page = n->FindPage(address, create);
  if (!page) return;
  PortEntry& e = page->entries[address.index - page->base];
  e.flags |= kPortValid;
  // Digital values collapse to 0 or 1; the others keep their low 16 bits, so -1 is stored as 65535
  // and 70000 as 4464. The age bits stay as they were, so a store does not count as interest in
  // the port.
  e.raw = IsDigital(address.type) ? (value != 0 ? 1 : 0) : static_cast<uint16_t>(value);
}

void StorePorts(uint16_t node, uint8_t type, uint16_t start, const int32_t* values, int count) {
  if (type == QELVAR || type >= kPortTypes) {
    for (int i = 0; i < count; ++i)
      StorePort(PortAddress{node, static_cast<uint16_t>(start + i), type}, values[i], false);
    return;
  }
  ListLockGuard lock;
  COMMS* n = GetNode(node);
  if (!n) return;
  const bool digital = IsDigital(type);
  data_store* page = nullptr;
  for (int i = 0; i < count; ++i) {
    const uint16_t index = static_cast<uint16_t>(start + i);
    if (!page || index - page->base >= kPagePorts) {
      page = n->FindPage(PortAddress{node, index, type}, false);
      if (!page) {
        // No page here: skip to the next one.
        const int next = index - index % kPagePorts + kPagePorts;
        // At index 130 without a page, next is 240: i grows by 109 and the loop's own step makes
        // it 110. This counts on page bases being multiples of 120.
        i += next - index - 1;
        continue;
      }
    }
    PortEntry& e = page->entries[index - page->base];
    e.flags |= kPortValid;
    e.raw = digital ? (values[i] != 0 ? 1 : 0) : static_cast<uint16_t>(values[i]);
  }
}

bool PortValid(const PortAddress& address) { return address.index < PortCount(address); }

void WritePort(const PortAddress& address, int32_t value) {
  if (!PortValid(address)) return;
  if (address.type == QELVAR) {
    StorePort(address, value, true);
    return;
  }
  // Held while the driver queues the write, so the node cannot go meanwhile.
  ListLockGuard lock;
  COMMS* n = GetNode(address.node);
  if (!n) return;
  // The store comes before the hand-over: the velNode call below passes only the address, not the
  // value.
  StorePort(address, value, true);
  if (address.type == NODE_VAR) return;
  // At most one driver gets the write, the first one present in this order; on a node without a
  // driver the value stays in the cache only.
  if (n->fhNode) n->fhNode->QueuePortCommand(kFhSetOutput, address.type, address.index, value);
  else if (n->velNode) n->velNode->WritePort(address);
  else if (n->comNode) n->comNode->QueueRequest(address.type, address.index, value, 1);
}

// ---- tables ----

int PortCount(const PortAddress& address) {
  if (address.type == QELVAR) return kQelVariables;
  if (address.type >= kPortTypes) return 0;
  // Rows follow the protocol codes 0 to 5, columns the port types 0 to 5; QELVAR has returned
  // above and has no column. A 0 means no such ports: the K8055 row has 0 under STATE, so
  // WritePort drops such a write.
  static constexpr int kCounts[6][6] = {
      {16, 16, 8, 16, 0, 16},                   // Fieldhub
      {2, 2, 0, 8, 5, 16},                      // K8055
      {32767, 32767, 32767, 32767, 32767, 16},  // ModBus-TCP
      {32767, 32767, 32767, 32767, 32767, 16},  // ModBus-RTU
      {32767, 32767, 32767, 32767, 32767, 16},  // ModBus-ASCII
      {100, 100, 100, 100, 100, 16},            // Crestron
  };
  ListLockGuard lock;
  const COMMS* n = GetNode(address.node);
  if (!n) return 0;
  // Read once: a node being destroyed marks its protocol before it takes the
  // lock to leave the table, so a second read may no longer be valid.
  const int protocol = n->Protocol.load();
  // Code 99 of a destroyed node has no row, so it must be turned away before the look-up.
  if (!ValidProtocol(protocol)) return 0;
  return kCounts[protocol][address.type];
}

int32_t PortRawMax(const PortAddress& address) {
  ListLockGuard lock;
  const COMMS* n = GetNode(address.node);
  if (!n) return 0xFFFF;
  switch (address.type) {
    case ANALOGUE_IN:
    case ANALOGUE_OUT:
      if (n->Protocol == kProtocolFieldhub) return 4095;
      if (n->Protocol == kProtocolCrestron) return 255;
      return 0xFFFF;
    case DIGITAL_OUT:
    case DIGITAL_IN: return 1;
    case QELVAR: return -1;
    default: return 0xFFFF;
  }
}

// Can differ from PortCount: a Modbus node gives 100 here and 32767 coils there. StorePortName
// does not enforce this number.
int NamedPortCount(const PortAddress& address) {
  if (address.type == QELVAR) return kQelVariables;
  ListLockGuard lock;
  const COMMS* n = GetNode(address.node);
  if (!n) return 0;
  if (address.type == NODE_VAR) return kNodeVariables;
  switch (n->Protocol) {
    case kProtocolFieldhub: return 16;
    case kProtocolModbusTcp:
    case kProtocolModbusRtu:
    case kProtocolModbusAscii:
    case kProtocolCrestron: return 100;
    case kProtocolK8055: return 8;
    default: return 0;
  }
}

// ---- names ----

std::string ReadPortName(const PortAddress& address) {
  if (address.type == QELVAR) return QelVariableName(address.index);
  if (address.type >= kPortTypes) return std::string();
  ListLockGuard lock;
  const COMMS* n = GetNode(address.node);
  if (!n) return std::string();
  auto it = n->portNames.find(NameKey(address));
  return it == n->portNames.end() ? std::string() : it->second;
}

void StorePortName(const PortAddress& address, const std::string& text, bool force) {
  if (address.type == QELVAR) {
    if (address.index >= kQelVariables) return;
    ListLockGuard lock;
    std::string& name = g_variableNames[address.index];
    if (force || name.empty()) name = text;
    return;
  }
  if (address.type >= kPortTypes) return;
  ListLockGuard lock;
  COMMS* n = GetNode(address.node);
  if (!n) return;
  if (!n->FindPage(address, false)) {
    // With no page, an empty text changes nothing even when forced; ForgetPortName removes a name
    // in that case.
    if (text.empty()) return;
    n->FindPage(address, true);
  }
  const uint32_t key = NameKey(address);
  auto it = n->portNames.find(key);
  const bool unnamed = it == n->portNames.end() || it->second.empty();
  if (!force && !unnamed) return;
  if (text.empty()) {
    if (it != n->portNames.end()) n->portNames.erase(it);
  } else {
    n->portNames[key] = text;
  }
}

void ForgetPortName(const PortAddress& address) {
  if (address.type == QELVAR || address.type >= kPortTypes) return;
  ListLockGuard lock;
  if (COMMS* n = GetNode(address.node)) n->portNames.erase(NameKey(address));
}

namespace {
std::atomic<uint64_t> g_namesCleared{0};
}  // namespace

void ClearVariableNames() {
  ListLockGuard lock;
  for (auto& name : g_variableNames) name.clear();
  // Counted after the clearing and under the lock, so whoever sees the new count and then takes
  // ListLock no longer finds the old names.
  g_namesCleared.fetch_add(1);
}

uint64_t VariableNamesCleared() { return g_namesCleared.load(); }

// ---- QEL variables ----

int32_t GetQelVariable(int index) {
  if (index < 0 || index >= kQelVariables) return NO_VALUE;
  return g_variables[index].load(std::memory_order_relaxed);
}

void SetQelVariable(int index, int32_t value) {
  if (index < 0 || index >= kQelVariables) return;
  g_variables[index].store(value, std::memory_order_relaxed);
}

// Clears one variable at a time without a lock, so another thread can see some at 0 and others
// still set.
void ClearQelVariables() {
  for (auto& v : g_variables) v.store(0, std::memory_order_relaxed);
}

std::string QelVariableName(int index) {
  if (index < 0 || index >= kQelVariables) return std::string();
  ListLockGuard lock;
  return g_variableNames[index];
}

void SetQelVariableName(int index, const std::string& name) {
  if (index < 0 || index >= kQelVariables) return;
  ListLockGuard lock;
  g_variableNames[index] = name;
}

void SaveVariableNames(Db& db) {
  for (int block = 0; block < kNameBlocks; ++block) {
    std::string names[100];
    bool any = false;
    {
      // The block is copied under the lock and written after its release, so other threads do not
      // wait for the Db.
      ListLockGuard lock;
      for (int k = 0; k < 100; ++k) {
        names[k] = g_variableNames[block * 100 + k];
        any = any || !names[k].empty();
      }
    }
    if (!any) continue;
    db.SelectSectionN("QELVarNames", block);
    // Variable 205 goes to block 2 as N5. Once one name of the hundred is set, the empty ones are
    // written too, so a removed name does not keep its old entry.
    for (int k = 0; k < 100; ++k) db.PutString(NameKeyText(k), names[k]);
  }
}

void LoadVariableNames(Db& db) {
  for (int block = 0; block < kNameBlocks; ++block) {
    if (!db.SelectSectionN("QELVarNames", block)) continue;
    for (int k = 0; k < 100; ++k) {
      const std::string name = db.GetString(NameKeyText(k));
      // Empty entries leave the present name alone, so names from before the load survive unless
      // they were cleared first.
      if (!name.empty()) SetQelVariableName(block * 100 + k, name);
    }
  }
  ApplyStatisticNames();
}

void ApplyStatisticNames() {
  ListLockGuard lock;
  // Variable 10000 alone decides for the whole set: while it is unnamed, names the other
  // statistics variables have are overwritten.
  if (!g_variableNames[10000].empty()) return;
  for (const auto& s : kStatisticNames) g_variableNames[s.index] = s.name;
}

// ---- searches ----

uint16_t FindNodeByName(const std::string& name) {
  ListLockGuard lock;
  const int highest = max_box;
  // The bound is inclusive because max_box is itself a slot number; the lowest slot wins when two
  // nodes share a name.
  for (int i = 0; i <= highest; ++i) {
    const COMMS* n = NodeTable[i];
    if (n && SameNoCase(n->name, name)) return static_cast<uint16_t>(i);
  }
  return kNodeNotFoundByName;
}

// The first part ends up in the top byte, so parts 1, 2, 3 and 4 give 0x01020304. The output is
// written only on success.
bool ParseDottedQuad(const std::string& text, uint32_t& address) {
  uint32_t result = 0;
  size_t p = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (p >= text.size() || text[p] != '.') return false;
      ++p;
    }
    const size_t start = p;
    uint32_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - start < 3)
      value = value * 10 + static_cast<uint32_t>(text[p++] - '0');
    if (p == start || value > 255) return false;
    // The digit loop stops after three, so a fourth digit is caught here; leading zeros pass, 010
    // counting as decimal 10.
    if (p < text.size() && text[p] >= '0' && text[p] <= '9') return false;
    result = (result << 8) | value;
  }
  if (p != text.size()) return false;
  address = result;
  return true;
}

uint16_t FindNodeByAddress(const std::string& address, uint16_t skip) {
  std::string text = address;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint32_t wanted = 0;
  const bool numeric = ParseDottedQuad(text, wanted);
  ListLockGuard lock;
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    const COMMS* n = NodeTable[i];
    if (!n || i == skip || !n->fhNode) continue;
    uint32_t own = 0;
    // Compared as numbers, so spellings that differ only in leading zeros match; host names are
    // left to the text comparison below.
    if (numeric && ParseDottedQuad(n->fhNode->Host(), own) && own == wanted) return static_cast<uint16_t>(i);
    if (SameNoCase(n->fhNode->IP, text)) return static_cast<uint16_t>(i);
  }
  return kNodeNotFoundByAddress;
}
