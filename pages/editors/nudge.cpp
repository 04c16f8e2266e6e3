/*
 * Moves and resizes instruments and lines by changing their stored coordinates, for one instrument
 * or a group. In single mode the steps and typed values act on Target(); in many mode Movable()
 * supplies the instruments. Both ways end in SetGadgetBounds, which applies the kind's minimum
 * size, tells the control and marks the configuration. A rectangle is picked in a fixed order:
 * StartSelection, then two accepted PickPoint calls, the second of which runs Select to fill the
 * lists.
 */
#include "pages/editors/nudge.h"

#include <algorithm>

#include "base/config/config.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/lines.h"

void (*NudgePickHandler)(int x, int y) = nullptr;

void NudgePickPoint(int x, int y) {
  if (NudgePickHandler) NudgePickHandler(x, y);
}

void SetGadgetBounds(Gadget& g, int left, int top, int height, int width) {
  GadgetView& v = g.view;
  v.left = left;
  v.top = top;
  v.height = height;
  v.width = width;
  // Never below the kind's minimum: what the page shows is what is saved.
  const GadgetKindInfo& k = KindInfo(g.kind);
  // Raised before the control is told, so it finds the final size. With a minimum height of 20, a
  // request for 5 is stored as 20.
  v.height = std::max(v.height, k.minHeight);
  v.width = std::max(v.width, k.minWidth);
  if (GadgetEnv().control) GadgetEnv().control(g, ncMoved);
  MarkConfigModified();
}

NudgeModel::NudgeModel(Gadget* gadget) : single_(gadget != nullptr), gadget_(gadget) {}

Gadget* NudgeModel::Target() const { return single_ ? ValidateGadget(gadget_) : nullptr; }

namespace {

void Bounds(Gadget* g, int dLeft, int dTop, int dHeight, int dWidth) {
  if (!g) return;
  const GadgetView& v = g->view;
  SetGadgetBounds(*g, v.left + dLeft, v.top + dTop, v.height + dHeight, v.width + dWidth);
}

}  // namespace

void NudgeModel::Up() {
  if (Gadget* g = Target(); g && g->view.top != 0) Bounds(g, 0, -1, 0, 0);
}
void NudgeModel::Down() { Bounds(Target(), 0, 1, 0, 0); }
void NudgeModel::Left() {
  if (Gadget* g = Target(); g && g->view.left != 0) Bounds(g, -1, 0, 0, 0);
}
void NudgeModel::Right() { Bounds(Target(), 1, 0, 0, 0); }
void NudgeModel::Taller() { Bounds(Target(), 0, 0, 1, 0); }
// A positive kind minimum is the real stop: at a minimum of 20, a height of 20 is asked down to 19
// and raised back to 20.
void NudgeModel::Shorter() {
  if (Gadget* g = Target(); g && g->view.height != 0) Bounds(g, 0, 0, -1, 0);
}
void NudgeModel::Narrower() {
  if (Gadget* g = Target(); g && g->view.width != 0) Bounds(g, 0, 0, 0, -1);
}
void NudgeModel::Wider() { Bounds(Target(), 0, 0, 0, 1); }

void NudgeModel::SetSingle(NudgeDimension which, int value) {
  Gadget* g = Target();
  if (!g) return;
  const GadgetView& v = g->view;
  // Laid out in the order of NudgeDimension, so that which can index it; height comes before width
  // here and in SetGadgetBounds.
  int b[4] = {v.left, v.top, v.height, v.width};
  b[which] = value;
  SetGadgetBounds(*g, b[ndLeft], b[ndTop], b[ndHeight], b[ndWidth]);
}

// Without Move All the result is empty until a rectangle is complete, so a half picked selection
// moves no instrument.
std::vector<Gadget*> NudgeModel::Movable() const {
  std::vector<Gadget*> out;
  if (moveAll) {
    for (Gadget* g = GadgetList; g; g = g->next)
      if (g->page == CurrentPage && LiveGadget(g)) out.push_back(g);
  } else if (state == nsSelected) {
    for (Gadget* g : gadgets_)
      if (LiveGadget(g)) out.push_back(g);
  }
  return out;
}

// Each instrument is judged alone, so spacing can change near the edge: with dx = -4 one at left
// 10 goes to 6, while one at left 3 stays.
void NudgeModel::MoveBy(int dx, int dy) {
  for (Gadget* g : Movable()) {
    const GadgetView& v = g->view;
    if (v.left + dx >= 0 && v.top + dy >= 0) SetGadgetBounds(*g, v.left + dx, v.top + dy, v.height, v.width);
  }
  std::vector<QelLine*> lines;
  if (moveAll) {
    for (QelLine* l = LineList; l; l = l->next)
      if (l->page == CurrentPage) lines.push_back(l);
  } else {
    lines = lines_;
  }
  bool moved = false;
  for (QelLine* l : lines) {
    if (!IsLiveLine(l)) continue;
    // Both ends are checked before either is changed, so a line moves whole and keeps its length
    // and slope.
    if (l->x1 + dx < 0 || l->y1 + dy < 0 || l->x2 + dx < 0 || l->y2 + dy < 0) continue;
    l->x1 += dx;
    l->y1 += dy;
    l->x2 += dx;
    l->y2 += dy;
    moved = true;
  }
  // SetGadgetBounds marks the configuration for instruments; lines are written directly and need
  // their own mark.
  if (moved) MarkConfigModified();
  x1 += dx;
  y1 += dy;
  x2 += dx;
  y2 += dy;
  if (LineEnv().changed) LineEnv().changed();
}

void NudgeModel::StartSelection() {
  ClearSelection();
  state = nsTopLeft;
}

void NudgeModel::ClearSelection() {
  state = nsNone;
  gadgets_.clear();
  lines_.clear();
  if (LineEnv().changed) LineEnv().changed();
}

bool NudgeModel::PickPoint(int x, int y) {
  if (moveAll) return true;
  if (state == nsTopLeft) {
    x1 = x;
    y1 = y;
    state = nsBottomRight;
    return true;
  }
  if (state != nsBottomRight) return true;
  // A refused corner leaves the state at nsBottomRight, so the next click can try again with the
  // first corner kept.
  if (!(x1 < x && y1 < y)) return false;
  x2 = x;
  y2 = y;
  Select();
  state = nsSelected;
  if (LineEnv().changed) LineEnv().changed();
  return true;
}

// An instrument counts by its top left corner alone, even if the rest sticks out of the rectangle,
// while a line needs both ends inside. Edges count as inside, and both lists stop at their fixed
// maximum.
void NudgeModel::Select() {
  gadgets_.clear();
  lines_.clear();
  long long sum[4] = {0, 0, 0, 0};
  for (Gadget* g = GadgetList; g && gadgets_.size() < kNudgeMaxGadgets; g = g->next) {
    if (g->page != CurrentPage || !LiveGadget(g)) continue;
    const GadgetView& v = g->view;
    if (v.left < x1 || v.left > x2 || v.top < y1 || v.top > y2) continue;
    gadgets_.push_back(g);
    sum[ndLeft] += v.left;
    sum[ndTop] += v.top;
    sum[ndHeight] += v.height;
    sum[ndWidth] += v.width;
  }
  const long long n = static_cast<long long>(gadgets_.size());
  // Whole number division drops the fraction: lefts of 10 and 15 give 25 / 2 = 12.
  for (int i = 0; i < 4; ++i) mean[i] = n ? int(sum[i] / n) : 100;
  auto inside = [this](int x, int y) { return x >= x1 && x <= x2 && y >= y1 && y <= y2; };
  for (QelLine* l = LineList; l && lines_.size() < kNudgeMaxLines; l = l->next)
    if (l->page == CurrentPage && inside(l->x1, l->y1) && inside(l->x2, l->y2)) lines_.push_back(l);
}

void NudgeModel::SetDimension(NudgeDimension which, int value) {
  for (Gadget* g : Movable()) {
    const GadgetView& v = g->view;
    int b[4] = {v.left, v.top, v.height, v.width};
    b[which] = value;
    SetGadgetBounds(*g, b[ndLeft], b[ndTop], b[ndHeight], b[ndWidth]);
  }
}
