// Swept disk solids: the bars of reinforcement.
#include <cmath>

#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

namespace {

bool same_point(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9 &&
         std::fabs(a.z - b.z) <= 1e-9;
}

// The directrix's points in the world, unreadable points skipped and
// repeated points merged.
std::vector<Vec3> directrix_points(const spf::SpfModel& model, const spf::Entity& polyline,
                                   const Transform& transform) {
  std::vector<Vec3> out;
  for (uint64_t point_id : read_reference_list(model, model.param(polyline, 0))) {
    auto p = read_cartesian_point(model, point_id);
    if (!p) continue;
    Vec3 q = apply(transform, *p);
    if (!out.empty() && same_point(out.back(), q)) continue;
    out.push_back(q);
  }
  return out;
}

}  // namespace

void mesh_swept_disk_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                           ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto radius = read_number(model, model.param(*e, 1));
  if (!radius || !std::isfinite(*radius) || !(*radius > 0)) return;
  auto directrix_id = read_ref(model.param(*e, 0));
  if (!directrix_id) return;
  const spf::Entity* directrix = model.entity(*directrix_id);
  if (!directrix || model.type_name(*directrix) != "IFCPOLYLINE") return;

  std::vector<Vec3> points = directrix_points(model, *directrix, transform);
  if (points.size() < 2) return;
  // The placement may carry a mapped item's scale; the bar's section scales
  // with it.
  double s = length(transform.x);
  if (!std::isfinite(s) || !(s > 0)) return;
  std::vector<Vec3> circle = circle_polygon(*radius * s);

  Polygon bottom(circle.size()), top(circle.size());
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    Vec3 p = points[i];
    Vec3 d = points[i + 1] - p;
    double l2 = dot(d, d), l = std::sqrt(l2);
    if (l2 == 0.0 || !std::isfinite(l)) continue;
    d = d / l;
    Vec3 aux = std::fabs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    Vec3 u = cross(aux, d);
    u = u / length(u);
    Transform section{p, u, cross(d, u), d};
    Vec3 along = d * l;
    for (size_t k = 0; k < circle.size(); ++k) {
      bottom[k] = apply(section, circle[k]);
      top[k] = bottom[k] + along;
    }
    emit_oriented(mesh, bottom, -d);
    emit_oriented(mesh, top, d);
    emit_walls(mesh, bottom, top);
  }
}

}  // namespace quarnix::geometry
