// The special instruments' controls offscreen: the ping monitor after a
// loopback ping, the operating point graph's point info window, the web cam
// without a camera.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QCameraDevice>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "nodes/ui_shots.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/users/users.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/oppointinfo_ui.h"
#include "pages/controls/panels_ui.h"
#include "pages/instruments/pinger.h"
#include "platform/icmp.h"
#include "support/test_support.h"

namespace {

// Checks special instruments by building each one on a page and reading back its fields, its drawn
// pixels or its info window. A test makes the gadget, sets its size or ranges, and runs gaApply
// before it asks for the control. Shot then syncs the control and grabs it as an image. The ping
// tests also call GadgetsTick in a loop to move the monitor on. TearDown deletes the gadgets
// first, then waits for pings still in flight, and only then removes the hooks and the page.
class Specials : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteAllGadgets();
    ResetUsers();
    page_ = std::make_unique<QWidget>();
    page_->resize(900, 700);
    InstallGadgetControls(page_.get());
    InstallGadgetMouse();
    CurrentPage = 1;
    AppStarted = true;
    GadgetTicks = 1000;
  }
  void TearDown() override {
    DeleteAllGadgets();
    WaitPingsFinished(5000);
    RemoveGadgetMouse();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppStarted = false;
  }
  static QImage Shot(Gadget* g) {
    InstrumentWidget* w = GadgetControl(g);
    EXPECT_NE(w, nullptr);
    w->Sync(*g);
    // RGB32 has no alpha, so the pixel checks compare plain colours.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  TempHome home_;
  std::unique_ptr<QWidget> page_;
};

}  // namespace

TEST_F(Specials, PingMonitorOnLoopback) {
  Gadget* g = NewGadget(gkPinger, 1, "127.0.0.1");
  g->caption = "Loopback";
  g->view.width = 170;
  g->view.height = 60;
  g->DoAction(gaApply);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Ticks until the ping is reported good or ten seconds pass; the short sleep gives the reply
  // time to arrive between ticks. The assertion after the loop tells the two endings apart.
  while (g->view.hint != "Ping OK" && std::chrono::steady_clock::now() < until) {
    GadgetsTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(g->view.hint, "Ping OK");
  const QImage image = Shot(g);
  // The lamp is lime.
  const QColor lamp = image.pixelColor(11, 8);
  EXPECT_GT(lamp.green(), 150) << lamp.name().toStdString();
  EXPECT_LT(lamp.red(), 120) << lamp.name().toStdString();
  SaveShot(GadgetControl(g), "screenshot-ping-monitor.png");
}

// A new ping monitor has no host: it shows so, in a dark lamp, and counts
// nothing.
TEST_F(Specials, PingMonitorWithoutAHostSaysSo) {
  Gadget* g = NewGadget(gkPinger, 1, "");
  g->caption = "New monitor";
  g->view.width = 170;
  g->view.height = 60;
  g->DoAction(gaApply);
  for (int i = 0; i < 30; ++i) GadgetsTick();
  EXPECT_EQ(g->view.signal.unit, kPingNoHostUnit);
  EXPECT_EQ(g->pinger->fails, 0);
  const QImage image = Shot(g);
  const QColor lamp = image.pixelColor(11, 8);
  // Pure red or lime already sums to 255, so a limit of 200 rules out a brightly lit lamp.
  EXPECT_LT(lamp.red() + lamp.green() + lamp.blue(), 200) << lamp.name().toStdString();
  SaveShot(GadgetControl(g), "screenshot-ping-monitor-no-host.png");
}

TEST_F(Specials, PointInfoFollowsPressAndDrag) {
  QImage picture(200, 100, QImage::Format_RGB32);
  picture.fill(QColor(230, 240, 250));
  std::filesystem::create_directories(home_.file("media"));
  picture.save(QString::fromStdString(home_.file("media/diagram.bmp")), "BMP");
  Gadget* g = NewGadget(gkGraphOpPoint, 1, "media\\diagram.bmp");
  // This range is read up the picture's height and range2 across its width, as the expected texts
  // below show.
  g->range = ScaleRange{0, 1000, 0.0, 50.0};
  g->range2 = ScaleRange{0, 1000, 0.0, 10.0};
  g->DoAction(gaApply);
  g->DoAction(gaUpdate);
  InstrumentWidget* w = GadgetControl(g);
  ASSERT_NE(w, nullptr);
  w->Sync(*g);
  ASSERT_EQ(w->width(), 200) << "the control takes the picture's size";

  GadgetMouseDown(*g, gmbLeft, 0, 100, 25);
  TOpPointInfo* info = OpPointInfoWindow();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isWindow());
  // X is 100 of 200 pixels on 0 to 10, so 5. Y counts from the bottom: 1 - 25/100 = 0.75 of 0 to
  // 50, so 37.5.
  EXPECT_EQ(info->Label->text().toStdString(), "X=5.000000\nY=37.500000");
  SaveShot(info, "screenshot-point-info.png");

  // A drag passes the cursor's screen position.
  const QPoint screen = w->mapToGlobal(QPoint(50, 100));
  GadgetMouse().chartPointInfo(*g, 0, screen.x(), screen.y());
  // A quarter of the width gives 2.5, and y = 100 is the bottom edge, so Y is 0.
  EXPECT_EQ(info->Label->text().toStdString(), "X=2.500000\nY=0.000000");

  // The press lands away from the first one, so closing does not depend on hitting the same point.
  GadgetMouseDown(*g, gmbLeft, 0, 10, 10);
  QApplication::processEvents();
  EXPECT_EQ(OpPointInfoWindow(), nullptr) << "a second press closes it";
}

TEST_F(Specials, WebCamWithoutCamera) {
  // With a camera present ConnectWebCam could succeed, and the checks below expect it to return 0.
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  Gadget* g = NewGadget(gkWebCam, 1, "");
  g->caption = "Gate";
  g->VideoIndex = 0;
  g->view.width = 320;
  g->view.height = 240;
  g->DoAction(gaApply);
  InstrumentWidget* w = GadgetControl(g);
  ASSERT_NE(w, nullptr);
  const QImage image = Shot(g);
  EXPECT_FALSE(WebCamLive(w));
  EXPECT_EQ(ConnectWebCam(*g), 0);
  EXPECT_FALSE(WebCamLive(w));
  EXPECT_EQ(image.size(), QSize(320, 240)) << "the panel keeps its size";
  SaveShot(w, "screenshot-web-cam.png");
}

// The capture session's pictures through the same path, from a test pattern:
// the panel takes the picture's size plus the caption strip and shows it.
TEST_F(Specials, WebCamShowsItsPreviewPictures) {
  Gadget* g = NewGadget(gkWebCam, 1, "");
  g->caption = "Gate";
  g->view.width = 320;
  g->view.height = 240;
  g->DoAction(gaApply);
  InstrumentWidget* w = GadgetControl(g);
  ASSERT_NE(w, nullptr);
  QImage pattern(160, 120, QImage::Format_RGB32);
  pattern.fill(QColor(255, 0, 0));
  // The left half stays red and the right half turns blue, so a mirrored picture would fail the
  // pixel checks.
  for (int y = 0; y < 120; ++y)
    for (int x = 80; x < 160; ++x) pattern.setPixelColor(x, y, QColor(0, 0, 255));
  ASSERT_TRUE(ShowWebCamFrame(w, pattern));
  EXPECT_EQ(g->view.width, 160);
  // 120 rows of picture plus 30 for the caption strip.
  EXPECT_EQ(g->view.height, 150);
  const QImage shot = Shot(g);
  ASSERT_EQ(shot.size(), QSize(160, 150));
  // Row 60 lies in the picture whether the strip is above or below it, and columns 20 and 140 fall
  // on either side of the split at 80.
  EXPECT_EQ(shot.pixelColor(20, 60), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(140, 60), QColor(0, 0, 255));
  // A second, larger picture lays the panel out again.
  ASSERT_TRUE(ShowWebCamFrame(w, pattern.scaled(320, 240)));
  EXPECT_EQ(g->view.width, 320);
  EXPECT_EQ(g->view.height, 270);
  // A null control is refused with false.
  EXPECT_FALSE(ShowWebCamFrame(nullptr, pattern));
}
