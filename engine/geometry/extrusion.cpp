// Extruded area solids.
#include <cmath>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"
#include "geometry/reuse.h"
#include "geometry/sweep.h"

namespace quarnix::geometry {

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

std::optional<ExtrusionParams> read_extrusion_params(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return std::nullopt;
  auto area = read_ref(model.param(*e, 0));
  auto depth = read_number(model, model.param(*e, 3));
  if (!area || !depth || !std::isfinite(*depth) || *depth == 0.0) return std::nullopt;
  ExtrusionParams params;
  params.area = *area;
  params.depth = *depth;
  if (auto position = read_ref(model.param(*e, 1))) {
    auto local = axis2_placement_3d(model, *position);
    if (!local) return std::nullopt;
    params.position = *local;
  }

  // An unreadable direction is taken as straight up rather than losing the
  // element.
  Vec3 d{0, 0, 1};
  if (auto dir = read_ref(model.param(*e, 2))) {
    if (auto read = read_direction(model, *dir)) d = *read;
  }
  double dl2 = dot(d, d), dl = std::sqrt(dl2);
  if (dl2 == 0.0 || !std::isfinite(dl)) return std::nullopt;
  params.direction = d / dl;
  return params;
}

namespace {

// An extruded solid's placement, direction and depth, and its profile's id.
struct ExtrusionFrame {
  uint64_t area = 0;
  Transform frame;
  Vec3 sweep;
  Vec3 direction;
  double depth = 0;
};

std::optional<ExtrusionFrame> read_extrusion_frame(const spf::SpfModel& model, uint64_t id,
                                                   const Transform& transform) {
  // A solid placed by many products or instances is read once per batch;
  // only its placement is worked out per use.
  MeshScope* scope = active_mesh_scope();
  auto params = scope ? scope->reuse.extrusion(model, id) : read_extrusion_params(model, id);
  if (!params) return std::nullopt;
  const Transform frame = params->position ? compose(transform, *params->position) : transform;
  Vec3 w = rotate(frame, params->direction);
  double wl2 = dot(w, w), wl = std::sqrt(wl2);
  if (wl2 == 0.0 || !std::isfinite(wl)) return std::nullopt;
  return ExtrusionFrame{params->area, frame, w, w / wl, params->depth};
}

ExtrusionSetup with_outline(const ExtrusionFrame& f, ProfileOutline outline) {
  return ExtrusionSetup{std::move(outline), f.frame, f.sweep, f.direction, f.depth};
}

}  // namespace

std::optional<ExtrusionSetup> read_extrusion(const spf::SpfModel& model, uint64_t id,
                                             const Transform& transform) {
  auto f = read_extrusion_frame(model, id, transform);
  if (!f) return std::nullopt;
  auto outline = profile_outline(model, f->area);
  if (!outline || outline->outer.size() < 3) return std::nullopt;
  return with_outline(*f, std::move(*outline));
}

namespace {

// Room for the caps and walls of an n-sided prism in one step, instead of
// the lists doubling their way up for every product.
void reserve_prism(ProductMesh& mesh, size_t n) {
  size_t vertices = 6 * n, indices = 3 * (2 * (n - 2) + 2 * n);
  reserve_more(mesh.positions, 3 * vertices);
  reserve_more(mesh.normals, 3 * vertices);
  reserve_more(mesh.indices, indices);
}

// Walls between a loop and its swept copy. A loop counter-clockwise about
// the profile plane's normal, swept to that side, gets outward walls as
// given; a clockwise loop, a sweep to the other side (a negative direction,
// an axis turned over to compensate) or a mirrored frame each turn them
// round once, which walking the loop from the top instead undoes.
void emit_swept_walls(ProductMesh& mesh, const Polygon& bottom, const Polygon& top, bool inward) {
  if (inward) {
    emit_walls(mesh, top, bottom);
  } else {
    emit_walls(mesh, bottom, top);
  }
}

// True when walls walked in the loop's own order would face into the solid.
// A hole's loop faces the other way round from an outer one.
bool walls_face_inward(const Transform& frame, std::span<const Vec3> loop, Vec3 extrusion,
                       bool hole = false) {
  bool against = hole ? signed_area2(loop) > 0 : signed_area2(loop) < 0;
  bool sweeps_back = dot(cross(frame.x, frame.y), extrusion) < 0;
  return against != sweeps_back;
}

// Outlines longer than this are capped with triangles made once in their own
// plane and shared by every solid that sweeps the same points: a long
// outline placed many times is triangulated once per batch instead of twice
// per instance. Real profiles are far shorter and keep their caps clipped in
// place, as before.
constexpr size_t kSharedCapPoints = 1000;

// A prism without holes: the caps facing away from the solid, then the
// walls, outward whatever the outline's winding or the sweep's side.
void emit_prism(ProductMesh& mesh, const Transform& frame, std::span<const Vec3> outline,
                Vec3 extrusion, Vec3 up) {
  reserve_prism(mesh, outline.size());
  Polygon bottom = place(frame, outline);
  Polygon top = shifted(bottom, extrusion);
  if (outline.size() > kSharedCapPoints && !counts_only_meshing()) {
    // Placing an outline keeps a triangulation valid and its winding with
    // it; emit_triangulated turns each cap to its side.
    MeshScope* scope = active_mesh_scope();
    std::vector<Triangle> own;
    const std::vector<Triangle>* cap = nullptr;
    if (scope) {
      cap = &scope->reuse.cap_triangles(outline);
    } else {
      own = profile_cap_triangles(outline);
      cap = &own;
    }
    if (!cap->empty()) {
      emit_triangulated(mesh, bottom, *cap, -up);
      emit_triangulated(mesh, top, *cap, up);
    }
  } else {
    emit_oriented(mesh, bottom, -up);
    emit_oriented(mesh, top, up);
  }
  emit_swept_walls(mesh, bottom, top, walls_face_inward(frame, outline, extrusion));
}

void emit_prism_walls(ProductMesh& mesh, const Transform& frame, std::span<const Vec3> loop,
                      Vec3 extrusion, bool hole) {
  Polygon bottom = place(frame, loop);
  emit_swept_walls(mesh, bottom, shifted(bottom, extrusion),
                   walls_face_inward(frame, loop, extrusion, hole));
}

}  // namespace

namespace {

void emit_extrusion(ProductMesh& mesh, const ExtrusionSetup& solid) {
  const ProfileOutline& outline = solid.outline;
  const Transform& frame = solid.frame;
  // The side the solid is swept to: a negative depth sweeps it backwards.
  Vec3 up = solid.depth < 0 ? -solid.direction : solid.direction;
  // Not renormalised: a scaled mapped-item frame scales the depth too.
  Vec3 extrusion = solid.sweep * solid.depth;

  // Normalising only matters when there are holes to cut; without any that
  // survive it, the outline is swept as given.
  NormalisedOutline normalised;
  if (!outline.holes.empty()) normalised = normalise_outline(outline.outer, outline.holes);
  if (normalised.holes.empty()) {
    emit_prism(mesh, frame, outline.outer, extrusion, up);
    return;
  }

  // The caps need the holes bridged in; if that fails the solid is still
  // drawn by its walls, open at both ends, rather than filled over.
  if (auto cap = bridge_and_clip(normalised.outer, normalised.holes)) {
    Polygon bottom = place(frame, cap->points);
    Polygon top = shifted(bottom, extrusion);
    emit_triangulated(mesh, bottom, cap->triangles, -up);
    emit_triangulated(mesh, top, cap->triangles, up);
  }
  emit_prism_walls(mesh, frame, normalised.outer, extrusion, false);
  for (const Polygon& hole : normalised.holes) emit_prism_walls(mesh, frame, hole, extrusion, true);
}

}  // namespace

void mesh_extruded_area_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                              ProductMesh& mesh) {
  if (auto solid = read_extrusion(model, id, transform)) {
    emit_extrusion(mesh, *solid);
    return;
  }
  // A composite profile is several areas swept together.
  auto f = read_extrusion_frame(model, id, transform);
  if (!f) return;
  auto parts = profile_outlines(model, f->area);
  if (!parts || parts->size() < 2) return;
  for (ProfileOutline& part : *parts) {
    if (part.outer.size() < 3) continue;
    ExtrusionSetup solid = with_outline(*f, std::move(part));
    emit_extrusion(mesh, solid);
  }
}

void mesh_extruded_area_solid_tapered(const spf::SpfModel& model, uint64_t id,
                                      const Transform& transform, ProductMesh& mesh) {
  auto solid = read_extrusion(model, id, transform);
  if (!solid) return;
  const spf::Entity* e = model.entity(id);
  std::optional<PairedOutlines> pair;
  auto start_id = read_ref(model.param(*e, 0));
  auto end_id = read_ref(model.param(*e, 4));
  if (start_id && end_id) {
    // Read alike, so that a round profile at two sizes pairs up point for
    // point.
    const uint64_t ids[] = {*start_id, *end_id};
    auto matched = matched_profile_outlines(model, ids);
    if (matched[0] && matched[1]) pair = paired_outlines(*matched[0], *matched[1]);
  }
  // An end profile that cannot stand point for point against the start
  // leaves the plain extrusion of the start.
  if (!pair) {
    mesh_extruded_area_solid(model, id, transform, mesh);
    return;
  }

  const Transform& frame = solid->frame;
  Vec3 extrusion = solid->sweep * solid->depth;
  // The loops wind counter-clockwise about the profile plane's normal; the
  // walls face outwards when the extrusion leaves on that side.
  bool flip = dot(cross(frame.x, frame.y), extrusion) < 0;
  for (size_t l = 0; l < pair->start_loops.size(); ++l) {
    Polygon bottom = place(frame, pair->start_loops[l]);
    Polygon top = shifted(place(frame, pair->end_loops[l]), extrusion);
    emit_band(mesh, bottom, top, flip);
  }
  emit_cap(mesh, pair->start, [&](Vec3 q) { return finite_or_zero(apply(frame, q)); }, -extrusion);
  emit_cap(mesh, pair->end, [&](Vec3 q) { return finite_or_zero(apply(frame, q)) + extrusion; },
           extrusion);
}

}  // namespace quarnix::geometry
