/*
 * Writes the node table to a Db and rebuilds the table from one. SaveNodes puts down the highest
 * node number, then for a node in the table its Box keys, the Fieldhub sub-sections if it has that
 * driver, and its port names. LoadNodes empties the table, then for a box it finds reads the keys
 * into a plain BoxValues, has CreateNode make the node, copies the values in with ApplyBox and
 * stores the sub-sections straight into the new node. The two walks mirror each other, so a key or
 * section added to one needs its counterpart in the other.
 */
#include "nodes/nodefile.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/vel_node.h"
#include "base/config/config.h"
#include "base/files/db.h"
#include "base/system/locks.h"
#include "base/system/logs.h"

namespace {

// Upper limit for a poll interval, checked before the conversion to ticks: 86400 s gives 864000
// ticks, well inside an int.
constexpr double kMaxPollSeconds = 86400.0;

// Pairs a key of a PortName_ section with the port type whose name it holds. Saver and loader
// share the table, so a type added here is both written and read.
struct PortNameKey {
  const char* key;
  uint8_t type;
};
constexpr PortNameKey kPortNameKeys[] = {
    {"AInput", ANALOGUE_IN},  {"AOutput", ANALOGUE_OUT}, {"DInput", DIGITAL_IN},
    {"DOutput", DIGITAL_OUT}, {"State", STATE},          {"NodeVar", NODE_VAR},
};
// PortName_0 to PortName_15 are written for a node however many ports it has, so the loader has to
// cope with sections for ports that do not exist.
constexpr int kSavedPortNames = 16;

// Texts whose reader default is not empty are saved as that default when
// empty, so that a saved file reads back to what it was written from.
std::string OrDefault(const std::string& text, const char* fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// Two digits an entry with no separator, so 7 and 12 give "0712". ReadPortMap finds an entry by
// its position, which is why one above 99 is written as 99: a third digit would shift all that
// follow.
std::string PortMapText(const uint8_t (&map)[kFhPortmap]) {
  std::string text;
  char digits[4];
  for (uint8_t entry : map) {
    std::snprintf(digits, sizeof digits, "%02d", entry > 99 ? 99 : entry);
    text += digits;
  }
  return text;
}

// Takes entry i from characters 2i and 2i+1. A pair that is not two digits leaves that entry 0
// without moving the others: "07x312" gives 7, 0, 12. A lone last digit is ignored, and an empty
// text clears the whole map.
void ReadPortMap(const std::string& text, uint8_t (&map)[kFhPortmap]) {
  for (int i = 0; i < kFhPortmap; ++i) {
    map[i] = 0;
    const size_t p = static_cast<size_t>(i) * 2;
    if (p + 1 >= text.size()) continue;  // beyond the text: stays 0
    const char a = text[p], b = text[p + 1];
    if (a >= '0' && a <= '9' && b >= '0' && b <= '9') map[i] = static_cast<uint8_t>((a - '0') * 10 + (b - '0'));
  }
}

void LogBadValue(const std::string& section, const char* key, const std::string& value, const std::string& fallback) {
  LogSystem("QEL file [" + section + "] " + key + "=" + value + " out of range, " + fallback + " used");
}

std::string DoubleText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Both ends of the range are allowed. The fallback is returned unchecked, so callers must pass one
// that lies in the range.
int ReadIntInRange(Db& db, const std::string& section, const char* key, int fallback, int low, int high) {
  const int value = db.GetInt(key, fallback);
  if (value >= low && value <= high) return value;
  LogBadValue(section, key, std::to_string(value), std::to_string(fallback));
  return fallback;
}

// Turns away NaN and the infinities, which would carry on into sums made with the value.
double ReadFinite(Db& db, const std::string& section, const char* key, double fallback) {
  const double value = db.GetDouble(key, fallback);
  if (std::isfinite(value)) return value;
  LogBadValue(section, key, DoubleText(value), DoubleText(fallback));
  return fallback;
}

// Expects the node's Box section to be still selected: the keys up to the port maps go there, and
// the loops below are the first to move to sections of their own. ReadBox reads back the former,
// LoadFieldhubSections the latter.
void SaveFieldhub(Db& db, const FH_Node& fh, uint16_t node) {
  db.PutInt("timezone", fh.timezone);
  db.PutString("IP", fh.IP);
  db.PutString("SMTP", fh.SMTP);
  db.PutString("NTP", fh.NTP);
  db.PutString("FTP", fh.FTP);
  db.PutString("FTP_User", fh.FTP_User);
  db.PutString("FTP_Password", fh.FTP_Password);
  db.PutString("FTP_Dir", fh.FTP_Dir);
  db.PutInt("FTP_Active", fh.FTP_Active);
  db.PutInt("BST", fh.BST);
  db.PutString("SW_Version", fh.SW_Version);
  db.PutInt("Num_Emails", fh.Num_Emails);
  db.PutInt("Num_SMS", fh.Num_SMS);
  db.PutInt("Num_Conversions", fh.Num_Conversions);
  db.PutInt("Num_Inputs", fh.Num_Inputs);
  db.PutInt("Num_Outputs", fh.Num_Outputs);
  db.PutInt("Num_States", fh.Num_States);
  db.PutInt("Num_Events", fh.Num_Events);
  db.PutInt("Num_Serials", fh.Num_Serials);
  db.PutString("input_portconv", PortMapText(fh.input_portconv));
  db.PutString("output_portconv", PortMapText(fh.output_portconv));

  for (int i = 0; i < kFhSubnodes; ++i) {
    db.SelectSectionN("Node_", i);
    db.PutString("Name", fh.subNodes[i].Name);
    db.PutString("IP", fh.subNodes[i].IP);
    db.PutString("Type", OrDefault(fh.subNodes[i].Type, "N"));
  }
  for (int i = 0; i < kFhConversions; ++i) {
    const conversion& c = fh.conversions[i];
    db.SelectSectionN("con_", i);
    db.PutString("name", c.name);
    db.PutString("units", c.units);
    db.PutString("port_types", OrDefault(c.port_types, "Inputs"));
    db.PutInt("raw_max", c.range.raw_max);
    db.PutInt("raw_min", c.range.raw_min);
    db.PutDouble("scale_max", c.range.scale_max);
    db.PutDouble("scale_min", c.range.scale_min);
    db.PutString("alarm_flags", OrDefault(c.alarm_flags, "00"));
  }
  for (int i = 0; i < kFhPresets; ++i) {
    db.SelectSectionN("serial_", i);
    db.PutString("name", fh.serials[i].name);
    db.PutString("msg", fh.serials[i].msg);
  }
  for (int i = 0; i < kFhPresets; ++i) {
    const em& m = fh.messages[i];
    db.SelectSectionN("email_", i);
    db.PutInt("SMS", m.SMS);
    db.PutString("To_or_Phone", m.To_or_Phone);
    db.PutString("From_or_SMSC", m.From_or_SMSC);
    db.PutString("subject", m.subject);
    db.PutString("body", m.body);
    // The attachment flags belong to e-mails. For an SMS they are left out, and the loader skips
    // them on the same test, so SMS has to be read before them.
    if (!m.SMS) {
      db.PutInt("attach_event", m.attach_event);
      db.PutInt("attach_image", m.attach_image);
    }
  }
}

// Fills the driver from the sections behind the Box one. An absent section is skipped and its slot
// keeps what the new driver held.
void LoadFieldhubSections(Db& db, FH_Node& fh, uint16_t node) {
  for (int i = 0; i < kFhSubnodes; ++i) {
    if (!db.SelectSectionN("Node_", i)) continue;
    fh.subNodes[i].Name = db.GetString("Name");
    fh.subNodes[i].IP = db.GetString("IP");
    fh.subNodes[i].Type = db.GetStringDefault("Type", "N");
  }
  // Default for raw_max, looked up through the node's analogue input 0. LoadNodes has already made
  // the node by now, so the number refers to the new one.
  const int32_t top = PortRawMax(PortAddress{node, 0, ANALOGUE_IN});
  for (int i = 0; i < kFhConversions; ++i) {
    if (!db.SelectSectionN("con_", i)) continue;
    const std::string section = "con_" + std::to_string(i);
    conversion& c = fh.conversions[i];
    c.name = db.GetString("name");
    c.units = db.GetString("units");
    c.port_types = db.GetStringDefault("port_types", "Inputs");
    c.range.raw_max = db.GetInt("raw_max", top);
    c.range.raw_min = db.GetInt("raw_min", 0);
    c.range.scale_max = ReadFinite(db, section, "scale_max", 5.0);
    c.range.scale_min = ReadFinite(db, section, "scale_min", 0.0);
    c.alarm_flags = db.GetStringDefault("alarm_flags", "00");
  }
  for (int i = 0; i < kFhPresets; ++i) {
    if (!db.SelectSectionN("serial_", i)) continue;
    fh.serials[i].name = db.GetString("name");
    fh.serials[i].msg = db.GetString("msg");
  }
  for (int i = 0; i < kFhPresets; ++i) {
    if (!db.SelectSectionN("email_", i)) continue;
    em& m = fh.messages[i];
    // Folded to 0 or 1, so a hand-edited 5 is stored as 1.
    m.SMS = db.GetInt("SMS", 0) != 0 ? 1 : 0;
    m.To_or_Phone = db.GetString("To_or_Phone");
    m.From_or_SMSC = db.GetString("From_or_SMSC");
    m.subject = db.GetString("subject");
    m.body = db.GetString("body");
    if (!m.SMS) {
      m.attach_event = db.GetInt("attach_event", 0) != 0 ? 1 : 0;
      m.attach_image = db.GetInt("attach_image", 0) != 0 ? 1 : 0;
    }
  }
}

// What one "Box" section holds, read before the node is made so that the
// tick (which may run during a load) never sees it half set up.
struct BoxValues {
  int protocol = kProtocolFieldhub;
  int com = 1;
  std::string name;
  // In ticks, ten to a second of the file's poll value, so this default is one second.
  int pollTicks = 10;
  double inFsdv = 5.0, outFsdv = 5.0;
  // COM_Node
  int addr = 1;
  std::string tcpAddress;
  // parity holds a character code and is saved as a number: 'E' appears in the file as 69.
  int baudrate = 38400, parity = 'E', stopBits = 1, dataBits = 8;
  bool fullDuplex = false;
  // FH_Node
  int timezone = 0;
  std::string ip, smtp, ntp, ftp, ftpUser, ftpPassword, ftpDir, swVersion;
  int ftpActive = 0, bst = 0;
  int numEmails = 0, numSms = 0, numConversions = 0, numInputs = 16, numOutputs = 8, numStates = 0, numEvents = 0,
      numSerials = 0;
  std::string inputMap, outputMap;
};

// Reads the keys of the selected Box section and touches no node. The protocol comes first because
// it decides the range of COM and which of the later keys are read; fields that do not apply keep
// their BoxValues defaults.
BoxValues ReadBox(Db& db, int n) {
  BoxValues v;
  const std::string section = "Box" + std::to_string(n);
  v.protocol = db.GetInt("Protocol", kProtocolFieldhub);
  if (!ValidProtocol(v.protocol)) {
    LogBadValue(section, "Protocol", std::to_string(v.protocol), "0");
    ConfigNotRead("[" + section + "] (protocol " + std::to_string(v.protocol) + ", read as Fieldhub)");
    // From here on the protocol is a known code, so CreateNode will not refuse it. The box is kept
    // as a Fieldhub node instead of being dropped.
    v.protocol = kProtocolFieldhub;
  }
  switch (v.protocol) {
    // SaveNodes writes COM=0 for a Fieldhub node, which the 1 to 99 check of the default case
    // would log at each load.
    case kProtocolFieldhub: v.com = db.GetInt("COM", 1); break;  // not used
    case kProtocolK8055: v.com = ReadIntInRange(db, section, "COM", 1, 0, 31); break;
    case kProtocolModbusTcp: v.com = ReadIntInRange(db, section, "COM", 1, 0, 99); break;
    default: v.com = ReadIntInRange(db, section, "COM", 1, 1, 99); break;
  }
  v.name = db.GetString("name");
  double seconds = db.GetDouble("poll", 1.0);
  // isfinite is needed in its own right: NaN is neither below 0 nor above the limit, so it would
  // pass the other two tests and reach the cast to int, which is undefined for it.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxPollSeconds) {
    LogBadValue(section, "poll", DoubleText(seconds), "1");
    seconds = 1.0;
  }
  // The fraction of a tick is cut off: 1.25 s gives 12 ticks. Intervals under 3 ticks are then
  // raised, so 0.1 s, a single tick, becomes 0.3 s.
  v.pollTicks = static_cast<int>(seconds * 10);
  if (v.pollTicks < 3) v.pollTicks = 3;
  v.inFsdv = ReadFinite(db, section, "InFSDV", 5.0);
  v.outFsdv = ReadFinite(db, section, "OutFSDV", 5.0);

  // Leans on the order of the protocol codes: those from kProtocolModbusTcp up are read as
  // COM_Node settings, and they must be the ones for which CreateNode builds a COM_Node.
  if (v.protocol >= kProtocolModbusTcp) {
    v.addr = ReadIntInRange(db, section, "Addr", 1, 0, 255);
    if (v.protocol == kProtocolModbusTcp) {
      v.tcpAddress = db.GetStringDefault("TCP_IP", "127.0.0.1:502");
    } else {
      v.baudrate = db.GetInt("Baudrate", 38400);
      v.parity = db.GetInt("Parity", 'E');
      v.stopBits = db.GetInt("StopBits", 1);
      v.dataBits = db.GetInt("DataBits", 8);
      v.fullDuplex = db.GetBool("FullDuplex", false);
    }
  }
  if (v.protocol == kProtocolFieldhub) {
    v.timezone = ReadIntInRange(db, section, "timezone", 0, -12, 12);
    v.ip = db.GetString("IP");
    v.smtp = db.GetString("SMTP");
    v.ntp = db.GetString("NTP");
    v.ftp = db.GetString("FTP");
    v.ftpUser = db.GetString("FTP_User");
    v.ftpPassword = db.GetString("FTP_Password");
    v.ftpDir = db.GetString("FTP_Dir");
    v.ftpActive = db.GetInt("FTP_Active", 0);
    v.bst = db.GetInt("BST", 0);
    v.swVersion = db.GetString("SW_Version");
    v.numEmails = db.GetInt("Num_Emails", 0);
    v.numSms = db.GetInt("Num_SMS", 0);
    v.numConversions = db.GetInt("Num_Conversions", 0);
    v.numInputs = db.GetInt("Num_Inputs", 16);
    v.numOutputs = db.GetInt("Num_Outputs", 8);
    v.numStates = db.GetInt("Num_States", 0);
    v.numEvents = db.GetInt("Num_Events", 0);
    v.numSerials = db.GetInt("Num_Serials", 0);
    v.inputMap = db.GetString("input_portconv");
    v.outputMap = db.GetString("output_portconv");
  }
  return v;
}

// Copies the values into a node that CreateNode has just made. The driver pointers decide which
// block applies; a node has one driver, so at most one of the two runs, and neither does for a
// K8055 board.
void ApplyBox(COMMS& node, const BoxValues& v, int n) {
  node.SetName(v.name);
  node.poll = v.pollTicks;
  // With a poll of 10 ticks node 0 starts at 10, node 3 at 7 and node 12 at -2, so they reach the
  // interval on different ticks as PollNodes counts up.
  node.ticksSincePoll = v.pollTicks - n;  // nodes do not all poll in one tick
  {
    ListLockGuard lock;  // scripts convert volts meanwhile
    node.InFSDV = v.inFsdv;
    node.OutFSDV = v.outFsdv;
  }
  if (COM_Node* com = node.comNode.get()) {
    com->Addr = static_cast<uint8_t>(v.addr);
    if (v.protocol == kProtocolModbusTcp) {
      com->SetTcpAddress(v.tcpAddress);
    } else {
      com->Baudrate = v.baudrate;
      com->Parity = v.parity;
      com->StopBits = v.stopBits;
      com->DataBits = v.dataBits;
      com->FullDuplex = v.fullDuplex ? 1 : 0;
      // Is passed no values, so the fields above must hold the new settings before the call.
      com->ApplySerialSettings();
    }
  }
  if (FH_Node* fh = node.fhNode.get()) {
    fh->timezone = v.timezone;
    fh->SetAddress(v.ip);
    fh->SMTP = v.smtp;
    fh->NTP = v.ntp;
    fh->FTP = v.ftp;
    fh->FTP_User = v.ftpUser;
    fh->FTP_Password = v.ftpPassword;
    fh->FTP_Dir = v.ftpDir;
    fh->FTP_Active = v.ftpActive;
    fh->BST = v.bst;
    fh->SW_Version = v.swVersion;
    fh->Num_Emails = v.numEmails;
    fh->Num_SMS = v.numSms;
    fh->Num_Conversions = v.numConversions;
    fh->Num_Inputs = v.numInputs;
    fh->Num_Outputs = v.numOutputs;
    fh->Num_States = v.numStates;
    fh->Num_Events = v.numEvents;
    fh->Num_Serials = v.numSerials;
    ReadPortMap(v.inputMap, fh->input_portconv);
    ReadPortMap(v.outputMap, fh->output_portconv);
  }
}

}  // namespace

// A gap in the table is written as nothing at all, and the loader, finding no Box section for that
// number, leaves the slot empty. Slot 0 is tested like the rest because max_box is 0 for an empty
// table too.
void SaveNodes(Db& db) {
  db.SelectSection("Boxes");
  db.PutInt("max_box", max_box);
  const int highest = max_box;
  for (int n = 0; n <= highest; ++n) {
    COMMS* node = NodeTable[n];
    if (!node) continue;
    const uint16_t number = static_cast<uint16_t>(n);
    db.SelectSectionN("Box", n);
    // The driver held decides what the node is, so Protocol is brought in line before it is
    // written. A COM_Node serves several protocols, so there the stored code stands.
    if (node->fhNode) node->Protocol = kProtocolFieldhub;
    else if (node->velNode) node->Protocol = kProtocolK8055;
    db.PutInt("Protocol", node->Protocol);
    // Board address for a K8055, port number for a COM_Node, and 0 for a Fieldhub node, whose
    // address goes under IP.
    int com = 0;
    if (node->velNode) com = node->velNode->address;
    else if (node->comNode) com = node->comNode->COM;
    db.PutInt("COM", com);
    db.PutString("name", node->name);
    db.PutDouble("poll", node->poll / 10.0);  // 7 ticks as 0.7, not 0.7000000000000001
    db.PutDouble("InFSDV", node->InFSDV);
    db.PutDouble("OutFSDV", node->OutFSDV);
    if (const COM_Node* c = node->comNode.get()) {
      db.PutHex("Addr", c->Addr);
      if (node->Protocol == kProtocolModbusTcp) {
        // With no tcp object the key is left out, and ReadBox then takes its default address.
        if (c->tcp) db.PutString("TCP_IP", c->TcpAddress());
      } else {
        db.PutInt("Baudrate", c->Baudrate);
        db.PutInt("Parity", c->Parity);
        db.PutInt("StopBits", c->StopBits);
        db.PutInt("DataBits", c->DataBits);
        db.PutBool("FullDuplex", c->FullDuplex != 0);
      }
    }
    if (const FH_Node* fh = node->fhNode.get()) {
      // The device's FTP password is kept as typed: a new file is private.
      if (!fh->FTP_Password.empty()) db.SetSecretFile();
      SaveFieldhub(db, *fh, number);
    }
    for (int p = 0; p < kSavedPortNames; ++p) {
      db.SelectSectionN("PortName_", p);
      for (const auto& k : kPortNameKeys)
        db.PutString(k.key, ReadPortName(PortAddress{number, static_cast<uint16_t>(p), k.type}));
    }
  }
}

void LoadNodes(Db& db) {
  // Without a [Boxes] section, or with max_box out of range, the bound is the full table, so the
  // boxes are still looked for one by one.
  int bound = kMaxNodes;
  if (db.SelectSection("Boxes")) bound = ReadIntInRange(db, "Boxes", "max_box", kMaxNodes, 0, kMaxNodes);
  // The whole table is emptied, not just the part up to the new bound, so an old node numbered
  // above the file's max_box does not outlive the load.
  for (int n = 0; n < kMaxNodes; ++n) DestroyNode(static_cast<uint16_t>(n));
  // Node number 100 does not exist, so its section could make nothing.
  const int last = bound < kMaxNodes ? bound : kMaxNodes - 1;
  for (int n = 0; n <= last; ++n) {
    if (!db.SelectSectionN("Box", n)) continue;
    const uint16_t number = static_cast<uint16_t>(n);
    const BoxValues v = ReadBox(db, n);
    // No existing node is passed, so a new COMMS is made. Number and protocol are already valid
    // here, which leaves a driver that throws while being built as the cause of a null; the other
    // boxes still load.
    COMMS* node = CreateNode(number, static_cast<uint16_t>(v.com), static_cast<uint8_t>(v.protocol), nullptr);
    if (!node) {
      ConfigNotRead("[Box" + std::to_string(n) + "] (protocol " + std::to_string(v.protocol) + ")");
      continue;
    }
    ApplyBox(*node, v, n);
    if (node->fhNode) LoadFieldhubSections(db, *node->fhNode, number);
    // Asked after the node is made, since the count is looked up by node number.
    const int names = NamedPortCount(PortAddress{number, 0, ANALOGUE_IN});
    for (int p = 0; p < names; ++p) {
      if (!db.SelectSectionN("PortName_", p)) continue;
      for (const auto& k : kPortNameKeys)
        StorePortName(PortAddress{number, static_cast<uint16_t>(p), k.type}, db.GetString(k.key), true);
    }
    // A save writes the sections of ports the node does not have too: taken,
    // and named only when one holds a name that is lost.
    for (int p = names; p < kSavedPortNames; ++p) {
      if (!db.SelectSectionN("PortName_", p)) continue;
      for (const auto& k : kPortNameKeys) {
        // One name is enough to report the section, and the break keeps it to a single report
        // however many names it holds.
        if (db.GetString(k.key).empty()) continue;
        ConfigNotRead("[PortName_" + std::to_string(p) + "] of [Box" + std::to_string(n) + "] (no such port)");
        break;
      }
    }
    // No reply has come from a node just loaded, so it starts out shown as faulted.
    NodeLedFault(number);
  }
}
