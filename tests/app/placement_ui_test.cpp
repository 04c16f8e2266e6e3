// Windows where the user can use them, on the real main window: the node
// configuration dialog inside the screen with its caption, and the tariff
// window beside the Graph whose chart its clicks read.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>

#include <cstdlib>

#include "app/mainform_fixture.h"
#include "app/screen_ui.h"
#include "base/system/appstate.h"
#include "nodes/nodeconfig_ui.h"
#include "nodes/nodetable.h"
#include "pages/instruments/gadget.h"
#include "app/pagedisplay_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetmenu.h"
#include "pages/pagetable.h"
#include "pages/charts/tariff_ui.h"

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// All that the screen shows of a window: its frame and the caption that
// the screen picture draws above it.
QRect OnScreen(const QWidget* w) {
  QRect r = w->frameGeometry();
  const QRect caption = CaptionRect(w);
  if (!caption.isEmpty()) r = r.united(caption.adjusted(-1, -1, 1, 0));
  return r;
}

bool Near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 && std::abs(qBlue(a) - b.blue()) < 24;
}

class Placement : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("placement");
    ASSERT_TRUE(AppStarted.load());
  }
  static void TearDownTestSuite() { CloseForm(); }
  void TearDown() override {
    for (TFH_DlgForm* d : OpenWindows<TFH_DlgForm>()) delete d;
    if (TariffWindow) delete TariffWindow.data();
    DeleteAllGadgets();
    DeleteAllNodes();
  }
  // A Graph with a log on the page on show, at left, top in the page.
  static Gadget* Graph(int left, int top, int width, int height) {
    Gadget* g = NewGadget(gkGraph, CurrentPage, "kWh");
    g->view.left = left;
    g->view.top = top;
    g->view.width = width;
    g->view.height = height;
    g->LogFile = "meter.clg";
    g->DoAction(gaApply);
    ShowPageGadgets();
    QApplication::processEvents();
    return g;
  }
  static QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

}  // namespace

// With every group on show the dialog is taller than this screen; it opens
// at its home all the same, its caption in the page area and on the screen
// picture.
TEST_F(Placement, NodeDialogOpensInsideTheScreenWithItsCaption) {
  QApplication::processEvents();  // the main window settled where it shows
  form_->MenuAction("Em_FH_Config")->trigger();
  ASSERT_EQ(OpenWindows<TFH_DlgForm>().size(), 1u);
  TFH_DlgForm* dialog = OpenWindows<TFH_DlgForm>()[0];
  QApplication::processEvents();
  const QRect caption = CaptionRect(dialog);
  ASSERT_FALSE(caption.isEmpty());  // headless the screen picture draws it
  EXPECT_TRUE(Available().contains(OnScreen(dialog)));
  // Frame and caption 10 pixels inside the page area, and 10 more: the
  // dialog asks for that offset.
  const QPoint area = form_->ScrollBox->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(OnScreen(dialog).topLeft(), area + QPoint(20, 20));
  // The screen picture shows the caption there, in the caption's colour.
  const QImage* screen = ComposeScreen();
  ASSERT_NE(screen, nullptr);
  const QColor colour = dialog->isActiveWindow() ? dialog->palette().color(QPalette::Active, QPalette::Highlight)
                                                 : QColor(0x80, 0x80, 0x80);
  EXPECT_TRUE(Near(screen->pixel(caption.right() - 4, caption.top() + 2), colour));
}

// The tariff window leaves the chart free for the clicks that set its
// period: beside the Graph, wherever the screen has room.
TEST_F(Placement, TariffWindowOpensBesideTheGraph) {
  const struct {
    const char* what;
    int left, top, width, height;
  } cases[] = {
      {"small Graph at the left: right of it", 10, 10, 120, 80},
      // At the page's top, so that the window fits below it on the 800-pixel
      // screen under the main window's caption.
      {"wide Graph: below it", 10, 0, 700, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gadget* g = Graph(c.left, c.top, c.width, c.height);
    QWidget* chart = GadgetControl(g);
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(chart->isVisible());
    RunGadgetMenuCommand(g, gmTariffTool);
    ASSERT_FALSE(TariffWindow.isNull());
    QApplication::processEvents();
    const QRect window = OnScreen(TariffWindow.data());
    const QRect graph = GlobalRect(chart);
    EXPECT_FALSE(window.intersects(graph))
        << "window " << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
    EXPECT_TRUE(Available().contains(window));
    if (c.width < 200) {
      EXPECT_GT(window.left(), graph.right());
    } else {
      EXPECT_GT(window.top(), graph.bottom());
    }
    delete TariffWindow.data();
    DeleteAllGadgets();
    QApplication::processEvents();
  }
}
