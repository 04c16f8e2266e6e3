// The web server's answer and head writing, the answers kept per file and the quick answers that need
// neither a login nor the main thread.
#include "app/web/webserver_parts.h"
#include "app/web/web_routes.h"
#include "app/web/screenbytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/config/options.h"
#include "base/files/fileutil.h"
#include "base/system/appstate.h"
#include "base/system/ledbar.h"
#include "platform/home.h"

namespace web {

// The answer as the library writes it.
void ToResponse(Answer& a, httplib::Response& res) {
  res.status = a.status;
  if (a.notAllowed) {
    res.set_header("Allow", "GET, HEAD");
    res.set_content(a.body, a.type);
    return;
  }
  if (a.status == 401) res.set_header("WWW-Authenticate", kAuthenticate);
  res.set_header("Cache-Control", "no-store");
  if (a.stored) res.set_header("Accept-Ranges", "bytes");
  if (!a.contentRange.empty()) res.set_header("Content-Range", a.contentRange);
  if (!a.setCookie.empty()) res.set_header("Set-Cookie", a.setCookie);
  if (a.fd) {
    std::shared_ptr<int> fd = a.fd;
    auto pieces = std::make_shared<const std::vector<BodyPiece>>(
        a.pieces.empty() ? std::vector<BodyPiece>{BodyPiece{std::string(), 0, a.size}} : std::move(a.pieces));
    res.set_content_provider(
        PiecesLength(*pieces), a.type, [fd, pieces](size_t offset, size_t, httplib::DataSink& sink) {
          // The piece the offset lies in: its own text, or a chunk of the file.
          size_t at = 0;
          for (const BodyPiece& p : *pieces) {
            if (offset < at + p.text.size())
              return sink.write(p.text.data() + (offset - at), p.text.size() - (offset - at));
            at += p.text.size();
            if (offset < at + p.count) {
              std::string chunk;
              const size_t n = std::min<size_t>(at + p.count - offset, size_t{64} * 1024);
              if (!ReadRange(*fd, static_cast<off_t>(p.from + (offset - at)), n, chunk) && chunk.empty()) return false;
              return sink.write(chunk.data(), chunk.size());
            }
            at += p.count;
          }
          return false;
        });
  } else {
    res.set_content(a.shared ? *a.shared : a.body, a.type);
  }
}

// The reason phrases the library gives the statuses the router answers
// with; null for another, which the library writes.
const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
  }
  return nullptr;
}

// The types whose bodies the library compresses.
bool Compressible(const std::string& type) {
  return (type.rfind("text/", 0) == 0 && type != "text/event-stream") || type == "image/svg+xml" ||
         type == "application/javascript" || type == "application/json" || type == "application/xml" ||
         type == "application/xhtml+xml";
}

// The library compresses a text body for a client that takes gzip or br,
// except for a piece of a file.
bool LibraryCompressesType(const std::string& type, const WebRequest& req) {
  if (!req.ranges->empty() || !Compressible(type)) return false;
  std::string_view accepted;
  if (!req.Header("Accept-Encoding", accepted)) return false;
  return accepted.find("br") != std::string_view::npos || accepted.find("gzip") != std::string_view::npos;
}

bool LibraryCompresses(const Answer& a, const WebRequest& req) { return !a.fd && LibraryCompressesType(a.type, req); }

void AddHeader(std::string& head, const char* name, std::string_view value) {
  head += name;
  head += ": ";
  head += value;
  head += "\r\n";
}

// The head the library would write for the answer, its lines in its order.
void WriteHead(const Answer& a, const WebRequest& req, size_t length, std::string& head) {
  char number[24];
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(a.status);
  head += ' ';
  head += StatusText(a.status);
  head += "\r\n";
  if (a.stored) AddHeader(head, "Accept-Ranges", "bytes");
  if (a.notAllowed) AddHeader(head, "Allow", "GET, HEAD");
  else AddHeader(head, "Cache-Control", "no-store");
  if (req.close) AddHeader(head, "Connection", "close");
  std::snprintf(number, sizeof number, "%zu", length);
  AddHeader(head, "Content-Length", number);
  if (!a.contentRange.empty()) AddHeader(head, "Content-Range", a.contentRange);
  AddHeader(head, "Content-Type", a.type);
  if (!req.close) AddHeader(head, "Keep-Alive", kKeepAliveText);
  AddHeader(head, "Server", AgentText);
  if (!a.setCookie.empty()) AddHeader(head, "Set-Cookie", a.setCookie);
  if (a.status == 401 && !a.notAllowed) AddHeader(head, "WWW-Authenticate", kAuthenticate);
  head += "\r\n";
}

// The answer to a target that the router served from a file of a served
// folder, kept while the file stays as it was read.
struct KeptAnswer {
  std::string home;  // the program folder then
  std::string os;
  struct stat state {};
  std::string type;
  std::shared_ptr<const std::string> body;
};

constexpr size_t kKeptAnswersMost = 64;
std::mutex g_answersLock;
std::unordered_map<std::string, std::shared_ptr<const KeptAnswer>> g_answers;  // by target

void KeepAnswer(const std::string& target, const Answer& a) {
  auto kept = std::make_shared<KeptAnswer>();
  kept->home = AppPaths.ProgramFolder;
  kept->os = a.keptOs;
  kept->state = a.keptState;
  kept->type = a.type;
  kept->body = a.shared;
  std::lock_guard<std::mutex> lock(g_answersLock);
  if (g_answers.size() >= kKeptAnswersMost) g_answers.clear();
  g_answers[target] = std::move(kept);
}

// The kept answer for the target while its file is still the one read.
std::shared_ptr<const KeptAnswer> KeptAnswerOf(std::string_view target) {
  std::shared_ptr<const KeptAnswer> kept;
  {
    std::lock_guard<std::mutex> lock(g_answersLock);
    const auto it = g_answers.find(std::string(target));
    if (it == g_answers.end()) return nullptr;
    kept = it->second;
  }
  struct stat now {};
  if (kept->home != AppPaths.ProgramFolder || lstat(kept->os.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
      !SameFile(now, kept->state))
    return nullptr;
  return kept;
}

// A path the router sends to the screen picture, with nothing in it that
// the router would treat apart.
bool IsScreenTarget(std::string_view path) {
  if (path.find_first_of(std::string_view("%\\\0", 3)) != std::string_view::npos ||
      path.find("..") != std::string_view::npos || path.size() < 11 || path[0] != '/')
    return false;
  static const char kScreen[] = "screen.jpg";
  for (size_t i = 0; i < 10; ++i)
    if (std::tolower(static_cast<unsigned char>(path[1 + i])) != kScreen[i]) return false;
  return true;
}

// The screen picture's file kept open while it is the one the capture
// wrote, so that its bytes go out from the file without a copy of ours.
struct ScreenFile {
  std::string os;
  struct stat state {};
  std::shared_ptr<int> fd;
};
std::mutex g_screenFileLock;
ScreenFile g_screenFile;

std::shared_ptr<int> ScreenFileOf(const std::string& os, const struct stat& state) {
  {
    std::lock_guard<std::mutex> lock(g_screenFileLock);
    if (g_screenFile.fd && g_screenFile.os == os && SameFile(g_screenFile.state, state)) return g_screenFile.fd;
  }
  const int fd = open(os.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  auto kept = std::shared_ptr<int>(new int(fd), [](int* p) {
    close(*p);
    delete p;
  });
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !SameFile(opened, state)) return nullptr;
  std::lock_guard<std::mutex> lock(g_screenFileLock);
  g_screenFile = ScreenFile{os, state, kept};
  return kept;
}

// Answers at once what needs neither a login nor the main thread: the
// screen picture kept in memory and the files whose answers are kept.
bool QuickAnswer(const WebRequest& req, WebReply& reply) {
  const bool head = req.method == "HEAD";
  if ((!head && req.method != "GET") || req.hasBody || !req.ranges->empty() || !OpenToAll()) return false;
  Answer a;
  const std::string_view path = req.target.substr(0, req.target.find('?'));
  if (IsScreenTarget(path)) {
    std::string os;
    struct stat state {};
    a.shared = KeptScreenBytes(AbsolutePath(ServerFolder + "\\screen.jpg"), &os, &state);
    if (!a.shared) return false;
    a.type = ContentTypeOf(".jpg");
    // The same bytes from the file they were written to.
    if (std::shared_ptr<int> fd = ScreenFileOf(os, state)) {
      const size_t size = a.shared->size();
      WriteHead(a, req, size, reply.head);
      if (!head) {
        reply.fd = std::move(fd);
        reply.pieces.push_back(BodyPiece{std::string(), 0, size});
      }
      SetWwwLed(kLedGreen);
      return true;
    }
  } else {
    const std::shared_ptr<const KeptAnswer> kept = KeptAnswerOf(req.target);
    if (!kept || LibraryCompressesType(kept->type, req)) return false;
    a.shared = kept->body;
    a.type = kept->type;
    a.stored = true;
  }
  WriteHead(a, req, a.shared->size(), reply.head);
  if (!head) reply.body = std::move(a.shared);
  SetWwwLed(kLedGreen);
  return true;
}

}  // namespace web
