#include "pages/charts/trend_ui.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "base/text/floatformat.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/instrument_ui.h"
#include "pages/controls/layercache_ui.h"
#include "base/text/datetime.h"
#include "base/widgets/formkit_ui.h"

namespace {

struct Layout {
  QRectF inner, caption, plot;
  double lineH = 12;
};

const TrendChannel* ScaleChannel(const TrendLook& look) {
  for (const TrendChannel& c : look.channels)
    if (c.visible) return &c;
  return &look.channels[0];
}

double Zoom(const TrendLook& look) { return look.zoom > 0.01 && std::isfinite(look.zoom) ? look.zoom : 1.0; }

// The value grid's divisions for a plot that high.
int ValueDivisions(double plotHeight) { return plotHeight >= 120 ? 10 : plotHeight >= 50 ? 5 : 2; }

// The left scale's mark at division i of the divisions; empty where none is
// drawn.
QString LeftMark(const TrendLook& look, int i, int divisions) {
  if (!(divisions <= 5 || i % 2 == 0)) return QString();
  const TrendChannel* c = ScaleChannel(look);
  const double span = (c->to - c->from) / Zoom(look);
  return Q(ScaleMarkText(c->from + span * i / divisions, span / divisions));
}
// The right scale's mark (per cent), likewise.
QString RightMark(const TrendLook& look, int i, int divisions) {
  if (!(divisions <= 5 || i % 2 == 0)) return QString();
  const double top = 100.0 / Zoom(look);
  return Q(ScaleMarkText(top * i / divisions, top / divisions)) + "%";
}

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
    r.setTop(r.top() + l.lineH / 2);
  }
  const double bottomH = (look.time ? l.lineH : 0) + (look.date ? l.lineH : 0) + 3;
  const double plotH = std::max(4.0, r.height() - bottomH - l.lineH / 2);
  // Room for the widest marks drawn ("2.5" between "0" and "5", "33.3%").
  const int divisions = ValueDivisions(plotH);
  double widest = 0, widestRight = 0;
  for (int i = 0; i <= divisions; ++i) {
    widest = std::max(widest, fm.horizontalAdvance(LeftMark(look, i, divisions)));
    if (look.rightScale) widestRight = std::max(widestRight, fm.horizontalAdvance(RightMark(look, i, divisions)));
  }
  const double leftW = std::max(widest + 6, double(look.leftScaleWidth));
  const double rightW = look.rightScale ? widestRight + 6 : 4;
  l.plot = QRectF(r.left() + leftW, r.top(), std::max(4.0, r.width() - leftW - rightW), plotH);
  return l;
}

QString TimeLabel(double t, bool seconds) {
  const DateTimeParts d = DecodeDateTime(t);
  char buf[32];
  if (seconds) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
  else std::snprintf(buf, sizeof buf, "%02d:%02d", d.hour, d.minute);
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
  double Y(double perMille) const { return plot.bottom() - plot.height() * (perMille / 1000.0) * zoom; }
};

// Limit bands and lines (on the 0..100 scale).
void PaintLimits(QPainter& p, const TrendFrame& f) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  p.save();
  p.setClipRect(plot);
  QColor low = WinColour(look.lowColour), high = WinColour(look.highColour);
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
  const QColor& lines = f.lines;
  const QColor& gridColour = f.grid;
  const int divisions = ValueDivisions(plot.height());
  for (int i = 0; i <= divisions; ++i) {
    const double y = plot.bottom() - plot.height() * i / divisions;
    if (look.grid && i > 0 && i < divisions) {
      p.setPen(QPen(gridColour, 1));
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const QString left = LeftMark(look, i, divisions);
    if (left.isEmpty()) continue;
    p.setPen(lines);
    p.drawText(QRectF(all.left(), y - l.lineH / 2, plot.left() - all.left() - 3, l.lineH),
               Qt::AlignRight | Qt::AlignVCenter, left);
    if (look.rightScale) {
      const QString pc = RightMark(look, i, divisions);
      p.drawText(QRectF(plot.right() + 3, y - l.lineH / 2, all.right() - plot.right() - 3, l.lineH),
                 Qt::AlignLeft | Qt::AlignVCenter, pc);
    }
  }
}

// A time label where it is drawn.
struct TimeMark {
  QRectF at;
  QString text;
  bool operator==(const TimeMark&) const = default;
};

// Time grid from the right edge, one line every gridXPixel columns, and its
// labels. With labels given, the labels are put there instead of drawn.
void PaintTimeGrid(QPainter& p, const TrendFrame& f, double endTime, double firstColumn, bool lines = true,
                   bool texts = true, std::vector<TimeMark>* labels = nullptr) {
  const TrendLook& look = f.look;
  const QRectF& plot = f.plot;
  const QRectF& all = f.all;
  const Layout& l = f.l;
  const QColor& lineColour = f.lines;
  const QColor& gridColour = f.grid;
  const QFontMetricsF fm(look.font);
  const double right = f.right;
  const double msPerPx = std::max(1, look.intervalMs);
  const int gx = std::max(10, look.gridXPixel);
  const bool seconds = msPerPx * gx < 60000 * 2;
  const double labelW = fm.horizontalAdvance(seconds ? QStringLiteral("00:00:00") : QStringLiteral("00:00")) + 6;
  const int labelEvery = std::max(1, int(std::ceil(labelW / gx)));
  int n = 0;
  // From the first record when the view starts on a division, else from the newest.
  double x = right;
  double stepX = -gx;
  if (look.gridFromFirst && firstColumn <= right) {
    x = firstColumn;
    if (x < plot.left() - 0.5) x += std::ceil((plot.left() - 0.5 - x) / gx) * gx;
    stepX = gx;
  }
  for (; x >= plot.left() - 0.5 && x <= right + 0.5; x += stepX, ++n) {
    if (lines && look.grid && x < right && x > plot.left()) {
      p.setPen(QPen(gridColour, 1));
      p.drawLine(QPointF(x + 0.5, plot.top()), QPointF(x + 0.5, plot.bottom()));
    }
    if (!texts || n % labelEvery != 0 || endTime <= 0) continue;
    const double t = endTime - (right - x) * msPerPx / 86400000.0;
    double y = plot.bottom() + 2;
    const double lx = std::clamp(x - labelW / 2, all.left() + 1, all.right() - labelW - 1);
    std::vector<TimeMark> here;
    if (look.time) {
      here.push_back({QRectF(lx, y, labelW, l.lineH), TimeLabel(t, seconds)});
      y += l.lineH;
    }
    if (look.date) here.push_back({QRectF(lx, y, labelW, l.lineH), DateLabel(t)});
    if (labels) {
      labels->insert(labels->end(), here.begin(), here.end());
      continue;
    }
    p.setPen(lineColour);
    for (const TimeMark& label : here) p.drawText(label.at, Qt::AlignCenter, label.text);
  }
}

// One channel's path, newest record at the right, of the records from
// column fromX to toX; closed down to the base line when filled. A record
// the channel does not hold breaks the path.
QPainterPath ChannelPath(const TrendFrame& f, const std::deque<LogRecord>& records, int ch, bool closed, double fromX,
                         double toX) {
  const QRectF& plot = f.plot;
  const double right = f.right;
  const int count = int(records.size());
  QPainterPath path;
  bool open = false;
  double firstX = 0, lastX = 0;
  for (int i = 0; i < count; ++i) {
    const double x = right - (count - 1 - i);
    if (x < fromX) continue;
    if (x > toX) break;
    const int pm = records[size_t(i)].values[ch];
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

// The rectangle the channels are drawn within.
QRectF ChannelClip(const TrendFrame& f) { return f.plot.adjusted(0, -1, 0, 1); }

// Channels: the filled one first, then the lines, within the clip; records
// left of fromX and right of toX are left out.
void PaintChannels(QPainter& p, const TrendFrame& f, const std::deque<LogRecord>& records, const QRectF& clip,
                   double fromX, double toX) {
  const TrendLook& look = f.look;
  p.save();
  p.setClipRect(clip);
  if (look.fillChannel >= 1 && look.fillChannel <= 8 && look.channels[look.fillChannel - 1].visible) {
    QColor c = WinColour(look.channels[look.fillChannel - 1].colour);
    c.setAlpha(90);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(ChannelPath(f, records, look.fillChannel - 1, true, fromX, toX));
  }
  for (int ch = 7; ch >= 0; --ch) {
    const TrendChannel& c = look.channels[ch];
    if (!c.visible) continue;
    p.setPen(QPen(WinColour(c.colour), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ChannelPath(f, records, ch, false, fromX, toX));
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

int TrendRecordAt(const QRectF& all, const TrendLook& look, size_t count, double x) {
  const QRectF plot = LayoutOf(all, look).plot;
  if (count == 0 || x < plot.left() - 0.5 || x > plot.right() + 0.5) return -1;
  const double right = std::floor(plot.right());
  const long i = long(count) - 1 - std::lround(right - x);
  return i >= 0 && i < long(count) ? int(i) : -1;
}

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

namespace {

TrendFrame FrameOf(const QRectF& all, const TrendLook& look, const Layout& l) {
  const QColor lines = WinColour(look.lineColour);
  QColor grid = lines;
  grid.setAlpha(45);
  return TrendFrame{all, l.plot, look, l, Zoom(look), lines, grid, std::floor(l.plot.right())};
}

double EndTime(const TrendLook& look, const std::deque<LogRecord>& records) {
  return records.empty() ? look.endTime : records.back().time;
}

// Bevel, faces, caption, limits, value grid and scales, time grid lines and
// (when asked) their labels.
void PaintTrendBack(QPainter& p, const TrendFrame& f, const std::deque<LogRecord>& records, bool timeLabels) {
  const TrendLook& look = f.look;
  if (look.bevelWidth > 0) {
    const double half = look.bevelWidth / 2.0;
    const QRectF in = PaintBevel(p, f.all, WinColour(look.bevelOuter), half, true, 3);
    PaintBevel(p, in, WinColour(look.bevelInner), half, false, 2);
  }
  p.fillRect(f.l.inner, QColor(236, 236, 232));
  p.setFont(look.font);
  if (!f.l.caption.isEmpty())
    PaintFittedText(p, f.l.caption, Qt::AlignCenter, Q(look.caption), BoldFont(look.font), f.lines);
  p.fillRect(f.plot, QColor(255, 255, 255));
  if (look.limits) PaintLimits(p, f);
  PaintValueGrid(p, f);
  PaintTimeGrid(p, f, EndTime(look, records), f.right - (double(records.size()) - 1), true, timeLabels);
}

// The newest values' tags and the cursor line.
void PaintTrendFront(QPainter& p, const TrendFrame& f, const std::deque<LogRecord>& records) {
  const TrendLook& look = f.look;
  PaintChannelTags(p, f);
  if (look.cursor >= 0 && look.cursor < int(records.size())) {
    const double x = f.right - (double(records.size()) - 1 - look.cursor) + 0.5;
    p.setPen(QPen(f.lines, 1, Qt::DotLine));
    p.drawLine(QPointF(x, f.plot.top()), QPointF(x, f.plot.bottom()));
  }
}

// The plot's frame, over everything.
void PaintPlotFrame(QPainter& p, const QRectF& plot) {
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot.adjusted(-0.5, -0.5, 0.5, 0.5));
}

// The rectangle that holds the plot's frame.
QRect PlotFrameAt(const QRectF& plot) { return plot.adjusted(-2, -2, 2, 2).toAlignedRect(); }

constexpr auto kHints = QPainter::Antialiasing | QPainter::TextAntialiasing;

}  // namespace

void PaintTrend(QPainter& p, const QRectF& all, const TrendLook& look, const std::deque<LogRecord>& records) {
  p.save();
  p.setRenderHints(kHints);
  const Layout l = LayoutOf(all, look);
  const TrendFrame f = FrameOf(all, look, l);
  PaintTrendBack(p, f, records, true);
  PaintChannels(p, f, records, ChannelClip(f), l.plot.left() - 1, l.plot.right() + 1);
  PaintTrendFront(p, f, records);
  PaintPlotFrame(p, f.plot);
  p.restore();
}

// What a chart keeps between paints: its back (faces, grid, scales and
// caption), its time labels and its plotted channels, each as painted last.
struct KeptTrend {
  QImage back;
  TrendLook backLook;
  uint64_t backUnder = 0;  // the page's piece composed under the back (its key), or 0
  QImage frame;            // the plot's frame, painted with the back
  QImage labels;
  QRect labelsAt;
  std::vector<TimeMark> labelTexts;
  QImage plot;
  QRect plotAt;
  TrendLook plotLook;
  long long plotEnd = 0;  // the newest record plotted
  // The layout and what it was laid out from: the marks' widths cost more
  // than the rest of a paint that only moves the plot.
  Layout layout;
  QRectF layoutAll;
  TrendLook layoutLook;
  bool laidOut = false;
};

namespace {

// What the back shows of the look: not the newest values, cursor or end time.
TrendLook BackLook(const TrendLook& look) {
  TrendLook b = look;
  for (TrendChannel& c : b.channels) c.digital = 0;
  b.cursor = -1;
  b.endTime = 0;
  return b;
}

// What the plotted channels show of the look.
TrendLook PlotLook(const TrendLook& look) {
  TrendLook b = BackLook(look);
  b.caption.clear();
  b.lineColour = b.lowColour = b.highColour = 0;
  return b;
}

QImage Layer(const QSize& size) {
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The columns moved left by n (image coordinates).
void ScrollLeft(QImage& image, int n) {
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    if (n < w) std::memmove(row, row + n, size_t(w - n) * sizeof(uint32_t));
  }
}

void ClearColumns(QImage& image, int from, int to) {
  from = std::clamp(from, 0, image.width());
  to = std::clamp(to, from, image.width());
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    std::fill(row + from, row + to, 0u);
  }
}

// Columns left of a redrawn part that a line's width and joins reach into.
constexpr int kReach = 3;

// The control's piece of the page: paint draws it, key tells when it changed.
struct Underlay {
  std::function<void(QPainter&)> paint;
  std::function<uint64_t()> key;
};

// The kept back: painted again only when what it shows changed. With an
// underlay, it is kept composed over the control's piece of the page, one
// opaque picture for both. True when it was painted again.
bool PaintKeptBack(QPainter& p, const QRectF& all, const TrendLook& look, const TrendFrame& f,
                   const std::deque<LogRecord>& records, KeptTrend& kept, const Underlay& under) {
  const QSize size = all.toAlignedRect().size();
  const TrendLook backLook = BackLook(look);
  const uint64_t backUnder = under.paint ? under.key() : 0;
  const bool backNew = kept.back.size() != size || !(kept.backLook == backLook) || kept.backUnder != backUnder;
  if (backNew) {
    if (under.paint) {
      kept.back = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
      kept.back.fill(Qt::black);  // where the page does not reach (clipped away)
    } else {
      kept.back = Layer(size);
    }
    kept.backLook = backLook;
    QPainter q(&kept.back);
    q.setRenderHints(kHints);
    q.translate(-all.topLeft());
    if (under.paint) {
      under.paint(q);
      // Read after: painting the piece may find the page changed.
      kept.backUnder = under.key();
    } else {
      kept.backUnder = 0;
    }
    PaintTrendBack(q, f, records, false);
  }
  DrawInBands(p, all.topLeft().toPoint(), kept.back, kept.back.rect());
  return backNew;
}

// The time grid, and the kept time labels: painted again when one of them
// reads otherwise, or with the back (their font and colour).
void PaintKeptLabels(QPainter& p, const QRect& labelsAt, const TrendLook& look, const TrendFrame& f,
                     const std::deque<LogRecord>& records, KeptTrend& kept, bool backNew) {
  std::vector<TimeMark> texts;
  PaintTimeGrid(p, f, EndTime(look, records), f.right - (double(records.size()) - 1), false, true, &texts);
  if (texts != kept.labelTexts || labelsAt != kept.labelsAt || backNew) {
    kept.labelTexts = texts;
    kept.labelsAt = labelsAt;
    kept.labels = Layer(labelsAt.size());
    QPainter q(&kept.labels);
    q.setRenderHints(kHints);
    q.translate(-labelsAt.topLeft());
    q.setFont(look.font);
    q.setPen(f.lines);
    for (const TimeMark& t : texts) q.drawText(t.at, Qt::AlignCenter, t.text);
  }
  if (!texts.empty()) DrawInBands(p, labelsAt.topLeft(), kept.labels, kept.labels.rect());
}

// The kept channels: the plot moves left by the new records and only the
// new part is drawn; anything else draws it whole.
void PaintKeptPlot(QPainter& p, const TrendLook& look, const TrendFrame& f, const std::deque<LogRecord>& records,
                   long long end, KeptTrend& kept) {
  const QRectF clip = ChannelClip(f);
  const QRect plotAt = clip.toAlignedRect();
  const TrendLook plotLook = PlotLook(look);
  const long long n = end - kept.plotEnd;
  const bool whole = kept.plot.size() != plotAt.size() || plotAt != kept.plotAt || !(kept.plotLook == plotLook) ||
                     n < 0 || n + kReach >= plotAt.width();
  // Clears and draws the columns from..to again: only the records whose
  // lines reach into them are drawn.
  const auto redraw = [&](double from, double to) {
    const QRectF part = clip & QRectF(from, clip.top(), to - from, clip.height());
    if (part.isEmpty()) return;
    ClearColumns(kept.plot, int(std::floor(part.left())) - plotAt.left(), int(std::ceil(part.right())) - plotAt.left());
    QPainter q(&kept.plot);
    q.setRenderHints(kHints);
    q.translate(-plotAt.topLeft());
    PaintChannels(q, f, records, part, std::floor(part.left()) - 2 * kReach, std::ceil(part.right()) + 2 * kReach);
  };
  if (whole) {
    kept.plot = Layer(plotAt.size());
    kept.plotAt = plotAt;
    kept.plotLook = plotLook;
    kept.plotEnd = end;
    redraw(plotAt.left(), plotAt.right() + 1);
  } else if (n > 0) {
    ScrollLeft(kept.plot, int(n));
    kept.plotEnd = end;
    redraw(f.right - double(n) - kReach, plotAt.right() + 1);
    // The first column is cut by the plot's edge; where the oldest record
    // is on show, the line starts there now.
    const double first = f.right - (double(records.size()) - 1);
    redraw(plotAt.left(), std::max(plotAt.left() + 2.0, first + kReach + 1));
  }
  DrawInBands(p, plotAt.topLeft(), kept.plot, kept.plot.rect());
}

// The kept plot frame, painted again with the back; its four sides alone
// are drawn, since inside it lies the plot.
void PaintKeptFrame(QPainter& p, const Layout& l, KeptTrend& kept, bool backNew) {
  const QRect frameAt = PlotFrameAt(l.plot);
  if (backNew) {
    kept.frame = Layer(frameAt.size());
    QPainter r(&kept.frame);
    r.setRenderHints(kHints);
    r.translate(-frameAt.topLeft());
    PaintPlotFrame(r, l.plot);
  }
  const int w = kept.frame.width(), h = kept.frame.height(), side = 4;
  for (const QRect& part : {QRect(0, 0, w, side), QRect(0, h - side, w, side), QRect(0, side, side, h - 2 * side),
                            QRect(w - side, side, side, h - 2 * side)})
    DrawInBands(p, frameAt.topLeft() + part.topLeft(), kept.frame, part);
}

// The trend drawn from its kept layers, each painted again only where it
// changed; the front (the newest values' tags, the cursor line) is drawn
// afresh.
// What LayoutOf reads of the look, alike in both.
bool SameLayoutFrom(const TrendLook& a, const TrendLook& b) {
  for (int ch = 0; ch < 8; ++ch) {
    const TrendChannel &x = a.channels[ch], &y = b.channels[ch];
    if (x.visible != y.visible || x.from != y.from || x.to != y.to) return false;
  }
  return a.bevelWidth == b.bevelWidth && a.showCaption == b.showCaption && a.caption == b.caption && a.time == b.time &&
         a.date == b.date && a.rightScale == b.rightScale && a.leftScaleWidth == b.leftScaleWidth && a.zoom == b.zoom &&
         a.font == b.font;
}

const Layout& KeptLayoutOf(const QRectF& all, const TrendLook& look, KeptTrend& kept) {
  if (!kept.laidOut || kept.layoutAll != all || !SameLayoutFrom(kept.layoutLook, look)) {
    kept.layout = LayoutOf(all, look);
    kept.layoutAll = all;
    kept.layoutLook = look;
    kept.laidOut = true;
  }
  return kept.layout;
}

void PaintKeptTrend(QPainter& p, const QRectF& all, const TrendLook& look, const std::deque<LogRecord>& records,
                    long long end, KeptTrend& kept, const Underlay& under = {}) {
  const Layout l = KeptLayoutOf(all, look, kept);
  const TrendFrame f = FrameOf(all, look, l);
  const bool backNew = PaintKeptBack(p, all, look, f, records, kept, under);
  const QRect labelsAt =
      QRectF(all.left(), l.plot.bottom(), all.width(), all.bottom() - l.plot.bottom()).toAlignedRect();
  PaintKeptLabels(p, labelsAt, look, f, records, kept, backNew);
  PaintKeptPlot(p, look, f, records, end, kept);
  p.save();
  p.setRenderHints(kHints);
  PaintTrendFront(p, f, records);
  p.restore();
  PaintKeptFrame(p, l, kept, backNew);
}

}  // namespace

size_t TrendChart::DrawnCount() const {
  if (!fromLeft || records.empty()) return records.size();
  const QRectF plot = TrendPlotArea(QRectF(rect()), look);
  const double columns = std::floor(plot.right()) - std::ceil(plot.left()) + 1;
  return std::max(records.size(), size_t(std::max(0.0, columns)));
}

int TrendChart::RecordAt(int x) const {
  const int i = TrendRecordAt(QRectF(rect()), look, DrawnCount(), x);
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
  GraphControl(Gadget& g, QWidget* parent) : InstrumentWidget(&g, parent) { setMouseTracking(true); }
  int pressX = -1;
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
    if (record < 0 || record == cursor_) return;
    SetCursor(record);
    if (Gadget* g = ValidateGadget(ref())) TrendCursorMoved(*g, records_[size_t(record)].time);
  }

  void Take(const Gadget& g) override {
    const ChartView& c = g.view.chart;
    TrendLook look = TrendLookOf(g, font_);
    look.cursor = cursor_;
    Set(look_, look);
    // The records change only at the end: compare their count, their ends
    // and the history fills, and copy when one differs.
    const double first = c.records.empty() ? 0.0 : c.records.front().time;
    const double last = c.records.empty() ? 0.0 : c.records.back().time;
    if (c.records.size() != records_.size() || first != first_ || last != last_ || c.historyFills != fills_) {
      // The records after the newest one held are new; other changes
      // plot the chart whole.
      long long added = -1;
      if (c.historyFills == fills_ && !records_.empty())
        for (size_t k = c.records.size(); k-- > 0 && c.records[k].time >= last_;)
          if (c.records[k].time == last_) {
            added = (long long)(c.records.size() - 1 - k);
            break;
          }
      end_ += added >= 0 ? added : (long long)(c.records.size()) + (1 << 20);
      records_ = c.records;
      first_ = first;
      last_ = last;
      fills_ = c.historyFills;
      MarkDirty();
    }
  }

  void Paint(QPainter& p) override {
    TrendLook look = look_;
    if (records_.empty()) look.endTime = LocalNow();
    if (!UnderDue()) {
      PaintKeptTrend(p, QRectF(rect()), look, records_, end_, kept_);
      return;
    }
    UnderPainted();
    PaintKeptTrend(p, QRectF(rect()), look, records_, end_, kept_,
                   Underlay{[this](QPainter& q) { PaintUnder(q); }, [this] { return UnderKey(); }});
  }
  // The kept back comes first.
  bool PaintsKeptFirst() const override { return true; }

 public:
  void DropKeptLayers() override {
    kept_ = KeptTrend{};
    InstrumentWidget::DropKeptLayers();
  }

 private:
  KeptTrend kept_;
  long long end_ = 0;  // the newest record's number, counted from the first taken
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
  state = TrendControlState{&c->look(), &c->records(), c->pressX};
  return true;
}

void SetTrendControlCursor(QWidget* control, int record) {
  if (auto* c = dynamic_cast<GraphControl*>(control)) c->SetCursor(record);
}
