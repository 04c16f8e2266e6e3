// The operating point graph's geometry: where a point lands on the picture,
// its fading trail, and the value under a picture position (the point info
// read-out). No drawing here; the control paints what this gives.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "nodes/scaling.h"

constexpr size_t kOppointTrailMax = 1000;

struct OpPointPos {
  int column = 0, row = 0;
  bool empty = true;
  bool operator==(const OpPointPos& o) const {
    return empty == o.empty && (empty || (column == o.column && row == o.row));
  }
};

// The picture position of (x, y): x across over the second range, y up over
// the first. False for a value that is not finite or a range of no span.
bool OpPointPosition(double x, double y, int width, int height, const ScaleRange& yRange, const ScaleRange& xRange,
                     OpPointPos& at);
// The values at a picture position (the inverse of OpPointPosition).
struct OpPointValues {
  double x, y;
};
OpPointValues OpPointValueAt(double column, double row, int width, int height, const ScaleRange& yRange,
                             const ScaleRange& xRange);
// The point info text: "X=%f\rY=%f\r".
std::string OpPointInfoText(double x, double y);

// Entry 0 the newest. Its length follows the second range's span (at least
// one, at most kOppointTrailMax); a change of length starts it anew.
class OpPointTrail {
 public:
  // Plots the point. False when nothing changed (not finite, or no move);
  // else erased is the entry that fell off the end (may be empty).
  bool Plot(double x, double y, int width, int height, const ScaleRange& yRange, const ScaleRange& xRange,
            OpPointPos& erased);
  const std::vector<OpPointPos>& Points() const { return points_; }
  static size_t LengthFor(const ScaleRange& xRange);

 private:
  std::vector<OpPointPos> points_;
};
