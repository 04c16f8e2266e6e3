// The Fieldhub node driver and the node's mirror of the device's own
// configuration.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/system/ossvc.h"
#include "base/messaging/presets.h"
#include "base/messaging/sms.h"
#include "nodes/fieldhub/fh_fields.h"
#include "nodes/nodetable.h"
#include "nodes/scaling.h"

void ResetMessagePreset(em& preset);

// One entry of the device's own node list; entry 0 is the device itself.
struct NODE {
  std::string Name;
  std::string IP;
  std::string Type;
};

// One queued Fieldhub request.
struct FhTxToken : NodeRequest {
  uint16_t command = 0;
  PortAddress address;
  int32_t value = 0;
  // A poll queued behind a run of writes: sent when it reaches the head,
  // where other polls of a fast-polled node are dropped.
  bool readTurn = false;
  bool IsWrite() const override;
};

constexpr int kFhConversions = 10;
constexpr int kFhPresets = 10;
constexpr int kFhSubnodes = 10;
constexpr int kFhPortmap = 16;
constexpr int kFhQueueLimit = 1000;
constexpr int kFhMaxRetries = 10;
constexpr int kFhLogonTicks = 29;  // a probe when more ticks than this have passed
constexpr int kFhEvents = 32;

// The log-on probe, sent (after the sequence number) while not logged on.
extern const char* const FhLogOnProbe;  // "P0012"

struct HttpSlot;

// Commands of the request queue.
enum FhCommand : uint16_t {
  kFhSetOutput = 1,
  kFhSetClock = 2,
  kFhPoll = 3,
  kFhGetSettings = 4,
  kFhGetConversions = 5,
  kFhSetConversion = 6,
  kFhGetPortNames = 7,
  kFhSetPortName = 8,
  kFhGetEvents = 9,
  kFhGetMessage = 10,
  kFhGetSerial = 11,
  kFhSetNetwork = 12,
  kFhGetSubnodes = 13,
  kFhSetNodeName = 14,
  kFhSetSubnode = 15,
  kFhSetMessage = 17,
  kFhSetSerial = 18,
  kFhSetEvent = 19,
};

// The device's own configuration as the program mirrors it: what a Get
// Config fills.
struct FhMirror {
  std::string SMTP;
  std::string NTP;
  std::string FTP;
  std::string FTP_User;
  std::string FTP_Password;
  std::string FTP_Dir;
  int32_t FTP_Active = 0;
  int32_t BST = 0;
  conversion conversions[kFhConversions];
  serial serials[kFhPresets];
  em messages[kFhPresets];
  uint8_t input_portconv[kFhPortmap] = {};
  uint8_t output_portconv[kFhPortmap] = {};
  NODE subNodes[kFhSubnodes];
  std::string SW_Version;
  int32_t Num_Emails = 0, Num_SMS = 0, Num_Serials = 0, Num_Conversions = 0, Num_Events = 0, Num_Inputs = 0,
          Num_Outputs = 0, Num_States = 0;
};

class FH_Node : public FhMirror {
 public:
  explicit FH_Node(COMMS& node);
  ~FH_Node();
  FH_Node(const FH_Node&) = delete;
  FH_Node& operator=(const FH_Node&) = delete;

  COMMS& owner;
  std::string IP;        // host or dotted address, optionally ":port" (80 when none)
  int32_t timezone = 0;  // hours -12..12
  uint8_t loggedOn = 0;
  uint8_t getConfigBusy = 0;
  uint8_t setConfigBusy = 0;
  HttpSlot* pending = nullptr;  // the slot of the request in flight
  uint32_t pendingTicket = 0;
  // A request of the running configuration transfer was lost (dropped after
  // its retries, or flushed by the reply watchdog).
  bool transferLost = false;

  // Changes the device address under ListLock (script threads search by it).
  void SetAddress(const std::string& address);
  std::string Host() const;  // IP without ":port"
  int Port() const;          // the port of IP, 80 when none

  // Any thread: a request for the node's queue.
  // A poll with readTurn is the reads' turn behind writes (see FhTxToken).
  void QueuePortCommand(uint16_t command, uint8_t type, uint16_t index, int32_t value, bool readTurn = false);
  void QueueCommand(uint16_t command, int32_t value);

  void SetLoggedOn() { loggedOn = 1; }
  void LogOff();
  bool IsLoggedOn() const { return loggedOn != 0; }
  // Shows the busy message and gives true while a transfer runs.
  bool ConfigBusy();
  void ResetConfig();
  // The configuration transfers (main thread).
  void GetConfig();
  void SetFormConfig();
  void SetConfig();

  // The frame from the command letter on, or "" when the item gives none.
  std::string BuildCommand(const FhTxToken& item) const;
  // "" for a good reply, else the error text.
  std::string ParseReply(const std::string& reply);

  // The per-tick step, called by PollNodes while the node is a Fieldhub node.
  void Service();

 private:
  void ResetMirror();
  void ApplyNodeName(const std::string& received);
  std::string DecodeIoValues(TextCursor& c);
  void DecodeSettings(TextCursor& c);
  void DecodeSubNodes(TextCursor& c);
  void DecodeMessagePreset(TextCursor& c);
  void DecodeConversions(TextCursor& c);
  void DecodePortNames(TextCursor& c);
  void DecodeSerialPreset(TextCursor& c);
  void Send(const std::string& body);
  void CloseTransfers();
  // A Get Config completes or leaves the mirror as it was: the mirror (and
  // the node's name) as they stood before it, put back when it does not
  // complete.
  std::unique_ptr<FhMirror> before_;
  std::string nameBefore_;
  // Outside the mirror: the port names the transfer gave to unnamed ports,
  // and the SMS centres as they stood before it added or renumbered one.
  std::vector<std::pair<PortAddress, std::string>> namesFilled_;
  std::unique_ptr<std::array<smsc, kSmscEntries>> centresBefore_;
  void FillPortName(const PortAddress& address, const std::string& name);
  void KeepCentres();
  void RestoreOutsideMirror();
  void KeepMirror();
  void EndGetConfig(bool complete);
  void DropGetRequests();
};

// The comms monitor's view of the frames, filled in once at start-up; none
// by default. Main thread.
struct FhTraceHooks {
  std::function<void(uint16_t node, bool received, const std::string& frame)> trace;
};
FhTraceHooks& FhTrace();
void TraceFhFrame(uint16_t node, bool received, const std::string& frame);
