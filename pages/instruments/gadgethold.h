// A hold on an instrument by a window that outlives a tick (a pop-up menu,
// an alarm pop-up): it never dereferences what it holds without asking the
// instrument list first, so an instrument deleted meanwhile is simply gone.
#pragma once
#include "pages/instruments/gadgetlist.h"

class GadgetHold {
 public:
  GadgetHold() = default;
  // Of a live instrument.
  explicit GadgetHold(const Gadget* gadget) : ref_(const_cast<Gadget*>(gadget)) {}
  explicit GadgetHold(const GadgetRef& ref) : ref_(ref) {}
  // The live instrument, or none.
  Gadget* Get() const { return ValidateGadget(ref_); }
  bool Holds(const Gadget* gadget) const { return gadget && Get() == gadget; }

 private:
  GadgetRef ref_;
};
