// B-spline curves and surfaces, edge loops as polylines, and parameter grids
// as triangles.
//
// B-splines are evaluated by de Boor's algorithm on homogeneous points, so
// rational and non-rational ones share one path. Sampling follows the
// turning of the control polygon at the density of arcs of unknown radius
// (the shared one in force, else 32 segments per turn): the curve turns no
// more than its control polygon does, so the chord strays from the curve by
// about as much as a circle's chord does from the circle, and every knot
// span gets at least one segment so a polyline-like degree-1 spline keeps
// its corners.
#include "geometry/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/internal.h"
#include "geometry/profile.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

namespace {

// Trimmed curves nest at most this deep before their basis is given up.
constexpr int kMaxCurveNesting = 4;
// Points one loop may gather from all its edges: a flat face's loops go to
// the ear clipper, whose worst case grows with the cube of the points.
constexpr size_t kMaxLoopPoints = kMaxEdgeCurvePoints;
// Loop points a B-spline face is trimmed by at most.
constexpr size_t kMaxTrimPoints = 1024;
// Segments a B-spline curve of an edge is sampled into at most.
constexpr int kMaxCurveSegments = 1024;

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// An Integer value; nullopt for anything else.
std::optional<int64_t> read_integer(const spf::Value* v) {
  if (v && v->kind == spf::ValueKind::Integer) return v->integer;
  return std::nullopt;
}

// Every element of a List as a finite number; nullopt when any is not.
std::optional<std::vector<double>> read_numbers(const spf::SpfModel& model, const spf::Value* v) {
  if (!v || v->kind != spf::ValueKind::List) return std::nullopt;
  std::vector<double> out;
  auto items = model.items(*v);
  if (items.size() > kMaxControlPoints + kMaxDegree + 1) return std::nullopt;
  out.reserve(items.size());
  for (const spf::Value& item : items) {
    auto d = read_number(model, &item);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

// Every element of a List as a readable, finite cartesian point.
std::optional<std::vector<Vec3>> read_points(const spf::SpfModel& model, const spf::Value* v) {
  if (!v || v->kind != spf::ValueKind::List) return std::nullopt;
  auto items = model.items(*v);
  if (items.size() > kMaxControlPoints) return std::nullopt;
  std::vector<Vec3> out;
  out.reserve(items.size());
  for (const spf::Value& item : items) {
    auto id = read_ref(&item);
    if (!id) return std::nullopt;
    auto p = read_cartesian_point(model, *id);
    if (!p || !finite(*p)) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

// Knots written once with their multiplicities, expanded; nullopt unless
// they expand to exactly `expected` non-decreasing values with a domain
// [knots[degree], knots[count]] of positive length.
std::optional<std::vector<double>> expand_knots(const spf::SpfModel& model,
                                                const spf::Value* multiplicities,
                                                const spf::Value* knots, int degree, size_t count) {
  if (!multiplicities || multiplicities->kind != spf::ValueKind::List) return std::nullopt;
  auto values = read_numbers(model, knots);
  if (!values) return std::nullopt;
  auto mults = model.items(*multiplicities);
  if (mults.size() != values->size()) return std::nullopt;
  size_t expected = count + static_cast<size_t>(degree) + 1;
  std::vector<double> out;
  for (size_t i = 0; i < mults.size(); ++i) {
    auto m = read_integer(&mults[i]);
    if (!m || *m < 1 || static_cast<uint64_t>(*m) > expected - out.size()) return std::nullopt;
    if (!out.empty() && (*values)[i] < out.back()) return std::nullopt;
    out.insert(out.end(), static_cast<size_t>(*m), (*values)[i]);
  }
  if (out.size() != expected) return std::nullopt;
  if (!(out[static_cast<size_t>(degree)] < out[count])) return std::nullopt;
  return out;
}

// Weights: finite and positive, one per control point.
bool valid_weights(std::span<const double> weights, size_t count) {
  if (weights.size() != count) return false;
  return std::all_of(weights.begin(), weights.end(),
                     [](double w) { return std::isfinite(w) && w > 0; });
}

std::optional<int> read_degree(const spf::Value* v) {
  auto d = read_integer(v);
  if (!d || *d < 1 || *d > kMaxDegree) return std::nullopt;
  return static_cast<int>(*d);
}

// The knot span [knots[k], knots[k+1]) holding t, k in [degree, count-1];
// t is clamped into the domain first.
size_t find_span(std::span<const double> knots, int degree, size_t count, double& t) {
  size_t p = static_cast<size_t>(degree);
  double lo = knots[p], hi = knots[count];
  if (!(t > lo)) t = lo;
  if (!(t < hi)) {
    t = hi;
    size_t k = count - 1;
    while (k > p && !(knots[k] < knots[k + 1])) --k;
    return k;
  }
  auto it = std::upper_bound(knots.begin() + static_cast<ptrdiff_t>(p),
                             knots.begin() + static_cast<ptrdiff_t>(count) + 1, t);
  size_t k = static_cast<size_t>(it - knots.begin()) - 1;
  return std::clamp(k, p, count - 1);
}

struct Homogeneous {
  double x = 0, y = 0, z = 0, w = 0;
};

Homogeneous lift(Vec3 p, double w) { return {p.x * w, p.y * w, p.z * w, w}; }

Homogeneous blend(const Homogeneous& a, const Homogeneous& b, double alpha) {
  double beta = 1 - alpha;
  return {beta * a.x + alpha * b.x, beta * a.y + alpha * b.y, beta * a.z + alpha * b.z,
          beta * a.w + alpha * b.w};
}

// de Boor's algorithm on the degree+1 homogeneous points d of span k.
Homogeneous de_boor(std::span<const double> knots, int degree, size_t k, double t,
                    std::span<Homogeneous> d) {
  size_t p = static_cast<size_t>(degree);
  for (size_t r = 1; r <= p; ++r) {
    for (size_t j = p; j >= r; --j) {
      double left = knots[j + k - p], right = knots[j + 1 + k - r];
      double alpha = right > left ? (t - left) / (right - left) : 0.0;
      d[j] = blend(d[j - 1], d[j], alpha);
    }
  }
  return d[p];
}

Vec3 project(const Homogeneous& h) {
  if (!(h.w != 0)) return {h.x, h.y, h.z};
  return {h.x / h.w, h.y / h.w, h.z / h.w};
}

Vec3 evaluate_curve(const BSplineCurve& c, double t) {
  size_t n = c.points.size();
  size_t k = find_span(c.knots, c.degree, n, t);
  Homogeneous d[kMaxDegree + 1];
  for (int j = 0; j <= c.degree; ++j) {
    size_t i = k - static_cast<size_t>(c.degree) + static_cast<size_t>(j);
    d[j] = lift(c.points[i], c.weights.empty() ? 1.0 : c.weights[i]);
  }
  return project(de_boor(c.knots, c.degree, k, t, std::span(d, static_cast<size_t>(c.degree) + 1)));
}

// Sum of the angles between successive non-zero legs of a polyline taken
// every `stride` points from `first`, `count` points in all.
double turning(std::span<const Vec3> points, size_t first, size_t count, size_t stride) {
  double total = 0;
  Vec3 previous{0, 0, 0};
  bool have = false;
  for (size_t i = 1; i < count; ++i) {
    Vec3 leg = points[first + i * stride] - points[first + (i - 1) * stride];
    double len = length(leg);
    if (!(len > 0) || !std::isfinite(len)) continue;
    leg = leg / len;
    if (have) total += portable_acos(dot(previous, leg));
    previous = leg;
    have = true;
  }
  return total;
}

// Parameters over a domain: every distinct knot inside it and, for curved
// splines, enough in between for the control polygon's `turn` at the
// density of arcs without a known radius (the one shared in force, else
// the default); at most `max_segments` segments (beyond that many spans,
// evenly spaced ones).
std::vector<double> parameter_samples(std::span<const double> knots, int degree, size_t count,
                                      double turn, int max_segments) {
  std::vector<double> breaks;
  for (size_t i = static_cast<size_t>(degree); i <= count; ++i) {
    if (breaks.empty() || knots[i] > breaks.back()) breaks.push_back(knots[i]);
  }
  double lo = breaks.front(), hi = breaks.back();
  size_t spans = breaks.size() - 1;
  std::vector<double> out;
  if (spans > static_cast<size_t>(max_segments)) {
    for (int i = 0; i < max_segments; ++i) out.push_back(lo + (hi - lo) * i / max_segments);
    out.push_back(hi);
    return out;
  }
  size_t target = degree == 1 ? spans : std::max<size_t>(spans, arc_segment_count(turn));
  size_t per = std::max<size_t>(1, (target + spans - 1) / spans);
  per = std::max<size_t>(1, std::min(per, static_cast<size_t>(max_segments) / spans));
  for (size_t s = 0; s < spans; ++s) {
    double a = breaks[s], b = breaks[s + 1];
    for (size_t i = 0; i < per; ++i) out.push_back(a + (b - a) * static_cast<double>(i) / static_cast<double>(per));
  }
  out.push_back(hi);
  return out;
}

const spf::Entity* entity_of_either_type(const spf::SpfModel& model, uint64_t id,
                                         std::string_view a, std::string_view b) {
  const spf::Entity* e = model.entity(id);
  if (!e) return nullptr;
  std::string_view type = model.type_name(*e);
  return type == a || type == b ? e : nullptr;
}

}  // namespace

std::optional<BSplineCurve> read_bspline_curve(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = entity_of_either_type(model, id, "IFCBSPLINECURVEWITHKNOTS",
                                               "IFCRATIONALBSPLINECURVEWITHKNOTS");
  if (!e) return std::nullopt;
  BSplineCurve c;
  auto degree = read_degree(model.param(*e, 0));
  auto points = read_points(model, model.param(*e, 1));
  if (!degree || !points || points->size() < static_cast<size_t>(*degree) + 1) return std::nullopt;
  c.degree = *degree;
  c.points = std::move(*points);
  auto knots = expand_knots(model, model.param(*e, 5), model.param(*e, 6), c.degree, c.points.size());
  if (!knots) return std::nullopt;
  c.knots = std::move(*knots);
  if (model.type_name(*e) == "IFCRATIONALBSPLINECURVEWITHKNOTS") {
    auto weights = read_numbers(model, model.param(*e, 8));
    if (!weights || !valid_weights(*weights, c.points.size())) return std::nullopt;
    c.weights = std::move(*weights);
  }
  return c;
}

std::vector<Vec3> sample_bspline_curve(const BSplineCurve& curve) {
  size_t n = curve.points.size();
  double turn = turning(curve.points, 0, n, 1);
  std::vector<Vec3> out;
  for (double t : parameter_samples(curve.knots, curve.degree, n, turn, kMaxCurveSegments)) {
    out.push_back(evaluate_curve(curve, t));
  }
  return out;
}

std::optional<BSplineSurface> read_bspline_surface(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = entity_of_either_type(model, id, "IFCBSPLINESURFACEWITHKNOTS",
                                               "IFCRATIONALBSPLINESURFACEWITHKNOTS");
  if (!e) return std::nullopt;
  BSplineSurface s;
  auto u_degree = read_degree(model.param(*e, 0));
  auto v_degree = read_degree(model.param(*e, 1));
  const spf::Value* rows = model.param(*e, 2);
  if (!u_degree || !v_degree || !rows || rows->kind != spf::ValueKind::List) return std::nullopt;
  s.u_degree = *u_degree;
  s.v_degree = *v_degree;
  for (const spf::Value& row : model.items(*rows)) {
    auto points = read_points(model, &row);
    if (!points || points->empty()) return std::nullopt;
    if (s.u_count == 0) s.v_count = points->size();
    if (points->size() != s.v_count || s.points.size() + points->size() > kMaxControlPoints) {
      return std::nullopt;
    }
    s.points.insert(s.points.end(), points->begin(), points->end());
    s.u_count += 1;
  }
  if (s.u_count < static_cast<size_t>(s.u_degree) + 1 ||
      s.v_count < static_cast<size_t>(s.v_degree) + 1) {
    return std::nullopt;
  }
  auto u_knots = expand_knots(model, model.param(*e, 7), model.param(*e, 9), s.u_degree, s.u_count);
  auto v_knots = expand_knots(model, model.param(*e, 8), model.param(*e, 10), s.v_degree, s.v_count);
  if (!u_knots || !v_knots) return std::nullopt;
  s.u_knots = std::move(*u_knots);
  s.v_knots = std::move(*v_knots);
  if (model.type_name(*e) == "IFCRATIONALBSPLINESURFACEWITHKNOTS") {
    const spf::Value* weight_rows = model.param(*e, 12);
    if (!weight_rows || weight_rows->kind != spf::ValueKind::List) return std::nullopt;
    auto items = model.items(*weight_rows);
    if (items.size() != s.u_count) return std::nullopt;
    for (const spf::Value& row : items) {
      auto weights = read_numbers(model, &row);
      if (!weights || !valid_weights(*weights, s.v_count)) return std::nullopt;
      s.weights.insert(s.weights.end(), weights->begin(), weights->end());
    }
  }
  return s;
}

Vec3 evaluate(const BSplineSurface& s, double u, double v) {
  size_t ku = find_span(s.u_knots, s.u_degree, s.u_count, u);
  size_t kv = find_span(s.v_knots, s.v_degree, s.v_count, v);
  size_t pu = static_cast<size_t>(s.u_degree), pv = static_cast<size_t>(s.v_degree);
  // Along V first, one de Boor per U row of the span; then along U.
  Homogeneous across[kMaxDegree + 1];
  Homogeneous d[kMaxDegree + 1];
  for (size_t a = 0; a <= pu; ++a) {
    size_t i = ku - pu + a;
    for (size_t b = 0; b <= pv; ++b) {
      size_t j = kv - pv + b;
      size_t index = i * s.v_count + j;
      d[b] = lift(s.points[index], s.weights.empty() ? 1.0 : s.weights[index]);
    }
    across[a] = de_boor(s.v_knots, s.v_degree, kv, v, std::span(d, pv + 1));
  }
  return project(de_boor(s.u_knots, s.u_degree, ku, u, std::span(across, pu + 1)));
}

ParameterGrid surface_grid(const BSplineSurface& s) {
  // The sharpest turn of any row of control points sets the density.
  double u_turn = 0, v_turn = 0;
  for (size_t j = 0; j < s.v_count; ++j) {
    u_turn = std::max(u_turn, turning(s.points, j, s.u_count, s.v_count));
  }
  for (size_t i = 0; i < s.u_count; ++i) {
    v_turn = std::max(v_turn, turning(s.points, i * s.v_count, s.v_count, 1));
  }
  return {parameter_samples(s.u_knots, s.u_degree, s.u_count, u_turn, kMaxGridSegments),
          parameter_samples(s.v_knots, s.v_degree, s.v_count, v_turn, kMaxGridSegments)};
}

namespace {

double distance_to_segment(Vec3 p, Vec3 a, Vec3 b) {
  Vec3 ab = b - a;
  double len2 = dot(ab, ab);
  double t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return length(p - (a + ab * t));
}

double distance_to_loop(Vec3 p, std::span<const Vec3> loop) {
  double best = INFINITY;
  for (size_t i = 0; i < loop.size(); ++i) {
    best = std::min(best, distance_to_segment(p, loop[i], loop[(i + 1) % loop.size()]));
  }
  return best;
}

struct Uv {
  double u = 0, v = 0;
};

// The parameters of the surface point closest to q, a few Gauss-Newton
// steps from `p` with difference quotients for the derivatives. nullopt
// when the point found is farther than `tolerance`.
std::optional<Uv> refine_parameters(const BSplineSurface& s, const ParameterGrid& grid, Uv p, Vec3 q,
                                    double tolerance) {
  double u0 = grid.u.front(), u1 = grid.u.back(), v0 = grid.v.front(), v1 = grid.v.back();
  double hu = (u1 - u0) * 1e-7, hv = (v1 - v0) * 1e-7;
  for (int step = 0; step < 12; ++step) {
    Vec3 at = evaluate(s, p.u, p.v);
    // One-sided quotients pointing into the domain.
    double su_step = p.u + hu <= u1 ? hu : -hu, sv_step = p.v + hv <= v1 ? hv : -hv;
    Vec3 su = (evaluate(s, p.u + su_step, p.v) - at) / su_step;
    Vec3 sv = (evaluate(s, p.u, p.v + sv_step) - at) / sv_step;
    Vec3 r = q - at;
    double a = dot(su, su), b = dot(su, sv), c = dot(sv, sv);
    double det = a * c - b * b;
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) break;
    double ru = dot(su, r), rv = dot(sv, r);
    double du = (c * ru - b * rv) / det, dv = (a * rv - b * ru) / det;
    if (!std::isfinite(du) || !std::isfinite(dv)) break;
    p.u = std::clamp(p.u + du, u0, u1);
    p.v = std::clamp(p.v + dv, v0, v1);
    if (std::fabs(du) <= (u1 - u0) * 1e-12 && std::fabs(dv) <= (v1 - v0) * 1e-12) break;
  }
  if (!(length(evaluate(s, p.u, p.v) - q) <= tolerance)) return std::nullopt;
  return p;
}

// The same from the previous point's parameters when that converges (the
// points of a loop follow each other closely), else from the nearest grid
// point.
std::optional<Uv> closest_parameters(const BSplineSurface& s, const ParameterGrid& grid,
                                     std::span<const Vec3> samples, Vec3 q, double tolerance,
                                     std::optional<Uv> previous) {
  if (previous) {
    if (auto p = refine_parameters(s, grid, *previous, q, tolerance)) return p;
  }
  size_t best = 0;
  double best_d = INFINITY;
  for (size_t k = 0; k < samples.size(); ++k) {
    double d = length(samples[k] - q);
    if (d < best_d) {
      best_d = d;
      best = k;
    }
  }
  size_t cols = grid.v.size();
  return refine_parameters(s, grid, {grid.u[best / cols], grid.v[best % cols]}, q, tolerance);
}

double uv_area2(std::span<const Uv> loop) {
  double sum = 0;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Uv& a = loop[i];
    const Uv& b = loop[(i + 1) % loop.size()];
    sum += a.u * b.v - a.v * b.u;
  }
  return sum;
}

bool uv_inside(Uv p, std::span<const Uv> loop) {
  bool inside = false;
  for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
    const Uv& a = loop[i];
    const Uv& b = loop[j];
    if ((a.v > p.v) != (b.v > p.v) && p.u < a.u + (p.v - a.v) * (b.u - a.u) / (b.v - a.v)) {
      inside = !inside;
    }
  }
  return inside;
}

// The grid's values within [lo, hi], with lo and hi themselves.
std::vector<double> restrict_to(std::span<const double> values, double lo, double hi) {
  std::vector<double> out{lo};
  for (double x : values) {
    if (x > lo && x < hi) out.push_back(x);
  }
  if (hi > lo) out.push_back(hi);
  return out;
}

}  // namespace

TrimmedGrid trimmed_grid(const BSplineSurface& s, std::span<const Vec3> outer,
                         std::span<const Polygon> holes) {
  TrimmedGrid out{surface_grid(s), {}};
  const ParameterGrid& grid = out.grid;
  size_t rows = grid.u.size(), cols = grid.v.size();
  std::vector<Vec3> samples;
  samples.reserve(rows * cols);
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (double u : grid.u) {
    for (double v : grid.v) {
      Vec3 p = evaluate(s, u, v);
      samples.push_back(p);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  double size = length(hi - lo);
  if (outer.size() < 3 || !(size > 0) || !std::isfinite(size)) return out;

  // Bounds along the patch's border: every border sample lies on the outer
  // loop, within the chords' deviation.
  if (holes.empty()) {
    bool along = true;
    for (size_t i = 0; i < rows && along; ++i) {
      for (size_t j = 0; j < cols && along; ++j) {
        if (i != 0 && i + 1 != rows && j != 0 && j + 1 != cols) continue;
        along = distance_to_loop(samples[i * cols + j], outer) <= 0.01 * size;
      }
    }
    if (along) return out;
  }

  // Each point costs a search on the surface; loops longer than this are
  // drawn over the whole patch instead.
  size_t loop_points = outer.size();
  for (const Polygon& hole : holes) loop_points += hole.size();
  if (loop_points > kMaxTrimPoints) return out;

  double tolerance = 1e-3 * size;
  double u_span = grid.u.back() - grid.u.front(), v_span = grid.v.back() - grid.v.front();
  // A patch closed on itself along U (or V): its first and last rows (or
  // columns) meet, and a bound may cross that seam.
  bool closed_u = true, closed_v = true;
  for (size_t j = 0; j < cols; ++j) {
    closed_u = closed_u && length(samples[j] - samples[(rows - 1) * cols + j]) <= 1e-6 * size;
  }
  for (size_t i = 0; i < rows; ++i) {
    closed_v = closed_v && length(samples[i * cols] - samples[i * cols + cols - 1]) <= 1e-6 * size;
  }
  auto to_uv = [&](std::span<const Vec3> loop) -> std::optional<std::vector<Uv>> {
    std::vector<Uv> uv;
    for (Vec3 q : loop) {
      std::optional<Uv> previous;
      if (!uv.empty()) previous = uv.back();
      auto p = closest_parameters(s, grid, samples, q, tolerance, previous);
      if (!p) return std::nullopt;
      // A jump of half the domain is a seam crossed, not a trim.
      if (!uv.empty() && ((closed_u && std::fabs(p->u - uv.back().u) > 0.5 * u_span) ||
                          (closed_v && std::fabs(p->v - uv.back().v) > 0.5 * v_span))) {
        return std::nullopt;
      }
      uv.push_back(*p);
    }
    return uv;
  };
  auto outer_uv = to_uv(outer);
  if (!outer_uv) return out;
  std::vector<std::vector<Uv>> holes_uv;
  for (const Polygon& hole : holes) {
    auto uv = to_uv(hole);
    if (!uv) return out;
    holes_uv.push_back(std::move(*uv));
  }

  double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
  for (const Uv& p : *outer_uv) {
    u0 = std::min(u0, p.u);
    u1 = std::max(u1, p.u);
    v0 = std::min(v0, p.v);
    v1 = std::max(v1, p.v);
  }
  if (!(u1 > u0) || !(v1 > v0)) return out;
  ParameterGrid part{restrict_to(grid.u, u0, u1), restrict_to(grid.v, v0, v1)};
  double enclosed = std::fabs(uv_area2(*outer_uv)) / 2;
  if (holes_uv.empty() && enclosed >= 0.99 * (u1 - u0) * (v1 - v0)) {
    // Bounded by lines of constant parameter: the range is the face.
    return {std::move(part), {}};
  }
  std::vector<uint8_t> keep;
  size_t part_rows = part.u.size(), part_cols = part.v.size();
  keep.reserve(2 * (part_rows - 1) * (part_cols - 1));
  auto kept = [&](Uv c) {
    if (!uv_inside(c, *outer_uv)) return uint8_t{0};
    for (const auto& hole : holes_uv) {
      if (uv_inside(c, hole)) return uint8_t{0};
    }
    return uint8_t{1};
  };
  for (size_t i = 0; i + 1 < part_rows; ++i) {
    for (size_t j = 0; j + 1 < part_cols; ++j) {
      double ua = part.u[i], ub = part.u[i + 1], va = part.v[j], vb = part.v[j + 1];
      // The triangles (i,j)-(i+1,j)-(i+1,j+1) and (i,j)-(i+1,j+1)-(i,j+1).
      keep.push_back(kept({(ua + 2 * ub) / 3, (2 * va + vb) / 3}));
      keep.push_back(kept({(2 * ua + ub) / 3, (va + 2 * vb) / 3}));
    }
  }
  return {std::move(part), std::move(keep)};
}

void emit_grid(ProductMesh& mesh, std::span<const Vec3> points, size_t rows, size_t cols,
               bool flip, std::span<const uint8_t> keep) {
  if (rows < 2 || cols < 2 || points.size() != rows * cols) return;
  if (!keep.empty() && keep.size() != 2 * (rows - 1) * (cols - 1)) return;
  std::vector<Vec3> accumulated(points.size(), Vec3{0, 0, 0});
  std::vector<uint32_t> triangles;
  size_t triangle = 0;
  auto add = [&](size_t a, size_t b, size_t c) {
    if (!keep.empty() && !keep[triangle++]) return;
    if (flip) std::swap(b, c);
    Vec3 n = cross(points[b] - points[a], points[c] - points[a]);
    double len = length(n);
    if (!(len >= 1e-18) || !std::isfinite(len)) return;
    for (size_t i : {a, b, c}) accumulated[i] = accumulated[i] + n;
    triangles.insert(triangles.end(), {static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                       static_cast<uint32_t>(c)});
  };
  for (size_t i = 0; i + 1 < rows; ++i) {
    for (size_t j = 0; j + 1 < cols; ++j) {
      size_t p00 = i * cols + j, p10 = p00 + cols, p11 = p10 + 1, p01 = p00 + 1;
      add(p00, p10, p11);
      add(p00, p11, p01);
    }
  }
  if (triangles.empty()) return;

  // Only the points some triangle uses become vertices.
  std::vector<uint32_t> vertex(points.size(), UINT32_MAX);
  uint32_t base = static_cast<uint32_t>(mesh.vertex_count());
  uint32_t next = base;
  for (uint32_t& index : triangles) {
    if (vertex[index] == UINT32_MAX) {
      vertex[index] = next++;
      Vec3 p = points[index];
      Vec3 n = accumulated[index];
      double len = length(n);
      n = len > 0 && std::isfinite(len) ? n / len : Vec3{0, 0, 1};
      mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
      mesh.normals.insert(mesh.normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y),
                                               static_cast<float>(n.z)});
    }
    index = vertex[index];
  }
  reserve_more(mesh.indices, triangles.size());
  mesh.indices.insert(mesh.indices.end(), triangles.begin(), triangles.end());
}

namespace {

std::optional<Vec3> read_vertex(const spf::SpfModel& model, const spf::Value* v) {
  auto id = read_ref(v);
  if (!id) return std::nullopt;
  const spf::Entity* e = model.entity(*id);
  if (!e || model.type_name(*e) != "IFCVERTEXPOINT") return std::nullopt;
  auto point_id = read_ref(model.param(*e, 0));
  if (!point_id) return std::nullopt;
  auto p = read_cartesian_point(model, *point_id);
  if (!p || !finite(*p)) return std::nullopt;
  return *p;
}

// The frame of a conic's Position, 2D or 3D.
std::optional<Transform> conic_frame(const spf::SpfModel& model, const spf::Value* v) {
  auto id = read_ref(v);
  if (!id) return std::nullopt;
  const spf::Entity* e = model.entity(*id);
  if (!e) return std::nullopt;
  if (model.type_name(*e) == "IFCAXIS2PLACEMENT2D") {
    auto p = axis2_placement_2d(model, *id);
    if (!p) return std::nullopt;
    return Transform{p->origin, {p->cos_angle, p->sin_angle, 0}, {-p->sin_angle, p->cos_angle, 0}, {0, 0, 1}};
  }
  auto p = axis2_placement_3d(model, *id);
  if (!p) return std::nullopt;
  return *p;
}

// The arc of a circle or an ellipse from `start` to `end`, anticlockwise
// about the conic's Z when `forward`; a whole turn when they coincide.
std::optional<std::vector<Vec3>> conic_arc(const spf::SpfModel& model, const spf::Entity& e,
                                           Vec3 start, Vec3 end, bool forward) {
  auto frame = conic_frame(model, model.param(e, 0));
  if (!frame) return std::nullopt;
  bool circle = model.type_name(e) == "IFCCIRCLE";
  auto a = read_number(model, model.param(e, 1));
  auto b = circle ? a : read_number(model, model.param(e, 2));
  if (!a || !b || !(*a > 0) || !(*b > 0) || !std::isfinite(*a) || !std::isfinite(*b)) {
    return std::nullopt;
  }
  auto angle_of = [&](Vec3 p) {
    Vec3 d = p - frame->origin;
    return portable_atan2(dot(d, frame->y) / *b, dot(d, frame->x) / *a);
  };
  double t0 = angle_of(start), t1 = angle_of(end);
  double sweep;
  if (length(end - start) <= 1e-9 * std::max({1.0, *a, *b})) {
    sweep = 2 * kPi;
  } else {
    double d = forward ? t1 - t0 : t0 - t1;
    d -= 2 * kPi * std::floor(d / (2 * kPi));
    if (!(d > 0)) d = 2 * kPi;
    sweep = d;
  }
  if (!forward) sweep = -sweep;
  int n = arc_segment_count(sweep, std::max(*a, *b));
  std::vector<Vec3> out{start};
  for (int i = 1; i < n; ++i) {
    SinCos sc = portable_sincos(t0 + sweep * i / n);
    out.push_back(frame->origin + frame->x * (*a * sc.cos) + frame->y * (*b * sc.sin));
  }
  out.push_back(end);
  return out;
}

// The points of an edge's curve from `start` to `end`: the curve's own
// direction when `same_sense`, the other way round otherwise. Curves that
// cannot be followed give the straight segment.
std::vector<Vec3> sample_edge(const spf::SpfModel& model, const spf::Value* curve, Vec3 start,
                              Vec3 end, bool same_sense, int nesting) {
  std::vector<Vec3> straight{start, end};
  auto id = read_ref(curve);
  const spf::Entity* e = id ? model.entity(*id) : nullptr;
  if (!e || nesting > kMaxCurveNesting) return straight;
  std::string_view type = model.type_name(*e);

  std::vector<Vec3> along;  // in the curve's own direction
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    return conic_arc(model, *e, start, end, same_sense).value_or(straight);
  } else if (type == "IFCTRIMMEDCURVE") {
    return sample_edge(model, model.param(*e, 0), start, end, same_sense, nesting + 1);
  } else if (type == "IFCPOLYLINE") {
    auto points = read_points(model, model.param(*e, 0));
    if (!points || points->size() > kMaxEdgeCurvePoints) return straight;
    along = std::move(*points);
  } else if (type == "IFCINDEXEDPOLYCURVE") {
    auto points = curve_points(model, *id);
    if (!points || points->size() > kMaxEdgeCurvePoints) return straight;
    along = std::move(*points);
  } else if (auto spline = read_bspline_curve(model, *id)) {
    along = sample_bspline_curve(*spline);
  }
  if (along.size() < 2) return straight;
  if (!same_sense) std::reverse(along.begin(), along.end());
  // The vertices are where the edge ends, whatever the curve's ends say.
  along.front() = start;
  along.back() = end;
  return along;
}

}  // namespace

std::optional<Polygon> read_loop(const spf::SpfModel& model, uint64_t loop_id) {
  const spf::Entity* loop = model.entity(loop_id);
  if (!loop) return std::nullopt;
  std::string_view type = model.type_name(*loop);
  Polygon raw;
  if (type == "IFCPOLYLOOP") {
    auto points = read_points(model, model.param(*loop, 0));
    if (!points || points->size() > kMaxLoopPoints) return std::nullopt;
    raw = std::move(*points);
  } else if (type == "IFCEDGELOOP") {
    for (uint64_t edge_id : read_reference_list(model, model.param(*loop, 0))) {
      const spf::Entity* edge = model.entity(edge_id);
      if (!edge) return std::nullopt;
      bool forward = true;
      if (model.type_name(*edge) == "IFCORIENTEDEDGE") {
        const spf::Value* orientation = model.param(*edge, 3);
        forward = !(orientation && orientation->kind == spf::ValueKind::Enum &&
                    model.text(*orientation) == "F");
        auto element = read_ref(model.param(*edge, 2));
        edge = element ? model.entity(*element) : nullptr;
        if (!edge) return std::nullopt;
      }
      std::string_view edge_type = model.type_name(*edge);
      if (edge_type != "IFCEDGECURVE" && edge_type != "IFCEDGE" && edge_type != "IFCSUBEDGE") {
        return std::nullopt;
      }
      auto start = read_vertex(model, model.param(*edge, 0));
      auto end = read_vertex(model, model.param(*edge, 1));
      if (!start || !end) return std::nullopt;
      std::vector<Vec3> points{*start, *end};
      if (edge_type == "IFCEDGECURVE") {
        const spf::Value* sense = model.param(*edge, 3);
        bool same_sense = !(sense && sense->kind == spf::ValueKind::Enum && model.text(*sense) == "F");
        points = sample_edge(model, model.param(*edge, 2), *start, *end, same_sense, 0);
      }
      if (!forward) std::reverse(points.begin(), points.end());
      if (raw.size() + points.size() > kMaxLoopPoints) return std::nullopt;
      // Each edge's last point is the next one's first.
      raw.insert(raw.end(), points.begin(), points.end() - 1);
    }
  } else {
    return std::nullopt;
  }
  for (Vec3 p : raw) {
    if (!finite(p)) return std::nullopt;
  }
  Polygon out = drop_repeated_points(raw);
  if (out.size() < 2) return std::nullopt;
  return out;
}

}  // namespace quarnix::geometry
