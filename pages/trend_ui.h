// The trend chart: up to eight channels of per-mille samples drawn against
// time, with grid, time and value scales, limit lines and a filled channel.
// The Graph instrument and the chart logger window share the painting.
#pragma once
#include <QFont>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>

#include "pages/chartlog.h"

class Gadget;
class InstrumentWidget;
class QPainter;

struct TrendChannel {
  uint32_t colour = 0;
  bool visible = false;
  double from = 0.0, to = 1.0;  // engineering units of per mille 0 and 1000
  std::string unit;
  int digital = 0;              // the newest per mille, marked at the right edge
  bool operator==(const TrendChannel&) const = default;
};

struct TrendLook {
  std::string caption;
  QFont font;
  uint32_t lineColour = 0;        // grid, scales and texts
  uint32_t bevelOuter = 0xC0C0C0, bevelInner = 0x808080;
  int bevelWidth = 0;
  bool showCaption = true, grid = true, date = true, time = true, rightScale = true;
  TrendChannel channels[8];
  int fillChannel = 0;            // 1..8 drawn filled; 0 none
  double zoom = 1.0;              // vertical: 2 shows the lower half of the range
  int gridXPixel = 60;            // pixels between time grid lines
  int intervalMs = 1000;          // milliseconds per pixel column
  int lowLimit = 0, highLimit = 100;  // on the chart's 0..100 scale
  uint32_t lowColour = 0, highColour = 0;
  bool limits = true;
  double endTime = 0.0;           // time of the right edge when there are no records
  bool operator==(const TrendLook&) const = default;
};

// The plot rectangle inside a chart of the given rectangle.
QRectF TrendPlotArea(const QRectF& all, const TrendLook& look);
// Paints the chart; records are oldest first, one per pixel column, the
// newest in the plot's rightmost column.
void PaintTrend(QPainter& p, const QRectF& all, const TrendLook& look, const std::deque<LogRecord>& records);

// A chart as a plain widget (the logger window).
class TrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit TrendChart(QWidget* parent = nullptr) : QWidget(parent) {}
  TrendLook look;
  std::deque<LogRecord> records;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The Graph instrument's control.
InstrumentWidget* MakeTrendControl(Gadget& gadget, QWidget* parent);
