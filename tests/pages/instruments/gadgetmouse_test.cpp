// The click logic, drag steps, mouse-up and the pop-up menu's items and
// commands, without a display: the window hooks are recorded.
#include "pages/gadget_fixture.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "nodes/ports.h"

namespace {

// Fixture for clicks without a display. A test builds an instrument with Make, sends it
// GadgetMouseDown, ControlMouseDown or a menu command, then reads the global drag state
// (GadgetDrag, DragGadget, NewLine), CurrentPage and the message boxes. Both hook tables are
// emptied before and after a test, so a test sees just the hooks it sets itself plus the two set
// here.
class GadgetMouseTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    GadgetMouse() = GadgetMouseHooks{};
    GadgetWindows() = GadgetMenuWindows{};
    // The hook closes the menu at once through GadgetPopupMenuClosed, which also ends the menu's
    // hold on the instrument. The drag state therefore has to be sampled before that call; the
    // checks after a click already see gdNone.
    GadgetMouse().showMenu = [this](Gadget& g) {
      ++menus;
      menuDrag = GadgetDrag;
      menuHeld = DragGadget.Is(&g);
      GadgetPopupMenuClosed(&g);
    };
    // Writing CurrentPage directly lets a click page be checked as a plain number.
    GadgetEnv().showPage = [](int page) { CurrentPage = page; };
  }
  void TearDown() override {
    // showMenu captures this fixture, so the hook must be dropped here; left in place it would
    // point at a destroyed object when the next test clicks.
    GadgetMouse() = GadgetMouseHooks{};
    GadgetWindows() = GadgetMenuWindows{};
    UserTable[2] = USER{};
    GadgetTest::TearDown();
  }
  // Puts the instrument on page 1 with no text. gaApply is not run here: a test that needs a port
  // or range sets those fields first and then applies them itself.
  Gadget* Make(int kind, int left = 100, int top = 100, int width = 50, int height = 40) {
    Gadget* g = NewGadget(kind, 1, "");
    g->view.left = left;
    g->view.top = top;
    g->view.width = width;
    g->view.height = height;
    return g;
  }
  // A logged NumberEdit "Edit" on QEL variable 3, raw and shown alike.
  Gadget* MakeEdit() {
    Gadget* e = Make(gkNumberEdit);
    // The port's number is also the one GetQelVariable takes, so the tests read this edit back
    // with GetQelVariable(2).
    e->port = PortAddress{0, 2, QELVAR};
    e->range = ScaleRange{0, 1000, 0.0, 1000.0};
    e->SysLog = true;
    e->caption = "Edit";
    e->DoAction(gaApply);
    return e;
  }
  // Viewing rights only (mask 1); the default viewer has none.
  void LogOnAdvancedViewer() {
    // The entry outlives the log-on, which is why TearDown clears slot 2 again.
    UserTable[2] = USER{"viewer", "", 1, 0};
    LogOnUser(2);
  }
  int menus = 0;
  // What showMenu saw while the menu was up. Both values keep the last menu's state, so they mean
  // something only after a click that raised the count.
  uint8_t menuDrag = gdNone;
  bool menuHeld = false;
};

// Every row clicks a fresh instrument at (5,7) inside it and compares the whole resulting state,
// so a row also proves what a click must leave alone.
TEST_F(GadgetMouseTest, ButtonsAndModifiers) {
  struct Row {
    const char* what;
    int kind, button, shift, clickScreen;
    bool configureRight;
    uint8_t drag;  // GadgetDrag afterwards
    bool held;     // DragGadget is the instrument afterwards
    int menus;
    int page;      // CurrentPage afterwards
    bool refused;  // a refusal was shown
  };
  // Turning a dial or dragging an op point has no drag mode of its own: DragGadget is held while
  // GadgetDrag stays gdNone. The menu rows end with gdNone and nothing held because the hook has
  // already closed the menu.
  const Row rows[] = {
      {"shift right moves", gkMeter270, gmbRight, gssShift, 0, true, gdMove, true, 0, 1, false},
      {"shift right without the right", gkMeter270, gmbRight, gssShift, 0, false, gdNone, false, 0, 1, true},
      {"ctrl right resizes", gkLabel, gmbRight, gssCtrl, 0, true, gdResize, true, 0, 1, false},
      {"ctrl right on a NumberEdit", gkNumberEdit, gmbRight, gssCtrl, 0, true, gdNone, false, 0, 1, false},
      {"ctrl right on a NumberSpin", gkNumberSpin, gmbRight, gssCtrl, 0, true, gdNone, false, 0, 1, false},
      {"ctrl right on a WebCam", gkWebCam, gmbRight, gssCtrl, 0, true, gdNone, false, 0, 1, false},
      {"ctrl right without the right", gkLabel, gmbRight, gssCtrl, 0, false, gdNone, false, 0, 1, true},
      {"alt right draws a line", gkLabel, gmbRight, gssAlt, 0, true, gdLine, false, 0, 1, false},
      {"plain right opens the menu", gkHBar, gmbRight, 0, 0, true, gdNone, false, 1, 1, false},
      {"left on a label opens the menu", gkLabel, gmbLeft, 0, 0, true, gdNone, false, 1, 1, false},
      {"left on a label with a click page", gkLabel, gmbLeft, 0, 5, true, gdNone, false, 0, 5, false},
      {"left on a dial turns it", gkDial, gmbLeft, 0, 0, true, gdNone, true, 0, 1, false},
      {"ctrl left on a slider", gkHSlider, gmbLeft, gssCtrl, 0, true, gdNone, false, 0, 1, false},
      {"alt left on a dial", gkGearDial, gmbLeft, gssAlt, 0, true, gdNone, false, 0, 1, false},
      {"left on a button", gkPushButton, gmbLeft, 0, 3, true, gdNone, false, 0, 1, false},
      {"left on an op point", gkGraphOpPoint, gmbLeft, 0, 0, true, gdNone, true, 0, 1, false},
      {"left on a graph", gkGraph, gmbLeft, 0, 0, true, gdNone, false, 0, 1, false},
      {"middle does nothing", gkLabel, gmbMiddle, 0, 0, true, gdNone, false, 0, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DeleteAllGadgets();
    // A drag or a log-on left by the previous row would otherwise leak into this one, as both are
    // global.
    CancelDrag();
    ResetUsers();
    // After ResetUsers the configuring rights are there, so just the rows that expect a refusal
    // log on user 1, who has none.
    if (!r.configureRight) LogOnUser(1);
    Boxes().clear();
    menus = 0;
    CurrentPage = 1;
    // Compared by identity and not read through in this test, so any distinct non-null address
    // does.
    QelLine* const line = reinterpret_cast<QelLine*>(0x10);
    GadgetMouse().newLine = [&](int x, int y) {
      // The hook gets page coordinates: the instrument's corner (100,100) plus the click (5,7).
      EXPECT_EQ(x, 105);
      EXPECT_EQ(y, 107);
      return line;
    };
    Gadget* g = Make(r.kind);
    g->ClickScreen = r.clickScreen;
    GadgetMouseDown(*g, r.button, r.shift, 5, 7);
    EXPECT_EQ(GadgetDrag, r.drag);
    EXPECT_EQ(DragGadget.Is(g), r.held);
    EXPECT_EQ(menus, r.menus);
    if (r.menus) {
      EXPECT_EQ(menuDrag, gdMenu);
      EXPECT_TRUE(menuHeld);
    }
    EXPECT_EQ(CurrentPage, r.page);
    EXPECT_EQ(!Boxes().empty(), r.refused);
    EXPECT_EQ(NewLine == line, r.drag == gdLine);
    // The pending flag depends on the kind and the button alone. A left click with Ctrl or Alt on
    // an input instrument sets it too, although no drag starts.
    EXPECT_EQ(g->Has(gsClickPending), Gadget::IsInput(r.kind) && r.button == gmbLeft);
  }
}

TEST_F(GadgetMouseTest, MoveAndResizeWithItsMinimum) {
  Gadget* g = Make(gkLabel, 100, 100, 50, 40);
  // A step is measured from DragStartX and DragStartY: 510 - 500 moves right by 10 and 495 - 500
  // moves up by 5, from (100,100) to (110,95).
  DragStartX = 500;
  DragStartY = 500;
  GadgetMouseDown(*g, gmbRight, gssShift, 1, 1);
  DragStepTo(510, 495);
  EXPECT_EQ(g->view.left, 110);
  EXPECT_EQ(g->view.top, 95);
  EXPECT_TRUE(ConfigModified());

  GadgetMouseDown(*g, gmbRight, gssCtrl, 1, 1);
  // The drag starts where the mouse went down.
  DragStepTo(DragStartX - 29, DragStartY - 19);
  // 50 - 29 and 40 - 19 both give 21, the smallest size a drag accepts. The next step asks for 20
  // by 20 and is refused, so the step after it still counts from 21 and reaches 25.
  EXPECT_EQ(g->view.width, 21);
  EXPECT_EQ(g->view.height, 21);
  DragStepTo(DragStartX - 1, DragStartY - 1);  // 20 is too small
  EXPECT_EQ(g->view.width, 21);
  EXPECT_EQ(g->view.height, 21);
  DragStepTo(DragStartX + 4, DragStartY);
  EXPECT_EQ(g->view.width, 25);
  // The release ends the drag and lets go of the instrument. The kind's own minimum width is
  // checked after it, not during the drag.
  ControlMouseUp(*g, 0, 0);
  EXPECT_EQ(DragGadget, nullptr);
  EXPECT_EQ(GadgetDrag, gdNone);
  EXPECT_GE(g->view.width, KindInfo(gkLabel).minWidth);
}

TEST_F(GadgetMouseTest, MenuHoldsNoDrag) {
  // While a dial's menu is up, ticks and moves leave it alone.
  Gadget* d = Make(gkDial);
  d->range = ScaleRange{0, 10, 0.0, 10.0};
  d->DoAction(gaApply);
  Ticks(1);
  const int32_t before = d->view.digital;
  DragGadget = GadgetRef(d);
  // The state is set by hand because the fixture's showMenu closes its menu at once. A held dial
  // with gdNone would turn on this move, its span being just 10, so gdMenu is what has to block
  // it.
  GadgetDrag = gdMenu;
  DragStartX = DragStartY = 0;
  DragStepTo(-20, -20);
  EXPECT_EQ(d->view.digital, before);
}

// On a small span a pull changes the raw value by one step, however the pixels fall, and the
// direction that turns up depends on the dial's position. Three pixels to the right take 3 to 4
// but 1 to 0; three pixels down take 3 to 2 but 6 to 7.
TEST_F(GadgetMouseTest, SmallSpanDialTurnsStepByStep) {
  struct Row {
    int32_t rawTo;
    int32_t start;  // raw position (value = raw)
    int dx, dy;
    int32_t after;
  };
  const Row rows[] = {
      {10, 1, -3, 0, 2},                        // near the minimum: up and left turns up
      {10, 1, 3, 0, 0},    {10, 3, 3, 0, 4},    // before the middle: right turns up
      {10, 3, 0, 3, 2},    {10, 6, 0, 3, 7},    // after the middle: down turns up
      {10, 6, 0, -3, 5},   {10, 9, -3, 0, 10},  // near the maximum: left turns up
      {10, 9, 1, 1, 9},                         // one pixel: dead zone
      {10, 10, -3, 0, 10},                      // never past the end
      {100, 30, 5, 0, 30},                      // a large span is the control's own business
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rawTo << " at " << r.start << " by " << r.dx << "," << r.dy);
    DeleteAllGadgets();
    Gadget* d = Make(gkDial);
    d->port = PortAddress{0, 4, QELVAR};
    // Raw and scaled ranges are equal, so the numbers in the rows can be compared with
    // view.digital and with the variable alike.
    d->range = ScaleRange{0, r.rawTo, 0.0, double(r.rawTo)};
    d->DoAction(gaApply);
    SetQelVariable(4, r.start);
    // The tick carries the variable into the view. Without it the turn would start from the old
    // position, which the assertion below rules out.
    Ticks(1);
    ASSERT_EQ(d->view.digital, r.start);
    DragStartX = DragStartY = 100;
    GadgetMouseDown(*d, gmbLeft, 0, 10, 10);
    // Set again after the mouse-down, so that the step is exactly dx and dy whatever start the
    // click recorded.
    DragStartX = DragStartY = 100;
    DragStepTo(100 + r.dx, 100 + r.dy);
    EXPECT_EQ(d->view.digital, r.after);
    Ticks(1);
    // The step is written by the next update.
    EXPECT_EQ(GetQelVariable(4), r.after);
    CancelDrag();
  }
}

TEST_F(GadgetMouseTest, StaticPictureGivesItsClickToTheInstrumentAbove) {
  Gadget* pic = Make(gkSGraphic, 0, 0, 400, 300);
  Gadget* other = Make(gkTransLabel, 200, 100, 80, 20);
  // It covers the same spot as the label, so a search by position alone, without the page, could
  // pick it.
  other->page = 2;  // same place, other page
  Gadget* label = Make(gkTransLabel, 200, 100, 80, 20);
  label->ClickScreen = 9;
  // The label spans 200 to 200 + 80 and 100 to 100 + 20, so (280,120) is its last corner and 281
  // falls back to the picture. The picture lies at (0,0), which makes its click coordinates page
  // coordinates.
  EXPECT_EQ(RouteControlClick(*pic, 280, 120), label);  // edges included
  EXPECT_EQ(RouteControlClick(*pic, 281, 120), pic);
  // An instrument that is no static picture keeps its own click.
  EXPECT_EQ(RouteControlClick(*label, 0, 0), label);
  ControlMouseDown(*pic, gmbLeft, 0, 210, 110);
  EXPECT_EQ(CurrentPage, 9);
  EXPECT_EQ(menus, 0);
  ControlMouseDown(*pic, gmbLeft, 0, 10, 10);
  EXPECT_EQ(menus, 1);  // its own click: the menu
}

// The release comes in instrument coordinates: (30,4) on a label at (100,100) must reach
// finishLine as (130,104). NewLine is cleared afterwards, so the line is finished once.
TEST_F(GadgetMouseTest, LineFinishesAtTheRelease) {
  Gadget* g = Make(gkLabel, 100, 100);
  QelLine* const line = reinterpret_cast<QelLine*>(0x20);
  GadgetMouse().newLine = [&](int, int) { return line; };
  int fx = 0, fy = 0;
  GadgetMouse().finishLine = [&](QelLine* l, int x, int y) {
    EXPECT_EQ(l, line);
    fx = x;
    fy = y;
  };
  GadgetMouseDown(*g, gmbRight, gssAlt, 1, 1);
  ControlMouseUp(*g, 30, 4);
  EXPECT_EQ(fx, 130);
  EXPECT_EQ(fy, 104);
  EXPECT_EQ(NewLine, nullptr);
}

TEST_F(GadgetMouseTest, DelayedEditAndDropMenuWrites) {
  Gadget* e = MakeEdit();
  Ticks(1);
  GadgetMouseDown(*e, gmbLeft, 0, 2, 2);
  EXPECT_EQ(e->HoldOff, kHoldOffQelvarTicks);  // a click starts the port's hold-off
  e->ControlTextChanged("42");
  int writtenAt = 0;
  // Stops at the first tick that shows the value. If none of the 80 does, writtenAt stays 0 and
  // fails the lower bound below.
  for (int t = 1; t <= 80 && !writtenAt; ++t) {
    Ticks(1);
    if (GetQelVariable(2) == 42) writtenAt = t;
  }
  // The typed text is noticed at the next tenth tick, then held 51 ticks.
  EXPECT_GE(writtenAt, kHoldOffTicks);
  EXPECT_LE(writtenAt, kHoldOffTicks + 10);
  // One typed value gives one log entry, although the hold-off spans many ticks.
  EXPECT_EQ(LogCount("Control Edit"), 1);

  Gadget* m = Make(gkDropMenu, 300, 300);
  m->port = PortAddress{0, 3, QELVAR};
  m->range = ScaleRange{0, 10, 0.0, 10.0};
  m->DoAction(gaApply);
  // Index 3 has to exist among the items for the pick to count.
  m->view.itemCount = 5;
  Ticks(1);
  // The control counts its items from 0 and the port from 1, so index 3 is written as 4. With a
  // hold-off of 101 the variable is still unchanged after 100 ticks and gets its value on the next
  // one; lime marks the waiting choice.
  ControlChange(*m, 3);  // the fourth item picked
  EXPECT_EQ(m->HoldOff, 101);
  EXPECT_EQ(m->view.colour, clLime);
  Ticks(100);
  EXPECT_NE(GetQelVariable(3), 4);
  Ticks(1);
  EXPECT_EQ(GetQelVariable(3), 4);
}

TEST_F(GadgetMouseTest, AHoldOffWithNothingTypedWritesNothing) {
  // A click, and a keystroke that leaves no number: the hold-off runs out
  // with nothing to write. A value typed later is written once.
  Gadget* e = MakeEdit();
  SetQelVariable(2, 5);
  Ticks(1);
  GadgetMouseDown(*e, gmbLeft, 0, 2, 2);
  // The extra 20 ticks cover the up to ten ticks until typed text is noticed.
  Ticks(kHoldOffTicks + 20);
  e->ControlTextChanged("-");
  Ticks(kHoldOffTicks + 20);
  EXPECT_EQ(GetQelVariable(2), 5);
  EXPECT_EQ(LogCount("Control Edit"), 0);
  e->ControlTextChanged("42");
  Ticks(kHoldOffTicks + 20);
  EXPECT_EQ(GetQelVariable(2), 42);
  // The edit still shows 42 from the earlier write. This click starts a hold-off without new
  // typing, so at its end the newer 7 must survive.
  GadgetMouseDown(*e, gmbLeft, 0, 2, 2);
  SetQelVariable(2, 7);  // another source, while the click's hold-off runs
  Ticks(kHoldOffTicks + 20);
  EXPECT_EQ(GetQelVariable(2), 7) << "the value typed before is not written again";
  EXPECT_EQ(LogCount("Control Edit"), 1);
}

// Raw 1 of 0..3 shows as 0.333..., which no finite text holds exactly. An instrument that read its
// own display back could take the rounding for an edit and write it to the port.
TEST_F(GadgetMouseTest, ShownValuesAreNeverTakenForUserInput) {
  // Values whose text or raw step is inexact, set twice: nothing is written.
  struct Row {
    int kind;
    ScaleRange range;
    int32_t raw;
  };
  const Row rows[] = {
      {gkNumberEdit, ScaleRange{0, 3, 0.0, 1.0}, 1},
      {gkNumberSpin, ScaleRange{0, 7, 0.0, 1.0}, 5},
      {gkDial, ScaleRange{0, 4095, 0.0, 0.7}, 1234},
      {gkVSlider, ScaleRange{0, 3, 0.0, 1.0}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(KindName(r.kind));
    DeleteAllGadgets();
    Gadget* g = Make(r.kind);
    g->port = PortAddress{0, 6, QELVAR};
    g->range = r.range;
    g->SysLog = true;
    g->caption = "Probe";
    g->DoAction(gaApply);
    // Wide control limits, set after gaApply, keep clipping out of the test; a clipped value would
    // differ from the shown one for another reason.
    g->view.minValue = -1e9;
    g->view.maxValue = 1e9;
    SetQelVariable(6, r.raw);
    Ticks(120);
    SetQelVariable(6, r.raw);
    Ticks(120);
    // Both checks are needed: writing the same number back would leave the variable unchanged and
    // show up in the log alone.
    EXPECT_EQ(LogCount("Control Probe"), 0);
    EXPECT_EQ(GetQelVariable(6), r.raw);
  }
}

// ---- the menu ----

std::vector<int> Commands(const std::vector<GadgetMenuItem>& items) {
  std::vector<int> c;
  for (const auto& i : items) c.push_back(i.command);
  return c;
}

// The menu depends on four inputs. A script adds 2, any non-zero alarm countdown adds 7, even -1,
// and a log adds 9, 10 and 11 on a Graph. The numbers are commands in menu order; matched with the
// captions test below, 3 is Refresh and 6 is Change Face.
TEST(GadgetMenuItems, ItemsPerKind) {
  struct Row {
    int kind;
    bool log;
    int alarm;
    bool script;
    std::vector<int> commands;
  };
  const Row rows[] = {
      {gkGraph, false, 0, false, {1, 4, 5, 6, 8, 12}},
      {gkGraph, true, 0, false, {1, 4, 5, 6, 8, 9, 10, 11, 12}},
      {gkGraph, true, 30, true, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {gkSGraphic, false, 0, false, {1, 3, 4, 5, 8, 12}},
      {gkSGraphic, false, 5, false, {1, 3, 4, 5, 7, 8, 12}},
      {gkWGraphic, false, 0, false, {1, 3, 4, 5, 8, 12}},
      {gkWebCam, false, 0, false, {1, 4, 5, 8, 12}},
      {gkDGraphic, false, 0, false, {1, 3, 4, 5, 6, 8, 12}},
      {gkGraphOpPoint, true, 0, false, {1, 3, 4, 5, 6, 8, 12}},  // a log only counts for a Graph
      {gkMeter270, true, -1, true, {1, 2, 4, 5, 6, 7, 8, 12}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(KindName(r.kind));
    EXPECT_EQ(Commands(GadgetMenuItems(r.kind, r.log, r.alarm, r.script)), r.commands);
  }
}

// The third field is the rights mask an item asks for: 0 for anyone, 1 for viewing, 7 for changes.
// Captions are compared exactly, including the trailing spaces.
TEST(GadgetMenuItems, CaptionsAndRights) {
  const std::vector<GadgetMenuItem> expected = {
      {gmProperties, "Properties of Graph", 1},
      {gmRestartScript, "Restart Script ", 7},
      {gmNudge, "Nudge ", 7},
      {gmClone, "Clone ", 7},
      {gmChangeFace, "Change Face", 7},
      {gmAcknowledgeAlarm, "Acknowledge Alarm", 1},
      {gmDelete, "Delete ", 7},
      {gmLoggerTool, "Logger Tool", 1},
      {gmTariffTool, "Tariff Tool", 0},
      {gmAnnotateLog, "Annotate Log", 1},
      {gmCancel, "Cancel", 0},
  };
  EXPECT_EQ(GadgetMenuItems(gkGraph, true, 1, true), expected);
  EXPECT_EQ(GadgetMenuItems(gkSGraphic, false, 0, false)[1], (GadgetMenuItem{gmRefresh, "Refresh", 0}));
}

// Commands are run directly, without building a menu, so the refusal has to come from
// RunGadgetMenuCommand itself. The viewer's mask of 1 covers the items that ask for 0 or 1 and not
// those that ask for 7.
TEST_F(GadgetMouseTest, RightsAreAskedAtClickTime) {
  struct Row {
    int command;
    bool viewerMay;  // a user with viewing rights (mask 1)
  };
  const Row rows[] = {{gmProperties, true}, {gmRestartScript, false}, {gmRefresh, true},          {gmNudge, false},
                      {gmClone, false},     {gmChangeFace, false},    {gmAcknowledgeAlarm, true}, {gmDelete, false},
                      {gmLoggerTool, true}, {gmTariffTool, true},     {gmAnnotateLog, true}};
  int opened = 0;
  const auto open = [&](Gadget&) { ++opened; };
  GadgetWindows().properties = open;
  GadgetWindows().nudge = open;
  GadgetWindows().changeFace = open;
  GadgetWindows().logger = open;
  GadgetWindows().tariff = open;
  GadgetWindows().annotate = [&](Gadget&, const std::string&) { ++opened; };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    DeleteAllGadgets();
    Gadget* g = Make(gkGraph);
    // With a log and a running alarm, a message box can be read as a refusal; Annotate Log without
    // a log file would show a box of its own.
    g->LogFile = "log_files\\flow";
    g->AlarmCountdown = 50;
    LogOnAdvancedViewer();
    Boxes().clear();
    opened = 0;
    RunGadgetMenuCommand(g, r.command);
    EXPECT_EQ(Boxes().empty(), r.viewerMay) << (Boxes().empty() ? "" : Boxes()[0]);
    // An unchanged count rules out a clone; the gsDeleted check below rules out a deletion.
    EXPECT_EQ(GadgetCount(), 1);
    if (!r.viewerMay) {
      EXPECT_EQ(opened, 0);
    }
    EXPECT_FALSE(g->Has(gsDeleted));
    // With no right at all, even the viewer's items are refused.
    LogOnUser(1);
    Boxes().clear();
    opened = 0;
    RunGadgetMenuCommand(g, r.command);
    // These two ask for no right, so they are left out of the check.
    if (r.command != gmRefresh && r.command != gmTariffTool) {
      EXPECT_EQ(opened, 0);
    }
  }
}

TEST_F(GadgetMouseTest, DeleteCloneRefreshAcknowledge) {
  Gadget* g = Make(gkGraph, 40, 60, 200, 120);
  g->caption = "Flow";
  g->LogFile = "log_files\\flow";
  Gadget* opened = nullptr;
  GadgetWindows().properties = [&](Gadget& c) { opened = &c; };
  RunGadgetMenuCommand(g, gmClone);
  ASSERT_EQ(GadgetCount(), 2);
  // The clone is linked directly behind its original.
  Gadget* c = g->next;
  ASSERT_NE(c, nullptr);
  // Properties open for the clone, not for the instrument that was clicked. It is shifted by 20
  // both ways, (40,60) to (60,80), and gets no log file, so two graphs do not share one log.
  EXPECT_EQ(opened, c);
  EXPECT_EQ(c->view.left, 60);
  EXPECT_EQ(c->view.top, 80);
  EXPECT_EQ(c->caption, "Flow");
  EXPECT_TRUE(c->LogFile.empty());

  g->Countdown = 400;
  RunGadgetMenuCommand(g, gmRefresh);
  // Refresh works through the countdown, cutting the remaining 400 to 1.
  EXPECT_EQ(g->Countdown, 1);

  g->AlarmCountdown = 90;
  RunGadgetMenuCommand(g, gmAcknowledgeAlarm);
  EXPECT_EQ(g->AlarmCountdown, 0);
  EXPECT_EQ(LogCount("Alarm Cancelled on Page 1 Instrument Flow"), 1);

  RunGadgetMenuCommand(g, gmDelete);
  EXPECT_EQ(LogCount("Instrument deleted Flow"), 1);
  EXPECT_EQ(LiveGadget(g), nullptr);
  // The pointer is stale by now, so the command has to look it up among the live instruments
  // before using it; the unchanged log count shows that it stopped there.
  RunGadgetMenuCommand(g, gmDelete);  // gone: nothing
  EXPECT_EQ(LogCount("Instrument deleted Flow"), 1);
}

// SetUp leaves the window hooks empty, and each of these commands must then answer with one
// message instead of calling an empty hook.
TEST_F(GadgetMouseTest, WindowsNotBuiltSaySo) {
  Gadget* g = Make(gkGraph);
  g->LogFile = "log_files\\flow";
  for (int command : {gmProperties, gmNudge, gmChangeFace, gmLoggerTool, gmTariffTool, gmAnnotateLog}) {
    Boxes().clear();
    RunGadgetMenuCommand(g, command);
    ASSERT_EQ(Boxes().size(), 1u) << command;
    EXPECT_NE(Boxes()[0].find("is not available"), std::string::npos) << Boxes()[0];
  }
  // The log file is checked before the window: with both absent, the message is about the log.
  g->LogFile.clear();
  Boxes().clear();
  RunGadgetMenuCommand(g, gmAnnotateLog);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "No Instrument log configured");
}

}  // namespace
