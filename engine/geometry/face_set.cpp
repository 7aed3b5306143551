// Indexed face sets: triangulated (shared vertices, smooth normals) and
// polygonal (flat faces).
#include <cmath>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/reuse.h"

namespace quarnix::geometry {

namespace {

double finite_number(const spf::SpfModel& model, const spf::Value* v) {
  double d = read_number(model, v).value_or(0.0);
  return std::isfinite(d) ? d : 0.0;
}

// The set's Coordinates in the world: point k of the list is always vertex
// k, whatever its content, so indices keep their meaning.
std::vector<Vec3> read_point_list(const spf::SpfModel& model, const spf::Entity& set,
                                  const Transform& transform) {
  std::vector<Vec3> out;
  auto list_id = read_ref(model.param(set, 0));
  if (!list_id) return out;
  const spf::Entity* list = model.entity(*list_id);
  if (!list) return out;
  const spf::Value* coords = model.param(*list, 0);
  if (!coords || coords->kind != spf::ValueKind::List) return out;
  auto items = model.items(*coords);
  out.reserve(items.size());
  for (const spf::Value& item : items) {
    Vec3 p{0, 0, 0};
    if (item.kind == spf::ValueKind::List) {
      auto c = model.items(item);
      p = {c.size() > 0 ? finite_number(model, &c[0]) : 0.0,
           c.size() > 1 ? finite_number(model, &c[1]) : 0.0,
           c.size() > 2 ? finite_number(model, &c[2]) : 0.0};
    }
    out.push_back(finite_or_zero(apply(transform, p)));
  }
  return out;
}

// A 1-based Integer index into `count` points, as a 0-based one.
std::optional<uint32_t> point_index(const spf::Value& v, size_t count) {
  if (v.kind != spf::ValueKind::Integer || v.integer <= 0) return std::nullopt;
  if (static_cast<uint64_t>(v.integer) - 1 >= count) return std::nullopt;
  return static_cast<uint32_t>(v.integer - 1);
}

}  // namespace

void mesh_triangulated_face_set(const spf::SpfModel& model, uint64_t id,
                                const Transform& transform, ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e || e->count < 4) return;
  const spf::Value* coord_index = model.param(*e, 3);
  if (coord_index->kind != spf::ValueKind::List) return;
  std::vector<Vec3> points = read_point_list(model, *e, transform);
  if (points.size() < 3) return;

  std::vector<Vec3> accumulated(points.size(), Vec3{0, 0, 0});
  std::vector<uint32_t> triangles;
  for (const spf::Value& entry : model.items(*coord_index)) {
    if (entry.kind != spf::ValueKind::List) continue;
    auto corners = model.items(entry);
    if (corners.size() < 3) continue;
    auto a = point_index(corners[0], points.size());
    auto b = point_index(corners[1], points.size());
    auto c = point_index(corners[2], points.size());
    if (!a || !b || !c) continue;
    // Each triangle weighs in by twice its area; slivers and repeated
    // corners have no direction to give and are dropped.
    Vec3 n = cross(points[*b] - points[*a], points[*c] - points[*a]);
    double len = length(n);
    if (!(len >= 1e-18) || !std::isfinite(len)) continue;
    accumulated[*a] = accumulated[*a] + n;
    accumulated[*b] = accumulated[*b] + n;
    accumulated[*c] = accumulated[*c] + n;
    triangles.insert(triangles.end(), {*a, *b, *c});
  }
  if (triangles.empty()) return;

  uint32_t base = static_cast<uint32_t>(mesh.vertex_count());
  reserve_more(mesh.positions, 3 * points.size());
  reserve_more(mesh.normals, 3 * points.size());
  reserve_more(mesh.indices, triangles.size());
  for (size_t i = 0; i < points.size(); ++i) {
    Vec3 p = points[i];
    Vec3 n = accumulated[i];
    double len = length(n);
    // Points no kept triangle uses still get a vertex, facing up.
    n = (len < 1e-12 || !std::isfinite(len)) ? Vec3{0, 0, 1} : n / len;
    mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    mesh.normals.insert(mesh.normals.end(),
                        {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
  }
  for (uint32_t index : triangles) mesh.indices.push_back(base + index);
}

void mesh_polygonal_face_set(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                             ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e || e->count < 3) return;
  const spf::Value* faces = model.param(*e, 2);
  if (faces->kind != spf::ValueKind::List) return;
  std::vector<Vec3> points = read_point_list(model, *e, transform);
  if (points.size() < 3) return;

  const size_t first_position = mesh.positions.size(), first_normal = mesh.normals.size(),
               first_index = mesh.indices.size();
  Polygon polygon;
  for (uint64_t face_id : read_reference_list(model, faces)) {
    const spf::Entity* face = model.entity(face_id);
    if (!face) continue;
    const spf::Value* coord_index = model.param(*face, 0);
    if (!coord_index || coord_index->kind != spf::ValueKind::List) continue;
    // A face past the point budget takes the whole item with it.
    if (outline_past_budget(model.items(*coord_index).size())) {
      mesh.positions.resize(first_position);
      mesh.normals.resize(first_normal);
      mesh.indices.resize(first_index);
      return;
    }
    // Voids of IfcIndexedPolygonalFaceWithVoids are not read: such a face
    // is drawn filled.
    polygon.clear();
    for (const spf::Value& v : model.items(*coord_index)) {
      if (auto k = point_index(v, points.size())) polygon.push_back(points[*k]);
    }
    if (polygon.size() < 3) continue;
    if (auto n = newell_normal(polygon)) emit_polygon(mesh, polygon, *n);
  }
}

}  // namespace quarnix::geometry
