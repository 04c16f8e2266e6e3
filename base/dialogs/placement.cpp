/*
 * Works out where a dialog's client area goes so that its frame is on the screen too. Both public
 * functions add the frame to the form, calculate with that outer rectangle and convert back to
 * client coordinates at the end. PlaceDialog shifts the form and then fits each axis on its own,
 * shrinking it if needed. PlaceDialogBeside tries the four sides of an anchor, then falls back to
 * the spot that hides least of it, and keeps the form's size.
 */
#include "base/dialogs/placement.h"

#include <algorithm>

namespace {

// One axis: position, size and the screen's start and length.
void FitAxis(int& pos, int& size, bool& fixed, bool& moved, int start, int length) {
  if (pos < start) {
    pos = start;
    moved = true;
  }
  // How far the end passes the margin. With start 0, length 1000, pos 900 and size 200 it is 120,
  // so pos moves back to 780 and the form ends at 980.
  const int over = pos + size + kDialogScreenMargin - (start + length);
  if (over <= 0) return;
  moved = true;
  if (over <= pos - start) {
    pos -= over;
    return;
  }
  // Moving back by the whole excess would pass the start. With start 0, length 1000, pos 300 and
  // size 1200 the excess is 520, so pos becomes 0 and size 990.
  pos = start;
  if (size + kDialogScreenMargin > length) {
    fixed = true;
    size = length - 10;
  }
}

// The position nearest to pos at which size fits on the axis with the
// margin; the start when it cannot fit.
int OntoAxis(int pos, int size, int start, int length) {
  // The start is applied last so that it wins for a size that is too large: on 0..1000, size 300
  // at 900 goes to 680, while size 1200 gives -220 and then 0.
  return std::max(start, std::min(pos, start + length - kDialogScreenMargin - size));
}

long long Overlap(int left, int top, int width, int height, const DialogRect& r) {
  const long long w = std::min(left + width, r.left + r.width) - std::max(left, r.left);
  const long long h = std::min(top + height, r.top + r.height) - std::max(top, r.top);
  // Each side is tested before multiplying, since two negative gaps would give a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

DialogPlacement PlaceDialog(const DialogRect& form, bool hasControl, int controlLeft, int controlTop, int offset,
                            const DialogRect& screen, const DialogFrame& frame) {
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
  // A form that was not shrunk keeps its own size. The 0 covers a screen smaller than the frame.
  p.width = p.fixedWidth ? std::max(0, width - frameWidth) : form.width;
  p.height = p.fixedHeight ? std::max(0, height - frameHeight) : form.height;
  p.resetScroll = movedX || movedY;
  return p;
}

DialogPlacement PlaceDialogBeside(const DialogRect& form, const DialogRect& anchor, const DialogRect& screen,
                                  const DialogFrame& frame) {
  const int width = form.width + frame.left + frame.right;
  const int height = form.height + frame.top + frame.bottom;
  const int screenRight = screen.left + screen.width, screenBottom = screen.top + screen.height;
  const auto fits = [&](int left, int top) {
    return left >= screen.left && top >= screen.top && left + width + kDialogScreenMargin <= screenRight &&
           top + height + kDialogScreenMargin <= screenBottom;
  };
  // These are places for the outer rectangle: an anchor at 100, 50 wide, gives 154 on the right,
  // and for a window 200 wide -104 on the left, which fits rejects on a screen starting at 0.
  const int right = anchor.left + anchor.width + kDialogBesideGap;
  const int leftOf = anchor.left - kDialogBesideGap - width;
  const int below = anchor.top + anchor.height + kDialogBesideGap;
  const int above = anchor.top - kDialogBesideGap - height;
  const int alongTop = OntoAxis(anchor.top, height, screen.top, screen.height);
  const int alongLeft = OntoAxis(anchor.left, width, screen.left, screen.width);
  struct Spot {
    int left, top;
  };
  Spot best{alongLeft, alongTop};
  bool found = false;
  // The order is the preference, as the first spot that fits ends the search.
  for (const Spot& s :
       {Spot{right, alongTop}, Spot{leftOf, alongTop}, Spot{alongLeft, below}, Spot{alongLeft, above}}) {
    if (fits(s.left, s.top)) {
      best = s;
      found = true;
      break;
    }
  }
  if (!found) {
    // Every side is too small: of the places against the anchor's edges and
    // the screen's, pushed onto the screen, the one covering least of it.
    const int lefts[] = {right, leftOf, anchor.left, screen.left, screenRight};
    const int tops[] = {below, above, anchor.top, screen.top, screenBottom};
    // Negative until a first place has been measured, so that one is always taken.
    long long least = -1;
    for (int l : lefts) {
      for (int t : tops) {
        const Spot s{OntoAxis(l, width, screen.left, screen.width), OntoAxis(t, height, screen.top, screen.height)};
        const long long covered = Overlap(s.left, s.top, width, height, anchor);
        // Strictly less, so among equal places the earlier in the lists stays.
        if (least < 0 || covered < least) {
          least = covered;
          best = s;
        }
      }
    }
  }
  DialogPlacement p;
  p.left = best.left + frame.left;
  p.top = best.top + frame.top;
  p.width = form.width;
  p.height = form.height;
  return p;
}
