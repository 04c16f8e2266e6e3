/*
 * Draws the instruments that are not meters: labels, pictures, the operating point graph, the web
 * page, the camera and the ping panel. Each copies what it shows from its gadget in Take and draws
 * from the copies in Paint. Costly work hangs on counters in the view: a picture is reloaded, a
 * point plotted or a page opened when its counter differs from the one last seen. The web and
 * camera panels also hold child views or capture objects. The free functions at the end find the
 * real class with dynamic_cast, so a control of another kind gives a neutral result.
 */
#include "pages/controls/panels_ui.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QAudioDevice>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#ifdef QEL_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/instruments/oppoint.h"
#include "pages/instruments/webwin.h"
#include "platform/home.h"
#include "base/system/appstate.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "base/system/ledbar.h"
#include "base/widgets/piccache_ui.h"
#include "base/widgets/formkit_ui.h"

namespace {

// Only taCenter is told apart; every other alignment comes out at the left. Vertically the text is
// centred in both cases.
int AlignFlags(TextAlignment a) {
  return static_cast<int>((a == taCenter ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
}

// ---- labels ----

class Label : public InstrumentWidget {
 public:
  Label(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent), trans_(g.kind == gkTransLabel) {}
  // Gets the colour sampled around the label from UpdateSampledBackground. Until a valid one
  // arrives, Paint fills an opaque label of the trans_ kind with the palette's window colour. An
  // unchanged colour causes no repaint.
  void SetSampled(const QColor& c) {
    if (c != shown_) {
      shown_ = c;
      update();
    }
  }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(caption_, v.caption);
    Set(fontColour_, v.fontColour);
    Set(colour_, v.colour);
    Set(alignment_, v.alignment);
    // Each kind ignores the field that belongs to the other: a border has no effect on a trans_
    // label, and transparency none on a plain one.
    Set(border_, trans_ ? false : v.border);
    Set(transparent_, trans_ ? v.transparent : false);
  }

  void Paint(QPainter& p) override {
    QRectF r(0, 0, width(), height());
    if (!trans_) {
      p.fillRect(r, WinColour(colour_));
    } else if (!transparent_) {
      p.fillRect(r, shown_.isValid() ? shown_ : palette().color(QPalette::Window));
    }
    if (border_) {
      // A sunken edge, as a static text with a lowered bevel shows it.
      p.setPen(QPen(QColor(128, 128, 128), 1));
      // The 0.5 offsets put a pen one pixel wide on the middle of a pixel row. Dark lines run
      // along the left and top, light ones along the right and bottom.
      p.drawLine(QPointF(0.5, height() - 0.5), QPointF(0.5, 0.5));
      p.drawLine(QPointF(0.5, 0.5), QPointF(width() - 0.5, 0.5));
      p.setPen(QPen(QColor(255, 255, 255), 1));
      p.drawLine(QPointF(width() - 0.5, 0.5), QPointF(width() - 0.5, height() - 0.5));
      p.drawLine(QPointF(width() - 0.5, height() - 0.5), QPointF(0.5, height() - 0.5));
      r.adjust(2, 2, -2, -2);
    }
    // Fitted, never cut: a label may show a value.
    PaintFittedText(p, r.adjusted(2, 0, -2, 0), AlignFlags(alignment_), Q(caption_), font_, WinColour(fontColour_));
  }

 private:
  // Fixed at construction from the gadget's kind; Take and Paint both branch on it.
  bool trans_;
  std::string caption_;
  uint32_t fontColour_ = 0, colour_ = 0;
  TextAlignment alignment_ = taLeftJustify;
  bool border_ = false, transparent_ = false;
  QColor shown_;
};

// ---- pictures ----

class Picture : public InstrumentWidget {
 public:
  Picture(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    // Either a new picture or a changed transparency makes shown_ stale. The flag gathers both, so
    // the pixels are gone through once even when both change.
    bool rekey = false;
    if (v.pictureLoads != loads_) {
      loads_ = v.pictureLoads;
      QImage image;
      LoadPicture(image, v.pictureFile, true);
      // ARGB32 gives KeyedOut 32-bit pixels it can walk as QRgb and an alpha channel it can clear.
      picture_ = image.convertToFormat(QImage::Format_ARGB32);
      // A fresh picture starts without a frame. The frames test has to follow, so that a frame
      // asked for together with the new picture is put on again in the same Take.
      framed_ = false;
      rekey = true;
      MarkDirty();
    }
    if (v.frames != frames_) {
      frames_ = v.frames;
      framed_ = true;
      MarkDirty();
    }
    if (v.transparent != transparent_) {
      transparent_ = v.transparent;
      rekey = true;
      MarkDirty();
    }
    if (rekey) shown_ = transparent_ ? KeyedOut(picture_) : picture_;
    Set(frameColour_, v.frameColour);
    Set(frameWidth_, v.frameWidth);
    Set(caption_, v.pictureCaption);
    Set(captionClear_, v.captionClear);
    Set(fontColour_, v.fontColour);
  }

  // The picture with the colour of its bottom-left pixel made see-through.
  static QImage KeyedOut(const QImage& picture) {
    // The copy shares its pixels until the first scanLine call detaches it, so picture_ stays
    // whole and transparency can be switched off again without a reload.
    QImage shown = picture;
    if (shown.isNull()) return shown;
    const QRgb key = picture.pixel(0, picture.height() - 1);
    for (int y = 0; y < shown.height(); ++y) {
      // The comparison masks out alpha and needs an exact match of red, green and blue, so a
      // colour one step away stays opaque. A pixel of 0 is fully transparent.
      QRgb* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
      for (int x = 0; x < shown.width(); ++x)
        if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return shown;
  }

  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    if (!picture_.isNull()) {
      p.drawImage(r, shown_);
      if (framed_ && frameWidth_ > 0) {
        // Drawn on the picture, so it scales with it.
        const double sx = r.width() / std::max(1, picture_.width());
        const double sy = r.height() / std::max(1, picture_.height());
        // The smaller scale sets the pen width: a 200 by 100 picture on a 100 by 100 control has
        // scales 0.5 and 1, so a frame width of 4 is drawn 2 wide.
        const double w = frameWidth_ * std::min(sx, sy);
        p.setPen(QPen(WinColour(frameColour_), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Qt centres a stroke on its rectangle, so the rectangle moves in by half the pen;
        // otherwise the outer half would be clipped at the control's edge.
        p.drawRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
      }
    }
    if (!caption_.empty()) {
      const QString text = Q(caption_);
      const QFontMetricsF fm(font_);
      // The box is 6 wider than the text but no wider than the control; a longer caption is left
      // to the fitting in PaintFittedText.
      const double tw = std::min(r.width(), fm.horizontalAdvance(text) + 6), th = fm.height() + 2;
      const QRectF box(r.center().x() - tw / 2, r.center().y() - th / 2, tw, th);
      if (!captionClear_) p.fillRect(box, QColor(255, 255, 255, 210));
      PaintFittedText(p, box, Qt::AlignCenter, text, font_, WinColour(fontColour_));
    }
  }

 private:
  uint32_t loads_ = 0, frames_ = 0, frameColour_ = 0, fontColour_ = 0;
  QImage picture_, shown_;  // as loaded; as drawn
  bool framed_ = false, transparent_ = false, captionClear_ = false;
  int frameWidth_ = 0;
  std::string caption_;
};

// ---- operating point graph ----

class OpPointControl : public InstrumentWidget {
 public:
  OpPointControl(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    if (v.backgroundLoads != loads_ || backing_.isNull()) {
      loads_ = v.backgroundLoads;
      // Only a picture from a file sets the control's size; the grid leaves it alone. As g is
      // const here, the size goes into the view through the live gadget, which keeps the view and
      // the widget in step.
      LoadBackground(g);
      // The control takes the picture's size.
      if (Gadget* live = ValidateGadget(ref());
          live && fromFile_ && (v.width != backing_.width() || v.height != backing_.height())) {
        live->view.width = backing_.width();
        live->view.height = backing_.height();
        setGeometry(v.left, v.top, backing_.width(), backing_.height());
      }
      MarkDirty();
    }
    // Has to follow the background step: Plot draws into image_, which LoadBackground creates.
    if (v.plots != plots_) {
      plots_ = v.plots;
      if (Plot(g, v.plotX, v.plotY)) MarkDirty();
    }
  }

  void LoadBackground(const Gadget& g) {
    QImage image;
    if (!g.units_image_URL.empty()) LoadPicture(image, g.units_image_URL, true);
    // A picture less than 8 pixels wide counts as missing and gets the grid.
    fromFile_ = !image.isNull() && image.width() >= 8;
    if (!fromFile_) {
      // No diagram: a plain grid to plot on.
      image = QImage(250, 250, QImage::Format_RGB32);
      image.fill(QColor(250, 250, 248));
      QPainter gp(&image);
      gp.setPen(QColor(210, 210, 210));
      // Lines at 25, 50 and so on to 225 make ten cells of 25 each way.
      for (int i = 25; i < 250; i += 25) {
        gp.drawLine(i, 0, i, 249);
        gp.drawLine(0, i, 249, i);
      }
      gp.setPen(QColor(128, 128, 128));
      gp.drawRect(0, 0, 249, 249);
    }
    backing_ = image.convertToFormat(QImage::Format_RGB32);
    // backing_ stays free of marks, and image_ is the copy that takes them, so Plot can restore
    // patches from backing_. The trail outlives a reload, so its points are drawn again here,
    // points[0] last and in red to lie over the others.
    image_ = backing_;
    trailColour_ = WinColour(g.colour_Inner);
    QPainter ip(&image_);
    const std::vector<OpPointPos>& points = trail_.Points();
    for (size_t i = 1; i < points.size(); ++i) DrawAt(ip, points[i], trailColour_);
    if (!points.empty()) DrawAt(ip, points[0], QColor(255, 0, 0));
  }

  static void DrawAt(QPainter& ip, const OpPointPos& at, const QColor& c) {
    if (at.empty) return;
    ip.setPen(QPen(c, 2));
    ip.setBrush(Qt::NoBrush);
    ip.drawRect(QRect(at.column, at.row, 2, 2));
  }

  bool Plot(const Gadget& g, double x, double y) {
    if (image_.isNull()) return false;
    OpPointPos erased;
    // When the trail refuses the point, the picture is unchanged and the false result spares Take
    // a repaint. Otherwise erased may name a mark that has to come off the picture.
    if (!trail_.Plot(x, y, image_.width(), image_.height(), g.range, g.range2, erased)) return false;
    QPainter ip(&image_);
    if (!erased.empty) {
      // DrawAt strokes a 2 by 2 rectangle with a pen 2 wide, so a mark spreads one pixel beyond it
      // on each side. For a mark at 50, 80 the columns 49 to 52 and rows 79 to 82 are put back. A
      // larger mark there needs a larger patch here.
      const QRect patch(erased.column - 1, erased.row - 1, 4, 4);
      ip.drawImage(patch.topLeft(), backing_, patch);
    }
    const std::vector<OpPointPos>& points = trail_.Points();
    // All marks are drawn again, not just the new one: the restored patch may have cut into a
    // neighbour, and a point that is no longer first has to lose its red.
    for (size_t i = 1; i < points.size(); ++i) DrawAt(ip, points[i], trailColour_);
    DrawAt(ip, points[0], QColor(255, 0, 0));
    return true;
  }

 public:
  // The picture position under a point of the control (drawn stretched
  // proportionally from the top left), and the picture's size.
  bool PicturePoint(const QPointF& p, double& column, double& row, int& w, int& h) const {
    if (image_.isNull()) return false;
    // Must stay the same scale as in Paint, or values would be read beside the spot that is shown.
    // A 250 by 250 picture in a 500 by 300 control has s = min(2, 1.2) = 1.2, so the control point
    // 120, 60 is the picture position 100, 50.
    const double s = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    // A control without width or height has scale 0; leaving here avoids dividing by it.
    if (!(s > 0)) return false;
    column = p.x() / s;
    row = p.y() / s;
    w = image_.width();
    h = image_.height();
    return true;
  }

 protected:
  void Paint(QPainter& p) override {
    if (image_.isNull()) return;
    // Stretched proportionally from the top left.
    const double s = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    p.drawImage(QRectF(0, 0, image_.width() * s, image_.height() * s), image_);
  }

 private:
  // Starting at ~0u makes a view whose counter is still 0 load its background on the first Take.
  uint32_t loads_ = ~0u, plots_ = 0;
  QImage backing_, image_;
  bool fromFile_ = false;
  OpPointTrail trail_;
  QColor trailColour_;
};

// ---- panels of the special kinds ----

void PaintCaptionStrip(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& colour) {
  p.fillRect(r, colour);
  PaintFittedText(p, r.adjusted(3, 0, -3, 0), Qt::AlignCenter, text, font, TextOn(colour));
}

// Set by SetWebEngineUsed. Navigate reads it each time it opens a new address, so a change leaves
// the page already shown alone.
bool g_webEngineUsed = true;

}  // namespace

#if defined(QEL_HAVE_WEBENGINE) && defined(__SANITIZE_ADDRESS__)
// Chromium inside the browser engine frees some of its own objects through a
// smaller type; a sanitized build would stop at the first web page.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

#ifdef QEL_HAVE_WEBENGINE
// One profile for every web page instrument: nothing cached, nothing kept.
QWebEngineProfile* WebProfile() {
  // The application object owns the profile and deletes it; the QPointer then turns null instead
  // of dangling.
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    // Chromium refuses to run its sandbox as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Comes after the environment variable, which Chromium reads when it starts. Without a storage
    // name the profile is off the record.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  }
  return profile;
}

// The wrapper page itself never scrolls: its frame, borderless and as large
// as the view, has the scroll bars the framed page needs. Without this the
// frame's border and the gap under an inline frame overflow the wrapper, and
// both pages show scroll bars side by side. Only the wrapper (the main
// frame) is touched, never the page it frames.
QWebEngineScript WrapperFitScript() {
  QWebEngineScript fit;
  fit.setName(QStringLiteral("qel-wrapper-fit"));
  // At DocumentReady the wrapper's markup is parsed, so the script can find the iframe. The
  // application world keeps its variables apart from the page's own scripts.
  fit.setInjectionPoint(QWebEngineScript::DocumentReady);
  fit.setRunsOnSubFrames(false);
  fit.setWorldId(QWebEngineScript::ApplicationWorld);
  fit.setSourceCode(
      QStringLiteral("(function(){var d=document;d.documentElement.style.overflow='hidden';"
                     "if(d.body){d.body.style.overflow='hidden';d.body.style.margin='0';}"
                     "var f=d.getElementsByTagName('iframe');"
                     "for(var i=0;i<f.length;i++){f[i].style.border='0';f[i].style.display='block';}})();"));
  return fit;
}
#endif

class WebPanel : public InstrumentWidget {
 public:
  WebPanel(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}
  QWidget* Browser() const { return browser_; }
  const std::string& LastUrl() const { return lastUrl_; }
  const std::string& WrapperFile() const { return wrapper_; }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(colour_, g.colour);
    Set(caption_, v.caption);
    Set(url_, v.url.empty() ? g.units_image_URL : v.url);
    // A changed address alone opens nothing; the counter has to move. url_ is taken over before
    // this test because Navigate reads it.
    if (v.navigations != navigations_) {
      navigations_ = v.navigations;
      Navigate();
    }
    Layout();
  }

  void Layout() {
    // The bottom 36 pixels stay free for the caption strip in Paint, which uses the same number.
    // In a panel 200 high the browser ends at 164 and the strip runs from 164 to 190.
    if (browser_) browser_->setGeometry(0, 0, width(), std::max(0, height() - 36));
  }
  void resizeEvent(QResizeEvent*) override { Layout(); }

  void Navigate() {
#ifdef QEL_HAVE_WEBENGINE
    if (view_ && view_->page()) view_->stop();
#endif
    SetWwwLed(0x00FF00);
    // The same address again reloads the view in use and writes no new wrapper. While there is no
    // view yet, it takes the full path below.
    if (url_ == lastUrl_ && browser_) {
      Reload();
      return;
    }
    lastUrl_ = url_;
    const std::string url = NormaliseWebUrl(url_);
#ifdef QEL_HAVE_WEBENGINE
    if (g_webEngineUsed) {
      // The engine opens a local file that frames the address, not the address itself. An empty
      // name means the file could not be written; the message is shown and the view is left as it
      // was.
      const std::string wrapper = WriteWebWrapper(url);
      if (wrapper.empty()) {
        LogAndShowMessage("WebWin error: cannot write the page wrapper in " + TempFolder, 0);
        return;
      }
      wrapper_ = wrapper;
      // View, page and script are made once, and later addresses only change the URL. The script
      // goes in before the first setUrl, or the first wrapper would load without it.
      if (!view_) {
        view_ = new QWebEngineView(this);
        auto* page = new QWebEnginePage(WebProfile(), view_);
        // The wrapper is a local file that frames the address.
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        page->scripts().insert(WrapperFitScript());
        view_->setPage(page);
        SetBrowser(view_);
      }
      view_->setUrl(QUrl::fromLocalFile(Q(wrapper)));
      view_->show();
      return;
    }
#endif
    ShowWithoutEngine(url);
  }

  void Reload() {
#ifdef QEL_HAVE_WEBENGINE
    if (view_ && browser_ == view_) {
      view_->reload();
      return;
    }
#endif
    // The link label matches neither branch, so a reload leaves it as it is.
    if (auto* text = qobject_cast<QTextBrowser*>(browser_)) text->reload();
  }

  void SetBrowser(QWidget* w) {
    // The former view is hidden, not deleted, so a later switch back can use it again. Showing the
    // new one is left to the caller.
    if (browser_ && browser_ != w) browser_->hide();
    browser_ = w;
    Layout();
  }

  // Without a browser engine: local pages as rich text, network addresses
  // as the address with a link that opens the desktop's browser.
  void ShowWithoutEngine(const std::string& url) {
    // rfind with start position 0 can only match at the front, which makes it a prefix test.
    if (LowerCase(url).rfind("file://", 0) == 0) {
      if (!textView_) {
        textView_ = new QTextBrowser(this);
        // The text view does not follow links by itself.
        textView_->setOpenLinks(false);
        textView_->setFrameShape(QFrame::NoFrame);
      }
      textView_->setSource(QUrl(Q(url)));
      SetBrowser(textView_);
    } else {
      if (!linkView_) {
        linkView_ = new QLabel(this);
        linkView_->setObjectName(QStringLiteral("WebLink"));
        linkView_->setAlignment(Qt::AlignCenter);
        linkView_->setWordWrap(true);
        linkView_->setTextFormat(Qt::RichText);
        linkView_->setOpenExternalLinks(true);
        linkView_->setAutoFillBackground(true);
      }
      // Escaped because the address appears both as text and inside the quoted href; a quote or an
      // ampersand in it would otherwise break the markup.
      const QString address = Q(url).toHtmlEscaped();
      // The form of arg with two strings fills both places in one pass, so a sequence such as %20
      // in the address is not taken for a place marker.
      linkView_->setText(QStringLiteral("%1<br><a href=\"%2\">Open in the browser</a>").arg(address, address));
      SetBrowser(linkView_);
    }
    browser_->show();
  }

  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    const QColor panel = WinColour(colour_);
    p.fillRect(r, panel);
    const QRectF page(0, 0, r.width(), std::max(0.0, r.height() - 36));
    // With no browser over the page area, the address itself is drawn there.
    if (!browser_ || browser_->isHidden()) {
      p.fillRect(page, QColor(252, 252, 252));
      p.setPen(QColor(160, 160, 160));
      p.drawRect(page.adjusted(0.5, 0.5, -0.5, -0.5));
      PaintFittedText(p, page.adjusted(6, 6, -6, -6), Qt::AlignCenter,
                      url_.empty() ? QStringLiteral("No page") : Q(url_), font_, QColor(60, 60, 120));
    }
    PaintCaptionStrip(p, QRectF(0, r.height() - 36, r.width(), 26), Q(caption_), font_, panel);
  }

 private:
  uint32_t colour_ = 0, navigations_ = 0;
  std::string caption_, url_, lastUrl_, wrapper_;
  // Points to whichever of the views below is in use. They are children of the panel, which
  // deletes them.
  QWidget* browser_ = nullptr;
  QTextBrowser* textView_ = nullptr;
  QLabel* linkView_ = nullptr;
#ifdef QEL_HAVE_WEBENGINE
  QWebEngineView* view_ = nullptr;
#endif
};

// Holds at most one camera together with its session and sink. Connect builds the three,
// Disconnect takes them down, and camera_ being set is what counts as live. A picture reaches the
// screen through ShowFrame, whether from the sink or from ShowWebCamFrame.
class CamPanel : public InstrumentWidget {
 public:
  CamPanel(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}
  bool Live() const { return camera_ != nullptr; }
  int Index() const { return index_; }

  // One picture of the preview, as the capture session delivers it.
  void ShowFrame(const QImage& image) {
    // Stored first, because FitToFrame takes the panel's size from frame_.
    frame_ = image;
    FitToFrame();
    update();
  }

  // Connects the camera of the video index, when there is one and none is
  // connected yet; the index the camera has.
  int Connect(const Gadget& g) {
    // After a failure camera_ is null, so a further call with the same index looks for the camera
    // again.
    if (camera_ && index_ == g.VideoIndex) return index_;
    Disconnect();
    index_ = g.VideoIndex;
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // The index is remembered even if no camera has it, so Take does not search again on each
    // update, only when the index changes.
    if (index_ < 0 || index_ >= cameras.size()) {
      MarkDirty();
      update();
      return index_;
    }
    camera_ = new QCamera(cameras[index_], this);
    session_ = new QMediaCaptureSession(this);
    sink_ = new QVideoSink(this);
    session_->setCamera(camera_);
    session_->setVideoSink(sink_);
    // Frames that come too early are dropped before toImage, which spares the conversion. The
    // timer is not valid until the first frame, so that one passes.
    QObject::connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
      // The preview is redrawn at most every 66 ms.
      if (shown_.isValid() && shown_.elapsed() < 66) return;
      shown_.start();
      ShowFrame(frame.toImage());
    });
    QObject::connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString&) {
      Disconnect();
      update();
    });
    camera_->start();
    return index_;
  }

 protected:
  void Take(const Gadget& g) override {
    // A view colour of 0 counts as not set and gives way to the gadget's own colour.
    Set(colour_, g.view.colour ? g.view.colour : g.colour);
    Set(caption_, g.view.caption);
    if (!tried_ || index_ != g.VideoIndex) {
      tried_ = true;
      Connect(g);
    }
  }

  void Disconnect() {
    // Works with nothing connected too, as deleting a null pointer does nothing. The pointers are
    // cleared because Connect, Live and Paint test camera_, and the last frame is dropped so that
    // Paint goes back to the text.
    if (camera_) camera_->stop();
    delete session_;
    delete camera_;
    delete sink_;
    session_ = nullptr;
    camera_ = nullptr;
    sink_ = nullptr;
    frame_ = QImage();
  }

  // With a picture, the panel takes the image's size plus the caption strip.
  void FitToFrame() {
    if (frame_.isNull()) return;
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    // A 640 by 480 frame makes the panel 640 by 510. Paint takes the same 30 off again, so the
    // picture is drawn at its own size.
    const int w = frame_.width(), h = frame_.height() + 30;
    // Sync runs only when the size differs, not for each frame of a steady stream.
    if (g->view.width != w || g->view.height != h) {
      g->view.width = w;
      g->view.height = h;
      Sync(*g);
    }
  }

  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    const QColor panel = WinColour(colour_);
    p.fillRect(r, panel);
    const QRectF video(0, 0, r.width(), std::max(0.0, r.height() - 30));
    if (!frame_.isNull()) {
      p.drawImage(video, frame_);
    } else {
      QLinearGradient gr(video.topLeft(), video.bottomLeft());
      gr.setColorAt(0, QColor(40, 44, 48));
      gr.setColorAt(1, QColor(16, 18, 20));
      p.fillRect(video, gr);
      PaintFittedText(p, video.adjusted(4, 4, -4, -4), Qt::AlignCenter,
                      camera_ ? QStringLiteral("Connecting") : QStringLiteral("No camera"), font_,
                      QColor(170, 170, 170));
    }
    PaintCaptionStrip(p, QRectF(0, r.height() - 30, r.width(), 26), Q(caption_), font_, panel);
  }

 private:
  uint32_t colour_ = 0;
  std::string caption_;
  bool tried_ = false;
  int index_ = -1;
  QCamera* camera_ = nullptr;
  QMediaCaptureSession* session_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QImage frame_;
  QElapsedTimer shown_;
};

class PingPanel : public InstrumentWidget {
 public:
  PingPanel(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) {}

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    Set(colour_, v.colour);
    Set(name1_, v.signal.name1);
    Set(name2_, v.signal.name2);
    Set(unit_, v.signal.unit);
    Set(lamp_, v.lampOn);
    Set(text_, v.text);
  }
  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    p.fillRect(r, WinColour(colour_));
    PaintLamp(p, QRectF(5, 2, 12, 12), WinColour(lamp_), false);
    const QRectF ind(20, 6, std::max(10.0, r.width() - 26), std::max(10.0, r.height() - 12));
    const double lineH = QFontMetricsF(font_).height();
    PaintFittedText(p, QRectF(ind.left(), ind.top(), ind.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter, Q(name1_),
                    font_, QColor(Qt::black));
    PaintFittedText(p, QRectF(ind.left(), ind.top() + lineH, ind.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                    Q(name2_), font_, QColor(Qt::black));
    const double top = ind.top() + 2 * lineH + 1;
    // The read-out gets what the two name lines leave and is dropped at 8 pixels or less. With a
    // line height of 14 in a panel 60 high, ind runs from 6 to 54 and top is 35, which leaves 19.
    if (ind.bottom() - top > 8) {
      const QString value = text_.empty() ? QStringLiteral("---") : Q(text_);
      PaintReadout(p, QRectF(ind.left(), top, ind.width(), ind.bottom() - top),
                   unit_.empty() ? value : value + QLatin1Char(' ') + Q(unit_), QColor(0, 255, 0), DigitsFont(font_));
    }
  }

 private:
  uint32_t colour_ = 0, lamp_ = 0;
  std::string name1_, name2_, unit_, text_;
};

}  // namespace

InstrumentWidget* MakeLabelControl(Gadget& g, QWidget* parent) { return new Label(g, parent); }
InstrumentWidget* MakePictureControl(Gadget& g, QWidget* parent) { return new Picture(g, parent); }
InstrumentWidget* MakeOpPointControl(Gadget& g, QWidget* parent) { return new OpPointControl(g, parent); }
InstrumentWidget* MakeWebPageControl(Gadget& g, QWidget* parent) { return new WebPanel(g, parent); }
InstrumentWidget* MakeWebCamControl(Gadget& g, QWidget* parent) { return new CamPanel(g, parent); }
InstrumentWidget* MakePingerControl(Gadget& g, QWidget* parent) { return new PingPanel(g, parent); }

// On false x and y are left untouched. That covers a null control, another kind of control, and a
// graph without a picture or area.
bool OpPointValueUnder(QWidget* control, const QPointF& point, const Gadget& g, double& x, double& y) {
  auto* op = dynamic_cast<OpPointControl*>(control);
  double column = 0, row = 0;
  int w = 0, h = 0;
  if (!op || !op->PicturePoint(point, column, row, w, h)) return false;
  const OpPointValues at = OpPointValueAt(column, row, w, h, g.range, g.range2);
  x = at.x;
  y = at.y;
  return true;
}

// Tells about the build only; SetWebEngineUsed may still have turned the engine off.
bool WebEngineBuilt() {
#ifdef QEL_HAVE_WEBENGINE
  return true;
#else
  return false;
#endif
}

void SetWebEngineUsed(bool used) { g_webEngineUsed = used; }

// Null for another kind of control, and also for a web panel that has not opened a page yet.
QWidget* WebPageBrowser(QWidget* control) {
  auto* w = dynamic_cast<WebPanel*>(control);
  return w ? w->Browser() : nullptr;
}

// Only the engine path in Navigate writes a wrapper, so the name stays empty when the plain views
// are used.
std::string WebPageWrapper(QWidget* control) {
  auto* w = dynamic_cast<WebPanel*>(control);
  return w ? w->WrapperFile() : std::string();
}

// The returned index does not tell whether a camera was found; WebCamLive does. Without a camera
// panel the gadget's index comes back unchanged.
int ConnectWebCam(Gadget& g) {
  auto* cam = dynamic_cast<CamPanel*>(GadgetControl(&g));
  if (!cam) return g.VideoIndex;
  g.VideoIndex = cam->Connect(g);
  return g.VideoIndex;
}

// Takes the same path as a camera frame, so the panel takes on the image's size too, but the 66 ms
// limit does not apply.
bool ShowWebCamFrame(QWidget* control, const QImage& image) {
  auto* cam = dynamic_cast<CamPanel*>(control);
  if (!cam) return false;
  cam->ShowFrame(image);
  return true;
}

// True from the moment Connect has made the camera object, which can be before the first picture
// arrives.
bool WebCamLive(QWidget* control) {
  auto* cam = dynamic_cast<CamPanel*>(control);
  return cam && cam->Live();
}

// The class test comes first, so the page is sampled for labels only.
void UpdateSampledBackground(InstrumentWidget& control, const Gadget& g) {
  auto* label = dynamic_cast<Label*>(&control);
  if (!label) return;
  label->SetSampled(SamplePageAround(g.view));
}
