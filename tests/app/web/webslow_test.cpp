// Slow and idle clients against the web server: they must not keep others
// from being answered, and each address keeps only so many connections.
#include "app/web_fixture.h"
#include "app/web/webconn.h"
#include "app/web/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int ConnectFrom(const std::string& source, int port) { return RawConnectFrom(source, port); }

// True when the server has closed the connection.
bool ClosedByServer(int s) {
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  return recv(s, &c, 1, MSG_DONTWAIT) <= 0;
}

template <class Pred>
bool WaitUntil(Pred pred, int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class WebSlowClientTest : public WebFixture {
 protected:
  void TearDown() override {
    for (int s : socks) close(s);
    WebFixture::TearDown();
  }
  std::vector<int> socks;
};

}  // namespace

TEST_F(WebSlowClientTest, IdleAndSlowClientsNeitherBlockOthersNorStayForEver) {
  WriteOsFile(serverOs + "/screen.jpg", "\xFF\xD8picture\xFF\xD9");
  // 100 that send nothing and 20 that send a header line now and then, from
  // ten addresses, each below its cap.
  std::vector<int> loris;
  for (int i = 0; i < 120; ++i) {
    const int s = ConnectFrom("127.0.0." + std::to_string(2 + i % 10), port);
    ASSERT_GE(s, 0);
    socks.push_back(s);
    if (i % 6 == 0) {
      loris.push_back(s);
      ASSERT_GT(send(s, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
    }
  }
  ASSERT_EQ(loris.size(), 20u);
  std::atomic<bool> trickle{true};
  std::thread slow([&] {
    while (trickle) {
      for (int s : loris) send(s, "X-a: b\r\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  EXPECT_TRUE(WaitUntil([] { return WebServerConnections() >= 120; }, 5000))
      << "the server took in " << WebServerConnections() << " of 120";

  Reply r;
  const auto start = Clock::now();
  main.Serve([&] { r = HttpGet(port, "/screen.jpg"); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "\xFF\xD8picture\xFF\xD9");
  EXPECT_LT(took, 1000) << "answered after " << took << " ms with 120 slow connections open";

  // The head deadline ends every one of them, trickling or not.
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int s : socks)
          if (!ClosedByServer(s)) return false;
        return true;
      },
      kWebHeadDeadlineMs + 10000));
  trickle = false;
  slow.join();
  EXPECT_TRUE(WaitUntil([] { return WebServerConnections() == 0; }, 10000));
}

TEST_F(WebSlowClientTest, AnAddressKeepsOnlyItsCapOfWaitingConnections) {
  const std::string from = "127.0.0.20";
  for (int i = 0; i < 2 * kWebPerAddress + 8; ++i) {
    const int s = ConnectFrom(from, port);
    ASSERT_GE(s, 0);
    socks.push_back(s);
  }
  ASSERT_TRUE(WaitUntil([&] { return WebServerConnections() == static_cast<int>(socks.size()); }, 10000))
      << WebServerConnections();
  // Fresh ones are not pushed out (a browser opens several at once); once
  // they have waited a second, the next one trims the address to its cap.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const int last = ConnectFrom(from, port);
  ASSERT_GE(last, 0);
  socks.push_back(last);
  EXPECT_TRUE(WaitUntil([] { return WebServerConnections() == kWebPerAddress; }, 2000)) << WebServerConnections();
  EXPECT_TRUE(WaitUntil([&] { return ClosedByServer(socks.front()); }, 2000)) << "the oldest went first";
  EXPECT_FALSE(ClosedByServer(last));

  // The newest one is still served, and another address is not touched.
  ASSERT_GT(send(last, "GET /media/null.bmp HTTP/1.0\r\n\r\n", 32, MSG_NOSIGNAL), 0);
  std::string answer;
  char buf[512];
  main.Serve([&] {
    ssize_t n;
    while ((n = recv(last, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 40);
}

TEST_F(WebSlowClientTest, AFullRoomClosesNoConnectionWhoseHeadMayBeOnItsWay) {
  // More connections than the room holds, from ten addresses each below its
  // caps, as a load of clients opens them: none has sent its head yet, and
  // none has waited a second, so none is closed for want of room.
  const int count = kWebMaxWaiting + 40;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int s = ConnectFrom("127.0.0." + std::to_string(30 + i % 10), port);
    ASSERT_GE(s, 0);
    socks.push_back(s);
  }
  const auto opening = Clock::now() - start;
  const bool allIn = WaitUntil([&] { return WebServerConnections() == count; }, 3000);
  if (!allIn && opening > std::chrono::milliseconds(500))
    GTEST_SKIP() << "the connections took over half a second to open: the oldest may have gone";
  ASSERT_TRUE(allIn) << "the server holds " << WebServerConnections() << " of " << count;
  for (int s : socks) EXPECT_FALSE(ClosedByServer(s));

  // Each one's head then comes, and each is answered.
  int answered = 0;
  main.Serve([&] {
    for (int s : socks) RawSend(s, "GET /media/null.bmp HTTP/1.1\r\nHost: qel\r\nConnection: close\r\n\r\n");
    for (int s : socks) {
      std::string carry;
      answered += RawReadAnswer(s, carry).status == 200;
    }
  });
  EXPECT_EQ(answered, count);
}

TEST_F(WebSlowClientTest, GeneratedPiecemealRequestsAreEachAnsweredInTurn) {
  // Histories of clients on kept-alive connections at once, each sending
  // its requests in pieces with pauses, some two at a time, some hanging up
  // in the middle of a head, the answers mixing those the poller gives at
  // once with those of a worker. After every request its answer is checked
  // against what was asked; after every history no connection stays open.
  const unsigned kSeed = 64007;
  const int kHistories = 30;
  std::string file(1000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  home.write("media/range.bin", file);
  const std::string index = home.read("server/index.html");
  struct Ask {
    std::string request;
    int status;
    std::string body;  // of a 200 or 206
  };
  const auto makeAsk = [&](std::mt19937& rng, bool last) {
    const std::string close = last ? "Connection: close\r\n" : "";
    switch (rng() % 3) {
      case 0: return Ask{"GET /server/index.html HTTP/1.1\r\nHost: qel\r\n" + close + "\r\n", 200, index};
      case 1: return Ask{"GET /media/none.bin HTTP/1.1\r\nHost: qel\r\n" + close + "\r\n", 404, std::string()};
      default: {
        const size_t from = rng() % 900, count = 1 + rng() % 100;
        const std::string range = "Range: bytes=" + std::to_string(from) + "-" + std::to_string(from + count - 1);
        return Ask{"GET /media/range.bin HTTP/1.1\r\nHost: qel\r\n" + range + "\r\n" + close + "\r\n", 206,
                   file.substr(from, count)};
      }
    }
  };
  std::mt19937 rng(kSeed);
  std::atomic<int> failures{0};
  main.Serve([&] {
    for (int h = 0; h < kHistories && failures == 0; ++h) {
      const int clients = 1 + static_cast<int>(rng() % 8);
      std::vector<std::thread> threads;
      for (int k = 0; k < clients; ++k) {
        const unsigned seed = rng();
        const std::string where =
            "seed " + std::to_string(kSeed) + " history " + std::to_string(h) + " client " + std::to_string(k);
        const std::string from = "127.0.9." + std::to_string(1 + rng() % 3);
        threads.emplace_back([&, seed, where, from] {
          std::mt19937 r(seed);
          const int s = RawConnectFrom(from, port);
          if (s < 0) {
            ADD_FAILURE() << where << ": no connection";
            ++failures;
            return;
          }
          const int asks = 1 + static_cast<int>(r() % 5);
          const bool closes = r() % 2 == 0;             // the last ask says so, else the client hangs up
          const bool cutOff = !closes && r() % 3 == 0;  // and leaves half a head behind
          const auto sendInPieces = [&](const std::string& bytes) {
            size_t at = 0;
            for (int piece = static_cast<int>(r() % 4); piece > 0 && at < bytes.size(); --piece) {
              const size_t n = 1 + r() % (bytes.size() - at);
              RawSend(s, bytes.substr(at, n));
              at += n;
              std::this_thread::sleep_for(std::chrono::milliseconds(r() % 15));
            }
            if (at < bytes.size()) RawSend(s, bytes.substr(at));
          };
          std::string carry;
          for (int i = 0; i < asks;) {
            // one ask, or two sent together
            std::vector<Ask> batch{makeAsk(r, closes && i + 1 == asks)};
            if (i + 1 < asks && r() % 3 == 0) batch.push_back(makeAsk(r, closes && i + 2 == asks));
            std::string bytes;
            for (const Ask& a : batch) bytes += a.request;
            sendInPieces(bytes);
            for (const Ask& a : batch) {
              const RawAnswer answer = RawReadAnswer(s, carry, 10000);
              const bool ok = answer.status == a.status && (a.status == 404 || answer.body == a.body);
              if (!ok) {
                ADD_FAILURE() << where << " ask " << i << ": " << answer.status << " for\n" << a.request << answer.head;
                ++failures;
                close(s);
                return;
              }
              ++i;
            }
            if (r() % 2) std::this_thread::sleep_for(std::chrono::milliseconds(r() % 30));
          }
          if (closes && !RawClosedAfter(s, carry, 10000)) {
            ADD_FAILURE() << where << ": left open after Connection: close";
            ++failures;
          }
          if (cutOff) {
            const std::string half = makeAsk(r, false).request;
            sendInPieces(half.substr(0, 1 + r() % (half.size() - 2)));
          }
          close(s);
        });
      }
      for (std::thread& t : threads) t.join();
      if (!WaitUntil([] { return WebServerConnections() == 0; }, 3000)) {
        ADD_FAILURE() << "seed " << kSeed << " history " << h << ": " << WebServerConnections()
                      << " connections still open";
        ++failures;
      }
    }
  });
  EXPECT_EQ(failures, 0);
}

TEST_F(WebSlowClientTest, AnOverlongHeadIsAnsweredAndTheConnectionClosed) {
  const int s = ConnectFrom("127.0.0.1", port);
  ASSERT_GE(s, 0);
  socks.push_back(s);
  const std::string head = "GET / HTTP/1.1\r\nX-long: " + std::string(kWebHeadMax, 'a');
  send(s, head.data(), head.size(), MSG_NOSIGNAL);
  std::string carry;
  EXPECT_EQ(RawReadAnswer(s, carry).status, 431);
  EXPECT_TRUE(RawClosedAfter(s, carry));
}

// Line ends of a bare LF, which HTTP lets a server accept, in the request
// line and in the header lines (which must be read, not dropped).
TEST_F(WebSlowClientTest, AHeadWithBareLineFeedsIsAnswered) {
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  WebServerUsersChanged();
  const std::string login = "Authorization: Basic YWxpY2U6YWxpY2UtcHc=";  // alice:alice-pw
  const std::string index = home.read("server/index.html");
  struct Case {
    std::string request;
    std::vector<int> statuses;  // of the answers, in order
  } cases[] = {
      {"GET / HTTP/1.0\n" + login + "\n\n", {200}},
      {"GET / HTTP/1.0\n\n", {401}},
      {"GET /server/index.html HTTP/1.1\nHost: qel\n" + login + "\nConnection: close\n\n", {200}},
      {"GET / HTTP/1.1\r\nHost: qel\n" + login + "\r\nConnection: close\r\n\n", {200}},
      {"GET / HTTP/1.1\nHost: qel\n" + login + "\n\nGET /nothere.txt HTTP/1.1\nHost: qel\n" + login +
           "\nConnection: close\n\n",
       {200, 403}},
  };
  for (const Case& c : cases) {
    std::string answer;
    main.Serve([&] {
      const int s = ConnectFrom("127.0.0.1", port);
      ASSERT_GE(s, 0);
      send(s, c.request.data(), c.request.size(), MSG_NOSIGNAL);
      // Until the server closes; a head it took for incomplete would be
      // closed only at its deadline, with no answer.
      const auto until = Clock::now() + std::chrono::seconds(30);
      char buf[4096];
      pollfd p{s, POLLIN, 0};
      while (Clock::now() < until && poll(&p, 1, 1000) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
      }
      close(s);
    });
    std::vector<int> statuses;
    for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
      statuses.push_back(std::atoi(answer.c_str() + at + 9));
    EXPECT_EQ(statuses, c.statuses) << c.request << "\n" << answer.substr(0, 200);
    if (c.statuses[0] == 200) {
      EXPECT_NE(answer.find(index), std::string::npos) << c.request;
    }
  }
}

// A client that asks for large answers on many connections and never takes
// them holds each worker it gets until the write time-out; another address
// must still be answered at once, and the flood is still served in turn.
TEST_F(WebSlowClientTest, AnAddressThatTakesNoAnswersLeavesWorkersForOthers) {
  WriteOsFile(serverOs + "/screen.jpg", "\xFF\xD8picture\xFF\xD9");
  WriteOsFile(home.os() + "/media/flood.bin", std::string(48u << 20, 'f'));
  const bool logTcp = ::Options.LogTcpErrors.load();
  ::Options.LogTcpErrors = true;
  const std::string flooder = "127.0.0.2";
  const std::string request = "GET /media/flood.bin HTTP/1.1\r\nHost: qel\r\n\r\n";

  std::atomic<bool> flooding{true};
  std::atomic<int> answeredFlood{0};
  std::thread flood([&] {
    while (flooding) {
      std::vector<int> wave;
      for (int i = 0; i < 40; ++i) {
        const int s = ConnectFrom(flooder, port);
        if (s < 0) continue;
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        wave.push_back(s);
      }
      // Longer than the write time-out, so the workers it got come free.
      for (int t = 0; t < 60 && flooding; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (int s : wave) {
        int waiting = 0;
        if (ioctl(s, FIONREAD, &waiting) == 0 && waiting > 0) ++answeredFlood;
        close(s);
      }
    }
  });

  int slow = 0, failed = 0;
  long worst = 0;
  main.Serve([&] {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      const auto start = Clock::now();
      const int s = ConnectFrom("127.0.0.3", port);
      std::string answer;
      if (s >= 0) {
        const std::string get = "GET /screen.jpg HTTP/1.1\r\nHost: qel\r\nConnection: close\r\n\r\n";
        send(s, get.data(), get.size(), MSG_NOSIGNAL);
        pollfd p{s, POLLIN, 0};
        char buf[4096];
        while (poll(&p, 1, 3000) > 0) {
          const ssize_t n = recv(s, buf, sizeof buf, 0);
          if (n <= 0) break;
          answer.append(buf, static_cast<size_t>(n));
        }
        close(s);
      }
      const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      worst = std::max(worst, took);
      if (answer.rfind("HTTP/1.1 200", 0) != 0 || answer.find("\xFF\xD8picture\xFF\xD9") == std::string::npos) ++failed;
      else if (took >= 1000) ++slow;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  flooding = false;
  flood.join();
  ::Options.LogTcpErrors = logTcp;

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(slow, 0) << "worst answer took " << worst << " ms";
  EXPECT_GT(answeredFlood.load(), 0) << "the flooding address was never served";
  EXPECT_LE(CountOf(SystemLogText(), flooder), 1) << SystemLogText();
}

namespace {

// One round of slow readers: logged-in clients on many addresses that ask
// for a large file on several connections each (some asking again on the
// same connection) and take its bytes at a trickle, or not at all.
struct SlowRound {
  int addresses = 0, perAddress = 0, asks = 0;
  size_t rcvbuf = 0;
  int trickle = 0;  // bytes taken from each connection every 100 ms; 0: none
  std::string Describe() const {
    return std::to_string(addresses) + " addresses x " + std::to_string(perAddress) + " connections, " +
           std::to_string(asks) + " asks each, receive buffer " + std::to_string(rcvbuf) + ", " +
           std::to_string(trickle) + " bytes a tick";
  }
};

SlowRound MakeSlowRound(std::mt19937& rng) {
  SlowRound r;
  r.addresses = 8 + static_cast<int>(rng() % 57);
  r.perAddress = 1 + static_cast<int>(rng() % 4);
  r.asks = 1 + static_cast<int>(rng() % 3);
  static const size_t buffers[] = {2048, 8192, 65536};
  r.rcvbuf = buffers[rng() % 3];
  static const int trickles[] = {0, 26, 256};
  r.trickle = trickles[rng() % 3];
  return r;
}

}  // namespace

// Whatever logged-in slow readers do, an honest client at another address
// is answered within a second: no worker waits on one client's socket.
TEST_F(WebSlowClientTest, GeneratedSlowReadersHoldBackNoHonestClient) {
  const unsigned kSeed = 61005;
  const int kRounds = 6;
  const int kHonestAsks = 12;
  const long kMostMs = 1000;
  UserTable[2] = USER{"alice", HashPassword("alice-pw"), 1, 0};
  UserTable[3] = USER{"bob", HashPassword("bob-pw"), 1, 0};
  WebServerUsersChanged();
  const std::string auth = "Authorization: Basic YWxpY2U6YWxpY2UtcHc=\r\n";  // alice:alice-pw, the readers
  const std::string honest = "Authorization: Basic Ym9iOmJvYi1wdw==\r\n";    // bob:bob-pw
  WriteOsFile(home.os() + "/media/large.bin", std::string(8u << 20, 'L'));
  const std::string index = home.read("server/index.html");
  std::mt19937 rng(kSeed);
  int failures = 0;
  main.Serve([&] {
    // Both logged in once, so that their credentials are known.
    for (const std::string* login : {&auth, &honest}) {
      const int s = RawConnectFrom("127.0.7.2", port);
      RawSend(s, "GET /server/index.html HTTP/1.1\r\nHost: qel\r\n" + *login + "Connection: close\r\n\r\n");
      std::string carry;
      ASSERT_EQ(RawReadAnswer(s, carry, 20000).status, 200);
      close(s);
    }
    for (int round = 0; round < kRounds && failures == 0; ++round) {
      const SlowRound r = MakeSlowRound(rng);
      const std::string where =
          "seed " + std::to_string(kSeed) + " round " + std::to_string(round) + " (" + r.Describe() + ")";
      std::vector<int> slow;
      std::string ask;
      for (int k = 0; k < r.asks; ++k) ask += "GET /media/large.bin HTTP/1.1\r\nHost: qel\r\n" + auth + "\r\n";
      for (int a = 0; a < r.addresses; ++a)
        for (int k = 0; k < r.perAddress; ++k) {
          const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const int size = static_cast<int>(r.rcvbuf);
          setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
          sockaddr_in from{}, to{};
          from.sin_family = to.sin_family = AF_INET;
          inet_pton(AF_INET, ("127.0.6." + std::to_string(1 + a)).c_str(), &from.sin_addr);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to.sin_port = htons(static_cast<uint16_t>(port));
          if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
              connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !RawSend(s, ask)) {
            close(s);
            continue;
          }
          slow.push_back(s);
        }
      std::atomic<bool> reading{true};
      std::thread trickle([&] {
        std::vector<char> chunk(static_cast<size_t>(std::max(1, r.trickle)));
        while (reading) {
          if (r.trickle > 0)
            for (int s : slow)
              if (recv(s, chunk.data(), chunk.size(), MSG_DONTWAIT) < 0) {
              }
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
      // Let the readers' asks reach the workers first.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      long worst = 0;
      int unanswered = 0;
      for (int i = 0; i < kHonestAsks; ++i) {
        const auto start = Clock::now();
        const int s = RawConnectFrom("127.0.7.1", port);
        RawSend(s, "GET /server/index.html HTTP/1.1\r\nHost: qel\r\n" + honest + "Connection: close\r\n\r\n");
        std::string carry;
        const RawAnswer a = RawReadAnswer(s, carry, 10000);
        close(s);
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        worst = std::max(worst, ms);
        if (a.status != 200 || a.body != index) {
          if (unanswered == 0) ADD_FAILURE() << where << ": ask " << i << " answered " << a.status << "\n" << a.head;
          ++unanswered;
        }
      }
      reading = false;
      trickle.join();
      for (int s : slow) close(s);
      EXPECT_EQ(unanswered, 0) << where;
      EXPECT_LE(worst, kMostMs) << where;
      if (unanswered > 0 || worst > kMostMs) ++failures;
    }
  });
}
