// The program at full scale (tools/fullscale.h): ten libmodbus slaves on
// loopback serve the 100 nodes, each asked again as soon as its reply is in
// (every 0.1 s tick), the real main window shows page 1 of 20, and the
// remote screen is asked for once a second as a browser polling
// /screen.jpg does. Prints each figure beside its goal:
//
//   QT_QPA_PLATFORM=offscreen build-rel/bench/bench_fullscale [seconds]
//
// With QEL_BENCH_KEEP set, the program folder (its logs) is kept.
// Run it on a quiet machine and a Release build; the figures of a loaded
// machine or a sanitizer build mean little.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mainform_ui.h"
#include "app/sections.h"
#include "app/webserver.h"
#include "base/appstate.h"
#include "base/config.h"
#include "base/fileutil.h"
#include "base/httpslots.h"
#include "base/logs.h"
#include "bench/bench_support.h"
#include "events/events.h"
#include "pages/gadgetlist.h"
#include "nodes/com_node.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "platform/instance.h"
#include "tests/peers/peers.h"
#include "tools/fullscale.h"

namespace {

constexpr int kSimulators = 10;
constexpr int kLoads = 3;
constexpr int kCaptures = 20;

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main window with its captures timed: they run inside the tick.
class BenchForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  bool CaptureScreen(const std::string& path, bool progressive, int quality) override {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = TMainForm::CaptureScreen(path, progressive, quality);
    captureMs.push_back(Ms(std::chrono::steady_clock::now() - start));
    return ok;
  }
  std::vector<double> captureMs;
};

void Row(const char* figure, double value, const char* unit, double goal) {
  std::printf("  %-44s %9.2f %-3s  goal <= %6.1f %-3s  %s\n", figure, value, unit, goal, unit,
              value <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  namespace fs = std::filesystem;
  std::string home = (fs::temp_directory_path() / "qelscale-XXXXXX").string();
  if (!mkdtemp(home.data())) return 2;
  const std::string runtime = home + "/runtime";
  fs::create_directories(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("QEL_INSTANCE", ("qel-scale-bench-" + std::to_string(getpid())).c_str(), 1);
  setenv("QEL_HOME", home.c_str(), 1);
  InitPaths(home);
  QApplication app(argc, argv);

  std::vector<std::unique_ptr<peers::Process>> slaves;
  std::vector<int> ports;
  for (int i = 0; i < kSimulators; ++i) {
    auto slave = std::make_unique<peers::Process>();
    if (!slave->Start({QEL_BENCH_SLAVE, "tcp"})) return 2;
    const std::string ready = slave->WaitFor("READY", 15000);
    if (ready.empty()) {
      std::fprintf(stderr, "slave did not start: %s\n", slave->output().c_str());
      return 2;
    }
    ports.push_back(std::atoi(ready.c_str() + ready.find("READY") + 6));
    slaves.push_back(std::move(slave));
  }

  // The file, written once and then loaded as the program loads it.
  const std::string qel = "configs\\fullscale.qel";
  if (!WriteFullScale(qel, ports)) return 2;
  std::vector<double> loads;
  for (int i = 0; i < kLoads; ++i) {
    CloseConfig();
    QelFilePath = qel;
    const auto start = std::chrono::steady_clock::now();
    if (!LoadSaveConfig(true)) return 2;
    loads.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  const double loadMs = Statistics(loads).median;
  CloseConfig();
  DeleteAllNodes();

  // The program as started with the file.
  auto* form = new BenchForm(QStringList{QStringLiteral("qel"), QString::fromStdString(home + "/configs/fullscale.qel")});
  if (!AppStarted.load()) return 2;
  // Every node asked again as soon as its reply is in.
  for (int n = 0; n < kFullScaleNodes; ++n)
    if (COMMS* node = NodeTable[n]) node->poll = 0;

  std::vector<double> ticks;
  double cpuStart = 0;
  auto wallStart = std::chrono::steady_clock::now();
  int timeouts = 0;
  const int warm = 40;  // 2 s: the connections made, the first page painted
  // After the window's own slot: every odd call follows a tick.
  QObject::connect(form->Timer, &QTimer::timeout, form, [&] {
    ++timeouts;
    if (timeouts == warm) {
      cpuStart = ThreadCpuMs();
      wallStart = std::chrono::steady_clock::now();
      form->captureMs.clear();
    }
    if (timeouts > warm && timeouts % 2 == 1) ticks.push_back(GetQelVariable(10015) / 1000.0);
  });
  QTimer browser;
  QObject::connect(&browser, &QTimer::timeout, [] { CaptureRequest = true; });
  browser.start(1000);
  // exit, not quit: the main window refuses to close but through File > Exit.
  QTimer::singleShot((seconds + 2) * 1000, &app, [] { QCoreApplication::exit(0); });
  app.exec();
  const double cpuMs = ThreadCpuMs() - cpuStart;
  const double wallMs = Ms(std::chrono::steady_clock::now() - wallStart);
  browser.stop();
  form->Timer->stop();

  int replying = 0;
  for (int n = 0; n < kFullScaleNodes; ++n)
    if (ReadPort(PortAddress{uint16_t(n), 0, ANALOGUE_IN}, false) == 1500) ++replying;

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

  // Captures outside the tick: after one instrument repainted, and with
  // nothing repainted since the last one.
  const std::string path = ServerFolder + "\\bench.jpg";
  std::vector<double> repainted, unchanged;
  QWidget* some = nullptr;
  for (QWidget* w : form->PaintBox->findChildren<QWidget*>())
    if (w->isVisible()) some = w;
  for (int i = 0; i < kCaptures; ++i) {
    if (some) some->update();
    QApplication::processEvents();
    auto start = std::chrono::steady_clock::now();
    form->TMainForm::CaptureScreen(path, false, ServerQuality.load());
    repainted.push_back(Ms(std::chrono::steady_clock::now() - start));
    start = std::chrono::steady_clock::now();
    form->TMainForm::CaptureScreen(path, false, ServerQuality.load());
    unchanged.push_back(Ms(std::chrono::steady_clock::now() - start));
  }

  const TickStats t = Statistics(ticks);
  const TickStats inTick = Statistics(form->captureMs.empty() ? std::vector<double>{0} : form->captureMs);
  std::printf("Full scale: %d nodes on %d slaves (%d holding the slave's value), %d instruments on %d pages,"
              " %d events; %d s, %zu ticks, %zu captures in ticks\n",
              kFullScaleNodes, kSimulators, replying, kFullScaleInstruments, kFullScalePages, kFullScaleEvents,
              seconds, ticks.size(), form->captureMs.size());
  std::printf("  tick (variable 10015): median %.2f ms, p99 %.2f, max %.2f ms\n", t.median, t.p99, t.max);
  std::printf("  capture after a repaint: median %.2f ms, max %.2f; nothing repainted: median %.2f ms\n",
              Statistics(repainted).median, Statistics(repainted).max, Statistics(unchanged).median);
  std::printf("  tick steps, median: nodes %.2f ms, instruments %.2f ms, events %.2f ms\n",
              Statistics(nodeMs).median, Statistics(gadgetMs).median, Statistics(eventMs).median);
  Row("capture + JPEG of the screen (after a repaint)", Statistics(repainted).median, "ms", 10);
  Row("capture's share of one tick (max)", inTick.max, "ms", 5);
  Row("tick median (variable 10015)", t.median, "ms", 2);
  Row("main thread processor time per 100 ms", cpuMs / (wallMs / 100.0), "ms", 3);
  Row("full-scale file load", loadMs, "ms", 200);

  StopUpdateCheckThread();
  delete form;
  ReleaseSingleInstance();
  for (auto& s : slaves) s->Stop();
  std::error_code ec;
  if (getenv("QEL_BENCH_KEEP"))
    std::printf("  program folder kept: %s\n", home.c_str());
  else
    fs::remove_all(home, ec);
  return 0;
}
