// Curve evaluation: polylines, indexed poly curves, conics, trimmed and
// composite curves as point lists.
#include "geometry/curve.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "geometry/alignment.h"
#include "geometry/angle_unit.h"
#include "geometry/internal.h"
#include "geometry/profile.h"
#include "geometry/trig.h"

namespace quarnix::geometry {

using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

namespace {

using Points = std::vector<Vec3>;

constexpr double kTwoPi = 2 * kPi;

// Every point made or copied and every segment visited counts: shared,
// nested parts of a composite could otherwise multiply into far more work
// than the points that survive the joins would suggest.
constexpr uint64_t kMaxCurveWork = 4 * static_cast<uint64_t>(kMaxCurvePoints);

struct Reader {
  const SpfModel& model;
  double angle_unit = 1;
  uint64_t work = 0;

  bool spend(uint64_t amount) {
    work = saturating_add(work, amount);
    return work <= kMaxCurveWork;
  }
};

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double magnitude(Vec3 p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

// Two ends that meet up to the rounding of the file's numbers: exporters
// write the end of one segment and the start of the next from different
// computations, and a sliver edge between them is worse than either point.
bool meets(Vec3 a, Vec3 b) {
  double tolerance = 1e-6 * std::max({1.0, magnitude(a), magnitude(b)});
  Vec3 d = a - b;
  return std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance;
}

// Appends a piece to a joined curve, leaving out its first point when the
// curve already ends there.
void append_joined(Points& out, const Points& piece) {
  size_t first = (!out.empty() && !piece.empty() && meets(out.back(), piece.front())) ? 1 : 0;
  out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(first), piece.end());
}

bool enum_is(const SpfModel& model, const Value* v, std::string_view text) {
  return v && v->kind == ValueKind::Enum && iequals_ascii(model.text(*v), text);
}

GeomResult<Points> read_curve(Reader& r, uint64_t id, int depth);

// ---------------------------------------------------------------------------
// Polylines and indexed poly curves

GeomResult<Points> polyline_points(Reader& r, const spf::Entity& e, uint64_t id) {
  Points out;
  const Value* list = r.model.param(e, 0);
  if (!list || list->kind != ValueKind::List) return out;
  auto items = r.model.items(*list);
  if (!r.spend(items.size())) return invalid(id);
  for (const Value& item : items) {
    if (item.kind != ValueKind::Ref) continue;
    auto p = read_cartesian_point(r.model, item.ref);
    if (!p) return p.error();
    out.push_back(*p);
  }
  return out;
}

// The point list of an indexed poly curve: 2D lists give z = 0 (a third
// number is ignored), 3D lists need all three.
GeomResult<Points> point_list(Reader& r, uint64_t list_id) {
  const spf::Entity* list = r.model.entity(list_id);
  if (!list) return not_found(list_id);
  std::string_view type = r.model.type_name(*list);
  size_t dims = 0;
  if (iequals_ascii(type, "IFCCARTESIANPOINTLIST2D")) dims = 2;
  if (iequals_ascii(type, "IFCCARTESIANPOINTLIST3D")) dims = 3;
  if (dims == 0) return unsupported(list_id);
  const Value* coords = r.model.param(*list, 0);
  if (!coords || coords->kind != ValueKind::List) return invalid(list_id);
  auto items = r.model.items(*coords);
  if (!r.spend(items.size())) return invalid(list_id);
  Points out;
  out.reserve(items.size());
  for (const Value& item : items) {
    if (item.kind != ValueKind::List) return invalid(list_id);
    auto xyz = r.model.items(item);
    if (xyz.size() < dims) return invalid(list_id);
    double c[3] = {0, 0, 0};
    for (size_t k = 0; k < dims; ++k) {
      auto v = read_number(r.model, &xyz[k]);
      if (!v) return invalid(list_id);
      c[k] = *v;
    }
    out.push_back({c[0], c[1], c[2]});
  }
  return out;
}

// The arc from a through m to b on the circle through all three, a and b
// kept exactly. Three points in a line give the two chords.
std::optional<Points> arc_through(Vec3 a, Vec3 m, Vec3 b) {
  Vec3 u = a - b, v = m - b;
  Vec3 n = cross(u, v);
  double n2 = dot(n, n);
  double scale = std::max(dot(u, u), dot(v, v));
  if (!(scale > 0) || !std::isfinite(n2)) return std::nullopt;
  if (n2 <= 1e-24 * scale * scale) return Points{a, m, b};
  Vec3 centre = b + cross(v * dot(u, u) - u * dot(v, v), n) / (2 * n2);
  Vec3 ra = a - centre;
  double radius = length(ra);
  if (!(radius > 0) || !finite(centre)) return std::nullopt;
  Vec3 ex = ra / radius;
  Vec3 ey = cross(n / std::sqrt(n2), ex);
  auto angle_of = [&](Vec3 p) {
    double t = portable_atan2(dot(p - centre, ey), dot(p - centre, ex));
    return t < 0 ? t + kTwoPi : t;
  };
  double tm = angle_of(m), tb = angle_of(b);
  // Counter-clockwise about n when the middle point comes first that way.
  double sweep = tm < tb ? tb : tb - kTwoPi;
  int count = arc_segment_count(sweep, radius);
  Points out;
  out.reserve(static_cast<size_t>(count) + 1);
  out.push_back(a);
  for (int k = 1; k < count; ++k) {
    SinCos sc = portable_sincos(sweep * k / count);
    out.push_back(centre + ex * (radius * sc.cos) + ey * (radius * sc.sin));
  }
  out.push_back(b);
  return out;
}

// The 1-based indices of an IfcLineIndex or IfcArcIndex, however the
// reader nested the list in the typed value.
std::optional<std::vector<size_t>> segment_indices(const SpfModel& model, const Value& segment,
                                                   size_t point_count) {
  auto args = model.items(segment);
  if (args.size() == 1 && args[0].kind == ValueKind::List) args = model.items(args[0]);
  std::vector<size_t> out;
  out.reserve(args.size());
  for (const Value& v : args) {
    if (v.kind != ValueKind::Integer || v.integer < 1 ||
        static_cast<uint64_t>(v.integer) > point_count) {
      return std::nullopt;
    }
    out.push_back(static_cast<size_t>(v.integer - 1));
  }
  return out;
}

GeomResult<Points> indexed_polycurve_points(Reader& r, const spf::Entity& e, uint64_t id) {
  auto list_id = read_ref(r.model.param(e, 0));
  if (!list_id) return invalid(id);
  auto points = point_list(r, *list_id);
  if (!points) return points.error();
  const Value* segments = r.model.param(e, 1);
  if (!segments || segments->kind == ValueKind::Null) {
    if (points->size() < 2) return invalid(*list_id);
    return points;
  }
  if (segments->kind != ValueKind::List) return invalid(id);

  Points out;
  for (const Value& segment : r.model.items(*segments)) {
    if (segment.kind != ValueKind::Typed) return invalid(id);
    std::string_view name = r.model.typed_name(segment);
    bool arc = iequals_ascii(name, "IFCARCINDEX");
    if (!arc && !iequals_ascii(name, "IFCLINEINDEX")) return unsupported(id);
    auto indices = segment_indices(r.model, segment, points->size());
    if (!indices || indices->size() < 2 || (arc && indices->size() != 3)) return invalid(id);
    Points piece;
    if (arc) {
      auto made = arc_through((*points)[(*indices)[0]], (*points)[(*indices)[1]],
                              (*points)[(*indices)[2]]);
      if (!made) return invalid(id);
      piece = std::move(*made);
    } else {
      for (size_t i : *indices) piece.push_back((*points)[i]);
    }
    if (!r.spend(piece.size() + 1)) return invalid(id);
    append_joined(out, piece);
  }
  if (out.size() < 2 || out.size() > kMaxCurvePoints) return invalid(id);
  return out;
}

// ---------------------------------------------------------------------------
// Conics

// A circle (a = b) or an ellipse in its placed frame.
struct Conic {
  Transform frame;
  double a = 1, b = 1;

  // Parameter steps that keep a circle of the larger radius within the
  // tolerance keep the stretched ellipse within it too.
  double larger_radius() const { return std::max(a, b); }

  Vec3 at(double t) const {
    SinCos sc = portable_sincos(t);
    return frame.origin + frame.x * (a * sc.cos) + frame.y * (b * sc.sin);
  }
  // The parameter of the point of the conic nearest in angle to p.
  double parameter_of(Vec3 p) const {
    Vec3 d = p - frame.origin;
    return portable_atan2(dot(d, frame.y) / b, dot(d, frame.x) / a);
  }
};

// A conic's Position: a 2D placement turns in the plane, a 3D one places
// the plane; none is the identity.
GeomResult<Transform> conic_frame(Reader& r, const spf::Entity& e, uint64_t id) {
  auto position = read_ref(r.model.param(e, 0));
  if (!position) return Transform{};
  const spf::Entity* p = r.model.entity(*position);
  if (!p) return not_found(*position);
  if (r.model.type_name(*p) == "IFCAXIS2PLACEMENT2D") {
    auto placement = axis2_placement_2d(r.model, *position);
    if (!placement) return placement.error();
    double c = placement->cos_angle, s = placement->sin_angle;
    return Transform{placement->origin, {c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  }
  if (r.model.type_name(*p) == "IFCAXIS2PLACEMENT3D") return axis2_placement_3d(r.model, *position);
  return invalid(id);
}

bool positive(std::optional<double> v) { return v && *v > 0 && std::isfinite(*v); }

GeomResult<Conic> read_conic(Reader& r, const spf::Entity& e, uint64_t id) {
  Conic c;
  auto frame = conic_frame(r, e, id);
  if (!frame) return frame.error();
  c.frame = *frame;
  auto a = read_number(r.model, r.model.param(e, 1));
  if (!positive(a)) return invalid(id);
  c.a = c.b = *a;
  if (r.model.type_name(e) == "IFCELLIPSE") {
    auto b = read_number(r.model, r.model.param(e, 2));
    if (!positive(b)) return invalid(id);
    c.b = *b;
  }
  return c;
}

// A whole circle or ellipse: the circle polygon, stretched and placed.
GeomResult<Points> conic_points(Reader& r, const spf::Entity& e, uint64_t id) {
  auto conic = read_conic(r, e, id);
  if (!conic) return conic.error();
  std::vector<Vec3> circle = unit_circle_points(arc_segments_per_turn(conic->larger_radius()));
  if (!r.spend(circle.size())) return invalid(id);
  Points out;
  out.reserve(circle.size());
  for (Vec3 unit : circle) {
    Vec3 p = conic->frame.origin + conic->frame.x * (conic->a * unit.x) +
             conic->frame.y * (conic->b * unit.y);
    if (!finite(p)) return invalid(id);
    out.push_back(p);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Trimmed curves

struct Trim {
  std::optional<Vec3> point;
  std::optional<double> parameter;
  bool use_point = false;  // decided from what is given and the master representation
};

// The end of a trimmed curve: where a trim point projects to, but the point
// itself, as written, when it lies on the curve up to rounding, so that the
// neighbouring segments that share it join exactly.
Vec3 trim_end(const Trim& t, Vec3 on_curve) {
  return t.use_point && meets(*t.point, on_curve) ? *t.point : on_curve;
}

GeomResult<Trim> read_trim(Reader& r, const Value* v, bool prefer_point, uint64_t id) {
  Trim trim;
  if (!v || v->kind != ValueKind::List) return invalid(id);
  for (const Value& item : r.model.items(*v)) {
    if (item.kind == ValueKind::Ref && !trim.point) {
      auto p = read_cartesian_point(r.model, item.ref);
      if (!p) return p.error();
      if (!finite(*p)) return invalid(item.ref);
      trim.point = *p;
    } else if ((item.kind == ValueKind::Typed || item.kind == ValueKind::Real ||
                item.kind == ValueKind::Integer) &&
               !trim.parameter) {
      if (item.kind == ValueKind::Typed &&
          !iequals_ascii(r.model.typed_name(item), "IFCPARAMETERVALUE")) {
        continue;
      }
      auto t = read_number(r.model, &item);
      if (!t || !std::isfinite(*t)) return invalid(id);
      trim.parameter = *t;
    }
  }
  if (!trim.point && !trim.parameter) return invalid(id);
  trim.use_point = trim.point && (prefer_point || !trim.parameter);
  return trim;
}

GeomResult<Points> trimmed_conic(Reader& r, const spf::Entity& basis, uint64_t basis_id,
                                 const Trim& t1, const Trim& t2, bool sense, uint64_t id) {
  auto conic = read_conic(r, basis, basis_id);
  if (!conic) return conic.error();
  auto angle = [&](const Trim& t) {
    return t.use_point ? conic->parameter_of(*t.point) : *t.parameter * r.angle_unit;
  };
  double start = angle(t1), end = angle(t2);
  if (!std::isfinite(start) || !std::isfinite(end)) return invalid(id);
  // The run from trim 1 to trim 2 in the curve's sense, never more than a
  // turn; trims at the same angle give the whole turn.
  double sweep = std::fmod(end - start, kTwoPi);
  if (sense) {
    if (sweep <= 0) sweep += kTwoPi;
  } else {
    if (sweep >= 0) sweep -= kTwoPi;
  }
  int count = arc_segment_count(sweep, conic->larger_radius());
  if (!r.spend(static_cast<uint64_t>(count) + 1)) return invalid(id);
  Points out;
  out.reserve(static_cast<size_t>(count) + 1);
  for (int k = 0; k <= count; ++k) out.push_back(conic->at(start + sweep * k / count));
  out.front() = trim_end(t1, out.front());
  out.back() = trim_end(t2, out.back());
  for (Vec3 p : out) {
    if (!finite(p)) return invalid(id);
  }
  return out;
}

GeomResult<Points> trimmed_line(Reader& r, const spf::Entity& line, uint64_t line_id,
                                const Trim& t1, const Trim& t2, uint64_t id) {
  auto origin = point_attribute(r.model, r.model.param(line, 0), line_id);
  if (!origin) return origin.error();
  auto vector_id = read_ref(r.model.param(line, 1));
  const spf::Entity* vector = vector_id ? r.model.entity(*vector_id) : nullptr;
  if (!vector || r.model.type_name(*vector) != "IFCVECTOR") return invalid(line_id);
  auto orientation = direction_attribute(r.model, r.model.param(*vector, 0), *vector_id);
  auto magnitude_value = read_number(r.model, r.model.param(*vector, 1));
  if (!orientation || !*orientation || !magnitude_value || !std::isfinite(*magnitude_value)) {
    return invalid(*vector_id);
  }
  double dl = length(**orientation);
  if (!(dl > 0) || !std::isfinite(dl)) return invalid(*vector_id);
  Vec3 step = **orientation * (*magnitude_value / dl);
  double step2 = dot(step, step);
  if (!(step2 > 0) || !std::isfinite(step2)) return invalid(*vector_id);
  auto at = [&](const Trim& t) {
    double u = t.use_point ? dot(*t.point - *origin, step) / step2 : *t.parameter;
    return trim_end(t, *origin + step * u);
  };
  Points out{at(t1), at(t2)};
  if (!finite(out[0]) || !finite(out[1]) || out[0] == out[1]) return invalid(id);
  if (!r.spend(2)) return invalid(id);
  return out;
}

// The parameter of the point of a polyline nearest to p: i + s on the
// segment from point i to point i + 1.
double polyline_parameter(const Points& pts, Vec3 p) {
  double best = 0, best_d2 = INFINITY;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    Vec3 d = pts[i + 1] - pts[i];
    double l2 = dot(d, d);
    double s = l2 > 0 ? std::clamp(dot(p - pts[i], d) / l2, 0.0, 1.0) : 0.0;
    Vec3 q = pts[i] + d * s;
    double d2 = dot(p - q, p - q);
    if (d2 < best_d2) {
      best_d2 = d2;
      best = static_cast<double>(i) + s;
    }
  }
  return best;
}

GeomResult<Points> trimmed_polyline(Reader& r, const spf::Entity& polyline, uint64_t polyline_id,
                                    const Trim& t1, const Trim& t2, uint64_t id) {
  auto pts = polyline_points(r, polyline, polyline_id);
  if (!pts) return pts.error();
  if (pts->size() < 2) return invalid(polyline_id);
  double last = static_cast<double>(pts->size() - 1);
  auto param = [&](const Trim& t) {
    return t.use_point ? polyline_parameter(*pts, *t.point) : std::clamp(*t.parameter, 0.0, last);
  };
  auto at = [&](const Trim& t, double u) {
    size_t i = std::min(static_cast<size_t>(u), pts->size() - 2);
    double s = u - static_cast<double>(i);
    return trim_end(t, (*pts)[i] + ((*pts)[i + 1] - (*pts)[i]) * s);
  };
  double u1 = param(t1), u2 = param(t2);
  Points out{at(t1, u1)};
  // The polyline's own points strictly between the trims, in the direction
  // from trim 1 to trim 2.
  if (u1 <= u2) {
    for (size_t i = static_cast<size_t>(std::floor(u1)) + 1; static_cast<double>(i) < u2; ++i) {
      out.push_back((*pts)[i]);
    }
  } else {
    for (size_t i = static_cast<size_t>(std::ceil(u1)); i-- > 0;) {
      if (static_cast<double>(i) >= u1) continue;
      if (static_cast<double>(i) <= u2) break;
      out.push_back((*pts)[i]);
    }
  }
  out.push_back(at(t2, u2));
  if (!r.spend(out.size())) return invalid(id);
  return out;
}

GeomResult<Points> trimmed_points(Reader& r, const spf::Entity& e, uint64_t id) {
  auto basis_id = read_ref(r.model.param(e, 0));
  if (!basis_id) return invalid(id);
  const spf::Entity* basis = r.model.entity(*basis_id);
  if (!basis) return not_found(*basis_id);
  // Points are what the neighbouring segments join at, so they win unless
  // the file names the parameters as the master.
  bool prefer_point = !enum_is(r.model, r.model.param(e, 4), "PARAMETER");
  auto t1 = read_trim(r, r.model.param(e, 1), prefer_point, id);
  if (!t1) return t1.error();
  auto t2 = read_trim(r, r.model.param(e, 2), prefer_point, id);
  if (!t2) return t2.error();
  bool sense = !enum_is(r.model, r.model.param(e, 3), "F");

  std::string_view type = r.model.type_name(*basis);
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") {
    return trimmed_conic(r, *basis, *basis_id, *t1, *t2, sense, id);
  }
  if (type == "IFCLINE") return trimmed_line(r, *basis, *basis_id, *t1, *t2, id);
  if (type == "IFCPOLYLINE") return trimmed_polyline(r, *basis, *basis_id, *t1, *t2, id);
  return unsupported(*basis_id);
}

// ---------------------------------------------------------------------------
// Composite curves

GeomResult<Points> composite_points(Reader& r, const spf::Entity& e, uint64_t id, int depth) {
  const Value* list = r.model.param(e, 0);
  if (!list || list->kind != ValueKind::List) return invalid(id);
  Points out;
  for (const Value& item : r.model.items(*list)) {
    if (!r.spend(1)) return invalid(id);
    if (item.kind != ValueKind::Ref) return invalid(id);
    const spf::Entity* segment = r.model.entity(item.ref);
    if (!segment) return not_found(item.ref);
    std::string_view type = r.model.type_name(*segment);
    // Alignment segments carry their own placements and lengths: another
    // reader's business.
    if (type == "IFCCURVESEGMENT") return unsupported(id);
    if (type != "IFCCOMPOSITECURVESEGMENT" && type != "IFCREPARAMETRISEDCOMPOSITECURVESEGMENT") {
      return invalid(item.ref);
    }
    bool same_sense = !enum_is(r.model, r.model.param(*segment, 1), "F");
    auto parent_id = read_ref(r.model.param(*segment, 2));
    if (!parent_id) return invalid(item.ref);
    auto piece = read_curve(r, *parent_id, depth + 1);
    if (!piece) return piece.error();
    if (!same_sense) std::reverse(piece->begin(), piece->end());
    if (!r.spend(piece->size())) return invalid(id);
    append_joined(out, *piece);
    if (out.size() > kMaxCurvePoints) return invalid(id);
  }
  if (out.size() < 2) return invalid(id);
  if (out.size() > 2 && meets(out.back(), out.front())) out.back() = out.front();
  return out;
}

GeomResult<Points> read_curve(Reader& r, uint64_t id, int depth) {
  if (depth > kMaxCurveDepth) return invalid(id);
  const spf::Entity* e = r.model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = r.model.type_name(*e);
  if (type == "IFCPOLYLINE") return polyline_points(r, *e, id);
  if (type == "IFCINDEXEDPOLYCURVE") return indexed_polycurve_points(r, *e, id);
  if (type == "IFCCIRCLE" || type == "IFCELLIPSE") return conic_points(r, *e, id);
  if (type == "IFCTRIMMEDCURVE") return trimmed_points(r, *e, id);
  if (type == "IFCCOMPOSITECURVE" || type == "IFCCOMPOSITECURVEONSURFACE" ||
      type == "IFCBOUNDARYCURVE" || type == "IFCOUTERBOUNDARYCURVE") {
    return composite_points(r, *e, id, depth);
  }
  return unsupported(id);
}


// Alignment curves (IFC4X3) are laid out by distance along their segments,
// not by parameters; the alignment reader samples them.
bool is_alignment_curve(const SpfModel& model, const spf::Entity& e) {
  std::string_view type = model.type_name(e);
  if (type == "IFCGRADIENTCURVE" || type == "IFCSEGMENTEDREFERENCECURVE") return true;
  if (type != "IFCCOMPOSITECURVE") return false;
  const Value* list = model.param(e, 0);
  if (!list || list->kind != ValueKind::List || model.items(*list).empty()) return false;
  auto first = read_ref(&model.items(*list)[0]);
  const spf::Entity* segment = first ? model.entity(*first) : nullptr;
  return segment && model.type_name(*segment) == "IFCCURVESEGMENT";
}

}  // namespace

GeomResult<std::vector<Vec3>> curve_points(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  if (is_alignment_curve(model, *e)) return alignment_curve_points(model, id);
  Reader r{model};
  // Only trimmed conics read angles; the unit is looked up for them alone.
  std::string_view type = model.type_name(*e);
  if (type != "IFCPOLYLINE" && type != "IFCINDEXEDPOLYCURVE") {
    r.angle_unit = plane_angle_unit(model);
  }
  return read_curve(r, id, 0);
}

}  // namespace quarnix::geometry
