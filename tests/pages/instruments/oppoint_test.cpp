/*
 * Checks how a pair of values becomes a pixel on an operating-point picture and back, and how the
 * trail of past points behaves. Plot turns the values into a position, puts it at the front of the
 * trail and reports the point that dropped off the end, so that the caller can erase it. The
 * ranges decide both the scale and the trail's length.
 */
#include "pages/instruments/oppoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
const ScaleRange kY{0, 1000, 0.0, 100.0};
const ScaleRange kX{0, 1000, 0.0, 10.0};

OpPointPos Pos(int c, int r) { return OpPointPos{c, r, false}; }
}  // namespace

// Rows count downwards, so y is mirrored: 25 of 0..100 on 200 rows lands at (100 - 25) / 100 * 200
// = 150. Values outside the range give positions off the picture.
TEST(OpPoint, PositionOnThePicture) {
  struct Case {
    double x, y;
    int column, row;
  } cases[] = {{0, 100, 0, 0}, {0, 0, 0, 200}, {10, 50, 100, 100}, {5, 25, 50, 150}, {20, -100, 200, 400}};
  for (const Case& c : cases) {
    OpPointPos at;
    ASSERT_TRUE(OpPointPosition(c.x, c.y, 100, 200, kY, kX, at)) << c.x << "," << c.y;
    EXPECT_EQ(at, Pos(c.column, c.row)) << c.x << "," << c.y << " not clamped";
  }
}

TEST(OpPoint, NonFiniteValuesAreSkipped) {
  OpPointTrail trail;
  OpPointPos erased;
  ASSERT_TRUE(trail.Plot(1, 10, 100, 100, kY, kX, erased));
  // A rejected point must leave the trail as it was. 1e308 is finite but has no pixel position,
  // and a flat range has no span to divide by.
  const auto before = trail.Points();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (auto [x, y] : {std::pair{nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, -inf}, {1e308, 1e308}})
    EXPECT_FALSE(trail.Plot(x, y, 100, 100, kY, kX, erased)) << x << "," << y;
  EXPECT_EQ(trail.Points(), before);
  const ScaleRange flat{0, 1000, 5.0, 5.0};
  EXPECT_FALSE(trail.Plot(1, 10, 100, 100, flat, kX, erased));
}

TEST(OpPoint, TrailFollowsTheSecondRangeAndIsCapped) {
  struct Case {
    double span;
    size_t length;
  } cases[] = {{10, 10},
               {10.9, 10},
               {0.5, 1},
               {0, 1},
               {-5, 1},
               {999, 999},
               {1e9, kOppointTrailMax},
               {std::numeric_limits<double>::infinity(), kOppointTrailMax}};
  for (const Case& c : cases) EXPECT_EQ(OpPointTrail::LengthFor(ScaleRange{0, 1, 0.0, c.span}), c.length) << c.span;
}

TEST(OpPoint, ElevenPointsOnATrailOfTen) {
  OpPointTrail trail;
  OpPointPos erased;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(trail.Plot(i, 50, 100, 100, kY, kX, erased));
    EXPECT_TRUE(erased.empty);
  }
  // The eleventh point lands in column 100 and pushes out column 0; the newest is kept first.
  ASSERT_TRUE(trail.Plot(10, 50, 100, 100, kY, kX, erased));
  EXPECT_EQ(erased, Pos(0, 50)) << "the oldest is erased";
  ASSERT_EQ(trail.Points().size(), 10u);
  EXPECT_EQ(trail.Points()[0], Pos(100, 50));
  EXPECT_EQ(trail.Points()[9], Pos(10, 50));
  // A point that does not move changes nothing.
  EXPECT_FALSE(trail.Plot(10, 50, 100, 100, kY, kX, erased));
  // Another second range starts the trail anew.
  ASSERT_TRUE(trail.Plot(1, 50, 100, 100, kY, ScaleRange{0, 1, 0.0, 4.0}, erased));
  EXPECT_TRUE(erased.empty);
  ASSERT_EQ(trail.Points().size(), 4u);
  // Unused slots exist from the start and are marked empty.
  EXPECT_TRUE(trail.Points()[1].empty);
}

TEST(OpPoint, ValueUnderAPositionAndItsText) {
  // The inverse mapping: 50 / 100 * 10 = 5 and (200 - 150) / 200 * 100 = 25.
  const auto [x, y] = OpPointValueAt(50, 150, 100, 200, kY, kX);
  EXPECT_DOUBLE_EQ(x, 5.0);
  EXPECT_DOUBLE_EQ(y, 25.0);
  EXPECT_EQ(OpPointInfoText(x, y), "X=5.000000\rY=25.000000\r");
}
