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

namespace {

// cos and sin of the angles (k · 6.283185307179586) · 0.03125 for k = 0..31,
// each correctly rounded. Written out because math libraries differ in the
// last bit (the WebAssembly one does at k = 11) and the native and
// WebAssembly engines must produce the same bytes.
constexpr double kCircle[kCirclePoints][2] = {
    {0x1p+0, 0x0p+0},  // 0
    {0x1.f6297cff75cbp-1, 0x1.8f8b83c69a60ap-3},  // 1
    {0x1.d906bcf328d46p-1, 0x1.87de2a6aea963p-2},  // 2
    {0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c8p-1},  // 3
    {0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},  // 4
    {0x1.1c73b39ae68c9p-1, 0x1.a9b66290ea1a3p-1},  // 5
    {0x1.87de2a6aea964p-2, 0x1.d906bcf328d46p-1},  // 6
    {0x1.8f8b83c69a60dp-3, 0x1.f6297cff75cbp-1},  // 7
    {0x1.1a62633145c07p-54, 0x1p+0},  // 8
    {-0x1.8f8b83c69a608p-3, 0x1.f6297cff75cbp-1},  // 9
    {-0x1.87de2a6aea962p-2, 0x1.d906bcf328d46p-1},  // 10
    {-0x1.1c73b39ae68c6p-1, 0x1.a9b66290ea1a5p-1},  // 11
    {-0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},  // 12
    {-0x1.a9b66290ea1a4p-1, 0x1.1c73b39ae68c8p-1},  // 13
    {-0x1.d906bcf328d46p-1, 0x1.87de2a6aea965p-2},  // 14
    {-0x1.f6297cff75cbp-1, 0x1.8f8b83c69a617p-3},  // 15
    {-0x1p+0, 0x1.1a62633145c07p-53},  // 16
    {-0x1.f6297cff75cbp-1, -0x1.8f8b83c69a60ep-3},  // 17
    {-0x1.d906bcf328d47p-1, -0x1.87de2a6aea961p-2},  // 18
    {-0x1.a9b66290ea1a5p-1, -0x1.1c73b39ae68c6p-1},  // 19
    {-0x1.6a09e667f3bcep-1, -0x1.6a09e667f3bccp-1},  // 20
    {-0x1.1c73b39ae68c8p-1, -0x1.a9b66290ea1a3p-1},  // 21
    {-0x1.87de2a6aea96dp-2, -0x1.d906bcf328d44p-1},  // 22
    {-0x1.8f8b83c69a619p-3, -0x1.f6297cff75cafp-1},  // 23
    {-0x1.a79394c9e8a0ap-53, -0x1p+0},  // 24
    {0x1.8f8b83c69a60cp-3, -0x1.f6297cff75cbp-1},  // 25
    {0x1.87de2a6aea967p-2, -0x1.d906bcf328d45p-1},  // 26
    {0x1.1c73b39ae68c5p-1, -0x1.a9b66290ea1a5p-1},  // 27
    {0x1.6a09e667f3bcbp-1, -0x1.6a09e667f3bcep-1},  // 28
    {0x1.a9b66290ea1a3p-1, -0x1.1c73b39ae68c8p-1},  // 29
    {0x1.d906bcf328d44p-1, -0x1.87de2a6aea96ep-2},  // 30
    {0x1.f6297cff75cafp-1, -0x1.8f8b83c69a61bp-3},  // 31
};

}  // namespace

std::vector<Vec3> circle_polygon(double radius) {
  std::vector<Vec3> out;
  out.reserve(kCirclePoints);
  for (const auto& cs : kCircle) out.push_back({radius * cs[0], radius * cs[1], 0.0});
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
    double c = placement->cos_angle, s = placement->sin_angle;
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
