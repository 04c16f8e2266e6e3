// The trend chart: up to eight channels of per-mille samples drawn against
// time, with grid, time and value scales, limit lines and a filled channel.
// The Graph instrument and the chart logger window share the painting.
#pragma once
#include <QFont>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "pages/charts/chartlog.h"

class Gadget;
class InstrumentWidget;
class QPainter;

struct TrendChannel {
  uint32_t colour = 0;
  bool visible = false;
  double from = 0.0, to = 1.0;  // engineering units of per mille 0 and 1000
  std::string unit;
  int digital = 0;  // the newest per mille, marked at the right edge
  bool operator==(const TrendChannel&) const = default;
};

struct TrendLook {
  std::string caption;
  QFont font;
  uint32_t lineColour = 0;  // grid, scales and texts
  uint32_t bevelOuter = 0xC0C0C0, bevelInner = 0x808080;
  int bevelWidth = 0;
  bool showCaption = true, grid = true, date = true, time = true, rightScale = true;
  TrendChannel channels[8];
  int fillChannel = 0;                // 1..8 drawn filled; 0 none
  double zoom = 1.0;                  // vertical: 2 shows the lower half of the range
  int gridXPixel = 60;                // pixels between time grid lines
  int intervalMs = 1000;              // milliseconds per pixel column
  int lowLimit = 0, highLimit = 100;  // on the chart's 0..100 scale
  uint32_t lowColour = 0, highColour = 0;
  bool limits = true;
  double endTime = 0.0;        // time of the right edge when there are no records
  int cursor = -1;             // record under the cursor line; -1 none
  bool gridFromFirst = false;  // time grid from the first record (a view started on a division)
  int leftScaleWidth = 0;      // least width of the left scale's column (room for a box laid over it)
  bool operator==(const TrendLook&) const = default;
};

// The plot rectangle inside a chart of the given rectangle.
QRectF TrendPlotArea(const QRectF& all, const TrendLook& look);
// The record drawn in the pixel column at x (records oldest first, the
// newest at the plot's right edge); -1 outside the records.
int TrendRecordAt(const QRectF& all, const TrendLook& look, size_t count, double x);
// The look of a Graph instrument's chart in the font.
TrendLook TrendLookOf(const Gadget& gadget, const QFont& font);
// Paints the chart; records are oldest first, one per pixel column, the
// newest in the plot's rightmost column.
void PaintTrend(QPainter& p, const QRectF& all, const TrendLook& look, const std::deque<LogRecord>& records);

// A chart as a plain widget (the logger window). The mouse hooks get the
// position in the widget and the buttons held.
class TrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit TrendChart(QWidget* parent = nullptr) : QWidget(parent) {}
  TrendLook look;
  std::deque<LogRecord> records;
  std::function<void(int x, int y, Qt::MouseButton button)> pressed, released;
  std::function<void(int x, int y)> moved;
  // A view read from its start (the logger's): records that do not fill the
  // plot start at its left edge, not at its right as a live trend's do.
  bool fromLeft = false;
  // The record at the widget's x, or -1.
  int RecordAt(int x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The plot columns the records take up to the right edge.
  size_t DrawnCount() const;
};

// The Graph instrument's control.
InstrumentWidget* MakeTrendControl(Gadget& gadget, QWidget* parent);
// What a Graph control shows, and where it was last pressed (-1 never).
struct TrendControlState {
  const TrendLook* look = nullptr;
  const std::deque<LogRecord>* records = nullptr;
  int pressX = -1;
};
bool TrendControlOf(QWidget* control, TrendControlState& state);
// The control's cursor line on the record (-1 hides it).
void SetTrendControlCursor(QWidget* control, int record);
