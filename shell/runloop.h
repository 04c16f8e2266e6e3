// The run loop: one 50 ms timer whose every second call is a 100 ms tick.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include "shell/datetime.h"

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

// Microseconds since an arbitrary start (monotonic).
int64_t MicroSeconds();
// Now minus start when within 0..10 s, else start minus now.
int32_t ElapsedMicroSeconds(int64_t start);

extern double StartTime;  // StandardTime at start-up
double Uptime();          // StandardTime now minus StartTime
extern DateTimeParts UptimeParts;

// Page cycling settings (page display).
extern bool PageCycling;
extern int PageCycleTime;

// Counters the drivers and the web server add to; read by the statistics.
extern std::atomic<uint32_t> ModbusTxByteCount, ModbusRxByteCount, FhTxByteCount, FhRxByteCount;

class RunLoop {
 public:
  explicit RunLoop(TickHost& host) : host_(host) {}
  // One timer call; true when it did the tick's work.
  bool Timer();
  // The statistics step, last in every tick.
  void SampleProcessStats();

  // Steps that tests replace to watch the once-a-minute work.
  void (*saveNonVolatiles)() = nullptr;

 private:
  void Tick();
  TickHost& host_;
  uint8_t calls_ = 0;
  int statCounter_ = 0;
  uint64_t prevKernel_ = 0, prevUser_ = 0;
};
