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
// oldest waiting connection of the address holding most of it goes.
//
// An address holds at most kWebPerAddressOpen connections of any kind;
// when all kWebMaxConnections are open, a new client that holds fewer than
// the address holding most takes a place from that one (an idle kept-alive
// connection first). Heads are judged before the library reads them (see
// webhead.h); a refused one is answered and its connection closed.
//
// At most kWebWorkersPerAddress workers answer one address at a time; its
// further complete requests wait for one of them within their deadline, so a
// client that is slow to take its answers cannot keep others waiting.
#pragma once
#include <httplib.h>

#include "app/web/webhead.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr int kWebHeadDeadlineMs = 5000;
constexpr int kWebPerAddress = 16;
constexpr int kWebWorkersPerAddress = 4;
constexpr int kWebMaxWaiting = 256;      // connections waiting for a head
constexpr int kWebMaxConnections = 512;  // all open connections
constexpr int kWebPerAddressOpen = kWebMaxConnections / 8;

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

  struct Room;

 private:
  bool process_and_close_socket(socket_t sock) override;
  friend struct Room;
  // ranges: the request's Range lines, which the library must not see.
  bool Answer(httplib::Stream& strm, bool closeConnection, bool& connectionClosed,
              const std::vector<std::string>& ranges);

  std::unique_ptr<Room> room_;
};
