// Pictures of the full-scale plant's page 1 as a window shows it while its
// values move: the window's own picture (its backing store, painted only
// where instruments changed) after each of the steps, each as a PNG.
//
//   build-rel/bench/qel_paintshots FOLDER [steps] [seed]
//
// Two builds given the same steps and seed must write the same files, byte
// for byte, where their pictures are meant to be the same (cmp -s).
#include <QApplication>
#include <QBackingStore>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/pagedisplay_ui.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/pagetable.h"
#include "tools/fullscale.h"

namespace {

void Settle() {
  for (int i = 0; i < 4; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
  }
}

void Record(Gadget* g, int i, std::mt19937& random) {
  ChartView& c = g->view.chart;
  LogRecord r;
  r.time = EncodeDateTime(2024, 1, 1, 12, 0, 0) + i * c.intervalMs / 86400000.0;
  r.values[0] = uint16_t(random() % 1001);
  c.records.push_back(r);
  while (c.records.size() > 200) c.records.pop_front();
  g->DoAction(gaRedraw);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qel_paintshots FOLDER [steps] [seed]\n");
    return 2;
  }
  const std::string out = argv[1];
  const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  const unsigned seed = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 1;
  std::filesystem::create_directories(out + "/home");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InitPaths(out + "/home");
  SetSystemLogPath("");
  QApplication app(argc, argv);
  Options.AllowSpoofData = true;
  AppStarted = true;
  GadgetTicks = 1000;
  CurrentPage = 1;
  std::mt19937 random(seed);
  auto* box = new PagePaintBox();
  box->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  box->resize(1270, 790);
  InstallGadgetControls(box);
  InstallPageDisplay(nullptr, box);
  // Made once the page has its controls, as a load makes them.
  MakeFullScale({});
  for (Gadget* g = GadgetList; g; g = g->next) {
    g->Spoofing = true;
    g->SpoofValue = int(random() % 1001);
    g->DoAction(gaApply);
    g->DoAction(gaUpdate);
    g->DoAction(gaRedraw);
  }
  // A Graph without records shows the time of now.
  int record = 0;
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->page == 1 && g->kind == gkGraph) Record(g, record++, random);
  box->show();
  for (int step = 0; step <= steps; ++step) {
    // A few instruments move each step, as a live plant's do between paints.
    for (Gadget* g = GadgetList; g; g = g->next) {
      if (g->page != 1) continue;
      if (g->kind == gkGraph) {
        for (int k = int(random() % 3); k > 0; --k) Record(g, record++, random);
      } else if (random() % 4 == 0) {
        g->SpoofValue = int(random() % 1001);
        g->DoAction(gaUpdate);
        g->DoAction(gaRedraw);
      }
    }
    Settle();
    QBackingStore* store = box->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return 1;
    const QImage shown =
        static_cast<const QImage*>(store->paintDevice())->copy(box->rect()).convertToFormat(QImage::Format_RGB32);
    char name[64];
    std::snprintf(name, sizeof name, "/step-%03d.png", step);
    if (!shown.save(QString::fromStdString(out + name), "PNG")) return 1;
  }
  RemovePageDisplay();
  RemoveGadgetControls();
  delete box;
  std::printf("%d pictures in %s (seed %u)\n", steps + 1, out.c_str(), seed);
  return 0;
}
