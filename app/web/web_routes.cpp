#include "app/web/web_routes.h"

#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/system/locks.h"
#include "base/users/users.h"

namespace web {

namespace {

const std::string kServer = "server", kProgram = "", kLogs = "log_files", kScripts = "scripts", kMedia = "media";

// The file, a stand-in picture or sound when it is missing, else the 404
// page. protect: served as a copy without its passwords.
Answer ServeOrStandIn(const RouteCall& c, const std::string& serve, const std::string* inside, bool protect = false) {
  Answer a;
  if (protect) {
    std::string text;
    if (ReadServed(serve, inside, text)) {
      a.type = ContentTypeOf(c.ext);
      a.body = ProtectedCopy(text);
      return a;
    }
  } else if (ServeFile(a, serve, inside)) {
    return a;
  }
  bool substitute = false;
  if (IsPicture(c.ext)) substitute = ServeFile(a, "server\\error.jpg", &kServer);
  else if (c.ext == ".wav") substitute = ServeFile(a, "media\\sounds\\ding.wav", &kMedia);
  else return NotFound(c.path);
  a.keptOs.clear();  // a stand-in: the file asked for may come
  return substitute ? a : NothingFound(c.path);
}

Answer IndexPage(const RouteCall& c) { return ServeOrStandIn(c, "server\\index.html", &kServer); }

Answer NodeData(const RouteCall&) {
  // Read here, under the lock the port cache and the node table are kept
  // under: the values as they stand, whatever the main thread is doing.
  Answer a;
  a.body = NodeDataPage();
  return a;
}

Answer Settings(const RouteCall& c) {
  // As last saved: the run loop saves on its own rhythm, never for a
  // connection's sake.
  std::string text;
  if (!ReadServed("qel.ini", nullptr, text)) return NotFound(c.path);
  Answer a;
  a.type = "text/plain";
  a.body = ProtectedCopy(text);
  return a;
}

Answer Click(const RouteCall& c) {
  RemoteMouseClick(QueryParamText(c.rawQuery), c.rights);
  CaptureRequest = true;
  Answer a = ServeOrStandIn(c, ServerFolder + "\\mouse.jpg", nullptr);
  a.keptOs.clear();  // each one asks for a capture
  return a;
}

Answer Prefetch(const RouteCall& c) {
  CaptureRequest = true;
  Answer a = ServeOrStandIn(c, c.path, &kProgram);
  a.keptOs.clear();  // each one asks for a capture
  return a;
}

Answer Screen(const RouteCall& c) {
  Answer a;
  if (ServeScreen(a)) return a;
  return ServeOrStandIn(c, ServerFolder + "\\screen.jpg", nullptr);
}

Answer LogTail(const RouteCall& c) {
  std::string tail;
  bool ok;
  {
    LogFileLockGuard lock;  // chart logs are appended under it
    ok = ReadServed(c.path, &kLogs, tail, kLogTailLength);
  }
  Answer a;
  if (ok) {
    a.type = ContentTypeOf(c.ext);
    a.body = std::move(tail);
    return a;
  }
  if (!ServeFile(a, c.ext == ".clg" ? "server\\empty.clg" : "server\\empty.log", &kServer)) return NothingFound(c.path);
  a.keptOs.clear();  // a stand-in: the log may come
  return a;
}

// Values as last saved; a values file is read afresh each time, since saving rewrites it.
Answer Scripts(const RouteCall& c) {
  Answer a = ServeOrStandIn(c, c.path, &kScripts);
  if (c.ext == ".nvs") a.keptOs.clear();
  return a;
}
Answer Media(const RouteCall& c) { return ServeOrStandIn(c, c.path, &kMedia); }
Answer ServerFiles(const RouteCall& c) { return ServeOrStandIn(c, c.path, &kServer); }

Answer Configs(const RouteCall& c) {
  static const std::string kConfigs = "configs";
  return ServeOrStandIn(c, c.path, &kConfigs, true);
}

Answer Denied(const RouteCall& c) { return ErrorAnswer(403, "Error 403: QEL folder " + c.folder + " access denied"); }

const WebRoute kRoutes[] = {
    {"", kRouteEmpty, kWebRightsView, false, "/", IndexPage},
    {"nodedata", kRouteBegins, kWebRightsView, false, "/nodedata.html", NodeData},
    {"qel.ini", kRouteBegins, kWebRightsView, false, "/qel.ini", Settings},
    {"mouse.jpg", kRouteBegins, kWebRightsClick, true, "/mouse.jpg?M=L,X=20,Y=20", Click},
    {"prefetch.jpg", kRouteBegins, kWebRightsView, false, "/prefetch.jpg", Prefetch},
    {"screen.jpg", kRouteBegins, kWebRightsView, false, "/screen.jpg", Screen},
    {"log_files", kRouteFolder, kWebRightsView, false, "/log_files/qel.log", LogTail},
    {"scripts", kRouteFolder, kWebRightsView, false, "/scripts/pump.qcs", Scripts},
    {"media", kRouteFolder, kWebRightsView, false, "/media/x.jpg", Media},
    {"server", kRouteFolder, kWebRightsView, false, "/server/index.html", ServerFiles},
    {"configs", kRouteFolder, kWebRightsView, false, "/configs/plant.qel", Configs},
    {"", kRouteAny, kWebRightsView, false, "/bin/x", Denied},
};

bool Matches(const WebRoute& r, const std::string& path, const std::string& folder) {
  switch (r.match) {
    case kRouteEmpty: return path.empty();
    case kRouteBegins: return BeginsWith(path, r.path);
    case kRouteFolder: return folder == r.path;
    default: return true;
  }
}

// The origin of an http or https URL: "scheme://host:port", lower case,
// with the scheme's port when it names none; empty when the text is no
// such URL.
std::string OriginOf(const std::string& url) {
  const std::string lower = LowerCase(url);
  std::string port;
  size_t at;
  if (lower.rfind("http://", 0) == 0) at = 7, port = "80";
  else if (lower.rfind("https://", 0) == 0) at = 8, port = "443";
  else return std::string();
  std::string authority = lower.substr(at, lower.find_first_of("/?#", at) - at);
  const size_t user = authority.rfind('@');
  if (user != std::string::npos) authority.erase(0, user + 1);
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) authority += ":" + port;
  return lower.substr(0, at) + authority;
}

}  // namespace

const WebRoute* WebRoutes(size_t& count) {
  count = sizeof kRoutes / sizeof kRoutes[0];
  return kRoutes;
}

bool FromAnotherSite(const Request& req) {
  const std::string site = LowerCase(req.fetchSite);
  if (site == "cross-site" || site == "same-site") return true;
  const std::string own = req.host.empty() ? std::string() : OriginOf("http://" + req.host);
  for (const std::string* named : {&req.origin, &req.referer}) {
    if (named->empty()) continue;
    const std::string other = OriginOf(*named);
    if (own.empty() || other != own) return true;  // "null" among them
  }
  return false;
}

Answer Route(const Request& req) {
  RouteCall c{req, {}, {}, {}, {}, 0};
  const size_t q = req.target.find('?');
  const std::string rawPath = req.target.substr(0, q);
  c.rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
  c.path = ToBackslashes(req.path);
  if (!c.path.empty() && c.path[0] == '\\') c.path.erase(0, 1);
  if (!c.path.empty()) {
    if (c.path.find('\\') == c.path.size() - 1) c.path.pop_back();
    c.path = LowerCase(c.path);
    c.ext = FileExtension(c.path);
    const size_t b = c.path.find('\\');
    c.folder = b == std::string::npos ? std::string() : c.path.substr(0, b);
  }
  size_t count = 0;
  const WebRoute* routes = WebRoutes(count);
  const WebRoute* route = &routes[count - 1];
  for (size_t i = 0; i < count; ++i)
    if (Matches(routes[i], c.path, c.folder)) {
      route = &routes[i];
      break;
    }
  // What changes something is done only for the program's own pages.
  if (route->changes && FromAnotherSite(req)) return ErrorAnswer(403, "Error 403: request from another site refused");
  std::string setCookie;
  switch (CheckAuthorization(req.authorization, req.cookies, route->rights, req.address, setCookie, c.rights)) {
    case kAuthNeeded: return ErrorAnswer(401, "Error 401: QEL login required");
    case kAuthNoRights: {
      Answer refused = ErrorAnswer(
          403, std::string(PrivilegeNames[LevelOfMask(route->rights)]) + " privileges\nrequired for that operation");
      refused.setCookie = setCookie;
      return refused;
    }
    case kAuthOk: break;
  }
  // Climbing out, NUL bytes and names still holding an encoded dot after
  // decoding are refused before anything is looked up.
  Answer a;
  if (c.path.find("..") != std::string::npos || c.path.find('\0') != std::string::npos ||
      c.path.find("%2e") != std::string::npos || c.path.find("%00") != std::string::npos ||
      LowerCase(rawPath).find("%00") != std::string::npos)
    a = NotFound(kDotDot);
  else a = route->handler(c);
  a.setCookie = setCookie;
  return a;
}

}  // namespace web
