// The instrument palette without a display: the hint of each kind, where
// its icon stands, and what a click on an icon does to the page.
#pragma once
#include <string>

#include "nodes/ports.h"
#include "pages/instruments/gadgetlist.h"

class Gadget;

// The hint of a kind; "" for a number outside the kind table.
const char* PaletteHint(int kind);

constexpr int kPaletteIconSize = 64;
constexpr int kPaletteColumns = 7;
// The icon of kind i: left = (i mod 7) * 70 + 6; top = (i / 7) * 70 +
// the bottom of the instruction text + 5.
int PaletteIconLeft(int kind);
int PaletteIconTop(int kind, int textBottom);
// The palette's inner size: as many rows of icons as the kind table needs.
int PaletteWidth();
int PaletteHeight(int textBottom);

// The sample picture a new picture instrument starts with, so that its
// editor applies it as it comes (restored from the shipped defaults when
// the program folder lacks it); "" for the other kinds, or when there is
// none to be had.
std::string PaletteSamplePicture(int kind);

// The caption a new instrument of the kind starts with: the buttons are
// named, so that a new one is no blank face; "" for the other kinds.
const char* PaletteCaption(int kind);

// How many port numbers a new input looks through when its node is unknown.
constexpr int kPalettePortSearch = 10100;
// The instrument's port with the lowest port number of its node and type
// that no other instrument of its page uses and no input anywhere drives;
// the port as it is when every number is taken.
PortAddress FreeStartPort(const Gadget& gadget);

// A new TransLabel's text colour: black on a light background, white on a
// dark one (the page colour behind it). Other kinds are left alone.
void StartReadableOn(Gadget& gadget, uint32_t background);

// A click on the icon of the kind. Adding (no replace): a new instrument on
// the page on show at left, top, which goes again when its editor closes
// before Apply. Replacing: the new one takes the old one's settings and
// place and the old one is marked deleted; with no valid old one the new
// one is marked deleted. The instrument to open the editor on, or none (no
// right, or nothing to replace). A new picture instrument gets the sample
// picture, a new button its caption and a new input a free port (FreeStartPort).
// The drag is cancelled in every case.
Gadget* PlaceFromPalette(int kind, bool replace, const GadgetRef& old, int left, int top);
