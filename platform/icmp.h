// ICMP echo (ping) over IPv4.
//
// A raw ICMP socket needs root or CAP_NET_RAW. Without it the unprivileged
// ping socket (SOCK_DGRAM, IPPROTO_ICMP) is used, which the kernel allows
// only for groups inside net.ipv4.ping_group_range. A reply counts only when
// it is an echo reply from the pinged address carrying the request's
// identifier and sequence with a valid checksum; everything else that
// arrives on the socket is ignored while the wait goes on.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum PingSocketKind : uint8_t {
  psAuto = 0,  // raw, else the unprivileged ping socket
  psRaw = 1,
  psDatagram = 2,
};

constexpr size_t kEchoRequestSize = 45;
constexpr int kPingTimeoutMs = 15000;

// RFC 1071 checksum of the bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t size);
// The 45-byte request: type 8, code 0, checksum, identifier and sequence
// (little-endian), 5 zero bytes, then the bytes 0x20..0x3F.
std::string BuildEchoRequest(uint16_t identifier, uint16_t sequence);

// What answers a request. identifier and sequence are the two bytes each as
// they stand in the request (read with memcpy); source is in network order.
struct EchoMatch {
  uint32_t source = 0;
  uint16_t identifier = 0;
  uint16_t sequence = 0;
  bool ipHeader = true;  // a raw socket's datagrams start with the IP header
};
// True when the datagram, received from the address, answers the request.
bool IsEchoReply(const uint8_t* data, size_t size, uint32_t from, const EchoMatch& match);

struct PingOptions {
  int timeoutMs = kPingTimeoutMs;
  PingSocketKind socketKind = psAuto;
};

// One exchange, shared by the tick and the worker thread. The worker writes
// ok, rttMicros and text, then sets done (release); the owner reads them
// after it has seen done (acquire). cancel ends the wait early.
struct PingJob {
  std::string host;
  uint16_t identifier = 1;
  uint16_t sequence = 1;
  PingOptions options;
  std::atomic<bool> cancel{false};
  bool ok = false;
  int32_t rttMicros = 0;
  std::string text;
  std::atomic<bool> done{false};
};

// One echo exchange on the calling thread: fills ok, rttMicros and text
// ("OK" or the failure) of the job; does not touch done.
void PingHost(PingJob& job);
// Runs PingHost on a thread of its own, which keeps the job alive until it
// has set done. False when no thread could be started.
bool StartPingThread(std::shared_ptr<PingJob> job);
// Workers still running; waits (polling) until none is, false on time-out.
int RunningPings();
bool WaitPingsFinished(int timeoutMs);
// The options new jobs start with (tests shorten the wait).
void SetDefaultPingOptions(const PingOptions& options);
PingOptions DefaultPingOptions();
