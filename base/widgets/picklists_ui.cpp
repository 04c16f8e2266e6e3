/*
 * Styles and places dialogs, wraps the colour and font pickers, and fills selection lists.
 * Placement runs in layers: StyleDialog sets flags, colours and the home position, PlaceDialogNear
 * builds on it and fits the size to the screen, and PlaceDialogBeside builds on that. FrameOf
 * supplies the margins for converting between the client positions used in the arithmetic and the
 * frame positions that move() takes. The home widgets set by SetDialogHome are shared by placement
 * and pickers. List filling goes through templates over two small adapters, with signals blocked
 * by the callers.
 */
#include "base/widgets/picklists_ui.h"

#include "platform/colours_ui.h"
#include "base/text/datetime.h"
#include "base/config/options.h"
#include "base/dialogs/placement.h"
#include "base/widgets/formkit_ui.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWindow>

#include <algorithm>

namespace {

constexpr double kTransparentOpacity = 210.0 / 255.0;

// QPointer turns null when its widget is destroyed, so placement then falls back to the case
// without a main window instead of using a dangling pointer.
QPointer<QWidget> g_homeWindow;
QPointer<QWidget> g_homeArea;

// Frames are the window manager's on a display of our own; headless the
// screen picture draws them.
bool WindowManagerDrawsFrames() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool IsFrameless(const QWidget* w) {
  const Qt::WindowType t = w->windowType();
  return t == Qt::Popup || t == Qt::ToolTip || (w->windowFlags() & Qt::FramelessWindowHint);
}

// A window's frame: the window system's, against which Qt takes a window's
// position (known once the window exists; until then the main window's is
// the best guess), and all that shows around the client area, the drawn
// caption included.
struct Frames {
  QMargins system;
  DialogFrame outer;
};

// Each side of outer is the larger of the system's and the drawn margin, not their sum: a system
// top of 0 and a drawn top of 24 would give 24. Widgets that are not windows keep zero margins.
Frames FrameOf(const QWidget* form) {
  Frames f;
  if (!form->isWindow()) return f;
  if (!IsFrameless(form)) {
    if (form->testAttribute(Qt::WA_WState_Created) && form->windowHandle())
      f.system = form->windowHandle()->frameMargins();
    if (f.system.isNull() && g_homeWindow && g_homeWindow->windowHandle())
      f.system = g_homeWindow->windowHandle()->frameMargins();
  }
  const QMargins drawn = DrawnWindowFrame(form);
  f.outer = {std::max(f.system.left(), drawn.left()), std::max(f.system.top(), drawn.top()),
             std::max(f.system.right(), drawn.right()), std::max(f.system.bottom(), drawn.bottom())};
  return f;
}

QScreen* ScreenOf(QWidget* form, const QPoint& at) {
  // screenAt gives null for a point outside all screens, such as the corner of a window partly off
  // the edge; the form's own screen is next.
  QScreen* s = QGuiApplication::screenAt(at);
  if (!s) s = form->screen();
  if (!s) s = QGuiApplication::primaryScreen();
  return s;
}

// Whether a form too large for the screen scrolls (ScrollFormContents) or
// shrinks: one with a scroll area of its own (a long message) shrinks and
// lets that area scroll, and so does one placed by hand that is not of a
// fixed size (it lays itself out anew at any size); one with a layout, or of
// a fixed size, would squash or cut off its controls, and scrolls.
bool ScrollsWhenTooLarge(const QWidget* form) {
  // An area named qelFormScroll is passed over, so its presence alone does not make the form count
  // as one that scrolls by itself.
  for (const QScrollArea* area : form->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
    if (area->objectName() != QLatin1String("qelFormScroll")) return false;
  return form->layout() || form->minimumSize() == form->maximumSize();
}

// Changing window flags hides a shown window.
void SetFlags(QWidget* form, Qt::WindowFlags flags) {
  if (form->windowFlags() == flags) return;
  const bool shown = form->isVisible();
  form->setWindowFlags(flags);
  if (shown) form->show();
}

// Refuses the window manager's close request while the close button is off;
// the program's own close() still works.
class CloseGuard : public QObject {
 public:
  explicit CloseGuard(QObject* parent) : QObject(parent) { setObjectName("qelCloseGuard"); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Spontaneous events come from the window system; a close() in the program sends a
    // non-spontaneous one, which passes through.
    if (event->type() == QEvent::Close && event->spontaneous()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// The two kinds of list control, filled the same way.
struct ComboTarget {
  QComboBox* c;
  void clear() { c->clear(); }
  void add(const std::string& text) { c->addItem(Q(text)); }
  int count() const { return c->count(); }
  void select(int i) { c->setCurrentIndex(i); }
};
struct ListTarget {
  QListWidget* c;
  void clear() { c->clear(); }
  void add(const std::string& text) { c->addItem(Q(text)); }
  int count() const { return c->count(); }
  void select(int i) { c->setCurrentRow(i); }
};

template <class Target>
void FillListFile(Target t, const std::string& path) {
  t.clear();
  for (const std::string& line : ReadListFileLines(path)) t.add(line);
  t.select(t.count() > 0 ? 0 : -1);
}

template <class Target>
void FillFiles(Target t, const std::string& folder, const std::string& extensions, const std::string& current) {
  std::vector<std::string> files = CollectFiles(folder, extensions);
  // Returning before clear() is what keeps the old list when nothing matches.
  if (files.empty()) return;
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(files.size());
  // std::move is only a cast here: the key is built from f before emplace_back moves the string
  // out.
  for (std::string& f : files) keyed.emplace_back(Q(f).toLower(), std::move(f));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int c = QString::localeAwareCompare(a.first, b.first);
    // Names equal but for case tie on the lowered key; the original strings then decide, so B.txt
    // comes before b.txt and the order does not depend on how the files were collected.
    return c != 0 ? c < 0 : a.second < b.second;
  });
  files.clear();
  for (auto& k : keyed) files.push_back(std::move(k.second));
  t.clear();
  for (const std::string& f : files) t.add(f);
  t.select(CurrentFileIndex(files, current));
}

}  // namespace

void SetDialogHome(QWidget* mainWindow, QWidget* pageArea) {
  g_homeWindow = mainWindow;
  g_homeArea = pageArea;
}

QWidget* DialogHomeWindow() { return g_homeWindow.data(); }

void StyleDialog(QWidget* form) {
  if (!form) return;
  if (form->isWindow()) SetFlags(form, form->windowFlags() | Qt::WindowStaysOnTopHint);
  form->setWindowOpacity(Options.Transparent.load() ? kTransparentOpacity : 1.0);

  // A form that kept the standard face gets the program's own.
  const QColor face = form->palette().color(QPalette::Window);
  // Three signs of a standard face: no brush set on the form, the button face colour, or the
  // application's window colour. A form with a different colour of its own keeps it.
  if (!form->palette().isBrushSet(QPalette::Active, QPalette::Window) || face == ColourToQColor(clBtnFace) ||
      face == QGuiApplication::palette().color(QPalette::Window)) {
    QPalette p = form->palette();
    p.setColor(QPalette::Window, ColourToQColor(kDialogFaceColour));
    form->setPalette(p);
  }

  QPoint area;
  if (g_homeArea) {
    area = g_homeArea->mapToGlobal(QPoint(0, 0));
  } else {
    QScreen* s = ScreenOf(form, QPoint(0, 0));
    if (s) area = s->availableGeometry().topLeft();
  }
  const Frames frame = FrameOf(form);
  int left = 0, top = 0;
  DialogHome(area.x(), area.y(), left, top, frame.outer);
  // move() counts from the system's frame, while left and top are the client area's: with a client
  // left of 110 and a system margin of 4 the window moves to 106. A drawn caption is unknown to Qt
  // and so is not subtracted.
  QPoint at(left - frame.system.left(), top - frame.system.top());
  if (!form->isWindow() && form->parentWidget()) at = form->parentWidget()->mapFromGlobal(at);
  form->move(at);
}

QMargins DrawnWindowFrame(const QWidget* window) {
  if (!window || !window->isWindow() || WindowManagerDrawsFrames() || IsFrameless(window)) return QMargins();
  return QMargins(kDrawnEdge, kDrawnCaptionHeight + kDrawnEdge, kDrawnEdge, kDrawnEdge);
}

void MoveOnScreen(QWidget* form, const QPoint& at) {
  if (!form) return;
  QScreen* s = ScreenOf(form, at);
  if (!s) {
    form->move(at);
    return;
  }
  const QRect g = s->availableGeometry();
  const QMargins m = DrawnWindowFrame(form);
  const QSize size = form->frameGeometry().size();
  const int left = g.left() + m.left(), top = g.top() + m.top();
  // QRect::right() is left + width - 1, hence the + 1: on a screen 0..1919 with no margins a 300
  // wide window may start at 1620 at most. The inner max keeps the upper bound from falling below
  // the lower, which std::clamp requires; a window too large sits at the left or top edge.
  const int x = std::clamp(at.x(), left, std::max(left, g.right() + 1 - m.right() - size.width()));
  const int y = std::clamp(at.y(), top, std::max(top, g.bottom() + 1 - m.bottom() - size.height()));
  form->move(x, y);
}

void PlaceDialogNear(QWidget* form, QWidget* control, int offset) {
  if (!form) return;
  StyleDialog(form);
  // Before it is first shown a form has not yet taken its contents' size.
  if (!form->testAttribute(Qt::WA_Resized)) form->adjustSize();

  // The main window counts as no control, so its own screen position is not added as an offset.
  const bool hasControl = control && control != g_homeWindow.data();
  // Qt places a window by its frame; the arithmetic takes the client area.
  const Frames frame = FrameOf(form);
  // Adding the system margins undoes the subtraction that StyleDialog made for its move.
  DialogRect rect{form->x() + frame.system.left(), form->y() + frame.system.top(), form->width(), form->height()};
  DialogRect screen;
  if (form->isWindow()) {
    QScreen* s = ScreenOf(form, form->pos());
    if (!s) return;
    const QRect g = s->availableGeometry();
    screen = {g.x(), g.y(), g.width(), g.height()};
  } else if (form->parentWidget()) {
    screen = {0, 0, form->parentWidget()->width(), form->parentWidget()->height()};
  } else {
    return;
  }
  DialogPlacement p = PlaceDialog(rect, hasControl, hasControl ? control->x() : 0, hasControl ? control->y() : 0,
                                  offset, screen, frame.outer);
  if ((p.fixedWidth || p.fixedHeight) && !ScrollsWhenTooLarge(form)) {
    // The layout's size constraint could otherwise hold the form at its minimum and defeat the
    // resize.
    if (form->layout()) form->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // The minimum is lowered first, since resize() does not go below it; a minimum already smaller
    // stays.
    if (p.fixedWidth) form->setMinimumWidth(std::min(form->minimumWidth(), p.width));
    if (p.fixedHeight) form->setMinimumHeight(std::min(form->minimumHeight(), p.height));
    form->resize(p.width, p.height);
  } else if (p.fixedWidth || p.fixedHeight) {
    // Too large for the screen: the form scrolls, its controls at their own size.
    QScrollArea* area = ScrollFormContents(form);
    // The client room left after the frame and 10 spare pixels: a screen height of 768 with 24
    // above and 4 below leaves 730.
    const QSize room(screen.width - 10 - frame.outer.left - frame.outer.right,
                     screen.height - 10 - frame.outer.top - frame.outer.bottom);
    form->resize(ScrolledFormSize(form, area, room));
    rect.width = form->width();
    rect.height = form->height();
    // The first placement was worked out for the old size, so the position is computed again from
    // the new one.
    p = PlaceDialog(rect, hasControl, hasControl ? control->x() : 0, hasControl ? control->y() : 0, offset, screen,
                    frame.outer);
  }
  if (p.resetScroll) {
    for (QScrollArea* area : form->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly)) {
      area->horizontalScrollBar()->setValue(0);
      area->verticalScrollBar()->setValue(0);
    }
  }
  form->move(p.left - frame.system.left(), p.top - frame.system.top());
}

void PlaceDialogBeside(QWidget* form, QWidget* control) {
  // Gives style, size and the home position, which stands if the control turns out to be missing
  // or wholly out of view.
  PlaceDialogNear(form, nullptr, 0);
  if (!form || !form->isWindow() || !control) return;
  // The part of the control that its window shows.
  QRect anchor(control->mapToGlobal(QPoint(0, 0)), control->size());
  // Clipping against each ancestor up to the window cuts off what is scrolled away or overhangs: a
  // 200 wide control at 150 in a 300 wide parent leaves 150.
  for (const QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
    anchor &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
    if (p->isWindow()) break;
  }
  if (anchor.isEmpty()) return;
  QScreen* s = ScreenOf(form, anchor.center());
  if (!s) return;
  const QRect g = s->availableGeometry();
  const Frames frame = FrameOf(form);
  const DialogPlacement p = PlaceDialogBeside({0, 0, form->width(), form->height()},
                                              {anchor.x(), anchor.y(), anchor.width(), anchor.height()},
                                              {g.x(), g.y(), g.width(), g.height()}, frame.outer);
  form->move(p.left - frame.system.left(), p.top - frame.system.top());
}

void EnableSystemMenuItem(QWidget* form, int command, bool enable) {
  if (!form || command != SC_CLOSE || !form->isWindow()) return;
  // CustomizeWindowHint turns off the default hints, so the title and system menu must be named to
  // stay, and the close button can be chosen separately.
  Qt::WindowFlags f = form->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  f.setFlag(Qt::WindowCloseButtonHint, enable);
  SetFlags(form, f);
  // Looked up by name so that repeated calls install one guard at most; deleting it also removes
  // it as event filter.
  auto* guard = form->findChild<CloseGuard*>("qelCloseGuard", Qt::FindDirectChildrenOnly);
  if (enable) {
    delete guard;
  } else if (!guard) {
    form->installEventFilter(new CloseGuard(form));
  }
}

QAction* AddMenuItem(QMenu* menu, const std::string& caption) {
  if (!menu) return nullptr;
  return menu->addAction(Q(caption));
}

int PickColour(int colour) {
  QColorDialog dialog(ColourToQColor(colour), g_homeWindow.data());
  // Our dialogs stay on top: the picker opened from one must not hide behind it.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return colour;
  return QColorToColour(dialog.selectedColor());
}

bool PickFont(QFont& font) {
  QFontDialog dialog(font, g_homeWindow.data());
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog.setOption(QFontDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  QFont chosen = dialog.selectedFont();
  // pointSize() is -1 for a font sized in pixels, which is left as it is; a choice of 30 points
  // becomes 26.
  if (chosen.pointSize() > 0) chosen.setPointSize(std::clamp(chosen.pointSize(), 8, 26));
  font = chosen;
  return true;
}

void FillPeriodCombo(QComboBox* combo) {
  if (!combo) return;
  // The blocker restores the combo's former signal state on return, so a caller that had already
  // blocked it finds it still blocked.
  const QSignalBlocker block(combo);
  combo->clear();
  for (const char* name : PeriodNames) combo->addItem(name);
}

void FillSpanCombo(QComboBox* combo, int minimumSeconds, int selectedSeconds, const std::string& suffix) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  combo->clear();
  int selected = -1;
  // Stopping at the first row below the minimum keeps combo row i equal to table row i, which
  // SpanSeconds relies on; skipping single rows would shift them.
  for (int i = 0; i < 14 && SpanTable[i].seconds >= minimumSeconds; ++i) {
    combo->addItem(Q(std::string(SpanTable[i].label) + suffix));
    if (SpanTable[i].seconds == selectedSeconds) selected = i;
  }
  combo->setCurrentIndex(selected);
}

int SpanSeconds(QComboBox* combo) {
  const int i = combo ? combo->currentIndex() : -1;
  // The table row is taken from the index alone, so the combo must have been filled by
  // FillSpanCombo.
  return i >= 0 && i < 14 ? SpanTable[i].seconds : 0;
}

void FillScreenSizeCombo(QComboBox* combo, int width, int height) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  combo->clear();
  const std::string wanted = std::to_string(width) + "x" + std::to_string(height);
  int selected = -1;
  for (int i = 0; i < kScreenSizes; ++i) {
    combo->addItem(ScreenSizes[i]);
    if (wanted == ScreenSizes[i]) selected = i;
  }
  combo->setCurrentIndex(selected);
}

void FillHalfHourCombo(QComboBox* combo) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  combo->clear();
  for (int i = 0; i < 48; ++i) combo->addItem(Q(HalfHourText(i)));
  combo->setCurrentIndex(0);
}

void LoadListFile(QComboBox* list, const std::string& path) {
  if (!list) return;
  const QSignalBlocker block(list);
  FillListFile(ComboTarget{list}, path);
}

void LoadListFile(QListWidget* list, const std::string& path) {
  if (!list) return;
  const QSignalBlocker block(list);
  FillListFile(ListTarget{list}, path);
}

void ListFiles(const std::string& folder, const std::string& extensions, const std::string& current, QComboBox* list) {
  if (!list) return;
  const QSignalBlocker block(list);
  FillFiles(ComboTarget{list}, folder, extensions, current);
}

void ListFiles(const std::string& folder, const std::string& extensions, const std::string& current,
               QListWidget* list) {
  if (!list) return;
  const QSignalBlocker block(list);
  FillFiles(ListTarget{list}, folder, extensions, current);
}
