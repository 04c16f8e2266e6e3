// The Modbus TCP client, with the MBAP frame length and the tick's shared
// reply wait that it and the node's TCP framing both use.
//
// Main thread only. The client never blocks the tick: it connects without
// waiting (the connect completes over later ticks), sends with MSG_NOSIGNAL
// and reassembles what it receives across reads and ticks.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct TcpResolve;

// The connection of a ModBus-TCP node. It connects on first use; the connect
// runs on while the tick goes on, and a frame sent before it completes waits
// in `tx`.
class ModbusTcpClient {
 public:
  ~ModbusTcpClient();
  std::string host;
  int port = 502;
  int fd = -1;
  bool connected = false;
  std::string rx;  // received bytes not yet taken as frames
  std::string tx;  // bytes waiting for the connection or for room to send
  std::string lastError;
  // Whether a read may find something: the tick's one poll over every
  // connection clears it for those with nothing waiting.
  bool readable = true;

  // Whether the slave echoes the transaction identifier, judged afresh on
  // each connection from the first reply it takes: one carrying the
  // request's identifier says yes, one carrying an identifier never sent on
  // the connection says no (such a slave's replies are taken in order).
  enum class Echo : uint8_t { Unknown, Yes, No };
  Echo echo = Echo::Unknown;
  // The identifiers sent on this connection, oldest and newest: they rise
  // with each request.
  bool sentAny = false;
  uint16_t firstSent = 0, lastSent = 0;
  void NoteSent(uint16_t transaction);
  bool SentHere(uint16_t transaction) const;
  // Drops what is left of a reply that never completed, keeping the whole
  // frames before it.
  void DropIncompleteFrame();

  bool Active() const { return fd >= 0; }
  // Starts a connection when there is none; never waits.
  void Open();
  // Advances a connect in progress; true once connected (pending bytes then go).
  bool Connected();
  void Close();
  // Queues the bytes and sends what the socket takes now; gives the count sent.
  size_t Send(const uint8_t* bytes, size_t count);
  size_t Flush();
  // Reads what has arrived into rx; waits up to waitUs first when nothing
  // has. False when the peer closed or the connection failed.
  bool ReadAvailable(int64_t waitUs);

 private:
  std::shared_ptr<TcpResolve> resolve_;
  sockaddr_storage address_{};
  socklen_t addressLength_ = 0;
  bool StartConnect();
};

// The length of the MBAP frame whose header (at least 6 bytes) starts at
// f; 0 when it is no frame start, and the stream is out of step.
size_t MbapFrameLength(const uint8_t* f);

// The reply wait left to the TCP nodes of this tick (a new tick starts a new
// allowance), and the wait spent from it.
int64_t TakeTcpWait();
void SpendTcpWait(int64_t us);
