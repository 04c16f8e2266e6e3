// The web server's routes: the answer a request gets, and the parts of an
// answer that the routes and the server share (webserver.cpp sends them).
#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/web/webrange.h"

namespace web {

struct Answer {
  int status = 200;
  std::string type = "text/html";
  std::string body;
  bool found = true;  // a file (or a page of our own) was there to send
  // A large file goes out from its open descriptor instead of memory.
  std::shared_ptr<int> fd;
  size_t size = 0;
  bool stored = false;  // a file sent as stored: a Range request may take pieces of it
  std::string contentRange;
  std::vector<BodyPiece> pieces;              // with fd: the body when it is not the whole file
  std::string setCookie;                      // a device cookie for the browser
  std::shared_ptr<const std::string> shared;  // the body, when it is kept elsewhere too
  bool notAllowed = false;                    // a method other than GET and HEAD
  // A file of a served folder read whole for a route that does nothing
  // else: where it lies and its state then, so that its answer can be kept.
  std::string keptOs;
  struct stat keptState {};
};

struct Request {
  std::string path;    // decoded document path
  std::string target;  // as the client sent it
  std::string authorization;
  std::string cookies;                           // every Cookie line, joined
  std::string address;                           // the client's
  std::string host, origin, referer, fetchSite;  // Host, Origin, Referer, Sec-Fetch-Site
};

enum AuthResult { kAuthOk, kAuthNeeded, kAuthNoRights };

constexpr const char* kDotDot = "DotDotNotAllowedInFilePath";

// A request taken apart, as a route's handler is given it.
struct RouteCall {
  const Request& req;
  std::string path;    // lower case, "\\" between names, no leading one
  std::string ext;     // of the path
  std::string folder;  // the path's first name when more follow
  std::string rawQuery;
  int rights = 0;  // the mask of the user who logged in
};

enum RouteMatch { kRouteEmpty, kRouteBegins, kRouteFolder, kRouteAny };

// The one table of the routes, read in order for every request; the first
// that matches answers. rights: the mask the user must hold. changes: the
// route changes something, so a request that a browser says another site
// sent is refused.
struct WebRoute {
  const char* path;  // the path, its beginning or the folder
  RouteMatch match;
  int rights;
  bool changes;
  const char* example;  // a target that reaches it (the tests walk the table)
  Answer (*handler)(const RouteCall& call);
};
const WebRoute* WebRoutes(size_t& count);

// Whether the browser says another site sent the request: Sec-Fetch-Site
// cross-site or same-site, or an Origin or Referer naming another host or
// port than the Host the request was sent to.
bool FromAnotherSite(const Request& req);

// The router: one answer per request, built for that request alone.
Answer Route(const Request& req);

// ---- from the server (webserver.cpp) ----

// setCookie: a device cookie to give the browser, after a login that passed
// without a fresh one of that name. rights: the mask of the user who logged
// in (all, while the server is open to anyone).
AuthResult CheckAuthorization(const std::string& header, const std::string& cookies, int need,
                              const std::string& address, std::string& setCookie, int& rights);
int LevelOfMask(int mask);
const char* ContentTypeOf(const std::string& ext);
std::string ErrorPage(const std::string& text);
Answer ErrorAnswer(int status, const std::string& text);
Answer NotFound(const std::string& path);
// The 404 page when not even the stand-in could be sent (the WWW LED shows it).
Answer NothingFound(const std::string& path);
// The whole file, or with a tail length its last whole 24-byte records when
// it is longer than that.
bool ReadServed(const std::string& path, const std::string* folder, std::string& out, long tail = 0);
bool ReadRange(int fd, off_t from, size_t count, std::string& out);
bool ServeFile(Answer& a, const std::string& path, const std::string* folder);
// The picture the tick wrote last; its previous version while the tick
// replaces it.
bool ServeScreen(Answer& a);
bool BeginsWith(const std::string& text, const char* head);
bool IsPicture(const std::string& ext);
std::string PercentDecode(const std::string& s);

}  // namespace web
