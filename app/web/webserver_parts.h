// The web server's internals that its files share: the answer and head writing, the kept and
// quick answers, the pieces of a stored file, and the state of the server they ask about.
#pragma once
#include <atomic>
#include <string>

#include "app/web/web_routes.h"
#include "app/web/webconn.h"

namespace web {

constexpr const char* kAuthenticate = "Basic realm=\"QEL\", charset=\"UTF-8\"";
constexpr const char* kKeepAliveText = "timeout=5, max=100";

// Set while the server stops, so that connections waiting for the main
// thread (which is the one stopping them) give up at once.
extern std::atomic<bool> g_stopping;

// Whether anyone may read without logging in, as the user table stands now;
// false when the table is due to be fetched again (a worker does that).
bool OpenToAll();

// The answer as the library writes it.
void ToResponse(Answer& a, httplib::Response& res);

// The reason phrases the library gives the statuses the router answers
// with; null for another, which the library writes.
const char* StatusText(int status);
// The library compresses a text body for a client that takes gzip or br,
// except for a piece of a file.
bool LibraryCompressesType(const std::string& type, const WebRequest& req);
bool LibraryCompresses(const Answer& a, const WebRequest& req);
// The head the library would write for the answer, its lines in its order.
void WriteHead(const Answer& a, const WebRequest& req, size_t length, std::string& head);

void KeepAnswer(const std::string& target, const Answer& a);
// Answers at once what needs neither a login nor the main thread: the
// screen picture kept in memory and the files whose answers are kept.
bool QuickAnswer(const WebRequest& req, WebReply& reply);

// The pieces of a stored file that a Range header asks for: 206 with one
// piece or a multipart answer, 416 when none lies in the file; a header that
// is not one to follow leaves the whole file.
void TakeRanges(Answer& a, const std::string& header);

}  // namespace web
