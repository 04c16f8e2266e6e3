// The instrument list (GadgetList) and page-wide operations.
//
// The list holds every instrument in creation order: that is the order of
// the per-tick update and of every search. Only the main thread changes it;
// the append and the unlink hold ListLock, and so does the set of live
// instruments behind ValidateGadget, which any thread may call.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class Gadget;

// An instrument as a holder keeps it (a window, the drag state, an alarm,
// a script): its address and its id. No two instruments of a run share an
// id, so a freed address handed to a new instrument does not pass for the
// old one.
struct GadgetRef {
  Gadget* gadget = nullptr;
  uint64_t id = 0;
  GadgetRef() = default;
  GadgetRef(std::nullptr_t) {}
  // Of a live instrument (or none).
  explicit GadgetRef(Gadget* live);
  GadgetRef(Gadget* g, uint64_t gid) : gadget(g), id(gid) {}
  explicit operator bool() const { return gadget != nullptr; }
  // True when the ref holds this live instrument.
  bool Is(const Gadget* live) const;
  bool operator==(const GadgetRef& other) const = default;
  bool operator==(std::nullptr_t) const { return gadget == nullptr; }
};

extern Gadget* GadgetList;              // head; main thread
extern std::atomic<bool> SweepPending;  // an instrument is marked deleted

// Every instrument's update, once per tick (main thread). Also runs the
// drag step, the sweep and the work other threads asked of the main thread.
void GadgetsTick();

// Writes every scaling script's persistent variables. On the main thread it
// runs at once. Called from another thread (the web server) it asks the main
// thread and waits for the next tick to do it, at most 2 s, so the list is
// never walked and no script saved while the main thread uses them.
void SaveGadgetNonVolatiles();
// The same with a time limit; true when the save was done.
bool SaveGadgetNonVolatilesWait(int timeoutMs);

// A new instrument when 1 <= page <= 100, else none (the QEL file loader).
Gadget* NewGadget(int kind, int page, const std::string& units);
// The same behind the configure right (rights mask 7), with an empty units text.
Gadget* AddGadget(int kind, int page);
// The instrument when the ref names a live one (that address in the list
// with that id, valid and not marked deleted), else none. Any thread; freed
// memory is never read.
Gadget* ValidateGadget(const GadgetRef& ref);
// The instrument when this address is a live one now (a pointer just taken
// from the list or from a caller that validated it); none otherwise. Never
// for a pointer kept across ticks: keep a GadgetRef for that.
Gadget* LiveGadget(const Gadget* gadget);
// The live instrument with that id, else none (script handles carry only
// the id). Any thread.
Gadget* GadgetById(uint64_t id);
// Unlinks and destroys every instrument marked deleted.
void SweepDeletedGadgets();

// Marks every instrument of the page (negative: of all pages) deleted and
// sweeps at once.
void DeletePageGadgets(int page);
void DeleteAllGadgets();
bool PageHasGadgets(int page);
// Clones the instruments of page a onto page b (pages 1..100, a != b).
void CopyPageGadgets(int a, int b);
// Moves the instruments of page a to page b and redirects every ClickScreen
// of a to b (pages 1..100).
void MovePageGadgets(int a, int b);
// The first instrument whose LogFile is the name without its period suffix.
Gadget* FindGadgetByLogFile(const std::string& name);
// Redraws pictures widest first, then the other kinds, labels and
// indicators last.
void RedrawAllGadgets();
int GadgetCount();

// True on the thread that runs the instrument tick (the main thread), and
// before any tick has run.
bool IsGadgetThread();

// Used by the Gadget constructor.
void AppendToGadgetList(Gadget* gadget);
