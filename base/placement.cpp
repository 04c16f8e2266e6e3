/*
 * Places a dialog relative to a form, or to a control on it, then fits its framed rectangle to the
 * screen. FitAxis treats each axis alone: it shifts the dialog first and cuts its size only when
 * shifting is not enough. The frame is added before the fitting and taken off afterwards.
 */
#include "base/placement.h"

#include <algorithm>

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
  // With start 0 and pos 300, an overrun of 120 moves pos to 180; an overrun of 301 would pass the
  // screen's start, so the size has to give way instead.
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
                            int controlTop, int offset, const DialogRect& screen,
                            const DialogFrame& frame) {
  DialogPlacement p;
  p.left = form.left + offset;
  p.top = form.top + offset;
  if (hasControl) {
    p.top += controlTop;
    p.left += controlLeft;
  }
  // The screen must hold the frame too: the arithmetic runs on the outer
  // rectangle.
  const int frameWidth = frame.left + frame.right, frameHeight = frame.top + frame.bottom;
  int left = p.left - frame.left, top = p.top - frame.top;
  int width = form.width + frameWidth, height = form.height + frameHeight;
  bool movedY = false, movedX = false;
  FitAxis(top, height, p.fixedHeight, movedY, screen.top, screen.height);
  FitAxis(left, width, p.fixedWidth, movedX, screen.left, screen.width);
  p.left = left + frame.left;
  p.top = top + frame.top;
  // A size that was not cut is taken from the form unchanged; a cut one loses the frame again and
  // stops at 0.
  p.width = p.fixedWidth ? std::max(0, width - frameWidth) : form.width;
  p.height = p.fixedHeight ? std::max(0, height - frameHeight) : form.height;
  p.resetScroll = movedX || movedY;
  return p;
}
