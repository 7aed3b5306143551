// Emitters: flat-shaded polygons appended to a product mesh.
#include <algorithm>

#include "geometry/internal.h"
#include "geometry/polygon.h"
#include "geometry/reuse.h"
#include "geometry/triangulate_internal.h"

namespace quarnix::geometry {

namespace {

void append_vertices(ProductMesh& mesh, std::span<const Vec3> points, bool reversed, Vec3 normal) {
  float nx = static_cast<float>(normal.x), ny = static_cast<float>(normal.y),
        nz = static_cast<float>(normal.z);
  size_t n = points.size();
  reserve_more(mesh.positions, 3 * n);
  reserve_more(mesh.normals, 3 * n);
  for (size_t i = 0; i < n; ++i) {
    Vec3 p = points[reversed ? n - 1 - i : i];
    mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    mesh.normals.insert(mesh.normals.end(), {nx, ny, nz});
  }
}

void append_triangles(ProductMesh& mesh, std::span<const Triangle> triangles, uint32_t base) {
  reserve_more(mesh.indices, 3 * triangles.size());
  for (const Triangle& t : triangles) {
    mesh.indices.insert(mesh.indices.end(), {base + t.a, base + t.b, base + t.c});
  }
}

// emit_polygon over the points in either order. Three or more points always
// triangulate (the lenient clipper falls back to a fan), so the vertices go
// in first and the triangles follow straight into the index list.
void emit_polygon_ordered(ProductMesh& mesh, std::span<const Vec3> points, bool reversed,
                          Vec3 normal) {
  if (points.size() < 3) return;
  uint32_t base = static_cast<uint32_t>(mesh.vertex_count());
  append_vertices(mesh, points, reversed, normal);
  reserve_more(mesh.indices, 3 * (points.size() - 2));
  if (counts_only_meshing()) {
    // The same n - 2 triangles' worth of indices, without the clipping.
    const uint32_t n = static_cast<uint32_t>(points.size());
    for (uint32_t k = 1; k + 1 < n; ++k) mesh.indices.insert(mesh.indices.end(), {base, base + k, base + k + 1});
    return;
  }
  triangulate_simple_into(points, reversed, normal, base, mesh.indices);
}

}  // namespace

void emit_polygon(ProductMesh& mesh, std::span<const Vec3> points, Vec3 normal) {
  emit_polygon_ordered(mesh, points, false, normal);
}

void emit_oriented(ProductMesh& mesh, std::span<const Vec3> points, Vec3 reference) {
  if (points.size() < 3) return;
  auto n = newell_normal(points);
  if (!n) return;
  bool reverse = dot(*n, reference) < 0;
  emit_polygon_ordered(mesh, points, reverse, reverse ? -*n : *n);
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
    uint32_t last = static_cast<uint32_t>(count - 1);
    append_vertices(mesh, points, true, -*n);
    reserve_more(mesh.indices, 3 * triangles.size());
    for (const Triangle& t : triangles) {
      mesh.indices.insert(mesh.indices.end(), {base + last - t.a, base + last - t.c, base + last - t.b});
    }
    return;
  }
  append_vertices(mesh, points, false, *n);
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
