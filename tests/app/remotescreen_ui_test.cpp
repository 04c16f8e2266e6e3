// The remote screen end to end: a browser's view of every window and its
// clicks on them, while dialogs run their own event loops.
#include "app/web/remoteclick_ui.h"
#include "app/screen_ui.h"
#include "app/web_fixture.h"
#include "app/remote_browser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/text/datetime.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/mbox_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/picklists_ui.h"
#include "pages/controls/alarmpop_ui.h"
#include "platform/jpeg.h"

namespace {

using namespace std::chrono_literals;

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

const QColor kDialogColour(250, 210, 20);

class RemoteScreenTest : public WebFixture, public RemoteBrowser {
 protected:
  RemoteScreenTest() : RemoteBrowser(port) {}
  // The window first: the server starts with its hooks.
  void SetUp() override {
    window.resize(560, 380);
    window.move(0, 0);
    fileMenu = window.menuBar()->addMenu(QStringLiteral("&File"));
    settings = fileMenu->addAction(QStringLiteral("Settings..."));
    QObject::connect(settings, &QAction::triggered, [this] { RunDialog(); });
    fileMenu->addAction(QStringLiteral("Exit"));
    QToolBar* bar = window.addToolBar(QStringLiteral("ToolBar"));
    open = bar->addAction(QStringLiteral("Open"));
    QObject::connect(open, &QAction::triggered, [this] {
      chosen = BrowseForFile(&window, "configs", "", "QEL Files (*.qel)|*.QEL", "QEL");
      ++opened;
    });
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    pages = new QComboBox;
    pages->addItems({QStringLiteral("Overview"), QStringLiteral("Boiler"), QStringLiteral("Pumps")});
    layout->addWidget(pages);
    layout->addStretch();
    window.setCentralWidget(central);
    window.show();
    QApplication::processEvents();
    WebFixture::SetUp();
  }
  void InstallWindow() override {
    WebFixture::InstallWindow();
    InstallRemoteClick(&window);
  }
  void TearDown() override {
    ClearClockOverride();
    WebFixture::TearDown();
  }

  void RunDialog() {
    QDialog dlg(&window);
    dlg.setWindowTitle(QStringLiteral("Settings"));
    dlg.setAutoFillBackground(true);
    QPalette pal = dlg.palette();
    pal.setColor(QPalette::Window, kDialogColour);
    dlg.setPalette(pal);
    dlg.resize(260, 160);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    layout->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    dialog = &dlg;
    closeButton = close;
    dlg.exec();
    dialog = nullptr;
    closeButton = nullptr;
  }

  Picture Screen() {
    OnMain([] { CaptureScreenToJpeg(ServerFolder + "\\screen.jpg", true, 90); });
    return Fetch();
  }

  QMainWindow window;
  QMenu* fileMenu = nullptr;
  QAction* settings = nullptr;
  QAction* open = nullptr;
  QComboBox* pages = nullptr;
  QDialog* dialog = nullptr;
  QPushButton* closeButton = nullptr;
  std::string chosen;
  int opened = 0;
};

}  // namespace

TEST_F(RemoteScreenTest, MenuAndDialogShowAndAnswerThenThePageChanges) {
  Browse([&] {
    const Picture page = Screen();
    const QSize screen = Read<QSize>([] { return QGuiApplication::primaryScreen()->geometry().size(); });
    ASSERT_EQ(page.w, screen.width());
    ASSERT_EQ(page.h, screen.height());

    // The menu of the menu bar opens and shows.
    const QPoint title = Read<QPoint>([&] {
      QMenuBar* bar = window.menuBar();
      return bar->mapToGlobal(bar->actionGeometry(fileMenu->menuAction()).center());
    });
    EXPECT_EQ(Click(title), 200);
    ASSERT_TRUE(WaitFor([&] { return fileMenu->isVisible(); }));
    const QRect menuAt = Read<QRect>([&] { return fileMenu->geometry(); });
    EXPECT_GT(Screen().differenceIn(page, menuAt.adjusted(2, 2, -2, -2)), 8.0);

    // Its item opens a modal dialog, which shows over the page.
    const QPoint item =
        Read<QPoint>([&] { return fileMenu->mapToGlobal(fileMenu->actionGeometry(settings).center()); });
    Click(item);
    ASSERT_TRUE(WaitFor([&] { return dialog && dialog->isVisible(); }));
    EXPECT_FALSE(Read<bool>([&] { return fileMenu->isVisible(); }));
    const QRect dialogAt = Read<QRect>([&] { return dialog->geometry(); });
    const Picture withDialog = Screen();
    EXPECT_GT(withDialog.differenceIn(page, dialogAt.adjusted(2, 2, -2, -2)), 30.0);
    EXPECT_TRUE(Near(withDialog.at(dialogAt.topLeft() + QPoint(12, 12)), kDialogColour));
    // Headless, its caption bar is drawn above it; a click there only brings it forward.
    const QRect caption = Read<QRect>([&] { return CaptionRect(dialog); });
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_GT(withDialog.differenceIn(page, caption.adjusted(2, 2, -2, -2)), 30.0);
    Click(caption.center());
    EXPECT_TRUE(Read<bool>([&] { return dialog && dialog->isVisible(); }));

    // Behind the dialog the page takes no click; the dialog's button does.
    const QPoint selector = Read<QPoint>([&] { return CentreOf(pages); });
    ASSERT_FALSE(dialogAt.contains(selector));
    Click(selector);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Read<bool>([&] { return pages->view()->isVisible(); }));
    Click(Read<QPoint>([&] { return CentreOf(closeButton); }));
    ASSERT_TRUE(WaitFor([&] { return dialog == nullptr; }));

    // The page selector opens its list and a click on an entry changes the page.
    Click(selector);
    ASSERT_TRUE(WaitFor([&] { return pages->view()->isVisible(); }));
    std::this_thread::sleep_for(600ms);  // a release this soon after the press would be taken as part of it
    const QPoint pumps = Read<QPoint>([&] {
      QAbstractItemView* v = pages->view();
      return v->viewport()->mapToGlobal(v->visualRect(pages->model()->index(2, 0)).center());
    });
    Click(pumps);
    ASSERT_TRUE(WaitFor([&] { return pages->currentIndex() == 2; }));
    EXPECT_FALSE(Read<bool>([&] { return pages->view()->isVisible(); }));
  });
}

TEST_F(RemoteScreenTest, AClickBesideAnOpenMenuClosesItAndDoesNothingElse) {
  Browse([&] {
    Click(Read<QPoint>([&] {
      QMenuBar* bar = window.menuBar();
      return bar->mapToGlobal(bar->actionGeometry(fileMenu->menuAction()).center());
    }));
    ASSERT_TRUE(WaitFor([&] { return fileMenu->isVisible(); }));
    Click(Read<QPoint>([&] { return CentreOf(pages); }));
    ASSERT_TRUE(WaitFor([&] { return !fileMenu->isVisible(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Read<bool>([&] { return pages->view()->isVisible(); }));
    // The next click acts again.
    Click(Read<QPoint>([&] { return CentreOf(pages); }));
    EXPECT_TRUE(WaitFor([&] { return pages->view()->isVisible(); }));
  });
}

TEST_F(RemoteScreenTest, AFileDialogOpenedRemotelyShowsAndAnswers) {
  Browse([&] {
    const Picture page = Screen();
    Click(Read<QPoint>([&] { return CentreOf(window.findChild<QToolBar*>()->widgetForAction(open)); }));
    ASSERT_TRUE(WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    const QRect at = Read<QRect>([] { return QApplication::activeModalWidget()->geometry(); });
    EXPECT_GT(Screen().differenceIn(page, at.adjusted(2, 2, -2, -2)), 8.0);
    const QPoint cancel = Read<QPoint>([] {
      auto* box = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>();
      return box ? CentreOf(box->button(QDialogButtonBox::Cancel)) : QPoint(-100, -100);
    });
    Click(cancel);
    ASSERT_TRUE(WaitFor([&] { return opened == 1; }));
    EXPECT_EQ(Read<QWidget*>([] { return QApplication::activeModalWidget(); }), nullptr);
    // Later clicks are not refused.
    Click(Read<QPoint>([&] { return CentreOf(pages); }));
    EXPECT_TRUE(WaitFor([&] { return pages->view()->isVisible(); }));
  });
  EXPECT_EQ(chosen, "");  // cancelled, with no file named before
}

// A click from a browser is not the desk user's activity: his time-out runs
// on, however the click's events reach the main window.
TEST_F(RemoteScreenTest, ARemoteClickDoesNotPutOffTheDeskUsersTimeOut) {
  constexpr int64_t t0 = 1704067200000LL;
  SetClockOverride(t0, 0, 0);
  UserTable[2] = USER{"op", HashPassword("op-pw"), 2, 10};
  LogOnUser(2);
  WebServerUsersChanged();
  SetClockOverride(t0 + 9 * 60000LL, 0, 0);
  Browse([&] { EXPECT_EQ(Click(Read<QPoint>([&] { return CentreOf(pages); }), "L", "op", "op-pw"), 200); });
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserIndex(), 2);
  SetClockOverride(t0 + 11 * 60000LL, 0, 0);
  CheckUserTimeout();
  EXPECT_EQ(CurrentUserIndex(), 1);
}

TEST_F(RemoteScreenTest, AnAlarmPopUpShowsAndIsAcknowledgedByARemoteClick) {
  const AlarmAnswer answer = std::make_shared<std::atomic<int>>(99);
  Browse([&] {
    const Picture page = Screen();
    TAlarmPop* pop = nullptr;
    OnMain([&] { pop = OpenAlarmPop("Boiler too hot", answer, ""); });
    ASSERT_NE(pop, nullptr);
    ASSERT_TRUE(WaitFor([&] { return pop->isVisible(); }));
    EXPECT_EQ(answer->load(), -1);  // shown, not yet answered
    const QRect at = Read<QRect>([&] { return pop->geometry(); });
    EXPECT_GT(Screen().differenceIn(page, at.adjusted(2, 2, -2, -2)), 30.0);
    Click(Read<QPoint>([&] { return CentreOf(pop->OK); }));
    ASSERT_TRUE(WaitFor([&] { return answer->load() == 1; }));
    EXPECT_TRUE(WaitFor([] { return OpenAlarmPops().empty(); }));
  });
}

// The Browse buttons and choices of the program's dialogs, which stay on
// top: the dialog they open lies above them in the picture and takes the
// clicks.
TEST_F(RemoteScreenTest, ADialogOpenedFromADialogKeptOnTopShowsAndAnswers) {
  struct Case {
    const char* name;
    std::function<std::string(QWidget*)> browse;
  };
  const Case cases[] = {
      {"open",
       [](QWidget* owner) {
         return BrowseForFile(owner, "scripts", "", "QEL Script Files (*.qcs,*.qsa)|*.QCS;*.QSA", "QSA");
       }},
      {"save",
       [](QWidget* owner) {
         return BrowseForSaveFile(owner, "GadgetScales\\tmp.gsc", "Scaling Files (*.gsc)|*.GSC", "gsc");
       }},
      {"choice",
       [](QWidget* owner) {
         return QInputDialog::getItem(owner, "Video Src", "Video source", {"0", "1"}, 0, false).toStdString();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDialog editor(&window);
    editor.setWindowTitle(QStringLiteral("Properties"));
    StyleDialog(&editor);
    // Large enough to hide the whole dialog, whose buttons then lie over it.
    editor.resize(760, 540);
    editor.move(20, 30);
    auto* layout = new QVBoxLayout(&editor);
    auto* browse = new QPushButton(QStringLiteral("Browse"));
    layout->addWidget(browse);
    int answered = 0;
    QObject::connect(browse, &QPushButton::clicked, [&] {
      c.browse(&editor);
      ++answered;
    });
    editor.show();
    QApplication::processEvents();
    Browse([&] {
      const Picture before = Screen();
      Click(Read<QPoint>([&] { return CentreOf(browse); }));
      ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
      // Where the dialog and its owner overlap, the dialog shows.
      const QRect at =
          Read<QRect>([&] { return QApplication::activeModalWidget()->geometry().intersected(editor.geometry()); });
      ASSERT_GT(at.width() * at.height(), 4000);
      EXPECT_GT(Screen().differenceIn(before, at.adjusted(2, 2, -2, -2)), 8.0) << "the dialog is not in the picture";
      const QPoint cancel = Read<QPoint>([] {
        auto* box = QApplication::activeModalWidget()->findChild<QDialogButtonBox*>();
        return box ? CentreOf(box->button(QDialogButtonBox::Cancel)) : QPoint(-100, -100);
      });
      Click(cancel);
      EXPECT_TRUE(WaitFor([&] { return answered == 1; })) << "the remote click did not reach the dialog";
    });
  }
}

// A box asked from a dialog covers it; once the box is answered the dialog
// is the active window again, its focus where it was, and the screen picture
// draws its caption as the active one's, not greyed until it is clicked.
TEST_F(RemoteScreenTest, ADialogUnderABoxIsActiveAgainOnceTheBoxHasGone) {
  InstallMessageBox();
  QDialog editor(&window);
  editor.setWindowTitle(QStringLiteral("Page Configuration"));
  StyleDialog(&editor);
  editor.resize(420, 260);
  editor.move(60, 120);
  auto* layout = new QVBoxLayout(&editor);
  auto* name = new QLineEdit;
  auto* file = new QLineEdit;
  auto* ask = new QPushButton(QStringLiteral("Delete All"));
  ask->setFocusPolicy(Qt::NoFocus);  // a click leaves the focus where it is
  for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(file), static_cast<QWidget*>(ask)})
    layout->addWidget(w);
  int answer = 0;
  QObject::connect(ask, &QPushButton::clicked, [&] {
    answer = ShowMessageBox("Delete All Instruments\non this page\nAre You Sure?", kMbStyleYesno);
  });
  editor.show();
  editor.activateWindow();
  file->setFocus();
  QApplication::processEvents();
  const auto box = [] { return qobject_cast<TMBoxDlg*>(QApplication::activeModalWidget()); };
  // The caption's colour at its right end, where no title is written.
  const auto captionColour = [&](const Picture& p) {
    const QRect caption = Read<QRect>([&] { return CaptionRect(&editor); });
    return p.at(QPoint(caption.right() - 8, caption.center().y()));
  };
  const QColor active = editor.palette().color(QPalette::Active, QPalette::Highlight);
  Browse([&] {
    ASSERT_TRUE(WaitFor([&] { return editor.isActiveWindow(); }));
    ASSERT_TRUE(Near(captionColour(Screen()), active)) << "drawn active before the box";
    Click(Read<QPoint>([&] { return CentreOf(ask); }));
    ASSERT_TRUE(WaitFor([&] { return box() != nullptr; }));
    EXPECT_FALSE(Near(captionColour(Screen()), active)) << "the box is the active window";
    Click(Read<QPoint>([&] { return CentreOf(box()->Cancel); }));
    ASSERT_TRUE(WaitFor([&] { return answer == kMbResultNo; }));
    EXPECT_TRUE(WaitFor([&] { return editor.isActiveWindow(); })) << "the dialog stays inactive";
    EXPECT_EQ(Read<QWidget*>([] { return QApplication::focusWidget(); }), file);
    EXPECT_TRUE(Near(captionColour(Screen()), active)) << "its caption stays grey in the picture";
  });
  MessageBoxes().show = nullptr;
  MessageBoxes().post = nullptr;
}
