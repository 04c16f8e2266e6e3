// The web page instrument showing a page served on loopback, and its
// fallback without a browser engine.
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTextBrowser>
#ifdef QEL_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/panels_ui.h"
#include "pages/instruments/webwin.h"
#include "app/screen_ui.h"
#include "support/test_support.h"
#include "../nodes/ui_shots.h"
#include "support/loopback_server.h"

namespace {

class WebPageUi : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteAllGadgets();
    TempFolder = home_.file("tmp");
    CreateFolders(TempFolder);
    ResetWebWrapperCounter();
    page_ = std::make_unique<QWidget>();
    page_->resize(800, 600);
    InstallGadgetControls(page_.get());
    CurrentPage = 1;
    AppStarted = true;
    server_.set_keep_alive_max_count(1);
    server_.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
      ++served_;
      res.set_content("<html><body style='background:#ff0000;margin:0'><h1>Loopback page</h1></body></html>",
                      "text/html");
    });
    server_.Get("/tall.html", [this](const httplib::Request&, httplib::Response& res) {
      ++served_;
      res.set_content("<html><body><div style='height:3000px'>Tall page</div></body></html>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = ServeInBackground(server_);
  }
  void TearDown() override {
    DeleteAllGadgets();
    RemoveGadgetControls();
    page_.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetWebEngineUsed(true);
    server_.stop();
    if (thread_.joinable()) thread_.join();
    AppStarted = false;
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page.html"; }

  Gadget* MakePage(const std::string& url) {
    Gadget* g = NewGadget(gkWGraphic, 1, url);
    g->caption = "Plant web";
    g->view.width = 320;
    g->view.height = 240;
    g->DoAction(gaApply);
    g->Countdown = 0;  // navigate at the next update
    g->DoAction(gaUpdate);
    return g;
  }

  static bool Wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempHome home_;
  std::unique_ptr<QWidget> page_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> served_{0};
};

}  // namespace

TEST_F(WebPageUi, ShowsALoopbackPage) {
  if (!WebEngineBuilt()) GTEST_SKIP() << "built without a browser engine";
  Gadget* g = MakePage(Url());
  InstrumentWidget* w = GadgetControl(g);
  ASSERT_NE(w, nullptr);
  QWidget* browser = WebPageBrowser(w);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(QString(browser->metaObject()->className()), "QWebEngineView");
  const std::string wrapper = WebPageWrapper(w);
  EXPECT_EQ(FileNameOnly(wrapper), "tmpwebwin_0.html");
  EXPECT_NE(ReadOsFile(wrapper).find("SRC='" + Url() + "'"), std::string::npos);
  ASSERT_TRUE(Wait([&] { return served_.load() > 0; }, 30000)) << "the engine never asked the loopback server";
  // Headless as well, the page is painted (red) on the screen that the web
  // server shows, not left blank.
  InstallScreenStacking();
  page_->show();
  EXPECT_TRUE(Wait(
      [&] {
        const QImage* screen = ComposeScreen();
        if (!screen) return false;
        const QColor c = screen->pixelColor(browser->mapToGlobal(browser->rect().center()));
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
      },
      30000))
      << "the page was never painted";
  // A refresh of the same address reloads without a new wrapper.
  const int before = served_.load();
  g->Countdown = 0;
  g->DoAction(gaUpdate);
  EXPECT_EQ(WebPageWrapper(w), wrapper);
  EXPECT_TRUE(Wait([&] { return served_.load() > before; }, 30000)) << "a reload asks the page again";
  EXPECT_FALSE(home_.exists("tmp/tmpwebwin_1.html"));
}

// A page taller than the instrument scrolls in its frame alone: the wrapper
// page around the frame shows no scroll bar of its own, so one vertical bar
// shows, not two side by side and a horizontal one.
TEST_F(WebPageUi, OnlyTheFramedPageScrolls) {
#ifndef QEL_HAVE_WEBENGINE
  GTEST_SKIP() << "built without a browser engine";
#else
  Gadget* g = MakePage("http://127.0.0.1:" + std::to_string(port_) + "/tall.html");
  auto* view = qobject_cast<QWebEngineView*>(WebPageBrowser(GadgetControl(g)));
  ASSERT_NE(view, nullptr);
  // The wrapper's own scroll bars (vertical, horizontal), and how much its
  // frame is wider and higher than the view: the framed page (another
  // origin, its inside not readable here) has the view to itself.
  const char* kBars =
      "(function(){var d=document.documentElement,f=document.getElementsByTagName('iframe')[0];"
      "if(document.readyState!='complete'||!f)return '';var r=f.getBoundingClientRect();"
      "return [innerWidth-d.clientWidth,innerHeight-d.clientHeight,Math.round(r.width)-innerWidth,"
      "Math.round(r.height)-innerHeight].join(',');})()";
  std::string bars;
  ASSERT_TRUE(Wait(
      [&] {
        if (served_.load() == 0) return false;
        std::string got;
        bool answered = false;
        view->page()->runJavaScript(QString::fromLatin1(kBars), [&](const QVariant& v) {
          got = v.toString().toStdString();
          answered = true;
        });
        Wait([&] { return answered; }, 5000);
        bars = got;
        return !got.empty();
      },
      30000))
      << "the framed page never loaded";
  EXPECT_EQ(bars, "0,0,0,0");
#endif
}

TEST_F(WebPageUi, FallbackShowsTheAddressAndALink) {
  SetWebEngineUsed(false);
  Gadget* g = MakePage("127.0.0.1:" + std::to_string(port_) + "/page.html?a=1&b=<2>");
  QWidget* browser = WebPageBrowser(GadgetControl(g));
  auto* link = qobject_cast<QLabel*>(browser);
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->openExternalLinks());
  const QString text = link->text();
  EXPECT_TRUE(text.contains("http://127.0.0.1:" + QString::number(port_) + "/page.html?a=1&amp;b=&lt;2&gt;"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("<a href=\"http://127.0.0.1:")) << text.toStdString();
  EXPECT_EQ(served_.load(), 0) << "the fallback fetches nothing";
  SaveShot(GadgetControl(g), "screenshot-web-page-fallback.png");
  EXPECT_FALSE(home_.exists("tmp/tmpwebwin_0.html"));

  // A local page is still shown.
  home_.write("media/info.html", "<html><body><p>Local info</p></body></html>");
  Gadget* local = MakePage("file://media/info.html");
  auto* text2 = qobject_cast<QTextBrowser*>(WebPageBrowser(GadgetControl(local)));
  ASSERT_NE(text2, nullptr);
  EXPECT_TRUE(text2->toPlainText().contains("Local info"));
}
