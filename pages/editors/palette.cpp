#include "pages/editors/palette.h"

#include <vector>

#include "base/config.h"
#include "base/fileutil.h"
#include "pages/instruments/drag.h"
#include "platform/home.h"
#include "pages/instruments/gadget.h"

namespace {
const char* const kHints[GADGET_KINDS] = {
    "270 degree\nRound meter",
    "180 degree\nRound meter",
    "120 degree\nRound meter",
    "Vertical\nlinear meter",
    "Horizontal\nlinear meter",
    "Horizontal linear\nbar indicator",
    "Vertical linear\nbar indicator",
    "Tank orConical hopper",
    "Tank Elliptical",
    "Tank Horizontal",
    "Tank Rectangular",
    "Tank Rectangular\nRounded",
    "Tank Vertical",
    "Thermometer",
    "Numerical Value\nindicator",
    "Graphing instrument",
    "Operating point",
    "Text Label",
    "Transparent Text Label",
    "Light Emitting\nDiode (LED)",
    "Dynamic graphic image",
    "Single turn control knob\nwith numeric tellback",
    "Multi-turn control knob",
    "Hortizontal control slider",
    "Vertical control slider",
    "Numeric control\nEdit box",
    "Numeric control\nSpin box",
    "Numeric control\nDrop Menu",
    "Momentary action\npush-button",
    "Push and latch\nbutton",
    "Rocker\nswitch",
    "Toggle\nswitch",
    "Static Graphic\nimage",
    "Web Browser",
    "USB Webcam\nviewer",
    "IP Host\npinger",
    "Horizontal\nlinear flex meter",
    "Vertical\nlinear flex meter",
};
}  // namespace

const char* PaletteHint(int kind) { return Gadget::IsValidKind(kind) ? kHints[kind] : ""; }

int PaletteIconLeft(int kind) { return (kind % PALETTE_COLUMNS) * 70 + 6; }
int PaletteIconTop(int kind, int textBottom) { return (kind / PALETTE_COLUMNS) * 70 + textBottom + 5; }

std::string PaletteSamplePicture(int kind) {
  std::vector<std::string> files;
  switch (kind) {
    case gkGraphOpPoint:
      files = {"media\\pictures\\pumpcurve.jpg"};
      break;
    // One picture for each state of the default range 0..1.9999.
    case gkDGraphic:
      files = {"media\\pictures\\lamp00.jpg", "media\\pictures\\lamp01.jpg"};
      break;
    case gkSGraphic:
      files = {"media\\pictures\\picture.jpg"};
      break;
    default:
      return "";
  }
  for (const std::string& f : files)
    if (!FileExistsApp(f)) RestoreShippedFile(ToForwardSlashes(f));
  return FileExistsApp(files.front()) ? files.front() : "";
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
      result = g;
    } else if (Gadget* o = ValidateGadget(old)) {
      Gadget::CopyFrom(*g, *o, o->page);
      g->view.left = o->view.left;
      g->view.top = o->view.top;
      o->MarkDeleted();
      MarkConfigModified();
      result = g;
    } else {
      g->MarkDeleted();
    }
  }
  CancelDrag();
  return result;
}
