// The web server against a static file server on the same bytes: the real
// program (headless) and, when /usr/sbin/nginx is there, nginx with one
// worker and sendfile on, each on its own loopback port. For a 5 KB file and
// /screen.jpg: processor time per request of each server process (from
// /proc/<pid>/stat over the keep-alive requests; the program's idle ticks
// measured beforehand are taken off) and requests a second, as ratios.
//   build-rel/bench/bench_webfile [requests a round] [--strace] [--program BINARY]
// --strace also counts each server's system calls per request (strace -f -c).
//   build-rel/bench/bench_webfile --wrk [seconds a turn] [--turns N] [--conns C]
// --wrk runs wrk instead, at -c1, -c50 and -c500, its connections spread over
// 10 loopback addresses (127.0.0.1-10) so that the program's per-address
// limits see ten clients; the two servers take turns (5 by default), and
// each figure is given as the median and the spread of the turns, with the
// read errors and timeouts wrk counted in each turn and the load average.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kClients = 4;
constexpr int kRounds = 5;
constexpr int kSettleMs = 400;
constexpr int kWrkAddresses = 10;
constexpr int kWrkThreads = 4;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One kept-alive connection on loopback.
class Client {
 public:
  explicit Client(int port) : port_(port) { Connect(); }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // The body of a 200 answer to GET target; false on anything else. A
  // connection the server closes after its answer is opened again.
  bool Get(const std::string& target, std::string& body) {
    if (fd_ < 0 && !Connect()) return false;
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!More()) return false;
    const std::string head = buf_.substr(0, end + 4);
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) return false;
    size_t p = head.find("\r\nContent-Length:");
    if (p == std::string::npos) p = head.find("\r\ncontent-length:");
    if (p == std::string::npos) return false;
    const size_t length = std::strtoul(head.c_str() + p + 17, nullptr, 10);
    while (buf_.size() < end + 4 + length)
      if (!More()) return false;
    body.assign(buf_, end + 4, length);
    buf_.erase(0, end + 4 + length);
    if (head.find("\r\nConnection: close") != std::string::npos) {
      close(fd_);
      fd_ = -1;
      buf_.clear();
    }
    return true;
  }

 private:
  bool Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  bool More() {
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, size_t(n));
    return true;
  }
  int port_;
  int fd_ = -1;
  std::string buf_;
};

// User plus system time of a process and all its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double CpuOf(const std::vector<pid_t>& pids) {
  double s = 0;
  for (pid_t p : pids) s += CpuSeconds(p);
  return s;
}

// The children of a process (nginx's worker).
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> kids;
  std::error_code error;
  for (const auto& e : fs::directory_iterator("/proc", error)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) kids.push_back(pid_t(std::stol(name)));
  }
  return kids;
}

bool WholeJpeg(const std::string& b) {
  return b.size() > 1000 && b.compare(0, 2, "\xFF\xD8") == 0 && b.compare(b.size() - 2, 2, "\xFF\xD9") == 0;
}

struct Run {
  double cpuPerRequestUs = 0, requestsPerSecond = 0;
  int failures = 0;
};

// kClients connections, requests in all, the same target; every body must
// equal expected; with anyPicture any whole JPEG will do (the program's
// picture changes when its clock does).
Run Measure(int port, const std::vector<pid_t>& pids, const std::string& target, const std::string& expected,
            bool anyPicture, int requests, double idleCpuPerSecond) {
  std::vector<std::unique_ptr<Client>> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(port));
  std::string warm;
  for (auto& c : clients)
    for (int i = 0; i < 20; ++i) c->Get(target, warm);
  std::atomic<int> failures{0};
  const double cpu0 = CpuOf(pids);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  threads.reserve(clients.size());
  for (auto& c : clients)
    threads.emplace_back([&, client = c.get()] {
      std::string body;
      for (int i = 0; i < requests / kClients; ++i) {
        const bool ok = client->Get(target, body) && (anyPicture ? WholeJpeg(body) : body == expected);
        if (!ok) {
          ++failures;
          break;
        }
      }
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // What the requests left to do (the program's captures asked for by new
  // connections) is theirs too, and must not run into the next round.
  clients.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  const double cpu = CpuOf(pids) - cpu0 - idleCpuPerSecond * (seconds + kSettleMs / 1000.0);
  const int done = requests / kClients * kClients;
  Run r;
  r.failures = failures.load();
  r.cpuPerRequestUs = cpu / done * 1e6;
  r.requestsPerSecond = done / seconds;
  return r;
}

// The machine's load average over the last minute.
double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// What wrk counts of one turn against one server.
struct WrkTurn {
  Run run;
  int readErrors = 0, writeErrors = 0, connectErrors = 0, timeouts = 0;
  double load = 0;  // at the turn's end
};

// The number that follows word in text; 0 when there is none.
int CountAfter(const std::string& text, const char* word) {
  const size_t at = text.find(word);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::strlen(word));
}

// wrk against one server for seconds: requests a second and processor
// time a request of the server's processes (their idle ticks taken off),
// and the socket errors wrk counted.
WrkTurn MeasureWrk(int port, const std::vector<pid_t>& pids, const std::string& target, int connections, int seconds,
                   double idleCpuPerSecond) {
  const int threads = std::min(connections, kWrkThreads);
  const std::string command = "LD_PRELOAD=" QEL_BIND_SHIM " QEL_BIND_ADDRESSES=" + std::to_string(kWrkAddresses) +
                              " wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) + " -d" +
                              std::to_string(seconds) + "s http://127.0.0.1:" + std::to_string(port) + target + " 2>&1";
  const double cpu0 = CpuOf(pids);
  const auto t0 = std::chrono::steady_clock::now();
  FILE* out = popen(command.c_str(), "r");
  WrkTurn t;
  if (!out) {
    t.run.failures = 1;
    return t;
  }
  std::string text;
  char line[512];
  while (std::fgets(line, sizeof line, out)) text += line;
  pclose(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuOf(pids) - cpu0 - idleCpuPerSecond * elapsed;
  t.load = LoadAverage();
  double requests = 0;
  const size_t in = text.find(" requests in ");
  if (in != std::string::npos) {
    size_t from = text.rfind('\n', in);
    requests = std::atof(text.c_str() + (from == std::string::npos ? 0 : from + 1));
  }
  const size_t rate = text.find("Requests/sec:");
  if (rate != std::string::npos) t.run.requestsPerSecond = std::atof(text.c_str() + rate + 13);
  t.connectErrors = CountAfter(text, "Socket errors: connect ");
  t.readErrors = CountAfter(text, ", read ");
  t.writeErrors = CountAfter(text, ", write ");
  t.timeouts = CountAfter(text, ", timeout ");
  // Anything but 200 answers counts against the server.
  if (requests <= 0 || text.find("Non-2xx") != std::string::npos) {
    std::fprintf(stderr, "%s\n", text.c_str());
    t.run.failures = 1;
  }
  t.run.cpuPerRequestUs = requests > 0 ? cpu / requests * 1e6 : 0;
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median and the spread of the values, as text.
std::string Spread(std::vector<double> v, const char* format) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char lo[32], mid[32], hi[32];
  std::snprintf(lo, sizeof lo, format, v.front());
  std::snprintf(mid, sizeof mid, format, v[v.size() / 2]);
  std::snprintf(hi, sizeof hi, format, v.back());
  return std::string(mid) + " (" + lo + "-" + hi + ")";
}

// The counts of the turns in their order, "0 0 3".
std::string Counts(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s.empty() ? "-" : s;
}

struct WrkSetting {
  int port = 0, nginxPort = 0;
  std::vector<pid_t> program, nginx;
  double idlePerSecond = 0;
  int seconds = 5, turns = 5;
  int only = 0;  // one concurrency alone
};

// One target at one concurrency, both servers in turns.
struct WrkRow {
  std::vector<double> cpu[2], rate[2], cpuRatio, rateRatio, load;
  std::vector<int> readErrors[2], timeouts[2];
  int otherErrors[2] = {0, 0};  // connect and write
  int failed = 0;
};

// The goal of a row: processor time at most 1.5x nginx's and at least its
// requests a second, in every turn or in the median of the turns.
const char* Goal(const WrkRow& r) {
  if (r.cpuRatio.empty()) return "-";
  bool every = true;
  for (size_t i = 0; i < r.cpuRatio.size(); ++i) every = every && r.cpuRatio[i] <= 1.5 && r.rateRatio[i] >= 1.0;
  if (every) return "met in every turn";
  return Median(r.cpuRatio) <= 1.5 && Median(r.rateRatio) >= 1.0 ? "met in the median" : "not met";
}

void AddTurn(WrkRow& row, int who, const WrkTurn& t) {
  row.failed += t.run.failures;
  row.cpu[who].push_back(t.run.cpuPerRequestUs);
  row.rate[who].push_back(t.run.requestsPerSecond);
  row.readErrors[who].push_back(t.readErrors);
  row.timeouts[who].push_back(t.timeouts);
  row.otherErrors[who] += t.connectErrors + t.writeErrors;
  row.load.push_back(t.load);
}

void PrintRow(const char* target, int connections, const WrkRow& r) {
  std::printf("%-12s -c%-4d %-13s %-12s %-13s %-12s %-22s %-22s %s\n", target, connections,
              Spread(r.cpu[0], "%.1f").c_str(), Spread(r.rate[0], "%.0f").c_str(), Spread(r.cpu[1], "%.1f").c_str(),
              Spread(r.rate[1], "%.0f").c_str(), Spread(r.cpuRatio, "%.2fx").c_str(),
              Spread(r.rateRatio, "%.2fx").c_str(), Goal(r));
  std::printf("%-19s read errors a turn: program %s, nginx %s; timeouts: program %s, nginx %s", "",
              Counts(r.readErrors[0]).c_str(), Counts(r.readErrors[1]).c_str(), Counts(r.timeouts[0]).c_str(),
              Counts(r.timeouts[1]).c_str());
  if (r.otherErrors[0] + r.otherErrors[1] > 0)
    std::printf("; connect and write errors: program %d, nginx %d", r.otherErrors[0], r.otherErrors[1]);
  std::printf("; load average %s\n", Spread(r.load, "%.1f").c_str());
  std::fflush(stdout);
}

// Every concurrency and target in turns: program, nginx, program, ...
// The program's socket errors count as failures, nginx's are only told.
int RunWrk(const WrkSetting& w) {
  static const int kConcurrency[] = {1, 50, 500};
  static const char* const kTargets[][2] = {{"5 KB file", "/server/bench5k.html"}, {"/screen.jpg", "/screen.jpg"}};
  int failed = 0;
  std::printf("wrk, %d s a turn, %d turns, connections from %d loopback addresses; median (spread) of the turns\n",
              w.seconds, w.turns, kWrkAddresses);
  std::printf("%-12s %-6s %-26s %-26s %-22s %-22s %s\n", "target", "conns", "program us/req | req/s",
              "nginx us/req | req/s", "processor, ours/nginx", "requests/s, ours/nginx", "goal");
  for (const auto& target : kTargets)
    for (int c : kConcurrency) {
      if (w.only > 0 && c != w.only) continue;
      WrkRow row;
      for (int turn = 0; turn < w.turns; ++turn) {
        const WrkTurn a = MeasureWrk(w.port, w.program, target[1], c, w.seconds, w.idlePerSecond);
        AddTurn(row, 0, a);
        if (w.nginx.empty()) continue;
        const WrkTurn b = MeasureWrk(w.nginxPort, w.nginx, target[1], c, w.seconds, 0);
        AddTurn(row, 1, b);
        row.cpuRatio.push_back(a.run.cpuPerRequestUs / b.run.cpuPerRequestUs);
        row.rateRatio.push_back(a.run.requestsPerSecond / b.run.requestsPerSecond);
      }
      PrintRow(target[0], c, row);
      int ours = row.otherErrors[0];
      for (int n : row.readErrors[0]) ours += n;
      failed += row.failed + (ours > 0 ? 1 : 0);
    }
  return failed;
}

// System calls per request of the processes over requests requests.
double SyscallsPerRequest(int port, pid_t pid, const std::string& target, int requests, const std::string& folder) {
  if (!fs::exists("/usr/bin/strace")) return -1;
  const std::string out = folder + "/strace-" + std::to_string(pid) + ".txt";
  const pid_t tracer = Spawn("/usr/bin/strace", {"-f", "-c", "-o", out, "-p", std::to_string(pid)}, {}, {});
  if (tracer <= 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // attached to every thread
  Client c(port);
  std::string body;
  for (int i = 0; i < requests && c.Get(target, body); ++i) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(tracer, SIGINT);
  WaitExit(tracer, 30);
  std::ifstream in(out);
  std::string line;
  double calls = -1;
  while (std::getline(in, line)) {
    if (line.find("total") == std::string::npos) continue;
    std::istringstream f(line);
    double pct, secs, usecs, n;
    if (f >> pct >> secs >> usecs >> n) calls = n;
  }
  return calls < 0 ? -1 : calls / requests;
}

std::string FiveKilobytes() {
  std::mt19937 pick(20261217);
  std::string s = "<html><body><pre>\n";
  while (s.size() < 5100) {
    s += char('a' + pick() % 26);
    if (pick() % 64 == 0) s += '\n';
  }
  s += "</pre></body></html>\n";
  return s;
}

// nginx with one worker on the same bytes when /usr/sbin/nginx is there:
// its process (-1 when none), its port and the processes to measure.
pid_t StartNginx(const std::string& runtime, const std::string& small, const std::string& screen, int& nginxPort,
                 std::vector<pid_t>& nginxPids) {
  pid_t nginx = -1;
  if (fs::exists("/usr/sbin/nginx")) {
    const std::string root = runtime + "/nginx";
    fs::create_directories(root + "/html/server");
    WriteFile(root + "/html/server/bench5k.html", small);
    WriteFile(root + "/html/screen.jpg", screen);
    nginxPort = FreePort();
    WriteFile(root + "/nginx.conf",
              "worker_processes 1;\ndaemon off;\npid " + root + "/nginx.pid;\nerror_log " + root +
                  "/error.log;\nevents { worker_connections 2048; }\nhttp {\n  access_log off;\n  sendfile on;\n"
                  "  keepalive_requests 100;\n  types { text/html html; image/jpeg jpg; }\n"
                  "  client_body_temp_path " +
                  root + "/tmp;\n  proxy_temp_path " + root + "/tmp;\n  fastcgi_temp_path " + root +
                  "/tmp;\n  uwsgi_temp_path " + root + "/tmp;\n  scgi_temp_path " + root +
                  "/tmp;\n  server {\n    listen 127.0.0.1:" + std::to_string(nginxPort) + ";\n    root " + root +
                  "/html;\n  }\n}\n");
    fs::create_directories(root + "/tmp");
    // Its worker may run as another user.
    for (const std::string& d : {runtime, root, root + "/html", root + "/html/server"}) chmod(d.c_str(), 0755);
    for (const std::string& f : {root + "/html/server/bench5k.html", root + "/html/screen.jpg"}) chmod(f.c_str(), 0644);
    nginx = Spawn("/usr/sbin/nginx", {"-p", root, "-c", root + "/nginx.conf"}, {}, {});
    const bool nginxUp = nginx > 0 && PollUntil(30, [&] {
                           Client c(nginxPort);
                           std::string body;
                           return c.Ok() && c.Get("/server/bench5k.html", body);
                         });
    if (nginxUp) {
      nginxPids = {nginx};
      for (pid_t k : ChildrenOf(nginx)) nginxPids.push_back(k);
    } else {
      std::fprintf(stderr, "nginx did not start (see %s/error.log)\n", root.c_str());
    }
  } else {
    std::printf("no /usr/sbin/nginx: the program alone\n");
  }
  return nginx;
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 10000;
  std::string binary = QEL_BINARY;  // another build of it with --program
  bool trace = false, wrk = false;
  int turns = 5, seconds = 5, only = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--strace") trace = true;
    else if (std::string(argv[i]) == "--program" && i + 1 < argc) binary = argv[++i];
    else if (std::string(argv[i]) == "--wrk") {
      wrk = true;
      if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) seconds = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--turns" && i + 1 < argc) turns = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--conns" && i + 1 < argc) only = std::atoi(argv[++i]);
    else requests = std::max(kClients, std::atoi(argv[i]));
  }
  const std::string home = MakeTempFolder("qelwebfile-home"), runtime = MakeTempFolder("qelwebfile-run");
  const int port = FreePort();
  const std::string qel = runtime + "/bench.qel";
  WriteFile(qel, "[QEL]\r\nRevision=1.168\r\n[Server]\r\nServerPort=" + std::to_string(port) +
                     "\r\nServerActive=1\r\nServerQuality=80\r\n");
  const pid_t program = Spawn(binary, {qel},
                              {"QEL_HOME=" + home, "QEL_INSTANCE=qel-webfile-bench-" + std::to_string(getpid()),
                               "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen"},
                              {"QEL_HOME", "QEL_INSTANCE", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"});
  const std::string small = FiveKilobytes();
  std::string screen;
  bool up = PollUntil(120, [&] {
    Client c(port);
    std::string body;
    return c.Ok() && c.Get("/", body);
  });
  if (up) {
    WriteFile(home + "/server/bench5k.html", small);
    // Connections ask for a fresh picture: once they are in, it stays.
    up = PollUntil(60, [&] {
      Client c(port);
      return c.Ok() && c.Get("/screen.jpg", screen) && screen.size() > 1000;
    });
  }
  if (!up) {
    std::fprintf(stderr, "the program did not serve on port %d\n", port);
    KillIfRunning(program);
    return 1;
  }
  // The program's own ticks while no one asks.
  const double idle0 = CpuSeconds(program);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double idlePerSecond = (CpuSeconds(program) - idle0) / 2;
  std::printf("program idle: %.2f ms of processor a second (taken off below)\n", idlePerSecond * 1e3);

  // nginx on the same bytes, when it is there.
  int nginxPort = 0;
  std::vector<pid_t> nginxPids;
  const pid_t nginx = StartNginx(runtime, small, screen, nginxPort, nginxPids);

  int failed = 0;
  if (wrk) {
    WrkSetting w;
    w.port = port;
    w.nginxPort = nginxPort;
    w.program = {program};
    w.nginx = nginxPids;
    w.idlePerSecond = idlePerSecond;
    w.seconds = std::clamp(seconds, 1, 60);
    w.turns = turns;
    w.only = only;
    failed = RunWrk(w);
  }
  // Rounds taking turns, so that both meet the same load of the machine;
  // the median round of each figure.
  struct Kind {
    const char* name;
    std::string target;
    std::vector<double> cpu[2], rate[2];
  } kinds[2] = {{"5 KB file", "/server/bench5k.html", {}, {}}, {"/screen.jpg", "/screen.jpg", {}, {}}};
  for (int round = 0; round < (wrk ? 0 : kRounds); ++round)
    for (Kind& k : kinds) {
      const bool picture = k.target == "/screen.jpg";
      const Run a = Measure(port, {program}, k.target, picture ? screen : small, picture, requests, idlePerSecond);
      k.cpu[0].push_back(a.cpuPerRequestUs);
      k.rate[0].push_back(a.requestsPerSecond);
      failed += a.failures;
      if (nginxPids.empty()) continue;
      const Run b = Measure(nginxPort, nginxPids, k.target, picture ? screen : small, false, requests, 0);
      k.cpu[1].push_back(b.cpuPerRequestUs);
      k.rate[1].push_back(b.requestsPerSecond);
      failed += b.failures;
    }
  if (!wrk) {
    std::printf(
        "%d rounds of %d requests each, %d kept-alive connections (100 requests each, as the program keeps them)\n",
        kRounds, requests, kClients);
    std::printf("%-24s %12s %12s\n", "", "us/request", "requests/s");
  }
  for (const Kind& k : kinds)
    for (int who = 0; who < (nginxPids.empty() || wrk ? 0 : 2); ++who)
      std::printf("%-7s %-16s %12.1f %12.0f\n", who ? "nginx" : "program", k.name, Median(k.cpu[who]),
                  Median(k.rate[who]));
  if (!nginxPids.empty() && !wrk)
    for (const Kind& k : kinds) {
      std::vector<double> cpu, rate;
      for (size_t i = 0; i < k.cpu[0].size() && i < k.cpu[1].size(); ++i) {
        cpu.push_back(k.cpu[0][i] / k.cpu[1][i]);
        rate.push_back(k.rate[0][i] / k.rate[1][i]);
      }
      std::printf("program/nginx %-12s processor %.2fx, requests/s %.2fx (median of the rounds' ratios)\n", k.name,
                  Median(cpu), Median(rate));
    }
  if (failed) std::printf("%d failed requests\n", failed);
  if (trace) {
    for (const Kind& k : kinds) {
      const double a = SyscallsPerRequest(port, program, k.target, 2000, runtime);
      if (nginxPids.empty()) {
        std::printf("system calls a request, %-12s program %.1f\n", k.name, a);
        continue;
      }
      const pid_t worker = nginxPids.size() > 1 ? nginxPids[1] : nginx;
      const double b = SyscallsPerRequest(nginxPort, worker, k.target, 2000, runtime);
      std::printf("system calls a request, %-12s program %.1f, nginx %.1f\n", k.name, a, b);
    }
  }
  if (nginx > 0) {
    kill(nginx, SIGQUIT);
    if (WaitExit(nginx, 10) < 0) KillIfRunning(nginx);
  }
  kill(program, SIGTERM);
  if (WaitExit(program, 30) < 0) KillIfRunning(program);
  fs::remove_all(home);
  fs::remove_all(runtime);
  return failed == 0 ? 0 : 1;
}
