/*
 * Keeps one page of the page table on show. Its background and lines are drawn into a kept image,
 * from which the paint box and the instrument controls above it take their pieces. Installing
 * fills hooks of the page, gadget and sampling code, so a change asked for there, by the selector
 * or by stepping ends in ShowPage, which hides the old instruments, repaints and shows the new
 * ones. The functions share CurrentPage, the two widget pointers, which may be null, and NewLine,
 * the line held between a mouse press and its release.
 */
#include "app/pagedisplay_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QPoint>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pages/instruments/drag.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/layercache_ui.h"
#include "pages/editors/pagenames_ui.h"
#include "pages/pagetable.h"
#include "platform/colours_ui.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "app/mainform_ui.h"
#include "base/widgets/piccache_ui.h"
#include "base/widgets/pointer_ui.h"
#include "app/runloop.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"

const char* const DefaultHeaderPicture = "media\\backgrounds\\Fieldhub_Header.jpg";

namespace {

// QPointer turns null by itself when its widget is destroyed, so the null checks below also cover
// a window that goes before RemovePageDisplay is called.
QPointer<QComboBox> g_select;
QPointer<PagePaintBox> g_paintBox;
PageLineHooks g_lines;
PageMenuHooks g_menu;

// A page outside the table yields an empty record instead of an out-of-range read. This matters
// while ShowPage has CurrentPage at 0.
const PAGEDATA& Record(int page) {
  static const PAGEDATA none;
  return ValidPage(page) ? PageTable[page] : none;
}

void Beep() {
  if (g_menu.beep) g_menu.beep();
  else QApplication::beep();
}

// Reads the kept image, so what the overlay hook draws is not in the sample. Detached, or outside
// the image, the page's face colour stands in.
QColor SamplePaintBox(int x, int y) {
  if (g_paintBox && g_paintBox->attached) {
    const QImage& image = g_paintBox->Painted();
    if (!image.isNull() && image.rect().contains(x, y)) return image.pixelColor(x, y);
  }
  return ColourToQColor(PageFaceColour(Record(CurrentPage)));
}

void PaintUnder(QPainter& p, const QRect& area) {
  if (g_paintBox && g_paintBox->attached) g_paintBox->PaintPiece(p, area);
}

bool UnderReady() {
  if (!g_paintBox || !g_paintBox->attached) return false;
  // Called for its effect: the kept image is brought up to date before a control asks for its
  // piece.
  g_paintBox->Painted();
  return true;
}

}  // namespace

PageLineHooks& PageLines() { return g_lines; }
PageMenuHooks& PageMenu() { return g_menu; }

// ---- the paint box ----

PagePaintBox::PagePaintBox(QWidget* parent) : QWidget(parent) {
  // Qt does not clear the area before a paint event, so paintEvent has to cover it. While detached
  // it draws nothing and the old pixels stay.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setObjectName(QStringLiteral("PaintBox"));
}

// The controls paint their piece of the page themselves: they are painted
// again with it.
void PagePaintBox::Invalidate() {
  valid_ = false;
  UpdatePageUnder(this);
}

void PagePaintBox::resizeEvent(QResizeEvent*) {
  valid_ = false;
  UpdatePageUnder(this);
}

QImage PagePaintBox::Render() {
  // At least 1 by 1, because a QImage of zero size is null and cannot be painted on.
  QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter p(&image);
  PaintBoxPaint(p, image.size());
  return image;
}

// Joins what the background depends on into one text: page 3 with colour 255, tiled, unstretched
// and holding gadgets ends in "|255|1001". The gadget flag belongs here because it decides whether
// the default header picture is used. Changes to lines are not covered; they need Invalidate.
std::string PagePaintBox::Snapshot() const {
  const PAGEDATA& r = Record(CurrentPage);
  return std::to_string(CurrentPage) + "|" + r.background + "|" + std::to_string(r.colour) + "|" + char('0' + r.tile) +
         char('0' + r.wStretch) + char('0' + r.hStretch) + char('0' + PageHasGadgets(CurrentPage));
}

// Renders again only after an invalidation, a new size or a changed snapshot. The reference is to
// the member image, so the next render changes what it shows.
const QImage& PagePaintBox::Painted() {
  const std::string now = Snapshot();
  if (!valid_ || painted_.size() != size() || now != snapshot_) {
    // A page record changed behind the display's back: the controls that
    // painted the old picture under them are painted again.
    if (valid_ && now != snapshot_) UpdatePageUnder(this);
    painted_ = Render();
    snapshot_ = now;
    valid_ = true;
  }
  return painted_;
}

void PagePaintBox::paintEvent(QPaintEvent* event) {
  if (!attached) return;
  // A page record changed behind the display's back (a close resets them):
  // the whole page is painted again.
  if (valid_ && Snapshot() != snapshot_ && event->rect() != rect()) {
    valid_ = false;
    update();
    return;
  }
  QPainter p(this);
  PaintPiece(p, event->rect());
}

void PagePaintBox::PaintPiece(QPainter& p, const QRect& area) {
  Painted();
  DrawInBands(p, area.topLeft(), painted_, area);
  // Drawn at each paint and never into the kept image, so the overlay can change without a new
  // render.
  if (g_lines.overlay) g_lines.overlay(p);
}

void PagePaintBox::PaintBoxPaint(QPainter& p, const QSize& size) {
  const int page = CurrentPage;
  const PAGEDATA& r = Record(page);
  const QColor colour = ColourToQColor(PageFaceColour(r));
  p.fillRect(QRect(QPoint(0, 0), size), colour);
  tileCopies_ = 0;
  std::string picture = r.background;
  // Only an empty name on a page without gadgets gets the header picture. A "none" text is not
  // empty, so it suppresses the header as well.
  if (picture.empty() && !PageHasGadgets(page)) picture = DefaultHeaderPicture;
  if (!picture.empty() && !IsNoneText(picture)) {
    QImage image;
    LoadPicture(image, picture, true);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
      p.setRenderHint(QPainter::SmoothPixmapTransform, true);
      const int pw = image.width(), ph = image.height();
      if (r.tile) {
        // Runs one picture size past the edge, so a remainder is always covered: 250 wide with a
        // picture of 100 gives columns at 0, 100, 200 and 300, the last one outside.
        for (int x = 0; x < size.width() + pw; x += pw)
          for (int y = 0; y < size.height() + ph; y += ph) {
            p.drawImage(QPoint(x, y), image);
            ++tileCopies_;
          }
      } else {
        // Each direction stretches on its own: a 400 by 300 picture on an 800 by 600 area with
        // only wStretch set is drawn 800 by 300 from the top left.
        const QRect target(0, 0, r.wStretch ? size.width() : pw, r.hStretch ? size.height() : ph);
        p.drawImage(target, image);
      }
    }
  }
  if (g_lines.draw) {
    p.setRenderHint(QPainter::Antialiasing, true);
    g_lines.draw(p);
  }
}

void PagePaintBox::mousePressEvent(QMouseEvent* event) { PageMouseDown(event); }
void PagePaintBox::mouseMoveEvent(QMouseEvent* event) { PageMouseMove(event); }
void PagePaintBox::mouseReleaseEvent(QMouseEvent* event) { PageMouseUp(event); }

// ---- installing ----

void InstallPageDisplay(QComboBox* select, PagePaintBox* paintBox) {
  g_select = select;
  g_paintBox = paintBox;
  // Without tracking, move events arrive only while a button is down, which is all that dragging a
  // line needs.
  if (paintBox) paintBox->setMouseTracking(false);
  PageEnvironment& env = PageEnv();
  env.fillPageList = [] { FillPageList(); };
  env.redrawPage = [] { RedrawPage(); };
  env.selectPage = [](int page) { SelectPage(page); };
  env.zoomPage = [](double f) { ZoomPage(f); };
  GadgetEnv().showPage = [](int page) { ShowPage(page); };
  PageSampler().sample = SamplePaintBox;
  PageUnder().paint = PaintUnder;
  PageUnder().ready = UnderReady;
  SetPageUnder(paintBox);
  if (select) {
    // The activated signal comes only from a user's choice, so setting the index in code does not
    // run the rights check in PageSelectChange.
    QObject::connect(select, QOverload<int>::of(&QComboBox::activated), select,
                     [](int index) { PageSelectChange(index); });
  }
}

// Undoes the installation hook by hook. The line and menu hooks belong to other owners and stay
// filled.
void RemovePageDisplay() {
  PageEnvironment& env = PageEnv();
  env.fillPageList = nullptr;
  env.redrawPage = nullptr;
  env.selectPage = nullptr;
  env.zoomPage = nullptr;
  GadgetEnv().showPage = nullptr;
  PageSampler().sample = nullptr;
  SetPageUnder(nullptr);
  PageUnder() = PageUnderHooks{};
  g_select = nullptr;
  g_paintBox = nullptr;
}

// ---- pages ----

std::string PageSelectText(int page) {
  char buf[32];
  // The width is a minimum: page 7 gives "07: " and page 100 gives "100: ".
  std::snprintf(buf, sizeof buf, "%02d: ", page);
  return buf + Record(page).name;
}

void FillPageList() {
  if (!g_select) return;
  const QSignalBlocker block(g_select);
  g_select->clear();
  for (int page = 1; page <= kMaxPages; ++page) g_select->addItem(Q(PageSelectText(page)));
  // Row 0 is page 1. The clamp keeps a row selected even when CurrentPage is 0.
  g_select->setCurrentIndex(std::clamp(CurrentPage, 1, kMaxPages) - 1);
}

void ShowPageGadgets() {
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->page != CurrentPage) continue;
    g->DoAction(gaUpdate);
    g->DoAction(gaShow);
  }
}

void RefreshPage() {
  if (!g_paintBox) return;
  g_paintBox->Invalidate();
  // Unlike update, repaint paints before it returns, so RedrawPage draws the instruments over a
  // finished background.
  g_paintBox->repaint();
}

void RedrawPage() {
  RefreshPage();
  RedrawAllGadgets();
}

void HoldPagePaint(bool hold) {
  static int held = 0;
  held += hold ? 1 : -1;
  // Acts only on the outermost pair: the count going 0 to 1 turns painting off and 1 to 0 turns it
  // on; steps between 1 and 2 change nothing. Each hold therefore needs its release.
  if (!g_paintBox || held != (hold ? 1 : 0)) return;
  // Enabling again asks for a paint of the whole area.
  g_paintBox->setUpdatesEnabled(!hold);
}

void FitPaintBox(const QSize& area) {
  static QSize base(1, 1);
  // A default QSize is invalid, so a call without an argument reuses the area last given by the
  // layout.
  if (area.isValid()) base = area;
  if (!g_paintBox) return;
  QSize size = base;
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->page != CurrentPage) continue;
    // With an area of 800 by 600, a gadget at left 790 and 100 wide makes the box 895 wide (790 +
    // 100 + 5).
    size = size.expandedTo(QSize(g->view.left + g->view.width + 5, g->view.top + g->view.height + 5));
  }
  size = size.expandedTo(QSize(1, 1));
  if (g_paintBox->size() != size) g_paintBox->resize(size);
}

// The selector is brought up to date before the early return, so a renamed page gets its new text
// even when it is already on show.
void ShowPage(int page) {
  page = std::clamp(page, 1, kMaxPages);
  if (g_select) {
    const QSignalBlocker block(g_select);
    const QString text = Q(PageSelectText(page));
    if (g_select->count() >= page) {
      if (g_select->itemText(page - 1) != text) g_select->setItemText(page - 1, text);
      g_select->setCurrentIndex(page - 1);
    } else if (g_select->isEditable()) {
      g_select->setEditText(text);
    }
  }
  if (page == CurrentPage) return;
  ConfigServiceHooks& services = ConfigServices();
  if (services.closeChartInfo) services.closeChartInfo();
  if (services.clearAnnotations) services.clearAnnotations();
  if (!PageCycling && SysLogPage.load()) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "Changed to Screen: %d ", page);
    LogSystem(buf + Record(page).name);
  }
  const int old = CurrentPage;
  // With no page current, the old page's gadgets no longer match CurrentPage when gaShow reaches
  // them, which hides them. The box is detached meanwhile, so a paint event cannot draw page 0.
  // The new page is set only after this loop.
  CurrentPage = 0;
  if (g_paintBox) g_paintBox->attached = false;
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->page == old) g->DoAction(gaShow);
  CurrentPage = page;
  if (g_paintBox) g_paintBox->attached = true;
  // The size comes before the paint, since it depends on the new page's gadgets and a resize
  // invalidates the kept image.
  FitPaintBox();
  RedrawPage();
  ShowPageGadgets();
}

void SelectPage(int page) {
  if (!ValidPage(page)) return;
  MarkConfigModified();
  FillPageList();
  ShowPage(page);
}

void StepPage(bool backwards) {
  int page = CurrentPage;
  // The bound ends the search when no page qualifies. The walk wraps at both ends and can come
  // back to the starting page, for which ShowPage returns early.
  for (int i = 0; i < 101; ++i) {
    if (backwards) page = page <= 1 ? kMaxPages : page - 1;
    else page = page >= kMaxPages ? 1 : page + 1;
    if (!PageHasGadgets(page)) continue;
    if (PageCycling && Record(page).excludeCycle) continue;
    ShowPage(page);
    return;
  }
}

void ZoomPage(double factor) {
  ++LayoutBusy;
  for (Gadget* g = GadgetList; g; g = g->next) {
    if (g->page != CurrentPage) continue;
    GadgetView& v = g->view;
    if (g->kind != gkValueInd && g->kind != gkLED) {
      // The conversion cuts off fractions, so zooming is not exactly reversible: a width of 101
      // times 0.5 is 50, and times 2 is 100.
      v.width = int(v.width * factor);
      v.height = int(v.height * factor);
    }
    v.top = int(v.top * factor);
    v.left = int(v.left * factor);
  }
  --LayoutBusy;
  // A second pass, so that redrawing starts only when all places are final and LayoutBusy has been
  // lowered again.
  for (Gadget* g = GadgetList; g; g = g->next)
    if (g->page == CurrentPage) g->DoAction(gaRedraw);
  MarkConfigModified();
}

void PageSelectChange(int index) {
  if (!RequirePrivilege(1)) {
    if (g_select) {
      const QSignalBlocker block(g_select);
      g_select->setCurrentIndex(std::clamp(CurrentPage, 1, kMaxPages) - 1);
    }
    return;
  }
  PageCycling = false;
  ShowPage(index + 1);
}

// ---- mouse routing and the pop-up menu ----

void PageMouseDown(QMouseEvent* event) {
  PageCycling = false;
  const QPoint at = event->position().toPoint();
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier, ctrl = mods & Qt::ControlModifier;
  if (event->button() == Qt::LeftButton) {
    if (g_lines.toolPress && g_lines.toolPress(at.x(), at.y())) return;
    if (g_menu.nudgePickPoint) g_menu.nudgePickPoint(at.x(), at.y());
    return;
  }
  if (event->button() != Qt::RightButton) {
    Beep();
    return;
  }
  if (shift) {
    QelLine* line = nullptr;
    if (RequirePrivilege(7, true) && g_lines.grabLineEnd) line = g_lines.grabLineEnd(at.x(), at.y());
    if (line) NewLine = line;
    else Beep();
    return;
  }
  if (alt) {
    if (RequirePrivilege(7, true) && !NewLine && g_lines.newLine) NewLine = g_lines.newLine(at.x(), at.y());
    else Beep();
    return;
  }
  if (ctrl) {
    Beep();
    return;
  }
  QelLine* line = g_lines.lineAt ? g_lines.lineAt(at.x(), at.y()) : nullptr;
  if (!line) {
    ShowPageMenu(at);
  } else if (RequirePrivilege(7)) {
    if (g_lines.properties) g_lines.properties(line);
  } else {
    Beep();
  }
}

void PageMouseMove(QMouseEvent* event) {
  if (!NewLine) return;
  const QPoint at = event->position().toPoint();
  // The page can change during a drag; the line is then let go where it is instead of being moved
  // unseen.
  if (g_lines.onCurrentPage && !g_lines.onCurrentPage(NewLine)) {
    NewLine = nullptr;
    return;
  }
  if (g_lines.dragTo) g_lines.dragTo(NewLine, at.x(), at.y());
}

void PageMouseUp(QMouseEvent* event) {
  if (NewLine) {
    const QPoint at = event->position().toPoint();
    if ((!g_lines.onCurrentPage || g_lines.onCurrentPage(NewLine)) && g_lines.finish) {
      g_lines.finish(NewLine, at.x(), at.y());
      MarkConfigModified();
    }
  }
  // Cleared on each release, whether or not the line was finished; otherwise later moves would go
  // on dragging it and Alt with a right click would be refused.
  NewLine = nullptr;
  CancelDrag();
}

QStringList PageMenuItems(bool allowed) {
  if (allowed) {
    QStringList items = {QStringLiteral("Add Instrument"), QStringLiteral("Move Instruments"),
                         QStringLiteral("Page Configuration")};
    if (g_menu.extraItems) items += g_menu.extraItems();
    return items << QStringLiteral("Close");
  }
  return {QStringLiteral("No Options Available"), QStringLiteral("Close")};
}

void ShowPageMenu(const QPoint& pagePoint) {
  const bool allowed = RequirePrivilege(7);
  const QStringList items = PageMenuItems(allowed);
  QString what;
  if (g_menu.choose) {
    what = g_menu.choose(items);
  } else {
    QMenu menu(g_paintBox ? static_cast<QWidget*>(g_paintBox) : nullptr);
    for (const QString& caption : items) menu.addAction(caption);
    if (QAction* chosen = menu.exec(PointerPosition())) what = chosen->text();
  }
  // Without the rights the menu is still shown, but its choice is ignored. A dismissed menu leaves
  // the text empty.
  if (what.isEmpty() || !allowed) return;
  if (what == QStringLiteral("Add Instrument")) {
    if (g_menu.addInstrument) g_menu.addInstrument(pagePoint.x(), pagePoint.y());
  } else if (what == QStringLiteral("Move Instruments")) {
    if (g_menu.moveInstruments) g_menu.moveInstruments();
  } else if (what == QStringLiteral("Page Configuration")) {
    OpenPageNames(g_paintBox ? g_paintBox->window() : nullptr);
  } else if (what != QStringLiteral("Close") && g_menu.extraChosen) {
    g_menu.extraChosen(what, pagePoint);
  }
}
