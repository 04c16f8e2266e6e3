// Remote clicks and main-thread hand-over through Qt's event loop.
#include "app/web/remoteclick_ui.h"
#include "app/web_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <QLineEdit>
#include <QMenu>

#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/users/users.h"
#include "nodes/nodetable.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/gadgetmenu_ui.h"
#include "pages/controls/gadgetmouse_ui.h"
#include "pages/controls/instrument_ui.h"
#include "platform/jpeg.h"
#include "app/screen_ui.h"

namespace {

// Records what reaches it.
class Pad : public QWidget {
 public:
  using QWidget::QWidget;
  // Totals since the pad was made, with nothing here to reset them, so a test that clicks
  // repeatedly compares with a count read before the click.
  int presses = 0, releases = 0, menus = 0;
  Qt::MouseButton button = Qt::NoButton;
  QPoint at;
  std::function<void()> onPress;  // a command the press sets off

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Runs before the count goes up, so whoever sees presses change finds the results of onPress
    // already stored.
    if (onPress) onPress();
    ++presses;
    button = e->button();
    // Widget coordinates, so a test gets back the very point it passed to pad->mapToGlobal.
    at = e->position().toPoint();
  }
  void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
  void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};

// A real window with one tool bar action and a Pad as its centre, in front of the fixture's web
// server. The test's own thread is Qt's main thread: requests go out from a helper thread in QtGet
// while this one turns the event loop, and the tests then read what the window received.
class RemoteClickTest : public WebFixture {
 protected:
  // The window first: the server starts with its hooks.
  void SetUp() override {
    window.resize(400, 300);
    toolBar = window.addToolBar(QStringLiteral("ToolBar"));
    action = toolBar->addAction(QStringLiteral("Go"));
    QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
    pad = new Pad;
    window.setCentralWidget(pad);
    window.show();
    // Lets the show and layout events run first, since the tests work out screen positions from
    // the widgets' geometry.
    QApplication::processEvents();
    WebFixture::SetUp();
  }
  void InstallWindow() override {
    WebFixture::InstallWindow();
    InstallRemoteClick(&window);
  }
  // A request from another thread while this one runs Qt's event loop.
  Reply QtGet(const std::string& target, const std::string& user = "", const std::string& pass = "") {
    Reply r;
    std::atomic<bool> done{false};
    // Joining at once would stop the event loop this thread has to turn for work handed over to
    // it, and the request could wait for that work. The helper writes r before it sets done, and r
    // is read after the join.
    std::thread t([&] {
      r = HttpGet(port, target, user, pass);
      done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    t.join();
    // The click's move, press and release follow on later turns of the loop.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return r;
  }
  // p on the screen.
  static std::string Click(const char* button, QPoint p) {
    // The address carries both coordinates 9 higher than the screen position: screen point (130,
    // 240) goes out as X=139,Y=249. The right-click test finds the pad hit at exactly its chosen
    // point, so the offset has to match what the receiving side takes off.
    return std::string("/mouse.jpg?M=") + button + ",X=" + std::to_string(p.x() + 9) +
           ",Y=" + std::to_string(p.y() + 9);
  }

  QMainWindow window;
  // The window owns the tool bar, its action and the pad through Qt's parent links, so these
  // pointers are not deleted here.
  QToolBar* toolBar = nullptr;
  QAction* action = nullptr;
  Pad* pad = nullptr;
  int triggered = 0;
};

}  // namespace

TEST_F(RemoteClickTest, LeftClickPressesAToolBarButton) {
  QWidget* button = toolBar->widgetForAction(action);
  ASSERT_NE(button, nullptr);
  const QPoint p = button->mapToGlobal(button->rect().center());
  const Reply r = QtGet(Click("L", p));
  EXPECT_EQ(r.status, 200);
  // The click is answered with the bytes of error.jpg under status 200, so the status alone does
  // not tell that a picture was taken.
  EXPECT_EQ(r.body, home.read("server/error.jpg"));
  EXPECT_EQ(triggered, 1);
  EXPECT_TRUE(CaptureRequest.load());
}

TEST_F(RemoteClickTest, RightClickPressesAndAsksForTheContextMenu) {
  const QPoint p = pad->mapToGlobal(QPoint(30, 40));
  QtGet(Click("R", p));
  EXPECT_EQ(pad->presses, 1);
  EXPECT_EQ(pad->releases, 1);
  EXPECT_EQ(pad->menus, 1);
  EXPECT_EQ(pad->button, Qt::RightButton);
  EXPECT_EQ(pad->at, QPoint(30, 40));
  EXPECT_EQ(triggered, 0);
}

TEST_F(RemoteClickTest, RightClickOnANumberEditOpensTheInstrumentMenu) {
  // The instrument's text box hands the click to the instrument.
  struct Page {
    explicit Page(QWidget* area) {
      InstallGadgetControls(area);
      InstallGadgetMouse();
      CurrentPage = 1;
      AppStarted = true;
    }
    // A destructor, because a failing ASSERT returns from the test early and the global state must
    // still be undone. The popup closes before the gadgets it may belong to are deleted, and the
    // handlers go in the reverse order of their installation.
    ~Page() {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      DeleteAllGadgets();
      RemoveGadgetMouse();
      RemoveGadgetControls();
      AppStarted = false;
    }
  } page(pad);
  Gadget* g = NewGadget(gkNumberEdit, 1, "");
  ASSERT_NE(g, nullptr);
  g->view.left = 30;
  g->view.top = 40;
  g->DoAction(gaApply);
  g->DoAction(gaUpdate);
  // The text box must be shown and placed before its position is mapped to the screen below.
  QApplication::processEvents();
  auto* edit = GadgetControl(g)->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->isVisible());
  QtGet(Click("R", edit->mapToGlobal(QPoint(6, 6))));
  QMenu* menu = ShownGadgetMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), menu) << "not the text box's Undo/Cut/Paste menu";
  EXPECT_EQ(menu->actions().front()->text(), "Properties of NumberEdit");
}

TEST_F(RemoteClickTest, ClicksOutsideTheWindowOrBehindAModalWindowDoNothing) {
  // One click is far out in X, the other far out in Y, so each coordinate is tried by itself.
  QtGet("/mouse.jpg?M=R,X=5000,Y=10");
  QtGet("/mouse.jpg?M=L,X=20,Y=5000");
  // Beside the window, on the empty screen.
  const QPoint beside = window.geometry().bottomRight() + QPoint(20, 20);
  // Without this, a small screen would turn the case into another click off the screen.
  ASSERT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(beside));
  EXPECT_FALSE(RemoteClickAt(false, beside.x(), beside.y(), kWebRightsClick));
  QtGet(Click("L", beside));
  EXPECT_EQ(pad->presses, 0);

  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  QApplication::processEvents();
  QWidget* button = toolBar->widgetForAction(action);
  QtGet(Click("L", button->mapToGlobal(button->rect().center())));
  EXPECT_EQ(triggered, 0);
  modal.close();
  QApplication::processEvents();
  // The same click works once the dialog is gone, which shows that the dialog held it back and not
  // a wrong position.
  QtGet(Click("L", button->mapToGlobal(button->rect().center())));
  EXPECT_EQ(triggered, 1);
}

TEST_F(RemoteClickTest, ClicksNeedControllerRightsWhenRealUsersExist) {
  // Entries 0 and 1 hold the default users, so the real ones start at 2. The third value is the
  // level: 1 for alice, who is refused, and 2 for bob, who may click.
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  UserTable[3] = USER{"bob", HashPassword("bob-pw"), 2, 0};
  WebServerUsersChanged();
  QWidget* button = toolBar->widgetForAction(action);
  const std::string target = Click("L", button->mapToGlobal(button->rect().center()));
  EXPECT_EQ(QtGet(target).status, 401);
  EXPECT_EQ(QtGet(target, "alice", "alice-pw").status, 403);
  EXPECT_EQ(triggered, 0);
  EXPECT_EQ(QtGet(target, "bob", "bob-pw").status, 200);
  EXPECT_EQ(triggered, 1);
}

// Desk users and web users of every level: the command a remote click sets
// off holds the rights both users hold, no more; and a click from afar
// does not put off the desk user's inactivity time-out.
TEST_F(RemoteClickTest, GeneratedClicksActWithTheLowerOfTheTwoUsersRights) {
  const unsigned kSeed = 61003;
  const int kCases = 200;
  std::mt19937 rng(kSeed);
  // desk0..desk4 in entries 2..6, web0..web4 in 7..11 (sorted by name).
  for (int level = 0; level < kPrivLevels; ++level) {
    UserTable[2 + level] = USER{"desk" + std::to_string(level), HashPassword("pw-desk"), level, 60};
    UserTable[7 + level] =
        USER{"web" + std::to_string(level), HashPassword("pw-web" + std::to_string(level)), level, 0};
  }
  WebServerUsersChanged();
  // Each mask contains the one before it, so the rights granted show up as a run of low bits in
  // held.
  static const int kMasks[] = {1, 3, 7, 15};
  int held = -1;  // the masks RequirePrivilege granted during the press, as bits
  pad->onPress = [&held] {
    held = 0;
    for (int k = 0; k < 4; ++k)
      if (RequirePrivilege(kMasks[k], true)) held |= 1 << k;
  };
  const QPoint p = pad->mapToGlobal(QPoint(30, 40));
  for (int n = 0; n < kCases && !HasFailure(); ++n) {
    const int desk = static_cast<int>(rng() % 7);  // 5: Default Viewer, 6: Default Admin
    const int web = static_cast<int>(rng() % kPrivLevels);
    // 0 to 4 pick entries 2 to 6, 5 picks entry 1 and 6 picks entry 0.
    LogOnUser(desk < 5 ? 2 + desk : desk - 5 == 0 ? 1 : 0);
    const int deskMask = RightsMask[desk < 5 ? desk : desk == 5 ? 0 : kPrivAdministrator];
    held = -1;
    const int presses = pad->presses;
    const Reply r = QtGet(Click("L", p), "web" + std::to_string(web), "pw-web" + std::to_string(web));
    const std::string where = "seed " + std::to_string(kSeed) + " case " + std::to_string(n) + ": desk " +
                              std::to_string(desk) + ", web level " + std::to_string(web);
    // A web user lacking any bit of the click rights is refused before the pad sees a press.
    if ((RightsMask[web] & kWebRightsClick) != kWebRightsClick) {
      EXPECT_EQ(r.status, 403) << where;
      EXPECT_EQ(pad->presses, presses) << where;
      continue;
    }
    ASSERT_EQ(r.status, 200) << where;
    // The press may come on a later turn than the answer, so this allows up to 200 more short
    // turns.
    for (int i = 0; i < 200 && pad->presses == presses; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(pad->presses, presses) << where;
    int expected = 0;
    // A mask counts when both users hold all its bits. With a desk mask of 7 and a web mask of 15,
    // the masks 1, 3 and 7 pass and 15 does not, so expected is 1 + 2 + 4 = 7.
    for (int k = 0; k < 4; ++k)
      if ((kMasks[k] & deskMask & RightsMask[web]) == kMasks[k]) expected |= 1 << k;
    EXPECT_EQ(held, expected) << where;
    // After the click, the desk's own commands have the desk's rights again.
    EXPECT_EQ(RequirePrivilege(deskMask, true), true) << where;
  }
  // The time left before the desk user's time-out keeps running down.
  LogOnUser(2 + kPrivAdministrator);
  const std::string full = UserStatusText();
  // Over two seconds, so the hour has run below 0:59:59 by the time of the check. A click that
  // restarted it would show 1:00:00 or 0:59:59 again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  QtGet(Click("L", p), "web4", "pw-web4");
  const std::string after = UserStatusText();
  EXPECT_NE(after, full) << "the click put the time-out off: " << after;
  EXPECT_EQ(after.find("1:00:00"), std::string::npos) << after;
  EXPECT_EQ(after.find("0:59:59"), std::string::npos) << after;
  LogOnUser(1);
}

TEST_F(RemoteClickTest, NodeDataAndTheUserTableComeThroughQueuedCalls) {
  COMMS* n = CreateNode(0, 0, kProtocolFieldhub, nullptr);
  ASSERT_NE(n, nullptr);
  n->SetName("Tank");
  const Reply r = QtGet("/nodedata.html");
  EXPECT_EQ(r.status, 200);
  // The page built directly on this thread must equal the one fetched through the server.
  EXPECT_EQ(r.body, NodeDataPage());
  EXPECT_NE(r.body.find("NodeName=Tank"), std::string::npos);
  // Nodes outlive the fixture's window, so the test removes its own.
  DeleteAllNodes();
}

TEST_F(RemoteClickTest, ScreenPictureIsAsLargeAsTheScreen) {
  ASSERT_TRUE(CaptureScreenToJpeg(ServerFolder + "\\screen.jpg", true, ServerQuality.load()));
  const Reply r = QtGet("/screen.jpg");
  EXPECT_EQ(r.status, 200);
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  // The size is taken from the decoded picture itself, so a placeholder of another size would not
  // pass.
  ASSERT_TRUE(DecodeJpeg(std::vector<uint8_t>(r.body.begin(), r.body.end()), rgb, w, h));
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(w, screen.width());
  EXPECT_EQ(h, screen.height());
}
