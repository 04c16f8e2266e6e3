/*
 * Keeps the drawn lines of all pages in one linked list and handles their editing, joining, hit
 * tests, storage and mouse tools. A line links itself in when constructed and out when destroyed,
 * so new and delete are the list operations, and a walk must not read a line it has just deleted.
 * SetEnd, Straighten and Finish do nothing for a line that is not on CurrentPage. The line waiting
 * between two mouse clicks is a bare pointer and is checked with IsLiveLine before use.
 */
#include "pages/lines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/config/config.h"
#include "base/files/db.h"
#include "base/system/logs.h"
#include "pages/instruments/drag.h"
#include "pages/pagetable.h"

QelLine* LineList = nullptr;

namespace {

// While a file loads, new lines go to the tail so the list keeps the file's order.
bool g_appendAtTail = false;

void Changed() {
  if (LineEnv().changed) LineEnv().changed();
}

bool OnShow(const QelLine& l) { return l.page == CurrentPage; }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

int ClampCoord(int64_t v) { return int(std::clamp<int64_t>(v, -kLineCoordLimit, kLineCoordLimit)); }

// One "%d" of sscanf: blanks, a sign, digits; the value saturated.
bool ReadInt(const char*& p, int64_t& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  int64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    // Past 2^40 further digits are consumed but not added, so the value cannot overflow, still
    // exceeds an int for the caller's clamp, and p ends up behind the number.
    if (v < (int64_t(1) << 40)) v = v * 10 + (*p - '0');
    ++p;
  }
  value = negative ? -v : v;
  return true;
}

// One "%X": blanks, an optional 0x, hex digits.
bool ReadHex(const char*& p, uint32_t& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // The prefix is skipped only with a hex digit behind it. "0x," reads as 0 and stops at the x,
  // where the caller's comma test refuses it.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t v = 0;
  while (std::isxdigit(static_cast<unsigned char>(*p))) {
    const int c = std::tolower(static_cast<unsigned char>(*p));
    const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
    v = std::min<uint64_t>((v << 4) | uint64_t(digit), 0xFFFFFFFFull);
    ++p;
  }
  value = uint32_t(v);
  return true;
}

// A square and strict test: with d = 9, offsets of 8 and 8 are near, 9 and 0 are not.
bool Near(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t d) { return Abs(ax - bx) < d && Abs(ay - by) < d; }

}  // namespace

LineEnvironment& LineEnv() {
  static LineEnvironment env;
  return env;
}

// ---- the line ----

QelLine::QelLine(int page_, int width_, uint32_t colour_, int x1_, int y1_, int x2_, int y2_)
    : page(page_), x1(x1_), y1(y1_), x2(x2_), y2(y2_), width(width_), colour(colour_) {
  if (g_appendAtTail && LineList) {
    QelLine* tail = LineList;
    while (tail->next) tail = tail->next;
    tail->next = this;
  } else {
    next = LineList;
    LineList = this;
  }
  if (OnShow(*this)) Changed();
  MarkConfigModified();
}

QelLine::~QelLine() {
  // link is the address of the pointer that leads to a line, either the head or a next field, so
  // the first line needs no case of its own.
  for (QelLine** link = &LineList; *link; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
  if (OnShow(*this)) Changed();
  MarkConfigModified();
}

// Moves the second end only. To move the first end, callers use SwapEnds beforehand.
void QelLine::SetEnd(int x, int y) {
  if (!OnShow(*this)) return;
  x2 = x;
  y2 = y;
  Changed();
  MarkConfigModified();
}

void QelLine::SwapEnds() {
  std::swap(x1, x2);
  std::swap(y1, y2);
}

// The rise per column walked from x1 towards x2. The run is taken without its sign, so (10,0) to
// (0,5) gives 0.5, not -0.5. A vertical line gets a huge value instead of a division by zero.
float QelLine::Slope() const {
  if (x1 == x2) return 1e7f;
  return float(int64_t(y2) - y1) / float(Abs(int64_t(x2) - x1));
}

bool QelLine::HitTest(int x, int y) const {
  const float s = std::fabs(Slope());
  // Nearly upright lines are tested as vertical at x1 and nearly level ones as horizontal at y1,
  // with the line's width as the tolerance to either side.
  if (s > 20) return Abs(int64_t(x) - x1) <= width && std::min(y1, y2) <= y && y <= std::max(y1, y2);
  if (s < 0.05f) return Abs(int64_t(y) - y1) <= width && std::min(x1, x2) <= x && x <= std::max(x1, x2);
  const float slope = Slope();
  const int step = x2 > x1 ? 1 : -1;
  float fy = float(y1);
  for (int64_t sx = x1; sx != x2;) {
    sx += step;
    fy += slope;
    if (Abs(sx - x) <= 2 && Abs(int64_t(std::trunc(fy)) - y) <= 2) return true;
  }
  return false;
}

void QelLine::Straighten() {
  if (!OnShow(*this)) return;
  // Taken once, before either end moves, so at most one of the two corrections applies. From
  // (100,0) to (102,60) the slope is 30, and x2 becomes 100.
  const float s = std::fabs(Slope());
  if (s > 20) SetEnd(x1, y2);
  if (s < 0.05f) SetEnd(x2, y1);
  for (QelLine* m = LineList; m; m = m->next) {
    if (m == this || m->page != page) continue;
    // Two lines of width 2 give (4 * 3 + 6) / 2 = 9, so ends up to 8 pixels apart are joined.
    const int64_t d = ((int64_t(width) + m->width) * 3 + 6) / 2;
    if (Near(m->x1, m->y1, x1, y1, d)) {
      // SetEnd reaches only the second end, so the near first end is swapped into its place.
      m->SwapEnds();
      m->SetEnd(x1, y1);
    }
    if (Near(m->x1, m->y1, x2, y2, d)) {
      m->SwapEnds();
      m->SetEnd(x2, y2);
    }
    if (Near(m->x2, m->y2, x1, y1, d)) m->SetEnd(x1, y1);
    if (Near(m->x2, m->y2, x2, y2, d)) m->SetEnd(x2, y2);
  }
}

void QelLine::Finish(int x, int y) {
  if (!OnShow(*this)) return;
  SetEnd(x, y);
  // This line is straightened first, so that nearby ends come to it before the other lines take
  // their turn.
  SnapAllLines(this);
  // Lines no longer than their own width either way cannot be seen or hit.
  for (bool deleted = true; deleted;) {
    deleted = false;
    for (QelLine* l = LineList; l; l = l->next) {
      if (!OnShow(*l)) continue;
      // A line of width 2 from (10,10) to (12,11) goes: it spans 2 and 1 pixels, neither more than
      // its width.
      if (l->width >= Abs(int64_t(l->x1) - l->x2) && l->width >= Abs(int64_t(l->y1) - l->y2)) {
        delete l;
        deleted = true;
        // The deleted line's next can no longer be read, so the walk starts again from the head.
        break;
      }
    }
  }
  // The loop may have deleted this very line, so the head is used here and no member is touched.
  // Callers must check their pointer with IsLiveLine after Finish.
  if (LineList) SnapAllLines(LineList);
}

// ---- the list ----

QelLine* LineAt(int x, int y) {
  for (QelLine* l = LineList; l; l = l->next)
    if (OnShow(*l) && l->HitTest(x, y)) return l;
  return nullptr;
}

// Returns the line under the position with the grabbed end as its second end, ready for SetEnd.
// The horizontal distance is asked first; the vertical one can still choose the second end, as on
// an upright line, where the first is a tie.
QelLine* GrabLineEnd(int x, int y) {
  QelLine* l = LineAt(x, y);
  if (!l) return nullptr;
  if (Abs(int64_t(l->x2) - x) < Abs(int64_t(l->x1) - x)) return l;
  if (Abs(int64_t(l->y2) - y) < Abs(int64_t(l->y1) - y)) return l;
  l->SwapEnds();
  return l;
}

// Moves every line end on the shown page that lies exactly on the old point, so lines that
// Straighten has joined stay joined.
void MoveLineEnds(int oldX, int oldY, int newX, int newY) {
  if (oldX == newX && oldY == newY) return;
  for (QelLine* l = LineList; l; l = l->next) {
    if (!OnShow(*l)) continue;
    if (l->x1 == oldX && l->y1 == oldY) l->SwapEnds();
    if (l->x2 == oldX && l->y2 == oldY) l->SetEnd(newX, newY);
  }
}

void SnapAllLines(QelLine* line) {
  if (line) line->Straighten();
  for (QelLine* l = LineList; l; l = l->next) l->Straighten();
}

// Only compares addresses and never reads through line, so a pointer to a line already deleted may
// be passed.
bool IsLiveLine(const QelLine* line) {
  if (!line) return false;
  for (const QelLine* l = LineList; l; l = l->next)
    if (l == line) return true;
  return false;
}

bool DeleteLine(QelLine* line) {
  if (!IsLiveLine(line)) return false;
  delete line;
  return true;
}

// The line starts with no length and belongs to the list at once. Finish deletes it if it has not
// grown beyond its width.
QelLine* StartNewLine(int x, int y) { return new QelLine(CurrentPage, kNewLineWidth, 0, x, y, x, y); }

int LineCount() {
  int n = 0;
  for (const QelLine* l = LineList; l; l = l->next) ++n;
  return n;
}

void ClearLines() {
  while (LineList) delete LineList;
}

void InitLines() {
  // This frees nothing, which is why LoadLines calls ClearLines beforehand.
  LineList = nullptr;
  PageEnvironment& env = PageEnv();
  env.deletePageLines = DeletePageLines;
  env.copyPageLines = CopyPageLines;
  env.movePageLines = MovePageLines;
  // A line being drawn follows an instrument dragged along with it.
  MoveNewLineEnd = [](QelLine* l, int dx, int dy) {
    if (IsLiveLine(l) && l->page == CurrentPage) MoveLineEnds(l->x2, l->y2, l->x2 + dx, l->y2 + dy);
  };
}

void DeletePageLines(int page) {
  // Deleting a line stores its successor in the pointer that link refers to, so link advances only
  // past lines that stay.
  for (QelLine** link = &LineList; *link;) {
    if ((*link)->page == page) delete *link;  // unlinks itself
    else link = &(*link)->next;
  }
}

void CopyPageLines(int a, int b) {
  // New lines go to the front, so the walk never meets them.
  for (QelLine* l = LineList; l; l = l->next)
    if (l->page == a) new QelLine(b, l->width, l->colour, l->x1, l->y1, l->x2, l->y2);
}

void MovePageLines(int a, int b) {
  // Set when any line has moved, whichever page is on show.
  bool shown = false;
  for (QelLine* l = LineList; l; l = l->next) {
    if (l->page != a) continue;
    l->page = b;
    shown = true;
  }
  if (shown) {
    Changed();
    MarkConfigModified();
  }
}

// ---- the [Lines] section ----

std::string LineValue(const QelLine& l) {
  // Six numbers of up to 11 characters, 8 hex digits and 6 commas make 80 characters, so the text
  // fits.
  char text[96];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%X,%d", l.x1, l.y1, l.x2, l.y2, l.width, l.colour, l.page);
  return text;
}

bool ParseLineValue(const std::string& text, LineFields& f) {
  const char* p = text.c_str();
  int64_t v[5] = {};
  for (int i = 0; i < 5; ++i) {
    if (!ReadInt(p, v[i]) || *p++ != ',') return false;
  }
  uint32_t colour = 0;
  if (!ReadHex(p, colour) || *p++ != ',') return false;
  int64_t page = 0;
  if (!ReadInt(p, page)) return false;
  // The fields are written only after the whole value has been read, so f is unchanged when the
  // result is false.
  f.x1 = ClampCoord(v[0]);
  f.y1 = ClampCoord(v[1]);
  f.x2 = ClampCoord(v[2]);
  f.y2 = ClampCoord(v[3]);
  f.width = int(std::clamp<int64_t>(v[4], 1, kLineMaxWidth));
  f.colour = colour;
  f.page = int(std::clamp<int64_t>(page, INT32_MIN, INT32_MAX));
  return true;
}

void SaveLines(Db& db) {
  db.SelectSection("Lines");
  int n = 0;
  // Numbers run from 0 without gaps, because LoadLines stops at the first missing one.
  for (const QelLine* l = LineList; l; l = l->next) db.PutString("L" + std::to_string(n++), LineValue(*l));
}

namespace {

// The lines of the section the loop below never came to: past a missing
// number (`stop`), twice in the file, of another key, or past the number
// kept. A save would lose them.
void NameUnreadLines(Db& db, int stop) {
  int beyond = 0;
  std::vector<bool> seen(kLineLoadLimit, false);
  for (const std::string& key : db.SectionKeys()) {
    // At most nine digits are accepted, so the number fits even a 32-bit long.
    const bool numbered = key.size() >= 2 && key.size() <= 10 && key[0] == 'L' &&
                          key.find_first_not_of("0123456789", 1) == std::string::npos;
    const long n = numbered ? std::strtol(key.c_str() + 1, nullptr, 10) : -1;
    // Large numbers and the -1 of other keys are sorted out first, so n is a valid index when seen
    // is reached. With L0, L1 and L3 in the file, stop is 2 and L3 is reported as after a missing
    // line.
    if (n >= kLineLoadLimit) {
      ++beyond;
    } else if (n < 0) {
      ConfigNotRead("[Lines] " + key);
    } else if (n >= stop || seen[static_cast<size_t>(n)]) {
      ConfigNotRead("[Lines] " + key + (n >= stop ? " (after a missing line)" : " (again)"));
    } else {
      seen[static_cast<size_t>(n)] = true;
    }
  }
  if (beyond > 0)
    ConfigLeftOut(std::to_string(beyond) + (beyond == 1 ? " line" : " lines") + " after the first " +
                  std::to_string(kLineLoadLimit));
}

}  // namespace

void LoadLines(Db& db) {
  // Lines left from before are freed, not forgotten.
  ClearLines();
  InitLines();
  if (!db.SelectSection("Lines")) return;
  g_appendAtTail = true;
  int stop = kLineLoadLimit;
  for (int n = 0; n < kLineLoadLimit; ++n) {
    const std::string key = "L" + std::to_string(n);
    const std::string value = db.GetString(key);
    // An empty value counts as missing and ends the loading, whereas an unreadable one is reported
    // and passed over.
    if (value.empty()) {
      stop = n;
      break;
    }
    LineFields f;
    if (!ParseLineValue(value, f)) {
      std::string line = "Lines: " + key;
      line += '=';
      line += value;
      line += " skipped";
      LogDebug(line);
      ConfigNotRead("[Lines] " + key);
      continue;
    }
    new QelLine(f.page, f.width, f.colour, f.x1, f.y1, f.x2, f.y2);
  }
  g_appendAtTail = false;
  NameUnreadLines(db, stop);
}

// ---- line tools ----

namespace {
int g_tool = ltNone;
QelLine* g_toolLine = nullptr;  // the line the armed tool drags
QelLine* g_pending = nullptr;   // waits for the second click
bool g_pendingNew = false;      // it is a new line, not a grabbed end
bool g_secondClick = false;
int g_pressX = 0, g_pressY = 0;
}  // namespace

void ArmLineTool(int tool) {
  g_tool = tool == ltDraw || tool == ltMoveEnd ? tool : ltNone;
  g_toolLine = g_pending = nullptr;
  g_secondClick = false;
}

int ArmedLineTool() { return g_tool; }

// Serves both press-drag-release and click-then-click. A first press makes or grabs a line; if
// LineToolRelease left it pending, the next press takes it up again and moves its end here. True
// means the tool used the press, even when drag is null because no line was hit.
bool LineToolPress(int x, int y, QelLine*& drag) {
  drag = nullptr;
  if (g_pending && IsLiveLine(g_pending) && g_pending->page == CurrentPage) {
    drag = g_toolLine = g_pending;
    g_pending = nullptr;
    g_secondClick = true;
    // A new line's far end goes alone: the lines its start touches stay.
    if (g_pendingNew) drag->SetEnd(x, y);
    else MoveLineEnds(drag->x2, drag->y2, x, y);
    return true;
  }
  g_pending = nullptr;
  if (g_tool == ltNone) return false;
  g_pendingNew = g_tool == ltDraw;
  drag = g_pendingNew ? StartNewLine(x, y) : GrabLineEnd(x, y);
  g_toolLine = drag;
  g_secondClick = false;
  g_pressX = x;
  g_pressY = y;
  return true;
}

bool LineToolRelease(const QelLine* line, int x, int y) {
  // A release that does not belong to the tool's line leaves the tool armed.
  if (!line || line != g_toolLine) return true;
  // Releasing where the press was makes it the first of two clicks: the line waits, and false says
  // it is not finished. After a second click this test is skipped, so the tool is disarmed even
  // without movement.
  if (!g_secondClick && x == g_pressX && y == g_pressY) {
    g_pending = g_toolLine;
    return false;
  }
  ArmLineTool(ltNone);
  return true;
}
