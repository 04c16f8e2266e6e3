// The drag state shared by instruments, the page and the web server's
// remote click: the instrument being moved, resized or turned (or whose menu
// is up), the drag mode and the line being drawn. Main thread.
#pragma once
#include <cstdint>
#include <functional>

#include "pages/instruments/gadgetlist.h"

struct QelLine;

enum GadgetDragMode : uint8_t { gdNone = 0, gdMove = 1, gdLine = 2, gdResize = 3, gdMenu = 4 };

extern GadgetRef DragGadget;
extern uint8_t GadgetDrag;  // GadgetDragMode
extern QelLine* NewLine;
// The cursor's screen position at the last mouse down or drag step.
extern int DragStartX, DragStartY;

// Ends every drag: no instrument, no line, gdNone. Any thread: off the main
// thread the request is handed to the next instrument tick.
void CancelDrag();
// One drag step at the cursor position that GadgetEnv().cursorPosition
// gives (nothing without it), or at the given screen position.
void DragStep();
void DragStepTo(int x, int y);
// A line being drawn follows a move drag; installed by the lines.
extern void (*MoveNewLineEnd)(QelLine* line, int dx, int dy);

// What the windows give the drag, filled in once at start-up.
struct DragHooks {
  // Hands a task to the main thread's event loop; another thread's
  // CancelDrag goes through it.
  std::function<void(void (*task)())> post;
};
DragHooks& DragServices();

// The tick's part: a CancelDrag asked for by another thread.
void RunPendingCancelDrag();
