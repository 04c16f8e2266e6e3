// Shared set-up of the settings, QEL file and user tests: a private program
// folder, a recorded message box and every global of the configuration back
// at its start value.
#pragma once
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/messaging/email.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/system/clock.h"
#include "base/messaging/sms.h"
#include "base/users/users.h"
#include "base/config/config.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

// Writes beyond the size fail (root ignores permissions, not this limit).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

class ConfigFixture : public ::testing::Test {
 protected:
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static int RecordMessage(const std::string& text, int) {
    Messages().push_back(text);
    return kMbResultOk;
  }

  void SetUp() override {
    Messages().clear();
    MessageBoxes().show = &RecordMessage;
    AppStarted = false;
    ShuttingDown = false;
    for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
    ConfigServices() = ConfigServiceHooks{};
    SetConfigHost(nullptr);
    LoginWindow().open = nullptr;
    LoginWindow().usersChanged = nullptr;
    for (std::atomic<bool>* f :
         {&Options.CheckUpdates, &Options.ShowExitForm, &Options.AllowSpoofData, &Options.Transparent,
          &Options.LogTcpErrors, &Options.PrePopulateCharts, &Options.BaselineOnCommsFail, &Options.MultiLevelBackups,
          &Options.ChangePageOnAlarm, &Options.StartInFullScreen, &Options.StartWithWindows, &Options.DebugLog,
          &Options.UseVirtualFieldhubs, &Options.TouchScreen})
      *f = false;
    Options.StdTime = true;
    SystemLogCycle = kLogCycleNone;
    SetSystemLogPath("");
    SetEmailSettings(EmailSettingsRec{});
    SetDefaultSmscTable();
    DefaultBackgroundImage.clear();
    SysLogPage = false;
    LastUser.clear();
    StartUpScript.clear();
    SpoofFhUrl = DefaultSpoofFhUrl;
    max_width = 1280;
    max_height = 1024;
    MaxConcConns = 10;
    ResetUsers();
    ResetDefaults();
    MarkConfigSaved();
  }

  void TearDown() override {
    MessageBoxes().show = nullptr;
    ClearClockOverride();
    AppStarted = false;
  }

  // The texts of the system log lines written so far.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string all = ReadWholeFile(SystemLogFile());
    size_t from = 0;
    while (from < all.size()) {
      size_t end = all.find("\r\n", from);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(from, end - from);
      const size_t mark = line.find(">  ");
      lines.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
      from = end + 2;
    }
    return lines;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : LogLines())
      if (l == text) return true;
    return false;
  }
  // The user stamped into the last line holding the text.
  std::string LoggedUser(const std::string& text) const {
    const std::string all = ReadWholeFile(SystemLogFile());
    size_t at = all.rfind(">  " + text + "\r\n");
    if (at == std::string::npos) return "?";
    size_t open = all.rfind('<', at);
    std::string user = all.substr(open + 1, at - open - 1);
    while (!user.empty() && user.back() == ' ') user.pop_back();
    return user;
  }

  // The leftovers of saves into `file` (relative to the program folder, which
  // must exist): those of a process that has ended, standing for one killed
  // during its save, and look-alikes that a start must keep.
  struct SaveLeftovers {
    std::vector<std::string> stale, kept;
  };
  SaveLeftovers MakeSaveLeftovers(const std::string& file) const {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = file + ".tmp" + std::to_string(gone);
    const std::string live = file + ".tmp" + std::to_string(getppid());
    SaveLeftovers l;
    // Killed before its rename: the new text, and the link to the old version.
    home.write(dead + "_3", "half");
    link(home.file(file).c_str(), home.file(dead + "_3~").c_str());
    l.stale = {dead + "_3", dead + "_3~"};
    // Another process that may be saving right now.
    home.write(live + "_1", "half");
    link(home.file(file).c_str(), home.file(live + "_1~").c_str());
    // Ours by name but not regular files.
    symlink(home.file(file).c_str(), home.file(dead + "_4~").c_str());
    mkdir(home.file(dead + "_5~").c_str(), 0700);
    for (const char* other : {"_3~~", "_~", "_3.bak~", "~"}) home.write(dead + other, "keep");
    home.write(file + ".tmpx_1~", "keep");
    l.kept = {live + "_1", live + "_1~",     dead + "_4~", dead + "_5~",     dead + "_3~~",
              dead + "_~", dead + "_3.bak~", dead + "~",   file + ".tmpx_1~"};
    return l;
  }

  TempHome home;
};
