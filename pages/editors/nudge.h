// Fine moving and resizing: one instrument by single pixels and exact
// bounds, or every instrument and line of the page on show (or those inside
// a rectangle picked with two clicks) by an offset, with one dimension set
// on all of them. The model behind the nudge window; it holds bare
// instrument and line pointers and checks each one before use.
// Main thread only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "pages/instruments/gadgetlist.h"

class Gadget;
struct QelLine;

constexpr int kNudgeMaxGadgets = 100;
constexpr int kNudgeMaxLines = 50;
constexpr int kNudgeSpinMax = 9999;

enum NudgeSelectionState { nsNone = 0, nsTopLeft = 1, nsBottomRight = 2, nsSelected = 3 };
enum NudgeDimension { ndLeft, ndTop, ndHeight, ndWidth };

// Every left click on the page or on an instrument, in page coordinates:
// given to the open nudge window's selection (the window installs the handler).
void NudgePickPoint(int x, int y);
extern void (*NudgePickHandler)(int x, int y);

// Sets one instrument's left, top, height and width (the height and width
// raised to its kind's minimum) and tells its control.
void SetGadgetBounds(Gadget& gadget, int left, int top, int height, int width);

class NudgeModel {
 public:
  // Single mode on the instrument, many mode without one.
  explicit NudgeModel(Gadget* gadget);

  bool Single() const { return single_; }
  // The instrument of single mode while it is live, else none.
  Gadget* Target() const;

  // Single mode: one pixel; up and left stop at 0, shorter and narrower at 0.
  void Up();
  void Down();
  void Left();
  void Right();
  void Taller();
  void Shorter();
  void Narrower();
  void Wider();
  // A typed dimension of the instrument.
  void SetSingle(NudgeDimension which, int value);

  // Many mode.
  bool moveAll = true;
  // Instruments and lines moved by (dx, dy); one whose new place would reach
  // below 0 stays. The rectangle follows.
  void MoveBy(int dx, int dy);
  // "Top Left": the selection cleared, waiting for the first corner.
  void StartSelection();
  // "Clear Lines": no selection.
  void ClearSelection();
  // A click on the page while "Move Selctd." is ticked. False when the point
  // was refused (a beep): a second corner not below and right of the first.
  bool PickPoint(int x, int y);
  // The dimension set on every instrument of the page (Move All) or, with a
  // rectangle picked, on the selected ones.
  void SetDimension(NudgeDimension which, int value);

  int state = nsNone;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The means of the selected instruments' left, top, height and width, or
  // 100 each without any.
  int mean[4] = {100, 100, 100, 100};
  const std::vector<Gadget*>& Gadgets() const { return gadgets_; }
  const std::vector<QelLine*>& Lines() const { return lines_; }

 private:
  void Select();
  std::vector<Gadget*> Movable() const;
  bool single_;
  GadgetRef gadget_;
  std::vector<Gadget*> gadgets_;
  std::vector<QelLine*> lines_;
};
