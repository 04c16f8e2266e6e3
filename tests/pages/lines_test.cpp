// Lines drawn on pages: hit tests, grabbing, joined ends, straightening,
// snapping, tiny lines, page operations and the [Lines] section.
#include "gadget_fixture.h"
#include "pages/lines.h"
#include "pages/pagetable.h"
#include "base/files/db.h"

namespace {

// Fixture for lines. The lines live in one global list, LineList, so it is emptied before and
// after a test, and the environment hooks are reset with it.
class LinesTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ClearLines();
    // InitLines hooks the lines into the page table, which is why TearDown resets PageEnv too.
    InitLines();
    LineEnv() = LineEnvironment{};
    LineEnv().changed = [this] { ++repaints; };
  }
  void TearDown() override {
    ClearLines();
    LineEnv() = LineEnvironment{};
    PageEnv() = PageEnvironment{};
    GadgetTest::TearDown();
  }
  static QelLine* Add(int x1, int y1, int x2, int y2, int width = 3, int page = 1) {
    // The constructor links the line at the head of LineList. The tests do not delete it;
    // ClearLines does.
    return new QelLine(page, width, 0, x1, y1, x2, y2);
  }
  // Draws a line from (x1, y1) dragged and released at (x2, y2), as the page does.
  static QelLine* Draw(int x1, int y1, int x2, int y2) {
    QelLine* l = StartNewLine(x1, y1);
    MoveLineEnds(l->x2, l->y2, x2, y2);
    // Finish may straighten, snap or delete the line, so the pointer is checked with IsLiveLine
    // before anyone reads through it. Null means the line was too small to keep.
    l->Finish(x2, y2);
    return IsLiveLine(l) ? l : nullptr;
  }
  static std::string Ends(const QelLine* l) {
    return std::to_string(l->x1) + "," + std::to_string(l->y1) + "-" + std::to_string(l->x2) + "," +
           std::to_string(l->y2);
  }
  std::string SaveText() {
    {
      // The inner block ends the Db before the file is read back.
      Db db("configs\\lines.qel", Direction::Save);
      SaveLines(db);
      db.Flush(true);
    }
    return home.read("configs/lines.qel");
  }
  void LoadText(const std::string& text) {
    home.write("configs/lines.qel", text);
    Db db("configs\\lines.qel", Direction::Load);
    LoadLines(db);
  }
  TempHome home;
  int repaints = 0;
};

TEST_F(LinesTest, HitTestsByWidthAndSlope) {
  struct Case {
    int x1, y1, x2, y2, width, x, y;
    bool hit;
  } cases[] = {
      {100, 100, 100, 200, 3, 103, 150, true},   // 3 beside a 3-pixel vertical line
      {100, 100, 100, 200, 3, 104, 150, false},  // 4 beside
      {100, 100, 100, 200, 3, 97, 150, true},
      {100, 100, 100, 200, 3, 100, 201, false},  // past its end
      {100, 100, 200, 100, 5, 150, 105, true},   // horizontal: the width is the tolerance
      {100, 100, 200, 100, 5, 150, 106, false},
      {100, 100, 200, 100, 5, 99, 100, false},
      {100, 100, 200, 200, 9, 150, 152, true},  // sloped: 2 pixels, whatever the width
      {100, 100, 200, 200, 9, 150, 155, false},
      {200, 200, 100, 100, 3, 150, 148, true},  // stepped from end 1 towards end 2
      {100, 100, 200, 150, 3, 102, 101, true},
      {100, 100, 200, 150, 3, 205, 152, false},
  };
  for (const Case& c : cases) {
    // A line on the stack leaves the list again at the end of the row.
    QelLine l(1, c.width, 0, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(l.HitTest(c.x, c.y), c.hit) << Ends(&l) << " at " << c.x << "," << c.y;
  }
}

TEST_F(LinesTest, LineAtOnlyOnThePageOnShowNewestFirst) {
  // At (100,150) both lines of page 1 are hit and the newer wins; at (100,110) the newer one,
  // which starts at 120, is out of reach.
  QelLine* other = Add(100, 100, 100, 200, 3, 2);
  QelLine* older = Add(100, 100, 100, 200);
  QelLine* newer = Add(100, 120, 100, 180);
  EXPECT_EQ(LineList, newer);
  EXPECT_EQ(LineAt(100, 150), newer);
  EXPECT_EQ(LineAt(100, 110), older);
  CurrentPage = 2;
  EXPECT_EQ(LineAt(100, 150), other);
  EXPECT_EQ(LineAt(300, 150), nullptr);
}

// The second end is the one that moves: 60 down for 2 across is taken as vertical, so x2 goes back
// to 100. At 60 to 50 the line keeps its slope.
TEST_F(LinesTest, StraighteningNearlyVerticalAndHorizontal) {
  struct Case {
    int x2, y2;
    const char* ends;
  } cases[] = {
      {102, 160, "100,100-100,160"},  // slope 30
      {160, 102, "100,100-160,100"},  // slope 1/30
      {150, 160, "100,100-150,160"},  // left alone
  };
  for (const Case& c : cases) {
    QelLine* l = Draw(100, 100, c.x2, c.y2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Ends(l), c.ends);
    ClearLines();
  }
}

TEST_F(LinesTest, EndsSnapWithinTheJoinDistance) {
  // Two 3-pixel lines join when both offsets are below ((3 + 3) * 3 + 6) / 2 = 12.
  struct Case {
    int dx, dy;
    bool joined;
  } cases[] = {{11, 11, true}, {12, 11, false}, {11, 12, false}, {-11, -11, true}, {0, 0, true}};
  for (const Case& c : cases) {
    QelLine* a = Add(100, 100, 100, 300);
    QelLine* b = Draw(300, 260, 100 + c.dx, 300 + c.dy);
    ASSERT_NE(b, nullptr);
    // Either end of b may be the joined one, so the check does not depend on which end comes
    // second after Finish.
    const bool joined = (b->x2 == a->x2 && b->y2 == a->y2) || (b->x1 == a->x2 && b->y1 == a->y2);
    EXPECT_EQ(joined, c.joined) << c.dx << "," << c.dy << ": " << Ends(a) << " " << Ends(b);
    ClearLines();
  }
}

// An extent of 4 pixels in one direction keeps the line, 3 by 2 does not.
TEST_F(LinesTest, TinyLinesAreDeletedWhenFinished) {
  struct Case {
    int dx, dy;
    bool kept;
  } cases[] = {{0, 0, false}, {3, 2, false}, {4, 2, true}, {2, 3, false}, {2, 4, true}};
  for (const Case& c : cases) {
    QelLine* l = Draw(200, 200, 200 + c.dx, 200 + c.dy);
    EXPECT_EQ(l != nullptr, c.kept) << c.dx << "x" << c.dy;
    EXPECT_EQ(LineCount(), c.kept ? 1 : 0);
    ClearLines();
  }
}

// Dragging moves x2,y2, so a grab near end 1 swaps the ends first: (110,100) is 10 pixels from end
// 1 and 90 from end 2. The second grab swaps them back.
TEST_F(LinesTest, GrabbingMakesTheNearerEndTheDraggedOne) {
  QelLine* l = Add(100, 100, 200, 100);
  EXPECT_EQ(GrabLineEnd(110, 100), l);
  EXPECT_EQ(Ends(l), "200,100-100,100");
  EXPECT_EQ(GrabLineEnd(190, 101), l);
  EXPECT_EQ(Ends(l), "100,100-200,100");
  EXPECT_EQ(GrabLineEnd(150, 150), nullptr);
}

TEST_F(LinesTest, JoinedEndsMoveTogether) {
  QelLine* a = Add(100, 100, 200, 100);
  QelLine* b = Add(200, 100, 200, 200);
  QelLine* off = Add(200, 100, 300, 100, 3, 2);  // another page stays
  // This point is 5 pixels beside b, beyond its width of 3, so a is grabbed. b is joined by its
  // first end and comes out of the move with its ends swapped, the shared one second.
  QelLine* grabbed = GrabLineEnd(195, 100);
  ASSERT_NE(grabbed, nullptr);
  MoveLineEnds(grabbed->x2, grabbed->y2, 220, 90);
  EXPECT_EQ(Ends(a), "100,100-220,90");
  EXPECT_EQ(Ends(b), "200,200-220,90");
  EXPECT_EQ(Ends(off), "200,100-300,100");
  EXPECT_GT(repaints, 0);
}

TEST_F(LinesTest, LiveCheckAndPageOperations) {
  QelLine* a = Add(10, 10, 50, 10, 3, 4);
  Add(10, 20, 50, 20, 3, 5);
  EXPECT_TRUE(IsLiveLine(a));
  CopyPageLines(4, 6);
  ASSERT_EQ(LineCount(), 3);
  EXPECT_EQ(LineList->page, 6);
  EXPECT_EQ(Ends(LineList), "10,10-50,10");
  // Page 4 now holds the original and the moved line, so deleting it leaves just the copy on page
  // 6.
  MovePageLines(5, 4);
  DeletePageLines(4);
  // The pointer is stale here. Both calls have to find the address in the list without reading
  // through it.
  EXPECT_FALSE(IsLiveLine(a));
  EXPECT_FALSE(DeleteLine(a));
  ASSERT_EQ(LineCount(), 1);
  EXPECT_EQ(LineList->page, 6);
  // The page table reaches the lines through its hooks.
  ClearLines();
  PageEnv() = PageEnvironment{};
  // PageEnv has just been emptied, so DeletePage reaches the line only through the hooks that
  // InitLines sets again.
  InitLines();
  Add(1, 1, 40, 1, 3, 7);
  DeletePage(7);
  EXPECT_EQ(LineCount(), 0);
}

TEST_F(LinesTest, SectionKeepsItsOrderByteForByte) {
  std::string file = "[Lines]\r\n";
  // Writes 401 lines, more than are loaded, with fields that differ from line to line, so a
  // swapped field or order shows. L1 is 1,2,6,-1,2,FF01,2.
  for (int n = 0; n <= 400; ++n) {
    char value[64];
    std::snprintf(value, sizeof value, "L%d=%d,%d,%d,%d,%d,%X,%d\r\n", n, n, 2 * n, n + 5, -n, 1 + n % 99,
                  0xFF00u + unsigned(n), 1 + n % 100);
    file += value;
  }
  LoadText(file);
  ASSERT_EQ(LineCount(), kLineLoadLimit);  // L0 .. L300
  // L0 is at the head although new lines are normally put in front, so loading has to keep the
  // file's order.
  EXPECT_EQ(LineValue(*LineList), "0,0,5,0,1,FF00,1");
  const std::string saved = SaveText();
  EXPECT_EQ(saved, file.substr(0, file.find("L301=")));
  ClearLines();
  LoadText(saved);
  EXPECT_EQ(SaveText(), saved);
}

TEST_F(LinesTest, SectionSkipsBadValuesAndStopsAtAGap) {
  LoadText("[Lines]\r\nL0=1,2,3,4,5,6,7\r\nL1=1,2,3,4,5,6\r\nL2=10,20,30,40,3,ff,2\r\nL3=\r\nL4=1,1,9,9,3,0,1\r\n");
  ASSERT_EQ(LineCount(), 2);  // the six-field L1 skipped, the empty L3 ends it
  // Saving numbers the lines afresh: the old L2 becomes L1, with its colour in capitals. L4 lies
  // behind the gap and is not loaded.
  EXPECT_EQ(SaveText(), "[Lines]\r\nL0=1,2,3,4,5,6,7\r\nL1=10,20,30,40,3,FF,2\r\n");
}

TEST_F(LinesTest, ValuesFromAFileAreClamped) {
  LineFields f;
  // Numbers too large for their type are brought to the nearest limit: the nine-digit colour gives
  // FFFFFFFF, and a width of 0 becomes 1 below.
  ASSERT_TRUE(ParseLineValue("-2147483648,99999999999,5,5,100000,FFFFFFFFF,3", f));
  EXPECT_EQ(f.x1, -kLineCoordLimit);
  EXPECT_EQ(f.y1, kLineCoordLimit);
  EXPECT_EQ(f.width, kLineMaxWidth);
  EXPECT_EQ(f.colour, 0xFFFFFFFFu);
  ASSERT_TRUE(ParseLineValue("1,2,3,4,0,0,1", f));
  EXPECT_EQ(f.width, 1);
  for (const char* bad : {"", "1,2,3,4,5,6", "1,2,3,4,5,,7", "a,2,3,4,5,6,7", "1;2;3;4;5;6;7"})
    EXPECT_FALSE(ParseLineValue(bad, f)) << bad;
}

// Without lines not even the section header is written.
TEST_F(LinesTest, NoLinesNoSection) { EXPECT_EQ(SaveText(), ""); }

}  // namespace
