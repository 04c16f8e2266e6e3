// An instrument after Apply in the properties editor against the same
// instrument loaded from its saved section: every kind made from the palette,
// seeded changes in the editor's fields, the two drawn offscreen and compared
// pixel for pixel.
#include "pages/gadget_fixture.h"
#include "pages/editors/editor_windows.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/instruments/pinger.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties.h"
#include "pages/editors/properties_ui.h"
#include "pages/pagetable.h"
#include "base/files/db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace {

class ApplyReload : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    page_ = std::make_unique<QWidget>();
    page_->resize(1280, 1000);
    InstallGadgetControls(page_.get());
    ResetAllPageData();
    LiveNode(0);
  }
  void TearDown() override {
    CloseEditorWindows();
    SettleEvents();
    ResetAllPageData();
    GadgetTest::TearDown();
    RemoveGadgetControls();
    page_.reset();
  }

  // The instrument drawn as it stands after a few ticks.
  static QImage Drawn(Gadget* g) {
    // A ping monitor's first ping goes out at a random tick: none in either
    // picture.
    if (g->pinger) g->pinger->countdown = 1000;
    Ticks(3);
    SettleEvents();
    InstrumentWidget* w = GadgetControl(g);
    if (!w) return QImage();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The instrument's section as a QEL file would hold it.
  std::string Section(const Gadget& g) {
    {
      Db db("configs\\apply.qel", Direction::Save);
      WriteGadgetSection(g, db, 0);
      db.Flush(true);
    }
    return home.read("configs/apply.qel");
  }

  std::unique_ptr<QWidget> page_;
};

// The two pictures of a case that differ: QEL_SHOTS=folder keeps them.
void Keep(const QImage& applied, const QImage& loaded, int index) {
  const char* dir = std::getenv("QEL_SHOTS");
  if (!dir || !*dir) return;
  const QString stem = QString::fromLocal8Bit(dir) + "/apply-reload-" + QString::number(index);
  applied.save(stem + "-applied.png");
  loaded.save(stem + "-loaded.png");
}

// A record of what was typed, for the failure message.
struct Changes {
  std::ostringstream text;
  template <class T>
  void Note(const char* field, const T& value) {
    text << " " << field << "=" << value;
  }
};

// Seeded changes to the fields the kind's editor shows.
void ChangeFields(TPropertiesForm& f, std::mt19937& rng, Changes& c) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto maybe = [&] { return pick(0, 2) != 0; };
  auto text = [&](QLineEdit* e, const char* name, const std::string& v) {
    if (!e->isEnabled() || !maybe()) return;
    e->setText(QString::fromStdString(v));
    c.Note(name, "\"" + v + "\"");
  };
  auto spin = [&](QSpinBox* s, const char* name) {
    if (!s->isEnabled() || !maybe()) return;
    const int v = pick(s->minimum(), std::min(s->maximum(), s->minimum() + 100));
    s->setValue(v);
    c.Note(name, v);
  };
  auto tick = [&](QCheckBox* b, const char* name) {
    if (!b->isEnabled() || !maybe()) return;
    const bool v = pick(0, 1) != 0;
    b->setChecked(v);
    c.Note(name, v);
  };
  const char* captions[] = {"", "Sine", "Ramp", "Temp", "Low;Mid;High", "Flow m3"};
  text(f.ICaption, "caption", captions[pick(0, 5)]);
  const char* units[] = {"", "m3/h", "C", "%"};
  text(f.Units, "units", units[pick(0, 3)]);
  text(f.Remark, "remark", "note " + std::to_string(pick(0, 99)));
  if (f.NodeGBox->isEnabled() && maybe()) {
    f.Type->setCurrentIndex(QELVAR);
    emit f.Type->activated(QELVAR);
    f.Port->setValue(pick(1, 50));
    c.Note("port", f.Port->value());
  }
  if (f.ScaleGBox->isEnabled() && maybe()) {
    const int smin = pick(-50, 50);
    const int smax = smin + pick(1, 400);
    f.RMin->setText("0");
    f.RMax->setText(QString::number(pick(100, 5000)));
    f.SMin->setText(QString::number(smin));
    f.SMax->setText(QString::number(smax));
    c.Note("range", f.RMax->text().toStdString() + ":" + std::to_string(smin) + ".." + std::to_string(smax));
  }
  spin(f.Precision, "precision");
  if (f.SectorGBox->isEnabled() && maybe()) {
    const int m = pick(0, 700);
    f.SecM->setValue(m);
    f.SecH->setValue(pick(m, 1000));
    c.Note("sectors", std::to_string(m) + "/" + std::to_string(f.SecH->value()));
  }
  tick(f.SectorShow, "sectorShow");
  tick(f.Beveled, "bevel");
  tick(f.Transparent, "transparent");
  tick(f.Centered, "centred");
  tick(f.TrackSector, "trackSector");
  tick(f.TrackLed, "trackLed");
  tick(f.AlarmH, "alarmH");
  spin(f.NeedleShape, "needle");
  spin(f.SectorOffset, "sectorOffset");
  spin(f.SectorWidth, "sectorWidth");
  if (f.GraphGBox->isEnabled()) {
    spin(f.NumPorts, "channels");
    spin(f.Fill, "fill");
  }
}

// Every kind as the palette makes it, its fields changed and applied, paints
// as the instrument read back from the section that a save writes.
TEST_F(ApplyReload, GeneratedApplyPaintsAsTheReloadedInstrument) {
  const uint32_t seed = 6203;
  const int count = 152;
  std::mt19937 rng(seed);
  for (int v = 0; v < 60; ++v) SetQelVariable(v, int32_t(rng() % 5000));
  for (int i = 0; i < count; ++i) {
    const int kind = i % kGadgetKinds;
    OpenPalette(40, 60, false, nullptr)->IconClicked(kind);
    SettleEvents();
    TPropertiesForm* f = ShownPropertiesForm();
    ASSERT_NE(f, nullptr) << KindName(kind);
    Gadget* g = ValidateGadget(f->Instrument());
    ASSERT_NE(g, nullptr);
    Changes changes;
    ChangeFields(*f, rng, changes);
    f->ApplyClick();
    Boxes().clear();
    f->CloseClick();
    SettleEvents();
    const QImage applied = Drawn(g);
    const std::string section = Section(*g);

    // A fresh load of that section.
    {
      Db db("configs\\apply.qel", Direction::Load);
      LoadGadgets(db);
    }
    Ticks(1);
    ASSERT_EQ(GadgetCount(), 1);
    const QImage loaded = Drawn(GadgetList);
    const std::string reloaded = Section(*GadgetList);
    EXPECT_EQ(section, reloaded) << "seed " << seed << " case " << i << " " << KindName(kind) << changes.text.str();
    EXPECT_FALSE(applied.isNull());
    EXPECT_TRUE(applied == loaded) << "seed " << seed << " case " << i << " " << KindName(kind) << changes.text.str()
                                   << "\n"
                                   << section;
    if (applied != loaded) Keep(applied, loaded, i);
    DeleteAllGadgets();
    Ticks(1);
    SettleEvents();
  }
}

// The captions typed for a new meter, bar and thermometer show after Apply,
// before any save and reload.
TEST_F(ApplyReload, CaptionsTypedForNewInstrumentsShowAtOnce) {
  const struct {
    int kind;
    const char* caption;
    int left;
  } cases[] = {{gkMeter270, "Sine", 20}, {gkHBar, "Ramp", 260}, {gkThermometer, "Temp", 540}};
  for (const auto& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    OpenPalette(20, c.left, false, nullptr)->IconClicked(c.kind);
    SettleEvents();
    TPropertiesForm* f = ShownPropertiesForm();
    ASSERT_NE(f, nullptr);
    Gadget* g = ValidateGadget(f->Instrument());
    ASSERT_NE(g, nullptr);
    f->ICaption->setText(c.caption);
    f->ApplyClick();
    f->CloseClick();
    SettleEvents();
    Ticks(2);
    EXPECT_TRUE(g->view.options & coName1);
    EXPECT_EQ(g->view.signal.name1, c.caption);
  }
  Ticks(1);
  for (Gadget* g = GadgetList; g; g = g->next) GadgetControl(g)->Sync(*g);
  if (const char* dir = std::getenv("QEL_SHOTS"); dir && *dir)
    page_->grab(QRect(0, 0, 640, 200)).save(QString::fromLocal8Bit(dir) + "/apply-captions.png");
}

}  // namespace
