/*
 * Draws a strip chart and maps mouse positions back to records. PaintTrend gets the rectangles
 * from LayoutOf, packs them with colours and zoom into a TrendFrame, and hands that to the
 * painters from back to front: limits, grids, channels, tags, then the cursor line and border. A
 * record takes one pixel column, counted back from the floored right edge of the plot, and
 * painting and TrendRecordAt must keep to the same rule. Two widgets use this: TrendChart paints
 * its own fields, while GraphControl copies look and records from a Gadget in Take and paints the
 * copies.
 */
#include "pages/trend_ui.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/floatformat.h"
#include "pages/gadget.h"
#include "pages/gadgetmouse.h"
#include "pages/instrument_ui.h"
#include "base/datetime.h"

namespace {

// caption stays an empty rectangle when no caption is to be shown, and PaintTrend tests for that
// instead of checking the look again.
struct Layout {
  QRectF inner, caption, plot;
  double lineH = 12;
};

// The first visible channel sets the left scale for the whole chart. With none visible it falls
// back to channel 0, so callers may use the pointer without a null check.
const TrendChannel* ScaleChannel(const TrendLook& look) {
  for (const TrendChannel& c : look.channels)
    if (c.visible) return &c;
  return &look.channels[0];
}

// The result is used as a divisor for the scales, so zero, negative, tiny and non-finite values
// become 1.
double Zoom(const TrendLook& look) { return look.zoom > 0.01 && std::isfinite(look.zoom) ? look.zoom : 1.0; }

Layout LayoutOf(const QRectF& all, const TrendLook& look) {
  Layout l;
  const double bw = std::max(0, look.bevelWidth);
  l.inner = all.adjusted(bw, bw, -bw, -bw);
  const QFontMetricsF fm(look.font);
  l.lineH = fm.height();
  QRectF r = l.inner.adjusted(2, 2, -2, -2);
  if (look.showCaption && !look.caption.empty()) {
    l.caption = QRectF(r.left(), r.top(), r.width(), l.lineH + 2);
    r.setTop(r.top() + l.lineH + 3);
  } else {
    // Scale labels are centred on their grid lines, so without a caption half a text line is kept
    // free for the label at the plot's top edge.
    r.setTop(r.top() + l.lineH / 2);
  }
  const TrendChannel* c = ScaleChannel(look);
  // Value at the plot's top edge: a channel from 0 to 200 at zoom 2 gives 0 + 200 / 2 = 100. The
  // left margin is then sized for the wider of the two end labels.
  const double top = c->from + (c->to - c->from) / Zoom(look);
  const double step = NiceStep(top - c->from, 5);
  const double leftW = std::max(fm.horizontalAdvance(Utf8(ScaleMarkText(top, step))),
                                fm.horizontalAdvance(Utf8(ScaleMarkText(c->from, step)))) + 6;
  const double rightW = look.rightScale ? fm.horizontalAdvance(QStringLiteral("100%")) + 6 : 4;
  const double bottomH = (look.time ? l.lineH : 0) + (look.date ? l.lineH : 0) + 3;
  // The minimum of 4 keeps width and height positive when the chart is smaller than its margins
  // and labels.
  l.plot = QRectF(r.left() + leftW, r.top(), std::max(4.0, r.width() - leftW - rightW),
                  std::max(4.0, r.height() - bottomH - l.lineH / 2));
  return l;
}

QString TimeLabel(double t, bool seconds) {
  const DateTimeParts d = DecodeDateTime(t);
  char buf[32];
  if (seconds)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d", d.hour, d.minute);
  return QString::fromLatin1(buf);
}

QString DateLabel(double t) {
  const DateTimeParts d = DecodeDateTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%d", d.day, d.month);
  return QString::fromLatin1(buf);
}

// What the parts of a trend chart share: its rectangles, its look, its zoom
// and colours.
struct TrendFrame {
  QRectF all, plot;
  const TrendLook& look;
  Layout l;
  double zoom;
  QColor lines, grid;
  double right;  // the newest record's column
  // Per mille to y, growing upwards from the plot's bottom. In a plot 200 high, 500 lies 100 above
  // the bottom at zoom 1 and 200 above it, at the top edge, at zoom 2. Larger values land above
  // the plot, so callers clip or clamp.
  double Y(double perMille) const { return plot.bottom() - plot.height() * (perMille / 1000.0) * zoom; }
};

// Limit bands and lines (on the 0..100 scale).
void PaintLimits(QPainter& p, const TrendFrame& f) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  p.save();
  p.setClipRect(plot);
  QColor low = WinColour(look.lowColour), high = WinColour(look.highColour);
  // Limits are on 0..100 and Y takes per mille, hence the factor 10. At zoom 2 a high limit of 80
  // becomes 800 per mille, 1.6 plot heights above the bottom, and the clip hides its line.
  const double yl = f.Y(look.lowLimit * 10.0), yh = f.Y(look.highLimit * 10.0);
  QColor lowFill = low, highFill = high;
  lowFill.setAlpha(38);
  highFill.setAlpha(38);
  p.fillRect(QRectF(plot.left(), yl, plot.width(), plot.bottom() - yl), lowFill);
  p.fillRect(QRectF(plot.left(), plot.top(), plot.width(), yh - plot.top()), highFill);
  p.setPen(QPen(Shade(low, 80), 1.2, Qt::DashLine));
  p.drawLine(QPointF(plot.left(), yl), QPointF(plot.right(), yl));
  p.setPen(QPen(Shade(high, 80), 1.2, Qt::DashLine));
  p.drawLine(QPointF(plot.left(), yh), QPointF(plot.right(), yh));
  p.restore();
}

// Value grid lines and the scales left (values) and right (per cent).
void PaintValueGrid(QPainter& p, const TrendFrame& f) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  const QRectF& all = f.all;
  const Layout& l = f.l;
  const double zoom = f.zoom;
  const QColor& lines = f.lines;
  const QColor& gridColour = f.grid;
  const TrendChannel* sc = ScaleChannel(look);
  const double top = sc->from + (sc->to - sc->from) / zoom;
  const double span = top - sc->from;
  // Fewer divisions on a low plot keep the labels from crowding. With 10 divisions the even ones
  // are labelled, with 5 or 2 each one is.
  const int divisions = plot.height() >= 120 ? 10 : plot.height() >= 50 ? 5 : 2;
  for (int i = 0; i <= divisions; ++i) {
    const double y = plot.bottom() - plot.height() * i / divisions;
    if (look.grid && i > 0 && i < divisions) {
      p.setPen(QPen(gridColour, 1));
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const bool label = divisions <= 5 || i % 2 == 0;
    if (!label) continue;
    p.setPen(lines);
    const QString left = Utf8(ScaleMarkText(sc->from + span * i / divisions, span / divisions));
    p.drawText(QRectF(all.left(), y - l.lineH / 2, plot.left() - all.left() - 3, l.lineH),
               Qt::AlignRight | Qt::AlignVCenter, left);
    if (look.rightScale) {
      // The right scale follows the zoom too: at zoom 2 the top division reads 50%, because half
      // of the range fills the plot.
      const QString pc = Utf8(ScaleMarkText(100.0 / zoom * i / divisions, 100.0 / zoom / divisions)) + "%";
      p.drawText(QRectF(plot.right() + 3, y - l.lineH / 2, all.right() - plot.right() - 3, l.lineH),
                 Qt::AlignLeft | Qt::AlignVCenter, pc);
    }
  }
}

// Time grid from the right edge, one line every gridXPixel columns.
void PaintTimeGrid(QPainter& p, const TrendFrame& f, double endTime, double firstColumn) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  const QRectF& all = f.all;
  const Layout& l = f.l;
  const QColor& lines = f.lines;
  const QColor& gridColour = f.grid;
  const QFontMetricsF fm(look.font);
  const double right = f.right;
  const double msPerPx = std::max(1, look.intervalMs);
  // The lower bound also keeps the step away from zero, which would leave the loop below without
  // an end.
  const int gx = std::max(10, look.gridXPixel);
  // Seconds appear when a division covers less than two minutes: 1000 ms times 60 pixels is 60000,
  // below 120000, so the labels read hh:mm:ss.
  const bool seconds = msPerPx * gx < 60000 * 2;
  const double labelW = fm.horizontalAdvance(seconds ? QStringLiteral("00:00:00") : QStringLiteral("00:00")) + 6;
  // Labels are thinned so that they do not overlap: a label 56 wide on a 20 pixel grid gives
  // ceil(2.8) = 3, one label every third line.
  const int labelEvery = std::max(1, int(std::ceil(labelW / gx)));
  int n = 0;
  // From the first record when the view starts on a division, else from the newest.
  double x = right;
  double stepX = -gx;
  if (look.gridFromFirst && firstColumn <= right) {
    x = firstColumn;
    // Jumps by whole divisions so that the lines stay tied to the first record while it is out of
    // view. With x at -130, the left edge at 40 and gx 60, ceil(169.5 / 60) = 3 steps lead to x =
    // 50.
    if (x < plot.left() - 0.5) x += std::ceil((plot.left() - 0.5 - x) / gx) * gx;
    stepX = gx;
  }
  for (; x >= plot.left() - 0.5 && x <= right + 0.5; x += stepX, ++n) {
    if (look.grid && x < right && x > plot.left()) {
      p.setPen(QPen(gridColour, 1));
      p.drawLine(QPointF(x + 0.5, plot.top()), QPointF(x + 0.5, plot.bottom()));
    }
    // Without a valid end time the grid lines are still drawn, just unlabelled.
    if (n % labelEvery != 0 || endTime <= 0) continue;
    const double t = endTime - (right - x) * msPerPx / 86400000.0;
    p.setPen(lines);
    double y = plot.bottom() + 2;
    const double lx = std::clamp(x - labelW / 2, all.left() + 1, all.right() - labelW - 1);
    if (look.time) {
      p.drawText(QRectF(lx, y, labelW, l.lineH), Qt::AlignCenter, TimeLabel(t, seconds));
      y += l.lineH;
    }
    if (look.date) p.drawText(QRectF(lx, y, labelW, l.lineH), Qt::AlignCenter, DateLabel(t));
  }
}

// One channel's path, newest record at the right; closed down to the base
// line when filled. A record the channel does not hold breaks the path.
QPainterPath ChannelPath(const TrendFrame& f, const std::deque<LogRecord>& records, int ch, bool closed) {
  const QRectF& plot = f.plot;
  const double right = f.right;
  const int count = int(records.size());
  QPainterPath path;
  bool open = false;
  double firstX = 0, lastX = 0;
  for (int i = 0; i < count; ++i) {
    // With 100 records and right at 500, record 99 lands on 500 and record 0 on 401.
    const double x = right - (count - 1 - i);
    if (x < plot.left() - 1) continue;
    const int pm = records[size_t(i)].values[ch];
    // A value above 1000 means no sample. A filled run is brought down to the base line and closed
    // here, so the fill does not reach across the gap; the next sample starts a new subpath.
    if (pm > 1000) {
      if (closed && open) {
        path.lineTo(lastX, plot.bottom());
        path.lineTo(firstX, plot.bottom());
        path.closeSubpath();
      }
      open = false;
      continue;
    }
    const QPointF pt(x, f.Y(pm));
    if (!open) {
      if (closed) {
        path.moveTo(x, plot.bottom());
        path.lineTo(pt);
      } else {
        path.moveTo(pt);
      }
      open = true;
      firstX = x;
    } else {
      path.lineTo(pt);
    }
    lastX = x;
  }
  if (closed && open) {
    path.lineTo(lastX, plot.bottom());
    path.closeSubpath();
  }
  return path;
}

// Channels: the filled one first, then the lines.
void PaintChannels(QPainter& p, const TrendFrame& f, const std::deque<LogRecord>& records) {
  const TrendLook& look = f.look;
  p.save();
  // One pixel more above and below lets the 1.6 wide lines at 0 and 1000 per mille show at full
  // width.
  p.setClipRect(f.plot.adjusted(0, -1, 0, 1));
  if (look.fillChannel >= 1 && look.fillChannel <= 8 && look.channels[look.fillChannel - 1].visible) {
    QColor c = WinColour(look.channels[look.fillChannel - 1].colour);
    c.setAlpha(90);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(ChannelPath(f, records, look.fillChannel - 1, true));
  }
  // Counting down paints channel 0 last, so lower channels lie on top where lines cross.
  for (int ch = 7; ch >= 0; --ch) {
    const TrendChannel& c = look.channels[ch];
    if (!c.visible) continue;
    p.setPen(QPen(WinColour(c.colour), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ChannelPath(f, records, ch, false));
  }
  p.restore();
}

// Each channel's newest value marked at the right edge.
void PaintChannelTags(QPainter& p, const TrendFrame& f) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  for (int ch = 0; ch < 8; ++ch) {
    const TrendChannel& c = look.channels[ch];
    if (!c.visible || c.digital > 1000 || c.digital < 0) continue;
    // At zoom 2 a value of 800 lies above the plot; the clamp holds its tag at the top edge.
    const double y = std::clamp(f.Y(c.digital), plot.top(), plot.bottom());
    QPainterPath tag;
    tag.moveTo(plot.right(), y);
    tag.lineTo(plot.right() + 5, y - 3.5);
    tag.lineTo(plot.right() + 5, y + 3.5);
    tag.closeSubpath();
    p.setPen(QPen(Shade(WinColour(c.colour), 50), 0.8));
    p.setBrush(WinColour(c.colour));
    p.drawPath(tag);
  }
}

}  // namespace

QRectF TrendPlotArea(const QRectF& all, const TrendLook& look) { return LayoutOf(all, look).plot; }

// Inverse of the column rule in ChannelPath, with -1 for no record. With 100 records and right at
// 500, x = 498.3 gives lround(1.7) = 2 and so record 97.
int TrendRecordAt(const QRectF& all, const TrendLook& look, size_t count, double x) {
  const QRectF plot = LayoutOf(all, look).plot;
  if (count == 0 || x < plot.left() - 0.5 || x > plot.right() + 0.5) return -1;
  const double right = std::floor(plot.right());
  const long i = long(count) - 1 - std::lround(right - x);
  return i >= 0 && i < long(count) ? int(i) : -1;
}

// Leaves cursor, limits and endTime at their defaults, as the view does not supply them here;
// GraphControl sets the cursor in Take and endTime in Paint.
TrendLook TrendLookOf(const Gadget& g, const QFont& font) {
  const GadgetView& v = g.view;
  const ChartView& c = v.chart;
  TrendLook look;
  look.caption = v.caption;
  look.font = font;
  look.lineColour = c.lineColour;
  look.bevelOuter = v.bevelOuter;
  look.bevelInner = v.bevelInner;
  look.bevelWidth = c.bevelWidth;
  look.showCaption = v.options & coCaption;
  look.grid = v.options & coGrid;
  look.date = v.options & coDate;
  look.time = v.options & coTime;
  look.rightScale = v.options & coRightScale;
  for (int i = 0; i < 8; ++i) {
    const ChartChannelView& ch = c.channels[i];
    look.channels[i] = TrendChannel{ch.colour, ch.visible, ch.valueFrom, ch.valueTo, ch.unit, ch.digital};
  }
  look.fillChannel = c.fillChannel;
  look.zoom = c.zoom;
  look.gridXPixel = c.gridXPixel;
  look.intervalMs = c.intervalMs;
  look.lowLimit = c.lowLimit;
  look.highLimit = c.highLimit;
  look.lowColour = c.lowColour;
  look.highColour = c.highColour;
  return look;
}

void PaintTrend(QPainter& p, const QRectF& all, const TrendLook& look, const std::deque<LogRecord>& records) {
  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  if (look.bevelWidth > 0) {
    const double half = look.bevelWidth / 2.0;
    const QRectF in = PaintBevel(p, all, WinColour(look.bevelOuter), half, true, 3);
    PaintBevel(p, in, WinColour(look.bevelInner), half, false, 2);
  }
  const Layout l = LayoutOf(all, look);
  p.fillRect(l.inner, QColor(236, 236, 232));
  const QColor lines = WinColour(look.lineColour);
  p.setFont(look.font);
  if (!l.caption.isEmpty()) PaintFittedText(p, l.caption, Qt::AlignCenter, Utf8(look.caption), BoldFont(look.font), lines);
  p.fillRect(l.plot, QColor(255, 255, 255));
  QColor grid = lines;
  grid.setAlpha(45);
  const TrendFrame f{all, l.plot, look, l, Zoom(look), lines, grid, std::floor(l.plot.right())};
  if (look.limits) PaintLimits(p, f);
  PaintValueGrid(p, f);
  // With no records the first column works out as right + 1, past the edge, so PaintTimeGrid falls
  // back to counting from the right edge, at look.endTime.
  PaintTimeGrid(p, f, records.empty() ? look.endTime : records.back().time,
                f.right - (double(records.size()) - 1));
  PaintChannels(p, f, records);
  PaintChannelTags(p, f);
  if (look.cursor >= 0 && look.cursor < int(records.size())) {
    const double x = f.right - (double(records.size()) - 1 - look.cursor) + 0.5;
    p.setPen(QPen(lines, 1, Qt::DotLine));
    p.drawLine(QPointF(x, l.plot.top()), QPointF(x, l.plot.bottom()));
  }
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(l.plot.adjusted(-0.5, -0.5, 0.5, 0.5));
  p.restore();
}

// Number of columns to lay out, padding included. With fromLeft, a plot from 40 to 339.6 has 339 -
// 40 + 1 = 300 columns: 20 records are laid out as 300 and start at the left edge, while 500 stay
// 500 and run off to the left.
size_t TrendChart::DrawnCount() const {
  if (!fromLeft || records.empty()) return records.size();
  const QRectF plot = TrendPlotArea(QRectF(rect()), look);
  const double columns = std::floor(plot.right()) - std::ceil(plot.left()) + 1;
  return std::max(records.size(), size_t(std::max(0.0, columns)));
}

int TrendChart::RecordAt(int x) const {
  const int i = TrendRecordAt(QRectF(rect()), look, DrawnCount(), x);
  // An index past the real records belongs to a padding column and counts as no record.
  return i < int(records.size()) ? i : -1;
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const size_t drawn = DrawnCount();
  if (drawn == records.size()) {
    PaintTrend(p, QRectF(rect()), look, records);
    return;
  }
  // The columns after the newest record hold no channel, a column's time
  // apart, so the time scale goes on to the right edge.
  std::deque<LogRecord> shown = records;
  // back() needs at least one record; an empty deque has already returned above, since DrawnCount
  // then equals its size.
  const double last = records.back().time, step = look.intervalMs / 86400000.0;
  LogRecord none;
  for (size_t k = 1; shown.size() < drawn; ++k) {
    none.time = last + double(k) * step;
    shown.push_back(none);
  }
  PaintTrend(p, QRectF(rect()), look, shown);
}

void TrendChart::mousePressEvent(QMouseEvent* e) {
  if (pressed) pressed(int(e->position().x()), int(e->position().y()), e->button());
}

void TrendChart::mouseMoveEvent(QMouseEvent* e) {
  if (moved) moved(int(e->position().x()), int(e->position().y()));
}

void TrendChart::mouseReleaseEvent(QMouseEvent* e) {
  if (released) released(int(e->position().x()), int(e->position().y()), e->button());
}

namespace {

class GraphControl : public InstrumentWidget {
 public:
  // Tracking delivers mouse moves without a pressed button, which the cursor line needs to follow
  // the pointer.
  GraphControl(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) { setMouseTracking(true); }
  int pressX = -1;
  // Record under the cursor line, -1 when it is off. look_.cursor mirrors it for painting, so
  // changes go through SetCursor.
  int cursor_ = -1;
  const TrendLook& look() const { return look_; }
  const std::deque<LogRecord>& records() const { return records_; }
  void SetCursor(int record) {
    if (cursor_ == record) return;
    cursor_ = look_.cursor = record;
    update();
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    pressX = int(e->position().x());
    InstrumentWidget::mousePressEvent(e);
  }
  // While the read-out has the cursor line on, the line follows the mouse.
  void mouseMoveEvent(QMouseEvent* e) override {
    InstrumentWidget::mouseMoveEvent(e);
    if (cursor_ < 0) return;
    const int record = TrendRecordAt(QRectF(rect()), look_, records_.size(), e->position().x());
    // Off the plot or on an empty column the line stays at its last record.
    if (record < 0 || record == cursor_) return;
    SetCursor(record);
    if (Gadget* g = ValidateGadget(ref())) TrendCursorMoved(*g, records_[size_t(record)].time);
  }

  void Take(const Gadget& g) override {
    const ChartView& c = g.view.chart;
    TrendLook look = TrendLookOf(g, font_);
    // TrendLookOf knows nothing of the cursor; without this line a refresh would switch it off.
    look.cursor = cursor_;
    Set(look_, look);
    // The records change only at the end: compare their count, their ends
    // and the history fills, and copy when one differs.
    const double first = c.records.empty() ? 0.0 : c.records.front().time;
    const double last = c.records.empty() ? 0.0 : c.records.back().time;
    // A full log that drops its oldest record for a new one keeps its count, but the end times
    // differ. The fill counter covers changes that leave count and ends alike.
    if (c.records.size() != records_.size() || first != first_ || last != last_ || c.historyFills != fills_) {
      records_ = c.records;
      first_ = first;
      last_ = last;
      fills_ = c.historyFills;
      MarkDirty();
    }
  }

  void Paint(QPainter& p) override {
    TrendLook look = look_;
    // An empty chart has no newest record to date its right edge, so the time scale ends at the
    // current time.
    if (records_.empty()) look.endTime = LocalNow();
    PaintTrend(p, QRectF(rect()), look, records_);
  }

 private:
  TrendLook look_;
  std::deque<LogRecord> records_;
  double first_ = 0, last_ = 0;
  uint32_t fills_ = 0;
};

}  // namespace

InstrumentWidget* MakeTrendControl(Gadget& g, QWidget* parent) { return new GraphControl(g, parent); }

bool TrendControlOf(QWidget* control, TrendControlState& state) {
  auto* c = dynamic_cast<GraphControl*>(control);
  if (!c) return false;
  // The state points into the control and copies nothing but pressX, so it must not outlive the
  // control, and the records behind it change when Take runs.
  state = TrendControlState{&c->look(), &c->records(), c->pressX};
  return true;
}

void SetTrendControlCursor(QWidget* control, int record) {
  if (auto* c = dynamic_cast<GraphControl*>(control)) c->SetCursor(record);
}
