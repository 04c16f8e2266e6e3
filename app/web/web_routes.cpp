#include "app/web/web_routes.h"

#include "app/web/webserver.h"
#include "base/appstate.h"
#include "base/config.h"
#include "base/fileutil.h"
#include "base/locks.h"
#include "base/users.h"

namespace web {

Answer RouteFor(const Request& req, const std::string& path, const std::string& ext, const std::string& folder,
                const std::string& rawPath, const std::string& rawQuery, int rights);

// The router: one answer per request, built for that request alone.
Answer Route(const Request& req) {
  const size_t q = req.target.find('?');
  const std::string rawPath = req.target.substr(0, q);
  const std::string rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);

  std::string path = ToBackslashes(req.path);
  if (!path.empty() && path[0] == '\\') path.erase(0, 1);
  std::string ext, folder;
  if (!path.empty()) {
    if (path.find('\\') == path.size() - 1) path.pop_back();
    path = LowerCase(path);
    ext = FileExtension(path);
    const size_t b = path.find('\\');
    folder = b == std::string::npos ? std::string() : path.substr(0, b);
  }
  const int need = BeginsWith(path, "mouse.jpg") ? kWebRightsClick : kWebRightsView;
  std::string setCookie;
  int rights = 0;
  switch (CheckAuthorization(req.authorization, req.cookies, need, req.address, setCookie, rights)) {
    case AUTH_NEEDED: return ErrorAnswer(401, "Error 401: QEL login required");
    case AUTH_NO_RIGHTS: {
      Answer refused =
          ErrorAnswer(403, std::string(PrivilegeNames[LevelOfMask(need)]) + " privileges\nrequired for that operation");
      refused.setCookie = setCookie;
      return refused;
    }
    case AUTH_OK: break;
  }
  Answer a = RouteFor(req, path, ext, folder, rawPath, rawQuery, rights);
  a.setCookie = setCookie;
  return a;
}

Answer RouteFor(const Request& req, const std::string& path, const std::string& ext, const std::string& folder,
                const std::string& rawPath, const std::string& rawQuery, int rights) {
  // Climbing out, NUL bytes and names still holding an encoded dot after
  // decoding are refused before anything is looked up.
  if (path.find("..") != std::string::npos || path.find('\0') != std::string::npos ||
      path.find("%2e") != std::string::npos || path.find("%00") != std::string::npos ||
      LowerCase(rawPath).find("%00") != std::string::npos)
    return NotFound(kDotDot);

  Answer a;
  std::string serve;                    // the file to send
  const std::string* inside = nullptr;  // the folder it must lie in
  static const std::string kServer = "server", kProgram = "", kLogs = "log_files", kScripts = "scripts";
  bool protect = false;

  if (path.empty()) {
    serve = "server\\index.html";
    inside = &kServer;
  } else if (BeginsWith(path, "nodedata")) {
    // Read here, under the lock the port cache and the node table are kept
    // under: the values as they stand, whatever the main thread is doing.
    a.body = NodeDataPage();
    return a;
  } else if (BeginsWith(path, "qel.ini")) {
    // As last saved: the run loop saves on its own rhythm, never for a
    // connection's sake.
    std::string text;
    if (!ReadServed("qel.ini", nullptr, text)) return NotFound(path);
    a.type = "text/plain";
    a.body = ProtectedCopy(text);
    return a;
  } else if (BeginsWith(path, "mouse.jpg")) {
    RemoteMouseClick(QueryParamText(rawQuery), rights);
    CaptureRequest = true;
    serve = ServerFolder + "\\mouse.jpg";
  } else if (BeginsWith(path, "prefetch.jpg")) {
    CaptureRequest = true;
    serve = path;
    inside = &kProgram;
  } else if (BeginsWith(path, "screen.jpg")) {
    if (ServeScreen(a)) return a;
    serve = ServerFolder + "\\screen.jpg";
  } else if (folder == "log_files") {
    std::string tail;
    bool ok;
    {
      LogFileLockGuard lock;  // chart logs are appended under it
      ok = ReadServed(path, &kLogs, tail, kLogTailLength);
    }
    if (ok) {
      a.type = ContentTypeOf(ext);
      a.body = std::move(tail);
      return a;
    }
    if (!ServeFile(a, ext == ".clg" ? "server\\empty.clg" : "server\\empty.log", &kServer)) return NothingFound(path);
    return a;
  } else if (folder == "scripts") {
    serve = path;  // values as the run loop last saved them
    inside = &kScripts;
  } else if (folder == "media" || folder == "server" || folder == "configs") {
    serve = path;
    inside = &folder;
    protect = folder == "configs";
  } else {
    return ErrorAnswer(403, "Error 403: QEL folder " + folder + " access denied");
  }

  if (protect) {
    std::string text;
    if (ReadServed(serve, inside, text)) {
      a.type = ContentTypeOf(ext);
      a.body = ProtectedCopy(text);
      return a;
    }
  } else if (ServeFile(a, serve, inside)) {
    return a;
  }

  // Missing: a stand-in picture or sound, else the 404 page.
  static const std::string kMedia = "media";
  bool substitute = false;
  if (IsPicture(ext)) substitute = ServeFile(a, "server\\error.jpg", &kServer);
  else if (ext == ".wav") substitute = ServeFile(a, "media\\sounds\\ding.wav", &kMedia);
  else return NotFound(path);
  return substitute ? a : NothingFound(path);
}

}  // namespace web
