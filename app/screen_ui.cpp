// The screen picture: grabbed from a display of its own, else painted from
// the program's windows in the order a window manager would stack them.
#include "app/screen_ui.h"

#include "platform/home.h"
#include "platform/jpeg.h"
#include "base/fileutil.h"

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
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Windows in the order they came to the top, bottom first.
std::vector<QPointer<QWidget>> g_order;

bool g_changedStack = false;

void Raise(QWidget* w) {
  g_changedStack = true;
  g_order.erase(std::remove_if(g_order.begin(), g_order.end(),
                               [w](const QPointer<QWidget>& p) { return !p || p.data() == w; }),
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

bool Painted(const QWidget* w) {
  for (const QPointer<QWidget>& p : g_painted)
    if (p.data() == w) return true;
  return false;
}

bool ChangesScreen(QEvent::Type type) {
  switch (type) {
    case QEvent::Paint: case QEvent::Show: case QEvent::Hide: case QEvent::Move: case QEvent::Resize:
    case QEvent::WindowTitleChange: case QEvent::WindowActivate: case QEvent::WindowDeactivate:
    case QEvent::ActivationChange: case QEvent::WindowStateChange: case QEvent::ZOrderChange:
    case QEvent::PaletteChange: case QEvent::FontChange:
      return true;
    default:
      return false;
  }
}

class StackingFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType()) return false;
    if (!g_composing && ChangesScreen(type)) {
      g_changed = true;
      QWidget* w = static_cast<QWidget*>(watched);
      // A window's own paint event paints the whole of it into its store.
      if (type == QEvent::Paint && w->isWindow() && !Painted(w)) {
        g_painted.erase(std::remove_if(g_painted.begin(), g_painted.end(),
                                       [](const QPointer<QWidget>& p) { return !p; }),
                        g_painted.end());
        g_painted.emplace_back(w);
      }
    }
    if (type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::MouseButtonPress) {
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

constexpr int kCaptionHeight = 20;

QImage g_screen;                // kept between captures
std::vector<uint8_t> g_encoded; // likewise
int g_encodedQuality = -1;      // what g_encoded was made with; -1 none
bool g_encodedProgressive = false;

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
  std::stable_sort(list.begin(), list.end(),
                   [](const QWidget* a, const QWidget* b) { return Layer(a) < Layer(b); });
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
  if (!window || OnDisplayOfItsOwn() || Layer(window) == 2 || (window->windowFlags() & Qt::FramelessWindowHint))
    return QRect();
  const QRect g = window->geometry();
  return QRect(g.left(), g.top() - kCaptionHeight, g.width(), kCaptionHeight);
}

QWidget* ScreenWindowAt(const QPoint& global) {
  const std::vector<QWidget*> list = ScreenWindows();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->geometry().contains(global) || CaptionRect(*it).contains(global)) return *it;
  return nullptr;
}

const QImage* ComposeScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return nullptr;
  const QRect geo = screen->geometry();
  if (geo.isEmpty()) return nullptr;
  if (OnDisplayOfItsOwn()) {
    // What the display shows, other programs' windows included.
    QImage grabbed = screen->grabWindow(0).toImage();
    if (!grabbed.isNull()) {
      g_screen = std::move(grabbed);
      g_encodedQuality = -1;  // other programs' windows change unseen
      if (g_screen.format() != QImage::Format_RGB32 && g_screen.format() != QImage::Format_ARGB32 &&
          g_screen.format() != QImage::Format_ARGB32_Premultiplied)
        g_screen.convertTo(QImage::Format_RGB32);
      return &g_screen;
    }
  }
  if (g_screen.size() != geo.size() || g_screen.format() != QImage::Format_RGB32) {
    g_screen = QImage(geo.size(), QImage::Format_RGB32);
    g_changed = true;
  }
  if (g_screen.isNull()) return nullptr;
  if (g_changedStack) g_changed = true;
  if (!g_changed && g_watching) return &g_screen;
  g_changed = g_changedStack = false;
  g_encodedQuality = -1;
  g_composing = true;
  struct Done {
    ~Done() { g_composing = false; }
  } done;
  g_screen.fill(QColor(0x2e, 0x3e, 0x4e));
  QPainter painter(&g_screen);
  const QRect whole(QPoint(0, 0), geo.size());
  for (QWidget* w : ScreenWindows()) {
    const QRect at = w->geometry().translated(-geo.topLeft());
    if (!at.intersects(whole)) continue;
    if (const QImage* stored = Stored(w))
      painter.drawImage(QRect(at.topLeft(), w->size()), *stored);
    else
      w->render(&painter, at.topLeft(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const QRect caption = CaptionRect(w).translated(-geo.topLeft());
    if (caption.isEmpty()) continue;
    // The title (a timed message box counts down in it) and a thin edge
    // that tells the windows apart.
    const QPalette& pal = w->palette();
    painter.fillRect(caption, w->isActiveWindow() ? pal.color(QPalette::Active, QPalette::Highlight)
                                                  : QColor(0x80, 0x80, 0x80));
    painter.setPen(w->isActiveWindow() ? pal.color(QPalette::Active, QPalette::HighlightedText) : Qt::white);
    painter.setFont(w->font());
    const QRect text = caption.adjusted(6, 0, -6, 0);
    const QString title = w->windowHandle() ? w->windowHandle()->title() : w->windowTitle();
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    painter.setPen(QColor(0x10, 0x10, 0x10));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(caption.united(at).adjusted(-1, -1, 0, 0));
  }
  return &g_screen;
}

bool CaptureScreenToJpeg(const std::string& path, bool progressive, int quality) {
  const std::string abs = AbsolutePath(path);
  if (abs.empty()) return false;
  const QImage* img = ComposeScreen();
  if (!img || img->isNull()) return false;
  const std::string dir = FileDirectory(abs);
  if (!dir.empty()) CreateFolders(dir);
  const std::string os = OsPath(abs);
  if (os.empty()) return false;
  // Nothing on screen changed since the last picture: it is served again.
  if (g_encodedQuality == quality && g_encodedProgressive == progressive && !g_encoded.empty())
    return WriteJpegBytes(os, g_encoded);
  g_encodedQuality = -1;
  if (!WriteJpegFileBgrx(os, img->constBits(), img->width(), img->height(), size_t(img->bytesPerLine()), quality,
                         progressive, g_encoded))
    return false;
  g_encodedQuality = quality;
  g_encodedProgressive = progressive;
  return true;
}
