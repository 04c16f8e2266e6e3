/*
 * Maps values to picture positions and back for the operating point graph, and keeps the trail of
 * past positions. OpPointTrail::Plot sends each value through OpPointPosition and compares the
 * result with the newest entry, so the trail moves on by whole pixels. Where both ranges are
 * passed, the vertical one comes first.
 */
#include "pages/instruments/oppoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool OpPointPosition(double x, double y, int width, int height, const ScaleRange& yRange, const ScaleRange& xRange,
                     OpPointPos& at) {
  const double ys = yRange.scale_max - yRange.scale_min, xs = xRange.scale_max - xRange.scale_min;
  if (!std::isfinite(x) || !std::isfinite(y) || !(ys != 0) || !(xs != 0) || !std::isfinite(ys) || !std::isfinite(xs))
    return false;
  // Rows grow downwards, so the scaled part is taken off the height: with height 100 and a range
  // of 0 to 10, y = 2.5 gives row 75.
  const double row = height - std::trunc(height * (y - yRange.scale_min) / ys);
  const double column = std::trunc(width * (x - xRange.scale_min) / xs);
  if (!std::isfinite(row) || !std::isfinite(column)) return false;
  // Not clamped to the picture, only kept within what an int holds.
  at.column = int(std::clamp(column, -1e6, 1e6));
  at.row = int(std::clamp(row, -1e6, 1e6));
  at.empty = false;
  return true;
}

OpPointValues OpPointValueAt(double column, double row, int width, int height, const ScaleRange& yRange,
                             const ScaleRange& xRange) {
  const double w = std::max(1, width), h = std::max(1, height);
  return {xRange.scale_min + column / w * (xRange.scale_max - xRange.scale_min),
          yRange.scale_min + (h - row) / h * (yRange.scale_max - yRange.scale_min)};
}

std::string OpPointInfoText(double x, double y) {
  char text[128];
  std::snprintf(text, sizeof text, "X=%f\rY=%f\r", x, y);
  return text;
}

size_t OpPointTrail::LengthFor(const ScaleRange& xRange) {
  const double span = std::trunc(xRange.scale_max - xRange.scale_min);
  // Written as a negated test so that NaN ends here too, as does a reversed range. A span of 50.9
  // gives 50 entries.
  if (!(span >= 1)) return 1;
  return span >= double(kOppointTrailMax) ? kOppointTrailMax : size_t(span);
}

bool OpPointTrail::Plot(double x, double y, int width, int height, const ScaleRange& yRange, const ScaleRange& xRange,
                        OpPointPos& erased) {
  OpPointPos at;
  if (!OpPointPosition(x, y, width, height, yRange, xRange, at)) return false;
  const size_t length = LengthFor(xRange);
  if (points_.size() != length) points_.assign(length, OpPointPos{});
  if (points_[0] == at) return false;
  // Read before the shift overwrites it. In a trail of one entry this is the point plotted before.
  erased = points_.back();
  for (size_t i = points_.size() - 1; i > 0; --i) points_[i] = points_[i - 1];
  points_[0] = at;
  return true;
}
