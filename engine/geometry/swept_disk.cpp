// Swept disk solids: bars, pipes, cables and railings drawn as a circle, or
// a ring for a hollow tube, carried along their directrix.
#include <algorithm>
#include <cmath>
#include <span>

#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"
#include "geometry/sweep.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

namespace {

// Turns sharper than this are left as they are: the sweep caps them rather
// than mitring, and a fillet there would be nearly a reversal anyway.
constexpr double kFilletTurnCos = -0.985;

// The path with each corner rounded by an arc of `radius` tangent to both
// legs, split for its radius like every arc. Where the legs are too short for the arc,
// it shrinks to use at most half of each, so neighbouring arcs never
// overlap.
std::vector<Vec3> filleted(std::span<const Vec3> path, double radius) {
  std::vector<Vec3> out;
  out.reserve(path.size());
  out.push_back(path[0]);
  for (size_t i = 1; i + 1 < path.size(); ++i) {
    Vec3 p = path[i];
    Vec3 in = p - path[i - 1], on = path[i + 1] - p;
    double in_length = length(in), on_length = length(on);
    Vec3 a = in / in_length, b = on / on_length;
    double c = dot(a, b);
    double s = length(cross(a, b));
    Vec3 towards = b - a * c;  // across the leg, into the turn
    double across = length(towards);
    if (!(s > 1e-9) || !(across > 1e-12) || c < kFilletTurnCos) {
      out.push_back(p);
      continue;
    }
    double half_tan = s / (1 + c);  // tan of half the turn
    double reach = std::min({radius * half_tan, in_length / 2, on_length / 2});
    double r = reach / half_tan;
    Vec3 n = towards / across;
    Vec3 first = p - a * reach, last = p + b * reach;
    Vec3 centre = first + n * r;
    double turn = portable_atan2(s, c);
    int segments = arc_segment_count(turn, r);
    out.push_back(first);
    for (int k = 1; k < segments; ++k) {
      SinCos sc = portable_sincos(turn * k / segments);
      out.push_back(centre - n * (r * sc.cos) + a * (r * sc.sin));
    }
    out.push_back(last);
  }
  out.push_back(path.back());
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
  // StartParam and EndParam are left alone: exporters disagree on whether
  // they count segments or lengths, and the whole directrix is what they
  // almost always mean.
  auto points = curve_points(model, *directrix_id);
  if (!points) return;
  std::vector<Vec3> path = sweep_path(*points);
  if (path.empty()) return;
  // The polygonal kind may round its corners; without a usable fillet
  // radius they stay mitred sharp.
  if (model.type_name(*e) == "IFCSWEPTDISKSOLIDPOLYGONAL") {
    if (auto fillet = read_number(model, model.param(*e, 5));
        fillet && std::isfinite(*fillet) && *fillet > 0 && path.size() > 2) {
      path = sweep_path(filleted(path, *fillet));
      if (path.empty()) return;
    }
  }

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
