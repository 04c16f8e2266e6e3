// A script-like writer thread and a web-like reader thread use the port
// cache while the main thread ticks, ages pages away and replaces nodes.
// Run under the address (or thread) sanitizer, any use of a freed page or
// node shows up here.
#include <atomic>
#include <thread>

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "node_fixture.h"

namespace {

class PortStressTest : public NodeTest {};

constexpr int kMainRounds = 3000;

}  // namespace

TEST_F(PortStressTest, WriterAndReaderAgainstAgeingAndNodeChurn) {
  for (uint16_t n = 0; n < 6; ++n) CreateNode(n, 1, n % 2 ? kProtocolModbusTcp : kProtocolFieldhub, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0}, reads{0};

  std::thread writer([&] {
    uint32_t i = 0;
    while (!stop.load()) {
      ++i;
      const uint16_t node = static_cast<uint16_t>(i % 7);  // node 6 never exists
      const uint16_t index = static_cast<uint16_t>((i * 37) % 600);
      const uint8_t type = static_cast<uint8_t>(i % 6);
      WritePort(PortAddress{node, static_cast<uint16_t>(index % 16), type}, static_cast<int32_t>(i));
      StorePort(PortAddress{node, index, type}, static_cast<int32_t>(i), true);
      if (i % 5 == 0) StorePortName(PortAddress{node, index, type}, "n" + std::to_string(i % 9), i % 2);
      SetQelVariable(static_cast<int>(i % kQelVariables), static_cast<int32_t>(i));
      writes.fetch_add(1);
    }
  });
  std::thread reader([&] {
    uint32_t i = 0;
    while (!stop.load()) {
      ++i;
      const PortAddress a{static_cast<uint16_t>(i % 7), static_cast<uint16_t>((i * 11) % 600),
                          static_cast<uint8_t>(i % 7)};
      const int32_t v = ReadPort(a, i % 3 == 0);
      if (a.type != QELVAR && v != NO_VALUE) {
        EXPECT_EQ(v & ~STALE_FLAG & ~0xFFFF, 0);
      }
      ReadPortName(a);
      FindNodeByName("node");
      FindNodeByAddress("10.0.0.1", 0xFFFF);
      TotalQueueLength(-1);
      reads.fetch_add(1);
    }
  });

  for (int round = 0; round < kMainRounds; ++round) {
    PollNodes();
    for (uint16_t n = 0; n < 6; ++n) {
      if (COMMS* c = GetNode(n)) {
        c->AgePages();
        if (round % 4 == 0) c->AgePages();
        ReadPort(PortAddress{n, static_cast<uint16_t>(round % 16), ANALOGUE_OUT}, true);
        if (round % 7 == n) c->FlushQueue();
      }
    }
    // Replace one node now and then, with another protocol.
    if (round % 50 == 25) {
      const uint16_t n = static_cast<uint16_t>((round / 50) % 6);
      DestroyNode(n);
      CreateNode(n, 1, round % 100 == 25 ? kProtocolModbusRtu : kProtocolFieldhub, nullptr)->SetName("node");
    }
    if (round % 100 == 0) std::this_thread::yield();
  }
  stop = true;
  writer.join();
  reader.join();
  EXPECT_GT(writes.load(), 0);
  EXPECT_GT(reads.load(), 0);
  // Everything drains and frees without leaks or stray items.
  FlushAllQueues();
  EXPECT_EQ(TotalQueueLength(-1), 0);
  DeleteAllNodes();
  EXPECT_EQ(max_box, 0);
}

// A script's writes check the port count while the user replaces the node:
// the count is one of the node's own or 0, never read past the table of
// counts for a node half destroyed.
TEST_F(PortStressTest, PortCountWhileTheNodeIsDestroyed) {
  std::atomic<bool> stop{false};
  std::atomic<long> odd{0};
  std::thread counter([&] {
    while (!stop.load()) {
      const int count = PortCount(PortAddress{0, 0, ANALOGUE_IN});
      if (count != 0 && count != 16 && count != 32767) odd.fetch_add(1);
    }
  });
  for (int round = 0; round < 20000; ++round) {
    CreateNode(0, 1, round % 2 ? kProtocolModbusTcp : kProtocolFieldhub, nullptr);
    DestroyNode(0);
  }
  stop = true;
  counter.join();
  EXPECT_EQ(odd.load(), 0);
}
