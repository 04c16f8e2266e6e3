/*
 * Keeps the program's side of a Fieldhub node: its address, its logged-on and transfer flags, its
 * stored configuration and the commands waiting for it. Commands enter through QueuePortCommand,
 * which under the list lock adds a token to the owner's queue or folds the request into one
 * already waiting. LogOff clears both transfer flags, and ConfigBusy tests them before ResetConfig
 * may clear anything.
 */
#include "nodes/fh_node.h"

#include "shell/locks.h"
#include "shell/logs.h"
#include "shell/msgbox.h"

void ResetMessagePreset(em& preset) {
  preset.SMS = 0;
  preset.To_or_Phone.clear();
  preset.From_or_SMSC.clear();
  preset.subject.clear();
  preset.body.clear();
}

FH_Node::FH_Node(COMMS& node) : owner(node) {
  for (serial& s : serials) s.COM = 0;
  owner.poll = 10;
}

FH_Node::~FH_Node() = default;

void FH_Node::SetAddress(const std::string& address) {
  ListLockGuard lock;
  IP = address;
}

std::string FH_Node::Host() const {
  const size_t colon = IP.find(':');
  return colon == std::string::npos ? IP : IP.substr(0, colon);
}

// A missing port, one without digits or one above 65535 gives 80. The loop stops once port passes
// 65535, so a long run of digits cannot overflow. "host:8080x" gives 8080.
int FH_Node::Port() const {
  const size_t colon = IP.find(':');
  if (colon == std::string::npos) return 80;
  int port = 0;
  size_t i = colon + 1;
  for (; i < IP.size() && IP[i] >= '0' && IP[i] <= '9' && port <= 65535; ++i) port = port * 10 + (IP[i] - '0');
  return i == colon + 1 || port > 65535 ? 80 : port;
}

// The queue is a ring whose tail links to the head, so one turn visits every token. A second poll
// is dropped, and a new value for a port with a waiting output command replaces the old one: 10
// and then 20 leave one token with 20. The head is left alone once retries is above 0, as it then
// counts as in flight.
void FH_Node::QueuePortCommand(uint16_t command, uint8_t type, uint16_t index, int32_t value) {
  bool overflow = false;
  {
    ListLockGuard lock;
    if (QueueItem* tail = owner.txQueue.tail) {
      QueueItem* head = tail->link;
      QueueItem* item = head;
      do {
        auto* token = static_cast<FhTxToken*>(item);
        const bool inFlight = item == head && owner.retries.load() > 0;
        if (!inFlight && token->command == command) {
          if (command == FH_POLL) return;
          if (command == FH_SET_OUTPUT && token->address.index == index && token->address.type == type) {
            token->value = value;
            return;
          }
        }
        item = item->link;
      } while (item != head);
    }
    if (owner.queueLength.load() <= FH_QUEUE_LIMIT) {
      auto* token = new FhTxToken;
      token->command = command;
      token->address = PortAddress{owner.index, index, type};
      token->value = value;
      owner.PushRequest(token);
    } else {
      overflow = true;
    }
  }
  if (overflow) LogSystem("Node : " + std::to_string(owner.index + 1) + " command queue length exceeded");
}

void FH_Node::QueueCommand(uint16_t command, int32_t value) { QueuePortCommand(command, 0, 0, value); }

void FH_Node::LogOff() {
  loggedOn = 0;
  getConfigBusy = 0;
  setConfigBusy = 0;
}

bool FH_Node::ConfigBusy() {
  if (getConfigBusy) {
    ShowMessageBox("Get Fieldhub config\nAlready in progress\nAborted", MB_STYLE_OK);
    return true;
  }
  if (setConfigBusy) {
    ShowMessageBox("Set Fieldhub config\nAlready in progress\nAborted", MB_STYLE_OK);
    return true;
  }
  return false;
}

void FH_Node::ResetConfig() {
  if (ConfigBusy()) return;
  SW_Version.clear();
  SMTP.clear();
  NTP.clear();
  FTP.clear();
  FTP_User.clear();
  FTP_Password.clear();
  FTP_Dir.clear();
  FTP_Active = BST = 0;
  Num_Emails = Num_SMS = Num_Serials = Num_Conversions = Num_Events = Num_Inputs = Num_Outputs =
      Num_States = 0;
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
  for (int i = 0; i < FH_PORTMAP; ++i) input_portconv[i] = output_portconv[i] = 0;
}

void FH_Node::Service() {}
