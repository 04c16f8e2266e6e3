/*
 * Fills the page display's hook tables with the line and nudge functions, so that painting, mouse
 * gestures and menu choices on the page reach them. Choosing a line tool only arms it; the next
 * press on the page goes through toolPress, which hands the line to the drag as NewLine.
 */
#include "app/linetools_ui.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

#include "app/pagedisplay_ui.h"
#include "base/config/config.h"
#include "base/users/users.h"
#include "pages/instruments/drag.h"
#include "pages/lines.h"
#include "pages/editors/lines_ui.h"
#include "pages/editors/nudge_ui.h"

const char* const DrawLineItem = "Draw Line";
const char* const MoveLineEndItem = "Move Line End";

namespace {

// QPointers turn null when the widget is destroyed, so hooks that outlive the window find null
// instead of a dangling pointer.
QPointer<QWidget> g_window;
QPointer<PagePaintBox> g_box;

// A line may be deleted during a gesture; a pointer that is no longer live becomes null before it
// is used.
QelLine* Live(QelLine* line) { return IsLiveLine(line) ? line : nullptr; }

}  // namespace

void InstallLineTools(QWidget* mainWindow, PagePaintBox* paintBox) {
  g_window = mainWindow;
  g_box = paintBox;
  // Many changes in one gesture give one repaint.
  LineEnv().changed = [] {
    if (g_box) g_box->Invalidate();
  };
  PageLineHooks& hooks = PageLines();
  hooks.draw = [](QPainter& p) { DrawPageLines(p); };
  hooks.overlay = [](QPainter& p) { DrawNudgeSelection(p); };
  hooks.lineAt = [](int x, int y) { return LineAt(x, y); };
  hooks.grabLineEnd = [](int x, int y) { return GrabLineEnd(x, y); };
  hooks.newLine = [](int x, int y) { return StartNewLine(x, y); };
  hooks.onCurrentPage = [](QelLine* l) { return Live(l) && l->page == CurrentPage; };
  hooks.dragTo = [](QelLine* l, int x, int y) {
    if (Live(l)) MoveLineEnds(l->x2, l->y2, x, y);
  };
  // The line tool sees the release first, and Finish runs only if it returns true.
  hooks.finish = [](QelLine* l, int x, int y) {
    if (Live(l) && LineToolRelease(l, x, y)) l->Finish(x, y);
  };
  hooks.properties = [](QelLine* l) { OpenLineProperties(g_window, l); };
  // Gives false only when no tool is armed and no line takes the press.
  hooks.toolPress = [](int x, int y) {
    if (ArmedLineTool() == ltNone) {
      QelLine* drag = nullptr;
      // A line waiting for its second click.
      if (!LineToolPress(x, y, drag)) return false;
      NewLine = drag;
      return true;
    }
    if (!RequirePrivilege(7)) {
      // Disarmed on refusal, so that the next press is not refused again.
      ArmLineTool(ltNone);
      return true;
    }
    QelLine* drag = nullptr;
    LineToolPress(x, y, drag);
    if (drag) NewLine = drag;
    else QApplication::beep();
    return true;
  };
  PageMenuHooks& menu = PageMenu();
  menu.moveInstruments = [] { OpenNudge(nullptr); };
  menu.nudgePickPoint = [](int x, int y) { NudgePickPoint(x, y); };
  menu.extraItems = [] { return QStringList{DrawLineItem, MoveLineEndItem}; };
  menu.extraChosen = [](const QString& item, const QPoint&) {
    if (item == DrawLineItem) ArmLineTool(ltDraw);
    if (item == MoveLineEndItem) ArmLineTool(ltMoveEnd);
  };
}
