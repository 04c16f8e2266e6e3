// The ping monitor (Pinger): every Ping_Rate seconds an ICMP echo on a worker
// thread, or an HTTP GET through an HTTP slot with style letter H; the
// round-trip time or the count of failures in a row in the indicator, the
// LED colour, and the alarm effect at the third failure in a row. The tick
// never waits: it only looks whether the ping in flight has finished.
// Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct PingJob;
struct HttpSlot;
class Gadget;

constexpr uint32_t kPingLedWait = 0x000000;     // black while a ping is out
constexpr uint32_t kPingLedOk = 0x00FF00;       // lime
constexpr uint32_t kPingLedFailing = 0x008000;  // green for the first two failures
constexpr uint32_t kPingLedDown = 0x0000FF;     // red from the third on
// What a Pinger without a host shows: it pings nothing and counts nothing.
inline constexpr const char* kPingNoHostUnit = "No host";
inline constexpr const char* kPingNoHostHint = "No host to ping: give one in the URL field of Properties";

// The state of one Pinger, owned by its instrument.
struct PingerState {
  std::string host;
  int32_t interval = 0;   // ticks
  int32_t countdown = 0;  // ticks until the next ping
  bool busy = false;
  int32_t fails = 0;   // failed pings in a row
  std::string result;  // "OK" or the last failure
  uint16_t echoIdentifier = 1, echoSequence = 1;
  std::shared_ptr<PingJob> job;  // ICMP ping in flight
  HttpSlot* slot = nullptr;      // HTTP ping in flight
  uint32_t ticket = 0;
  PingerState() = default;
  PingerState(const PingerState&) = delete;
  PingerState& operator=(const PingerState&) = delete;
  // A ping still in flight is abandoned: the worker is told to stop, an
  // HTTP slot and its share of the in-flight count are given back.
  ~PingerState();
};

// Apply of a Pinger: host, interval and the indicator's names; a countdown
// of 0 becomes 1..10 ticks.
void ConfigurePinger(Gadget& gadget);
// One run-loop tick of a Pinger.
void PingerTick(Gadget& gadget);
// A round-trip time as the indicator shows it: below 10 ms in microseconds,
// else in whole milliseconds; the unit text.
const char* PingReadout(int64_t rttMicros, int64_t& number);
// HTTP pings in flight over every Pinger.
int HttpPingsInFlight();
