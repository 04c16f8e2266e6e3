/*
 * Carries node settings between the node table and the node dialog, and looks after Fieldhub
 * conversions. NodeFields reads a node into dialog fields; ApplyNodeFields goes the other way,
 * replacing the node if its protocol changed, creating a missing driver and passing the settings
 * to the helper for that driver. Dialog node numbers start at 1 and table indexes at 0, so watch
 * which one a function takes.
 */
#include "nodes/nodeconfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/config/config.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/serialcom.h"
#include "nodes/vel_node.h"

const char* const NodeProtocolNames[6] = {"Fieldhub",   "Velleman K8055", "ModBus-TCP",
                                          "ModBus-RTU", "ModBus-ASCII",   "Crestron"};

namespace {

std::string Prefix(int node) { return "Node " + std::to_string(node) + ": "; }

std::string Fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The driver the protocol needs is there.
bool HasDriverFor(const COMMS& n, int protocol) {
  // Fieldhub and K8055 have drivers of their own; each other protocol, Crestron included, runs on
  // comNode.
  if (protocol == kProtocolFieldhub) return n.fhNode != nullptr;
  if (protocol == kProtocolK8055) return n.velNode != nullptr;
  return n.comNode != nullptr;
}

// Returns whether the field changed, so that the caller can gather several results.
bool StoreIfChanged(std::string& field, const std::string& value) {
  if (field == value) return false;
  field = value;
  return true;
}

void ApplyFhSettings(FH_Node& fh, const NodeDialogFields& f) {
  bool changed = false;
  if (fh.IP != f.fieldhubIP) {
    fh.SetAddress(f.fieldhubIP);
    fh.LogOff();  // logs on again at the new address
    changed = true;
  }
  if (fh.timezone != f.timezone) {
    fh.timezone = f.timezone;
    changed = true;
  }
  // The |= evaluates its right side even when changed is already true, so no field is skipped.
  // SetFormConfig then runs once for them all, and not at all when nothing differs.
  changed |= StoreIfChanged(fh.SMTP, f.smtp);
  changed |= StoreIfChanged(fh.NTP, f.ntp);
  changed |= StoreIfChanged(fh.FTP, f.ftp);
  changed |= StoreIfChanged(fh.FTP_User, f.ftpUser);
  changed |= StoreIfChanged(fh.FTP_Password, f.ftpPassword);
  changed |= StoreIfChanged(fh.FTP_Dir, f.ftpDir);
  if (changed) fh.SetFormConfig();
}

bool ApplyComSettings(COMMS& n, const NodeDialogFields& f, const NodeDialogNumbers& v) {
  COM_Node& c = *n.comNode;
  const int protocol = f.protocol;
  // Stays 1 for TCP and Crestron, which skip the uniqueness test.
  int address = 1;
  if (protocol == kProtocolModbusRtu || protocol == kProtocolModbusAscii) {
    address = v.address;
    // Tested before the driver's settings are written, so a refusal leaves them as they were; the
    // caller has by then set name, protocol and poll time. The node's own index is passed so that
    // it does not clash with itself.
    if (ModbusAddressTaken(f.node - 1, f.com, address)) {
      ShowMessageBox("COM " + std::to_string(f.com) + " Modbus Address must be unique", kMbStyleOk);
      return false;
    }
  }
  c.Addr = static_cast<uint8_t>(address);
  n.InFSDV = v.inFSDV;
  n.OutFSDV = v.outFSDV;
  if (protocol == kProtocolModbusTcp) {
    c.SetTcpAddress(f.modbusIP);  // a fresh client: the old connection goes
    if (!c.tcp) {
      LogAndShowMessage("Node " + std::to_string(f.node) + ": Failed to create Modbus TCP client", kMbStyleOk);
      return false;
    }
    c.tcp->Open();  // starts connecting now; never waits
    return true;
  }
  c.SetCom(static_cast<uint16_t>(f.com));
  // An index outside the 13 entries, or one whose entry is not above 0, falls back to the default
  // rate.
  const int baudIndex =
      f.baudIndex >= 0 && f.baudIndex < 13 && BaudRates[f.baudIndex] > 0 ? f.baudIndex : kDefaultBaudIndex;
  c.Baudrate = BaudRates[baudIndex];
  c.StopBits = f.stopBits;
  c.DataBits = f.dataBits;
  c.Parity = f.parity;  // NOLINT(bugprone-signed-char-misuse): a letter, 'E', 'O' or 'N'
  c.FullDuplex = f.fullDuplex ? 1 : 0;
  // Comes after the assignments above, so that it works with the complete new settings.
  c.ApplySerialSettings();
  c.ShareSerialSettings();
  return true;
}

}  // namespace

std::string TimeZoneItem(int hours) {
  if (hours == 0) return " Same";
  char buf[32];
  // The number is padded to two places to line the list up: 3 gives "+ 3 Hours", -10 gives "-10
  // Hours".
  std::snprintf(buf, sizeof buf, "%c%2d Hours", hours < 0 ? '-' : '+', std::abs(hours));
  return buf;
}

NodeDialogFields DefaultNodeFields(const COMMS* node) {
  NodeDialogFields f;
  // An existing Fieldhub node keeps its time zone even where the other fields go back to their
  // defaults.
  if (node && node->fhNode) f.timezone = node->fhNode->timezone;
  return f;
}

NodeDialogFields NodeFields(const COMMS& n) {
  // Starts from the defaults, and each block below fills in fields only for a driver the node has.
  NodeDialogFields f = DefaultNodeFields(&n);
  f.node = n.index + 1;
  f.name = n.name;
  f.protocol = n.Protocol.load();
  char poll[32];
  // The poll time is held in tenths of a second: 25 becomes "2.5".
  std::snprintf(poll, sizeof poll, "%g", n.poll * 0.1);
  f.poll = poll;
  if (const COM_Node* c = n.comNode.get()) {
    if (f.protocol == kProtocolModbusTcp) f.modbusIP = c->TcpAddress();
    f.com = c->COM;
    f.baudIndex = BaudRateIndex(c->Baudrate);
    // Any other parity letter is shown as none.
    f.parity = c->Parity == 'E' ? 'E' : c->Parity == 'O' ? 'O' : 'N';
    f.stopBits = c->StopBits;
    f.dataBits = c->DataBits;
    f.inFSDV = Fixed1(n.InFSDV);
    f.outFSDV = Fixed1(n.OutFSDV);
    f.modbusAddress = std::to_string(c->Addr);
    f.fullDuplex = c->FullDuplex != 0;
  }
  if (const VEL_Node* v = n.velNode.get()) f.boardAddress = v->address;
  if (const FH_Node* fh = n.fhNode.get()) {
    f.fieldhubIP = fh->IP;
    f.smtp = fh->SMTP;
    f.ntp = fh->NTP;
    f.ftp = fh->FTP;
    f.ftpUser = fh->FTP_User;
    f.ftpPassword = fh->FTP_Password;
    f.ftpDir = fh->FTP_Dir;
    f.swVersion = fh->SW_Version;
    f.timezone = fh->timezone;
  }
  return f;
}

int32_t PollTicks(double seconds, int32_t fallback) {
  // NaN, meaning no usable number, takes the fallback, which is held to the same limits: 3 ticks
  // (0.3 s) to 864000 (a day).
  if (std::isnan(seconds)) return std::clamp<int32_t>(fallback, 3, 864000);
  // A small bias so that 0.3 s is 3 ticks, not 2.
  const double ticks = std::trunc(seconds * 10.0 + 1e-9);
  // The limits are tested while the value is still a double, so a huge entry cannot overflow the
  // conversion to int. An entry of 2.57 s ends as 25 ticks.
  if (ticks < 3) return 3;
  if (ticks > 864000) return 864000;
  return static_cast<int32_t>(ticks);
}

bool ModbusAddressTaken(int node, int com, int address) {
  const int highest = max_box;
  for (int i = 0; i <= highest && i < kMaxNodes; ++i) {
    // Takes a table index, not a dialog number. The node itself is skipped, so applying its
    // unchanged address again is no clash.
    if (i == node) continue;
    const COMMS* n = NodeTable[i];
    // Nodes without a serial port do not count, since they share no line.
    if (!n || !n->comNode || !n->comNode->HasSerialPort()) continue;
    if (n->comNode->COM == com && n->comNode->Addr == address) return true;
  }
  return false;
}

NodeApplyResult ApplyNodeFields(const NodeDialogFields& f, const NodeDialogNumbers& v) {
  const int number = f.node;
  const uint16_t index = static_cast<uint16_t>(number - 1);
  const std::string p = Prefix(number);
  COMMS* n = GetNode(index);
  if (n && n->Protocol != f.protocol) {
    LogSystem(p + "Removed from Config");
    DestroyNode(index);
    // The old pointer is dead after DestroyNode; null leads to the creation below.
    n = nullptr;
  }
  // An existing node of the same protocol keeps its driver, so its cached
  // ports, names and mirrored device configuration survive; the settings
  // below move it to the new port or address.
  if (!n || !HasDriverFor(*n, f.protocol)) {
    // The K8055 driver is created from its board address, the others from the COM number. The
    // existing entry, if there is one, is handed on to CreateNode.
    const int arg = f.protocol == kProtocolK8055 ? f.boardAddress : f.com;
    n = CreateNode(index, static_cast<uint16_t>(arg), static_cast<uint8_t>(f.protocol), n);
  }
  if (!n) {
    LogAndShowMessage(p + "Creation failed", kMbStyleOk);
    return NodeApplyResult::CreationFailed;
  }
  LogSystem(p + "Created");
  n->SetName(f.name);
  n->Protocol = static_cast<uint8_t>(f.protocol);
  n->poll = v.pollTicks;
  if (f.protocol == kProtocolFieldhub) {
    ApplyFhSettings(*n->fhNode, f);
  } else if (f.protocol == kProtocolK8055) {
    // An unchanged address is not set again.
    if (n->velNode->address != f.boardAddress) n->velNode->SetAddress(f.boardAddress);
  } else {
    if (!n->comNode) {
      LogAndShowMessage(p + "Driver creation failed", kMbStyleOk);
      return NodeApplyResult::DriverFailed;
    }
    if (!ApplyComSettings(*n, f, v)) return NodeApplyResult::DuplicateAddress;
  }
  LogSystem(p + "Config Changed");
  MarkConfigModified();
  return NodeApplyResult::Applied;
}

void RemoveNode(int node) {
  // An empty slot ends it here, so the configuration is not marked as modified for nothing.
  if (!GetNode(static_cast<uint16_t>(node - 1))) return;
  DestroyNode(static_cast<uint16_t>(node - 1));
  LogSystem(Prefix(node) + "Removed from Config");
  MarkConfigModified();
}

NodeDialogLeds ReadNodeLeds(const COMMS* n) {
  NodeDialogLeds leds;
  if (!n) return leds;
  leds.online = n->ledColour != kNodeLedFault;
  if (n->fhNode) leds.configButtons = n->fhNode->IsLoggedOn();
  // Without a serial port the line lamps keep their defaults.
  if (n->comNode && n->comNode->port) {
    const SerialCom& port = *n->comNode->port;
    const uint32_t status = port.ModemStatus();
    leds.cts = status & 0x10;
    leds.dsr = status & 0x20;
    leds.ri = status & 0x40;
    leds.rlsd = status & 0x80;
    leds.rts = port.RtsEnabled();
    leds.dtr = port.DtrEnabled();
  }
  return leds;
}

// ---- conversions ----

std::string ConversionListItem(const FH_Node& fh, int slot) {
  const conversion& c = fh.conversions[slot];
  char buf[256];
  if (c.name.empty()) {
    std::snprintf(buf, sizeof buf, "%2d: Unused", slot);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%2d: ", slot);
  // The buffer holds only the slot number; name and units are joined as strings, so a long name is
  // not cut to its size.
  return buf + c.name + " (" + FormatValue(static_cast<float>(c.range.scale_max)) + " " + c.units + ")";
}

void ResetConversionSlot(FH_Node& fh, int slot) {
  conversion& c = fh.conversions[slot];
  c.name.clear();
  c.units.clear();
  c.port_types = "Inputs";
  PortAddress a;
  a.node = fh.owner.index;
  a.type = ANALOGUE_IN;
  c.range.raw_min = 0;
  // The raw range comes from this node's own analogue inputs; the scale then maps it to 0 to 5.
  c.range.raw_max = PortRawMax(a);
  c.range.scale_min = 0.0;
  c.range.scale_max = 5.0;
}

void AssignConversionPorts(FH_Node& fh, int slot, const bool inputs[16], const bool outputs[16], bool inputsTicked,
                           bool outputsTicked) {
  // A slot without a name is unused: its ports are released and none are assigned.
  const bool used = !fh.conversions[slot].name.empty();
  for (int i = 0; i < kFhPortmap; ++i) {
    // The slot first gives up its ports, then takes the ticked ones. If slot 3 had inputs 0 and 1
    // and only input 1 is ticked, input 0 goes to 0 and input 1 is set to 3 again. A ticked port
    // that belonged to another slot moves to this one. With inputsTicked false the slot ends up
    // with no inputs, and likewise for outputs.
    if (fh.input_portconv[i] == slot) fh.input_portconv[i] = 0;
    if (fh.output_portconv[i] == slot) fh.output_portconv[i] = 0;
    if (!used) continue;
    if (inputsTicked && inputs[i]) fh.input_portconv[i] = static_cast<uint8_t>(slot);
    if (outputsTicked && outputs[i]) fh.output_portconv[i] = static_cast<uint8_t>(slot);
  }
}
