#include "app/web/webserver.h"
#include "app/web/webserver_parts.h"
#include "app/web/webconn.h"
#include "app/web/webdevice.h"
#include "app/web/webguard.h"
#include "app/web/webrange.h"
#include "app/web/web_routes.h"
#include "app/web/screenbytes.h"
#include "base/text/hex.h"
#include "base/text/htmltext.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "platform/home.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/users/devicekey.h"
#include "base/text/hex.h"
#include "base/files/fileutil.h"
#include "base/system/ledbar.h"
#include "base/system/locks.h"
#include "base/system/logs.h"
#include "base/config/inicheck.h"
#include "base/text/numbers.h"
#include "base/config/options.h"
#include "base/system/ossvc.h"
#include "base/users/users.h"

std::atomic<bool> CaptureRequest{false};
std::atomic<int> ServerPeakConnections{0};

namespace web {

// Set while the server stops, so that connections waiting for the main
// thread (which is the one stopping them) give up at once.
std::atomic<bool> g_stopping{false};

}  // namespace web

namespace {

using web::g_stopping;

using Clock = std::chrono::steady_clock;

// ---- connections ----

std::atomic<int> g_connections{0};
std::atomic<int> g_port{0};  // listened on

void WebServerConnect() {
  CaptureRequest = true;  // every new connection asks for a fresh picture
  const int n = g_connections.fetch_add(1) + 1;
  int peak = ServerPeakConnections.load();
  while (n > peak && !ServerPeakConnections.compare_exchange_weak(peak, n)) {
  }
}

void WebServerDisConnect() { g_connections.fetch_sub(1); }

// ---- the user table, as the main thread handed it over ----

struct WebUser {
  std::string name, pass;
  int mask = 0;
};
using UserList = std::shared_ptr<const std::vector<WebUser>>;

std::mutex g_userLock;
UserList g_users = std::make_shared<const std::vector<WebUser>>();
Clock::time_point g_usersTaken{};
std::atomic<bool> g_usersRefreshing{false};
// A renewal asked for ahead of time and not yet made.
std::atomic<bool> g_usersAsked{false};
constexpr auto kUsersRenewAhead = std::chrono::milliseconds(500);
// qel.ini did not read whole: an empty table may be one that was lost.
std::atomic<bool> g_loginAlways{false};

void TakeUserSnapshot() {
  auto users = std::make_shared<std::vector<WebUser>>();
  for (int i = kFirstRealUser; i < kMaxUsers && !UserTable[i].name.empty(); ++i) {
    const USER& u = UserTable[i];
    const int level = u.PrivIndex < 0 ? 0 : (u.PrivIndex >= kPrivLevels ? kPrivLevels - 1 : u.PrivIndex);
    users->push_back(WebUser{u.name, u.pass, RightsMask[level]});
  }
  std::lock_guard<std::mutex> lock(g_userLock);
  g_users = std::move(users);
  g_loginAlways = SettingsNotReadWhole();
  g_usersTaken = Clock::now();
  g_usersAsked = false;
}

// The copy is renewed through the main thread once it is a second old; one
// connection asks, the others go on with the copy they have.
UserList CurrentUsers() {
  {
    std::lock_guard<std::mutex> lock(g_userLock);
    if (Clock::now() - g_usersTaken < std::chrono::seconds(1)) return g_users;
  }
  if (!g_usersRefreshing.exchange(true)) {
    CallOnMainThread(TakeUserSnapshot, 1000);
    g_usersRefreshing = false;
  }
  std::lock_guard<std::mutex> lock(g_userLock);
  return g_users;
}

// Checking a password costs a PBKDF2 run; a credential that passed is kept
// as a keyed digest, tied to the stored form it was checked against.
std::mutex g_passedLock;
std::unordered_set<std::string> g_passed;
std::string g_pepper;

std::string Sha256(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr)) return std::string();
  return std::string(reinterpret_cast<const char*>(out), n);
}

std::string PassedKey(const WebUser& user, const std::string& typed) {
  {
    std::lock_guard<std::mutex> lock(g_passedLock);
    if (g_pepper.empty()) {
      unsigned char p[32];
      if (RAND_bytes(p, sizeof p) != 1) return std::string();
      g_pepper.assign(reinterpret_cast<const char*>(p), sizeof p);
    }
  }
  const std::string digest = Sha256(g_pepper + typed);
  if (digest.empty()) return std::string();
  return user.name + '\0' + user.pass + '\0' + digest;
}

// A credential that passed a check before, so there is no hash to wait for.
bool PasswordPassedBefore(const WebUser& user, const std::string& typed) {
  const std::string key = PassedKey(user, typed);
  if (key.empty()) return false;
  std::lock_guard<std::mutex> lock(g_passedLock);
  return g_passed.count(key) > 0;
}

// What a name that is no user's, or a user whose stored form costs no
// hash, is checked against: a hash of the cost a user's has, of a password
// no one knows, so the answer takes as long and says as little either way.
void CheckStandIn(const std::string& typed) {
  static const std::string standIn = [] {
    unsigned char r[32];
    if (RAND_bytes(r, sizeof r) != 1) return HashPassword(std::to_string(Clock::now().time_since_epoch().count()));
    return HashPassword(HexText(r, sizeof r, HexCase::Lower));
  }();
  VerifyPassword(typed, standIn);
}

bool PasswordMatches(const WebUser& user, const std::string& typed) {
  if (!IsHashedPassword(user.pass)) CheckStandIn(typed);
  if (!VerifyPassword(typed, user.pass)) return false;
  const std::string key = PassedKey(user, typed);
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(g_passedLock);
    if (g_passed.size() >= 256) g_passed.clear();
    g_passed.insert(key);
  }
  return true;
}

bool DecodeBase64(const std::string& in, std::string& out) {
  out.clear();
  int bits = 0, value = 0;
  for (char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else if (c == '=') break;
    else return false;
    value = (value << 6) | d;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return true;
}

}  // namespace

namespace web {

int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The id of a device cookie among cookies that is valid for name; issued
// tells when it was given.
std::string DeviceOf(const std::string& cookies, const std::string& name, int64_t& issued) {
  const std::string key = DeviceCookieKey();
  for (const std::string& token : CookieValues(cookies, DeviceCookieName(g_port.load()))) {
    std::string id = DeviceTokenId(token, name, WallSeconds(), key, &issued);
    if (!id.empty()) return id;
  }
  return std::string();
}

// setCookie: a device cookie to give the browser, after a login that passed
// without a fresh one of that name.
// rights: the mask of the user who logged in (all, while the server is open
// to anyone).
AuthResult CheckAuthorization(const std::string& header, const std::string& cookies, int need,
                              const std::string& address, std::string& setCookie, int& rights) {
  rights = RightsMask[kPrivAdministrator];
  const UserList users = CurrentUsers();
  if (users->empty() && !g_loginAlways.load()) return kAuthOk;  // only the default users: open as ever
  rights = 0;
  const size_t start = header.find_first_not_of(' ');
  if (start == std::string::npos || LowerCase(header.substr(start, 6)) != "basic ") return kAuthNeeded;
  const size_t code = header.find_first_not_of(' ', start + 6);
  std::string pair;
  if (code == std::string::npos || !DecodeBase64(header.substr(code), pair)) return kAuthNeeded;
  const size_t colon = pair.find(':');
  if (colon == std::string::npos) return kAuthNeeded;
  const std::string name = pair.substr(0, colon), typed = pair.substr(colon + 1);
  const WebUser* user = nullptr;
  for (const WebUser& u : *users)
    if (u.name == name) {
      user = &u;
      break;
    }
  int64_t issued = 0;
  const std::string device = DeviceOf(cookies, name, issued);
  LoginGuard& guard = WebLoginGuard();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Let through and counted in one step; the hash runs after.
  const bool before = user && PasswordPassedBefore(*user, typed);
  const LoginTry attempt = guard.Begin(address, name, device, now, before);
  if (!attempt.allowed) return kAuthNeeded;
  if (!user && !before) CheckStandIn(typed);
  const bool passed = before || (user && PasswordMatches(*user, typed));
  guard.End(attempt, passed, now);
  if (!passed) return kAuthNeeded;
  if (device.empty() || WallSeconds() - issued > kWebDeviceRenewSeconds) {
    const std::string token = MakeDeviceToken(name, WallSeconds(), DeviceCookieKey());
    if (!token.empty()) setCookie = DeviceSetCookie(DeviceCookieName(g_port.load()), token);
  }
  rights = user->mask;
  return (user->mask & need) == need ? kAuthOk : kAuthNoRights;
}

int LevelOfMask(int mask) {
  for (int i = 0; i < kPrivLevels; ++i)
    if ((RightsMask[i] & mask) == mask) return i;
  return kPrivLevels - 1;
}

// ---- answers ----

const char* ContentTypeOf(const std::string& ext) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},     {".htm", "text/html"},         {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},      {".bmp", "image/bmp"},         {".png", "image/png"},  {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},  {".wav", "audio/wav"},         {".mp3", "audio/mpeg"}, {".css", "text/css"},
      {".js", "text/javascript"}, {".json", "application/json"}, {".txt", "text/plain"}, {".log", "text/plain"},
      {".ini", "text/plain"},     {".qel", "text/plain"},        {".qcs", "text/plain"}, {".qsa", "text/plain"},
      {".nvs", "text/plain"},     {".csv", "text/csv"},          {".xml", "text/xml"},   {".dmi", "text/plain"},
      {".gsc", "text/plain"},     {".trf", "text/plain"},
  };
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

std::string ErrorPage(const std::string& text) {
  return "<html><head><title>QEL</title></head><body><h3>" + HtmlEscape(text) + "</h3></body></html>\r\n";
}

Answer ErrorAnswer(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.body = ErrorPage(text);
  return a;
}

Answer NotFound(const std::string& path) { return ErrorAnswer(404, "Error 404: " + path + " does not exist"); }

// The 404 page when not even the stand-in could be sent (the WWW LED shows it).
Answer NothingFound(const std::string& path) {
  Answer a = NotFound(path);
  a.found = false;
  return a;
}

bool BeginsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool IsPicture(const std::string& ext) { return ext == ".jpg" || ext == ".gif" || ext == ".bmp"; }

std::string PercentDecode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(HexPair(s[i + 1], s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace web

namespace {

using web::Answer;
using web::BeginsWith;
using web::ContentTypeOf;
using web::ErrorAnswer;
using web::ErrorPage;
using web::kAuthenticate;
using web::KeepAnswer;
using web::kKeepAliveText;
using web::LibraryCompresses;
using web::OpenToAll;
using web::PercentDecode;
using web::QuickAnswer;
using web::ReadRange;
using web::Request;
using web::Route;
using web::StatusText;
using web::TakeRanges;
using web::ToResponse;
using web::WriteHead;

// ---- the server object ----

std::mutex g_serverLock;
bool g_created = false;
std::unique_ptr<GuardedServer> g_server;
std::thread g_listener;

// What the router is asked, from either reader of the head.
struct Asked {
  std::string method, path, target, authorization, cookies, address, range;
  std::string host, origin, referer, fetchSite;
  bool ifRange = false;
};

Answer MethodNotAllowed(const std::string& method) {
  Answer a = ErrorAnswer(405, "Error 405: " + method + " not allowed");
  a.notAllowed = true;
  return a;
}

// The answer to a GET or HEAD: up to five attempts, an exception while
// answering logged when asked; false when none succeeded.
bool RoutedAnswer(const Asked& asked, Answer& out) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      Answer a = Route(Request{asked.path, asked.target, asked.authorization, asked.cookies, asked.address, asked.host,
                               asked.origin, asked.referer, asked.fetchSite});
      // We give no validators, so an If-Range never matches: the whole file.
      if (a.stored && a.status == 200 && asked.method == "GET" && !asked.range.empty() && !asked.ifRange)
        TakeRanges(a, asked.range);
      SetWwwLed(a.found ? kLedGreen : kLedRed);
      out = std::move(a);
      return true;
    } catch (const std::exception& e) {
      if (Options.LogTcpErrors.load()) LogSystem(std::string("Webserver: ") + e.what());
    } catch (...) {
      if (Options.LogTcpErrors.load()) LogSystem("Webserver: unknown exception");
    }
  }
  SetWwwLed(kLedRed);
  return false;
}

// An answer the judged-head reader has made, for the library's handler on
// the same thread to write (it compresses bodies); failed: none could be made.
thread_local std::unique_ptr<Answer> t_prepared;
thread_local bool t_failed = false;

void AnswerRequest(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Server", AgentText);
  std::unique_ptr<Answer> prepared = std::move(t_prepared);
  if (std::exchange(t_failed, false)) {
    res.status = 500;
    return;
  }
  if (prepared) {
    ToResponse(*prepared, res);
    return;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    Answer a = MethodNotAllowed(req.method);
    ToResponse(a, res);
    return;
  }
  Asked asked;
  asked.method = req.method;
  asked.path = req.path;
  asked.target = req.target;
  asked.authorization = req.get_header_value("Authorization");
  for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i)
    asked.cookies += (i ? "; " : "") + req.get_header_value("Cookie", i);
  asked.address = req.remote_addr;
  asked.host = req.get_header_value("Host");
  asked.origin = req.get_header_value("Origin");
  asked.referer = req.get_header_value("Referer");
  asked.fetchSite = req.get_header_value("Sec-Fetch-Site");
  asked.range = req.get_header_value("Range");
  asked.ifRange = req.has_header("If-Range");
  Answer a;
  if (!RoutedAnswer(asked, a)) {
    res.status = 500;
    return;
  }
  ToResponse(a, res);
}

}  // namespace

namespace web {

// Whether anyone may read without logging in, as the user table stands now;
// false when the table is due to be fetched again (a worker does that).
bool OpenToAll() {
  bool open = false, renew = false;
  {
    std::lock_guard<std::mutex> lock(g_userLock);
    const auto age = Clock::now() - g_usersTaken;
    open = g_users->empty() && !g_loginAlways.load() && age < std::chrono::seconds(1);
    renew = age >= kUsersRenewAhead;
  }
  // Half way through the copy's second the main thread is asked for a new
  // one, without waiting for it: so the answers given at once do not all go
  // to the workers, and wait there, while it comes.
  if (renew && !g_usersAsked.exchange(true)) {
    const auto& post = WebWindow().post;
    if (post) post(TakeUserSnapshot);
    else g_usersAsked = false;
  }
  return open;
}

}  // namespace web

namespace {

// The judged head's answer, written here unless the library is to compress
// it or read a body.
void AnswerJudged(const WebRequest& req, WebReply& reply) {
  t_prepared.reset();
  t_failed = false;
  if (req.hasBody) {
    reply.byLibrary = true;
    return;
  }
  Answer a;
  const bool head = req.method == "HEAD";
  if (req.method != "GET" && !head) {
    a = MethodNotAllowed(std::string(req.method));
  } else {
    Asked asked;
    asked.method = req.method;
    const std::string_view path = req.target.substr(0, req.target.find('?'));
    asked.path = path.find('%') == std::string_view::npos ? std::string(path)
                                                          : httplib::detail::decode_url(std::string(path), false);
    asked.target = req.target;
    std::string_view v;
    if (req.Header("Authorization", v)) asked.authorization = v;
    for (size_t i = 0; req.Header("Cookie", v, i); ++i) {
      if (i) asked.cookies += "; ";
      asked.cookies += v;
    }
    asked.address = *req.address;
    if (req.Header("Host", v)) asked.host = v;
    if (req.Header("Origin", v)) asked.origin = v;
    if (req.Header("Referer", v)) asked.referer = v;
    if (req.Header("Sec-Fetch-Site", v)) asked.fetchSite = v;
    if (!req.ranges->empty()) asked.range = req.ranges->front();
    asked.ifRange = req.Header("If-Range", v);
    if (!RoutedAnswer(asked, a)) {
      t_failed = true;
      reply.byLibrary = true;
      return;
    }
  }
  if (!StatusText(a.status) || LibraryCompresses(a, req)) {
    t_prepared = std::make_unique<Answer>(std::move(a));
    reply.byLibrary = true;
    return;
  }
  if (a.fd) {
    if (a.pieces.empty()) a.pieces.push_back(BodyPiece{std::string(), 0, a.size});
    WriteHead(a, req, PiecesLength(a.pieces), reply.head);
    if (!head) {
      reply.fd = std::move(a.fd);
      reply.pieces = std::move(a.pieces);
    }
    return;
  }
  if (!a.shared) a.shared = std::make_shared<const std::string>(std::move(a.body));
  if (!a.keptOs.empty() && a.status == 200 && a.setCookie.empty() && req.ranges->empty() && OpenToAll())
    KeepAnswer(std::string(req.target), a);
  WriteHead(a, req, a.shared->size(), reply.head);
  if (!head) reply.body = std::move(a.shared);
}

void StopListening() {
  if (!g_server) return;
  g_stopping = true;
  g_server->stop();
  if (g_listener.joinable()) g_listener.join();
  g_server->CloseConnections();
  g_server.reset();
  g_port = 0;
  g_stopping = false;
}

void Configure(GuardedServer& server) {
  // No SO_REUSEPORT: a second program on the same port must fail, not share.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_tcp_nodelay(true);
  server.set_read_timeout(kWebIoTimeoutSeconds, 0);
  server.set_write_timeout(kWebIoTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kWebIoTimeoutSeconds);
  server.set_keep_alive_max_count(100);
  server.set_payload_max_length(size_t{64} * 1024);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    AnswerRequest(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.SetAnswerer(AnswerJudged);
  server.SetQuickAnswerer(QuickAnswer);
}

// A port that could not be opened (taken for the moment) is tried again
// once a second, told once; 0 when none waits.
int g_retryPort = 0;

void StartListening(int port) {
  auto server = std::make_unique<GuardedServer>(kWebPoolThreads, WebServerConnect, WebServerDisConnect);
  Configure(*server);
  const bool valid = port >= 1 && port <= 65535;
  if (!valid || !server->BindTo("0.0.0.0", port)) {
    if (!valid || g_retryPort != port) {
      char line[64];
      std::snprintf(line, sizeof line, "Webserver: cannot listen on port %d", port);
      LogSystem(line);
    }
    g_retryPort = valid ? port : 0;
    return;
  }
  g_retryPort = 0;
  GuardedServer* s = server.get();
  g_listener = std::thread([s] { s->listen_after_bind(); });
  // stop() only works once the listener runs.
  for (int i = 0; i < 2000 && !s->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_server = std::move(server);
  g_port = port;
}

void Restart() {
  StopListening();
  g_retryPort = 0;
  TakeUserSnapshot();
  if (!ServerActive.load()) return;
  // Without the users qel.ini holds, the server would let anyone in.
  if (SettingsUnreadable()) {
    LogSystem("Webserver: not started, qel.ini could not be read");
    return;
  }
  StartListening(ServerPort.load());
}

bool ParseInt(const char*& p, int& value) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  const long long v = std::strtoll(start, nullptr, 10);
  if (p - start > 11 || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

// ---- public ----

void CreateWebServer() {
  std::lock_guard<std::mutex> lock(g_serverLock);
  ConfigServices().restartWebServer = RestartWebServer;
  g_connections = 0;
  g_created = true;
  Restart();
}

void RestartWebServer() {
  std::lock_guard<std::mutex> lock(g_serverLock);
  if (!g_created) return;
  Restart();
}

void DestroyWebServer() {
  std::lock_guard<std::mutex> lock(g_serverLock);
  StopListening();
  g_created = false;
}

void WebServerEverySecond() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  WebLoginGuard().FlushLog(now);
  std::unique_lock<std::mutex> lock(g_serverLock, std::try_to_lock);
  if (!lock.owns_lock() || !g_created || g_server || g_retryPort == 0) return;
  StartListening(g_retryPort);
}

int WebServerPort() { return g_port.load(); }
int WebServerConnections() { return g_connections.load(); }

WebWindowHooks& WebWindow() {
  static WebWindowHooks hooks;
  return hooks;
}

bool CallOnMainThread(const std::function<void()>& call, int timeoutMs) {
  if (IsMainThread()) {
    call();
    return true;
  }
  const auto& post = WebWindow().post;
  if (!post) return false;
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    std::function<void()> call;
  };
  auto p = std::make_shared<Pending>();
  p->call = call;
  post([p] {
    {
      std::lock_guard<std::mutex> lock(p->m);
      if (p->abandoned) return;
    }
    p->call();
    {
      std::lock_guard<std::mutex> lock(p->m);
      p->done = true;
    }
    p->cv.notify_all();
  });
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(p->m);
  while (!p->done) {
    if (g_stopping.load() || Clock::now() >= until) {
      p->abandoned = true;
      return false;
    }
    p->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

std::string QueryParamText(const std::string& rawQuery) {
  std::string text;
  size_t i = 0;
  while (i < rawQuery.size()) {
    size_t j = rawQuery.find('&', i);
    if (j == std::string::npos) j = rawQuery.size();
    if (j > i) {
      if (!text.empty()) text += "\r\n";
      text += PercentDecode(rawQuery.substr(i, j - i));
    }
    i = j + 1;
  }
  return text;
}

bool RemoteMouseClick(const std::string& paramText, int rightsMask) {
  if (BeginsWith(paramText, "K=")) return false;
  if (paramText.size() < 5) return false;
  bool right;
  if (BeginsWith(paramText, "M=L")) right = false;
  else if (BeginsWith(paramText, "M=R")) right = true;
  else return false;
  const std::string rest = paramText.substr(4);
  const char* p = rest.c_str();
  int x = 0, y = 0;
  if (*p++ != 'X' || *p++ != '=' || !ParseInt(p, x)) return false;
  if (*p++ != ',' || *p++ != 'Y' || *p++ != '=' || !ParseInt(p, y)) return false;
  x = std::max(0, x - 9);
  y = std::max(0, y - 9);
  const auto click = WebWindow().click;
  if (!click) return false;
  auto clicked = std::make_shared<std::atomic<bool>>(false);
  if (!CallOnMainThread([click, clicked, right, x, y, rightsMask] { *clicked = click(right, x, y, rightsMask); }, 1000))
    return false;
  return clicked->load();
}

std::string NodeDataPage() {
  ListLockGuard lock;  // QelFilePath is written under it too
  std::string t = "<pre>=\r\nConfig=" + HtmlEscape(RemoveControlChars(RelativePath(QelFilePath)));
  char buf[96];
  const int top = std::min<int>(max_box.load(), kMaxNodes - 1);
  for (int i = 0; i <= top; ++i) {
    const COMMS* n = NodeTable[i];
    if (!n || n->Protocol.load() == kProtocolDestroyed) continue;
    const int com = n->comNode ? n->comNode->COM : 1;
    std::snprintf(buf, sizeof buf, "\r\n[Node%d]\r\nProtocol=%d\r\nCOM_Port=%d\r\nNodeName=", i,
                  static_cast<int>(n->Protocol.load()), com);
    t += buf;
    t += HtmlEscape(RemoveControlChars(n->name));
    int k = 0;
    for (const data_store* page = n->pages; page; page = page->next, ++k) {
      std::snprintf(buf, sizeof buf, "\r\nDataSet%d.%d=%X", page->type, k, page->base);
      t += buf;
      // Every port has its place; one without a value stays empty.
      for (const PortEntry& e : page->entries) {
        t += ',';
        if (e.flags & kPortValid) {
          std::snprintf(buf, sizeof buf, "%X", e.raw);
          t += buf;
        }
      }
    }
  }
  t += "\r\n</pre>=\r\n";
  return t;
}

std::string ProtectedCopy(const std::string& stored) {
  const std::string text = WithoutIniCheck(stored);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    // One line end each: CR LF, LF or CR, kept as it was.
    size_t next = end;
    if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    const std::string line = text.substr(i, end - i);
    const size_t eq = line.find('=');
    bool secret = false;
    if (eq != std::string::npos) {
      std::string key = LowerCase(line.substr(0, eq));
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      auto endsWith = [&key](const std::string& s) {
        return key.size() >= s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0;
      };
      secret = endsWith("pass") || endsWith("password");
    }
    out += secret ? line.substr(0, eq + 1) : line;
    out.append(text, end, next - end);
    i = next;
  }
  return out;
}

void WebServerUsersChanged() { TakeUserSnapshot(); }

std::string AnswerRequestBytes(const std::string& request, const std::string& address) {
  static GuardedServer server(0, nullptr, nullptr);
  static const bool configured = (Configure(server), true);
  (void)configured;
  return server.AnswerBytes(request, address);
}
