// Swept disk solids: bars, pipes, cables and railings drawn as a circle, or
// a ring for a hollow tube, carried along their directrix.
#include <cmath>

#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"
#include "geometry/sweep.h"

namespace quarnix::geometry {

void mesh_swept_disk_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                           ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto radius = read_number(model, model.param(*e, 1));
  if (!radius || !std::isfinite(*radius) || !(*radius > 0)) return;
  auto directrix_id = read_ref(model.param(*e, 0));
  if (!directrix_id) return;
  // StartParam and EndParam are left alone: exporters disagree on whether
  // they count segments or lengths, and the whole directrix is what they
  // almost always mean. The polygonal kind's fillet radius is not modelled
  // either; its corners are mitred sharp like any other.
  auto points = curve_points(model, *directrix_id);
  if (!points) return;
  std::vector<Vec3> path = sweep_path(*points);
  if (path.empty()) return;

  ProfileOutline disk;
  disk.outer = circle_polygon(*radius);
  // An inner radius that does not leave a wall is ignored: the bar is drawn
  // solid rather than not at all.
  if (auto inner = read_number(model, model.param(*e, 2));
      inner && std::isfinite(*inner) && *inner > 0 && *inner < *radius) {
    disk.holes.push_back(circle_polygon(*inner));
  }
  auto profile = sweepable_outline(disk);
  if (!profile) return;

  Vec3 first = path[1] - path[0];
  std::vector<Vec3> axes = transported_axes(path, any_perpendicular(first / length(first)));
  sweep_along_path(mesh, *profile, path, axes, transform);
}

}  // namespace quarnix::geometry
