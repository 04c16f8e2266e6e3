// Lines drawn on pages (pipes, wiring, frames): the line record, the list of
// every page's lines (newest first), the geometry of hitting, grabbing,
// joining, straightening and snapping, and the [Lines] section of the QEL
// file. The page display paints the lines; a change asks it through
// LineEnv(). Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class Db;

// Coordinates read from a file are kept within this many pixels of the origin.
constexpr int kLineCoordLimit = 1000000;
constexpr int kLineMaxWidth = 99;
constexpr int kNewLineWidth = 3;
// At most this many keys L0.. are read from a file.
constexpr int kLineLoadLimit = 301;

struct QelLine {
  // Fills the line, pushes it at the front of LineList, asks for a repaint
  // and marks the configuration modified.
  QelLine(int page, int width, uint32_t colour, int x1, int y1, int x2, int y2);
  // Unlinks the line, asks for a repaint and marks the configuration modified.
  ~QelLine();
  QelLine(const QelLine&) = delete;
  QelLine& operator=(const QelLine&) = delete;

  QelLine* next = nullptr;
  int32_t page = 1;
  int32_t x1 = 0, y1 = 0;
  int32_t x2 = 0, y2 = 0;  // the end that follows a drag
  int32_t width = kNewLineWidth;
  uint32_t colour = 0;  // Windows colour integer

  // Only on the page on show: end 2 := (x, y), repaint, modified.
  void SetEnd(int x, int y);
  void SwapEnds();
  // (y2 - y1) / |x2 - x1| in single precision, 1e7 when x1 = x2.
  float Slope() const;
  bool HitTest(int x, int y) const;
  // Only on the page on show: near-vertical and near-horizontal lines are
  // made exact, then the other lines' ends near its ends join them.
  void Straighten();
  // Ends a drag at (x, y): end 2 there, snapping, tiny lines deleted. The
  // line itself may be deleted: do not use it afterwards.
  void Finish(int x, int y);
};

// Every line of every page, newest first.
extern QelLine* LineList;

// What the lines ask of the page display; empty: nothing is repainted.
struct LineEnvironment {
  std::function<void()> changed;  // a line of the page on show changed
};
LineEnvironment& LineEnv();

// First line of the page on show under the point, in list order.
QelLine* LineAt(int x, int y);
// LineAt, with the end nearer to the point made end 2.
QelLine* GrabLineEnd(int x, int y);
// Every line end of the page on show lying exactly at the old point moves to
// the new one (joined lines move together).
void MoveLineEnds(int oldX, int oldY, int newX, int newY);
// Straighten of the line, then of every line in list order.
void SnapAllLines(QelLine* line);
// True when the pointer is a line in LineList.
bool IsLiveLine(const QelLine* line);
// Deletes the line when it is live; false otherwise.
bool DeleteLine(QelLine* line);
// A new line of the page on show, width 3, black, both ends at the point.
QelLine* StartNewLine(int x, int y);
int LineCount();

// Deletes every line (a configuration closed).
void ClearLines();
// The list head set to none without freeing (start-up, before loading), and
// the page table's line hooks installed.
void InitLines();
void DeletePageLines(int page);
// A copy of every line of page a on page b.
void CopyPageLines(int a, int b);
void MovePageLines(int a, int b);

// The [Lines] section: keys "L%d" in list order, values
// "%d,%d,%d,%d,%d,%X,%d" (x1, y1, x2, y2, width, colour, page).
void SaveLines(Db& db);
// Keys L0 .. L300 until the first empty or missing one; a value without its
// seven fields is skipped. The list takes the file's order.
void LoadLines(Db& db);
// One value of the section, and its reading (false without seven fields).
std::string LineValue(const QelLine& line);
struct LineFields {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0, page = 0;
  uint32_t colour = 0;
};
bool ParseLineValue(const std::string& text, LineFields& fields);

// Line tools of the page menu, for desktops that take Alt + drag for
// themselves: once armed, a left drag on the page draws a line (or drags a
// line end); a click without a drag takes a second click for the other end.
enum LineTool { ltNone = 0, ltDraw = 1, ltMoveEnd = 2 };
void ArmLineTool(int tool);
int ArmedLineTool();
// A left press on the page: false when no tool is armed. Otherwise drag is
// the line whose end 2 now follows the mouse (none: no line there).
bool LineToolPress(int x, int y, QelLine*& drag);
// The release of a drag: true when the line is to be finished now, false
// when it waits for the second click.
bool LineToolRelease(const QelLine* line, int x, int y);
