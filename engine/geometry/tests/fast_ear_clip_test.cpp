// Large outlines: clipped through the z-order index, with the counts and
// areas of the quadratic clipper, and small outlines untouched by it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/polygon.h"
#include "geometry/trig.h"
#include "geometry/triangulate_internal.h"

namespace quarnix::geometry {
namespace {

// n points round the origin, every other one at `inner` times the radius
// (1 for a plain convex polygon), counter-clockwise.
Polygon star(size_t n, double inner) {
  Polygon p;
  for (size_t i = 0; i < n; ++i) {
    SinCos sc = portable_sincos(2 * kPi * static_cast<double>(i) / static_cast<double>(n));
    double r = i % 2 == 1 ? 100 * inner : 100;
    p.push_back({r * sc.cos, r * sc.sin, 0});
  }
  return p;
}

// A comb of `teeth` teeth standing on a bar, counter-clockwise: every gap
// between teeth puts two reflex corners on the bar.
Polygon comb(size_t teeth) {
  double w = static_cast<double>(2 * teeth - 1);
  Polygon p = {{0, 0, 0}, {w, 0, 0}};
  for (size_t t = teeth; t-- > 0;) {
    double x = static_cast<double>(2 * t);
    p.push_back({x + 1, 10, 0});
    p.push_back({x, 10, 0});
    if (t > 0) {
      p.push_back({x, 1, 0});
      p.push_back({x - 1, 1, 0});
    }
  }
  return p;
}

Polygon reversed(Polygon p) {
  std::reverse(p.begin(), p.end());
  return p;
}

// Sums the triangles' signed areas (twice over) and counts the ones that
// wind against `sign`.
struct Cover {
  double area2 = 0;
  size_t flipped = 0;
};
Cover cover(std::span<const Vec3> pts, std::span<const Triangle> tris, double sign) {
  Cover c;
  for (const Triangle& t : tris) {
    double a = cross2(pts[t.b] - pts[t.a], pts[t.c] - pts[t.a]);
    c.area2 += a;
    if (a * sign < 0) ++c.flipped;
  }
  return c;
}

TEST(FastEarClip, LargeOutlinesAreCoveredOnce) {
  struct Case {
    std::string name;
    Polygon outline;
  };
  const Case cases[] = {
      {"convex 20000", star(20000, 1.0)},
      {"star 10000", star(10000, 0.5)},
      {"star 10000 clockwise", reversed(star(10000, 0.5))},
      {"comb 2000 teeth", comb(2000)},
      {"comb 2000 teeth clockwise", reversed(comb(2000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t n = c.outline.size();
    ASSERT_GT(n, kFastClipThreshold);
    std::vector<Triangle> tris = triangulate_simple(c.outline, {0, 0, 1});
    // The normal's plane frame keeps x and y, so indices and areas compare
    // directly with the outline.
    ASSERT_EQ(tris.size(), n - 2);
    double area2 = signed_area2(c.outline);
    Cover got = cover(c.outline, tris, area2);
    EXPECT_EQ(got.flipped, 0u);
    EXPECT_NEAR(got.area2, area2, 1e-9 * std::fabs(area2));
    for (const Triangle& t : tris) ASSERT_TRUE(t.a < n && t.b < n && t.c < n);
  }
}

// At the threshold the quadratic clipper still runs: on a convex outline it
// cuts every ear but the final one at the last point, which the fast clipper never does.
TEST(FastEarClip, OutlinesUpToTheThresholdKeepTheirTriangles) {
  Polygon p = star(kFastClipThreshold, 1.0);
  std::vector<Triangle> tris = triangulate_simple(p, {0, 0, 1});
  ASSERT_EQ(tris.size(), p.size() - 2);
  uint32_t last = static_cast<uint32_t>(p.size() - 1);
  for (uint32_t k = 0; k + 1 < tris.size(); ++k) {
    ASSERT_EQ(tris[k], (Triangle{last, k, k + 1})) << k;
  }
  EXPECT_EQ(tris.back(), (Triangle{last - 2, last - 1, last}));
}

TEST(FastEarClip, LargeOutlineWithAHole) {
  Polygon outer = star(4000, 0.8);
  Polygon hole = reversed(star(400, 0.6));
  for (Vec3& v : hole) v = v * 0.3;
  auto cut = bridge_and_clip(outer, std::vector<Polygon>{hole});
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->triangles.size(), cut->points.size() - 2);
  double expected = signed_area2(outer) + signed_area2(hole);
  Cover got = cover(cut->points, cut->triangles, 1.0);
  EXPECT_EQ(got.flipped, 0u);
  EXPECT_NEAR(got.area2, expected, 1e-9 * expected);
}

// A plate with a grid of small square holes: the bridged polygon is past the
// threshold and full of repeated bridge vertices, and a plate with too many
// holes to bridge in bounded work is given up on.
TEST(FastEarClip, PlatesWithManyHoles) {
  auto plate = [](int per_side) {
    double side = 10.0 * per_side;
    Polygon outer = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
    std::vector<Polygon> holes;
    for (int i = 0; i < per_side; ++i) {
      for (int j = 0; j < per_side; ++j) {
        double x = 10.0 * i + 3, y = 10.0 * j + 3 + 0.1 * i;
        holes.push_back({{x, y, 0}, {x, y + 4, 0}, {x + 4, y + 4, 0}, {x + 4, y, 0}});
      }
    }
    return std::pair{outer, holes};
  };

  auto [outer, holes] = plate(20);
  NormalisedOutline normalised = normalise_outline(outer, holes);
  ASSERT_EQ(normalised.holes.size(), holes.size());
  auto cut = bridge_and_clip(normalised.outer, normalised.holes);
  ASSERT_TRUE(cut.has_value());
  ASSERT_GT(cut->points.size(), kFastClipThreshold);
  ASSERT_EQ(cut->triangles.size(), cut->points.size() - 2);
  double expected = signed_area2(outer) - 400 * 2 * 16.0;
  Cover got = cover(cut->points, cut->triangles, 1.0);
  EXPECT_EQ(got.flipped, 0u);
  EXPECT_NEAR(got.area2, expected, 1e-9 * expected);

  auto [big_outer, many] = plate(100);
  NormalisedOutline too_many = normalise_outline(big_outer, many);
  EXPECT_FALSE(bridge_and_clip(too_many.outer, too_many.holes).has_value());
}

// Repeated points, straight runs, spikes and crossings must come back with
// n - 2 triangles (clipped or fanned) and in bounded time; points that are
// not finite go straight to the fan.
TEST(FastEarClip, DegenerateLargeOutlinesFinish) {
  Polygon repeated;
  for (const Vec3& v : star(3000, 0.5)) {
    repeated.push_back(v);
    repeated.push_back(v);
  }
  Polygon straight;  // a square whose sides are long straight runs
  for (int i = 0; i < 500; ++i) straight.push_back({static_cast<double>(i), 0, 0});
  for (int i = 0; i < 500; ++i) straight.push_back({500, static_cast<double>(i), 0});
  for (int i = 0; i < 500; ++i) straight.push_back({500 - static_cast<double>(i), 500, 0});
  for (int i = 0; i < 500; ++i) straight.push_back({0, 500 - static_cast<double>(i), 0});
  Polygon spikes = star(3000, 0.5);
  for (size_t i = 0; i < spikes.size(); i += 7) spikes[i] = {0, 0, 0};
  Polygon crossing = star(3000, 0.5);
  std::reverse(crossing.begin() + 1000, crossing.begin() + 2000);
  Polygon not_finite = star(3000, 0.5);
  not_finite[17].x = std::numeric_limits<double>::quiet_NaN();
  Polygon all_equal(2000, Vec3{1, 2, 0});

  struct Case {
    std::string name;
    const Polygon& outline;
  };
  const Case cases[] = {{"repeated", repeated},   {"straight runs", straight},
                        {"spikes", spikes},       {"crossing", crossing},
                        {"not finite", not_finite}, {"all equal", all_equal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Triangle> tris = triangulate_simple(c.outline, {0, 0, 1});
    EXPECT_EQ(tris.size(), c.outline.size() - 2);
  }
  // The clean ones among them are clipped, not fanned: the cover is exact.
  for (const Polygon* p : {&repeated, &straight}) {
    std::vector<Triangle> tris = triangulate_simple(*p, {0, 0, 1});
    double area2 = signed_area2(*p);
    Cover got = cover(*p, tris, 1.0);
    EXPECT_EQ(got.flipped, 0u);
    EXPECT_NEAR(got.area2, area2, 1e-9 * area2);
  }
  EXPECT_FALSE(fast_ear_clip(not_finite).has_value());
}

}  // namespace
}  // namespace quarnix::geometry
