/*
 * Checks polygon triangulation from plane normals up to finished mesh buffers. The tests follow
 * the order in which the data moves: an outline is normalised, its holes are bridged into one
 * ring, the ring is clipped into triangles, and the triangles are lifted into space or written to
 * a ProductMesh. Most geometry checks compare doubled signed areas, because the sum shows whether
 * the outline is covered and the sign shows which way each triangle turns. The tests share only
 * constant polygons and small helpers, so they can run in any order.
 */
#include "geometry/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quarnix::geometry {
namespace {

const Polygon kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const Polygon kSquare10 = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
// Counter-clockwise on purpose, the opposite of what bridging takes for a hole, so tests that
// normalise it also exercise the reversal. Its area of 4 leaves 96 of kSquare10.
const Polygon kHoleCcw = {{4, 4, 0}, {6, 4, 0}, {6, 6, 0}, {4, 6, 0}};

// A comb whose teeth are a millionth of a unit wide: every corner
// spans less than the strict clipper's 1e-9, so it finds no ear.
Polygon fine_comb() {
  // The ring is the base edge plus the teeth from right to left, counter-clockwise. The tooth at t
  // = 3 runs from x = 7s to 6s at height 3s, then drops to the gap floor at height s, from 6s to
  // 5s. The last tooth has no gap after it, which gives 2 + 3 * 4 + 2 = 16 points.
  const double s = 1e-6;
  Polygon p = {{0, 0, 0}, {7 * s, 0, 0}};
  for (int t = 3; t >= 0; --t) {
    double x = (2 * t + 1) * s;
    p.push_back({x, 3 * s, 0});
    p.push_back({x - s, 3 * s, 0});
    if (t > 0) {
      p.push_back({x - s, s, 0});
      p.push_back({x - 2 * s, s, 0});
    }
  }
  return p;
}

// Twice the signed area in the xy plane, positive when a, b, c turn counter-clockwise; z plays no
// part. Leaving out the halving keeps the sums over whole-number corners exact.
double triangle_area2(std::span<const Vec3> pts, Triangle t) {
  return cross2(pts[t.b] - pts[t.a], pts[t.c] - pts[t.a]);
}

TEST(NewellNormal, FollowsTheRightHandRule) {
  EXPECT_EQ(*newell_normal(kUnitSquare), (Vec3{0, 0, 1}));
  Polygon cw(kUnitSquare.rbegin(), kUnitSquare.rend());
  EXPECT_EQ(*newell_normal(cw), (Vec3{0, 0, -1}));
  Polygon wall = {{0, 0, 0}, {2, 0, 0}, {2, 0, 3}, {0, 0, 3}};
  EXPECT_EQ(*newell_normal(wall), (Vec3{0, -1, 0}));
  // Points on one line, fewer than three points and a NaN coordinate all give an empty optional,
  // so callers have to check before dereferencing.
  EXPECT_FALSE(newell_normal(Polygon{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}).has_value()) << "collinear";
  EXPECT_FALSE(newell_normal(Polygon{{0, 0, 0}, {1, 0, 0}}).has_value());
  EXPECT_FALSE(newell_normal(Polygon{{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}}).has_value());
}

TEST(PlaneFrame, IsRightHandedAndOrthonormal) {
  // The normals cover both signs of an axis, where picking a helper axis could degenerate, and
  // tilted directions. The last one takes its z from the other two components, so it has unit
  // length like the rest.
  for (Vec3 n : {Vec3{0, 0, 1}, Vec3{0, 0, -1}, Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0},
                 Vec3{0.6, 0, 0.8}, Vec3{0.95, 0.1, std::sqrt(1 - 0.95 * 0.95 - 0.01)}}) {
    PlaneFrame f = plane_frame(n);
    EXPECT_NEAR(length(f.u), 1, 1e-12);
    EXPECT_NEAR(length(f.v), 1, 1e-12);
    EXPECT_NEAR(dot(f.u, n), 0, 1e-12);
    EXPECT_NEAR(dot(f.v, f.u), 0, 1e-12);
    // Orthogonality alone would also accept a mirrored frame. Requiring u x v to equal n rules
    // that out; a mirrored frame would turn counter-clockwise outlines clockwise in plane
    // coordinates.
    EXPECT_NEAR(dot(cross(f.u, f.v), n), 1, 1e-12);
  }
  EXPECT_EQ(plane_frame({0, 0, 1}).u, (Vec3{1, 0, 0}));
}

TEST(TriangulateSimple, UnitSquare) {
  auto t = triangulate_simple(kUnitSquare, {0, 0, 1});
  // Pins the clipping order as well as the shape: corner 0 is cut first, between its neighbours 3
  // and 1, and the remaining 1, 2, 3 form the last triangle.
  EXPECT_EQ(t, (std::vector<Triangle>{{3, 0, 1}, {1, 2, 3}}));
}

TEST(TriangulateSimple, RepeatedClosingPointIsClippedAsAnEar) {
  Polygon closed = kUnitSquare;
  closed.push_back(closed[0]);
  auto t = triangulate_simple(closed, {0, 0, 1});
  // Five points still give 5 - 2 = 3 triangles. The duplicate corner adds one without area, so the
  // sum stays at 2.
  ASSERT_EQ(t.size(), 3u);
  double area = 0;
  for (Triangle tri : t) area += triangle_area2(closed, tri);
  EXPECT_DOUBLE_EQ(area, 2.0);  // the whole square, twice its area
}

TEST(TriangulateSimple, NonConvexPolygonWindsAroundTheNormal) {
  // An L seen from -z: counter-clockwise around (0, 0, -1).
  Polygon l = {{0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}};
  auto t = triangulate_simple(l, {0, 0, -1});
  ASSERT_EQ(t.size(), 4u);
  for (Triangle tri : t) {
    Vec3 n = cross(l[tri.b] - l[tri.a], l[tri.c] - l[tri.a]);
    EXPECT_LT(n.z, 0);
  }
}

// Of the eight holes four survive: the one outside, the one as large as the outline, the collinear
// one and the two-point one are dropped. The input order differs from the expected order, so the
// sort is tested too.
TEST(NormaliseOutline, OrientsAndFiltersHoles) {
  Polygon outer_cw(kSquare10.rbegin(), kSquare10.rend());
  Polygon outside = {{20, 20, 0}, {21, 20, 0}, {21, 21, 0}};
  Polygon as_big = kSquare10;
  Polygon flat = {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}};
  Polygon two_points = {{1, 1, 0}, {2, 1, 0}};
  Polygon small_left = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
  Polygon small_low_right = {{7, 1, 0}, {8, 1, 0}, {8, 2, 0}};
  Polygon small_high_right = {{7, 7, 0}, {8, 7, 0}, {8, 8, 0}};
  std::vector<Polygon> holes = {small_left, outside,  as_big,          flat,
                                two_points, kHoleCcw, small_high_right, small_low_right};
  NormalisedOutline n = normalise_outline(outer_cw, holes);
  // Compares the vertices in order, so the reversed ring must also start at the same corner as
  // kSquare10.
  EXPECT_EQ(n.outer, kSquare10) << "outer reversed to counter-clockwise";
  ASSERT_EQ(n.holes.size(), 4u);
  // Larger key x first; on equal x, smaller y first; stable otherwise.
  EXPECT_EQ(n.holes[0][key_vertex(n.holes[0])], (Vec3{8, 2, 0}));
  // Where two corners share the largest x, the key is the upper one in these holes: (7, 7), (8,
  // 7), (8, 8) gives (8, 8), not (8, 7).
  EXPECT_EQ(n.holes[1][key_vertex(n.holes[1])], (Vec3{8, 8, 0}));
  EXPECT_EQ(n.holes[2][key_vertex(n.holes[2])], (Vec3{6, 6, 0}));
  EXPECT_EQ(n.holes[3][key_vertex(n.holes[3])], (Vec3{2, 2, 0}));
  for (const Polygon& h : n.holes) EXPECT_LT(signed_area2(h), 0) << "holes are clockwise";
}

TEST(BridgeHoles, SquareWithAHole) {
  std::vector<Polygon> holes = {kHoleCcw};
  NormalisedOutline n = normalise_outline(kSquare10, holes);
  ASSERT_EQ(n.holes.size(), 1u);
  EXPECT_EQ(n.holes[0], (Polygon{{4, 6, 0}, {6, 6, 0}, {6, 4, 0}, {4, 4, 0}}));
  auto merged = bridge_holes(n.outer, n.holes);
  ASSERT_TRUE(merged.has_value());
  // The key vertex (6, 6) looks right and meets the edge x = 10 at (10, 6), and the bridge goes to
  // that edge's end (10, 10). Both bridge ends appear twice, once on the way in and once on the
  // way out, so the ring has 4 + 4 + 2 = 10 points.
  EXPECT_EQ(*merged, (Polygon{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {6, 6, 0}, {6, 4, 0},
                              {4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {10, 10, 0}, {0, 10, 0}}));
  auto triangles = ear_clip_strict(*merged);
  ASSERT_TRUE(triangles.has_value());
  ASSERT_EQ(triangles->size(), 8u);
  double area = 0;
  for (Triangle t : *triangles) {
    // Zero is allowed because a bridged ring touches itself along the bridge, where a triangle may
    // have no area.
    EXPECT_GE(triangle_area2(*merged, t), 0);
    area += triangle_area2(*merged, t);
  }
  EXPECT_DOUBLE_EQ(area, 2 * 96.0);
}

// The first point of each run is the one kept, and the last point is also compared with the first.
// In the second case (1 + 1e-10, 0) falls to its predecessor and (1e-10, -1e-10) falls to the
// starting corner.
TEST(DropRepeatedPoints, ClosingAndRepeatedPoints) {
  const struct {
    const char* name;
    Polygon in, out;
  } cases[] = {
      {"closing point", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"repeats within 1e-9",
       {{0, 0, 0}, {1, 0, 0}, {1 + 1e-10, 0, 0}, {1, 1, 0}, {1e-10, -1e-10, 0}},
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
      {"1e-8 apart stays", {{0, 0, 0}, {1, 0, 0}, {1 + 1e-8, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {1 + 1e-8, 0, 0}}},
      {"one point", {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}}, {{2, 2, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_repeated_points(c.in), c.out) << c.name;

  // Normalising drops them from the outer outline and every hole.
  Polygon closed_outer = kSquare10;
  closed_outer.push_back(kSquare10[0]);
  Polygon closed_hole = kHoleCcw;
  closed_hole.push_back(kHoleCcw[0]);
  NormalisedOutline n = normalise_outline(closed_outer, std::vector<Polygon>{closed_hole});
  EXPECT_EQ(n.outer, kSquare10);
  ASSERT_EQ(n.holes.size(), 1u);
  EXPECT_EQ(n.holes[0].size(), 4u);
}

TEST(BridgeHoles, AReflexVertexInTheWayBecomesTheBridge) {
  // The ray from the hole's key vertex (4, 5) meets the edge (10, 0)-(12, 10)
  // at (11, 5); the notch vertex (7, 6) hides that edge's end (12, 10).
  Polygon outer = {{0, 0, 0}, {10, 0, 0}, {12, 10, 0}, {7, 6, 0}, {5, 10, 0}, {0, 10, 0}};
  // Already clockwise, because bridge_holes is called here without normalise_outline, which would
  // otherwise turn it.
  Polygon hole = {{3, 5, 0}, {4, 5, 0}, {3, 4, 0}};
  auto merged = bridge_holes(outer, std::vector<Polygon>{hole});
  ASSERT_TRUE(merged.has_value());
  // The line from (4, 5) to (12, 10) passes x = 7 at y = 6.875, so (7, 6) lies below it and above
  // the ray, inside the triangle that must be clear. The bridge therefore ends at (7, 6), which
  // appears twice.
  EXPECT_EQ(*merged, (Polygon{{0, 0, 0}, {10, 0, 0}, {12, 10, 0}, {7, 6, 0}, {4, 5, 0}, {3, 4, 0},
                              {3, 5, 0}, {4, 5, 0}, {7, 6, 0}, {5, 10, 0}, {0, 10, 0}}));
  auto triangles = ear_clip_strict(*merged);
  ASSERT_TRUE(triangles.has_value());
  EXPECT_EQ(triangles->size(), merged->size() - 2);
}

TEST(BridgeHoles, FailsWithoutAnEdgeToTheRight) {
  Polygon right_of_outer = {{20, 4, 0}, {20, 6, 0}, {19, 5, 0}};
  EXPECT_FALSE(bridge_holes(kSquare10, std::vector<Polygon>{right_of_outer}).has_value());
  // A ray from (2, 2) would reach the edge x = 10, so this failure comes from the hole having only
  // two points.
  EXPECT_FALSE(bridge_holes(kSquare10, std::vector<Polygon>{{{1, 1, 0}, {2, 2, 0}}}).has_value());
}

// A 100 x 40 outline with `rows` x `columns` holes of 10 x 10 on a grid of
// 20, all at the same heights: rays from their key vertices run along the
// neighbouring holes' edges and through their corners.
NormalisedOutline grid_of_holes(int rows, int columns) {
  // The outline grows by 40 for each row, so 3 x 4 gives 100 x 120 with 12 holes. Columns must
  // stay at four or fewer: a fifth hole would span x = 90 to 100 and touch the right edge.
  double height = 40.0 * rows;
  Polygon outer = {{0, 0, 0}, {100, 0, 0}, {100, height, 0}, {0, height, 0}};
  std::vector<Polygon> holes;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      double x = 10 + 20 * c, y = 10 + 40 * r;
      holes.push_back({{x, y, 0}, {x + 10, y, 0}, {x + 10, y + 10, 0}, {x, y + 10, 0}});
    }
  }
  return normalise_outline(outer, holes);
}

TEST(BridgeAndClip, HolesSideBySideAreAllCut) {
  const struct {
    int rows, columns;
  } cases[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {3, 1}, {2, 3}, {3, 4}};
  for (const auto& c : cases) {
    std::string name = std::to_string(c.rows) + " x " + std::to_string(c.columns);
    NormalisedOutline n = grid_of_holes(c.rows, c.columns);
    ASSERT_EQ(n.holes.size(), size_t(c.rows * c.columns)) << name;
    auto cut = bridge_and_clip(n.outer, n.holes);
    ASSERT_TRUE(cut.has_value()) << name;
    // Each hole adds its four corners and two repeated bridge ends. For 3 x 4 that is 4 + 72 = 76
    // points and 74 triangles.
    EXPECT_EQ(cut->points.size(), 4u + 6 * n.holes.size()) << name;
    EXPECT_EQ(cut->triangles.size(), cut->points.size() - 2) << name;
    double area = 0;
    for (Triangle t : cut->triangles) {
      EXPECT_GE(triangle_area2(cut->points, t), 0) << name;
      area += triangle_area2(cut->points, t);
    }
    EXPECT_DOUBLE_EQ(area, 2 * (100.0 * 40 * c.rows - 100.0 * n.holes.size())) << name;
  }
  // The single ray alone loses these layouts.
  NormalisedOutline row = grid_of_holes(1, 3);
  auto by_ray = bridge_holes(row.outer, row.holes);
  // Passes whether bridging fails or the clipping after it does. Since the loop above cuts this
  // same 1 x 3 layout, bridge_and_clip cannot rely on bridge_holes alone.
  EXPECT_FALSE(by_ray && ear_clip_strict(*by_ray));
}

TEST(BridgeAndClip, EarsThatOverlapAHoleAreNotKept) {
  // Two holes stacked in one column: the upper one's ray meets the lower
  // one's bridge and is spliced where the strict clipper still finds ears,
  // but they run over a hole and leave a last triangle that turns right.
  Polygon outer = {{0, 0, 0}, {100, 0, 0}, {100, 40, 0}, {0, 40, 0}};
  // The lower hole is bridged first, from (54, 16) to (100, 40). The upper key vertex (54, 29)
  // then looks right along y = 29 and meets that bridge near x = 78.9, before the outline's edge.
  std::vector<Polygon> holes = {{{45, 10, 0}, {54, 10, 0}, {54, 16, 0}, {45, 16, 0}},
                                {{45, 23, 0}, {54, 23, 0}, {54, 29, 0}, {45, 29, 0}}};
  NormalisedOutline n = normalise_outline(outer, holes);
  auto by_ray = bridge_holes(n.outer, n.holes);
  ASSERT_TRUE(by_ray.has_value());
  auto overlapping = ear_clip_strict(*by_ray);
  ASSERT_TRUE(overlapping.has_value());
  // A result from ear_clip_strict is thus no proof of a valid cut: the last triangle can be
  // clockwise. Whoever accepts a cut has to check the sign of the triangles as well.
  EXPECT_LT(triangle_area2(*by_ray, overlapping->back()), 0);

  auto cut = bridge_and_clip(n.outer, n.holes);
  ASSERT_TRUE(cut.has_value());
  for (Triangle t : cut->triangles) EXPECT_GT(triangle_area2(cut->points, t), 0);
}

TEST(BridgeAndClip, KeepsTheSingleRayBridgeWhereItCuts) {
  NormalisedOutline n = normalise_outline(kSquare10, std::vector<Polygon>{kHoleCcw});
  auto cut = bridge_and_clip(n.outer, n.holes);
  ASSERT_TRUE(cut.has_value());
  // Exact equality pins the output for simple layouts: another bridge that also cuts correctly
  // would still fail here.
  EXPECT_EQ(cut->points, *bridge_holes(n.outer, n.holes));
}

TEST(BridgeHolesBySight, TwoBridgesShareAnOuterCorner) {
  // (20, 5) is the only corner right of the holes: both are bridged to it,
  // the upper one through the copy whose angle opens towards it.
  Polygon outer = {{0, 0, 0}, {20, 5, 0}, {0, 10, 0}};
  std::vector<Polygon> holes = {{{6, 2, 0}, {7, 2, 0}, {7, 3, 0}, {6, 3, 0}},
                                {{6, 6, 0}, {7, 6, 0}, {7, 7, 0}, {6, 7, 0}}};
  NormalisedOutline n = normalise_outline(outer, holes);
  auto merged = bridge_holes_by_sight(n.outer, n.holes);
  ASSERT_TRUE(merged.has_value());
  // One original corner plus one copy for each of the two bridges.
  EXPECT_EQ(std::count(merged->begin(), merged->end(), Vec3{20, 5, 0}), 3);
  auto triangles = ear_clip_strict(*merged);
  ASSERT_TRUE(triangles.has_value());
  double area = 0;
  for (Triangle t : *triangles) area += triangle_area2(*merged, t);
  // The outline covers 10 * 20 / 2 = 100 and each hole takes 1.
  EXPECT_DOUBLE_EQ(area, 2 * 98.0);

  EXPECT_FALSE(bridge_holes_by_sight(kSquare10, std::vector<Polygon>{{{20, 4, 0}, {20, 6, 0}, {19, 5, 0}}}))
      << "a hole outside sees nothing to its right";
}

TEST(EarClipStrict, FailsWhereTheLenientClipperCopes) {
  Polygon comb = fine_comb();
  // Rules out orientation as the cause of the failure below: the comb is counter-clockwise, so
  // only its size stands in the way.
  ASSERT_GT(signed_area2(comb), 0);
  EXPECT_FALSE(ear_clip_strict(comb).has_value());
  EXPECT_EQ(triangulate_simple(comb, {0, 0, 1}).size(), comb.size() - 2);
  EXPECT_FALSE(ear_clip_strict(Polygon{{0, 0, 0}, {1, 0, 0}}).has_value());
  // The same comb at a sensible scale clips.
  Polygon big = comb;
  // Areas grow by 1e10, so the smallest doubled corner area goes from 2e-12 to 0.02, far above
  // 1e-9.
  for (Vec3& p : big) p = p * 1e5;  // teeth a tenth of a unit wide
  auto t = ear_clip_strict(big);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->size(), big.size() - 2);
}

TEST(TriangulateWithHoles, LiftsTheBridgedPolygonBackIntoItsPlane) {
  // The square with a hole standing in the plane y = 5, facing -y.
  auto stand = [](const Polygon& p) {
    Polygon out;
    for (Vec3 q : p) out.push_back({q.x, 5, q.y});
    return out;
  };
  Polygon outer = stand(kSquare10);
  std::vector<Polygon> holes = {stand(kHoleCcw)};
  Vec3 normal = *newell_normal(outer);
  auto result = triangulate_with_holes(outer, normal, holes);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->points.size(), 10u);
  EXPECT_EQ(result->triangles.size(), 8u);
  for (Vec3 p : result->points) EXPECT_NEAR(p.y, 5, 1e-12);
  for (Triangle t : result->triangles) {
    Vec3 n = cross(result->points[t.b] - result->points[t.a], result->points[t.c] - result->points[t.a]);
    EXPECT_GT(dot(n, normal), 0);
  }

  EXPECT_FALSE(triangulate_with_holes(outer, normal, {}).has_value()) << "no holes";
  Polygon outside = stand({{20, 20, 0}, {21, 20, 0}, {21, 21, 0}});
  EXPECT_FALSE(triangulate_with_holes(outer, normal, std::vector<Polygon>{outside}).has_value());
  // With its only hole dropped, nothing is left to bridge, and the result is empty just as with no
  // holes at all.
  EXPECT_FALSE(triangulate_with_holes(outer, normal, std::vector<Polygon>{outer}).has_value())
      << "a hole as large as the outer is dropped";
}

// Every triangle's winding agrees with its vertices' normal.
void expect_consistent(const ProductMesh& m) {
  ASSERT_EQ(m.normals.size(), m.positions.size());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  auto at = [&](uint32_t i) {
    return Vec3{m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]};
  };
  for (size_t k = 0; k < m.indices.size(); k += 3) {
    uint32_t a = m.indices[k], b = m.indices[k + 1], c = m.indices[k + 2];
    // Must come before the calls to at(), which index the positions without a check of their own.
    ASSERT_LT(std::max({a, b, c}), m.vertex_count());
    Vec3 n = cross(at(b) - at(a), at(c) - at(a));
    Vec3 vn{m.normals[3 * a], m.normals[3 * a + 1], m.normals[3 * a + 2]};
    EXPECT_GE(dot(n, vn), 0) << "triangle " << k / 3;
  }
}

TEST(Emitters, OrientedReversesAClockwiseSquare) {
  ProductMesh m;
  Polygon cw(kUnitSquare.rbegin(), kUnitSquare.rend());
  emit_oriented(m, cw, {0, 0, 1});
  ASSERT_EQ(m.vertex_count(), 4u);
  ASSERT_EQ(m.index_count(), 6u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.normals[3 * i + 2], 1.0f);
  }
  expect_consistent(m);
  // Positions are written in the reversed order.
  EXPECT_EQ(m.positions[0], 0.0);
  EXPECT_EQ(m.positions[1], 0.0);
  EXPECT_EQ(m.positions[3], 1.0);
  EXPECT_EQ(m.positions[4], 0.0);
}

TEST(Emitters, NothingForDegeneratePolygons) {
  // All the calls write to the same mesh, so one check at the end covers them; a single stray
  // vertex from any of them would show.
  ProductMesh m;
  Polygon collinear = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  emit_oriented(m, collinear, {0, 0, 1});
  emit_planar(m, collinear);
  emit_polygon(m, Polygon{{0, 0, 0}, {1, 0, 0}}, {0, 0, 1});
  emit_walls(m, kUnitSquare, Polygon{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}});  // lengths differ
  emit_walls(m, kUnitSquare, kUnitSquare);                                // every quad flat
  EXPECT_EQ(m.vertex_count(), 0u);
  EXPECT_EQ(m.index_count(), 0u);
}

TEST(Emitters, TriangulatedRenumbersWhenReversed) {
  std::vector<Polygon> holes = {kHoleCcw};
  NormalisedOutline n = normalise_outline(kSquare10, holes);
  Polygon merged = *bridge_holes(n.outer, n.holes);
  std::vector<Triangle> triangles = *ear_clip_strict(merged);
  // The triangles are counter-clockwise, so facing 1 keeps them and facing -1 has to flip them
  // while each index still names its proper corner. Both ways give the same 10 vertices and 8 * 3
  // indices.
  for (double facing : {1.0, -1.0}) {
    ProductMesh m;
    emit_triangulated(m, merged, triangles, {0, 0, facing});
    ASSERT_EQ(m.vertex_count(), 10u);
    ASSERT_EQ(m.index_count(), 24u);
    EXPECT_EQ(m.normals[2], static_cast<float>(facing));
    expect_consistent(m);
  }
}

TEST(Emitters, WallsFaceOutwardsForACounterClockwiseBottom) {
  Polygon top = kUnitSquare;
  for (Vec3& p : top) p.z = 2;
  ProductMesh m;
  emit_walls(m, kUnitSquare, top);
  // Four vertices for each of the four walls: corners are not shared between walls, because each
  // wall needs its own normal.
  ASSERT_EQ(m.vertex_count(), 16u);
  ASSERT_EQ(m.index_count(), 24u);
  expect_consistent(m);
  // Each wall's normal points away from the square's centre.
  for (size_t w = 0; w < 4; ++w) {
    size_t v = 4 * w;
    Vec3 p{m.positions[3 * v], m.positions[3 * v + 1], 0};
    // Holds the sum of the wall's first two vertices; the next line halves it. Heights are set to
    // zero so that only the horizontal direction counts. For the wall from (0, 0) to (1, 0) the
    // midpoint is (0.5, 0) and outward is (0, -0.5).
    Vec3 mid = Vec3{m.positions[3 * (v + 1)], m.positions[3 * (v + 1) + 1], 0} + p;
    Vec3 outward = mid * 0.5 - Vec3{0.5, 0.5, 0};
    Vec3 n{m.normals[3 * v], m.normals[3 * v + 1], m.normals[3 * v + 2]};
    EXPECT_GT(dot(n, outward), 0) << "wall " << w;
  }
}

}  // namespace
}  // namespace quarnix::geometry
