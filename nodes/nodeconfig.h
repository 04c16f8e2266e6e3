// What the node configuration dialog reads from a node and writes back to it,
// without the dialog: the values of its fields, the defaults, and OK, Delete
// and the LED read-outs.
#pragma once
#include <cstdint>
#include <string>

#include "nodes/nodetable.h"

// The dialog's fields; numbers are already checked by the dialog.
struct NodeDialogFields {
  int node = 1;  // 1..100
  int protocol = kProtocolFieldhub;
  std::string name;
  std::string poll = "1";  // seconds, as typed
  // Fieldhub
  std::string fieldhubIP, smtp, ntp, ftp, ftpUser, ftpPassword, ftpDir, swVersion;
  int timezone = 0;  // hours -12..12
  // Modbus and Crestron
  int baudIndex = 4;  // into BaudRates
  char parity = 'E';
  int dataBits = 8;
  int stopBits = 1;
  int com = 1;
  std::string modbusAddress;
  std::string inFSDV = "64.0", outFSDV = "64.0";
  bool fullDuplex = false;
  std::string modbusIP;
  // K8055
  int boardAddress = 1;
};

// The protocol combo items in protocol order, and the six parity and time
// zone item helpers.
extern const char* const NodeProtocolNames[6];
// "%c%2d Hours" with the sign, " Same" for 0.
std::string TimeZoneItem(int hours);

// The defaults; the time zone is that of the node's Fieldhub driver, if any.
NodeDialogFields DefaultNodeFields(const COMMS* node);
// The fields of an existing node.
NodeDialogFields NodeFields(const COMMS& node);

// The numbers of OK, checked by the dialog: poll in ticks, the slave
// address (RTU and ASCII), the two full-scale voltages.
struct NodeDialogNumbers {
  int32_t pollTicks = 10;
  int address = 1;
  double inFSDV = 64.0, outFSDV = 64.0;
};
// Poll seconds to ticks kept within 3..864000; NaN gives the fallback.
int32_t PollTicks(double seconds, int32_t fallback);

enum class NodeApplyResult { Applied, CreationFailed, DriverFailed, DuplicateAddress };

// OK: the node is created or kept, then given the fields. Logs each step
// and shows the messages of its failures. Main thread.
NodeApplyResult ApplyNodeFields(const NodeDialogFields& f, const NodeDialogNumbers& v);
// Delete after the question was answered: the node goes and the change is logged.
void RemoveNode(int node);
// Whether another node than `node` has a serial driver on the COM with that address.
bool ModbusAddressTaken(int node, int com, int address);

// What the dialog's LEDs show.
struct NodeDialogLeds {
  bool online = false;
  bool configButtons = false;  // Fieldhub logged on
  bool dsr = false, cts = false, ri = false, rlsd = false, rts = false, dtr = false;
};
NodeDialogLeds ReadNodeLeds(const COMMS* node);

// The conversions editor's logic on one Fieldhub driver.
class FH_Node;
// "%2d: %s (%s %s)" or "%2d: Unused".
std::string ConversionListItem(const FH_Node& fh, int slot);
// The slot unused: no name or units, "Inputs", 0..raw top, 0.0..5.0.
void ResetConversionSlot(FH_Node& fh, int slot);
// The ports ticked for the slot; entries that pointed at this slot and are
// no longer ticked go back to 0, those of other slots stay.
void AssignConversionPorts(FH_Node& fh, int slot, const bool inputs[16], const bool outputs[16], bool inputsTicked,
                           bool outputsTicked);
