// The Velleman K8055 USB board driver. Board access goes through the board
// interface (nodes/k8055.h) under its lock: script threads write outputs
// through WritePort while the tick polls.
#pragma once
#include <cstdint>

#include "nodes/nodetable.h"

class VEL_Node {
 public:
  VEL_Node(COMMS& node, int32_t boardAddress);
  ~VEL_Node();
  VEL_Node(const VEL_Node&) = delete;
  VEL_Node& operator=(const VEL_Node&) = delete;

  COMMS& owner;
  int32_t address;      // the number set on the board, 0..31
  uint8_t present = 0;  // the board answered when the driver was made

  // Another board address (node dialog): present from the mask read at the
  // first driver's creation; a present board is selected and set up.
  void SetAddress(int32_t boardAddress);
  // Sends the cached value of an output port to the board at once. Any
  // thread; the caller (WritePort) holds ListLock.
  void WritePort(const PortAddress& port);
  // The per-tick step, called by PollNodes.
  void Poll();
};

// K8055 drivers in existence (the board library is closed when the last goes).
int Vel_DriverCount();
