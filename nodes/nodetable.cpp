/*
 * Keeps the table of nodes, with their lifetimes, request queues and port pages, and runs the tick
 * that serves them. A COMMS enters itself in NodeTable when built and leaves it when destroyed;
 * CreateNode gives it its one driver. PollNodes walks the table, counts down the time left for a
 * reply, tends the LEDs and hands over to the driver, while NodeLedReceive restarts the countdown.
 * Queues, pages and driver pointers are changed under ListLockGuard because script threads work
 * alongside, and drivers are torn down outside it.
 */
#include "nodes/nodetable.h"
#include "base/text/htmltext.h"

#include <climits>
#include <cstdio>
#include <exception>

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/vel_node.h"
#include "base/system/ledbar.h"
#include "base/system/logs.h"

COMMS* NodeTable[kMaxNodes] = {};
// Highest number in use, for loops that run up to and including it. It is 0 both for an empty
// table and for node 0 alone, so such loops must still test the slot.
std::atomic<uint16_t> max_box{0};

namespace {

bool g_polling = false;  // PollNodes is running (main thread)

std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Relies on the codes running without a gap from Fieldhub to Crestron.
bool ValidProtocol(int code) { return code >= kProtocolFieldhub && code <= kProtocolCrestron; }

// ---- COMMS ----

namespace {
// Counts up with each COMMS built, so a node remade under an old number can be told from the one
// before it.
std::atomic<uint64_t> g_nodeSerial{1};
}  // namespace

// The node is visible in the table before it has a driver, so code that finds it there must test
// the driver pointers.
COMMS::COMMS(uint16_t number) : index(number), serial(g_nodeSerial.fetch_add(1)) {
  if (index < kMaxNodes) {
    ListLockGuard lock;
    NodeTable[index] = this;
  }
  UpdateHighestNode();
}

// The order matters. The LED is set while the slot is still filled, because SetNodeLed finds the
// node through the table. Slot and drivers are then taken away under the lock, and the drivers are
// destroyed after it is released.
COMMS::~COMMS() {
  Protocol = kProtocolDestroyed;
  SetNodeLed(index, kNodeLedUnused);
  FlushQueue();
  std::unique_ptr<FH_Node> fh;
  std::unique_ptr<COM_Node> com;
  std::unique_ptr<VEL_Node> vel;
  {
    ListLockGuard lock;
    // Cleared only while it still points here, so another node entered in the slot is left alone.
    if (index < kMaxNodes && NodeTable[index] == this) NodeTable[index] = nullptr;
    fh = std::move(fhNode);
    com = std::move(comNode);
    vel = std::move(velNode);
  }
  UpdateHighestNode();
  // Unreachable from now on: a request pushed before the slot emptied goes
  // with the last flush.
  fh.reset();
  com.reset();
  vel.reset();
  FlushQueue();
  ListLockGuard lock;
  FreePages();
  portNames.clear();
}

bool COMMS::IsModbus() const {
  const uint8_t p = Protocol;
  return p == kProtocolModbusTcp || p == kProtocolModbusRtu || p == kProtocolModbusAscii;
}

void COMMS::SetName(const std::string& text) {
  ListLockGuard lock;
  name = text;
}

NodeRequest* COMMS::QueueHead() { return QueuePeekAs<NodeRequest>(txQueue); }

// Unlinking and counting happen under one lock, so the counters match the queue for other threads.
// IsWrite is asked before the item is deleted. On an empty queue just the retries are reset.
void COMMS::PopQueue() {
  NodeRequest* item;
  {
    ListLockGuard lock;
    item = QueuePopAs<NodeRequest>(txQueue);
    if (item) {
      queueLength.fetch_sub(1);
      if (item->IsWrite()) queuedWrites.fetch_sub(1);
    }
  }
  delete item;
  retries = 0;
}

// PopQueue takes the lock again while it is held here, so the lock must allow the same thread to
// enter twice.
void COMMS::FlushQueue() {
  // Held throughout, so that a script thread's push cannot slip in between
  // the last pop and the count being cleared.
  ListLockGuard lock;
  while (QueueHead()) PopQueue();
  retries = 0;
  queueLength = 0;
  queuedWrites = 0;
}

// The queue takes ownership of the item; PopQueue deletes it.
void COMMS::PushRequest(NodeRequest* item) {
  ListLockGuard lock;
  QueuePush(txQueue, item);
  queueLength.fetch_add(1);
  if (item->IsWrite()) queuedWrites.fetch_add(1);
}

// Counts ticks in a row on which all queued requests were writes. An empty queue or a single
// queued read starts the count again at 0.
void COMMS::CountWritesOnly() {
  if (queueLength.load() == 0) {
    writesOnlyTicks = 0;
    return;
  }
  ListLockGuard lock;  // a script thread may be pushing
  writesOnlyTicks = queuedWrites.load() == queueLength.load() ? writesOnlyTicks + 1 : 0;
}

// True once writes alone have filled the queue for a whole poll interval, 10 ticks for a poll of
// 10. The queue is checked afresh because the count is updated once a tick, and the test for more
// than 0 keeps a poll of 0 from making a turn due at once.
bool COMMS::ReadTurnDue() const { return OnlyWritesQueued() && writesOnlyTicks > 0 && writesOnlyTicks >= poll; }

bool COMMS::OnlyWritesQueued() const {
  const int32_t queued = queueLength.load();
  return queued > 0 && queuedWrites.load() == queued;
}

// Pages are sorted by type, then by base, the index rounded down to a multiple of kPagePorts; with
// 16 ports a page, index 37 has base 32. The search stops at the first page past the place, which
// leaves link where a new page goes in. No lock is taken here, so the caller must hold it while
// using the page: AgePages deletes pages under it.
data_store* COMMS::FindPage(const PortAddress& address, bool create) {
  const uint16_t base = static_cast<uint16_t>(address.index - address.index % kPagePorts);
  data_store** link = &pages;
  while (data_store* page = *link) {
    if (page->type == address.type && page->base == base) return page;
    if (page->type > address.type || (page->type == address.type && page->base > address.index)) break;
    link = &page->next;
  }
  if (!create) return nullptr;
  data_store* page = new data_store;
  page->type = address.type;
  page->base = base;
  page->next = *link;
  // Marks the requested port as wanted, or the next AgePages would find no age on the new page and
  // delete it. The age sits above the lowest flag bit, hence the shift.
  page->entries[address.index - base].flags = kPortAgeWanted << 1;
  *link = page;
  return page;
}

// Lowers the age of the wanted ports and drops a page with none left. A port going from 1 to 0
// still counts in that pass, so its page goes one pass later at the earliest.
void COMMS::AgePages() {
  ListLockGuard lock;
  data_store** link = &pages;
  while (data_store* page = *link) {
    int wanted = 0;
    for (PortEntry& e : page->entries) {
      const int age = PortAge(e);
      if (age > 0) {
        e.flags = static_cast<uint8_t>((e.flags & ~kPortAgeMask) | ((age - 1) << 1));
        ++wanted;
      }
    }
    if (wanted == 0) {
      // One page per pass; the pages behind it wait for the next one.
      *link = page->next;
      delete page;
      return;
    }
    link = &page->next;
  }
}

void COMMS::FreePages() {
  ListLockGuard lock;
  while (data_store* page = pages) {
    pages = page->next;
    delete page;
  }
}

int COMMS::PageCount() const {
  ListLockGuard lock;
  int n = 0;
  for (const data_store* page = pages; page; page = page->next) ++n;
  return n;
}

// ---- the table ----

void UpdateHighestNode() {
  // Rescans from the top, so it must run after the slot has been filled or emptied.
  ListLockGuard lock;
  uint16_t highest = 0;
  for (int i = kMaxNodes - 1; i > 0; --i) {
    if (NodeTable[i]) {
      highest = static_cast<uint16_t>(i);
      break;
    }
  }
  max_box = highest;
}

// Null for a number beyond the table and for an empty slot. A differing index is set to the slot's
// number, which the LED functions and the destructor rely on.
COMMS* GetNode(uint16_t node) {
  if (node >= kMaxNodes) return nullptr;
  COMMS* n = NodeTable[node];
  if (n && n->index != node) n->index = node;
  return n;
}

// Makes a new node, or changes the driver of an existing one, which keeps its queue and pages.
// Null has two meanings for an existing node: after an invalid protocol it is still there, but
// after a driver that failed to build it has been deleted, so the caller must not use its old
// pointer.
COMMS* CreateNode(uint16_t node, uint16_t portOrAddress, uint8_t protocol, COMMS* existing) {
  if (node >= kMaxNodes) return existing;
  if (!ValidProtocol(protocol)) {
    if (!existing) DestroyNode(node);
    return nullptr;
  }
  COMMS* n = existing;
  if (!n) {
    DestroyNode(node);
    n = new COMMS(node);
  }
  // A node owns exactly one driver: the old one goes first, outside the lock,
  // since it may release a serial port or close the board library.
  std::unique_ptr<FH_Node> oldFh;
  std::unique_ptr<COM_Node> oldCom;
  std::unique_ptr<VEL_Node> oldVel;
  {
    ListLockGuard lock;
    oldFh = std::move(n->fhNode);
    oldCom = std::move(n->comNode);
    oldVel = std::move(n->velNode);
    n->Protocol = protocol;
  }
  oldFh.reset();
  oldCom.reset();
  oldVel.reset();
  try {
    if (protocol == kProtocolFieldhub) {
      // Built without the lock and moved in under it, so other threads see either no driver or a
      // finished one.
      auto driver = std::make_unique<FH_Node>(*n);
      ListLockGuard lock;
      n->fhNode = std::move(driver);
    } else if (protocol == kProtocolK8055) {
      auto driver = std::make_unique<VEL_Node>(*n, portOrAddress);
      ListLockGuard lock;
      n->velNode = std::move(driver);
    } else {
      auto driver = std::make_unique<COM_Node>(*n, portOrAddress);
      ListLockGuard lock;
      n->comNode = std::move(driver);
    }
  } catch (const std::exception&) {
    delete n;
    return nullptr;
  }
  return n;
}

void DestroyNode(uint16_t node) {
  if (COMMS* n = GetNode(node)) delete n;
}

// A negative node adds up all queues; a number above max_box gives 0.
int TotalQueueLength(int node) {
  ListLockGuard lock;
  int total = 0;
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    if (node >= 0 && i != node) continue;
    if (const COMMS* n = NodeTable[i]) total += n->queueLength.load();
  }
  return total;
}

void ClearNodeTables() {
  for (int i = 0; i < kMaxNodes; ++i) DestroyNode(static_cast<uint16_t>(i));
  ClearQelVariables();
  max_box = 0;
}

void DeleteAllNodes() {
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) DestroyNode(static_cast<uint16_t>(i));
  ClearNodeTables();
  max_box = 0;
}

void FlushAllQueues() {
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    COMMS* n = NodeTable[i];
    if (!n) continue;
    n->FlushQueue();
    if (n->fhNode) n->fhNode->LogOff();
  }
}

void PollNodes() {
  // A call made from within a running tick returns at once, so no node is served twice in it. Done
  // clears the flag on leaving, also when a driver throws.
  if (g_polling) return;
  g_polling = true;
  struct Done {
    ~Done() { g_polling = false; }
  } done;

  BeginTcpTick();
  for (int i = 0; i <= max_box; ++i) {
    COMMS* n = NodeTable[i];
    if (!n) continue;
    const uint16_t number = static_cast<uint16_t>(i);
    ++n->ticksSincePoll;
    ++n->slowTicks;
    n->CountWritesOnly();
    // Pages age on one tick in ten.
    if (n->slowTicks % 10 == 9) n->AgePages();

    int32_t alive = n->aliveCountdown.load();
    // Running out is handled once, on the step from 1 to 0: the queue is dropped, and
    // ticksSincePoll is set so that the next tick brings it up to poll. With the countdown at 0
    // the else branch shows the fault on later ticks.
    if (alive > 0) {
      n->aliveCountdown = --alive;
      if (alive == 0) {
        // The log numbers nodes from 1, while the table, the file and the HTML page count from 0.
        LogSystem("reply timeout Node " + std::to_string(i + 1));
        n->contactLost = true;
        n->FlushQueue();
        n->ticksSincePoll = n->poll - 1;
        NodeLedFault(number);
      }
      ++n->ledHoldTicks;
      // SetNodeLed zeroes the hold when a colour appears, so the first tick makes it 1 and the
      // second 2, and the LED goes idle there.
      if (n->ledHoldTicks > 1 && n->ledColour != kNodeLedIdle) NodeLedIdle(number);
    } else {
      NodeLedFault(number);
    }

    if (n->fhNode) {
      if (n->Protocol == kProtocolFieldhub) n->fhNode->Service();
      // 36000 ticks are an hour at ten to the second. The count restarts before the login is
      // tested, so a node that is logged off then waits about another hour for its clock to be
      // set.
      if (n->slowTicks > 36000) {
        n->slowTicks = 0;
        if (n->fhNode && n->fhNode->IsLoggedOn()) n->fhNode->QueueCommand(kFhSetClock, 0);
      }
    } else if (n->comNode && n->comNode->HasSerialPort()) {
      if (!n->comNode->PortOpen()) NodeLedFault(number);
      else if (n->Protocol == kProtocolModbusRtu || n->Protocol == kProtocolModbusAscii) n->comNode->Poll();
      else if (n->Protocol == kProtocolCrestron) n->comNode->PollCrestron();
    } else if (n->comNode) {
      if (n->Protocol == kProtocolModbusTcp) n->comNode->Poll();
    } else if (n->velNode) {
      n->velNode->Poll();
    }
  }
  EndTcpTick();
}

void NodesHtmlTable(std::string& html) {
  html +=
      "<H2>Monitoring Nodes</H2>\n<TABLE BORDER=1 COLS=5>\n<TR><TH WIDTH=60>Node</TH><TH "
      "WIDTH=150>Name</TH><TH WIDTH=150>Address</TH><TH WIDTH=60>Port</TH><TH "
      "WIDTH=150>Type</TH>\n</TR>\n";
  const int highest = max_box;
  for (int i = 0; i <= highest; ++i) {
    const COMMS* n = NodeTable[i];
    if (!n) continue;
    html += "<TR>\n<TD>" + std::to_string(i) + "</TD>\n<TD>" + HtmlEscape(n->name) + "&nbsp;</TD>\n";
    if (n->fhNode) {
      html += "<TD>" + HtmlEscape(n->fhNode->Host()) + "&nbsp;</TD>\n<TD>" + std::to_string(n->fhNode->Port()) +
              "</TD>\n<TD>Fieldhub;</TD>\n";
    } else if (n->comNode) {
      const COM_Node& com = *n->comNode;
      switch (n->Protocol) {
        case kProtocolModbusTcp: {
          // A node without a tcp object still gets its row, with host and port left blank.
          const std::string host = com.tcp ? com.tcp->host : std::string();
          const std::string port = com.tcp ? std::to_string(com.tcp->port) : std::string();
          html += "<TD>" + HtmlEscape(host) + "&nbsp;</TD>\n<TD>" + port + "</TD>\n<TD>ModBus TCP</TD>\n";
          break;
        }
        case kProtocolModbusAscii:
          html += "<TD>" + Format("%X", com.Addr) + "</TD><TD>&nbsp;</TD><TD>ModBus ASCII</TD>\n";
          break;
        case kProtocolModbusRtu:
          html += "<TD>" + Format("%X", com.Addr) + "</TD><TD>&nbsp;</TD><TD>ModBus RTU</TD>\n";
          break;
        case kProtocolCrestron: html += "<TD>CRESTRON</TD><TD>&nbsp;</TD><TD>Crestron</TD>\n"; break;
        default: break;
      }
    }
    html += "</TR>\n";
  }
  html += "</TABLE><BR><HR>\n";
}

// ---- LED rules ----

void SetNodeLed(uint16_t node, uint32_t colour) {
  COMMS* n = GetNode(node);
  if (!n) return;
  // An idle node that has stopped answering shows as faulted.
  if (colour == kNodeLedIdle && n->aliveCountdown.load() == 0) colour = kNodeLedFault;
  // A repeated colour is neither repainted nor given a new hold time.
  if (colour == n->ledColour) return;
  n->ledColour = colour;
  PaintNodeLed(node, colour);
  if (colour != kNodeLedIdle) n->ledHoldTicks = 0;
}

void NodeLedTransmit(uint16_t node) { SetNodeLed(node, kNodeLedTx); }
void NodeLedFault(uint16_t node) { SetNodeLed(node, kNodeLedFault); }
void NodeLedIdle(uint16_t node) { SetNodeLed(node, kNodeLedIdle); }

void NodeContactLost(uint16_t node) {
  if (COMMS* n = GetNode(node)) n->contactLost = true;
}

void NodeLedReceive(uint16_t node) {
  COMMS* n = GetNode(node);
  if (!n) return;
  if (n->contactLost) {
    // The outage was logged line by line; its end is said once.
    n->contactLost = false;
    LogSystem("Node " + std::to_string(node + 1) + " answers again");
  }
  // Ten poll intervals plus 100 ticks: a poll of 10 allows 200 ticks, or 20 s. The sum is done in
  // 64 bits and held to 1 to INT_MAX, so a reply always leaves the node alive.
  const int64_t countdown = static_cast<int64_t>(n->poll) * 10 + 100;
  n->aliveCountdown = static_cast<int32_t>(countdown > INT_MAX ? INT_MAX : countdown < 1 ? 1 : countdown);
  SetNodeLed(node, kNodeLedRx);
}

std::atomic<uint32_t> ModbusTxByteCount{0}, ModbusRxByteCount{0}, FhTxByteCount{0}, FhRxByteCount{0};
