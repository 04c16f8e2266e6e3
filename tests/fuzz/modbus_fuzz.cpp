// Modbus reply assembly as the master sees it: bytes arrive on a Modbus TCP
// connection (a socket pair) or on a serial line (a pseudo-terminal) while a
// request is in flight. Input: protocol, request type, start, count, flags
// (bit 0: a write, its value above; bit 1: the first TCP frame answers the
// request's transaction), then the received bytes.
//
// One node per protocol and one line per serial protocol serve the whole
// run, reset before each input to what a fresh node holds: opening a port
// and building a node for every input was most of each run.
#include "fuzz_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "nodes/serialcom.h"

namespace {

constexpr uint8_t kProtocols[] = {kProtocolModbusTcp, kProtocolModbusRtu, kProtocolModbusAscii};
constexpr uint16_t kComs[] = {0, 7, 8};  // the serial ones each on a line of its own

// The master side of a pseudo-terminal that stands as COM n.
int OpenLine(TempHome& home, uint16_t com) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) return -1;
  std::filesystem::create_directories(home.file("dev"));
  std::filesystem::create_symlink(ptsname(fd), home.file("dev/com" + std::to_string(com)));
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

void Drain(int fd) {
  char buf[4096];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

struct Rig {
  COMMS* node = nullptr;
  int line = -1;  // serial only
};

// The node of protocol i and its line, made on first use; none when the
// line cannot be had.
Rig* RigFor(int i) {
  static Rig rigs[3];
  static const bool ready = [] {
    TempHome& home = FuzzHome();
    for (int k = 1; k < 3; ++k) rigs[k].line = OpenLine(home, kComs[k]);
    InitSerialPorts();
    return true;
  }();
  (void)ready;
  Rig& rig = rigs[i];
  if (i > 0 && rig.line < 0) return nullptr;
  if (!rig.node) {
    COMMS* n = CreateNode(static_cast<uint16_t>(i), kComs[i], kProtocols[i], nullptr);
    if (!n || !n->comNode) return nullptr;
    COM_Node& c = *n->comNode;
    if (i > 0) {
      c.Baudrate = 38400;
      c.Parity = 'N';
      c.DataBits = 8;
      c.StopBits = 1;
      c.ApplySerialSettings();
      if (!c.port || !c.port->IsOpen()) return nullptr;
    }
    rig.node = n;
  }
  return &rig;
}

// What a node made afresh holds: nothing queued or in flight, no pages, not
// alive, its transactions counted from the start.
void Reset(COMMS& n) {
  n.FlushQueue();
  n.FreePages();
  n.aliveCountdown = 0;
  n.ledColour = kNodeLedNone;
  n.ledHoldTicks = 0;
  n.writesOnlyTicks = 0;
  n.ticksSincePoll = 0;
  n.sequence = 0;
  COM_Node& c = *n.comNode;
  c.Addr = 1;
  if (c.port) c.port->Purge();
}

// Waits, at most 20 ms, until the line has delivered `count` bytes.
void AwaitDelivery(SerialCom& port, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
  while (port.InQueue() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{port.fd, POLLIN, 0};
    if (port.InQueue() == 0) ::poll(&p, 1, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHome();
  if (size < 5 || size > 2048) return 0;
  static const uint8_t kTypes[] = {DIGITAL_OUT, DIGITAL_IN, ANALOGUE_OUT, ANALOGUE_IN};
  const int which = data[0] % 3;
  const uint8_t type = kTypes[data[1] % 4];
  const uint16_t start = data[2];
  const uint16_t count = static_cast<uint16_t>(1 + data[3] % 40);
  const int32_t value = data[4] & 1 ? data[4] >> 1 : NO_VALUE;

  Rig* rig = RigFor(which);
  if (!rig) return 0;
  COMMS* n = rig->node;
  COM_Node& c = *n->comNode;
  Reset(*n);
  ReadPort(PortAddress{static_cast<uint16_t>(which), start, type}, true);  // a page for the values to land in
  c.QueueRequest(type, start, value, count);
  std::string received = FuzzBytes(data + 5, size - 5);

  if (kProtocols[which] == kProtocolModbusTcp) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    c.SetTcpAddress("127.0.0.1:502");  // a fresh client
    c.tcp->fd = pair[0];
    c.tcp->connected = true;
    c.SendHead();
    // With flag 2 the first frame carries the request's transaction number,
    // else whatever the input says (a late or stray reply).
    uint8_t request[12] = {};
    if (recv(pair[1], request, sizeof request, MSG_DONTWAIT) == 12 && (data[4] & 2) && received.size() >= 2) {
      received[0] = static_cast<char>(request[0]);
      received[1] = static_cast<char>(request[1]);
    }
    if (!received.empty()) send(pair[1], received.data(), received.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 4; ++i) c.Receive();
    close(pair[1]);
    c.Receive();  // the peer went
  } else {
    const int line = rig->line;
    c.SendHead();
    Drain(line);
    size_t sent = 0;
    while (sent < received.size()) {
      const ssize_t w = ::write(line, received.data() + sent, received.size() - sent);
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
    // The line delivers what was written a moment later.
    AwaitDelivery(*c.port, static_cast<int>(sent));
    for (int i = 0; i < 8 && c.port->InQueue() > 0; ++i) {
      if (n->retries.load() == 0) n->retries = 1;
      c.Receive();
    }
    Drain(line);
    c.port->Purge();
  }
  Reset(*n);
  return 0;
}
