// The program at full scale (tools/fullscale.h) with a live plant on show:
// ten libmodbus slaves on loopback whose input registers move every second
// serve the 100 nodes, each asked again as soon as its reply is in (every
// 0.1 s tick); the real main window shows page 1 of 20 on a 1280 x 1024
// headless screen (as run.sh gives it), its Graphs at 10 s a division, the
// node LED bar on show; a browser asks for /screen.jpg over HTTP once a
// second as the server's own page does. Then the slaves hold their registers
// for the still plant. Prints each figure beside its goal:
//
//   build-rel/bench/bench_fullscale [seconds] [--warm seconds]
//   build-rel/bench/bench_fullscale [seconds] --program OTHER [--warm seconds] [--turns n]
//   build-rel/bench/bench_fullscale --callgrind OUT [ticks] [--warm ticks]
//
// With --program, this build and OTHER (another build's bench_fullscale)
// each serve the same live plant as a program of its own, with slaves of
// its own, both running all the time; their main threads' processor time
// is taken in turns of the seconds, this build first, and printed turn by
// turn with the medians and their ratio (this build / OTHER). With
// --callgrind, one such program runs under callgrind; after the warm ticks
// (30) its counts are zeroed and dumped to OUT after the ticks (20), and
// the number of ticks is printed (bench/fullscale_callgrind.sh reads it);
// its ticks come every 2 s there, so both builds meet the same changes.
//
// The figures are taken after the program's first minutes (--warm, 120 s by
// default), once the instruments' kept pictures are all made. Beside them
// the bench measures the machine itself: what a loopback send costs, alone
// and when it wakes a peer asleep in its receive (the node step's main
// cost), so that a slower machine can be told from a slower program. It
// also prints the resident memory the plant settles at.
//
// With QEL_BENCH_KEEP set, the program folder (its logs) is kept.
// Run it on a quiet machine and a Release build; the figures of a loaded
// machine or a sanitizer build mean little.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

#include "app/mainform_ui.h"
#include "app/sections.h"
#include "app/web/webserver.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/messaging/httpslots.h"
#include "base/widgets/ledbar_ui.h"
#include "base/system/logs.h"
#include "bench/bench_support.h"
#include "events/events.h"
#include "pages/instruments/gadgetlist.h"
#include "nodes/com/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "platform/instance.h"
#include "tests/peers/peers.h"
#include "tests/support/http_get.h"
#include "tests/support/process.h"
#include "tools/fullscale.h"

namespace {

constexpr int kSimulators = 10;
constexpr int kLoads = 3;
constexpr int kWarmSeconds = 120;  // the program's first minutes: connections, pages, kept pictures

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main window with its captures timed: they run inside the tick, and
// what they cost there is the main thread's share.
class BenchForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  bool CaptureScreen(const std::string& path, bool progressive, int quality) override {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = TMainForm::CaptureScreen(path, progressive, quality);
    if (measuring) captureMs.push_back(Ms(std::chrono::steady_clock::now() - start));
    return ok;
  }
  bool measuring = false;
  std::vector<double> captureMs;
};

// A browser on the server's page: prefetch.jpg asks for a fresh picture,
// screen.jpg fetches it, once a second.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto start = std::chrono::steady_clock::now();
        const std::string when = std::to_string(start.time_since_epoch().count());
        HttpGet(port_, "/prefetch.jpg?" + when);
        const Reply r = HttpGet(port_, "/screen.jpg?" + when);
        if (r.status == 200 && r.body.size() > 2 && uint8_t(r.body[0]) == 0xFF && uint8_t(r.body[1]) == 0xD8)
          ++pictures_;
        else ++failures_;
        while (!stop_ && std::chrono::steady_clock::now() < start + std::chrono::seconds(1))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Browser() {
    stop_ = true;
    thread_.join();
  }
  int TakePictures() { return pictures_.exchange(0); }
  int TakeFailures() { return failures_.exchange(0); }

 private:
  int port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pictures_{0}, failures_{0};
  std::thread thread_;
};

struct Figures {
  std::vector<double> ticks;  // variable 10015, ms
  std::vector<double> captures;
  double cpuPer100 = 0;
  int pictures = 0, failures = 0;
};

// Runs the program's own event loop for warmMs, then measures for seconds.
Figures Measure(BenchForm* form, Browser& browser, int warmMs, int seconds) {
  Figures f;
  bool measuring = false;
  // After the window's own slot, which ticks on every second call: a tick
  // ran when it wrote its time over the mark left here.
  SetQelVariable(10015, -1);
  const auto sampler = QObject::connect(form->Timer, &QTimer::timeout, form, [&] {
    const int32_t us = GetQelVariable(10015);
    if (us < 0) return;
    if (measuring) f.ticks.push_back(us / 1000.0);
    SetQelVariable(10015, -1);
  });
  QEventLoop loop;
  QTimer::singleShot(warmMs, &loop, &QEventLoop::quit);
  loop.exec();
  browser.TakePictures();
  browser.TakeFailures();
  form->captureMs.clear();
  form->measuring = measuring = true;
  const double cpuStart = ThreadCpuMs();
  const auto wallStart = std::chrono::steady_clock::now();
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  f.cpuPer100 = (ThreadCpuMs() - cpuStart) / (Ms(std::chrono::steady_clock::now() - wallStart) / 100.0);
  form->measuring = false;
  QObject::disconnect(sampler);
  f.captures = form->captureMs.empty() ? std::vector<double>{0} : form->captureMs;
  if (f.ticks.empty()) f.ticks.push_back(0);
  f.pictures = browser.TakePictures();
  f.failures = browser.TakeFailures();
  return f;
}

void Row(const char* figure, double value, double goal, const char* aim = "") {
  std::printf("  %-46s %7.2f ms  goal <= %4.1f ms%-10s %s\n", figure, value, goal, aim,
              value <= goal ? "met" : "NOT MET");
}

void Line(const char* name, const Figures& f) {
  const TickStats t = Statistics(f.ticks);
  const TickStats c = Statistics(f.captures);
  std::printf(
      "  %s: main thread %.2f ms per 100 ms; tick median %.2f ms, p90 %.2f, p99 %.2f, max %.2f;"
      " capture on the main thread median %.2f ms, max %.2f (%zu); browser got %d pictures, %d failed\n",
      name, f.cpuPer100, t.median, t.p90, t.p99, t.max, c.median, c.max, f.captures.size(), f.pictures, f.failures);
}

// The machine's own cost of a loopback TCP send, median microseconds of
// wall time: to a peer process that is not reading (the byte only queues),
// and to one asleep in its receive, which the send wakes as the node step's
// requests wake the slaves. Called before any thread starts: it forks.
struct SendCosts {
  double queued = 0, waking = 0;
};

SendCosts MeasureLoopbackSends() {
  SendCosts costs;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int go[2] = {-1, -1};
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe(go) != 0) {
    if (listener >= 0) close(listener);
    return costs;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    // The peer: waits for the word, then reads until the sender closes.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
    char b[64];
    if (read(go[0], b, 1) != 1) _exit(1);
    while (recv(s, b, sizeof b, 0) > 0) {
    }
    _exit(0);
  }
  const int client = peer > 0 ? accept(listener, nullptr, nullptr) : -1;
  close(listener);
  close(go[0]);
  if (client >= 0) {
    const int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    constexpr int kSends = 2000;
    const char byte = 'x';
    std::vector<double> queued, waking;
    auto timedSend = [&](std::vector<double>& into) {
      const auto t0 = std::chrono::steady_clock::now();
      if (send(client, &byte, 1, MSG_NOSIGNAL) == 1)
        into.push_back(Microseconds(std::chrono::steady_clock::now() - t0));
    };
    for (int i = 0; i < kSends; ++i) timedSend(queued);
    if (write(go[1], "g", 1) == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the queued bytes read
      for (int i = 0; i < kSends; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // the peer asleep again
        timedSend(waking);
      }
    }
    close(client);
    if (!queued.empty()) costs.queued = Statistics(queued).median;
    if (!waking.empty()) costs.waking = Statistics(waking).median;
  }
  close(go[1]);
  if (peer > 0) waitpid(peer, nullptr, 0);
  return costs;
}

// Resident memory of the process (VmRSS), MB.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// Instruments of the page on show that lie wholly inside the page area.
int InstrumentsOnShow(BenchForm* form) {
  if (!form->PaintBox || !form->ScrollBox) return 0;
  const QRect area = form->ScrollBox->viewport()->rect();
  int n = 0;
  for (QWidget* w : form->PaintBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isVisible()) continue;
    const QRect at(w->mapTo(form->ScrollBox->viewport(), QPoint(0, 0)), w->size());
    if (area.contains(at)) ++n;
  }
  return n;
}

bool LedBarOnShow(BenchForm* form) {
  LedBar* bar = form->LEDGroupBox;
  if (!bar || !bar->isVisible() || !form->ToolBar) return false;
  const QRect at(bar->mapTo(form->ToolBar, QPoint(0, 0)), bar->size());
  // Not in the tool bar's overflow: wholly within its width.
  return at.left() >= 0 && at.right() < form->ToolBar->width();
}

// The README's headless screen, as run.sh makes it, and a program folder of
// the bench's own for the program; before the QApplication.
void SetUpProgramEnvironment(const std::string& home) {
  namespace fs = std::filesystem;
  const std::string runtime = home + "/runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string screen = home + "/headless-screen.json";
  std::ofstream(screen) << "{\"screens\":[{\"name\":\"headless\",\"x\":0,\"y\":0,\"width\":1280,\"height\":1024,"
                           "\"logicalDpi\":96}]}\n";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QEL_INSTANCE", ("qel-scale-bench-" + std::to_string(getpid())).c_str(), 1);
  setenv("QEL_HOME", home.c_str(), 1);
  InitPaths(home);
}

bool StartSlaves(std::vector<std::unique_ptr<peers::Process>>& slaves, std::vector<int>& ports) {
  for (int i = 0; i < kSimulators; ++i) {
    auto slave = std::make_unique<peers::Process>();
    if (!slave->Start({QEL_BENCH_SLAVE, "tcp", "0", "moving"})) return false;
    const std::string ready = slave->WaitFor("READY", 15000);
    if (ready.empty()) {
      std::fprintf(stderr, "slave did not start: %s\n", slave->output().c_str());
      return false;
    }
    ports.push_back(std::atoi(ready.c_str() + ready.find("READY") + 6));
    slaves.push_back(std::move(slave));
  }
  return true;
}

std::string PortList(const std::vector<int>& ports) {
  std::string list;
  for (int p : ports) list += (list.empty() ? "" : ",") + std::to_string(p);
  return list;
}

// The program as started with the file written in home, every node asked
// again as soon as its reply is in; null when it did not start.
BenchForm* StartLivePlant(const std::string& home) {
  CloseConfig();
  DeleteAllNodes();
  auto* form =
      new BenchForm(QStringList{QStringLiteral("qel"), QString::fromStdString(home + "/configs/fullscale.qel")});
  if (!AppStarted.load()) return nullptr;
  for (int n = 0; n < kFullScaleNodes; ++n)
    if (COMMS* node = NodeTable[n]) node->poll = 0;
  return form;
}

// --serve HOME PORTS [--ticks WARM COUNT]: the live plant as one program,
// its file in HOME, its nodes on the slaves' ports. Serves until killed; with
// --ticks, counts under callgrind from the warm ticks on and ends after the
// count, printing the ticks it counted.
int Serve(const std::string& home, const std::string& portList, int warmTicks, int ticks) {
  std::vector<int> ports;
  for (size_t at = 0; at < portList.size();) {
    ports.push_back(std::atoi(portList.c_str() + at));
    const size_t comma = portList.find(',', at);
    at = comma == std::string::npos ? portList.size() : comma + 1;
  }
  SetUpProgramEnvironment(home);
  static int argc = 1;
  static char name[] = "bench_fullscale";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const int webPort = FreePort();
  ServerPort = webPort;
  ServerActive = true;
  if (!WriteFullScale("configs\\fullscale.qel", ports)) return 2;
  BenchForm* form = StartLivePlant(home);
  if (!form) return 2;
  Browser browser(webPort);
  if (ticks <= 0) {
    std::printf("SERVING\n");
    std::fflush(stdout);
    // Nobody reads on: the pipe must not fill.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    return QApplication::exec();
  }
  // Under callgrind a tick takes longer than its 0.1 s, and a build that
  // ticks faster would meet fewer changes a tick: ticks every 2 s, which
  // either build keeps, see the same plant (each instrument moved once or
  // twice, a Graph's dozen new records) whatever their speed.
  form->Timer->setInterval(1000);
  int seen = 0;
  SetQelVariable(10015, -1);
  QObject::connect(form->Timer, &QTimer::timeout, form, [&] {
    if (GetQelVariable(10015) < 0) return;
    SetQelVariable(10015, -1);
    ++seen;
#ifdef CALLGRIND_ZERO_STATS
    if (seen == warmTicks) CALLGRIND_ZERO_STATS;
    if (seen == warmTicks + ticks) CALLGRIND_DUMP_STATS_AT("live plant");
#endif
    if (seen == warmTicks + ticks) {
      std::printf("TICKS %d\n", ticks);
      std::fflush(stdout);
      _exit(0);
    }
  });
  return QApplication::exec();
}

// Processor time of a process's main thread so far, ms.
double MainThreadCpuMs(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  std::ifstream schedstat(task + "/schedstat");
  double ns = -1;
  if (schedstat >> ns) return ns / 1e6;
  return -1;
}

struct Served {
  std::string home;
  std::vector<std::unique_ptr<peers::Process>> slaves;
  peers::Process program;
};

// The live plant served by program (after a prefix such as valgrind's), in a
// folder and with slaves of its own.
bool StartServed(Served& s, std::vector<std::string> prefix, const std::string& program,
                 const std::vector<std::string>& suffix, int timeoutMs) {
  std::vector<int> ports;
  if (!StartSlaves(s.slaves, ports)) return false;
  s.home = (std::filesystem::temp_directory_path() / "qelscale-XXXXXX").string();
  if (!mkdtemp(s.home.data())) return false;
  prefix.insert(prefix.end(), {program, "--serve", s.home, PortList(ports)});
  prefix.insert(prefix.end(), suffix.begin(), suffix.end());
  return s.program.Start(prefix) && (timeoutMs == 0 || !s.program.WaitFor("SERVING", timeoutMs).empty());
}

void StopServed(Served& s) {
  if (s.program.pid() > 0) kill(s.program.pid(), SIGKILL);
  s.program.Stop();
  for (auto& slave : s.slaves) slave->Stop();
  std::error_code ec;
  if (!s.home.empty()) std::filesystem::remove_all(s.home, ec);
}

// This build and another one's bench_fullscale, each serving the plant, both
// running all along; their main threads measured in turns.
int CompareBuilds(const std::string& other, int seconds, int warmSeconds, int turns) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  Served builds[2];
  const std::string programs[2] = {self, other};
  for (int b = 0; b < 2; ++b)
    if (!StartServed(builds[b], {}, programs[b], {}, 120000)) {
      std::fprintf(stderr, "%s did not serve: %s\n", programs[b].c_str(), builds[b].program.output().c_str());
      for (auto& s : builds) StopServed(s);
      return 2;
    }
  std::printf(
      "two builds serving the live plant (%d s to warm, then %d turns of %d s each)\n  this:  %s\n  other: %s\n",
      warmSeconds, turns, seconds, programs[0].c_str(), programs[1].c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(warmSeconds));
  std::vector<double> per100[2], ratios;
  for (int t = 0; t < turns; ++t) {
    double turn[2];
    for (int b = 0; b < 2; ++b) {
      const pid_t pid = builds[b].program.pid();
      const double cpu0 = MainThreadCpuMs(pid);
      const auto wall0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      turn[b] = (MainThreadCpuMs(pid) - cpu0) / (Ms(std::chrono::steady_clock::now() - wall0) / 100.0);
      per100[b].push_back(turn[b]);
    }
    ratios.push_back(turn[0] / turn[1]);
    std::printf("  turn %d: main thread per 100 ms, this %.2f ms, other %.2f ms (%.2fx)\n", t + 1, turn[0], turn[1],
                ratios.back());
    std::fflush(stdout);
  }
  for (auto& s : builds) StopServed(s);
  const double mine = Statistics(per100[0]).median, theirs = Statistics(per100[1]).median;
  std::printf(
      "main thread per 100 ms, median of %d turns: this %.2f ms, other %.2f ms; this / other %.2fx"
      " (median of the turns' ratios %.2fx)\n",
      turns, mine, theirs, mine / theirs, Statistics(ratios).median);
  return 0;
}

// The plant under callgrind: the main thread's counts of the ticks after the
// warm ones dumped to out.
int Callgrind(const std::string& out, int ticks, int warmTicks) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  Served s;
  const bool started =
      StartServed(s, {"/usr/bin/valgrind", "--tool=callgrind", "--separate-threads=yes", "--callgrind-out-file=" + out},
                  self, {"--ticks", std::to_string(warmTicks), std::to_string(ticks)}, 0);
  // Loading and warming under callgrind take minutes.
  const std::string done = started ? s.program.WaitFor("TICKS", 3600 * 1000) : std::string();
  if (done.empty()) std::fprintf(stderr, "no ticks counted: %s\n", s.program.output().c_str());
  else std::printf("%s\n", done.c_str());
  StopServed(s);
  return done.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20, warmSeconds = kWarmSeconds, turns = 5;
  int warmTicks = 30, countTicks = 20;
  bool warmGiven = false;
  std::string other, callgrindOut;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--serve") == 0 && i + 2 < argc) {
      const bool counted = i + 5 < argc && std::strcmp(argv[i + 3], "--ticks") == 0;
      return Serve(argv[i + 1], argv[i + 2], counted ? std::atoi(argv[i + 4]) : 0,
                   counted ? std::atoi(argv[i + 5]) : 0);
    }
    if (std::strcmp(argv[i], "--warm") == 0 && i + 1 < argc) {
      warmSeconds = std::max(3, std::atoi(argv[++i]));
      warmTicks = std::max(1, warmSeconds);
      warmGiven = true;
    } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) other = argv[++i];
    else if (std::strcmp(argv[i], "--turns") == 0 && i + 1 < argc) turns = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--callgrind") == 0 && i + 1 < argc) callgrindOut = argv[++i];
    else seconds = countTicks = std::max(2, std::atoi(argv[i]));
  }
  if (!callgrindOut.empty()) return Callgrind(callgrindOut, countTicks, warmGiven ? warmTicks : 30);
  if (!other.empty()) return CompareBuilds(other, seconds, warmSeconds, turns);
  // Before anything of the program runs, so nothing else competes.
  const SendCosts sends = MeasureLoopbackSends();
  namespace fs = std::filesystem;
  std::string home = (fs::temp_directory_path() / "qelscale-XXXXXX").string();
  if (!mkdtemp(home.data())) return 2;
  SetUpProgramEnvironment(home);
  QApplication app(argc, argv);

  std::vector<std::unique_ptr<peers::Process>> slaves;
  std::vector<int> ports;
  if (!StartSlaves(slaves, ports)) return 2;

  // The file, written once and then loaded as the program loads it; its web
  // server on a port of its own.
  const int webPort = FreePort();
  ServerPort = webPort;
  ServerActive = true;
  const std::string qel = "configs\\fullscale.qel";
  if (!WriteFullScale(qel, ports)) return 2;
  std::vector<double> loads;
  for (int i = 0; i < kLoads; ++i) {
    CloseConfig();
    QelFilePath = qel;
    const auto start = std::chrono::steady_clock::now();
    if (!LoadSaveConfig(Direction::Load)) return 2;
    loads.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  const double loadMs = Statistics(loads).median;
  BenchForm* form = StartLivePlant(home);
  if (!form) return 2;

  Figures live, still;
  double liveMb = 0;
  int onShow = 0, replying = 0;
  bool ledsOnShow = false;
  {
    Browser browser(webPort);
    live = Measure(form, browser, warmSeconds * 1000, seconds);
    liveMb = ResidentMb();
    onShow = InstrumentsOnShow(form);
    ledsOnShow = LedBarOnShow(form);
    for (int n = 0; n < kFullScaleNodes; ++n) {
      const int32_t v = ReadPort(PortAddress{uint16_t(n), 0, ANALOGUE_IN}, false);
      if (v >= 0 && v <= 1000) ++replying;
    }
    // The still plant: the registers held, the values settled.
    for (auto& s : slaves) kill(s->pid(), SIGUSR1);
    still = Measure(form, browser, 2000, std::max(2, seconds / 2));
  }
  form->Timer->stop();

  // The tick's steps one by one, at the tick's pace, for where its time goes.
  std::vector<double> nodeMs, gadgetMs, eventMs;
  for (int i = 0; i < 30; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    PollNodes();
    auto t1 = std::chrono::steady_clock::now();
    GadgetsTick();
    auto t2 = std::chrono::steady_clock::now();
    EvaluateAllEvents();
    auto t3 = std::chrono::steady_clock::now();
    nodeMs.push_back(Ms(t1 - t0));
    gadgetMs.push_back(Ms(t2 - t1));
    eventMs.push_back(Ms(t3 - t2));
    QApplication::processEvents();
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(100));
  }

  const QSize screenSize = form->screen() ? form->screen()->geometry().size() : QSize();
  std::printf(
      "Full scale, live plant: %d nodes on %d slaves moving every second (%d replying), %d instruments on %d"
      " pages, %d events; screen %d x %d, window %d x %d, %d instruments of page 1 on show, LED bar %s;"
      " %d s live after %d s, %d s still\n",
      kFullScaleNodes, kSimulators, replying, kFullScaleInstruments, kFullScalePages, kFullScaleEvents,
      screenSize.width(), screenSize.height(), form->width(), form->height(), onShow,
      ledsOnShow ? "on show" : "NOT ON SHOW", seconds, warmSeconds, std::max(2, seconds / 2));
  std::printf("  machine: a loopback send %.1f us, %.1f us when it wakes a peer asleep in its receive\n", sends.queued,
              sends.waking);
  std::printf("  resident memory after the live run: %.0f MB\n", liveMb);
  Line("live ", live);
  Line("still", still);
  std::printf("  tick steps (registers held), median: nodes %.2f ms, instruments %.2f ms, events %.2f ms\n",
              Statistics(nodeMs).median, Statistics(gadgetMs).median, Statistics(eventMs).median);
  const TickStats ticks = Statistics(live.ticks);
  Row("main thread processor time per 100 ms", live.cpuPer100, 3.5, " (aim 3.0)");
  Row("capture + JPEG on the main thread (median)", Statistics(live.captures).median, 1.5);
  Row("tick median (variable 10015)", ticks.median, 2.0);
  std::printf("  %-46s %7.2f ms\n", "tick 90th percentile (variable 10015)", ticks.p90);
  Row("full-scale file load", loadMs, 200);

  DestroyWebServer();
  StopUpdateCheckThread();
  delete form;
  ReleaseSingleInstance();
  for (auto& s : slaves) s->Stop();
  std::error_code ec;
  if (getenv("QEL_BENCH_KEEP")) std::printf("  program folder kept: %s\n", home.c_str());
  else fs::remove_all(home, ec);
  return 0;
}
