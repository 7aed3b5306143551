// Advanced breps and topology items: faces on planes, B-spline surfaces and
// cylinders, bounded by edge loops.
//
// A face is drawn facing its surface's normal, reversed when the face's
// SameSense is false; on a plane that decides the side whatever way round
// the loops are written. Faces on surfaces of linear extrusion and of
// revolution are swept from their outer loop, which then decides the side. B-spline faces are drawn as their whole patch when
// their bounds are the patch's own boundary, as they nearly always are, and
// otherwise trimmed in parameter space as far as that can be done soundly
// (see trimmed_grid). A cylindrical face covers the angular range its
// bounds reach, each line along the axis between the bounds' lowest and
// highest crossings of it (holes in it are not cut); a spherical face
// likewise in longitude and latitude.
#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/surface.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

namespace {

// A face's bounds in item coordinates, each in its bound's orientation.
struct FaceBounds {
  Polygon outer;
  std::vector<Polygon> inner;
};

double vector_area(std::span<const Vec3> loop) {
  Vec3 sum{0, 0, 0};
  for (size_t i = 0; i < loop.size(); ++i) sum = sum + cross(loop[i], loop[(i + 1) % loop.size()]);
  return length(sum);
}

// The loops of a face's Bounds; the first IfcFaceOuterBound is the outer,
// or without one the loop of the largest area. Unreadable bounds are
// skipped; nullopt when none is left.
std::optional<FaceBounds> read_bounds(const spf::SpfModel& model, const spf::Entity& face) {
  std::vector<Polygon> loops;
  std::optional<size_t> outer;
  for (uint64_t bound_id : read_reference_list(model, model.param(face, 0))) {
    const spf::Entity* bound = model.entity(bound_id);
    if (!bound) continue;
    std::string_view type = model.type_name(*bound);
    if (type != "IFCFACEOUTERBOUND" && type != "IFCFACEBOUND") continue;
    auto loop_id = read_ref(model.param(*bound, 0));
    if (!loop_id) continue;
    auto loop = read_loop(model, *loop_id);
    if (!loop) continue;
    const spf::Value* orientation = model.param(*bound, 1);
    if (orientation && orientation->kind == spf::ValueKind::Enum && model.text(*orientation) == "F") {
      std::reverse(loop->begin(), loop->end());
    }
    if (!outer && type == "IFCFACEOUTERBOUND") outer = loops.size();
    loops.push_back(std::move(*loop));
  }
  if (loops.empty()) return std::nullopt;
  if (!outer) {
    size_t best = 0;
    double best_area = vector_area(loops[0]);
    for (size_t i = 1; i < loops.size(); ++i) {
      double area = vector_area(loops[i]);
      if (area >= best_area) {
        best = i;
        best_area = area;
      }
    }
    outer = best;
  }
  FaceBounds out;
  out.outer = std::move(loops[*outer]);
  for (size_t i = 0; i < loops.size(); ++i) {
    if (i != *outer) out.inner.push_back(std::move(loops[i]));
  }
  return out;
}

Polygon placed(const Transform& transform, std::span<const Vec3> points) {
  Polygon out;
  out.reserve(points.size());
  for (Vec3 p : points) out.push_back(finite_or_zero(apply(transform, p)));
  return out;
}

// A flat face facing `facing` (world), holes cut where they triangulate.
void emit_flat_face(ProductMesh& mesh, const FaceBounds& bounds, const Transform& transform,
                    Vec3 facing) {
  Polygon outer = placed(transform, bounds.outer);
  if (outer.size() < 3) return;
  std::vector<Polygon> holes;
  for (const Polygon& hole : bounds.inner) {
    if (hole.size() >= 3) holes.push_back(placed(transform, hole));
  }
  if (!holes.empty()) {
    if (auto n = newell_normal(outer)) {
      Vec3 along = dot(*n, facing) < 0 ? -*n : *n;
      if (auto cut = triangulate_with_holes(outer, along, holes)) {
        emit_triangulated(mesh, cut->points, cut->triangles, facing);
        return;
      }
    }
  }
  // A face whose holes cannot be cut is drawn filled rather than lost.
  emit_oriented(mesh, outer, facing);
}

// Whether every point lies within a small distance of the plane through the
// first point with the loop's Newell normal.
bool is_flat(std::span<const Vec3> points) {
  auto n = newell_normal(points);
  if (!n) return false;
  double size = 0;
  for (Vec3 p : points) size = std::max(size, length(p - points[0]));
  for (Vec3 p : points) {
    if (std::fabs(dot(p - points[0], *n)) > 1e-6 * std::max(1.0, size)) return false;
  }
  return true;
}

// Bounds without a surface to follow: drawn when they are flat, facing the
// way the outer loop turns.
void mesh_flat_bounds(ProductMesh& mesh, const FaceBounds& bounds, const Transform& transform) {
  if (bounds.outer.size() < 3 || !is_flat(bounds.outer)) return;
  Polygon outer = placed(transform, bounds.outer);
  auto n = newell_normal(outer);
  if (!n) return;
  emit_flat_face(mesh, bounds, transform, *n);
}

void mesh_plane_face(const spf::SpfModel& model, const spf::Entity& plane, const FaceBounds& bounds,
                     bool same_sense, const Transform& transform, ProductMesh& mesh) {
  auto position = read_ref(model.param(plane, 0));
  auto frame = position ? axis2_placement_3d(model, *position) : GeomResult<Transform>(invalid(0));
  if (!frame) {
    mesh_flat_bounds(mesh, bounds, transform);
    return;
  }
  Vec3 facing = rotate(transform, same_sense ? frame->z : -frame->z);
  // A mirroring transform turns the plane's normal with it: the face then
  // still faces out of the mirrored solid.
  emit_flat_face(mesh, bounds, transform, facing);
}

void mesh_bspline_face(const BSplineSurface& surface, const FaceBounds& bounds, bool same_sense,
                       const Transform& transform, ProductMesh& mesh) {
  std::vector<Polygon> holes;
  for (const Polygon& loop : bounds.inner) {
    if (loop.size() >= 3) holes.push_back(loop);
  }
  TrimmedGrid trimmed = trimmed_grid(surface, bounds.outer, holes);
  const ParameterGrid& grid = trimmed.grid;
  std::vector<Vec3> points;
  points.reserve(grid.u.size() * grid.v.size());
  for (double u : grid.u) {
    for (double v : grid.v) points.push_back(finite_or_zero(apply(transform, evaluate(surface, u, v))));
  }
  emit_grid(mesh, points, grid.u.size(), grid.v.size(), !same_sense != mirrors(transform), trimmed.keep);
}

// The angular range [lo, hi] a loop sweeps around the cylinder's axis,
// followed point to point (each step taken the short way round); whole when
// it winds around the axis or covers a turn.
struct AngularRange {
  double lo = 0, hi = 0;
  double first = 0;  // the angle of the loop's first point
  bool whole = false;
  bool any = false;
};

AngularRange angular_range(std::span<const Vec3> local, double radius) {
  AngularRange r;
  double previous = 0, unwrapped = 0, first = 0;
  for (Vec3 p : local) {
    if (!(std::sqrt(p.x * p.x + p.y * p.y) > 1e-9 * radius)) continue;
    double a = portable_atan2(p.y, p.x);
    if (!r.any) {
      unwrapped = first = a;
      r.lo = r.hi = a;
      r.any = true;
    } else {
      double d = a - previous;
      if (d > kPi) d -= 2 * kPi;
      if (d <= -kPi) d += 2 * kPi;
      unwrapped += d;
      r.lo = std::min(r.lo, unwrapped);
      r.hi = std::max(r.hi, unwrapped);
    }
    previous = a;
  }
  if (!r.any) return r;
  r.first = first;
  // Closing the loop back to its first point tells whether it winds round.
  double d = first - previous;
  if (d > kPi) d -= 2 * kPi;
  if (d <= -kPi) d += 2 * kPi;
  double winding = unwrapped + d - first;
  if (std::fabs(winding) > kPi || r.hi - r.lo >= 2 * kPi - 1e-9) r.whole = true;
  return r;
}

// A loop on a cylinder in (angle, height), the angle followed point to point
// the short way round; `closing` is the unwrapped angle the loop comes back
// to its first point at (the first angle, plus a turn if it winds round).
struct Trace {
  std::vector<double> angle, z;
  double closing = 0;
};

Trace trace_of(std::span<const Vec3> local, double radius) {
  Trace t;
  double previous = 0;
  for (Vec3 p : local) {
    if (!(std::sqrt(p.x * p.x + p.y * p.y) > 1e-9 * radius)) continue;
    double a = portable_atan2(p.y, p.x);
    if (t.angle.empty()) {
      t.angle.push_back(a);
    } else {
      double d = a - previous;
      if (d > kPi) d -= 2 * kPi;
      if (d <= -kPi) d += 2 * kPi;
      t.angle.push_back(t.angle.back() + d);
    }
    t.z.push_back(p.z);
    previous = a;
  }
  if (!t.angle.empty()) {
    double d = t.angle.front() - previous;
    if (d > kPi) d -= 2 * kPi;
    if (d <= -kPi) d += 2 * kPi;
    t.closing = t.angle.back() + d;
  }
  return t;
}

// Where the loops cross the line of constant `angle` (taken a whole number
// of turns round as each loop needs), each edge counting from its lower
// angle up to but not including its higher one: how many times, and the
// lowest and highest heights. A line through a loop's point counts there
// even when the turn added to reach it rounds a hair below the point: the
// columns of a whole turn start on a rim's first point, and the turn back
// to it may round either way.
struct Crossings {
  int count = 0;
  double lo = INFINITY, hi = -INFINITY;
};

Crossings crossings_at(std::span<const Trace> traces, double angle) {
  Crossings c;
  for (const Trace& t : traces) {
    size_t n = t.angle.size();
    if (n < 2) continue;
    for (size_t k = 0; k < n; ++k) {
      double a0 = t.angle[k], z0 = t.z[k];
      double a1 = k + 1 < n ? t.angle[k + 1] : t.closing, z1 = k + 1 < n ? t.z[k + 1] : t.z[0];
      if (a0 == a1) continue;
      double from = std::min(a0, a1), to = std::max(a0, a1);
      for (int turn = -2; turn <= 2; ++turn) {
        double at = angle + 2 * kPi * turn;
        if (!(at >= from - 1e-12 && at < to)) continue;
        double z = z0 + (z1 - z0) * (at - a0) / (a1 - a0);
        c.lo = std::min(c.lo, z);
        c.hi = std::max(c.hi, z);
        c.count += 1;
      }
    }
  }
  return c;
}

// The lowest and highest crossings; nullopt below two.
std::optional<std::pair<double, double>> heights_at(std::span<const Trace> traces, double angle) {
  Crossings c = crossings_at(traces, angle);
  if (c.count < 2 || !(c.hi >= c.lo)) return std::nullopt;
  return std::make_pair(c.lo, c.hi);
}

void mesh_cylinder_face(const spf::SpfModel& model, const spf::Entity& cylinder,
                        const FaceBounds& bounds, bool same_sense, const Transform& transform,
                        ProductMesh& mesh) {
  auto position = read_ref(model.param(cylinder, 0));
  if (!position) return;
  auto frame = axis2_placement_3d(model, *position);
  auto radius = read_number(model, model.param(cylinder, 1));
  if (!frame || !radius || !(*radius > 0) || !std::isfinite(*radius)) return;

  auto to_local = [&](std::span<const Vec3> loop) {
    Polygon out;
    for (Vec3 p : loop) {
      Vec3 d = p - frame->origin;
      out.push_back({dot(d, frame->x), dot(d, frame->y), dot(d, frame->z)});
    }
    return out;
  };
  Polygon outer = to_local(bounds.outer);
  AngularRange range = angular_range(outer, *radius);
  if (!range.any) return;
  double z0 = INFINITY, z1 = -INFINITY;
  auto reach = [&](std::span<const Vec3> local) {
    for (Vec3 p : local) {
      z0 = std::min(z0, p.z);
      z1 = std::max(z1, p.z);
    }
  };
  reach(outer);
  for (const Polygon& loop : bounds.inner) {
    Polygon local = to_local(loop);
    reach(local);
    // A hole's loop winding round the axis is the other rim of a whole
    // cylinder.
    if (angular_range(local, *radius).whole) range.whole = true;
  }
  if (!(z1 > z0) || !std::isfinite(z1 - z0)) return;

  // A whole turn starts where its rim's edges do, so the rim's points and
  // the grid's coincide and the solid closes.
  double start = range.whole ? range.first : range.lo;
  double sweep = range.whole ? 2 * kPi : range.hi - range.lo;
  if (!(sweep > 0)) return;
  int n = arc_segment_count(sweep, *radius);

  // Each column reaches from the lowest to the highest point where the
  // bounds cross it, so a rim cut at a slant is followed; when some column
  // is not crossed twice, every column takes the bounds' whole height.
  std::vector<Trace> traces{trace_of(outer, *radius)};
  for (const Polygon& loop : bounds.inner) traces.push_back(trace_of(to_local(loop), *radius));
  std::vector<std::pair<double, double>> heights;
  for (int i = 0; i <= n; ++i) {
    if (range.whole && i == n) {
      heights.push_back(heights.front());
      break;
    }
    double angle = start + sweep * i / n;
    // A partial range is sampled a hair inside its ends, where the bounds'
    // sides stand.
    if (!range.whole) angle = std::clamp(angle, start + 1e-9 * sweep, start + sweep * (1 - 1e-9));
    auto h = heights_at(traces, angle);
    if (!h) {
      heights.assign(static_cast<size_t>(n) + 1, {z0, z1});
      break;
    }
    heights.push_back(*h);
  }

  std::vector<Vec3> points;
  points.reserve(2 * (static_cast<size_t>(n) + 1));
  for (int i = 0; i <= n; ++i) {
    // A whole turn closes on its first column exactly.
    SinCos sc = portable_sincos(range.whole && i == n ? start : start + sweep * i / n);
    Vec3 rim = frame->origin + frame->x * (*radius * sc.cos) + frame->y * (*radius * sc.sin);
    points.push_back(finite_or_zero(apply(transform, rim + frame->z * heights[i].first)));
    points.push_back(finite_or_zero(apply(transform, rim + frame->z * heights[i].second)));
  }
  // Rows turn anticlockwise about the axis and columns climb it, so the
  // grid faces away from the axis.
  emit_grid(mesh, points, static_cast<size_t>(n) + 1, 2, !same_sense != mirrors(transform));
}

// The one contiguous run of loop points (in loop order) whose coordinate
// is within `tolerance` of `target`; nullopt unless there is exactly one
// such run, of at least 2 points, and not the whole loop.
std::optional<Polygon> run_at(std::span<const Vec3> loop, std::span<const double> coordinate,
                              double target, double tolerance) {
  size_t n = loop.size();
  auto in = [&](size_t k) { return std::fabs(coordinate[k] - target) <= tolerance; };
  std::optional<size_t> start;
  for (size_t k = 0; k < n; ++k) {
    if (in(k) && !in((k + n - 1) % n)) {
      if (start) return std::nullopt;
      start = k;
    }
  }
  if (!start) return std::nullopt;
  Polygon run;
  for (size_t k = *start; in(k) && run.size() < n; k = (k + 1) % n) run.push_back(loop[k]);
  if (run.size() < 2) return std::nullopt;
  return run;
}

// The frame of a swept surface's optional Position; the identity without
// one, nullopt when it is there but unreadable.
std::optional<Transform> swept_surface_frame(const spf::SpfModel& model, const spf::Entity& surface) {
  auto position = read_ref(model.param(surface, 1));
  if (!position) return Transform{};
  auto frame = axis2_placement_3d(model, *position);
  if (!frame) return std::nullopt;
  return *frame;
}

// Swept surfaces are drawn from their face's outer loop alone, which for
// the faces exporters write runs along the swept curve at one end of the
// sweep, across, back along it at the other end and across again. The run
// at the lowest sweep coordinate is swept to the highest. An outer loop
// runs anticlockwise about the face's normal, so (the run's direction) x
// (the sweep's) already points the face's way: the loop decides the side.
void mesh_linear_extrusion_face(const spf::SpfModel& model, const spf::Entity& surface,
                                const FaceBounds& bounds, const Transform& transform,
                                ProductMesh& mesh) {
  auto frame = swept_surface_frame(model, surface);
  auto direction_id = read_ref(model.param(surface, 2));
  if (!frame || !direction_id) return;
  auto direction = read_direction(model, *direction_id);
  if (!direction) return;
  Vec3 d = rotate(*frame, *direction);
  double len = length(d);
  if (!(len > 0) || !std::isfinite(len)) return;
  d = d / len;

  const Polygon& loop = bounds.outer;
  std::vector<double> along;
  double lo = INFINITY, hi = -INFINITY, size = 0;
  for (Vec3 p : loop) {
    along.push_back(dot(p - loop[0], d));
    lo = std::min(lo, along.back());
    hi = std::max(hi, along.back());
    size = std::max(size, length(p - loop[0]));
  }
  double tolerance = 1e-6 * std::max(1.0, size);
  if (!(hi - lo > tolerance)) return;
  // Every point is at one end or the other: the sides are straight.
  for (double a : along) {
    if (std::fabs(a - lo) > tolerance && std::fabs(a - hi) > tolerance) return;
  }
  auto run = run_at(loop, along, lo, tolerance);
  if (!run) return;
  std::vector<Vec3> points;
  for (Vec3 p : *run) {
    points.push_back(finite_or_zero(apply(transform, p)));
    points.push_back(finite_or_zero(apply(transform, p + d * (hi - dot(p - loop[0], d)))));
  }
  emit_grid(mesh, points, run->size(), 2, mirrors(transform));
}

void mesh_revolution_face(const spf::SpfModel& model, const spf::Entity& surface,
                          const FaceBounds& bounds, const Transform& transform, ProductMesh& mesh) {
  auto frame = swept_surface_frame(model, surface);
  auto axis_id = read_ref(model.param(surface, 2));
  const spf::Entity* axis = axis_id ? model.entity(*axis_id) : nullptr;
  if (!frame || !axis || model.type_name(*axis) != "IFCAXIS1PLACEMENT") return;
  auto location = point_attribute(model, model.param(*axis, 0), *axis_id);
  auto z = direction_attribute(model, model.param(*axis, 1), *axis_id);
  if (!location || !z) return;
  Vec3 up = rotate(*frame, z->value_or(Vec3{0, 0, 1}));
  double len = length(up);
  if (!(len > 0) || !std::isfinite(len)) return;
  up = up / len;
  PlaneFrame across = plane_frame(up);
  Transform axis_frame{apply(*frame, *location), across.u, across.v, up};

  std::vector<Vec3> local;
  double size = 0;
  for (Vec3 p : bounds.outer) {
    Vec3 r = p - axis_frame.origin;
    local.push_back({dot(r, axis_frame.x), dot(r, axis_frame.y), dot(r, axis_frame.z)});
    size = std::max(size, length(p - bounds.outer[0]));
  }
  double radius = 0;
  for (Vec3 p : local) radius = std::max(radius, std::sqrt(p.x * p.x + p.y * p.y));
  if (!(radius > 0)) return;
  AngularRange range = angular_range(local, radius);
  if (!range.any || range.whole) return;
  // The unwrapped angle of every point, as angular_range follows them.
  std::vector<double> angle;
  double previous = 0, unwrapped = 0;
  bool started = false;
  for (Vec3 p : local) {
    if (!(std::sqrt(p.x * p.x + p.y * p.y) > 1e-9 * radius)) {
      // On the axis every angle is the same point: count it at the start.
      angle.push_back(range.lo);
      continue;
    }
    double a = portable_atan2(p.y, p.x);
    if (!started) {
      unwrapped = a;
      started = true;
    } else {
      double step = a - previous;
      if (step > kPi) step -= 2 * kPi;
      if (step <= -kPi) step += 2 * kPi;
      unwrapped += step;
    }
    previous = a;
    angle.push_back(unwrapped);
  }
  double sweep = range.hi - range.lo;
  if (!(sweep > 1e-9)) return;
  auto run = run_at(bounds.outer, angle, range.lo, 1e-7);
  if (!run) return;
  int n = arc_segment_count(sweep, radius);
  std::vector<Vec3> points;
  points.reserve(run->size() * (static_cast<size_t>(n) + 1));
  for (Vec3 p : *run) {
    Vec3 r = p - axis_frame.origin;
    double x = dot(r, axis_frame.x), y = dot(r, axis_frame.y), h = dot(r, axis_frame.z);
    for (int j = 0; j <= n; ++j) {
      SinCos sc = portable_sincos(sweep * j / n);
      Vec3 q = axis_frame.origin + axis_frame.x * (x * sc.cos - y * sc.sin) +
               axis_frame.y * (x * sc.sin + y * sc.cos) + axis_frame.z * h;
      points.push_back(finite_or_zero(apply(transform, q)));
    }
  }
  emit_grid(mesh, points, run->size(), static_cast<size_t>(n) + 1, mirrors(transform));
}

// A face on a sphere, in columns of constant longitude like a cylinder's,
// each from the lowest to the highest latitude where the bounds cross it,
// or on to a pole the face holds. A pole is held when a bound passes
// through it, or when the bounds wind round the axis: walking along a
// bound with the face's normal as up, the face lies to the left, so an
// anticlockwise turn about +Z seen from the outside holds the north pole.
void mesh_sphere_face(const spf::SpfModel& model, const spf::Entity& sphere, const FaceBounds& bounds,
                      bool same_sense, const Transform& transform, ProductMesh& mesh) {
  auto position = read_ref(model.param(sphere, 0));
  if (!position) return;
  auto frame = axis2_placement_3d(model, *position);
  auto radius = read_number(model, model.param(sphere, 1));
  if (!frame || !radius || !(*radius > 0) || !std::isfinite(*radius)) return;

  bool north = false, south = false, winds = false;
  double winding = 0;
  std::vector<Trace> traces;
  std::vector<const Polygon*> loops{&bounds.outer};
  for (const Polygon& loop : bounds.inner) loops.push_back(&loop);
  for (const Polygon* loop : loops) {
    // (x, y, latitude) in the sphere's frame.
    Polygon local;
    for (Vec3 p : *loop) {
      Vec3 d = p - frame->origin;
      double x = dot(d, frame->x), y = dot(d, frame->y), z = dot(d, frame->z);
      double rho = std::sqrt(x * x + y * y);
      if (!(rho > 1e-9 * *radius)) (z > 0 ? north : south) = true;
      local.push_back({x, y, portable_atan2(z, rho)});
    }
    Trace t = trace_of(local, *radius);
    if (!t.angle.empty()) {
      double turns = std::round((t.closing - t.angle.front()) / (2 * kPi));
      winding += turns;
      winds = winds || turns != 0;
    }
    traces.push_back(std::move(t));
  }
  if (traces[0].angle.empty()) return;
  if (!same_sense) winding = -winding;
  if (winding > 0) north = true;
  if (winding < 0) south = true;

  bool whole = winds;
  double start = traces[0].angle.front(), sweep = 2 * kPi;
  if (!whole) {
    double lo = INFINITY, hi = -INFINITY;
    for (const Trace& t : traces) {
      for (double a : t.angle) {
        lo = std::min(lo, a);
        hi = std::max(hi, a);
      }
    }
    start = lo;
    sweep = hi - lo;
    if (sweep >= 2 * kPi - 1e-9) whole = true;
    if (whole) sweep = 2 * kPi;
  }
  if (!(sweep > 1e-9) || !std::isfinite(sweep)) return;
  int n = arc_segment_count(sweep, *radius);

  std::vector<std::pair<double, double>> spans;
  double widest = 0;
  for (int i = 0; i <= n; ++i) {
    if (whole && i == n) {
      spans.push_back(spans.front());
      break;
    }
    double angle = start + sweep * i / n;
    if (!whole) angle = std::clamp(angle, start + 1e-9 * sweep, start + sweep * (1 - 1e-9));
    Crossings c = crossings_at(traces, angle);
    double lo = south ? -kPi / 2 : c.lo, hi = north ? kPi / 2 : c.hi;
    if ((c.count == 0 && !(north && south)) || !(hi >= lo)) return;
    spans.emplace_back(lo, hi);
    widest = std::max(widest, hi - lo);
  }
  int m = arc_segment_count(widest, *radius);
  std::vector<Vec3> points;
  points.reserve((static_cast<size_t>(n) + 1) * (static_cast<size_t>(m) + 1));
  for (int i = 0; i <= n; ++i) {
    SinCos around = portable_sincos(whole && i == n ? start : start + sweep * i / n);
    auto [lo, hi] = spans[static_cast<size_t>(i)];
    for (int j = 0; j <= m; ++j) {
      double latitude = j == m ? hi : lo + (hi - lo) * j / m;
      SinCos up = portable_sincos(latitude);
      if (latitude == kPi / 2 || latitude == -kPi / 2) up.cos = 0;
      Vec3 p = frame->origin + frame->x * (*radius * up.cos * around.cos) +
               frame->y * (*radius * up.cos * around.sin) + frame->z * (*radius * up.sin);
      points.push_back(finite_or_zero(apply(transform, p)));
    }
  }
  // Rows go east and columns north, so the grid faces outwards.
  emit_grid(mesh, points, static_cast<size_t>(n) + 1, static_cast<size_t>(m) + 1,
            !same_sense != mirrors(transform));
}

// The faces of a face set's parameter 0.
void mesh_faces(const spf::SpfModel& model, uint64_t set_id, const Transform& transform,
                ProductMesh& mesh) {
  const spf::Entity* set = model.entity(set_id);
  if (!set) return;
  for (uint64_t face_id : read_reference_list(model, model.param(*set, 0))) {
    mesh_any_face(model, face_id, transform, mesh);
  }
}

bool all_poly_loops(const spf::SpfModel& model, const spf::Entity& face) {
  for (uint64_t bound_id : read_reference_list(model, model.param(face, 0))) {
    const spf::Entity* bound = model.entity(bound_id);
    auto loop_id = bound ? read_ref(model.param(*bound, 0)) : std::nullopt;
    const spf::Entity* loop = loop_id ? model.entity(*loop_id) : nullptr;
    if (loop && model.type_name(*loop) != "IFCPOLYLOOP") return false;
  }
  return true;
}

// The radius of the round things a face has: its cylinder or sphere and
// the circles and ellipses its edges run along. 0 for none.
double face_radius(const spf::SpfModel& model, uint64_t face_id) {
  const spf::Entity* face = model.entity(face_id);
  if (!face) return 0;
  double largest = 0;
  auto note = [&](const spf::Entity& e, size_t index) {
    auto r = read_number(model, model.param(e, index));
    if (r && std::isfinite(*r)) largest = std::max(largest, std::fabs(*r));
  };
  std::string_view type = model.type_name(*face);
  if (type == "IFCFACESURFACE" || type == "IFCADVANCEDFACE") {
    auto surface_id = read_ref(model.param(*face, 1));
    const spf::Entity* surface = surface_id ? model.entity(*surface_id) : nullptr;
    if (surface && (model.type_name(*surface) == "IFCCYLINDRICALSURFACE" ||
                    model.type_name(*surface) == "IFCSPHERICALSURFACE")) {
      note(*surface, 1);
    }
  }
  for (uint64_t bound_id : read_reference_list(model, model.param(*face, 0))) {
    const spf::Entity* bound = model.entity(bound_id);
    auto loop_id = bound ? read_ref(model.param(*bound, 0)) : std::nullopt;
    const spf::Entity* loop = loop_id ? model.entity(*loop_id) : nullptr;
    if (!loop || model.type_name(*loop) != "IFCEDGELOOP") continue;
    for (uint64_t edge_id : read_reference_list(model, model.param(*loop, 0))) {
      const spf::Entity* edge = model.entity(edge_id);
      if (edge && model.type_name(*edge) == "IFCORIENTEDEDGE") {
        auto element = read_ref(model.param(*edge, 2));
        edge = element ? model.entity(*element) : nullptr;
      }
      if (!edge || model.type_name(*edge) != "IFCEDGECURVE") continue;
      auto curve_id = read_ref(model.param(*edge, 2));
      const spf::Entity* curve = curve_id ? model.entity(*curve_id) : nullptr;
      // A trimmed curve or two over the conic, as the edge sampler follows.
      for (int step = 0; step < 4 && curve && model.type_name(*curve) == "IFCTRIMMEDCURVE"; ++step) {
        auto basis = read_ref(model.param(*curve, 0));
        curve = basis ? model.entity(*basis) : nullptr;
      }
      if (!curve) continue;
      std::string_view curve_type = model.type_name(*curve);
      if (curve_type == "IFCCIRCLE" || curve_type == "IFCELLIPSE") note(*curve, 1);
      if (curve_type == "IFCELLIPSE") note(*curve, 2);
    }
  }
  return largest;
}

// The faces of a face set's parameter 0 that face_radius reads.
double faces_radius(const spf::SpfModel& model, uint64_t set_id) {
  const spf::Entity* set = model.entity(set_id);
  double largest = 0;
  if (!set) return largest;
  for (uint64_t face_id : read_reference_list(model, model.param(*set, 0))) {
    largest = std::max(largest, face_radius(model, face_id));
  }
  return largest;
}

// Faces meet along their edges, and an edge is split where both faces
// split it only when every arc of the item is split alike: the item takes
// the density of its largest radius (the default when it has no round
// thing).
int shared_density(double largest_radius) {
  return largest_radius > 0 ? arc_segments_per_turn(largest_radius) : 0;
}

}  // namespace

void mesh_any_face(const spf::SpfModel& model, uint64_t face_id, const Transform& transform,
                   ProductMesh& mesh) {
  const spf::Entity* face = model.entity(face_id);
  if (!face) return;
  std::string_view type = model.type_name(*face);
  if (type == "IFCFACE" && all_poly_loops(model, *face)) {
    // Drawn exactly as the faceted breps draw it.
    mesh_poly_face(model, *face, transform, mesh);
    return;
  }
  if (type != "IFCFACE" && type != "IFCFACESURFACE" && type != "IFCADVANCEDFACE") return;
  auto bounds = read_bounds(model, *face);
  if (!bounds) return;

  const spf::Entity* surface = nullptr;
  bool same_sense = true;
  if (type != "IFCFACE") {
    if (auto surface_id = read_ref(model.param(*face, 1))) surface = model.entity(*surface_id);
    const spf::Value* sense = model.param(*face, 2);
    same_sense = !(sense && sense->kind == spf::ValueKind::Enum && model.text(*sense) == "F");
  }
  std::string_view surface_type = surface ? model.type_name(*surface) : std::string_view();
  if (surface_type == "IFCPLANE") {
    mesh_plane_face(model, *surface, *bounds, same_sense, transform, mesh);
  } else if (surface_type == "IFCCYLINDRICALSURFACE") {
    mesh_cylinder_face(model, *surface, *bounds, same_sense, transform, mesh);
  } else if (surface_type == "IFCBSPLINESURFACEWITHKNOTS" ||
             surface_type == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
    if (auto spline = read_bspline_surface(model, surface->id)) {
      mesh_bspline_face(*spline, *bounds, same_sense, transform, mesh);
    }
  } else if (surface_type == "IFCSPHERICALSURFACE") {
    mesh_sphere_face(model, *surface, *bounds, same_sense, transform, mesh);
  } else if (surface_type == "IFCSURFACEOFLINEAREXTRUSION") {
    mesh_linear_extrusion_face(model, *surface, *bounds, transform, mesh);
  } else if (surface_type == "IFCSURFACEOFREVOLUTION") {
    mesh_revolution_face(model, *surface, *bounds, transform, mesh);
  } else {
    mesh_flat_bounds(mesh, *bounds, transform);
  }
}

void mesh_advanced_brep(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto outer = read_ref(model.param(*e, 0));
  bool voids = model.type_name(*e) == "IFCADVANCEDBREPWITHVOIDS";
  double largest = outer ? faces_radius(model, *outer) : 0;
  if (voids) {
    for (uint64_t shell : read_reference_list(model, model.param(*e, 1))) {
      largest = std::max(largest, faces_radius(model, shell));
    }
  }
  SharedArcDensity shared(shared_density(largest));
  if (outer) mesh_faces(model, *outer, transform, mesh);
  if (!voids) return;
  // The voids' shells face into the cavities, away from the material.
  for (uint64_t shell : read_reference_list(model, model.param(*e, 1))) {
    ProductMesh cavity;
    mesh_faces(model, shell, transform, cavity);
    for (size_t k = 0; k + 2 < cavity.indices.size(); k += 3) {
      std::swap(cavity.indices[k + 1], cavity.indices[k + 2]);
    }
    for (float& c : cavity.normals) c = -c;
    append_mesh(mesh, cavity);
  }
}

void mesh_topology_item(const spf::SpfModel& model, uint64_t id, const Transform& transform,
                        ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  if (model.type_name(*e) == "IFCCONNECTEDFACESET") {
    SharedArcDensity shared(shared_density(faces_radius(model, id)));
    mesh_faces(model, id, transform, mesh);
  } else {
    SharedArcDensity shared(shared_density(face_radius(model, id)));
    mesh_any_face(model, id, transform, mesh);
  }
}

}  // namespace quarnix::geometry
