// Nudge: single-pixel steps of one instrument, moves of a page or of a
// picked selection by an offset, the selection's corners and means, and
// dimensions set on many instruments.
#include "pages/gadget_fixture.h"
#include "pages/lines.h"
#include "pages/editors/nudge.h"
#include "pages/instruments/gadgetfile.h"
#include "base/files/db.h"

#include <cstdlib>
#include <random>

namespace {

// Drives NudgeModel with no window: each test places labels and lines at known pixels, calls the
// model's steps, and compares the resulting bounds. A model built on an instrument works on that
// one, while one built on nullptr works on the page or, with moveAll off, on a rectangle picked by
// two corners. That selection runs from StartSelection through two accepted PickPoint calls to
// nsSelected. The tests also hold the model to its limits: no move below zero, no size under a
// kind's minimum, and no use of an instrument or line that has since gone.
class NudgeTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ClearLines();
    InitLines();
  }
  void TearDown() override {
    ClearLines();
    GadgetTest::TearDown();
  }
  static Gadget* At(int left, int top, int width = 40, int height = 20, int page = 1) {
    Gadget* g = NewGadget(gkLabel, page, "");
    // SetGadgetBounds takes height before width, the reverse of At's own parameters, so the two
    // are swapped here on purpose.
    SetGadgetBounds(*g, left, top, height, width);
    return g;
  }
  // Writes the bounds as "left,top widthxheight", so one string comparison covers all four numbers
  // and a failure prints them together.
  static std::string Place(const Gadget* g) {
    return std::to_string(g->view.left) + "," + std::to_string(g->view.top) + " " + std::to_string(g->view.width) +
           "x" + std::to_string(g->view.height);
  }
};

TEST_F(NudgeTest, SingleStepsStopAtZeroAndAtTheKindsMinimum) {
  // A Label is at least 20 x 20.
  Gadget* g = At(0, 0, 21, 21);
  NudgeModel m(g);
  ASSERT_TRUE(m.Single());
  // At 0,0 both steps would reach -1, so they must leave the label where it is.
  m.Up();
  m.Left();
  EXPECT_EQ(Place(g), "0,0 21x21");
  m.Down();
  m.Right();
  m.Wider();
  m.Taller();
  EXPECT_EQ(Place(g), "1,1 22x22");
  // From 22 x 22 the first two rounds reach 20 x 20; the other three must change nothing.
  for (int i = 0; i < 5; ++i) {
    m.Shorter();
    m.Narrower();
  }
  EXPECT_EQ(Place(g), "1,1 20x20");
  m.SetSingle(ndWidth, 77);
  m.SetSingle(ndTop, 12);
  // A typed 14 is under the Label's minimum and becomes 20, while the 77 and 12 set above are
  // taken as given.
  m.SetSingle(ndHeight, 14);
  EXPECT_EQ(Place(g), "1,12 77x20");
  // Once the instrument is gone nothing acts on it.
  g->MarkDeleted();
  // The mark alone is enough: Target gives nullptr before the sweep. Down is then called on both
  // sides of the sweep, since a model can outlive its instrument.
  EXPECT_EQ(m.Target(), nullptr);
  m.Down();
  SweepDeletedGadgets();
  m.Down();
}

// Every kind, a seeded walk of single and many-mode steps and typed sizes:
// after each step every instrument is at least its kind's minimum, and the
// QEL file saved afterwards holds no smaller size.
TEST_F(NudgeTest, GeneratedStepsNeverGoBelowTheKindsMinimum) {
  const uint32_t seed = 5411;
  const int count = 400;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int k = 0; k < kGadgetKinds; ++k) NewGadget(k, 1, "");
  std::vector<Gadget*> all;
  for (Gadget* g = GadgetList; g; g = g->next) all.push_back(g);
  // This one model lives through the whole walk and acts on every instrument, whereas a fresh
  // single model is made per case. That is why the check below goes over all of them and not just
  // the one picked.
  NudgeModel many(nullptr);
  for (int i = 0; i < count; ++i) {
    Gadget* g = all[size_t(pick(0, kGadgetKinds - 1))];
    NudgeModel one(g);
    const int step = pick(0, 6);
    // The range runs from 0 to 40 so that typed sizes fall on both sides of a minimum such as the
    // Label's 20.
    const int value = pick(0, 40);
    switch (step) {
      case 0:
        for (int n = pick(1, 200); n > 0; --n) one.Shorter();
        break;
      case 1:
        for (int n = pick(1, 200); n > 0; --n) one.Narrower();
        break;
      case 2: one.SetSingle(ndHeight, value); break;
      case 3: one.SetSingle(ndWidth, value); break;
      case 4: many.SetDimension(ndHeight, value); break;
      case 5: many.SetDimension(ndWidth, value); break;
      default:
        for (int n = pick(1, 30); n > 0; --n) (pick(0, 1) ? one.Taller() : one.Wider());
        break;
    }
    for (const Gadget* o : all) {
      const GadgetKindInfo& info = KindInfo(o->kind);
      ASSERT_GE(o->view.height, info.minHeight)
          << "seed " << seed << " case " << i << " step " << step << " " << KindName(o->kind);
      ASSERT_GE(o->view.width, info.minWidth)
          << "seed " << seed << " case " << i << " step " << step << " " << KindName(o->kind);
    }
  }
  {
    // The Db lives in a block of its own, so it is flushed, checked and destroyed before the file
    // is read back.
    Db db("configs\\nudged.qel", Direction::Save);
    SaveGadgets(db);
    db.Flush(true);
    ASSERT_TRUE(db.WriteOk());
  }
  const std::string text = home.read("configs/nudged.qel");
  for (const Gadget* o : all) {
    const GadgetKindInfo& info = KindInfo(o->kind);
    // The line end belongs to the search text: without it a kind whose name begins another's could
    // match the wrong record.
    const std::string type = std::string("type=") + info.name + "\r\n";
    const size_t at = text.find(type);
    ASSERT_NE(at, std::string::npos) << info.name;
    // Both searches start at the type line, so they find the first height and width written after
    // it.
    const size_t h = text.find("height=", at), w = text.find("width=", at);
    ASSERT_NE(h, std::string::npos);
    ASSERT_NE(w, std::string::npos);
    // 7 and 6 are the lengths of "height=" and "width="; atoi then reads the digits and stops at
    // the line end.
    EXPECT_GE(std::atoi(text.c_str() + h + 7), info.minHeight) << info.name;
    EXPECT_GE(std::atoi(text.c_str() + w + 6), info.minWidth) << info.name;
  }
}

TEST_F(NudgeTest, MovesRefusedBelowZero) {
  Gadget* near = At(2, 50);
  Gadget* far = At(10, 50);
  Gadget* other = At(10, 50, 40, 20, 2);
  QelLine* line = new QelLine(1, 3, 0, 3, 100, 60, 100);
  QelLine* edge = new QelLine(1, 3, 0, 20, 100, 60, 100);
  NudgeModel m(nullptr);
  ASSERT_FALSE(m.Single());
  // Each item is judged by itself: near would go from 2 to -2 and stays, while far goes from 10 to
  // 6 in the same call. A refused item does not hold the others back.
  m.MoveBy(-4, 0);
  EXPECT_EQ(Place(near), "2,50 40x20");
  EXPECT_EQ(Place(far), "6,50 40x20");
  EXPECT_EQ(Place(other), "10,50 40x20");  // another page
  EXPECT_EQ(line->x1, 3);                  // would reach -1
  EXPECT_EQ(edge->x1, 16);
  EXPECT_EQ(edge->x2, 56);
  // An item refused before is not barred from later moves: near and line both follow this one.
  m.MoveBy(0, 4);
  EXPECT_EQ(Place(near), "2,54 40x20");
  EXPECT_EQ(line->y1, 104);
  EXPECT_EQ(line->y2, 104);
}

TEST_F(NudgeTest, SelectionCornersAndMeans) {
  Gadget* a = At(100, 100, 40, 20);
  // Only the top left corner counts for an instrument: 200,150 lies inside, though the right edge
  // at 261 passes the rectangle's 250.
  Gadget* b = At(200, 150, 61, 31);  // extends past the rectangle, still selected
  Gadget* out = At(99, 120);
  QelLine* in = new QelLine(1, 3, 0, 100, 300, 250, 300);
  QelLine* half = new QelLine(1, 3, 0, 100, 310, 260, 310);
  NudgeModel m(nullptr);
  m.moveAll = false;
  // True here means only that the click was not refused; the state shows that no corner was taken.
  EXPECT_TRUE(m.PickPoint(100, 100));  // nothing asked yet: ignored
  EXPECT_EQ(m.state, nsNone);
  m.StartSelection();
  EXPECT_TRUE(m.PickPoint(100, 100));
  EXPECT_EQ(m.state, nsBottomRight);
  struct Corner {
    // The second corner must lie both right of and below the first. These share its x, share its
    // y, lie to its left, and repeat it; each returns false and leaves the model waiting for
    // another try.
    int x, y;
  } refused[] = {{100, 300}, {250, 100}, {50, 400}, {100, 100}};
  for (const Corner& c : refused) {
    EXPECT_FALSE(m.PickPoint(c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(m.state, nsBottomRight);
  }
  ASSERT_TRUE(m.PickPoint(250, 300));
  EXPECT_EQ(m.state, nsSelected);
  // The edges belong to the rectangle: a starts on its corner and the line in runs along y 300,
  // while out misses by one pixel at x 99.
  EXPECT_EQ(m.Gadgets(), (std::vector<Gadget*>{a, b}));
  EXPECT_EQ(m.Lines(), std::vector<QelLine*>{in});
  // The means come from the instruments alone: (100 + 200) / 2 = 150. With the line's x of 100
  // counted as well it would be 133.
  EXPECT_EQ(m.mean[ndLeft], 150);
  EXPECT_EQ(m.mean[ndTop], 125);
  EXPECT_EQ(m.mean[ndWidth], 50);   // (40 + 61) / 2
  EXPECT_EQ(m.mean[ndHeight], 25);  // (20 + 31) / 2
  EXPECT_TRUE(m.PickPoint(5, 5));   // selected: ignored
  m.MoveBy(10, -10);
  EXPECT_EQ(Place(a), "110,90 40x20");
  EXPECT_EQ(Place(out), "99,120 40x20");
  EXPECT_EQ(in->y1, 290);
  EXPECT_EQ(half->y1, 310);
  // The rectangle travels with its contents: x1 goes from 100 to 110 and y2 from 300 to 290.
  EXPECT_EQ(m.x1, 110);
  EXPECT_EQ(m.y2, 290);
  m.SetDimension(ndWidth, 33);
  EXPECT_EQ(Place(b), "210,140 33x31");
  EXPECT_EQ(out->view.width, 40);
  m.ClearSelection();
  EXPECT_EQ(m.state, nsNone);
  EXPECT_TRUE(m.Gadgets().empty());
}

TEST_F(NudgeTest, EmptySelectionShowsOneHundredAndSetsNothing) {
  Gadget* g = At(10, 10);
  NudgeModel m(nullptr);
  m.moveAll = false;
  m.StartSelection();
  m.PickPoint(500, 500);
  m.PickPoint(600, 600);
  EXPECT_EQ(m.state, nsSelected);
  // With nothing selected there is no count to divide by, and every mean shows 100 instead.
  for (int v : m.mean) EXPECT_EQ(v, 100);
  m.SetDimension(ndWidth, 5);
  EXPECT_EQ(g->view.width, 40);
  // The same model turns from the empty selection to the whole page once moveAll is set, and now
  // the label is reached.
  m.moveAll = true;
  m.SetDimension(ndLeft, 5);
  EXPECT_EQ(g->view.left, 5);
}

TEST_F(NudgeTest, SelectedLineGoneIsLeftAlone) {
  QelLine* l = new QelLine(1, 3, 0, 10, 10, 50, 10);
  NudgeModel m(nullptr);
  m.moveAll = false;
  m.StartSelection();
  m.PickPoint(0, 0);
  m.PickPoint(100, 100);
  // Makes sure the model really holds the line; otherwise the move after DeleteLine would prove
  // nothing.
  ASSERT_EQ(m.Lines().size(), 1u);
  DeleteLine(l);
  m.MoveBy(5, 5);  // the stale pointer is never touched
  EXPECT_EQ(LineCount(), 0);
}

}  // namespace
