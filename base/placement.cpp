#include "base/placement.h"

namespace {

// One axis: position, size and the screen's start and length.
void FitAxis(int& pos, int& size, bool& fixed, bool& moved, int start, int length) {
  if (pos < start) {
    pos = start;
    moved = true;
  }
  const int over = pos + size + DIALOG_SCREEN_MARGIN - (start + length);
  if (over <= 0) return;
  moved = true;
  if (over <= pos - start) {
    pos -= over;
    return;
  }
  pos = start;
  if (size + DIALOG_SCREEN_MARGIN > length) {
    fixed = true;
    size = length - 10;
  }
}

}  // namespace

DialogPlacement PlaceDialog(const DialogRect& form, bool hasControl, int controlLeft,
                            int controlTop, int offset, const DialogRect& screen) {
  DialogPlacement p;
  p.left = form.left + offset;
  p.top = form.top + offset;
  p.width = form.width;
  p.height = form.height;
  if (hasControl) {
    p.top += controlTop;
    p.left += controlLeft;
  }
  bool movedY = false, movedX = false;
  FitAxis(p.top, p.height, p.fixedHeight, movedY, screen.top, screen.height);
  FitAxis(p.left, p.width, p.fixedWidth, movedX, screen.left, screen.width);
  p.resetScroll = movedX || movedY;
  return p;
}
