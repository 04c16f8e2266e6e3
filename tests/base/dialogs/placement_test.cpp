/*
 * Checks by table where a dialog ends up on the screen and at what size. The first table goes
 * through ExpectPlacement without a frame, the second with kFrame, and position, size and flags
 * are all compared. Expected coordinates are those of the client area, so the framed numbers
 * differ from the bare ones by the frame's widths. A last table places a form beside an anchor
 * rectangle. The tests share no changing state and can run in any order.
 */
#include "base/dialogs/placement.h"

#include <gtest/gtest.h>

namespace {

// One row of a PlaceDialog table. Rows with hasControl false hold zeros for the control's place;
// offset is added to left and top alike. In want, the flags mark a width cut to the screen, a
// height cut to the screen, and a form that was moved or cut at all.
struct Case {
  const char* what;
  DialogRect form;
  bool hasControl;
  int controlLeft, controlTop, offset;
  DialogRect screen;
  DialogPlacement want;
};

// With the 20 pixel margin a bare form may reach 1004 to the right and 748 down; the limits in the
// rows follow from these two numbers.
const DialogRect kScreen{0, 0, 1024, 768};

// Headless the screen picture draws a caption and an edge outside the
// window's client area; the window system's frame is two pixels wide.
const DialogFrame kFrame{2, 21, 2, 2};

// EXPECT rather than ASSERT, so one wrong field does not hide the others. The rows share these
// source lines, so only the text in what tells which row failed.
void ExpectPlacement(const Case& c, const DialogFrame& frame = {}) {
  const DialogPlacement p = PlaceDialog(c.form, c.hasControl, c.controlLeft, c.controlTop, c.offset, c.screen, frame);
  EXPECT_EQ(p.left, c.want.left) << c.what;
  EXPECT_EQ(p.top, c.want.top) << c.what;
  EXPECT_EQ(p.width, c.want.width) << c.what;
  EXPECT_EQ(p.height, c.want.height) << c.what;
  EXPECT_EQ(p.fixedWidth, c.want.fixedWidth) << c.what;
  EXPECT_EQ(p.fixedHeight, c.want.fixedHeight) << c.what;
  EXPECT_EQ(p.resetScroll, c.want.resetScroll) << c.what;
}

}  // namespace

// The wanted place is form plus control plus offset, and is then limited. With the control at 900,
// 10 + 900 + 300 = 1210 passes 1004, so left becomes 1004 - 300 = 704; at 694 the sum is exactly
// 1004 and nothing moves. A height of 748 still fits, but only with top 0, while 900 is cut to 768
// - 10 = 758. On the second screen the limit is 1024 + 1280 - 20 = 2284, which gives 1984.
TEST(PlaceDialog, KeepsDialogsOnTheScreen) {
  const Case cases[] = {
      {"no control: home position",
       {10, 10, 300, 200},
       false,
       0,
       0,
       0,
       kScreen,
       {10, 10, 300, 200, false, false, false}},
      {"control inside: its position added",
       {10, 10, 300, 200},
       true,
       100,
       50,
       0,
       kScreen,
       {110, 60, 300, 200, false, false, false}},
      {"button near the right edge: moves left, 20 px stay free",
       {10, 10, 300, 200},
       true,
       900,
       50,
       0,
       kScreen,
       {704, 60, 300, 200, false, false, true}},
      {"button near the bottom: moves up",
       {10, 10, 300, 200},
       true,
       100,
       700,
       0,
       kScreen,
       {110, 548, 300, 200, false, false, true}},
      {"exactly 20 px left free: stays",
       {10, 10, 300, 200},
       true,
       694,
       538,
       0,
       kScreen,
       {704, 548, 300, 200, false, false, false}},
      {"one pixel more: moves by one",
       {10, 10, 300, 200},
       true,
       695,
       539,
       0,
       kScreen,
       {704, 548, 300, 200, false, false, true}},
      {"taller than the screen: top and screen height - 10",
       {10, 10, 300, 900},
       false,
       0,
       0,
       0,
       kScreen,
       {10, 0, 300, 758, false, true, true}},
      {"wider than the screen: left and screen width - 10",
       {10, 10, 1100, 200},
       true,
       5,
       5,
       0,
       kScreen,
       {0, 15, 1014, 200, true, false, true}},
      {"just fits the height with the margin",
       {10, 10, 300, 748},
       false,
       0,
       0,
       0,
       kScreen,
       {10, 0, 300, 748, false, false, true}},
      {"offset cascades right and down",
       {10, 10, 300, 200},
       false,
       0,
       0,
       50,
       kScreen,
       {60, 60, 300, 200, false, false, false}},
      {"offset added to the control's place",
       {10, 10, 300, 200},
       true,
       20,
       30,
       100,
       kScreen,
       {130, 140, 300, 200, false, false, false}},
      {"left of and above the screen: onto it",
       {-200, -40, 300, 200},
       false,
       0,
       0,
       0,
       kScreen,
       {0, 0, 300, 200, false, false, true}},
      {"second screen to the right: its own edges",
       {1034, 10, 300, 200},
       true,
       1000,
       0,
       0,
       {1024, 0, 1280, 1024},
       {1984, 10, 300, 200, false, false, true}},
      {"screen below a top panel: top edge is the panel's end",
       {10, 40, 300, 800},
       false,
       0,
       0,
       0,
       {0, 30, 1024, 738},
       {10, 30, 300, 728, false, true, true}},
  };
  for (const Case& c : cases) ExpectPlacement(c);
}

// The area's corner plus ten each way: 100 + 10 and 57 + 10.
TEST(PlaceDialog, HomeIsTenPixelsInsideTheArea) {
  int left = 0, top = 0;
  DialogHome(100, 57, left, top);
  EXPECT_EQ(left, 110);
  EXPECT_EQ(top, 67);
}

// The frame takes its share of the room. The cut height is 768 - 10 - 21 - 2 = 735 and the cut
// width 1024 - 10 - 2 - 2 = 1010. The lowest top for a height of 200 is 768 - 20 - 2 - 200 = 546,
// and the highest is 21, the height of the caption.
TEST(PlaceDialog, KeepsTheFrameAndCaptionOnTheScreen) {
  const Case cases[] = {
      {"at home: stays", {12, 31, 300, 200}, false, 0, 0, 0, kScreen, {12, 31, 300, 200, false, false, false}},
      {"taller than the screen: the caption at its top, frame and form shrunk to screen height - 10",
       {12, 31, 300, 900},
       false,
       0,
       0,
       0,
       kScreen,
       {12, 21, 300, 735, false, true, true}},
      {"near the bottom: the frame's lower edge keeps the margin",
       {12, 31, 300, 200},
       true,
       100,
       600,
       0,
       kScreen,
       {112, 546, 300, 200, false, false, true}},
      {"frame and margin just fit: stays",
       {12, 31, 300, 200},
       true,
       100,
       515,
       0,
       kScreen,
       {112, 546, 300, 200, false, false, false}},
      {"wider than the screen: its frame at the left edge, frame and form screen width - 10",
       {12, 31, 1100, 200},
       true,
       5,
       5,
       0,
       kScreen,
       {2, 36, 1010, 200, true, false, true}},
      {"caption above the screen: moves onto it",
       {12, 5, 300, 200},
       false,
       0,
       0,
       0,
       kScreen,
       {12, 21, 300, 200, false, false, true}},
  };
  for (const Case& c : cases) ExpectPlacement(c, kFrame);
}

// The client corner lies further in by the frame's left and top widths: 100 + 10 + 2 and 57 + 10 +
// 21.
TEST(PlaceDialog, HomeIsTheFrameTenPixelsInsideTheArea) {
  int left = 0, top = 0;
  DialogHome(100, 57, left, top, kFrame);
  EXPECT_EQ(left, 112);
  EXPECT_EQ(top, 88);
}

// The sides are tried in the order right, left, below, above, with 4 pixels between anchor and
// frame: 500 + 4 + 2 = 506, 800 - 4 - 2 - 300 = 494, 400 + 4 + 21 = 425 and 700 - 4 - 2 - 200 =
// 494. The 20 pixel margin holds here too, so beside an anchor at 900 the top is 1024 - 20 - 2 -
// 200 = 802.
TEST(PlaceDialogBeside, BesideTheAnchorWhereItFits) {
  const DialogRect screen{0, 0, 1280, 1024};
  const struct {
    const char* what;
    DialogRect form, anchor;
    int left, top;  // of the client area
  } cases[] = {
      {"room on the right: right of it, level with its top", {0, 0, 300, 200}, {100, 300, 400, 200}, 506, 321},
      {"right too narrow: left of it", {0, 0, 300, 200}, {800, 300, 300, 200}, 494, 321},
      {"both sides too narrow: below it, level with its left", {0, 0, 300, 200}, {100, 200, 1000, 200}, 102, 425},
      {"no room below: above it", {0, 0, 300, 200}, {100, 700, 1000, 200}, 102, 494},
      {"level with its top as far as the screen allows", {0, 0, 300, 200}, {100, 900, 400, 100}, 506, 802},
      {"no side has room: where it covers least of it", {0, 0, 619, 587}, {22, 363, 720, 260}, 639, 415},
      {"larger than the screen: the screen's corner", {0, 0, 1400, 1100}, {100, 100, 100, 100}, 2, 21},
  };
  for (const auto& c : cases) {
    const DialogPlacement p = PlaceDialogBeside(c.form, c.anchor, screen, kFrame);
    EXPECT_EQ(p.left, c.left) << c.what;
    EXPECT_EQ(p.top, c.top) << c.what;
    // The size has to come back unchanged even for the form larger than the screen: this placement
    // moves a form but does not cut it.
    EXPECT_EQ(p.width, c.form.width) << c.what;
    EXPECT_EQ(p.height, c.form.height) << c.what;
  }
}
