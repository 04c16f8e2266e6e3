#include "nodes/vel_node.h"

#include <mutex>

#include "nodes/k8055.h"
#include "base/system/locks.h"

namespace {

// Both guarded by K8055Lock.
int g_drivers = 0;
uint32_t g_boardMask = 0;

using BoardLock = std::lock_guard<std::recursive_mutex>;

bool Stale(int32_t value) { return (value & STALE_FLAG) != 0; }

}  // namespace

int Vel_DriverCount() {
  BoardLock lock(K8055Lock());
  return g_drivers;
}

VEL_Node::VEL_Node(COMMS& node, int32_t boardAddress) : owner(node), address(boardAddress) {
  BoardLock lock(K8055Lock());
  if (g_drivers == 0) g_boardMask = K8055().SearchDevices();
  ++g_drivers;
  SetAddress(boardAddress);
}

VEL_Node::~VEL_Node() {
  BoardLock lock(K8055Lock());
  if (--g_drivers == 0) K8055().CloseDevice();
}

void VEL_Node::SetAddress(int32_t boardAddress) {
  BoardLock lock(K8055Lock());
  address = boardAddress;
  const int bit = ((address % 32) + 32) % 32;
  present = (g_boardMask >> bit) & 1;
  if (!present) return;
  K8055Board& board = K8055();
  board.SetCurrentDevice(address);
  board.SetupA();
  board.SetupB();
}

void VEL_Node::WritePort(const PortAddress& port) {
  if (!present) return;
  // The cache holds 16-bit values: the stale mark of a node not yet alive
  // is no part of what goes to the board.
  const int32_t value = ReadPort(port, true);
  if (value == NO_VALUE) return;
  const int v = value & 0xFFFF;
  BoardLock lock(K8055Lock());
  K8055Board& board = K8055();
  if (port.type == DIGITAL_OUT) {
    board.SetCurrentDevice(address);
    if (v != 0) board.SetDigitalChannel(port.index + 1);
    else board.ClearDigitalChannel(port.index + 1);
  } else if (port.type == ANALOGUE_OUT) {
    board.SetCurrentDevice(address);
    board.OutputAnalogChannel(port.index + 1, v);
  }
}

void VEL_Node::Poll() {
  if (!present) {
    NodeLedFault(owner.index);
    return;
  }
  if (owner.ticksSincePoll < owner.poll) {
    NodeLedReceive(owner.index);
    return;
  }
  owner.ticksSincePoll = 0;
  NodeLedTransmit(owner.index);
  const uint16_t node = owner.index;

  int analogue[2], digital[8];
  {
    BoardLock lock(K8055Lock());
    K8055Board& board = K8055();
    board.SetCurrentDevice(address);
    for (int c = 0; c < 2; ++c) analogue[c] = board.ReadAnalogChannel(c + 1);
    for (int c = 0; c < 8; ++c) digital[c] = board.ReadDigitalChannel(c + 1) & 0xFF;
  }
  // Stored outside the board lock: the cache takes ListLock, which always
  // comes first.
  for (int c = 0; c < 2; ++c) StorePort(PortAddress{node, static_cast<uint16_t>(c), ANALOGUE_IN}, analogue[c], true);
  for (int c = 0; c < 8; ++c)
    StorePort(PortAddress{node, static_cast<uint16_t>(c), DIGITAL_IN}, digital[c] != 0 ? 1 : 0, true);

  // Outputs are read and written in one go, so that a script's write cannot
  // fall between them and be overwritten with the older value.
  ListLockGuard cache;
  BoardLock lock(K8055Lock());
  K8055Board& board = K8055();
  board.SetCurrentDevice(address);
  for (int c = 0; c < 2; ++c) {
    const int32_t value = ReadPort(PortAddress{node, static_cast<uint16_t>(c), ANALOGUE_OUT}, true);
    board.OutputAnalogChannel(c + 1, Stale(value) ? 0 : value);
  }
  for (int c = 0; c < 8; ++c) {
    const int32_t value = ReadPort(PortAddress{node, static_cast<uint16_t>(c), DIGITAL_OUT}, true);
    if (Stale(value) || value == 0) board.ClearDigitalChannel(c + 1);
    else board.SetDigitalChannel(c + 1);
  }
}
