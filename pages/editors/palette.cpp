/*
 * Holds the palette's rules apart from its window: the icon grid, and what a new instrument starts
 * with. PlaceFromPalette ties most of it together, taking the picture, caption and port from the
 * helpers above it. StartReadableOn is left to the caller, which knows the colour behind the
 * instrument.
 */
#include "pages/editors/palette.h"

#include <vector>

#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "nodes/ports.h"
#include "pages/instruments/drag.h"
#include "platform/home.h"
#include "pages/instruments/gadget.h"

const char* PaletteHint(int kind) { return KindInfo(kind).hint; }

// The step of 70 is the 64 pixel icon and a gap of 6. With the text ending at 29, kind 9 falls in
// column 2 of row 1, at left 146 and top 104.
int PaletteIconLeft(int kind) { return (kind % kPaletteColumns) * 70 + 6; }
int PaletteIconTop(int kind, int textBottom) { return (kind / kPaletteColumns) * 70 + textBottom + 5; }
int PaletteWidth() { return PaletteIconLeft(kPaletteColumns - 1) + kPaletteIconSize + 20; }
// The highest kind number lies in the last row, so its icon gives the height.
int PaletteHeight(int textBottom) { return PaletteIconTop(kGadgetKinds - 1, textBottom) + kPaletteIconSize + 10; }

std::string PaletteSamplePicture(int kind) {
  std::vector<std::string> files;
  switch (kind) {
    case gkGraphOpPoint: files = {"media\\pictures\\pumpcurve.jpg"}; break;
    // One picture for each state of the default range 0..1.9999.
    case gkDGraphic: files = {"media\\pictures\\lamp00.jpg", "media\\pictures\\lamp01.jpg"}; break;
    case gkSGraphic: files = {"media\\pictures\\picture.jpg"}; break;
    default: return "";
  }
  // Each missing file is restored by itself, so a lost second state comes back even when the first
  // is there.
  for (const std::string& f : files)
    if (!FileExistsApp(f)) RestoreShippedFile(ToForwardSlashes(f));
  // Looks again, since the restore may not have produced the file. Only the first name is given,
  // as the instrument stores just that one.
  return FileExistsApp(files.front()) ? files.front() : "";
}

const char* PaletteCaption(int kind) { return KindInfo(kind).startCaption; }

namespace {

bool SamePort(const PortAddress& a, const PortAddress& b) {
  return a.node == b.node && a.index == b.index && a.type == b.type;
}

// Taken: an instrument of the page shows or drives it, or an input anywhere
// drives it (which the clash warning would name).
bool PortTaken(const Gadget& g, const PortAddress& p) {
  // Instruments marked deleted stay in the list until they are swept, so they are passed over
  // here.
  for (const Gadget* o = GadgetList; o; o = o->next) {
    if (o == &g || o->Has(gsDeleted) || !SamePort(o->port, p)) continue;
    if (o->page == g.page || Gadget::IsInput(o->kind)) return true;
  }
  return false;
}

}  // namespace

// Only the index changes; node and type stay those of the given port. With 0 and 1 taken the
// result is index 2.
PortAddress FreeStartPort(const Gadget& g) {
  PortAddress p = g.port;
  const int count = PortCount(p);
  const int limit = count > 0 ? count : kPalettePortSearch;
  for (int i = 0; i < limit; ++i) {
    p.index = uint16_t(i);
    if (!PortTaken(g, p)) return p;
  }
  return g.port;
}

void StartReadableOn(Gadget& g, uint32_t background) {
  if (g.kind != gkTransLabel) return;
  const uint32_t r = background & 0xFF, gr = (background >> 8) & 0xFF, b = (background >> 16) & 0xFF;
  // Red is the lowest byte. Pure yellow gives about 0.89 and black text, pure red about 0.30 and
  // white text.
  const double light = (0.299 * r + 0.587 * gr + 0.114 * b) / 255.0;
  // The label's text takes its sector colours on every update.
  g.font.colour = light > 0.55 ? clBlack : clWhite;
  g.colour = g.CSecL = g.CSecM = g.CSecH = g.font.colour;
}

Gadget* PlaceFromPalette(int kind, bool replace, const GadgetRef& old, int left, int top) {
  Gadget* g = AddGadget(kind, CurrentPage);
  Gadget* result = nullptr;
  if (g) {
    if (!replace) {
      g->Set(gsFromPalette);
      g->view.left = left;
      g->view.top = top;
      if (Gadget::IsPicture(kind)) g->units_image_URL = PaletteSamplePicture(kind);
      g->caption = PaletteCaption(kind);
      if (Gadget::IsInput(kind)) g->port = FreeStartPort(*g);
      result = g;
    } else if (Gadget* o = ValidateGadget(old)) {
      // The old instrument's own page is passed, which need not be the page on show.
      Gadget::CopyFrom(*g, *o, o->page);
      g->view.left = o->view.left;
      g->view.top = o->view.top;
      o->MarkDeleted();
      MarkConfigModified();
      result = g;
    } else {
      // AddGadget has already put the new one on the page, so it has to be taken off again.
      g->MarkDeleted();
    }
  }
  CancelDrag();
  return result;
}
