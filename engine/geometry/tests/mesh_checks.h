// Checks of a finished product mesh shared by the mesher tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <string>

#include "geometry/placement.h"
#include "geometry/product_mesh.h"

namespace quarnix::geometry::testing {

// `i` is a vertex number, not an offset into the array, and is not range-checked here;
// expect_well_formed tests each index before it reads through this.
inline Vec3 position(const ProductMesh& m, uint32_t i) {
  return {m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]};
}

inline Vec3 normal(const ProductMesh& m, uint32_t i) {
  return {m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2]};
}

// Starts inside out, so the first point replaces both corners. A mesh without positions leaves the
// infinities in place, which then fail expect_box.
struct Box {
  Vec3 min{INFINITY, INFINITY, INFINITY}, max{-INFINITY, -INFINITY, -INFINITY};
};

inline Box box(const ProductMesh& m) {
  Box b;
  for (size_t i = 0; i < m.positions.size(); i += 3) {
    Vec3 p{m.positions[i], m.positions[i + 1], m.positions[i + 2]};
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
  }
  return b;
}

inline void expect_box(const ProductMesh& m, Vec3 lo, Vec3 hi, const std::string& label) {
  Box b = box(m);
  EXPECT_NEAR(b.min.x, lo.x, 1e-9) << label;
  EXPECT_NEAR(b.min.y, lo.y, 1e-9) << label;
  EXPECT_NEAR(b.min.z, lo.z, 1e-9) << label;
  EXPECT_NEAR(b.max.x, hi.x, 1e-9) << label;
  EXPECT_NEAR(b.max.y, hi.y, 1e-9) << label;
  EXPECT_NEAR(b.max.z, hi.z, 1e-9) << label;
}

// The record's invariants, and every triangle wound the way its normal
// points.
inline void expect_well_formed(const ProductMesh& m, const std::string& label) {
  // These ASSERTs leave only this function, so a caller carries on after a failure. They come
  // first because the loops below step through both arrays in threes.
  ASSERT_EQ(m.normals.size(), m.positions.size()) << label;
  ASSERT_FALSE(m.indices.empty()) << label;
  ASSERT_EQ(m.indices.size() % 3, 0u) << label;
  for (size_t i = 0; i < m.normals.size(); i += 3) {
    double len = std::sqrt(double(m.normals[i]) * m.normals[i] + double(m.normals[i + 1]) * m.normals[i + 1] +
                           double(m.normals[i + 2]) * m.normals[i + 2]);
    EXPECT_NEAR(len, 1.0, 1e-6) << label;
  }
  for (size_t k = 0; k < m.indices.size(); k += 3) {
    uint32_t a = m.indices[k], b = m.indices[k + 1], c = m.indices[k + 2];
    ASSERT_LT(std::max({a, b, c}), m.vertex_count()) << label;
    // The cross product follows the winding, and its sign against the normal is all that counts. A
    // triangle without area gives 0 and passes; only the first corner's normal is compared.
    Vec3 n = cross(position(m, b) - position(m, a), position(m, c) - position(m, a));
    Vec3 vn = normal(m, a);
    EXPECT_GE(dot(n, vn), 0) << label << " triangle " << k / 3;
  }
}

// Signed volume enclosed by the triangles: positive when every face of a
// closed surface faces outwards.
inline double volume(const ProductMesh& m) {
  double v = 0;
  for (size_t k = 0; k < m.indices.size(); k += 3) {
    // Each triangle adds the signed tetrahedron it forms with the origin. The origin's position
    // cancels out only when the surface is closed.
    v += dot(position(m, m.indices[k]),
             cross(position(m, m.indices[k + 1]), position(m, m.indices[k + 2]))) /
         6;
  }
  return v;
}

// Every edge, once corners within `tolerance` are taken as one, is walked
// once each way: the surface is closed and has no cracks or T-junctions.
inline void expect_closed(const ProductMesh& m, const std::string& label, double tolerance = 1e-5) {
  std::map<std::tuple<long long, long long, long long>, uint32_t> ids;
  std::vector<uint32_t> id_of(m.vertex_count());
  for (uint32_t i = 0; i < m.vertex_count(); ++i) {
    Vec3 p = position(m, i);
    // Corners are matched by grid cell, because faces carry their own copies of a corner. At 1e-5,
    // 1.000002 and 1.000004 both round to 100000.
    auto key = std::make_tuple(std::llround(p.x / tolerance), std::llround(p.y / tolerance),
                               std::llround(p.z / tolerance));
    id_of[i] = ids.emplace(key, static_cast<uint32_t>(ids.size())).first->second;
  }
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (size_t k = 0; k + 2 < m.indices.size(); k += 3) {
    for (int e = 0; e < 3; ++e) {
      uint32_t a = id_of[m.indices[k + e]], b = id_of[m.indices[k + (e + 1) % 3]];
      // An edge whose corners were merged has no direction left to match.
      if (a != b) edges[{a, b}] += 1;
    }
  }
  int open = 0;
  for (auto [edge, count] : edges) {
    auto back = edges.find({edge.second, edge.first});
    // Counts must agree, so an edge shared by four triangles passes when two walk it each way. A
    // mesh without triangles has no edges and passes too.
    if (back == edges.end() || back->second != count) ++open;
  }
  EXPECT_EQ(open, 0) << label << ": edges without a matching opposite edge";
}

}  // namespace quarnix::geometry::testing
