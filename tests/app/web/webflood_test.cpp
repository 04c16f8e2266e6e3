// Floods of connections from some loopback addresses, busy, idle or slow,
// against the real server, while an honest client at another address asks
// for a page on fresh connections: it must be answered every time.
#include "app/web_fixture.h"
#include "app/web/raw_http.h"
#include "app/web/webconn.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum FloodKind { kFloodBusy, kFloodIdle, kFloodSlow };

struct FloodConn {
  std::string address;
  FloodKind kind;
  int fd = -1;
};

// Keeps every connection of the flood open and doing what its kind does:
// busy ones ask again as soon as an answer comes (kept alive), idle ones
// send nothing, slow ones a header line now and then. One the server
// closes is opened again at once, as a load tool does.
class Flood {
 public:
  Flood(int port, std::vector<FloodConn> conns) : port_(port), conns_(std::move(conns)) {
    for (FloodConn& c : conns_) Open(c);
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    running_ = false;
    thread_.join();
    for (FloodConn& c : conns_)
      if (c.fd >= 0) close(c.fd);
  }
  int Reopened() const { return reopened_.load(); }

 private:
  void Open(FloodConn& c) {
    c.fd = RawConnectFrom(c.address, port_);
    if (c.fd < 0) return;
    if (c.kind == kFloodBusy) Send(c, kAsk);
    if (c.kind == kFloodSlow) Send(c, "GET /media/null.bmp HTTP/1.1\r\nHost: flood\r\n");
  }
  void Send(FloodConn& c, const char* text) { send(c.fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT); }
  void Run() {
    std::vector<pollfd> fds;
    auto lastTrickle = Clock::now();
    while (running_) {
      fds.clear();
      for (const FloodConn& c : conns_) fds.push_back(pollfd{c.fd, POLLIN, 0});
      poll(fds.data(), fds.size(), 50);
      const bool trickle = Clock::now() - lastTrickle > std::chrono::milliseconds(500);
      if (trickle) lastTrickle = Clock::now();
      for (size_t i = 0; i < conns_.size() && running_; ++i) {
        FloodConn& c = conns_[i];
        if (c.fd < 0) {
          Open(c);
          continue;
        }
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[8192];
          const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(c.fd);
            ++reopened_;
            Open(c);
            continue;
          }
          if (n > 0 && c.kind == kFloodBusy) Send(c, kAsk);
        }
        if (trickle && c.kind == kFloodSlow) Send(c, "X-a: b\r\n");
      }
    }
  }
  static constexpr const char* kAsk = "GET /media/null.bmp HTTP/1.1\r\nHost: flood\r\n\r\n";
  int port_;
  std::vector<FloodConn> conns_;
  std::atomic<bool> running_{true};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

class WebFloodTest : public WebFixture {};

}  // namespace

TEST_F(WebFloodTest, GeneratedFloodsLeaveAnHonestClientAtAnotherAddressServed) {
  const unsigned kSeed = 53001;
  const int kScenarios = 10;
  const int kHonestEach = 20;
  std::mt19937 rng(kSeed);
  const std::string index = home.read("server/index.html");
  int asked = 0, served = 0;
  main.Serve([&] {
    for (int n = 0; n < kScenarios; ++n) {
      // Up to 1000 connections from one to twelve addresses, of one kind
      // or mixed.
      static const int addressCounts[] = {1, 1, 2, 3, 5, 8, 12};
      const int addresses = addressCounts[rng() % 7];
      const int total = 300 + static_cast<int>(rng() % 701);
      const int mix = static_cast<int>(rng() % 4);  // 0..2: all of that kind, 3: mixed
      std::vector<FloodConn> conns;
      for (int i = 0; i < total; ++i) {
        const FloodKind kind = mix < 3 ? static_cast<FloodKind>(mix) : static_cast<FloodKind>(rng() % 3);
        conns.push_back(FloodConn{"127.0." + std::to_string(10 + n) + "." + std::to_string(1 + i % addresses), kind});
      }
      const std::string what = "seed " + std::to_string(kSeed) + " scenario " + std::to_string(n) + " (" +
                               std::to_string(total) + " connections from " + std::to_string(addresses) +
                               " addresses, mix " + std::to_string(mix) + ")";
      Flood flood(port, std::move(conns));
      const auto settle = Clock::now() + std::chrono::seconds(10);
      const int expect = std::min({total, addresses * kWebPerAddressOpen, kWebMaxConnections});
      while (Clock::now() < settle && WebServerConnections() < expect / 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int k = 0; k < kHonestEach; ++k) {
        ++asked;
        const int s = RawConnectFrom("127.0.200." + std::to_string(1 + k), port);
        if (s < 0) {
          ADD_FAILURE() << what << " honest request " << k << ": no connection";
          continue;
        }
        RawSend(s, "GET /server/index.html HTTP/1.1\r\nHost: qel\r\nConnection: close\r\n\r\n");
        std::string carry;
        const RawAnswer a = RawReadAnswer(s, carry, 20000);
        close(s);
        if (a.status == 200 && a.body == index) ++served;
        else ADD_FAILURE() << what << " honest request " << k << ": status " << a.status;
      }
    }
  });
  EXPECT_EQ(served, asked) << "seed " << kSeed;
  EXPECT_TRUE([] {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (WebServerConnections() > 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return WebServerConnections() == 0;
  }()) << WebServerConnections()
       << " connections left open";
}
