/*
 * Checks the portable trigonometry against the math library and fixed special values, then the
 * number of straight segments chosen for arcs. The trigonometric functions depend on their
 * arguments alone, while the arc counts also read thread-local settings. Tests change those by
 * constructing scope objects, whose destructors put the previous setting back, so a block's end is
 * part of what is tested.
 */
#include "geometry/trig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnix::geometry {
namespace {

TEST(PortableTrig, AgreesWithTheMathLibraryToAFewUlps) {
  // Spans about -34.6 to 34.6 radians, over five turns each way, so the reduction meets every
  // quadrant with both signs.
  for (int i = -20000; i <= 20000; ++i) {
    double a = i * 0.0017310001;
    SinCos sc = portable_sincos(a);
    ASSERT_NEAR(sc.sin, std::sin(a), 1e-15) << a;
    ASSERT_NEAR(sc.cos, std::cos(a), 1e-15) << a;
    double y = std::sin(i * 0.37), x = 3 * std::cos(i * 0.91);
    ASSERT_NEAR(portable_atan2(y, x), std::atan2(y, x), 1e-15) << y << " " << x;
  }
}

TEST(PortableTrig, SpecialValues) {
  struct Case {
    double y, x, angle;
  } cases[] = {
      {0, 0, 0},          {0, 1, 0},           {1, 0, kPi / 2},     {0, -1, kPi},
      {-1, 0, -kPi / 2},  {1, 1, kPi / 4},     {-1, -1, -3 * kPi / 4},
      {INFINITY, 1, kPi / 2}, {1, -INFINITY, kPi},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(portable_atan2(c.y, c.x), c.angle) << c.y << "," << c.x;
  EXPECT_TRUE(std::isnan(portable_atan2(NAN, 1)));
  EXPECT_TRUE(std::isnan(portable_sin(INFINITY)));
  EXPECT_TRUE(std::isnan(portable_cos(NAN)));
  // Without the clamp, (1 - x) * (1 + x) would be negative here and its square root NaN.
  EXPECT_EQ(portable_acos(1.0000001), 0);
  EXPECT_EQ(portable_acos(-2), kPi);
  EXPECT_NEAR(portable_acos(0.5), kPi / 3, 1e-15);
  // A huge angle still gives a point on the unit circle.
  SinCos far = portable_sincos(1e300);
  EXPECT_NEAR(far.sin * far.sin + far.cos * far.cos, 1, 1e-12);
}

TEST(ArcSegmentCount, TheDefaultIsThirtyTwoPerTurn) {
  // Where no radius is known, or no length unit is in force.
  struct Case {
    double angle;
    int segments;
  } cases[] = {{2 * kPi, 32}, {kPi / 2, 8}, {-kPi / 2, 8}, {kPi / 2 + 1e-12, 8}, {0.01, 1},
               {0, 1},        {NAN, 1},     {1e300, 4096}};
  // The extra 1e-12 makes 8 + 5e-12 segments, which the 1e-9 slack keeps at 8. An angle of 0 is
  // raised to 1 and 1e300 is held at 4096.
  for (const Case& c : cases) {
    EXPECT_EQ(arc_segment_count(c.angle), c.segments) << c.angle;
    EXPECT_EQ(arc_segment_count(c.angle, 150.0), c.segments) << c.angle << " without a unit";
  }
  ArcTolerance millimetres(1.0);
  EXPECT_EQ(arc_segment_count(2 * kPi), 32) << "no radius";
  EXPECT_EQ(arc_segments_per_turn(NAN), 32) << "a radius that is not a number";
}

TEST(ArcSegmentCount, FollowsTheRadiusTheSameInEveryLengthUnit) {
  struct Case {
    const char* name;
    double radius_mm;
    // For radius 10, 2 pi sqrt(10 / 4) is about 9.9 segments, or 2.5 per quarter, rounded up to 3
    // and so 12 per turn.
    int per_turn;
  } cases[] = {
      {"nothing", 0, 8},
      {"12 mm bolt", 6, 8},
      {"20 mm rebar", 10, 12},
      {"100 mm pipe", 50, 24},
      {"300 mm column", 150, 40},
      {"800 mm column", 400, 64},
      {"2 m column", 1000, 100},
      {"6 m tank", 3000, 128},
      {"roundabout", 2e7, 128},
      {"infinite", INFINITY, 128},
  };
  for (double mm_per_unit : {1.0, 10.0, 25.4, 1000.0}) {
    ArcTolerance unit(mm_per_unit);
    for (const Case& c : cases) {
      double radius = c.radius_mm / mm_per_unit;
      EXPECT_EQ(arc_segments_per_turn(radius), c.per_turn) << c.name << " at " << mm_per_unit;
      EXPECT_EQ(arc_segments_per_turn(-radius), c.per_turn) << c.name << " signed";
      EXPECT_EQ(arc_segment_count(2 * kPi, radius), c.per_turn) << c.name;
      // A quarter turn takes a quarter of the count, and nothing is lost to
      // the rounding of the angle.
      EXPECT_EQ(arc_segment_count(kPi / 2 * (1 + 1e-15), radius), c.per_turn / 4) << c.name;
    }
  }
}

TEST(ArcSegmentCount, ChordsStayWithinTheToleranceUpToTheMaximum) {
  ArcTolerance millimetres(1.0);
  for (double r = 0.01; r < 1.7e4; r *= 1.013) {
    int n = arc_segments_per_turn(r);
    ASSERT_GE(n, kMinArcSegmentsPerTurn) << r;
    ASSERT_LE(n, kMaxArcSegmentsPerTurn) << r;
    ASSERT_EQ(n % 4, 0) << r;
    double sagitta = r * (1 - std::cos(kPi / n));
    // At the maximum the tolerance gives way to the cap: a 3000 mm radius with 128 segments strays
    // about 0.9 mm.
    if (n < kMaxArcSegmentsPerTurn) EXPECT_LE(sagitta, kArcToleranceMm) << r;
  }
}

TEST(ArcSegmentCount, SharedDensityAndProbeNest) {
  ArcTolerance millimetres(1.0);
  ArcDensityProbe probe;
  EXPECT_EQ(arc_segments_per_turn(6), 8);
  {
    ArcDensityProbe inner;
    // Half of the 64 per turn is returned, but the probe notes the whole-turn density.
    EXPECT_EQ(arc_segment_count(kPi, 400), 32);
    EXPECT_EQ(inner.finest(), 64);
    SharedArcDensity shared(100);
    // Whatever the radius, and where none is known.
    EXPECT_EQ(arc_segments_per_turn(6), 100);
    EXPECT_EQ(arc_segment_count(kPi / 2), 25);
    {
      // Zero selects the default density and does not lift the sharing, so radius 3000 gives 32,
      // not 128.
      SharedArcDensity fallback(0);
      EXPECT_EQ(arc_segments_per_turn(3000), kDefaultArcSegmentsPerTurn);
    }
    EXPECT_EQ(arc_segments_per_turn(3000), 100);
  }
  // The inner probe's finest reaches the outer one when it ends.
  EXPECT_EQ(probe.finest(), 100);
  EXPECT_EQ(arc_segments_per_turn(6), 8) << "the shared density ended with its scope";
  {
    // Comes after the check of the outer probe, which is still alive and would note this 128.
    ArcTolerance metres(1000.0);
    EXPECT_EQ(arc_segments_per_turn(3), 128);
  }
  EXPECT_EQ(arc_segments_per_turn(3), 8) << "back to millimetres";
}

}  // namespace
}  // namespace quarnix::geometry
