// Modbus reply assembly as the master sees it: bytes arrive on a Modbus TCP
// connection (a socket pair) or on a serial line (a pseudo-terminal) while a
// request is in flight. Input: protocol, request type, start, count, flags
// (bit 0: a write, its value above; bit 1: the first TCP frame answers the
// request's transaction), then the received bytes.
#include "fuzz_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "nodes/serialcom.h"

namespace {

constexpr uint16_t kCom = 7;

// The master side of a pseudo-terminal that stands as COM7.
int SerialLine() {
  static int master = [] {
    TempHome& home = FuzzHome();
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) return -1;
    std::filesystem::create_directories(home.file("dev"));
    std::filesystem::create_symlink(ptsname(fd), home.file("dev/com" + std::to_string(kCom)));
    fcntl(fd, F_SETFL, O_NONBLOCK);
    InitSerialPorts();
    return fd;
  }();
  return master;
}

void Drain(int fd) {
  char buf[512];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHome();
  if (size < 5 || size > 2048) return 0;
  static const uint8_t kProtocols[] = {PROTOCOL_MODBUS_TCP, PROTOCOL_MODBUS_RTU, PROTOCOL_MODBUS_ASCII};
  static const uint8_t kTypes[] = {DIGITAL_OUT, DIGITAL_IN, ANALOGUE_OUT, ANALOGUE_IN};
  const uint8_t protocol = kProtocols[data[0] % 3];
  const uint8_t type = kTypes[data[1] % 4];
  const uint16_t start = data[2];
  const uint16_t count = static_cast<uint16_t>(1 + data[3] % 40);
  const int32_t value = data[4] & 1 ? data[4] >> 1 : NO_VALUE;

  DeleteAllNodes();
  const int line = protocol == PROTOCOL_MODBUS_TCP ? -1 : SerialLine();
  if (protocol != PROTOCOL_MODBUS_TCP && line < 0) return 0;
  COMMS* n = CreateNode(0, protocol == PROTOCOL_MODBUS_TCP ? 0 : kCom, protocol, nullptr);
  if (!n || !n->comNode) return 0;
  COM_Node& c = *n->comNode;
  c.Addr = 1;
  ReadPort(PortAddress{0, start, type}, true);  // a page for the values to land in
  c.QueueRequest(type, start, value, count);
  std::string received = FuzzBytes(data + 5, size - 5);

  if (protocol == PROTOCOL_MODBUS_TCP) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    c.tcp->Close();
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
    c.Baudrate = 38400;
    c.Parity = 'N';
    c.DataBits = 8;
    c.StopBits = 1;
    c.ApplySerialSettings();
    if (!c.port || !c.port->IsOpen()) return 0;
    c.SendHead();
    Drain(line);
    const std::string& bytes = received;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t w = ::write(line, bytes.data() + sent, bytes.size() - sent);
      if (w <= 0) break;
      sent += static_cast<size_t>(w);
    }
    // The line delivers what was written a moment later.
    for (int i = 0; i < 200 && c.port->InQueue() < static_cast<int>(sent); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    for (int i = 0; i < 8 && c.port->InQueue() > 0; ++i) {
      if (n->retries.load() == 0) n->retries = 1;
      c.Receive();
    }
    Drain(line);
    c.port->Purge();
  }
  DeleteAllNodes();
  if (line >= 0) Drain(line);
  return 0;
}
