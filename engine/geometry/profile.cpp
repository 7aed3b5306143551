// Profile outlines and curve points.
#include "geometry/profile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "geometry/internal.h"
#include "geometry/polygon.h"
#include "geometry/reuse.h"
#include "geometry/trig.h"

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

std::vector<Vec3> unit_circle_points(int count) {
  count = std::max(count, 3);
  std::vector<Vec3> out;
  out.reserve(static_cast<size_t>(count));
  if (count == kCirclePoints) {
    for (const auto& cs : kCircle) out.push_back({cs[0], cs[1], 0.0});
    return out;
  }
  for (int k = 0; k < count; ++k) {
    SinCos sc = portable_sincos(k * (2 * kPi) / count);
    out.push_back({sc.cos, sc.sin, 0.0});
  }
  return out;
}

std::vector<Vec3> circle_polygon(double radius) {
  std::vector<Vec3> out = unit_circle_points(arc_segments_per_turn(radius));
  for (Vec3& p : out) p = {radius * p.x, radius * p.y, 0.0};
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

// The circle polygon stretched to an ellipse, as many points as the circle
// of its larger radius: stretching only brings chords nearer their arcs.
std::vector<Vec3> ellipse_polygon(double a, double b) {
  std::vector<Vec3> out = unit_circle_points(arc_segments_per_turn(std::max(a, b)));
  for (Vec3& p : out) p = {a * p.x, b * p.y, 0.0};
  return out;
}

void reverse(std::vector<Vec3>& loop) { std::reverse(loop.begin(), loop.end()); }

// Rounds the corners of a closed outline: corner i becomes an arc of
// radius[i] tangent to both of its edges (0: the corner stays). Radii too
// large for an edge shrink until the arcs on it just meet. The arc is split
// like every other, for the radius it ends up with, and ends exactly on
// the edges.
std::vector<Vec3> round_corners(const std::vector<Vec3>& pts, const std::vector<double>& radius) {
  size_t n = pts.size();
  std::vector<double> tangent(n, 0.0), half_tan(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    if (!(radius[i] > 0)) continue;
    Vec3 a = pts[i] - pts[(i + n - 1) % n], b = pts[(i + 1) % n] - pts[i];
    double la = length(a), lb = length(b);
    if (!(la > 0) || !(lb > 0)) continue;
    a = a / la;
    b = b / lb;
    // tan of half the turn, from the turn's sine and cosine.
    double t = std::fabs(cross2(a, b)) / (1 + dot(a, b));
    if (!(t > 1e-9) || !std::isfinite(t)) continue;
    half_tan[i] = t;
    tangent[i] = radius[i] * t;
  }
  std::vector<double> shrink(n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    double used = tangent[i] + tangent[j];
    double edge = length(pts[j] - pts[i]);
    if (used > edge && used > 0) {
      double f = edge / used;
      shrink[i] = std::min(shrink[i], f);
      shrink[j] = std::min(shrink[j], f);
    }
  }
  std::vector<Vec3> out;
  for (size_t i = 0; i < n; ++i) {
    double tl = tangent[i] * shrink[i];
    if (!(tl > 0)) {
      out.push_back(pts[i]);
      continue;
    }
    Vec3 a = pts[i] - pts[(i + n - 1) % n], b = pts[(i + 1) % n] - pts[i];
    a = a / length(a);
    b = b / length(b);
    double r = tl / half_tan[i];
    double turn = portable_atan2(cross2(a, b), dot(a, b));
    Vec3 start = pts[i] - a * tl, end = pts[i] + b * tl;
    // The centre lies on the side the outline turns to.
    Vec3 inward = turn > 0 ? Vec3{-a.y, a.x, 0} : Vec3{a.y, -a.x, 0};
    Vec3 centre = start + inward * r;
    Vec3 ex = -inward, ey{-ex.y, ex.x, 0};
    int count = arc_segment_count(turn, r);
    out.push_back(start);
    for (int k = 1; k < count; ++k) {
      SinCos sc = portable_sincos(turn * k / count);
      Vec3 p = centre + ex * (r * sc.cos) + ey * (r * sc.sin);
      out.push_back({p.x, p.y, pts[i].z});
    }
    out.push_back(end);
  }
  // Arcs shrunk to meet end where the next one starts: one point will do.
  auto same = [](Vec3 p, Vec3 q) { return length(p - q) <= 1e-12 * (1 + length(p)); };
  std::vector<Vec3> joined;
  joined.reserve(out.size());
  for (Vec3 p : out) {
    if (joined.empty() || !same(p, joined.back())) joined.push_back(p);
  }
  while (joined.size() > 1 && same(joined.back(), joined.front())) joined.pop_back();
  return joined;
}

// Corner radii as a profile writes them: absent, zero or unreadable means a
// sharp corner.
double radius_or_zero(std::optional<double> v) { return v && positive(*v) ? *v : 0.0; }

// The outline with the given radii at the listed corners; untouched (and
// so exactly as sharp as before) when no radius is set.
struct Rounding {
  double radius = 0;
  std::vector<int> corners;
};

std::vector<Vec3> with_radii(std::vector<Vec3> pts, const std::vector<Rounding>& radii) {
  std::vector<double> r(pts.size(), 0.0);
  bool any = false;
  for (const Rounding& rounding : radii) {
    if (!(rounding.radius > 0)) continue;
    for (int c : rounding.corners) r[static_cast<size_t>(c)] = rounding.radius;
    any = true;
  }
  return any ? round_corners(pts, r) : pts;
}

// The outline of a parametric profile before its Position, or nullopt when
// its dimensions fail their checks. Unknown types never get here.
std::optional<ProfileOutline> parametric_outline(const SpfModel& model, const spf::Entity& e,
                                                 std::string_view type) {
  Dimensions dim(model, e);
  ProfileOutline out;
  std::vector<Vec3>& pts = out.outer;
  if (type == "IFCRECTANGLEPROFILEDEF") {
    // Values are deliberately unchecked: a zero-width rectangle sweeps into
    // degenerate faces that the emitters drop.
    double x = dim.required(3), y = dim.required(4);
    pts = rectangle(x, y);
  } else if (type == "IFCROUNDEDRECTANGLEPROFILEDEF") {
    double x = dim.positive_value(3), y = dim.positive_value(4);
    double r = radius_or_zero(dim.optional(5));
    pts = with_radii(rectangle(x, y), {{r, {0, 1, 2, 3}}});
  } else if (type == "IFCRECTANGLEHOLLOWPROFILEDEF") {
    double x = dim.positive_value(3), y = dim.positive_value(4), wall = dim.positive_value(5);
    double inner_r = radius_or_zero(dim.optional(6)), outer_r = radius_or_zero(dim.optional(7));
    pts = with_radii(rectangle(x, y), {{outer_r, {0, 1, 2, 3}}});
    // A wall that meets itself leaves the section solid.
    if (2 * wall < x && 2 * wall < y) {
      out.holes.push_back(
          with_radii(rectangle(x - 2 * wall, y - 2 * wall), {{inner_r, {0, 1, 2, 3}}}));
    }
  } else if (type == "IFCCIRCLEPROFILEDEF") {
    pts = circle_polygon(dim.positive_value(3));
  } else if (type == "IFCCIRCLEHOLLOWPROFILEDEF") {
    double r = dim.positive_value(3), wall = dim.positive_value(4);
    pts = circle_polygon(r);
    if (wall < r) out.holes.push_back(circle_polygon(r - wall));
  } else if (type == "IFCELLIPSEPROFILEDEF") {
    double a = dim.positive_value(3), b = dim.positive_value(4);
    pts = ellipse_polygon(a, b);
  } else if (type == "IFCTRAPEZIUMPROFILEDEF") {
    double bottom = dim.positive_value(3), top = dim.positive_value(4), y = dim.positive_value(5);
    double offset = dim.required(6);
    dim.check(std::isfinite(offset));
    // Centred on the bounding box, like the other parametric profiles.
    double lo = std::min(0.0, offset), hi = std::max(bottom, offset + top);
    double cx = (lo + hi) / 2, hy = y / 2;
    pts = {{-cx, -hy, 0}, {bottom - cx, -hy, 0}, {offset + top - cx, hy, 0}, {offset - cx, hy, 0}};
  } else if (type == "IFCISHAPEPROFILEDEF") {
    double w = dim.positive_value(3), d = dim.positive_value(4);
    double web = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(w > web && 2 * ft < d);
    double hw = w / 2, hd = d / 2, hwt = web / 2;
    pts = {{-hw, -hd, 0},        {hw, -hd, 0},        {hw, ft - hd, 0},  {hwt, ft - hd, 0},
           {hwt, hd - ft, 0},    {hw, hd - ft, 0},    {hw, hd, 0},       {-hw, hd, 0},
           {-hw, hd - ft, 0},    {-hwt, hd - ft, 0},  {-hwt, ft - hd, 0}, {-hw, ft - hd, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(7)), {3, 4, 9, 10}},
                                      {radius_or_zero(dim.optional(8)), {2, 5, 8, 11}}});
  } else if (type == "IFCASYMMETRICISHAPEPROFILEDEF") {
    // Flanges of their own widths and thicknesses, centred on the web. Edge
    // radii are left out: older files write the centre of gravity where
    // newer ones write the bottom flange's edge radius.
    double wb = dim.positive_value(3), d = dim.positive_value(4);
    double web = dim.positive_value(5), tb = dim.positive_value(6);
    double wt = dim.positive_value(8);
    double tt = dim.optional(9).value_or(tb);
    dim.check(positive(tt) && wb > web && wt > web && tb + tt < d);
    double hb = wb / 2, ht = wt / 2, hd = d / 2, hwt = web / 2;
    pts = {{-hb, -hd, 0},       {hb, -hd, 0},       {hb, tb - hd, 0},  {hwt, tb - hd, 0},
           {hwt, hd - tt, 0},   {ht, hd - tt, 0},   {ht, hd, 0},       {-ht, hd, 0},
           {-ht, hd - tt, 0},   {-hwt, hd - tt, 0}, {-hwt, tb - hd, 0}, {-hb, tb - hd, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(7)), {3, 10}},
                                      {radius_or_zero(dim.optional(10)), {4, 9}}});
  } else if (type == "IFCLSHAPEPROFILEDEF") {
    double d = dim.positive_value(3);
    double w = dim.optional(4).value_or(d);  // equal legs when Width is not given
    double t = dim.positive_value(5);
    dim.check(positive(w) && d > t && t < w);
    double hw = w / 2, hd = d / 2;
    pts = {{-hw, -hd, 0},    {hw, -hd, 0}, {hw, t - hd, 0},
           {t - hw, t - hd, 0}, {t - hw, hd, 0}, {-hw, hd, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(6)), {3}},
                                      {radius_or_zero(dim.optional(7)), {2, 4}}});
  } else if (type == "IFCTSHAPEPROFILEDEF") {
    double d = dim.positive_value(3), f = dim.positive_value(4);
    double web = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(f > web && d > ft);
    double hd = d / 2, hf = f / 2, hwt = web / 2;
    pts = {{-hwt, -hd, 0},    {hwt, -hd, 0}, {hwt, hd - ft, 0}, {hf, hd - ft, 0},
           {hf, hd, 0},       {-hf, hd, 0},  {-hf, hd - ft, 0}, {-hwt, hd - ft, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(7)), {2, 7}},
                                      {radius_or_zero(dim.optional(8)), {3, 6}},
                                      {radius_or_zero(dim.optional(9)), {0, 1}}});
  } else if (type == "IFCUSHAPEPROFILEDEF") {
    double d = dim.positive_value(3), f = dim.positive_value(4);
    double wt = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(f > wt && 2 * ft < d);
    double hd = d / 2, hf = f / 2;
    pts = {{-hf, -hd, 0},          {hf, -hd, 0},          {hf, ft - hd, 0}, {wt - hf, ft - hd, 0},
           {wt - hf, hd - ft, 0},  {hf, hd - ft, 0},      {hf, hd, 0},      {-hf, hd, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(7)), {3, 4}},
                                      {radius_or_zero(dim.optional(8)), {2, 5}}});
  } else if (type == "IFCCSHAPEPROFILEDEF") {
    // A lipped channel: web on the left, flanges to the right, lips turned
    // inwards.
    double d = dim.positive_value(3), w = dim.positive_value(4);
    double t = dim.positive_value(5), g = dim.positive_value(6);
    dim.check(2 * t < w && 2 * t < d && g > t && 2 * g < d);
    double hd = d / 2, hw = w / 2;
    pts = {{-hw, -hd, 0},         {hw, -hd, 0},         {hw, g - hd, 0},       {hw - t, g - hd, 0},
           {hw - t, t - hd, 0},   {t - hw, t - hd, 0},  {t - hw, hd - t, 0},   {hw - t, hd - t, 0},
           {hw - t, hd - g, 0},   {hw, hd - g, 0},      {hw, hd, 0},           {-hw, hd, 0}};
    // A bent section: the outside of each bend follows the inside at the
    // wall's distance.
    double r = radius_or_zero(dim.optional(7));
    pts = with_radii(std::move(pts), {{r, {4, 5, 6, 7}}, {r > 0 ? r + t : 0.0, {0, 1, 10, 11}}});
  } else if (type == "IFCZSHAPEPROFILEDEF") {
    // The web on the Y axis, the bottom flange running to +X and the top
    // one to -X.
    double d = dim.positive_value(3), f = dim.positive_value(4);
    double wt = dim.positive_value(5), ft = dim.positive_value(6);
    dim.check(f > wt && 2 * ft < d);
    double hd = d / 2, hwt = wt / 2;
    pts = {{-hwt, -hd, 0},      {f - hwt, -hd, 0},  {f - hwt, ft - hd, 0}, {hwt, ft - hd, 0},
           {hwt, hd, 0},        {hwt - f, hd, 0},   {hwt - f, hd - ft, 0}, {-hwt, hd - ft, 0}};
    pts = with_radii(std::move(pts), {{radius_or_zero(dim.optional(7)), {3, 7}},
                                      {radius_or_zero(dim.optional(8)), {2, 6}}});
  } else {
    return std::nullopt;
  }
  if (!dim.ok()) return std::nullopt;
  for (auto& hole : out.holes) reverse(hole);
  return out;
}

bool is_parametric(std::string_view type) {
  return type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF" ||
         type == "IFCROUNDEDRECTANGLEPROFILEDEF" || type == "IFCCIRCLEPROFILEDEF" ||
         type == "IFCCIRCLEHOLLOWPROFILEDEF" || type == "IFCELLIPSEPROFILEDEF" ||
         type == "IFCTRAPEZIUMPROFILEDEF" || type == "IFCISHAPEPROFILEDEF" ||
         type == "IFCASYMMETRICISHAPEPROFILEDEF" ||
         type == "IFCLSHAPEPROFILEDEF" || type == "IFCTSHAPEPROFILEDEF" ||
         type == "IFCUSHAPEPROFILEDEF" || type == "IFCCSHAPEPROFILEDEF" ||
         type == "IFCZSHAPEPROFILEDEF";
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

// Profiles nest (derived and composite profiles of profiles) at most this
// deep.
constexpr int kMaxProfileDepth = 8;

// Turns and moves every outline by a profile's Position.
void place_2d(const Placement2D& placement, ProfileOutline& outline) {
  double c = placement.cos_angle, s = placement.sin_angle;
  Vec3 o = placement.origin;
  auto place = [&](std::vector<Vec3>& pts) {
    for (Vec3& p : pts) p = {o.x + p.x * c - p.y * s, o.y + p.x * s + p.y * c, o.z};
  };
  place(outline.outer);
  for (auto& hole : outline.holes) place(hole);
}

GeomResult<ProfileOutline> parametric(const SpfModel& model, const spf::Entity& e, uint64_t id,
                                      std::string_view type) {
  auto outline = parametric_outline(model, e, type);
  if (!outline) return invalid(id);
  if (auto pos = read_ref(model.param(e, 2))) {
    auto placement = axis2_placement_2d(model, *pos);
    if (!placement) return placement.error();
    place_2d(*placement, *outline);
  }
  return std::move(*outline);
}

// A band of the given thickness around a centre line, mitred at its corners
// (a mitre is cut off at four half thicknesses, where a near reversal
// would spike). A centre line that closes on itself gives a ring: the larger
// loop outside, the other as its hole.
GeomResult<ProfileOutline> centre_line(const SpfModel& model, const spf::Entity& e, uint64_t id) {
  auto curve_id = read_ref(model.param(e, 2));
  auto thickness = read_number(model, model.param(e, 3));
  if (!curve_id || !thickness || !positive(*thickness)) return invalid(id);
  auto curve = curve_points(model, *curve_id);
  if (!curve) return curve.error();
  std::vector<Vec3> pts;
  for (Vec3 p : *curve) {
    if (pts.empty() || !(p == pts.back())) pts.push_back(p);
  }
  bool closed = pts.size() > 3 && pts.front() == pts.back();
  if (closed) pts.pop_back();
  size_t n = pts.size();
  if (n < 2) return invalid(id);
  double half = *thickness / 2;
  std::vector<Vec3> normals;  // left normal of the edge from point i to i + 1
  size_t edges = closed ? n : n - 1;
  for (size_t i = 0; i < edges; ++i) {
    Vec3 d = pts[(i + 1) % n] - pts[i];
    double l = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(l > 0) || !std::isfinite(l)) return invalid(*curve_id);
    normals.push_back({-d.y / l, d.x / l, 0});
  }
  std::vector<Vec3> left, right;
  for (size_t i = 0; i < n; ++i) {
    bool has_before = closed || i > 0, has_after = closed || i + 1 < n;
    Vec3 before = has_before ? normals[(i + edges - 1) % edges] : normals[i];
    Vec3 after = has_after ? normals[i % edges] : before;
    Vec3 m = before + after;
    double ml = std::sqrt(m.x * m.x + m.y * m.y);
    Vec3 offset = ml > 1e-12 ? m / ml : after;
    double along = dot(offset, after);
    double reach = along > 0.25 ? half / along : 4 * half;
    left.push_back(pts[i] + offset * reach);
    right.push_back(pts[i] - offset * reach);
  }
  ProfileOutline out;
  if (!closed) {
    out.outer = std::move(left);
    out.outer.insert(out.outer.end(), right.rbegin(), right.rend());
    return out;
  }
  bool left_outside = std::fabs(signed_area2(left)) >= std::fabs(signed_area2(right));
  out.outer = left_outside ? std::move(left) : std::move(right);
  out.holes.push_back(left_outside ? std::move(right) : std::move(left));
  return out;
}

// An IfcCartesianTransformationOperator2D (or 2DnonUniform): an orthonormal
// pair of axes, possibly mirrored, scaled and moved.
struct Operator2D {
  Vec3 origin, x{1, 0, 0}, y{0, 1, 0};
};

GeomResult<Operator2D> read_operator_2d(const SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type != "IFCCARTESIANTRANSFORMATIONOPERATOR2D" &&
      type != "IFCCARTESIANTRANSFORMATIONOPERATOR2DNONUNIFORM") {
    return unsupported(id);
  }
  auto axis1 = direction_attribute(model, model.param(*e, 0), id);
  if (!axis1) return axis1.error();
  auto axis2 = direction_attribute(model, model.param(*e, 1), id);
  if (!axis2) return axis2.error();
  auto origin = point_attribute(model, model.param(*e, 2), id);
  if (!origin) return origin.error();
  double scale = 1;
  if (const Value* v = model.param(*e, 3); v && v->kind != ValueKind::Null) {
    auto s = read_number(model, v);
    if (!s || !positive(*s)) return invalid(id);
    scale = *s;
  }
  double scale2 = scale;
  if (type == "IFCCARTESIANTRANSFORMATIONOPERATOR2DNONUNIFORM") {
    if (const Value* v = model.param(*e, 4); v && v->kind != ValueKind::Null) {
      auto s = read_number(model, v);
      if (!s || !positive(*s)) return invalid(id);
      scale2 = *s;
    }
  }
  auto unit2 = [](Vec3 d) -> std::optional<Vec3> {
    double l = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(l > 0) || !std::isfinite(l)) return std::nullopt;
    return Vec3{d.x / l, d.y / l, 0};
  };
  // The first axis fixes the frame; the second only says on which side of
  // it the Y axis lies, which is how a mirror is written.
  Vec3 u{1, 0, 0}, v{0, 1, 0};
  if (*axis1) {
    auto a = unit2(**axis1);
    if (!a) return invalid(id);
    u = *a;
    v = {-u.y, u.x, 0};
    if (*axis2 && cross2(u, **axis2) < 0) v = -v;
  } else if (*axis2) {
    auto b = unit2(**axis2);
    if (!b) return invalid(id);
    v = *b;
    u = {v.y, -v.x, 0};
  }
  return Operator2D{*origin, u * scale, v * scale2};
}

void apply_operator(const Operator2D& op, ProfileOutline& outline) {
  auto map = [&](std::vector<Vec3>& pts) {
    for (Vec3& p : pts) {
      Vec3 q = op.origin + op.x * p.x + op.y * p.y;
      p = {q.x, q.y, op.origin.z + p.z};
    }
    // A mirror turns every loop the other way round: turn it back so that
    // outlines keep the winding they had.
    if (cross2(op.x, op.y) < 0) std::reverse(pts.begin(), pts.end());
  };
  map(outline.outer);
  for (auto& hole : outline.holes) map(hole);
}

GeomResult<std::vector<ProfileOutline>> outlines_of(const SpfModel& model, uint64_t id, int depth);

GeomResult<std::vector<ProfileOutline>> single(GeomResult<ProfileOutline> one) {
  if (!one) return one.error();
  return std::vector<ProfileOutline>{std::move(*one)};
}

GeomResult<std::vector<ProfileOutline>> outlines_of(const SpfModel& model, uint64_t id, int depth) {
  if (depth > kMaxProfileDepth) return invalid(id);
  const spf::Entity* e = model.entity(id);
  if (!e) return not_found(id);
  std::string_view type = model.type_name(*e);
  if (type == "IFCARBITRARYPROFILEDEFWITHVOIDS") return single(arbitrary_with_voids(model, *e, id));
  if (type == "IFCARBITRARYCLOSEDPROFILEDEF") {
    auto outer_id = read_ref(model.param(*e, 2));
    if (!outer_id) return invalid(id);
    auto outer = curve_points(model, *outer_id);
    if (!outer) return outer.error();
    return single(ProfileOutline{std::move(*outer), {}});
  }
  if (type == "IFCCENTERLINEPROFILEDEF") return single(centre_line(model, *e, id));
  if (type == "IFCDERIVEDPROFILEDEF") {
    auto parent_id = read_ref(model.param(*e, 2));
    auto operator_id = read_ref(model.param(*e, 3));
    if (!parent_id || !operator_id) return invalid(id);
    auto op = read_operator_2d(model, *operator_id);
    if (!op) return op.error();
    auto parent = outlines_of(model, *parent_id, depth + 1);
    if (!parent) return parent.error();
    for (ProfileOutline& outline : *parent) apply_operator(*op, outline);
    return parent;
  }
  if (type == "IFCCOMPOSITEPROFILEDEF") {
    const Value* list = model.param(*e, 2);
    if (!list || list->kind != ValueKind::List) return invalid(id);
    std::vector<ProfileOutline> all;
    for (const Value& item : model.items(*list)) {
      if (item.kind != ValueKind::Ref) return invalid(id);
      auto part = outlines_of(model, item.ref, depth + 1);
      if (!part) return part.error();
      if (all.size() + part->size() > kMaxCompositeOutlines) return invalid(id);
      for (ProfileOutline& outline : *part) all.push_back(std::move(outline));
    }
    if (all.empty()) return invalid(id);
    return all;
  }
  if (!is_parametric(type)) return unsupported(id);
  return single(parametric(model, *e, id, type));
}

// Refuses a profile with an outline past the point budget: nothing of it is
// drawn, and the product is over budget.
GeomResult<std::vector<ProfileOutline>> within_budget(GeomResult<std::vector<ProfileOutline>> all,
                                                      uint64_t id) {
  if (!all) return all;
  for (const ProfileOutline& outline : *all) {
    if (outline_past_budget(outline.outer.size())) return unsupported(id);
    for (const std::vector<Vec3>& hole : outline.holes) {
      if (outline_past_budget(hole.size())) return unsupported(id);
    }
  }
  return all;
}

// outlines_of within the point budget.
GeomResult<std::vector<ProfileOutline>> budgeted_outlines(const SpfModel& model, uint64_t id) {
  // A profile swept by many solids is read once per batch.
  MeshScope* scope = active_mesh_scope();
  return within_budget(scope ? scope->reuse.outlines(model, id) : outlines_of(model, id, 0), id);
}

// The one outline of a profile that profile_outline gives.
GeomResult<ProfileOutline> one_outline(GeomResult<std::vector<ProfileOutline>> all, uint64_t id) {
  if (!all) return all.error();
  // Several separate areas do not fit one outline; their callers need
  // profile_outlines.
  if (all->size() != 1) return unsupported(id);
  return std::move(all->front());
}

}  // namespace

GeomResult<std::vector<ProfileOutline>> profile_outlines(const SpfModel& model, uint64_t id) {
  return budgeted_outlines(model, id);
}

ReuseCache::Outlines read_profile_outlines(const SpfModel& model, uint64_t profile_id) {
  return outlines_of(model, profile_id, 0);
}

GeomResult<ProfileOutline> profile_outline(const SpfModel& model, uint64_t id) {
  return one_outline(budgeted_outlines(model, id), id);
}

std::vector<GeomResult<ProfileOutline>> matched_profile_outlines(const SpfModel& model,
                                                                 std::span<const uint64_t> ids) {
  // Read past the batch's cache: what it holds was split at each profile's
  // own densities. A profile listed again is read once.
  std::unordered_map<uint64_t, GeomResult<ProfileOutline>> read;
  int finest = 0;
  {
    ArcDensityProbe probe;
    for (uint64_t id : ids) {
      if (read.count(id) == 0) read.emplace(id, one_outline(outlines_of(model, id, 0), id));
    }
    finest = probe.finest();
  }
  // Without arcs the profiles are already what they will be.
  if (finest > 0) {
    read.clear();
    SharedArcDensity shared(finest);
    for (uint64_t id : ids) {
      if (read.count(id) == 0) read.emplace(id, one_outline(outlines_of(model, id, 0), id));
    }
  }
  std::vector<GeomResult<ProfileOutline>> out;
  out.reserve(ids.size());
  for (uint64_t id : ids) {
    const GeomResult<ProfileOutline>& outline = read.at(id);
    if (!outline) {
      out.push_back(outline);
      continue;
    }
    // The budget note belongs to the product: made on every use.
    auto checked = within_budget(std::vector<ProfileOutline>{*outline}, id);
    out.push_back(checked ? GeomResult<ProfileOutline>(std::move(checked->front()))
                          : GeomResult<ProfileOutline>(checked.error()));
  }
  return out;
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
