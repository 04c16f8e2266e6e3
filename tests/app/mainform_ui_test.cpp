// The main window's menus with their rights, the tool bar, full screen, the
// resize rule, the outside editor and the caption, on a real window.
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/pagetable.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "app/configmenu_ui.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/logs.h"
#include "app/mainform_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "app/runloop.h"
#include "base/users/users.h"
#include "app/mainform_fixture.h"
#include "base/widgets/picklists_ui.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

class MainForm : public MainFormSuite {
 protected:
  static void SetUpTestSuite() {
    OpenForm("mainform");
    ASSERT_TRUE(AppStarted.load());
  }
  static void TearDownTestSuite() {
    CloseForm();
    unsetenv("QEL_EDITOR");
  }
  void SetUp() override {
    g_messages.clear();
    ResetUsers();
    CloseConfig();
    MainWindows() = MainWindowHooks{};
  }
  void TearDown() override {
    ResetUsers();
    if (form_->InFullScreen()) form_->LeaveFullScreen();
    Options.TouchScreen = false;
    form_->LayoutMainWindow();
  }
};

TEST_F(MainForm, MenusCarryTheirCaptionsAndRights) {
  QStringList titles;
  for (QAction* a : form_->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Options", "&Help"}));
  for (const MenuItemInfo& m : TMainForm::MenuTable()) {
    SCOPED_TRACE(m.name);
    QAction* a = form_->MenuAction(m.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), m.caption);
    EXPECT_EQ(a->property("rights").toInt(), m.rights);
  }
  QStringList view;
  for (QAction* a : form_->ViewMenu->actions()) view << a->text();
  EXPECT_EQ(view, (QStringList{"System &Log", "Debug Log", "&Comms Window", "&Raw Data Window",
                               "Configuration &Summary", "&QEL Configuration File", "QEL &ini File", "&Refresh"}));
  QStringList options;
  for (QAction* a : form_->OptionsMenu->actions()) options << a->text();
  EXPECT_EQ(options.size(), 14);
  EXPECT_EQ(options.front(), QStringLiteral("Check Updates"));
  EXPECT_EQ(options.back(), QStringLiteral("Touch Screen Mode"));
}

// Each command asks for its rights first; refused, it shows the message
// and does nothing else.
TEST_F(MainForm, CommandsAskForTheirRights) {
  int opened = 0;
  MainWindows().systemConfig = [&] { ++opened; };
  MainWindows().qelEvents = [&] { ++opened; };
  MainWindows().commsWindow = [&] { ++opened; };
  const struct {
    QAction* action;
    int level;
    bool runs;
  } cases[] = {
      {form_->Em_System, 3, false},    {form_->Em_System, 4, true},    {form_->Em_QEL_Events, 1, false},
      {form_->Em_QEL_Events, 2, true}, {form_->Vm_Messages, 0, false}, {form_->Vm_Messages, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action->objectName().toStdString() + " level " + std::to_string(c.level));
    LogOnLevel(c.level);
    g_messages.clear();
    opened = 0;
    c.action->trigger();
    EXPECT_EQ(opened, c.runs ? 1 : 0);
    EXPECT_EQ(g_messages.size(), c.runs ? 0u : 1u);
    if (!c.runs) {
      EXPECT_NE(g_messages[0].find("privileges\nrequired"), std::string::npos) << g_messages[0];
    }
  }
}

TEST_F(MainForm, ToolBarButtonsInOrderWithTheirHints) {
  QStringList hints;
  for (QAction* a : form_->ToolBar->actions())
    if (qobject_cast<QToolButton*>(form_->ToolBar->widgetForAction(a))) hints << a->toolTip();
  EXPECT_EQ(hints, (QStringList{"Save Config File", "Open Config File", "Annotate Logs", "Screen Capture", "Help",
                                "QEL Web Site", "Full Screen button", "Login/Logoff", "Cycle through tabs", "Tab Left",
                                "Tab Right"}));
  ASSERT_NE(form_->PageSelect, nullptr);
  FillPageList();
  EXPECT_EQ(form_->PageSelect->toolTip(), QStringLiteral("Page Select"));
  EXPECT_EQ(form_->PageSelect->maxVisibleItems(), 30);
  EXPECT_EQ(form_->PageSelect->count(), 100);
  EXPECT_EQ(form_->PageSelect->itemText(0), QStringLiteral("01: "));
}

TEST_F(MainForm, ToolBarHeightFollowsTouchScreenMode) {
  const struct {
    bool touch;
    int height, width;
  } cases[] = {{false, 22, 23}, {true, 48, 36}, {false, 22, 23}};
  for (const auto& c : cases) {
    Options.TouchScreen = c.touch;
    form_->LayoutMainWindow();
    EXPECT_EQ(form_->ToolBar->height(), c.height);
    auto* b = qobject_cast<QToolButton*>(form_->ToolBar->widgetForAction(form_->CaptureButton));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width(), c.width);
    EXPECT_EQ(b->height(), c.height);
  }
}

// Touch Screen Mode on and off again, full screen and back: the page fills
// the page area (less its 5-pixel edge) each time, so no band of the tool
// bar's or the menu's old height is left unpainted at its bottom.
TEST_F(MainForm, PageFillsItsAreaAsTheToolBarChanges) {
  const struct {
    const char* step;
    std::function<void()> run;
  } steps[] = {
      {"touch on", [] { form_->Op_TouchScreen->trigger(); }}, {"touch off", [] { form_->Op_TouchScreen->trigger(); }},
      {"touch on", [] { form_->Op_TouchScreen->trigger(); }}, {"full screen", [] { form_->FullScreenButtonClick(); }},
      {"windowed", [] { form_->LeaveFullScreen(); }},         {"touch off", [] { form_->Op_TouchScreen->trigger(); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.run();
    EXPECT_EQ(form_->PaintBox->size(), form_->ScrollBox->viewport()->size() - QSize(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(form_->PaintBox->size(), form_->ScrollBox->viewport()->size() - QSize(5, 5));
  }
  EXPECT_FALSE(Options.TouchScreen.load());
}

// The LED bar takes the height the tool bar gives its items, centred in the
// tool bar, so none of its rows lies under the page.
TEST_F(MainForm, LedBarFillsTheToolBarsItemHeight) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touch screen" : "normal");
    Options.TouchScreen = touch;
    form_->LayoutMainWindow();
    QApplication::processEvents();
    QToolBar* bar = form_->ToolBar;
    // The tool bar's items start below its frame and item margins, the
    // same at the top and the bottom.
    const int margin = bar->widgetForAction(form_->CaptureButton)->y();
    ASSERT_GT(margin, 0);
    const QRect led(form_->LEDGroupBox->mapTo(bar, QPoint(0, 0)), form_->LEDGroupBox->size());
    EXPECT_EQ(led.top(), margin);
    EXPECT_EQ(led.height(), bar->height() - 2 * margin);
    EXPECT_LE(led.bottom(), bar->height() - 1);
  }
}

TEST_F(MainForm, FullScreenAndBack) {
  form_->setGeometry(40, 50, 900, 600);
  const QRect before = form_->geometry();
  form_->LeaveFullScreen();  // windowed: nothing
  EXPECT_EQ(form_->geometry(), before);
  form_->FullScreenButtonClick();
  EXPECT_TRUE(form_->InFullScreen());
  EXPECT_FALSE(form_->ToolBar->isEnabled());
  EXPECT_TRUE(form_->menuBar()->isHidden());
  EXPECT_TRUE(form_->ToolBar->isHidden());
  form_->LeaveFullScreen();
  EXPECT_FALSE(form_->InFullScreen());
  EXPECT_FALSE(form_->menuBar()->isHidden());
  EXPECT_EQ(form_->geometry(), before);
}

// A window as large as the screen or larger is laid out with its frame
// wholly on the screen, wherever it stood and whatever its size.
TEST_F(MainForm, AWindowLargerThanTheScreenKeepsItsFrameOnIt) {
  const QRect screen = form_->screen()->geometry();
  const int margin = form_->geometry().left() - form_->frameGeometry().left();
  struct Case {
    int x, y, w, h;
  };
  const Case cases[] = {{0, 0, screen.width(), screen.height()},
                        {-2, -2, screen.width(), screen.height()},
                        {margin, margin, screen.width(), screen.height()},
                        {300, 200, screen.width() + 100, screen.height() + 50},
                        {-50, 40, screen.width() * 2, 300}};
  for (const Case& c : cases) {
    form_->setGeometry(c.x, c.y, c.w, c.h);
    form_->LayoutMainWindow();
    // What the screen shows: the window system's frame, or the caption drawn headless.
    const QRect frame = form_->frameGeometry().united(form_->geometry().marginsAdded(DrawnWindowFrame(form_)));
    EXPECT_TRUE(screen.contains(frame.topLeft())) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    if (c.w >= screen.width()) {
      EXPECT_EQ(frame.left(), screen.left()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
      EXPECT_EQ(frame.right(), screen.right()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    if (c.h >= screen.height()) {
      EXPECT_EQ(frame.top(), screen.top()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
      EXPECT_EQ(frame.bottom(), screen.bottom()) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
  }
  form_->setGeometry(40, 50, 900, 600);
  form_->LayoutMainWindow();
}

TEST_F(MainForm, FullScreenNeedsViewingRights) {
  LogOnLevel(0);
  form_->FullScreenButtonClick();
  EXPECT_FALSE(form_->InFullScreen());
  EXPECT_EQ(g_messages.size(), 1u);
}

// A drag that resizes the window sends many events; a user without the
// right gets one message, and the configuration stays unchanged.
TEST_F(MainForm, ResizeWithoutRightsIsToldOnce) {
  LogOnLevel(1);
  MarkConfigSaved();
  const int refusedBefore = form_->RefusedResizes();
  for (int i = 0; i < 6; ++i) {
    QResizeEvent e(QSize(800 + i * 7, 600 + i), form_->size());
    QApplication::sendEvent(form_, &e);
  }
  EXPECT_EQ(form_->RefusedResizes() - refusedBefore, 6);
  EXPECT_EQ(g_messages.size(), 1u);
  EXPECT_FALSE(ConfigModified());
  // With the right the resize counts as a change of the configuration.
  ResetUsers();
  QResizeEvent e(QSize(830, 640), form_->size());
  QApplication::sendEvent(form_, &e);
  EXPECT_TRUE(ConfigModified());
  MarkConfigSaved();
}

TEST_F(MainForm, EditTextFileByType) {
  // The editor gets the file as one argument, never through a shell.
  const std::string args = home_->file("editor-args.txt");
  const std::string script = home_->file("editor.sh");
  WriteOsFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" + args + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("QEL_EDITOR", script.c_str(), 1);
  form_->EditTextFile("");
  EXPECT_TRUE(g_messages.empty());
  form_->EditTextFile("media\\picture.jpg");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Cannot edit that file type!");
  home_->write("configs/my plant;rm -rf x.qel", "[QEL]\r\n");
  form_->EditTextFile("configs\\my plant;rm -rf x.qel");
  std::string seen;
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = ReadOsFile(args);
  }
  EXPECT_EQ(seen, "[" + home_->file("configs/my plant;rm -rf x.qel") + "]\n");
  EXPECT_NE(ReadWholeFile(SystemLogFile()).find("Script configs\\my plant;rm -rf x.qel Edited"), std::string::npos);
  // Without the right nothing starts.
  LogOnLevel(3);
  g_messages.clear();
  form_->EditTextFile("qel.ini");
  EXPECT_EQ(g_messages.size(), 1u);
  unsetenv("QEL_EDITOR");
}

TEST_F(MainForm, QelFileMenuWithNoFileDoesNothing) {
  form_->Vm_QELFile->trigger();
  EXPECT_TRUE(g_messages.empty());
  form_->Vm_SummarySheet->trigger();
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(MainForm, CaptionNamesFilePageAndUser) {
  QelFilePath = "configs\\plant.v2.qel";
  CurrentPage = 1;
  form_->UpdateCaption();
  const std::string caption = form_->windowTitle().toStdString();
  EXPECT_NE(caption.find(" QEL_1.168 plant:1 user: Default Admin (Administrator) "), std::string::npos) << caption;
  QelFilePath.clear();
}

TEST_F(MainForm, CycleAndStepButtons) {
  NewGadget(gkLED, 2, "");
  NewGadget(gkLED, 5, "");
  ShowPage(2);
  form_->RightButton->trigger();
  EXPECT_EQ(CurrentPage, 5);
  form_->RightButton->trigger();
  EXPECT_EQ(CurrentPage, 2);
  form_->LeftButton->trigger();
  EXPECT_EQ(CurrentPage, 5);
  form_->CycleButton->trigger();
  EXPECT_TRUE(PageCycling);
  form_->StepPageForward();
  EXPECT_EQ(CurrentPage, 2);
  form_->LeftButton->trigger();
  EXPECT_FALSE(PageCycling);
  DeleteAllGadgets();
}

TEST_F(MainForm, NodeLedsOpenTheMonitors) {
  int raw = -1, comms = -1;
  MainWindows().rawData = [&](int node) { raw = node; };
  MainWindows().commsNode = [&](int node) { comms = node; };
  QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, 7), Q_ARG(Qt::MouseButton, Qt::LeftButton));
  EXPECT_EQ(raw, 7);
  QMetaObject::invokeMethod(form_, "NodeLEDMouseDown", Q_ARG(int, 7), Q_ARG(Qt::MouseButton, Qt::RightButton));
  EXPECT_EQ(comms, 7);
}

}  // namespace

namespace {

// The capture is written as a JPEG in the program folder and handed to the
// desktop; here no opener exists, which shows its message.
TEST_F(MainForm, ScreenCaptureWritesTheJpeg) {
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", home_->file("no-programs").c_str(), 1);
  form_->CaptureButton->trigger();
  setenv("PATH", saved.c_str(), 1);
  const std::string jpeg = home_->read("tmp.jpg");
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
  EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find("Unable to open"), std::string::npos) << g_messages[0];
  // A viewer without rights gets the refusal and no new file.
  std::filesystem::remove(home_->file("tmp.jpg"));
  LogOnLevel(0);
  form_->CaptureButton->trigger();
  EXPECT_FALSE(home_->exists("tmp.jpg"));
}

}  // namespace
