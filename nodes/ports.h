// Port addresses, the per-node port cache and its read/write API, and the
// 10100 global QEL variables with their names.
//
// Threads: the main thread (drivers, instruments, events), script threads and
// web connection threads all use this API. Every access to a node's pages,
// its port names and the node table itself happens under ListLock (the
// program-wide re-entrant lock), so no reader ever walks a page that ageing
// frees. QEL variable values are atomics and need no lock.
#pragma once
#include <cstdint>
#include <string>

class Db;

enum PortType : uint8_t {
  ANALOGUE_IN = 0,
  ANALOGUE_OUT = 1,
  STATE = 2,  // node counter / state
  DIGITAL_OUT = 3,
  DIGITAL_IN = 4,
  NODE_VAR = 5,  // QEL node variable: kept locally, never sent
  QELVAR = 6,    // QEL variable: global, node number ignored
};
constexpr int kPortTypes = 7;

struct PortAddress {
  uint16_t node = 0;   // 0..99
  uint16_t index = 0;  // 0-based
  uint8_t type = 0;    // PortType
};

constexpr int32_t NO_VALUE = 0x0FFFFFFF;    // no such node, value never received
constexpr int32_t STALE_FLAG = 0x08000000;  // value of a node that is not alive; NO_VALUE holds it too

constexpr int kQelVariables = 10100;
constexpr int kNodeVariables = 16;
constexpr int kPagePorts = 120;

// Returned by the searches when nothing matches.
constexpr uint16_t kNodeNotFoundByName = 0xFFF3;
constexpr uint16_t kNodeNotFoundByAddress = 0xFFF2;

// One cache entry: bit 0 value valid, bits 1..3 age 0..7.
struct PortEntry {
  uint8_t flags = 0;
  uint16_t raw = 0;
};
constexpr uint8_t kPortValid = 0x01;
constexpr uint8_t kPortAgeMask = 0x0E;
constexpr int kPortAgeWanted = 7;

// One cache page: 120 ports of one type from base on. A node's pages form a
// list sorted by (type, base); names are kept apart, so they outlive pages.
struct data_store {
  data_store* next = nullptr;
  uint8_t type = 0;
  uint16_t base = 0;
  PortEntry entries[kPagePorts];
};

inline int PortAge(const PortEntry& e) { return (e.flags & kPortAgeMask) >> 1; }

// ---- port values ----
// A port's value with what is known of it kept beside it, never in its bits:
// a QEL variable may hold any 32-bit value, so no bit of it can be a flag.
struct PortReading {
  int32_t value = 0;   // the raw value; 0 when there is none
  bool none = true;    // no such port, never received, or freed unwanted
  bool stale = false;  // held from before its node stopped answering
  bool Live() const { return !none && !stale; }
};
// Reads a port, marking it wanted when asked, its state beside its value.
PortReading ReadPortValue(const PortAddress& address, bool mark);
// The same in one integer: NO_VALUE, or the value with STALE_FLAG ORed in.
// Sound for the 16-bit ports of nodes only; a QEL variable comes back as it
// is (NO_VALUE outside 0..10099), so its readers use ReadPortValue.
int32_t ReadPort(const PortAddress& address, bool mark);
void StorePort(const PortAddress& address, int32_t value, bool create);
// Consecutive ports a driver received, under one lock and one page look-up
// per page; as StorePort without create, ports without a page are not kept.
void StorePorts(uint16_t node, uint8_t type, uint16_t start, const int32_t* values, int count);
// The user-side write: stored first, then handed to the node's driver.
void WritePort(const PortAddress& address, int32_t value);
bool PortValid(const PortAddress& address);

// ---- tables by node protocol ----
int PortCount(const PortAddress& address);
int32_t PortRawMax(const PortAddress& address);
int NamedPortCount(const PortAddress& address);

// ---- names ----
std::string ReadPortName(const PortAddress& address);
void StorePortName(const PortAddress& address, const std::string& text, bool force);
// Removes a node port's name, its cache page there or not.
void ForgetPortName(const PortAddress& address);
void ClearVariableNames();
// Counts the ClearVariableNames calls: a window that shows the names tells
// names of a closed configuration from the current ones.
uint64_t VariableNamesCleared();

// ---- QEL variables ----
// NO_VALUE for an index outside 0..10099.
int32_t GetQelVariable(int index);
// Indexes outside 0..10099 are ignored.
void SetQelVariable(int index, int32_t value);
void ClearQelVariables();
std::string QelVariableName(int index);
void SetQelVariableName(int index, const std::string& name);

// The [QELVarNames0] .. [QELVarNames100] sections. Loading ends with the
// default names of the statistics block (ApplyStatisticNames).
void SaveVariableNames(Db& db);
void LoadVariableNames(Db& db);
// When variable 10000 has no name, the statistics variables get theirs.
void ApplyStatisticNames();

// ---- node searches (any thread) ----
uint16_t FindNodeByName(const std::string& name);
uint16_t FindNodeByAddress(const std::string& address, uint16_t skip);
// Strict dotted quad: four decimal parts 0..255 and nothing else.
bool ParseDottedQuad(const std::string& text, uint32_t& address);
