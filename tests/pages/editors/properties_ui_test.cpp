// The properties editor and the instrument palette drawn offscreen: every
// kind's editor, Apply and Close, the palette's add and replace, and a new
// instrument set up in the editor surviving a save and a reload.
#include "pages/gadget_fixture.h"
#include "pages/editors/editor_windows.h"
#include "nodes/nodefile.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/controls/instrument_ui.h"
#include "pages/pagetable.h"
#include "pages/editors/palette.h"
#include "pages/editors/palette_ui.h"
#include "pages/editors/properties.h"
#include "pages/editors/properties_ui.h"
#include "base/files/db.h"
#include "support/node_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QToolTip>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>

namespace {

// PNGs of the windows: QEL_SHOTS=folder keeps them.
void Keep(QWidget* w, const char* name) {
  const char* dir = std::getenv("QEL_SHOTS");
  // Unset and empty both mean that no pictures are wanted, so an ordinary run writes nothing.
  if (!dir || !*dir) return;
  // Saving a picture does not create missing folders, so the folder is made first.
  QDir().mkpath(QString::fromLocal8Bit(dir));
  w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Drives the real editor and palette windows on a page widget that carries the instruments'
// controls. Tests fill the fields and call ApplyClick, CloseClick and TimerTick themselves, so
// nothing waits for a mouse or a timer, and messages are collected in Boxes(). Two kinds of
// waiting matter: Settle runs pending window events, such as those that bring up the editor after
// a palette click, while Ticks carries out the removal of deleted instruments. SetUp also
// registers the page, node and instrument sections, which the save and reload test needs.
class PropertiesUi : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    page_ = std::make_unique<QWidget>();
    page_->resize(1000, 800);
    // The page is only lent here; page_ keeps the ownership and has to outlive the controls placed
    // on it.
    InstallGadgetControls(page_.get());
    ResetAllPageData();
    RegisterConfigSection(kConfigPages, "Page", LoadPageSettings, SavePageSettings, nullptr, ResetAllPageData);
    RegisterConfigSection(kConfigNodes, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
    RegisterConfigSection(kConfigGadgets, "Ins", LoadGadgets, SaveGadgets, DeleteAllGadgets);
  }
  void TearDown() override {
    // The editors go first, while the instruments and the page they work on still stand.
    CloseEditorWindows();
    UnregisterConfigSection(kConfigPages);
    UnregisterConfigSection(kConfigNodes);
    UnregisterConfigSection(kConfigGadgets);
    ResetAllPageData();
    GadgetTest::TearDown();
    // After the instruments are torn down but before the page is destroyed, because the controls
    // are children of that page.
    RemoveGadgetControls();
    page_.reset();
  }
  static TPropertiesForm* Form() { return ShownPropertiesForm(); }
  static void Settle() { SettleEvents(); }
  std::unique_ptr<QWidget> page_;
};

// Opens one editor per kind and holds it against the tables: the title, the height from
// LayoutProperties, and a sample of controls against PropertyShown. The grab and the TimerTick
// then make sure that drawing and refreshing work with whatever controls that kind hides.
TEST_F(PropertiesUi, EveryKindBuildsAndShowsItsControls) {
  for (int k = 0; k < kGadgetKinds; ++k) {
    Gadget* g = NewGadget(k, 1, "");
    TPropertiesForm* f = OpenProperties(g);
    ASSERT_NE(f, nullptr) << KindName(k);
    EXPECT_EQ(f->windowTitle().toStdString(), std::string("Properties of ") + KindName(k));
    const PropLayout l = LayoutProperties(k);
    EXPECT_EQ(f->height(), 8 + l.windowHeight) << KindName(k);
    struct {
      QWidget* w;
      int control;
    } probes[] = {{f->CaptionGBox, pcCaptionGBox}, {f->NodeGBox, pcNodeGBox},     {f->URL, pcURL},
                  {f->PingerGBox, pcPingerGBox},   {f->ScaleGBox, pcScaleGBox},   {f->ScaleGBox2, pcScaleGBox2},
                  {f->GraphGBox, pcGraphGBox},     {f->SectorGBox, pcSectorGBox}, {f->AlarmGBox, pcAlarmGBox},
                  {f->GlyphFile, pcGlyphFile},     {f->Refresh, pcRefresh},       {f->VideoSrc, pcVideoSrc},
                  {f->TrackLed, pcTrackLed},       {f->SetColour, pcSetColour},   {f->Apply, pcRemark}};
    // In Qt a child counts as visible only when its window is shown, so this also proves that the
    // editor is on screen. Hidden controls must be disabled as well.
    for (const auto& p : probes) {
      EXPECT_EQ(p.w->isVisible(), PropertyShown(k, p.control)) << KindName(k) << " " << p.control;
      EXPECT_EQ(p.w->isEnabled(), PropertyShown(k, p.control)) << KindName(k) << " " << p.control;
    }
    EXPECT_FALSE(f->grab().isNull());
    f->TimerTick();
    if (k == gkMeter270) Keep(f, "properties-editor");
    f->CloseClick();
    // Closing is finished by pending events; they are run for each kind, so that the count after
    // the loop finds no editor left.
    Settle();
  }
  EXPECT_EQ(OpenPropertiesCount(), 0);
}

// Both editors are open side by side, and the real widgets must show the 43 pixels that the layout
// test finds in the numbers.
TEST_F(PropertiesUi, FlexVMeterRowsSitHigher) {
  TPropertiesForm* flex = OpenProperties(NewGadget(gkFlexVMeter, 1, ""));
  TPropertiesForm* vmeter = OpenProperties(NewGadget(gkVMeter, 1, ""));
  EXPECT_EQ(flex->NodeGBox->y(), vmeter->NodeGBox->y() - 43);
  EXPECT_EQ(flex->Apply->y(), vmeter->Apply->y() - 43);
}

TEST_F(PropertiesUi, OtherPageGivesVisibilityError) {
  // Page 2, while the other tests work on page 1: an instrument that is not in view gets a message
  // and no editor.
  Gadget* g = NewGadget(gkLED, 2, "");
  EXPECT_EQ(OpenProperties(g), nullptr);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Visibility Error!"});
}

TEST_F(PropertiesUi, ApplyOfAChangedRangeRedrawsTheInstrument) {
  Gadget* g = OnVariable(gkMeter270, 5);
  InstrumentWidget* control = GadgetControl(g);
  ASSERT_NE(control, nullptr);
  TPropertiesForm* f = OpenProperties(g);
  // Read after the editor has opened, so that any drawing caused by opening is not counted.
  const int before = control->Repaints();
  f->SMax->setText("250");
  f->ApplyClick();
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  EXPECT_DOUBLE_EQ(g->range.scale_max, 250);
  // The drawn signal has its own copy of the upper end; if that stayed behind, the needle would go
  // on using the old scale.
  EXPECT_DOUBLE_EQ(g->view.signal.valueTo, 250);
  control->repaint();
  EXPECT_GT(control->Repaints(), before);
}

TEST_F(PropertiesUi, FractionalRangeIsMadeWhole) {
  Gadget* g = OnVariable(gkValueInd, 5);
  TPropertiesForm* f = OpenProperties(g);
  f->SMin->setText("0");
  f->SMax->setText("2.5");
  f->ApplyClick();
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Instrument cannot support\nfractional scaled range\nRecalculate scale factors"});
  EXPECT_DOUBLE_EQ(g->range.scale_min, 0);
  EXPECT_DOUBLE_EQ(g->range.scale_max, 2);
  // The corrected end must also reach the field. Left at 2.5, it would count as a changed end at
  // the next Apply and bring up the message again.
  EXPECT_EQ(f->SMax->text().toStdString(), "2");
}

TEST_F(PropertiesUi, EqualRawEndsTurnRedAndAreReported) {
  Gadget* g = OnVariable(gkHBar, 5);
  TPropertiesForm* f = OpenProperties(g);
  f->RMin->setText("100");
  f->RMax->setText("100");
  f->ApplyClick();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error in instrument scaling factors"});
  // With equal ends neither field alone is at fault, so both are marked.
  EXPECT_EQ(f->RMin->palette().color(QPalette::Base), QColor(255, 0, 0));
  EXPECT_EQ(f->RMax->palette().color(QPalette::Base), QColor(255, 0, 0));
  EXPECT_EQ(g->range.raw_max, 1000);  // kept
}

TEST_F(PropertiesUi, VoltsFollowsThePortTypeAndDefaultFillsTheRange) {
  Gadget* g = NewGadget(gkMeter270, 1, "");
  g->port = PortAddress{0, 0, ANALOGUE_IN};
  g->Volts = true;
  TPropertiesForm* f = OpenProperties(g);
  EXPECT_TRUE(f->Volts->isVisible());
  EXPECT_TRUE(f->Volts->isChecked());
  f->Type->setCurrentIndex(DIGITAL_IN);
  // Setting the index from code does not raise activated, which Qt keeps for a choice by the user,
  // so the test raises it itself. The index in the list is the port type's number.
  emit f->Type->activated(DIGITAL_IN);
  EXPECT_FALSE(f->Volts->isVisible());
  EXPECT_FALSE(f->Volts->isChecked());
  // Volts shown as counts again.
  EXPECT_EQ(f->RMax->text().toStdString(), std::to_string(g->range.raw_max));
  f->Type->setCurrentIndex(QELVAR);
  // The type is read from the list as it stands, without Apply. For QELVAR that gives 0 to 100000
  // raw, 100 scaled, and sectors at 333 and 666.
  f->DefaultClick();
  EXPECT_EQ(f->RMin->text().toStdString(), "0");
  EXPECT_EQ(f->RMax->text().toStdString(), "100000");
  EXPECT_EQ(f->SMax->text().toStdString(), "100");
  EXPECT_EQ(f->SecM->value(), 333);
  EXPECT_EQ(f->SecH->value(), 666);
}

TEST_F(PropertiesUi, VoltsOfADigitalPortIsNeitherShownNorConverted) {
  Gadget* g = OnVariable(gkVBar, 5);
  g->port = PortAddress{0, 3, DIGITAL_IN};
  g->range = ScaleRange{0, 1, 0.0, 1.0};
  // The flag is set although a digital port has no volts. The editor must ignore it when it fills
  // the raw fields and clear it on Apply; a conversion in either direction would change the raw
  // end of 1.
  g->Volts = true;
  TPropertiesForm* f = OpenProperties(g);
  EXPECT_FALSE(f->Volts->isVisible());
  EXPECT_FALSE(f->Volts->isChecked());
  EXPECT_EQ(f->RMax->text().toStdString(), "1");
  f->ApplyClick();
  EXPECT_FALSE(g->Volts);
  EXPECT_EQ(g->range.raw_max, 1);
}

TEST_F(PropertiesUi, TimerUnticksAllThreeSectorsAndDropsAGoneInstrument) {
  Gadget* g = OnVariable(gkTankV, 5);
  TPropertiesForm* f = OpenProperties(g);
  f->AlarmL->setChecked(true);
  f->AlarmM->setChecked(true);
  f->AlarmH->setChecked(true);
  // The middle limit stands above the high one. The tick pulls it down to 400 and leaves the high
  // limit as it is.
  f->SecM->setValue(900);
  f->SecH->setValue(400);
  f->TimerTick();
  // An instrument can store two alarm sectors at most, so three ticks are taken back together.
  EXPECT_FALSE(f->AlarmL->isChecked() || f->AlarmM->isChecked() || f->AlarmH->isChecked());
  EXPECT_EQ(f->SecM->value(), 400);
  // Gone (say from a script): the ticks run on, Apply says so.
  g->MarkDeleted();
  Ticks(1);
  f->TimerTick();
  f->ApplyClick();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Instrument no longer exists!"});
}

TEST_F(PropertiesUi, TimerShowsTheLiveAndSpoofedValue) {
  Gadget* g = OnVariable(gkMeter270, 7);
  // The variable is at the middle of a raw range of 0 to 1000, which scales to 50.
  SetQelVariable(7, 500);
  TPropertiesForm* f = OpenProperties(g);
  f->TimerTick();
  EXPECT_EQ(f->Value->text().toStdString(), "500");
  EXPECT_EQ(f->Scaled->text().toStdString(), "50");
  // While spoofing, the Value field turns from a display into an input: the tick stores its 250 in
  // the instrument and scales that to 25, not the live 500.
  f->SpoofValue->setChecked(true);
  f->Value->setText("250");
  f->TimerTick();
  EXPECT_TRUE(g->Spoofing);
  EXPECT_EQ(g->SpoofValue, 250);
  EXPECT_EQ(f->Scaled->text().toStdString(), "25");
}

TEST_F(PropertiesUi, NodeListFollowsTheNodeTable) {
  TPropertiesForm* f = OpenProperties(OnVariable(gkMeter270, 7));
  ASSERT_NE(f, nullptr);
  // The check itself is shared code. What it gets from this editor is the node list and a
  // TimerTick as the way to bring that list up to date.
  ExpectNodeListFollowsTheTable(f->Node, 0, CallingOnce([f] { f->TimerTick(); }));
}

TEST_F(PropertiesUi, PresetChangesTheRangeAtOnce) {
  // Written before the editor opens, because the preset has to be in the list straight after
  // opening.
  home.write("gadgetscales/tank.gsc",
             "raw_max=4000\r\nraw_min=100\r\nscale_max=80\r\nscale_min=10\r\n"
             "Precision=2\r\nVolts=0\r\n");
  Gadget* g = OnVariable(gkTankR, 5);
  TPropertiesForm* f = OpenProperties(g);
  ASSERT_EQ(f->ConfigSelect->count(), 1);
  f->ConfigSelect->setCurrentIndex(0);
  // Choosing a preset writes to the instrument at once, and ApplyClick is deliberately not called.
  // Setting the index alone raises no user signal, so the handler is called directly.
  f->PresetChosen();
  EXPECT_EQ(g->range.raw_max, 4000);
  EXPECT_EQ(g->range.raw_min, 100);
  EXPECT_DOUBLE_EQ(g->range.scale_max, 80);
  EXPECT_EQ(f->RMax->text().toStdString(), "4000");
}

TEST_F(PropertiesUi, LogFileOfAnotherGraphIsRefused) {
  Gadget* other = NewGadget(gkGraph, 1, "");
  other->LogFile = "boiler.clg";
  Gadget* g = OnVariable(gkGraph, 3);
  g->LogFile = "mine.clg";
  TPropertiesForm* f = OpenProperties(g);
  f->LogName->setText("boiler.clg");
  f->ApplyClick();
  // A refused name leaves the old one in place; it neither clears the log nor takes the name away
  // from the other chart.
  EXPECT_EQ(g->LogFile, "mine.clg");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Log file boiler.clg\nIs already in use"});
}

TEST_F(PropertiesUi, JpegPictureIsStoredButReported) {
  // The file exists, so the only complaint left is the one about its extension. Unlike a refused
  // log name, the picture name is stored all the same.
  home.write("media/pump.jpeg", "x");
  Gadget* g = NewGadget(gkSGraphic, 1, "");
  TPropertiesForm* f = OpenProperties(g);
  f->Image_or_script_file->setText("media\\pump.jpeg");
  f->ApplyClick();
  EXPECT_EQ(g->units_image_URL, "media\\pump.jpeg");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Invalid graphic file\nname must be .bmp/jpg/gif"});
}

TEST_F(PropertiesUi, CaptionEscapesBecomeBytesButNeverNul) {
  Gadget* g = NewGadget(gkLabel, 1, "");
  TPropertiesForm* f = OpenProperties(g);
  f->ICaption->setText("Two&#013;&#010;Lines&#000;end");
  f->ApplyClick();
  // The two line-end escapes become bytes, while &#000; stays as its six characters because a NUL
  // would end the text.
  EXPECT_EQ(g->caption, "Two\r\nLines&#000;end");
  EXPECT_EQ(f->ICaption->text().toStdString(), "Two&#013;&#010;Lines&#000;end");
}

TEST_F(PropertiesUi, PaletteInstrumentClosedBeforeApplyGoes) {
  // The palette takes the top before the left, so 40, 300 puts the instrument at left 300 and top
  // 40.
  TInstruments* palette = OpenPalette(40, 300, false, nullptr);
  palette->IconClicked(gkLED);
  Settle();
  TPropertiesForm* f = Form();
  ASSERT_NE(f, nullptr);
  Gadget* g = ValidateGadget(f->Instrument());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->view.left, 300);
  EXPECT_EQ(g->view.top, 40);
  // Closed without an Apply, the new instrument is given up, and the next tick removes it.
  f->CloseClick();
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 0);

  OpenPalette(10, 10, false, nullptr)->IconClicked(gkLED);
  Settle();
  f = Form();
  ASSERT_NE(f, nullptr);
  // One Apply is enough to make the instrument permanent, so the same Close now leaves it in the
  // list.
  f->ApplyClick();
  f->CloseClick();
  Ticks(1);
  EXPECT_EQ(GadgetCount(), 1);
}

// Every kind as the palette makes it, on a page with a node: Apply with
// nothing changed shows no message and keeps the instrument; made and
// closed without Apply, it goes, and its control with it.
TEST_F(PropertiesUi, EveryKindFromThePaletteAppliesAsItComes) {
  // A program folder seeded by an older version: the sample pictures come
  // from the shipped defaults.
  const char* before = std::getenv("QEL_DEFAULTS");
  // Copied, since the text that getenv points to may not survive the setenv below. Later on,
  // before is only asked whether the variable had been set at all.
  const std::string kept = before ? before : "";
  setenv("QEL_DEFAULTS", QEL_TEST_SOURCE_DIR "/home", 1);
  LiveNode(0);
  auto place = [](int k) {
    OpenPalette(40, 60, false, nullptr)->IconClicked(k);
    Settle();
    return Form();
  };
  for (int k = 0; k < kGadgetKinds; ++k) {
    SCOPED_TRACE(KindName(k));
    TPropertiesForm* f = place(k);
    ASSERT_NE(f, nullptr);
    f->ApplyClick();
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    // Emptied each time, so that a message for one kind is not reported again for the kinds after
    // it.
    Boxes().clear();
    f->CloseClick();
    Settle();
    Ticks(1);
    ASSERT_EQ(GadgetCount(), 1);
    EXPECT_NE(GadgetControl(GadgetList), nullptr);
    // The applied instrument is removed before the second round, so that the counts there speak of
    // the second instrument alone.
    GadgetList->MarkDeleted();
    Ticks(1);
    Settle();

    f = place(k);
    ASSERT_NE(f, nullptr);
    f->CloseClick();
    Settle();
    Ticks(1);
    // Run once more after the tick, since removing the instrument also has to remove its control,
    // and the page is searched for leftovers next.
    Settle();
    EXPECT_EQ(GadgetCount(), 0);
    EXPECT_TRUE(page_->findChildren<InstrumentWidget*>().isEmpty());
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    Boxes().clear();
  }
  if (before) setenv("QEL_DEFAULTS", kept.c_str(), 1);
  else unsetenv("QEL_DEFAULTS");
}

TEST_F(PropertiesUi, ChangeFaceKeepsPlaceAndTheOldOneGoesAtTheNextTick) {
  Gadget* meter = OnVariable(gkMeter270, 9);
  meter->view.left = 220;
  meter->view.top = 130;
  meter->caption = "Flow";
  // Kept so that the old meter can be asked for after its replacement, when the pointer may no
  // longer be used.
  const GadgetRef old(meter);
  TInstruments* palette = OpenPalette(meter->view.top, meter->view.left, true, meter);
  palette->IconClicked(gkLED);
  Settle();
  TPropertiesForm* f = Form();
  ASSERT_NE(f, nullptr);
  Gadget* led = ValidateGadget(f->Instrument());
  ASSERT_NE(led, nullptr);
  // The face is new, but the place, the caption and the port come from the meter.
  EXPECT_EQ(led->kind, gkLED);
  EXPECT_EQ(led->view.left, 220);
  EXPECT_EQ(led->view.top, 130);
  EXPECT_EQ(led->caption, "Flow");
  EXPECT_EQ(led->port.index, 9);
  f->CloseClick();  // no Apply: a new face stays
  Ticks(1);
  EXPECT_EQ(ValidateGadget(old), nullptr);
  EXPECT_EQ(GadgetCount(), 1);
}

TEST_F(PropertiesUi, PaletteHintsAndScreenshot) {
  // The saved state is the base line for the end of the test, where opening the palette must not
  // have marked the configuration as changed.
  MarkConfigSaved();
  TInstruments* palette = OpenPalette(0, 0, false, nullptr);
  // As many rows as the kind table needs, every icon wholly inside the window.
  EXPECT_EQ(palette->size(), QSize(PaletteWidth(), PaletteHeight(29)));
  EXPECT_EQ(palette->Icons[8]->pos(), QPoint(PaletteIconLeft(8), PaletteIconTop(8, 29)));
  for (int k = 0; k < kGadgetKinds; ++k) {
    ASSERT_NE(palette->Icons[k], nullptr) << KindName(k);
    // The whole rectangle of each icon is tested, not only its corner, so an icon cut off at the
    // edge fails.
    EXPECT_TRUE(palette->rect().contains(palette->Icons[k]->geometry())) << KindName(k);
  }
  palette->IconHovered(gkTankC, QPoint(10, 10));
  EXPECT_EQ(palette->ShownHint().toStdString(), "Tank orConical hopper");
  palette->BackgroundHovered();
  EXPECT_TRUE(palette->ShownHint().isEmpty());
  // The icons are the kinds' own controls: no two alike.
  EXPECT_NE(PaletteIcon(gkMeter270), PaletteIcon(gkLED));
  EXPECT_EQ(PaletteIcon(gkTankC).size(), QSize(64, 64));
  // The icons are drawn by the kinds' own controls, yet none of that may leave an instrument
  // behind or count as a change.
  EXPECT_EQ(GadgetCount(), 0);
  EXPECT_FALSE(ConfigModified());
  Keep(palette, "instrument-palette");
}

TEST_F(PropertiesUi, AddedAndConfiguredInstrumentSurvivesSaveAndReload) {
  MarkConfigSaved();
  OpenPalette(60, 400, false, nullptr)->IconClicked(gkGraph);
  Settle();
  TPropertiesForm* f = Form();
  ASSERT_NE(f, nullptr);
  f->Type->setCurrentIndex(QELVAR);
  // The field counts from 1 and the port's index from 0, so 21 is found as 20 after the reload.
  f->Port->setValue(21);
  f->RMin->setText("0");
  f->RMax->setText("2000");
  f->SMin->setText("0");
  f->SMax->setText("150");
  f->SecM->setValue(400);
  f->SecH->setValue(750);
  f->AlarmH->setChecked(true);
  f->ICaption->setText("Boiler flow");
  // The name is built from the caption in the field, so the caption has to be typed before this;
  // it need not have been applied.
  f->LogDefaultClick();
  EXPECT_EQ(f->LogName->text().toStdString(), "Boiler_flow.clg");
  f->ApplyClick();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
  f->CloseClick();
  Ticks(1);
  ASSERT_EQ(GadgetCount(), 1);
  EXPECT_TRUE(ConfigModified());

  QelFilePath = "configs\\props.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  CloseConfig();
  // An empty list here proves that the instrument checked below was read from the file.
  ASSERT_EQ(GadgetCount(), 0);
  // Set again, so that the load does not depend on what closing the configuration leaves in the
  // path.
  QelFilePath = "configs\\props.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  ASSERT_EQ(GadgetCount(), 1);
  const Gadget* g = GadgetList;
  EXPECT_EQ(g->kind, gkGraph);
  EXPECT_EQ(g->view.left, 400);
  EXPECT_EQ(g->view.top, 60);
  EXPECT_EQ(g->port.type, QELVAR);
  EXPECT_EQ(g->port.index, 20);
  EXPECT_EQ(g->range.raw_max, 2000);
  EXPECT_DOUBLE_EQ(g->range.scale_max, 150);
  EXPECT_EQ(g->SecM, 400);
  EXPECT_EQ(g->SecH, 750);
  // The ticked high box comes back as sector 2.
  EXPECT_EQ(g->AlarmSec, 2);
  EXPECT_EQ(g->caption, "Boiler flow");
  // Log names are kept lower-case, as every path below the program folder.
  EXPECT_EQ(LowerCase(g->LogFile), "boiler_flow.clg");
}

}  // namespace

namespace {

TEST_F(PropertiesUi, InstrumentMenuOpensTheEditorAndThePalette) {
  // Connects the editor and the palette to the instrument menu, whose commands have nothing to
  // open in this test otherwise.
  InstallPropertiesEditor();
  Gadget* g = OnVariable(gkHMeter, 4);
  RunGadgetMenuCommand(g, gmProperties);
  TPropertiesForm* f = Form();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ValidateGadget(f->Instrument()), g);
  f->CloseClick();
  Settle();
  RunGadgetMenuCommand(g, gmChangeFace);
  bool palette = false;
  // The menu command returns no window, so the palette is looked for among all top-level windows,
  // and a hidden one does not count.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<TInstruments*>(w); p && p->isVisible()) palette = true;
  EXPECT_TRUE(palette);
  // The connections are global and would otherwise reach into the tests that follow.
  GadgetWindows() = GadgetMenuWindows{};
}

// The instrument's section as the QEL file would hold it.
std::string SectionOf(TempHome& home, const Gadget& g) {
  {
    // The inner block ends the Db before the file is read back, so nothing of the section can
    // still be held in memory.
    Db db("configs\\section.qel", Direction::Save);
    WriteGadgetSection(g, db, 0);
    db.Flush(true);
  }
  return home.read("configs/section.qel");
}

// The lines of b that differ from a's.
std::string Changed(const std::string& a, const std::string& b) {
  // Lines are paired by position, so one inserted line makes those after it appear as well. That
  // does no harm, as the result only explains a failure; the verdict comes from comparing the
  // whole texts.
  std::istringstream sa(a), sb(b);
  std::string la, lb, out;
  while (std::getline(sb, lb)) {
    // Once the first text has run out, a failed getline can leave the last line in la, which would
    // then be compared again.
    if (!std::getline(sa, la)) la.clear();
    if (la != lb) out += " [" + la + "] -> [" + lb + "]";
  }
  return out;
}

// Seeded settings of every kind (ranges with a dozen significant digits,
// also on kinds that draw a scale, volts on an analogue input, captions, colours, sectors, alarms, chart
// settings): Apply with nothing changed in the editor leaves the
// instrument's section exactly as it was.
TEST_F(PropertiesUi, GeneratedApplyWithNothingChangedKeepsEveryValue) {
  // A fixed seed makes a run repeatable with the same standard library, and a failure prints it
  // together with the case number.
  const uint32_t seed = 5404;
  const int count = 190;
  std::mt19937 rng(seed);
  // Both bounds are included, so pick(0, 2) has three outcomes.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A figure of many digits: 0.000123456789, 98765.4321, ...
  auto figure = [&]() {
    const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(rng);
    return mantissa * std::pow(10.0, pick(-6, 4));
  };
  CreateNode(0, 0, kProtocolFieldhub, nullptr);
  NodeLedReceive(0);
  for (int i = 0; i < count; ++i) {
    const int kind = i % kGadgetKinds;
    Gadget* g = NewGadget(kind, 1, "");
    // Follows the rule for showing the Volts box. On another kind or port, Apply would clear the
    // flag and the section would differ for a good reason.
    const bool volts = Gadget::HasRanges(kind) && !Gadget::IsInput(kind) && pick(0, 2) == 0;
    g->port =
        volts ? PortAddress{0, uint16_t(pick(0, 15)), ANALOGUE_IN} : PortAddress{0, uint16_t(pick(0, 900)), QELVAR};
    g->Volts = volts;
    if (volts) {
      g->range.raw_min = pick(0, 2000);
      // At least one above the lower end, because equal raw ends would be refused.
      g->range.raw_max = pick(g->range.raw_min + 1, 4095);
    } else {
      g->range.raw_min = pick(-100000, 100000);
      g->range.raw_max = g->range.raw_min + pick(1, 1000000);
    }
    if (FractionalScaleAllowed(kind)) {
      // The lower end is zero or negative and figure() is always positive, so the ends cannot meet
      // or cross.
      g->range.scale_min = pick(0, 1) ? 0.0 : -figure();
      g->range.scale_max = figure();
    } else if (pick(0, 3) == 0) {
      // Fractional ends as a file may hold them on a kind that draws a scale.
      g->range.scale_min = pick(0, 1) ? 0.0 : -figure();
      g->range.scale_max = figure();
    } else {
      g->range.scale_min = pick(-500, 0);
      g->range.scale_max = g->range.scale_min + pick(1, 5000);
    }
    if (kind == gkGraphOpPoint) g->range2 = ScaleRange{pick(0, 10), pick(11, 70000), -figure(), figure()};
    g->Precision = pick(0, 9);
    g->caption = "Cap" + std::to_string(pick(0, 99999)) + (pick(0, 1) ? ";Mid;High" : "");
    g->rem = "note " + std::to_string(pick(0, 999));
    g->colour = uint32_t(pick(0, 0xFFFFFF));
    g->colour_Inner = uint32_t(pick(0, 0xFFFFFF));
    g->font.colour = uint32_t(pick(0, 0xFFFFFF));
    g->font.size = pick(6, 20);
    g->font.bold = pick(0, 1);
    g->SecM = pick(0, 500);
    // Drawn from SecM upwards, because the editor pulls a middle limit that lies above the high
    // one down to it.
    g->SecH = pick(g->SecM, 1000);
    g->CSecL = uint32_t(pick(0, 0xFFFFFF));
    g->CSecM = uint32_t(pick(0, 0xFFFFFF));
    g->CSecH = uint32_t(pick(0, 0xFFFFFF));
    // The seven pairs that the three boxes can express. A pair in falling order would come back
    // from the boxes sorted and look like a change.
    const int8_t alarms[][2] = {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {0, 2}, {0, 1}, {1, 2}};
    const auto& a = alarms[pick(0, 6)];
    g->AlarmSec = a[0];
    g->AlarmSec2 = a[1];
    g->ClickScreen = pick(0, 100);
    g->NeedleShape = pick(1, 7);
    g->SectorOffset = pick(0, 99);
    g->SectorWidth = pick(0, 84);
    if (kind == gkGraph) {
      g->NumPorts = uint8_t(pick(1, 8));
      g->FillChannelNo = uint8_t(pick(0, 8));
      g->Zoom = uint16_t(pick(1, 100) * 10);
    }
    if (Gadget::IsLabel(kind)) g->units_image_URL = pick(0, 1) ? "" : "m3/h";
    // Lets the instrument adjust itself to its new settings before the first snapshot, so that any
    // later difference comes from the editor.
    g->DoAction(gaApply);
    const std::string before = SectionOf(home, *g);
    TPropertiesForm* f = OpenProperties(g);
    ASSERT_NE(f, nullptr);
    Boxes().clear();
    f->ApplyClick();
    const std::string after = SectionOf(home, *g);
    // The whole section is compared, so a setting that the editor does not even show is caught too
    // if Apply changes it.
    EXPECT_EQ(before, after) << "seed " << seed << " case " << i << " " << KindName(kind) << ":"
                             << Changed(before, after);
    f->CloseClick();
    Settle();
    g->MarkDeleted();
    Ticks(1);
  }
}

TEST_F(PropertiesUi, UnchangedScaleFieldKeepsItsDigitsAndATypedOneIsRead) {
  Gadget* g = NewGadget(gkGraph, 1, "");
  g->port = PortAddress{0, 3, QELVAR};
  g->range = ScaleRange{0, 1000, 0.0, 0.000123456789};
  g->DoAction(gaApply);
  TPropertiesForm* f = OpenProperties(g);
  ASSERT_NE(f, nullptr);
  f->ApplyClick();
  // Exact on purpose. If Apply read the number back from the shortened text in the field, the last
  // digits would be lost, so an untouched field has to leave the stored value alone.
  EXPECT_EQ(g->range.scale_max, 0.000123456789);
  // A field that was typed in is read after all, and a small value on a chart is taken without
  // being made whole.
  f->SMax->setText("0.00025");
  f->ApplyClick();
  EXPECT_DOUBLE_EQ(g->range.scale_max, 0.00025);
}

}  // namespace
