// The web server's two costs: the screen picture of a 1280 x 800 window
// holding a page of 50 instruments (grab plus JPEG encode at ServerQuality,
// progressive, as the tick does it), and the answers per second that 16
// clients get for screen.jpg over loopback, 200 requests each on kept-alive
// connections. Run headless: QT_QPA_PLATFORM=offscreen.
#include <curl/curl.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pages/instruments/gadget.h"
#include "platform/jpeg.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "base/system/appstate.h"
#include "base/widgets/capture_ui.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/users/users.h"
#include "app/web/webserver.h"
#include "tests/support/process.h"

namespace {

constexpr int kInstruments = 50;
constexpr int kCaptures = 40;
constexpr int kClients = 16;
constexpr int kRequestsEach = 200;

// Indexed by i % 10, so the 50 instruments are five of each kind: 0, 10, 20, 30 and 40 are all
// gkMeter270.
const int kKinds[10] = {gkMeter270, gkHBar,  gkTankV,       gkValueInd, gkLabel,
                        gkLED,      gkGraph, gkThermometer, gkVBar,     gkMeter180};

// Write callback for libcurl: it adds up the body bytes and drops them. It must return the full
// size * n, since curl takes any other count as a write error and aborts the transfer.
size_t Count(char*, size_t size, size_t n, void* total) {
  *static_cast<size_t*>(total) += size * n;
  return size * n;
}

}  // namespace

// The picture is timed first, whole and then in parts, before the web server exists, so no client
// load runs beside those figures.
int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment. This has to come before
  // QApplication, which picks its platform plugin when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  namespace fs = std::filesystem;
  std::string home = (fs::temp_directory_path() / "qelwebbench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside home itself, so every later use of home names the folder
  // really made.
  if (!mkdtemp(home.data())) return 1;
  InitPaths(home);
  SetSystemLogPath("");
  const std::string serverOs = home + "/qelserver";
  fs::create_directories(serverOs);
  ServerFolder = ToBackslashes(serverOs);
  ResetUsers();

  QWidget window;
  window.resize(1280, 800);
  InstallGadgetControls(&window);
  CurrentPage = 1;
  AppStarted = true;
  for (int i = 0; i < kInstruments; ++i) {
    Gadget* g = NewGadget(kKinds[i % 10], 1, "");
    if (!g) continue;
    // Ten columns 126 apart and five rows 156 apart. The last one, i = 49, starts at 1144, 634 and
    // ends at 1264, 784, just inside the 1280 x 800 window.
    g->view.left = 10 + (i % 10) * 126;
    g->view.top = 10 + (i / 10) * 156;
    g->view.width = 120;
    g->view.height = 150;
    g->DoAction(gaShow);
  }
  window.show();
  // Lets the events pending from show() run before any clock starts.
  QApplication::processEvents();

  const std::string screen = ServerFolder + "\\screen.jpg";
  CaptureFormToJpeg(&window, screen, true, ServerQuality.load());  // warm-up
  const auto c0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kCaptures; ++i) CaptureFormToJpeg(&window, screen, true, ServerQuality.load());
  const double captureMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count() / kCaptures;
  // Size of the file that the last timed capture left behind.
  const long long jpegBytes = FileSizeOf(screen);
  // The window's own painting, without the encode.
  const auto g0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kCaptures; ++i) window.grab();
  const double grabMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g0).count() / kCaptures;
  // The encode alone, of the same picture.
  const QImage img = window.grab().toImage().convertToFormat(QImage::Format_RGB888);
  // QImage pads its scan lines to four bytes, while this buffer is packed at width * 3 a row,
  // hence the copy row by row. At 1280 x 800 it holds 3,072,000 bytes.
  std::vector<uint8_t> rgb(size_t(img.width()) * img.height() * 3);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(rgb.data() + size_t(y) * img.width() * 3, img.constScanLine(y), size_t(img.width()) * 3);
  std::vector<uint8_t> jpeg;
  const auto e0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kCaptures; ++i)
    EncodeJpeg(jpeg, rgb.data(), img.width(), img.height(), ServerQuality.load(), true);
  const double encodeMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - e0).count() / kCaptures;

  // Port and active flag are set before the server is created; a port of 0 afterwards is taken as
  // a failed start.
  ServerPort = FreePort();
  ServerActive = true;
  CreateWebServer();
  if (WebServerPort() == 0) {
    std::fprintf(stderr, "web server did not start\n");
    return 1;
  }
  std::atomic<int> failures{0};
  const std::string url = "http://127.0.0.1:" + std::to_string(WebServerPort()) + "/screen.jpg";
  // The clock covers thread start, curl setup and connecting as well as the requests.
  const auto r0 = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&] {
      CURL* c = curl_easy_init();
      size_t total = 0;
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      // Keeps curl from sending the loopback requests through a proxy named in the environment.
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Count);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &total);
      // One handle for all 200 requests lets curl reuse its connection; a new handle each time
      // would measure connecting too.
      for (int i = 0; i < kRequestsEach; ++i) {
        long code = 0;
        if (curl_easy_perform(c) != CURLE_OK) ++failures;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200) ++failures;
      }
      curl_easy_cleanup(c);
    });
  // The threads hold references to url and failures, so they must end before main does. Meanwhile
  // the main thread runs no Qt events.
  for (auto& c : clients) c.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  DestroyWebServer();

  std::printf(
      "screen.jpg of 1280x800 with %d instruments: %.2f ms per capture and encode, %.2f ms grab,"
      " %.2f ms encode (%lld bytes, quality %d)\n",
      kInstruments, captureMs, grabMs, encodeMs, jpegBytes, ServerQuality.load());
  std::printf("%d clients x %d requests of screen.jpg: %.0f requests/s (%d failed)\n", kClients, kRequestsEach,
              kClients * kRequestsEach / seconds, failures.load());
  RemoveGadgetControls();
  fs::remove_all(home);
  return failures.load() == 0 ? 0 : 1;
}
