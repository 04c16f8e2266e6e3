#include "app/runloop.h"
#include "events/events.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadgetlist.h"
#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/system/ledbar.h"
#include "base/system/ossvc.h"
#include "base/system/locks.h"
#include "base/dialogs/msgbox.h"
#include "base/config/options.h"
#include "base/users/users.h"
#include "app/web/webserver.h"

#include <algorithm>
#include <chrono>
#include <climits>

DateTimeParts UptimeParts{};

namespace {
void StoreStat(int index, int32_t value) { SetQelVariable(index, value); }
}  // namespace

bool RunLoop::Timer() {
  if (inTick_) return false;
  if (++calls_ & 1) return false;
  inTick_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{inTick_};
  const QueueMessageBoxes noWaiting;
  Tick();
  return true;
}

void RunLoop::CaptureStep() {
  if (!CaptureRequest.load()) return;
  // A minimised window has no image to capture.
  if (host_.TrayMinimised()) host_.RestoreFromTray();
  const std::string path = ServerFolder + "\\screen.jpg";
  if (FileExistsApp(path)) RenameFileApp(path, path + "~");
  // Baseline: the quickest to encode, and every browser shows it whole.
  if (host_.CaptureScreen(path, false, ServerQuality.load())) CaptureRequest = false;
}

void RunLoop::Tick() {
  const int64_t start = MicroSeconds();
  ServiceHttpSlots();
  PollNodes();

  DateTimeParts previous;
  DecodeDateTime(CurrentTime, previous);
  CurrentTime = LocalNow();
  DecodeDateTime(CurrentTime, CurrentParts);
  DecodeDateTime(Uptime(), UptimeParts);
  const DateTimeParts now = CurrentParts;

  WwwLedTick();

  GadgetsTick();
  ShowNextAlarmPopup();
  EvaluateAllEvents();

  CaptureStep();

  if (NewerVersionFound.exchange(false)) host_.AskNewerVersion();

  if (now.second != previous.second) {
    if (UptimeParts.minute == 0 && UptimeParts.second == 1 && Options.CheckUpdates.load()) UpdateRequest = true;
    if (!host_.TrayMinimised()) {
      host_.UpdateCaption();
      if (PageCycling && PageCycleTime >= 1 && now.second % PageCycleTime == 0) host_.StepPageForward();
    }
    CheckUserTimeout();
    if (now.minute != previous.minute && now.minute % 5 == 2)
      (saveNonVolatiles ? saveNonVolatiles : SaveGadgetNonVolatiles)();
  }

  WatchHttpSlots();
  StoreStat(10015, ElapsedMicroSeconds(start));
  StoreStat(10016, now.hour * 3600 + now.minute * 60 + now.second);
  SampleProcessStats();
}

namespace {

// A figure too large for a QEL variable shows as the largest one, never as
// a negative number.
int32_t Saturated(uint64_t figure) { return static_cast<int32_t>(std::min<uint64_t>(figure, INT32_MAX)); }

// Memory figures in KiB, the unit Linux gives them in: in bytes a 32-bit
// variable (and an instrument's raw range) ends at 2 GiB, which the peak
// virtual size of a Qt program passes; in KiB it ends at 2 TiB.
int32_t KiB(uint64_t bytes) { return Saturated(bytes / 1024); }

}  // namespace

void RunLoop::SampleProcessStats() {
  StoreStat(10020, TotalQueueLength(-1));
  StoreStat(10021, BusyHttpSlots());
  if (++statCounter_ % 10 != 0) return;

  // Once a second.
  StoreStat(10026, ServerPeakConnections.exchange(0));
  WebServerEverySecond();
  const ProcessStats p = (readProcessStats ? readProcessStats : ReadProcessStats)();
  StoreStat(10000, Saturated(p.PageFaultCount));
  StoreStat(10001, KiB(p.WorkingSetSize));
  StoreStat(10002, KiB(p.PagefileUsage));
  StoreStat(10003, KiB(p.PeakWorkingSetSize));
  StoreStat(10004, KiB(p.PeakPagefileUsage));
  StoreStat(10010, Saturated(p.GdiObjects));
  StoreStat(10011, Saturated(p.UserObjects));
  // The processor times are the differences of the low 32 bits.
  const auto kernel = static_cast<int32_t>(static_cast<uint32_t>(p.KernelTime - prevKernel_));
  const auto user = static_cast<int32_t>(static_cast<uint32_t>(p.UserTime - prevUser_));
  StoreStat(10012, kernel);
  StoreStat(10013, user);
  StoreStat(10014, static_cast<int32_t>(std::clamp<int64_t>(int64_t(kernel) + user, INT32_MIN, INT32_MAX)));
  prevKernel_ = p.KernelTime;
  prevUser_ = p.UserTime;

  if (statCounter_ >= 600) {  // once a minute
    StoreStat(10022, Saturated(ModbusTxByteCount.exchange(0)));
    StoreStat(10023, Saturated(ModbusRxByteCount.exchange(0)));
    StoreStat(10024, Saturated(FhTxByteCount.exchange(0)));
    StoreStat(10025, Saturated(FhRxByteCount.exchange(0)));
    statCounter_ = 0;
  }
}
