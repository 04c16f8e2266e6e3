/*
 * Runs HTTP requests on a fixed pool of slots, one worker thread driving them through a curl multi
 * handle, and makes a background update check over the same pool. StartRequest takes a free slot
 * and submits a Transfer; the worker queues a Completion when it ends. ServiceHttpSlots must be
 * called regularly to move that result into the slot, which reads busy until then. Callers poll
 * the state, read the reply and release the slot; WatchHttpSlots reclaims forgotten ones. The
 * engine's lock may be taken while g_pool is held, not the other way round.
 */
#include "base/messaging/httpslots.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/system/ledbar.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/system/clock.h"

// Polled by UpdateThread, which clears it once a request has started or when no update site is
// set; a refused request leaves it set, so the check is tried again.
std::atomic<bool> UpdateRequest{false};
// UpdateThread writes it only after reading a version from the reply, so a failed check keeps the
// last answer.
std::atomic<bool> NewerVersionFound{false};

namespace {

// Why a transfer failed; the texts are made on the main thread.
enum FaultKind { kFaultNone, kFaultNoData, kFaultBuffer, kFaultError, kFaultConnLost, kFaultAborted };

// Shared by the slot and the worker. After Submit the slot's side changes nothing but abort, so
// the other fields need no lock. curl keeps raw pointers into this object, so it must stay at one
// address until Release has run.
struct Transfer {
  HttpSlot* slot = nullptr;
  uint32_t ticket = 0;
  std::string url;
  bool post = false;
  std::string data;
  long connectMs = 0, transferMs = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  // Set by WriteBody when it refuses data, so that Finish can tell this from an ordinary write
  // error.
  bool overflow = false;
  int64_t elapsed = -1;  // microseconds by curl's own clock; -1 when it never ran
  char error[CURL_ERROR_SIZE] = {};
  std::atomic<bool> abort{false};
};

// A result on its way from the worker to ServiceHttpSlots. It owns its texts, so the Transfer may
// be freed before it is read, and the ticket says which use of the slot it belongs to.
struct Completion {
  HttpSlot* slot = nullptr;
  uint32_t ticket = 0;
  FaultKind fault = kFaultNone;
  std::string detail;
  std::string body;
  int status = 0;  // the reply's HTTP status; 0 when none came
  int64_t elapsed = -1;
};

}  // namespace

// The accessors read the atomics without a lock; the plain fields need g_pool, except index, which
// keeps its value once set. A slot is free only when its state is idle and componentBusy is false,
// because a release makes it idle at once while its transfer still has to end.
struct HttpSlot {
  int index = 0;
  std::atomic<uint8_t> state{kHttpIdle};
  std::atomic<int64_t> requestStart{0};
  std::atomic<int64_t> lastActivity{0};
  std::atomic<uint32_t> ticket{0};
  std::atomic<int> status{0};
  // Guarded by the pool lock.
  int countdown = kHttpOrphanTicks;
  bool componentBusy = false;  // a transfer runs or its completion waits
  bool ownerIsMain = false;
  std::string url;
  std::string response;
  // Kept while the transfer runs so that ReleaseLocked can raise its abort flag.
  std::shared_ptr<Transfer> transfer;
};

namespace {

HttpSlot g_slots[kHttpSlots];
std::mutex g_pool;  // the hand-out lock; guards every slot's plain fields
std::atomic<long> g_connectMs{10000};
std::atomic<long> g_transferMs{50000};

struct Bound {
  Bound() {
    // Runs during static initialisation, so the indexes hold even before BindHttpSlots is called.
    for (int i = 0; i < kHttpSlots; ++i) g_slots[i].index = i;
  }
} g_bound;

// ---- the worker: one curl multi loop ----

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The limit is on the whole body. Returning a count other than n makes curl end the transfer.
  // With a limit of 1000 and 900 bytes held, a piece of 100 is taken and one of 101 is refused.
  if (t->body.size() + n > static_cast<size_t>(kHttpResponseLimit)) {
    t->overflow = true;
    return 0;
  }
  // An exception must not travel through curl's C code, so it becomes the same refusal.
  try {
    t->body.append(data, n);
  } catch (const std::bad_alloc&) {
    t->overflow = true;
    return 0;
  }
  return n;
}

bool IsLoopbackHost(const std::string& host) {
  std::string h;
  for (char c : host) h += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (h == "localhost" || h == "::1" || h == "[::1]" || h.ends_with(".localhost")) return true;
  return h.rfind("127.", 0) == 0;
}

// The host of a URL, or "" when it has none; false when curl cannot parse it.
bool ParseUrl(const std::string& url, std::string& host, std::string& scheme, std::string& error) {
  CURLU* u = curl_url();
  if (!u) {
    error = "out of memory";
    return false;
  }
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    error = curl_url_strerror(rc);
    curl_url_cleanup(u);
    return false;
  }
  // curl allocates each part, so it goes back through curl_free. A missing part leaves the
  // caller's string as it was, which is why the callers pass empty ones.
  char* part = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
    scheme = part;
    curl_free(part);
  }
  part = nullptr;
  if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return true;
}

// Owns the worker thread and the multi handle. Other threads reach the worker through the queues
// and flags, under m_, and through curl_multi_wakeup; while Loop runs, other work on the handle is
// Loop's alone. The first Submit starts the thread, and a Submit after a finished Stop starts a
// new one.
class Engine {
 public:
  ~Engine() { Stop(); }

  // False when the worker could not be started.
  bool Submit(const std::shared_ptr<Transfer>& t) {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return false;  // stopping: nothing new is taken
    if (!running_) {
      static std::once_flag once;
      // The global set-up must not be repeated when the worker is stopped and started again.
      std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
      multi_ = curl_multi_init();
      if (!multi_) return false;
      stop_ = false;
      try {
        // Loop begins by waiting for m_, which is held here, so it finds the first transfer
        // already queued.
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        return false;
      }
      running_ = true;
    }
    incoming_.push_back(t);
    // Counted until Complete queues the result, so WaitIdle covers waiting and running transfers
    // alike.
    ++inFlight_;
    curl_multi_wakeup(multi_);
    return true;
  }

  void Wake() {
    // The lock keeps Stop from freeing multi_ between the test and the wakeup.
    std::lock_guard<std::mutex> lock(m_);
    if (running_ && multi_) curl_multi_wakeup(multi_);
  }

  void Stop() {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!running_) return;
      // Stays set through the join, so Submit refuses work that no loop would pick up. The join is
      // made without m_, because Loop and Complete need that lock to finish.
      stop_ = true;
      curl_multi_wakeup(multi_);
      worker = std::move(thread_);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> lock(m_);
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    running_ = false;
    stop_ = false;
  }

  std::deque<Completion> TakeCompletions() {
    std::lock_guard<std::mutex> lock(m_);
    std::deque<Completion> out;
    out.swap(done_);
    return out;
  }

  bool WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_);
    // True means the completions are queued, not that the slots have changed: they read busy until
    // ServiceHttpSlots runs.
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return inFlight_ == 0; });
  }

 private:
  void Complete(Transfer& t, FaultKind fault, std::string detail, int status = 0) {
    Completion c;
    c.status = status;
    c.slot = t.slot;
    c.ticket = t.ticket;
    c.fault = fault;
    c.detail = std::move(detail);
    c.elapsed = t.elapsed;
    if (fault == kFaultNone) c.body = std::move(t.body);
    std::lock_guard<std::mutex> lock(m_);
    // Queuing and counting down under one lock means that whoever sees inFlight_ reach 0 also
    // finds the completion in done_.
    done_.push_back(std::move(c));
    if (inFlight_ > 0) --inFlight_;
    idle_.notify_all();
  }

  bool Setup(Transfer& t) {
    t.easy = curl_easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    // Lets Loop get back from a bare easy handle to its Transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps curl from using signals for its timeouts, which is unsound in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, AgentText);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.transferMs);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, t.post ? "http,https" : "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Nothing is taken from or left in a cache on the way.
    t.headers = curl_slist_append(t.headers, "Cache-Control: no-cache");
    t.headers = curl_slist_append(t.headers, "Pragma: no-cache");
    // A name with nothing after the colon removes the header, so a large POST does not wait for a
    // "100 Continue" before it sends its body.
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    if (t.post) {
      // The explicit size lets the body hold zero bytes. curl does not copy the data, so t.data
      // must stay unchanged until the handle is cleaned up.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t.data.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.data.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    }
    std::string host, scheme, error;
    // A peer on this machine is never reached through a proxy; others keep
    // the environment's proxy settings.
    if (ParseUrl(t.url, host, scheme, error) && IsLoopbackHost(host)) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    return true;
  }

  void Finish(Transfer& t, CURLcode rc) {
    curl_off_t total = 0;
    if (curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK && total >= 0) t.elapsed = total;
    // The order of the tests matters: an abort outranks other faults, and an overflow must be
    // caught before the switch, where curl's write error would fall to the default case.
    if (t.abort.load() || rc == CURLE_ABORTED_BY_CALLBACK) {
      Complete(t, kFaultAborted, "");
      return;
    }
    if (t.overflow || rc == CURLE_OUT_OF_MEMORY) {
      Complete(t, kFaultBuffer, "");
      return;
    }
    switch (rc) {
      case CURLE_OK: {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        // Only a 2xx answer carries a reply: a redirect that was not
        // followed (a POST) or any other status is a fault of the request.
        if (code < 200 || code >= 300) {
          Complete(t, kFaultError, "status " + std::to_string(code), int(code));
        } else if (t.body.empty()) {
          Complete(t, kFaultNoData, "", int(code));
        } else {
          Complete(t, kFaultNone, "", int(code));
        }
        return;
      }
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE: Complete(t, kFaultConnLost, ""); return;
      // The buffer's text is more exact than the general one for the code, but curl may leave it
      // empty.
      default: Complete(t, kFaultError, t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(rc)));
    }
  }

  void Release(Transfer& t) {
    if (t.easy) {
      // The handle must leave the multi handle before its clean-up, and the header list is freed
      // only after the handle that uses it.
      curl_multi_remove_handle(multi_, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
  }

  void Loop() {
    // One reference to each running Transfer, so the memory curl points into stays valid whatever
    // happens to the slot's own.
    std::vector<std::shared_ptr<Transfer>> active;
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> fresh;
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(m_);
        fresh.swap(incoming_);
        stopping = stop_;
      }
      for (auto& t : fresh) {
        if (!Setup(*t) || curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          // A transfer that never ran must complete too, or its slot would stay componentBusy and
          // inFlight_ would not return to 0.
          Complete(*t, kFaultError, "transfer could not be started");
          Release(*t);
          continue;
        }
        active.push_back(t);
      }
      // Shut-down and released slots end their transfers at once.
      const bool abortAll = stopping || ShuttingDown.load();
      for (auto it = active.begin(); it != active.end();) {
        Transfer& t = **it;
        if (abortAll || t.abort.load()) {
          Release(t);
          Complete(t, kFaultAborted, "");
          it = active.erase(it);
        } else {
          ++it;
        }
      }
      // Tested after the sweep above, so transfers taken over in this last pass also get their
      // completion.
      if (stopping) break;
      int still = 0;
      curl_multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* done = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
        // Copied now, because msg is no longer valid once Release removes the handle.
        const CURLcode rc = msg->data.result;
        auto it = std::find_if(active.begin(), active.end(), [done](const auto& p) { return p.get() == done; });
        if (it == active.end()) continue;
        // Keeps the Transfer alive past the erase. Finish comes before Release because it still
        // reads the easy handle.
        std::shared_ptr<Transfer> keep = *it;
        active.erase(it);
        Finish(*keep, rc);
        Release(*keep);
      }
      // Submit, Wake and Stop cut this sleep short. ShuttingDown is merely looked at on each pass,
      // so the shorter sleep applies while there are transfers to abort.
      curl_multi_poll(multi_, nullptr, 0, active.empty() ? 1000 : 50, nullptr);
    }
  }

  std::mutex m_;
  std::condition_variable idle_;
  std::thread thread_;
  CURLM* multi_ = nullptr;
  bool running_ = false;
  bool stop_ = false;
  int inFlight_ = 0;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::deque<Completion> done_;
};

// Defined after the slots and before the update thread's state, so at exit
// the update thread is stopped first and the worker after it.
Engine g_engine;

Engine& Worker() { return g_engine; }

// ---- slot state (pool lock held) ----

uint32_t StateColour(uint8_t state) {
  switch (state) {
    case kHttpDone: return kHttpLedDone;
    case kHttpFault: return kHttpLedFault;
    case kHttpBusy: return kHttpLedBusy;
    default: return kHttpLedIdle;
  }
}

// A fault text goes to the system log (after the lock) while Log TCP Errors
// is ticked. A finished transfer that took `elapsed` microseconds ended that
// long after its request started, not when the tick came round to it.
void SetHttpSlotState(HttpSlot& slot, uint8_t state, const std::string& text, std::vector<std::string>& log,
                      int64_t elapsed = -1) {
  const int64_t now = MicroSeconds();
  if (state == kHttpBusy) {
    slot.requestStart = now;
    slot.lastActivity = now;
  } else if (state == kHttpDone || state == kHttpFault) {
    // A start of 1000000 and an elapsed time of 250000 give 1250000, even when the tick comes at
    // 1900000. The cap at now keeps the stamp out of the future.
    slot.lastActivity = elapsed >= 0 ? std::min(now, slot.requestStart.load() + elapsed) : now;
  }
  slot.state.store(state);
  if (state == kHttpFault && !text.empty() && Options.LogTcpErrors.load()) log.push_back(text);
  SetHttpLed(slot.index, StateColour(state));
}

void InitHttpSlot(HttpSlot& slot, std::vector<std::string>& log) {
  SetHttpSlotState(slot, kHttpIdle, "", log);
  slot.countdown = kHttpOrphanTicks;
  slot.response.clear();
  // clear() alone would keep the buffer, and a large reply would hold its memory in an idle slot.
  slot.response.shrink_to_fit();
}

// The caller holds g_pool. A running transfer keeps componentBusy set until its completion is
// serviced, so the slot is not handed out while the worker can still report on it.
void ReleaseLocked(HttpSlot& slot, std::vector<std::string>& log) {
  if (slot.transfer) {
    slot.transfer->abort = true;
    Worker().Wake();
  }
  slot.response.clear();
  slot.response.shrink_to_fit();
  SetHttpSlotState(slot, kHttpIdle, "", log);
}

HttpSlot* FindFreeHttpSlot() {
  // A setting of 0 still leaves one slot, and a large one cannot run past the array.
  const int limit = std::clamp(MaxConcConns.load(), 1, kHttpSlots);
  for (HttpSlot& slot : g_slots) {
    if (slot.index >= limit) {
      SetHttpLed(slot.index, kLedBlack);
      continue;
    }
    if (slot.state.load() == kHttpIdle && !slot.componentBusy) return &slot;
  }
  return nullptr;
}

void WriteLog(const std::vector<std::string>& log) {
  for (const std::string& line : log) LogSystem(line);
}

// Only the text is lowered, so the prefix must be given in lower case: "FILE:" matches "file:",
// but not the reverse.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Returns a busy slot, or null when no slot is free, the URL is unusable or the worker cannot
// start. The last two are logged; a full pool is not.
HttpSlot* StartRequest(std::string url, bool post, const std::string& data) {
  if (post) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) url = "http://" + url;
  } else if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") &&
             !StartsWithNoCase(url, "file://")) {
    url = "http://" + url;
  }
  std::vector<std::string> log;
  HttpSlot* slot = nullptr;
  auto t = std::make_shared<Transfer>();
  {
    // The slot is found and marked busy under one lock, so two threads cannot get the same one.
    std::lock_guard<std::mutex> lock(g_pool);
    slot = FindFreeHttpSlot();
    if (!slot) return nullptr;
    InitHttpSlot(*slot, log);
    SetHttpSlotState(*slot, kHttpBusy, "", log);
    slot->ticket.fetch_add(1);
    slot->status.store(0);
    slot->url = url;
    slot->ownerIsMain = IsMainThread();
    t->slot = slot;
    t->ticket = slot->ticket.load();
  }
  t->url = url;
  t->post = post;
  t->data = data;
  t->connectMs = g_connectMs.load();
  t->transferMs = g_transferMs.load();

  std::string host, scheme, error;
  bool ok = ParseUrl(url, host, scheme, error);
  // A file URL may do without a host.
  if (ok && scheme != "file" && host.empty()) {
    ok = false;
    error = "No host part in the URL";
  }
  if (ok) {
    std::lock_guard<std::mutex> lock(g_pool);
    // Set before Submit, because the worker may finish, and ServiceHttpSlots clear both fields,
    // before Submit returns.
    slot->componentBusy = true;
    slot->transfer = t;
  }
  if (ok && !Worker().Submit(t)) {
    ok = false;
    error = "the transfer thread could not be started";
    std::lock_guard<std::mutex> lock(g_pool);
    // A refused transfer gets no completion, so the slot is freed of it here.
    slot->componentBusy = false;
    slot->transfer.reset();
  }
  if (!ok) {
    // Must be called with g_pool free, since it takes that lock itself.
    ReleaseHttpSlot(slot);
    WriteLog(log);
    LogSystem(std::string(post ? "WinHTTP Post() failed: " : "WinHTTP GET() failed: ") + error + " " + url);
    return nullptr;
  }
  WriteLog(log);
  return slot;
}

}  // namespace

// ---- the pool ----

void BindHttpSlots() {
  std::vector<std::string> log;
  {
    std::lock_guard<std::mutex> lock(g_pool);
    for (int i = 0; i < kHttpSlots; ++i) {
      g_slots[i].index = i;
      // Slots in use are left alone, so a repeated call does not disturb running requests.
      if (!g_slots[i].componentBusy && g_slots[i].state.load() == kHttpIdle) InitHttpSlot(g_slots[i], log);
    }
  }
  WriteLog(log);
}

void ServiceHttpSlots() {
  std::deque<Completion> done = Worker().TakeCompletions();
  if (done.empty()) return;
  std::vector<std::string> log;
  {
    std::lock_guard<std::mutex> lock(g_pool);
    for (Completion& c : done) {
      HttpSlot& slot = *c.slot;
      // The slot has been handed out again since, and this result belongs to an earlier use.
      if (c.ticket != slot.ticket.load()) continue;
      slot.componentBusy = false;
      slot.transfer.reset();
      slot.status.store(c.status);
      // A slot released while its transfer ran has nobody waiting.
      if (slot.state.load() != kHttpBusy) continue;
      const std::string& url = slot.url;
      std::string text;
      switch (c.fault) {
        case kFaultNone: slot.response = std::move(c.body); break;
        case kFaultNoData: text = "HTTP No Data! " + url; break;
        case kFaultBuffer: text = "HTTP Buffer Alloc failed! " + url; break;
        case kFaultConnLost: text = "HTTP Connection Lost " + url; break;
        case kFaultAborted: text = "HTTP Abort complete " + url; break;
        case kFaultError:
          if (Options.LogTcpErrors.load()) text = "HTTP: " + c.detail + " " + url;
          break;
      }
      SetHttpSlotState(slot, c.fault == kFaultNone ? kHttpDone : kHttpFault, text, log, c.elapsed);
    }
  }
  WriteLog(log);
}

// One call is one countdown tick, spent by busy and finished slots alike. Only a finished slot is
// reclaimed here; a running transfer is left to its owner and to curl's timeouts.
void WatchHttpSlots() {
  ServiceHttpSlots();
  std::vector<std::string> log;
  {
    std::lock_guard<std::mutex> lock(g_pool);
    for (HttpSlot& slot : g_slots) {
      const uint8_t state = slot.state.load();
      if (state == kHttpBusy || slot.componentBusy) {
        // Stops at 1, so a finished slot always gets one more tick.
        if (slot.countdown > 1) --slot.countdown;
      } else if (state == kHttpDone || state == kHttpFault) {
        if (--slot.countdown <= 0) {
          if (Options.LogTcpErrors.load()) log.push_back("HTTP Orphaned! " + slot.url);
          ReleaseLocked(slot, log);
        }
      }
    }
  }
  WriteLog(log);
}

// Also counts a released slot whose transfer has yet to be serviced, since it cannot be handed out
// either.
int BusyHttpSlots() {
  std::lock_guard<std::mutex> lock(g_pool);
  int n = 0;
  for (const HttpSlot& slot : g_slots)
    if (slot.state.load() != kHttpIdle || slot.componentBusy) ++n;
  return n;
}

// Waits at most nine rounds of 100 ms, about 0.9 seconds, and does not tell the caller whether
// slots are still in use. It services completions itself, so it does not depend on another
// thread's tick.
void WaitHttpSlotsIdle() {
  const bool main = IsMainThread();
  for (int round = 0; round < 9; ++round) {
    ServiceHttpSlots();
    int waiting = 0;
    {
      std::lock_guard<std::mutex> lock(g_pool);
      for (const HttpSlot& slot : g_slots) {
        const uint8_t state = slot.state.load();
        if (state == kHttpIdle && !slot.componentBusy) continue;
        // A finished slot owned by this very thread cannot be released while it waits.
        if (main && slot.ownerIsMain && !slot.componentBusy && state != kHttpBusy) continue;
        ++waiting;
      }
    }
    if (waiting == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void StopHttpSlots() {
  // The worker ends first, so the completions of aborted transfers are queued when the next call
  // collects them.
  Worker().Stop();
  ServiceHttpSlots();
}

HttpSlot* HttpGet(const std::string& url, int) { return StartRequest(url, false, std::string()); }

HttpSlot* HttpPost(const std::string& url, const std::string& body, int) { return StartRequest(url, true, body); }

void ReleaseHttpSlot(HttpSlot* slot) {
  if (!slot) return;
  std::vector<std::string> log;
  {
    std::lock_guard<std::mutex> lock(g_pool);
    ReleaseLocked(*slot, log);
  }
  WriteLog(log);
}

int HttpSlotStatus(const HttpSlot* slot) { return slot ? slot->status.load() : 0; }

HttpSlotState HttpSlotStateOf(const HttpSlot* slot) {
  return slot ? static_cast<HttpSlotState>(slot->state.load()) : kHttpIdle;
}

std::string HttpSlotResponse(const HttpSlot* slot) {
  if (!slot) return "";
  std::lock_guard<std::mutex> lock(g_pool);
  // Copied under the lock, so the caller's text outlives a release. Busy, failed and idle slots
  // give an empty string.
  return slot->state.load() == kHttpDone ? slot->response : std::string();
}

int HttpSlotResponseLength(const HttpSlot* slot) {
  if (!slot) return 0;
  std::lock_guard<std::mutex> lock(g_pool);
  return slot->state.load() == kHttpDone ? static_cast<int>(slot->response.size()) : 0;
}

int HttpSlotIndex(const HttpSlot* slot) { return slot ? slot->index : -1; }

std::string HttpSlotUrl(const HttpSlot* slot) {
  if (!slot) return "";
  std::lock_guard<std::mutex> lock(g_pool);
  return slot->url;
}

int64_t HttpSlotRequestStart(const HttpSlot* slot) { return slot ? slot->requestStart.load() : 0; }
int64_t HttpSlotLastActivity(const HttpSlot* slot) { return slot ? slot->lastActivity.load() : 0; }
uint32_t HttpSlotTicket(const HttpSlot* slot) { return slot ? slot->ticket.load() : 0; }

HttpSlot* HttpSlotAt(int index) { return index >= 0 && index < kHttpSlots ? &g_slots[index] : nullptr; }

void SetHttpTimeouts(long connectMs, long transferMs) {
  // A request copies both values when it starts, so running ones keep theirs. The floor is 1
  // because curl takes 0 as its own default for connecting and as no limit for the transfer.
  g_connectMs = std::max(1L, connectMs);
  g_transferMs = std::max(1L, transferMs);
}

bool WaitHttpTransfers(int timeoutMs) { return Worker().WaitIdle(timeoutMs); }

// ---- the update check ----

namespace {

std::mutex g_updateLock;  // the site, the thread, the stop flag
std::condition_variable g_updateWake;
std::string g_updateSite;
std::thread g_updateThread;
bool g_updateStop = false;
bool g_updateStarted = false;
int g_updateFailures = 0;
std::atomic<int> g_retryPause{5000};

// Sleeps ms unless asked to stop; true when asked to stop.
bool UpdatePause(int ms) {
  std::unique_lock<std::mutex> lock(g_updateLock);
  // The stop flag cuts the wait short and also covers a stop asked for before the wait began.
  // ShuttingDown is looked at when the wait ends.
  g_updateWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_updateStop; });
  return g_updateStop || ShuttingDown.load();
}

bool UpdateStopping() {
  std::lock_guard<std::mutex> lock(g_updateLock);
  return g_updateStop || ShuttingDown.load();
}

// Polls for a request, runs it on a pool slot and reads the reply. The slot leaves the busy state
// in ServiceHttpSlots, so another thread must keep calling that while this one waits.
void UpdateThread() {
  while (!UpdateStopping()) {
    if (UpdateRequest.load()) {
      const std::string url = UpdateCheckUrl();
      if (url.empty()) {
        // No update site: nobody is ever asked.
        UpdateRequest = false;
      } else if (HttpSlot* slot = HttpGet(url, 0)) {
        UpdateRequest = false;
        bool stopped = false;
        while (HttpSlotStateOf(slot) == kHttpBusy) {
          if (UpdatePause(20)) {
            stopped = true;
            break;
          }
        }
        if (stopped) {
          // The slot is given back before the thread ends, which also aborts its transfer.
          ReleaseHttpSlot(slot);
          break;
        }
        if (HttpSlotStateOf(slot) == kHttpDone) {
          bool known = false;
          const bool newer = OfferedVersionIsNewer(HttpSlotResponse(slot), VersionText, known);
          if (known) NewerVersionFound = newer;
          ReleaseHttpSlot(slot);
        } else {
          ReleaseHttpSlot(slot);
          if (UpdatePause(g_retryPause.load())) break;
        }
      } else {
        // No request was started and UpdateRequest is still set, so the loop tries again after the
        // pause.
        if (UpdatePause(g_retryPause.load())) break;
        continue;
      }
    }
    if (UpdatePause(10)) break;
  }
}

}  // namespace

void StartUpdateCheckThread() {
  std::lock_guard<std::mutex> lock(g_updateLock);
  if (g_updateStarted) return;
  g_updateStop = false;
  try {
    g_updateThread = std::thread(UpdateThread);
    g_updateStarted = true;
    // A program that ends without its orderly shut-down still joins it.
    StopAtExit(StopUpdateCheckThread);
  } catch (const std::system_error&) {
    // Only the first failure is logged. g_updateStarted stays false, so a later call can try
    // again.
    if (g_updateFailures++ == 0) LogSystem("Failed to create Updates thread");
  }
}

void StopUpdateCheckThread() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(g_updateLock);
    if (!g_updateStarted) return;
    g_updateStop = true;
    // Moved out so that the join is made without g_updateLock, which the thread needs to see the
    // stop flag.
    worker = std::move(g_updateThread);
  }
  g_updateWake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(g_updateLock);
  g_updateStarted = false;
  g_updateStop = false;
}

void SetUpdateSite(const std::string& site) {
  std::string s = site;
  while (!s.empty() && (s.back() == '/' || s.back() == ' ')) s.pop_back();
  // Trailing slashes and spaces are already gone, so "  host/dir/ " becomes "host/dir" and the
  // paths added later start with the only slash. Blank input ends as an empty site, which turns
  // the check off.
  size_t first = s.find_first_not_of(' ');
  s = first == std::string::npos ? std::string() : s.substr(first);
  std::lock_guard<std::mutex> lock(g_updateLock);
  g_updateSite = s;
}

std::string UpdateSite() {
  std::lock_guard<std::mutex> lock(g_updateLock);
  return g_updateSite;
}

std::string UpdateCheckUrl() {
  const std::string site = UpdateSite();
  if (site.empty()) return "";
  return site + "/qel/Setup/QELV.php?ver=" + AgentText;
}

std::string DownloadPage() {
  const std::string site = UpdateSite();
  return site.empty() ? std::string() : site + "/qel/Setup/";
}

bool OfferedVersionIsNewer(const std::string& reply, const std::string& own, bool& known) {
  known = false;
  int ownMajor = 0, ownMinor = 0, major = 0, minor = 0;
  if (std::sscanf(own.c_str(), "%d.%d", &ownMajor, &ownMinor) != 2) return false;
  // The version follows the first "***"; text before it is ignored. A reply without the mark, or
  // without two numbers after it, leaves known false.
  const size_t stars = reply.find("***");
  if (stars == std::string::npos) return false;
  if (std::sscanf(reply.c_str() + stars + 3, "%d.%d", &major, &minor) != 2) return false;
  known = true;
  // The parts are compared as numbers: "***7.12" is newer than an own "7.9", because 12 > 9, while
  // "***6.20" is not.
  return major > ownMajor || (major == ownMajor && minor > ownMinor);
}

// The floor of 1 ms keeps UpdateThread from spinning while requests are refused.
void SetUpdateRetryPause(int ms) { g_retryPause = std::max(1, ms); }
