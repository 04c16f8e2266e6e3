// Where a dialog opens: the arithmetic behind PlaceDialogNear, on plain
// rectangles so that it does not need a window system.
#pragma once

struct DialogRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// What a window shows around its client area: the window system's frame
// and title bar, or headless the caption and edge the screen picture draws.
struct DialogFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct DialogPlacement {
  int left = 0, top = 0;
  int width = 0, height = 0;  // the form's size afterwards
  bool fixedWidth = false;    // the form no longer sizes itself to its contents
  bool fixedHeight = false;
  bool resetScroll = false;  // the form's scroll bars go back to 0
};

// Free pixels kept between a dialog and the screen's right and bottom edges.
constexpr int kDialogScreenMargin = 20;
// Distance of a dialog's home position from the page area's top-left corner.
constexpr int kDialogHomeInset = 10;
// Headless, the screen picture draws a caption of this height above each
// window and an edge of this width around the caption and the window.
constexpr int kDrawnCaptionHeight = 20;
constexpr int kDrawnEdge = 1;
// Between a window placed beside a control and the control.
constexpr int kDialogBesideGap = 4;

// The home position of every dialog: its frame 10 pixels inside the page
// area (or the screen, when there is no main window), given the area's
// top-left corner; left and top are those of the client area.
inline void DialogHome(int areaLeft, int areaTop, int& left, int& top, const DialogFrame& frame = {}) {
  left = areaLeft + kDialogHomeInset + frame.left;
  top = areaTop + kDialogHomeInset + frame.top;
}

// form: the form's client area at its home position. With a control, the
// control's position in its parent is added. offset cascades dialogs that
// open in numbers (pop-ups, script windows): it moves the form right and down
// by that many pixels. The result is then kept on the screen, frame
// included: a form reaching past the right or bottom edge (plus the margin)
// moves back, or to the edge when it cannot, and one larger than the screen
// shrinks so that it and its frame take the screen's size less 10; a form
// left of or above the screen moves onto it.
DialogPlacement PlaceDialog(const DialogRect& form, bool hasControl, int controlLeft, int controlTop, int offset,
                            const DialogRect& screen, const DialogFrame& frame = {});

// A form of that client size beside the anchor, frame included and wholly on
// the screen with the margin: right of it, else left, below or above it,
// aligned with its top (or left) edge as far as the screen allows. When none
// of these fits, where it covers the least of the anchor. The form keeps its
// size; one larger than the screen goes to the screen's top-left corner.
DialogPlacement PlaceDialogBeside(const DialogRect& form, const DialogRect& anchor, const DialogRect& screen,
                                  const DialogFrame& frame = {});
