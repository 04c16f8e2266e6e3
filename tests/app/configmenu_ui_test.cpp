// The File menu's configuration commands, the Options ticks, the Save button
// and the login window, on a real main window.
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "app/configmenu_ui.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "app/login_ui.h"
#include "base/system/logs.h"
#include "app/mainform_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/users/users.h"
#include "app/mainform_fixture.h"
#include "app/sections.h"
#include "pages/lines.h"
#include "platform/pump.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// One main window serves the whole suite, and each test drives it by triggering the real menu
// actions, then checks the globals, the temporary home folder and the message boxes gathered in
// g_messages. The file dialogs and the beep are function members of the command object, so a test
// swaps in a lambda and no real dialog opens. Since window, options and users outlive a test,
// SetUp puts the shared state back and tests undo the rest themselves.
class ConfigMenu : public MainFormSuite {
 protected:
  // The order matters: InstallConfigCommands needs the window OpenForm made. If the start-up did
  // not finish, the assertion returns before the commands are hooked to it.
  static void SetUpTestSuite() {
    OpenForm("configmenu");
    ASSERT_TRUE(AppStarted.load());
    InstallConfigCommands(*form_);
  }
  static void TearDownTestSuite() { CloseForm(); }
  // ResetUsers gives back full rights after tests that log on at a lower level, and CloseConfig
  // leaves no file open and nothing modified, which several tests take as their starting point.
  void SetUp() override {
    g_messages.clear();
    ResetUsers();
    CloseConfig();
    // Both defaults stand for a cancelled dialog: an empty name from Open, the current path given
    // back by Save As.
    commands()->browseOpen = [] { return std::string(); };
    commands()->browseSave = [](const std::string& current) { return current; };
    beeps_ = 0;
    // The lambda holds this fixture object, and gtest makes a new one for each test, so the beep
    // has to be hooked up again every time.
    commands()->beep = [this] { ++beeps_; };
  }
  // A test may end with the login window still open. Deleting it here lets the next one start with
  // LoginForm null, as the last test asserts.
  void TearDown() override {
    if (LoginForm) delete LoginForm;
  }
  static ConfigCommands* commands() { return TheConfigCommands(); }
  static QStringList Texts(const QList<QAction*>& actions) {
    QStringList t;
    for (QAction* a : actions) t << a->text();
    return t;
  }
  int beeps_ = 0;
};

TEST_F(ConfigMenu, FileMenuAndToolBar) {
  EXPECT_EQ(Texts(form_->FileMenu->actions()),
            (QStringList{"&Open", "Scri&pt", "&Close", "Save &As", "&Save", "&Exit", "&ReOpen"}));
  ASSERT_NE(commands()->LoginButton, nullptr);
  EXPECT_EQ(commands()->LoginButton->toolTip(), QStringLiteral("Login/Logoff"));
  const QList<QAction*> tools = form_->ToolBar->actions();
  const qsizetype login = tools.indexOf(commands()->LoginButton);
  ASSERT_GE(login, 0);
  EXPECT_GT(login, tools.indexOf(form_->SaveButton));
  qsizetype leds = -1;
  // The LED panel is a widget on the tool bar, so it has no action of its own to look up;
  // widgetForAction finds the one that carries it. If none does, leds stays -1 and the comparison
  // with login fails.
  for (qsizetype i = 0; i < tools.size(); ++i)
    if (form_->ToolBar->widgetForAction(tools[i]) == form_->LEDGroupBox) leds = i;
  EXPECT_GT(leds, login);  // the buttons stand before the LED panel
}

TEST_F(ConfigMenu, SaveButtonFollowsTheModifiedState) {
  EXPECT_FALSE(form_->SaveButton->isEnabled());
  MarkConfigModified();
  EXPECT_TRUE(form_->SaveButton->isEnabled());
  // Save without a file asks for one; the dialog's answer is saved.
  commands()->browseSave = [](const std::string&) { return std::string("configs\\Fresh.qel"); };
  form_->SaveButton->trigger();
  // The dialog answered with "Fresh.qel"; the path is kept in lower case.
  EXPECT_EQ(QelFilePath, "configs\\fresh.qel");
  EXPECT_TRUE(home_->exists("configs/fresh.qel"));
  EXPECT_FALSE(form_->SaveButton->isEnabled());
  // Save with a file open writes it without asking.
  commands()->browseSave = [](const std::string&) -> std::string {
    // Reaching this lambda at all fails the test: with a path known, Save must not ask.
    ADD_FAILURE();
    return "";
  };
  MarkConfigModified();
  commands()->Fm_Save->trigger();
  // The "~" file is left by a save over an existing file, so it shows that the second save really
  // wrote.
  EXPECT_TRUE(home_->exists("configs/fresh.qel~"));
  EXPECT_FALSE(form_->SaveButton->isEnabled());
}

TEST_F(ConfigMenu, SaveAsNeedsAQelName) {
  commands()->browseSave = [](const std::string&) { return std::string("configs\\notes.txt"); };
  commands()->Fm_SaveAs->trigger();
  // A name without the .qel ending is refused before anything changes: one beep, no path taken
  // over, no file written.
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(QelFilePath.empty());
  EXPECT_FALSE(home_->exists("configs/notes.txt"));
  // A cancelled dialog gives the current file back: it is saved again.
  commands()->browseSave = [](const std::string& current) { return current; };
  QelFilePath = "configs\\again.qel";
  commands()->Fm_SaveAs->trigger();
  EXPECT_TRUE(home_->exists("configs/again.qel"));
  EXPECT_EQ(beeps_, 1);
}

TEST_F(ConfigMenu, OpenCloseAndReopen) {
  home_->write("configs/site.qel", "[QEL]\r\nPageCycleTime=17\r\n");
  commands()->browseOpen = [] { return std::string("Configs\\Site.qel"); };
  commands()->Fm_Open->trigger();
  EXPECT_EQ(QelFilePath, "configs\\site.qel");
  EXPECT_EQ(PageCycleTime, 17);
  // The file changes on disk behind the program's back, so reading 18 rather than 17 proves that
  // ReOpen reads it again.
  home_->write("configs/site.qel", "[QEL]\r\nPageCycleTime=18\r\n");
  commands()->Fm_ReOpen->trigger();
  EXPECT_EQ(PageCycleTime, 18);
  commands()->Fm_Close->trigger();
  EXPECT_TRUE(QelFilePath.empty());
  // 5 is the value without a file: Close puts settings back to their defaults as well as
  // forgetting the path.
  EXPECT_EQ(PageCycleTime, 5);
  // Cancel does nothing.
  commands()->browseOpen = [] { return std::string(); };
  commands()->Fm_Open->trigger();
  EXPECT_TRUE(QelFilePath.empty());
}

TEST_F(ConfigMenu, ALoadPaintsNoHalfLoadedPage) {
  // Paint events of the page area and of the instruments on it.
  class PagePaints : public QObject {
   public:
    explicit PagePaints(QWidget* page) : page_(page) {}
    int count = 0;

   protected:
    bool eventFilter(QObject* object, QEvent* event) override {
      auto* w = qobject_cast<QWidget*>(object);
      // Installed on the application, the filter sees the events of all widgets, so it counts only
      // paints of the page or of something inside it. Returning false lets every event go on to
      // its receiver.
      if (event->type() == QEvent::Paint && w && (w == page_ || page_->isAncestorOf(w))) ++count;
      return false;
    }

   private:
    QWidget* page_;
  } paints(form_->PaintBox);
  qApp->installEventFilter(&paints);
  // Halfway through the load the window's messages run, as the load's own
  // pump runs them, with a paint of the page asked for.
  int midLoad = -1;
  // Takes the place of the Lines section, so this code runs in the middle of a real load. It still
  // calls LoadLines, so the load itself stays complete. The lambda refers to locals of this test,
  // so the standard sections must be registered again before the test ends.
  RegisterConfigSection(
      kConfigLines, "Lines",
      [&](Db& db) {
        form_->PaintBox->update();
        PumpServices().pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        ProcessPendingMessages();
        PumpServices().pump = nullptr;
        // Still -1 would mean the section never ran; 0 means it ran, the pump turned with an
        // update pending, and nothing was painted.
        midLoad = paints.count;
        LoadLines(db);
      },
      SaveLines, ClearLines);
  home_->write("configs/half.qel", "[QEL]\r\nPageCycleTime=7\r\n[Page1]\r\nname=One\r\n");
  commands()->browseOpen = [] { return std::string("configs\\half.qel"); };
  paints.count = 0;
  commands()->Fm_Open->trigger();
  RegisterConfigSections();
  EXPECT_EQ(PageCycleTime, 7);
  EXPECT_EQ(midLoad, 0);
  // Once loaded, the page is painted whole.
  EXPECT_TRUE(WaitUntil([&] { return paints.count > 0; }));
  // And outside a load the same pump paints it.
  const int before = paints.count;
  // The counter-check: the same update and pump do paint once no load is running, so the 0 above
  // comes from the load and not from a pump that never paints.
  form_->PaintBox->update();
  PumpServices().pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  ProcessPendingMessages();
  PumpServices().pump = nullptr;
  EXPECT_GT(paints.count, before);
  qApp->removeEventFilter(&paints);
}

TEST_F(ConfigMenu, FileCommandsNeedTheirRights) {
  int dialogs = 0;
  commands()->browseOpen = [&dialogs] {
    ++dialogs;
    return std::string("configs\\x.qel");
  };
  commands()->browseSave = [&dialogs](const std::string&) {
    ++dialogs;
    return std::string("configs\\x.qel");
  };
  int scripts = 0;
  ConfigServices().runScript = [&scripts](const std::string&) { ++scripts; };
  LogOnLevel(2);  // Controller: scripts yes, files no
  for (QAction* a : {commands()->Fm_Open, commands()->Fm_Close, commands()->Fm_SaveAs, commands()->Fm_Save,
                     commands()->Fm_ReOpen, form_->SaveButton}) {
    g_messages.clear();
    // QAction::trigger does nothing on a disabled action, and Save is disabled while nothing is
    // modified. Enabling it first makes sure that the rights check is what stops the command.
    a->setEnabled(true);
    a->trigger();
    ASSERT_EQ(g_messages.size(), 1u) << a->text().toStdString();
    EXPECT_EQ(g_messages[0], "Configurer privileges\nrequired for that operation");
  }
  // The rights are checked before the file dialog opens, not after a name was chosen.
  EXPECT_EQ(dialogs, 0);
  g_messages.clear();
  commands()->Fm_Script->trigger();
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(scripts, 1);
  LogOnLevel(1);
  commands()->Fm_Script->trigger();
  EXPECT_EQ(g_messages.back(), "Controller privileges\nrequired for that operation");
  EXPECT_EQ(scripts, 1);
  // The hook refers to the local counter and would outlive it.
  ConfigServices().runScript = nullptr;
}

TEST_F(ConfigMenu, OptionTicksGoBackWhenRefused) {
  LogOnLevel(3);  // Configurer
  // Triggering a checkable action flips its tick before the handler runs, so a refusal has to take
  // the tick back as well as leave the option alone.
  form_->Op_Debug_Log->trigger();
  EXPECT_FALSE(form_->Op_Debug_Log->isChecked());
  EXPECT_FALSE(Options.DebugLog.load());
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Administrator privileges\nrequired for that operation");
  // Transparent Forms needs only mask 7.
  g_messages.clear();
  form_->Op_Transparent->trigger();
  EXPECT_TRUE(form_->Op_Transparent->isChecked());
  EXPECT_TRUE(Options.Transparent.load());
  EXPECT_TRUE(g_messages.empty());
  // The option reaches qel.ini at once, without a separate save. The line ends in the search text
  // make it match a whole line.
  EXPECT_NE(home_->read("qel.ini").find("\r\nTransparentForms=1\r\n"), std::string::npos);
  form_->Op_Transparent->trigger();
  EXPECT_FALSE(Options.Transparent.load());
  // The administrator flips the rest; Touch Screen Mode lays the window out.
  ResetUsers();
  form_->Op_TouchScreen->trigger();
  EXPECT_TRUE(form_->Op_TouchScreen->isChecked());
  EXPECT_TRUE(Options.TouchScreen.load());
  EXPECT_EQ(form_->ToolBar->height(), 48);
  form_->Op_TouchScreen->trigger();
  EXPECT_EQ(form_->ToolBar->height(), 22);
  form_->Op_MultiLevelBackups->trigger();
  EXPECT_TRUE(Options.MultiLevelBackups.load());
  EXPECT_NE(home_->read("qel.ini").find("\r\nMultiLevelBackups=1\r\n"), std::string::npos);
  form_->Op_MultiLevelBackups->trigger();
  EXPECT_FALSE(Options.MultiLevelBackups.load());
}

TEST_F(ConfigMenu, LoginWindow) {
  ASSERT_TRUE(ApplyUserChange("alice", "alicepw", "alicepw", "alicepw", 4, 30));
  LogOnUser(1);
  LastUser = "alice";
  commands()->LoginButton->trigger();
  ASSERT_NE(LoginForm, nullptr);
  TLoginForm* first = LoginForm;
  commands()->LoginButton->trigger();
  EXPECT_EQ(LoginForm, first);  // at most one
  EXPECT_EQ(LoginForm->windowTitle(), QStringLiteral("Login/Logoff"));
  EXPECT_TRUE(LoginForm->isVisible());
  EXPECT_FALSE(LoginForm->GBEdit->isVisible());
  EXPECT_EQ(LoginForm->User->currentText(), QStringLiteral("alice"));
  // The viewer now logged on is a user too, yet the list offers a single name.
  EXPECT_EQ(LoginForm->User->count(), 1);
  EXPECT_EQ(LoginForm->PrivSelect->currentText(), QStringLiteral("Controller"));
  EXPECT_EQ(LoginForm->Time->value(), 480);
  EXPECT_TRUE(LoginForm->Login->isEnabled());
  EXPECT_FALSE(LoginForm->LogOff->isEnabled());
  EXPECT_FALSE(LoginForm->Modify->isEnabled());

  LoginForm->Pass->setText(QStringLiteral("alicepw"));
  // The buttons follow the typed password: the right one for alice enables Modify and Delete
  // before any login.
  EXPECT_TRUE(LoginForm->Modify->isEnabled());
  EXPECT_TRUE(LoginForm->Delete->isEnabled());
  LoginForm->Pass->setText(QStringLiteral("nope1"));
  LoginForm->Login->click();
  EXPECT_EQ(g_messages.back(), "Login attempt as alice failed");
  // A failed login empties the password field and leaves the viewer logged on.
  EXPECT_TRUE(LoginForm->Pass->text().isEmpty());
  EXPECT_EQ(CurrentUserName(), "Default Viewer");

  // A new name with a long enough password offers Add.
  LoginForm->User->setEditText(QStringLiteral("newcomer"));
  LoginForm->Pass->setText(QStringLiteral("abcde"));
  EXPECT_EQ(LoginForm->Modify->text(), QStringLiteral("Add"));
  EXPECT_EQ(LoginForm->Apply->text(), QStringLiteral("Add User"));
  LoginForm->Modify->click();
  EXPECT_TRUE(LoginForm->GBEdit->isVisible());
  EXPECT_EQ(LoginForm->NewPass->text(), QStringLiteral("abcde"));
  EXPECT_EQ(LoginForm->PrivSelect->currentText(), QStringLiteral("Basic Viewer"));
  // The viewer cannot hand out more than his own level.
  LoginForm->PrivSelect->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so the
  // test emits it by hand. The refused choice falls back to index 0, Basic Viewer.
  emit LoginForm->PrivSelect->activated(2);
  EXPECT_EQ(g_messages.back(), "Cannot select privileges greater\nthan the current logged in user");
  EXPECT_EQ(LoginForm->PrivSelect->currentIndex(), 0);
  // A user name is cut to 16 characters.
  LoginForm->User->setEditText(QStringLiteral("abcdefghijklmnopqrstu"));
  // Of the 21 letters typed, a to u, the first 16 stay, a to p.
  EXPECT_EQ(LoginForm->User->currentText(), QStringLiteral("abcdefghijklmnop"));

  LoginForm->User->setEditText(QStringLiteral("alice"));
  LoginForm->Pass->setText(QStringLiteral("alicepw"));
  // A successful login closes the window and may delete it; the QPointer turns null then, where a
  // plain pointer would dangle.
  QPointer<TLoginForm> form = LoginForm;
  emit LoginForm->Pass->returnPressed();
  QApplication::processEvents();
  EXPECT_EQ(CurrentUserName(), "alice");
  EXPECT_TRUE(form.isNull() || !form->isVisible());
  // Deferred deletions wait for an event loop that this test never returns to, so they are
  // delivered explicitly. Only then is LoginForm null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(LoginForm, nullptr);
  LogOffUser();
}

TEST_F(ConfigMenu, RealUsersInTheSettingsOpenTheLoginWindow) {
  home_->write("qel.ini", "[Users]\r\nU2_name=alice\r\nU2_pass=\r\nU2_PrivIndex=4\r\nU2_time=5\r\n");
  ASSERT_EQ(LoginForm, nullptr);
  LastUser = "nobody";
  // Nobody triggers the login button here: loading settings that hold a real user opens the window
  // by itself.
  LoadSaveIni(Direction::Load);
  EXPECT_EQ(CurrentUserName(), "Default Viewer");
  ASSERT_NE(LoginForm, nullptr);
  EXPECT_TRUE(LoginForm->isVisible());
  // LastUser is not a real user: the window offers the login name instead.
  EXPECT_EQ(LoginForm->User->currentText().toStdString(), WindowsUserName());
  // The settings outlive the test, on disk and in memory, so an empty qel.ini is loaded at the
  // end.
  home_->write("qel.ini", "");
  LoadSaveIni(Direction::Load);
}

}  // namespace
