// Extruded area solids.
#include <cmath>

#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

namespace {

// Profile points placed in the world; a non-finite coordinate becomes 0 so
// one bad number cannot poison the whole chunk's bounding box.
Polygon place(const Transform& frame, std::span<const Vec3> points) {
  Polygon out;
  out.reserve(points.size());
  for (Vec3 p : points) out.push_back(finite_or_zero(apply(frame, p)));
  return out;
}

Polygon shifted(std::span<const Vec3> points, Vec3 offset) {
  Polygon out;
  out.reserve(points.size());
  for (Vec3 p : points) out.push_back(p + offset);
  return out;
}

void emit_prism_walls(ProductMesh& mesh, const Transform& frame, std::span<const Vec3> loop,
                      Vec3 extrusion) {
  Polygon bottom = place(frame, loop);
  emit_walls(mesh, bottom, shifted(bottom, extrusion));
}

}  // namespace

void mesh_extruded_area_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                              ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto area = read_ref(model.param(*e, 0));
  auto depth = read_number(model, model.param(*e, 3));
  // A negative depth is allowed: it extrudes backwards.
  if (!area || !depth || !std::isfinite(*depth) || *depth == 0.0) return;

  auto outline = profile_outline(model, *area);
  if (!outline || outline->outer.size() < 3) return;

  Transform frame = transform;
  if (auto position = read_ref(model.param(*e, 1))) {
    auto local = axis2_placement_3d(model, *position);
    if (!local) return;
    frame = compose(transform, *local);
  }

  // An unreadable direction is taken as straight up rather than losing the
  // element.
  Vec3 d{0, 0, 1};
  if (auto dir = read_ref(model.param(*e, 2))) {
    if (auto read = read_direction(model, *dir)) d = *read;
  }
  double dl2 = dot(d, d), dl = std::sqrt(dl2);
  if (dl2 == 0.0 || !std::isfinite(dl)) return;
  d = d / dl;

  // Not renormalised: a scaled mapped-item frame scales the depth too.
  Vec3 w = rotate(frame, d);
  double wl2 = dot(w, w), wl = std::sqrt(wl2);
  if (wl2 == 0.0 || !std::isfinite(wl)) return;
  Vec3 up = w / wl;
  Vec3 extrusion = w * *depth;

  NormalisedOutline normalised = normalise_outline(outline->outer, outline->holes);
  if (normalised.holes.empty()) {
    Polygon bottom = place(frame, outline->outer);
    Polygon top = shifted(bottom, extrusion);
    emit_oriented(mesh, bottom, -up);
    emit_oriented(mesh, top, up);
    // The outline as given: a clockwise profile gets inward walls.
    emit_walls(mesh, bottom, top);
    return;
  }

  // The caps need the holes bridged in; if that fails the solid is still
  // drawn by its walls, open at both ends, rather than filled over.
  if (auto merged = bridge_holes(normalised.outer, normalised.holes)) {
    if (auto triangles = ear_clip_strict(*merged)) {
      Polygon bottom = place(frame, *merged);
      Polygon top = shifted(bottom, extrusion);
      emit_triangulated(mesh, bottom, *triangles, -up);
      emit_triangulated(mesh, top, *triangles, up);
    }
  }
  emit_prism_walls(mesh, frame, normalised.outer, extrusion);
  for (const Polygon& hole : normalised.holes) emit_prism_walls(mesh, frame, hole, extrusion);
}

}  // namespace quarnix::geometry
