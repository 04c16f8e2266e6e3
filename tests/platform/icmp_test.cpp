/*
 * Checks the ping code from the bytes of one request up to a ping run on a worker thread. The
 * helpers forge replies out of a real request, and turn a finished job into a short text that a
 * test can compare. Whole pings go to loopback or run through netns::Run, where the network can be
 * arranged to fail, stay silent or answer wrongly. There the lambda returns its result as text,
 * and the expectation is checked outside.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/netns.h"

namespace {

// The result is in network byte order, so its four bytes can be copied into a header as they are.
uint32_t Addr(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

// The pointer is valid only while the string lives unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// An echo reply as a host sends it back for our request: the request's
// bytes with type 0 and the checksum made anew, under an IPv4 header.
std::string Reply(const std::string& request, const char* source, uint8_t type = 0) {
  std::string icmp = request;
  icmp[0] = char(type);
  // The checksum field is part of the summed bytes and must be zero while the new sum is made.
  icmp[2] = icmp[3] = 0;
  const uint16_t sum = InternetChecksum(Bytes(icmp), icmp.size());
  icmp[2] = char(sum >> 8);
  icmp[3] = char(sum & 0xFF);
  std::string ip(20, '\0');
  // Version 4 and a header of five 32-bit words, which is the 20 bytes above.
  ip[0] = 0x45;
  // For the 45-byte request this is 65, stored high byte first as 0x00 0x41.
  const uint16_t total = uint16_t(20 + icmp.size());
  ip[2] = char(total >> 8);
  ip[3] = char(total & 0xFF);
  ip[8] = 64;
  // Protocol number 1 is ICMP.
  ip[9] = 1;
  const uint32_t src = Addr(source), dst = Addr("198.51.100.1");
  std::memcpy(&ip[12], &src, 4);
  std::memcpy(&ip[16], &dst, 4);
  // Covers the header alone, so it comes after the addresses are filled in and while its own two
  // bytes are still zero.
  const uint16_t hs = InternetChecksum(Bytes(ip), ip.size());
  ip[10] = char(hs >> 8);
  ip[11] = char(hs & 0xFF);
  return ip + icmp;
}

std::shared_ptr<PingJob> Job(const std::string& host, int timeoutMs, PingSocketKind kind, uint16_t id = 7,
                             uint16_t seq = 9) {
  auto job = std::make_shared<PingJob>();
  job->host = host;
  job->identifier = id;
  job->sequence = seq;
  job->options.timeoutMs = timeoutMs;
  job->options.socketKind = kind;
  return job;
}

// Runs the ping on the calling thread and joins result and text, as in "ok OK" or "fail TimeOut".
// The job stays with the caller, who can still read the round-trip time.
std::string Outcome(const std::shared_ptr<PingJob>& job) {
  PingHost(*job);
  return std::string(job->ok ? "ok " : "fail ") + job->text;
}

}  // namespace

TEST(Icmp, EchoRequestLayout) {
  const std::string m = BuildEchoRequest(0x1234, 0xABCD);
  ASSERT_EQ(m.size(), kEchoRequestSize);
  EXPECT_EQ(uint8_t(m[0]), 8);
  EXPECT_EQ(uint8_t(m[1]), 0);
  // Little-endian identifier and sequence.
  EXPECT_EQ(uint8_t(m[4]), 0x34);
  EXPECT_EQ(uint8_t(m[5]), 0x12);
  EXPECT_EQ(uint8_t(m[6]), 0xCD);
  EXPECT_EQ(uint8_t(m[7]), 0xAB);
  for (int i = 8; i < 13; ++i) EXPECT_EQ(m[size_t(i)], 0);
  // The payload is the bytes 0x20 to 0x3F from offset 13, which ends the message at 13 + 32 = 45
  // bytes.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(uint8_t(m[size_t(13 + i)]), 0x20 + i);
  // Summing a message together with its own correct checksum gives 0.
  EXPECT_EQ(InternetChecksum(Bytes(m), m.size()), 0) << "the checksum covers all 45 bytes";
}

TEST(Icmp, ReplyFilter) {
  const std::string request = BuildEchoRequest(7, 9);
  EchoMatch match;
  match.source = Addr("198.51.100.2");
  // Both fields are copied as raw bytes from the request, so the comparison does not depend on the
  // byte order of the machine.
  std::memcpy(&match.identifier, request.data() + 4, 2);
  std::memcpy(&match.sequence, request.data() + 6, 2);
  const std::string good = Reply(request, "198.51.100.2");
  std::string badSum = good;
  // Byte 30 is byte 10 of the ICMP part, one of its zero bytes. Type, identifier and sequence stay
  // right, so only the checksum can give the damage away.
  badSum[30] ^= 0x55;
  const std::string otherId = Reply(BuildEchoRequest(8, 9), "198.51.100.2");
  const std::string otherSeq = Reply(BuildEchoRequest(7, 10), "198.51.100.2");
  struct Case {
    const char* what;
    std::string datagram;
    // The sender as the socket reports it, kept apart from the source inside the IP header so that
    // a case can make the two disagree.
    const char* from;
    // On Linux a raw socket delivers the IP header before the message, while a ping socket
    // delivers the message alone.
    bool ipHeader;
    bool answers;
  } cases[] = {
      {"the answer", good, "198.51.100.2", true, true},
      {"our own request seen on loopback", Reply(request, "198.51.100.2", 8), "198.51.100.2", true, false},
      {"an unreachable notice", Reply(request, "198.51.100.2", 3), "198.51.100.2", true, false},
      {"another identifier", otherId, "198.51.100.2", true, false},
      {"another sequence", otherSeq, "198.51.100.2", true, false},
      {"another host", Reply(request, "198.51.100.3"), "198.51.100.3", true, false},
      {"header source differs", Reply(request, "198.51.100.3"), "198.51.100.2", true, false},
      {"damaged", badSum, "198.51.100.2", true, false},
      {"cut short", good.substr(0, 26), "198.51.100.2", true, false},
      {"ping socket, no IP header", good.substr(20), "198.51.100.2", false, true},
      {"ping socket, other sequence", otherSeq.substr(20), "198.51.100.2", false, false},
  };
  for (const Case& c : cases) {
    EchoMatch m = match;
    m.ipHeader = c.ipHeader;
    EXPECT_EQ(IsEchoReply(Bytes(c.datagram), c.datagram.size(), Addr(c.from), m), c.answers) << c.what;
  }
}

TEST(Icmp, LoopbackAnswers) {
  auto job = Job("127.0.0.1", 5000, psAuto);
  EXPECT_EQ(Outcome(job), "ok OK");
  EXPECT_GE(job->rttMicros, 0);
  // 5000000 microseconds is the job's own limit of 5000 ms.
  EXPECT_LT(job->rttMicros, 5000000);
}

TEST(Icmp, UnprivilegedPingSocket) {
  const std::string out = netns::Run(netns::LoopbackOnly(), [] {
    // Linux opens ping sockets only to groups in this range, so group 0 is let in. The temporary
    // stream closes at the end of the statement, and the setting is in force before the job opens
    // its socket.
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 0\n";
    auto job = Job("127.0.0.1", 5000, psDatagram);
    return Outcome(job);
  });
  EXPECT_EQ(out, "ok OK");
}

TEST(Icmp, FailureTexts) {
  EXPECT_EQ(netns::Run(netns::WithUnreachableRoute(),
                       [] {
                         // The send itself fails, so the long limit is not waited for.
                         auto job = Job("203.0.113.5", 5000, psRaw);
                         return Outcome(job);
                       }),
            "fail sendto() No route to host");
  EXPECT_EQ(netns::Run(netns::WithSilentTun(),
                       [] {
                         // Nothing answers here and the whole limit is spent, so it is kept short.
                         auto job = Job("198.51.100.2", 300, psRaw);
                         return Outcome(job);
                       }),
            "fail TimeOut");
  EXPECT_EQ(netns::Run(netns::LoopbackOnly(),
                       [] {
                         // The top-level name invalid is reserved and never resolves; an empty
                         // host must give the same text.
                         auto job = Job("no-such-host.invalid", 300, psRaw);
                         auto empty = Job("", 300, psRaw);
                         return Outcome(job) + "|" + Outcome(empty);
                       }),
            "fail Host not found|fail Host not found");
}

// A host behind a tun device the test reads: it answers with replies that
// must be ignored before the one that counts.
TEST(Icmp, OnlyTheMatchingReplyCounts) {
  const std::string out = netns::Run(netns::LoopbackOnly(), []() -> std::string {
    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) return "no tun";
    ifreq ifr{};
    // Without the extra packet information each read starts at the IP header, which the offsets
    // below rely on.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, "t1", IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &ifr) != 0) return "no tun device";
    if (netns::RunCommand({"ip", "addr", "add", "198.51.100.1/24", "dev", "t1"}) != 0 ||
        netns::RunCommand({"ip", "link", "set", "t1", "up"}) != 0)
      return "tun set-up failed";
    std::string seen;
    // The answering side needs its own thread because PingHost blocks until it has a result.
    std::thread host([&] {
      uint8_t packet[2048];
      // 50 polls of 100 ms give about 5 seconds of idle waiting, longer than the job's limit of
      // 4000 ms.
      for (int tries = 0; tries < 50; ++tries) {
        pollfd p{tun, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(tun, packet, sizeof packet);
        // Passes only IPv4 packets with protocol ICMP and type 8, an echo request; other traffic
        // the system sends on the new device is skipped.
        if (n < 20 + 8 || (packet[0] >> 4) != 4 || packet[9] != 1 || packet[20] != 8) continue;
        const std::string request(reinterpret_cast<char*>(packet) + 20, size_t(n) - 20);
        std::string wrongId = request, wrongSeq = request;
        // Changes the low byte of the identifier, 0x02 to 0x03, and the next line that of the
        // sequence, 0x04 to 0x05. Reply makes fresh checksums, so these decoys are wrong in that
        // one field only.
        wrongId[4] ^= 1;
        wrongSeq[6] ^= 1;
        for (const std::string& r : {Reply(wrongId, "198.51.100.2"), Reply(wrongSeq, "198.51.100.2"),
                                     Reply(request, "198.51.100.3"), Reply(request, "198.51.100.2", 8)}) {
          if (write(tun, r.data(), r.size()) < 0) seen += "write failed ";
        }
        // Long enough for the pinger to have taken and dropped the decoys.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string r = Reply(request, "198.51.100.2");
        if (write(tun, r.data(), r.size()) < 0) seen += "write failed ";
        return;
      }
      seen += "no request ";
    });
    auto job = Job("198.51.100.2", 4000, psRaw, 0x0102, 0x0304);
    const std::string outcome = Outcome(job);
    // The thread writes to seen and uses tun, so it must have ended before either is touched here.
    host.join();
    close(tun);
    // The decoys alone would have ended the wait within microseconds.
    return seen + outcome + (job->rttMicros >= 250000 ? " late" : " early");
  });
  // The true reply leaves 300 ms after the decoys, so a time below 250 ms would mean that a decoy
  // was accepted.
  EXPECT_EQ(out, "ok OK late");
}

TEST(Icmp, WorkerPublishesDone) {
  auto job = Job("127.0.0.1", 5000, psAuto);
  ASSERT_TRUE(StartPingThread(job));
  ASSERT_TRUE(WaitPingsFinished(10000));
  // The result fields are filled in by the worker, so they are read only after the wait has
  // succeeded.
  EXPECT_TRUE(job->done.load());
  EXPECT_TRUE(job->ok);
  EXPECT_EQ(job->text, "OK");
}
