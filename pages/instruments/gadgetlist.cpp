/*
 * Keeps the instruments in one linked list in creation order and runs their tick, deletion,
 * copying and page-wide operations. Deletion takes two steps: an instrument is first only marked,
 * and a sweep later unlinks and frees it. Two maps under ListLock, by address and by id, tell
 * whether an instrument still lives without reading its memory. The tick walks the list without
 * that lock, so another thread that wants scripts saved posts a numbered request and waits for the
 * tick to serve it.
 */
#include "pages/instruments/gadgetlist.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/system/ossvc.h"
#include "base/users/users.h"

Gadget* GadgetList = nullptr;
std::atomic<bool> SweepPending{false};

namespace {

// Null exactly when the list is empty; append and sweep must both keep it so.
Gadget* g_tail = nullptr;
int g_count = 0;
// Bumped whenever the list gains or loses an instrument.
std::atomic<uint64_t> g_listChanges{0};

// The tick's pass touches every instrument, most of them not on show, each
// a few cache lines far apart in memory; asking for the lines of those a few
// places ahead hides most of the wait for them. The order is kept from the
// last change of the list and is only a hint: prefetching never faults, so
// an entry gone stale in the meantime costs nothing.
class PassPrefetch {
 public:
  void Prepare() {
    const uint64_t changes = g_listChanges.load();
    if (changes == seen_) return;
    seen_ = changes;
    order_.clear();
    for (const Gadget* g = GadgetList; g; g = g->next) order_.push_back(reinterpret_cast<uintptr_t>(g));
    if (GadgetList) {
      const auto* g = GadgetList;
      const auto at = [g](const void* member) {
        return static_cast<uintptr_t>(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(g));
      };
      // What the pass reads of an instrument not on show.
      offsets_ = {0, at(&g->AlarmSec), at(&g->script), at(&g->state), at(&g->view), at(&g->view) + 64};
    }
  }
  // With 10 instruments, position 0 asks for entry 6 and position 3 for entry 9; from position 4
  // on there is nothing left to ask for.
  void Ahead(size_t position) const {
    if (position + kAhead >= order_.size()) return;
    const uintptr_t base = order_[position + kAhead];
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address only to prefetch, never read through
    for (const uintptr_t offset : offsets_) __builtin_prefetch(reinterpret_cast<const void*>(base + offset));
  }

 private:
  static constexpr size_t kAhead = 6;
  // A value the counter does not start from, so the first Prepare fills the order.
  uint64_t seen_ = ~uint64_t{0};
  std::vector<uintptr_t> order_;
  std::vector<uintptr_t> offsets_;
};

// The live instruments by address and by id, for ValidateGadget; changed
// and read under ListLock.
std::unordered_map<const Gadget*, uint64_t>& LiveGadgets() {
  static std::unordered_map<const Gadget*, uint64_t> live;
  return live;
}
std::unordered_map<uint64_t, Gadget*>& LiveIds() {
  static std::unordered_map<uint64_t, Gadget*> ids;
  return ids;
}

// Reads the instrument itself, so the caller must have found it in a live map and still hold
// ListLock: the sweep erases the entry under that lock before it frees the memory.
Gadget* Usable(Gadget* g) {
  if (g->validity.load() != kGadgetValidMark || g->Has(gsDeleted)) return nullptr;
  return g;
}

std::atomic<std::thread::id> g_tickThread{std::thread::id()};

// Persistent-variable saves asked for by other threads.
std::mutex g_saveMutex;
std::condition_variable g_saveDone;
// Requests are numbered; one is served once g_saveCompleted has reached its number. Both counters
// belong to g_saveMutex.
uint64_t g_saveRequested = 0;
uint64_t g_saveCompleted = 0;

void SaveNow() {
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->ParserFile.empty() || Gadget::IsInput(g->kind) || !g->script) continue;
    g->script->SaveNonVolatiles();
  }
}

// The target is fixed before saving. If request 4 arrives while 3 is being served, completed
// becomes 3 and request 4 waits for the next tick, since the walk may already have passed some
// scripts.
void RunPendingSaves() {
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(g_saveMutex);
    if (g_saveRequested == g_saveCompleted) return;
    target = g_saveRequested;
  }
  SaveNow();
  {
    std::lock_guard<std::mutex> lock(g_saveMutex);
    g_saveCompleted = target;
  }
  g_saveDone.notify_all();
}

}  // namespace

// A default thread id means no tick has run yet; then every thread passes.
bool IsGadgetThread() {
  if (IsMainThread()) return true;
  const std::thread::id tick = g_tickThread.load();
  return tick == std::thread::id() || tick == std::this_thread::get_id();
}

// The id must be set before this call, as both maps are filled from it.
void AppendToGadgetList(Gadget* gadget) {
  ListLockGuard lock;
  gadget->next = nullptr;
  if (g_tail) g_tail->next = gadget;
  else GadgetList = gadget;
  g_tail = gadget;
  ++g_count;
  g_listChanges.fetch_add(1);
  LiveGadgets()[gadget] = gadget->id;
  LiveIds()[gadget->id] = gadget;
}

GadgetRef::GadgetRef(Gadget* live) : gadget(live), id(live ? live->id : 0) {}

bool GadgetRef::Is(const Gadget* live) const { return live && gadget == live && id == live->id; }

// Checks the address only, so it cannot tell a new instrument from an old one that had the same
// address.
Gadget* LiveGadget(const Gadget* gadget) {
  if (!gadget) return nullptr;
  ListLockGuard lock;
  if (LiveGadgets().find(const_cast<Gadget*>(gadget)) == LiveGadgets().end()) return nullptr;
  return Usable(const_cast<Gadget*>(gadget));
}

// Compares the id kept in the map, not the one in memory: if a ref holds id 12 and its address now
// belongs to id 40, the result is none.
Gadget* ValidateGadget(const GadgetRef& ref) {
  if (!ref.gadget) return nullptr;
  ListLockGuard lock;
  const auto found = LiveGadgets().find(ref.gadget);
  if (found == LiveGadgets().end() || found->second != ref.id) return nullptr;
  return Usable(ref.gadget);
}

Gadget* GadgetById(uint64_t id) {
  if (!id) return nullptr;
  ListLockGuard lock;
  const auto found = LiveIds().find(id);
  return found == LiveIds().end() ? nullptr : Usable(found->second);
}

void SweepDeletedGadgets() {
  // Cleared before the walk, so a request raised meanwhile stays for the next tick.
  SweepPending.store(false);
  Gadget* prev = nullptr;
  Gadget* g = GadgetList;
  while (g) {
    Gadget* following = g->next;
    if (!g->Has(gsDeleted)) {
      prev = g;
      g = following;
      continue;
    }
    {
      ListLockGuard lock;
      if (prev) prev->next = following;
      else GadgetList = following;
      if (g_tail == g) g_tail = prev;
      --g_count;
      g_listChanges.fetch_add(1);
      LiveGadgets().erase(g);
      LiveIds().erase(g->id);
    }
    // Outside the lock, so the destructor does not run with ListLock held by the sweep.
    delete g;
    g = following;
  }
}

// Saves run before the sweep, so an instrument marked deleted but not yet freed is still saved.
// Both run even before AppStarted, so a waiting thread is served during start-up too.
void GadgetsTick() {
  g_tickThread.store(std::this_thread::get_id());
  GadgetTicks.fetch_add(1);
  RunPendingCancelDrag();
  RunPendingSaves();
  DragStep();
  if (SweepPending.load()) SweepDeletedGadgets();
  if (!AppStarted.load()) return;
  static PassPrefetch prefetch;
  prefetch.Prepare();
  size_t position = 0;
  // The next pointer is read after the update, so an update may mark instruments deleted but must
  // not sweep.
  for (Gadget* g = GadgetList; g; g = g->next) {
    prefetch.Ahead(position++);
    g->DoAction(gaUpdate);
  }
}

void SaveGadgetNonVolatiles() { SaveGadgetNonVolatilesWait(2000); }

bool SaveGadgetNonVolatilesWait(int timeoutMs) {
  // Waiting here would block the very thread that has to serve the request.
  if (IsGadgetThread()) {
    SaveNow();
    return true;
  }
  std::unique_lock<std::mutex> lock(g_saveMutex);
  const uint64_t mine = ++g_saveRequested;
  // After a time-out the request still counts, and a later tick serves it. A negative limit only
  // checks once.
  return g_saveDone.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [&] { return g_saveCompleted >= mine; });
}

Gadget* NewGadget(int kind, int page, const std::string& units) {
  if (page < 1 || page > 100 || !Gadget::IsValidKind(kind)) return nullptr;
  return new Gadget(kind, page, units);
}

Gadget* AddGadget(int kind, int page) {
  if (!RequirePrivilege(7)) return nullptr;
  return NewGadget(kind, page, "");
}

// Frees at once, so plain pointers to these instruments are dead on return.
void DeletePageGadgets(int page) {
  for (Gadget* g = GadgetList; g; g = g->next)
    if (page < 0 || g->page == page) g->MarkDeleted();
  SweepDeletedGadgets();
}

void DeleteAllGadgets() { DeletePageGadgets(-1); }

bool PageHasGadgets(int page) {
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->page == page && !g->Has(gsDeleted)) return true;
  return false;
}

int GadgetCount() {
  ListLockGuard lock;
  return g_count;
}

void CopyPageGadgets(int a, int b) {
  // Every page can be copied; copying a page onto itself would copy the
  // copies again.
  if (a < 1 || a > 100 || b < 1 || b > 100 || a == b) return;
  // Copies are appended behind this one; stopping there limits the walk to the instruments present
  // at the start.
  Gadget* last = g_tail;
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->page == a && !g->Has(gsDeleted)) {
      if (Gadget* n = AddGadget(g->kind, b)) Gadget::CopyFrom(*n, *g, b);
    }
    if (g == last) break;
  }
}

// Moving page 3 to 7 also turns a ClickScreen of 3 on any other page into 7. Instruments already
// on 7 stay there.
void MovePageGadgets(int a, int b) {
  if (a < 1 || a > 100 || b < 1 || b > 100) return;
  ListLockGuard lock;
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->ClickScreen == a) g->ClickScreen = b;
    if (g->page == a) g->page = b;
  }
}

Gadget* FindGadgetByLogFile(const std::string& name) {
  if (name.empty()) return nullptr;
  const std::string undated = StripPeriodSuffix(name);
  for (Gadget* g = GadgetList; g; g = g->next)
    if (!g->Has(gsDeleted) && g->LogFile == undated) return g;
  return nullptr;
}

void RedrawAllGadgets() {
  SetBusy(true);
  // Bands of 50: a picture 320 wide is drawn in the pass where u is 350.
  for (int u = 2000; u >= 50; u -= 50)
    for (Gadget* g = GadgetList; g; g = g->next)
      if (Gadget::IsPicture(g->kind) && g->view.width >= u - 50 && g->view.width < u) g->DoAction(gaRedraw);
  for (Gadget* g = GadgetList; g; g = g->next)
    if (!Gadget::IsPicture(g->kind) && !Gadget::IsIndicator(g->kind)) g->DoAction(gaRedraw);
  for (Gadget* g = GadgetList; g; g = g->next)
    if (Gadget::IsIndicator(g->kind)) g->DoAction(gaRedraw);
  SetBusy(false);
}

// ---- operations on one instrument ----

void Gadget::CopyFrom(Gadget& t, const Gadget& s, int page) {
  t.page = page;
  t.port = s.port;
  t.caption = s.caption;
  t.font = s.font;
  t.centred = s.centred;
  t.editable = s.editable;
  t.transparent = s.transparent;
  t.ledSectorCaption = s.ledSectorCaption;
  t.sectorBevel = s.sectorBevel;
  t.flash = s.flash;
  t.alternatePorts = s.alternatePorts;
  t.httpPing = s.httpPing;
  t.bevel = s.bevel;
  t.SysLog = s.SysLog;
  t.Volts = s.Volts;
  t.Spoofing = s.Spoofing;
  t.SpoofingJitter = s.SpoofingJitter;
  t.SectorShow = s.SectorShow;
  t.ClickScreen = s.ClickScreen;
  t.colour = s.colour;
  t.colour_Inner = s.colour_Inner;
  t.rem = s.rem;
  t.interval = s.interval;
  t.NumPorts = s.NumPorts;
  t.FillChannelNo = s.FillChannelNo;
  t.LogCycle = s.LogCycle;
  for (int i = 0; i < 8; ++i) t.ChanColour[i] = s.ChanColour[i];
  t.units_image_URL = s.units_image_URL;
  t.SecM = s.SecM;
  t.SecH = s.SecH;
  t.CSecL = s.CSecL;
  t.CSecM = s.CSecM;
  t.CSecH = s.CSecH;
  t.NeedleShape = s.NeedleShape;
  t.NeedleColour = s.NeedleColour;
  t.SectorOffset = s.SectorOffset;
  t.SectorWidth = s.SectorWidth;
  t.GlyphFile = s.GlyphFile;
  t.refresh = s.refresh;
  t.AlarmSec = s.AlarmSec;
  t.AlarmSec2 = s.AlarmSec2;
  // Kinds can differ in having an effect; without one on both sides the target keeps what it has.
  if (t.effect && s.effect) EVEFFECT::Assign(*t.effect, *s.effect);
  t.Ping_Rate = s.Ping_Rate;
  t.SpoofValue = s.SpoofValue;
  t.Precision = s.Precision;
  t.LogFile.clear();

  t.view.width = s.view.width;
  t.view.height = s.view.height;
  const GadgetKindInfo& face = KindInfo(t.kind);
  // The source's size may not suit another kind: a 160 by 160 meter copied to a Label becomes 80
  // by 20.
  if (t.kind != s.kind && face.faceWidth > 0) {
    t.view.width = face.faceWidth;
    t.view.height = face.faceHeight;
  }
  t.view.top = s.view.top;
  t.view.left = s.view.left;
  // A copy onto a page not on show is never redrawn there before a save.
  t.KeepMinimumSize();
  if (!s.ParserFile.empty() && CanHaveScript(t.kind)) t.ParserFile = s.ParserFile;
  t.range = s.range;
  t.range2 = s.range2;
  // Must come last, so that it works on the complete set of copied values.
  t.DoAction(gaApply);
  MarkConfigModified();
}

bool Gadget::LogFileInUse(const std::string& name) const {
  // Asked also for an instrument without a log yet: two instruments never
  // share one log.
  if (name.empty()) return false;
  for (const Gadget* g = GadgetList; g; g = g->next)
    if (g != this && !g->Has(gsDeleted) && g->LogFile == name) return true;
  return false;
}

// Only inputs clash, as two of them would write the same port; displays may share one. It warns of
// the first clash found and changes nothing.
bool Gadget::CheckPortClash() const {
  if (!IsInput(kind)) return false;
  for (const Gadget* g = GadgetList; g; g = g->next) {
    if (g == this || g->Has(gsDeleted) || !IsInput(g->kind)) continue;
    if (g->port.node != port.node || g->port.index != port.index || g->port.type != port.type) continue;
    ShowMessageBox(std::string("WARNING\nThis ") + KindName(kind) + " (" + caption + ") clashes with\n" +
                       KindName(g->kind) + " (" + g->caption + ")\non page " + std::to_string(g->page),
                   kMbStyleOk);
    return true;
  }
  return false;
}

void Gadget::AcknowledgeAlarm() {
  AlarmCountdown = 0;
  Clear(gsAlarmArmed);
  LogSystem("Alarm Acknowledged on Page " + std::to_string(page) + " Instrument " + caption);
}

// Same effect on the alarm as AcknowledgeAlarm; only the log entry differs.
void Gadget::CancelAlarm() {
  AlarmCountdown = 0;
  Clear(gsAlarmArmed);
  LogSystem("Alarm Cancelled on Page " + std::to_string(page) + " Instrument " + caption);
}
