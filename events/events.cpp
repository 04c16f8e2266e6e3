// The event table, the event and cause records and the edit copy.
#include "events/events.h"
#include "events/fieldkeys.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "script/parser.h"
#include "base/config/config.h"
#include "base/text/numbers.h"

// The table owns its events through plain pointers, and an event's id must equal its slot index;
// GetEvent empties a slot where it does not.
Ev* EventTable[kEventSlots] = {};
Ev* ScratchEvent = nullptr;

namespace {

// Taken exclusively by the main thread around slot changes and renames of
// table events, and shared by readers on other threads. The main thread's
// own reads need no lock: nobody else writes.
std::shared_mutex& TableLock() {
  static std::shared_mutex lock;
  return lock;
}

std::atomic<bool> g_dialogOpen{false};

// Compares the pointer, not just the id, because the edit copy or a parked event can carry the id
// of a slot that another event holds.
bool SlotHolds(int index, const Ev* ev) { return index >= 0 && index < kEventSlots && EventTable[index] == ev; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Takes the event out of its slot under the lock; the caller deletes it.
Ev* TakeSlot(int index) {
  // Once the slot is cleared under the exclusive lock, no script thread can still hold the
  // pointer, so the caller may delete it. An empty slot gives null, which delete accepts.
  std::unique_lock<std::shared_mutex> lock(TableLock());
  Ev* ev = EventTable[index];
  EventTable[index] = nullptr;
  return ev;
}

}  // namespace

const char* CauseLogicName(int logic) {
  static const char* const names[6] = {"Unused", "AND", "NAND", "OR", "NOR", "ALWAYS"};
  return logic >= 0 && logic < 6 ? names[logic] : "";
}

// ---- causes ----

EVCAUSE::EVCAUSE() = default;
EVCAUSE::~EVCAUSE() = default;

void EVCAUSE::Reset() {
  name.clear();
  Logic = kLogicUnused;
  point = PortAddress{0, 0, 0};
  volts = 0;
  Scaler.clear();
  range = ScaleRange{0, 4095, 0.0, 5.0};
  Cupper = 3.5;
  Clower = 2.0;
  Rupper = 3.6;
  Rlower = 1.9;
  active = latched = error = 0;
  parser.reset();
}

// The parser stays as it was, so a caller that brings in another Scaler must free it first, as
// LoadScratchEvent does.
void EVCAUSE::CopyFields(const EVCAUSE& s) {
  fieldkeys::CopyKeys keys;
  fieldkeys::CauseKeys(keys, true, *this, s);
  active = s.active;
  latched = s.latched;
  error = s.error;
}

void EVCAUSE::Assign(EVCAUSE& t, const EVCAUSE& s, bool local) {
  t.name = s.name;
  t.Logic = s.Logic;
  t.volts = s.volts;
  t.point.index = s.point.index;
  t.point.type = s.point.type;
  t.Cupper = s.Cupper;
  t.Clower = s.Clower;
  if (!local) return;  // a Fieldhub cause keeps its node
  // The parser belongs to the old Scaler, so a changed one drops it together with active and
  // latched. With the same Scaler both flags stay as the target had them.
  if (t.Scaler != s.Scaler) {
    t.Scaler = s.Scaler;
    t.parser.reset();
    t.active = 0;
    t.latched = 0;
  }
  t.point.node = s.point.node;
  t.range = s.range;
  t.Rupper = s.Rupper;
  t.Rlower = s.Rlower;
}

bool EVCAUSE::Equals(const EVCAUSE& a, const EVCAUSE& b, bool local) {
  if (a.Logic != b.Logic) return false;
  // Leftover values in an unused cause do not count as a change, and for ALWAYS only the name is
  // compared.
  if (a.Logic == kLogicUnused) return true;
  if (a.name != b.name) return false;
  if (a.Logic == kLogicAlways) return true;
  if (a.point.index != b.point.index || a.point.type != b.point.type) return false;
  if (local) {
    if (!NearlyEqual(a.Cupper, b.Cupper) || !NearlyEqual(a.Clower, b.Clower)) return false;
  } else {
    // For a Fieldhub cause the comparison ends here: node, scaler, range and re-arm band are the
    // fields Assign does not copy for it.
    if (TruncValue(a.Cupper) != TruncValue(b.Cupper) || TruncValue(a.Clower) != TruncValue(b.Clower)) return false;
    return true;
  }
  if (a.point.node != b.point.node || a.Scaler != b.Scaler) return false;
  if (a.range.raw_min != b.range.raw_min || a.range.raw_max != b.range.raw_max ||
      a.range.scale_min != b.range.scale_min || a.range.scale_max != b.range.scale_max)
    return false;
  return NearlyEqual(a.Rupper, b.Rupper) && NearlyEqual(a.Rlower, b.Rlower);
}

// ---- events ----

Ev::Ev(int index) {
  // Reset runs before the event enters its slot, so a script thread never sees it half filled. An
  // event with a slot must come from new, since the table later deletes it. An index of -1 becomes
  // id 65535, which is no slot.
  Reset(index);
  if (index < 0 || index >= kEventSlots) return;
  Ev* old = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(TableLock());
    old = EventTable[index];
    EventTable[index] = this;
  }
  delete old;  // its destructor finds the slot taken and leaves it
}

Ev::~Ev() {
  if (SlotHolds(id, this)) {
    std::unique_lock<std::shared_mutex> lock(TableLock());
    if (EventTable[id] == this) EventTable[id] = nullptr;
  }
  FreeParsers();
}

// Takes the table lock itself for a table event, and that lock is not recursive, so a caller must
// not hold it already.
void Ev::SetName(const std::string& text) {
  if (name == text) return;
  if (SlotHolds(id, this)) {
    std::unique_lock<std::shared_mutex> lock(TableLock());
    name = text;
  } else {
    name = text;
  }
}

void Ev::Reset(int index) {
  // Renamed first, while the old id still tells whether this is a table event.
  SetName("");
  // Moving from slot 3 to 7 empties slot 3 but does not enter slot 7; the caller then has to place
  // or delete the event.
  if (SlotHolds(id, this) && id != static_cast<uint16_t>(index)) {
    // Moving a table event to another index leaves its slot.
    std::unique_lock<std::shared_mutex> lock(TableLock());
    EventTable[id] = nullptr;
  }
  id = static_cast<uint16_t>(index);
  enabled = 0;
  log = 1;
  std::memcpy(days, "1111111", 8);
  OnTimer = EventTimer{};
  OffTimer = EventTimer{};
  for (EVCAUSE& c : cause) c.Reset();
  for (EVEFFECT& e : effect) e.Reset();
  if (id >= kLocalEvents && id < kEventSlots) {
    // A Fieldhub event's points are always on its own node.
    for (EVCAUSE& c : cause) c.point.node = static_cast<uint16_t>(FhNode());
    for (EVEFFECT& e : effect) e.point.node = static_cast<uint16_t>(FhNode());
  }
  state.store(0);
  force = 1;
  run_enable = 1;
  timer_phase = 0;
  next_switch = 0.0;
}

// Days, timers and the enabled flag do not count, so an event with only a timer set is treated as
// empty and is not read back from a file.
bool Ev::InUse() const {
  if (!name.empty()) return true;
  for (const EVCAUSE& c : cause)
    if (c.Logic != kLogicUnused) return true;
  for (const EVEFFECT& e : effect)
    if (e.type != kEffectNone) return true;
  return false;
}

// A value from 0 to 6 picks a single day, Sunday first, so 1 gives "0100000"; 7 picks every day
// and any other value none.
void Ev::SetDays(int n) {
  for (int i = 0; i < 7; ++i) days[i] = (n == 7 || n == i) ? '1' : '0';
  days[7] = '\0';
}

void Ev::FreeParsers() {
  for (EVCAUSE& c : cause) c.parser.reset();
}

// Not a pure comparison: when neither side is in use, both are reset, which clears leftover timers
// and flags, and they count as equal.
bool Ev::SameAsScratch() {
  Ev& s = Scratch();
  if (!InUse() && !s.InUse()) {
    Reset(id);
    s.Reset(s.id);
    return true;
  }
  const bool local = IsLocal();
  if (name != s.name || id != s.id || enabled != s.enabled || log != s.log) return false;
  if (std::memcmp(days, s.days, 7) != 0) return false;
  if (OnTimer.Type != s.OnTimer.Type || !NearlyEqual(OnTimer.DTime, s.OnTimer.DTime)) return false;
  if (local && (OffTimer.Type != s.OffTimer.Type || !NearlyEqual(OffTimer.DTime, s.OffTimer.DTime))) return false;
  const int causes = local ? kEventCauses : kFhEventCauses;
  for (int i = 0; i < causes; ++i)
    if (!EVCAUSE::Equals(cause[i], s.cause[i], local)) return false;
  for (int j = 0; j < kEventEffects; ++j)
    if (!EVEFFECT::Equals(effect[j], s.effect[j], local)) return false;
  return true;
}

// Leaves the run state alone and moves nothing in the table, so the caller must pick the event
// already in slot s.id.
void Ev::CopyFromScratch() {
  const Ev& s = Scratch();
  SetName(s.name);
  id = s.id;
  enabled = s.enabled;
  log = s.log;
  std::memcpy(days, s.days, 7);
  days[7] = '\0';
  OnTimer = s.OnTimer;
  OffTimer = s.OffTimer;
  const bool local = Ev::IsLocal(s.id);
  for (int i = 0; i < kEventCauses; ++i) EVCAUSE::Assign(cause[i], s.cause[i], local);
  for (int j = 0; j < kEventEffects; ++j) EVEFFECT::Assign(effect[j], s.effect[j]);
}

// ---- the table ----

Ev& Scratch() {
  if (!ScratchEvent) ScratchEvent = new Ev(-1);
  return *ScratchEvent;
}

void InitEvents() {
  Scratch().Reset(-1);
  DeleteAllEvents();
}

void FreeEvents() {
  delete ScratchEvent;
  ScratchEvent = nullptr;
}

// A lookup may empty a slot and take the exclusive lock, so it must not run on other threads or
// with the lock held.
Ev* GetEvent(int index) {
  if (index < 0 || index >= kEventSlots) return nullptr;
  Ev* ev = EventTable[index];
  if (ev && ev->id != index) {
    // A slot whose event carries another index counts as empty.
    std::unique_lock<std::shared_mutex> lock(TableLock());
    if (EventTable[index] == ev) EventTable[index] = nullptr;
    return nullptr;
  }
  return ev;
}

Ev* FindEvent(const std::string& name) {
  for (int i = 0; i < kEventSlots; ++i) {
    Ev* ev = GetEvent(i);
    if (ev && SameIgnoringCase(ev->name, name)) return ev;
  }
  return nullptr;
}

void RemoveEvent(int index) {
  if (index < 0 || index >= kEventSlots) return;
  delete TakeSlot(index);
}

void PurgeUnusedEvents() {
  for (int i = 0; i < kEventSlots; ++i)
    if (EventTable[i] && !EventTable[i]->InUse()) RemoveEvent(i);
}

void DeleteNodeEvents(int node) {
  if (node < 0 || node >= kFhEventNodes) return;
  for (int n = 0; n < 32; ++n) RemoveEvent(FhEventBase(node) + n);
}

namespace {
std::map<int, std::vector<Ev*>> g_parked;  // node -> its 32 events set aside
}  // namespace

void ParkNodeEvents(int node) {
  if (node < 0 || node >= kFhEventNodes) return;
  // Deletes a set still parked from an earlier transfer that never ended; the assignments below
  // would otherwise overwrite its pointers and lose them.
  UnparkNodeEvents(node, false);
  std::vector<Ev*>& kept = g_parked[node];
  kept.resize(32);
  for (int n = 0; n < 32; ++n) kept[static_cast<size_t>(n)] = TakeSlot(FhEventBase(node) + n);
}

void UnparkNodeEvents(int node, bool restore) {
  const auto it = g_parked.find(node);
  if (it == g_parked.end()) return;
  const std::vector<Ev*> kept = std::move(it->second);
  g_parked.erase(it);
  for (int n = 0; n < 32; ++n) {
    Ev* old = kept[static_cast<size_t>(n)];
    if (!restore) {
      delete old;
      continue;
    }
    const int index = FhEventBase(node) + n;
    // TakeSlot locks for itself, so it must finish before the lock on the next line is taken. A
    // slot that was empty when parked becomes empty again.
    delete TakeSlot(index);
    std::unique_lock<std::shared_mutex> lock(TableLock());
    EventTable[index] = old;
  }
}

void DeleteAllEvents() {
  // Tests the raw slot because GetEvent would unlink an event with a foreign id without deleting
  // it.
  for (int i = 0; i < kEventSlots; ++i)
    if (EventTable[i]) RemoveEvent(i);
}

void LoadScratchEvent(int index) {
  Ev& s = Scratch();
  s.FreeParsers();
  Ev* ev = GetEvent(index);
  if (!ev || !ev->InUse()) {
    s.Reset(index);
    return;
  }
  s.name = ev->name;
  s.id = ev->id;
  s.enabled = ev->enabled;
  s.log = ev->log;
  std::memcpy(s.days, ev->days, 8);
  s.OnTimer = ev->OnTimer;
  s.OffTimer = ev->OffTimer;
  for (int i = 0; i < kEventCauses; ++i) s.cause[i].CopyFields(ev->cause[i]);
  for (int j = 0; j < kEventEffects; ++j) s.effect[j] = ev->effect[j];
  s.state.store(ev->state.load());
  s.force = ev->force;
  s.run_enable = ev->run_enable;
  s.timer_phase = ev->timer_phase;
  s.next_switch = ev->next_switch;
}

void CommitScratchEvent() {
  const int index = Scratch().id;
  if (index >= kEventSlots) return;
  Ev* ev = GetEvent(index);
  if (!ev) ev = new Ev(index);
  // An event in use that has not changed returns here, so its timers and run state go on
  // undisturbed and the configuration is not marked modified.
  if (ev->SameAsScratch()) return;
  ev->CopyFromScratch();
  ev->StartTimers();
  ev->force = 1;
  MarkConfigModified();
}

bool EventsDialogOpen() { return g_dialogOpen.load(); }
void SetEventsDialogOpen(bool open) { g_dialogOpen.store(open); }

int EventStateOf(const std::string& identifier) {
  // Held until the return, so the event cannot be deleted between finding it and reading its
  // state. The slots are read directly because GetEvent may take the exclusive lock.
  std::shared_lock<std::shared_mutex> lock(TableLock());
  if (!identifier.empty() && identifier[0] >= '0' && identifier[0] <= '9') {
    long index = 0;
    for (size_t i = 0; i < identifier.size() && identifier[i] >= '0' && identifier[i] <= '9'; ++i) {
      index = index * 10 + (identifier[i] - '0');
      // Stopping here keeps a long run of digits from overflowing index. Reading ends at the first
      // other character, so "12abc" means event 12.
      if (index >= kEventSlots) return -1;
    }
    // Only state and name are read here: the main thread may be changing the
    // event's other fields meanwhile.
    const Ev* ev = EventTable[index];
    if (!ev) return -1;
    return ev->state.load() ? 1 : 0;
  }
  for (int i = 0; i < kEventSlots; ++i) {
    const Ev* ev = EventTable[i];
    if (ev && SameIgnoringCase(ev->name, identifier)) return ev->state.load() ? 1 : 0;
  }
  return -1;
}
