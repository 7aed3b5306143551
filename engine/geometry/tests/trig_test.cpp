#include "geometry/trig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnix::geometry {
namespace {

TEST(PortableTrig, AgreesWithTheMathLibraryToAFewUlps) {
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
  EXPECT_EQ(portable_acos(1.0000001), 0);
  EXPECT_EQ(portable_acos(-2), kPi);
  EXPECT_NEAR(portable_acos(0.5), kPi / 3, 1e-15);
  // A huge angle still gives a point on the unit circle.
  SinCos far = portable_sincos(1e300);
  EXPECT_NEAR(far.sin * far.sin + far.cos * far.cos, 1, 1e-12);
}

TEST(ArcSegmentCount, ThirtyTwoPerTurn) {
  struct Case {
    double angle;
    int segments;
  } cases[] = {{2 * kPi, 32}, {kPi / 2, 8}, {-kPi / 2, 8}, {kPi / 2 + 1e-12, 8}, {0.01, 1},
               {0, 1},        {NAN, 1},     {1e300, 4096}};
  for (const Case& c : cases) EXPECT_EQ(arc_segment_count(c.angle), c.segments) << c.angle;
}

}  // namespace
}  // namespace quarnix::geometry
