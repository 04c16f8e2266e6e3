// The node table: up to 100 I/O nodes, each with its driver, its port cache
// pages, its request queue and the state behind its status LED, and the
// per-node step of the run-loop tick.
//
// The table, the drivers and the nodes' settings are changed on the main
// thread only. Changes of a slot, of a node's driver and of its pages are made
// under ListLock, so other threads that look a node up under ListLock (the
// port API does) never reach a node that is being destroyed.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "nodes/ports.h"
#include "base/system/locks.h"

class FH_Node;
class COM_Node;
class VEL_Node;

enum NodeProtocol : uint8_t {
  kProtocolFieldhub = 0,
  kProtocolK8055 = 1,
  kProtocolModbusTcp = 2,
  kProtocolModbusRtu = 3,
  kProtocolModbusAscii = 4,
  kProtocolCrestron = 5,
  kProtocolDestroyed = 99,
};
bool ValidProtocol(int code);

constexpr int kMaxNodes = 100;

// LED colours (Windows colour integers 0x00BBGGRR).
constexpr uint32_t kNodeLedTx = 0xFF0000;      // blue
constexpr uint32_t kNodeLedRx = 0x00FF00;      // green
constexpr uint32_t kNodeLedFault = 0x0000FF;   // red
constexpr uint32_t kNodeLedIdle = 0x808080;    // grey
constexpr uint32_t kNodeLedUnused = 0x000000;  // black
constexpr uint32_t kNodeLedNone = 0x123456;    // never painted

// One queued request of a node's txQueue; the queue owns it from push to pop.
struct NodeRequest : QueueItem {
  virtual ~NodeRequest() = default;
  // A port write; the node counts its queued writes, so that reads do not
  // wait behind an endless run of them.
  virtual bool IsWrite() const { return false; }
};

class COMMS {
 public:
  explicit COMMS(uint16_t number);
  ~COMMS();
  COMMS(const COMMS&) = delete;
  COMMS& operator=(const COMMS&) = delete;

  uint16_t index;
  // Unique to this node object: a window that shows a node's names tells a
  // node made again in the same slot from the one it showed.
  const uint64_t serial;
  std::string name;
  std::atomic<uint8_t> Protocol{kProtocolFieldhub};  // read by other threads
  double InFSDV = 5.0;
  double OutFSDV = 5.0;         // kept and saved; scaling uses InFSDV only
  data_store* pages = nullptr;  // guarded by ListLock
  int32_t poll = 30;
  int32_t ticksSincePoll = 0;
  int32_t slowTicks = 35950;
  std::atomic<int32_t> aliveCountdown{0};  // 0: not alive
  // Contact lost and logged so ("Retries Exceeded", a reply time-out): the
  // next good reply logs once that the node answers again. Main thread.
  bool contactLost = false;
  uint32_t ledColour = kNodeLedNone;
  int32_t ledHoldTicks = 0;
  LockedQueue txQueue;
  std::atomic<int32_t> retries{0};
  std::atomic<int32_t> queueLength{0};
  std::atomic<int32_t> queuedWrites{0};
  int32_t writesOnlyTicks = 0;  // ticks the queue has held writes and nothing else
  std::atomic<uint16_t> sequence{0};
  std::unique_ptr<FH_Node> fhNode;
  std::unique_ptr<COM_Node> comNode;
  std::unique_ptr<VEL_Node> velNode;

  bool IsModbus() const;
  bool IsAlive() const { return aliveCountdown.load() > 0; }

  // Renames under ListLock, since script threads search nodes by name.
  void SetName(const std::string& text);

  // Queue: the head is peeked under ListLock; only the main thread removes.
  NodeRequest* QueueHead();
  void PopQueue();
  void FlushQueue();
  void PushRequest(NodeRequest* item);  // under ListLock; queueLength + 1

  // Caller holds ListLock. The first request past the one in flight that
  // matches; none when none does.
  template <class T, class Match>
  T* FindQueued(Match match);
  // Caller holds ListLock. The head while it is in flight (sent, awaiting
  // its reply), else none.
  template <class T>
  T* InFlight() {
    return retries.load() > 0 ? static_cast<T*>(QueueHead()) : nullptr;
  }
  // The node step, each tick before the driver's: counts how long the queue
  // has held only writes.
  void CountWritesOnly();
  // Whether the driver queues its reads behind the requests waiting: these
  // have been writes alone for a poll period or more. Without this a write
  // repeated every tick (an alarm's output) would keep the queue from ever
  // running empty, and the reads that wait for that would never come.
  bool ReadTurnDue() const;
  // Whether the queue holds requests and all of them are writes.
  bool OnlyWritesQueued() const;

  // Port cache (caller holds ListLock).
  data_store* FindPage(const PortAddress& address, bool create);
  void AgePages();
  void FreePages();
  int PageCount() const;

  // Port names, kept apart from the pages (caller holds ListLock).
  std::unordered_map<uint32_t, std::string> portNames;
};

template <class T, class Match>
T* COMMS::FindQueued(Match match) {
  QueueItem* tail = txQueue.tail;
  if (!tail) return nullptr;
  QueueItem* item = tail->link;  // the head
  if (retries.load() > 0) {
    if (item == tail) return nullptr;
    item = item->link;
  }
  for (;;) {
    if (match(*static_cast<T*>(item))) return static_cast<T*>(item);
    if (item == tail) return nullptr;
    item = item->link;
  }
}

extern COMMS* NodeTable[kMaxNodes];
extern std::atomic<uint16_t> max_box;

void UpdateHighestNode();
COMMS* GetNode(uint16_t node);
// Makes node `node` (or gives `existing` a driver) of the protocol; the
// argument is the K8055 board address or the COM number (0 for TCP).
COMMS* CreateNode(uint16_t node, uint16_t portOrAddress, uint8_t protocol, COMMS* existing);
void DestroyNode(uint16_t node);
// Sum of queued requests over all nodes (node < 0) or of one node.
int TotalQueueLength(int node);
// Every slot emptied (a node still there is destroyed), QEL variables 0.
void ClearNodeTables();
void DeleteAllNodes();
// Drops every queued request and logs every Fieldhub node off (suspend).
void FlushAllQueues();
// The node step of the run-loop tick; a nested call (a modal box inside a
// tick lets the timer fire again) returns at once.
void PollNodes();
// The node part of the HTML summary sheet, appended to html.
void NodesHtmlTable(std::string& html);

// ---- status LED rules (main thread) ----
void SetNodeLed(uint16_t node, uint32_t colour);
void NodeLedTransmit(uint16_t node);
// Re-arms the reply watchdog first; after a logged loss of contact it logs
// "Node %d answers again" once.
void NodeLedReceive(uint16_t node);
// The node's requests went unanswered and that was logged.
void NodeContactLost(uint16_t node);
void NodeLedFault(uint16_t node);
void NodeLedIdle(uint16_t node);

// Bytes the drivers sent and received; the statistics read and reset them
// once a minute.
extern std::atomic<uint32_t> ModbusTxByteCount, ModbusRxByteCount, FhTxByteCount, FhRxByteCount;
