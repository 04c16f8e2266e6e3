// Generated files opened by File > Open on a real main window: every
// instrument's control, on the page on show or on another, is in the state
// the instrument asks for and looks and acts as a control made afresh for
// it, once its page is shown; the screen holds what a fresh painting of the
// page gives; and the file saves back to the same bytes.
#include "app/configmenu_ui.h"
#include "app/mainform_fixture.h"
#include "app/pagedisplay_ui.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/pagetable.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

void Settle() {
  for (int i = 0; i < 4; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
  }
}

class LoadControls : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("loadcontrols");
    ASSERT_TRUE(AppStarted.load());
    InstallConfigCommands(*form_);
    form_->resize(1100, 800);
    form_->show();
    Settle();
  }
  static void TearDownTestSuite() {
    CloseConfig();
    CloseForm();
  }
  void SetUp() override {
    g_messages.clear();
    CloseConfig();
  }
  static ConfigCommands* commands() { return TheConfigCommands(); }

  // The instruments of one generated file: every kind that reaches no
  // network, on pages 1 to kPages, with generated looks and places.
  static constexpr int kPages = 4;
  static void Generate(std::mt19937& random, int count) {
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    static const char* const kFonts[] = {"Arial", "Courier New", "Times New Roman", "Tahoma", "Verdana"};
    for (int i = 0; i < count; ++i) {
      int kind = (i + pick(0, 3)) % kGadgetKinds;
      if (kind == gkWGraphic || kind == gkWebCam || kind == gkPinger) kind = gkLabel;
      Gadget* g = NewGadget(kind, pick(1, kPages), "u" + std::to_string(pick(0, 99)));
      ASSERT_NE(g, nullptr);
      g->view.left = pick(0, 700);
      g->view.top = pick(0, 450);
      g->view.width = pick(16, 220);
      g->view.height = pick(16, 160);
      g->caption = "c" + std::to_string(pick(0, 999));
      g->rem = pick(0, 1) ? "r" + std::to_string(pick(0, 99)) : "";
      g->font.name = kFonts[pick(0, 4)];
      g->font.size = pick(6, 20);
      g->font.bold = pick(0, 1);
      g->font.italic = pick(0, 3) == 0;
      g->font.colour = uint32_t(pick(0, 0xFFFFFF));
      g->colour = uint32_t(pick(0, 0xFFFFFF));
      g->colour_Inner = uint32_t(pick(0, 0xFFFFFF));
      g->bevel = pick(0, 1);
      g->transparent = pick(0, 1);
      g->centred = pick(0, 1);
      if (Gadget::HasRanges(kind) && kind != gkLED) g->range = ScaleRange{0, 1000, 0.0, 100.0};
      g->Spoofing = true;
      g->SpoofValue = pick(0, 1000);
      g->DoAction(gaApply);
    }
  }

  // The page area as the window's backing store holds it, where it is on show.
  static QImage OnScreen(const QRect& shown) {
    QBackingStore* store = form_->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return QImage();
    const QPoint at = form_->PaintBox->mapTo(form_, shown.topLeft());
    return static_cast<const QImage*>(store->paintDevice())
        ->copy(QRect(at, shown.size()))
        .convertToFormat(QImage::Format_RGB32);
  }
  // The same, painted whole and afresh with every kept layer dropped.
  static QImage Fresh(const QRect& shown) {
    for (Gadget* g = GadgetList; g; g = g->next)
      if (InstrumentWidget* control = GadgetControl(g)) control->DropKeptLayers();
    return form_->PaintBox->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Where the screen differs from the fresh painting, but where instruments
  // overlap (what an incremental paint leaves there may differ from a whole
  // one by the antialiased edges), over the input kinds (a switch shows its
  // last press) and over Graphs (their time labels move with the clock).
  static std::string ScreenDifferences(int page, const QRect& shown, const QImage& screen, const QImage& fresh) {
    if (screen.size() != fresh.size()) return "sizes differ";
    std::vector<QRect> on;
    for (Gadget* g = GadgetList; g; g = g->next)
      if (g->page == page) on.push_back(GadgetControl(g)->geometry().adjusted(-1, -1, 1, 1));
    QRegion overlaps;
    for (size_t i = 0; i < on.size(); ++i)
      for (size_t j = i + 1; j < on.size(); ++j) overlaps += on[i].intersected(on[j]);
    for (Gadget* g = GadgetList; g; g = g->next)
      if (g->page == page && (Gadget::IsInput(g->kind) || g->kind == gkGraph))
        overlaps += GadgetControl(g)->geometry().adjusted(-1, -1, 1, 1);
    int n = 0;
    QRect where;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x)
        if (screen.pixel(x, y) != fresh.pixel(x, y) && !overlaps.contains(shown.topLeft() + QPoint(x, y))) {
          ++n;
          where |= QRect(shown.x() + x, shown.y() + y, 1, 1);
        }
    if (!n) return "";
    std::string kinds;
    for (Gadget* g = GadgetList; g; g = g->next)
      if (g->page == page && GadgetControl(g)->geometry().intersects(where))
        kinds += " kind " + std::to_string(g->kind);
    return std::to_string(n) + " pixels within " + std::to_string(where.x()) + "," + std::to_string(where.y()) + " " +
           std::to_string(where.width()) + "x" + std::to_string(where.height()) + kinds;
  }

  // What differs between the loaded control and one made afresh for the
  // instrument, on its page on show; empty when nothing does.
  static std::string Differences(Gadget& g, InstrumentWidget& loaded, QWidget& scratch) {
    std::unique_ptr<InstrumentWidget> fresh(MakeGadgetControl(g, &scratch));
    fresh->setEnabled(g.view.enabled);
    fresh->Sync(g);
    fresh->show();
    fresh->ensurePolished();
    std::string d;
    if (loaded.geometry() != fresh->geometry()) d += " geometry";
    if (loaded.toolTip() != fresh->toolTip()) d += " hint";
    if (loaded.isEnabled() != fresh->isEnabled()) d += " enabled";
    if (loaded.font() != fresh->font()) d += " font";
    if (loaded.palette() != fresh->palette()) d += " palette";
    if (!loaded.testAttribute(Qt::WA_WState_Polished)) d += " unpolished";
    if (loaded.testAttribute(Qt::WA_Hover) != fresh->testAttribute(Qt::WA_Hover)) d += " hover";
    fresh->DetachGadget();
    return d;
  }

  // Over the page alone a control on show paints opaque: no control on
  // show below it meets it.
  static std::string OpaqueDifferences() {
    std::string d;
    std::vector<QRect> below;
    for (QObject* o : form_->PaintBox->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (!w || w->isHidden() || w->isWindow()) continue;
      if (auto* control = qobject_cast<InstrumentWidget*>(w)) {
        const bool alone =
            std::none_of(below.begin(), below.end(), [&](const QRect& r) { return r.intersects(w->geometry()); });
        if (control->testAttribute(Qt::WA_OpaquePaintEvent) != alone)
          d += " " + (control->gadget() ? control->gadget()->caption : std::string("?"));
      }
      below.push_back(w->geometry());
    }
    return d;
  }
};

TEST_F(LoadControls, GeneratedFilesGiveTheControlsAFreshMakingGives) {
  constexpr unsigned kSeed = 20261217;
  constexpr int kFiles = 8, kInstruments = 45;  // 360 instruments
  std::mt19937 random(kSeed);
  QWidget scratch;
  scratch.resize(1000, 700);
  for (int file = 0; file < kFiles; ++file) {
    const std::string label = "seed " + std::to_string(kSeed) + " file " + std::to_string(file);
    CloseConfig();
    Generate(random, kInstruments);
    const std::string name = "configs\\gen" + std::to_string(file) + ".qel";
    QelFilePath = name;
    ASSERT_TRUE(LoadSaveConfig(Direction::Save)) << label;
    CloseConfig();

    commands()->browseOpen = [name] { return name; };
    commands()->Fm_Open->trigger();
    Settle();
    ASSERT_EQ(GadgetCount(), kInstruments) << label;
    const int shownFirst = CurrentPage;
    // What a save of the file as loaded writes.
    ASSERT_TRUE(LoadSaveConfig(Direction::Save)) << label;
    const std::string saved = home_->read("configs/gen" + std::to_string(file) + ".qel");

    // At once after the load: on show exactly the instruments of the page.
    // Half of the others are looked at now, the rest first when shown.
    int index = 0;
    for (Gadget* g = GadgetList; g; g = g->next, ++index) {
      if (g->page != shownFirst && index % 2) continue;
      InstrumentWidget* w = GadgetControl(g);
      ASSERT_NE(w, nullptr) << label << " instrument " << index;
      EXPECT_EQ(w->parentWidget(), form_->PaintBox) << label << " instrument " << index;
      const bool on = g->page == shownFirst;
      EXPECT_EQ(w->isHidden(), !on) << label << " instrument " << index;
      EXPECT_EQ(w->isEnabled(), on) << label << " instrument " << index;
    }
    EXPECT_EQ(OpaqueDifferences(), "") << label << " page " << shownFirst;
    // With those controls looked at, a save writes the same.
    ASSERT_TRUE(LoadSaveConfig(Direction::Save)) << label;
    EXPECT_TRUE(home_->read("configs/gen" + std::to_string(file) + ".qel") == saved) << label;

    // Properties of instruments on the hidden pages change, as events change them.
    index = 0;
    for (Gadget* g = GadgetList; g; g = g->next, ++index) {
      if (g->page == shownFirst || random() % 3) continue;
      g->view.left = int(random() % 600);
      g->font.size = 6 + int(random() % 12);
      g->caption = "changed " + std::to_string(index);
      g->DoAction(gaApply);
    }

    // Each page shown in turn, the first one again last.
    std::vector<int> pages;
    for (int p = 1; p <= kPages; ++p)
      if (p != shownFirst) pages.push_back(p);
    pages.push_back(shownFirst);
    for (int page : pages) {
      ShowPage(page);
      Settle();
      ASSERT_EQ(CurrentPage, page) << label;
      index = 0;
      for (Gadget* g = GadgetList; g; g = g->next, ++index) {
        InstrumentWidget* w = GadgetControl(g);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isHidden(), g->page != page) << label << " page " << page << " instrument " << index;
        if (g->page != page) continue;
        EXPECT_EQ(Differences(*g, *w, scratch), "") << label << " page " << page << " instrument " << index;
      }
      EXPECT_EQ(OpaqueDifferences(), "") << label << " page " << page;
      const QRect shown = form_->PaintBox->visibleRegion().boundingRect();
      ASSERT_FALSE(shown.isEmpty()) << label;
      const QImage screen = OnScreen(shown);
      ASSERT_FALSE(screen.isNull()) << label;
      EXPECT_EQ(ScreenDifferences(page, shown, screen, Fresh(shown)), "") << label << " page " << page;
    }
  }
  CloseConfig();
}

}  // namespace
