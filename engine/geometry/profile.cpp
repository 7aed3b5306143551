// Profile outlines and curve points.
#include "geometry/profile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "geometry/internal.h"

namespace quarnix::geometry {

using spf::SpfModel;
using spf::Value;
using spf::ValueKind;

std::vector<Vec3> circle_polygon(double radius) {
  std::vector<Vec3> out;
  out.reserve(kCirclePoints);
  for (int k = 0; k < kCirclePoints; ++k) {
    // Written as (k · 2π) / 32 in this exact order so every platform lands on
    // the same doubles.
    double a = (static_cast<double>(k) * 6.283185307179586) * 0.03125;
    out.push_back({radius * std::cos(a), radius * std::sin(a), 0.0});
  }
  return out;
}

namespace {

bool positive(double v) { return v > 0.0 && std::isfinite(v); }

// The dimensions of a parametric profile, read from parameter 3 onwards.
class Dimensions {
 public:
  Dimensions(const SpfModel& model, const spf::Entity& e) : model_(model), e_(e) {}
  // A required number; records a failure when absent.
  double required(size_t index) {
    auto v = read_number(model_, model_.param(e_, index));
    if (!v) {
      ok_ = false;
      return 0;
    }
    return *v;
  }
  // A required positive, finite number.
  double positive_value(size_t index) {
    double v = required(index);
    if (!positive(v)) ok_ = false;
    return v;
  }
  std::optional<double> optional(size_t index) { return read_number(model_, model_.param(e_, index)); }
  void check(bool condition) { ok_ = ok_ && condition; }
  bool ok() const { return ok_; }

 private:
  const SpfModel& model_;
  const spf::Entity& e_;
  bool ok_ = true;
};

std::vector<Vec3> rectangle(double x_dim, double y_dim) {
  double hx = x_dim / 2, hy = y_dim / 2;
  return {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
}

// The sharp-cornered outline of a parametric profile, or nullopt when its
// dimensions fail their checks. Unknown types never get here.
std::optional<std::vector<Vec3>> parametric_outline(const SpfModel& model, const spf::Entity& e,
                                                    std::string_view type) {
  Dimensions dim(model, e);
  std::vector<Vec3> pts;
  if (type == "IFCRECTANGLEPROFILEDEF") {
    // Values are deliberately unchecked: a zero-width rectangle sweeps into
    // degenerate faces that the emitters drop.
    double x = dim.required(3), y = dim.required(4);
    pts = rectangle(x, y);
  } else if (type == "IFCRECTANGLEHOLLOWPROFILEDEF") {
    double x = dim.positive_value(3), y = dim.positive_value(4), wall = dim.positive_value(5);
    dim.check(2 * wall < x && 2 * wall < y);
    pts = rectangle(x, y);
  } else if (type == "IFCCIRCLEPROFILEDEF") {
    pts = circle_polygon(dim.positive_value(3));
  } else if (type == "IFCCIRCLEHOLLOWPROFILEDEF") {
    double r = dim.positive_value(3), wall = dim.positive_value(4);
    dim.check(r > wall);
    pts = circle_polygon(r);
  } else if (type == "IFCISHAPEPROFILEDEF") {
    double w = dim.positive_value(3), d = dim.positive_value(4);
    double web = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(w > web && 2 * ft < d);
    double hw = w / 2, hd = d / 2, hwt = web / 2;
    pts = {{-hw, -hd, 0},        {hw, -hd, 0},        {hw, ft - hd, 0},  {hwt, ft - hd, 0},
           {hwt, hd - ft, 0},    {hw, hd - ft, 0},    {hw, hd, 0},       {-hw, hd, 0},
           {-hw, hd - ft, 0},    {-hwt, hd - ft, 0},  {-hwt, ft - hd, 0}, {-hw, ft - hd, 0}};
  } else if (type == "IFCLSHAPEPROFILEDEF") {
    double d = dim.positive_value(3);
    double w = dim.optional(4).value_or(d);  // equal legs when Width is not given
    double t = dim.positive_value(5);
    dim.check(positive(w) && d > t && t < w);
    double hw = w / 2, hd = d / 2;
    pts = {{-hw, -hd, 0},    {hw, -hd, 0}, {hw, t - hd, 0},
           {t - hw, t - hd, 0}, {t - hw, hd, 0}, {-hw, hd, 0}};
  } else if (type == "IFCTSHAPEPROFILEDEF") {
    double d = dim.positive_value(3), f = dim.positive_value(4);
    double web = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(f > web && d > ft);
    double hd = d / 2, hf = f / 2, hwt = web / 2;
    pts = {{-hwt, -hd, 0},    {hwt, -hd, 0}, {hwt, hd - ft, 0}, {hf, hd - ft, 0},
           {hf, hd, 0},       {-hf, hd, 0},  {-hf, hd - ft, 0}, {-hwt, hd - ft, 0}};
  } else if (type == "IFCUSHAPEPROFILEDEF") {
    double d = dim.positive_value(3), f = dim.positive_value(4);
    double wt = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(f > wt && 2 * ft < d);
    double hd = d / 2, hf = f / 2;
    pts = {{-hf, -hd, 0},          {hf, -hd, 0},          {hf, ft - hd, 0}, {wt - hf, ft - hd, 0},
           {wt - hf, hd - ft, 0},  {hf, hd - ft, 0},      {hf, hd, 0},      {-hf, hd, 0}};
  } else {
    return std::nullopt;
  }
  if (!dim.ok()) return std::nullopt;
  return pts;
}

bool is_parametric(std::string_view type) {
  return type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF" ||
         type == "IFCCIRCLEPROFILEDEF" || type == "IFCCIRCLEHOLLOWPROFILEDEF" ||
         type == "IFCISHAPEPROFILEDEF" || type == "IFCLSHAPEPROFILEDEF" ||
         type == "IFCTSHAPEPROFILEDEF" || type == "IFCUSHAPEPROFILEDEF";
}

GeomResult<std::vector<Vec3>> polyline_points(const SpfModel& model, const spf::Entity& e) {
  std::vector<Vec3> out;
  const Value* list = model.param(e, 0);
  if (!list || list->kind != ValueKind::List) return out;
  for (const Value& item : model.items(*list)) {
    if (item.kind != ValueKind::Ref) continue;
    auto p = read_cartesian_point(model, item.ref);
    if (!p) return p.error();
    out.push_back(*p);
  }
  return out;
}

GeomResult<std::vector<Vec3>> indexed_polycurve_points(const SpfModel& model, const spf::Entity& e,
                                                       uint64_t id) {
  auto list_id = read_ref(model.param(e, 0));
  if (!list_id) return invalid(id);
  // Line and arc segments are not approximated: only the implicit polyline.
  if (const Value* segments = model.param(e, 1); segments && segments->kind != ValueKind::Null) {
    return unsupported(id);
  }
  const spf::Entity* list = model.entity(*list_id);
  if (!list) return not_found(*list_id);
  if (!iequals_ascii(model.type_name(*list), "IFCCARTESIANPOINTLIST2D")) return unsupported(*list_id);
  const Value* coords = model.param(*list, 0);
  if (!coords || coords->kind != ValueKind::List) return invalid(*list_id);
  std::vector<Vec3> out;
  for (const Value& item : model.items(*coords)) {
    if (item.kind != ValueKind::List) return invalid(*list_id);
    auto xy = model.items(item);
    if (xy.size() < 2) return invalid(*list_id);
    auto x = read_number(model, &xy[0]);
    auto y = read_number(model, &xy[1]);
    if (!x || !y) return invalid(*list_id);
    out.push_back({*x, *y, 0.0});
  }
  if (out.size() < 3) return invalid(*list_id);
  return out;
}

GeomResult<ProfileOutline> arbitrary_with_voids(const SpfModel& model, const spf::Entity& e,
                                                uint64_t id) {
  auto outer_id = read_ref(model.param(e, 2));
  if (!outer_id) return invalid(id);
  auto outer = curve_points(model, *outer_id);
  if (!outer) return outer.error();
  ProfileOutline out;
  out.outer = std::move(*outer);
  const Value* inner = model.param(e, 3);
  if (inner && inner->kind == ValueKind::List) {
    for (const Value& item : model.items(*inner)) {
      if (item.kind != ValueKind::Ref) continue;
      // A broken void is left out rather than losing the whole profile.
      auto hole = curve_points(model, item.ref);
      if (hole && hole->size() >= 3) out.holes.push_back(std::move(*hole));
    }
  }
  return out;
}

uint64_t list_length(const SpfModel& model, const Value* v) {
  return v && v->kind == ValueKind::List ? model.items(*v).size() : 0;
}

uint64_t curve_point_estimate(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return 4;
  std::string_view type = model.type_name(*e);
  if (type == "IFCPOLYLINE") return std::max<uint64_t>(3, list_length(model, model.param(*e, 0)));
  if (type == "IFCINDEXEDPOLYCURVE") {
    auto list_id = read_ref(model.param(*e, 0));
    if (!list_id) return 4;
    const spf::Entity* list = model.entity(*list_id);
    uint64_t n = list ? list_length(model, model.param(*list, 0)) : 0;
    return std::max<uint64_t>(3, n);
  }
  return 8;
}

}  // namespace

GeomResult<std::vector<Vec3>> curve_points(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCPOLYLINE") return polyline_points(model, *e);
  if (type == "IFCINDEXEDPOLYCURVE") return indexed_polycurve_points(model, *e, id);
  return unsupported(id);
}

GeomResult<ProfileOutline> profile_outline(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCARBITRARYPROFILEDEFWITHVOIDS") return arbitrary_with_voids(model, *e, id);
  if (type == "IFCARBITRARYCLOSEDPROFILEDEF") {
    auto outer_id = read_ref(model.param(*e, 2));
    if (!outer_id) return invalid(id);
    auto outer = curve_points(model, *outer_id);
    if (!outer) return outer.error();
    return ProfileOutline{std::move(*outer), {}};
  }
  if (!is_parametric(type)) return unsupported(id);

  auto pts = parametric_outline(model, *e, type);
  if (!pts) return invalid(id);
  if (auto pos = read_ref(model.param(*e, 2))) {
    auto placement = axis2_placement_2d(model, *pos);
    if (!placement) return placement.error();
    double c = std::cos(placement->angle), s = std::sin(placement->angle);
    Vec3 o = placement->origin;
    for (Vec3& p : *pts) p = {o.x + p.x * c - p.y * s, o.y + p.x * s + p.y * c, o.z};
  }
  return ProfileOutline{std::move(*pts), {}};
}

uint64_t profile_point_estimate(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return 4;
  std::string_view type = model.type_name(*e);
  if (type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF") return 4;
  if (type == "IFCCIRCLEPROFILEDEF" || type == "IFCCIRCLEHOLLOWPROFILEDEF") return kCirclePoints;
  if (type == "IFCISHAPEPROFILEDEF" || type == "IFCTSHAPEPROFILEDEF" ||
      type == "IFCUSHAPEPROFILEDEF") {
    return 12;
  }
  if (type == "IFCLSHAPEPROFILEDEF") return 6;
  if (type != "IFCARBITRARYCLOSEDPROFILEDEF" && type != "IFCARBITRARYPROFILEDEFWITHVOIDS") return 8;

  auto outer = read_ref(model.param(*e, 2));
  uint64_t n = outer ? curve_point_estimate(model, *outer) : 4;
  const Value* inner = model.param(*e, 3);
  if (inner && inner->kind == ValueKind::List) {
    for (const Value& item : model.items(*inner)) {
      if (item.kind == ValueKind::Ref) n = saturating_add(n, curve_point_estimate(model, item.ref));
    }
  }
  return std::max<uint64_t>(4, n);
}

}  // namespace quarnix::geometry
