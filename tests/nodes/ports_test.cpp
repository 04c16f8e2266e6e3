/*
 * Exercises the port cache and the code around it: reads, stores, ageing, port names, counts per
 * protocol, queued writes, node lookup and the variable name file. Tests create nodes, then drive
 * free functions with a (node, index, type) address; a marked read or a creating store makes a
 * page, and AgePages takes unwanted pages away again. A cached value reads back with STALE_FLAG
 * set until NodeLedReceive has made its node alive. QEL variables need neither node nor page. The
 * helpers copy page lists and queues under the list lock, so checks run on snapshots.
 */
#include "nodes/ports.h"

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/vel_node.h"
#include "node_fixture.h"
#include "base/files/db.h"

namespace {

class PortTest : public NodeTest {};

PortAddress At(uint16_t node, uint16_t index, uint8_t type) { return PortAddress{node, index, type}; }

// (type, base) of every page of the node, in list order.
std::vector<std::pair<int, int>> PagesOf(const COMMS& node) {
  std::vector<std::pair<int, int>> out;
  // The guard covers the whole walk, because p->next can be followed only while no page is
  // unlinked or freed.
  ListLockGuard lock;
  for (const data_store* p = node.pages; p; p = p->next) out.emplace_back(p->type, p->base);
  return out;
}

// Copies the queued requests, oldest first. The queue is a circular list known by its tail, so
// tail->link is the head. The static_cast is unchecked, so the node must be one whose queue holds
// FhTxToken items.
std::vector<FhTxToken> FhQueue(COMMS& node) {
  std::vector<FhTxToken> out;
  ListLockGuard lock;
  if (QueueItem* tail = node.txQueue.tail) {
    QueueItem* i = tail->link;
    // The walk starts on the very item that ends it, so the test has to come after the first step;
    // tested first, a filled queue would look empty.
    do {
      out.push_back(*static_cast<FhTxToken*>(i));
      i = i->link;
    } while (i != tail->link);
  }
  return out;
}

// Same walk as FhQueue, for nodes that queue ModbusTxToken items; a Fieldhub node's tokens would
// be read as the wrong type.
std::vector<ModbusTxToken> ModbusQueue(COMMS& node) {
  std::vector<ModbusTxToken> out;
  ListLockGuard lock;
  if (QueueItem* tail = node.txQueue.tail) {
    QueueItem* i = tail->link;
    do {
      out.push_back(*static_cast<ModbusTxToken*>(i));
      i = i->link;
    } while (i != tail->link);
  }
  return out;
}

}  // namespace

// A page holds 120 entries and its base is the index rounded down to a multiple of 120, so 130 is
// entry 10 of page 120, and 400 belongs to page 360.
TEST_F(PortTest, MarkedReadCreatesPagesInSortedOrder) {
  COMMS* n = CreateNode(3, 1, kProtocolModbusRtu, nullptr);
  ASSERT_NE(n, nullptr);
  // Never answered: NO_VALUE (which carries the stale bit anyway).
  EXPECT_EQ(ReadPort(At(3, 130, ANALOGUE_OUT), true), NO_VALUE);
  EXPECT_EQ(ReadPort(At(3, 5, ANALOGUE_OUT), true), NO_VALUE);
  // Asked for after two output pages yet listed first, because pages are kept sorted by type, then
  // by base.
  EXPECT_EQ(ReadPort(At(3, 400, ANALOGUE_IN), true), NO_VALUE);
  EXPECT_EQ(ReadPort(At(3, 7, DIGITAL_IN), true), NO_VALUE);
  EXPECT_EQ(ReadPort(At(3, 119, ANALOGUE_OUT), true), NO_VALUE);  // same page as 5
  // An unmarked read creates nothing.
  EXPECT_EQ(ReadPort(At(3, 1000, STATE), false), NO_VALUE);
  const std::vector<std::pair<int, int>> want = {
      {ANALOGUE_IN, 360}, {ANALOGUE_OUT, 0}, {ANALOGUE_OUT, 120}, {DIGITAL_IN, 0}};
  EXPECT_EQ(PagesOf(*n), want);
  // The asked entries are wanted, the others not.
  ListLockGuard lock;
  data_store* page = n->FindPage(At(3, 130, ANALOGUE_OUT), false);
  ASSERT_NE(page, nullptr);
  // A marked read sets the age of its own entry to 7, the number of passes it stays wanted. Entry
  // 11 shares the page but was not asked for.
  EXPECT_EQ(PortAge(page->entries[10]), 7);
  EXPECT_EQ(PortAge(page->entries[11]), 0);
}

// The stale bit follows the node's state at the time of the read: the same stored 1234 reads
// stale, then plain, then stale again once aliveCountdown is 0.
TEST_F(PortTest, StaleAndNoValueRules) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  const PortAddress ai = At(0, 2, ANALOGUE_IN);
  StorePort(ai, 1234, true);
  // Not alive yet: the value carries the stale bit.
  EXPECT_EQ(ReadPort(ai, false), 1234 | STALE_FLAG);
  NodeLedReceive(0);
  EXPECT_EQ(ReadPort(ai, false), 1234);
  GetNode(0)->aliveCountdown = 0;
  EXPECT_EQ(ReadPort(ai, true), 1234 | STALE_FLAG);
  // Missing node, missing page, unknown type.
  EXPECT_EQ(ReadPort(At(7, 0, ANALOGUE_IN), true), NO_VALUE);
  EXPECT_EQ(ReadPort(At(0, 3, STATE), false), NO_VALUE);
  EXPECT_EQ(ReadPort(At(0, 0, 9), true), NO_VALUE);
  // A store without creation into a missing page stores nothing.
  StorePort(At(0, 1, STATE), 5, false);
  EXPECT_EQ(ReadPort(At(0, 1, STATE), true), NO_VALUE);
}

// Analogue, state and node values keep their low 16 bits: 70000 - 65536 = 4464, and 65536 becomes
// 0. Digital values are tested for non-zero instead, so 2 and -7 both give 1.
TEST_F(PortTest, StoreTruncatesAndDigitalIsZeroOrOne) {
  CreateNode(1, 1, kProtocolModbusTcp, nullptr);
  // Without this the reads would carry STALE_FLAG and miss the expected values.
  NodeLedReceive(1);
  struct Case {
    uint8_t type;
    int32_t in, out;
  } cases[] = {
      {DIGITAL_OUT, 2, 1},        {DIGITAL_OUT, 0, 0},   {DIGITAL_IN, -7, 1},  {ANALOGUE_IN, 70000, 4464},
      {ANALOGUE_OUT, -1, 0xFFFF}, {STATE, 65535, 65535}, {NODE_VAR, 65536, 0},
  };
  for (const auto& c : cases) {
    StorePort(At(1, 9, c.type), c.in, true);
    EXPECT_EQ(ReadPort(At(1, 9, c.type), false), c.out) << int(c.type) << " " << c.in;
  }
}

// Valid indexes run from 0 to 10099. A variable may hold NO_VALUE itself, so a caller of ReadPort
// cannot tell that from an index out of range by the value alone.
TEST_F(PortTest, QelVariablesHoldAny32BitValue) {
  for (int32_t v : {0, -5, NO_VALUE, STALE_FLAG | 3, INT32_MIN}) {
    StorePort(At(42, 10099, QELVAR), v, false);  // node number ignored
    EXPECT_EQ(ReadPort(At(0, 10099, QELVAR), false), v);
  }
  EXPECT_EQ(ReadPort(At(0, 10100, QELVAR), true), NO_VALUE);
  // The create flag does not extend the variables; this store is dropped.
  StorePort(At(0, 10100, QELVAR), 1, true);
  EXPECT_EQ(GetQelVariable(10100), NO_VALUE);
  EXPECT_EQ(GetQelVariable(-1), NO_VALUE);
  SetQelVariable(10020, 77);
  EXPECT_EQ(GetQelVariable(10020), 77);
  WritePort(At(0, 12, QELVAR), 9);
  EXPECT_EQ(GetQelVariable(12), 9);
  ClearNodeTables();
  EXPECT_EQ(GetQelVariable(10020), 0);
  EXPECT_EQ(GetQelVariable(12), 0);
}

// AgePages counts wanted entries down by one and frees a page only when a pass finds nothing
// wanted in it. Entries start at 7, so the eighth pass is the first that can free a page.
TEST_F(PortTest, AgeingFreesOnePageAPass) {
  COMMS* n = CreateNode(2, 1, kProtocolModbusTcp, nullptr);
  ReadPort(At(2, 0, ANALOGUE_IN), true);
  ReadPort(At(2, 0, ANALOGUE_OUT), true);
  ReadPort(At(2, 130, ANALOGUE_OUT), true);
  // Seven passes count every wanted entry down to 0; all pages stay.
  for (int i = 0; i < 7; ++i) n->AgePages();
  EXPECT_EQ(n->PageCount(), 3);
  // Keep the middle page wanted: the first unwanted page goes, then the last.
  ReadPort(At(2, 0, ANALOGUE_OUT), true);
  // This pass frees ANALOGUE_IN 0 and stops there, so the output page at 0, marked again just
  // before, still has age 7.
  n->AgePages();
  EXPECT_EQ(PagesOf(*n), (std::vector<std::pair<int, int>>{{ANALOGUE_OUT, 0}, {ANALOGUE_OUT, 120}}));
  // The walk stops at the freed page: pages behind it were not aged.
  n->AgePages();
  // That pass took the kept page from 7 to 6, walked on and freed page 120.
  EXPECT_EQ(PagesOf(*n), (std::vector<std::pair<int, int>>{{ANALOGUE_OUT, 0}}));
  // A freed page loses its values.
  StorePort(At(2, 0, ANALOGUE_OUT), 11, false);
  NodeLedReceive(2);
  EXPECT_EQ(ReadPort(At(2, 0, ANALOGUE_OUT), false), 11);
  // From 6, six passes reach 0 and the seventh frees the page. The store without create and the
  // unmarked read above did not renew its age.
  for (int i = 0; i < 7; ++i) n->AgePages();
  EXPECT_EQ(n->PageCount(), 0);
  EXPECT_EQ(ReadPort(At(2, 0, ANALOGUE_OUT), false), NO_VALUE);
}

TEST_F(PortTest, PollAgesAboutOnceASecond) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  ReadPort(At(0, 3, STATE), true);
  // slowTicks starts at 35950: passes at 35959, 35969, ... (every 10 ticks).
  Ticks(9);
  {
    // The lock must be held for as long as the page returned by FindPage is used.
    ListLockGuard lock;
    EXPECT_EQ(PortAge(n->FindPage(At(0, 3, STATE), false)->entries[3]), 6);
  }
  // Ten more passes fall into these ticks and seven are enough: six to count 6 down to 0 and one
  // to free the page.
  Ticks(100);
  EXPECT_EQ(n->PageCount(), 0);
}

// Names are kept apart from the pages, so ageing leaves them alone. With the last argument false
// an existing name wins; with true the new text replaces it, and an empty text erases it.
TEST_F(PortTest, NamesOutliveFreedPages) {
  COMMS* n = CreateNode(4, 0, kProtocolFieldhub, nullptr);
  // Naming with an empty text creates nothing; a real name creates (and
  // marks) the page.
  StorePortName(At(4, 130, ANALOGUE_OUT), "", false);
  EXPECT_EQ(n->PageCount(), 0);
  StorePortName(At(4, 130, ANALOGUE_OUT), "Valve", false);
  EXPECT_EQ(n->PageCount(), 1);
  StorePortName(At(4, 130, ANALOGUE_OUT), "Other", false);  // kept: already named
  EXPECT_EQ(ReadPortName(At(4, 130, ANALOGUE_OUT)), "Valve");
  // Naming gave the entry age 7, so seven passes count it down and the eighth frees the page.
  for (int i = 0; i < 8; ++i) n->AgePages();
  EXPECT_EQ(n->PageCount(), 0);
  EXPECT_EQ(ReadPortName(At(4, 130, ANALOGUE_OUT)), "Valve");
  StorePortName(At(4, 130, ANALOGUE_OUT), "Pump", true);
  EXPECT_EQ(ReadPortName(At(4, 130, ANALOGUE_OUT)), "Pump");
  StorePortName(At(4, 130, ANALOGUE_OUT), "", true);
  EXPECT_EQ(ReadPortName(At(4, 130, ANALOGUE_OUT)), "");
  // Missing nodes have no names; destroying a node drops its names.
  StorePortName(At(9, 1, STATE), "x", true);
  EXPECT_EQ(ReadPortName(At(9, 1, STATE)), "");
  StorePortName(At(4, 1, STATE), "Count", true);
  DestroyNode(4);
  // The node has to exist again, since a missing node gives an empty name anyway and the check
  // would prove nothing.
  CreateNode(4, 0, kProtocolFieldhub, nullptr);
  EXPECT_EQ(ReadPortName(At(4, 1, STATE)), "");
}

// Each array is indexed by type number, with QELVAR last. Its count of 10100 needs no node, but
// its raw maximum does: -1 with a node, 0xFFFF for an empty slot.
TEST_F(PortTest, CountsAndRawMaxByProtocol) {
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  CreateNode(1, 0, kProtocolK8055, nullptr);
  CreateNode(2, 0, kProtocolModbusTcp, nullptr);
  CreateNode(3, 2, kProtocolModbusRtu, nullptr);
  CreateNode(4, 2, kProtocolModbusAscii, nullptr);
  CreateNode(5, 3, kProtocolCrestron, nullptr);
  struct Row {
    uint16_t node;
    int counts[7];
    int32_t rawMax[7];
    int named[7];
  } rows[] = {
      {0, {16, 16, 8, 16, 0, 16, 10100}, {4095, 4095, 0xFFFF, 1, 1, 0xFFFF, -1}, {16, 16, 16, 16, 16, 16, 10100}},
      {1, {2, 2, 0, 8, 5, 16, 10100}, {0xFFFF, 0xFFFF, 0xFFFF, 1, 1, 0xFFFF, -1}, {8, 8, 8, 8, 8, 16, 10100}},
      {2,
       {32767, 32767, 32767, 32767, 32767, 16, 10100},
       {0xFFFF, 0xFFFF, 0xFFFF, 1, 1, 0xFFFF, -1},
       {100, 100, 100, 100, 100, 16, 10100}},
      {4,
       {32767, 32767, 32767, 32767, 32767, 16, 10100},
       {0xFFFF, 0xFFFF, 0xFFFF, 1, 1, 0xFFFF, -1},
       {100, 100, 100, 100, 100, 16, 10100}},
      {5,
       {100, 100, 100, 100, 100, 16, 10100},
       {255, 255, 0xFFFF, 1, 1, 0xFFFF, -1},
       {100, 100, 100, 100, 100, 16, 10100}},
      // An empty slot: the node is looked up before the type.
      {60,
       {0, 0, 0, 0, 0, 0, 10100},
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
       {0, 0, 0, 0, 0, 0, 10100}},
  };
  for (const auto& r : rows) {
    for (uint8_t t = 0; t < 7; ++t) {
      EXPECT_EQ(PortCount(At(r.node, 0, t)), r.counts[t]) << r.node << "/" << int(t);
      EXPECT_EQ(PortRawMax(At(r.node, 0, t)), r.rawMax[t]) << r.node << "/" << int(t);
      EXPECT_EQ(NamedPortCount(At(r.node, 0, t)), r.named[t]) << r.node << "/" << int(t);
    }
  }
  // With 16 inputs, 15 is the last valid index; a type with count 0 has no valid index at all.
  EXPECT_TRUE(PortValid(At(0, 15, ANALOGUE_IN)));
  EXPECT_FALSE(PortValid(At(0, 16, ANALOGUE_IN)));
  EXPECT_FALSE(PortValid(At(0, 0, DIGITAL_IN)));
  EXPECT_TRUE(PortValid(At(77, 10099, QELVAR)));
}

// WritePort refuses an index beyond the port count. Otherwise it stores the value locally,
// creating the page if needed, and queues a request where the protocol has one for that type.
TEST_F(PortTest, WritePortGoesToTheDriver) {
  COMMS* fh = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  COMMS* mb = CreateNode(1, 0, kProtocolModbusTcp, nullptr);
  // NODE_VAR: stored, never sent; beyond the port count: refused.
  WritePort(At(0, 3, NODE_VAR), 42);
  WritePort(At(0, 16, ANALOGUE_OUT), 1);
  WritePort(At(9, 0, ANALOGUE_OUT), 1);
  EXPECT_EQ(fh->queueLength, 0);
  EXPECT_EQ(ReadPort(At(0, 3, NODE_VAR), false), 42 | STALE_FLAG);
  EXPECT_EQ(ReadPort(At(0, 16, ANALOGUE_OUT), true), NO_VALUE);

  // Fieldhub: a second write of the same output before it is sent replaces
  // the queued value; once in flight a new request is queued.
  WritePort(At(0, 2, ANALOGUE_OUT), 100);
  WritePort(At(0, 2, ANALOGUE_OUT), 200);
  WritePort(At(0, 2, DIGITAL_OUT), 1);
  auto q = FhQueue(*fh);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].command, kFhSetOutput);
  EXPECT_EQ(q[0].value, 200);
  EXPECT_EQ(q[0].address.node, 0);
  // A non-zero retries marks the head of the queue as in flight, so 300 must not overwrite the 200
  // already sent and goes to the end as the third item.
  fh->retries = 1;
  WritePort(At(0, 2, ANALOGUE_OUT), 300);
  q = FhQueue(*fh);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].value, 200);
  EXPECT_EQ(q[2].value, 300);
  EXPECT_EQ(ReadPort(At(0, 2, ANALOGUE_OUT), false), 300 | STALE_FLAG);
  EXPECT_EQ(TotalQueueLength(-1), 3);

  // Modbus: function codes by type; writes to inputs send nothing.
  WritePort(At(1, 7, ANALOGUE_OUT), 1234);
  WritePort(At(1, 8, DIGITAL_OUT), 5);
  WritePort(At(1, 7, ANALOGUE_IN), 1);
  WritePort(At(1, 7, STATE), 1);
  // The request for this register is still waiting, so 99 replaces 1234 in place and keeps its
  // position and transaction 0.
  WritePort(At(1, 7, ANALOGUE_OUT), 99);
  auto m = ModbusQueue(*mb);
  ASSERT_EQ(m.size(), 2u);
  // In Modbus, function 6 writes a single register and function 5 a single coil.
  EXPECT_EQ(m[0].function, 6);
  EXPECT_EQ(m[0].start, 7);
  EXPECT_EQ(m[0].value, 99);
  EXPECT_EQ(m[0].transaction, 0);
  EXPECT_EQ(m[1].function, 5);
  EXPECT_EQ(m[1].transaction, 1);
  EXPECT_EQ(TotalQueueLength(1), 2);
  // An argument of -1 adds up the nodes: 3 Fieldhub requests and 2 Modbus requests.
  EXPECT_EQ(TotalQueueLength(-1), 5);
  // The local store happens even for types no request exists for.
  EXPECT_EQ(ReadPort(At(1, 7, STATE), false), 1 | STALE_FLAG);
}

// The queue takes 1001 items; the 1002nd command is dropped and logged.
TEST_F(PortTest, FieldhubQueueLimit) {
  COMMS* fh = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  for (int i = 0; i < 1002; ++i) fh->fhNode->QueueCommand(kFhGetMessage, i);
  EXPECT_EQ(fh->queueLength, 1001);
  EXPECT_EQ(CountOf(SystemLogText(), "Node : 1 command queue length exceeded"), 1);
  // A poll is never queued twice.
  DestroyNode(0);
  fh = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  fh->fhNode->QueueCommand(kFhPoll, 0);
  fh->fhNode->QueueCommand(kFhPoll, 0);
  EXPECT_EQ(fh->queueLength, 1);
  FlushAllQueues();
  EXPECT_EQ(TotalQueueLength(-1), 0);
}

// Names compare without regard to case, so nodes 2 and 5 share one name and the lower number is
// found.
TEST_F(PortTest, FindNodeByNameAndAddress) {
  CreateNode(2, 0, kProtocolFieldhub, nullptr)->SetName("Boiler");
  CreateNode(5, 0, kProtocolFieldhub, nullptr)->SetName("boiler");
  CreateNode(6, 0, kProtocolModbusTcp, nullptr)->SetName("Pump");
  EXPECT_EQ(FindNodeByName("BOILER"), 2);
  EXPECT_EQ(FindNodeByName("Pump"), 6);
  EXPECT_EQ(FindNodeByName("Fan"), kNodeNotFoundByName);

  GetNode(2)->fhNode->SetAddress("192.168.1.20:8080");
  GetNode(5)->fhNode->SetAddress("Hub.Local");
  // This text is no address, so a search for another bad text must not match it through a shared
  // error value.
  CreateNode(7, 0, kProtocolFieldhub, nullptr)->fhNode->SetAddress("not an address");
  EXPECT_EQ(FindNodeByAddress("192.168.1.20", 0xFFFF), 2);
  // The second argument leaves one node out of the search. Node 2 alone has this address, so
  // nothing is found; 0xFFFF leaves out none of the nodes here.
  EXPECT_EQ(FindNodeByAddress("192.168.1.20", 2), kNodeNotFoundByAddress);
  EXPECT_EQ(FindNodeByAddress("hub.LOCAL", 0xFFFF), 5);
  EXPECT_EQ(FindNodeByAddress("192.168.1.20:8080", 0xFFFF), 2);
  // Loose forms that a lenient converter would take as addresses, or as the
  // same "invalid" address as another bad text.
  for (const char* text :
       {"192.168.1", "3232235796", "0xc0.168.1.20", "192.168.1.20 ", "garbage", "255.255.255.255", "192.168.001.0020"})
    EXPECT_EQ(FindNodeByAddress(text, 0xFFFF), kNodeNotFoundByAddress) << text;

  uint32_t a = 0;
  EXPECT_TRUE(ParseDottedQuad("10.0.0.255", a));
  EXPECT_EQ(a, 0x0A0000FFu);
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..2.3", "01234.1.1.1", "a.b.c.d"})
    EXPECT_FALSE(ParseDottedQuad(bad, a)) << bad;
}

// Names are saved in blocks of 100: variable v goes to section v / 100 under key v % 100, so 250
// is N50 of section 2 and 10099 is N99 of section 100.
TEST_F(PortTest, VariableNamesRoundTrip) {
  SetQelVariableName(5, "Flow");
  SetQelVariableName(99, "Last of block 0");
  SetQelVariableName(10099, "Top");
  SetQelVariableName(250, "with = sign\tand tab");
  {
    Db db("configs\\names.qel", Direction::Save);
    ASSERT_FALSE(db.OpenFailed());
    SaveVariableNames(db);
    ASSERT_TRUE(db.Flush(true));
  }
  const std::string text = home.read("configs/names.qel");
  // Blocks 0, 2 and 100 hold a name; a block without any is not written.
  EXPECT_EQ(CountOf(text, "[QELVarNames"), 3);
  EXPECT_NE(text.find("[QELVarNames0]\r\nN0=\r\nN1=\r\n"), std::string::npos);
  EXPECT_NE(text.find("[QELVarNames100]\r\nN0=\r\n"), std::string::npos);
  EXPECT_NE(text.find("N99=Top\r\n"), std::string::npos);
  // A written block lists all its 100 keys, named or not, so three blocks give 300.
  EXPECT_EQ(CountOf(text, "\r\nN"), 300);

  ClearVariableNames();
  SetQelVariableName(6, "kept");
  {
    Db db("configs\\names.qel", Direction::Load);
    LoadVariableNames(db);
  }
  EXPECT_EQ(QelVariableName(5), "Flow");
  EXPECT_EQ(QelVariableName(6), "kept");  // an empty value leaves a name as it was
  EXPECT_EQ(QelVariableName(250), "with = sign\tand tab");
  EXPECT_EQ(QelVariableName(10099), "Top");
  // 10000 had no name in the file: the statistics names appear.
  EXPECT_EQ(QelVariableName(10000), "PageFaultCount");
  EXPECT_EQ(QelVariableName(10012), "Kernel Time uS*10/S");
  EXPECT_EQ(QelVariableName(10013), "User Time   uS*10/S");
  EXPECT_EQ(QelVariableName(10014), "Total Time  uS*10/S");
  EXPECT_EQ(QelVariableName(10025), "FH RX Bytes/Min");
  EXPECT_EQ(QelVariableName(10015), "");
  EXPECT_EQ(ReadPortName(At(0, 10026, QELVAR)), "Server Connections");
  EXPECT_EQ(ReadPortName(At(0, 10100, QELVAR)), "");

  // Saved again, the file holds the block QELVarNames100 with its names.
  SetQelVariableName(6, "");
  SetQelVariableName(10099, "");
  {
    // The enclosing braces end this Db, which completes the save, before the same file is opened
    // for loading.
    Db db("configs\\names.qel", Direction::Save);
    SaveVariableNames(db);
  }
  ClearVariableNames();
  {
    Db db("configs\\names.qel", Direction::Load);
    LoadVariableNames(db);
  }
  EXPECT_EQ(QelVariableName(10026), "Server Connections");
  EXPECT_EQ(QelVariableName(6), "");
}

// The built-in statistics names are filled in only if 10000 has no name after loading. N0 names it
// here, so 10001 stays empty.
TEST_F(PortTest, NamedStatisticsBlockKeepsItsNames) {
  home.write("configs/stats.qel", "[QELVarNames100]\r\nN0=Faults\r\nN25=Mine\r\n");
  Db db("configs\\stats.qel", Direction::Load);
  LoadVariableNames(db);
  EXPECT_EQ(QelVariableName(10000), "Faults");
  EXPECT_EQ(QelVariableName(10025), "Mine");
  EXPECT_EQ(QelVariableName(10001), "");
}

TEST_F(PortTest, OneNameInTheTopBlockWritesOneSection) {
  SetQelVariableName(10099, "x");
  {
    Db db("configs\\one.qel", Direction::Save);
    SaveVariableNames(db);
  }
  std::string want = "[QELVarNames100]\r\n";
  for (int k = 0; k < 99; ++k) want += "N" + std::to_string(k) + "=\r\n";
  want += "N99=x\r\n";
  EXPECT_EQ(home.read("configs/one.qel"), want);
}

// A run of received ports keeps exactly what StorePort without create keeps,
// also across page edges and past a page nobody asked for.
TEST_F(PortTest, StoredRunMatchesPortByPort) {
  for (uint8_t type : {uint8_t(ANALOGUE_IN), uint8_t(DIGITAL_OUT)}) {
    COMMS* a = CreateNode(4, 1, kProtocolModbusRtu, nullptr);
    // Node 5 is the reference, filled port by port, while node 4 gets the same values as one run.
    COMMS* b = CreateNode(5, 1, kProtocolModbusRtu, nullptr);
    ASSERT_TRUE(a && b);
    // Pages 0-119 and 240-359 wanted, 120-239 not.
    for (uint16_t node : {uint16_t(4), uint16_t(5)}) {
      ReadPort(At(node, 100, type), true);
      ReadPort(At(node, 250, type), true);
    }
    std::vector<int32_t> values;
    // The values stay below 65536, so analogue ports keep them unchanged, and every third is 0, so
    // digital ports see both states.
    for (int i = 0; i < 200; ++i) values.push_back(i % 3 == 0 ? 0 : 40000 + i);
    // The run covers 90 to 289: the end of page 0, the whole of page 120, which must stay absent,
    // and the start of page 240.
    StorePorts(4, type, 90, values.data(), int(values.size()));
    for (int i = 0; i < 200; ++i) StorePort(At(5, uint16_t(90 + i), type), values[size_t(i)], false);
    EXPECT_EQ(PagesOf(*a), PagesOf(*b));
    for (uint16_t index = 0; index < 360; ++index)
      EXPECT_EQ(ReadPort(At(4, index, type), false), ReadPort(At(5, index, type), false)) << int(type) << " " << index;
    // Index 289 takes values[199]; 199 % 3 is 1, so the value is 40199. The mask is needed because
    // neither node was ever alive.
    EXPECT_EQ(ReadPort(At(4, 289, type), false) & 0xFFFF, type == ANALOGUE_IN ? 40199 : 1);  // stale bits aside
    // Empties slots 4 and 5, so the next type starts without pages from this one.
    DeleteAllNodes();
  }
}
