// The kind table held against what reads it: every kind has its row, its
// palette hint and picture, a family, and a family maker that makes the one
// control class of that family; a half-added kind fails here instead of
// drawing a blank control.
#include "pages/gadget_fixture.h"
#include "base/widgets/piccache_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/panels_ui.h"
#include "pages/editors/palette.h"
#include "pages/editors/palette_ui.h"

#include <QApplication>
#include <QImage>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace {

class KindTable : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    SetWebEngineUsed(false);  // the web page's control without a browser engine
    page_ = std::make_unique<QWidget>();
    page_->resize(1280, 1000);
    InstallGadgetControls(page_.get());
  }
  void TearDown() override {
    DeleteAllGadgets();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetWebEngineUsed(true);
    GadgetTest::TearDown();
  }

  // The class of the control the kind's family maker makes.
  static std::type_index MadeClass(int kind) {
    Gadget* g = NewGadget(kind, 1, "");
    EXPECT_NE(g, nullptr) << KindName(kind);
    if (!g) return typeid(void);
    g->DoAction(gaApply);
    QWidget holder;
    std::unique_ptr<InstrumentWidget> w(FamilyControlMaker(KindInfo(kind).family)(*g, &holder));
    EXPECT_NE(w, nullptr) << KindName(kind);
    if (!w) return typeid(void);
    EXPECT_EQ(w->gadget(), g) << KindName(kind);
    const std::type_index made = typeid(*w);
    w->DetachGadget();
    g->MarkDeleted();
    SweepDeletedGadgets();
    return made;
  }

  // How many colours the picture holds (a blank one holds one or two).
  static int Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
    return int(seen.size());
  }

  std::unique_ptr<QWidget> page_;
};

TEST_F(KindTable, EveryKindHasItsRowHintFamilyMakerAndPicture) {
  QImage error;
  LoadErrorPicture(error);
  // A program folder without the error picture has none to tell apart.
  const QImage errorIcon =
      error.isNull() ? QImage()
                     : error.scaled(kPaletteIconSize, kPaletteIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
  std::set<std::string> names;
  for (int k = 0; k < kGadgetKinds; ++k) {
    const GadgetKindInfo& row = KindInfo(k);
    ASSERT_NE(row.name, nullptr) << "kind " << k << " has no row";
    const std::string name = row.name;
    EXPECT_FALSE(name.empty()) << "kind " << k;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    EXPECT_EQ(FindKindByName(name), k) << name;
    ASSERT_NE(row.hint, nullptr) << name;
    EXPECT_STRNE(row.hint, "") << name;
    EXPECT_STREQ(PaletteHint(k), row.hint) << name;
    ASSERT_NE(row.startCaption, nullptr) << name;
    EXPECT_LT(int(row.family), kGadgetFamilies) << name;
    EXPECT_NE(FamilyControlMaker(row.family), nullptr) << name;
    EXPECT_GT(row.minWidth, 0) << name;
    EXPECT_GT(row.minHeight, 0) << name;
    EXPECT_GE(row.startWidth, row.minWidth) << name;
    EXPECT_GE(row.startHeight, row.minHeight) << name;
    EXPECT_GE(row.faceWidth, 0) << name;
    EXPECT_EQ(row.faceWidth == 0, row.faceHeight == 0) << name;
    const QImage icon = PaletteIcon(k);
    ASSERT_FALSE(icon.isNull()) << name;
    EXPECT_EQ(icon.size(), QSize(kPaletteIconSize, kPaletteIconSize)) << name;
    if (!errorIcon.isNull()) {
      EXPECT_TRUE(icon.convertToFormat(QImage::Format_RGB32) != errorIcon) << name << ": the error picture";
    }
    EXPECT_GE(Colours(icon), 8) << name << ": a blank palette picture";
  }
  // Past the last kind there is no row.
  EXPECT_STREQ(KindName(kGadgetKinds), "");
  EXPECT_EQ(FindKindByName(""), -1);
}

TEST_F(KindTable, EachMakerMakesTheOneControlOfItsFamily) {
  std::vector<std::set<std::type_index>> classes(kGadgetFamilies);
  for (int k = 0; k < kGadgetKinds; ++k) classes[KindInfo(k).family].insert(MadeClass(k));
  std::set<std::type_index> all;
  for (int f = 0; f < kGadgetFamilies; ++f) {
    EXPECT_NE(FamilyControlMaker(f), nullptr) << "family " << f;
    ASSERT_EQ(classes[f].size(), 1u) << "family " << f << " has no kind, or its kinds get different controls";
    EXPECT_NE(*classes[f].begin(), std::type_index(typeid(void))) << "family " << f;
    EXPECT_TRUE(all.insert(*classes[f].begin()).second) << "family " << f << " shares its control with another";
  }
  EXPECT_EQ(FamilyControlMaker(kGadgetFamilies), nullptr);
  EXPECT_EQ(FamilyControlMaker(-1), nullptr);
}

// "Change Face" between random kinds: the new face is a control of its own
// family, at its face size (or the old one's) and never below its minimum,
// with an alarm effect exactly when its kind has one.
TEST_F(KindTable, GeneratedChangesOfFaceGetTheNewFamilysControl) {
  const uint32_t seed = 5601;
  const int count = 400;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::type_index> classOf;
  for (int k = 0; k < kGadgetKinds; ++k) classOf.push_back(MadeClass(k));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(i));
    const int from = pick(0, kGadgetKinds - 1), to = pick(0, kGadgetKinds - 1);
    Gadget* old = NewGadget(from, 1, "");
    ASSERT_NE(old, nullptr);
    old->caption = pick(0, 1) ? "" : "Face " + std::to_string(i);
    old->bevel = pick(0, 1) == 1;
    old->view.left = pick(0, 600);
    old->view.top = pick(0, 400);
    old->view.width = pick(1, 400);
    old->view.height = pick(1, 400);
    old->DoAction(gaApply);
    const int oldWidth = old->view.width, oldHeight = old->view.height;
    Gadget* g = PlaceFromPalette(to, true, GadgetRef(old), 0, 0);
    ASSERT_NE(g, nullptr) << KindName(from) << " to " << KindName(to);
    const GadgetKindInfo& row = KindInfo(to);
    InstrumentWidget* w = GadgetControl(g);
    ASSERT_NE(w, nullptr) << KindName(to);
    EXPECT_EQ(std::type_index(typeid(*w)), classOf[to]) << KindName(from) << " to " << KindName(to);
    EXPECT_TRUE(old->Has(gsDeleted));
    EXPECT_EQ(g->view.left, old->view.left);
    EXPECT_EQ(g->view.top, old->view.top);
    EXPECT_GE(g->view.width, row.minWidth) << KindName(to);
    EXPECT_GE(g->view.height, row.minHeight) << KindName(to);
    // The LED and the number boxes size themselves on apply.
    if (to != gkLED && row.family != gfNumber) {
      const bool face = from != to && row.faceWidth > 0;
      EXPECT_EQ(g->view.width, std::max(face ? row.faceWidth : oldWidth, row.minWidth))
          << KindName(from) << " to " << KindName(to);
      EXPECT_EQ(g->view.height, std::max(face ? row.faceHeight : oldHeight, row.minHeight))
          << KindName(from) << " to " << KindName(to);
    }
    EXPECT_EQ(g->effect != nullptr, Gadget::HasAlarmEffect(to)) << KindName(to);
    SweepDeletedGadgets();
    DeleteAllGadgets();
  }
}

}  // namespace
