// A hold on an instrument by a window that outlives a tick (a pop-up menu,
// an alarm pop-up): it never dereferences what it holds without asking the
// instrument list first, so an instrument deleted meanwhile is simply gone.
#pragma once
#include "pages/gadgetlist.h"

class GadgetHold {
 public:
  GadgetHold() = default;
  explicit GadgetHold(const Gadget* gadget) : gadget_(gadget) {}
  // The live instrument, or none.
  Gadget* Get() const { return gadget_ ? ValidateGadget(gadget_) : nullptr; }
  bool Holds(const Gadget* gadget) const { return gadget && Get() == gadget; }

 private:
  const Gadget* gadget_ = nullptr;
};
