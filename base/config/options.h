// The Options menu ticks and other program-wide settings that model code reads.
// Written on the main thread, read from any thread.
#pragma once
#include <atomic>

struct OptionFlags {
  std::atomic<bool> CheckUpdates{false};
  std::atomic<bool> ShowExitForm{true};
  std::atomic<bool> AllowSpoofData{false};
  std::atomic<bool> Transparent{false};
  std::atomic<bool> LogTcpErrors{false};
  std::atomic<bool> PrePopulateCharts{false};
  std::atomic<bool> BaselineOnCommsFail{false};
  std::atomic<bool> MultiLevelBackups{false};
  std::atomic<bool> ChangePageOnAlarm{false};
  std::atomic<bool> StartInFullScreen{false};
  std::atomic<bool> StartWithWindows{false};
  std::atomic<bool> DebugLog{false};
  std::atomic<bool> UseVirtualFieldhubs{false};
  std::atomic<bool> TouchScreen{false};
  std::atomic<bool> StdTime{true};  // stamps in local standard time (qel.ini StdTime)
};
extern OptionFlags Options;
