#include "nodes/fieldhub/fh_node.h"
#include "platform/textio.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "nodes/fieldhub/fh_events.h"
#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/clock.h"
#include "nodes/nodetable.h"

const char* const FhLogOnProbe = "P0012";

namespace {

std::string NodeText(const COMMS& node) { return std::to_string(node.index + 1); }

std::string Printf(const char* format, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The node answered with an empty body: a frame too short, not a failed
// transfer (no answer, or an HTTP error status), so it is checked and logged
// as any other reply.
bool EmptyReply(const HttpSlot* slot) {
  const int status = HttpSlotStatus(slot);
  return HttpSlotStateOf(slot) == kHttpFault && status > 0 && status < 400;
}

}  // namespace

FhTraceHooks& FhTrace() {
  static FhTraceHooks hooks;
  return hooks;
}

void TraceFhFrame(uint16_t node, bool received, const std::string& frame) {
  if (const auto& hook = FhTrace().trace) hook(node, received, frame);
}

void ResetMessagePreset(em& preset) {
  preset.SMS = 0;
  preset.To_or_Phone.clear();
  preset.From_or_SMSC.clear();
  preset.subject.clear();
  preset.body.clear();
}

void FH_Node::KeepMirror() {
  before_ = std::make_unique<FhMirror>(static_cast<const FhMirror&>(*this));
  nameBefore_ = owner.name;
  namesFilled_.clear();
  centresBefore_.reset();
  ParkFieldhubEvents(owner.index);
}

// A name a transfer gives is remembered so that an abort can take it back.
void FH_Node::FillPortName(const PortAddress& address, const std::string& name) {
  if (before_ && !name.empty() && ReadPortName(address).empty()) namesFilled_.emplace_back(address, name);
  StorePortName(address, name, false);
}

void FH_Node::KeepCentres() {
  if (!before_ || centresBefore_) return;
  ListLockGuard lock;
  centresBefore_ = std::make_unique<std::array<smsc, kSmscEntries>>();
  std::copy(std::begin(SmscTable.entries), std::end(SmscTable.entries), centresBefore_->begin());
}

// A name changed since the transfer gave it (the monitor) stays.
void FH_Node::RestoreOutsideMirror() {
  for (const auto& [address, name] : namesFilled_)
    if (ReadPortName(address) == name) ForgetPortName(address);
  if (centresBefore_) {
    ListLockGuard lock;
    std::copy(centresBefore_->begin(), centresBefore_->end(), std::begin(SmscTable.entries));
  }
}

namespace {

bool IsGetRequest(uint16_t command) {
  switch (command) {
    case kFhGetSettings:
    case kFhGetConversions:
    case kFhGetPortNames:
    case kFhGetEvents:
    case kFhGetMessage:
    case kFhGetSerial:
    case kFhGetSubnodes: return true;
    default: return false;
  }
}

}  // namespace

// The requests of a Get Config that will not complete go, the one in flight
// too, so that no answer to them fills the mirror put back.
void FH_Node::DropGetRequests() {
  ListLockGuard lock;
  const int count = owner.queueLength.load();
  for (int i = 0; i < count; ++i) {
    auto* item = QueuePopAs<FhTxToken>(owner.txQueue);
    if (!item) break;
    if (IsGetRequest(item->command)) {
      if (i == 0) owner.retries = 0;
      owner.queueLength.fetch_sub(1);
      delete item;
    } else {
      QueuePush(owner.txQueue, item);
    }
  }
}

void FH_Node::EndGetConfig(bool complete) {
  if (!before_) return;
  UnparkFieldhubEvents(owner.index, !complete);
  if (!complete) {
    DropGetRequests();
    static_cast<FhMirror&>(*this) = *before_;
    RestoreOutsideMirror();
    if (owner.name != nameBefore_) owner.SetName(nameBefore_);
    LogSystem("Node " + NodeText(owner) + ": configuration kept as it was before Get Config");
  }
  before_.reset();
  namesFilled_.clear();
  centresBefore_.reset();
}

FH_Node::FH_Node(COMMS& node) : owner(node) {
  for (serial& s : serials) s.COM = 0;
  owner.poll = 10;
}

FH_Node::~FH_Node() {
  // The node goes: its request in flight is abandoned and the copies of the
  // device's events go with it. No message box here, even mid-transfer.
  if (pending && HttpSlotTicket(pending) == pendingTicket) ReleaseHttpSlot(pending);
  pending = nullptr;
  UnparkFieldhubEvents(owner.index, false);
  ForgetNodeEvents(owner.index);
}

void FH_Node::SetAddress(const std::string& address) {
  ListLockGuard lock;
  IP = address;
}

std::string FH_Node::Host() const {
  const size_t colon = IP.find(':');
  return colon == std::string::npos ? IP : IP.substr(0, colon);
}

int FH_Node::Port() const {
  const size_t colon = IP.find(':');
  if (colon == std::string::npos) return 80;
  int port = 0;
  size_t i = colon + 1;
  for (; i < IP.size() && IP[i] >= '0' && IP[i] <= '9' && port <= 65535; ++i) port = port * 10 + (IP[i] - '0');
  return i == colon + 1 || port > 65535 ? 80 : port;
}

bool FhTxToken::IsWrite() const { return command == kFhSetOutput; }

void FH_Node::QueuePortCommand(uint16_t command, uint8_t type, uint16_t index, int32_t value, bool readTurn) {
  bool overflow = false;
  {
    ListLockGuard lock;
    if (command == kFhPoll && owner.FindQueued<FhTxToken>([](const FhTxToken& t) { return t.command == kFhPoll; }))
      return;
    if (command == kFhSetOutput) {
      // A queued write of the same output takes the new value; one equal to
      // the write in flight is already on its way.
      auto same = [&](const FhTxToken& t) {
        return t.command == kFhSetOutput && t.address.index == index && t.address.type == type;
      };
      if (FhTxToken* queued = owner.FindQueued<FhTxToken>(same)) {
        queued->value = value;
        return;
      }
      const FhTxToken* sent = owner.InFlight<FhTxToken>();
      if (sent && same(*sent) && sent->value == value) return;
    }
    if (owner.queueLength.load() <= kFhQueueLimit) {
      auto* token = new FhTxToken;
      token->command = command;
      token->address = PortAddress{owner.index, index, type};
      token->value = value;
      token->readTurn = readTurn;
      owner.PushRequest(token);
    } else {
      overflow = true;
    }
  }
  if (overflow) LogSystem("Node : " + NodeText(owner) + " command queue length exceeded");
}

void FH_Node::QueueCommand(uint16_t command, int32_t value) { QueuePortCommand(command, 0, 0, value); }

void FH_Node::LogOff() {
  EndGetConfig(false);
  loggedOn = 0;
  getConfigBusy = 0;
  setConfigBusy = 0;
}

bool FH_Node::ConfigBusy() {
  if (getConfigBusy) {
    ShowMessageBox("Get Fieldhub config\nAlready in progress\nAborted", kMbStyleOk);
    return true;
  }
  if (setConfigBusy) {
    ShowMessageBox("Set Fieldhub config\nAlready in progress\nAborted", kMbStyleOk);
    return true;
  }
  return false;
}

void FH_Node::ResetConfig() {
  if (ConfigBusy()) return;
  ResetMirror();
}

void FH_Node::ResetMirror() {
  SW_Version.clear();
  SMTP.clear();
  NTP.clear();
  FTP.clear();
  FTP_User.clear();
  FTP_Password.clear();
  FTP_Dir.clear();
  FTP_Active = BST = 0;
  Num_Emails = Num_SMS = Num_Serials = Num_Conversions = Num_Events = Num_Inputs = Num_Outputs = Num_States = 0;
  for (serial& s : serials) {
    s.COM = 0xFFFF;
    s.name.clear();
    s.msg.clear();
  }
  for (em& m : messages) ResetMessagePreset(m);
  const int32_t top = PortRawMax(PortAddress{owner.index, 0, ANALOGUE_IN});
  for (conversion& c : conversions) {
    c.name.clear();
    c.units.clear();
    c.port_types = "Inputs";
    c.range = ScaleRange{0, top, 0.0, 5.0};
  }
  for (NODE& s : subNodes) {
    s.Name.clear();
    s.IP.clear();
    s.Type.clear();
  }
  for (int i = 0; i < kFhPortmap; ++i) input_portconv[i] = output_portconv[i] = 0;
  ForgetNodeEvents(owner.index);
}

void FH_Node::GetConfig() {
  if (NodeEventsLocked()) {
    ShowMessageBox("You must close Event dialogues\nbefore retrieving\nFieldhub config.", kMbStyleOk);
    return;
  }
  if (ConfigBusy()) return;
  getConfigBusy = 1;
  transferLost = false;
  KeepMirror();
  ResetMirror();
  QueueCommand(kFhPoll, 0);
  QueueCommand(kFhGetSettings, 0);
  QueueCommand(kFhGetSubnodes, 0);
  QueueCommand(kFhGetConversions, 0);
  QueueCommand(kFhGetPortNames, 0);
  QueueCommand(kFhPoll, 0);
  for (int v = 0; v < kFhPresets; ++v) QueueCommand(kFhGetMessage, v);
  QueueCommand(kFhPoll, 0);
  for (int v = 0; v < kFhPresets; ++v) QueueCommand(kFhGetSerial, v);
  QueueCommand(kFhPoll, 0);
  QueueCommand(kFhGetEvents, 0);
}

void FH_Node::SetFormConfig() {
  if (!loggedOn || ConfigBusy()) return;
  LogSystem("Node " + NodeText(owner) + ": Set Form Config");
  setConfigBusy = 1;
  transferLost = false;
  QueueCommand(kFhSetNodeName, 0);
  QueueCommand(kFhSetNetwork, 0);
  QueueCommand(kFhSetClock, 0);
  for (int v = 0; v < kFhConversions; ++v) QueueCommand(kFhSetConversion, v);
  for (uint8_t type : {ANALOGUE_IN, ANALOGUE_OUT, DIGITAL_OUT})
    for (uint16_t i = 0; i < 16; ++i) QueuePortCommand(kFhSetPortName, type, i, 0);
  for (uint16_t i = 0; i < 8; ++i) QueuePortCommand(kFhSetPortName, STATE, i, 0);
}

void FH_Node::SetConfig() {
  if (ConfigBusy()) return;
  LogSystem("Node " + NodeText(owner) + ": Set Config");
  SetFormConfig();
  for (int v = 1; v < kFhSubnodes; ++v) QueueCommand(kFhSetSubnode, v);
  for (int v = 0; v < kFhPresets; ++v) QueueCommand(kFhSetMessage, v);
  for (int v = 0; v < kFhPresets; ++v) QueueCommand(kFhSetSerial, v);
  for (int v = 0; v < kFhEvents; ++v) QueueCommand(kFhSetEvent, v);
}

// The queue has run empty while logged on: a transfer in progress is over.
// One whose requests were lost (dropped after their retries, or flushed when
// the node stopped answering) ends as aborted, not complete; a Send Config
// says so in a box as it says its completion.
void FH_Node::CloseTransfers() {
  const bool lost = transferLost || !owner.IsAlive();
  if (getConfigBusy) {
    getConfigBusy = 0;
    EndGetConfig(!lost);
    if (lost) {
      LogSystem("Node " + NodeText(owner) + ": Get config aborted");
    } else {
      LogSystem("Node " + NodeText(owner) + ": Get config complete");
      ShowMessageBox("Get Fieldhub config\nComplete.", kMbStyleOk);
    }
  }
  if (setConfigBusy) {
    setConfigBusy = 0;
    if (lost) {
      LogSystem("Node " + NodeText(owner) + ": Set config aborted");
      ShowMessageBox("Set Fieldhub config\nAborted.", kMbStyleOk);
    } else {
      LogSystem("Node " + NodeText(owner) + ": Set config complete");
      ShowMessageBox("Set Fieldhub config\nComplete.", kMbStyleOk);
    }
  }
  transferLost = false;
}

void FH_Node::Send(const std::string& body) {
  char seq[8];
  std::snprintf(seq, sizeof seq, "%02d", owner.sequence.load() % 100);
  const std::string frame = seq + body;
  HttpSlot* slot = Options.UseVirtualFieldhubs.load() ? HttpGet(SpoofFhUrl + "?cmd=" + PercentEncode(frame), 0)
                                                      : HttpPost(IP + "//p", frame, 0);
  if (slot) {
    pending = slot;
    pendingTicket = HttpSlotTicket(slot);
    FhTxByteCount += static_cast<uint32_t>(frame.size());
    NodeLedTransmit(owner.index);
    TraceFhFrame(owner.index, false, frame);
    return;
  }
  NodeLedFault(owner.index);
  // Put off the polls that are waiting too, so they do not all fall due at once.
  const int highest = max_box;
  for (int i = owner.index; i <= highest; ++i) {
    COMMS* n = NodeTable[i];
    if (!n || !n->fhNode || n->Protocol != kProtocolFieldhub) continue;
    const FH_Node& fh = *n->fhNode;
    if (fh.loggedOn && !n->QueueHead() && !fh.pending && n->ticksSincePoll >= n->poll) n->ticksSincePoll = n->poll - 1;
  }
}

void FH_Node::Service() {
  COMMS& n = owner;
  const uint16_t number = n.index;

  // 1. The answer to the last request.
  if (pending) {
    const HttpSlotState state = HttpSlotStateOf(pending);
    if (HttpSlotTicket(pending) != pendingTicket || state == kHttpIdle) {
      // The watchdog took the slot back: that request is lost.
      pending = nullptr;
      NodeLedFault(number);
    } else if (state == kHttpDone || EmptyReply(pending)) {
      // The slot is free before the reply is read, so nothing that runs
      // during the parse (a message box) can collect the same reply again.
      const std::string reply = HttpSlotResponse(pending);
      ReleaseHttpSlot(pending);
      pending = nullptr;
      FhRxByteCount += static_cast<uint32_t>(reply.size());
      const std::string error = ParseReply(reply);
      if (error.empty()) {
        NodeLedReceive(number);
      } else {
        NodeLedFault(number);
        LogSystem("Node: " + NodeText(n) + " " + error);
      }
    } else if (state == kHttpFault) {
      NodeLedFault(number);
      ReleaseHttpSlot(pending);
      pending = nullptr;
    } else {
      return;  // still in flight
    }
  }

  // 2. The next request.
  if (!loggedOn) {
    if (n.ticksSincePoll > kFhLogonTicks) {
      n.ticksSincePoll = 0;
      Send(FhLogOnProbe);
    }
    return;
  }
  auto* item = static_cast<FhTxToken*>(n.QueueHead());
  if (item && item->command == kFhPoll && n.poll < 100 && !item->readTurn) {
    n.PopQueue();
    item = static_cast<FhTxToken*>(n.QueueHead());
  }
  if (!item && n.ticksSincePoll > n.poll) {
    n.ticksSincePoll = 0;
    QueueCommand(kFhPoll, 0);
    item = static_cast<FhTxToken*>(n.QueueHead());
  } else if (item && n.ticksSincePoll > n.poll && n.OnlyWritesQueued()) {
    // Outputs written again and again keep the queue from running empty; the
    // reads due take their turn behind the writes waiting now, so they keep
    // the poll rate however often the outputs are written and however long
    // the node takes to answer.
    n.ticksSincePoll = 0;
    QueuePortCommand(kFhPoll, 0, 0, 0, true);
  }
  if (!item) {
    CloseTransfers();
    return;
  }
  if (n.retries.load() == 0) n.sequence = static_cast<uint16_t>((n.sequence.load() + 1) % 100);
  const std::string body = BuildCommand(*item);
  const bool transfer = getConfigBusy || setConfigBusy;
  if (body.empty()) {
    LogSystem(Printf("Node %d: Failed to generate command from TX token", number + 1));
    if (transfer) transferLost = true;
    n.PopQueue();
    return;
  }
  const int sends = ++n.retries;
  if (sends > kFhMaxRetries || (item->command == kFhPoll && sends > 1)) {
    LogSystem(Printf("Node %d: %d Retries Exceeded", number + 1, sends - 1));
    NodeContactLost(number);
    NodeLedFault(number);
    if (transfer && item->command != kFhPoll) transferLost = true;
    n.PopQueue();
    return;
  }
  Send(body);
}

FieldhubEventHooks& FieldhubEvents() {
  static FieldhubEventHooks hooks;
  return hooks;
}

int DecodeNodeEvents(int node, const std::string& body, int first) {
  return FieldhubEvents().decode ? FieldhubEvents().decode(node, body, first) : first;
}

std::string EncodeNodeEvent(int node, int number) {
  return FieldhubEvents().encode ? FieldhubEvents().encode(node, number) : std::string();
}

bool NodeEventsLocked() { return FieldhubEvents().locked && FieldhubEvents().locked(); }

void ForgetNodeEvents(int node) {
  if (FieldhubEvents().forget) FieldhubEvents().forget(node);
}

void ParkFieldhubEvents(int node) {
  if (FieldhubEvents().park) FieldhubEvents().park(node);
  else ForgetNodeEvents(node);
}

void UnparkFieldhubEvents(int node, bool restore) {
  if (FieldhubEvents().unpark) FieldhubEvents().unpark(node, restore);
}
