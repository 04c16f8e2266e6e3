#include "pages/instruments/pinger.h"

#include <algorithm>
#include <random>

#include "base/system/clock.h"
#include "base/config/config.h"
#include "base/messaging/httpslots.h"
#include "base/config/options.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "platform/icmp.h"

namespace {

// Touched by the main thread only.
int g_httpInFlight = 0;

uint32_t RandomTicks() {
  static std::minstd_rand rng(4711);
  return 1 + uint32_t(rng() % 10);
}

void GiveBackSlot(PingerState& s) {
  if (!s.slot) return;
  // The watchdog may have reclaimed it for someone else meanwhile.
  if (HttpSlotTicket(s.slot) == s.ticket) ReleaseHttpSlot(s.slot);
  s.slot = nullptr;
  if (g_httpInFlight > 0) --g_httpInFlight;
}

void ShowIndicator(Gadget& g, int64_t number, const char* unit) {
  g.view.value = double(number);
  g.view.text = std::to_string(number);
  g.view.signal.unit = unit;
}

// The ping has finished: countdown reloaded, then the result shown.
void Finish(Gadget& g, PingerState& s, bool ok, int64_t rttMicros, const std::string& text) {
  s.countdown = s.interval;
  s.busy = false;
  s.result = text;
  GadgetView& v = g.view;
  if (ok) {
    v.hint = "Ping OK";
    s.fails = 0;
    int64_t number = 0;
    const char* unit = PingReadout(rttMicros, number);
    ShowIndicator(g, number, unit);
    v.lampOn = kPingLedOk;
    return;
  }
  v.hint = "Pinged " + s.host + " :- " + text;
  if (s.fails < INT32_MAX) ++s.fails;
  if (s.fails < 3) {
    v.lampOn = kPingLedFailing;
  } else {
    v.lampOn = kPingLedDown;
    if (s.fails == 3 && g.effect) {
      AlarmGadget = GadgetRef(&g);
      g.effect->Fire();
      AlarmGadget = nullptr;
    }
  }
  ShowIndicator(g, s.fails, "Fails");
}

bool NoHost(const std::string& host) { return host.find_first_not_of(" \t") == std::string::npos; }

// Without a host there is nothing to ping: no ping goes out, no failure is
// counted, and the indicator and hint say why it stays dark.
void ShowNoHost(Gadget& g, PingerState& s) {
  s.fails = 0;
  s.result.clear();
  GadgetView& v = g.view;
  v.hint = kPingNoHostHint;
  v.value = 0;
  v.text.clear();
  v.signal.unit = kPingNoHostUnit;
  v.lampOn = kPingLedWait;
}

// The address an HTTP ping asks: the host, or the Fieldhub simulator when
// virtual Fieldhubs are on and the host is a Fieldhub node's address.
std::string HttpPingUrl(const std::string& host) {
  if (Options.UseVirtualFieldhubs.load() && FindNodeByAddress(host, 0xFFFF) != kNodeNotFoundByAddress)
    return SpoofFhUrl + "?cmd=99G000";
  return host;
}

void StartPing(Gadget& g, PingerState& s) {
  if (g.httpPing && (g_httpInFlight > 1 || g_httpInFlight >= MaxConcConns.load())) return;
  if (s.fails < 3) g.view.lampOn = kPingLedWait;
  s.busy = true;
  s.result.clear();
  if (g.httpPing) {
    if (HttpSlot* slot = HttpGet(HttpPingUrl(s.host))) {
      s.slot = slot;
      s.ticket = HttpSlotTicket(slot);
      ++g_httpInFlight;
    } else {
      Finish(g, s, false, 100, "");
    }
    return;
  }
  auto job = std::make_shared<PingJob>();
  job->host = s.host;
  job->identifier = s.echoIdentifier++;
  job->sequence = s.echoSequence++;
  job->options = DefaultPingOptions();
  if (StartPingThread(job)) s.job = std::move(job);
  else Finish(g, s, false, 0, "");
}

}  // namespace

PingerState::~PingerState() {
  if (job) job->cancel.store(true);
  GiveBackSlot(*this);
}

int HttpPingsInFlight() { return g_httpInFlight; }

const char* PingReadout(int64_t rttMicros, int64_t& number) {
  if (rttMicros < 10000) {
    number = std::max<int64_t>(rttMicros, 0);
    return "RTT uS";
  }
  number = rttMicros / 1000;
  return "RTT mS";
}

void ConfigurePinger(Gadget& g) {
  GadgetView& v = g.view;
  if (!g.pinger) {
    g.pinger = std::make_unique<PingerState>();
    v.signal.unit = "RTT mS";
    v.lampOn = kPingLedDown;
    v.lampOff = kPingLedWait;
  }
  PingerState& s = *g.pinger;
  s.host = g.units_image_URL;
  s.interval = int32_t(std::clamp<int64_t>(int64_t(g.Ping_Rate) * 10, 0, INT32_MAX));
  v.signal.name1 = g.httpPing ? "HTTP Ping" : "ICMP Ping";
  v.signal.name2 = g.caption;
  if (s.countdown == 0) s.countdown = int32_t(RandomTicks());
  if (!s.busy && NoHost(s.host)) ShowNoHost(g, s);
}

void PingerTick(Gadget& g) {
  if (!g.pinger) ConfigurePinger(g);
  PingerState& s = *g.pinger;
  if (s.busy) {
    if (s.slot) {
      // A slot the watchdog took back is a failed ping.
      const bool lost = HttpSlotTicket(s.slot) != s.ticket;
      const HttpSlotState state = lost ? kHttpFault : HttpSlotStateOf(s.slot);
      if (state == kHttpDone || state == kHttpFault) {
        // Any reply proves the host is there, whatever its status.
        const bool ok = state == kHttpDone || (!lost && HttpSlotStatus(s.slot) > 0);
        const int64_t rtt = lost ? 0 : HttpSlotLastActivity(s.slot) - HttpSlotRequestStart(s.slot);
        GiveBackSlot(s);
        // An HTTP ping gives no failure text of its own.
        Finish(g, s, ok, rtt, ok ? "OK" : "");
      }
    } else if (s.job && s.job->done.load(std::memory_order_acquire)) {
      const std::shared_ptr<PingJob> job = std::move(s.job);
      Finish(g, s, job->ok, job->rttMicros, job->text);
    }
    return;
  }
  if (s.countdown > 0) {
    --s.countdown;
    return;
  }
  if (NoHost(s.host)) {
    ShowNoHost(g, s);
    s.countdown = s.interval;
    return;
  }
  StartPing(g, s);
}
