// The run loop: one 50 ms timer whose every second call is a 100 ms tick.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include "base/system/clock.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/system/ossvc.h"
#include "nodes/nodetable.h"

// The window steps of the tick; the main window implements them.
class TickHost {
 public:
  virtual ~TickHost() = default;
  virtual bool TrayMinimised() = 0;
  virtual void RestoreFromTray() = 0;
  virtual bool CaptureScreen(const std::string& path, bool progressive, int quality) = 0;
  virtual void AskNewerVersion() = 0;
  virtual void UpdateCaption() = 0;
  virtual void StepPageForward() = 0;
};

extern DateTimeParts UptimeParts;

class RunLoop {
 public:
  explicit RunLoop(TickHost& host) : host_(host) {}
  // One timer call; true when it did the tick's work. A call while the tick
  // runs (from a load's message pump inside it) does nothing: the tick never
  // runs inside itself. Boxes asked for inside are queued, never waited for.
  bool Timer();
  // The statistics step, last in every tick.
  void SampleProcessStats();

  // Steps that tests replace to watch the once-a-minute work, and to give
  // the statistics figures of their choice.
  void (*saveNonVolatiles)() = nullptr;
  ProcessStats (*readProcessStats)() = nullptr;

 private:
  void Tick();
  // The web screen capture, when one is asked for.
  void CaptureStep();
  TickHost& host_;
  uint8_t calls_ = 0;
  bool inTick_ = false;
  int statCounter_ = 0;
  uint64_t prevKernel_ = 0, prevUser_ = 0;
};
