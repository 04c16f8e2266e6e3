// The main window's placement: its layout, its frame on the screen, full
// screen, and the window events that move, resize or minimise it.
#include "app/mainform_ui.h"

#include "app/pagedisplay_ui.h"
#include "base/config/config.h"
#include "base/config/options.h"
#include "base/system/appstate.h"
#include "base/system/locks.h"
#include "base/users/users.h"
#include "base/widgets/picklists_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// The height a tool bar of that height gives its items: less its own
// margins and the style's frame and item margins, which its layout holds.
int ToolBarItemHeight(const QToolBar* bar, int height) {
  const QMargins own = bar->contentsMargins();
  const QMargins items = bar->layout() ? bar->layout()->contentsMargins() : QMargins();
  return std::max(1, height - own.top() - own.bottom() - items.top() - items.bottom());
}

}  // namespace

void TMainForm::LayoutMainWindow() {
  SetBusy(true);
  ++LayoutBusy;
  const int h = Options.TouchScreen.load() ? 48 : 22;
  const int buttonWidth = Options.TouchScreen.load() ? 36 : 23;
  if (ToolBar) {
    ToolBar->setFixedHeight(h);
    ToolBar->setIconSize(QSize(h - 6, h - 6));
    for (QAction* a : ToolBar->actions())
      if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a))) b->setFixedSize(buttonWidth, h);
    if (PageSelect) PageSelect->setFixedHeight(std::min(h, std::max(20, PageSelect->sizeHint().height())));
  }
  // The bar is as tall as the tool bar's items may be: any taller, the tool
  // bar's margins push it down and the page covers its bottom rows.
  if (LEDGroupBox) LEDGroupBox->SetLedHeight(ToolBar ? ToolBarItemHeight(ToolBar, h) : h);
  // Limits: the full-screen size, but never more than the screen.
  QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect screenRect = sc ? sc->geometry() : QRect(0, 0, 1280, 1024);
  const int widthLimit = max_width >= screenRect.width() ? screenRect.width() : max_width;
  const int heightLimit = max_height >= screenRect.height() ? screenRect.height() : max_height;
  if (ToolBar && LEDGroupBox && ToolBar->isVisible()) {
    const int minimum = LEDGroupBox->mapTo(this, QPoint(LEDGroupBox->width(), 0)).x() + 28;
    if (width() < minimum && minimum <= widthLimit) resize(minimum, height());
  }
  if (!InFullScreen()) FitFrame(screenRect, widthLimit, heightLimit);
  // A new tool bar height or a hidden menu reaches the page area only when
  // the window's layout runs, which Qt leaves to a later turn of the event
  // loop: run it now, so that the page is fitted to the area it gets.
  if (layout()) layout()->activate();
  // The paint box fills the page area less 5 pixels, or more when the
  // page's instruments reach further (the page area then scrolls).
  if (PaintBox && ScrollBox) FitPaintBox(ScrollBox->viewport()->size() - QSize(5, 5));
  if (Focus) Focus->setGeometry(0, height() + 50, 20, 20);
  laidOutSize_ = size();
  --LayoutBusy;
  SetBusy(false);
}

bool TMainForm::InFullScreen() const { return ToolBar && !ToolBar->isEnabled(); }

QMargins TMainForm::FrameMargins() const {
  const QRect inside = geometry(), frame = frameGeometry();
  return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                  frame.bottom() - inside.bottom());
}

QRect TMainForm::FramePlace() const { return QRect(pos(), size()); }

void TMainForm::PlaceWindow(const QRect& place) {
  ++LayoutBusy;
  resize(std::max(1, place.width()), std::max(1, place.height()));
  // pos() and move() are the frame's once the window manager has framed the
  // window; before, they are the inside's, and CheckFrame puts the frame
  // there when its margins come.
  move(place.topLeft());
  wantedFrame_ = place.topLeft();
  wantedSize_ = size();
  placedMargins_ = FrameMargins();
  --LayoutBusy;
  WatchFrame();
}

// The frame, not the inside, goes to the screen: a window wider (taller)
// than the limit stands at the screen's left (top) edge, its frame as wide
// (tall) as the limit, and every window lies wholly on the screen.
void TMainForm::FitFrame(const QRect& screen, int widthLimit, int heightLimit) {
  const QMargins m = FrameMargins();
  // A place taken before the frame's margins were known is the frame's, and
  // is taken again: the window manager may not have seen it.
  const bool framedSince = m != placedMargins_;
  QPoint at = framedSince ? wantedFrame_ : pos();
  QSize inside = framedSince && wantedSize_.isValid() ? wantedSize_ : size();
  // Headless there is no frame, but the screen picture draws a caption and
  // an edge around the window: they must be on the screen too.
  const QMargins drawn = DrawnWindowFrame(this);
  const QMargins shown(std::max(m.left(), drawn.left()), std::max(m.top(), drawn.top()),
                       std::max(m.right(), drawn.right()), std::max(m.bottom(), drawn.bottom()));
  const int across = shown.left() + shown.right(), down = shown.top() + shown.bottom();
  // pos() is the frame's: where it stands when what is shown meets the screen's edge.
  const int left = screen.left() + shown.left() - m.left(), top = screen.top() + shown.top() - m.top();
  if (widthLimit > 0 && inside.width() + across > widthLimit) {
    at.setX(left);
    inside.setWidth(widthLimit - across);
  }
  if (heightLimit > 0 && inside.height() + down > heightLimit) {
    at.setY(top);
    inside.setHeight(heightLimit - down);
  }
  at.setX(std::clamp(at.x(), left, std::max(left, left + screen.width() - inside.width() - across)));
  at.setY(std::clamp(at.y(), top, std::max(top, top + screen.height() - inside.height() - down)));
  if (inside != size() || framedSince) resize(inside);
  if (at != pos() || framedSince) move(at);
  wantedFrame_ = at;
  wantedSize_ = inside;
  placedMargins_ = m;
}

// The window manager frames a window some time after it is shown or placed:
// looked for every 100 ms for a while.
void TMainForm::WatchFrame() {
  if (!frameWatch_) return;
  frameChecks_ = 0;
  frameWatch_->start();
}

void TMainForm::CheckFrame() {
  if (++frameChecks_ > 300 && frameWatch_) frameWatch_->stop();
  if (LayoutBusy > 0 || ShuttingDown.load() || FrameMargins() == placedMargins_) return;
  if (InFullScreen()) {
    placedMargins_ = FrameMargins();
    return;
  }
  LayoutMainWindow();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (AppStarted.load() && FrameMargins() != placedMargins_) QTimer::singleShot(0, this, &TMainForm::CheckFrame);
}

void TMainForm::EnterFullScreen() {
  if (!ToolBar || !ToolBar->isEnabled()) return;
  ToolBar->setEnabled(false);
  normalGeometry_ = geometry();
  resizeAttached_ = false;
  menuBar()->hide();
  ToolBar->hide();
  QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect s = sc ? sc->geometry() : QRect(0, 0, max_width, max_height);
  if (max_width >= s.width() && max_height >= s.height()) {
    showFullScreen();
  } else {
    setGeometry(0, 0, max_width, max_height);
  }
  LayoutMainWindow();
  resizeAttached_ = true;
}

void TMainForm::FullScreenButtonClick() {
  if (!RequirePrivilege(1)) return;
  EnterFullScreen();
}

void TMainForm::LeaveFullScreen() {
  if (!ToolBar || ToolBar->isEnabled() || !RequirePrivilege(1)) return;
  ToolBar->setEnabled(true);
  for (QAction* a : ToolBar->actions()) a->setEnabled(a != SaveButton || ConfigModified());
  resizeAttached_ = false;
  ToolBar->show();
  menuBar()->show();
  if (isFullScreen()) showNormal();
  if (normalGeometry_.isValid()) setGeometry(normalGeometry_);
  LayoutMainWindow();
  resizeAttached_ = true;
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const bool minimised = isMinimized();
    if (minimised && !TrayMinimisedFlag) {
      TrayMinimisedFlag = true;
      // With a tray the program leaves the task bar while minimised.
      if (TrayIcon && TrayIcon->isVisible()) QTimer::singleShot(0, this, [this] { hide(); });
    } else if (!minimised && TrayMinimisedFlag) {
      TrayMinimisedFlag = false;
      ShowPageGadgets();
    }
  }
  QMainWindow::changeEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!resizeAttached_ || LayoutBusy > 0 || !AppStarted.load()) return;
  // The layout's own sizes are not the user's.
  if (event->size() == laidOutSize_) return;
  FormResize();
}

void TMainForm::FormResize() {
  // A drag that resizes the window sends many resize events: a user without
  // the right is told once per drag, not once per event.
  const bool told = lastRefusal_.isValid() && lastRefusal_.elapsed() < 1500;
  if (!RequirePrivilege(3, told)) {
    ++refusedResizes_;
    lastRefusal_.restart();
    return;
  }
  MarkConfigModified();
  LayoutMainWindow();
}
