// The e-mail sender: one thread that empties the e-mail queue through an
// SMTP server (libcurl) or through the web mail service (an HTTP slot).
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/textio.h"
#include "base/system/appstate.h"
#include "base/messaging/email.h"
#include "base/messaging/httpslots.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"

namespace {

std::mutex g_lock;  // everything below
std::condition_variable g_wake;
std::thread g_thread;
bool g_started = false;
bool g_stop = false;
int g_createFailures = 0;
EmailTimings g_timings;
std::string g_caFile;
std::atomic<int> g_held{0};
std::atomic<bool> g_stopFlag{false};
std::atomic<bool> g_tryNow{false};
// Items whose recipient was refused for now, in the order refused; each waits
// for its retryAtMs.
std::vector<Email_Q_Item*> g_refused;

bool Stopping() { return g_stopFlag.load() || ShuttingDown.load(); }

// Sleeps ms unless asked to stop; true when asked to stop.
bool Pause(int ms) {
  std::unique_lock<std::mutex> lock(g_lock);
  g_wake.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [] { return g_stop; });
  return Stopping();
}

EmailTimings Timings() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_timings;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The item in hand stays with the sender until it is sent or given up, so a
// failed connection never loses it and the queue limit never frees it.
Email_Q_Item* g_current = nullptr;  // sender thread only

bool Due(const Email_Q_Item* item, int64_t now) { return item->early || item->retryAtMs <= now; }

// The first refused item whose wait is over; none when none is.
Email_Q_Item* TakeDueRefused() {
  std::lock_guard<std::mutex> lock(g_lock);
  const int64_t now = NowMs();
  for (auto i = g_refused.begin(); i != g_refused.end(); ++i) {
    if (!Due(*i, now)) continue;
    Email_Q_Item* item = *i;
    g_refused.erase(i);
    g_held = 1;
    return item;
  }
  return nullptr;
}

bool AnyDueRefused() {
  std::lock_guard<std::mutex> lock(g_lock);
  const int64_t now = NowMs();
  return std::any_of(g_refused.begin(), g_refused.end(), [now](Email_Q_Item* i) { return Due(i, now); });
}

Email_Q_Item* Current() {
  if (!g_current) g_current = TakeDueRefused();
  if (!g_current) {
    g_held = 1;  // counted before it leaves the queue: never seen as none waiting
    g_current = QueuePopAs<Email_Q_Item>(EmailQueue);
    if (!g_current) g_held = 0;
  }
  return g_current;
}

void Finish() {
  delete g_current;
  g_current = nullptr;
  g_held = 0;
}

// The item in hand waits for its retryAtMs; the pass goes on with the next.
void SetCurrentAside() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_refused.push_back(g_current);
  g_current = nullptr;
  g_held = 0;
}

bool HasWork() { return g_current || QueuePeek(EmailQueue) || AnyDueRefused(); }

// ---- SMTP ----

enum class PassResult { Done, ConnectFailed, NotConfigured };

struct Upload {
  const std::string* text;
  size_t at;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, u->text->size() - u->at);
  std::copy_n(u->text->data() + u->at, n, buffer);
  u->at += n;
  return n;
}

int AbortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return Stopping() ? 1 : 0; }

// A host name or address only: anything else could change the URL.
bool PlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// Failures that mean no SMTP conversation could be held (or it broke off):
// the item is kept for a later pass.
bool ConnectionFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_OUT_OF_MEMORY: return true;
    default: return false;
  }
}

std::string Angled(const std::string& address) {
  std::string out(1, '<');
  out += address;
  out += '>';
  return out;
}

// What a connection's commands and answers showed: whether the server
// offered STARTTLS, whether TLS came up, and whether the password went out
// before TLS (AUTH on a connection that never started it). A login that
// would follow a STARTTLS the server offered and then failed closes the
// connection before the password goes out.
struct ClearAuthWatch {
  bool greeted = false;   // the server answered EHLO
  bool offered = false;   // ... listing STARTTLS
  bool startTls = false;  // STARTTLS sent
  bool tlsUp = false;     // ... and accepted
  bool clearAuth = false;
  bool cutOff = false;  // closed before a login in clear
  curl_socket_t sock = CURL_SOCKET_BAD;
};

bool IsStartTlsLine(std::string_view line) {
  if (line.size() < 12 || !line.starts_with("250")) return false;
  std::string word(line.substr(4, 8));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "STARTTLS" && (line.size() == 12 || line[12] == '\r' || line[12] == '\n' || line[12] == ' ');
}

int WatchCommands(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* w = static_cast<ClearAuthWatch*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_IN) {
    if (text.starts_with("250")) w->greeted = true;
    if (IsStartTlsLine(text)) w->offered = true;
    if (w->startTls && text.starts_with("220")) w->tlsUp = true;
    return 0;
  }
  if (type != CURLINFO_HEADER_OUT) return 0;
  if (text.starts_with("STARTTLS")) {
    w->startTls = true;
  } else if (text.starts_with("AUTH ") && !w->tlsUp) {
    if (w->offered && w->sock != CURL_SOCKET_BAD) {
      // Offered and failed: the user name and password would follow.
      shutdown(w->sock, SHUT_RDWR);
      w->cutOff = true;
    } else {
      w->clearAuth = true;
    }
  }
  return 0;
}

// Called for every new connection: each starts without TLS.
int NewConnection(void* user, curl_socket_t sock, curlsocktype) {
  auto* w = static_cast<ClearAuthWatch*>(user);
  const bool clearAuth = w->clearAuth;
  *w = ClearAuthWatch{};
  w->clearAuth = clearAuth;
  w->sock = sock;
  return CURL_SOCKOPT_OK;
}

// One line per server and run: the owner should know, but a server that
// needs it keeps working.
void NoteClearAuth(const std::string& server) {
  static std::set<std::string> noted;  // sender thread only
  if (noted.insert(server).second) LogSystem("SMTP: " + server + " offers no TLS, the password is sent unencrypted");
}

// Doubling from the first wait to the longest.
int64_t RefusedWait(int refusals, const EmailTimings& timings) {
  int64_t wait = std::max<int64_t>(0, timings.refusedFirstMs);
  for (int i = 1; i < refusals && wait < timings.refusedMaxMs; ++i) wait *= 2;
  return std::min(wait, timings.refusedMaxMs);
}

struct SmtpServer {
  std::string host;
  int port = 25;
  bool clearLogin = false;
};

// A handle set up for the server, its connection and every message's
// common options; the error text goes to error, the commands to watch.
// Null when there is no memory for it.
// clearLogin: the server was seen to offer no STARTTLS, so a login may go
// out without TLS.
CURL* OpenSmtpSession(const EmailSettingsRec& s, const EmailTimings& timings, const SmtpServer& server, char* error,
                      ClearAuthWatch& watch) {
  CURL* c = curl_easy_init();
  if (!c) return nullptr;
  const int port = server.port;
  // 465 speaks TLS from the start; elsewhere STARTTLS is used when offered.
  // With a login to make, TLS is required until the server is seen to offer
  // none: a STARTTLS that is refused or fails ends the attempt before AUTH.
  const std::string url = std::string(port == 465 ? "smtps://" : "smtp://") + server.host + ":" + std::to_string(port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  const bool requireTls = s.authenticate && !server.clearLogin;
  if (port != 465)
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!g_caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, g_caFile.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timings.connectMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timings.messageMs);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenStopping);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  if (s.authenticate) {
    curl_easy_setopt(c, CURLOPT_USERNAME, s.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    if (port != 465) {
      // The commands are only looked at, never logged (AUTH carries the password).
      curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, WatchCommands);
      curl_easy_setopt(c, CURLOPT_DEBUGDATA, &watch);
      curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
      curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, NewConnection);
      curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &watch);
    }
  }
  return c;
}

// What became of a message the server did not take.
enum class Refused { Lost, Aside, NoConnection };

// The queue's policy for the current message after a failed send: refused
// for good it is lost; refused for now it waits aside for a later try,
// until refused too often or too long; with the connection gone it stays.
Refused OnRefused(Email_Q_Item& item, CURLcode rc, long code, const std::string& text, const EmailTimings& timings) {
  if (!ConnectionFailure(rc) && code >= 500 && code < 600) {
    // The server refused this message for good.
    LogSystem("SMTP Send error " + text + " lost Email to: " + item.to + " Subject: " + item.subject);
    Finish();
    return Refused::Lost;
  }
  if (!ConnectionFailure(rc) && code >= 400 && code < 500 && code != 421) {
    // Refused for now (mailbox busy or full, greylisting): tried again
    // later, while the others go on in this pass. A try the user asked
    // for early keeps the count and the time of the next one.
    const int64_t now = NowMs();
    const bool early = item.early;
    item.early = false;
    if (!early && item.refusals++ == 0) item.firstRefusedMs = now;
    if (item.refusals >= kEmailRefusalLimit || now - item.firstRefusedMs >= timings.refusedForMs) {
      LogSystem("SMTP Send error " + text + " lost Email to: " + item.to + " Subject: " + item.subject);
      Finish();
    } else {
      LogSystem("SMTP Send error " + text + " kept Email to: " + item.to + " Subject: " + item.subject);
      if (!early) item.retryAtMs = now + RefusedWait(item.refusals, timings);
      SetCurrentAside();
    }
    return Refused::Aside;
  }
  LogSystem("SMTP Connect failed " + text);
  return Refused::NoConnection;
}

PassResult SmtpPass(const EmailSettingsRec& s, const EmailTimings& timings) {
  static bool notSetLogged = false;  // sender thread only
  std::string host = HostOf(s.SMTP);
  host.erase(std::remove(host.begin(), host.end(), ' '), host.end());
  if (host.empty()) {
    if (!notSetLogged) LogSystem("SMTP Connect failed no SMTP server set, Email kept queued");
    notSetLogged = true;
    return PassResult::NotConfigured;
  }
  notSetLogged = false;
  if (!PlainHost(host)) {
    LogSystem("SMTP Connect failed bad SMTP server name " + host);
    return PassResult::ConnectFailed;
  }
  SmtpServer at{host, PortOf(s.SMTP, 25), false};
  char error[CURL_ERROR_SIZE];
  ClearAuthWatch watch;
  CURL* c = OpenSmtpSession(s, timings, at, error, watch);
  if (!c) {
    LogSystem("SMTP Connect failed out of memory");
    return PassResult::ConnectFailed;
  }
  const std::string server = host + ":" + std::to_string(at.port);
  PassResult result = PassResult::Done;
  // One connection for the whole pass: the handle keeps it between messages.
  while (!Stopping()) {
    Email_Q_Item* item = Current();
    if (!item) break;
    // Dated when queued: a mail held back by an outage tells when it happened.
    const std::string message = BuildEmailMessage(*item, RfcDate(item->queued ? item->queued : time(nullptr)));
    const std::string from = Angled(EnvelopeAddress(item->from));
    const std::string to = Angled(EnvelopeAddress(item->to));
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    Upload upload{&message, 0};
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    error[0] = 0;
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpt);
    if (watch.clearAuth) NoteClearAuth(server);
    if (rc == CURLE_OK) {
      Finish();
      continue;
    }
    if (Stopping()) break;  // the item stays for the next start
    if (rc == CURLE_USE_SSL_FAILED && s.authenticate && !at.clearLogin && watch.greeted && !watch.offered) {
      // The server offers no TLS at all: it gets the login as it is.
      at.clearLogin = true;
      curl_easy_cleanup(c);
      c = OpenSmtpSession(s, timings, at, error, watch);
      if (c) continue;
      LogSystem("SMTP Connect failed out of memory");
      return PassResult::ConnectFailed;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    // A STARTTLS offered and not brought up fails the connection, whatever
    // curl made of it: the server is asked again later, no login sent.
    const bool tlsFailed = s.authenticate && watch.offered && !watch.tlsUp;
    if (watch.cutOff) text = "TLS could not be started, no login sent";
    const Refused refused = OnRefused(*item, tlsFailed ? CURLE_USE_SSL_FAILED : rc, code, text, timings);
    if (refused == Refused::Aside) continue;
    if (refused == Refused::NoConnection) result = PassResult::ConnectFailed;
    break;
  }
  curl_easy_cleanup(c);  // QUIT and disconnect
  return result;
}

// ---- web mail ----

void WebPass(const EmailSettingsRec& s, const EmailTimings& timings) {
  static bool noSiteLogged = false;  // sender thread only
  if (WebMailSite(s.WebServiceSite).empty()) {
    // A setting loses nothing: the mail waits for a site (or for SMTP).
    if (!noSiteLogged) LogSystem(EMAIL_NO_WEB_SITE);
    noSiteLogged = true;
    return;
  }
  noSiteLogged = false;
  Email_Q_Item* item = Current();
  if (!item) return;
  const std::string url = WebMailUrl(s.WebServiceSite, *item);
  HttpSlot* slot = HttpGet(url, 0);
  if (!slot) {
    Pause(timings.noSlotMs);
    return;
  }
  while (HttpSlotStateOf(slot) == kHttpBusy) {
    if (Pause(20)) {
      ReleaseHttpSlot(slot);
      return;
    }
  }
  int error = 3;
  if (HttpSlotStateOf(slot) == kHttpDone) {
    const std::string reply = HttpSlotResponse(slot);
    error = reply.find("***OK***") != std::string::npos ? 0 : reply.find("***FAIL***") != std::string::npos ? 1 : 2;
  }
  ReleaseHttpSlot(slot);
  const std::string to = PercentEncode(HeaderSafe(item->to)), subject = PercentEncode(HeaderSafe(item->subject)),
                    body = PercentEncode(item->body);
  if (error == 0) {
    LogSystem("Web Email sent: To: " + to + " Sub: " + subject + " Body: " + body);
    Finish();
    return;
  }
  if (item->retries == 0)
    LogSystem("Web Email error: " + std::to_string(error) + " To: " + to + " Sub: " + subject + " Body: " + body);
  if (++item->retries < 3) {
    Pause(timings.webRetryMs);
  } else {
    Finish();
  }
}

void EmailThread() {
  int backoff = 0;
  int64_t nextTry = 0;
  while (!Stopping()) {
    if (g_tryNow.exchange(false)) {
      backoff = 0;
      nextTry = 0;
      std::lock_guard<std::mutex> lock(g_lock);
      const int64_t now = NowMs();
      for (Email_Q_Item* i : g_refused) i->early = i->retryAtMs > now;
    }
    if (HasWork() && NowMs() >= nextTry) {
      const EmailSettingsRec s = GetEmailSettings();
      const EmailTimings timings = Timings();
      if (s.WebService) {
        WebPass(s, timings);
        backoff = 0;
      } else {
        const PassResult r = SmtpPass(s, timings);
        if (r == PassResult::Done) {
          backoff = 0;
        } else if (r == PassResult::ConnectFailed && !Stopping()) {
          // A server that is away is asked again later and later, not 100
          // times a second; nothing queued is lost meanwhile.
          backoff = backoff == 0 ? timings.backoffFirstMs : std::min(backoff * 2, timings.backoffMaxMs);
          nextTry = NowMs() + backoff;
        }
      }
    }
    if (Pause(10)) break;
  }
}

const char kHex[] = "0123456789ABCDEF";

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || i + n >= text.size() + (n == 0 ? 1 : 0)) return n == 0;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Valid UTF-8 stays; otherwise bytes above 127 are read as Latin-1.
std::string AsUtf8(const std::string& text) {
  if (ValidUtf8(text)) return text;
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(std::max(0, n)));
  return out;
}

// Lines ended by CR LF, whatever ended them before.
std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Quoted-printable for a body whose lines are too long for SMTP.
std::string QuotedPrintable(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    size_t width = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      std::string piece;
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      if (width + piece.size() > 75) {
        out += "=\r\n";
        width = 0;
      }
      out += piece;
      width += piece.size();
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace

bool StartEmail() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_started || ShuttingDown.load()) return g_started;
  if (g_thread.joinable()) g_thread.join();  // an earlier sender that was stopped
  g_stop = false;
  g_stopFlag = false;
  try {
    g_thread = std::thread(EmailThread);
    g_started = true;
    // A program that ends without its orderly shut-down still joins it.
    StopAtExit(StopEmail);
  } catch (const std::system_error&) {
    if (g_createFailures++ == 0) LogSystem("Failed to create Email thread");
  }
  return g_started;
}

void StopEmail() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_started) return;
    g_stop = true;
    g_stopFlag = true;
    worker = std::move(g_thread);
  }
  g_wake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(g_lock);
  g_started = false;
  g_stop = false;
  g_stopFlag = false;
  // What the sender held, and then what waits after a refusal, goes back to
  // the head of the queue's order: it is sent first by the next sender.
  if (g_current || !g_refused.empty()) {
    LockedQueue rest;
    ListLockGuard listLock;
    while (QueueItem* i = QueuePop(EmailQueue)) QueuePush(rest, i);
    // The next sender tries them as its own, counted.
    if (g_current) g_current->early = false;
    for (Email_Q_Item* i : g_refused) i->early = false;
    if (g_current) QueuePush(EmailQueue, g_current);
    for (Email_Q_Item* i : g_refused) QueuePush(EmailQueue, i);
    while (QueueItem* i = QueuePop(rest)) QueuePush(EmailQueue, i);
    g_current = nullptr;
    g_refused.clear();
    g_held = 0;
  }
}

bool EmailSenderRunning() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_started;
}

int EmailsWaiting() {
  std::lock_guard<std::mutex> lock(g_lock);
  return QueueLength(EmailQueue) + g_held.load() + static_cast<int>(g_refused.size());
}

void EmailSenderTryNow() { g_tryNow = true; }

void SetEmailTimings(const EmailTimings& timings) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_timings = timings;
}

void SetEmailCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_caFile = path;
}

std::string HeaderSafe(const std::string& text) {
  std::string out;
  bool lineEnd = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!lineEnd) out += ' ';
      lineEnd = true;
    } else {
      out += c;
      lineEnd = false;
    }
  }
  return out;
}

std::string RfcDate(time_t when) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  tm t{};
  localtime_r(&when, &t);
  const long offset = t.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday % 7], t.tm_mday,
                months[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string EncodeHeaderText(const std::string& text) {
  bool plain = true;
  for (char c : text) plain = plain && c >= 32 && c <= 126;
  if (plain) return text;
  const std::string utf8 = AsUtf8(text);
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    // 39 bytes give 52 base-64 characters: each line stays within 76.
    size_t end = std::min(utf8.size(), i + 39);
    while (end < utf8.size() && end > i + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(utf8.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string EnvelopeAddress(const std::string& text) {
  std::string a = HeaderSafe(text);
  const size_t open = a.rfind('<');
  const size_t close = a.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) a = a.substr(open + 1, close - open - 1);
  std::string out;
  for (char c : a)
    if (c != ' ' && c != '\t' && c != '<' && c != '>') out += c;
  return out;
}

std::string BuildEmailMessage(const Email_Q_Item& item, const std::string& date) {
  const std::vector<std::string> lines = BodyLines(AsUtf8(item.body));
  bool longLines = false, ascii = true;
  for (const std::string& l : lines) {
    longLines = longLines || l.size() > 998;
    for (char c : l) ascii = ascii && static_cast<unsigned char>(c) < 128;
  }
  std::string m = "Date: " + date + "\r\n";
  const std::string from = HeaderSafe(item.from);
  if (!from.empty()) m += "From: " + from + "\r\n";
  m += "To: " + HeaderSafe(item.to) + "\r\n";
  m += "Subject: " + EncodeHeaderText(HeaderSafe(item.subject)) + "\r\n";
  m += std::string("X-Mailer: ") + AgentText + "\r\n";
  m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n";
  m += std::string("Content-Transfer-Encoding: ") +
       (longLines ? "quoted-printable"
        : ascii   ? "7bit"
                  : "8bit") +
       "\r\n\r\n";
  if (longLines) {
    m += QuotedPrintable(lines);
  } else {
    for (const std::string& l : lines) m += l + "\r\n";
  }
  return m;
}

std::string WebMailSite(const std::string& site) {
  std::string s = site;
  while (!s.empty() && (s.back() == '/' || s.back() == ' ')) s.pop_back();
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string WebMailUrl(const std::string& site, const Email_Q_Item& item) {
  const std::string s = WebMailSite(site);
  if (s.empty()) return "";
  return s + "/qel/mail.php?to=" + PercentEncode(HeaderSafe(item.to)) +
         "&from=" + PercentEncode(HeaderSafe(item.from)) + "&subject=" + PercentEncode(HeaderSafe(item.subject)) +
         "&body=" + PercentEncode(item.body);
}
