// Emitters: flat-shaded polygons appended to a product mesh.
#include <algorithm>

#include "geometry/polygon.h"

namespace quarnix::geometry {

namespace {

void append_vertices(ProductMesh& mesh, std::span<const Vec3> points, Vec3 normal) {
  float nx = static_cast<float>(normal.x), ny = static_cast<float>(normal.y),
        nz = static_cast<float>(normal.z);
  for (Vec3 p : points) {
    mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    mesh.normals.insert(mesh.normals.end(), {nx, ny, nz});
  }
}

void append_triangles(ProductMesh& mesh, std::span<const Triangle> triangles, uint32_t base) {
  for (const Triangle& t : triangles) {
    mesh.indices.insert(mesh.indices.end(), {base + t.a, base + t.b, base + t.c});
  }
}

}  // namespace

void emit_polygon(ProductMesh& mesh, std::span<const Vec3> points, Vec3 normal) {
  std::vector<Triangle> triangles = triangulate_simple(points, normal);
  if (triangles.empty()) return;
  uint32_t base = static_cast<uint32_t>(mesh.vertex_count());
  append_vertices(mesh, points, normal);
  append_triangles(mesh, triangles, base);
}

void emit_oriented(ProductMesh& mesh, std::span<const Vec3> points, Vec3 reference) {
  if (points.size() < 3) return;
  auto n = newell_normal(points);
  if (!n) return;
  if (dot(*n, reference) < 0) {
    Polygon reversed(points.rbegin(), points.rend());
    emit_polygon(mesh, reversed, -*n);
    return;
  }
  emit_polygon(mesh, points, *n);
}

void emit_planar(ProductMesh& mesh, std::span<const Vec3> points) {
  if (auto n = newell_normal(points)) emit_polygon(mesh, points, *n);
}

void emit_triangulated(ProductMesh& mesh, std::span<const Vec3> points,
                       std::span<const Triangle> triangles, Vec3 reference) {
  size_t count = points.size();
  if (count < 3) return;
  auto n = newell_normal(points);
  if (!n) return;
  uint32_t base = static_cast<uint32_t>(mesh.vertex_count());
  if (dot(*n, reference) < 0) {
    // Reversing the points renumbers vertex i as count-1-i; swapping two
    // corners keeps each triangle wound the new way round.
    Polygon reversed(points.rbegin(), points.rend());
    uint32_t last = static_cast<uint32_t>(count - 1);
    std::vector<Triangle> flipped;
    flipped.reserve(triangles.size());
    for (const Triangle& t : triangles) flipped.push_back({last - t.a, last - t.c, last - t.b});
    append_vertices(mesh, reversed, -*n);
    append_triangles(mesh, flipped, base);
    return;
  }
  append_vertices(mesh, points, *n);
  append_triangles(mesh, triangles, base);
}

void emit_walls(ProductMesh& mesh, std::span<const Vec3> bottom, std::span<const Vec3> top) {
  size_t n = bottom.size();
  if (n != top.size() || n < 3) return;
  for (size_t i = 0; i < n; ++i) {
    size_t j = i + 1 == n ? 0 : i + 1;
    Vec3 quad[4] = {bottom[i], bottom[j], top[j], top[i]};
    if (auto normal = newell_normal(quad)) emit_polygon(mesh, quad, *normal);
  }
}

}  // namespace quarnix::geometry
