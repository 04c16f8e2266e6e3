// The page table: defaults, the page sections, delete, duplicate and move
// with the instruments and lines of the page, and the page dialog's Apply
// and duplicate with the shuffle.
#include "gadget_fixture.h"
#include "pages/pagetable.h"
#include "base/files/db.h"

namespace {

// Runs the page table against real gadgets and a real settings file, with the user interface
// replaced by recorders. Each test fills the global PageTable and GadgetList, calls one page
// operation, then checks the table, the gadgets per page and which hooks ran. Answer stands in for
// the message box: it stores each text in g_asked and returns g_answer. The PageEnv hooks append
// to lines, so the order of page copies and moves can be compared as text. All of this state is
// global, so SetUp and TearDown both reset it.
const char* const kFile = "configs\\pages.qel";

int g_answer = kMbResultYes;
std::vector<std::string> g_asked;
int Answer(const std::string& text, int) {
  g_asked.push_back(text);
  return g_answer;
}

class PageTableTest : public GadgetTest {
 protected:
  // The order matters: PageEnv is emptied before the hooks are set, or they would be lost, and
  // MarkConfigSaved comes after the page reset, so a later ConfigModified() reflects the operation
  // under test.
  void SetUp() override {
    GadgetTest::SetUp();
    ResetAllPageData();
    PageEnv() = PageEnvironment{};
    g_answer = kMbResultYes;
    g_asked.clear();
    MessageBoxes().show = &Answer;
    MarkConfigSaved();
    lines.clear();
    PageEnv().deletePageLines = [this](int p) { lines.push_back("delete " + std::to_string(p)); };
    PageEnv().copyPageLines = [this](int a, int b) {
      lines.push_back("copy " + std::to_string(a) + ">" + std::to_string(b));
    };
    PageEnv().movePageLines = [this](int a, int b) {
      lines.push_back("move " + std::to_string(a) + ">" + std::to_string(b));
    };
  }
  // The hooks capture this fixture, so PageEnv must be emptied before the fixture goes away, or a
  // later call would use a dead object.
  void TearDown() override {
    PageEnv() = PageEnvironment{};
    ResetAllPageData();
    GadgetTest::TearDown();
  }
  // Writes the page sections and returns the raw bytes, line ends included. The inner block
  // flushes and closes the Db before the file is read back.
  std::string Save() {
    {
      Db db(kFile, Direction::Save);
      SavePageSettings(db);
      db.Flush(true);
    }
    return home.read("configs/pages.qel");
  }
  void Load(const std::string& text) {
    home.write("configs/pages.qel", text);
    Db db(kFile, Direction::Load);
    LoadPageSettings(db);
  }
  // The kinds on a page, in list order.
  static std::vector<int> KindsOn(int page) {
    std::vector<int> out;
    for (Gadget* g = GadgetList; g; g = g->next)
      if (g->page == page && !g->Has(gsDeleted)) out.push_back(g->kind);
    return out;
  }
  std::vector<std::string> lines;
};

TEST_F(PageTableTest, FreshTableDefaults) {
  // The bound is inclusive: the table has a record 0 as well, though only pages 1 to kMaxPages get
  // a section in the file.
  for (int p = 0; p <= kMaxPages; ++p) {
    const PAGEDATA& r = PageTable[p];
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.background, "");
    EXPECT_EQ(r.colour, 0x8000000Fu);
    EXPECT_FALSE(r.tile);
    EXPECT_TRUE(r.wStretch);
    EXPECT_FALSE(r.hStretch);
    EXPECT_FALSE(r.excludeCycle);
  }
}

TEST_F(PageTableTest, SectionsGoldenAndRoundTrip) {
  // The flags are tile, wStretch, hStretch and excludeCycle. Every field here differs from its
  // default, so a key that was not saved or loaded would show after the reset below.
  PageTable[1] = PAGEDATA{"Boiler House", "media\\backgrounds\\boiler.jpg", 0x00FF8040, true, false, true, true};
  PageTable[100].name = "Last";
  PageTable[100].colour = 0xFFFFFF;
  const std::string text = Save();
  // Everything before [Page2] is compared, which fixes the key order, the line ends and the
  // absence of further keys.
  EXPECT_EQ(text.substr(0, text.find("[Page2]")),
            "[Page1]\r\nPageName=Boiler House\r\nColour=#ff8040\r\n"
            "BackGround=media\\backgrounds\\boiler.jpg\r\nBackGroundTile=1\r\n"
            "BackGroundWStretch=0\r\nBackGroundHStretch=1\r\nExcludeCycle=1\r\n");
  for (int p = 1; p <= kMaxPages; ++p)
    EXPECT_NE(text.find("[Page" + std::to_string(p) + "]\r\n"), std::string::npos) << p;
  // White is written as the letter W, while the colour of page 1 has no letter here and is written
  // as #ff8040.
  EXPECT_NE(text.find("[Page100]\r\nPageName=Last\r\nColour=W\r\n"), std::string::npos);

  ResetAllPageData();
  int refills = 0;
  PageEnv().fillPageList = [&refills] { ++refills; };
  Load(text);
  EXPECT_EQ(refills, 1);  // once for the whole file
  EXPECT_EQ(PageTable[1].name, "Boiler House");
  EXPECT_EQ(PageTable[1].background, "media\\backgrounds\\boiler.jpg");
  EXPECT_EQ(PageTable[1].colour, 0x00FF8040u);
  EXPECT_TRUE(PageTable[1].tile);
  EXPECT_FALSE(PageTable[1].wStretch);
  EXPECT_TRUE(PageTable[1].hStretch);
  EXPECT_TRUE(PageTable[1].excludeCycle);
  // The stored button-face colour is kept as it was stored, and painted as
  // the Db gives it: silver.
  EXPECT_EQ(PageTable[2].colour, 0x8000000Fu);
  EXPECT_EQ(PageFaceColour(PageTable[2]), 0xC0C0C0);
  // Stability is checked from the second save on: a save made after a load must survive another
  // load unchanged. Equality with the first text is not required here.
  const std::string again = Save();
  ResetAllPageData();
  Load(again);
  EXPECT_EQ(Save(), again);
}

TEST_F(PageTableTest, MissingSectionKeepsTheRecordMissingKeysTakeDefaults) {
  // A section without a BackGround key takes this global at load time. It is cleared right after
  // the load, and page 6 still has the path, so the record holds its own value.
  DefaultBackgroundImage = "media\\backgrounds\\default.jpg";
  PageTable[7].name = "as it was";
  Load("[Page6]\r\nPageName=Six\r\n[Page8]\r\nPageName=Eight\r\n");
  DefaultBackgroundImage.clear();
  EXPECT_EQ(PageTable[7].name, "as it was");
  EXPECT_EQ(PageTable[6].name, "Six");
  EXPECT_EQ(PageTable[6].background, "media\\backgrounds\\default.jpg");
  EXPECT_EQ(PageTable[6].colour, kPageDefaultColour);
  EXPECT_EQ(PageFaceColour(PageTable[6]), 0xC0C0C0);
  EXPECT_TRUE(PageTable[6].wStretch);
  EXPECT_FALSE(PageTable[6].tile);
  EXPECT_EQ(PageTable[8].name, "Eight");
}

TEST_F(PageTableTest, DeletePageLogsEmptiesAndResets) {
  PageTable[4].name = "Pumps";
  PageTable[4].tile = true;
  NewGadget(gkHBar, 4, "");
  NewGadget(gkLED, 4, "");
  Gadget* other = NewGadget(gkLED, 5, "");
  // The selector is filled again after the record is reset, and the page
  // on show painted again.
  std::vector<std::string> shown;
  // Records the name as it is when the hook runs: "fill " means the record was already reset,
  // where "fill Pumps" would mean the selector was filled too early.
  PageEnv().fillPageList = [&shown] { shown.push_back("fill " + PageTable[4].name); };
  PageEnv().redrawPage = [&shown] { shown.push_back("redraw"); };
  DeletePage(4);
  EXPECT_EQ(shown, (std::vector<std::string>{"fill ", "redraw"}));
  EXPECT_EQ(LogCount("Page4 (Pumps) Deleted"), 1);
  EXPECT_FALSE(PageHasGadgets(4));
  EXPECT_EQ(ValidateGadget(GadgetRef(other)), other);
  EXPECT_EQ(PageTable[4].name, "");
  EXPECT_FALSE(PageTable[4].tile);
  EXPECT_EQ(lines, (std::vector<std::string>{"delete 4"}));
  EXPECT_TRUE(ConfigModified());
}

TEST_F(PageTableTest, DuplicateAndMove) {
  PageTable[2] = PAGEDATA{"Tanks", "media\\t.jpg", 0x112233, false, true, false, true};
  NewGadget(gkTankC, 2, "");
  NewGadget(gkLabel, 2, "");
  NewGadget(gkDial, 3, "");
  // The copies join what is already on page 3, so the dial stays first, but the record of page 3
  // is replaced by that of page 2.
  DuplicatePage(2, 3);
  EXPECT_EQ(KindsOn(2), (std::vector<int>{gkTankC, gkLabel}));
  EXPECT_EQ(KindsOn(3), (std::vector<int>{gkDial, gkTankC, gkLabel}));
  EXPECT_EQ(PageTable[3].name, "Tanks");
  EXPECT_EQ(PageTable[3].background, "media\\t.jpg");
  EXPECT_EQ(LogCount("Page 2 (Tanks) Duplicated to page 3"), 1);

  NewGadget(gkVBar, 9, "");
  // Moved gadgets keep their place in GadgetList. The dial, tank and label were linked before the
  // bar, so they come first on page 9; unlinking and appending them would put the bar first.
  MovePage(3, 9);  // merges into page 9
  EXPECT_EQ(KindsOn(3), std::vector<int>{});
  EXPECT_EQ(KindsOn(9), (std::vector<int>{gkDial, gkTankC, gkLabel, gkVBar}));
  EXPECT_EQ(PageTable[9].name, "Tanks");
  EXPECT_EQ(PageTable[3].name, "");
  EXPECT_EQ(LogCount("Page 3 (Tanks) Moved to page 9"), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"copy 2>3", "move 3>9"}));

  // Onto itself or off the table: nothing happens.
  MovePage(9, 9);
  EXPECT_EQ(PageTable[9].name, "Tanks");
  MovePage(9, 101);
  DeletePage(0);
  DuplicatePage(-1, 4);
  EXPECT_EQ(PageTable[9].name, "Tanks");
  EXPECT_EQ(KindsOn(9).size(), 4u);
}

TEST_F(PageTableTest, DuplicateToAnEmptyPage) {
  CurrentPage = 2;
  PageTable[2].name = "Source";
  NewGadget(gkHBar, 2, "");
  // An empty destination needs no shuffle, so no question is asked, and the copy becomes the page
  // on show.
  EXPECT_TRUE(DuplicateShownPageTo(10));
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(KindsOn(10), std::vector<int>{gkHBar});
  EXPECT_EQ(PageTable[10].name, "Source");
  EXPECT_EQ(CurrentPage, 10);
  EXPECT_TRUE(ConfigModified());
}

TEST_F(PageTableTest, DuplicateShufflesUpToTheFirstHole) {
  CurrentPage = 1;
  NewGadget(gkHBar, 1, "");
  NewGadget(gkLED, 5, "");
  NewGadget(gkDial, 6, "");
  NewGadget(gkVBar, 7, "");
  PageTable[5].name = "five";
  // Pages 5, 6 and 7 hold gadgets, so the first hole is 8.
  EXPECT_EQ(FindEmptyPageAfter(5), 8);
  EXPECT_TRUE(DuplicateShownPageTo(5));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"Dest. Page (5)\nIs not Empty\nShuffle to make space?"}));
  EXPECT_EQ(KindsOn(5), std::vector<int>{gkHBar});
  EXPECT_EQ(KindsOn(6), std::vector<int>{gkLED});
  EXPECT_EQ(KindsOn(7), std::vector<int>{gkDial});
  EXPECT_EQ(KindsOn(8), std::vector<int>{gkVBar});
  EXPECT_EQ(PageTable[6].name, "five");
  EXPECT_EQ(CurrentPage, 5);
  // The moves run from the hole downwards. MovePage merges into its destination, so starting with
  // 5>6 would mix the LED with the dial.
  EXPECT_EQ(lines, (std::vector<std::string>{"move 7>8", "move 6>7", "move 5>6", "copy 1>5"}));
}

TEST_F(PageTableTest, ShuffleKeepsThePageOnShowWhenItMoves) {
  CurrentPage = 5;
  NewGadget(gkLED, 5, "");
  NewGadget(gkDial, 6, "");
  // The hole is 7, so the moves are 6>7 and 5>6, and CurrentPage follows to 6. The source must be
  // read after the shuffle: with the old number, the emptied page 5 would be copied onto itself
  // and stay empty.
  EXPECT_TRUE(DuplicateShownPageTo(5));
  // Page 5 moved to 6 and stayed on show, then was copied back to 5.
  EXPECT_EQ(KindsOn(5), std::vector<int>{gkLED});
  EXPECT_EQ(KindsOn(6), std::vector<int>{gkLED});
  EXPECT_EQ(KindsOn(7), std::vector<int>{gkDial});
  EXPECT_EQ(CurrentPage, 5);
}

TEST_F(PageTableTest, DuplicateRefusedOrDeclined) {
  CurrentPage = 1;
  NewGadget(gkHBar, 1, "");
  for (int p = 20; p <= 99; ++p) NewGadget(gkLED, p, "");
  // Page 100 is empty, but the shuffle stops at 99.
  EXPECT_FALSE(DuplicateShownPageTo(20));
  EXPECT_EQ(g_asked.back(), "Unable to duplicate\nto the specified page");
  EXPECT_EQ(KindsOn(20), std::vector<int>{gkLED});
  EXPECT_FALSE(PageHasGadgets(100));

  g_answer = kMbResultNo;
  g_asked.clear();
  EXPECT_FALSE(DuplicateShownPageTo(30));
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(KindsOn(30), std::vector<int>{gkLED});
  EXPECT_EQ(KindsOn(31), std::vector<int>{gkLED});
  // Neither attempt reached a copy or move hook. A refusal has to come before the first move, or
  // the pages would be left partly shifted.
  EXPECT_TRUE(lines.empty());

  EXPECT_FALSE(DuplicateShownPageTo(0));
  // Page 100 is empty here and still refused, so the limit of 99 holds for the destination as well
  // as for the hole.
  EXPECT_FALSE(DuplicateShownPageTo(100));
}

TEST_F(PageTableTest, ApplyChecksTheBackground) {
  int redraws = 0, refills = 0;
  PageEnv().redrawPage = [&redraws] { ++redraws; };
  PageEnv().fillPageList = [&refills] { ++refills; };
  PAGEDATA edited{"Yard", "media\\missing.jpg", 0x00FF00, false, true, false, false};
  // A refused record leaves everything alone: the table keeps its old values and the configuration
  // does not count as modified.
  EXPECT_FALSE(ApplyPageRecord(3, edited));
  EXPECT_EQ(g_asked, (std::vector<std::string>{"Background file\nDoes not exist!"}));
  EXPECT_EQ(PageTable[3].name, "");
  EXPECT_FALSE(ConfigModified());

  // NONE is accepted as a background although no such file exists.
  edited.background = "NONE";
  EXPECT_TRUE(ApplyPageRecord(3, edited));
  EXPECT_EQ(PageTable[3].background, "NONE");
  EXPECT_EQ(PageTable[3].name, "Yard");
  EXPECT_TRUE(ConfigModified());
  // Two calls have been made and each hook ran once, so the refused one neither redrew the page
  // nor refilled the list.
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(refills, 1);

  home.write("media/backgrounds/yard.jpg", "jpg");
  edited.background = "media\\backgrounds\\yard.jpg";
  EXPECT_TRUE(ApplyPageRecord(3, edited));
  edited.background = "";
  EXPECT_TRUE(ApplyPageRecord(3, edited));
  // The same record was just accepted for page 3, so it is the page number 0 that is refused.
  EXPECT_FALSE(ApplyPageRecord(0, edited));
}

}  // namespace
