// Revolved area solids: a profile turned about an axis in its own plane.
#include <algorithm>
#include <cmath>

#include "geometry/angle_unit.h"
#include "geometry/items.h"
#include "geometry/sweep.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

namespace {

// A profile point split against the axis once, so every ring turns it the
// same way: its foot on the axis and its radial vector. Points within
// 1e-9 of the axis get no radial vector and stay exactly put, so the faces
// that meet them close to triangles instead of slivers.
struct AxisPoint {
  Vec3 foot;    // the point's foot on the axis
  Vec3 radial;  // from the foot to the point
  Vec3 across;  // axis × radial
};

struct Revolution {
  NormalisedOutline start;
  Transform frame;
  Vec3 centre, axis;
  double angle = 0;  // radians, signed, at most one turn
  bool full = false;
};

AxisPoint split(const Revolution& r, Vec3 p) {
  Vec3 v = p - r.centre;
  Vec3 foot = r.centre + r.axis * dot(v, r.axis);
  Vec3 radial = p - foot;
  if (length(radial) <= 1e-9) return {foot, {}, {}};
  return {foot, radial, cross(r.axis, radial)};
}

Vec3 turned(const AxisPoint& a, SinCos sc) {
  return a.foot + a.radial * sc.cos + a.across * sc.sin;
}

std::optional<Revolution> read_revolution(const spf::SpfModel& model, uint64_t id,
                                          const Transform& transform) {
  const spf::Entity* e = model.entity(id);
  if (!e) return std::nullopt;
  auto area = read_ref(model.param(*e, 0));
  auto axis_id = read_ref(model.param(*e, 2));
  auto angle = read_number(model, model.param(*e, 3));
  if (!area || !axis_id || !angle) return std::nullopt;
  double radians = *angle * plane_angle_unit(model);
  if (!std::isfinite(radians) || radians == 0.0) return std::nullopt;

  auto outline = profile_outline(model, *area);
  if (!outline) return std::nullopt;
  auto start = sweepable_outline(*outline);
  if (!start) return std::nullopt;

  Revolution r;
  r.start = std::move(*start);
  r.frame = transform;
  if (auto position = read_ref(model.param(*e, 1))) {
    auto local = axis2_placement_3d(model, *position);
    if (!local) return std::nullopt;
    r.frame = compose(transform, *local);
  }

  // The axis lies in the profile's plane; a stray height or tilt out of it
  // is dropped rather than turning the profile out of its plane.
  const spf::Entity* axis = model.entity(*axis_id);
  if (!axis || model.type_name(*axis) != "IFCAXIS1PLACEMENT") return std::nullopt;
  auto location = point_attribute(model, model.param(*axis, 0), *axis_id);
  auto direction = direction_attribute(model, model.param(*axis, 1), *axis_id);
  if (!location || !direction || !*direction) return std::nullopt;
  Vec3 a{(*direction)->x, (*direction)->y, 0};
  double al = length(a);
  if (!(al > 1e-12) || !std::isfinite(al) || !std::isfinite(location->x) ||
      !std::isfinite(location->y)) {
    return std::nullopt;
  }
  r.axis = a / al;
  r.centre = {location->x, location->y, 0};

  // A turn or more is one closed ring.
  r.full = std::fabs(radians) >= 2 * kPi * (1 - 1e-9);
  r.angle = r.full ? (radians < 0 ? -2 * kPi : 2 * kPi) : radians;
  return r;
}

}  // namespace

void mesh_revolved_area_solid(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                              ProductMesh& mesh) {
  auto read = read_revolution(model, id, transform);
  if (!read) return;
  Revolution& r = *read;
  const spf::Entity* e = model.entity(id);

  // The tapered kind's rings blend from the start profile to the end one;
  // an end profile that does not pair up with the start is left out.
  std::vector<Polygon> start_loops = outline_loops(r.start), end_loops = start_loops;
  NormalisedOutline start_cap = r.start, end_cap = r.start;
  if (model.type_name(*e) == "IFCREVOLVEDAREASOLIDTAPERED" && !r.full) {
    auto start_id = read_ref(model.param(*e, 0));
    auto end_id = read_ref(model.param(*e, 4));
    if (start_id && end_id) {
      // Read alike, so that a round profile at two sizes pairs up.
      const uint64_t ids[] = {*start_id, *end_id};
      auto matched = matched_profile_outlines(model, ids);
      const auto& start_raw = matched[0];
      const auto& end_raw = matched[1];
      if (start_raw && end_raw) {
        if (auto pair = paired_outlines(*start_raw, *end_raw)) {
          start_loops = std::move(pair->start_loops);
          end_loops = std::move(pair->end_loops);
          start_cap = std::move(pair->start);
          end_cap = std::move(pair->end);
        }
      }
    }
  }

  // Which way the profile moves: its loops go into the rings reversed when
  // they turn clockwise about that motion, so the walls face outwards.
  double cx = 0, cy = 0, area2 = 0;
  const Polygon& outer = start_loops[0];
  for (size_t i = 0; i < outer.size(); ++i) {
    Vec3 p = outer[i], q = outer[i + 1 == outer.size() ? 0 : i + 1];
    double c = cross2(p, q);
    area2 += c;
    cx += (p.x + q.x) * c;
    cy += (p.y + q.y) * c;
  }
  if (!(area2 != 0) || !std::isfinite(area2)) return;
  Vec3 centroid{cx / (3 * area2), cy / (3 * area2), 0};
  Vec3 motion = cross(r.axis, centroid - r.centre) * (r.angle < 0 ? -1.0 : 1.0);
  // A profile centred on the axis straddles it: no solid to speak of.
  if (!(length(motion) > 1e-12)) return;
  bool flip = (motion.z < 0) != mirrors(r.frame);

  // Split for the point that travels furthest from the axis, and every
  // loop alike, so the rings and the caps meet.
  double reach = 0;
  for (const std::vector<Polygon>* loops : {&start_loops, &end_loops}) {
    for (const Polygon& loop : *loops) {
      for (Vec3 p : loop) reach = std::max(reach, length(split(r, p).radial));
    }
  }
  int n = arc_segment_count(r.angle, reach);
  std::vector<SinCos> turns(n + 1);
  for (int k = 0; k <= n; ++k) turns[k] = portable_sincos(r.angle * k / n);

  // Ring k of a loop: its points blended k/n of the way to the end profile,
  // turned by k/n of the angle.
  auto ring_point = [&](Vec3 s, Vec3 t, int k) {
    Vec3 p = k == 0 ? s : k == n ? t : s + (t - s) * (double(k) / n);
    return finite_or_zero(apply(r.frame, turned(split(r, p), turns[k])));
  };

  for (size_t l = 0; l < start_loops.size(); ++l) {
    const Polygon& s = start_loops[l];
    const Polygon& t = end_loops[l];
    Polygon from(s.size()), to(s.size());
    for (size_t i = 0; i < s.size(); ++i) from[i] = ring_point(s[i], t[i], 0);
    Polygon first = from;
    for (int k = 1; k <= n; ++k) {
      // The last ring of a full turn is the first, to the bit.
      if (r.full && k == n) {
        to = first;
      } else {
        for (size_t i = 0; i < s.size(); ++i) to[i] = ring_point(s[i], t[i], k);
      }
      emit_band(mesh, from, to, flip);
      std::swap(from, to);
    }
  }
  if (r.full) return;

  // Caps where the turn starts and stops, facing back along the motion and
  // on along it.
  Vec3 normal = motion / length(motion);
  Vec3 end_normal = normal * turns[n].cos + cross(r.axis, normal) * turns[n].sin;
  emit_cap(mesh, start_cap, [&](Vec3 q) { return ring_point(q, q, 0); },
           rotate(r.frame, -normal));
  emit_cap(mesh, end_cap, [&](Vec3 q) { return ring_point(q, q, n); },
           rotate(r.frame, end_normal));
}

}  // namespace quarnix::geometry
