// Profiles swept along a path: the shared sweep, and the solids that sweep
// an area along a directrix with a fixed reference direction or on a
// reference surface.
#include "geometry/sweep.h"

#include <algorithm>
#include <cmath>

#include "geometry/internal.h"
#include "geometry/items.h"

namespace quarnix::geometry {

namespace {

bool all_finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool near_point(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) <= 1e-9 && std::fabs(a.y - b.y) <= 1e-9 &&
         std::fabs(a.z - b.z) <= 1e-9;
}

// v / |v|, or nullopt when v has no usable length.
std::optional<Vec3> unit(Vec3 v) {
  double l2 = dot(v, v), l = std::sqrt(l2);
  if (!(l2 > 1e-24) || !std::isfinite(l)) return std::nullopt;
  return v / l;
}

// Turns past this (the cosine between successive directions, about 170
// degrees) are not mitred: the mitre section would stretch beyond any use.
constexpr double kSharpTurnCos = -0.985;

// Side faces one sweep may draw: a 32-sided tube along 30 000 segments.
constexpr uint64_t kMaxSweepFaces = 1'000'000;

}  // namespace

std::optional<NormalisedOutline> sweepable_outline(const ProfileOutline& outline) {
  for (Vec3 p : outline.outer) {
    if (!all_finite(p)) return std::nullopt;
  }
  for (const auto& hole : outline.holes) {
    for (Vec3 p : hole) {
      if (!all_finite(p)) return std::nullopt;
    }
  }
  NormalisedOutline out = normalise_outline(outline.outer, outline.holes);
  if (out.outer.size() < 3 || !(std::fabs(signed_area2(out.outer)) > 0)) return std::nullopt;
  return out;
}

std::vector<Polygon> outline_loops(const NormalisedOutline& outline) {
  std::vector<Polygon> loops;
  loops.reserve(1 + outline.holes.size());
  loops.push_back(outline.outer);
  for (const Polygon& hole : outline.holes) loops.push_back(hole);
  return loops;
}

std::optional<PairedOutlines> paired_outlines(const ProfileOutline& start,
                                              const ProfileOutline& end) {
  if (start.holes.size() != end.holes.size()) return std::nullopt;
  auto start_checked = sweepable_outline(start);
  auto end_checked = sweepable_outline(end);
  if (!start_checked || !end_checked) return std::nullopt;
  PairedOutlines out;
  for (size_t l = 0; l <= start.holes.size(); ++l) {
    Polygon s = drop_repeated_points(l == 0 ? start.outer : start.holes[l - 1]);
    Polygon e = drop_repeated_points(l == 0 ? end.outer : end.holes[l - 1]);
    if (s.size() != e.size() || s.size() < 3) return std::nullopt;
    double sa = signed_area2(s), ea = signed_area2(e);
    if (!(sa != 0) || !(ea != 0) || (sa > 0) != (ea > 0)) return std::nullopt;
    // Outer loops counter-clockwise, holes clockwise.
    if ((sa > 0) != (l == 0)) {
      std::reverse(s.begin(), s.end());
      std::reverse(e.begin(), e.end());
    }
    out.start_loops.push_back(std::move(s));
    out.end_loops.push_back(std::move(e));
  }
  std::span<const Polygon> start_holes(out.start_loops.data() + 1, out.start_loops.size() - 1);
  std::span<const Polygon> end_holes(out.end_loops.data() + 1, out.end_loops.size() - 1);
  out.start = normalise_outline(out.start_loops[0], start_holes);
  out.end = normalise_outline(out.end_loops[0], end_holes);
  return out;
}

bool mirrors(const Transform& t) { return dot(t.x, cross(t.y, t.z)) < 0; }

void emit_face(ProductMesh& mesh, std::span<const Vec3> points, bool flip) {
  Vec3 kept[8];
  size_t n = 0;
  for (size_t i = 0; i < points.size() && n < 8; ++i) {
    Vec3 p = points[flip ? points.size() - 1 - i : i];
    if (n > 0 && near_point(kept[n - 1], p)) continue;
    kept[n++] = p;
  }
  while (n >= 2 && near_point(kept[n - 1], kept[0])) --n;
  if (n < 3) return;
  std::span<const Vec3> face(kept, n);
  if (auto normal = newell_normal(face)) emit_polygon(mesh, face, *normal);
}

void emit_band(ProductMesh& mesh, std::span<const Vec3> from, std::span<const Vec3> to, bool flip) {
  size_t n = from.size();
  if (n != to.size() || n < 3) return;
  reserve_more(mesh.positions, 12 * n);
  reserve_more(mesh.normals, 12 * n);
  reserve_more(mesh.indices, 6 * n);
  for (size_t i = 0; i < n; ++i) {
    size_t j = i + 1 == n ? 0 : i + 1;
    Vec3 quad[4] = {from[i], from[j], to[j], to[i]};
    emit_face(mesh, quad, flip);
  }
}

std::vector<Vec3> sweep_path(std::span<const Vec3> points) {
  std::vector<Vec3> out;
  out.reserve(points.size());
  for (Vec3 p : points) {
    if (!all_finite(p)) return {};
    if (!out.empty() && near_point(out.back(), p)) continue;
    out.push_back(p);
  }
  if (out.size() < 2) return {};
  return out;
}

Vec3 any_perpendicular(Vec3 d) {
  Vec3 aux = std::fabs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  Vec3 u = cross(aux, d);
  return u / length(u);
}

std::vector<Vec3> transported_axes(std::span<const Vec3> path, Vec3 first_x) {
  std::vector<Vec3> axes;
  if (path.size() < 2) return axes;
  axes.reserve(path.size() - 1);
  axes.push_back(first_x);
  Vec3 previous = unit(path[1] - path[0]).value_or(Vec3{0, 0, 1});
  for (size_t k = 1; k + 1 < path.size(); ++k) {
    Vec3 d = unit(path[k + 1] - path[k]).value_or(previous);
    Vec3 x = axes.back();
    double c = dot(previous, d);
    // The smallest rotation taking `previous` to `d`, without an angle:
    // x·c + v × x + v (v·x) / (1 + c) with v = previous × d. A reversal has
    // no smallest rotation; x is then kept, being perpendicular to both.
    if (c > -1 + 1e-12) {
      Vec3 v = cross(previous, d);
      x = x * c + cross(v, x) + v * (dot(v, x) / (1 + c));
    }
    // Rounding drifts over long paths: put x back square to the segment.
    auto square = unit(x - d * dot(x, d));
    axes.push_back(square ? *square : any_perpendicular(d));
    previous = d;
  }
  return axes;
}

void sweep_along_path(ProductMesh& mesh, const NormalisedOutline& profile,
                      std::span<const Vec3> path, std::span<const Vec3> segment_x,
                      const Transform& transform) {
  size_t segments = path.size() < 2 ? 0 : path.size() - 1;
  if (segments == 0 || segment_x.size() != segments) return;
  std::vector<Vec3> d(segments), y(segments);
  for (size_t k = 0; k < segments; ++k) {
    auto dk = unit(path[k + 1] - path[k]);
    if (!dk) return;
    d[k] = *dk;
    y[k] = cross(d[k], segment_x[k]);
  }
  std::vector<Polygon> loops = outline_loops(profile);
  // A sweep of more faces than a whole storey would need is not a shape
  // anyone drew on purpose; it is left out rather than let run away.
  uint64_t points = 0;
  for (const Polygon& loop : loops) points += loop.size();
  if (saturating_mul(points, segments) > kMaxSweepFaces) return;
  bool flip = mirrors(transform);

  // The section where segment k starts (or ends, at its far point).
  auto square_point = [&](size_t k, Vec3 at, Vec3 q) {
    return finite_or_zero(apply(transform, at + segment_x[k] * q.x + y[k] * q.y));
  };
  // The section at the joint where segment `before` meets segment `after`:
  // the profile placed on each side, each moved along its own segment into
  // the mitre plane, and the two met halfway. They agree when the axes were
  // carried without twist; the halfway point keeps the joint closed when
  // they were not.
  auto mitre_point = [&](size_t before, size_t after, Vec3 q) {
    Vec3 at = path[after];
    Vec3 m = d[before] + d[after];
    m = m / length(m);
    Vec3 w_in = segment_x[before] * q.x + y[before] * q.y;
    Vec3 w_out = segment_x[after] * q.x + y[after] * q.y;
    Vec3 p_in = w_in - d[before] * (dot(m, w_in) / dot(m, d[before]));
    Vec3 p_out = w_out - d[after] * (dot(m, w_out) / dot(m, d[after]));
    return finite_or_zero(apply(transform, at + (p_in + p_out) * 0.5));
  };

  // A path that comes back to its start with no sharp turn anywhere is a
  // ring: mitred where it closes too, without caps.
  bool smooth = true;
  for (size_t k = 0; k + 1 < segments; ++k) smooth = smooth && dot(d[k], d[k + 1]) >= kSharpTurnCos;
  if (segments >= 3 && smooth && near_point(path.front(), path.back()) &&
      dot(d[segments - 1], d[0]) >= kSharpTurnCos) {
    for (const Polygon& loop : loops) {
      Polygon first(loop.size()), from(loop.size()), to(loop.size());
      for (size_t i = 0; i < loop.size(); ++i) first[i] = mitre_point(segments - 1, 0, loop[i]);
      from = first;
      for (size_t k = 0; k < segments; ++k) {
        if (k + 1 == segments) {
          to = first;
        } else {
          for (size_t i = 0; i < loop.size(); ++i) to[i] = mitre_point(k, k + 1, loop[i]);
        }
        emit_band(mesh, from, to, flip);
        std::swap(from, to);
      }
    }
    return;
  }

  size_t start = 0;
  while (start < segments) {
    // One piece: segments start..last, mitred where they meet.
    size_t last = start;
    while (last + 1 < segments && dot(d[last], d[last + 1]) >= kSharpTurnCos) ++last;

    emit_cap(mesh, profile, [&](Vec3 q) { return square_point(start, path[start], q); },
             rotate(transform, -d[start]));
    for (const Polygon& loop : loops) {
      Polygon from(loop.size()), to(loop.size());
      for (size_t i = 0; i < loop.size(); ++i) from[i] = square_point(start, path[start], loop[i]);
      for (size_t k = start; k <= last; ++k) {
        for (size_t i = 0; i < loop.size(); ++i) {
          to[i] = k == last ? square_point(k, path[k + 1], loop[i]) : mitre_point(k, k + 1, loop[i]);
        }
        emit_band(mesh, from, to, flip);
        std::swap(from, to);
      }
    }
    emit_cap(mesh, profile, [&](Vec3 q) { return square_point(last, path[last + 1], q); },
             rotate(transform, d[last]));
    start = last + 1;
  }
}

namespace {

// What both directrix sweeps read alike: the profile, the item's frame and
// the directrix as a path in that frame.
struct DirectrixSweep {
  NormalisedOutline profile;
  Transform frame;
  std::vector<Vec3> path;
};

std::optional<DirectrixSweep> read_directrix_sweep(const spf::SpfModel& model,
                                                   const spf::Entity& e,
                                                   const Transform& transform) {
  auto area = read_ref(model.param(e, 0));
  auto directrix = read_ref(model.param(e, 2));
  if (!area || !directrix) return std::nullopt;
  auto outline = profile_outline(model, *area);
  if (!outline) return std::nullopt;
  auto profile = sweepable_outline(*outline);
  if (!profile) return std::nullopt;
  Transform frame = transform;
  if (auto position = read_ref(model.param(e, 1))) {
    auto local = axis2_placement_3d(model, *position);
    if (!local) return std::nullopt;
    frame = compose(transform, *local);
  }
  auto points = curve_points(model, *directrix);
  if (!points) return std::nullopt;
  std::vector<Vec3> path = sweep_path(*points);
  if (path.empty()) return std::nullopt;
  return DirectrixSweep{std::move(*profile), frame, std::move(path)};
}

// Profile X axes from a wanted direction per segment: `wanted(k)` made
// perpendicular to segment k. Where it is missing or runs along the
// segment, the previous segment's axis is carried over instead.
template <class Wanted>
std::vector<Vec3> referenced_axes(std::span<const Vec3> path, Wanted&& wanted) {
  std::vector<Vec3> axes;
  size_t segments = path.size() - 1;
  axes.reserve(segments);
  for (size_t k = 0; k < segments; ++k) {
    Vec3 d = path[k + 1] - path[k];
    d = d / length(d);
    std::optional<Vec3> w = wanted(k, d);
    std::optional<Vec3> x = w ? unit(*w - d * dot(*w, d)) : std::nullopt;
    if (!x) {
      Vec3 carried = axes.empty() ? any_perpendicular(d) : axes.back();
      x = unit(carried - d * dot(carried, d));
      if (!x) x = any_perpendicular(d);
    }
    axes.push_back(*x);
  }
  return axes;
}

// A surface a profile can be swept on, by its frame: a plane or a
// cylinder. Other surfaces are not read.
struct ReferenceSurface {
  bool cylinder = false;
  Transform frame;
};

std::optional<ReferenceSurface> read_reference_surface(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return std::nullopt;
  std::string_view type = model.type_name(*e);
  bool cylinder = type == "IFCCYLINDRICALSURFACE";
  if (type != "IFCPLANE" && !cylinder) return std::nullopt;
  Transform frame;
  if (auto position = read_ref(model.param(*e, 0))) {
    auto read = axis2_placement_3d(model, *position);
    if (!read) return std::nullopt;
    frame = *read;
  }
  auto z = unit(frame.z);
  if (!z || !all_finite(frame.origin)) return std::nullopt;
  frame.z = *z;
  return ReferenceSurface{cylinder, frame};
}

// The unit normal at a point of the item's space: a plane's Z, or the
// direction away from a cylinder's axis; nullopt on the axis.
std::optional<Vec3> surface_normal(const ReferenceSurface& s, Vec3 at) {
  if (!s.cylinder) return s.frame.z;
  Vec3 v = at - s.frame.origin;
  return unit(v - s.frame.z * dot(v, s.frame.z));
}

}  // namespace

void mesh_fixed_reference_swept_area_solid(const spf::SpfModel& model, uint64_t id,
                                           const Transform& transform, ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto sweep = read_directrix_sweep(model, *e, transform);
  if (!sweep) return;
  auto reference = direction_attribute(model, model.param(*e, 5), id);
  if (!reference || !*reference || !all_finite(**reference)) return;
  Vec3 fixed = **reference;
  // The profile's X follows the fixed reference, tipped square to the path.
  std::vector<Vec3> axes =
      referenced_axes(sweep->path, [&](size_t, Vec3) { return std::optional<Vec3>(fixed); });
  sweep_along_path(mesh, sweep->profile, sweep->path, axes, sweep->frame);
}

void mesh_surface_curve_swept_area_solid(const spf::SpfModel& model, uint64_t id,
                                         const Transform& transform, ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto sweep = read_directrix_sweep(model, *e, transform);
  if (!sweep) return;
  auto surface_id = read_ref(model.param(*e, 5));
  if (!surface_id) return;
  auto surface = read_reference_surface(model, *surface_id);
  if (!surface) return;
  // The profile's X follows the surface normal, the way the fixed
  // reference sweep follows its reference, so the section keeps one
  // attitude to the surface all along.
  const std::vector<Vec3>& path = sweep->path;
  std::vector<Vec3> axes = referenced_axes(path, [&](size_t k, Vec3) {
    return surface_normal(*surface, (path[k] + path[k + 1]) * 0.5);
  });
  sweep_along_path(mesh, sweep->profile, path, axes, sweep->frame);
}

}  // namespace quarnix::geometry
