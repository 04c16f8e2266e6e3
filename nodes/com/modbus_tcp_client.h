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
#include <deque>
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
  // Bytes received on this connection, and that count when the tick began:
  // what is left in rx through a whole tick without a byte more is the
  // remains of a reply that will never be whole.
  uint64_t received = 0, receivedAtTick = 0;
  std::string tx;  // bytes waiting for the connection or for room to send
  std::string lastError;
  // Whether a read may find something: the tick's one poll over every
  // connection clears it for those with nothing waiting.
  bool readable = true;

  // A request sent on this connection whose reply has not come yet; each
  // send of it (a retransmission too) is one.
  struct Sent {
    uint16_t transaction;
    uint8_t function;
    uint16_t start, count;
  };
  std::deque<Sent> owed;  // oldest first
  void NoteSent(uint16_t transaction, uint8_t function, uint16_t start, uint16_t count);
  // Identifiers of the requests answered lately on this connection: a reply
  // carrying one of them again is late.
  uint16_t answered[16] = {};
  int answeredCount = 0;
  void NoteAnswered(uint16_t transaction);
  bool Answered(uint16_t transaction) const;

  // Whether the slave echoes the transaction identifier, judged on each
  // connection from its first reply and revised as replies come: two in a
  // row that go against the judgement turn it.
  enum class Echo : uint8_t { Unknown, Yes, No };
  Echo echo = Echo::Unknown;
  int contrary = 0;

  // A request sent more than once was answered: the reply to its other send
  // may come yet and, from a slave that does not echo identifiers (or only
  // seems to), would be taken for the next request of the same function and
  // count. Such a request waits until a further reply of that form has come
  // or a whole reply wait has passed.
  struct Hold {
    uint8_t function = 0;
    uint16_t count = 0;
    int ticks = 0;  // left of the wait
  };
  Hold hold;
  static constexpr int kReplyWaitTicks = 4;  // as long as a resend waits
  void HoldAfterResentReply(uint8_t function, uint16_t count);
  // Every frame of this unit that arrives, before it is judged.
  void NoteReplyFrame(uint8_t function, uint8_t byteCount);
  bool Holds(uint8_t function, uint16_t count) const;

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

// How the `count` bytes at f start a reply frame: not at all, maybe (too few
// bytes to tell), or with a header that holds together (protocol, length,
// function, byte count); the frame may still be incomplete.
enum class MbapStart : uint8_t { No, Maybe, Yes };
MbapStart JudgeMbapStart(const uint8_t* f, size_t count);

// The reply wait left to the TCP nodes of this tick (a new tick starts a new
// allowance), and the wait spent from it.
int64_t TakeTcpWait();
void SpendTcpWait(int64_t us);
