// Alignment curves: reading the layout segments, evaluating points and
// frames along them, and the placements that refer to distances along.
#include "geometry/alignment.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "geometry/angle_unit.h"
#include "geometry/profile.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

namespace {

// Files have hundreds of segments at most; this bounds what a hostile one
// can make us read and sample.
constexpr size_t kMaxSegments = 4096;
constexpr size_t kMaxAlignmentPoints = 4096;
// Segmented reference curve -> gradient curve -> composite curve.
constexpr int kMaxCurveNesting = 4;

bool finite(double v) { return std::isfinite(v); }

// A point and unit tangent in a plane (z unused).
struct PointTangent {
  Vec3 p;
  double tx = 1, ty = 0;
};

// A curve measure: IFCLENGTHMEASURE(x) is a length, IFCPARAMETERVALUE(x)
// the parent curve's own parameter; a bare number is taken as a length.
struct Measure {
  double value = 0;
  bool parameter = false;
};

std::optional<Measure> read_measure(const SpfModel& model, const Value* v) {
  auto d = read_number(model, v);
  if (!d || !finite(*d)) return std::nullopt;
  return Measure{*d, v->kind == ValueKind::Typed && model.typed_name(*v) == "IFCPARAMETERVALUE"};
}

// Fresnel integrals of the clothoid with constant `a` at arc length s: the
// point (∫cos θ, ∫sin θ) and heading θ = s² / (2 a |a|). The series is exact
// to rounding for the gentle spirals of roads and rails; spirals of many
// turns are integrated numerically instead, where the series would cancel
// itself away.
PointTangent clothoid_local(double s, double a) {
  double k = 1.0 / (2.0 * a * a);
  double t = k * s * s;  // |heading|
  double side = a < 0 ? -1.0 : 1.0;
  double x = 0, y = 0;
  if (t <= 3.0) {
    double cx = 1, cy = t, sx = 0, sy = 0;
    for (int n = 0; n < 40; ++n) {
      double tx = cx / (4 * n + 1), ty = cy / (4 * n + 3);
      sx += tx;
      sy += ty;
      if (std::fabs(tx) <= 1e-17 * std::fabs(sx) && std::fabs(ty) <= 1e-17 * std::fabs(sy)) break;
      cx = -cx * t * t / ((2.0 * n + 1) * (2.0 * n + 2));
      cy = -cy * t * t / ((2.0 * n + 2) * (2.0 * n + 3));
    }
    x = s * sx;
    y = s * sy;
  } else {
    // Simpson's rule, an even number of steps, about 64 per radian.
    int steps = static_cast<int>(std::min(4096.0, 64.0 * t + 64.0));
    steps += steps & 1;
    double h = s / steps;
    for (int i = 0; i <= steps; ++i) {
      double sigma = h * i;
      SinCos sc = portable_sincos(k * sigma * sigma);
      double w = (i == 0 || i == steps) ? 1.0 : ((i & 1) ? 4.0 : 2.0);
      x += w * sc.cos;
      y += w * sc.sin;
    }
    x *= h / 3.0;
    y *= h / 3.0;
  }
  SinCos heading = portable_sincos(t);
  return {{x, side * y, 0}, heading.cos, side * heading.sin};
}

// The parent curve at arc length u, in the coordinates the parent is
// positioned in.
PointTangent parent_at(const LayoutSegment& seg, double u) {
  PointTangent local;
  switch (seg.kind) {
    case LayoutSegment::Kind::Line:
      local = {{u, 0, 0}, 1, 0};
      break;
    case LayoutSegment::Kind::Circle: {
      SinCos sc = portable_sincos(u / seg.radius);
      local = {{seg.radius * sc.cos, seg.radius * sc.sin, 0}, -sc.sin, sc.cos};
      break;
    }
    case LayoutSegment::Kind::Clothoid:
      local = clothoid_local(u, seg.constant);
      break;
    case LayoutSegment::Kind::Polynomial: {
      // Horner's rule for the values and the derivatives.
      double x = 0, y = 0, dx = 0, dy = 0;
      for (size_t i = seg.poly_x.size(); i-- > 0;) {
        dx = dx * u + x;
        dy = dy * u + y;
        x = x * u + seg.poly_x[i];
        y = y * u + seg.poly_y[i];
      }
      double l = std::sqrt(dx * dx + dy * dy);
      local = {{x, y, 0}, 1, 0};
      if (l > 0 && finite(l)) {
        local.tx = dx / l;
        local.ty = dy / l;
      }
      break;
    }
  }
  double c = seg.parent_cos, s = seg.parent_sin;
  return {{seg.parent_origin.x + c * local.p.x - s * local.p.y,
           seg.parent_origin.y + s * local.p.x + c * local.p.y, 0},
          c * local.tx - s * local.ty, s * local.tx + c * local.ty};
}

// The segment at t from its start (0 <= t <= |length|), placed.
PointTangent segment_at(const LayoutSegment& seg, double t) {
  double sign = seg.length < 0 ? -1.0 : 1.0;
  PointTangent start = parent_at(seg, seg.start);
  PointTangent here = parent_at(seg, seg.start + sign * t);
  start.tx *= sign;
  start.ty *= sign;
  here.tx *= sign;
  here.ty *= sign;
  // The turn taking the parent's start tangent onto the placement's
  // direction.
  double rc = start.tx * seg.place_cos + start.ty * seg.place_sin;
  double rs = start.tx * seg.place_sin - start.ty * seg.place_cos;
  double dx = here.p.x - start.p.x, dy = here.p.y - start.p.y;
  return {{seg.place.x + rc * dx - rs * dy, seg.place.y + rs * dx + rc * dy, 0},
          rc * here.tx - rs * here.ty, rs * here.tx + rc * here.ty};
}

// The segment at t, continued along its end tangents past either end.
PointTangent segment_extended(const LayoutSegment& seg, double t) {
  double len = std::fabs(seg.length);
  double clamped = std::clamp(t, 0.0, len);
  PointTangent pt = segment_at(seg, clamped);
  double beyond = t - clamped;
  if (beyond != 0.0) {
    pt.p.x += pt.tx * beyond;
    pt.p.y += pt.ty * beyond;
  }
  return pt;
}

// Unit direction of the placement's X axis in the plane, and its location.
struct PlanePlacement {
  Vec3 origin;
  double c = 1, s = 0;
};

GeomResult<PlanePlacement> read_plane_placement(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCAXIS2PLACEMENT2D") {
    auto p = axis2_placement_2d(model, id);
    if (!p) return p.error();
    return PlanePlacement{p->origin, p->cos_angle, p->sin_angle};
  }
  if (type == "IFCAXIS2PLACEMENT3D") {
    auto t = axis2_placement_3d(model, id);
    if (!t) return t.error();
    double l = std::sqrt(t->x.x * t->x.x + t->x.y * t->x.y);
    if (!(l > 0) || !finite(l)) return invalid(id);
    return PlanePlacement{t->origin, t->x.x / l, t->x.y / l};
  }
  return invalid(id);
}

// Reads the parent curve into `seg` and converts the segment's measures to
// arc lengths along it.
GeomResult<bool> read_parent(const SpfModel& model, uint64_t id, Measure start, Measure length,
                             LayoutSegment& seg) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  double per_parameter = 1;  // arc length per unit of the parent's parameter
  if (type == "IFCLINE") {
    seg.kind = LayoutSegment::Kind::Line;
    auto pnt = point_attribute(model, model.param(*e, 0), id);
    if (!pnt) return pnt.error();
    auto vector_id = read_ref(model.param(*e, 1));
    const spf::Entity* vector = vector_id ? model.entity(*vector_id) : nullptr;
    if (!vector || model.type_name(*vector) != "IFCVECTOR") return invalid(id);
    auto dir = direction_attribute(model, model.param(*vector, 0), *vector_id);
    if (!dir) return dir.error();
    Vec3 d = dir->value_or(Vec3{1, 0, 0});
    double l = std::sqrt(d.x * d.x + d.y * d.y);
    double magnitude = read_number(model, model.param(*vector, 1)).value_or(1.0);
    if (!(l > 0) || !finite(l) || !finite(magnitude)) return invalid(id);
    seg.parent_origin = *pnt;
    seg.parent_cos = d.x / l;
    seg.parent_sin = d.y / l;
    per_parameter = std::fabs(magnitude);
  } else if (type == "IFCPOLYNOMIALCURVE") {
    // (Position, CoefficientsX, CoefficientsY, CoefficientsZ): only the
    // plane's two are used.
    seg.kind = LayoutSegment::Kind::Polynomial;
    auto position_id = read_ref(model.param(*e, 0));
    if (!position_id) return invalid(id);
    auto position = read_plane_placement(model, *position_id);
    if (!position) return position.error();
    seg.parent_origin = position->origin;
    seg.parent_cos = position->c;
    seg.parent_sin = position->s;
    auto xs = read_coordinate_list(model, model.param(*e, 1));
    auto ys = read_coordinate_list(model, model.param(*e, 2));
    if (xs.size() > seg.poly_x.size() || ys.size() > seg.poly_y.size()) return unsupported(id);
    // An omitted x polynomial is taken as the parameter itself, an
    // omitted y as 0: a layout has to go somewhere.
    const Value* given_x = model.param(*e, 1);
    if (!given_x || given_x->kind == ValueKind::Null) xs = {0, 1};
    for (size_t i = 0; i < xs.size(); ++i) seg.poly_x[i] = xs[i];
    for (size_t i = 0; i < ys.size(); ++i) seg.poly_y[i] = ys[i];
    for (double c : seg.poly_x) {
      if (!finite(c)) return invalid(id);
    }
    for (double c : seg.poly_y) {
      if (!finite(c)) return invalid(id);
    }
  } else if (type == "IFCCIRCLE" || type == "IFCCLOTHOID") {
    auto position_id = read_ref(model.param(*e, 0));
    if (!position_id) return invalid(id);
    auto position = read_plane_placement(model, *position_id);
    if (!position) return position.error();
    auto value = read_number(model, model.param(*e, 1));
    if (!value || !finite(*value) || *value == 0.0) return invalid(id);
    seg.parent_origin = position->origin;
    seg.parent_cos = position->c;
    seg.parent_sin = position->s;
    if (type == "IFCCIRCLE") {
      if (*value < 0) return invalid(id);
      seg.kind = LayoutSegment::Kind::Circle;
      seg.radius = *value;
      per_parameter = *value * plane_angle_unit(model);
    } else {
      seg.kind = LayoutSegment::Kind::Clothoid;
      seg.constant = *value;
    }
  } else {
    return unsupported(id);
  }
  seg.start = start.parameter ? start.value * per_parameter : start.value;
  seg.length = length.parameter ? length.value * per_parameter : length.value;
  if (!finite(seg.start) || !finite(seg.length)) return invalid(id);
  if (seg.kind == LayoutSegment::Kind::Clothoid) {
    // A spiral winding more than some thousand radians is no layout.
    double k = 1.0 / (2.0 * seg.constant * seg.constant);
    double end = seg.start + seg.length;
    if (!(k * seg.start * seg.start <= 1e4) || !(k * end * end <= 1e4)) return invalid(id);
  }
  return true;
}

// An IfcCurveSegment(Transition, Placement, SegmentStart, SegmentLength,
// ParentCurve).
GeomResult<LayoutSegment> read_curve_segment(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCCURVESEGMENT") return unsupported(id);
  auto placement_id = read_ref(model.param(*e, 1));
  auto parent_id = read_ref(model.param(*e, 4));
  auto start = read_measure(model, model.param(*e, 2));
  auto length = read_measure(model, model.param(*e, 3));
  if (!placement_id || !parent_id || !start || !length) return invalid(id);
  auto placement = read_plane_placement(model, *placement_id);
  if (!placement) return placement.error();
  LayoutSegment seg;
  seg.place = placement->origin;
  seg.place_cos = placement->c;
  seg.place_sin = placement->s;
  auto parent = read_parent(model, *parent_id, *start, *length, seg);
  if (!parent) return parent.error();
  return seg;
}

GeomResult<std::vector<LayoutSegment>> read_segments(const SpfModel& model, const Value* list,
                                                     uint64_t owner) {
  auto ids = read_reference_list(model, list);
  if (ids.empty() || ids.size() > kMaxSegments) return invalid(owner);
  std::vector<LayoutSegment> out;
  out.reserve(ids.size());
  for (uint64_t id : ids) {
    auto seg = read_curve_segment(model, id);
    if (!seg) return seg.error();
    out.push_back(*seg);
  }
  return out;
}

// Straight segments through the points of a polyline, heights kept.
GeomResult<std::vector<LayoutSegment>> polyline_segments(const SpfModel& model, uint64_t id) {
  auto points = curve_points(model, id);
  if (!points) return points.error();
  std::vector<LayoutSegment> out;
  for (size_t i = 0; i + 1 < points->size() && out.size() < kMaxSegments; ++i) {
    Vec3 a = (*points)[i], b = (*points)[i + 1];
    double dx = b.x - a.x, dy = b.y - a.y;
    double l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 0) || !finite(l)) continue;
    LayoutSegment seg;
    seg.length = l;
    seg.place = a;
    seg.place_cos = dx / l;
    seg.place_sin = dy / l;
    seg.z0 = a.z;
    seg.z1 = b.z;
    out.push_back(seg);
  }
  if (out.empty()) return invalid(id);
  return out;
}

GeomResult<AlignmentCurve> read_curve(const SpfModel& model, uint64_t id, int depth) {
  if (depth > kMaxCurveNesting) return invalid(id);
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  AlignmentCurve curve;
  if (type == "IFCCOMPOSITECURVE") {
    auto segs = read_segments(model, model.param(*e, 0), id);
    if (!segs) return segs.error();
    curve.horizontal = std::move(*segs);
  } else if (type == "IFCPOLYLINE" || type == "IFCINDEXEDPOLYCURVE") {
    auto segs = polyline_segments(model, id);
    if (!segs) return segs.error();
    curve.horizontal = std::move(*segs);
  } else if (type == "IFCGRADIENTCURVE" || type == "IFCSEGMENTEDREFERENCECURVE") {
    auto base_id = read_ref(model.param(*e, 2));
    if (!base_id) return invalid(id);
    auto base = read_curve(model, *base_id, depth + 1);
    if (!base) return base.error();
    curve = std::move(*base);
    if (type == "IFCGRADIENTCURVE") {
      auto segs = read_segments(model, model.param(*e, 0), id);
      if (!segs) return segs.error();
      curve.vertical = std::move(*segs);
    }
    return curve;
  } else {
    return unsupported(id);
  }
  curve.offsets.reserve(curve.horizontal.size());
  double at = 0;
  for (const LayoutSegment& seg : curve.horizontal) {
    curve.offsets.push_back(at);
    at += std::fabs(seg.length);
  }
  if (!finite(at)) return invalid(id);
  curve.length = at;
  return curve;
}

// Height and slope at a distance along, from the vertical segments: the
// segment whose start is the last at or before the distance, searched by
// bisection (its distance grows along it), continued along its end
// tangents outside it.
void height_at(const AlignmentCurve& curve, double d, double& z, double& slope) {
  const auto& vs = curve.vertical;
  size_t j = 0;
  for (size_t i = 1; i < vs.size(); ++i) {
    if (vs[i].place.x <= d) j = i;
  }
  const LayoutSegment& seg = vs[j];
  double len = std::fabs(seg.length);
  auto at = [&](const PointTangent& pt, double x) {
    slope = pt.tx > 0 ? pt.ty / pt.tx : 0.0;
    z = pt.p.y + slope * (x - pt.p.x);
  };
  PointTangent first = segment_at(seg, 0);
  if (d <= first.p.x) return at(first, d);
  PointTangent last = segment_at(seg, len);
  if (d >= last.p.x) return at(last, d);
  double lo = 0, hi = len;
  for (int i = 0; i < 64; ++i) {
    double mid = 0.5 * (lo + hi);
    if (segment_at(seg, mid).p.x < d) lo = mid;
    else hi = mid;
  }
  at(segment_at(seg, 0.5 * (lo + hi)), d);
}

// Sample count of a stretch of a parent curve: 1 for a line, an arc's
// count for its radius, and for a clothoid the same for its turn of heading
// at its tightest radius (at least 8).
int sample_count(const LayoutSegment& seg) {
  double len = std::fabs(seg.length);
  switch (seg.kind) {
    case LayoutSegment::Kind::Line:
      return 1;
    case LayoutSegment::Kind::Circle:
      return arc_segment_count(len / seg.radius, seg.radius);
    case LayoutSegment::Kind::Clothoid: {
      double u0 = seg.start, u1 = seg.start + seg.length;
      double k = 1.0 / (2.0 * seg.constant * seg.constant);
      double h0 = k * u0 * u0, h1 = k * u1 * u1;
      double turn = (u0 < 0) == (u1 < 0) ? std::fabs(h1 - h0) : h0 + h1;
      if (!finite(turn)) return 8;
      // Curvature grows with the distance from the inflection, u / A^2.
      double tightest = seg.constant * seg.constant / std::max(std::fabs(u0), std::fabs(u1));
      return std::clamp(arc_segment_count(turn, tightest), 8, 1024);
    }
    case LayoutSegment::Kind::Polynomial:
      // Mostly the gentle parabolas of vertical curves.
      return 16;
  }
  return 1;
}

}  // namespace

GeomResult<AlignmentCurve> read_alignment_curve(const SpfModel& model, uint64_t id) {
  return read_curve(model, id, 0);
}

Transform alignment_frame(const AlignmentCurve& curve, double distance) {
  if (curve.horizontal.empty() || !finite(distance)) return Transform{};
  // The segment is the last starting at or before the distance.
  size_t i = static_cast<size_t>(
      std::upper_bound(curve.offsets.begin(), curve.offsets.end(), distance) - curve.offsets.begin());
  i = i == 0 ? 0 : i - 1;
  const LayoutSegment& seg = curve.horizontal[i];
  double t = distance - curve.offsets[i];
  // Inside the curve only the last segment runs on past its end.
  if (i + 1 < curve.horizontal.size()) t = std::min(t, std::fabs(seg.length));
  PointTangent pt = segment_extended(seg, t);
  if (!finite(pt.tx) || !finite(pt.ty)) pt.tx = 1, pt.ty = 0;

  double z = 0, slope = 0;
  if (!curve.vertical.empty()) {
    height_at(curve, distance, z, slope);
  } else if (seg.length != 0.0) {
    slope = (seg.z1 - seg.z0) / std::fabs(seg.length);
    z = seg.z0 + slope * t;
  }
  Vec3 x{pt.tx, pt.ty, slope};
  double lx = length(x);
  x = lx > 0 && finite(lx) ? x / lx : Vec3{1, 0, 0};
  Vec3 y{-pt.ty, pt.tx, 0};
  return Transform{finite_or_zero(Vec3{pt.p.x, pt.p.y, z}), x, y, cross(x, y)};
}

std::vector<double> alignment_sample_distances(const AlignmentCurve& curve, double a, double b,
                                               size_t cap) {
  std::vector<double> out{a, b};
  auto add_stretch = [&](double from, double to, int n) {
    for (int k = 0; k <= n; ++k) {
      double d = from + (to - from) * k / n;
      if (d > a && d < b) out.push_back(d);
    }
  };
  for (size_t i = 0; i < curve.horizontal.size() && out.size() < 4 * kMaxAlignmentPoints; ++i) {
    double from = curve.offsets[i], to = from + std::fabs(curve.horizontal[i].length);
    if (to < a || from > b) continue;
    add_stretch(from, to, sample_count(curve.horizontal[i]));
  }
  for (size_t i = 0; i < curve.vertical.size() && out.size() < 4 * kMaxAlignmentPoints; ++i) {
    const LayoutSegment& seg = curve.vertical[i];
    int n = seg.kind == LayoutSegment::Kind::Line ? 1 : sample_count(seg);
    double len = std::fabs(seg.length);
    for (int k = 0; k <= n; ++k) {
      double d = segment_at(seg, len * k / n).p.x;
      if (d > a && d < b) out.push_back(d);
    }
  }
  std::sort(out.begin(), out.end());
  std::vector<double> kept;
  for (double d : out) {
    if (kept.empty() || d - kept.back() > 1e-9 * std::max(1.0, std::fabs(d))) kept.push_back(d);
  }
  if (kept.size() > 1 && b - kept.back() <= 1e-9 * std::max(1.0, std::fabs(b))) kept.back() = b;
  if (cap >= 2 && kept.size() > cap) {
    std::vector<double> thinned;
    for (size_t k = 0; k < cap; ++k) thinned.push_back(kept[k * (kept.size() - 1) / (cap - 1)]);
    kept = std::move(thinned);
  }
  return kept;
}

GeomResult<std::vector<Vec3>> alignment_curve_points(const SpfModel& model, uint64_t id) {
  auto curve = read_alignment_curve(model, id);
  if (!curve) return curve.error();
  std::vector<Vec3> points;
  for (double d : alignment_sample_distances(*curve, 0.0, curve->length, kMaxAlignmentPoints)) {
    points.push_back(alignment_frame(*curve, d).origin);
  }
  return points;
}

GeomResult<Transform> alignment_frame_at(const SpfModel& model, uint64_t id, double distance) {
  if (!finite(distance)) return invalid(id);
  auto curve = read_alignment_curve(model, id);
  if (!curve) return curve.error();
  return alignment_frame(*curve, distance);
}

GeomResult<DistanceExpression> read_distance_expression(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  // Older files write an IfcDistanceExpression: the same numbers without a
  // curve, which then comes from the item using it.
  std::string_view type = model.type_name(*e);
  bool curveless = type == "IFCDISTANCEEXPRESSION";
  if (type != "IFCPOINTBYDISTANCEEXPRESSION" && !curveless) return unsupported(id);
  auto along = read_measure(model, model.param(*e, 0));
  auto curve = read_ref(model.param(*e, 4));
  if (!along || (!curve && !curveless)) return invalid(id);
  DistanceExpression out;
  out.distance = along->value;
  out.curve = curveless ? 0 : *curve;
  double* offsets[3] = {&out.lateral, &out.vertical, &out.longitudinal};
  for (int k = 0; k < 3; ++k) {
    const Value* v = model.param(*e, 1 + k);
    if (!v || v->kind == ValueKind::Null) continue;
    auto d = read_number(model, v);
    if (!d || !finite(*d)) return invalid(id);
    *offsets[k] = *d;
  }
  return out;
}

GeomResult<Transform> point_by_distance_frame(const SpfModel& model, uint64_t id) {
  auto expression = read_distance_expression(model, id);
  if (!expression) return expression.error();
  if (expression->curve == 0) return invalid(id);
  auto frame = alignment_frame_at(model, expression->curve, expression->distance);
  if (!frame) return frame;
  frame->origin = frame->origin + frame->x * expression->longitudinal +
                  frame->y * expression->lateral + frame->z * expression->vertical;
  return frame;
}

GeomResult<Transform> axis2_placement_linear(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (model.type_name(*e) != "IFCAXIS2PLACEMENTLINEAR") return invalid(id);
  auto location_id = read_ref(model.param(*e, 0));
  if (!location_id) return invalid(id);
  const spf::Entity* location = model.entity(*location_id);
  if (!location) return not_found(*location_id);
  Transform base;
  if (model.type_name(*location) == "IFCCARTESIANPOINT") {
    auto p = read_cartesian_point(model, *location_id);
    if (!p) return p.error();
    base.origin = *p;
  } else {
    auto frame = point_by_distance_frame(model, *location_id);
    if (!frame) return frame;
    base = *frame;
  }
  auto axis = direction_attribute(model, model.param(*e, 1), id);
  if (!axis) return axis.error();
  auto ref = direction_attribute(model, model.param(*e, 2), id);
  if (!ref) return ref.error();
  auto local = axis_frame(Vec3{}, *axis, *ref, id);
  if (!local) return local;
  return compose(base, *local);
}

}  // namespace quarnix::geometry
