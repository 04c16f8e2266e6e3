// A click on an instrument while the cause editor is open fills the editor
// from the instrument and does nothing else.
#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "events/causeform_ui.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "events/events.h"
#include "pages/gadget_fixture.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/gadgetmouse_ui.h"

namespace {

class CausePickTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    InitEvents();
    InstallGadgetMouse();
    GadgetMouse().showMenu = [this](Gadget&) { ++menus; };
    Scratch().Reset(0);
  }
  void TearDown() override {
    GadgetWindows().properties = nullptr;
    CloseCauseForm();
    RemoveGadgetMouse();
    FreeEvents();
    GadgetTest::TearDown();
  }
  int menus = 0;
};

TEST_F(CausePickTest, AClickedInstrumentFillsTheOpenCauseEditor) {
  Gadget* g = NewGadget(gkValueInd, 1, "");
  g->caption = "Tank level;High;Low";
  g->port = PortAddress{0, 6, QELVAR};
  g->range = ScaleRange{0, 1000, 0.0, 50.0};
  g->SecM = 333;
  g->SecH = 666;
  g->view.left = 10;
  g->view.top = 10;
  g->view.width = 80;
  g->view.height = 30;

  // Without the editor the click acts as it always does: here the menu.
  ControlMouseDown(*g, gmbLeft, 0, 5, 5);
  EXPECT_EQ(menus, 1);

  OpenCauseForm(0, nullptr);
  TCauseForm* f = TCauseForm::Open();
  ASSERT_NE(f, nullptr);
  f->SetPointSource->setCurrentIndex(kSectorMid);
  ControlMouseDown(*g, gmbLeft, 0, 5, 5);
  EXPECT_EQ(menus, 1) << "the editor took the click";
  EXPECT_EQ(f->CName->text(), "Tank level");
  EXPECT_EQ(f->Port->value(), 7);
  EXPECT_EQ(f->Type->currentIndex(), QELVAR);
  EXPECT_EQ(f->RMax->text(), "1000");
  EXPECT_NEAR(f->SMax->text().toDouble(), 50.0, 1e-6);
  EXPECT_NEAR(f->Lower->text().toDouble(), 16.65, 1e-4);
  EXPECT_NEAR(f->Upper->text().toDouble(), 33.3, 1e-4);
  f->RefreshTimer();
  EXPECT_TRUE(f->SetPointSource->isEnabled());
  f->OK->click();
  const EVCAUSE& c = Scratch().cause[0];
  EXPECT_EQ(c.name, "Tank level");
  EXPECT_EQ(c.point.index, 6);
  EXPECT_EQ(c.range.raw_max, 1000);
  EXPECT_DOUBLE_EQ(c.range.scale_max, 50.0);
  QCoreApplication::processEvents();
}

TEST_F(CausePickTest, PropertiesOfThePickedInstrumentCopyItAgain) {
  int properties = 0;
  GadgetWindows().properties = [&](Gadget&) { ++properties; };
  Gadget* g = NewGadget(gkValueInd, 1, "");
  g->caption = "Tank level";
  g->port = PortAddress{0, 6, QELVAR};
  g->range = ScaleRange{0, 1000, 0.0, 50.0};
  Gadget* other = NewGadget(gkValueInd, 1, "");
  other->caption = "Other";
  other->port = PortAddress{0, 2, QELVAR};
  OpenCauseForm(0, nullptr);
  TCauseForm* f = TCauseForm::Open();
  ASSERT_NE(f, nullptr);
  ControlMouseDown(*g, gmbLeft, 0, 5, 5);
  ASSERT_EQ(f->Port->value(), 7);
  // The instrument changes in its properties editor; the cause editor's
  // fields are edited meanwhile.
  g->port.index = 8;
  g->range.scale_max = 80.0;
  f->CName->setText("typed");
  RunGadgetMenuCommand(g, gmProperties);
  EXPECT_EQ(properties, 1);
  EXPECT_EQ(f->Port->value(), 9);
  EXPECT_NEAR(f->SMax->text().toDouble(), 80.0, 1e-6);
  EXPECT_EQ(f->CName->text(), "Tank level");
  // Another instrument's properties leave the editor as it is.
  RunGadgetMenuCommand(other, gmProperties);
  EXPECT_EQ(properties, 2);
  EXPECT_EQ(f->Port->value(), 9);
  // Nor does a new editor take the instrument the closed one had picked.
  CloseCauseForm();
  OpenCauseForm(0, nullptr);
  f = TCauseForm::Open();
  ASSERT_NE(f, nullptr);
  f->CName->setText("fresh");
  RunGadgetMenuCommand(g, gmProperties);
  EXPECT_EQ(f->CName->text(), "fresh");
  QCoreApplication::processEvents();
}

}  // namespace
