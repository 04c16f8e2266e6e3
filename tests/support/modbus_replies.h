// For tests that tick far faster than the program's 100 ms: with Modbus
// requests in flight, waits (a second at most) until reply bytes are there
// for each of them. At these ticks the reply wait of about four ticks is a
// few milliseconds, and a slave slowed by a busy machine would miss it: the
// request would go out again and its late second reply be counted or taken
// as well. This gives the slave the time it has at the real tick.
#pragma once
#include <poll.h>

#include <chrono>
#include <thread>

#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/serialcom.h"

inline void AwaitModbusReplyBytes(int timeoutMs = 1000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool waiting = false;  // a request in flight with no reply bytes yet
    for (int i = 0; i <= max_box && !waiting; ++i) {
      COMMS* n = NodeTable[i];
      if (!n || !n->comNode || n->retries <= 0) continue;
      const COM_Node& c = *n->comNode;
      if (c.port) {
        waiting = c.port->InQueue() == 0;
      } else if (c.tcp && c.tcp->connected && c.tcp->fd >= 0 && c.tcp->tx.empty()) {
        pollfd p{c.tcp->fd, POLLIN, 0};
        waiting = ::poll(&p, 1, 0) <= 0;
      }
    }
    if (!waiting || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
