// Fieldhub frames per second: the poll request built and the 'G' reply of a
// full node (16 analogue inputs and outputs, 8 states, 16 digital outputs)
// checked and decoded into the port cache, with the queue item pushed and
// popped as the driver does. Prints round trips per second on one core.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "nodes/fieldhub/fh_fields.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "base/system/logs.h"

int main() {
  PinToOneCore();
  SetSystemLogPath("/tmp/qel-bench-fieldhub.log");

  COMMS* node = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  FH_Node& fh = *node->fhNode;
  fh.SetLoggedOn();
  node->sequence = 42;

  std::string body = "0I";
  for (int i = 0; i < 16; ++i) body += Digits5(100 * i + 7);
  body += "O";
  for (int i = 0; i < 16; ++i) body += Digits5(4095 - i);
  body += "S";
  for (int i = 0; i < 8; ++i) body += Digits5(60000 + i);
  body += "B1010101010101010";
  char head[16];
  std::snprintf(head, sizeof head, "42G%03zu", body.size());
  const std::string reply = head + body + "\r\n";

  FhTxToken poll;
  poll.command = kFhPoll;
  constexpr int kWarm = 20000;
  constexpr int kRounds = 500000;
  size_t bytes = 0;
  auto run = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      fh.QueueCommand(kFhPoll, 0);
      bytes += fh.BuildCommand(poll).size();
      if (!fh.ParseReply(reply).empty()) std::abort();
    }
  };
  run(kWarm);
  const auto start = std::chrono::steady_clock::now();
  run(kRounds);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "Fieldhub 'G' reply of a full node (%zu bytes): %.0f frames built and parsed per second "
      "(%.2f us each)\n",
      reply.size(), kRounds / seconds, seconds * 1e6 / kRounds);
  if (bytes == 0) return 1;
  DeleteAllNodes();
  return 0;
}
