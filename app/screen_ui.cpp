// The screen picture: grabbed from a display of its own, else painted from
// the program's windows in the order a window manager would stack them.
#include "app/screen_ui.h"
#include "app/web/screenbytes.h"

#include "platform/home.h"
#include "platform/jpeg.h"
#include "base/files/fileutil.h"
#include "base/system/ossvc.h"
#include "base/widgets/picklists_ui.h"
#include "base/dialogs/placement.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Windows in the order they came to the top, bottom first.
std::vector<QPointer<QWidget>> g_order;

bool g_changedStack = false;

void Raise(QWidget* w) {
  g_changedStack = true;
  g_order.erase(
      std::remove_if(g_order.begin(), g_order.end(), [w](const QPointer<QWidget>& p) { return !p || p.data() == w; }),
      g_order.end());
  g_order.emplace_back(w);
}

// Whether the picture must be composed again: something was painted, or a
// window came, went, moved, was raised or retitled, since the last one.
// Without the watcher every picture is composed afresh.
bool g_watching = false;
bool g_changed = true;
bool g_composing = false;  // the picture's own drawing is no change
// Windows whose backing store holds a whole painting of them.
std::vector<QPointer<QWidget>> g_painted;
// Widgets drawn by a scene graph of their own (the web page instrument's
// browser): the window system composes them over the backing store, so
// their pixels are read from them, not from the store.
std::vector<QPointer<QWidget>> g_scenes;

bool Painted(const QWidget* w) {
  for (const QPointer<QWidget>& p : g_painted)
    if (p.data() == w) return true;
  return false;
}

bool ChangesScreen(QEvent::Type type) {
  switch (type) {
    case QEvent::Paint:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowTitleChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
    case QEvent::ZOrderChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange: return true;
    default: return false;
  }
}

}  // namespace

// The browser engine's own objects and events come from code built without
// type information, so a sanitizer's check of a member call on them fails
// although neither read needs it: both are plain fields.
__attribute__((no_sanitize("vptr"))) QEvent::Type EventTypeOf(const QEvent* event) { return event->type(); }
__attribute__((no_sanitize("vptr"))) bool IsWidgetObject(const QObject* object) { return object->isWidgetType(); }

namespace {

bool OnDisplayOfItsOwn();
bool Showing(const QWidget* w);
QWidget* Owner(const QWidget* w);

bool IsPopup(const QWidget* w) { return w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip; }

// Without a window manager nobody hands the activation on when the active
// window goes: its owner takes it (a box's dialog), else the window on top.
// A modal window still open comes first; it blocks the others.
void ActivateAfter(const QPointer<QWidget>& owner) {
  QWidget* active = QApplication::activeWindow();
  if (active && Showing(active)) return;
  QWidget* next = QApplication::activeModalWidget();
  if (!next && owner && Showing(owner)) next = owner.data();
  if (!next) {
    const std::vector<QWidget*> list = ScreenWindows();
    for (auto it = list.rbegin(); it != list.rend() && !next; ++it)
      if (!IsPopup(*it)) next = *it;
  }
  if (next && Showing(next)) next->activateWindow();
}

class StackingFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = EventTypeOf(event);
    const bool stacking = type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::MouseButtonPress;
    // Other events first, before the object is looked at: some come while
    // it is being destroyed.
    if (!stacking && !ChangesScreen(type)) return false;
    if (!IsWidgetObject(watched)) return false;
    if (!g_composing && ChangesScreen(type)) {
      g_changed = true;
      QWidget* w = static_cast<QWidget*>(watched);
      // A window's own paint event paints the whole of it into its store.
      if (type == QEvent::Paint && w->isWindow() && !Painted(w)) {
        g_painted.erase(
            std::remove_if(g_painted.begin(), g_painted.end(), [](const QPointer<QWidget>& p) { return !p; }),
            g_painted.end());
        g_painted.emplace_back(w);
      }
    }
    if (type == QEvent::Show) {
      QWidget* w = static_cast<QWidget*>(watched);
      if (!w->isWindow() && w->inherits("QQuickWidget") &&
          std::find(g_scenes.begin(), g_scenes.end(), w) == g_scenes.end()) {
        g_scenes.erase(std::remove(g_scenes.begin(), g_scenes.end(), nullptr), g_scenes.end());
        g_scenes.emplace_back(w);
      }
    }
    if (type == QEvent::Hide && !OnDisplayOfItsOwn()) {
      QWidget* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && !IsPopup(w)) {
        QPointer<QWidget> owner(Owner(w));
        // Once the hide has been dealt with, when nothing is active.
        QMetaObject::invokeMethod(
            qApp, [owner] { ActivateAfter(owner); }, Qt::QueuedConnection);
      }
    }
    if (stacking) {
      QWidget* w = static_cast<QWidget*>(watched);
      if (type == QEvent::MouseButtonPress) w = w->window();
      if (w->isWindow()) Raise(w);
    }
    return false;
  }
};

// What the window last painted, as the platform keeps it for the display:
// taken as it is, no painting again. Null where the platform keeps no such
// picture or the window has not painted itself whole yet.
const QImage* Stored(const QWidget* w) {
  if (!g_watching || !Painted(w)) return nullptr;
  QBackingStore* store = w->backingStore();
  if (!store) return nullptr;
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return nullptr;
  const QImage* img = static_cast<const QImage*>(device);
  if (img->isNull() || img->size() != w->size() * w->devicePixelRatio()) return nullptr;
  return img;
}

bool Showing(const QWidget* w) {
  return w && w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Desktop &&
         !w->testAttribute(Qt::WA_DontShowOnScreen);
}

QWidget* Owner(const QWidget* w) { return w->parentWidget() ? w->parentWidget()->window() : nullptr; }

// Pop-ups over everything, then windows kept on top, then the rest. A
// dialog lies with the window that owns it, as a window manager keeps it,
// so one opened from a window kept on top is never hidden behind it.
int Layer(const QWidget* w) {
  const Qt::WindowType t = w->windowType();
  if (t == Qt::Popup || t == Qt::ToolTip) return 2;
  if (t == Qt::SplashScreen || (w->windowFlags() & Qt::WindowStaysOnTopHint)) return 1;
  const QWidget* owner = Owner(w);
  return owner && owner != w ? std::min(1, Layer(owner)) : 0;
}

bool OnDisplayOfItsOwn() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Two kept pictures: the main thread composes into one while the capture
// thread may still be encoding the other.
QImage g_pictures[2];
int g_last = 0;             // the picture composed last
uint64_t g_generation = 0;  // of the picture composed last; 0 none yet

// ---- the capture thread: encodes and writes the composed pictures ----

struct CaptureJob {
  std::string abs, os;
  bool progressive = false;
  int quality = 0;
  int picture = 0;
  uint64_t generation = 0;
  uint64_t serial = 0;
};

std::mutex g_jobLock;
std::condition_variable g_jobWake, g_jobDone;
std::deque<CaptureJob> g_jobs;
int g_reading = -1;  // the picture the capture thread reads; -1 none
uint64_t g_submitted = 0, g_finished = 0;
bool g_lastOk = false;  // of the job finished last
bool g_stopCapture = false;
std::thread g_captureThread;

// Whether the main thread may compose into the picture: neither read nor
// waiting to be read by the capture thread. Under g_jobLock.
bool Free(int picture) {
  if (g_reading == picture) return false;
  for (const CaptureJob& j : g_jobs)
    if (j.picture == picture) return false;
  return true;
}

void CaptureThread() {
  // Capture thread only: the last encoded picture and what it was made with.
  std::vector<uint8_t> encoded;
  uint64_t encodedGeneration = 0;
  int encodedQuality = -1;
  bool encodedProgressive = false;
  std::shared_ptr<const std::string> kept;  // those bytes for the web server
  std::unique_lock<std::mutex> lock(g_jobLock);
  for (;;) {
    g_jobWake.wait(lock, [] { return g_stopCapture || !g_jobs.empty(); });
    if (g_jobs.empty()) break;  // stopping, and every picture written
    const CaptureJob job = g_jobs.front();
    g_jobs.pop_front();
    g_reading = job.picture;
    const QImage& img = g_pictures[job.picture];
    const uint8_t* bits = img.constBits();
    const int w = img.width(), h = img.height();
    const size_t stride = size_t(img.bytesPerLine());
    const std::function<void()> gate = ScreenCaptureServices().beforeEncode;
    lock.unlock();
    bool ok;
    // Nothing on screen changed since the last picture: it is served again.
    if (job.generation == encodedGeneration && job.quality == encodedQuality && job.progressive == encodedProgressive &&
        !encoded.empty()) {
      ok = WriteJpegBytes(job.os, encoded);
    } else {
      if (gate) gate();
      ok = WriteJpegFileBgrx(job.os, BgrxPicture{bits, w, h, stride}, job.quality, job.progressive, encoded);
      // Encoded though perhaps not written: the bytes serve the next request.
      encodedGeneration = encoded.empty() ? 0 : job.generation;
      encodedQuality = job.quality;
      encodedProgressive = job.progressive;
      kept.reset();
    }
    if (ok) {
      if (!kept) kept = std::make_shared<const std::string>(encoded.begin(), encoded.end());
      KeepScreenBytes(job.abs, job.os, kept);
    }
    lock.lock();
    g_reading = -1;
    g_finished = job.serial;
    g_lastOk = ok;
    g_jobDone.notify_all();
  }
}

// Copies the window's stored picture into the screen picture at the point,
// clipped to it; false where the formats do not allow a plain copy.
bool CopyOpaque(QImage& screen, const QImage& stored, const QWidget* w, QPoint at) {
  const QImage::Format f = stored.format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32) return false;
  if (f != QImage::Format_RGB32 && w->testAttribute(Qt::WA_TranslucentBackground)) return false;
  if (stored.devicePixelRatio() != 1.0) return false;
  const QRect target = QRect(at, stored.size()).intersected(screen.rect());
  if (target.isEmpty()) return true;
  const size_t bytes = size_t(target.width()) * 4;
  for (int y = target.top(); y <= target.bottom(); ++y)
    std::memcpy(screen.scanLine(y) + size_t(target.left()) * 4,
                stored.constScanLine(y - at.y()) + size_t(target.left() - at.x()) * 4, bytes);
  return true;
}

// The scene-drawn widgets of the window over its stored picture, each where
// it shows (clipped by the widgets around it).
void DrawScenes(QPainter& painter, QWidget* window, QPoint at) {
  for (const QPointer<QWidget>& p : g_scenes) {
    QWidget* c = p.data();
    if (!c || c->window() != window || !c->isVisible()) continue;
    const QRegion shown = c->visibleRegion();
    if (shown.isEmpty()) continue;
    const QPoint offset = at + c->mapTo(window, QPoint(0, 0));
    painter.save();
    painter.setClipRegion(shown.translated(offset));
    painter.drawPixmap(offset, c->grab());
    painter.restore();
  }
}

}  // namespace

void InstallScreenStacking() {
  static StackingFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new StackingFilter(qApp);
  qApp->installEventFilter(filter);
  g_watching = true;
  g_changed = true;
}

void BringToFront(QWidget* window) {
  if (!window || !window->isWindow()) return;
  Raise(window);
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
}

std::vector<QWidget*> ScreenWindows() {
  std::vector<QWidget*> seen;
  for (const QPointer<QWidget>& p : g_order)
    if (Showing(p.data())) seen.push_back(p.data());
  // Windows shown before anyone watched lie at the bottom.
  std::vector<QWidget*> list;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (Showing(w) && std::find(seen.begin(), seen.end(), w) == seen.end()) list.push_back(w);
  list.insert(list.end(), seen.begin(), seen.end());
  std::stable_sort(list.begin(), list.end(), [](const QWidget* a, const QWidget* b) { return Layer(a) < Layer(b); });
  // A dialog stays above its owner, as the window manager keeps it.
  for (size_t pass = 0; pass < list.size(); ++pass) {
    bool moved = false;
    for (size_t i = 0; i < list.size() && !moved; ++i) {
      QWidget* owner = Owner(list[i]);
      if (!owner || Layer(owner) != Layer(list[i])) continue;
      auto at = std::find(list.begin() + long(i) + 1, list.end(), owner);
      if (at == list.end()) continue;
      QWidget* w = list[i];
      const long ownerIndex = long(at - list.begin());
      list.insert(list.begin() + ownerIndex + 1, w);
      list.erase(list.begin() + long(i));
      moved = true;
    }
    if (!moved) break;
  }
  return list;
}

QRect CaptionRect(const QWidget* window) {
  // Dialog placement keeps this caption on the screen with its window.
  if (DrawnWindowFrame(window).top() == 0) return QRect();
  const QRect g = window->geometry();
  return QRect(g.left(), g.top() - kDrawnCaptionHeight, g.width(), kDrawnCaptionHeight);
}

QWidget* ScreenWindowAt(const QPoint& global) {
  const std::vector<QWidget*> list = ScreenWindows();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // A hint shown under the pointer takes no click: the window under it does.
    if ((*it)->windowType() == Qt::ToolTip) continue;
    if ((*it)->geometry().contains(global) || CaptionRect(*it).contains(global)) return *it;
  }
  return nullptr;
}

namespace {

// The screen picture composed into a kept picture the capture thread is not
// reading, or the last one again while nothing changed. Null when there is no
// screen, or (without wait) when both pictures are still wanted by the
// capture thread.
const QImage* Compose(bool wait) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return nullptr;
  const QRect geo = screen->geometry();
  if (geo.isEmpty()) return nullptr;
  const bool grab = OnDisplayOfItsOwn();
  if (g_changedStack) g_changed = true;
  // A scene's new frames reach no paint event here.
  for (const QPointer<QWidget>& p : g_scenes)
    if (p && p->isVisible()) g_changed = true;
  const QImage& last = g_pictures[g_last];
  if (!grab && g_watching && !g_changed && g_generation != 0 && last.size() == geo.size() &&
      last.format() == QImage::Format_RGB32)
    return &last;
  const int target = 1 - g_last;
  {
    std::unique_lock<std::mutex> lock(g_jobLock);
    if (!Free(target)) {
      if (!wait) return nullptr;
      g_jobDone.wait(lock, [target] { return Free(target); });
    }
  }
  QImage& picture = g_pictures[target];
  if (grab) {
    // What the display shows, other programs' windows included.
    QImage grabbed = screen->grabWindow(0).toImage();
    if (!grabbed.isNull()) {
      if (grabbed.format() != QImage::Format_RGB32 && grabbed.format() != QImage::Format_ARGB32 &&
          grabbed.format() != QImage::Format_ARGB32_Premultiplied)
        grabbed.convertTo(QImage::Format_RGB32);
      picture = std::move(grabbed);
      g_last = target;
      ++g_generation;  // other programs' windows change unseen
      return &picture;
    }
  }
  if (picture.size() != geo.size() || picture.format() != QImage::Format_RGB32) {
    picture = QImage(geo.size(), QImage::Format_RGB32);
    if (picture.isNull()) return nullptr;
  }
  g_changed = g_changedStack = false;
  g_composing = true;
  struct Done {
    ~Done() { g_composing = false; }
  } done;
  const QRect whole(QPoint(0, 0), geo.size());
  const std::vector<QWidget*> windows = ScreenWindows();
  // The desktop only where no window covers it.
  QRegion desktop(whole);
  for (QWidget* w : windows)
    if (!w->testAttribute(Qt::WA_TranslucentBackground))
      desktop -= QRect(w->geometry().topLeft() - geo.topLeft(), w->size());
  QPainter painter(&picture);
  for (const QRect& r : desktop) painter.fillRect(r, QColor(0x2e, 0x3e, 0x4e));
  for (QWidget* w : windows) {
    const QRect at = w->geometry().translated(-geo.topLeft());
    if (!at.intersects(whole)) continue;
    const QImage* stored = Stored(w);
    if (stored && !CopyOpaque(picture, *stored, w, at.topLeft()))
      painter.drawImage(QRect(at.topLeft(), w->size()), *stored);
    else if (!stored)
      w->render(&painter, at.topLeft(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    if (stored) DrawScenes(painter, w, at.topLeft());
    const QRect caption = CaptionRect(w).translated(-geo.topLeft());
    if (caption.isEmpty()) continue;
    // The title (a timed message box counts down in it) and a thin edge
    // that tells the windows apart.
    const QPalette& pal = w->palette();
    painter.fillRect(caption,
                     w->isActiveWindow() ? pal.color(QPalette::Active, QPalette::Highlight) : QColor(0x80, 0x80, 0x80));
    painter.setPen(w->isActiveWindow() ? pal.color(QPalette::Active, QPalette::HighlightedText) : Qt::white);
    painter.setFont(w->font());
    const QRect text = caption.adjusted(6, 0, -6, 0);
    const QString title = w->windowHandle() ? w->windowHandle()->title() : w->windowTitle();
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    painter.setPen(QColor(0x10, 0x10, 0x10));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(caption.united(at).adjusted(-kDrawnEdge, -kDrawnEdge, 0, 0));
  }
  g_last = target;
  ++g_generation;
  return &picture;
}

// The picture composed and handed to the capture thread; with wait, after
// the capture thread let go of a picture to compose into.
bool Capture(const std::string& path, bool progressive, int quality, bool wait) {
  const std::string abs = AbsolutePath(path);
  if (abs.empty()) return false;
  const QImage* img = Compose(wait);
  if (!img || img->isNull()) return false;
  const std::string dir = FileDirectory(abs);
  if (!dir.empty()) CreateFolders(dir);
  CaptureJob job;
  job.abs = abs;
  job.os = OsPath(abs);
  if (job.os.empty()) return false;
  job.progressive = progressive;
  job.quality = quality;
  job.picture = g_last;
  job.generation = g_generation;
  std::lock_guard<std::mutex> lock(g_jobLock);
  if (!g_captureThread.joinable()) {
    g_stopCapture = false;
    try {
      g_captureThread = std::thread(CaptureThread);
    } catch (const std::system_error&) {
      return false;
    }
    // A program that ends without its orderly shut-down still joins it.
    StopAtExit(StopScreenCapture);
  }
  job.serial = ++g_submitted;
  g_jobs.push_back(std::move(job));
  g_jobWake.notify_all();
  return true;
}

}  // namespace

const QImage* ComposeScreen() { return Compose(true); }

bool StartScreenCapture(const std::string& path, bool progressive, int quality) {
  return Capture(path, progressive, quality, false);
}

bool WaitForScreenCapture() {
  std::unique_lock<std::mutex> lock(g_jobLock);
  const uint64_t serial = g_submitted;
  g_jobDone.wait(lock, [serial] { return g_finished >= serial; });
  return g_lastOk;
}

void StopScreenCapture() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(g_jobLock);
    g_stopCapture = true;
    g_jobWake.notify_all();
    worker = std::move(g_captureThread);
  }
  if (worker.joinable()) worker.join();
}

ScreenCaptureHooks& ScreenCaptureServices() {
  static ScreenCaptureHooks hooks;
  return hooks;
}

bool CaptureScreenToJpeg(const std::string& path, bool progressive, int quality) {
  return Capture(path, progressive, quality, true) && WaitForScreenCapture();
}
