// The web server's connections. A connection waits for its request head in
// one waiting room (a single poll over all of them, no thread of its own);
// only a complete head goes to a worker thread, which hands it to the
// library's request handling. So idle and slow clients hold no worker and a
// new client is served while they wait out their deadline.
//
// Each request head must be complete within kWebHeadDeadlineMs of the
// connection (or of the previous answer on a kept-alive connection). An
// address keeps at most kWebPerAddress connections that have waited over a
// second: a further one pushes out its oldest. When the room is full, the
// oldest waiting connection of the address holding most of it goes; the
// room counts those that have waited over a second, as that limit does.
//
// An address holds at most kWebPerAddressOpen connections of any kind;
// when all kWebMaxConnections are open, a new client that holds fewer than
// the address holding most takes a place from that one (an idle kept-alive
// connection first). Heads are judged before the library reads them (see
// webhead.h); a refused one is answered and its connection closed.
//
// At most kWebWorkersPerAddress workers answer one address at a time; its
// further complete requests wait for one of them within their deadline. A
// worker never waits on a client's socket: what the socket does not take
// at once goes out from the waiting room's poll as the client reads it, so
// a client that is slow to take its answers keeps nobody waiting. One that
// takes nothing for kWebSendStallMs is closed.
#pragma once
#include <httplib.h>

#include "app/web/webhead.h"
#include "app/web/webrange.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

constexpr int kWebHeadDeadlineMs = 5000;
constexpr int kWebPerAddress = 16;
constexpr int kWebWorkersPerAddress = 4;
constexpr int kWebMaxWaiting = 256;      // connections waiting for a head
constexpr int kWebMaxConnections = 512;  // all open connections
constexpr int kWebPerAddressOpen = kWebMaxConnections / 8;
constexpr int kWebSendStallMs = 5000;

// A judged request head, read where it lies in the connection's buffer.
struct WebRequest {
  std::string_view head;  // the request line and header lines, each ending in CR LF, then an empty line
  std::string_view method, target;
  bool http10 = false;
  bool hasBody = false;  // a body follows (never read: the connection closes after the answer)
  bool close = false;    // the answer says the connection closes
  const std::vector<std::string>* ranges = nullptr;  // the Range lines, taken out of the head
  const std::string* address = nullptr;
  // The index-th value of the header name (any case); false when there is none.
  bool Header(std::string_view name, std::string_view& value, size_t index = 0) const;
};

// An answer: its head, then a body in memory or pieces of an open file.
struct WebReply {
  std::string head;                         // the status line to the empty line
  std::shared_ptr<const std::string> body;  // none for HEAD
  std::shared_ptr<int> fd;
  std::vector<BodyPiece> pieces;  // with fd: texts and ranges of the file, in turn
  // The library is to write it (it compresses bodies), from what the
  // answerer has kept for its handler on this thread.
  bool byLibrary = false;
};
using WebAnswerer = std::function<void(const WebRequest&, WebReply&)>;
// An answer that needs nothing but memory and a look at a file, given at
// once where the request is read; false when it must wait for a worker.
using WebQuickAnswerer = std::function<bool(const WebRequest&, WebReply&)>;

class GuardedServer : public httplib::Server {
 public:
  // opened and closed are called once for every connection taken in.
  GuardedServer(int workers, std::function<void()> opened, std::function<void()> closed);
  ~GuardedServer() override;
  // bind_to_port with a backlog that takes a burst of clients (the
  // library's own holds five).
  bool BindTo(const std::string& host, int port);
  // After stop() and the end of the listener: closes every connection and
  // ends the threads. Connections being answered finish first.
  void CloseConnections();
  // The answers to the requests in the bytes, as a client at address would
  // get them, without a socket.
  std::string AnswerBytes(const std::string& request, const std::string& address);
  // Answers every judged request itself, handing a reply to the library
  // only where it asks to.
  void SetAnswerer(WebAnswerer answerer) { answerer_ = std::move(answerer); }
  // Tried first on every judged request without a body, on the thread that
  // read it.
  void SetQuickAnswerer(WebQuickAnswerer quick) { quick_ = std::move(quick); }

  struct Room;

 private:
  bool process_and_close_socket(socket_t sock) override;
  friend struct Room;
  // ranges: the request's Range lines, which the library must not see.
  bool Answer(httplib::Stream& strm, bool closeConnection, bool& connectionClosed,
              const std::vector<std::string>& ranges);

  // The reply to the judged head at the start of buf; true when the
  // connection closes after it.
  bool Reply(const std::string& buf, size_t headEnd, const std::string& address, const std::vector<std::string>& ranges,
             bool last, WebReply& reply);
  // The judged head at the start of buf as req; true when the connection
  // closes after its answer.
  static bool Judged(const std::string& buf, size_t headEnd, const std::string& address,
                     const std::vector<std::string>& ranges, bool last, WebRequest& req);

  WebAnswerer answerer_;
  WebQuickAnswerer quick_;
  std::unique_ptr<Room> room_;
};
