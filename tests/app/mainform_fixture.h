// A real main window shared by the tests of one suite: a private runtime
// folder, instance name and program folder, and message boxes recorded in
// g_messages instead of shown.
#pragma once
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "app/mainform_ui.h"
#include "base/messaging/httpslots.h"
#include "base/widgets/mbox_ui.h"
#include "base/users/users.h"
#include "support/message_box.h"
#include "support/test_support.h"

class MainFormSuite : public ::testing::Test {
 protected:
  // From the suite's SetUpTestSuite; tag names its runtime folder and instance.
  static void OpenForm(const std::string& tag) {
    const std::string pid = std::to_string(getpid());
    runtime_ = (std::filesystem::temp_directory_path() / ("qelrt-" + tag + "-" + pid)).string();
    std::filesystem::create_directories(runtime_);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("QEL_INSTANCE", ("qel-" + tag + "-test-" + pid).c_str(), 1);
    home_ = new TempHome;
    MessageBoxes().show = &RecordMessage;
    form_ = new TMainForm(QStringList{QStringLiteral("qel")});
  }
  // From the suite's TearDownTestSuite.
  static void CloseForm() {
    // The window's own threads end as in a shut-down.
    StopUpdateCheckThread();
    delete form_;
    form_ = nullptr;
    ReleaseSingleInstance();
    MessageBoxes().show = nullptr;
    delete home_;
    home_ = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
  }
  // The program's message box on show, if any.
  static TMBoxDlg* Box() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<TMBoxDlg*>(w); box && box->isVisible()) return box;
    return nullptr;
  }
  // A logged-on real user of the level.
  static void LogOnLevel(int level) {
    UserTable[2] = USER{"tester", "", level, 60};
    LogOnUser(2);
  }

  // The shown windows of the class.
  template <class T>
  static std::vector<T*> OpenWindows() {
    std::vector<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) found.push_back(t);
    return found;
  }

  inline static TempHome* home_ = nullptr;
  inline static TMainForm* form_ = nullptr;
  inline static std::string runtime_;
};
