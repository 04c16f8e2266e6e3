// The real main window used from afar: its own run loop makes the pictures
// of /screen.jpg, and the clicks come through /mouse.jpg.
#include "app/remote_main_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "app/pagedisplay_ui.h"
#include "pages/instruments/gadget.h"
#include "app/scriptor_ui.h"
#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/widgets/mbox_ui.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

class RemoteMainForm : public RemoteMainSuite {
 protected:
  static void SetUpTestSuite() { OpenRemoteForm("remotemain"); }
  void SetUp() override {
    g_messages.clear();
    ResetUsers();
    CloseConfig();  // which stops the server
    ServerPort = port_;
    ServerActive = true;
    RestartWebServer();
    ASSERT_EQ(WebServerPort(), port_);
  }
  void TearDown() override {
    MessageBoxes().show = &RecordMessage;
    MessageBoxes().post = nullptr;
  }

  // Pictures as the browser polls them until one differs from the earlier
  // one within the rectangle by more than the mean; false when none does
  // within 5 s.
  bool PictureChanges(const Picture& earlier, const QRect& r, double mean) {
    double most = 0;
    for (int i = 0; i < 50; ++i) {
      most = std::max(most, Fetch().differenceIn(earlier, r));
      if (most > mean) return true;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the picture differs by " << most << " at most";
    return false;
  }
};

}  // namespace

// The tick asks in a box (here, whether to fetch a newer version), which
// shows once the tick has returned: the screen picture keeps coming with the
// box in it, and the browser's click on NO answers it.
TEST_F(RemoteMainForm, AMessageBoxInsideTheTickShowsAndIsAnsweredByARemoteClick) {
  InstallMessageBox();
  Browse([&] {
    const Picture before = Fetch();
    OnMain([] { NewerVersionFound = true; });
    ASSERT_TRUE(WaitFor([] { return Box() != nullptr; }));
    const QRect at = Read<QRect>([] { return Box()->geometry(); });
    EXPECT_TRUE(PictureChanges(before, at.adjusted(2, 2, -2, -2), 30.0)) << "the box never showed in /screen.jpg";
    Click(Read<QPoint>([] { return CentreOf(Box()->Cancel); }));
    EXPECT_TRUE(WaitFor([] { return Box() == nullptr; })) << "the remote click did not answer the box";
  });
}

// A right click on the empty page opens the page menu where the click was.
TEST_F(RemoteMainForm, ARemoteRightClickOpensThePageMenuAtTheClickPoint) {
  Browse([&] {
    const QPoint at = Read<QPoint>([] { return form_->PaintBox->mapToGlobal(QPoint(220, 160)); });
    Click(at, "R");
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    EXPECT_EQ(Read<QPoint>([] { return QApplication::activePopupWidget()->geometry().topLeft(); }), at);
    // A click beside it closes it.
    Click(at - QPoint(60, 60));
    EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  });
}

// An instrument drag (a dial turned by a left press) follows the pointer
// every tick: after a remote click the pointer is at that click.
TEST_F(RemoteMainForm, ARemoteClickIsWhereThePointerIsForInstrumentDrags) {
  Browse([&] {
    const QPoint at = Read<QPoint>([] { return form_->PaintBox->mapToGlobal(QPoint(300, 120)); });
    Click(at);
    int x = -1, y = -1;
    OnMain([&] { ASSERT_TRUE(GadgetEnv().cursorPosition && GadgetEnv().cursorPosition(x, y)); });
    EXPECT_EQ(QPoint(x, y), at);
  });
}

// File > Script, then the script window's File button, from afar: the file
// dialog shows in /screen.jpg above the window (kept on top) and its Cancel
// answers.
TEST_F(RemoteMainForm, TheScriptWindowsFileDialogShowsAndAnswersRemotely) {
  OnMain([] { RunScript(""); });
  ASSERT_EQ(Scriptors().size(), 1u);
  TScriptor* window = Scriptors().front();
  Browse([&] {
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    const Picture before = Fetch();
    Click(Read<QPoint>([&] { return CentreOf(window->SFile); }));
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    const QRect at = Read<QRect>([] { return QApplication::activeModalWidget()->geometry(); });
    EXPECT_TRUE(PictureChanges(before, at.adjusted(2, 2, -2, -2), 8.0))
        << "the file dialog never showed in /screen.jpg";
    Click(Read<QPoint>([] {
      auto* box = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>();
      return box ? CentreOf(box->button(QDialogButtonBox::Cancel)) : QPoint(-100, -100);
    }));
    EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }))
        << "the remote click did not answer the file dialog";
  });
  CloseAllScriptors();
}

// A stop signal while the script window's File dialog waits: the dialog is
// ended and has returned before the configuration's close deletes the
// window (which used to free the dialog under its own caller), and the
// program ends in order. Run in a process of its own, as it shuts down.
TEST_F(RemoteMainForm, AStopSignalWhileAScriptWindowsFileDialogWaitsEndsInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The dialog runs its loop inside whatever call opens it: the test
        // acts from a timer that runs within that loop.
        static std::vector<std::string> order;
        RunScript("");
        if (Scriptors().size() != 1) std::_Exit(2);
        TScriptor* window = Scriptors().front();
        QObject::connect(window, &QObject::destroyed, [] { order.push_back("window"); });
        auto* watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, [] {
          static bool signalled = false;
          auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          if (!signalled && dialog) {
            QObject::connect(dialog, &QDialog::finished, [] { order.push_back("dialog"); });
            signalled = true;
            raise(SIGTERM);
          }
          if (signalled && ShuttingDown.load() && Scriptors().empty())
            std::_Exit(order == std::vector<std::string>{"dialog", "window"} ? 0 : 5);
        });
        watch->start(10);
        QTimer::singleShot(0, window, [window] { window->SFileClick(); });
        QTimer::singleShot(20000, [] { std::_Exit(4); });
        for (;;) QApplication::processEvents(QEventLoop::AllEvents, 50);
      },
      ::testing::ExitedWithCode(0), "");
}
