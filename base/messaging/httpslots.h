// The pool of ten HTTP client slots and the update check.
//
// A caller asks HttpGet or HttpPost for a slot, polls the slot's state until
// it is done or faulted, reads the response and always releases the slot.
// Transfers run on one worker thread (libcurl); their completions are queued
// and applied on the main thread by ServiceHttpSlots, so a slot's state, its
// response and its LED change there. Handing out and releasing may happen on
// any thread; the state can be polled from any thread without a lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

enum HttpSlotState : uint8_t { kHttpIdle = 0, kHttpDone = 1, kHttpFault = 2, kHttpBusy = 3 };

constexpr int kHttpSlots = 10;
constexpr int kHttpOrphanTicks = 600;  // a finished slot nobody releases goes after 60 s
constexpr int kHttpResponseLimit = 8 * 1024 * 1024;

// LED colours of the states.
constexpr uint32_t kHttpLedIdle = 0x808080;
constexpr uint32_t kHttpLedDone = 0x00FF00;
constexpr uint32_t kHttpLedFault = 0x0000FF;
constexpr uint32_t kHttpLedBusy = 0xFF0000;

struct HttpSlot;

void BindHttpSlots();
// Main thread, first thing in every tick (and inside the waits below):
// applies the completions the worker has queued since the last call.
void ServiceHttpSlots();
// Once per tick: releases finished slots nobody released.
void WatchHttpSlots();
int BusyHttpSlots();
// Waits up to 0.9 s (running pending messages) until no slot is busy.
void WaitHttpSlotsIdle();
// Aborts every transfer and ends the worker thread (joined); a later request
// starts it again.
void StopHttpSlots();

// A free slot among the first MaxConcConns, made busy, or none. The time-out
// argument is not used: every transfer has the pool's time-outs.
HttpSlot* HttpGet(const std::string& url, int timeout = 0);
HttpSlot* HttpPost(const std::string& url, const std::string& body, int timeout = 0);
// Idle again, response freed; a transfer still running is aborted.
void ReleaseHttpSlot(HttpSlot* slot);

// Read access for the slot's owner.
HttpSlotState HttpSlotStateOf(const HttpSlot* slot);
// The response body (empty unless done).
std::string HttpSlotResponse(const HttpSlot* slot);
int HttpSlotResponseLength(const HttpSlot* slot);
int HttpSlotIndex(const HttpSlot* slot);
// The HTTP status of the finished transfer's reply, 0 when no reply came
// (a fault may still carry one: 404, or an empty body).
int HttpSlotStatus(const HttpSlot* slot);
std::string HttpSlotUrl(const HttpSlot* slot);
// MicroSeconds when handed out and when its transfer ended, by the
// transfer's own timing rather than when a tick applied the completion
// (their difference is the round-trip time).
int64_t HttpSlotRequestStart(const HttpSlot* slot);
int64_t HttpSlotLastActivity(const HttpSlot* slot);
// Changes with every hand-out: an owner that kept its ticket can tell that
// the watchdog has reclaimed its slot and handed it to someone else.
uint32_t HttpSlotTicket(const HttpSlot* slot);
HttpSlot* HttpSlotAt(int index);

// Transfer time-outs in milliseconds (connect 10 000, whole transfer 50 000,
// both below the watchdog's 60 s). Tests shorten them.
void SetHttpTimeouts(long connectMs, long transferMs);
// Tests: waits until the worker has no transfer left running (completions may
// still wait for ServiceHttpSlots). False when time ran out.
bool WaitHttpTransfers(int timeoutMs);

// ---- the update check ----
void StartUpdateCheckThread();
// Stops and joins the update thread.
void StopUpdateCheckThread();
extern std::atomic<bool> UpdateRequest;
extern std::atomic<bool> NewerVersionFound;
// The site asked for the newest version, e.g. "https://updates.example.org";
// empty (the default) means the program never asks anyone.
void SetUpdateSite(const std::string& site);
std::string UpdateSite();
// The version page: update site + "/qel/Setup/QELV.php?ver=" + AgentText;
// empty without an update site.
std::string UpdateCheckUrl();
// Where a newer version is offered; empty until an update site is set.
std::string DownloadPage();
// True when the reply offers a version newer than own ("%d.%d" after the
// first "***"); known tells whether the reply could be read at all.
bool OfferedVersionIsNewer(const std::string& reply, const std::string& own, bool& known);
// Tests: the pause after a failed check or when no slot was free (5000 ms).
void SetUpdateRetryPause(int ms);
