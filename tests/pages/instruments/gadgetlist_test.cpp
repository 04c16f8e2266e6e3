// The instrument list: order, validity, deferred deletion, copies, pages,
// look-ups, redraw order, alarm acknowledge, and the requests other threads
// hand to the main thread.
#include <algorithm>
#include <atomic>
#include <thread>

#include "pages/gadget_fixture.h"

namespace {

class GadgetListTest : public GadgetTest {};

// Follows the real next links from the head, so a wrong link shows up as a wrong order. The
// pointers are borrowed and hold only until the next sweep.
std::vector<Gadget*> ListOrder() {
  std::vector<Gadget*> out;
  for (Gadget* g = GadgetList; g; g = g->next) out.push_back(g);
  return out;
}

TEST_F(GadgetListTest, NewestIsLast) {
  Gadget* a = NewGadget(gkHBar, 1, "");
  Gadget* b = NewGadget(gkLED, 2, "");
  Gadget* c = NewGadget(gkGraph, 1, "");
  EXPECT_EQ(ListOrder(), (std::vector<Gadget*>{a, b, c}));
  EXPECT_EQ(GadgetCount(), 3);
}

TEST_F(GadgetListTest, ValidateRefusesNoneMarkedAndDestroyed) {
  Gadget* a = NewGadget(gkHBar, 1, "");
  Gadget* b = NewGadget(gkLED, 1, "");
  EXPECT_EQ(ValidateGadget(nullptr), nullptr);
  EXPECT_EQ(ValidateGadget(GadgetRef(a)), a);
  // The reference keeps address and id together and is taken while b lives, so stale.id can still
  // be read once the tick has freed b.
  const GadgetRef stale(b);
  b->MarkDeleted();
  EXPECT_EQ(ValidateGadget(stale), nullptr);  // at once
  EXPECT_EQ(GadgetCount(), 2);                // still listed until the tick
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 1);
  // Freed memory is never read: the address is looked up, not dereferenced
  // (the sanitizer build would catch a read).
  EXPECT_EQ(ValidateGadget(stale), nullptr);
  EXPECT_EQ(GadgetById(stale.id), nullptr);
  int local = 0;
  // A live id does not rescue an address that is not in the list; both halves of a reference have
  // to match the same instrument.
  EXPECT_EQ(ValidateGadget(GadgetRef(reinterpret_cast<Gadget*>(&local), a->id)), nullptr);
  // A live address with another instrument's id is refused.
  EXPECT_EQ(ValidateGadget(GadgetRef(a, stale.id)), nullptr);
  EXPECT_EQ(GadgetById(a->id), a);
}

TEST_F(GadgetListTest, MarkingDuringAWalkLeavesTheWalkIntact) {
  std::vector<Gadget*> made;
  for (int i = 0; i < 5; ++i) made.push_back(NewGadget(gkHBar, 1, ""));
  int walked = 0;
  for (Gadget* g = GadgetList; g; g = g->next) {
    ++walked;
    // The odd counts 1, 3 and 5 mark made[0], made[2] and made[4]. That covers the head, a middle
    // one and the tail, and leaves made[1] and made[3].
    if (walked % 2) g->MarkDeleted();
  }
  EXPECT_EQ(walked, 5);
  // Marking only raises this flag. The tick does the unlinking and lowers it again, which is why
  // g->next is still good inside the loop above.
  EXPECT_TRUE(SweepPending.load());
  Ticks(1);
  EXPECT_FALSE(SweepPending.load());
  EXPECT_EQ(ListOrder(), (std::vector<Gadget*>{made[1], made[3]}));
  // The tail is right after a sweep of the last one: a new one goes last.
  Gadget* n = NewGadget(gkLED, 1, "");
  EXPECT_EQ(ListOrder().back(), n);
}

TEST_F(GadgetListTest, DestroyedDragTargetIsDropped) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMove;
  g->MarkDeleted();
  DragStepTo(50, 50);  // refused: nothing moves
  Ticks(1);
  EXPECT_EQ(DragGadget, nullptr);
}

TEST_F(GadgetListTest, DeletePageSweepsAtOnce) {
  NewGadget(gkHBar, 1, "");
  Gadget* keep = NewGadget(gkHBar, 2, "");
  NewGadget(gkLED, 1, "");
  EXPECT_TRUE(PageHasGadgets(1));
  // No tick runs between this call and the checks, so the sweep has to happen inside the call
  // itself.
  DeletePageGadgets(1);
  EXPECT_EQ(ListOrder(), (std::vector<Gadget*>{keep}));
  EXPECT_FALSE(PageHasGadgets(1));
  DeleteAllGadgets();
  EXPECT_EQ(GadgetCount(), 0);
  EXPECT_EQ(GadgetList, nullptr);
}

TEST_F(GadgetListTest, CopyFromSizesByKind) {
  Gadget* meter = NewGadget(gkMeter270, 3, "V");
  // Four different numbers, so a copy that swapped two of the fields would fail.
  meter->view.left = 120;
  meter->view.top = 140;
  meter->view.width = 180;
  meter->view.height = 190;
  meter->caption = "Flow";
  meter->ParserFile = "scripts\\x.qsa";
  meter->range = ScaleRange{0, 4095, -5.0, 5.0};
  meter->effect->type = kEffectEmail;
  meter->effect->message.To_or_Phone = "ops@example.org";
  struct Row {
    int kind;
    int w, h;
    bool script;
  };
  // Each row gives a kind, the size expected after the copy and whether the script file comes
  // along. The LED, label and value indicator get sizes of their own, while the meter and the two
  // graphics take the source's 180 x 190. The last three rows end up with no script.
  const Row rows[] = {{gkLED, 20, 20, true},
                      {gkLabel, 80, 20, true},
                      {gkMeter180, 180, 190, true},
                      {gkValueInd, 40, 20, true},
                      {gkSGraphic, 180, 190, false},
                      // 40 x 20 for a Pinger, raised to its minimum.
                      {gkWGraphic, 180, 190, false},
                      {gkPinger, 50, 40, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(KindName(r.kind));
    Gadget* t = NewGadget(r.kind, 1, "");
    // The target comes first, then the source, then the page. The target was made on page 1, so
    // the 5 checked below can only come from this argument.
    Gadget::CopyFrom(*t, *meter, 5);
    EXPECT_EQ(t->kind, r.kind);
    EXPECT_EQ(t->page, 5);
    EXPECT_EQ(t->view.left, 120);
    EXPECT_EQ(t->view.top, 140);
    EXPECT_EQ(t->view.width, r.w);
    EXPECT_EQ(t->view.height, r.h);
    EXPECT_EQ(t->caption, "Flow");
    EXPECT_EQ(t->ParserFile.empty(), !r.script);
    // The effect is optional on the target, so its contents are compared only where there is one.
    if (t->effect) {
      EXPECT_EQ(t->effect->type, kEffectEmail);
      EXPECT_EQ(t->effect->message.To_or_Phone, "ops@example.org");
    }
  }
}

// A clone takes over the graph's settings but starts with an empty log name, so two graphs do not
// end up with the same log file.
TEST_F(GadgetListTest, ClonedGraphHasNoLogFile) {
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->LogFile = "boiler.clg";
  g->NumPorts = 3;
  g->interval = 60;
  g->LogCycle = 1;
  g->ChanColour[2] = 0x123456;
  Gadget* c = NewGadget(gkGraph, 1, "");
  Gadget::CopyFrom(*c, *g, 1);
  EXPECT_EQ(c->LogFile, "");
  EXPECT_EQ(c->NumPorts, 3);
  EXPECT_EQ(c->interval, 60);
  EXPECT_EQ(c->LogCycle, 1);
  EXPECT_EQ(c->ChanColour[2], 0x123456u);
}

TEST_F(GadgetListTest, CopyPageClonesInOrderAndRefusesBadPages) {
  Gadget* a = NewGadget(gkHBar, 5, "");
  a->caption = "A";
  // Stands between the two page 5 instruments in the list, so the copy has to pick by page and
  // still keep A before B.
  NewGadget(gkLED, 6, "");
  Gadget* b = NewGadget(gkLabel, 5, "");
  b->caption = "B";
  CopyPageGadgets(5, 9);
  std::vector<std::string> onNine;
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->page == 9) onNine.push_back(g->caption);
  EXPECT_EQ(onNine, (std::vector<std::string>{"A", "B"}));
  const int before = GadgetCount();
  // Same source and target, page 0 and page 101 are each refused. The count covers the whole list,
  // so a stray copy on another page would show too.
  CopyPageGadgets(5, 5);
  CopyPageGadgets(0, 9);
  CopyPageGadgets(5, 101);
  EXPECT_EQ(GadgetCount(), before);
  // Pages 99 and 100 copy like any other.
  NewGadget(gkHBar, 100, "");
  CopyPageGadgets(100, 99);
  EXPECT_TRUE(PageHasGadgets(99));
  // Without the configure right nothing is copied.
  LogOnUser(1);
  // Page 5 still holds A and B, so page 20 stays empty because of the refusal and not for want of
  // anything to copy.
  CopyPageGadgets(5, 20);
  EXPECT_FALSE(PageHasGadgets(20));
}

TEST_F(GadgetListTest, MovePageRedirectsClickScreens) {
  Gadget* a = NewGadget(gkHBar, 3, "");
  Gadget* b = NewGadget(gkHBar, 8, "");
  b->ClickScreen = 3;
  Gadget* c = NewGadget(gkHBar, 100, "");
  // Two things change: a goes from page 3 to 7, and b, which stays on page 8, has its ClickScreen
  // follow from 3 to 7. Without the second, a click on b would lead to the page just emptied.
  MovePageGadgets(3, 7);
  EXPECT_EQ(a->page, 7);
  EXPECT_EQ(b->ClickScreen, 7);
  MovePageGadgets(100, 4);
  EXPECT_EQ(c->page, 4);
  // Page 0 is no valid target, so c stays on page 4.
  MovePageGadgets(4, 0);
  EXPECT_EQ(c->page, 4);
}

TEST_F(GadgetListTest, LogFileLookUps) {
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->LogFile = "boiler.clg";
  Gadget* h = NewGadget(gkGraph, 1, "");
  // A folder in front and a date or week suffix behind still lead to the graph that holds the
  // plain name.
  EXPECT_EQ(FindGadgetByLogFile("log_files\\boiler_2024_m01_d05.clg"), g);
  EXPECT_EQ(FindGadgetByLogFile("boiler_2024_w01.clg"), g);
  EXPECT_EQ(FindGadgetByLogFile("boiler.clg"), g);
  // h has an empty LogFile, so an empty name must be turned away before it can match h.
  EXPECT_EQ(FindGadgetByLogFile(""), nullptr);
  EXPECT_EQ(FindGadgetByLogFile("other.clg"), nullptr);
  EXPECT_TRUE(h->LogFileInUse("boiler.clg"));  // also while h has no log yet
  // A graph's own name does not count as in use, or it could never keep its log.
  EXPECT_FALSE(g->LogFileInUse("boiler.clg"));
  // The comparison minds upper and lower case.
  EXPECT_FALSE(h->LogFileInUse("Boiler.clg"));
}

TEST_F(GadgetListTest, PortClashOnlyBetweenInputs) {
  Gadget* slider = NewGadget(gkHSlider, 4, "");
  slider->caption = "Speed";
  slider->port = PortAddress{1, 2, ANALOGUE_OUT};
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  meter->port = slider->port;
  Gadget* dial = NewGadget(gkDial, 1, "");
  dial->caption = "Set";
  dial->port = slider->port;
  // The meter shares the slider's address but only shows a value, so there is no clash and no box.
  EXPECT_FALSE(meter->CheckPortClash());
  EXPECT_TRUE(Boxes().empty());
  // Dial and slider would both write to the address. The box names this instrument first, then the
  // other one with its caption and page.
  EXPECT_TRUE(dial->CheckPortClash());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "WARNING\nThis Dial (Set) clashes with\nHSlider (Speed)\non page 4");
  // Only the type differs now, and that is enough to make it another address.
  dial->port.type = QELVAR;
  EXPECT_FALSE(dial->CheckPortClash());
}

TEST_F(GadgetListTest, RedrawOrderBandsAndLabelsLast) {
  std::vector<Gadget*> order;
  // Static, so that the lambda below can reach it without a capture. It points at a local vector,
  // so the control hook has to be cleared before the test returns.
  static std::vector<Gadget*>* sink = nullptr;
  sink = &order;
  Gadget* label = NewGadget(gkLabel, 1, "");
  Gadget* small = NewGadget(gkDGraphic, 1, "");
  small->view.width = 60;
  Gadget* meter = NewGadget(gkMeter270, 1, "");
  Gadget* big = NewGadget(gkSGraphic, 1, "");
  big->view.width = 1999;
  Gadget* huge = NewGadget(gkDGraphic, 1, "");
  huge->view.width = 2000;
  Gadget* led = NewGadget(gkLED, 1, "");
  GadgetEnv().control = [](Gadget& g, ControlNotice n) {
    if (n == ncRedraw) sink->push_back(&g);
  };
  RedrawAllGadgets();
  GadgetEnv().control = nullptr;
  // The order is not that of creation: big, 1999 wide, comes before the older small at 60, and the
  // label, made first of all, waits until after the meter. huge, at 2000, is not redrawn.
  EXPECT_EQ(order, (std::vector<Gadget*>{big, small, meter, label, led}));
  EXPECT_EQ(std::count(order.begin(), order.end(), huge), 0);
  EXPECT_FALSE(IsBusy());
}

TEST_F(GadgetListTest, AcknowledgeAndCancelLog) {
  Gadget* g = NewGadget(gkHBar, 2, "");
  g->caption = "Tank";
  g->AlarmCountdown = 500;
  g->AcknowledgeAlarm();
  EXPECT_EQ(g->AlarmCountdown, 0);
  EXPECT_FALSE(g->Has(gsAlarmArmed));
  // Armed again, so that CancelAlarm is tested from a live alarm and not from what the acknowledge
  // left behind.
  g->Set(gsAlarmArmed);
  g->AlarmCountdown = 5;
  g->CancelAlarm();
  EXPECT_EQ(g->AlarmCountdown, 0);
  EXPECT_FALSE(g->Has(gsAlarmArmed));
  EXPECT_EQ(LogCount("Alarm Acknowledged on Page 2 Instrument Tank"), 1);
  EXPECT_EQ(LogCount("Alarm Cancelled on Page 2 Instrument Tank"), 1);
}

// A scaling script that counts its runs and saves.
class CountingScript : public ScalerScript {
 public:
  explicit CountingScript(std::string file) : file_(std::move(file)) {}
  double Run(int channel) override {
    ++runs;
    return 500.0;
  }
  void SaveNonVolatiles() override { ++saves; }
  const std::string& FileName() const override { return file_; }
  void ForgetFileName() override { file_ = "Delete"; }
  // Shared by all instances, so the test can count saves without holding a script, and atomic
  // because more than one thread is at work in the test that reads it.
  static inline std::atomic<int> saves{0};
  int runs = 0;

 private:
  std::string file_;
};

// Stands in for the real script maker; ownership goes to the caller with the unique_ptr.
std::unique_ptr<ScalerScript> MakeCounting(const std::string& file, const PortAddress&, Gadget*) {
  return std::make_unique<CountingScript>(file);
}

TEST_F(GadgetListTest, WebThreadsReachSaveAndCancelThroughTheTick) {
  home.write("scripts/scale.qsa", "result = 500;\n");
  // Has to be in place before gaApply, which is what gives the instrument its script.
  Scalers().make = &MakeCounting;
  Gadget* g = NewGadget(gkHBar, 1, "");
  g->ParserFile = "scripts\\scale.qsa";
  g->DoAction(gaApply);
  ASSERT_NE(g->script, nullptr);
  Gadget* input = NewGadget(gkDial, 1, "");
  input->ParserFile = "scripts\\scale.qsa";
  input->DoAction(gaApply);
  Ticks(1);  // this thread runs the instrument tick from now on
  CountingScript::saves = 0;

  // On the tick's own thread the save runs at once.
  SaveGadgetNonVolatiles();
  EXPECT_EQ(CountingScript::saves.load(), 1);  // the input kind's script is not saved

  // From another thread nothing runs until the tick.
  std::atomic<bool> finished{false}, saved{false};
  std::thread web([&] {
    saved = SaveGadgetNonVolatilesWait(5000);
    finished = true;
  });
  // Ticks until the save has run or the web thread has returned. Without the finished check, a
  // wait that timed out would leave this loop spinning for good.
  while (CountingScript::saves.load() == 1 && !finished.load()) {
    Ticks(1);
    std::this_thread::yield();
  }
  web.join();
  EXPECT_TRUE(saved.load());
  // One more than before: g's script was saved again and the dial's was left out again.
  EXPECT_EQ(CountingScript::saves.load(), 2);

  // A remote click's cancel waits for the tick too.
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMove;
  std::thread cancel([] { CancelDrag(); });
  // The join returns with no tick running, so CancelDrag only leaves its request and does not wait
  // for it. The drag is therefore still on in the next check.
  cancel.join();
  EXPECT_TRUE(DragGadget.Is(g));
  Ticks(1);
  EXPECT_EQ(DragGadget, nullptr);
  EXPECT_EQ(GadgetDrag, gdNone);

  // Without a tick the web thread gives up.
  std::thread late([&] { saved = SaveGadgetNonVolatilesWait(20); });
  // This thread is held in the join and cannot tick, so the wait of 20 runs out and the call
  // reports false.
  late.join();
  EXPECT_FALSE(saved.load());
  Ticks(1);  // the late request is served and forgotten
}

TEST_F(GadgetListTest, AddGadgetNeedsTheConfigureRight) {
  LogOnUser(1);  // Default Viewer
  EXPECT_EQ(AddGadget(gkHBar, 1), nullptr);
  ASSERT_FALSE(Boxes().empty());
  // Only the fixed end of the text is compared; what stands before it is left open.
  EXPECT_NE(Boxes().back().find(" privileges\nrequired for that operation"), std::string::npos);
  LogOnUser(0);
  EXPECT_NE(AddGadget(gkHBar, 1), nullptr);
}

TEST_F(GadgetListTest, ShutDownFreesControlsWithoutTheDestroyAction) {
  static std::vector<ControlNotice> notices;
  notices.clear();
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->DoAction(gaApply);
  // Installed after gaApply, so that only notices from the deletion are recorded.
  GadgetEnv().control = [](Gadget&, ControlNotice n) { notices.push_back(n); };
  ShuttingDown = true;
  DeleteAllGadgets();
  // Put back before the second half, which needs the normal way of deleting.
  ShuttingDown = false;
  GadgetEnv().control = nullptr;
  EXPECT_EQ(notices, (std::vector<ControlNotice>{ncDestroy}));
  // Outside shut-down the destroy action runs and the control hears of it too.
  Gadget* h = NewGadget(gkHBar, 1, "");
  GadgetEnv().control = [](Gadget&, ControlNotice n) { notices.push_back(n); };
  notices.clear();
  h->MarkDeleted();
  // The deletion happens in this tick, so the hook must stay in place until it is over.
  Ticks(1);
  GadgetEnv().control = nullptr;
  EXPECT_EQ(notices, (std::vector<ControlNotice>{ncDestroy}));
}

TEST_F(GadgetListTest, AMessageBoxEndsTheDragBeforeItShows) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMove;
  static bool draggingWhenShown;
  // Starts as true, so the test also fails if the show hook is never called.
  draggingWhenShown = true;
  MessageBoxes().show = [](const std::string&, int) {
    draggingWhenShown = DragGadget != nullptr || GadgetDrag != gdNone;
    return int(kMbResultOk);
  };
  EXPECT_EQ(ShowMessageBox("Stop", kMbStyleOk), kMbResultOk);
  EXPECT_FALSE(draggingWhenShown);
}

TEST_F(GadgetListTest, DragMovesResizesAndTurns) {
  Gadget* g = NewGadget(gkHBar, 1, "");
  DragGadget = GadgetRef(g);
  GadgetDrag = gdMove;
  DragStartX = 100;
  DragStartY = 100;
  DragStepTo(110, 95);
  EXPECT_EQ(g->view.left, 40);
  EXPECT_EQ(g->view.top, 65);
  GadgetDrag = gdResize;
  g->view.width = 30;
  g->view.height = 30;
  // The step is measured from the last point, 110, 95, not from where the drag began. 30 - 10
  // gives 20, which is refused.
  DragStepTo(100, 85);  // -10, -10: 20 is not above 20
  EXPECT_EQ(g->view.width, 30);
  EXPECT_EQ(g->view.height, 30);
  // The refused step still moved the reference point to 100, 85, hence -9 and 30 - 9 = 21.
  // Measured from 110, 95 it would be -19.
  DragStepTo(91, 76);  // -9, -9
  EXPECT_EQ(g->view.width, 21);
  EXPECT_EQ(g->view.height, 21);

  // A dial with a small raw span turns one step per drag step.
  Gadget* dial = NewGadget(gkDial, 1, "");
  dial->range = ScaleRange{0, 10, 0.0, 10.0};
  dial->DoAction(gaApply);
  dial->ControlMoved(1);  // near the minimum: up or left turns it up
  DragGadget = GadgetRef(dial);
  // With a DragGadget but neither move nor resize chosen, the drag turns the control itself.
  GadgetDrag = gdNone;
  DragStartX = DragStartY = 0;
  // Five pixels to the left give one step, from 1 to 2: the direction counts, not the distance.
  DragStepTo(-5, 0);
  EXPECT_EQ(dial->view.digital, 2);
  DragStepTo(-5, 0);  // no movement
  EXPECT_EQ(dial->view.digital, 2);
  DragStepTo(-4, 1);  // a one-pixel dead zone
  EXPECT_EQ(dial->view.digital, 2);
  DragStepTo(-8, 5);  // f is 0.2 now: down and left turns it back
  EXPECT_EQ(dial->view.digital, 1);
  // 9 of 10 is 0.9, at the other end of the dial, where the sense of up and down is reversed.
  dial->ControlMoved(9);  // near the maximum: down or left turns it up
  // From -8, 5 this goes 8 right and 5 down, and the downward part still turns it up from 9 to 10.
  DragStepTo(0, 10);
  EXPECT_EQ(dial->view.digital, 10);
  DragStepTo(0, 20);
  EXPECT_EQ(dial->view.digital, 10);  // held at the end of the range
  CancelDrag();
  EXPECT_EQ(DragGadget, nullptr);
}

}  // namespace
