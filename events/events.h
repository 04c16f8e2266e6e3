// The event table and its evaluation.
//
// Slots 0..499 hold the local events, evaluated every tick; slots 500..2099
// hold the copies of the 32 events of each of the first 50 Fieldhub nodes.
// All editing goes through the one edit copy ScratchEvent.
//
// Threads: the table, its events and the edit copy are changed on the main
// thread only. The one reader elsewhere is a script's event_set(), through
// EventStateOf: slot changes and name changes of table events happen under a
// lock of the table, and the state is an atomic, so that reader never races.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "events/evrecord.h"
#include "nodes/scaling.h"

class Parser;

constexpr int kEventSlots = 2100;
constexpr int kLocalEvents = 500;
constexpr int kFhEventNodes = 50;
constexpr int kEventCauses = 8;
constexpr int kFhEventCauses = 4;
constexpr int kEventEffects = 4;
constexpr uint16_t kNoEventId = 0xFFFF;
constexpr double kNeverSwitch = 500000.0;

enum CauseLogic : uint8_t {
  kLogicUnused = 0,
  kLogicAnd = 1,
  kLogicNand = 2,
  kLogicOr = 3,
  kLogicNor = 4,
  kLogicAlways = 5,
  kLogicTime = 6,  // Fieldhub events: the time lies in the on timer
};
// "Unused", "AND", "NAND", "OR", "NOR", "ALWAYS"; "" for 6 and above.
const char* CauseLogicName(int logic);

enum TimerKind : uint8_t {
  kTimerNone = 0,
  kTimerDate = 1,      // DTime: date and time
  kTimerTime = 2,      // DTime: time of day
  kTimerPeriodic = 3,  // DTime: period; Fieldhub: time of day on the mask's days
};

struct EventTimer {
  uint8_t Type = kTimerNone;
  double DTime = 0.0;
};

class EVCAUSE {
 public:
  std::string name;
  uint8_t Logic = kLogicUnused;
  PortAddress point{0, 0, 0};
  uint8_t volts = 0;  // the editor shows volts; not used by the evaluation
  std::string Scaler;
  ScaleRange range{0, 4095, 0.0, 5.0};
  double Cupper = 3.5, Clower = 2.0;  // the cause band
  double Rupper = 3.6, Rlower = 1.9;  // the re-arm band
  uint8_t active = 0;
  uint8_t latched = 0;
  uint8_t error = 0;  // the scaling script failed; kept until the event is reset
  std::unique_ptr<Parser> parser;

  EVCAUSE();
  ~EVCAUSE();
  EVCAUSE(const EVCAUSE&) = delete;
  EVCAUSE& operator=(const EVCAUSE&) = delete;

  void Reset();
  // Every field but the parser.
  void CopyFields(const EVCAUSE& source);
  // The value in engineering units; error set when the port has no live value
  // or the scaling script failed.
  double Value(bool& error);

  static void Assign(EVCAUSE& target, const EVCAUSE& source, bool local);
  static bool Equals(const EVCAUSE& a, const EVCAUSE& b, bool local);
};

class Ev {
 public:
  std::string name;  // a table event is renamed only through SetName
  uint16_t id = kNoEventId;
  uint8_t enabled = 0;
  uint8_t log = 1;
  char days[8] = "1111111";  // Sunday first; '1' may be on that day
  EventTimer OnTimer;
  EventTimer OffTimer;
  EVCAUSE cause[kEventCauses];
  EVEFFECT effect[kEventEffects];
  std::atomic<uint8_t> state{0};  // 1 On, 0 Off; read by script threads
  uint8_t force = 1;
  uint8_t run_enable = 1;
  uint8_t timer_phase = 0;  // 1: the timer lets the event be on
  double next_switch = 0.0;

  // Resets; an index other than -1 puts the event into its slot (an event
  // already there is deleted).
  explicit Ev(int index);
  ~Ev();
  Ev(const Ev&) = delete;
  Ev& operator=(const Ev&) = delete;

  void Reset(int index);
  bool InUse() const;
  void SetDays(int n);
  void FreeParsers();
  // Renames; a table event is renamed under the table's lock.
  void SetName(const std::string& text);

  bool IsLocal() const { return id < kLocalEvents; }
  int FhNode() const { return (id - kLocalEvents) / 32; }
  int FhNumber() const { return (id - kLocalEvents) % 32; }
  static bool IsLocal(int index) { return index >= 0 && index < kLocalEvents; }

  bool SameAsScratch();
  void CopyFromScratch();

  // Evaluation (main thread). Evaluate gives 1 when an EnDis effect changed
  // whether some event may fire. fire false only updates the state and lamps
  // (the editors' copy, whose table event fires the effects).
  int Evaluate(bool fire = true);
  double NextTimerTime(const EventTimer& timer);
  void StartTimers();
  // "Event (%d) \"%s\" %s" to the system log when the log flag is set.
  void Log(const std::string& text) const;
  int FireEffect(int index);

  // The event's section keys.
  void Save(Db& db) const;
};

// ---- the table (main thread) ----
extern Ev* EventTable[kEventSlots];
extern Ev* ScratchEvent;

void InitEvents();
void FreeEvents();
Ev* GetEvent(int index);
Ev* FindEvent(const std::string& name);
void RemoveEvent(int index);
void PurgeUnusedEvents();
void DeleteNodeEvents(int node);
// A transfer of a node's events from the device sets the program's copies
// aside first; at its end they are deleted (restore false) or put back in
// place of what came (restore true, the transfer did not complete).
void ParkNodeEvents(int node);
void UnparkNodeEvents(int node, bool restore);
void DeleteAllEvents();
void LoadScratchEvent(int index);
void CommitScratchEvent();
inline int FhEventBase(int node) { return kLocalEvents + 32 * node; }
// The edit copy, created when start-up has not made it yet.
Ev& Scratch();

// The events editors say whether one of them is open.
bool EventsDialogOpen();
void SetEventsDialogOpen(bool open);

// Any thread (a script's event_set): 1 when the event is on, 0 when off, -1
// when there is none. A text beginning with a digit is the event's index,
// any other text its name, letter case ignored.
int EventStateOf(const std::string& identifier);

// ---- evaluation ----
// Once per tick: every local event, again from the first after an EnDis
// change, at most four passes.
void EvaluateAllEvents();
